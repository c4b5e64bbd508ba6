// The viewer window's search box, driven by keys: Ctrl+F fills it with the word at the caret,
// selected, so that what is typed next replaces it.
#include "common/DialogRunner.h"
#include "viewer/QBATViewer.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmViewer.h"
#include "tests/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_ViewerSearchBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typingReplacesTheWordAtTheCaret_data();
    void typingReplacesTheWordAtTheCaret();
};

void tst_ViewerSearchBox::typingReplacesTheWordAtTheCaret_data()
{
    QTest::addColumn<qint64>("caret"); // a position inside the word, from 1
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("found"); // where Enter then finds the typed text, from 0

    QTest::newRow("first word") << qint64(1) << "alpha" << "zeta" << qint64(17);
    QTest::newRow("inside a later word") << qint64(9) << "beta" << "alpha" << qint64(22);
}

void tst_ViewerSearchBox::typingReplacesTheWordAtTheCaret()
{
    QFETCH(qint64, caret);
    QFETCH(QString, word);
    QFETCH(QString, typed);
    QFETCH(qint64, found);
    QTemporaryDir dir;
    const QString path = qbtest::writtenFile(dir.filePath("words.txt"), "alpha beta gamma zeta alpha\n");
    // A question the window may ask (whether to reload the file) is answered No.
    ScopedModalDialogRunner runner([](QDialog &) { return int(QMessageBox::No); });
    TQBQuickViewer window(QStringList{QStringLiteral("-QBViewer"), path});
    QVERIFY(!window.startFailed());
    window.resize(800, 500);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    TFrmViewer *frame = window.frame();
    QTRY_COMPARE_WITH_TIMEOUT(frame->CurrentMode(), vQBmodeText, 20000);
    frame->viewer()->QBBinHex()->setPosOffset(caret);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(frame->searchPane()->isVisible());
    QComboBox *box = frame->searchBox();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    QCOMPARE(box->currentText(), word);
    QCOMPARE(box->lineEdit()->selectedText(), word);

    QTest::keyClicks(box->lineEdit(), typed);
    QCOMPARE(box->currentText(), typed);
    QCOMPARE(frame->LastSearchContent, typed);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(frame->viewer()->selStart(), found, 20000);
    QCOMPARE(frame->viewer()->selLength(), typed.size());
}

QTEST_MAIN(tst_ViewerSearchBox)
#include "tst_ViewerSearchBox.moc"
