// SPDX-License-Identifier: GPL-3.0-or-later
// The code view: colours for dark backgrounds, style items, XML declarations, margins, and the
// frame's choice of it.
#include "viewer/frmDSci.h"

#include "tests/TestFiles.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/frmViewer.h"

#include <Qsci/qsciscintilla.h>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace qb;

// Tests the code view from the inside out. The free functions for colours and XML declarations are
// called with literal values, then a view made by CreateCodeView opens real files, and last a
// whole TFrmViewer decides which view a file gets. Qt Test runs each private slot as a test of its
// own, and xmlDeclarations once per row of xmlDeclarations_data. The tests share only m_dir, where
// every file has its own name, so none depends on what another left there.
class tst_frmDSci : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void colours()
    {
        QCOMPARE(ColorBrightness(Qt::white), 255);
        QCOMPARE(ColorBrightness(Qt::black), 0);
        QCOMPARE(AdjustStyleItem("style.C++.1", "fore:#000000,back:#FFFFFF,bold", true),
                 QStringLiteral("fore:#FFFFFF,back:#000000,bold"));
        // With the last argument false the item comes back untouched.
        QCOMPARE(AdjustStyleItem("style.C++.1", "fore:#000000", false), QStringLiteral("fore:#000000"));
        // One unreadable colour keeps the whole item as it was: the valid back colour is not
        // inverted either.
        QCOMPARE(AdjustStyleItem("style.C++.1", "fore:nonsense,back:#FFFFFF", true), QStringLiteral("fore:nonsense,back:#FFFFFF"));
        // A bare colour without "fore:" is inverted per channel: FF-10=EF, FF-20=DF, FF-30=CF. The
        // next check passes the same value under another name and gets it back unchanged, so the
        // name decides.
        QCOMPARE(AdjustStyleItem("FoldMarginColor", "#102030", true), QStringLiteral("#EFDFCF"));
        QCOMPARE(AdjustStyleItem("other", "#102030", true), QStringLiteral("#102030"));
    }

    void xmlDeclarations_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("windows cyrillic") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") << QByteArray("WINDOWS-1251");
        QTest::newRow("fallback table") << QByteArray("<?xml version='1.0' encoding='euckr'?>") << QByteArray("CP949");
        // A declaration that can be read byte by byte cannot be in UTF-16, so the name it gives is
        // not taken literally.
        QTest::newRow("utf-16 gives utf-8") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") << QByteArray("UTF-8");
        QTest::newRow("no declaration") << QByteArray("<root/>") << QByteArray();
        // An unterminated value gives an empty result, not the part read so far.
        QTest::newRow("no closing quote") << QByteArray("<?xml version=\"1.0\" encoding=\"latin1") << QByteArray();
    }
    void xmlDeclarations()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, charset);
        QCOMPARE(XmlDeclarationCharset(head), charset);
    }

    // One view opens all the files in turn, so each check also shows that the language and margin
    // of the file before were replaced.
    void opensWithLexerMarginsAndPositions()
    {
        QString why;
        const std::unique_ptr<TfrmScintilla> view(CreateCodeView(nullptr, &why));
        QVERIFY2(view, qPrintable(why));
        TfrmScintilla &v = *view;
        QByteArray code;
        // 99 lines, each ending in a newline, leave an empty last line: 100 in all, the first
        // count with three digits.
        for (int i = 0; i < 99; ++i)
            code += "int x" + QByteArray::number(i) + " = " + QByteArray::number(i) + ";\n";
        QVERIFY(v.OpenFile(qbtest::writtenFile(m_dir.filePath("a.cpp"), code), TTextEncoding::Ansi));
        QCOMPARE(v.CurrentLanguage(), QStringLiteral("C++"));
        QCOMPARE(v.lineNumberMarginWidth(), 32); // 100 lines
        QVERIFY(v.editor()->isReadOnly());
        QVERIFY(v.OpenFile(qbtest::writtenFile(m_dir.filePath("short.py"), "a\nb\nc\n"), TTextEncoding::Ansi));
        QCOMPARE(v.CurrentLanguage(), QStringLiteral("Python"));
        QCOMPARE(v.lineNumberMarginWidth(), 16);
        // An empty file has no length to take a percentage of; the position must still come out as
        // 0.
        QVERIFY(v.OpenFile(qbtest::writtenFile(m_dir.filePath("empty.txt"), ""), TTextEncoding::Ansi));
        QCOMPARE(v.PosPercent(), 0);
        QCOMPARE(v.CurrentLanguage(), QStringLiteral("null"));
        // The full name wins over the .txt extension, which gave "null" just above.
        QCOMPARE(v.getAllHighlighterByFileName("/x/CMakeLists.txt"), QStringList{"CMake"});
        // a cyrillic XML declaration decodes the bytes with its code page
        QVERIFY(v.OpenFile(qbtest::writtenFile(m_dir.filePath("c.xml"),
                                               "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF\xF0\xE8</a>"),
                           TTextEncoding::Ansi, false));
        // CF F0 E8 in windows-1251 are the three Cyrillic letters written here in UTF-8, although
        // the file was opened as Ansi.
        QVERIFY(v.editor()->text().contains(QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8")));
    }

    // A source file that is UTF-8 but for one byte shows its accents, the bad byte as U+FFFD.
    void nearlyUtf8SourceShowsAsUtf8()
    {
        QString why;
        const std::unique_ptr<TfrmScintilla> view(CreateCodeView(nullptr, &why));
        QVERIFY2(view, qPrintable(why));
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows, so \xA9e would be read as one number. The lone E9 starts a three-byte sequence
        // that the newline breaks off.
        QVERIFY(view->OpenFile(qbtest::writtenFile(m_dir.filePath("n.cpp"),
                                                   "// caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE9\n"),
                               TTextEncoding::Ansi));
        QCOMPARE(view->editor()->text(), QString::fromUtf8("// caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                                           "e \xEF\xBF\xBD\n"));
    }

    void frameChoosesTheCodeView()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList cpp {qbtest::writtenFile(m_dir.filePath("m.cpp"), "int main() { return 0; }\n")};
        f.OpenFileList(&cpp, false);
        QVERIFY(f.codeViewShowing());
        QCOMPARE(f.CurrentMode(), vQBmodeText);
        // search in the code view runs to the document's end and wraps
        f.LastSearchContent = QStringLiteral("return");
        f.SpTBXpopFindNextClick();
        QCOMPARE(f.codeView()->editor()->selectedText(), QStringLiteral("return"));
        // a UTF-8 text without lexer: the code view, shown as Unicode; "Text" then shows plain text
        const QStringList utf8 {qbtest::writtenFile(m_dir.filePath("u.txt"), "caf\xC3\xA9\n")};
        f.OpenFileList(&utf8, false);
        QVERIFY(f.codeViewShowing());
        QCOMPARE(f.CurrentMode(), vQBmodeUnicode);
        f.TBXItModeTextClick(&f);
        QVERIFY(!f.codeViewShowing());
        // The same mode as for m.cpp above, but in another view: the mode alone does not tell
        // which view is showing.
        QCOMPARE(f.CurrentMode(), vQBmodeText);
        // above the limit the code view takes no file, whatever its name
        const QString big = m_dir.filePath("big.cpp");
        qbtest::writeFile(big, "x");
        // Growing a one-byte file to one byte over the limit avoids writing all that content out.
        QCOMPARE(::truncate(QFile::encodeName(big).constData(), kCodeViewMaxFileSize + 1), 0);
        const QStringList bigList {big};
        f.OpenFileList(&bigList, false);
        QVERIFY(!f.codeViewShowing());
        // Grabbing paints the frame once with the big file open; the picture itself is not
        // checked.
        f.grab();
    }
};

QTEST_MAIN(tst_frmDSci)
#include "tst_frmDSci.moc"
