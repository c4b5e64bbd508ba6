// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame: routing table, hex dump, settings in the file, status bar, search pane,
// files that change while shown.
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewer.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/IniDocument.h"
#include "platform/LocalSocket.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/frmDSci.h"
#include "viewer/ViewerIPCProtocol.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmSumatra.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QClipboard>
#include <QGuiApplication>
#include <QTextCursor>
#include <QComboBox>
#include <QFileDialog>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QMenu>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

Q_DECLARE_METATYPE(qb::TQBViewerMode)
Q_DECLARE_METATYPE(qb::TQBATViewer::Mode)

// The file manager's end of the viewer protocol, answering from a table on a thread of its own
// (the viewer waits for each answer with its thread blocked).
class FakeFileManager
{
public:
    explicit FakeFileManager(const QString &serverName)
        : m_path(processServerPath(serverName))
    {
        LocalServer::removeServer(m_path);
        m_thread.reset(QThread::create([this] { serve(); }));
        m_thread->start();
        while (m_state == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeFileManager()
    {
        m_stop = true;
        m_thread->wait();
    }
    bool listening() const { return m_state == 1; }
    void setAnswer(const QString &key, const QList<QPair<QString, QString>> &values)
    {
        const std::lock_guard lock(m_mutex);
        m_answers[key] = values;
    }
    QStringList asked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    void serve()
    {
        LocalServer server;
        if (!server.listen(m_path)) {
            m_state = 2;
            return;
        }
        m_state = 1;
        std::vector<std::pair<LocalStream *, QByteArray>> clients;
        while (!m_stop) {
            if (server.waitForNewConnection(10))
                while (LocalStream *s = server.nextPendingConnection())
                    clients.emplace_back(s, QByteArray());
            for (auto &[socket, buffer] : clients) {
                if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(5))
                    continue;
                buffer += socket->readAll();
                ProcessFrame request;
                qsizetype used = 0;
                while (decodeProcessFrame(buffer, request, used) == FrameDecode::Ok) {
                    buffer.remove(0, used);
                    ProcessFrame answer;
                    answer.kind = ProcessFrame::Answer;
                    answer.id = request.id;
                    {
                        const std::lock_guard lock(m_mutex);
                        const QString key = request.values.value(0).first;
                        m_asked << key;
                        for (const auto &[k, v] : m_answers.value(key))
                            answer.setValue(k, v);
                    }
                    socket->write(encodeProcessFrame(answer));
                    socket->waitForBytesWritten(1000);
                }
            }
        }
    }

    QString m_path;
    std::unique_ptr<QThread> m_thread;
    std::atomic<int> m_state {0}; // 1 listening, 2 failed
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    QHash<QString, QList<QPair<QString, QString>>> m_answers;
    QStringList m_asked;
};

class tst_frmViewer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString file(const char *name, const QByteArray &data)
    {
        return qbtest::writtenFile(m_dir.filePath(QString::fromUtf8(name)), data);
    }
    static QString label(TFrmViewer &f, const char *name)
    {
        return f.findChild<QLabel *>(QLatin1String(name))->text();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetBinaryExtensions(QStringLiteral("exe,dll,ocx,drv,vxd,sys,386"));
        SetPdfViewerProgramOverride(QString()); // the routing without a document viewer
    }

