// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window, offscreen, in temporary settings: settings that hold across windows and
// starts (the split, the options dialog's Cancel and OK), the names it puts on the clipboard, and
// the menus and bars that must not come up empty.
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"
#include "app/QBOptionsUnit.h"
#include "app/frmMainMenus.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libShellExecute.h"
#include "app/clsAppBar.h"
#include "frmLV/clsQBFavList.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "tests/FullVolume.h"
#include "tests/NameBytes.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <unistd.h>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace qb;
using namespace qbtest;

class tst_MainWindowToolsSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;

    IniDocument ini() const { return IniDocument(IniFilePath); }

    // Opens the options dialog of `w` and hands it, shown, to `script`, whose answer closes it.
    static void withOptions(TfrmMainGui &w, const std::function<int(TQBOptions &)> &script)
    {
        bool ran = false;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *options = qobject_cast<TQBOptions *>(&d);
            if (!options)
                return int(QDialog::Rejected);
            ran = true;
            options->show();
            return script(*options);
        });
        w.Action(QStringLiteral("ActPreferences"))->trigger();
        QVERIFY(ran);
    }

    static void openWindow(TfrmMainGui &w, const QString &left, const QString &right)
    {
        w.resize(1001, 700);
        showActive(w);
        w.Frame21->ChangePath(left);
        w.Frame22->ChangePath(right);
        QVERIFY(settle(w.Frame21));
        QVERIFY(settle(w.Frame22));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_left = m_tmp.filePath(QStringLiteral("left"));
        m_right = m_tmp.filePath(QStringLiteral("right"));
        QDir().mkpath(m_left);
        QDir().mkpath(m_right);
        writeFile(m_left + QStringLiteral("/a.txt"));
    }

    void init()
    {
        QFile::remove(IniFilePath);
        QFile::remove(IniDir + QStringLiteral("QBToolBars.ini"));
        QFile::remove(IniDir + QStringLiteral("QBFavorites.ini"));
        writeOfflineSettings(IniFilePath);
    }

    // Closing the window on a full settings volume: the user reads which files and why, in one
    // box (the launcher's file among them, not in a box of its own), and the settings file stays
    // as it was instead of being cut to nothing.
    void closingOnAFullVolumeKeepsTheSettings()
    {
        const QByteArray old = qbtest::readFile(IniFilePath);
        qbtest::FullVolume volume(IniDir);
        if (!volume.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        writeFile(IniFilePath, old);
        QStringList shown;
        {
            TfrmMainGui w;
            openWindow(w, m_left, m_right);
            // The launcher has something to write at the close.
            w.AppBarManager->AddPendingDefaultButtons();
            QVERIFY(volume.fill());
            ScopedModalDialogRunner runner([&](QDialog &d) {
                if (auto *box = qobject_cast<QMessageBox *>(&d))
                    shown << box->text();
                return int(QDialog::Accepted);
            });
            SetShowErrorDlgHandler([&](const QString &, const QString &text) { shown << text; });
            QVERIFY(w.close());
            SetShowErrorDlgHandler({});
        }
        const QString why = qbtest::FullVolume::reason();
        QCOMPARE(shown, QStringList{QStringLiteral("The settings could not be saved to %1: %2\r\n"
                                                   "The settings could not be saved to %3: %2")
                                        .arg(IniFilePath, why, IniDir + QStringLiteral("QBFavorites.ini"))});
        QCOMPARE(qbtest::readFile(IniFilePath), old);
        for (const QString &entry : qbtest::entriesOf(IniDir))
            QVERIFY2(!entry.contains(QStringLiteral(".qbpart-")), qPrintable(entry));
    }

    // Three starts and exits in a row leave the split where it was.
    void splitComesBackAsSaved()
    {
        for (int start = 0; start < 3; ++start) {
            TfrmMainGui w;
            openWindow(w, m_left, m_right);
            QVERIFY(w.close());
            QCOMPARE(ini().readInteger(QStringLiteral("General"), QStringLiteral("SplitterPercent"), -1), 50);
        }
    }

    // "Big icons" tried on the options page and cancelled: undone on screen, and a later OK of
    // another change does not save it.
    void cancelledPreviewIsUndoneAndNeverSaved()
    {
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        QAction *bigIcons = w.Action(QStringLiteral("ActDisplayAppBarWithBigIcons"));
        QVERIFY(!bigIcons->isChecked());
        withOptions(w, [](TQBOptions &o) {
            QCheckBox *box = o.findChild<QCheckBox *>(QStringLiteral("chkAppBarBigIcons"));
            box->click();
            return pressDialogButton(o, QStringLiteral("btnCancel"));
        });
        QVERIFY(!bigIcons->isChecked());
        withOptions(w, [](TQBOptions &o) {
            o.findChild<QCheckBox *>(QStringLiteral("chkRunOnce"))->click();
            return pressDialogButton(o, QStringLiteral("btnOK"));
        });
        QVERIFY(!bigIcons->isChecked());
        QCOMPARE(ini().readBool(QStringLiteral("General"), QStringLiteral("DisplayAppBarWithBigIcons"), true), false);
        QVERIFY(w.close());
        QCOMPARE(ini().readBool(QStringLiteral("General"), QStringLiteral("DisplayAppBarWithBigIcons"), true), false);
    }

    // The compare window writes its recent masks while the main window runs: the options' OK and
    // the main window's exit keep them.
    void anotherWindowsKeysStay()
    {
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        {
            IniDocument other(IniFilePath);
            other.writeString(QStringLiteral("Files"), QStringLiteral("FilterString"), QStringLiteral("*.md%*.txt"));
            other.writeString(QStringLiteral("FolderComparison"), QStringLiteral("Recursive"), QStringLiteral("0"));
            QVERIFY(other.save());
        }
        withOptions(w, [](TQBOptions &o) {
            o.findChild<QCheckBox *>(QStringLiteral("chkRunOnce"))->click();
            return pressDialogButton(o, QStringLiteral("btnOK"));
        });
        QCOMPARE(ini().readString(QStringLiteral("Files"), QStringLiteral("FilterString")), QStringLiteral("*.md%*.txt"));
        QVERIFY(w.close());
        QCOMPARE(ini().readString(QStringLiteral("Files"), QStringLiteral("FilterString")), QStringLiteral("*.md%*.txt"));
        QCOMPARE(ini().readString(QStringLiteral("FolderComparison"), QStringLiteral("Recursive")), QStringLiteral("0"));
    }

    void explorationPageShowsEachPanesViewMode()
    {
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        w.Action(QStringLiteral("ActIconsR"))->trigger();
        w.Action(QStringLiteral("ActListL"))->trigger();
        QCOMPARE(w.Frame21->ViewMode(), vmList);
        QCOMPARE(w.Frame22->ViewMode(), vmIcon);
        QString left, right;
        withOptions(w, [&](TQBOptions &o) {
            o.SelectPage(tiExploration);
            left = o.findChild<QComboBox *>(QStringLiteral("cbDisplayModeLeft"))->currentText();
            right = o.findChild<QComboBox *>(QStringLiteral("cbDisplayModeRight"))->currentText();
            return pressDialogButton(o, QStringLiteral("btnCancel"));
        });
        QCOMPARE(left, w.Action(QStringLiteral("ActListL"))->text());
        QCOMPARE(right, w.Action(QStringLiteral("ActIconsR"))->text());
    }

    // The cover flow shown, then closed by its close button: the pane shows its details list, the
    // Options page says so, and OK after a change on another page brings no cover flow back.
    void closedCoverFlowStaysClosedForTheOptions()
    {
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        TFrame2 *pane = w.Frame21;
        w.Action(QStringLiteral("ActFlowL"))->trigger();
        QTRY_VERIFY(pane->AlternativeFrmLV());
        withOptions(w, [&](TQBOptions &o) { // the flow saved as the left pane's mode
            o.SelectPage(tiExploration);
            o.findChild<QComboBox *>(QStringLiteral("cbDisplayModeLeft"))->setCurrentIndex(5);
            return pressDialogButton(o, QStringLiteral("btnOK"));
        });
        QTRY_VERIFY(pane->AlternativeFrmLV());
        auto *close = pane->findChild<QToolButton *>(QStringLiteral("dckpnlAltViewClose"));
        QVERIFY(close);
        close->click();
        QTRY_VERIFY(!pane->AlternativeFrmLV());
        QCOMPARE(pane->ViewMode(), vmReport);

        withOptions(w, [](TQBOptions &o) {
            o.findChild<QCheckBox *>(QStringLiteral("chkRunOnce"))->click();
            return pressDialogButton(o, QStringLiteral("btnOK"));
        });
        QTest::qWait(200); // an apply that would bring the flow back does so at once
        QVERIFY(!pane->AlternativeFrmLV());
        QString shown;
        withOptions(w, [&](TQBOptions &o) {
            o.SelectPage(tiExploration);
            shown = o.findChild<QComboBox *>(QStringLiteral("cbDisplayModeLeft"))->currentText();
            return pressDialogButton(o, QStringLiteral("btnOK"));
        });
        QCOMPARE(shown, w.Action(QStringLiteral("ActReportL"))->text());
        QVERIFY(!pane->AlternativeFrmLV());
        QCOMPARE(pane->ViewMode(), vmReport);
    }

    // The names on the clipboard: the text as shown (undecodable bytes as U+FFFD), the plain text
    // as the names' own bytes, the items as URLs with every byte kept. The short (8.3) forms are the names themselves here.
    void copiedNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("bytes"); // the plain text a terminal pastes: the name's own bytes
        const QString shownName = QStringLiteral("lat") + QChar(0xFFFD) + QStringLiteral("n.txt");
        const QString folderUrl = fileUrlOfPath(m_right).toString(QUrl::FullyEncoded);
        const QString itemUrl = folderUrl + QStringLiteral("/lat%E9n.txt");
        const QByteArray name = "lat\xe9n.txt", folder = QFile::encodeName(m_right), path = folder + '/' + name;
        QTest::newRow("name") << "ActCopyFileName" << shownName << itemUrl << name;
        QTest::newRow("folder") << "ActCopyFileDir" << m_right << folderUrl << folder;
        QTest::newRow("path") << "ActCopyFilePath" << m_right + u'/' + shownName << itemUrl << path;
        QTest::newRow("name 8.3") << "ActCopyFileName83" << shownName << itemUrl << name;
        QTest::newRow("path 8.3") << "ActCopyFilePath83" << m_right + u'/' + shownName << itemUrl << path;
        QTest::newRow("name list") << "ActCopyFileNameList" << shownName + u'\n' << itemUrl << name + '\n';
        QTest::newRow("path list 8.3") << "ActCopyFilePathList83" << m_right + u'/' + shownName + u'\n' << itemUrl
                                       << path + '\n';
    }

    void copiedNamesKeepTheirBytes()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QByteArray, bytes);
        const QByteArray raw = QFile::encodeName(m_right) + "/lat\xe9n.txt";
        QVERIFY(writeRaw(raw, "x"));
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        focusItem(w, w.Frame22, fileNameFromBytes(raw).mid(m_right.size() + 1));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        w.Action(action)->trigger();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), text);
        QCOMPARE(data->urls().value(0).toString(QUrl::FullyEncoded), url);
        QCOMPARE(data->data(QStringLiteral("text/plain")), bytes);
        if (bytes.startsWith('/'))
            QCOMPARE(::access(bytes.trimmed().constData(), F_OK), 0); // a path that names the file
    }

    // "New item" of the menus is the menu the window fills.
    void newItemMenuIsFilled()
    {
        TfrmMainGui w;
        openWindow(w, m_left, m_right);
        QTRY_VERIFY_WITH_TIMEOUT(w.bPopulatedShellNew, 20000);
        QMenu *shown = w.Menus()->QBShellNew1;
        QCOMPARE(w.findChildren<QMenu *>(QStringLiteral("QBShellNew1")).size(), 1);
        QVERIFY(!shown->actions().isEmpty());
    }

    // The favorites saved by one window are on the bar of the next from its start.
    void favoritesBarShowsSavedFavorites()
    {
        {
            TfrmMainGui w;
            openWindow(w, m_left, m_right);
            w.Frame21->OnQueryAddToFavorites(w.Frame21, w.Frame21->FullPIDL(), QStringLiteral("Lefty"));
            QVERIFY(w.close());
        }
        TfrmMainGui again;
        openWindow(again, m_left, m_right);
        QStringList captions;
        for (QAction *a : again.tbFavTabs->actions())
            captions << a->text();
        QVERIFY2(captions.contains(QStringLiteral("Lefty")), qPrintable(captions.join(u',')));
        QVERIFY(again.tbFavTabs->isVisible());
    }
};

QTEST_MAIN(tst_MainWindowToolsSettings)
#include "tst_MainWindowToolsSettings.moc"
