// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/modules/codeview/CodeViewModule.h"

#include "platform/EngineModule.h"
#include "platform/FileName.h"
#include "viewer/ViewerFileSource.h"
#include "viewer/ViewerTextDecoder.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercmake.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerd.h>
#include <Qsci/qscilexerdiff.h>
#include <Qsci/qscilexerfortran.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexermakefile.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerpo.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexertcl.h>
#include <Qsci/qscilexertex.h>
#include <Qsci/qscilexerverilog.h>
#include <Qsci/qscilexervhdl.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace qb {

namespace {

// Shows a text file read-only in a QScintilla editor, coloured by a lexer chosen from its
// language. OpenFile reads and decodes the bytes, picks a language and hands the text to the
// editor; setCurrentLanguage builds the matching lexer and lays the view's colours and the stored
// style items over it. setStyles and setColors change those inputs and then run setCurrentLanguage
// again, so that a fresh lexer takes them up. The editor holds UTF-8, so the position, search and
// HTML export code counts bytes, not characters. The module record at the end is how the view gets
// created.
QsciLexer *makeLexer(const QString &name, QObject *parent)
{
    // The comparisons below are exact and case-sensitive: "c++" gets no lexer, "C++" does.
    const QByteArray n = name.toLatin1();
    if (n == "C++" || n == "C") return new QsciLexerCPP(parent);
    if (n == "C#") return new QsciLexerCSharp(parent);
    if (n == "Java") return new QsciLexerJava(parent);
    if (n == "JavaScript") return new QsciLexerJavaScript(parent);
    if (n == "Python") return new QsciLexerPython(parent);
    if (n == "Bash") return new QsciLexerBash(parent);
    if (n == "Batch") return new QsciLexerBatch(parent);
    if (n == "CMake") return new QsciLexerCMake(parent);
    if (n == "CSS") return new QsciLexerCSS(parent);
    if (n == "D") return new QsciLexerD(parent);
    if (n == "Diff") return new QsciLexerDiff(parent);
    if (n == "Fortran") return new QsciLexerFortran(parent);
    if (n == "HTML") return new QsciLexerHTML(parent);
    if (n == "JSON") return new QsciLexerJSON(parent);
    if (n == "Lua") return new QsciLexerLua(parent);
    if (n == "Makefile") return new QsciLexerMakefile(parent);
    if (n == "Markdown") return new QsciLexerMarkdown(parent);
    if (n == "Pascal") return new QsciLexerPascal(parent);
    if (n == "Perl") return new QsciLexerPerl(parent);
    if (n == "PO") return new QsciLexerPO(parent);
    if (n == "Properties") return new QsciLexerProperties(parent);
    if (n == "Ruby") return new QsciLexerRuby(parent);
    if (n == "SQL") return new QsciLexerSQL(parent);
    if (n == "TCL") return new QsciLexerTCL(parent);
    if (n == "TeX") return new QsciLexerTeX(parent);
    if (n == "Verilog") return new QsciLexerVerilog(parent);
    if (n == "VHDL") return new QsciLexerVHDL(parent);
    if (n == "XML") return new QsciLexerXML(parent);
    if (n == "YAML") return new QsciLexerYAML(parent);
    // A name without a lexer, "null" among them, is no error: setCurrentLanguage then shows plain
    // text.
    return nullptr;
}

// Takes only the seven-character "#rrggbb" form: "#ff0000" sets *ok, while "#f00" and "red" clear
// it and give an invalid colour. Callers test *ok before they use the result.
QColor readColor(const QString &text, bool *ok)
{
    const QString t = text.trimmed().left(20);
    *ok = t.size() == 7 && t.startsWith(QLatin1Char('#'));
    return *ok ? QColor(t) : QColor();
}

} // namespace

