// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel of a search pane: names and location, dates, size and attributes in three
// roll panels of which one is open at a time. It turns its controls into the search engine's
// criteria, and saves and loads them as a saved-search file (five ini sections).
#pragma once

#include "models/FindFileWQB.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;

namespace qb
{

class IniDocument;
class TRollPanel;

class TSearchPanel : public QWidget
{
    Q_OBJECT
public:
    // The largest size a size box takes.
    static constexpr double MaxSizeValue = 999999999999999.0;

    explicit TSearchPanel(QWidget *parent = nullptr);

    // ---- Controls (by the object names they carry) ----
    TRollPanel *rpSearchNameLocation = nullptr, *rpSearchDateTime = nullptr, *rpSearchSizeAttr = nullptr;
    QComboBox *cboFileMasks = nullptr, *cboFileContent = nullptr;
    QLineEdit *edFolderList = nullptr;
    QToolButton *edFolderListButton = nullptr;
    QRadioButton *rbDepthUnlimited = nullptr, *rbDepthOnlyCurrentDirs = nullptr, *rbDepthCustom = nullptr;
    QSpinBox *seDepthCustom = nullptr;
    QCheckBox *chkLookIntoSupportedArchives = nullptr, *chkIgnoreReparsePoints = nullptr;
    QCheckBox *chkCaseSensitive = nullptr, *chkWholeWordOnly = nullptr, *chkDenyContent = nullptr,
              *chkHexadecimal = nullptr;
    QRadioButton *rbDontRememberDate = nullptr, *rbWithinLastWeek = nullptr, *rbPastMonth = nullptr,
                 *rbWithinPastYear = nullptr, *rbSpecifyDate = nullptr;
    // Modification, last access, creation: the box and its four pickers.
    struct DateRow {
        QCheckBox *box = nullptr;
        QWidget *panel = nullptr;
        QDateEdit *fromDate = nullptr, *toDate = nullptr;
        QTimeEdit *fromTime = nullptr, *toTime = nullptr;
    };
    DateRow ModDate, AccDate, CreatDate;
    QCheckBox *TntChkModDate = nullptr, *TntChkLastAccDate = nullptr, *TntChkCreatDate = nullptr;
    QRadioButton *rbSizeDontCare = nullptr, *rbSizeBetween = nullptr;
    QDoubleSpinBox *seSizeNum1 = nullptr, *seSizeNum2 = nullptr;
    QComboBox *cbSizeUnit1 = nullptr, *cbSizeUnit2 = nullptr;
    QCheckBox *chkArchive = nullptr, *chkReadOnly = nullptr, *chkDirectory = nullptr, *chkNormal = nullptr,
              *chkSystem = nullptr, *chkHidden = nullptr, *chkOffline = nullptr, *chkVirtual = nullptr,
              *chkCompressed = nullptr, *chkEncrypted = nullptr, *chkTemporary = nullptr,
              *chkNotContentIndexed = nullptr, *chkReparsePoint = nullptr, *chkSparseFile = nullptr,
              *chkDevice = nullptr;
    QToolButton *sbResetDefaultAttrs = nullptr;
    QPushButton *btnSearch = nullptr, *btnExit = nullptr, *btnLoadSearch = nullptr, *btnSaveSearch = nullptr;

    // Hidden and system boxes follow this in sbResetDefaultAttrsClick.
    bool ShowSystemAndHidden = false;

    // Refills and resets the panel for a new search: masks (each followed by ";", or "*.*"),
    // the existing entries of BaseDir (or the home folder without any), and the defaults.
    void Reset(const QStringList &ItemMasks, const QStringList *BaseDir);
    // The engine's criteria from the controls; false (with the error box's text) when the
    // hexadecimal content is not valid.
    bool BuildCriteria(TSearchCriteria &Criteria, QString *ErrorText = nullptr) const;
    // The hexadecimal text as bytes: blanks removed, an even number of hex digits; false otherwise.
    static bool ParseHexPhrase(const QString &Text, QByteArray &Bytes);

    // Saved searches: the five sections "Criteria.*" (others stay as they are).
    void SaveToIni(IniDocument &Ini) const;
    void LoadFromIni(const IniDocument &Ini);

    // Enabling rules of the depth, date and size controls.
    void chkSearchDateClick();
    void sbResetDefaultAttrsClick();
    // One roll panel open at a time: the one clicked, when it opened.
    void SearchPanelHeaderClick(TRollPanel *Sender);

Q_SIGNALS:
    void addFolderRequested();

private:
    void applyHeaderColours();
    QList<QCheckBox *> attributeBoxes() const;
    void buildNameLocation();
    void buildDateTime();
    void buildSizeAttr();
    DateRow makeDateRow(const char *boxName, const QString &caption, const char *prefix, QWidget *parent);
};

} // namespace qb
