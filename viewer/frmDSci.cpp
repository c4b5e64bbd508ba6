#include "viewer/frmDSci.h"

#include "common/SpTBXSkins.h"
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

QsciLexer *makeLexer(const QString &name, QObject *parent)
{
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
    return nullptr;
}

QColor readColor(const QString &text, bool *ok)
{
    const QString t = text.trimmed().left(20);
    *ok = t.size() == 7 && t.startsWith(QLatin1Char('#'));
    return *ok ? QColor(t) : QColor();
}

} // namespace

const QList<CodeViewLanguage> &CodeViewLanguages()
{
    static const QList<CodeViewLanguage> list {
        {"Bash", "*.sh;*.bash;*.zsh;*.ksh"},
        {"Batch", "*.bat;*.cmd"},
        {"C#", "*.cs"},
        {"C++", "*.c;*.cc;*.cpp;*.cxx;*.h;*.hh;*.hpp;*.hxx;*.inl;*.ino"},
        {"CMake", "*.cmake;CMakeLists.txt"},
        {"CSS", "*.css;*.scss;*.less"},
        {"D", "*.d"},
        {"Diff", "*.diff;*.patch"},
        {"Fortran", "*.f;*.for;*.f90;*.f95"},
        {"HTML", "*.htm;*.html;*.xhtml;*.shtml;*.php;*.asp"},
        {"Java", "*.java"},
        {"JavaScript", "*.js;*.mjs;*.ts"},
        {"JSON", "*.json"},
        {"Lua", "*.lua"},
        {"Makefile", "Makefile;makefile;GNUmakefile;*.mk;*.mak"},
        {"Markdown", "*.md;*.markdown"},
        {"Pascal", "*.pas;*.pp;*.dpr;*.dpk;*.inc"},
        {"Perl", "*.pl;*.pm"},
        {"PO", "*.po;*.pot"},
        {"Properties", "*.ini;*.properties;*.conf;*.cfg;*.desktop;*.lng"},
        {"Python", "*.py;*.pyw"},
        {"Ruby", "*.rb"},
        {"SQL", "*.sql"},
        {"TCL", "*.tcl"},
        {"TeX", "*.tex;*.sty"},
        {"Verilog", "*.v;*.sv"},
        {"VHDL", "*.vhd;*.vhdl"},
        {"XML", "*.xml;*.xsl;*.xsd;*.svg;*.xaml;*.ui;*.qrc;*.plist"},
        {"YAML", "*.yml;*.yaml"},
    };
    return list;
}

int ColorBrightness(const QColor &c)
{
    return int(std::lround(std::sqrt(0.241 * c.red() * c.red() + 0.691 * c.green() * c.green()
                                     + 0.068 * c.blue() * c.blue())));
}