// Sets up what stays the same for each file; fonts, lexer and colours follow in setCurrentLanguage
// and setColors. The editor is a Qt child of this widget, so it is destroyed with it.
TCodeView::TCodeView(QWidget *parent)
    : TfrmScintilla(parent)
    , m_editor(new QsciScintilla(this))
{
    setObjectName(QStringLiteral("frmScintilla"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_editor);
    m_editor->setObjectName(QStringLiteral("editor"));
    // find passes its needle as UTF-8 and ExportHTML declares its page as UTF-8; both depend on
    // this mode.
    m_editor->setUtf8(true);
    // Read-only binds the program's own edits too, so OpenFile and clearText lift it while they
    // change the text.
    m_editor->setReadOnly(true);
    // Margin 0 carries the line numbers; its width is set from lineNumberMarginWidth() after each
    // load.
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setCaretLineVisible(true);
    m_editor->setWrapVisualFlags(QsciScintilla::WrapFlagNone, QsciScintilla::WrapFlagByText);
    // Focus given to this wrapper goes on to the editor, which is what handles the keys.
    setFocusProxy(m_editor);
    setupFolding();
    // The editor's line and index arguments are dropped; listeners ask getCursorPosition or
    // PosLine for them.
    connect(m_editor, &QsciScintilla::cursorPositionChanged, this, [this] { Q_EMIT cursorPositionChanged(); });
    connect(m_editor, &QsciScintilla::selectionChanged, this, [this] { Q_EMIT selectionChanged(); });
}

TCodeView::~TCodeView() = default;

QWidget *TCodeView::editorWidget() const
{
    return m_editor;
}

long TCodeView::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_editor->SendScintilla(message, wParam, lParam);
}

long TCodeView::send(unsigned int message, unsigned long wParam, const char *lParam) const
{
    return m_editor->SendScintilla(message, wParam, lParam);
}

qint64 TCodeView::textLength() const
{
    return m_editor->length();
}

void TCodeView::getCursorPosition(int *line, int *index) const
{
    m_editor->getCursorPosition(line, index);
}

QString TCodeView::selectedText() const
{
    return m_editor->selectedText();
}

void TCodeView::copySelection()
{
    m_editor->copy();
}

void TCodeView::selectAllText()
{
    m_editor->selectAll();
}

// Empties the editor only: the file name, language and encoding of the last OpenFile stay as they
// were.
void TCodeView::clearText()
{
    m_editor->setReadOnly(false);
    m_editor->clear();
    m_editor->setReadOnly(true);
}

void TCodeView::setupFolding()
{
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
}

QStringList TCodeView::getAllHighlighterByFileName(const QString &fileName) const
{
    return CodeViewLanguagesForFile(fileName);
}

