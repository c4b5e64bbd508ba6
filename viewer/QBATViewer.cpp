// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBATViewer.h"

#include "platform/FileName.h"
#include "viewer/ViewerFileSource.h"

#include <QColor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QStackedLayout>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// The constructor splits this into the web list, which detectMode looks up by extension;
// setExtensionLists can replace it.
const char *const kDefaultWeb = "htm,html,xml,xsl,mht,pdf,swf,xps,shtml,xhtml,shtm,stm,php,php2,php3,asp,pl,"
                                "vrml,plg,htt,htx";
constexpr qint64 kRichTextLimit = 32 << 20; // rich text is read whole: larger files show as text

QStringList splitList(const QString &text)
{
    QStringList out;
    for (const QString &s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << s.trimmed().toLower();
    return out;
}

QString extensionOf(const QString &path)
{
    // The directory part is cut off first, so a dot in a folder name does not count. "/a.b/readme"
    // gives an empty extension, "x.tar.gz" gives "gz" and ".profile" gives "profile".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QByteArray readWhole(const QString &path, qint64 limit)
{
    // Returns at most `limit` bytes from the start of the file. A file that cannot be opened gives
    // an empty array, so the caller ends up with an empty document, not an error.
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok)
        return {};
    return preadRange(src.descriptor(), 0, std::min(src.size(), limit));
}

} // namespace

TQBATViewer::TQBATViewer(QWidget *parent)
    : QWidget(parent)
    , m_binHex(new TQBATBinHex(this))
    , m_rich(new QTextBrowser(this))
    , m_picture(new QLabel(this))
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("ATViewer1"));
    m_extWeb = splitList(QString::fromLatin1(kDefaultWeb));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_binHex);
    m_stack->addWidget(m_rich);
    m_stack->addWidget(m_picture);
    m_picture->setAlignment(Qt::AlignCenter);
    m_rich->setFrameShape(QFrame::NoFrame);
    // Nothing is fetched or run: links are judged one by one.
    m_rich->setOpenLinks(false);
    m_rich->setOpenExternalLinks(false);
    // Web and mail addresses go to the desktop. Anything else is reported through linkToLocalFile,
    // and just when it names an existing regular file; a relative link is looked up beside the
    // shown file. Other links do nothing.
    connect(m_rich, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
            QDesktopServices::openUrl(url);
            return;
        }
        QString local;
        if (url.isLocalFile())
            local = url.toLocalFile();
        else if (url.isRelative() && !m_fileName.isEmpty())
            local = QFileInfo(m_fileName).path() + QLatin1Char('/') + url.path();
        struct stat st {};
        if (!local.isEmpty() && ::stat(fileNameToBytes(local).constData(), &st) == 0 && S_ISREG(st.st_mode))
            Q_EMIT linkToLocalFile(local);
    });
    // Results of the byte view's worker search are passed straight on; rich text searches emit
    // findFinished themselves in FindFirst.
    connect(m_binHex, &TQBATBinHex::searchFinished, this, &TQBATViewer::findFinished);
}

qint64 TQBATViewer::fileSize() const
{
    // The open file's own size is preferred. The rich text pages do not keep the file open in the
    // byte view, so there the name is looked up; 0 stands for no file or a failed lookup.
    if (m_binHex->isFileOpen())
        return m_binHex->fileSize();
    struct stat st {};
    return !m_fileName.isEmpty() && ::stat(fileNameToBytes(m_fileName).constData(), &st) == 0 ? st.st_size : 0;
}

void TQBATViewer::setExtensionLists(const QString &text, const QString &rtf, const QString &web)
{
    // An empty argument keeps the list in use, so a list cannot be emptied this way.
    if (!text.isEmpty())
        m_extText = splitList(text);
    if (!rtf.isEmpty())
        m_extRTF = splitList(rtf);
    if (!web.isEmpty())
        m_extWeb = splitList(web);
}

TQBATViewer::Mode TQBATViewer::detectMode(const QString &path)
{
    // The extension decides before the content is looked at, and in this order: one that is in
    // both the text and the web list opens as text.
    const QString ext = extensionOf(path);
    if (!ext.isEmpty() && m_extText.contains(ext))
        return vmodeText;
    if (!ext.isEmpty() && m_extRTF.contains(ext))
        return vmodeRTF;
    if (!ext.isEmpty() && m_extWeb.contains(ext))
        return vmodeWeb;
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok)
        return vmodeNone;
    const QByteArray head = src.read(0, 64 * 1024);
    // The byte order marks have to be tested before the zero byte test below, because UTF-16 text
    // is full of zero bytes and would be taken for binary.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return vmodeUnicode;
    if (head.startsWith("{\\rtf"))
        return vmodeRTF;
    // Text unless control bytes other than the usual white space and escapes show up.
    qsizetype controls = 0;
    for (char c : head) {
        const uchar b = uchar(c);
        if (b == 0)
            return vmodeBinary;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B && b != '\b')
            ++controls;
    }
    // Binary starts above one control byte in a hundred: in 5000 bytes, 50 still make text and 51
    // make binary. An empty file compares 0 with 0 and is text.
    return controls * 100 > head.size() ? vmodeBinary : vmodeText;
}

