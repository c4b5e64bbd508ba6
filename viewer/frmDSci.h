// SPDX-License-Identifier: GPL-3.0-or-later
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

namespace qb {

// The largest file the code view takes: it holds the whole text.
constexpr qint64 kCodeViewMaxFileSize = 250000000;

struct CodeViewLanguage {
    const char *name;
    const char *masks; // ";"-separated
};
const QList<CodeViewLanguage> &CodeViewLanguages();
// The languages whose masks match the file's name, in list order.
QStringList CodeViewLanguagesForFile(const QString &fileName);

// Perceived brightness of a background (0..255); colours are inverted at 128 or less.
int ColorBrightness(const QColor &c);
QColor InvertColor(const QColor &c);
// A style-file item as applied with or without inverted colours.
QString AdjustStyleItem(const QString &name, const QString &value, bool inverted);
// The encoding an XML declaration names ("" when nothing is to change); code page 65001 is "UTF-8".
QByteArray XmlDeclarationCharset(const QByteArray &head);

// The code view as the viewer sees it. The editor behind it, and QScintilla with it, live in the
// code-view module (CodeView.cpp), loaded when the first code view is made: a viewer that never
// shows source code does not load them.
class TfrmScintilla : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The editor itself, for callers that link QScintilla (tests, benchmarks).
    virtual QsciScintilla *editor() const = 0;
    // The editor as a widget: focus, context menu, mapping of points.
    virtual QWidget *editorWidget() const = 0;
    // A Scintilla message to the editor (QsciScintillaBase's message and constant names).
    virtual long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const = 0;
    virtual long send(unsigned int message, unsigned long wParam, const char *lParam) const = 0;
    virtual qint64 textLength() const = 0;
    // The caret's line and its index in that line (both from 0).
    virtual void getCursorPosition(int *line, int *index) const = 0;
    virtual QString selectedText() const = 0;
    virtual void copySelection() = 0;
    virtual void selectAllText() = 0;
    // Empties the document (a new lexer then styles no old text).
    virtual void clearText() = 0;

    // Loads the file (at most kCodeViewMaxFileSize bytes); false when it cannot be read.
    // `language` empty: the first lexer for the file name. The lexer is set on the empty
    // document first, so that the text is styled only where it is shown.
    virtual bool OpenFile(const QString &path, TTextEncoding encoding, bool detect = true, const QString &language = {}) = 0;
    virtual QString Filename() const = 0;
    virtual TTextEncoding CodePage() const = 0;
    virtual QStringList getAllHighlighterByFileName(const QString &fileName) const = 0;
    virtual QString CurrentLanguage() const = 0;
    virtual void setCurrentLanguage(const QString &name) = 0;
    virtual QString CurrentExtensions() const = 0;
    virtual void setStyles(const QString &path) = 0;
    virtual void ClearStyles() = 0;
    virtual void setShowNonPrintable(bool on) = 0;
    virtual void setWordWrap(bool on) = 0;
    virtual int PosPercent() const = 0;
    virtual void setPosPercent(int p) = 0;
    virtual qint64 PosOffset() const = 0;
    virtual void setPosOffset(qint64 p) = 0;
    virtual int PosLine() const = 0;
    virtual void setPosLine(int line) = 0;
    virtual void setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel,
                           const QColor &fgFoc, const QColor &bgFoc) = 0;
    virtual bool ColorsAreInverted() const = 0;
    virtual int lineNumberMarginWidth() const = 0;

    // The document as an HTML page in the colours and fonts of its styles, titled `title`.
    virtual QByteArray ExportHTML(const QString &title) const = 0;

    // Searching in the document to its end (forward) or start (backward); true when found.
    virtual bool find(const QString &text, bool caseSensitive, bool wholeWord, bool forward, qint64 from) = 0;

Q_SIGNALS:
    void cursorPositionChanged();
    void selectionChanged();
};

// A new code view, or null when the code-view module cannot be loaded (`why` then says why).
TfrmScintilla *CreateCodeView(QWidget *parent, QString *why = nullptr);

} // namespace qb