// Builds a new lexer on each call, even for the language already in use, because that is how
// changed colours and style items reach the text. The order matters: base font and colours first,
// then the style items that override single styles, then the margins. An empty name counts as
// "null".
void TCodeView::setCurrentLanguage(const QString &nameIn)
{
    const QString name = nameIn.isEmpty() ? QStringLiteral("null") : nameIn;
    FCurrentLanguage = name;
    // Cleared first, so a name the language table does not hold leaves no masks of the previous
    // language behind.
    FCurrentExtensions.clear();
    for (const CodeViewLanguage &lang : CodeViewLanguages())
        if (name == QLatin1String(lang.name))
            FCurrentExtensions = QString::fromLatin1(lang.masks);
    QsciLexer *lexer = makeLexer(name, m_editor);
    if (lexer) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        lexer->setDefaultFont(f);
        // Style -1 stands for all styles of the lexer; the style items further down then replace
        // single ones.
        lexer->setFont(f, -1);
        lexer->setDefaultPaper(FColorBackGround.isValid() ? FColorBackGround : QColor(Qt::white));
        lexer->setPaper(FColorBackGround.isValid() ? FColorBackGround : QColor(Qt::white), -1);
        lexer->setDefaultColor(FColorForeGround.isValid() ? FColorForeGround : QColor(Qt::black));
        // On a dark background the lexer's own dark colours would be hard to read, so those with a
        // brightness below 128 are inverted and brighter ones are kept. Style numbers without a
        // description are not used by the lexer and are skipped.
        if (FColorsAreInverted)
            for (int s = 0; s < 128; ++s)
                if (!lexer->description(s).isEmpty()) {
                    const QColor c = lexer->color(s);
                    if (ColorBrightness(c) < 128)
                        lexer->setColor(InvertColor(c), s);
                }
    }
    // The editor has to let go of the old lexer before it is deleted, so the new one, or null, is
    // set first.
    m_editor->setLexer(lexer);
    delete m_lexer;
    m_lexer = lexer;
    // With no lexer there are no per-style fonts, so the fixed-width font goes to the editor and
    // its margins directly.
    if (!lexer) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_editor->setFont(f);
        m_editor->setMarginsFont(f);
    }
    // Style items apply to the lexer now in use.
    for (const auto &item : m_styleItems) {
        const QString key = item.first.toLower();
        // A style item's key is "style.<language>.<number>", with "*" for any language. For
        // example, "style.*.11" with the value "fore:#ff0000,bold" splits into three parts, gives
        // style 11 and makes it red and bold. Keys with another number of parts, another language
        // or a number that does not parse are skipped.
        if (key.startsWith(QLatin1String("style.")) && lexer) {
            const QStringList parts = item.first.split(QLatin1Char('.'));
            if (parts.size() != 3 || (parts[1] != QLatin1String("*") && parts[1].compare(name, Qt::CaseInsensitive) != 0))
                continue;
            bool okStyle = false;
            const int style = parts[2].toInt(&okStyle);
            if (!okStyle)
                continue;
            // Elements are applied from left to right, so a later "fore:" wins over an earlier
            // one; unknown elements are ignored.
            for (const QString &el : item.second.split(QLatin1Char(','))) {
                const QString t = el.trimmed();
                bool ok = false;
                if (t.startsWith(QLatin1String("fore:"), Qt::CaseInsensitive)) {
                    // mid(5) cuts off "fore:", and below "back:", which are both five characters
                    // long.
                    const QColor c = readColor(t.mid(5), &ok);
                    if (ok)
                        lexer->setColor(c, style);
                } else if (t.startsWith(QLatin1String("back:"), Qt::CaseInsensitive)) {
                    const QColor c = readColor(t.mid(5), &ok);
                    if (ok)
                        lexer->setPaper(c, style);
                } else if (t.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0
                           || t.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0) {
                    // Starts from the style's present font, so "bold,italic" ends up with both and
                    // the family is kept.
                    QFont f = lexer->font(style);
                    (t.startsWith(QLatin1Char('b'), Qt::CaseInsensitive) ? f.setBold(true) : f.setItalic(true));
                    lexer->setFont(f, style);
                }
            }
        } else if (key == QLatin1String("foldmargincolor") || key == QLatin1String("foldmarginhighlightcolor")) {
            bool ok = false;
            const QColor c = readColor(item.second, &ok);
            if (ok)
                m_editor->setFoldMarginColors(c, c);
        }
    }
    setupFolding();
    // a lexer brings its own margin style: the view's colours go on top of it
    if (FColorBackGround.isValid()) {
        m_editor->setMarginsBackgroundColor(FColorBackGround);
        m_editor->setMarginsForegroundColor(FColorForeGround);
        m_editor->setFoldMarginColors(FColorBackGround, FColorBackGround);
    }
    // The font may have changed with the lexer, so the number margin gets its width again.
    m_editor->setMarginWidth(0, lineNumberMarginWidth());
}

// Reads "key=value" lines into m_styleItems and applies them at once. A path already in
// FLoadedStyles, compared without regard to case, is not read twice; a file that fails to open is
// not recorded, so a later call tries it again.
void TCodeView::setStyles(const QString &path)
{
    if (FLoadedStyles.contains(path, Qt::CaseInsensitive))
        return;
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok)
        return;
    // At most the first 1 MiB (1 << 20 bytes) of a style file is read.
    const QString text = QString::fromUtf8(preadRange(src.descriptor(), 0, std::min<qint64>(src.size(), 1 << 20)));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        // Comment lines and "[section]" headers are skipped, so items from different sections land
        // in one flat list.
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
            continue;
        const int eq = t.indexOf(QLatin1Char('='));
        // No "=" gives -1 and an empty key gives 0; both are refused. Only the first "=" splits,
        // so "a=b=c" has the key "a" and the value "b=c".
        if (eq <= 0)
            continue;
        const QString key = t.left(eq).trimmed();
        // The value is adjusted here for the present dark or light state, so setColors has to read
        // the files anew when the colours change.
        m_styleItems.append({key, AdjustStyleItem(key, t.mid(eq + 1).trimmed(), FColorsAreInverted)});
    }
    FLoadedStyles << path;
    setCurrentLanguage(FCurrentLanguage);
}

