// SPDX-License-Identifier: GPL-3.0-or-later
// What the starts of the main window and of the viewer map into the process: no network library
// (the features that talk to servers load theirs when first used), and for the viewer no
// image-format plug-in that the file shown does not need. The archive engine comes once the
// cursor comes onto an archive.
#include "common/DeferredIconStyle.h"
#include "tests/MappedFiles.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmViewer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;
using qbtest::mappedFiles;

class tst_WindowStartLibraries : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    bool m_networkLinked = false;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Mapped before any window: the program's own libraries still link it.
        m_networkLinked = !mappedFiles(QStringLiteral("libQt6Network")).isEmpty();
        qbtest::useTemporarySettings(m_tmp);
        SetApplicationStyle(ApplicationStyleName()); // as the program's application does
    }

    // Runs first: whatever a test maps stays mapped.
    void viewerStartMapsNoImagePlugin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << "a.txt" << QByteArray("hello\n");
        // A 2x2 red PNG, written out here: Qt's writer would load every plug-in itself.
        QTest::newRow("PNG picture, read by Qt itself")
            << "b.png"
            << QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a73000000104944"
                                   "4154789c63f8cfc000440c100a001fee03fd8b5f14d40000000049454e44ae426082");
    }
    void viewerStartMapsNoImagePlugin()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = qbtest::writtenFile(m_tmp.filePath(name), content);
        TQBQuickViewer viewer({QStringLiteral("-QBViewer"), path});
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTest::qWait(1000);
        const QStringList plugins = mappedFiles(QStringLiteral("/imageformats/"));
        QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(u' ')));
        if (name.endsWith(u".png"))
            QVERIFY(viewer.findChild<TFrmViewer *>()->CurrentMode() == vQBmodeImage);
    }

    void windowStartMapsNoNetworkLibrary()
    {
        if (m_networkLinked)
            QSKIP("libQt6Network is still linked into the program's libraries (Qt6::Network in the link "
                  "line): this check runs once the network features load it themselves");
        QString left, right;
        qbtest::freshPaneFolders(m_tmp, left, right);
        std::unique_ptr<TfrmMainGui> w;
        qbtest::openPanesWindow(w, left, right);
        QTest::qWait(2000); // what the start leaves to the event loop runs too
        const QStringList network = mappedFiles(QStringLiteral("libQt6Network"));
        QVERIFY2(network.isEmpty(), qPrintable(network.join(u' ')));
    }

    // No earlier test opens an archive: the engine is loaded as the cursor comes onto a file named
    // as an archive, not before (nor for a folder so named), and the archive then opens whole.
    void archiveEngineLoadsOnceTheCursorComesOntoAnArchive()
    {
        QString left, right;
        qbtest::freshPaneFolders(m_tmp, left, right);
        qbtest::writtenFile(right + QStringLiteral("/a.txt"), "alpha");
        qbtest::writtenFile(right + QStringLiteral("/b.txt"), "beta");
        QVERIFY(qbtest::run7z(right, {QStringLiteral("a"), QStringLiteral("-tzip"), left + QStringLiteral("/pack.zip"),
                                      QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        qbtest::writtenFile(left + QStringLiteral("/notes.txt"), "text");
        QVERIFY(QDir().mkpath(left + QStringLiteral("/folder.zip")));
        std::unique_ptr<TfrmMainGui> w;
        qbtest::openPanesWindow(w, left, right);
        TFrame2 *pane = w->Frame21;
        const auto engine = [] { return mappedFiles(QStringLiteral("/7z.so")); };
        for (const QString &notArchive : {QStringLiteral("folder.zip"), QStringLiteral("notes.txt")}) {
            qbtest::focusItem(*w, pane, notArchive);
            QTest::qWait(500); // what the cursor started beside has run
            QVERIFY2(engine().isEmpty(), qPrintable(notArchive + u' ' + engine().join(u' ')));
        }
        // Folders first, then "notes.txt", "pack.zip": one row down, as the user moves.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), qbtest::listOf(pane));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(qbtest::focusedName(pane), QStringLiteral("pack.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(!engine().isEmpty(), 10000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qbtest::showsArchive(pane), 10000);
        QVERIFY2(qbtest::indexOf(pane, QStringLiteral("a.txt")) >= 0 && qbtest::indexOf(pane, QStringLiteral("b.txt")) >= 0,
                 qPrintable(qbtest::missingItem(pane, QStringLiteral("a.txt"))));
    }
};

QTEST_MAIN(tst_WindowStartLibraries)
#include "tst_WindowStartLibraries.moc"
