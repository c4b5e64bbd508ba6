// SPDX-License-Identifier: GPL-3.0-or-later
// What a filter is (name mask, three date ranges, required attributes), the rule that decides
// whether one entry passes it, and the dialog that edits a filter for one of its three uses.
#pragma once

#include "common/NameMaskMatcher.h"
#include "platform/ShellTypes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QWidget;

namespace qb
{

// One filter. The name pattern is compiled once, when it is set (setFilterFN), so that a
// filter applied to a whole folder never compiles it again. A pattern assigned to CurFilterFN
// directly is compiled on first use: set it through setFilterFN before threads share a filter
// (or give each thread its own copy).
struct TFilterAttributes {
    QString CurFilterFN;
    FILETIME CurFilterModDateFrom;
    FILETIME CurFilterCreatDateFrom;
    FILETIME CurFilterLastAccDateFrom;
    FILETIME CurFilterModDateTo;
    FILETIME CurFilterCreatDateTo;
    FILETIME CurFilterLastAccDateTo;
    qint32 CurFilterAttributes = 0; // FILE_ATTRIBUTE_* bits; only 1, 2, 4, 0x20 and 0x800 count
    bool bFilterOnFN = false;
    bool bFilterOnModDate = false;
    bool bFilterOnCreatDate = false;
    bool bFilterOnLastAccDate = false;
    bool bFilterOnAttr = false;
    bool bFilterOnFNIncFolder = false;

    // Sets CurFilterFN and compiles it; false when the pattern does not compile (it then
    // matches no name).
    bool setFilterFN(const QString &pattern);
    // The compiled CurFilterFN (compiled on first use when CurFilterFN was assigned directly).
    const NameMaskMatcher &nameMatcher() const;

private:
    mutable NameMaskMatcher m_matcher;
    mutable bool m_compiled = false;
    mutable QString m_compiledFrom;
};

// The attribute bits a filter can require.
constexpr quint32 FilterAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                        FILE_ATTRIBUTE_COMPRESSED;

enum TFilterUsage { fuFilterList, fuSelect, fuDeselect };
enum TFilterMode { fmNone, fmFileName, fmModDate, fmCreatDate, fmLastAccDate, fmAttributes };

// The filter rules: true when the entry passes `Filter`.
bool ItemMatchesFilter(const WIN32_FIND_DATAW &FindData, const TFilterAttributes &Filter);

// The number of patterns kept in FilterStringMRU.
constexpr int FilterStringMRUMax = 40;

// The filter dialog. The caller fills it (SetFilterAttributes and the part check boxes), runs
// it, and on OK reads it back with GetFilterAttributes.
class TfrmFilterSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFilterSettings(QWidget *owner = nullptr);

    const TFilterAttributes &FilterAttributes() const { return FFilterAttributes; }
    void SetFilterAttributes(const TFilterAttributes &Value);

    TFilterMode FilterMode = fmNone;
    TFilterUsage FilterUsage = fuFilterList;

    // The accepted dialog as a filter: the part boxes give the switches, the pickers the
    // bounds (local time to UTC), the boxes the bits; bFilterOnFNIncFolder false.
    TFilterAttributes GetFilterAttributes() const;
    // Puts the pattern into the recent-pattern list of the settings (at most 40) and
    // refreshes the pattern box's list from it.
    void RememberPattern();

    // Shows the dialog modally (through runModalDialog); QDialog::Accepted on OK.
    int ShowModal();

    QCheckBox *TntChkFileName = nullptr;
    QComboBox *TntEdFilterName = nullptr;
    QLabel *TntLabelHint = nullptr;
    QCheckBox *TntChkModDate = nullptr;
    QWidget *pnlModDateTime = nullptr;
    QDateEdit *DTPModDateFrom = nullptr;
    QTimeEdit *DTPModTimeFrom = nullptr;
    QDateEdit *DTPModDateTo = nullptr;
    QTimeEdit *DTPModTimeTo = nullptr;
    QCheckBox *TntChkCreatDate = nullptr;
    QWidget *pnlCreatDate = nullptr;
    QDateEdit *DTPCreatDateFrom = nullptr;
    QTimeEdit *DTPCreatTimeFrom = nullptr;
    QDateEdit *DTPCreatDateTo = nullptr;
    QTimeEdit *DTPCreatTimeTo = nullptr;
    QCheckBox *TntChkLastAccDate = nullptr;
    QWidget *pnlLastAccDate = nullptr;
    QDateEdit *DTPLastAccDateFrom = nullptr;
    QTimeEdit *DTPLastAccTimeFrom = nullptr;
    QDateEdit *DTPLastAccDateTo = nullptr;
    QTimeEdit *DTPLastAccTimeTo = nullptr;
    QCheckBox *TntChkAttrs = nullptr;
    QWidget *pnlAttributes = nullptr;
    QCheckBox *TntChkReadOnly = nullptr;
    QCheckBox *TntChkHidden = nullptr;
    QCheckBox *TntChkSystem = nullptr;
    QCheckBox *TntChkArchive = nullptr;
    QCheckBox *TntChkCompressed = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnClear = nullptr;

    void btnOKClick();
    void btnClearClick();
    void btnHelpClick();
    void TntChkFileNameClick();
    void TntChkModDateClick();
    void TntChkCreatDateClick();
    void TntChkLastAccDateClick();
    void TntChkAttrsClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();

    TFilterAttributes FFilterAttributes;
};

} // namespace qb