// Width in pixels, in steps by the number of digits: 9 lines give 16, 10 give 24, 100 give 32,
// 1000 give 40 and 100000 give 56.
int TCodeView::lineNumberMarginWidth() const
{
    const int lines = m_editor->lines();
    if (lines <= 9)
        return 16;
    if (lines < 100)
        return 24;
    if (lines < 1000)
        return 32;
    return 40 + (lines >= 100000 ? 16 : 0); // wide counts need room beyond four digits
}

// Returns false, with the shown text untouched, when the file cannot be opened or is larger than
// kCodeViewMaxFileSize. With detect set, the encoding found in the bytes replaces the one passed
// in. An empty language means the first one that fits the file name, or "null" when none does.
bool TCodeView::OpenFile(const QString &path, TTextEncoding encoding, bool detect, const QString &language)
{
    FFilename = path;
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok || src.size() > kCodeViewMaxFileSize)
        return false;
    // The whole text at once, without running the message loop while loading.
    QByteArray bytes = preadRange(src.descriptor(), 0, src.size());
    if (detect) {
        // The buffer reads from bytes without a copy of its own, and its scope ends before the
        // byte order mark is removed from them.
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        encoding = DetectStreamEncoding(buf);
    }
    FCharSet = encoding;
    const QStringList lexers = getAllHighlighterByFileName(path);
    QString text;
    switch (encoding) {
    case TTextEncoding::Utf8:
        // The byte order mark is not part of the text; left in, it would stand as an invisible
        // character before the first line.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        text = QString::fromUtf8(bytes);
        break;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        ViewerTextDecoder d;
        d.setUtf16(encoding == TTextEncoding::Utf16BE);
        // Skips the two bytes of the UTF-16 byte order mark.
        text = d.decodeAll(bytes.mid(2));
        break;
    }
    default: {
        ViewerTextDecoder d;
        d.setCodepage(0, bytes.left(64 * 1024));
        // An XML file can name its own charset, which takes precedence over the codepage set
        // above. If the declaration names none, or none in the table matches, that codepage stays.
        if (lexers.value(0) == QLatin1String("XML")) {
            const QByteArray cs = XmlDeclarationCharset(bytes.left(256));
            // The second comparison swaps the first eight characters of the table's name for
            // "WINDOWS-", so a table entry "windows-1251" also matches a declared "WINDOWS-1251".
            for (int i = 0; !cs.isEmpty() && i < viewerCodepageCount(); ++i)
                if (cs == viewerCodepages()[i].charset || cs == QByteArray("WINDOWS-") + QByteArray(viewerCodepages()[i].charset).mid(8))
                    d.setCodepage(i);
        }
        text = d.decodeAll(bytes);
        break;
    }
    }
    m_editor->setReadOnly(false);
    // The old text goes before the language changes, so the new lexer does not have to style it.
    m_editor->clear();
    const QString lang = language.isEmpty() ? lexers.value(0, QStringLiteral("null")) : language;
    // A lexer for the same language is kept from file to file. Without one, the setup runs each
    // time, which also covers the first file, when the language is already "null" but no font has
    // been set.
    if (lang != FCurrentLanguage || !m_lexer)
        setCurrentLanguage(lang);
    m_editor->setText(text);
    // Otherwise the load itself would stay in the undo history.
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // Needed here as well: setCurrentLanguage may have been skipped, and if it ran, the editor was
    // still empty.
    m_editor->setMarginWidth(0, lineNumberMarginWidth());
    m_editor->setCursorPosition(0, 0);
    m_editor->setReadOnly(true);
    return true;
}

