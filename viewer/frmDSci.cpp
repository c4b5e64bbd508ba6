// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmDSci.h"

#include "platform/EngineModule.h"
#include "viewer/modules/codeview/CodeViewModule.h"

#include <QPair>
#include <QRegularExpression>
#include <cmath>

namespace qb {

namespace {

// Supplies the code view with the helpers that need no editor: matching file names to languages,
// measuring and inverting colours, and reading the charset from an XML declaration. Style items go
// through AdjustStyleItem, which reads each colour with readColor and writes back its inverse, or
// returns the whole item untouched when a colour cannot be read. The tables are built on first use
// and do not change afterwards, so calls do not depend on one another. CreateCodeView alone
// reaches into the separately loaded module.
QColor readColor(const QString &text, bool *ok)
{
    // Just the seven-character form passes, so "red" or "#FFF" comes back with ok false.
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

QStringList CodeViewLanguagesForFile(const QString &fileName)
{
    // Without a slash lastIndexOf gives -1, and mid(0) then keeps the whole name.
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList out;
    for (const CodeViewLanguage &lang : CodeViewLanguages())
        for (const QString &mask : QString::fromLatin1(lang.masks).split(QLatin1Char(';')))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch()) {
                out << QString::fromLatin1(lang.name).trimmed();
                // One matching mask is enough for a language; the outer loop goes on, since
                // another language may claim the same file.
                break;
            }
    out.removeDuplicates();
    return out;
}

int ColorBrightness(const QColor &c)
{
    // The weights add up to 1, so white gives 255. Pure green gives 212 and pure blue 66, as the
    // eye finds blue much darker.
    return int(std::lround(std::sqrt(0.241 * c.red() * c.red() + 0.691 * c.green() * c.green()
                                     + 0.068 * c.blue() * c.blue())));
}

QColor InvertColor(const QColor &c)
{
    // Alpha is not carried over: the result is opaque.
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
                // "fore:" and "back:" are both five characters long, so mid(5) is the colour in
                // either case.
                const QColor c = readColor(t.mid(5), &ok);
                if (!ok)
                    return value; // an unreadable colour leaves the item as it was
                // For example "fore:#102030" becomes "fore:#EFDFCF". Parts that are not colours,
                // such as "bold", stay as they are.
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
    // Nine is the length of "encoding=".
    const QString rest = text.mid(at + 9, 256).trimmed();
    if (rest.isEmpty())
        return {};
    // The character that opens the name must close it, so single and double quotes both work.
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
    // The bars round the name make it match whole entries only: "euc-kr" gives CP949, while "euc"
    // alone finds nothing.
    for (const auto &row : fallback)
        if (QString::fromLatin1(row.second).contains(QLatin1Char('|') + name + QLatin1Char('|')))
            return row.first;
    // The declaration was readable one byte per character, so the text cannot really be stored as
    // UTF-16.
    if (name == QLatin1String("utf-16") || name == QLatin1String("utf-8"))
        return "UTF-8";
    // Other names pass on in capitals without a check that a codec exists.
    return name.toLatin1().toUpper();
}

TfrmScintilla *CreateCodeView(QWidget *parent, QString *why)
{
    const auto *module = engineModuleApi<TCodeViewModule>("codeview", "qbCodeViewModule", why);
    return module ? module->create(parent) : nullptr;
}

} // namespace qb
