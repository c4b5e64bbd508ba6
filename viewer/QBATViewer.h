// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer control: the text/binary/hexadecimal/Unicode view (TQBATBinHex) and a rich-text
// view for RTF and web pages, one of them shown by mode. It detects a file's mode, routes
// positions and selected text through the caret, and searches with the options it is given.
#pragma once

#include "viewer/QBATBinHex.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class QFile;
class QLabel;
class QMovie;
class QStackedLayout;
class QTextBrowser;
class QTextDocument;

namespace qb {

class TQBATViewer : public QWidget
{
    Q_OBJECT
public:
    // The base control's modes.
    enum Mode { vmodeNone = 0, vmodeText = 1, vmodeBinary = 2, vmodeHex = 3, vmodeUnicode = 4,
                vmodeRTF = 5, vmodeMedia = 6, vmodeWeb = 7, vmodeWLX = 8 };
    enum SearchOption { soCaseSensitive = 1, soWholeWords = 2, soBackward = 4, soFromPosition = 8,
                        soShowAll = 16 };

    explicit TQBATViewer(QWidget *parent = nullptr);
    ~TQBATViewer() override;

    TQBATBinHex *QBBinHex() const { return m_binHex; }
    QTextBrowser *richEdit() const { return m_rich; }
    QMovie *movie() const { return m_movie.get(); }

    // The mode the file's content and extension call for (the control's own detection).
    Mode detectMode(const QString &path);
    // Whether the first bytes hold a NUL (text views read such content as bytes).
    static bool contentLooksBinary(const QString &path);
    // Opens the file in the current mode; false when it cannot be read (FIFOs and devices are
    // refused before they are opened).
    bool open(const QString &path);
    void close();
    QString fileName() const { return m_fileName; }
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    qint64 fileSize() const;

    // Extension lists ("a,b,c"); empty replaces nothing.
    void setExtensionLists(const QString &text, const QString &rtf, const QString &web);
    QString extText() const { return m_extText.join(QLatin1Char(',')); }
    QString extRTF() const { return m_extRTF.join(QLatin1Char(',')); }
    QString extWeb() const { return m_extWeb.join(QLatin1Char(',')); }

    qint64 PosOffset() const;
    void setPosOffset(qint64 v);
    void setPosPercent(int p);
    bool setPosLine(qint64 n);
    int PosPercent() const;
    qint64 selStart() const;
    qint64 selLength() const;
    QString TextSelTextW() const;
    QString TextSelTextShortW() const; // at most 256 characters

    // Searching: the first search with options and start position, then next/previous.
    void FindFirst(const QString &text, const QByteArray &bytes, int options, qint64 fromPos);
    void FindNext(bool findPrevious);
    bool isSearching() const;

Q_SIGNALS:
    void findFinished(bool found);
    void linkToLocalFile(const QString &path);

private:
    void showRichText(const QString &path);

    TQBATBinHex *m_binHex;
    QTextBrowser *m_rich;
    QLabel *m_picture;
    std::unique_ptr<QFile> m_movieFile;
    std::unique_ptr<QMovie> m_movie;
    QStackedLayout *m_stack;
    Mode m_mode = vmodeText;
    QString m_fileName;
    QStringList m_extText;
    QStringList m_extRTF {QStringLiteral("rtf")};
    QStringList m_extWeb;
    QString m_lastText;
    QByteArray m_lastBytes;
    int m_lastOptions = 0;
};

// Reads the subset of RTF that carries text (paragraphs, bold, italic, underline, \uN and \'hh
// characters) into a rich-text document; pictures and hidden destinations are skipped; group
// depth is bounded, so that no input can exhaust the stack.
void readRtfInto(const QByteArray &rtf, QTextDocument *doc);

} // namespace qb
