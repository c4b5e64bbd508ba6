// SPDX-License-Identifier: GPL-3.0-or-later
// The archive-creation dialog (see frmDoArchive.h).
//
// What each user action rebuilds, in this order:
//   format changed         levels (methods, dictionaries, word sizes), solid blocks, threads,
//                          enables, output name, encryption modes
//   level changed          methods (dictionaries, word sizes), solid blocks, threads, SFX box,
//                          output name
//   method changed         dictionaries, word sizes, solid blocks, threads, SFX box, output name
//   dictionary, word size  solid blocks
//   SFX box clicked        methods, output name, split list
//   TAR box clicked        output name
//   per-item box clicked   name mask ("*.*", or the grouped name + ".*"), output name
//   reveal box clicked     password shown in clear and confirmation off, or both masked
#include "fileops/frmDoArchive.h"

#include "fileops/ArchiveOptionRules.h"
#include "models/uNonWinFS.h"

#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "fileops/ArchiveDialogParts.h"
#include "fileops/RecentDestinations.h"
#include "fileops/frmUnArchive.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb
{

using namespace arcrules;

namespace
{
// Runs the modal dialog that asks how to create an archive and turns its choices into a
// TCompressionInfo. One form instance is reused: AskCreateArchive() puts the request into it,
// showing it reloads the settings and rebuilds the lists, and OK checks the input, fills the
// record and closes. The lists depend on one another, from the format through level, method and
// dictionary to the solid block size, so they are refilled in that order. While they are, the
// shared counter m_rebuilding keeps the combo box handlers quiet. The numbers behind some of the
// rows live in lists parallel to the combo boxes.
const CatalogueTexts frmDoArchiveTexts{
    {"QBArcConfirmTARBeforeCompress",
     "You chose to archive more than one file or a folder in %s format.\r\nThis format supports only one file per "
     "archive.\r\nDo you want to create a TAR archive beforehand?"},
    {"QBArcPasswordsDoNotMatch", "The two passwords do not match. Please confirm the password again."},
    {"QBArcErrPWCharSetZip",
     "Password for ZIP encryption can only contain non-accented latin characters, numbers and some printable symbols"},
    {"QBArcErrPWTooLong", "The password is too long! The maximum is 99 characters."},
    {"QBArcErrVolume", "The Volumes setting is not correct or not supported."},
};

// Loading, pushing and storing share this limit, so a 51st folder drops the oldest one.
constexpr int MaxRecentArchives = 50;
const QString ParamsSection = QStringLiteral("RecentArcParams");

// Counts nested rebuilds, during which the combo boxes' change signals are the program's own.
class RebuildGuard
{
public:
    // A counter and not a flag, because guarded methods call one another: SetLevels() takes the
    // depth to 1, SetMethods() inside it to 2, SetDictionarySizes() to 3. Leaving an inner one
    // must not let signals through while an outer one is still filling lists.
    explicit RebuildGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~RebuildGuard() { --m_depth; }

private:
    int &m_depth;
};

// Replaces the rows of a combo box and, when `values` is given, the numbers that belong to them,
// so that a row index is valid in both. Call it under a RebuildGuard: clearing, adding and
// selecting all emit change signals, and a handler run in between would meet new rows with old
// values.
void fill(QComboBox *combo, const TChoices &choices, QList<quint64> *values = nullptr)
{
    combo->clear();
    combo->addItems(choices.texts);
    combo->setCurrentIndex(choices.selected);
    if (values)
        *values = choices.values;
}

// The selected row of a list that must offer a choice: -1 when it has fewer than two entries.
int choiceRow(const QComboBox *combo)
{
    // A list with a single entry has current index 0 but still answers -1, so the record then gets
    // the default instead of that entry's value.
    return combo->count() < 2 ? -1 : combo->currentIndex();
}

QLabel *labelFor(QWidget *field, const char *name, const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // The buddy makes the "&" shortcut in the label's text move the focus to the field.
    label->setBuddy(field);
    return label;
}

QComboBox *listCombo(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

QComboBox *editCombo(const char *name, QWidget *parent)
{
    QComboBox *combo = listCombo(name, parent);
    combo->setEditable(true);
    // Enter in the edit must not append the typed text as a row: fillRecord() derives the split
    // preset from the row number.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// Enables a field together with its label, which buildForm() stored in the field's "qbLabel"
// property. A field without that property is switched alone.
void setEnabledWith(QWidget *field, bool on)
{
    field->setEnabled(on);
    if (QWidget *label = field->property("qbLabel").value<QWidget *>())
        label->setEnabled(on);
}

} // namespace

TformCreateArchive::TformCreateArchive(QWidget *parent)
    : QDialog(parent), FCompressionInfo(std::make_unique<TCompressionInfo>())
{
    setObjectName(QStringLiteral("formCreateArchive"));
    // The form works on its own copy of the path. When the copy is empty, loadSettings() uses the
    // defaults and saveSettings() writes nothing.
    IniFilePath = qb::IniFilePath;
    buildForm();
    TextCatalogue::instance().translateForm(this);
    // Comes last, since it fills widgets that buildForm() has created. Their signals are already
    // connected by then, which is why the filling is guarded.
    FormCreate();
}

TformCreateArchive::~TformCreateArchive()
{
    // Undoes the completion that FormShow() attached to the edit, while the edit still exists.
    RemoveEditAutoComplete(SpTBXBEPathAndHist);
}

// Creates the widgets, lays them out and connects them. The format and split lists are filled by
// FormCreate(), the dependent ones by the Set... methods.
void TformCreateArchive::buildForm()
{
    setWindowTitle(QStringLiteral("Archive creation"));
    resize(DPIScaled(470), DPIScaled(640));
    auto *layout = new QVBoxLayout(this);

    auto *main = new QGridLayout;
    int row = 0;
    // Adds one labelled row to the top grid. With `fieldLayout`, the cell takes that layout, so
    // that the buttons can sit beside the field, while the label still belongs to `field` itself.
    auto addRow = [&](QWidget *field, const char *labelName, const char *text, QLayout *fieldLayout = nullptr) {
        QLabel *label = labelFor(field, labelName, text, this);
        field->setProperty("qbLabel", QVariant::fromValue<QWidget *>(label));
        main->addWidget(label, row, 0);
        if (fieldLayout)
            main->addLayout(fieldLayout, row, 1);
        else
            main->addWidget(field, row, 1);
        ++row;
    };
    cboArcFormat = listCombo("cboArcFormat", this);
    addRow(cboArcFormat, "lblArcFormat", "Arc&hive format");
    SpTBXBEPathAndHist = new QLineEdit(this);
    SpTBXBEPathAndHist->setObjectName(QStringLiteral("SpTBXBEPathAndHist"));
    btnRecent = archivedlg::makeRecentButton(this);
    btnBrowse = archivedlg::makeBrowseButton(this);
    auto *destRow = new QHBoxLayout;
    destRow->addWidget(SpTBXBEPathAndHist, 1);
    destRow->addWidget(btnRecent);
    destRow->addWidget(btnBrowse);
    addRow(SpTBXBEPathAndHist, "lblDestination", "&Destination path", destRow);
    cboOutArcMask = editCombo("cboOutArcMask", this);
    addRow(cboOutArcMask, "lblOutArcMask", "&Filename of the archive to create");
    cboFileFilter = editCombo("cboFileFilter", this);
    addRow(cboFileFilter, "lblFileFilter", "Mas&k of files to archives");
    main->setColumnStretch(1, 1);
    layout->addLayout(main);

    auto *boxes = new QHBoxLayout;
    chkCreateSFX = new QCheckBox(QStringLiteral("Create an SF&X"), this);
    chkCreateSFX->setObjectName(QStringLiteral("chkCreateSFX"));
    ChkOneArcByItemToHandle = new QCheckBox(QStringLiteral("Create one archive &per item"), this);
    ChkOneArcByItemToHandle->setObjectName(QStringLiteral("ChkOneArcByItemToHandle"));
    chkCreateTarFirst = new QCheckBox(QStringLiteral("C&reate a TAR before"), this);
    chkCreateTarFirst->setObjectName(QStringLiteral("chkCreateTarFirst"));
    boxes->addWidget(chkCreateSFX);
    boxes->addWidget(ChkOneArcByItemToHandle);
    boxes->addWidget(chkCreateTarFirst);
    boxes->addStretch();
    layout->addLayout(boxes);

    sbOptions = new QScrollArea(this);
    sbOptions->setObjectName(QStringLiteral("sbOptions"));
    sbOptions->setWidgetResizable(true);
    sbOptions->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(sbOptions);
    inner->setObjectName(QStringLiteral("pnlOptions"));
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    auto makeRollPanel = [&](const char *name, const char *caption) {
        auto *rp = new TRollPanel(inner);
        rp->setObjectName(QString::fromLatin1(name));
        rp->SetHeaderCaption(QString::fromUtf8(caption));
        rp->FollowSkin();
        auto *grid = new QGridLayout(rp);
        // The top margin includes the header's height, otherwise the first row would lie under the
        // caption.
        grid->setContentsMargins(DPIScaled(6), rp->HeaderHeight() + DPIScaled(4), DPIScaled(6), DPIScaled(4));
        grid->setColumnStretch(1, 1);
        innerLayout->addWidget(rp);
        return rp;
    };
    auto addPanelRow = [](TRollPanel *rp, QWidget *field, const char *labelName, const char *text,
                          QWidget *beside = nullptr) {
        auto *grid = static_cast<QGridLayout *>(rp->layout());
        // Asked anew for each row, so a widget added directly to the grid, as ChkShowPwd is below,
        // pushes the next labelled row down instead of sharing its cell.
        const int r = grid->rowCount();
        QLabel *label = labelFor(field, labelName, text, rp);
        field->setProperty("qbLabel", QVariant::fromValue<QWidget *>(label));
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
        if (beside)
            grid->addWidget(beside, r, 2);
    };

    rpAdvanced = makeRollPanel("rpAdvanced", "Advanced options");
    cboCompressionLvl = listCombo("cboCompressionLvl", rpAdvanced);
    addPanelRow(rpAdvanced, cboCompressionLvl, "lblCompressionLvl", "Compression &level");
    cboCompressionMethod = listCombo("cboCompressionMethod", rpAdvanced);
    addPanelRow(rpAdvanced, cboCompressionMethod, "lblCompressionMethod", "Compression &method");
    cboDictionarySize = listCombo("cboDictionarySize", rpAdvanced);
    addPanelRow(rpAdvanced, cboDictionarySize, "lblDictionarySize", "Dictionary si&ze");
    cboWordSize = listCombo("cboWordSize", rpAdvanced);
    addPanelRow(rpAdvanced, cboWordSize, "lblWordSize", "W&ord size");
    cboSolidBlockSize = listCombo("cboSolidBlockSize", rpAdvanced);
    addPanelRow(rpAdvanced, cboSolidBlockSize, "lblSolidBlockSize", "Solid &block size");
    cboNbrCPUThread = listCombo("cboNbrCPUThread", rpAdvanced);
    lblNbrCPU = new QLabel(rpAdvanced);
    lblNbrCPU->setObjectName(QStringLiteral("lblNbrCPU"));
    addPanelRow(rpAdvanced, cboNbrCPUThread, "lblNbrCPUThread", "Number of CPU &thread", lblNbrCPU);
    cboSplitVolumeSize = editCombo("cboSplitVolumeSize", rpAdvanced);
    addPanelRow(rpAdvanced, cboSplitVolumeSize, "lblSplitVolumeSize", "Split siz&e");

    rpSecurity = makeRollPanel("rpSecurity", "Security");
    edPwdOri = new QLineEdit(rpSecurity);
    edPwdOri->setObjectName(QStringLiteral("edPwdOri"));
    edPwdOri->setEchoMode(QLineEdit::Password);
    addPanelRow(rpSecurity, edPwdOri, "lblPwdOri", "Pass&word of the archive");
    edConfirmPwd = new QLineEdit(rpSecurity);
    edConfirmPwd->setObjectName(QStringLiteral("edConfirmPwd"));
    edConfirmPwd->setEchoMode(QLineEdit::Password);
    addPanelRow(rpSecurity, edConfirmPwd, "lblConfirmPwd", "Confirm p&assword");
    ChkShowPwd = new QCheckBox(QStringLiteral("Show password"), rpSecurity);
    ChkShowPwd->setObjectName(QStringLiteral("ChkShowPwd"));
    auto *secGrid = static_cast<QGridLayout *>(rpSecurity->layout());
    secGrid->addWidget(ChkShowPwd, secGrid->rowCount(), 1);
    cboEncryptionFormat = listCombo("cboEncryptionFormat", rpSecurity);
    addPanelRow(rpSecurity, cboEncryptionFormat, "lblEncryptionFormat", "Encr&yption mode");
    chkEncryptNames = new QCheckBox(QStringLiteral("Encrypt &item names"), rpSecurity);
    chkEncryptNames->setObjectName(QStringLiteral("chkEncryptNames"));
    secGrid->addWidget(chkEncryptNames, secGrid->rowCount(), 1);
    innerLayout->addStretch();
    sbOptions->setWidget(inner);
    layout->addWidget(sbOptions, 1);

    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setToolTip(QStringLiteral("Apply the settings and close this dialog box"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setToolTip(QStringLiteral("Cancel action, discard settings and close this dialog box"));
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    FormEditPathList = new TMyFormSpComboList(this);
    // The row of the popup is used as an index into m_recent, the list showRecentList() hands to
    // it, so m_recent must not change while the popup is open. A row outside the list is ignored.
    FormEditPathList->OnSelectItem = [this] {
        const int i = FormEditPathList->ItemIndex();
        FormEditPathList->hide();
        if (i >= 0 && i < m_recent.size())
            SpTBXBEPathAndHist->setText(m_recent.at(i));
    };

    // Wraps a handler so that it runs only for a change made by the user, that is at depth 0. The
    // handlers then take a guard themselves, so the lists they refill do not set off further
    // handlers.
    auto onUser = [this](auto step) {
        return [this, step] {
            if (m_rebuilding == 0)
                step();
        };
    };
    connect(cboArcFormat, &QComboBox::currentIndexChanged, this, onUser([this] {
        RebuildGuard guard(m_rebuilding);
        // First, because it also refills methods, dictionaries and word sizes, and the steps after
        // it read the rows selected there.
        SetLevels();
        SetSolidBlockSizes();
        SetThreadCounts();
        SetEnables();
        // After SetEnables(), because the name depends on tarOn(), which ignores a disabled TAR
        // box. Changing to "Tar" with the box ticked would otherwise build the name as if a TAR
        // still came first.
        updateOutputName();
        SetEncryptionModes();
    }));
    connect(cboCompressionLvl, &QComboBox::currentIndexChanged, this, onUser([this] {
        RebuildGuard guard(m_rebuilding);
        SetMethods();
        SetSolidBlockSizes();
        SetThreadCounts();
        SetSfxEnabled();
        updateOutputName();
    }));
    connect(cboCompressionMethod, &QComboBox::currentIndexChanged, this, onUser([this] {
        RebuildGuard guard(m_rebuilding);
        SetDictionarySizes();
        SetWordSizes();
        SetSolidBlockSizes();
        // The thread choices are worked out from the selected method as well as from the format,
        // so a new method needs a new list.
        SetThreadCounts();
        SetSfxEnabled();
        updateOutputName();
    }));
    for (QComboBox *c : {cboDictionarySize, cboWordSize})
        connect(c, &QComboBox::currentIndexChanged, this, onUser([this] {
            RebuildGuard guard(m_rebuilding);
            SetSolidBlockSizes();
        }));
    // The check boxes use clicked(), which setChecked() does not emit. Code that ticks or clears a
    // box must therefore do the follow-up work itself, as btnOKClick() does for the TAR box.
    connect(chkCreateSFX, &QCheckBox::clicked, this, [this] {
        RebuildGuard guard(m_rebuilding);
        // The list of methods differs with sfxOn(), so it is refilled before the name is rebuilt.
        SetMethods();
        updateOutputName();
        SetSplitEnabled();
    });
    connect(chkCreateTarFirst, &QCheckBox::clicked, this, [this] { updateOutputName(); });
    connect(ChkOneArcByItemToHandle, &QCheckBox::clicked, this, [this](bool on) {
        // With a GroupedNameBody of "docs", clearing the box gives the mask "docs.*", from which
        // the output name is then built. Ticking it gives "*.*" again.
        FDstFilenameMask = on ? QStringLiteral("*.*") : GroupedNameBody + QStringLiteral(".*");
        updateOutputName();
    });
    connect(ChkShowPwd, &QCheckBox::clicked, this, [this](bool on) {
        edPwdOri->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        edConfirmPwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        // A password in plain sight needs no second typing, so the confirmation is emptied and
        // disabled. Hiding the password enables it again, still empty, if the format encrypts.
        if (on)
            edConfirmPwd->clear();
        setEnabledWith(edConfirmPwd, !on && currentFormat().Encrypt);
    });
    connect(SpTBXBEPathAndHist, &QLineEdit::textChanged, SpTBXBEPathAndHist, &QLineEdit::setToolTip);
    connect(btnRecent, &QToolButton::clicked, this, &TformCreateArchive::showRecentList);
    connect(btnBrowse, &QToolButton::clicked, this, &TformCreateArchive::browseForDestination);
    connect(btnOK, &QPushButton::clicked, this, &TformCreateArchive::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { archivedlg::openHelp(); });
}

void TformCreateArchive::FormCreate()
{
    archivedlg::applyGuiFont(this);
    {
        // The first item added to an empty combo box becomes current and emits a change. Without
        // the guard the format handler would run before the settings are loaded.
        RebuildGuard guard(m_rebuilding);
        for (const TFormatInfo &f : FormatTable())
            cboArcFormat->addItem(f.Name);
        // The entry for no split must stay at row 0, with the presets following in table order,
        // because fillRecord() and SetSplitEnabled() rely on these positions.
        cboSplitVolumeSize->addItem(NoSplitText());
        for (const TSplitPreset &p : SplitPresets())
            cboSplitVolumeSize->addItem(p.text);
        cboSplitVolumeSize->setCurrentIndex(0);
    }
    loadSettings();
    rebuildAll();
}

// Runs at creation and again from FormShow(), so a reused form drops a format choice that was
// cancelled and picks up recent folders stored by another dialog in the meantime.
void TformCreateArchive::loadSettings()
{
    const IniDocument ini = IniFilePath.isEmpty() ? IniDocument() : IniDocument(IniFilePath);
    m_recent = LoadRecentDestinations(ini, MaxRecentArchives);
    FLastLevelUsed = ini.readInteger(ParamsSection, QStringLiteral("LastLevel"), 5);
    const int format = ini.readInteger(ParamsSection, QStringLiteral("LastFormat"), 0);
    RebuildGuard guard(m_rebuilding);
    // A stored number that matches no format falls back to row 0. FLastArcFormatUsed then takes
    // the row really selected, so the bad number is not written back.
    cboArcFormat->setCurrentIndex(FormatAt(format) ? format : 0);
    FLastArcFormatUsed = cboArcFormat->currentIndex();
    if (!IniFilePath.isEmpty())
        m_ownSettings.start(IniFilePath, ini, [this](IniDocument &doc) { writeOwnSettings(doc); });
}

void TformCreateArchive::saveSettings()
{
    if (!IniFilePath.isEmpty())
        archivedlg::saveSettingsFile(IniFilePath, m_ownSettings,
                                     [this](IniDocument &ini) { writeOwnSettings(ini); });
}

// Writes the values this dialog owns. Loading and saving both hand over this one function, so a
// new setting needs its write added only here, and its read in loadSettings().
void TformCreateArchive::writeOwnSettings(IniDocument &ini) const
{
    StoreRecentDestinations(ini, m_recent, MaxRecentArchives);
    ini.writeInteger(ParamsSection, QStringLiteral("LastFormat"), FLastArcFormatUsed);
    ini.writeInteger(ParamsSection, QStringLiteral("LastLevel"), FLastLevelUsed);
}

// The creation's list building, also run at each show so that the output name follows the mask.
void TformCreateArchive::rebuildAll()
{
    RebuildGuard guard(m_rebuilding);
    SetLevels();
    SetSolidBlockSizes();
    SetThreadCounts();
    SetEnables();
    // SetLevels() has already listed the methods, but sfxOn() also depends on whether the SFX box
    // is enabled, which SetEnables() has only now brought up to date. The methods are therefore
    // listed once more.
    SetMethods();
    updateOutputName();
    SetSplitEnabled();
    SetEncryptionModes();
}

void TformCreateArchive::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TformCreateArchive::FormShow()
{
    archivedlg::applyGuiFont(this);
    for (TRollPanel *rp : {rpAdvanced, rpSecurity}) {
        // Measured after the font has been applied, since the size hint of the rows depends on it.
        // Only a panel that is expanded now is resized at once.
        rp->ExpandedHeigth = rp->layout()->sizeHint().height();
        if (rp->RollState() == rsExpanded)
            rp->setFixedHeight(rp->ExpandedHeigth);
    }
    loadSettings();
    rebuildAll();
    ChkOneArcByItemToHandle->setEnabled(FEnableOneArcByItem);
    // Does not emit clicked(), so the name mask given by the request stays in force.
    ChkOneArcByItemToHandle->setChecked(false);
    // The form outlives each use, so the passwords and the reveal box are reset here and nothing
    // typed for an earlier archive shows up again.
    edPwdOri->clear();
    edConfirmPwd->clear();
    ChkShowPwd->setChecked(false);
    edPwdOri->setEchoMode(QLineEdit::Password);
    edConfirmPwd->setEchoMode(QLineEdit::Password);
    // Needed although rebuildAll() has already set the enables: at that point ChkShowPwd could
    // still be ticked from the last use, which leaves the confirmation disabled.
    setEnabledWith(edConfirmPwd, currentFormat().Encrypt);
    // Completion starts from the caller's folder. The current folder of the process serves only
    // when none was given.
    SetEditAutoComplete(SpTBXBEPathAndHist, true,
                        CurrentDirectory.isEmpty() ? QDir::currentPath() : CurrentDirectory);
    ApplyThemeToControlTree(this);
    SpTBXBEPathAndHist->setFocus();
}

// Reads the edit and not FDstPath, so it follows what the user types. Filter() does the same with
// its combo box.
QString TformCreateArchive::DstPath() const
{
    return SpTBXBEPathAndHist->text();
}

void TformCreateArchive::setDstPath(const QString &path)
{
    FDstPath = path;
    SpTBXBEPathAndHist->setText(path);
}

QString TformCreateArchive::Filter() const
{
    return cboFileFilter->currentText();
}

void TformCreateArchive::setFilter(const QString &filter)
{
    FFilter = filter;
    cboFileFilter->setEditText(filter);
}

void TformCreateArchive::setDstFilenameMask(const QString &mask)
{
    FDstFilenameMask = mask;
    updateOutputName();
}

// Falls back to the first format when FormatAt() finds none for the current row, so callers get a
// valid reference without a null check. The format table must not be empty.
const TFormatInfo &TformCreateArchive::currentFormat() const
{
    const TFormatInfo *f = FormatAt(cboArcFormat->currentIndex());
    return f ? *f : FormatTable().first();
}

// The method is identified by the text of its row, not by the row number, because the rows change
// with the format and the SFX box. With no row selected the answer is -1, and selectedLevel()
// follows the same pattern.
int TformCreateArchive::selectedMethod() const
{
    return cboCompressionMethod->currentIndex() < 0 ? -1 : MethodIDFromName(cboCompressionMethod->currentText());
}

int TformCreateArchive::selectedLevel() const
{
    return cboCompressionLvl->currentIndex() < 0 ? -1 : LevelFromText(cboCompressionLvl->currentText());
}

// A check box counts as checked only while it is enabled; the SFX box also only for a format
// that makes one (a format change lists the new format's methods before the box follows it).
bool TformCreateArchive::sfxOn() const
{
    return currentFormat().SFX && chkCreateSFX->isEnabled() && chkCreateSFX->isChecked();
}

// Clears the password in both edits and in the stored record. Call it only once the record has
// been copied out.
void TformCreateArchive::forgetPassword()
{
    edPwdOri->clear();
    edConfirmPwd->clear();
    FCompressionInfo->secPassWord.clear();
}

bool TformCreateArchive::tarOn() const
{
    // The tick survives while the box is disabled, so it counts again when the user goes back from
    // "Tar" to another format.
    return chkCreateTarFirst->isEnabled() && chkCreateTarFirst->isChecked();
}

// Selects from FLastLevelUsed, which holds the level from the settings or the last OK. A format
// change therefore does not carry over a level the user has merely picked in the list.
void TformCreateArchive::SetLevels()
{
    RebuildGuard guard(m_rebuilding);
    FLastLevelUsed = RememberedLevel(FLastLevelUsed);
    fill(cboCompressionLvl, Levels(currentFormat(), FLastLevelUsed));
    SetMethods();
}

// Also refills dictionaries and word sizes, which depend on the method selected here. Solid block
// sizes and thread counts are left to the caller.
void TformCreateArchive::SetMethods()
{
    RebuildGuard guard(m_rebuilding);
    fill(cboCompressionMethod, Methods(currentFormat(), sfxOn()));
    SetDictionarySizes();
    SetWordSizes();
}

void TformCreateArchive::SetDictionarySizes()
{
    RebuildGuard guard(m_rebuilding);
    fill(cboDictionarySize, DictionarySizes(selectedMethod(), selectedLevel()), &ArrDictionarySizes);
}

void TformCreateArchive::SetWordSizes()
{
    RebuildGuard guard(m_rebuilding);
    fill(cboWordSize, WordSizes(selectedMethod(), selectedLevel()), &ArrOrderWordSize);
}

void TformCreateArchive::SetSolidBlockSizes()
{
    RebuildGuard guard(m_rebuilding);
    // Must follow SetDictionarySizes(), whose selected value is read here. When the dictionary
    // list offers no real choice, with one entry or none, the rule gets -1 as the size.
    const int dictRow = choiceRow(cboDictionarySize);
    const qint64 dictionary = dictRow >= 0 ? qint64(ArrDictionarySizes.value(dictRow)) : -1;
    fill(cboSolidBlockSize, SolidBlockSizes(currentFormat(), selectedLevel(), dictionary), &ArrSolidBlockSize);
    if (!cboSolidBlockSize->isEnabled())
        cboSolidBlockSize->setCurrentIndex(-1);
}

void TformCreateArchive::SetThreadCounts()
{
    RebuildGuard guard(m_rebuilding);
    // A positive ProcessorCount replaces the number Qt reports. With ProcessorCount at 0 and an
    // idealThreadCount() of 8, the label reads "/ 8" and the choices are worked out for 8.
    const int cpus = ProcessorCount > 0 ? ProcessorCount : QThread::idealThreadCount();
    lblNbrCPU->setText(QStringLiteral("/ ") + QString::number(cpus));
    fill(cboNbrCPUThread, ThreadCounts(currentFormat(), selectedMethod(), cpus), &ArrNumThreads);
    if (!cboNbrCPUThread->isEnabled())
        cboNbrCPUThread->setCurrentIndex(-1);
}

// Switches the controls to what the current format can do. It enables and disables but fills no
// list, so the callers run it together with the methods that do.
void TformCreateArchive::SetEnables()
{
    RebuildGuard guard(m_rebuilding);
    const TFormatInfo &f = currentFormat();
    setEnabledWith(cboSolidBlockSize, f.Solid);
    if (!f.Solid)
        cboSolidBlockSize->setCurrentIndex(-1);
    setEnabledWith(cboNbrCPUThread, f.MultiThread);
    if (!f.MultiThread)
        cboNbrCPUThread->setCurrentIndex(-1);
    SetSfxEnabled();
    // After SetSfxEnabled(), because the split list depends on sfxOn(), which reads the state of
    // the SFX box.
    SetSplitEnabled();
    // A "Tar" archive needs no TAR made beforehand.
    chkCreateTarFirst->setEnabled(f.Name != QLatin1String("Tar"));
    setEnabledWith(edPwdOri, f.Encrypt);
    setEnabledWith(edConfirmPwd, f.Encrypt && !ChkShowPwd->isChecked());
    ChkShowPwd->setEnabled(f.Encrypt);
    setEnabledWith(cboEncryptionFormat, f.Encrypt);
    // A password typed for one format is dropped on changing to a format without encryption, and
    // is not there on changing back.
    if (!f.Encrypt) {
        edPwdOri->clear();
        edConfirmPwd->clear();
    }
    chkEncryptNames->setEnabled(f.EncryptFileNames);
}

void TformCreateArchive::SetSfxEnabled()
{
    const TFormatInfo &f = currentFormat();
    // Only a format without SFX support removes the tick. When just the method rules SFX out, the
    // box is disabled but keeps its tick, so choosing a suitable method brings the choice back.
    if (!f.SFX)
        chkCreateSFX->setChecked(false);
    chkCreateSFX->setEnabled(SfxAllowed(f, selectedMethod()));
}

// A self-extracting archive is not split: the list is disabled and put back to row 0, the entry
// for no split, which fillRecord() reads as such.
void TformCreateArchive::SetSplitEnabled()
{
    const bool on = !sfxOn();
    setEnabledWith(cboSplitVolumeSize, on);
    if (!on)
        cboSplitVolumeSize->setCurrentIndex(0);
}

void TformCreateArchive::SetEncryptionModes()
{
    RebuildGuard guard(m_rebuilding);
    fill(cboEncryptionFormat, EncryptionModes(currentFormat()));
}

QString TformCreateArchive::BuildOutputName() const
{
    // The qualified name is required: inside the class, the member of the same name hides the free
    // function.
    return arcrules::BuildOutputName(currentFormat(), FDstFilenameMask, tarOn());
}

// Replaces whatever stands in the name field, so a name typed by hand lasts until the next change
// that rebuilds it, such as another format or method.
void TformCreateArchive::updateOutputName()
{
    cboOutArcMask->setEditText(BuildOutputName());
}

void TformCreateArchive::showRecentList()
{
    archivedlg::popUpRecentList(*FormEditPathList, *SpTBXBEPathAndHist, m_recent);
}

void TformCreateArchive::browseForDestination()
{
    // `folder` goes in as the typed text and comes back as the chosen folder. When the answer is
    // false the edit is left alone.
    QString folder = SpTBXBEPathAndHist->text();
    if (archivedlg::browseForFolder(this, folder))
        SpTBXBEPathAndHist->setText(folder);
}

// Works through the TAR question, the password, the record and the destination folder, in that
// order. Any failure returns with the dialog still open. The folder is made last, so that a bad
// password or volume size leaves no new folder behind.
void TformCreateArchive::btnOKClick()
{
    const TFormatInfo &f = currentFormat();
    if (NeedsTarQuestion(f, chkCreateTarFirst->isEnabled(), chkCreateTarFirst->isChecked(), ForMultipleItems,
                         ChkOneArcByItemToHandle->isEnabled() && ChkOneArcByItemToHandle->isChecked(),
                         ForAtLeastOneFolder)) {
        // The catalogue text holds "%s" where the name of the format goes.
        const QString question = qbText(QStringLiteral("QBArcConfirmTARBeforeCompress")).replace(QLatin1String("%s"), f.Name);
        if (AppMessageBox(question, MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        chkCreateTarFirst->setChecked(true);
        // setChecked() does not run the box's click handler, so the name is rebuilt here, before
        // fillRecord() reads it.
        updateOutputName();
    }
    FLastArcFormatUsed = cboArcFormat->currentIndex();
    FLastLevelUsed = LevelFromText(cboCompressionLvl->currentText());

    // An empty password means no encryption, so nothing is checked then, not even the
    // confirmation.
    if (edPwdOri->isEnabled() && !edPwdOri->text().isEmpty()) {
        const TPasswordProblem problem = CheckPassword(f, edPwdOri->text(), edConfirmPwd->text(),
                                                       ChkShowPwd->isChecked(), cboEncryptionFormat->currentText());
        if (problem != TPasswordProblem::None) {
            const char *key = problem == TPasswordProblem::Mismatch     ? "QBArcPasswordsDoNotMatch"
                              : problem == TPasswordProblem::ZipCharSet ? "QBArcErrPWCharSetZip"
                                                                        : "QBArcErrPWTooLong";
            AppMessageBox(qbText(QString::fromLatin1(key)), MB_ICONERROR);
            // A mismatch sends the user to the confirmation, the other problems to the password
            // itself. The text is selected so that typing replaces it.
            QLineEdit *edit = problem == TPasswordProblem::Mismatch ? edConfirmPwd : edPwdOri;
            edit->selectAll();
            edit->setFocus();
            return;
        }
    }
    if (!fillRecord())
        return;
    const QString typed = SpTBXBEPathAndHist->text();
    if (!archivedlg::makeDestination(ResolveDestination(typed, CurrentDirectory))) {
        AppMessageBox(qbText(QStringLiteral("QBErrDestPathCannotCreate")), MB_ICONERROR);
        SpTBXBEPathAndHist->setFocus();
        return;
    }
    // The folder is remembered as typed, not as resolved, and a blank one is not remembered.
    // done() writes the list to the settings.
    if (!typed.trimmed().isEmpty())
        PushRecentDestination(m_recent, typed, MaxRecentArchives);
    accept();
}

// The record from the dialog's state; false (with the message shown) when the typed volume
// sizes cannot be read.
bool TformCreateArchive::fillRecord()
{
    const TFormatInfo &f = currentFormat();
    // Filled as a local record and copied to FCompressionInfo only at the end, so a failure on the
    // way leaves the earlier record unchanged.
    TCompressionInfo ci;
    // The destination is absolute: the back-end runs in this process, whose current folder is
    // not the pane's.
    QString folder = ResolveDestination(SpTBXBEPathAndHist->text(), CurrentDirectory);
    // Mask and folder are joined as plain text: "/home/docs" and "a.zip" need the slash to become
    // "/home/docs/a.zip", while "/" already ends with one.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    ci.DestMask = folder + cboOutArcMask->currentText().trimmed();
    ci.Filter = cboFileFilter->currentText();
    ci.OneArcByItem = ChkOneArcByItemToHandle->isEnabled() && ChkOneArcByItemToHandle->isChecked();
    ci.ArcFormat = f.ArcType;
    ci.ArcType = nwtARCQBX;
    ci.ArcPrecedeByTar = tarOn();
    ci.CreateSFX = sfxOn();
    // Encryption is not a separate choice: it is on exactly when the password field is enabled and
    // not empty.
    ci.secEncrypt = edPwdOri->isEnabled() && !edPwdOri->text().isEmpty();
    ci.secPassWord = ci.secEncrypt ? edPwdOri->text() : QString();
    QStringList modes;
    for (int i = 0; i < cboEncryptionFormat->count(); ++i)
        modes << cboEncryptionFormat->itemText(i);
    ci.secEncryptMode = EncryptModeForRecord(modes, cboEncryptionFormat->currentIndex());
    ci.secEncryptHeaderAllowed = chkEncryptNames->isEnabled();
    ci.secEncryptHeaderNames = chkEncryptNames->isEnabled() && chkEncryptNames->isChecked();

    // Takes the number behind the selected row. CompressionDefault stands in when the list offers
    // fewer than two entries, has no row selected, or has no value for the row.
    auto pick = [](const QComboBox *combo, const QList<quint64> &values) {
        const int row = choiceRow(combo);
        return row >= 0 && row < values.size() ? quint32(values.at(row)) : CompressionDefault;
    };
    const int levelRow = choiceRow(cboCompressionLvl);
    // Level and method have no list of values beside their combo box, so their numbers are read
    // from the text of the row.
    ci.optComprLvl = levelRow >= 0 ? quint32(LevelFromText(cboCompressionLvl->currentText())) : CompressionDefault;
    const int methodRow = choiceRow(cboCompressionMethod);
    ci.optComprMthd = methodRow >= 0 ? quint32(MethodIDFromName(cboCompressionMethod->currentText())) : CompressionDefault;
    ci.optDictSize = pick(cboDictionarySize, ArrDictionarySizes);
    ci.optOrder = pick(cboWordSize, ArrOrderWordSize);
    ci.optNbrThread = pick(cboNbrCPUThread, ArrNumThreads);
    // Two cases are kept apart: a disabled list gives CompressionDefault, while an enabled one
    // without a real choice passes -1 to SolidBlockBytes(). That function also turns the value of
    // a selected row into the one for the record.
    if (!cboSolidBlockSize->isEnabled()) {
        ci.optSolidBlockSize = CompressionDefault;
    } else {
        const int row = choiceRow(cboSolidBlockSize);
        ci.optSolidBlockSize = SolidBlockBytes(row >= 0 ? int(ArrSolidBlockSize.value(row)) : -1);
    }

    // A text that names an entry (in any case) counts as that entry; anything else is typed sizes.
    const QString splitText = cboSplitVolumeSize->currentText();
    // The text is searched for, not the current index, because typing in the edit does not move
    // the index. The result is 0 for no split, above 0 for a preset and -1 for other text.
    const int splitRow = cboSplitVolumeSize->findText(splitText.trimmed(), Qt::MatchFixedString);
    ci.optSplitVolumes = splitRow != 0;
    if (splitRow > 0) {
        // Row 0 is the entry for no split, so row 3 belongs to SplitPresets().at(2).
        ci.optVolumesSizes = {SplitPresets().at(splitRow - 1).bytes};
    } else if (splitRow < 0) {
        const QString typed = splitText.trimmed();
        if (!typed.isEmpty() && typed.compare(cboSplitVolumeSize->itemText(0), Qt::CaseInsensitive) != 0
            && !ParseVolumesSizes(typed, ci.optVolumesSizes)) {
            AppMessageBox(qbText(QStringLiteral("QBArcErrVolume")), MB_ICONERROR);
            cboSplitVolumeSize->lineEdit()->selectAll();
            cboSplitVolumeSize->setFocus();
            return false;
        }
    }
    *FCompressionInfo = ci;
    return true;
}

// accept() and reject() both end here, so the settings are saved on Cancel as well as on OK. A
// folder is added to the recent list only by a successful OK.
void TformCreateArchive::done(int r)
{
    saveSettings();
    QDialog::done(r);
}

// Creates the form on first use. The QPointer becomes null when the form is deleted, so a later
// call makes a new one instead of using a dangling pointer.
TformCreateArchive &formCreateArchive()
{
    static QPointer<TformCreateArchive> form;
    if (!form) {
        form = new TformCreateArchive;
        archivedlg::freeWhenApplicationQuits(form);
    }
    return *form;
}

// Fills the form before it is shown, since FormShow() reads the current folder and the per-item
// permission and rebuilds the name from the mask. Cancel gives an empty optional.
std::optional<TCompressionInfo> AskCreateArchive(const TCreateArchiveRequest &request)
{
    TformCreateArchive &form = formCreateArchive();
    form.CurrentDirectory = request.CurrentDirectory;
    form.setDstPath(request.DstPath);
    form.setFilter(request.Filter);
    form.GroupedNameBody = request.GroupedNameBody;
    form.setEnabledCreateOneArcPerItem(request.EnabledCreateOneArcPerItem);
    form.ForMultipleItems = request.ForMultipleItems;
    form.ForAtLeastOneFolder = request.ForAtLeastOneFolder;
    form.setDstFilenameMask(request.DstFilenameMask);
    std::optional<TCompressionInfo> info;
    if (runModalDialog(form) == QDialog::Accepted)
        info = form.CompressionInfo();
    // Runs after OK and Cancel alike, but only once `info` has its own copy of the record, whose
    // password is thus kept for the caller.
    form.forgetPassword();
    return info;
}

} // namespace qb