    void routing_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("forced");
        QTest::addColumn<bool>("detect");
        QTest::addColumn<TQBViewerMode>("kept");
        QTest::addColumn<TQBATViewer::Mode>("detected");
        QTest::addColumn<bool>("sumatra");
        QTest::addColumn<TQBViewerMode>("mode");
        QTest::addColumn<int>("dispatch");
        using V = TQBATViewer;
        const int T = int(ViewerDispatch::Text), B = int(ViewerDispatch::Binary), W = int(ViewerDispatch::Web),
                  U = int(ViewerDispatch::Unicode), M = int(ViewerDispatch::Multimedia), P = int(ViewerDispatch::Pdf);
        QTest::newRow("text") << qint64(10) << "log" << -1 << true << vQBmodeHex << V::vmodeText << false << vQBmodeText << T;
        QTest::newRow("empty file is text") << qint64(0) << "exe" << -1 << true << vQBmodeHex << V::vmodeBinary << false << vQBmodeText << T;
        QTest::newRow("binary content") << qint64(10) << "" << -1 << true << vQBmodeText << V::vmodeBinary << false << vQBmodeBinary << B;
        QTest::newRow("unicode content") << qint64(10) << "txt" << -1 << true << vQBmodeText << V::vmodeUnicode << false << vQBmodeUnicode << U;
        QTest::newRow("gif goes to web") << qint64(10) << "GIF" << -1 << true << vQBmodeText << V::vmodeBinary << false << vQBmodeWeb << W;
        QTest::newRow("picture") << qint64(10) << "png" << -1 << true << vQBmodeText << V::vmodeBinary << false << vQBmodeImage << M;
        QTest::newRow("media") << qint64(10) << "mp3" << -1 << true << vQBmodeText << V::vmodeBinary << false << vQBmodeVideo << M;
        QTest::newRow("binary extension") << qint64(10) << "DLL" << -1 << true << vQBmodeText << V::vmodeText << false << vQBmodeBinary << B;
        QTest::newRow("pdf without the PDF viewer") << qint64(10) << "pdf" << -1 << true << vQBmodeText << V::vmodeWeb << false << vQBmodeWeb << W;
        QTest::newRow("pdf with the PDF viewer") << qint64(10) << "pdf" << -1 << true << vQBmodeText << V::vmodeWeb << true << vQBmodeSumatra << P;
        QTest::newRow("forced mode wins") << qint64(0) << "txt" << 2 << true << vQBmodeText << V::vmodeText << false << vQBmodeHex << int(ViewerDispatch::Hex);
        QTest::newRow("forced preview handler shows text") << qint64(5) << "bin" << 7 << true << vQBmodeText << V::vmodeBinary << false << vQBmodeOLE << T;
        QTest::newRow("lister plug-in shows text") << qint64(5) << "x" << 11 << true << vQBmodeText << V::vmodeText << false << vQBmodeWLX << T;
        QTest::newRow("detection off keeps the mode") << qint64(5) << "png" << -1 << false << vQBmodeUnicode << V::vmodeText << false << vQBmodeUnicode << U;
    }
    void routing()
    {
        QFETCH(qint64, size);
        QFETCH(QString, ext);
        QFETCH(int, forced);
        QFETCH(bool, detect);
        QFETCH(TQBViewerMode, kept);
        QFETCH(TQBATViewer::Mode, detected);
        QFETCH(bool, sumatra);
        QFETCH(TQBViewerMode, mode);
        QFETCH(int, dispatch);
        ViewerRouteInput in;
        in.size = size;
        in.extension = ext;
        in.forcedMode = forced;
        in.modeDetect = detect;
        in.modeToUse = kept;
        in.detected = detected;
        in.sumatraAvailable = sumatra;
        const TQBViewerMode got = RouteViewerMode(in, ViewerLists());
        QCOMPARE(got, mode);
        QCOMPARE(int(DispatchViewerMode(got, false, ext)), dispatch);
    }

    void hexDump()
    {
        QByteArray bytes;
        for (int i = 0; i < 20; ++i)
            bytes.append(char(0x41 + i));
        bytes[3] = '\n';
        const QStringList lines = HexViewDump(bytes, 250, false).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3); // a line break also ends the text
        QCOMPARE(lines[0], QStringLiteral("00FA: | 41 42 43 0A 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABC.EFGHIJKLMNOP"));
        QCOMPARE(lines[1], QStringLiteral("010A: | 51 52 53 54 ") + QString(36, QLatin1Char(' ')) + QStringLiteral("| QRST"));
        QVERIFY(HexViewDump(QByteArray(4, 'x'), 0xFFFE, false).startsWith(QStringLiteral("00FFFE: | ")));
        const QString u = HexViewDump(QByteArray("A\0\x01\0", 4), 0, true);
        QCOMPARE(u, QStringLiteral("00: | 0041 0001 ") + QString(30, QLatin1Char(' ')) + QStringLiteral("| \u202DA\u202D.\r\n"));
        // big-endian text: the same units from bytes in the other order
        QCOMPARE(HexViewDump(QByteArray("\0A\0\x01", 4), 0, true, true), u);
    }

    void settingsDefaultsAndSaveOrder()
    {
        TFrmViewerIni v;
        IniDocument empty;
        v.Load(empty, QStringLiteral("QuickView"));
        QCOMPARE(v.ViANSIFontName, QStringLiteral("COURIER NEW"));
        QCOMPARE(v.ViFindFailColor, 16751001);
        IniDocument ini;
        ini.parse("[QuickView]\nExtPE=EXE,Dll\nTextWidthFit=1\nFindFailColor=nonsense\nModeDetect=0\nModeToUse=3\n"
                  "MMFrameworkOrder=21\nSumatraPDFDefaultDisplayMode=2\n");
        v.Load(ini, QStringLiteral("QuickView"));
        QCOMPARE(v.ViPEExtensions, QStringLiteral("exe,dll"));
        QVERIFY(v.ViTextWidthFit && v.ViTextWidthFitHex);
        QCOMPARE(v.ViFindFailColor, 16751001);
        QCOMPARE(v.ViModeToUse, 3);
        TFrmViewerIni::SaveState st;
        st.binaryExtensions = QStringList{"dll", "exe"};
        st.extRTF = QStringLiteral("rtf");
        st.extInternet = QStringLiteral("htm,html");
        st.engineOrder = QStringLiteral("21");
        IniDocument out;
        v.Save(out, QStringLiteral("QuickView"), st);
        const QStringList keys = out.keys(QStringLiteral("QuickView"));
        const QStringList expected {
            "TextGotoMode", "ModeDetect", "ModeToUse", "TextWrap", "TextWidth", "TextPrintNonVisible", "WebOffline",
            "TextFontName", "TextFontSize", "TextFontColor", "TextFontStyleBold", "TextFontStyleItalic",
            "TextFontCharset", "TextFontOemName", "TextFontOemSize", "TextFontOemColor", "TextFontOemStyleBold",
            "TextFontOemStyleItalic", "TextFontOemCharset", "TextBackColor", "TextHexColor1", "TextHexColor2",
            "TextHexColorBack", "TextWidthFit", "TextMaxLineLength", "MMFrameworkOrder", "ExtText", "ExtInternet",
            "ExtRTF", "ExtPE", "FindWholeWord", "CaseSensitive", "FindHexa", "FindHighlightAll", "FindFailColor",
            "MMShowMetadataPane", "MMAudioVisualType", "MMAudioVisShowPresetName", "RepeatMultimediaPlaylist"};
        QCOMPARE(keys, expected);
        QCOMPARE(out.readString("QuickView", "FindFailColor"), QStringLiteral("$00FF9999"));
        QCOMPARE(out.readString("QuickView", "ExtPE"), QStringLiteral("dll,exe"));
        QCOMPARE(out.readString("QuickView", "TextFontColor"), QStringLiteral("-16777208"));
        // with detection on, ModeToUse is not written
        v.ViDetectMode = true;
        IniDocument out2;
        v.Save(out2, QStringLiteral("QuickView"), st);
        QVERIFY(!out2.valueExists("QuickView", "ModeToUse"));

        TColor c;
        QVERIFY(StringToColor(QStringLiteral("clRed"), c));
        QCOMPARE(c, 0x0000FF);
        QCOMPARE(ColorToString(0x123456), QStringLiteral("$00123456"));
        QCOMPARE(ColorToString(clWindow), QStringLiteral("clWindow"));
    }

    void savesOnlyItsSectionIntoTheFileAsItIsThen()
    {
        const QString path = file("Quillbarrow.ini", "[Files]\nShowHiddenSystem=0\n[QuickView]\nTextWrap=0\nForcedViewModes=keep\n");
        TFrmViewer f;
        f.LoadFromIni(path, QStringLiteral("QuickView"));
        // another process changes the file meanwhile
        qbtest::writeFile(path, "[Files]\nShowHiddenSystem=1\n[QuickView]\nTextWrap=0\nForcedViewModes=keep\n");
        f.viewerIni()->ViTextWrap = true;
        QVERIFY(f.SaveToIni(QStringLiteral("QuickView")));
        IniDocument ini(path);
        QCOMPARE(ini.readString("Files", "ShowHiddenSystem"), QStringLiteral("1"));
        QCOMPARE(ini.readString("QuickView", "TextWrap"), QStringLiteral("1"));
        QCOMPARE(ini.readString("QuickView", "ForcedViewModes"), QStringLiteral("keep"));
        QVERIFY(ini.valueExists("QuickView", "ExtRTF"));
    }

    void opensAndRoutesRealFiles()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        QSignalSpy opened(&f, &TFrmViewer::OnFileOpened);
        const QStringList empty {file("empty.exe", {})};
        QVERIFY(f.OpenFileList(&empty, false));
        QCOMPARE(f.CurrentMode(), vQBmodeText);
        QCOMPARE(opened.count(), 1);
        const QStringList bin {file("data.bin", QByteArray("ab\0cd", 5))};
        f.OpenFileList(&bin, false);
        QCOMPARE(f.CurrentMode(), vQBmodeBinary);
        const QStringList pdf {file("doc.pdf", QByteArray("%PDF-1.4\n\0\x01", 11))};
        f.OpenFileList(&pdf, false);
        QCOMPARE(f.CurrentMode(), vQBmodeBinary);
        // a page the code view has a lexer for is shown there; another one in the web view
        const QStringList html {file("page.html", "<p>Hello</p>")};
        f.OpenFileList(&html, false);
        QVERIFY(f.codeViewShowing());
        const QStringList htx {file("page.htx", "<p>Hello <a href=\"x\">link</a></p>")};
        f.OpenFileList(&htx, false);
        QCOMPARE(f.CurrentMode(), vQBmodeWeb);
        QVERIFY(f.viewer()->richEdit()->toPlainText().contains(QStringLiteral("Hello")));
        const QStringList rtf {file("doc.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  caf\\'e9 \\u8364? {{{{deep}}}}\\par}")};
        f.OpenFileList(&rtf, false);
        QCOMPARE(f.CurrentMode(), vQBmodeRTF);
        QCOMPARE(f.viewer()->richEdit()->toPlainText().trimmed(), QString::fromUtf8("Bold caf\xC3\xA9 \xE2\x82\xAC deep"));
        // an animated picture plays
        QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH/C05FVFNDQVBFMi4wAwEAAAAh+QQAAQAAACwAAAAAAQABAAACAkQBACH5BAABAAAALAAAAAABAAEAAAICTAEAOw==");
        const QStringList anim {file("anim.gif", gif)};
        f.OpenFileList(&anim, false);
        QCOMPARE(f.CurrentMode(), vQBmodeWeb);
        QVERIFY(f.viewer()->movie());
        QVERIFY(f.viewer()->movie()->isValid());
        // a folder closes all views; a FIFO is never opened
        const QStringList folder {m_dir.path()};
        QVERIFY(f.OpenFileList(&folder, false));
        const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QStringList pipe {fifo};
        QVERIFY(!f.OpenFileList(&pipe, false));
        // a missing path: an error box
        QString shown;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            shown = static_cast<QMessageBox &>(d).text();
            return int(QMessageBox::Ok);
        });
        const QStringList missing {m_dir.filePath(QStringLiteral("absent"))};
        QVERIFY(!f.OpenFileList(&missing, false));
        QVERIFY(shown.startsWith(QStringLiteral("File or folder not found")));
    }

    void lexerMenusAndHtmlExport()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList src {file("main.cpp", "int main() { return 0; } // <&>\n")};
        QVERIFY(f.OpenFileList(&src, false));
        QVERIFY(f.codeViewShowing());
        auto *forFile = f.findChild<QMenu *>("SpTBXLexersForFile");
        QVERIFY(forFile);
        QStringList captions;
        for (QAction *a : forFile->actions())
            captions << a->text();
        QVERIFY2(captions.contains("C++"), qPrintable(captions.join(',')));
        QVERIFY(f.findChild<QMenu *>("SpTBXLexers")->title().startsWith("Lexer - "));
        // All lexers are grouped under their first letters.
        auto *all = f.findChild<QMenu *>("SpTBXAllLexers");
        QVERIFY(all->actions().size() >= 5);
        for (QAction *group : all->actions())
            for (QAction *item : group->menu()->actions())
                QVERIFY(item->text().startsWith(group->text()));

        // The Edit menu carries the same lexer menus under the status bar's caption.
        auto *editLexers = f.findChild<QMenu *>("SpTBXMenuEditLexers");
        QVERIFY(editLexers);
        QVERIFY(editLexers->menuAction()->isVisible() && editLexers->menuAction()->isEnabled());
        QCOMPARE(editLexers->title(), QStringLiteral("Le&xers: ") + f.findChild<QMenu *>("SpTBXLexers")->title());
        QCOMPARE(editLexers->actions(), (QList<QAction *> {forFile->menuAction(), all->menuAction()}));

        // "Save as" offers the language's own kinds of file, and a name typed without an
        // extension gets the shown file's.
        QStringList offered;
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                auto &dialog = static_cast<QFileDialog &>(d);
                offered = dialog.nameFilters();
                dialog.selectFile(m_dir.filePath("copy"));
                return int(QDialog::Accepted);
            });
            f.SpTBXMenuSaveAsClick();
        }
        QVERIFY2(offered.size() == 2 && offered[1].startsWith("C++ (") && offered[1].contains("*.cpp"),
                 qPrintable(offered.join('|')));
        QFile copy(m_dir.filePath("copy.cpp"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("int main() { return 0; } // <&>\n"));

        QVERIFY(f.findChild<QAction *>("SpTBXMenuExportHTML")->isEnabled());
        const QString out = file("main.html", {});
        QVERIFY(f.ExportHTMLTo(out, "main.cpp & more"));
        QFile page(out);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        QVERIFY(html.contains("<title>main.cpp &amp; more</title>"));
        QVERIFY(html.contains("&lt;&amp;&gt;"));
        QVERIFY(html.contains("<span class=\"s"));
        QVERIFY(!html.contains("<&>"));

        // Choosing "None" leaves the code view for the plain text view.
        f.ForceLexer("null");
        QVERIFY(!f.codeViewShowing());
        QVERIFY(!f.findChild<QAction *>("SpTBXMenuExportHTML")->isEnabled());
    }

    void prevNextAndModes()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList list {file("a.txt", "first\n"), file("b.txt", "second\n")};
        f.OpenFileList(&list, false);
        QCOMPARE(f.FilePlaying(), list[0]);
        f.TBXItNextClick();
        QCOMPARE(f.FilePlaying(), list[1]);
        // Text makes no media pane; one made later takes the Repeat setting.
        QVERIFY(!f.hasMediaPlayer());
        QVERIFY(!f.findChild<TfrmMMPlayer *>());
        QVERIFY(f.mediaPlayer()->RepeatList);
        f.mediaPlayer()->RepeatList = false; // the player's Repeat, which the setting fills
        f.TBXItNextClick(); // the last entry without repeat: nothing
        QCOMPARE(f.FilePlaying(), list[1]);
        f.TBXItModeHexaClick();
        QCOMPARE(f.CurrentMode(), vQBmodeHex);
        QCOMPARE(f.viewer()->QBBinHex()->mode(), TQBATBinHex::ModeHex);
        f.TBXItModeUHexClick();
        QVERIFY(f.viewer()->QBBinHex()->unicodeHex());
        f.TBXItModeUnicodeClick();
        QVERIFY(!f.viewer()->QBBinHex()->unicodeHex());
    }

    // The window's title names the file shown, nothing else: the system shows a title followed
    // by the application's display name unless the title already ends with it.
    void titleNamesOnlyTheFileShown()
    {
        const QStringList list {file("first.txt", "first\n"), file("second.txt", "second\n")};
        TQBQuickViewer w({QStringLiteral("-QBViewer"), list[0]});
        QStringList shown;
        struct TitleWatch : QObject {
            QStringList *shown;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::WindowTitleChange) {
                    const QString title = static_cast<QWidget *>(o)->windowTitle();
                    const QString name = QGuiApplication::applicationDisplayName();
                    *shown << (name.isEmpty() || title.endsWith(name) ? title : title + QStringLiteral(" - ") + name);
                }
                return false;
            }
        } watch;
        watch.shown = &shown;
        w.installEventFilter(&watch);
        w.frame()->OpenFileList(&list, false);
        QCOMPARE(shown.value(shown.size() - 1), QStringLiteral("first.txt"));
        w.frame()->TBXItNextClick();
        QCOMPARE(shown.value(shown.size() - 1), QStringLiteral("second.txt"));
        w.frame()->TBXItPrevClick();
        QCOMPARE(shown.value(shown.size() - 1), QStringLiteral("first.txt"));
        // the file manager's application commands: forward (2), next track (11), back (1)
        for (const auto &[command, name] : {std::pair {2, "second.txt"}, {11, "first.txt"}, {1, "second.txt"}}) {
            w.handleMessage(WM_APPCOMMAND_VIEWER, command, 0);
            QCOMPARE(w.frame()->FilePlaying(), m_dir.filePath(QLatin1String(name)));
        }
    }

    void statusBar_data()
    {
        QTest::addColumn<int>("mode"); // 0 text, 1 binary, 2 hex
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("offset");
        QTest::newRow("text, second line") << 0 << qint64(8) << "Row: 2" << "Column: 3" << "Offset: 9 (0x00000009)";
        QTest::newRow("text, start") << 0 << qint64(0) << "Row: 1" << "Column: 1" << "Offset: 1 (0x00000001)";
        QTest::newRow("hex, second row") << 2 << qint64(17) << "Row: 2" << "Column: 2" << "Offset: 18 (0x00000012)";
        QTest::newRow("hex, first row past a line end") << 2 << qint64(7) << "Row: 1" << "Column: 8" << "Offset: 8 (0x00000008)";
        QTest::newRow("binary") << 1 << qint64(3) << "Row: 1" << "Column: 4" << "Offset: 4 (0x00000004)";
    }
    void statusBar()
    {
        QFETCH(int, mode);
        QFETCH(qint64, caret);
        QFETCH(QString, row);
        QFETCH(QString, column);
        QFETCH(QString, offset);
        TFrmViewer f;
        f.resize(900, 400);
        f.show();
        const QStringList list {file("status.txt", "abcde\nfghij\nklmnopqrstuvwxyz\n")};
        f.OpenFileList(&list, false);
        if (mode == 1)
            f.TBXItModeBinaireClick();
        else if (mode == 2)
            f.TBXItModeHexaClick();
        QTRY_VERIFY_WITH_TIMEOUT(f.viewer()->QBBinHex()->lineIndexComplete(), 20000);
        f.viewer()->QBBinHex()->setPosOffset(caret);
        QCOMPARE(label(f, "stb1lbRow"), row);
        QCOMPARE(label(f, "stb1lbColumn"), column);
        QCOMPARE(label(f, "stb1lbOffset"), offset);
        f.viewer()->QBBinHex()->setSelection(2, 5);
        QCOMPARE(label(f, "stb1lbSelLength"), QStringLiteral("Selection length: 5"));
    }

    void statusBarInUnicodeMode()
    {
        TFrmViewer f;
        f.resize(900, 400);
        f.show();
        const QStringList list {file("u.txt", QByteArray("\xFF\xFE" "a\0b\0c\0", 8))};
        f.OpenFileList(&list, false);
        QCOMPARE(f.CurrentMode(), vQBmodeUnicode);
        f.viewer()->QBBinHex()->setPosOffset(4); // the third character: the control reports offset 5
        QCOMPARE(f.viewer()->QBBinHex()->CaretPositionOffset(), 5);
        QCOMPARE(label(f, "stb1lbOffset"), QStringLiteral("Offset: 3 (0x00000003)"));
        QCOMPARE(label(f, "stb1lbFileSize").left(13), QStringLiteral("File size: 8 "));
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer()->QBBinHex()->lineIndexComplete(), true, 20000);
        f.viewer()->QBBinHex()->setPosOffset(4);
        QCOMPARE(label(f, "stb1lbRow"), QStringLiteral("Row: 1"));
    }

    // The byte-order mark of each file decides the order of its UTF-16 units, in the view and in
    // the status bar; a big-endian file does not show as little-endian characters.
    void utf16ByteOrderFromTheMark()
    {
        TFrmViewer f;
        f.resize(900, 400);
        f.show();
        const QStringList big {file("be.txt", QByteArray("\xFE\xFF\0h\0i\0!", 8))};
        const QStringList little {file("le.txt", QByteArray("\xFF\xFE" "h\0i\0!\0", 8))};
        for (const QStringList *list : {&big, &little, &big}) {
            const bool bigEndian = list == &big;
            f.OpenFileList(list, false);
            QCOMPARE(f.CurrentMode(), vQBmodeUnicode);
            TQBATBinHex *bin = f.viewer()->QBBinHex();
            QCOMPARE(bin->unicodeBigEndian(), bigEndian);
            QVERIFY2(bin->visibleRows().first().text.endsWith(QStringLiteral("hi!")), qPrintable(bin->visibleRows().first().text));
            auto *codepage = f.findChild<QToolButton *>(QStringLiteral("stb1Codepage"));
            QVERIFY(codepage);
            const QString order = bigEndian ? QStringLiteral("(UTF-16 BE)") : QStringLiteral("(UTF-16 LE)");
            QTRY_VERIFY2_WITH_TIMEOUT(codepage->text().endsWith(order), qPrintable(codepage->text()), 10000);
            // and "Copy" gives the characters
            bin->setSelection(2, 6);
            f.SpTBXpopCopyClick();
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hi!"));
        }
    }

    // Ctrl+C and Ctrl+A act at once on a selection made without opening the Edit menu, and
    // Ctrl+A selects all again after the selection shrank; the rich views' items follow too.
    void copyAndSelectAllKeysFollowTheSelection()
    {
        TFrmViewer f;
        f.resize(900, 400);
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QStringList list {file("keys.txt", "alpha beta gamma\n")};
        f.OpenFileList(&list, false);
        TQBATBinHex *bin = f.viewer()->QBBinHex();
        bin->setFocus();
        auto *copy = f.findChild<QAction *>(QStringLiteral("SpTBXpopCopy"));
        auto *selectAll = f.findChild<QAction *>(QStringLiteral("SpTBXpopSelectAll"));
        QVERIFY(copy && selectAll);
        QVERIFY(!copy->isEnabled());
        bin->setSelection(6, 4);
        QVERIFY(copy->isEnabled());
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(bin, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("beta"));
        QTest::keyClick(bin, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(bin->selLength(), 17);
        QVERIFY(!selectAll->isEnabled());
        bin->setSelection(2, 1);
        QVERIFY(selectAll->isEnabled());
        QTest::keyClick(bin, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(bin->selLength(), 17);

        const QStringList rtf {file("keys.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}plain words\\par}")};
        f.OpenFileList(&rtf, false);
        QCOMPARE(f.CurrentMode(), vQBmodeRTF);
        QVERIFY(!copy->isEnabled());
        QTextCursor cursor(f.viewer()->richEdit()->document());
        cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        f.viewer()->richEdit()->setTextCursor(cursor);
        QVERIFY(copy->isEnabled());
        // The rich text's context menu is the Edit menu, without "Select line".
        Q_EMIT f.viewer()->richEdit()->customContextMenuRequested(QPoint(5, 5));
        auto *edit = f.findChild<QMenu *>(QStringLiteral("SpTBXMenuEdit"));
        QTRY_VERIFY_WITH_TIMEOUT(edit->isVisible(), 20000);
        QVERIFY(!f.findChild<QAction *>(QStringLiteral("SpTBXPopSelectLine"))->isVisible());
        QVERIFY(copy->isVisible() && copy->isEnabled());
        edit->close();
    }

    void findNextWithHiddenPaneSearchesOnce()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList list {file("find.txt", "one two one two one\n")};
        f.OpenFileList(&list, false);
        f.LastSearchContent = QStringLiteral("two");
        f.SpTBXpopFindNextClick(); // the pane opens with the handed-over text and finds the first match
        QVERIFY(f.searchPane()->isVisible());
        // its four option buttons share the width of the widest caption
        int width = -1;
        for (const char *name : {"btnFindHexa", "btnFindHighlightAll", "btnFindMatchCase", "btnFindWholeWord"}) {
            const auto *b = f.findChild<QToolButton *>(QLatin1String(name));
            QVERIFY(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 16 || b->width() == 150);
            QVERIFY(width < 0 || b->width() == width);
            width = b->width();
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer()->selLength(), 3, 20000);
        QCOMPARE(f.viewer()->selStart(), 4);
        f.SpTBXpopFindNextClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer()->selStart(), 12, 20000);
        // a failed search colours the box in the fail colour
        f.searchBox()->setEditText(QStringLiteral("absent"));
        f.SpTBXpopFindNextClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.searchBox()->palette().color(QPalette::Base), QColor(0x99, 0x99, 0xFF), 20000);
        QCOMPARE(f.searchBox()->palette().color(QPalette::Text), QColor(Qt::black));
        f.btnFindDoneClick();
        QVERIFY(!f.searchPane()->isVisible());
        QCOMPARE(f.LastSearchContent, QStringLiteral("absent"));
    }

    // Enter in the search box finds the next match and gives the keyboard back to the view;
    // Enter in the view, while the pane shows, finds the next one. The same in the code view.
    void enterFindsNextFromTheBoxAndTheView()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QStringList text {file("enter.txt", "one two one two one\n")};
        const QStringList code {file("enter.cpp", "int one; int two; int two;\n")};
        for (const QStringList *list : {&text, &code}) {
            f.OpenFileList(list, false);
            const bool inCode = list == &code;
            QCOMPARE(f.codeViewShowing(), inCode);
            QWidget *view = inCode ? f.codeView()->editorWidget() : static_cast<QWidget *>(f.viewer()->QBBinHex());
            auto selectionStart = [&]() -> qint64 {
                if (inCode)
                    return f.codeView()->selectedText() == QLatin1String("two")
                               ? f.codeView()->send(QsciScintillaBase::SCI_GETSELECTIONSTART) : -1;
                return f.viewer()->selLength() == 3 ? f.viewer()->selStart() : -1;
            };
            f.findChild<QAction *>("SpTBXpopFind")->trigger();
            QVERIFY(f.searchPane()->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(f.searchBox()->lineEdit()->hasFocus(), 20000);
            QTest::keyClicks(QApplication::focusWidget(), "two");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(selectionStart(), inCode ? 13 : 4, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view, 20000);
            QTest::keyClick(view, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(selectionStart(), inCode ? 22 : 12, 20000);
            QVERIFY(f.searchPane()->isVisible());
            f.btnFindDoneClick();
            // with the pane closed, Enter in the view searches nothing
            QTest::keyClick(view, Qt::Key_Return);
            QVERIFY(!f.searchPane()->isVisible());
        }
    }

    // A click on the path shows it in an edit box, all selected; a right click also opens the
    // box's context menu, which leaves the box in place; Escape gives the label back.
    void pathLabelOpensItsEditBox()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QStringList list {file("path label.txt", "x")};
        f.OpenFileList(&list, false);
        QTest::mouseClick(f.pathLabel(), Qt::LeftButton);
        QVERIFY(f.pathEdit()->isVisible() && !f.pathLabel()->isVisible());
        QCOMPARE(f.pathEdit()->selectedText(), list[0]);
        QTest::keyClick(f.pathEdit(), Qt::Key_Escape);
        QVERIFY(!f.pathEdit()->isVisible() && f.pathLabel()->isVisible());
        QTest::mouseClick(f.pathLabel(), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), 20000);
        QVERIFY(f.pathEdit()->isVisible());
        QApplication::activePopupWidget()->close();
        QVERIFY(f.pathEdit()->isVisible());
    }

    // A stream's password shows neither in the path label nor in its edit box.
    void pathLabelHidesAStreamsPassword()
    {
        ScopedModalDialogRunner noDialogs([](QDialog &) { return 0; }); // an engine's complaint
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList stream {QStringLiteral("http://user:secret@127.0.0.1:9/live.mp3")};
        f.OpenFileList(&stream, false);
        QCOMPARE(f.FilePlaying(), stream[0]);
        QVERIFY2(!f.pathLabel()->text().contains(QStringLiteral("secret")), qPrintable(f.pathLabel()->text()));
        QVERIFY(f.pathLabel()->text().contains(QStringLiteral("user@127.0.0.1")));
        QTest::mouseClick(f.pathLabel(), Qt::LeftButton);
        QCOMPARE(f.pathEdit()->text(), QStringLiteral("http://user@127.0.0.1:9/live.mp3"));
        f.CloseAllViews();
    }

    // The window's command line: the two roles and the numbers of parameters each takes.
    void windowParameters_data()
    {
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QString>("failure"); // empty: accepted
        const QString invalid = QStringLiteral("Invalid parameters");
        // A server that does not exist: an accepted IPC command line fails at its first request.
        const QString noServer = QStringLiteral("Communication with main Quillbarrow instance failed for embedding.");
        const QStringList ipc {"-QBViewerIPC", "0", "", "QB_999999903", "7", "0"};
        QTest::newRow("file") << QStringList {"-QBViewer", file("param.txt", "x")} << QString();
        QTest::newRow("folder") << QStringList {"-qbviewer", m_dir.path()} << QString();
        QTest::newRow("missing path") << QStringList {"-QBViewer", m_dir.filePath("none")} << invalid;
        QTest::newRow("no path") << QStringList {"-QBViewer"} << invalid;
        QTest::newRow("ipc 6") << ipc << noServer;
        QTest::newRow("ipc 7") << ipc + QStringList {"1"} << invalid;
        QTest::newRow("ipc 8") << ipc + QStringList {"1", "5"} << invalid;
        QTest::newRow("ipc 9") << ipc + QStringList {"1", "-1", "-1"} << noServer;
        QTest::newRow("ipc 9, no numbers") << ipc + QStringList {"exiftool", "5", "6"} << invalid;
    }

    void windowParameters()
    {
        QFETCH(QStringList, parameters);
        QFETCH(QString, failure);
        QStringList shown;
        const auto previous = TQBQuickViewer::showError;
        TQBQuickViewer::showError = [&](const QString &content, const QString &) { shown << content; };
        const auto restore = qScopeGuard([&] { TQBQuickViewer::showError = previous; });
        TQBQuickViewer w(parameters);
        QCOMPARE(w.startFailed(), !failure.isEmpty());
        QCOMPARE(shown, failure.isEmpty() ? QStringList() : QStringList {failure});
        if (failure.isEmpty())
            QCOMPARE(*w.fileList(), QStringList {parameters[1]});
    }

    // Started by the file manager: the search it hands over, the list it gives, and the files it
    // names later (the same file does nothing, an empty name closes the views).
    void fileManagerRequestsAndFileChanges_data()
    {
        QTest::addColumn<QString>("searchParams");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("hexa");
        QTest::addColumn<QString>("content");
        QTest::newRow("case and hexa, abc") << "101abc" << true << false << true << "abc";
        QTest::newRow("no text: nothing taken") << "011" << false << false << false << "";
    }

    void fileManagerRequestsAndFileChanges()
    {
        QFETCH(QString, searchParams);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(bool, hexa);
        QFETCH(QString, content);
        const QString a = file("ipc-a.txt", "first\n");
        const QString b = file("ipc-b.txt", "second\n");
        const QString name = QStringLiteral("QB_%1").arg(900000000 + ::getpid() % 99999999);
        FakeFileManager manager(name);
        QVERIFY(manager.listening());
        manager.setAnswer("myhandle", {{"myhandle", "ok"}});
        manager.setAnswer("embedded", {{"parenthandle", "0"}});
        manager.setAnswer("searchparams", {{"searchparams", searchParams}});
        manager.setAnswer("list", {{"list_0", pathToIpcValue(a)}});
        manager.setAnswer("filename", {{"filename", pathToIpcValue(a)}});
        QStringList errors;
        const auto previous = TQBQuickViewer::showError;
        TQBQuickViewer::showError = [&](const QString &content, const QString &) { errors << content; };
        const auto restore = qScopeGuard([&] { TQBQuickViewer::showError = previous; });

        TQBQuickViewer w({"-QBViewerIPC", "0", "", name, "42", "1"});
        QVERIFY2(!w.startFailed(), qPrintable(errors.join('|')));
        QCOMPARE(manager.asked(), (QStringList {"myhandle", "embedded", "searchparams", "list"}));
        QVERIFY(w.embedded());
        QCOMPARE(w.frame()->LastSearchCaseSensitive, caseSensitive);
        QCOMPARE(w.frame()->LastSearchWholeWord, wholeWord);
        QCOMPARE(w.frame()->LastSearchHexa, hexa);
        QCOMPARE(w.frame()->LastSearchContent, content);
        QCOMPARE(*w.fileList(), QStringList {a});
        // with no host window it stays a free window with its own commands
        QVERIFY(w.frame()->findChild<QAction *>("TBXItExit")->isVisible());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.frame()->FilePlaying(), a, 20000);

        QSignalSpy opened(w.frame(), &TFrmViewer::OnFileOpened);
        w.handleMessage(WM_FILECHANGED, 0, 0);
        QCOMPARE(opened.size(), 0);
        manager.setAnswer("filename", {{"filename", pathToIpcValue(b)}});
        w.handleMessage(WM_FILECHANGED, 0, 0);
        QCOMPARE(w.frame()->FilePlaying(), b);
        QCOMPARE(opened.size(), 1);
        manager.setAnswer("filename", {{"filename", QString()}});
        w.handleMessage(WM_FILECHANGED, 0, 0);
        QVERIFY(w.frame()->FilePlaying().isEmpty());
        QVERIFY(qobject_cast<QLabel *>(w.frame()->currentView()));
        QVERIFY(errors.isEmpty());

        // a new skin, asked for by its name
        const auto defaultSkin = qScopeGuard([&] { w.ApplySkin(QStringLiteral("Default")); });
        manager.setAnswer("skin", {{"skin", "Dark"}});
        w.handleMessage(WM_SKINCHANGED, 0, 0);
        QCOMPARE(SkinManager().CurrentSkinName(), QStringLiteral("Dark"));
    }

    // Parameters 7 to 9 hand the viewer a running ExifTool: its process and the two pipes.
    void exifToolHandedOverOnTheCommandLine()
    {
        int input[2], output[2];
        QVERIFY(::pipe(input) == 0 && ::pipe(output) == 0);
        const auto previous = TQBQuickViewer::showError;
        TQBQuickViewer::showError = [](const QString &, const QString &) {};
        TExifToolStayOpen &exifTool = GetExifToolStayOpen();
        const auto restore = qScopeGuard([&] {
            TQBQuickViewer::showError = previous;
            exifTool.CloseExifTool();
            exifTool.setManagePipes(true);
            for (int fd : {input[0], input[1], output[0], output[1]})
                ::close(fd);
        });
        {
            TQBQuickViewer w({"-QBViewerIPC", "0", "", "QB_999999904", "7", "0", QString::number(::getpid()),
                              QString::number(input[1]), QString::number(output[0])});
        }
        QVERIFY(!exifTool.ManagePipes());
        QVERIFY(exifTool.IsStarted());
        QCOMPARE(exifTool.PipeInputWrite(), input[1]);
        QCOMPARE(exifTool.PipeOutputRead(), output[0]);
        QVERIFY(::fcntl(input[1], F_GETFD) & FD_CLOEXEC);
    }

    // A new interface language reaches the viewer's captions and hints, by their names in its
    // section of the language file.
    void languageChangeTranslatesTheViewer()
    {
        const QString lng = file("viewer.lng", "[Language]\nLangID=1036\nName=Test\n\n[QBViewer]\n"
                                               "TBXItModeText=Texte\nbtnFindDone.Hint=Fermer le panneau\n");
        TQBQuickViewer w({QStringLiteral("-QBViewer"), file("lang.txt", "x")});
        auto *text = w.frame()->findChild<QAction *>(QStringLiteral("TBXItModeText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Text"));
        const auto restore = qScopeGuard([] { TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId); });
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng));
        QTRY_COMPARE_WITH_TIMEOUT(text->text(), QStringLiteral("Texte"), 20000);
        QCOMPARE(w.frame()->findChild<QToolButton *>(QStringLiteral("btnFindDone"))->toolTip(),
                 QStringLiteral("Fermer le panneau"));
    }

    // The media player is made only when a medium is shown, after the window took its language
    // and its skin: it still shows the language's captions and draws in the skin's colours.
    void playerMadeLaterTakesTheLanguageAndTheSkin()
    {
        const QString lng = file("player.lng", "[Language]\nLangID=1036\nName=Test\n\n[QBViewer]\n"
                                               "TBXItPlay=Lecture\nTBXItStop.Hint=Arr\xc3\xaater la lecture\n");
        TQBQuickViewer w({QStringLiteral("-QBViewer"), file("player.txt", "x")});
        const auto restore = qScopeGuard([&] {
            TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId);
            w.ApplySkin(QStringLiteral("Default"));
        });
        w.ApplySkin(QStringLiteral("Dark"));
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng));
        QCoreApplication::sendPostedEvents(); // the application hands the change on to its windows
        QCoreApplication::sendPostedEvents();
        QVERIFY(!w.frame()->hasMediaPlayer());

        TfrmMMPlayer *player = w.frame()->mediaPlayer();
        QCOMPARE(player->action(QStringLiteral("TBXItPlay"))->text(), QStringLiteral("Lecture"));
        QCOMPARE(player->action(QStringLiteral("TBXItStop"))->toolTip(), QStringLiteral("Arr\u00eater la lecture"));
        // The skin's colours, which the player hands to the renderer it makes when a medium opens.
        QCOMPARE(player->rendererColours(), w.frame()->waveFFTColors());
        QCOMPARE(player->rendererColours()[0], GetSkinRoleQColor(11));
    }

    // The window and its frame take the program's interface font (unless the system's is asked for).
    void windowTakesTheInterfaceFont()
    {
        const QString family = GUIFont;
        const int size = GUIFontSize;
        const bool system = GUIFontUseSystem;
        const auto restore = qScopeGuard([&] {
            GUIFont = family;
            GUIFontSize = size;
            GUIFontUseSystem = system;
        });
        GUIFont = QApplication::font().family();
        GUIFontSize = 17;
        GUIFontUseSystem = false;
        TQBQuickViewer w({QStringLiteral("-QBViewer"), file("font.txt", "x")});
        QCOMPARE(w.frame()->font().pointSize(), 17);
        QCOMPARE(w.frame()->searchBox()->font().pointSize(), 17);
        GUIFontUseSystem = true;
        TQBQuickViewer plain({QStringLiteral("-QBViewer"), file("font.txt", "x")});
        QCOMPARE(plain.frame()->font().pointSize(), QApplication::font().pointSize());
    }

    // A skin gives the audio renderer the panel's body, the button's texts and the role colours.
    void skinGivesTheAudioRendererItsColours()
    {
        TQBQuickViewer w({QStringLiteral("-QBViewer"), file("skin.txt", "x")});
        const auto restore = qScopeGuard([&] { w.ApplySkin(QStringLiteral("Default")); });
        w.ApplySkin(QStringLiteral("Dark"));
        QCOMPARE(SkinManager().CurrentSkinName(), QStringLiteral("Dark"));
        const std::array<QColor, 6> &c = w.frame()->waveFFTColors();
        QCOMPARE(c[0], GetSkinRoleQColor(11));
        QCOMPARE(c[2], GetSkinRoleQColor(12));
        QCOMPARE(c[4], GetSkinRoleQColor(6));
        QVERIFY(c[1].isValid() && c[1] != c[0]);
        QCOMPARE(c[3], c[1]);
        QCOMPARE(c[5], c[1]);
    }

    // Escape in the search box closes the search pane; a second Escape closes the viewer.
    void escapeClosesTheSearchPaneThenTheViewer()
    {
        const QString path = file("escape.txt", "one two\n");
        TQBQuickViewer w({QStringLiteral("-QBViewer"), path});
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE_WITH_TIMEOUT(w.frame()->FilePlaying(), path, 20000);
        w.frame()->findChild<QAction *>("SpTBXpopFind")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w.frame()->searchBox()->lineEdit()->hasFocus(), 20000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.frame()->searchPane()->isVisible());
        QVERIFY(w.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == w.frame()->viewer()->QBBinHex(), 20000);
        // (Escape in the view first stops a search that still runs.)
        QTRY_VERIFY_WITH_TIMEOUT(!w.frame()->viewer()->QBBinHex()->isSearching(), 20000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        // "Exit" (no full-screen playback to leave) closes it too.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.frame()->findChild<QAction *>("TBXItExit")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
    }

    // "Save selection to file": the selected bytes as the file holds them, UTF-16 with its mark
    // (once), the code view's and the rich text's as UTF-8 with its mark; a picture has no text.
    void saveSelection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("saved"); // empty: refused with "Unsupported format"
        QTest::newRow("text") << "sel.txt" << QByteArray("alpha beta\n") << 6 << 4 << QByteArray("beta");
        QTest::newRow("UTF-16 LE") << "sel16.txt" << QByteArray("\xFF\xFEh\0i\0!\0", 8) << 2 << 4
                                   << QByteArray("\xFF\xFEh\0i\0", 6);
        QTest::newRow("UTF-16 LE from its mark") << "sel16.txt" << QByteArray("\xFF\xFEh\0i\0!\0", 8) << 0 << 4
                                                 << QByteArray("\xFF\xFEh\0", 4);
        QTest::newRow("UTF-16 BE") << "sel16be.txt" << QByteArray("\xFE\xFF\0h\0i\0!", 8) << 4 << 4
                                   << QByteArray("\xFE\xFF\0i\0!", 6);
        QTest::newRow("code view") << "sel.cpp" << QByteArray("int main;\n") << 4 << 4
                                   << QByteArray("\xEF\xBB\xBFmain");
        QTest::newRow("rich text") << "sel.rtf" << QByteArray("{\\rtf1 plain words\\par}") << 0 << 5
                                   << QByteArray("\xEF\xBB\xBFplain");
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&png, "PNG");
        QTest::newRow("picture") << "sel.png" << png.data() << 0 << 0 << QByteArray();
    }

    void saveSelection()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QByteArray, saved);
        QStringList told;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                told << box->text();
            return 0;
        });
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList list {qbtest::writtenFile(m_dir.filePath(name), data)};
        f.OpenFileList(&list, false);
        if (f.codeViewShowing()) {
            f.codeView()->send(QsciScintillaBase::SCI_SETSEL, ulong(start), long(start + length));
        } else if (f.CurrentMode() == vQBmodeRTF) {
            QTextCursor cursor(f.viewer()->richEdit()->document());
            cursor.setPosition(start);
            cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            f.viewer()->richEdit()->setTextCursor(cursor);
        } else if (f.currentView() == f.viewer()) {
            f.viewer()->QBBinHex()->setSelection(start, length);
        }
        const QString out = m_dir.filePath(QStringLiteral("selection.out"));
        QFile::remove(out);
        QCOMPARE(f.SaveSelectionTo(out), !saved.isEmpty());
        if (saved.isEmpty()) {
            QCOMPARE(told, QStringList {QStringLiteral("Unsupported format")});
            QVERIFY(!QFile::exists(out));
            return;
        }
        QVERIFY(told.isEmpty());
        QCOMPARE(qbtest::readFile(out), saved);
    }

    // A selection larger than the clipboard takes is refused with a word, never copied cut short.
    void copyRefusesASelectionTooBig()
    {
        const QString path = m_dir.filePath(QStringLiteral("big.bin"));
        {
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize((qint64(64) << 20) + 1)); // sparse: no disk, no memory
        }
        QStringList told;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                told << box->text();
            return 0;
        });
        TFrmViewer f;
        const QStringList list {path};
        f.OpenFileList(&list, false);
        QCOMPARE(f.currentView(), static_cast<QWidget *>(f.viewer()));
        TQBATBinHex *bin = f.viewer()->QBBinHex();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        bin->setSelection(0, (qint64(64) << 20) + 1);
        f.SpTBXpopCopyClick();
        f.SpTBXpopCopyHexValClick();
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[0].startsWith(QStringLiteral("The selection is too big to be copied")), qPrintable(told[0]));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        bin->setSelection(0, 2);
        f.SpTBXpopCopyHexValClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("00 00"));
        QCOMPARE(told.size(), 2);
    }

    // "Save as" copies a file of several pieces whole; of a file removed meanwhile it says why
    // and writes nothing.
    void saveAsCopiesWholeOrSaysWhy()
    {
        QByteArray content;
        for (int i = 0; content.size() < (3 << 20) + 5; ++i)
            content += QByteArray::number(i) + '\n';
        const QString shown = file("gone.txt", content);
        const QString target = m_dir.filePath(QStringLiteral("gone-copy.txt"));
        TFrmViewer f;
        const QStringList list {shown};
        f.OpenFileList(&list, false);
        QStringList told;
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                auto *dialog = qobject_cast<QFileDialog *>(&d);
                if (dialog)
                    dialog->selectFile(target);
                return dialog ? int(QDialog::Accepted) : 0;
            });
            f.SpTBXMenuSaveAsClick();
        }
        QVERIFY(qbtest::readFile(target) == content);
        QVERIFY(QFile::remove(target));

        QVERIFY(QFile::remove(shown));
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                if (auto *dialog = qobject_cast<QFileDialog *>(&d)) {
                    dialog->selectFile(target);
                    return int(QDialog::Accepted);
                }
                if (auto *box = qobject_cast<QMessageBox *>(&d))
                    told << box->text();
                return 0;
            });
            f.SpTBXMenuSaveAsClick();
        }
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(QStringLiteral("The file could not be written")), qPrintable(told[0]));
        QVERIFY(!QFile::exists(target));
    }

    // "Go to" by line, percent, offset and hexadecimal offset, in the text view (bytes counted
    // twice in Unicode) and in the code view; the kind chosen is kept for the next time.
    void goTo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("caret"); // the byte (text view) or position (code view) reached
        const QByteArray lines = "line 1\nline 2\nline 3\nline 4\n"; // 28 bytes, 7 a line
        QByteArray utf16("\xFF\xFE", 2);
        for (char c : QByteArray("0123456789abcdef\n"))
            utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        QTest::newRow("line") << "goto.txt" << lines << 0 << "3" << qint64(14);
        QTest::newRow("percent") << "goto.txt" << lines << 1 << "50" << qint64(14);
        QTest::newRow("offset") << "goto.txt" << lines << 2 << "5" << qint64(4);
        QTest::newRow("hexadecimal offset") << "goto.txt" << lines << 3 << "A" << qint64(9);
        QTest::newRow("offset in Unicode") << "goto16.txt" << utf16 << 2 << "10" << qint64(18);
        QTest::newRow("code view: line") << "goto.cpp" << lines << 0 << "2" << qint64(7);
        QTest::newRow("code view: offset") << "goto.cpp" << lines << 2 << "5" << qint64(4);
    }

    void goTo()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(qint64, caret);
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList list {qbtest::writtenFile(m_dir.filePath(name), data)};
        f.OpenFileList(&list, false);
        QCOMPARE(f.codeViewShowing(), name.endsWith(".cpp"));
        QTRY_VERIFY_WITH_TIMEOUT(f.codeViewShowing() || f.viewer()->QBBinHex()->lineIndexComplete(), 20000);
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                auto &dialog = static_cast<TQBFrmGoto &>(d);
                dialog.modeList()->setCurrentIndex(kind);
                dialog.valueEdit()->setText(typed);
                return pressDialogButton(d, QStringLiteral("btnOK"));
            });
            f.findChild<QAction *>(QStringLiteral("SpTBXpopGoto"))->trigger();
        }
        if (f.codeViewShowing())
            QCOMPARE(f.codeView()->PosOffset(), caret);
        else
            QCOMPARE(f.viewer()->QBBinHex()->caretTextPosition(), caret);
        QCOMPARE(f.viewerIni()->ViGotoMode, kind);
    }

    // "Find previous" with the pane closed opens it with the handed-over text and finds the
    // match before the caret, not the one after it.
    void findPreviousWithHiddenPane()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QStringList list {file("findprev.txt", "one two one two one\n")};
        f.OpenFileList(&list, false);
        f.viewer()->QBBinHex()->setPosOffset(10); // the caret after "one two on"
        f.LastSearchContent = QStringLiteral("two");
        f.findChild<QAction *>(QStringLiteral("SpTBXpopFindPrev"))->trigger();
        QVERIFY(f.searchPane()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer()->selLength(), 3, 20000);
        QCOMPARE(f.viewer()->selStart(), 4);
        QTest::qWait(200); // no second search moves it
        QCOMPARE(f.viewer()->selStart(), 4);
        f.SpTBXpopFindNextClick();
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer()->selStart(), 12, 20000);
    }

    void deletesOnlyTemporaryCopies()
    {
        const QString temp = privateTempFolder();
        QVERIFY(!temp.isEmpty());
        const QString sub = temp + QStringLiteral("/viewer-test-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(sub);
        const QString inTemp = qbtest::writtenFile(sub + QStringLiteral("/copy.txt"), "copy\n");
        const QString outside = file("keep.txt", "keep\n");
        // a link inside the temporary folder to a folder outside it is not followed
        const QString linkDir = temp + QStringLiteral("/viewer-link-%1").arg(QCoreApplication::applicationPid());
        QFile::link(m_dir.path(), linkDir);
        const QString throughLink = linkDir + QStringLiteral("/keep.txt");
        {
            TFrmViewer f;
            const QStringList list {inTemp, outside, throughLink};
            f.OpenFileList(&list, true);
        } // the frame lets the copies go when it is destroyed
        QVERIFY(!QFile::exists(inTemp));
        QVERIFY(!QDir(sub).exists());
        QVERIFY(QFile::exists(outside));
        QFile::remove(linkDir);
    }

    // Each presentation asks about its file only after a real change of it (not at an untouched
    // file, nor at a change of its permissions), asks once for one change, and "Yes" shows the
    // file again in the same presentation.
    void reloadAskedOnlyAfterRealChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("forced"); // a mode clicked after opening, or -1
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("codeView");
        QTest::addColumn<bool>("statusBar");
        QByteArray png;
        {
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        const QByteArray gif = QByteArray::fromBase64(
            "R0lGODlhAQABAIAAAP///wAAACH/C05FVFNDQVBFMi4wAwEAAAAh+QQAAQAAACwAAAAAAQABAAACAkQBACH5BAABAAAALAAAAAABAAEAAAICTAEAOw==");
        QTest::newRow("text") << "r.txt" << QByteArray("plain text\n") << int(vQBmodeText) << int(vQBmodeText) << false << true;
        QTest::newRow("binary") << "r.bin" << QByteArray("bytes\0\1\2", 8) << -1 << int(vQBmodeBinary) << false << true;
        QTest::newRow("hexadecimal") << "rh.bin" << QByteArray("hex\0", 4) << int(vQBmodeHex) << int(vQBmodeHex) << false << true;
        QTest::newRow("Unicode") << "ru.txt" << QByteArray("\xFF\xFE" "u\0", 4) << -1 << int(vQBmodeUnicode) << false << true;
        QTest::newRow("code") << "r.cpp" << QByteArray("int main() { return 0; }\n") << -1 << int(vQBmodeText) << true << true;
        QTest::newRow("RTF") << "r.rtf" << QByteArray("{\\rtf1 rich\\par}") << -1 << int(vQBmodeRTF) << false << true;
        QTest::newRow("web") << "r.htx" << QByteArray("<p>web <b>page</b></p>") << -1 << int(vQBmodeWeb) << false << false;
        QTest::newRow("animated picture") << "r.gif" << gif << -1 << int(vQBmodeWeb) << false << false;
        QTest::newRow("picture") << "r.png" << png << -1 << int(vQBmodeImage) << false << false;
        QTest::newRow("media") << "r.wav" << qbtest::silentWav(500) << -1 << int(vQBmodeVideo) << false << false;
        QTest::newRow("PDF") << "r.pdf" << QByteArray("%PDF-1.4\n%%EOF\n") << int(vQBmodeSumatra) << int(vQBmodeSumatra) << false << false;
    }

    void reloadAskedOnlyAfterRealChange()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, forced);
        QFETCH(int, mode);
        QFETCH(bool, codeView);
        QFETCH(bool, statusBar);
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QString path = file(qPrintable(name), bytes);
        const QStringList list {path};
        ScopedModalDialogRunner noDialogs([](QDialog &) { return 0; }); // an engine's complaint
        f.OpenFileList(&list, false);
        if (mode == vQBmodeVideo && f.CurrentMode() != vQBmodeVideo)
            QSKIP("no media engine plays a WAV file here");
        if (forced == vQBmodeHex)
            f.TBXItModeHexaClick();
        else if (forced == vQBmodeSumatra)
            f.TBXItModeSumatraPDFClick();
        else if (forced == vQBmodeText)
            f.TBXItModeTextClick(nullptr);
        QCOMPARE(int(f.CurrentMode()), mode);
        QCOMPARE(f.codeViewShowing(), codeView);
        int asked = 0;
        f.askReload = [&](const QString &) { ++asked; return 6; };
        f.ReloadIfNeeded();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QTest::qWait(50); // the watch's notice of it arrives
        f.ReloadIfNeeded();
        QCOMPARE(asked, 0);
        QFile grown(path);
        QVERIFY(grown.open(QIODevice::Append));
        grown.write("\n");
        grown.close();
        f.ReloadIfNeeded();
        QCOMPARE(asked, 1);
        QCOMPARE(int(f.CurrentMode()), mode); // shown again as it was
        QCOMPARE(f.codeViewShowing(), codeView);
        // The status bar tells the file's new size.
        auto *size = f.findChild<QLabel *>(QStringLiteral("stb1lbFileSize"));
        QVERIFY(size);
        QCOMPARE(size->isVisibleTo(&f), statusBar);
        if (statusBar)
            QVERIFY2(size->text().contains(QString::number(bytes.size() + 1)), qPrintable(size->text()));
        f.ReloadIfNeeded();
        QCOMPARE(asked, 1);
    }

    // "No" to "File has changed" in the code view: the text and the size told beside it stay those
    // the user was shown.
    void reloadAnsweredNoChangesNothingShown()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QString path = file("kept.cpp", "int a;\n");
        const QStringList list {path};
        f.OpenFileList(&list, false);
        QVERIFY(f.codeViewShowing());
        auto *size = f.findChild<QLabel *>(QStringLiteral("stb1lbFileSize"));
        QVERIFY(size);
        const QString before = size->text();
        QVERIFY2(before.contains(QStringLiteral("7")), qPrintable(before));
        QFile grown(path);
        QVERIFY(grown.open(QIODevice::Append));
        grown.write("int longer_name;\n");
        grown.close();
        int asked = 0;
        f.askReload = [&](const QString &) { ++asked; return 7; }; // No
        f.ReloadIfNeeded();
        QCOMPARE(asked, 1);
        QCOMPARE(size->text(), before);
        QVERIFY(f.codeViewShowing());
        f.askReload = [&](const QString &) { ++asked; return 6; };
        f.ReloadIfNeeded(); // one question for one change
        QCOMPARE(asked, 1);
    }

    void fileShrunkOrRemovedWhileShown()
    {
        TFrmViewer f;
        f.resize(700, 400);
        f.show();
        const QString path = file("live.txt", QByteArray(5000, 'x') + "\n");
        const QStringList list {path};
        f.OpenFileList(&list, false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.metadataLines().isEmpty(), 20000);
        const QStringList infoBefore = f.metadataLines();
        f.viewer()->QBBinHex()->setPosOffset(4990);
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), 10), 0);
        int asked = 0;
        f.askReload = [&](const QString &) { ++asked; return 6; };
        f.ReloadIfNeeded();
        QCOMPARE(asked, 1);
        QCOMPARE(f.viewer()->fileSize(), 10);
        // The Info pane tells the new size.
        QTRY_VERIFY_WITH_TIMEOUT(!f.metadataLines().isEmpty() && f.metadataLines() != infoBefore, 20000);
        f.grab();
        QFile::remove(path);
        f.askKeepRemoved = [](const QString &) { return 7; }; // No: the views close
        f.ReloadIfNeeded();
        QVERIFY(f.FilePlaying().isEmpty());
    }
};

QTEST_MAIN(tst_frmViewer)
#include "tst_frmViewer.moc"