void TCodeView::setShowNonPrintable(bool on)
{
    m_editor->setWhitespaceVisibility(on ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    m_editor->setEolVisibility(on);
}

void TCodeView::setWordWrap(bool on)
{
    m_editor->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

// A byte offset into the UTF-8 text, on the same scale as textLength() and the from argument of
// find.
qint64 TCodeView::PosOffset() const
{
    return m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

// Negative offsets go to the start of the text.
void TCodeView::setPosOffset(qint64 p)
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, ulong(std::max<qint64>(0, p)));
}

// Lines count from 0, here and in setPosLine.
int TCodeView::PosLine() const
{
    int line, index;
    m_editor->getCursorPosition(&line, &index);
    return line;
}

void TCodeView::setPosLine(int line)
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, ulong(std::max(0, line)));
}

// Rounds down: offset 50 of 200 gives 25, offset 1 of 300 gives 0. An empty text gives 0 rather
// than a division by zero. The product is 64-bit, since offset times 100 can outgrow an int.
int TCodeView::PosPercent() const
{
    const qint64 len = m_editor->length();
    return len == 0 ? 0 : int(PosOffset() * 100 / len);
}

// The reverse of PosPercent: 25 percent of 200 bytes goes to offset 50. The cast comes before the
// multiplication to keep it in 64 bits.
void TCodeView::setPosPercent(int p)
{
    setPosOffset(qint64(p) * m_editor->length() / 100);
}

// Stores the colours before anything else, since setStyles and setCurrentLanguage read them. A
// background with a brightness of 128 or less counts as dark and sets FColorsAreInverted.
void TCodeView::setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel,
                              const QColor &fgFoc, const QColor &bgFoc)
{
    FColorForeGround = fg;
    FColorBackGround = bg;
    FColorsAreInverted = ColorBrightness(bg) <= 128;
    m_editor->setPaper(bg);
    m_editor->setColor(fg);
    m_editor->setFoldMarginColors(bg, bg);
    m_editor->setMarginsBackgroundColor(bg);
    m_editor->setMarginsForegroundColor(fg);
    m_editor->setCaretLineBackgroundColor(bgFoc.isValid() ? bgFoc.lighter(FColorsAreInverted ? 130 : 100) : bg);
    m_editor->setCaretForegroundColor(fgFoc.isValid() ? fgFoc : fg);
    m_editor->setCaretLineBackgroundColor(FColorsAreInverted ? bg.lighter(140) : bg.darker(106));
    m_editor->setSelectionForegroundColor(fgSel);
    m_editor->setSelectionBackgroundColor(bgSel);
    // the style items were read for the previous colours: read them again
    const QStringList loaded = FLoadedStyles;
    // setStyles ignores paths that are still listed, so the list is copied and emptied before the
    // files are read again; the old items go too, or each would be there twice.
    FLoadedStyles.clear();
    m_styleItems.clear();
    for (const QString &p : loaded)
        setStyles(p);
    // Each setStyles that reads a file has already rebuilt the lexer, but with no style files
    // loaded this call is the only one to apply the new colours.
    setCurrentLanguage(FCurrentLanguage);
}

// Selects the next match from the byte offset from, and returns false without moving the selection
// when there is none. The search does not wrap round; a caller that wants this calls again from
// the other end.
bool TCodeView::find(const QString &text, bool caseSensitive, bool wholeWord, bool forward, qint64 from)
{
    if (text.isEmpty())
        return false;
    const QByteArray needle = text.toUtf8();
    const qint64 len = m_editor->length();
    // The flags stay set in Scintilla between searches, so both are written each time, 0 included.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS,
                            (caseSensitive ? QsciScintillaBase::SCFIND_MATCHCASE : 0)
                                | (wholeWord ? QsciScintillaBase::SCFIND_WHOLEWORD : 0));
    // to the document's end (or start), whatever its length
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, ulong(std::clamp<qint64>(from, 0, len)));
    // A target whose end lies before its start makes Scintilla search backwards, so an end of 0 is
    // all a backward search needs.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, ulong(forward ? len : 0));
    const long at = m_editor->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, ulong(needle.size()), needle.constData());
    if (at < 0)
        return false;
    // The needle's size is in bytes, as are Scintilla's positions: a match for "é" at 10 selects
    // 10 to 12.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, ulong(at), long(at + needle.size()));
    return true;
}

