// The code view: a read-only QScintilla editor with a lexer chosen by file name, line numbers,
// folding, style files of our own from the folder Lexers, and colours inverted for dark
// backgrounds.
//
// Style files are "key=value" lines: "style.<language>.<n>=fore:#RRGGBB,back:#RRGGBB[,bold]
// [,italic]" ("*" for every language), "foldmargincolor=#RRGGBB", "foldmarginhighlightcolor=...".
#pragma once

#include "common/CommonHelpers.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QsciScintilla;
class QsciLexer;

namespace qb {

// The largest file the code view takes: it holds the whole text.
constexpr qint64 kCodeViewMaxFileSize = 250000000;

struct CodeViewLanguage {
    const char *name;
    const char *masks; // ";"-separated
};
const QList<CodeViewLanguage> &CodeViewLanguages();

// Perceived brightness of a background (0..255); colours are inverted at 128 or less.
int ColorBrightness(const QColor &c);
QColor InvertColor(const QColor &c);
// A style-file item as applied with or without inverted colours.
QString AdjustStyleItem(const QString &name, const QString &value, bool inverted);
// The encoding an XML declaration names ("" when nothing is to change); code page 65001 is "UTF-8".
QByteArray XmlDeclarationCharset(const QByteArray &head);

class TfrmScintilla : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmScintilla(QWidget *parent = nullptr);
    ~TfrmScintilla() override;

    QsciScintilla *editor() const { return m_editor; }
    // Loads the file (at most kCodeViewMaxFileSize bytes); false when it cannot be read.
    bool OpenFile(const QString &path, TTextEncoding encoding, bool detect = true);
    QString Filename() const { return FFilename; }
    TTextEncoding CodePage() const { return FCharSet; }
    QStringList getAllHighlighterByFileName(const QString &fileName) const;
    QString CurrentLanguage() const { return FCurrentLanguage; }
    void setCurrentLanguage(const QString &name);
    QString CurrentExtensions() const { return FCurrentExtensions; }
    void setStyles(const QString &path);
    void ClearStyles() { FLoadedStyles.clear(); }
    void setShowNonPrintable(bool on);
    void setWordWrap(bool on);
    int PosPercent() const;
    void setPosPercent(int p);
    qint64 PosOffset() const;
    void setPosOffset(qint64 p);
    int PosLine() const;
    void setPosLine(int line);
    void setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel, const QColor &fgFoc,
                   const QColor &bgFoc);
    bool ColorsAreInverted() const { return FColorsAreInverted; }
    int lineNumberMarginWidth() const;

    // Searching in the document to its end (forward) or start (backward); true when found.
    bool find(const QString &text, bool caseSensitive, bool wholeWord, bool forward, qint64 from);

private:
    void applyStyleFile(const QString &path);
    void setupFolding();

    QsciScintilla *m_editor;
    QsciLexer *m_lexer = nullptr;
    QString FCurrentLanguage = QStringLiteral("null");
    QString FCurrentExtensions;
    QString FFilename;
    TTextEncoding FCharSet = TTextEncoding::Ansi;
    QStringList FLoadedStyles;
    QList<QPair<QString, QString>> m_styleItems; // every item read, applied to each lexer
    QColor FColorForeGround, FColorBackGround;
    bool FColorsAreInverted = false;
};

} // namespace qb
