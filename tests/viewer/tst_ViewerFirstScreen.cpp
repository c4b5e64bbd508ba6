// SPDX-License-Identifier: GPL-3.0-or-later
// What the viewer does before a text file's first screen: the text shows first, and the info
// pane asks ExifTool only afterwards, and only while the pane is on screen.
#include "viewer/frmViewer.h"

#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"
#include "viewer/ViewerSidePanes.h"
#include "viewer/frmQBListerOut.h"

#include <QAction>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qb;

class tst_ViewerFirstScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString text(const QString &name)
    {
        return qbtest::writtenFile(m_dir.filePath(name), "first line\nsecond line\n");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void infoFollowsTheText()
    {
        TFrmViewer f;
        f.resize(900, 500);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QStringList list {text(QStringLiteral("a.txt"))};
        f.OpenFileList(&list, false);
        // Nothing asked yet: the text is not on screen.
        QVERIFY(f.metadataLines().isEmpty());
        QVERIFY(!f.viewer()->QBBinHex()->contentPaintedOnce());
        QTRY_VERIFY_WITH_TIMEOUT(f.viewer()->QBBinHex()->contentPaintedOnce(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.metadataLines().isEmpty(), 20000);
        QCOMPARE(f.infoPane()->tree()->model()->rowCount(), f.metadataLines().size());

        // The next file of the list asks again once its own text shows.
        const QStringList next {text(QStringLiteral("b.txt"))};
        f.OpenFileList(&next, false);
        QVERIFY(f.metadataLines().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!f.metadataLines().isEmpty(), 20000);
    }

    void hiddenInfoPaneAsksNothing()
    {
        TFrmViewer f;
        f.resize(900, 500);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QAction *showInfo = f.findChild<QAction *>(QStringLiteral("TBXItShowMetadata"));
        QVERIFY(showInfo);
        showInfo->setChecked(false);
        const QStringList list {text(QStringLiteral("c.txt"))};
        f.OpenFileList(&list, false);
        QTRY_VERIFY_WITH_TIMEOUT(f.viewer()->QBBinHex()->contentPaintedOnce(), 20000);
        QTest::qWait(200);
        QVERIFY(f.metadataLines().isEmpty());
        showInfo->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!f.metadataLines().isEmpty(), 20000);
    }

    // The line count reads the whole file: it starts once the first screen is painted, or
    // without a paint at most half a second late.
    void lineCountWaitsForTheFirstScreen()
    {
        TFrmViewer f;
        f.resize(900, 500);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QStringList list {text(QStringLiteral("e.txt"))};
        f.OpenFileList(&list, false);
        TQBATBinHex *bin = f.viewer()->QBBinHex();
        QVERIFY(!bin->lineIndexComplete());
        QCOMPARE(bin->lineOfOffset(12), 2); // the first screen needs no count
        QTRY_VERIFY_WITH_TIMEOUT(bin->lineIndexComplete(), 20000);
        QVERIFY(bin->contentPaintedOnce());

        QWidget window;
        window.resize(300, 200);
        auto *hidden = new TQBATBinHex(&window);
        hidden->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(hidden->openFile(text(QStringLiteral("f.txt"))), ViewerFileSource::OpenResult::Ok);
        QVERIFY(!hidden->lineIndexComplete());
        QTRY_VERIFY_WITH_TIMEOUT(hidden->lineIndexComplete(), 20000);
        QVERIFY(!hidden->contentPaintedOnce());
    }

    // The language the program starts in is announced to the windows once its event loop runs,
    // when the viewer window already speaks it: no change, so the first screen is left alone.
    // Taken for one, it would put the form's caption back over the file's name and ask ExifTool
    // (started for it) before the first screen is done, even for a hidden info pane.
    void startLanguageAnnouncedAfterTheFirstScreenChangesNothing()
    {
        const QString lng = qbtest::writtenFile(m_dir.filePath(QStringLiteral("start.lng")),
                                                "[Language]\nLangID=1036\nName=Test\n\n[QBViewer]\n"
                                                "QBViewer=Visionneuse\nTBXItModeText=Texte\n");
        const auto restore = qScopeGuard([] { TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId); });
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng)); // as the program's entry does
        const QString path = text(QStringLiteral("start.txt"));
        TQBQuickViewer w({QStringLiteral("-QBViewer"), path});
        TFrmViewer *f = w.frame();
        QCOMPARE(f->findChild<QAction *>(QStringLiteral("TBXItModeText"))->text(), QStringLiteral("Texte"));
        f->findChild<QAction *>(QStringLiteral("TBXItShowMetadata"))->setChecked(false);
        w.resize(900, 500);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(f->viewer()->QBBinHex()->contentPaintedOnce(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), QStringLiteral("start.txt"), 20000);

        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QCoreApplication::sendPostedEvents(); // the application hands it on to its windows
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.windowTitle(), QStringLiteral("start.txt"));
        QVERIFY(f->metadataLines().isEmpty());
    }

    // A frame that is not on screen fills its pane at once, as before.
    void frameNotShownFillsAtOnce()
    {
        TFrmViewer f;
        const QStringList list {text(QStringLiteral("d.txt"))};
        f.OpenFileList(&list, false);
        QVERIFY(!f.metadataLines().isEmpty());
    }
};

QTEST_MAIN(tst_ViewerFirstScreen)
#include "tst_ViewerFirstScreen.moc"
