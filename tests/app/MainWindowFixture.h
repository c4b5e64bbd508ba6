// SPDX-License-Identifier: GPL-3.0-or-later
// Shared steps of the tests that drive a real main window: settings folders of the test's own,
// panes that settle, items focused as a user would focus them, operation dialogs answered.
#pragma once

#include "app/frmCreateItem.h"
#include "app/frmMain.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBTabFolder.h"
#include "frmLV/frmLVGlue.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVSyncs.h"
#include "platform/IniDocument.h"
#include "tests/TestFiles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace qbtest
{

// Waits until the pane's folder is resolved and listed.
inline bool settle(qb::TFrame2 *pane, int timeoutMs = 20000)
{
    qb::TFrmLVControler &c = *pane->MyFrmLVControler();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening()) {
            QCoreApplication::processEvents();
            if (!c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening())
                return true;
        }
    }
    return false;
}

// The list view a pane shows now.
inline QAbstractItemView *listOf(qb::TFrame2 *pane)
{
    return pane->frmLVSyncsManager1->CurrentListView();
}

// The focused item's name, or its whole path; empty when nothing is focused.
inline QString focusedFileName(qb::TFrame2 *pane, bool wholePath)
{
    const int i = pane->frmLVSyncsManager1->FocusedItemIndex();
    return i >= 0 ? pane->MyFrmLVControler()->ItemFileName(i, wholePath) : QString();
}
inline QString focusedName(qb::TFrame2 *pane) { return focusedFileName(pane, false); }
inline QString focusedPath(qb::TFrame2 *pane) { return focusedFileName(pane, true); }

inline qb::TPaneGlue *glueOf(qb::TFrame2 *pane)
{
    return pane->findChild<qb::TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly);
}

inline QStringList tabCaptions(qb::TFrame2 *pane)
{
    QStringList captions;
    const qb::TQBTabRow *row = glueOf(pane)->TCFolderTabs;
    for (int i = 0; i < row->count(); ++i)
        captions << row->tabCaption(i);
    return captions;
}

// The row of `name` in the pane's list, or -1.
inline int indexOf(qb::TFrame2 *pane, const QString &name)
{
    qb::TFrmLVControler &c = *pane->MyFrmLVControler();
    for (int i = 0; i < c.Count(); ++i)
        if (!c.ItemIsUpDirDotDot(i) && c.ItemFileName(i, false) == name)
            return i;
    return -1;
}

// Says which folder the pane shows and what it lists, for a failure that looked for `name` there.
inline QString missingItem(qb::TFrame2 *pane, const QString &name)
{
    qb::TFrmLVControler &c = *pane->MyFrmLVControler();
    QStringList listed;
    for (int i = 0; i < c.Count(); ++i)
        listed << c.ItemFileName(i, false);
    return QStringLiteral("%1 is not listed in %2: [%3]").arg(name, pane->FPath, listed.join(u' '));
}

// The pane lists an archive (or another place that is not a folder of the file system).
inline bool showsArchive(qb::TFrame2 *pane)
{
    qb::TFrmLVControler &c = *pane->MyFrmLVControler();
    return c.ModelInUse() == c.ModelInUseForNonWinFS();
}

// The visible dialog of class `className` among the top-level windows, or null.
inline QDialog *shownDialog(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->inherits(className))
            return d;
    return nullptr;
}

// Settings that keep a window off the internet: no scheduled update check, no news feed, and
// the project's addresses at a closed port of this machine.
inline void writeOfflineSettings(const QString &iniPath)
{
    QDir().mkpath(QFileInfo(iniPath).path());
    qb::IniDocument ini(iniPath);
    ini.writeInteger(QStringLiteral("AutoUpdate"), QStringLiteral("Frequency"), 3);
    ini.writeBool(QStringLiteral("AutoUpdate"), QStringLiteral("GetNewsRSS"), false);
    for (const char *key : {"QBWebSiteVersionInfo", "QBWebSiteChangeLog", "QBWebSiteDownload", "QBWebSiteFeed"})
        ini.writeString(QStringLiteral("AutoUpdate"), QLatin1String(key), QStringLiteral("http://127.0.0.1:9/"));
    QVERIFY(ini.save());
}