QColor InvertColor(const QColor &c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

QString AdjustStyleItem(const QString &name, const QString &value, bool inverted)
{
    if (!inverted)
        return value;
    const QString n = name.toLower();
    if (n.startsWith(QLatin1String("style"))) {
        QStringList parts = value.split(QLatin1Char(','));
        for (QString &p : parts) {
            const QString t = p.trimmed();
            if (t.startsWith(QLatin1String("fore:"), Qt::CaseInsensitive)
                || t.startsWith(QLatin1String("back:"), Qt::CaseInsensitive)) {
                bool ok = false;
                const QColor c = readColor(t.mid(5), &ok);
                if (!ok)
                    return value; // an unreadable colour leaves the item as it was
                p = t.left(5) + InvertColor(c).name(QColor::HexRgb).toUpper();
            }
        }
        return parts.join(QLatin1Char(','));
    }
    if (n == QLatin1String("foldmarginhighlightcolor") || n == QLatin1String("foldmargincolor")) {
        bool ok = false;
        const QColor c = readColor(value, &ok);
        return ok ? InvertColor(c).name(QColor::HexRgb).toUpper() : value;
    }
    return value;
}

QByteArray XmlDeclarationCharset(const QByteArray &head)
{
    const QString text = QString::fromLatin1(head).trimmed().toLower();
    if (!text.startsWith(QLatin1String("<?xml version=")))
        return {};
    const int at = text.indexOf(QLatin1String("encoding="));
    if (at < 0)
        return {};
    const QString rest = text.mid(at + 9, 256).trimmed();
    if (rest.isEmpty())
        return {};
    const QChar quote = rest[0];
    const int close = rest.indexOf(quote, 1);
    if (close < 0)
        return {};
    const QString name = rest.mid(1, close - 1).trimmed();
    if (name.isEmpty())
        return {};
    static const QList<QPair<const char *, const char *>> fallback {
        {"CP874", "|cp874|windows-874|tis620|iso-8859-11|iso-ir-166|tis-620|tis620-0tis620.2529-1|tis620.2533-0|"
                  "tis620.2533-1|thai8|"},
        {"MACTHAI", "|macthai|x-mac-thai|mac-thai|"},
        {"EUC-JP", "|euc-jp|eucjp|x-euc-jp|"},
        {"JOHAB", "|johab|korean.johab|"},
        {"CP949", "|ks_c_5601-1987|ksc5601|euc-kr|euckr|x-euc-kr|"},
        {"GBK", "|gbk|gb2312|"},
    };
    for (const auto &row : fallback)
        if (QString::fromLatin1(row.second).contains(QLatin1Char('|') + name + QLatin1Char('|')))
            return row.first;
    if (name == QLatin1String("utf-16") || name == QLatin1String("utf-8"))
        return "UTF-8";
    return name.toLatin1().toUpper();
}

TfrmScintilla::TfrmScintilla(QWidget *parent)
    : QWidget(parent)
    , m_editor(new QsciScintilla(this))
{
    setObjectName(QStringLiteral("frmScintilla"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_editor);
    m_editor->setObjectName(QStringLiteral("editor"));
    m_editor->setUtf8(true);
    m_editor->setReadOnly(true);
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setCaretLineVisible(true);
    m_editor->setWrapVisualFlags(QsciScintilla::WrapFlagNone, QsciScintilla::WrapFlagByText);
    setFocusProxy(m_editor);
    setupFolding();
}

TfrmScintilla::~TfrmScintilla() = default;

void TfrmScintilla::setupFolding()
{
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
}

QStringList TfrmScintilla::getAllHighlighterByFileName(const QString &fileName) const
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList out;
    for (const CodeViewLanguage &lang : CodeViewLanguages())
        for (const QString &mask : QString::fromLatin1(lang.masks).split(QLatin1Char(';')))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch()) {
                out << QString::fromLatin1(lang.name).trimmed();
                break;
            }
    out.removeDuplicates();
    return out;
}

