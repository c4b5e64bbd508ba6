// SPDX-License-Identifier: GPL-3.0-or-later
// A skin chosen in a running window (Tools > Skins, no restart) reaches the tools the window
// starts afterwards: the viewer that F3 opens and the compare and hash tools, each its own
// process, drawn as the X server shows them (openbox as the window manager).
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include "app/MainToolLaunch.h"
#include "app/frmMainMenus.h"
#include "viewer/QBListerManager.h"

#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>

using namespace qb;
using namespace qbtest;

namespace {

// What xdotool printed; empty when it failed.
QByteArray xdotoolOutput(const QStringList &arguments)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
    return p.waitForFinished(20000) && p.exitCode() == 0 ? p.readAllStandardOutput().trimmed() : QByteArray();
}

// The first shown window of the program that another process owns, titled as `title` (a
// regular expression) says; 0 while there is none. The title is the one a window manager shows
// (_NET_WM_NAME, which xdotool's getwindowname reads): a window without a title of its own has
// only the program's name there.
quint32 toolWindow(const QString &title)
{
    const XServer x;
    const QRegularExpression wanted(title);
    const QByteArray ids = xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), QStringLiteral("Quillbarrow")});
    for (const QByteArray &line : ids.split('\n')) {
        const quint32 id = line.trimmed().toUInt();
        if (id != 0 && x.ownerPid(id) != QCoreApplication::applicationPid() &&
            wanted.match(QString::fromUtf8(xdotoolOutput({QStringLiteral("getwindowname"), QString::number(id)})))
                .hasMatch())
            return id;
    }
    return 0;
}

void endOwnerOf(quint32 window)
{
    if (const qint64 pid = XServer().ownerPid(window); pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

class tstx_LiveSkin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    WindowManager m_wm;

    // Tools > Skins > `name`, as the menu offers it when it opens.
    void chooseSkin(const QString &name)
    {
        QMenu *skins = m_w->Menus()->mnuSkins;
        Q_EMIT skins->aboutToShow();
        QAction *entry = nullptr;
        for (QAction *a : skins->actions())
            if (a->text() == name)
                entry = a;
        QVERIFY2(entry, qPrintable(name + QStringLiteral(" is not offered")));
        entry->trigger();
        QTRY_COMPARE(m_w->palette().color(QPalette::Window).lightness() < 100, name == QLatin1String("Dark"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        GetListerManager().setViewerProgram(QStringLiteral(QB_PROGRAM));
        SetChildProgramForTests(QStringLiteral(QB_PROGRAM));
        qputenv("QB_MEDIA_NO_AUDIO", "1");
        m_wm.start();
    }

    void cleanup()
    {
        GetListerManager().Clear();
        m_w.reset();
    }

    // The window is drawn light, the user picks another skin, then starts a tool on a file: the
    // tool's window is drawn in the skin picked, also when going back from Dark to Default.
    void toolStartedAfterASkinChangeDrawsInIt_data()
    {
        QTest::addColumn<QString>("tool");  // what the user starts
        QTest::addColumn<QString>("title"); // of its window
        QTest::newRow("viewer (F3)") << "F3" << "^a\\.txt";
        QTest::newRow("compare") << "actDiff" << "^a\\.txt <> a\\.txt";
        QTest::newRow("hash tool") << "actHash" << "^Quillbarrow Hashes";
        // Started by the desktop meanwhile, without a skin: the one saved.
        QTest::newRow("compare from the desktop") << "-QBDiff" << "Diff & Sync";
    }

    void toolStartedAfterASkinChangeDrawsInIt()
    {
        QFETCH(QString, tool);
        QFETCH(QString, title);
        // A box would stand for a tool that did not start: its text fails the row.
        QStringList boxes;
        ScopedModalDialogRunner answer([&boxes](QDialog &d) {
            const auto *box = qobject_cast<QMessageBox *>(&d);
            boxes << (box ? box->text() : QString::fromLatin1(d.metaObject()->className()));
            return int(QDialog::Rejected);
        });
        freshPaneFolders(m_tmp, m_left, m_right);
        writeFile(m_left + QStringLiteral("/a.txt"), "a short text\n");
        writeFile(m_right + QStringLiteral("/a.txt"), "another text\n");
        openPanesWindow(m_w, m_left, m_right);
        for (const QString skin : {QStringLiteral("Dark"), QStringLiteral("Default")}) {
            chooseSkin(skin);
            focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
            focusItem(*m_w, m_w->Frame22, QStringLiteral("a.txt"));
            focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
            if (tool == QLatin1String("F3"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
            else if (tool.startsWith(u'-'))
                QVERIFY(QProcess::startDetached(QStringLiteral(QB_PROGRAM), {tool}));
            else
                m_w->Action(tool.toLatin1().constData())->trigger();
            quint32 window = 0;
            // Waits by the clock: each look asks xdotool.
            QVERIFY2(QTest::qWaitFor([&] { return (window = toolWindow(title)) != 0; }, 60000), qPrintable(boxes.join(u'|')));
            const auto ended = qScopeGuard([window] { endOwnerOf(window); });
            // In front: the server keeps no pixels of what another window covers.
            xdotoolOutput({QStringLiteral("windowraise"), QString::number(window)});
            QTRY_VERIFY2_WITH_TIMEOUT((commonestColour(XServer().image(window)).lightness() < 100) == (skin == QLatin1String("Dark")),
                                      qPrintable(skin + QStringLiteral(": ") + commonestColour(XServer().image(window)).name()), 30000);
        }
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_LiveSkin>(argc, argv);
}

#include "tstx_LiveSkin.moc"
