// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer loads the code view's editor (QScintilla) only for a file shown as code: a text
// file's first screen does without it, and everything the code view offers still works then.
#include "viewer/frmViewer.h"

#include "tests/TestFiles.h"
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"
#include "viewer/frmDSci.h"

#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

namespace {

bool moduleMapped(const char *fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(fileName);
}

} // namespace

class tst_ViewerLazyModules : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // One process: the module, once loaded, stays; so the steps run in this order.
    void codeViewLoadsWithTheFirstCodeFile()
    {
        QVERIFY(!moduleMapped("libqb_codeview.so"));
        TFrmViewer f;
        f.resize(800, 400);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // A text file in the system's code page, no lexer for its name: the plain text view.
        const QStringList text {qbtest::writtenFile(m_dir.filePath("notes.txt"), "caf\xE9 au lait\n")};
        f.OpenFileList(&text, false);
        QCOMPARE(f.CurrentMode(), vQBmodeText);
        QVERIFY(!f.codeViewShowing());
        QVERIFY(!f.codeView());
        QVERIFY(!moduleMapped("libqb_codeview.so"));
        QVERIFY(!moduleMapped("libqscintilla2"));
        // The lexer menus are there all the same.
        auto *all = f.findChild<QMenu *>(QStringLiteral("SpTBXAllLexers"));
        QVERIFY(all);
        QVERIFY(!all->actions().isEmpty());

        // A lexer forced on that text shows it as code: the module loads now.
        f.ForceLexer(QStringLiteral("C++"));
        QVERIFY(f.codeViewShowing());
        QVERIFY(moduleMapped("libqb_codeview.so"));
        QCOMPARE(f.codeView()->CurrentLanguage(), QStringLiteral("C++"));

        // And a source file goes to it by its name.
        const QStringList cpp {qbtest::writtenFile(m_dir.filePath("m.cpp"), "int main() { return 0; }\n")};
        f.OpenFileList(&cpp, false);
        QVERIFY(f.codeViewShowing());
        QCOMPARE(f.codeView()->CurrentLanguage(), QStringLiteral("C++"));
        QVERIFY(f.codeView()->textLength() > 0);
    }

    // The text font named in the settings is seldom installed ("COURIER NEW"): the text is drawn
    // in a fixed-pitch font all the same.
    void textFontIsFixedPitch()
    {
        TFrmViewer f;
        f.resize(800, 400);
        f.show();
        const QStringList text {qbtest::writtenFile(m_dir.filePath("plain.txt"), "abc\n")};
        f.OpenFileList(&text, false);
        QVERIFY(QFontInfo(f.viewer()->QBBinHex()->font()).fixedPitch());
    }
};

QTEST_MAIN(tst_ViewerLazyModules)
#include "tst_ViewerLazyModules.moc"