bool TQBATViewer::contentLooksBinary(const QString &path)
{
    // A coarser test than detectMode: one zero byte in the first 64 KiB decides. A file that
    // cannot be opened is reported as not binary.
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok)
        return false;
    return src.read(0, 64 * 1024).contains('\0');
}

void TQBATViewer::setMode(Mode mode)
{
    // Setting Unicode again on a loaded Unicode view turns it into its hexadecimal form.
    if (mode == vmodeUnicode && m_mode == vmodeUnicode && m_binHex->isFileOpen())
        m_binHex->setUnicodeHex(true);
    else if (mode != vmodeUnicode)
        m_binHex->setUnicodeHex(false);
    // Set before the switch because showRichText reads `m_mode` to choose between RTF and HTML.
    m_mode = mode;
    switch (mode) {
    case vmodeText: m_binHex->setMode(TQBATBinHex::ModeText); break;
    case vmodeBinary: m_binHex->setMode(TQBATBinHex::ModeBinary); break;
    case vmodeHex: m_binHex->setMode(TQBATBinHex::ModeHex); break;
    case vmodeUnicode: m_binHex->setMode(TQBATBinHex::ModeUnicode); break;
    case vmodeRTF:
    case vmodeWeb:
        if (!m_fileName.isEmpty())
            showRichText(m_fileName);
        break;
    default: break;
    }
    // An animated picture is shown by the label, and `m_movie` exists just when one was loaded.
    // The check has to follow the switch, where showRichText may create it.
    m_stack->setCurrentWidget(m_movie && mode == vmodeWeb ? static_cast<QWidget *>(m_picture)
                              : mode == vmodeRTF || mode == vmodeWeb ? static_cast<QWidget *>(m_rich)
                                                                     : m_binHex);
}

bool TQBATViewer::open(const QString &path)
{
    // Closing clears `m_fileName`, so the new name is stored afterwards. The mode is the one
    // already set; detectMode is not called here.
    close();
    m_fileName = path;
    // The rich text pages report success even when nothing could be read; the byte view returns
    // the result of its own opening.
    if (m_mode == vmodeRTF || m_mode == vmodeWeb) {
        showRichText(path);
        m_stack->setCurrentWidget(m_movie ? static_cast<QWidget *>(m_picture) : m_rich);
        return true;
    }
    const bool ok = m_binHex->openFile(path) == ViewerFileSource::OpenResult::Ok;
    m_stack->setCurrentWidget(m_binHex);
    return ok;
}

TQBATViewer::~TQBATViewer()
{
    // The movie reads from `m_movieFile`, so it is destroyed here explicitly, before the members
    // go in their declaration order.
    m_movie.reset();
}

void TQBATViewer::close()
{
    // The movie goes before the file it reads from; the other order would leave it with a dangling
    // device.
    m_movie.reset();
    m_movieFile.reset();
    m_picture->clear();
    m_binHex->closeFile();
    m_rich->clear();
    m_fileName.clear();
}

