// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: eight pages over the settings variables, each filled the first time it is
// shown and stored by Apply (only the pages that were filled), then the main window's callbacks
// and the settings file. Language, skin, the action-bound boxes and the file-colour rules act at
// once. Also the preparation the main window's "Preferences" action gives it, and the restart
// that a font change asks for.
#pragma once

#include "common/QuillbarrowSetting.h"

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class TColourPicker;
class TColourPreview;
class TRowHoverEditor;
class TThumbPreview;

// The pages, by tab index.
enum TOptionsPage { tiDisplay, tiExploration, tiColors, tiFileColors, tiFileEdition, tiThumbs, tiDiff, tiViewers };
inline constexpr int OptionsPageCount = 8;
// The tab item names, which OptionRequestedPage takes.
extern const std::array<const char *, OptionsPageCount> OptionsPageNames;

class TQBOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TQBOptions(QWidget *owner = nullptr);
    ~TQBOptions() override;

    // ---- Set by the caller before showing ----
    QString OptionRequestedPage; // a tab item name ("tiViewers"): that page alone, without the tree
    QStringList ListDispLeft, ListDispRight; // details, large report, icons, list, thumbnails, thumb flow
    QString SelectedDisplayModeLeft, SelectedDisplayModeRight;
    QStringList ListViewerModes; // a mode's number is its index
    std::function<void()> CallBackSwitchMenuToClassic, CallBackSwitchMenuToRibbon, CallBackApplySettings,
        CallBackRefreshLists;
    // The main window's actions that some boxes are bound to (a box without its action is disabled).
    QPointer<QAction> ActDisplayAppBarWithBigIcons, ActFolderTabBottom, ActLVAutoShowInfotip, ActLVCheckBoxes,
        ActLVRectangleMarquee;
    // Asked when the user accepted the restart a font change needs; by default the application is
    // closed and restarted once it has saved its settings (RequestRestartAfterExit).
    std::function<void()> CallBackRestartApplication;
    // Opens the maps dialog (by default the program's one maps dialog).
    std::function<void()> CallBackOpenMapsSettings;
    // Where the language files are (empty: the program's Lang folders).
    QString LanguageFolder;
    // The font of the left pane, for the file-colour list.
    void SetFileColorsFont(const QFont &font);

    // Shows the dialog modally through runModalDialog.
    int ShowModal();

    // ---- State ----
    std::array<bool, OptionsPageCount> Loaded{}; // bAffichage, bExplorateurs, ... by page
    bool &bAffichage = Loaded[tiDisplay];
    bool &bExplorateurs = Loaded[tiExploration];
    bool &bCouleurs = Loaded[tiColors];
    bool &bFichiersCouleurs = Loaded[tiFileColors];
    bool &bFileEdit = Loaded[tiFileEdition];
    bool &bVignettes = Loaded[tiThumbs];
    bool &bComparateur = Loaded[tiDiff];
    bool &bVisionneuses = Loaded[tiViewers];

    // Selects a page as a click on its tree node does (filling it on its first showing).
    void SelectPage(int index);
    int CurrentPage() const;
    // "&Apply": stores the filled pages, runs the callbacks and saves the settings. False when the
    // restart question was cancelled (nothing stored).
    bool Apply();
    bool RestartAccepted() const { return m_restartAccepted; }

    // ---- Controls (named as the language files and tests know them) ----
    QTreeWidget *tvPages;
    QStackedWidget *pcPages;
    QLabel *imgPageHeader, *lblPageHeader;
    QPushButton *btnOK, *btnCancel, *btnApply;
    // General
    QComboBox *cbLanguage, *cbUpdateFrequency, *cbTheme;
    QCheckBox *ChckCentralToolBar, *chkRunOnce, *chkSysTrayMinimize, *chkSysTrayClose, *chkClassicUI,
        *chkNewsRSS, *chkCustomFont, *chkAppBarBigIcons;
    QFontComboBox *cbFont;
    QSpinBox *seFontSize;
    // File exploration
    QCheckBox *chkGridLines, *chkPaneToolbar, *chk64bitsContextMenu, *chkSingleClick, *chkUnderlineFolders,
        *chkColAttributes, *chkColCreationDate, *chkColLastAccDate, *chkFolderTabBottom, *chkAutoInfotip,
        *chkItemCheckBoxes, *chkRectangleMarquee;
    QGroupBox *gbColumns, *gbLeftPane, *gbRightPane;
    QComboBox *cbDisplayModeLeft, *cbDisplayModeRight;
    // Colors
    QRadioButton *rbSystemColors, *rbUserColors, *rbImmersiveColors;
    std::array<TColourPicker *, 8> ColourPickers{}; // background, text, selection, ... odd lines
    std::array<TColourPicker *, 8> SystemSamples{};
    QCheckBox *chkOddLines, *chkSelectedBold;
    TColourPreview *ColourPreview;
    // Files and folders colour
    QComboBox *cbSizeFormat;
    QCheckBox *chkAlternateNames, *chkShowHidden, *chkSortFolders, *chkLogicalOrder, *chkColorize;
    QCheckBox *chkZipNamesLocale;
    QLabel *lblFileColorMasks;
    QLineEdit *edtFileColorMask;
    TColourPicker *cpFileColor;
    QPushButton *btnAddFileColor;
    QListWidget *lbFileColors;
    TRowHoverEditor *FileColorEditor;
    TColourPicker *cpRuleColor;
    QToolButton *btnDeleteRule;
    // File edition
    QLineEdit *edtDefaultEditor, *edtEditorMasks, *edtEditorCommand;
    QPushButton *btnBrowseDefaultEditor, *btnBrowseEditor, *btnAddEditor;
    QTreeWidget *lvEditors;
    QToolButton *btnEditorUp, *btnEditorDown, *btnEditorDelete;
    // Thumbnails
    QSlider *tbThumbSize;
    QLabel *lblThumbSizeValue;
    TThumbPreview *pnlThumbPreview;
    QRadioButton *rbThumbsFirst, *rbThumbsFallback, *rbThumbsNever;
    QCheckBox *chkThumbInInfotip;
    // Diff
    TColourPicker *cpColorMissing, *cpColorModified;
    QCheckBox *chkExternalDiff;
    QLabel *lblExternalDiffTool, *lblExternalDiffParams;
    QLineEdit *edtExternalDiffTool, *edtExternalDiffParams;
    QPushButton *btnBrowseDiffTool;
    // Viewers
    QLineEdit *edtForcedMasks;
    QComboBox *cbForcedMode, *cbPdfDisplayMode;
    QPushButton *btnAddForcedMode, *btnMapsSettings;
    QTreeWidget *lvForcedModes;
    TRowHoverEditor *ForcedModeEditor;
    QComboBox *cbRowMode;
    QToolButton *btnDeleteForcedMode;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void done(int result) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildGeneralPage();
    QWidget *buildExplorationPage();
    QWidget *buildColorsPage();
    QWidget *buildFileColorsPage();
    QWidget *buildFileEditionPage();
    QWidget *buildThumbsPage();
    QWidget *buildDiffPage();
    QWidget *buildViewersPage();
    QCheckBox *makeCheck(QWidget *parent, const char *name, const char *caption);
    void watch(QWidget *control);
    void changed();
    void rememberTexts();
    void retranslate();

    void fillPage(int index);
    void fillGeneral();
    void fillExploration();
    void fillColors();
    void fillFileColors();
    void fillFileEdition();
    void fillThumbs();
    void fillDiff();
    void fillViewers();

    bool storeGeneral(); // false: the restart question was cancelled
    void storeExploration();
    void storeColors();
    void storeFileColors();
    void storeFileEdition();
    void storeThumbs();
    void storeDiff();
    void storeViewers();

    void bindAction(QCheckBox *box, QAction *action, bool fallback);
    void languageChosen(int index);
    void themeChosen(int index);
    void customFontToggled(bool custom);
    void colourSourceClicked();
    void updateColourPickers();
    void updatePreview();
    void alternateNamesToggled(bool checked);
    void addFileColor();
    void fileColorRowHovered(int row);
    void removeHoveredFileColor();
    void fileColorDoubleClicked(int row);
    void addEditor();
    void moveEditor(int delta);
    void deleteEditor();
    void editorDoubleClicked(QTreeWidgetItem *item);
    void browseProgram(QLineEdit *edit);
    void thumbSizeMoved(int position);
    void externalDiffToggled(bool checked);
    void addForcedMode();
    void forcedModeRowHovered(int row);
    void forcedModeDoubleClicked(QTreeWidgetItem *item);
    void pdfModeChosen(int index);
    void pageSelected();
    void themeTree();
    void restoreTree();

    QString modeName(int number) const;
    int forcedRowHeight() const;
    QFont iconFont() const;

    int m_filling = 1; // what the caller sets before the first showing is no change either
    bool m_shownOnce = false;
    int m_widthWithTree = 0, m_narrowedWidth = 0;
    bool m_restartAccepted = false;
    bool m_treeHidden = false;
    QRect m_openedGeometry; // the geometry the dialog was shown with (and placed by the window manager)
    qint64 m_shownAt = 0;
    bool m_placed = false;
    QHash<QString, QString> m_englishTexts; // object name (+ ".hint") -> built-in caption
    int m_hoveredFileColor = -1;
    int m_hoveredForcedMode = -1;

    // What acts at once (the language, the skin, the action-bound boxes, the file-colour rules)
    // as it was when last applied: Cancel takes the rest back.
    void rememberApplied();
    void undoUnapplied();
    int m_appliedLanguage = 0;
    QString m_appliedSkin;
    QList<TFileColor> m_appliedFileColors;
    QHash<QAction *, bool> m_appliedActions;
};