void TfrmScintilla::setCurrentLanguage(const QString &nameIn)
{
    const QString name = nameIn.isEmpty() ? QStringLiteral("null") : nameIn;
    FCurrentLanguage = name;
    FCurrentExtensions.clear();
    for (const CodeViewLanguage &lang : CodeViewLanguages())
        if (name == QLatin1String(lang.name))
            FCurrentExtensions = QString::fromLatin1(lang.masks);
    QsciLexer *lexer = makeLexer(name, m_editor);
    if (lexer) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        lexer->setDefaultFont(f);
        lexer->setFont(f, -1);
        lexer->setDefaultPaper(FColorBackGround.isValid() ? FColorBackGround : QColor(Qt::white));
        lexer->setPaper(FColorBackGround.isValid() ? FColorBackGround : QColor(Qt::white), -1);
        lexer->setDefaultColor(FColorForeGround.isValid() ? FColorForeGround : QColor(Qt::black));
        if (FColorsAreInverted)
            for (int s = 0; s < 128; ++s)
                if (!lexer->description(s).isEmpty()) {
                    const QColor c = lexer->color(s);
                    if (ColorBrightness(c) < 128)
                        lexer->setColor(InvertColor(c), s);
                }
    }
    m_editor->setLexer(lexer);
    delete m_lexer;
    m_lexer = lexer;
    if (!lexer) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_editor->setFont(f);
        m_editor->setMarginsFont(f);
    }
    // Style items apply to the lexer now in use.
    for (const auto &item : m_styleItems) {
        const QString key = item.first.toLower();
        if (key.startsWith(QLatin1String("style.")) && lexer) {
            const QStringList parts = item.first.split(QLatin1Char('.'));
            if (parts.size() != 3 || (parts[1] != QLatin1String("*") && parts[1].compare(name, Qt::CaseInsensitive) != 0))
                continue;
            bool okStyle = false;
            const int style = parts[2].toInt(&okStyle);
            if (!okStyle)
                continue;
            for (const QString &el : item.second.split(QLatin1Char(','))) {
                const QString t = el.trimmed();
                bool ok = false;
                if (t.startsWith(QLatin1String("fore:"), Qt::CaseInsensitive)) {
                    const QColor c = readColor(t.mid(5), &ok);
                    if (ok)
                        lexer->setColor(c, style);
                } else if (t.startsWith(QLatin1String("back:"), Qt::CaseInsensitive)) {
                    const QColor c = readColor(t.mid(5), &ok);
                    if (ok)
                        lexer->setPaper(c, style);
                } else if (t.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0
                           || t.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0) {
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
    m_editor->setMarginWidth(0, lineNumberMarginWidth());
}

void TfrmScintilla::setStyles(const QString &path)
{
    if (FLoadedStyles.contains(path, Qt::CaseInsensitive))
        return;
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok)
        return;
    const QString text = QString::fromUtf8(preadRange(src.descriptor(), 0, std::min<qint64>(src.size(), 1 << 20)));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
            continue;
        const int eq = t.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = t.left(eq).trimmed();
        m_styleItems.append({key, AdjustStyleItem(key, t.mid(eq + 1).trimmed(), FColorsAreInverted)});
    }
    FLoadedStyles << path;
    setCurrentLanguage(FCurrentLanguage);
}

int TfrmScintilla::lineNumberMarginWidth() const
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

bool TfrmScintilla::OpenFile(const QString &path, TTextEncoding encoding, bool detect)
{
    FFilename = path;
    ViewerFileSource src;
    if (src.open(path) != ViewerFileSource::OpenResult::Ok || src.size() > kCodeViewMaxFileSize)
        return false;
    // The whole text at once, without running the message loop while loading.
    QByteArray bytes = preadRange(src.descriptor(), 0, src.size());
    if (detect) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        encoding = DetectStreamEncoding(buf);
    }
    FCharSet = encoding;
    const QStringList lexers = getAllHighlighterByFileName(path);
    QString text;
    switch (encoding) {
    case TTextEncoding::Utf8:
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        text = QString::fromUtf8(bytes);
        break;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        ViewerTextDecoder d;
        d.setUtf16(encoding == TTextEncoding::Utf16BE);
        text = d.decodeAll(bytes.mid(2));
        break;
    }
    default: {
        ViewerTextDecoder d;
        d.setCodepage(0, bytes.left(64 * 1024));
        if (lexers.value(0) == QLatin1String("XML")) {
            const QByteArray cs = XmlDeclarationCharset(bytes.left(256));
            for (int i = 0; !cs.isEmpty() && i < viewerCodepageCount(); ++i)
                if (cs == viewerCodepages()[i].charset || cs == QByteArray("WINDOWS-") + QByteArray(viewerCodepages()[i].charset).mid(8))
                    d.setCodepage(i);
        }
        text = d.decodeAll(bytes);
        break;
    }
    }
    m_editor->setReadOnly(false);
    m_editor->setText(text);
    setCurrentLanguage(lexers.value(0, QStringLiteral("null")));
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_editor->setMarginWidth(0, lineNumberMarginWidth());
    m_editor->setCursorPosition(0, 0);
    m_editor->setReadOnly(true);
    return true;
}

void TfrmScintilla::setShowNonPrintable(bool on)
{
    m_editor->setWhitespaceVisibility(on ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    m_editor->setEolVisibility(on);
}

void TfrmScintilla::setWordWrap(bool on)
{
    m_editor->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

qint64 TfrmScintilla::PosOffset() const
{
    return m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

void TfrmScintilla::setPosOffset(qint64 p)
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, ulong(std::max<qint64>(0, p)));
}

int TfrmScintilla::PosLine() const
{
    int line, index;
    m_editor->getCursorPosition(&line, &index);
    return line;
}

void TfrmScintilla::setPosLine(int line)
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, ulong(std::max(0, line)));
}

int TfrmScintilla::PosPercent() const
{
    const qint64 len = m_editor->length();
    return len == 0 ? 0 : int(PosOffset() * 100 / len);
}

void TfrmScintilla::setPosPercent(int p)
{
    setPosOffset(qint64(p) * m_editor->length() / 100);
}

void TfrmScintilla::setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel,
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
    FLoadedStyles.clear();
    m_styleItems.clear();
    for (const QString &p : loaded)
        setStyles(p);
    setCurrentLanguage(FCurrentLanguage);
}

bool TfrmScintilla::find(const QString &text, bool caseSensitive, bool wholeWord, bool forward, qint64 from)
{
    if (text.isEmpty())
        return false;
    const QByteArray needle = text.toUtf8();
    const qint64 len = m_editor->length();
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS,
                            (caseSensitive ? QsciScintillaBase::SCFIND_MATCHCASE : 0)
                                | (wholeWord ? QsciScintillaBase::SCFIND_WHOLEWORD : 0));
    // to the document's end (or start), whatever its length
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, ulong(std::clamp<qint64>(from, 0, len)));
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, ulong(forward ? len : 0));
    const long at = m_editor->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, ulong(needle.size()), needle.constData());
    if (at < 0)
        return false;
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, ulong(at), long(at + needle.size()));
    return true;
}

} // namespace qb
