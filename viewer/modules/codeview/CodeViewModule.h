// SPDX-License-Identifier: GPL-3.0-or-later
// The code-view module: the QScintilla editor behind the viewer's code view.
#pragma once

#include "viewer/frmDSci.h"

#include <QPair>

// Joins a small record of function pointers, through which the view is created, with the view
// class itself. The class puts a QsciScintilla behind the abstract TfrmScintilla interface, so
// users of the view can work through that base. Its fields keep the language, colours and style
// items, because the lexer is replaced on each language change and has to be set up from them
// again.
class QsciLexer;

namespace qb {

struct TCodeViewModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    // Returns a new view; the parent, if given, owns it.
    TfrmScintilla *(*create)(QWidget *parent);
};

class TCodeView final : public TfrmScintilla
{
public:
    explicit TCodeView(QWidget *parent = nullptr);
    ~TCodeView() override;

    // Gives direct access to the editor, which stays owned by the view.
    QsciScintilla *editor() const override { return m_editor; }
    QWidget *editorWidget() const override;
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const override;
    // For messages whose last argument is text; it has no default arguments, so that send(message)
    // stays unambiguous.
    long send(unsigned int message, unsigned long wParam, const char *lParam) const override;
    qint64 textLength() const override;
    void getCursorPosition(int *line, int *index) const override;
    QString selectedText() const override;
    void copySelection() override;
    void selectAllText() override;
    void clearText() override;

    bool OpenFile(const QString &path, TTextEncoding encoding, bool detect = true, const QString &language = {}) override;
    QString Filename() const override { return FFilename; }
    TTextEncoding CodePage() const override { return FCharSet; }
    QStringList getAllHighlighterByFileName(const QString &fileName) const override;
    QString CurrentLanguage() const override { return FCurrentLanguage; }
    void setCurrentLanguage(const QString &name) override;
    QString CurrentExtensions() const override { return FCurrentExtensions; }
    void setStyles(const QString &path) override;
    void ClearStyles() override { FLoadedStyles.clear(); }
    void setShowNonPrintable(bool on) override;
    void setWordWrap(bool on) override;
    int PosPercent() const override;
    void setPosPercent(int p) override;
    qint64 PosOffset() const override;
    void setPosOffset(qint64 p) override;
    int PosLine() const override;
    void setPosLine(int line) override;
    void setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel, const QColor &fgFoc,
                   const QColor &bgFoc) override;
    bool ColorsAreInverted() const override { return FColorsAreInverted; }
    int lineNumberMarginWidth() const override;
    QByteArray ExportHTML(const QString &title) const override;
    bool find(const QString &text, bool caseSensitive, bool wholeWord, bool forward, qint64 from) override;

private:
    void setupFolding();

    QsciScintilla *m_editor;
    // Child of m_editor; null while the language has no lexer. Replaced and deleted only in
    // setCurrentLanguage.
    QsciLexer *m_lexer = nullptr;
    QString FCurrentLanguage = QStringLiteral("null");
    // The file masks of the current language, empty when the table does not hold it.
    QString FCurrentExtensions;
    QString FFilename;
    // The encoding the last file was decoded with, after detection.
    TTextEncoding FCharSet = TTextEncoding::Ansi;
    // Paths already read, so that setStyles does not append their items twice.
    QStringList FLoadedStyles;
    QList<QPair<QString, QString>> m_styleItems; // every item read, applied to each lexer
    // Invalid until setColors runs; until then a lexer gets black on white.
    QColor FColorForeGround, FColorBackGround;
    bool FColorsAreInverted = false;
};

} // namespace qb
