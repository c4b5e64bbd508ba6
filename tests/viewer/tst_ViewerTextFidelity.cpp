// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer shows text as it is: the row a long line has reached, characters beyond the first
// plane in UTF-16 files, and the colours and sizes of RTF documents.
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"

#include "tests/TestFiles.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using qb::TQBATBinHex;

namespace
{

QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The character formats of a document, one per run of text.
struct Run {
    QString text;
    QTextCharFormat format;
};

QList<Run> runsOf(const QTextDocument &doc)
{
    QList<Run> runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            runs << Run{it.fragment().text(), it.fragment().charFormat()};
    return runs;
}

} // namespace

class tst_ViewerTextFidelity : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name, const QByteArray &data)
    {
        return qbtest::writtenFile(m_dir.filePath(name), data);
    }

    static void key(TQBATBinHex &v, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&v, &e);
    }

private Q_SLOTS:
    // A line longer than the longest row takes several rows: the row and column shown are the
    // caret's among those rows, at the end of the file and anywhere in the line.
    void longLineRowIsCounted_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("mode");       // 1 text (UTF-8), 4 Unicode
        QTest::addColumn<int>("charBytes");  // bytes a character
        QTest::addColumn<qint64>("probe");   // a position in the file (bytes)
        QTest::addColumn<qint64>("row");     // expected there
        QTest::addColumn<qint64>("column");  // as the control counts it (bytes in Unicode)
        QTest::addColumn<qint64>("endRow");  // at the end of the file
        const QByteArray ascii(3000000, 'x');
        QTest::newRow("one ASCII line") << ascii << 1 << 1 << qint64(2500) << qint64(3) << qint64(501) << qint64(3000);
        QByteArray accents;
        for (int i = 0; i < 1500000; ++i)
            accents += "\xC3\xA9"; // é, two bytes each
        QTest::newRow("one UTF-8 line") << accents << 1 << 2 << qint64(5000) << qint64(3) << qint64(501) << qint64(1500);
        QTest::newRow("a short line, then a long one")
            << (QByteArray("head\n") + ascii) << 1 << 1 << qint64(5 + 1000) << qint64(3) << qint64(1) << qint64(3001);
        QTest::newRow("one UTF-16 line") << utf16le(QString(2000000, u'y')) << 4 << 2 << qint64(2 * 1999) << qint64(2)
                                         << qint64(1999) << qint64(2000);
    }

    void longLineRowIsCounted()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, mode);
        QFETCH(int, charBytes);
        QFETCH(qint64, probe);
        QFETCH(qint64, row);
        QFETCH(qint64, column);
        QFETCH(qint64, endRow);
        TQBATBinHex v;
        v.resize(600, 300);
        v.show();
        QCOMPARE(v.openFile(file(QStringLiteral("long-%1.txt").arg(QTest::currentDataTag()), data)),
                 qb::ViewerFileSource::OpenResult::Ok);
        if (mode == 4)
            v.setMode(TQBATBinHex::ModeUnicode);
        else
            v.setCodepage(qb::viewerCodepageCount() - 1); // UTF-8
        QTRY_VERIFY_WITH_TIMEOUT(v.lineIndexComplete(), 20000);
        v.setPosOffset(probe);
        QCOMPARE(v.caretTextPosition(), probe);
        QCOMPARE(v.CaretRowNumber(), row);
        QCOMPARE(v.CaretColumnNumber(), column);
        // At the end of the file, as Ctrl+End leaves it.
        v.setFocus();
        key(v, Qt::Key_End, Qt::ControlModifier);
        v.setPosOffset(data.size());
        QCOMPARE(v.caretTextPosition(), qint64(data.size()));
        QCOMPARE(v.CaretRowNumber(), endRow);
        // The rows stay in their places whichever position asks: one row back from the last is
        // a full row earlier.
        const qint64 last = v.rowStartOf(data.size());
        QCOMPARE(last, qint64(data.size()) - 1000 * charBytes);
        QCOMPARE(v.prevRowStart(last), last - 1000 * charBytes);
    }

    // A character beyond the first plane in a UTF-16 file is shown as itself over two cells,
    // and the characters after it keep their cells.
    void emojiInUtf16IsItself()
    {
        const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
        TQBATBinHex v;
        v.resize(600, 200);
        v.show();
        QCOMPARE(v.openFile(file(QStringLiteral("emoji.txt"), utf16le(text))), qb::ViewerFileSource::OpenResult::Ok);
        v.setMode(TQBATBinHex::ModeUnicode);
        const TQBATBinHex::Row row = v.visibleRows().first();
        QCOMPARE(row.text.size(), 3); // one entry a character
        QCOMPARE(row.offsets, (QVector<qint64>{0, 2, 6, 8}));
        QCOMPARE(row.wideChars.value(1), char32_t(0x1F600));
        QCOMPARE(row.cols, (QVector<int>{0, 1, 3, 4}));
        // Painting draws the character itself.
        v.grab();
    }

    // The status bar names the encoding the text is shown in: the one "ANSI" took after a look
    // at the text.
    void theEncodingTakenIsNamed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 cr\xC3\xA8me\n") << QStringLiteral("UTF-8");
        QTest::newRow("Windows-1252") << QByteArray("caf\xE9 cr\xE8me\n") << QStringLiteral("ANSI (Windows)");
    }
    void theEncodingTakenIsNamed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        TQBATBinHex v;
        QCOMPARE(v.openFile(file(QStringLiteral("t.txt"), text)), qb::ViewerFileSource::OpenResult::Ok);
        v.setCodepage(0);
        QCOMPARE(v.decoder().name(), name);
    }

    // RTF documents keep their colours, highlights, sizes and characters beyond the first plane.
    void rtfKeepsColoursAndSizes()
    {
        const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
                               "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                               "\\fs20 small {\\cf1\\fs48 Big red}{\\cb2 on blue}{\\highlight1 marked} "
                               "\\plain plain \\u-10179?\\u-8704? end\\par}";
        QTextDocument doc;
        qb::readRtfInto(rtf, &doc);
        const QList<Run> runs = runsOf(doc);
        auto runWith = [&runs](const QString &text) {
            for (const Run &r : runs)
                if (r.text.contains(text))
                    return r;
            return Run{};
        };
        QCOMPARE(runWith(QStringLiteral("small")).format.fontPointSize(), 10.0);
        const Run big = runWith(QStringLiteral("Big red"));
        QCOMPARE(big.format.fontPointSize(), 24.0);
        QCOMPARE(big.format.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(runWith(QStringLiteral("on blue")).format.background().color(), QColor(0, 0, 255));
        QCOMPARE(runWith(QStringLiteral("on blue")).format.fontPointSize(), 10.0); // the group's size
        QCOMPARE(runWith(QStringLiteral("marked")).format.background().color(), QColor(255, 0, 0));
        const Run plain = runWith(QStringLiteral("plain"));
        QVERIFY(!plain.format.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!plain.format.hasProperty(QTextFormat::FontPointSize));
        QVERIFY(doc.toPlainText().contains(QString::fromUcs4(U"\U0001F600") + QStringLiteral(" end")));
        QVERIFY(!doc.toPlainText().contains(QChar(0xFFFD)));
    }
};

QTEST_MAIN(tst_ViewerTextFidelity)
#include "tst_ViewerTextFidelity.moc"
