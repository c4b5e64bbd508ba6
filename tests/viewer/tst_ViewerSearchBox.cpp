// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer window's search box, driven by keys: Ctrl+F fills it with the word at the caret,
// selected, so that what is typed next replaces it; a search that finds nothing after the caret
// finds it from the beginning the next time.
#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "viewer/QBATViewer.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/frmDSci.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmViewer.h"
#include "tests/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <Qsci/qsciscintillabase.h>

using namespace qb;

namespace
{

// The viewer window started, shown and active.
bool startedActive(TQBQuickViewer &window)
{
    if (window.startFailed())
        return false;
    window.resize(800, 500);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

class tst_ViewerSearchBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typingReplacesTheWordAtTheCaret_data();
    void typingReplacesTheWordAtTheCaret();
    void failedSearchFromTheEndWraps_data();
    void failedSearchFromTheEndWraps();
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
    QVERIFY(startedActive(window));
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

void tst_ViewerSearchBox::failedSearchFromTheEndWraps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("code");
    QTest::addColumn<int>("again"); // the key that searches the next time
    QTest::newRow("text, Enter") << "words.txt" << false << int(Qt::Key_Return);
    QTest::newRow("text, F3") << "words.txt" << false << int(Qt::Key_F3);
    QTest::newRow("code, Enter") << "words.cpp" << true << int(Qt::Key_Return);
    QTest::newRow("code, F3") << "words.cpp" << true << int(Qt::Key_F3);
}

// The caret at the end of the file, a word typed that lies before it: Enter finds nothing, and
// the next Enter or F3 finds its first place from the beginning, then the next one.
void tst_ViewerSearchBox::failedSearchFromTheEndWraps()
{
    QFETCH(QString, name);
    QFETCH(bool, code);
    QFETCH(int, again);
    QTemporaryDir dir;
    const QByteArray text = "alpha beta gamma zeta beta\nomega\n";
    const QString path = qbtest::writtenFile(dir.filePath(name), text);
    ScopedModalDialogRunner runner([](QDialog &) { return int(QMessageBox::No); });
    TQBQuickViewer window(QStringList{QStringLiteral("-QBViewer"), path});
    QVERIFY(startedActive(window));
    TFrmViewer *frame = window.frame();
    QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentMode() == vQBmodeText && frame->codeViewShowing() == code, 20000);
    if (code)
        frame->codeView()->setPosOffset(text.size());
    else
        frame->viewer()->QBBinHex()->setPosOffset(text.size());
    const auto selection = [&] {
        if (!code)
            return qMakePair(frame->viewer()->selStart(), frame->viewer()->selLength());
        const qint64 start = frame->codeView()->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        return qMakePair(start, frame->codeView()->send(QsciScintillaBase::SCI_GETSELECTIONEND) - start);
    };

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QComboBox *box = frame->searchBox();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    // A failed search colours the box.
    const QColor failed = TColorToQColor(TColor(frame->viewerIni()->ViFindFailColor));
    const auto boxColour = [box] { return box->lineEdit()->palette().color(QPalette::Base); };
    QTest::keyClicks(box->lineEdit(), QStringLiteral("beta"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(boxColour(), failed, 20000);
    QCOMPARE(selection().second, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(again));
    QTRY_COMPARE_WITH_TIMEOUT(selection(), qMakePair(qint64(6), qint64(4)), 20000);
    QVERIFY(boxColour() != failed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(again));
    QTRY_COMPARE_WITH_TIMEOUT(selection(), qMakePair(qint64(22), qint64(4)), 20000);
}

QTEST_MAIN(tst_ViewerSearchBox)
#include "tst_ViewerSearchBox.moc"