namespace {

// Scintilla keeps colours as 0x00BBGGRR.
QByteArray htmlColour(long bgr)
{
    // Red is the lowest byte: 0x0000FF gives "#ff0000", ready for CSS.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).name().toLatin1();
}

// Works byte by byte, which suits UTF-8: the bytes of a multi-byte character are all 0x80 or above
// and never equal one of the escaped ASCII characters.
void appendEscaped(QByteArray &out, const char *text, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': break; // the line's "\n" ends it in the page
        default: out += text[i];
        }
    }
}

} // namespace

// Turns the styled text into one page with its own style sheet. Neighbouring bytes of the same
// style form a run, each run becomes a span of class "s<number>", and only styles that occur get a
// CSS rule.
QByteArray TCodeView::ExportHTML(const QString &title) const
{
    QsciScintilla *e = m_editor;
    const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L); // style what was never shown
    // This points into Scintilla's own buffer and holds only while the text is not changed; the
    // calls below just read styles.
    const auto *text = reinterpret_cast<const char *>(e->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));

    QList<int> used;
    QByteArray body;
    // A quarter more than the text leaves room for tags and escapes; it is a guess that saves
    // reallocations, not a limit.
    body.reserve(length + length / 4);
    long runStart = 0;
    while (runStart < length) {
        const int style = int(e->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, runStart));
        long runEnd = runStart + 1;
        // For the styles 5 5 5 9 the first run ends at 3, and the next starts there with style 9.
        while (runEnd < length && int(e->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, runEnd)) == style)
            ++runEnd;
        if (!used.contains(style))
            used << style;
        body += "<span class=\"s" + QByteArray::number(style) + "\">";
        appendEscaped(body, text + runStart, runEnd - runStart);
        body += "</span>";
        runStart = runEnd;
    }

    QByteArray css;
    // Colours the page around the spans like the editor's default style.
    const long defaultBack = e->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, long(QsciScintillaBase::STYLE_DEFAULT));
    const long defaultFore = e->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, long(QsciScintillaBase::STYLE_DEFAULT));
    css += "body { background: " + htmlColour(defaultBack) + "; color: " + htmlColour(defaultFore) + "; }\n";
    for (const int style : used) {
        css += ".s" + QByteArray::number(style) + " { color: "
               + htmlColour(e->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, long(style))) + "; background: "
               + htmlColour(e->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, long(style))) + ";";
        if (e->SendScintilla(QsciScintillaBase::SCI_STYLEGETBOLD, long(style)))
            css += " font-weight: bold;";
        if (e->SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC, long(style)))
            css += " font-style: italic;";
        css += " }\n";
    }
    QByteArray page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    const QByteArray t = title.toUtf8();
    // The title is escaped like the text, so a "<" in a file name cannot open a tag.
    appendEscaped(page, t.constData(), t.size());
    page += "</title>\n<style>\n" + css + "</style>\n</head>\n<body>\n<pre>" + body + "</pre>\n</body>\n</html>\n";
    return page;
}

namespace {

// Ownership follows Qt: a parent deletes the view, and without one the caller has to.
TfrmScintilla *createCodeView(QWidget *parent)
{
    return new TCodeView(parent);
}

// Local to this source file; the exported function below hands out its address.
const TCodeViewModule module{createCodeView};

} // namespace

} // namespace qb

// C linkage keeps the symbol's name unmangled, so it can be looked up by name. The record is
// static: the caller must not delete it, and the pointer holds while the library stays loaded.
extern "C" Q_DECL_EXPORT const qb::TCodeViewModule *qbCodeViewModule()
{
    return &qb::module;
}

QB_MODULE_INTERFACE(qb::TCodeViewModule)