// The words the PDF viewer's settings take for each display mode, by index.
QString PdfDisplayModeWords(int index);

// ---- Restart ----
// Marks the process for a restart and closes the application; the program entry starts the new
// process ("-New") once this one has ended and saved its settings.
void RequestRestartAfterExit();
bool RestartPending();
void CancelPendingRestart();
// Starts the pending restart (the program file with "-New"); `start` stands in for a detached
// process start in tests. True when a restart was pending and started.
bool RunPendingRestart(const std::function<bool(const QString &program, const QStringList &arguments)> &start = {});

// ---- The main window's "Preferences" action ----
// The ten viewer-mode names: section "FrmViewer" of the active language file, the built-in names
// for what it does not give.
QStringList ListViewerModesFromLanguage();
QStringList ListViewerModesFromLanguageFile(const QString &languageFile);

// What the main window hands the dialog.
struct TPreferencesSources {
    std::array<QAction *, 6> LeftModes{}, RightModes{}; // details ... thumb flow
    int LeftMode = -1, RightMode = -1; // the panes' modes as they show (index into the above), -1: the checked action
    bool CentralToolBarVisible = true;
    QFont LeftPaneFont;
    std::function<void()> SwitchMenuToClassic, SwitchMenuToRibbon, ApplySettings, RefreshLists;
    QAction *DisplayAppBarWithBigIcons = nullptr, *FolderTabBottom = nullptr, *LVAutoShowInfotip = nullptr,
            *LVCheckBoxes = nullptr, *LVRectangleMarquee = nullptr;
};
void PrepareOptions(TQBOptions &options, const TPreferencesSources &sources);
// The "Preferences" action: the dialog with every page, shown modally and freed.
void ActPreferences(QWidget *mainWindow, const TPreferencesSources &sources);
// The dialog the "Preferences" action has open, if any.
TQBOptions *OpenOptionsDialog();

} // namespace qb