// Points the settings and data folders into `tmp` and makes the shell's globals: call once from
// initTestCase(), then writeOfflineSettings(qb::IniFilePath) before each window.
inline void useTemporarySettings(const QTemporaryDir &tmp)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
    QDir().mkpath(tmp.filePath(QStringLiteral("data")));
    qb::ResetSettingsPaths();
    qb::InitSettingsPaths();
    qb::InitShellGlobals();
}

// The windows shown and the one active, for a failed wait for the activation.
inline QString shownWindows()
{
    QStringList shown;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown << QStringLiteral("%1 \"%2\" flags 0x%3%4")
                         .arg(QString::fromLatin1(top->metaObject()->className()), top->objectName())
                         .arg(quint32(top->windowFlags()), 0, 16)
                         .arg(top == QApplication::activeWindow() ? QStringLiteral(" (active)") : QString());
    const QWidget *modal = QApplication::activeModalWidget();
    return QStringLiteral("shown: ") + shown.join(QStringLiteral("; ")) + QStringLiteral("; modal: ") +
           (modal ? QString::fromLatin1(modal->metaObject()->className()) : QStringLiteral("none"));
}

// Activates `w`, asking again while it is not active. The offscreen platform gives the activation
// to every window shown, also to a desktop alert, which a window manager never gives it (the alert
// is shown without activating): an operation of an earlier test that ends meanwhile would take it.
// A loaded machine (the whole suite at once) can take longer than the default 5 s.
inline bool activateUntilActive(QWidget &w)
{
    QElapsedTimer waited;
    waited.start();
    do {
        w.activateWindow();
        if (QTest::qWaitForWindowActive(&w, 500))
            return true;
    } while (waited.elapsed() < 20000);
    return false;
}

inline void showActive(qb::TfrmMainGui &w)
{
    w.show();
    QVERIFY2(activateUntilActive(w), qPrintable(shownWindows()));
}

// Focuses `name` in the pane's list, with the window active and the pane focused.
inline void focusItem(qb::TfrmMainGui &w, qb::TFrame2 *pane, const QString &name)
{
    pane->MyFrmLVControler()->DeselectAll();
    // An operation's window may have taken the activation with it.
    QVERIFY2(activateUntilActive(w), qPrintable(shownWindows()));
    pane->frmLVSyncsManager1->CurrentListView()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w.FrmLVFocused == pane, 20000);
    // The pane may still be listing its folder (a re-list after the previous step).
    QTRY_VERIFY2_WITH_TIMEOUT(indexOf(pane, name) >= 0, qPrintable(missingItem(pane, name)), 20000);
    pane->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(pane, name));
}

// Presses OK in the file operation's confirmation once it shows.
inline void answerOperation()
{
    QDialog *operation = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((operation = shownDialog("qb::TformFileOp")), 20000);
    qb::pressDialogButton(*operation, QStringLiteral("btOK"));
}

// Presses OK in the operation's confirmation when it shows; true, so that a wait goes on waiting
// for what it waits for.
inline bool answerIfAsked()
{
    if (QDialog *operation = shownDialog("qb::TformFileOp"))
        qb::pressDialogButton(*operation, QStringLiteral("btOK"));
    return true;
}

// Presses the box's Yes (or accepting) button: the box's result, or `otherwise` when it has none.
inline int pressYes(QMessageBox &box, int otherwise)
{
    for (QAbstractButton *b : box.buttons())
        if (box.buttonRole(b) == QMessageBox::YesRole || box.buttonRole(b) == QMessageBox::AcceptRole) {
            b->click();
            return box.result();
        }
    return otherwise;
}

