// SPDX-License-Identifier: GPL-3.0-or-later
// The two panes of a real main window, offscreen, on real folders: the keys stay with the pane
// that started an operation, typing a name only moves the cursor, the active pane stands out,
// a rename onto an existing name defaults to keeping both, the panes follow what other programs
// change on disk, the dark skin's rows stay readable, and F5 asks about the room on the disk for
// what the copy takes (a sparse file its data, not its length), clears what a killed copy left
// and refuses what has no content (a socket).
#include "common/SpTBXSkinsHelper.h"
#include "app/QBApplication.h"
#include "app/frmCreateItem.h"
#include "common/SpTBXSkins.h"
#include "common/libFileFolderFcts.h"
#include "common/ContextMenuX64/ContextMenu.h"
#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "models/clsColumnHeaders.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/frmShellTree.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/FullVolume.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/models/SlowFsMount.h"

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <cmath>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

using namespace qb;
using namespace qbtest;

namespace
{



int selectedCount(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    int n = 0;
    for (int i = 0; i < c.Count(); ++i)
        n += c.GetItemSelected(i) ? 1 : 0;
    return n;
}


} // namespace

class tst_frmMainPanes : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    // A window with the left pane on a fresh `m_left` and the right one on `right`.
    void openWindow(const QString &right)
    {
        openPanesWindow(m_w, m_left, right);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
    }

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // Whatever a pane starts, the keys come back to its list, never to the other pane's, also
    // when the other pane re-lists because the operation changed what it shows.
    void operationKeepsTheKeysInItsPane_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("rightOnSameFolder"); // so that it re-lists what changed
        QTest::addColumn<QString>("rightShows");     // a name the right pane lists afterwards ...
        QTest::addColumn<bool>("shown");             // ... or no longer lists
        QTest::newRow("F5 copy") << int(Qt::Key_F5) << 0 << false << "a.txt" << true;
        QTest::newRow("F6 move") << int(Qt::Key_F6) << 0 << false << "a.txt" << true;
        QTest::newRow("F7 new folder") << int(Qt::Key_F7) << 0 << true << "made" << true;
        QTest::newRow("F2 rename") << int(Qt::Key_F2) << 0 << true << "renamed.txt" << true;
        QTest::newRow("Del") << int(Qt::Key_Delete) << 0 << true << "a.txt" << false;
        QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << true << "a.txt" << false;
    }

    void operationKeepsTheKeysInItsPane()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, rightOnSameFolder);
        QFETCH(QString, rightShows);
        QFETCH(bool, shown);
        writeFile(m_left + QStringLiteral("/a.txt"));
        writeFile(m_left + QStringLiteral("/b.txt"));
        ScopedModalDialogRunner runner([](QDialog &d) { return createNamedOrAnswerYes(d, QStringLiteral("made")); });
        openWindow(rightOnSameFolder ? m_left : m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        focusItem(*m_w, left, QStringLiteral("a.txt"));
        QAbstractItemView *leftList = listOf(left);
        QTest::keyClick(leftList, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (key == Qt::Key_F2) {
            TfrmLVSyncsManager &views = *left->frmLVSyncsManager1;
            QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
            views.LabelEditor()->setText(QStringLiteral("renamed.txt"));
            QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
        }
        const QString target = (rightOnSameFolder ? m_left : m_right) + u'/' + rightShows;
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && QFileInfo::exists(target) == shown, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((indexOf(right, rightShows) >= 0) == shown, 20000);
        QVERIFY(settle(right));
        const QString keys = keysActIn(*m_w, left, right);
        QVERIFY2(keys.isEmpty(), qPrintable(keys));
    }

    // A name that is not UTF-8 keeps its bytes through what the keys do to it: copied and moved
    // with its bytes, deleted by them (the list makes its path and item ID from its name).
    void namesNotUtf8KeepTheirBytes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F5 copy") << int(Qt::Key_F5) << 0;
        QTest::newRow("F6 move") << int(Qt::Key_F6) << 0;
        QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
    }

    void namesNotUtf8KeepTheirBytes()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const QByteArray name("caf\xe9-\xff.txt");
        const QByteArray from = fileNameToBytes(m_left) + '/' + name;
        const QByteArray to = fileNameToBytes(m_right) + '/' + name;
        {
            // Made from the name's bytes: QFile would write it as UTF-8.
            const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "bytes", 5), ssize_t(5));
            ::close(fd);
        }
        writeFile(m_left + QStringLiteral("/other.txt"));
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QDialog::Rejected));
            return int(QDialog::Rejected);
        });
        openWindow(m_right);
        focusItem(*m_w, m_w->Frame21, fileNameFromBytes(name));
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const bool copies = key == Qt::Key_F5 || key == Qt::Key_F6;
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && (::access(to.constData(), F_OK) == 0) == copies &&
                                     (::access(from.constData(), F_OK) == 0) == (key == Qt::Key_F5),
                                 20000);
        if (copies) {
            struct stat st {};
            QCOMPARE(::stat(to.constData(), &st), 0);
            QCOMPARE(qint64(st.st_size), qint64(5));
            QTRY_VERIFY_WITH_TIMEOUT(indexOf(m_w->Frame22, fileNameFromBytes(name)) >= 0, 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT((indexOf(m_w->Frame21, fileNameFromBytes(name)) >= 0) == (key == Qt::Key_F5), 20000);
        QVERIFY(::access((fileNameToBytes(m_left) + "/other.txt").constData(), F_OK) == 0);
    }

    // Typing a name moves the cursor to it and selects nothing, also with Shift held for a
    // capital letter.
    void typeAheadOnlyMovesTheCursor_data()
    {
        QTest::addColumn<QString>("typed"); // an upper-case letter is typed with Shift
        QTest::addColumn<QString>("expected");
        QTest::newRow("Bra") << "Bra" << "Bravo";
        QTest::newRow("Docu") << "Docu" << "Documents";
        QTest::newRow("Dow") << "Dow" << "Downloads";
        QTest::newRow("lower case") << "doc" << "Documents";
        QTest::newRow("same letter walks") << "BB" << "Brazil";
    }

    void typeAheadOnlyMovesTheCursor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        for (const char *name : {"Alpha", "Bravo", "Brazil", "Charlie"})
            writeFile(m_left + u'/' + QLatin1String(name));
        for (const char *name : {"Documents", "Downloads", "Desktop"})
            QDir(m_left).mkdir(QLatin1String(name));
        openWindow(m_right);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("Alpha"));
        QAbstractItemView *list = listOf(m_w->Frame21);
        for (QChar ch : typed)
            QTest::keyClick(list, ch.toLatin1(), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(focusedName(m_w->Frame21), expected);
        QCOMPARE(selectedCount(m_w->Frame21), 0);
    }

    // The pane with the keys differs from the other one in its cursor row and its path bar, in
    // both skins; the selected rows keep their colours while a dialog is up.
    void activePaneStandsOut_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void activePaneStandsOut()
    {
        QFETCH(QString, skin);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(m_left + u'/' + QLatin1String(name));
        openWindow(m_left);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        focusItem(*m_w, right, QStringLiteral("b.txt"));
        focusItem(*m_w, left, QStringLiteral("b.txt"));
        const int row = indexOf(left, QStringLiteral("b.txt"));
        const auto leftRow = left->frmLVSyncsManager1->RowColoursOf(row, listOf(left));
        const auto rightRow = right->frmLVSyncsManager1->RowColoursOf(row, listOf(right));
        QVERIFY2(leftRow.background != rightRow.background || leftRow.text != rightRow.text,
                 qPrintable(leftRow.background.name() + u' ' + rightRow.background.name()));
        QVERIFY(left->QBCrumbBar1->Active());
        QVERIFY(!right->QBCrumbBar1->Active());
        const auto barColour = [](TFrame2 *pane) {
            return pane->QBCrumbBar1->findChild<QWidget *>(QStringLiteral("MainToolbar"))->palette().color(QPalette::Window);
        };
        QVERIFY(barColour(left) != barColour(right));

        // A question about the selection: the selected row keeps its look.
        const int selectedRow = indexOf(left, QStringLiteral("c.txt"));
        left->MyFrmLVControler()->SetItemSelected(selectedRow, true);
        const auto before = left->frmLVSyncsManager1->RowColoursOf(selectedRow, listOf(left));
        // A desktop whose inactive windows show no highlight at all.
        QPalette faint = listOf(left)->palette();
        faint.setColor(QPalette::Inactive, QPalette::Highlight, faint.color(QPalette::Active, QPalette::Base));
        faint.setColor(QPalette::Inactive, QPalette::HighlightedText, faint.color(QPalette::Active, QPalette::Text));
        listOf(left)->setPalette(faint);
        QMessageBox box(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No, m_w.get());
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        const auto during = left->frmLVSyncsManager1->RowColoursOf(selectedRow, listOf(left));
        QCOMPARE(during.background, before.background);
        QCOMPARE(during.text, before.text);
        box.close();
    }

    // In the dark skin, the cursor row, the selected rows and the plain rows are readable.
    void darkRowsAreReadable_data()
    {
        QTest::addColumn<bool>("immersive"); // the skin's own colours for the lists
        QTest::newRow("skin colours") << true;
        QTest::newRow("user colours") << false;
    }

    void darkRowsAreReadable()
    {
        QFETCH(bool, immersive);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(m_left + u'/' + QLatin1String(name));
        const bool wasImmersive = ImmersiveSkin;
        ImmersiveSkin = immersive;
        openWindow(m_right);
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("a.txt"));
        left->MyFrmLVControler()->SetItemSelected(indexOf(left, QStringLiteral("b.txt")), true);
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            const auto rc = left->frmLVSyncsManager1->RowColoursOf(indexOf(left, QLatin1String(name)), listOf(left));
            const QColor back = rc.background.isValid() ? rc.background : listOf(left)->palette().color(QPalette::Base);
            QVERIFY2(ContrastRatio(rc.text, back) >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 on %3 = %4")
                                    .arg(QLatin1String(name), rc.text.name(), back.name())
                                    .arg(ContrastRatio(rc.text, back))));
        }
        ImmersiveSkin = wasImmersive;
    }

    // F5 of a folder holding a sparse disk image onto a small volume that holds its data but not
    // its length: nothing is asked about the room, and the copy keeps the holes. A dense file too
    // large for that volume is still asked about before any copy, and Cancel writes nothing.
    void roomAskedForWhatTheCopyTakes_data()
    {
        QTest::addColumn<bool>("sparse");
        QTest::newRow("sparse image") << true;
        QTest::newRow("dense file") << false;
    }

    void roomAskedForWhatTheCopyTakes()
    {
        QFETCH(bool, sparse);
        const QString volume = m_right + QStringLiteral("/small");
        FullVolume small(volume, "size=8m");
        if (!small.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        const QString image = m_left + QStringLiteral("/disk/disk.img");
        const qint64 size = sparse ? qint64(1) << 30 : 12 << 20;
        const QList<QPair<qint64, QByteArray>> runs = {{0, QByteArray(1 << 20, 'a')},
                                                       {size - (1 << 20), QByteArray(1 << 20, 'z')}};
        if (sparse)
            writeSparseFile(image, size, runs);
        else
            writeFile(image, QByteArray(size, 'd'));
        QVERIFY(sparse == (allocatedBytes(image) < (8 << 20)));
        // The questions are answered Cancel; the end's alert is only noted (whether it tells an error).
        QStringList asked;
        QList<bool> ends;
        const auto scripted = TfrmFileOpProgr::questionDialog();
        const auto shown = TfrmFileOpProgr::desktopAlert();
        const auto restore = qScopeGuard([&] {
            TfrmFileOpProgr::questionDialog() = scripted;
            TfrmFileOpProgr::desktopAlert() = shown;
        });
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q.key;
            return TQuestionAnswer{dmmrCancel, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [&](const QString &, const QString &, bool error) { ends << error; };
        openWindow(volume);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("disk"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F5);
        answerOperation();
        const QString copy = volume + QStringLiteral("/disk/disk.img");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        if (!sparse) {
            QCOMPARE(asked, QStringList{DiskSpaceQuestionKey});
            QVERIFY(ends.first());
            QCOMPARE(entriesOf(volume), QStringList());
            return;
        }
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u',')));
        QVERIFY(!ends.first());
        QCOMPARE(QFileInfo(copy).size(), size);
        QVERIFY2(qAbs(allocatedBytes(copy) - allocatedBytes(image)) <= (1 << 20),
                 qPrintable(QString::number(allocatedBytes(copy))));
        compareSparseFile(copy, runs, {size / 2});
    }

    // F5 into a folder where a killed copy left its hidden part file takes that file away (one
    // of the copy's own, that nothing writes); F5 of a socket is refused as not a regular file,
    // with its name, and writes nothing.
    void copyFromThePaneMeetsWhatIsLeftAndWhatCannotBeCopied_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("a part file left in the destination") << false;
        QTest::newRow("a socket in the source") << true;
    }

    void copyFromThePaneMeetsWhatIsLeftAndWhatCannotBeCopied()
    {
        QFETCH(bool, socket);
        const QString left = m_right + QStringLiteral("/.b.txt.qbpart-3a");
        writeFile(left, "half");
        const struct timespec aMinuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(left).constData(), aMinuteAgo, 0), 0);
        QString name = QStringLiteral("b.txt");
        int sock = -1;
        const auto closeSocket = qScopeGuard([&] { if (sock >= 0) ::close(sock); });
        if (socket) {
            name = QStringLiteral("listening");
            sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, "listening", 9);
            // Bound by its name in its folder: a socket's whole path may be longer than bind takes.
            const QString before = QDir::currentPath();
            QVERIFY(QDir::setCurrent(m_left));
            const int bound = ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address);
            QDir::setCurrent(before);
            QCOMPARE(bound, 0);
        } else {
            writeFile(m_left + u'/' + name, "b");
        }
        QStringList asked, texts;
        QList<bool> ends;
        const auto scripted = TfrmFileOpProgr::questionDialog();
        const auto shown = TfrmFileOpProgr::desktopAlert();
        const auto restore = qScopeGuard([&] {
            TfrmFileOpProgr::questionDialog() = scripted;
            TfrmFileOpProgr::desktopAlert() = shown;
        });
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q.key;
            texts << q.text;
            return TQuestionAnswer{dmmrCancel, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [&](const QString &, const QString &, bool error) { ends << error; };
        openWindow(m_right);
        focusItem(*m_w, m_w->Frame21, name);
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F5);
        answerOperation();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        if (socket) {
            QCOMPARE(asked, QStringList{QStringLiteral("QBOpsTrdErrCantRead")});
            QVERIFY2(texts.first().contains(m_left + u'/' + name) && texts.first().contains(u"It is not a regular file"),
                     qPrintable(texts.first()));
            QVERIFY(ends.first());
            QVERIFY(!QFile::exists(m_right + u'/' + name));
            return;
        }
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u',')));
        QCOMPARE(readFile(m_right + u'/' + name), QByteArray("b"));
        QVERIFY(!QFile::exists(left));
    }

    // F2 onto an existing name asks, and Enter keeps both items.
    void renameOntoExistingDefaultsToNo()
    {
        writeFile(m_left + QStringLiteral("/old.txt"), "old");
        writeFile(m_left + QStringLiteral("/taken.txt"), "taken");
        QString defaultButton;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *box = qobject_cast<QMessageBox *>(&d);
            if (!box)
                return int(QDialog::Rejected);
            box->show();
            defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
            QTest::keyClick(box, Qt::Key_Return);
            return box->result();
        });
        openWindow(m_right);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("old.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F2);
        TfrmLVSyncsManager &views = *m_w->Frame21->frmLVSyncsManager1;
        QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
        views.LabelEditor()->setText(QStringLiteral("taken.txt"));
        QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(defaultButton, QStringLiteral("btnNo"), 20000);
        QFile old(m_left + QStringLiteral("/old.txt")), taken(m_left + QStringLiteral("/taken.txt"));
        QVERIFY(old.open(QIODevice::ReadOnly) && taken.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QCOMPARE(taken.readAll(), QByteArray("taken"));
    }

    // Both panes on one folder: an item renamed by F2 in either shows by its new name in the
    // other too, and the keys stay with the renaming pane, its cursor on the new name.
    void renameShowsInTheOtherPane_data()
    {
        QTest::addColumn<bool>("inLeft");
        QTest::newRow("renamed in the left pane") << true;
        QTest::newRow("renamed in the right pane") << false;
    }

    void renameShowsInTheOtherPane()
    {
        QFETCH(bool, inLeft);
        writeFile(m_left + QStringLiteral("/old.txt"), "old");
        writeFile(m_left + QStringLiteral("/zz.txt"), "zz");
        openWindow(m_left);
        TFrame2 *pane = inLeft ? m_w->Frame21 : m_w->Frame22;
        TFrame2 *other = inLeft ? m_w->Frame22 : m_w->Frame21;
        focusItem(*m_w, pane, QStringLiteral("old.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        TfrmLVSyncsManager &views = *pane->frmLVSyncsManager1;
        QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
        views.LabelEditor()->setText(QStringLiteral("new.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_left + QStringLiteral("/new.txt")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(indexOf(other, QStringLiteral("new.txt")) >= 0,
                                  qPrintable(missingItem(other, QStringLiteral("new.txt"))), 20000);
        QCOMPARE(indexOf(other, QStringLiteral("old.txt")), -1);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), QStringLiteral("new.txt"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(listOf(pane)), 20000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), QStringLiteral("zz.txt"), 20000);
    }

    // A fresh window makes only the report view of each list (no icon or list view, rename
    // editor or marquee yet); the list and the icon view, made when first chosen, show the rows
    // in the colours and the font of the pane's list, take drops and pass Tab on as it does, and
    // the rename editor made by the first rename edits the name in the lists' colours.
    void laterViewsLookLikeTheReport()
    {
        for (const char *name : {"a.txt", "b.txt"})
            writeFile(m_left + u'/' + QLatin1String(name));
        const QColor back(0x20, 0x40, 0x60), text(0xf0, 0xe0, 0x10);
        const bool wasUser = UserColor, wasImmersive = ImmersiveSkin;
        const TColor wasBack = ColorBackground, wasText = ColorTexte;
        const auto restore = qScopeGuard([&] {
            UserColor = wasUser;
            ImmersiveSkin = wasImmersive;
            ColorBackground = wasBack;
            ColorTexte = wasText;
        });
        openWindow(m_right); // (it reads the colours of the settings)
        UserColor = true;
        ImmersiveSkin = false;
        ColorBackground = QColorToTColor(back);
        ColorTexte = QColorToTColor(text);
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark"))); // the lists take the user's colours
        for (TFrame2 *pane : {m_w->Frame21, m_w->Frame22}) {
            const TfrmLVSyncsManager &views = *pane->frmLVSyncsManager1;
            QVERIFY(!views.SmartView && !views.WinListView && !views.SelRectForm);
            QVERIFY(!views.findChild<QLineEdit *>());
        }
        TFrame2 *left = m_w->Frame21;
        QAbstractItemView *report = listOf(left);
        QCOMPARE(report->palette().color(QPalette::Base), back);
        // Where Tab goes from the list.
        const auto tabFrom = [&](QAbstractItemView *list) -> QWidget * {
            list->setFocus();
            if (!QTest::qWaitFor([&] { return list->hasFocus(); }, 20000))
                return nullptr;
            QTest::keyClick(list, Qt::Key_Tab);
            return QApplication::focusWidget();
        };
        QVERIFY(activateUntilActive(*m_w));
        QWidget *afterReport = tabFrom(report);
        QVERIFY(afterReport && afterReport != report);
        for (const char *action : {"ActListL", "ActIconsL"}) {
            m_w->Action(QLatin1String(action))->trigger();
            QAbstractItemView *view = listOf(left);
            QVERIFY(view != report);
            QTRY_VERIFY(view->isVisible());
            QCOMPARE(view->palette().color(QPalette::Base), back);
            QCOMPARE(view->palette().color(QPalette::Text), text);
            QCOMPARE(view->font(), report->font());
            QVERIFY(view->viewport()->acceptDrops());
            QCOMPARE(tabFrom(view), afterReport);
            // The rename editor, made by the first rename, in the colours of the lists.
            focusItem(*m_w, left, QStringLiteral("b.txt"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
            TfrmLVSyncsManager &views = *left->frmLVSyncsManager1;
            QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
            QCOMPARE(views.LabelEditor()->text(), QStringLiteral("b.txt"));
            QCOMPARE(views.LabelEditor()->palette().color(QPalette::Base), back);
            QCOMPARE(views.LabelEditor()->palette().color(QPalette::Text), text);
            QTest::keyClick(views.LabelEditor(), Qt::Key_Escape);
            QTRY_VERIFY(!views.IsEditing());
            const int row = indexOf(left, QStringLiteral("b.txt"));
            QVERIFY(view->viewport()->rect().intersects(left->frmLVSyncsManager1->GetDisplayRect(row)));
            const QImage shot = view->viewport()->grab().toImage();
            QCOMPARE(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)), back);
        }
    }

    // A name being typed in the window, beside the tree, stays when the folder is read again
    // (another program changed it, a copy into it ended), and then renames its own file.
    void nameBeingTypedSurvivesARereadBesideTheTree()
    {
        writeFile(m_left + QStringLiteral("/old.txt"), "old");
        writeFile(m_left + QStringLiteral("/zz.txt"), "zz");
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("old.txt"));
        m_w->Action(QStringLiteral("ActShowHideTreeL"))->trigger();
        QTRY_VERIFY(glueOf(left)->TreeVisible());
        focusItem(*m_w, left, QStringLiteral("old.txt"));
        QTest::keyClick(listOf(left), Qt::Key_F2);
        TfrmLVSyncsManager &views = *left->frmLVSyncsManager1;
        QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
        views.LabelEditor()->selectAll();
        QTest::keyClicks(views.LabelEditor(), QStringLiteral("typed.txt"));

        writeFile(m_left + QStringLiteral("/aaa.txt"), "aaa");
        left->tbToolRefreshClick(true);
        QVERIFY(settle(left));
        QVERIFY(views.IsEditing());
        QCOMPARE(QApplication::focusWidget(), views.LabelEditor());
        QCOMPARE(views.LabelEditor()->text(), QStringLiteral("typed.txt"));
        QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_left + QStringLiteral("/typed.txt")), 20000);
        QCOMPARE(QDir(m_left).entryList(QDir::Files),
                 QStringList({QStringLiteral("aaa.txt"), QStringLiteral("typed.txt"), QStringLiteral("zz.txt")}));
    }

    // The Trash pane reads as the other panes do: a size is "10 B", and every column opens
    // wide enough for its title (none at the 26 pixels of the narrow status column).
    void trashPaneReadsAsTheOthers()
    {
        writeFile(m_left + QStringLiteral("/ten.txt"), "0123456789");
        QCOMPARE(Trash::moveToTrash(m_left + QStringLiteral("/ten.txt")), S_OK);
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(left));
        const int row = indexOf(left, QStringLiteral("ten.txt"));
        QVERIFY2(row >= 0, qPrintable(missingItem(left, QStringLiteral("ten.txt"))));
        auto *view = qobject_cast<QTreeView *>(listOf(left));
        QVERIFY(view);
        QAbstractItemModel *model = view->model();
        int sizeColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            if (title == QLatin1String("Size"))
                sizeColumn = c;
            QVERIFY2(view->header()->sectionSize(c) >= view->fontMetrics().horizontalAdvance(title),
                     qPrintable(QStringLiteral("%1: %2 px").arg(title).arg(view->header()->sectionSize(c))));
        }
        QVERIFY(sizeColumn > 0);
        QTRY_COMPARE(model->index(row, sizeColumn).data().toString(), QStringLiteral("10 B"));
    }

    // View > Show hidden items lists the tree beside the pane anew: the hidden folders show or go,
    // and the nodes the user had opened (one inside another too) stay open, with the pane's folder
    // still the tree's current node.
    void showingHiddenItemsKeepsTheTreesOpenNodes()
    {
        for (const char *name : {"open/inner/x", "open/b", "shut/c", ".hidden/d"})
            QVERIFY(QDir().mkpath(m_left + u'/' + QLatin1String(name)));
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        m_w->Action(QStringLiteral("ActShowHideTreeL"))->trigger();
        QTRY_VERIFY(glueOf(left)->TreeVisible());
        TframeShellTree *tree = glueOf(left)->frmShellTree1;
        const PIDL folder = PathToPIDL(nullptr, m_left);

        // The node of `path` below the pane's folder once listed, null until then.
        const auto nodeOf = [tree, &folder](const QString &path) -> TShellNode * {
            TShellNode *node = tree->SelectionPending() ? nullptr : tree->SelectedNode();
            if (!node || node->FullPIDL != folder)
                return nullptr;
            for (const QString &name : path.split(u'/')) {
                TShellNode *found = nullptr;
                for (const auto &child : node->Children)
                    if (child->Name == name)
                        found = child.get();
                if (!(node = found))
                    return nullptr;
            }
            return node;
        };
        const auto isOpen = [tree, &nodeOf](const QString &path) {
            TShellNode *node = nodeOf(path);
            return node && node->Expanded && tree->TreeView()->isExpanded(tree->Model()->IndexOf(node));
        };
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->SelectedNode() && tree->SelectedNode()->FullPIDL == folder,
                                 20000);
        tree->TreeView()->expand(tree->TreeView()->currentIndex());
        QTRY_VERIFY_WITH_TIMEOUT(nodeOf(QStringLiteral("open")) && nodeOf(QStringLiteral("shut")), 20000);
        QVERIFY(!nodeOf(QStringLiteral(".hidden")));
        tree->TreeView()->expand(tree->Model()->IndexOf(nodeOf(QStringLiteral("open"))));
        QTRY_VERIFY_WITH_TIMEOUT(nodeOf(QStringLiteral("open/inner")), 20000);
        tree->TreeView()->expand(tree->Model()->IndexOf(nodeOf(QStringLiteral("open/inner"))));
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(QStringLiteral("open/inner")) && nodeOf(QStringLiteral("open/inner/x")), 20000);

        QAction *showHidden = m_w->Action(QStringLiteral("ActShowHideHiddenItems"));
        for (const bool shown : {true, false}) {
            showHidden->trigger();
            QCOMPARE(showHidden->isChecked(), shown);
            const char *step = shown ? "after showing hidden items" : "after hiding them";
            QTRY_VERIFY2_WITH_TIMEOUT(bool(nodeOf(QStringLiteral(".hidden"))) == shown, step, 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(isOpen(QStringLiteral("open")) && isOpen(QStringLiteral("open/inner")) &&
                                          nodeOf(QStringLiteral("open/inner/x")) && nodeOf(QStringLiteral("open/b")),
                                      step, 20000);
            QVERIFY2(bool(nodeOf(QStringLiteral(".hidden"))) == shown, step);
            QVERIFY2(!isOpen(QStringLiteral("shut")), step);
            QCOMPARE(tree->SelectedNode()->FullPIDL, folder);
            QVERIFY(settle(left));
            QCOMPARE(left->MyFrmLVControler()->FullPIDL(), folder);
        }
    }

    // The Trash's date deleted opens wide enough for a whole date (as the modification date of a
    // folder does), in both skins: a date late in the year, at ten to eleven at night.
    void trashDateDeletedShowsWhole_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void trashDateDeletedShowsWhole()
    {
        QFETCH(QString, skin);
        writeFile(m_left + QStringLiteral("/late.txt"), "late");
        QCOMPARE(Trash::moveToTrash(m_left + QStringLiteral("/late.txt")), S_OK);
        const QString info = Trash::homeTrashDir() + QStringLiteral("/info/late.txt.trashinfo");
        QByteArray text = readFile(info);
        text.replace(text.indexOf("DeletionDate="), text.size(), "DeletionDate=2026-12-28T22:58:58\n");
        writeFile(info, text);
        openWindow(m_right);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(left));
        const int row = indexOf(left, QStringLiteral("late.txt"));
        QVERIFY2(row >= 0, qPrintable(missingItem(left, QStringLiteral("late.txt"))));
        auto *view = qobject_cast<QTreeView *>(listOf(left));
        QVERIFY(view);
        QAbstractItemModel *model = view->model();
        int dateColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Date deleted"))
                dateColumn = c;
        QVERIFY(dateColumn > 0);
        QString date;
        QTRY_VERIFY((date = model->index(row, dateColumn).data().toString()).contains(QLatin1String("58")));
        // The cell's text stands between margins of 4 pixels.
        const int room = view->header()->sectionSize(dateColumn) - 2 * 4;
        QVERIFY2(view->fontMetrics().horizontalAdvance(date) <= room,
                 qPrintable(QStringLiteral("\"%1\" in %2 px").arg(date).arg(room)));
    }

    // Del goes to the Trash at once while another volume does not answer (a server gone, a
    // stalled FUSE mount): only the item's own volume is looked at.
    void recycleIgnoresAVolumeThatDoesNotAnswer()
    {
        const QString mountPoint = m_tmp.path() + QStringLiteral("/stalled");
        QVERIFY(QDir().mkpath(mountPoint));
        qbtest::SlowFsMount stalled;
        const QString why = stalled.mount(mountPoint, m_tmp.path() + QStringLiteral("/stalled-gate"));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        auto unmount = qScopeGuard([&] { stalled.unmount(); });
        writeFile(m_left + QStringLiteral("/gone.txt"), "x");
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("gone.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        const auto inTrash = [] {
            const QList<TrashEntry> items = Trash::listDir(Trash::homeTrashDir(), QString());
            return std::any_of(items.cbegin(), items.cend(),
                               [](const TrashEntry &e) { return e.originalName() == QLatin1String("gone.txt"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !QFileInfo::exists(m_left + QStringLiteral("/gone.txt")), 8000);
        QVERIFY(inTrash());
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("gone.txt")) < 0, 8000);
    }

    // The "File System" row under Computer is the root volume: its menu offers what a volume
    // offers, never Cut, Move to Trash or Rename, and its Properties are the disk's.
    void rootVolumeRowOffersWhatAVolumeOffers()
    {
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(GetPIDLParsingName(GetMyComputerPIDL()));
        QVERIFY(settle(left));
        TFrmLVControler &c = *left->MyFrmLVControler();
        int row = -1;
        for (int i = 0; i < c.Count(); ++i)
            if (c.ItemFileName(i, true) == QLatin1String("/"))
                row = i;
        QVERIFY2(row >= 0, qPrintable(missingItem(left, QStringLiteral("/"))));
        QCOMPARE(c.ItemDisplayName(row), QStringLiteral("File System"));
        listOf(left)->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == left);
        left->frmLVSyncsManager1->SetFocusedItemIndex(row);

        QStringList verbs;
        TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(m_w.get(), m_w.get());
        manager->setMenuRunner([&](TShellContextMenu &menu, int, int, bool noRename) {
            int properties = 0;
            for (const TShellMenuEntry &e : menu.BuildMenu(noRename)) {
                verbs << e.Verb;
                if (e.Verb == QLatin1String("properties"))
                    properties = e.Id;
            }
            return menu.ResultForCommand(properties, noRename);
        });
        QString shown;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            shown = QString::fromLatin1(d.metaObject()->className());
            return int(QDialog::Rejected);
        });
        QAbstractItemView *list = listOf(left);
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &menuEvent);
        manager->setMenuRunner([](TShellContextMenu &menu, int x, int y, bool noRename) {
            return menu.Popup(x, y, noRename);
        });
        QVERIFY2(verbs.contains(QStringLiteral("properties")), qPrintable(verbs.join(u',')));
        for (const char *refused : {"cut", "delete", "rename"})
            QVERIFY2(!verbs.contains(QLatin1String(refused)), qPrintable(verbs.join(u',')));
        QTRY_COMPARE_WITH_TIMEOUT(shown, QStringLiteral("qb::TDiskInfos"), 20000);
    }

    // A window closed while a name is being typed ends the edit first: nothing is renamed and
    // nothing of the window is asked after it has started to go.
    void windowDestroyedWhileANameIsTyped()
    {
        writeFile(m_left + QStringLiteral("/old.txt"), "old");
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("old.txt"));
        QTest::keyClick(listOf(left), Qt::Key_F2);
        TfrmLVSyncsManager &views = *left->frmLVSyncsManager1;
        QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
        views.LabelEditor()->selectAll();
        QTest::keyClicks(views.LabelEditor(), QStringLiteral("typed.txt"));
        QCOMPARE(QApplication::focusWidget(), views.LabelEditor());
        m_w.reset();
        QCoreApplication::processEvents();
        QVERIFY(QFile::exists(m_left + QStringLiteral("/old.txt")));
        QVERIFY(!QFile::exists(m_left + QStringLiteral("/typed.txt")));
    }

    // "Edit path" on a virtual folder shows its name; confirmed untouched, the pane stays there.
    void editPathShowsAVirtualFolderByName()
    {
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(GetPIDLParsingName(GetMyComputerPIDL()));
        QVERIFY(settle(left));
        const QString where = left->FPath;
        QVERIFY(where.startsWith(QLatin1String("::")));
        listOf(left)->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == left);
        m_w->Action(QStringLiteral("ActEditPath"))->trigger();
        QLineEdit *editor = left->QBCrumbBar1->EditCrumb();
        QTRY_VERIFY(editor->isVisible());
        QVERIFY2(!editor->text().startsWith(QLatin1String("::")), qPrintable(editor->text()));
        QCOMPARE(editor->text(), GetPIDLDisplayName(GetMyComputerPIDL()));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(settle(left));
        QCOMPARE(left->FPath, where);
    }

    // Alt+Home from a nested folder: the pane shows the root of its volume with the folder one
    // came from focused, once the listing has ended, and the next key acts from there.
    void goToRootFocusesWhereOneCameFrom()
    {
        const QString nested = m_left + QStringLiteral("/nested/deeper");
        QDir().mkpath(nested);
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(nested);
        QVERIFY(settle(left));
        listOf(left)->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(placeOf(left) != nested, 10000);
        QVERIFY(settle(left));
        const QString root = placeOf(left);
        QVERIFY2(nested.startsWith(root), qPrintable(root));
        const QString child = nested.mid(root.size()).section(u'/', 0, 0, QString::SectionSkipEmpty);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(left), child, 10000);
    }

    // The size and date columns of a new window show whole texts; the tree opens wide enough
    // for names.
    void defaultWidthsShowWholeTexts()
    {
        writeFile(m_left + QStringLiteral("/a.txt"));
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        QHeaderView *header = left->frmLVSyncsManager1->VirtualTree->header();
        const QFontMetrics fm(left->frmLVSyncsManager1->VirtualTree->font());
        const QString date = DefaultDateTimeText(QDateTime(QDate(2028, 12, 28), QTime(22, 58, 58)));
        for (int column : {int(dcModifDate), int(dcLastAccDate), int(dcCreatDate)})
            QVERIFY2(header->isSectionHidden(column) ||header->sectionSize(column) > fm.horizontalAdvance(date) + 8,
                     qPrintable(date + QStringLiteral(" %1 %2").arg(header->sectionSize(column)).arg(fm.horizontalAdvance(date))));
        const QString size = FormatByteSize(quint8(FormatSize), 888888888888.0);
        QVERIFY2(header->sectionSize(dcSize) > fm.horizontalAdvance(size) + 8, qPrintable(size));

        focusItem(*m_w, left, QStringLiteral("a.txt"));
        m_w->Action(QStringLiteral("ActShowHideTreeL"))->trigger();
        TPaneGlue *glue = glueOf(left);
        QTRY_VERIFY(glue->TreeVisible());
        QVERIFY2(glue->TreeWidth() >= std::min(ScaleFrom96(200), left->width() / 2 - 10),
                 qPrintable(QString::number(glue->TreeWidth())));
    }

    // Pictures of the windows for a person to look at, in both skins, when QB_SHOT_DIR names a
    // folder: the panes (left active, a row selected), the ribbon at 800x600, the tree and the
    // progress window before and after a pause.
    void pictures()
    {
        const QString dir = qEnvironmentVariable("QB_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("QB_SHOT_DIR is not set");
        for (const char *name : {"alpha.txt", "bravo.txt", "charlie.txt", "delta.txt"})
            writeFile(m_left + u'/' + QLatin1String(name), QByteArray(12345, 'x'));
        openWindow(m_left);
        for (const QString &skin : {QStringLiteral("Default"), QStringLiteral("Dark")}) {
            QVERIFY(SkinManager().SetSkin(skin));
            m_w->resize(1000, 700);
            focusItem(*m_w, m_w->Frame22, QStringLiteral("charlie.txt"));
            focusItem(*m_w, m_w->Frame21, QStringLiteral("bravo.txt"));
            m_w->Frame21->MyFrmLVControler()->SetItemSelected(indexOf(m_w->Frame21, QStringLiteral("delta.txt")), true);
            m_w->Frame21->frmLVSyncsManager1->RepaintAll();
            QTest::qWait(300);
            QVERIFY(m_w->grab().save(dir + QStringLiteral("/panes-%1.png").arg(skin)));
            m_w->resize(800, 600);
            QTest::qWait(300);
            QVERIFY(m_w->grab().save(dir + QStringLiteral("/800x600-%1.png").arg(skin)));
            m_w->Action(QStringLiteral("ActShowHideTreeL"))->trigger();
            QTest::qWait(300);
            QVERIFY(m_w->grab().save(dir + QStringLiteral("/tree-%1.png").arg(skin)));
            m_w->Action(QStringLiteral("ActShowHideTreeL"))->trigger();
            TfrmFileOpProgr progress;
            progress.show();
            QTest::qWait(200);
            QVERIFY(progress.grab().save(dir + QStringLiteral("/progress-%1.png").arg(skin)));
            progress.BtnPauseClick();
            QTest::qWait(200);
            QVERIFY(progress.grab().save(dir + QStringLiteral("/progress-paused-%1.png").arg(skin)));
        }
    }

    // A file made, changed or removed by another program shows in the pane on its own, after
    // the user has clicked into the window, also in a folder whose name is not UTF-8.
    void paneFollowsTheDisk_data()
    {
        QTest::addColumn<QByteArray>("folder"); // the name's bytes
        QTest::newRow("UTF-8") << QByteArray("plain");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9-\xff");
    }

    void paneFollowsTheDisk()
    {
        QFETCH(QByteArray, folder);
        const QByteArray folderBytes = QFile::encodeName(m_left) + '/' + folder;
        QCOMPARE(::mkdir(folderBytes.constData(), 0755), 0);
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        const QString path = fileNameFromBytes(folderBytes);
        left->ChangePath(path);
        QVERIFY(settle(left));
        QCOMPARE(left->FPath, path);
        // A click into the list, as a user's first click into the window.
        QTest::mouseClick(listOf(left)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(m_w->FrmLVFocused == left);

        // Made by another process. How soon it shows is the benches' matter; a busy machine may
        // take longer than a user's.
        const QByteArray made = folderBytes + "/made.txt";
        if (folder == "plain")
            QCOMPARE(QProcess::execute(QStringLiteral("touch"), {QFile::decodeName(made)}), 0);
        else
            QVERIFY(::close(::open(made.constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("made.txt")) >= 0, 20000);
        // Removed by another program.
        QCOMPARE(::unlink(made.constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("made.txt")) < 0, 20000);
        QCOMPARE(left->FPath, path);
    }

    // File > "Current item" names the focused item as the pane shows it: ".." for the way up, not
    // its parsing name.
    void currentItemMenuNamesTheItem_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("title");
        QTest::newRow("the way up") << ".." << "..";
        QTest::newRow("a file, its & doubled") << "a&b.txt" << "a&&b.txt";
    }
    void currentItemMenuNamesTheItem()
    {
        QFETCH(QString, focus);
        QFETCH(QString, title);
        writeFile(m_left + QStringLiteral("/a&b.txt"));
        openWindow(m_right);
        TFrame2 *left = m_w->Frame21;
        listOf(left)->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == left, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("a&b.txt")) >= 0, 20000);
        left->frmLVSyncsManager1->SetFocusedItemIndex(focus == QLatin1String("..") ? 0 : indexOf(left, focus));
        auto *item = m_w->findChild<QMenu *>(QStringLiteral("QBCurrentSHItem1"));
        QVERIFY(item);
        QMenu *file = nullptr;
        for (QMenu *m : m_w->findChildren<QMenu *>())
            if (m->actions().contains(item->menuAction()))
                file = m;
        QVERIFY(file);
        Q_EMIT file->aboutToShow();
        QCOMPARE(item->title(), title);
    }
};

int main(int argc, char **argv)
{
    TQBApplication app(argc, argv);
    tst_frmMainPanes tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_frmMainPanes.moc"