void TQBATViewer::showRichText(const QString &path)
{
    const QByteArray bytes = readWhole(path, kRichTextLimit);
    // Set before the content, so that relative links and pictures in the page are resolved against
    // the file's folder.
    m_rich->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).path() + QLatin1Char('/')));
    if (m_mode == vmodeRTF) {
        readRtfInto(bytes, m_rich->document());
    } else if (extensionOf(path) == QLatin1String("gif")) {
        // Animated pictures play in a label, read through the file's own descriptor.
        m_movie.reset();
        m_movieFile = std::make_unique<QFile>();
        // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is then checked on
        // the descriptor, not the name, so the file that was checked is the one that plays.
        const int fd = openPath(path, O_RDONLY | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && m_movieFile->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // From here on QFile owns the descriptor and closes it; the branch below closes one
            // that was opened but turned down.
            m_movie = std::make_unique<QMovie>(m_movieFile.get());
            m_picture->setMovie(m_movie.get());
            m_movie->start();
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else {
        m_rich->setHtml(QString::fromUtf8(bytes));
    }
}

qint64 TQBATViewer::PosOffset() const
{
    // Byte view positions are one-based here, while setPosOffset takes them zero-based: placing
    // the caret at 10 reads back as 11. In RTF the result is the end of the selection, in document
    // characters, and web pages give 0.
    if (m_mode >= vmodeText && m_mode <= vmodeUnicode)
        return m_binHex->CaretPositionOffset();
    if (m_mode == vmodeRTF) {
        const QTextCursor c = m_rich->textCursor();
        return c.selectionStart() + (c.selectionEnd() - c.selectionStart());
    }
    return 0;
}

void TQBATViewer::setPosOffset(qint64 v)
{
    if (m_mode >= vmodeText && m_mode <= vmodeUnicode) {
        m_binHex->setPosOffset(v);
    } else if (m_mode == vmodeRTF && !m_rich->document()->isEmpty()) {
        QTextCursor c = m_rich->textCursor();
        // characterCount includes the final paragraph mark, so the last valid position is one
        // less: a document holding "hello" counts 6 and allows 0 to 5.
        c.setPosition(int(std::clamp<qint64>(v, 0, m_rich->document()->characterCount() - 1)));
        m_rich->setTextCursor(c);
    }
}

void TQBATViewer::setPosPercent(int p)
{
    if (m_mode == vmodeRTF)
        setPosOffset(qint64(std::clamp(p, 0, 100)) * m_rich->document()->characterCount() / 100);
    else
        m_binHex->setPosPercent(p);
}

bool TQBATViewer::setPosLine(qint64 n)
{
    return m_binHex->setPosLine(n);
}

int TQBATViewer::PosPercent() const
{
    return m_binHex->PosPercent();
}

qint64 TQBATViewer::selStart() const
{
    // These are characters of the rendered document, not bytes of the file as in the byte view, so
    // the two must not be mixed. The same goes for selLength.
    if (m_mode == vmodeRTF || m_mode == vmodeWeb)
        return m_rich->textCursor().selectionStart();
    return m_binHex->selStart();
}

qint64 TQBATViewer::selLength() const
{
    if (m_mode == vmodeRTF || m_mode == vmodeWeb) {
        const QTextCursor c = m_rich->textCursor();
        return c.selectionEnd() - c.selectionStart();
    }
    return m_binHex->selLength();
}

QString TQBATViewer::TextSelTextW() const
{
    // Qt separates paragraphs in a selection with U+2029, which is turned into the usual line
    // feed.
    if (m_mode == vmodeRTF || m_mode == vmodeWeb)
        return m_rich->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return m_binHex->selectedText();
}

QString TQBATViewer::TextSelTextShortW() const
{
    if (m_mode == vmodeRTF || m_mode == vmodeWeb)
        return TextSelTextW().left(256);
    // 1024 bytes hold 256 characters even at four bytes each, so a huge selection need not be read
    // for a short excerpt.
    return m_binHex->selectedText(1024).left(256);
}

void TQBATViewer::FindFirst(const QString &text, const QByteArray &bytes, int options, qint64 fromPos)
{
    // Kept for FindNext, which repeats the search with these values.
    m_lastText = text;
    m_lastBytes = bytes;
    m_lastOptions = options;
    if (m_mode == vmodeRTF || m_mode == vmodeWeb) {
        QTextDocument::FindFlags f;
        if (options & soCaseSensitive)
            f |= QTextDocument::FindCaseSensitively;
        if (options & soWholeWords)
            f |= QTextDocument::FindWholeWords;
        if (options & soBackward)
            f |= QTextDocument::FindBackward;
        // This search runs at once from the page's own text cursor, so `fromPos` and `bytes` play
        // no part and findFinished is emitted before the call returns. The byte view below
        // searches on a worker and reports later.
        const bool found = m_rich->find(text, f);
        Q_EMIT findFinished(found);
        return;
    }
    m_binHex->startSearch(text, bytes, options & soCaseSensitive, options & soWholeWords, options & soBackward,
                          fromPos);
}

void TQBATViewer::FindNext(bool findPrevious)
{
    // The stored direction is dropped: `findPrevious` alone decides it, whichever way the first
    // search went.
    int options = m_lastOptions & ~soBackward;
    if (findPrevious)
        options |= soBackward;
    if (m_mode == vmodeRTF || m_mode == vmodeWeb) {
        FindFirst(m_lastText, m_lastBytes, options, 0);
        return;
    }
    const qint64 start = m_binHex->lastSearchStart();
    const qint64 len = m_binHex->lastSearchLength();
    // after the last match forward; before its end backward
    const qint64 from = start < 0 ? 0 : (findPrevious ? start + len - 1 : start + m_binHex->charSize());
    m_lastOptions = options;
    m_binHex->startSearch(m_lastText, m_lastBytes, options & soCaseSensitive, options & soWholeWords, findPrevious,
                          from);
}

bool TQBATViewer::isSearching() const
{
    return m_binHex->isSearching();
}

// ---- RTF ---------------------------------------------------------------------------------------

void readRtfInto(const QByteArray &rtf, QTextDocument *doc)
{
    // The text is read in one pass. Braces push and pop a State, control words change the top one,
    // and text collects in `pending` until the format changes. Control words not handled below are
    // dropped and their text stays.
    doc->clear();
    QTextCursor cur(doc);
    // The format in force in one group. A new group starts as a copy of the enclosing one, and its
    // changes vanish with its closing brace, `skip` included.
    struct State {
        bool bold = false, italic = false, underline = false, skip = false;
        bool colorTable = false; // inside the colour table: entries end with ';'
        int ucSkip = 1;
        int halfPoints = 0; // the font size, 0 for the document's default
        QColor text, back;  // invalid: the automatic colour
    };
    QList<QColor> colors;  // the colour table; an entry without components is the automatic one
    // A value of -1 marks a component not given yet, which tells an empty entry from black.
    int red = -1, green = -1, blue = -1;
    char16_t highSurrogate = 0; // the first half of a character given by two \u words
    // An index outside the table gives an invalid colour, which flush leaves out, so the text
    // falls back to the document's own.
    auto colorAt = [&colors](long long index) {
        return index >= 0 && index < colors.size() ? colors.at(int(index)) : QColor();
    };
    constexpr int kMaxDepth = 256;
    std::vector<State> stack {State {}};
    QString pending;
    // Inserts the collected text in the format of the top State at the time of the call. It
    // therefore has to run before a format field changes or the stack is pushed or popped, or
    // earlier text would take on the new format.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        QTextCharFormat f;
        f.setFontWeight(stack.back().bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(stack.back().italic);
        f.setFontUnderline(stack.back().underline);
        if (stack.back().halfPoints > 0)
            f.setFontPointSize(stack.back().halfPoints / 2.0);
        if (stack.back().text.isValid())
            f.setForeground(stack.back().text);
        if (stack.back().back.isValid())
            f.setBackground(stack.back().back);
        cur.insertText(pending, f);
        pending.clear();
    };
    const char *p = rtf.constData();
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    int skipChars = 0; // characters after \uN that stand in for it
    int depthOverflow = 0;
    while (i < n) {
        const char c = p[i];
        if (c == '{') {
            ++i;
            if (int(stack.size()) >= kMaxDepth) {
                // Groups nested deeper than the limit are counted, not stored, so that their
                // closing braces do not pop outer groups. Their text takes the format of the
                // deepest stored group.
                ++depthOverflow;
                continue;
            }
            flush();
            stack.push_back(stack.back());
            // The mark \* opens a destination that a reader may ignore when it does not know it;
            // here the whole group is hidden.
            if (i + 1 < n && p[i] == '\\' && p[i + 1] == '*')
                stack.back().skip = true;
            continue;
        }
        if (c == '}') {
            ++i;
            if (depthOverflow > 0) {
                --depthOverflow;
                continue;
            }
            flush();
            // The first State stays even when there are more closing than opening braces, so
            // stack.back() is valid throughout.
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        // Line breaks in the source carry no meaning in RTF; \par and \line make the visible ones.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            if (stack.back().colorTable && c == ';') {
                // In {\colortbl;\red255\green0\blue0;} the first semicolon adds the automatic
                // colour as entry 0 and the second adds red as entry 1, so \cf1 means red. A
                // component left out of a partly given entry becomes 0.
                colors << (red < 0 && green < 0 && blue < 0
                               ? QColor()
                               : QColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255)));
                red = green = blue = -1;
                continue;
            }
            if (!stack.back().skip)
                pending.append(QChar(uchar(c) < 0x80 ? QChar(QLatin1Char(c)) : QChar(0xFFFD)));
            continue;
        }
        // a control word or symbol
        ++i;
        if (i >= n)
            break;
        if (!std::isalpha(uchar(p[i]))) {
            const char sym = p[i++];
            if (sym == '\'' && i + 1 < n) {
                bool ok = false;
                const int v = QByteArray(p + i, 2).toInt(&ok, 16);
                i += 2;
                if (skipChars > 0) {
                    --skipChars;
                } else if (ok && !stack.back().skip) {
                    const char b = char(v);
                    pending.append(QString::fromLatin1(&b, 1));
                }
            } else if (!stack.back().skip && (sym == '\\' || sym == '{' || sym == '}')) {
                pending.append(QLatin1Char(sym));
            } else if (sym == '~' && !stack.back().skip) {
                pending.append(QChar(0xA0));
            }
            continue;
        }
        qsizetype w = i;
        while (i < n && std::isalpha(uchar(p[i])) && i - w < 32)
            ++i;
        const QByteArray word(p + w, i - w);
        bool hasNum = false;
        long long num = 0;
        bool neg = false;
        if (i < n && p[i] == '-') {
            neg = true;
            ++i;
        }
        int digits = 0;
        while (i < n && std::isdigit(uchar(p[i]))) {
            // Digits past the tenth are consumed but not added, which keeps `num` from overflowing
            // without leaving them behind as text.
            if (digits++ < 10)
                num = num * 10 + (p[i] - '0');
            hasNum = true;
            ++i;
        }
        if (neg)
            num = -num;
        // A single space ends the control word and is not part of the text; a second one would be.
        if (i < n && p[i] == ' ')
            ++i;
        // The reference holds through the branches below because flush neither pushes nor pops.
        State &s = stack.back();
        static const QList<QByteArray> hidden {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                               "header", "footer", "themedata", "datastore", "latentstyles",
                                               "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl"};
        // Tested before the `hidden` list, which also names it, because its entries have to be
        // read although its text is not shown. For the same reason the colour words come before
        // the `skip` test.
        if (word == "colortbl") {
            s.skip = s.colorTable = true;
        } else if (s.colorTable) {
            const int v = int(std::clamp<long long>(num, 0, 255));
            if (word == "red")
                red = v;
            else if (word == "green")
                green = v;
            else if (word == "blue")
                blue = v;
        } else if (hidden.contains(word)) {
            // Hides the rest of the group and the groups inside it, which copy the flag; the
            // closing brace brings the text back.
            s.skip = true;
        } else if (s.skip) {
            continue;
        } else if (word == "par" || word == "line") {
            flush();
            cur.insertText(QStringLiteral("\n"));
        } else if (word == "tab") {
            pending.append(QLatin1Char('\t'));
        } else if (word == "b" || word == "i" || word == "ul" || word == "ulnone") {
            flush();
            // A switch without a number turns the style on, as does any number but 0: \b and \b1
            // start bold, \b0 ends it.
            const bool on = !hasNum || num != 0;
            if (word == "b") s.bold = on;
            else if (word == "i") s.italic = on;
            else s.underline = word == "ul" && on;
        } else if (word == "plain") {
            // Resets the character format alone; `skip` and `ucSkip` belong to the group and stay.
            flush();
            s.bold = s.italic = s.underline = false;
            s.halfPoints = 0;
            s.text = s.back = QColor();
        } else if (word == "fs" && hasNum) {
            flush();
            // Sizes come in half points: \fs24 is 12 points. A 0 returns to the document's default
            // size.
            s.halfPoints = int(std::clamp<long long>(num, 0, 3276));
        } else if (word == "cf" && hasNum) {
            flush();
            s.text = colorAt(num);
        } else if ((word == "cb" || word == "highlight" || word == "chcbpat") && hasNum) {
            flush();
            s.back = colorAt(num);
        } else if (word == "uc" && hasNum) {
            s.ucSkip = int(std::clamp<long long>(num, 0, 8));
        } else if (word == "u" && hasNum) {
            const char16_t u = char16_t(num < 0 ? num + 65536 : num);
            // A character beyond the first plane comes as two \u words, its two UTF-16 halves.
            if (QChar::isHighSurrogate(u)) {
                // A first half still waiting when another arrives has lost its partner and is
                // shown as U+FFFD.
                if (highSurrogate)
                    pending.append(QChar(0xFFFD));
                highSurrogate = u;
            } else if (QChar::isLowSurrogate(u) && highSurrogate) {
                pending.append(QChar(highSurrogate));
                pending.append(QChar(u));
                highSurrogate = 0;
            } else {
                if (highSurrogate)
                    pending.append(QChar(0xFFFD));
                highSurrogate = 0;
                pending.append(QChar(QChar::isSurrogate(u) ? char16_t(0xFFFD) : u));
            }
            skipChars = s.ucSkip;
        }
    }
    // Text after the last format change is still waiting, also when the file ends inside a group.
    flush();
}

} // namespace qb