// Plays the user of a modal dialog: the create dialog is shown and given `name`, then OK; any
// other question (a permanent deletion) is answered yes.
inline int createNamedOrAnswerYes(QDialog &d, const QString &name)
{
    if (auto *create = qobject_cast<qb::TformCreateItem *>(&d)) {
        create->show();
        create->activateWindow();
        create->edItemName->setText(name);
        return qb::pressDialogButton(d, QStringLiteral("btnOK"));
    }
    if (auto *box = qobject_cast<QMessageBox *>(&d))
        return pressYes(*box, int(QDialog::Rejected));
    return int(QDialog::Rejected);
}

// Answers a box Yes, noting its text in `shown` unless it is a copy's or a deletion's own question
// ("Copy the selected items ...", "Are you sure you want to delete ...").
inline int answerYesNotingTold(QMessageBox &box, QStringList &shown)
{
    if (!box.text().startsWith(QLatin1String("Copy the selected items")) &&
        !box.text().startsWith(QLatin1String("Are you sure you want to delete")))
        shown << box.text();
    return pressYes(box, int(QMessageBox::Ok));
}

// Extractions out of an archive go into `folder` without their dialog, and a list of items that
// are no archive is gone past.
inline void extractArchivesInto(const QString &folder)
{
    qb::ArchiveDialogs() = qb::TArchiveDialogs{[folder](qb::TExtractChoice &c) {
                                                   c.DstPath = folder;
                                                   return true;
                                               },
                                               {},
                                               [](const QStringList &) { return true; }};
}

// The pane's folder; an archive's root may be named with or without its trailing "/".
inline QString placeOf(qb::TFrame2 *pane)
{
    return pane->FPath.endsWith(u'/') ? pane->FPath.chopped(1) : pane->FPath;
}

// Fresh offline settings and a folder pair named for the running test row, beneath `tmp`: the left
// folder and `<left>-right`, both made.
inline void freshPaneFolders(const QTemporaryDir &tmp, QString &left, QString &right)
{
    QFile::remove(qb::IniFilePath);
    writeOfflineSettings(qb::IniFilePath);
    left = tmp.filePath(QStringLiteral("left-") + QTest::currentTestFunction() +
                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    right = left + QStringLiteral("-right");
    QDir().mkpath(left);
    QDir().mkpath(right);
}

// A shown, active 1000x700 window whose panes show `left` and `right`, both listed.
inline void openPanesWindow(std::unique_ptr<qb::TfrmMainGui> &w, const QString &left, const QString &right)
{
    w = std::make_unique<qb::TfrmMainGui>();
    w->resize(1000, 700);
    showActive(*w);
    w->Frame21->ChangePath(left);
    w->Frame22->ChangePath(right);
    QVERIFY(settle(w->Frame21));
    QVERIFY(settle(w->Frame22));
}

// With the window active again (as when an operation's progress window has gone), the keys are
// in `pane`'s list and an arrow key moves its cursor, not the other pane's. Empty when so, else
// what was found instead.
inline QString keysActIn(qb::TfrmMainGui &w, qb::TFrame2 *pane, qb::TFrame2 *other)
{
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
        return QStringLiteral("the window does not become active");
    QCoreApplication::processEvents();
    if (QApplication::focusWidget() != listOf(pane))
        return QStringLiteral("the keys are not in the pane's list");
    if (w.FrmLVFocused.data() != pane)
        return QStringLiteral("another pane is the focused one");
    const int otherCursor = other->frmLVSyncsManager1->FocusedItemIndex();
    const int cursor = pane->frmLVSyncsManager1->FocusedItemIndex();
    QTest::keyClick(QApplication::focusWidget(), cursor > 0 ? Qt::Key_Up : Qt::Key_Down);
    if (other->frmLVSyncsManager1->FocusedItemIndex() != otherCursor)
        return QStringLiteral("an arrow key moved the other pane's cursor");
    if (pane->frmLVSyncsManager1->FocusedItemIndex() == cursor)
        return QStringLiteral("an arrow key did not move the pane's cursor");
    return {};
}

} // namespace qbtest
