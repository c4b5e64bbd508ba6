// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog's pages: filling each from the settings variables on its first showing,
// what acts at once (language, skin, action-bound boxes, file-colour rules), and Apply.
#include "app/QBOptionsUnit.h"

#include "app/QBOptionsWidgets.h"
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <sys/stat.h>

namespace qb {

// Moves settings between the global variables and the dialog's controls, one page at a time.
// fillPage runs a page's fill method once, user edits then change the controls, and Apply runs the
// store methods, calls the refresh callbacks and writes the settings file. Language, skin, bound
// actions and file-colour rules bypass this path and change the live state at once. For those,
// rememberApplied keeps a baseline and undoUnapplied returns to it.
static const CatalogueTexts QBOptionsPagesTexts{
    {"QBPrefsNeedARestart", "To apply those changes, Quillbarrow needs a restart"},
    {"QBErrVolume8dot3NotEnabled",
     "%s\\r\\n\\r\\nThis partition/volume/disk does not have short names (8.3) enabled by default.\\r\\nThe short "
     "name requests may have no effect."},
    {"QBPrefsErrFillBothFields", "Please fill both fields"},
    {"QBPrefsErrAppNotFound", "The application selected doesn't exist"},
    {"QBPrefsErrSaveSettings", "The settings could not be saved:\\r\\n%s"},
};

namespace {

// The position in this table is the stored display mode number, so the order must stay in step
// with the entries of cbPdfDisplayMode. Index 2, for example, gives "facing". The bound 7 is
// repeated in PdfDisplayModeWords and fillViewers.
const char *const PdfModeWords[7] = {"automatic",  "single page",       "facing",
                                     "book view",  "continuous",        "continuous facing",
                                     "continuous book view"};

// Keeps a counter up while a page is being filled: what the filling changes is no change.
struct Filling {
    // A reference to the dialog's own counter, so the guard must not outlive the dialog. A count
    // rather than a flag lets one filling run inside another without the inner one ending the
    // outer, and the destructor lowers it on every way out of the scope.
    int &count;
    explicit Filling(int &c) : count(c) { ++count; }
    ~Filling() { --count; }
};

// True for a regular file only; a directory or device fails. stat follows symbolic links, so a
// link to a program passes, and a bare name is looked up in the working directory, not along PATH.
bool isExistingFile(const QString &path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(fileNameToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// An index outside 0 to 6, such as the -1 of a combo box without a selection, gives a null string
// instead of reading past the table.
QString PdfDisplayModeWords(int index)
{
    return index >= 0 && index < 7 ? QLatin1String(PdfModeWords[index]) : QString();
}

void TQBOptions::SetFileColorsFont(const QFont &font)
{
    lbFileColors->setFont(font);
}

QFont TQBOptions::iconFont() const
{
    // The icon font of the desktop: the application's general font, as the settings take it.
    return QGuiApplication::font();
}

// A number without an entry in the list is shown as its digits, so a stored mode 42 appears as
// "42" and its row stays visible.
QString TQBOptions::modeName(int number) const
{
    return number >= 0 && number < ListViewerModes.size() ? ListViewerModes[number] : QString::number(number);
}

void TQBOptions::fillPage(int index)
{
    if (index < 0 || index >= OptionsPageCount || Loaded[index])
        return;
    // Set before the filling, so a call arriving while the page is being filled returns at once.
    // storeGeneral clears the mark to have its page filled a second time from the stored settings.
    Loaded[index] = true;
    // Held until the switch is done; thumbSizeMoved reads the counter to tell a value set here
    // from a slider the user moved.
    const Filling filling(m_filling);
    switch (index) {
    case tiDisplay:
        fillGeneral();
        break;
    case tiExploration:
        fillExploration();
        break;
    case tiColors:
        fillColors();
        break;
    case tiFileColors:
        fillFileColors();
        break;
    case tiFileEdition:
        fillFileEdition();
        break;
    case tiThumbs:
        fillThumbs();
        break;
    case tiDiff:
        fillDiff();
        break;
    case tiViewers:
        fillViewers();
        break;
    }
}

// ---- Action-bound boxes ----

void TQBOptions::bindAction(QCheckBox *box, QAction *action, bool fallback)
{
    // Cuts the box's signals to this dialog, because a bound box acts through its action straight
    // away instead of waiting for Apply. The connections made below have the action or the box as
    // receiver and are not touched by this.
    box->disconnect(this);
    if (!action) {
        // Without the main window there is nothing to act on.
        box->setChecked(fallback);
        // A disabled box still shows the setting, but the user cannot change it and no entry is
        // made in m_appliedActions.
        box->setEnabled(false);
        return;
    }
    box->setEnabled(action->isEnabled());
    box->setChecked(action->isChecked());
    // Only the first binding records the state. Filling the page again must not replace it, or
    // undoUnapplied would take a change not yet applied for the state to return to.
    if (!m_appliedActions.contains(action))
        m_appliedActions.insert(action, action->isChecked());
    if (!action->text().isEmpty())
        box->setText(action->text());
    // Listens to clicked, which only the user causes, and not to toggled, which setChecked also
    // emits; so the action's own toggled signal can update the box without triggering the action
    // again.
    connect(box, &QCheckBox::clicked, action, [action, box](bool checked) {
        if (action->isChecked() != checked)
            action->trigger();
        // The action has the last word: if triggering it did not lead to the clicked state, the
        // box goes back to what the action shows.
        box->setChecked(action->isChecked());
    });
    connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
}

// ---- General ----

void TQBOptions::fillGeneral()
{
    cbLanguage->clear();
    const int current = TextCatalogue::instance().languageId();
    bool builtInListed = false;
    QList<QPair<QString, int>> languages;
    for (const LanguageFile &language : TextCatalogue::availableLanguages(LanguageFolder)) {
        // The list shows the file's name without its folder and last suffix, while the language
        // identifier travels as item data. languageChosen and the selection below work with the
        // identifier, so sorting by name does not disturb them.
        languages.append({QFileInfo(language.path).completeBaseName(), language.languageId});
        builtInListed = builtInListed || language.languageId == TextCatalogue::DefaultLanguageId;
    }
    // The built-in language stays reachable when no file stands for it.
    if (!builtInListed)
        languages.append({QStringLiteral("English"), TextCatalogue::DefaultLanguageId});
    std::sort(languages.begin(), languages.end(),
              [](const auto &a, const auto &b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto &[name, id] : languages)
        cbLanguage->addItem(name, id);
    // findData gives -1 when no entry carries the active identifier, which leaves the box without
    // a selection rather than naming a wrong language.
    cbLanguage->setCurrentIndex(cbLanguage->findData(current));

    cbUpdateFrequency->setCurrentIndex(AutoUpdateFrequency);

    cbTheme->clear();
    // After sorting, the two named skins are moved to the front, or added if the manager has them
    // without listing them. Each is prepended in turn, so the later one ends up first: Blue, Dark,
    // Default becomes Default, Blue, Dark and then Dark, Default, Blue.
    QStringList skins = SkinManager().SkinsList();
    std::sort(skins.begin(), skins.end(), [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    for (const char *first : {"Default", "Dark"})
        if (skins.removeAll(QLatin1String(first)) > 0 || SkinManager().HasSkin(QLatin1String(first)))
            skins.prepend(QLatin1String(first));
    cbTheme->addItems(skins);
    cbTheme->setCurrentIndex(cbTheme->findText(SkinManager().CurrentSkinName()));

    chkRunOnce->setChecked(RunOnce);
    chkSysTrayMinimize->setChecked(PutInSysTray);
    chkSysTrayClose->setChecked(PutInSysTrayOnClose);
    chkClassicUI->setChecked(ShowOldToolbars);
    chkNewsRSS->setChecked(GetNewsRSS);
    chkCustomFont->setChecked(!GUIFontUseSystem);
    cbFont->setCurrentFont(QFont(GUIFont));
    // The edit text is set separately so that the stored name is what the box shows, and what
    // storeGeneral reads back, even if the font box settles on another family.
    cbFont->setEditText(GUIFont);
    seFontSize->setValue(GUIFontSize);
    // Has to follow the three lines that set the font: with the system font in use it overwrites
    // both fields with the system's family and size and disables them.
    customFontToggled(!GUIFontUseSystem);
    bindAction(chkAppBarBigIcons, ActDisplayAppBarWithBigIcons, DisplayAppBarWithBigIcons);

    // Filled with this page, stored with the File exploration page.
    chkUnderlineFolders->setChecked(UnderlineFolders);
    chkColAttributes->setChecked(ShowColumnAttributes);
    chkColCreationDate->setChecked(ShowColumnCreationDate);
    chkColLastAccDate->setChecked(ShowColumnLastAccDate);
}

void TQBOptions::languageChosen(int index)
{
    const int id = cbLanguage->itemData(index).toInt();
    // Selecting the active language again does nothing, so filling the box with the current entry
    // neither reloads the texts nor marks the page as changed.
    if (id == TextCatalogue::instance().languageId())
        return;
    // The catalogue switches before retranslate, which needs the new texts. LanguageID itself is
    // written only by storeGeneral; until then undoUnapplied can return to the language last
    // applied.
    TextCatalogue::instance().setLanguage(id, LanguageFolder);
    retranslate();
    // If retranslating leaves the frequency box without a selection, the stored frequency is
    // selected again; storeGeneral skips a negative index.
    if (cbUpdateFrequency->currentIndex() < 0)
        cbUpdateFrequency->setCurrentIndex(AutoUpdateFrequency);
    changed();
}

void TQBOptions::themeChosen(int index)
{
    const QString name = cbTheme->itemText(index);
    if (name == SkinManager().CurrentSkinName())
        return;
    // The skin is switched first, since the controls, the tree and the preview repainted after it
    // take their colours from the skin then current.
    SkinManager().SetSkin(name);
    ApplyThemeToControlTree(this);
    themeTree();
    updatePreview();
    changed();
}

void TQBOptions::customFontToggled(bool custom)
{
    cbFont->setEnabled(custom);
    seFontSize->setEnabled(custom);
    if (!custom) {
        const QFont system = iconFont();
        cbFont->setCurrentFont(system);
        cbFont->setEditText(system.family());
        // Qt reports a point size of -1 for a font specified in pixels; 9 stands in for it.
        // storeGeneral uses the same fallback, so an untouched system font compares equal to what
        // is shown here.
        seFontSize->setValue(system.pointSize() > 0 ? system.pointSize() : 9);
    }
}

// Returns false when the user declines the restart. The question comes before the first
// assignment, so a refusal leaves every setting of this page as it was, and Apply then stops
// before the other pages.
bool TQBOptions::storeGeneral()
{
    const bool custom = chkCustomFont->isChecked();
    const QString fontName = custom ? cbFont->currentText() : iconFont().family();
    const int fontSize = custom ? seFontSize->value() : (iconFont().pointSize() > 0 ? iconFont().pointSize() : 9);
    // GUIFontUseSystem is the opposite of the box, so equality means the box was switched since
    // the last store. The switch asks for a restart only if family or size also differ: going from
    // system "Sans" 10 to custom "sans" 10 does not, because the name is compared without case.
    const bool restart = custom == GUIFontUseSystem &&
                         (fontName.compare(GUIFont, Qt::CaseInsensitive) != 0 || fontSize != GUIFontSize);
    if (restart) {
        if (AppMessageBox(qbText(QStringLiteral("QBPrefsNeedARestart")), MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
            // Refills the whole page from the settings, which also drops its other edits not yet
            // stored. The mark must be cleared first, or fillPage would return without doing
            // anything.
            Loaded[tiDisplay] = false;
            fillPage(tiDisplay);
            return false;
        }
        m_restartAccepted = true;
    }
    CentralToolBarVisible = ChckCentralToolBar->isChecked();
    PutInSysTray = chkSysTrayMinimize->isChecked();
    PutInSysTrayOnClose = chkSysTrayClose->isChecked();
    RunOnce = chkRunOnce->isChecked();
    LanguageID = quint16(TextCatalogue::instance().languageId());
    LastTheme = SkinManager().CurrentSkinName();
    // Without a selection the index is -1, which the cast to quint8 would turn into 255.
    if (cbUpdateFrequency->currentIndex() >= 0)
        AutoUpdateFrequency = quint8(cbUpdateFrequency->currentIndex());
    GUIFontUseSystem = !custom;
    GUIFont = fontName;
    GUIFontSize = fontSize;
    GetNewsRSS = chkNewsRSS->isChecked();
    ShowOldToolbars = chkClassicUI->isChecked();
    // Chosen after ShowOldToolbars has its new value, and called on each store whether or not the
    // box changed.
    const auto &menuSwitch = ShowOldToolbars ? CallBackSwitchMenuToClassic : CallBackSwitchMenuToRibbon;
    if (menuSwitch)
        menuSwitch();
    return true;
}

// ---- File exploration ----

void TQBOptions::fillExploration()
{
    chkGridLines->setChecked(GridLine);
    chkPaneToolbar->setChecked(ShowListToolbar);
    chk64bitsContextMenu->setChecked(Use64bitsContextMenu);
    // One kind of context menu here: the box stays hidden, its setting as it is.
    chk64bitsContextMenu->setVisible(false);
    chkSingleClick->setChecked(HotTrackAndSingleClick);
    const auto fillModes = [](QComboBox *combo, const QStringList &names, const QString &selected) {
        combo->clear();
        combo->addItems(names);
        // A selected name missing from the list gives -1 and an empty box; storeExploration then
        // leaves that pane's style number alone.
        combo->setCurrentIndex(names.indexOf(selected));
    };
    fillModes(cbDisplayModeLeft, ListDispLeft, SelectedDisplayModeLeft);
    fillModes(cbDisplayModeRight, ListDispRight, SelectedDisplayModeRight);
    bindAction(chkFolderTabBottom, ActFolderTabBottom, DisplayFolderTabAtBottom);
    bindAction(chkAutoInfotip, ActLVAutoShowInfotip, AutoShowInfotip);
    bindAction(chkItemCheckBoxes, ActLVCheckBoxes, ShowCheckBoxes);
    bindAction(chkRectangleMarquee, ActLVRectangleMarquee, ShowRectangleMarquee);
}

void TQBOptions::storeExploration()
{
    // Entries 0 to 4 are the style number itself. Entry 5 is the thumbnail flow, kept as a
    // separate flag over style 0. For example, 3 gives style 3 with the flag off, and 5 gives
    // style 0 with the flag on; with -1 only the flag is cleared.
    const auto storeMode = [](QComboBox *combo, int &style, bool &thumbFlow) {
        thumbFlow = false;
        const int entry = combo->currentIndex();
        if (entry >= 0 && entry <= 4)
            style = entry;
        else if (entry == 5) {
            thumbFlow = true;
            style = 0;
        }
    };
    storeMode(cbDisplayModeLeft, StyleLV1, ThumbFlowLV1Visible);
    storeMode(cbDisplayModeRight, StyleLV2, ThumbFlowLV2Visible);
    ShowListToolbar = chkPaneToolbar->isChecked();
    UnderlineFolders = chkUnderlineFolders->isChecked();
    GridLine = chkGridLines->isChecked();
    HotTrackAndSingleClick = chkSingleClick->isChecked();
    Use64bitsContextMenu = chk64bitsContextMenu->isChecked();
    ShowColumnLastAccDate = chkColLastAccDate->isChecked();
    ShowColumnCreationDate = chkColCreationDate->isChecked();
    ShowColumnAttributes = chkColAttributes->isChecked();
}

// ---- Colors ----

namespace {
// The order is shared: position i here is ColourPickers[i] in fillColors and storeColors, and the
// same meaning as c[i] in updatePreview. Pointers let one loop read the settings and another write
// them.
std::array<TColor *, 8> colourSettings()
{
    return {&ColorBackground, &ColorTexte, &ColorSelection, &ColorBackgrSelection,
            &ColorCurrTexte,  &ColorCurrBckGrTexte, &ColorCompressed, &ColorOdd};
}
} // namespace

void TQBOptions::fillColors()
{
    // The immersive setting outranks UserColor, which may still be true beneath it, so exactly one
    // of the three buttons is checked.
    rbImmersiveColors->setChecked(ImmersiveSkin);
    rbUserColors->setChecked(!ImmersiveSkin && UserColor);
    rbSystemColors->setChecked(!ImmersiveSkin && !UserColor);
    const auto settings = colourSettings();
    for (int i = 0; i < 8; ++i)
        ColourPickers[i]->setColour(*settings[i]);
    chkOddLines->setChecked(OddLine);
    chkSelectedBold->setChecked(SelectedBold);
    updateColourPickers();
    updatePreview();
}

void TQBOptions::colourSourceClicked()
{
    // The two settings and the three buttons are reduced to the same number, 2 immersive, 1 user,
    // 0 system, so clicking the source already stored does not count as a change. The pickers and
    // the preview are refreshed in either case.
    const int stored = ImmersiveSkin ? 2 : UserColor ? 1 : 0;
    const int chosen = rbImmersiveColors->isChecked() ? 2 : rbUserColors->isChecked() ? 1 : 0;
    if (chosen != stored)
        changed();
    updateColourPickers();
    updatePreview();
}

void TQBOptions::updateColourPickers()
{
    const bool user = rbUserColors->isChecked();
    for (int i = 0; i < 7; ++i)
        ColourPickers[i]->setEnabled(user);
    // The odd-line colour needs both the user colours and the odd-lines box, so it is kept out of
    // the loop over the first seven.
    ColourPickers[7]->setEnabled(user && chkOddLines->isChecked());
}

void TQBOptions::updatePreview()
{
    if (!ColourPreview)
        return;
    std::array<QColor, 8> c;
    for (int i = 0; i < 8; ++i) {
        if (rbImmersiveColors->isChecked()) {
            // Roles 0 text, 1 background, 2/3 selection, 4/5 focus, 6 compressed, 7 odd lines.
            static const int roles[8] = {1, 0, 2, 3, 4, 5, 6, 7};
            // The skin numbers text before background, while the pickers start with the
            // background; the table therefore swaps the first two, and position 0 asks for role 1.
            c[i] = GetSkinRoleQColor(roles[i], true);
        } else if (rbUserColors->isChecked()) {
            c[i] = ColourPickers[i]->qcolour();
        } else {
            c[i] = SystemSamples[i]->qcolour();
        }
    }
    TColourPreview::Colours colours;
    colours.background = c[0];
    colours.text = c[1];
    colours.selectedText = c[2];
    colours.selectedBackground = c[3];
    colours.focusedText = c[4];
    colours.focusedBackground = c[5];
    colours.compressed = c[6];
    colours.odd = c[7];
    // The box counts only under user colours. Immersive colours follow the stored OddLine, and
    // system colours show no odd lines.
    colours.oddLines = rbUserColors->isChecked() ? chkOddLines->isChecked() : rbImmersiveColors->isChecked() && OddLine;
    colours.selectedBold = rbUserColors->isChecked() && chkSelectedBold->isChecked();
    // The grid-lines box belongs to another page, so it is read only when that page's flag is set;
    // otherwise the stored setting is used.
    colours.gridLines = bExplorateurs ? chkGridLines->isChecked() : GridLine;
    ColourPreview->setColours(colours);
}

void TQBOptions::storeColors()
{
    const bool userBefore = UserColor;
    // "Immersive" says nothing of the user colours: they keep their setting under it.
    if (!rbImmersiveColors->isChecked())
        UserColor = rbUserColors->isChecked();
    const auto settings = colourSettings();
    for (int i = 0; i < 8; ++i)
        *settings[i] = ColourPickers[i]->colour();
    OddLine = chkOddLines->isChecked();
    SelectedBold = chkSelectedBold->isChecked();
    const bool immersive = rbImmersiveColors->isChecked();
    // Announced only when the colour source changes, under the skin's unchanged name, and after
    // the colours are stored so that receivers read the new values. Edited colours alone do not
    // get here; they rely on the callbacks at the end of Apply.
    if (immersive != ImmersiveSkin || UserColor != userBefore) {
        ImmersiveSkin = immersive;
        Q_EMIT SkinManager().skinChanged(SkinManager().CurrentSkinName());
        ApplyThemeToControlTree(this);
        themeTree();
    }
}

// ---- Files and folders colour ----

void TQBOptions::fillFileColors()
{
    cbSizeFormat->setCurrentIndex(FormatSize >= 0 && FormatSize < cbSizeFormat->count() ? FormatSize : 5);
    chkAlternateNames->setChecked(AlternateNames);
    chkZipNamesLocale->setChecked(ZipNamesInSystemLocale);
    chkShowHidden->setChecked(ShowHiddenSystem);
    chkSortFolders->setChecked(SortFolders);
    chkLogicalOrder->setChecked(SortWithLogicalOrder);
    chkColorize->setChecked(CustomizeColors);
    for (QWidget *w : std::initializer_list<QWidget *>{edtFileColorMask, cpFileColor, btnAddFileColor, lbFileColors})
        w->setEnabled(CustomizeColors);
    lbFileColors->clear();
    for (const TFileColor &rule : FileColors) {
        auto *item = new QListWidgetItem(rule.FileExtension, lbFileColors);
        item->setForeground(TColorToQColor(rule.FileColor));
        // Each row is at least as high as cpRuleColor, the picker whose colour follows the hovered
        // row.
        item->setSizeHint(QSize(0, std::max(lbFileColors->fontMetrics().height() + 6, cpRuleColor->sizeHint().height())));
    }
    cpFileColor->setColour(GetSkinRoleColor(0));
}

void TQBOptions::alternateNamesToggled(bool checked)
{
    if (!checked)
        return;
    // Checks the browsable mounts when the box is ticked and stops at the first without short
    // names, so the user sees one warning however many volumes lack them. The box stays ticked.
    for (const MountEntry &m : mountTable()) {
        if (!m.isBrowsable())
            continue;
        if (!IsShortNameCreationEnabled(m.mountPoint)) {
            AppMessageBox(qbText(QStringLiteral("QBErrVolume8dot3NotEnabled"))
                              .replace(QLatin1String("%s"), displayFileName(m.mountPoint)),
                          MB_OK | MB_ICONWARNING);
            break;
        }
    }
}

void TQBOptions::addFileColor()
{
    const QString mask = edtFileColorMask->text();
    if (mask.trimmed().isEmpty())
        return;
    // The rule goes straight into the live list, at the same position as its row. FileColors[row]
    // and list row must always match, because hovering, removing and double-clicking use one index
    // for both.
    FileColors.append(TFileColor{mask, cpFileColor->colour()});
    auto *item = new QListWidgetItem(mask, lbFileColors);
    item->setForeground(cpFileColor->qcolour());
    item->setSizeHint(QSize(0, std::max(lbFileColors->fontMetrics().height() + 6, cpRuleColor->sizeHint().height())));
    cpFileColor->setColour(GetSkinRoleColor(0), true);
    edtFileColorMask->clear();
    changed();
}

void TQBOptions::fileColorRowHovered(int row)
{
    m_hoveredFileColor = row;
    if (row >= 0 && row < FileColors.size())
        cpRuleColor->setColour(FileColors[row].FileColor, false);
}

void TQBOptions::removeHoveredFileColor()
{
    const int row = m_hoveredFileColor;
    // The row was remembered at the last hover and the list may have become shorter since, so it
    // is checked against the rules before use.
    if (row < 0 || row >= FileColors.size())
        return;
    FileColors.removeAt(row);
    delete lbFileColors->takeItem(row);
    FileColorEditor->hideEditor();
    changed();
}

void TQBOptions::fileColorDoubleClicked(int row)
{
    if (row < 0 || row >= FileColors.size())
        return;
    // Mask and colour are copied to the entry fields before the rule is removed, since afterwards
    // the same index would name the next rule. Double-clicking thus takes a rule out for editing;
    // it returns at the end of the list when added again.
    edtFileColorMask->setText(FileColors[row].FileExtension);
    cpFileColor->setColour(FileColors[row].FileColor, true);
    FileColors.removeAt(row);
    delete lbFileColors->takeItem(row);
    FileColorEditor->hideEditor();
    changed();
}

void TQBOptions::storeFileColors()
{
    ShowHiddenSystem = chkShowHidden->isChecked();
    SortWithLogicalOrder = chkLogicalOrder->isChecked();
    SortFolders = chkSortFolders->isChecked();
    AlternateNames = chkAlternateNames->isChecked();
    ZipNamesInSystemLocale = chkZipNamesLocale->isChecked();
    FormatSize = cbSizeFormat->currentIndex();
    CustomizeColors = chkColorize->isChecked();
}

// ---- File edition ----

void TQBOptions::fillFileEdition()
{
    edtDefaultEditor->setText(EditFiles.isEmpty() ? QString() : EditFiles[0].AppForEdition);
    lvEditors->clear();
    // Entry 0 is the default editor and has its own field, so the list starts at 1 and tree row 0
    // is EditFiles[1].
    for (int i = 1; i < EditFiles.size(); ++i)
        new QTreeWidgetItem(lvEditors, {EditFiles[i].ExtensionMask, EditFiles[i].AppForEdition});
}

void TQBOptions::addEditor()
{
    const QString masks = edtEditorMasks->text();
    const QString command = edtEditorCommand->text();
    if (masks.trimmed().isEmpty() || command.trimmed().isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBPrefsErrFillBothFields")), MB_OK | MB_ICONERROR);
        return;
    }
    const QString program = command.trimmed().left(FindCommandExeEnd(command.trimmed()) - 1).trimmed();
    // Quotes are removed only as a pair, and the length test keeps a lone quote from counting as
    // both. The 16 characters of "/opt/my app/ed" with its quotes become the 14 between them,
    // which is the path to look up. The row itself keeps the command as typed.
    const QString unquoted = program.size() > 1 && program.startsWith(u'"') && program.endsWith(u'"')
                                 ? program.mid(1, program.size() - 2)
                                 : program;
    if (!isExistingFile(unquoted)) {
        AppMessageBox(qbText(QStringLiteral("QBPrefsErrAppNotFound")), MB_OK | MB_ICONERROR);
        edtEditorCommand->setFocus();
        return;
    }
    new QTreeWidgetItem(lvEditors, {masks, command});
    edtEditorMasks->clear();
    edtEditorCommand->clear();
    changed();
}

void TQBOptions::moveEditor(int delta)
{
    QTreeWidgetItem *item = lvEditors->currentItem();
    if (!item)
        return;
    const int row = lvEditors->indexOfTopLevelItem(item);
    // The target is the row after the move, and it stays valid once the item is taken out: moving
    // row 1 of 3 down gives target 2, and inserting at 2 into the remaining two rows appends it.
    const int target = row + delta;
    if (target < 0 || target >= lvEditors->topLevelItemCount()) {
        QApplication::beep();
        return;
    }
    lvEditors->takeTopLevelItem(row);
    lvEditors->insertTopLevelItem(target, item);
    lvEditors->setCurrentItem(item);
    item->setSelected(true);
    lvEditors->setFocus();
    changed();
}

void TQBOptions::deleteEditor()
{
    QTreeWidgetItem *item = lvEditors->currentItem();
    if (!item)
        return;
    const int row = lvEditors->indexOfTopLevelItem(item);
    // Deleting a tree item also takes it out of the tree, so the count is read afterwards. The
    // next row moves up and is selected; removing row 2 of 3 leaves two, and min(2, 1) selects the
    // new last one.
    delete item;
    const int count = lvEditors->topLevelItemCount();
    if (count > 0)
        lvEditors->setCurrentItem(lvEditors->topLevelItem(std::min(row, count - 1)));
    changed();
}

void TQBOptions::editorDoubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    edtEditorMasks->setText(item->text(0));
    edtEditorCommand->setText(item->text(1));
    delete item;
    changed();
}

void TQBOptions::browseProgram(QLineEdit *edit)
{
    // The folder of the current text when it exists, else where programs live here.
    QString start = QFileInfo(edit->text().trimmed()).absolutePath();
    if (edit->text().trimmed().isEmpty() || !QFileInfo(start).isDir())
        start = QStringLiteral("/usr/bin");
    QFileDialog dialog(this, QString(), start);
    dialog.setObjectName(QStringLiteral("dlgProgram"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (runModalDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(dialog.selectedFiles().constFirst());
}

void TQBOptions::storeFileEdition()
{
    // Makes sure entry 0 exists before it is written and before begin() + 1 is used below.
    // Everything after it is rebuilt from the tree, whose row order becomes the stored order.
    if (EditFiles.isEmpty())
        EditFiles.append(TEditFile{QStringLiteral("*.*"), QString()});
    EditFiles[0].AppForEdition = edtDefaultEditor->text().trimmed();
    EditFiles.erase(EditFiles.begin() + 1, EditFiles.end());
    for (int i = 0; i < lvEditors->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvEditors->topLevelItem(i);
        EditFiles.append(TEditFile{item->text(0).trimmed(), item->text(1).trimmed()});
    }
}

// ---- Thumbnails ----

void TQBOptions::fillThumbs()
{
    tbThumbSize->setValue(ScaleTo96(ThumbnailSize));
    // Called directly because a slider already at this value emits no signal, and the label and
    // preview would otherwise keep their old contents.
    thumbSizeMoved(tbThumbSize->value());
    QRadioButton *radios[3] = {rbThumbsFirst, rbThumbsFallback, rbThumbsNever};
    if (IExtractPrior >= 0 && IExtractPrior < 3)
        radios[IExtractPrior]->setChecked(true);
    chkThumbInInfotip->setChecked(ThumbnailInInfotip);
}

void TQBOptions::thumbSizeMoved(int position)
{
    lblThumbSizeValue->setText(QString::number(position));
    pnlThumbPreview->setSide(ScaleFrom96(position));
    // The slider works in units at 96 dpi and the setting in scaled pixels, so the setting is
    // converted before comparing. A move counts as a change only outside a filling and away from
    // the stored size.
    if (m_filling == 0 && position != ScaleTo96(ThumbnailSize))
        changed();
}

void TQBOptions::storeThumbs()
{
    ThumbnailSize = ScaleFrom96(tbThumbSize->value());
    // With no button checked, as after a stored value outside 0 to 2, the setting keeps that
    // value.
    IExtractPrior = rbThumbsFallback->isChecked() ? 1 : rbThumbsNever->isChecked() ? 2 : rbThumbsFirst->isChecked() ? 0 : IExtractPrior;
    ThumbnailInInfotip = chkThumbInInfotip->isChecked();
}

// ---- Diff ----

void TQBOptions::fillDiff()
{
    cpColorMissing->setColour(ColorMissing);
    cpColorModified->setColour(ColorModified);
    chkExternalDiff->setChecked(!UseInternalDiffTool);
    // Sets the enabled state explicitly, since setChecked emits nothing when the box already has
    // that state.
    externalDiffToggled(!UseInternalDiffTool);
    edtExternalDiffTool->setText(PathOfExternalDiffTool);
    edtExternalDiffParams->setText(ParamsOfExternalDiffTool);
}

void TQBOptions::externalDiffToggled(bool checked)
{
    for (QWidget *w : std::initializer_list<QWidget *>{lblExternalDiffTool, edtExternalDiffTool, btnBrowseDiffTool,
                                                       lblExternalDiffParams, edtExternalDiffParams})
        w->setEnabled(checked);
}

void TQBOptions::storeDiff()
{
    ColorMissing = cpColorMissing->colour();
    ColorModified = cpColorModified->colour();
    UseInternalDiffTool = !chkExternalDiff->isChecked();
    PathOfExternalDiffTool = edtExternalDiffTool->text();
    ParamsOfExternalDiffTool = edtExternalDiffParams->text();
}

// ---- Viewers ----

void TQBOptions::fillViewers()
{
    cbForcedMode->clear();
    cbForcedMode->addItems(ListViewerModes);
    cbRowMode->clear();
    cbRowMode->addItems(ListViewerModes);
    if (cbForcedMode->count() > 1)
        cbForcedMode->setCurrentIndex(0);
    lvForcedModes->clear();
    if (ForcedViewModes) {
        ForcedViewModes->sort();
        for (const QString &entry : *ForcedViewModes) {
            // An entry is the masks, a bar and a mode number: "*.txt|2" gives the masks "*.txt"
            // and mode 2. The first bar divides it, an entry without one gets no row, and a mode
            // that is not a number counts as 0.
            const qsizetype bar = entry.indexOf(u'|');
            if (bar < 0)
                continue;
            bool ok = false;
            int mode = entry.mid(bar + 1).toInt(&ok);
            if (!ok)
                mode = 0;
            auto *item = new QTreeWidgetItem(lvForcedModes, {entry.left(bar), modeName(mode)});
            // The number is kept beside its displayed name; hovering, editing and storing read
            // this value and never parse the text.
            item->setData(1, Qt::UserRole, mode);
            item->setSizeHint(0, QSize(0, forcedRowHeight()));
        }
    }
    cbPdfDisplayMode->setCurrentIndex(SumatraPDFDefaultDisplayMode >= 0 && SumatraPDFDefaultDisplayMode < 7
                                          ? SumatraPDFDefaultDisplayMode
                                          : 0);
}

int TQBOptions::forcedRowHeight() const
{
    // A row holds the hover editor's mode list.
    return std::max(lvForcedModes->fontMetrics().height() + 6, cbRowMode->sizeHint().height());
}

void TQBOptions::addForcedMode()
{
    const QString masks = edtForcedMasks->text();
    if (masks.trimmed().isEmpty())
        return;
    const int mode = std::max(0, cbForcedMode->currentIndex());
    auto *item = new QTreeWidgetItem(lvForcedModes, {masks, modeName(mode)});
    item->setData(1, Qt::UserRole, mode);
    item->setSizeHint(0, QSize(0, forcedRowHeight()));
    edtForcedMasks->clear();
    changed();
}

void TQBOptions::forcedModeRowHovered(int row)
{
    m_hoveredForcedMode = row;
    if (QTreeWidgetItem *item = lvForcedModes->topLevelItem(row)) {
        // Showing the hovered row's mode must not reach the handlers of the mode list as if the
        // user had chosen it.
        const QSignalBlocker blocker(cbRowMode);
        cbRowMode->setCurrentIndex(item->data(1, Qt::UserRole).toInt());
    }
}

void TQBOptions::forcedModeDoubleClicked(QTreeWidgetItem *item)
{
    if (!item || !item->isSelected())
        return;
    edtForcedMasks->setText(item->text(0));
    cbForcedMode->setCurrentIndex(item->data(1, Qt::UserRole).toInt());
    ForcedModeEditor->hideEditor();
    delete item;
    changed();
}

void TQBOptions::pdfModeChosen(int index)
{
    SumatraPDFDefaultDisplayMode = index;
    SumatraPDFDisplayModeText = PdfDisplayModeWords(index);
}

void TQBOptions::storeViewers()
{
    const int index = cbPdfDisplayMode->currentIndex();
    SumatraPDFDefaultDisplayMode = std::max(0, index);
    SumatraPDFDisplayModeText = PdfDisplayModeWords(SumatraPDFDefaultDisplayMode);
    SetSumatraPDFSetting(QStringLiteral("DefaultDisplayMode"), SumatraPDFDisplayModeText);
    // The list may be absent, as fillViewers also allows for; it is created here and then rebuilt
    // from the rows as masks, bar and number, the form fillViewers reads.
    if (!ForcedViewModes)
        ForcedViewModes = QStringList();
    ForcedViewModes->clear();
    for (int i = 0; i < lvForcedModes->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvForcedModes->topLevelItem(i);
        ForcedViewModes->append(item->text(0) + u'|' + QString::number(item->data(1, Qt::UserRole).toInt()));
    }
}

// ---- Apply ----

void TQBOptions::rememberApplied()
{
    // The state undoUnapplied returns to, covering just what takes effect before Apply. Settings
    // that the store methods write need no copy, as they change only on Apply.
    m_appliedLanguage = TextCatalogue::instance().languageId();
    m_appliedSkin = SkinManager().CurrentSkinName();
    m_appliedFileColors = FileColors;
    for (auto it = m_appliedActions.begin(); it != m_appliedActions.end(); ++it)
        it.value() = it.key()->isChecked();
}

void TQBOptions::undoUnapplied()
{
    // Triggering a checkable action flips it, so only those whose state differs from the baseline
    // are triggered.
    for (auto it = m_appliedActions.cbegin(); it != m_appliedActions.cend(); ++it)
        if (it.key()->isChecked() != it.value())
            it.key()->trigger();
    if (TextCatalogue::instance().languageId() != m_appliedLanguage)
        TextCatalogue::instance().setLanguage(m_appliedLanguage, LanguageFolder);
    if (SkinManager().CurrentSkinName() != m_appliedSkin)
        SkinManager().SetSkin(m_appliedSkin);
    // The lists are refreshed only if the rules really differ, because the edits had already
    // changed the live rules.
    if (FileColors != m_appliedFileColors) {
        FileColors = m_appliedFileColors;
        if (CallBackRefreshLists)
            CallBackRefreshLists();
    }
}

bool TQBOptions::Apply()
{
    // Comes first because it is the only step that can refuse: returning here leaves the other
    // pages unstored, calls no callback and writes no file.
    if (bAffichage && !storeGeneral())
        return false;
    if (bExplorateurs)
        storeExploration();
    if (bCouleurs)
        storeColors();
    if (bFichiersCouleurs)
        storeFileColors();
    if (bFileEdit)
        storeFileEdition();
    if (bVignettes)
        storeThumbs();
    if (bComparateur)
        storeDiff();
    if (bVisionneuses)
        storeViewers();
    if (CallBackApplySettings)
        CallBackApplySettings();
    if (CallBackRefreshLists)
        CallBackRefreshLists();
    QString error;
    // Runs after the stores and callbacks. A failure is shown with its reason, but the new
    // settings remain in force for this run and the method still returns true.
    if (!SaveSettings(IniFilePath, &error))
        AppMessageBox(qbText(QStringLiteral("QBPrefsErrSaveSettings")).replace(QLatin1String("%s"), error),
                      MB_OK | MB_ICONERROR);
    btnApply->setEnabled(false);
    rememberApplied();
    // Left to the end so that the settings are written before the program is started again.
    // Without a callback from the main window, the restart is requested for when the process
    // exits.
    if (m_restartAccepted) {
        if (CallBackRestartApplication)
            CallBackRestartApplication();
        else
            RequestRestartAfterExit();
    }
    return true;
}

} // namespace qb
