// SPDX-License-Identifier: GPL-3.0-or-later
// A real pane in a window of the offscreen platform, over a temporary tree with its own Trash
// (XDG_DATA_HOME), for the tests of the pane and of what later builds on it. It records the
// pane's events, answers modal dialogs from a script, waits for listings and checks after each
// step that the list shown is the folder on disk.
#pragma once

#include "common/DialogRunner.h"
#include "common/MPThreadManagerQB.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/frmLV.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPair>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

namespace qb::test
{

// One recorded event of the pane: its name and Boolean, as OnPropertyChanged gives them.
using PaneEvent = QPair<TPropertyChanged, bool>;

class PaneHarness
{
public:
    // Answers for modal dialogs, in order: each takes the dialog and returns its result.
    std::deque<std::function<int(QDialog &)>> script;
    QStringList dialogsShown;
    QList<PaneEvent> events;
    QList<qint64> forwardedAppCommands;
    QString root; // the temporary tree

    PaneHarness()
        : m_runner([this](QDialog &dialog) { return answer(dialog); })
    {
        root = m_tmp.path() + QStringLiteral("/tree");
        QDir().mkpath(root);
        QDir().mkpath(m_tmp.path() + QStringLiteral("/data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/data")));
        InitShellGlobals();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto *layout = new QVBoxLayout(window.get());
        pane = new TFrame2(window.get());
        pane->setObjectName(QStringLiteral("Frame21"));
        layout->addWidget(pane);
        pane->OnPropertyChanged = [this](TFrame2 *, TPropertyChanged name, bool value) { events.append({name, value}); };
        pane->OnForwardAppCommand = [this](TFrame2 *, qint64 lParam) { forwardedAppCommands.append(lParam); };
        pane->LVInit();
        window->show();
    }

    ~PaneHarness()
    {
        window.reset();
        qunsetenv("XDG_DATA_HOME");
    }

    std::unique_ptr<QWidget> window;
    TFrame2 *pane = nullptr;

    TFrmLVControler &controler() const { return *pane->MyFrmLVControler(); }
    TfrmLVSyncsManager &views() const { return *pane->frmLVSyncsManager1; }
    QAbstractItemView *list() const { return views().CurrentListView(); }

    QString path(const QString &relative) const { return root + u'/' + relative; }
    // Opens an archive (or a folder inside one) in the pane; false when it is not listed in 20 s.
    bool openArchive(const QString &archive) const
    {
        pane->ChangePath(archive);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!controler().IsResolving() && controler().ModelInUse() == controler().ModelInUseForNonWinFS() &&
                controler().Count() > 0)
                return true;
        }
        return false;
    }
    void makeFile(const QString &relative, const QByteArray &content = "x") const
    {
        const QString p = path(relative);
        QDir().mkpath(p.left(p.lastIndexOf(u'/')));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    void makeFolder(const QString &relative) const { QDir().mkpath(path(relative)); }

    // Waits until the pane is not opening anything and its list is whole.
    bool settle(int timeoutMs = 20000)
    {
        TIShellFolderList *shell = controler().ModelInUseForThisFS();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!controler().IsResolving() && !shell->IsOpening()) {
                QCoreApplication::processEvents();
                if (!controler().IsResolving() && !shell->IsOpening())
                    return true;
            }
        }
        return false;
    }

    bool open(const QString &text)
    {
        pane->ChangePath(text);
        return settle();
    }

    // The names shown, in order, without "..".
    QStringList shownNames() const
    {
        QStringList out;
        for (int i = 0; i < controler().Count(); ++i)
            if (!controler().ItemIsUpDirDotDot(i))
                out << controler().ItemFileName(i, false);
        return out;
    }

    int indexOf(const QString &name) const
    {
        for (int i = 0; i < controler().Count(); ++i)
            if (!controler().ItemIsUpDirDotDot(i) && controler().ItemFileName(i, false) == name)
                return i;
        return -1;
    }

    QString focusedName() const
    {
        const int i = views().FocusedItemIndex();
        return i >= 0 && controler().ItemExist(i) ? controler().ItemFileName(i, false) : QString();
    }

    // What a failed wait shows: where the pane is, what it lists and focuses, what is under way.
    QByteArray state() const
    {
        return QStringLiteral("folder %1, focused \"%2\", shown [%3], resolving %4, opening %5, editing %6")
            .arg(pane->FPath, focusedName(), shownNames().join(u','))
            .arg(controler().IsResolving())
            .arg(controler().ModelInUseForThisFS()->IsOpening())
            .arg(views().IsEditing())
            .toUtf8();
    }

    // The list and the views agree with each other and with the folder on disk.
    QString consistencyProblem() const
    {
        if (views().ItemsCount() != controler().Count())
            return QStringLiteral("view count %1, model count %2").arg(views().ItemsCount()).arg(controler().Count());
        if (pane->ReturnPath() != pane->FPath)
            return QStringLiteral("pane path %1, controller path %2").arg(pane->FPath, pane->ReturnPath());
        QStringList disk = QDir(pane->FPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QStringList shown = shownNames();
        disk.sort();
        shown.sort();
        if (disk != shown)
            return QStringLiteral("disk [%1], shown [%2]").arg(disk.join(u','), shown.join(u','));
        return QString();
    }

    // A dialog shown without a nested loop (an operation run in the background): the first
    // visible one of `className`, or null.
    static QDialog *shownDialog(const char *className)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->inherits(className))
                return d;
        return nullptr;
    }

    int countOf(TPropertyChanged name) const
    {
        int n = 0;
        for (const PaneEvent &e : events)
            n += e.first == name;
        return n;
    }

private:
    int answer(QDialog &dialog)
    {
        dialogsShown << QString::fromLatin1(dialog.metaObject()->className());
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            dialogsShown.last() += QStringLiteral(": ") + box->text();
        if (script.empty())
            return int(QDialog::Rejected);
        auto next = std::move(script.front());
        script.pop_front();
        return next(dialog);
    }

    QTemporaryDir m_tmp;
    ScopedModalDialogRunner m_runner;
};

// A scripted answer that presses the dialog's button named `objectName` (after showing it, as
// some forms take their values when shown).
inline std::function<int(QDialog &)> pressButton(const QString &objectName)
{
    return [objectName](QDialog &dialog) {
        dialog.show();
        return pressDialogButton(dialog, objectName);
    };
}

} // namespace qb::test
