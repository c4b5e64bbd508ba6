// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's wait for a server's answer.
#include "models/FtpServerWait.h"

#include "common/GuiThreadCall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>

namespace qb
{

void ServerWaitWake::wake()
{
    std::lock_guard lock(m_mutex);
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void WaitForServerWithWindow(const std::function<bool()> &finished, const std::function<void()> &cancel,
                             const QString &label, int delayMs, ServerWaitWake *wake)
{
    QEventLoop loop;
    const auto attach = [wake](QEventLoop *l) {
        if (wake) {
            std::lock_guard lock(wake->m_mutex);
            wake->m_loop = l;
        }
    };
    attach(&loop);
    const auto detach = qScopeGuard([&attach] { attach(nullptr); });
    QTimer poll;
    poll.setInterval(10);
    // The window is for a server that keeps the user waiting: the delay starts again when a question
    // of the connection (password, certificate) closes. Shown as it closes, the window would take
    // the activation that the window manager hands back to the main window, then vanish with it: the
    // main window would stay without the keyboard.
    const QPointer<QWidget> modalBefore = QApplication::activeModalWidget(); // a dialog that connects
    QElapsedTimer quiet;
    quiet.start();
    bool windowDue = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != modalBefore && !windowDue)
            quiet.restart();
        if (finished() || (!windowDue && quiet.elapsed() >= delayMs)) {
            windowDue = true;
            loop.quit();
        }
    });
    poll.start();
    // At first the window takes no input (the user cannot start something else meanwhile); the
    // questions of the connection come through all the same.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (finished() || ProcessEnding())
        return;
    QProgressDialog wait(label, QString(), 0, 0, QApplication::activeWindow());
    wait.setWindowModality(Qt::ApplicationModal);
    wait.setMinimumDuration(0);
    wait.setAutoClose(false);
    wait.setAutoReset(false);
    wait.setCancelButtonText(QApplication::translate("QDialogButtonBox", "Cancel"));
    QObject::connect(&wait, &QProgressDialog::canceled, &loop, [&] {
        if (cancel)
            cancel();
    });
    wait.show();
    loop.exec();
}

} // namespace qb
