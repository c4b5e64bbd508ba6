// SPDX-License-Identifier: GPL-3.0-or-later
// The text compare frame: two files side by side, aligned line by line, with the changes
// coloured, the characters that differ inside modified lines marked, an overview bar of all
// changes, and the unified diff report.
#pragma once

#include "frmDiff/Diff.h"
#include "frmDiff/DiffTextFile.h"
#include "frmDiff/DiffThemeColors.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QWidget>
#include <unordered_map>
#include <vector>

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QToolButton;
class QSplitter;

namespace qb {

class DiffRowsView;
class DiffTextModel;
class DiffSummaryBar;

struct TLeftRightRec {
    qint32 Left = 0;
    qint32 Right = 0;
};
using TLeftRightRecArray = std::vector<TLeftRightRec>;

// Colours of the compare tool kept in the settings as Windows colour values ($BBGGRR).
QColor colorFromTColor(quint32 value);

class TFrameDiffTxt : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameDiffTxt(QWidget *parent = nullptr);
    ~TFrameDiffTxt() override;

    void OpenFile1(const QString &filename);
    void OpenFile2(const QString &filename);
    // Loads both sides, the two files read and hashed at once.
    void OpenFiles(const QString &filename1, const QString &filename2);
    void OpenStringList1(const QStringList &lines);
    void OpenStringList2(const QStringList &lines);
    void BuildHashList(bool left, bool right);
    void DoCompare();
    void FocusFirstDiff();
    void FocusLastDiff();
    void FocusNextDiff();
    void FocusPrevDiff();
    // Writes the report; false with `error` set when the file's time cannot be read or the
    // target cannot be written (nothing is written then).
    bool SaveDiffReport(const QString &path, QString *error = nullptr);
    void Cancel() { Diff->Cancel(); }
    bool isComparing() const { return Diff->Executing(); }
    void UpdateVTFont();
    void ResetMarkup1();
    void ResetMarkup2();
    void ResetSides(bool left, bool right);

    QString File1() const { return FFile1; }
    QString File2() const { return FFile2; }
    bool hasResult() const { return m_hasResult; }
    const TDiff &diff() const { return *Diff; }
    QStringList source1() const { return m_side1.lines(); }
    QStringList source2() const { return m_side2.lines(); }

    QColor ColorAdded() const { return FClrAdd; }
    QColor ColorDeleted() const { return FClrDel; }
    QColor ColorModified() const { return FClrModif; }
    void setColorAdded(const QColor &c) { FClrAdd = c; }
    void setColorDeleted(const QColor &c) { FClrDel = c; }
    void setColorModified(const QColor &c) { FClrModif = c; }
    // The skin's colours, each text colour made to read on its background.
    void setThemeColors(const TDiffThemeColors &colors);
    const TDiffThemeColors &themeColors() const { return FThemeColors; }
    void setThemeHotColor(const QColor &c);

    // The in-line marks of a row (computed on first request after a comparison).
    const TLeftRightRecArray &markup(int side, int row);
    // Row currently focused in the right text view (-1: none).
    int focusedRow() const;
    void focusRow(int row);
    const QImage &summaryImage() const { return FDiffSumBMP; }

Q_SIGNALS:
    void OnScrolledView(int dx, int dy);
    void comparisonDone();

private:
    friend class DiffTextModel;
    // A comparison lets the event loop turn while it runs, and nothing may then change the
    // lines and hashes it reads. While one runs, `action` is kept for its end (after stopping
    // it when `stop`) and true is answered; otherwise false, and the caller acts at once.
    bool deferWhileComparing(std::function<void()> action, bool stop);
    void runDeferred();
    friend class DiffSummaryBar;
    struct SideControls {
        QWidget *pnlPath = nullptr;
        QLineEdit *edPath = nullptr;
        QToolButton *btnBrowse = nullptr;
        DiffRowsView *index = nullptr;
        DiffRowsView *text = nullptr;
        QLabel *lblCP = nullptr;
        QLabel *lblEOL = nullptr;
        QLabel *lblNoFile = nullptr;
        DiffTextModel *textModel = nullptr;
        DiffTextModel *indexModel = nullptr;
    };
    QWidget *buildSide(int side, SideControls &c);
    void openFile(int side, const QString &filename);
    void showLoaded(int side, const QString &filename, LoadedText loaded);
    void showLines(int side);
    void openStringList(int side, const QStringList &lines);
    void afterLinesChanged(int side);
    void showFileInfo(int side);
    void setPathEditText(QLineEdit *edit, const QString &text);
    // The focused side's path panel takes the focused background, the other the plain one.
    void paintPathPanel(SideControls &c, bool focused);
    void browseFile(int side);
    void pathEdited(int side);
    void syncScroll(int side);
    void syncSelection(int side);
    void fileChanged(const QString &path);
    void updateStatusLabels();
    void MarkupModifiedLine(int row);
    void DrawDiffSummary();
    void updateViewportMarker();
    void resetViews();
    bool isChange(int row) const;
    int rowCount() const;

    TDiff *Diff;
    TextFileLines m_side1, m_side2;
    std::vector<quint32> hashlist1, hashlist2;
    bool m_hasResult = false;
    std::vector<std::function<void()>> m_afterRun;
    QString FFile1, FFile2;
    QColor FClrAdd, FClrDel, FClrModif;
    TDiffThemeColors FThemeColors;
    QColor FClrThemeHotColor;
    // Whether a row's marks were computed (a bit a row), and the marks of the modified rows
    // computed so far: only rows that were shown take room.
    std::vector<bool> bTextMarkedUp1, bTextMarkedUp2;
    std::unordered_map<int, TLeftRightRecArray> wsMarkUp1, wsMarkUp2;
    QImage FDiffSumBMP;
    int FSplitterRatioPerc = 50;
    bool FChanging = false;
    SideControls m_c1, m_c2;
    DiffSummaryBar *pbDiffSummary = nullptr;
    QFrame *Shape1 = nullptr;
    QLabel *stbLblDel = nullptr, *stbLblMod = nullptr, *stbLblAdd = nullptr;
    QFileSystemWatcher *ATFileNotificationA = nullptr;
    QFileSystemWatcher *ATFileNotificationB = nullptr;
    QSplitter *m_splitter = nullptr;
};

} // namespace qb
