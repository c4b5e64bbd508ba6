// SPDX-License-Identifier: GPL-3.0-or-later
// The extract dialog (see frmUnArchive.h).
#include "fileops/frmUnArchive.h"

#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "fileops/ArchiveDialogParts.h"
#include "fileops/RecentDestinations.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb
{

namespace
{
// Runs the extract dialog from one form that is kept and reused. AskExtractArchive fills the
// fields from the request and runs the form modally; showEvent leads to FormShow, which picks the
// layout, rereads the recent folders and clears the password. btnOKClick closes the form only once
// the destination can be used, and done() saves the recent folders however the dialog ends. The
// choice is then read from the controls, which keep their content while hidden. The request must
// be set before the show, because FormShow uses up ConfirmForFTP but leaves the destination and
// the mask alone.
const CatalogueTexts frmUnArchiveTexts{
    {"QBUnArcFTP", "Download from FTP"},
    {"QBUnArcArc", "Extract from archive"},
};

// The extract dialog keeps fewer recent folders than the operation dialog.
constexpr int MaxRecentExtractions = 20;
} // namespace

// Joins text only: nothing is checked on disk, and "~" or ".." stay as typed. With base "/data", "
// sub " gives "/data/sub" and blank text gives "/data/".
QString ResolveDestination(const QString &text, const QString &base)
{
    const QString typed = text.trimmed();
    if (typed.startsWith(u'/'))
        return typed;
    const QString folder = base.isEmpty() ? QDir::currentPath() : base;
    // The test keeps a base of "/" from giving "//sub".
    return folder.endsWith(u'/') ? folder + typed : folder + u'/' + typed;
}

TformExtractArchive::TformExtractArchive(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formExtractArchive"));
    // The member hides the program-wide variable of the same name, so without "qb::" this would
    // assign the member to itself.
    IniFilePath = qb::IniFilePath;
    buildForm();
    // Comes after buildForm, since the controls must exist to receive their translated texts.
    TextCatalogue::instance().translateForm(this);
    ConfirmForFTP = false;
    loadSettings();
}

TformExtractArchive::~TformExtractArchive()
{
    // Undoes the SetEditAutoComplete of FormShow while the edit still exists: Qt deletes the child
    // controls only after this body has run.
    RemoveEditAutoComplete(cboPathAndHist);
}

void TformExtractArchive::buildForm()
{
    setWindowTitle(QStringLiteral("Extract archive"));
    auto *layout = new QVBoxLayout(this);

    lblDestination = new QLabel(QStringLiteral("&Destination path"), this);
    lblDestination->setObjectName(QStringLiteral("lblDestination"));
    layout->addWidget(lblDestination);
    auto *destRow = new QHBoxLayout;
    cboPathAndHist = new QLineEdit(this);
    cboPathAndHist->setObjectName(QStringLiteral("cboPathAndHist"));
    cboPathAndHist->setToolTip(QStringLiteral("Select the destination folder where the items must be extracted"));
    cboPathAndHist->setMinimumWidth(DPIScaled(360));
    lblDestination->setBuddy(cboPathAndHist);
    btnRecent = archivedlg::makeRecentButton(this);
    btnBrowse = archivedlg::makeBrowseButton(this);
    destRow->addWidget(cboPathAndHist, 1);
    destRow->addWidget(btnRecent);
    destRow->addWidget(btnBrowse);
    layout->addLayout(destRow);

    lblFilter = new QLabel(QStringLiteral("&Mask of files to extract"), this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    layout->addWidget(lblFilter);
    cboFilter = new QComboBox(this);
    cboFilter->setObjectName(QStringLiteral("cboFilter"));
    cboFilter->setEditable(true);
    // Without this, Enter in the mask box would add the typed mask to its list.
    cboFilter->setInsertPolicy(QComboBox::NoInsert);
    cboFilter->setToolTip(QStringLiteral("Set name mask patterns of the items to extract"));
    lblFilter->setBuddy(cboFilter);
    layout->addWidget(cboFilter);

    chkCreateFolderForEach = new QCheckBox(QStringLiteral("Create folder for &each archive to extract"), this);
    chkCreateFolderForEach->setObjectName(QStringLiteral("chkCreateFolderForEach"));
    layout->addWidget(chkCreateFolderForEach);

    gbSetPassword = new QGroupBox(QStringLiteral("&Password"), this);
    gbSetPassword->setObjectName(QStringLiteral("gbSetPassword"));
    auto *pwLayout = new QVBoxLayout(gbSetPassword);
    TntEdTypePwd = new QLineEdit(gbSetPassword);
    TntEdTypePwd->setObjectName(QStringLiteral("TntEdTypePwd"));
    TntEdTypePwd->setEchoMode(QLineEdit::Password);
    TntEdTypePwd->setToolTip(
        QStringLiteral("If the archive to extract is password protected, you need to provide the password"));
    TntChkShowPwd = new QCheckBox(QStringLiteral("Show password"), gbSetPassword);
    TntChkShowPwd->setObjectName(QStringLiteral("TntChkShowPwd"));
    TntChkShowPwd->setToolTip(QStringLiteral("Check this to reveal the password written above"));
    pwLayout->addWidget(TntEdTypePwd);
    pwLayout->addWidget(TntChkShowPwd);
    layout->addWidget(gbSetPassword);
    layout->addStretch();

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    btnHelp = new QPushButton(QStringLiteral("&Help"), pnlButtons);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnOK = new QPushButton(QStringLiteral("&OK"), pnlButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addWidget(pnlButtons);

    FormEditPathList = new TMyFormSpComboList(this);
    FormEditPathList->OnSelectItem = [this] {
        // The index is read before the popup hides, and it is applied to m_recent, so the popup
        // must list these entries in the same order.
        const int i = FormEditPathList->ItemIndex();
        FormEditPathList->hide();
        // Covers -1, when nothing is selected, and an index beyond the present list.
        if (i >= 0 && i < m_recent.size())
            cboPathAndHist->setText(m_recent.at(i));
    };

    connect(btnRecent, &QToolButton::clicked, this, &TformExtractArchive::showRecentList);
    connect(btnBrowse, &QToolButton::clicked, this, &TformExtractArchive::browseForDestination);
    connect(TntChkShowPwd, &QCheckBox::toggled, this, [this](bool on) {
        TntEdTypePwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Goes through btnOKClick rather than accept(), so that a destination that cannot be made
    // keeps the dialog open.
    connect(btnOK, &QPushButton::clicked, this, &TformExtractArchive::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { archivedlg::openHelp(); });
}

QString TformExtractArchive::DstPath() const
{
    return cboPathAndHist->text();
}

// FDstPath keeps the path given here; what the user types afterwards is only in the edit, which
// DstPath() reads.
void TformExtractArchive::setDstPath(const QString &path)
{
    FDstPath = path;
    cboPathAndHist->setText(path);
}

QString TformExtractArchive::ResolvedDstPath() const
{
    return ResolveDestination(DstPath(), CurrentDirectory);
}

QString TformExtractArchive::Filter() const
{
    return cboFilter->currentText();
}

void TformExtractArchive::setFilter(const QString &filter)
{
    FFilter = filter;
    // Changes the edit text only; the entries of the drop-down list stay as they are.
    cboFilter->setEditText(filter);
}

QString TformExtractArchive::Password() const
{
    return TntEdTypePwd->text();
}

bool TformExtractArchive::CreateOneFolderPerArc() const
{
    return chkCreateFolderForEach->isChecked();
}

void TformExtractArchive::loadSettings()
{
    // Without a settings file m_recent is left untouched, so the list still grows in memory for as
    // long as the form lives.
    if (IniFilePath.isEmpty())
        return;
    const IniDocument ini(IniFilePath);
    m_recent = LoadRecentDestinations(ini, MaxRecentExtractions);
    // Starts change tracking from the state just read. The writer is the one saveSettings uses, so
    // both describe the same keys; a new setting belongs in writeOwnSettings.
    m_ownSettings.start(IniFilePath, ini, [this](IniDocument &doc) { writeOwnSettings(doc); });
}

void TformExtractArchive::saveSettings()
{
    if (!IniFilePath.isEmpty())
        archivedlg::saveSettingsFile(IniFilePath, m_ownSettings,
                                     [this](IniDocument &ini) { writeOwnSettings(ini); });
}

void TformExtractArchive::writeOwnSettings(IniDocument &ini) const
{
    StoreRecentDestinations(ini, m_recent, MaxRecentExtractions);
}

void TformExtractArchive::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TformExtractArchive::FormShow()
{
    archivedlg::applyGuiFont(this);
    // Read again at each show, because the form outlives a single use and the file may have
    // changed since.
    loadSettings();
    const bool ftp = ConfirmForFTP;
    setWindowTitle(qbText(ftp ? QStringLiteral("QBUnArcFTP") : QStringLiteral("QBUnArcArc")));
    gbSetPassword->setVisible(!ftp);
    chkCreateFolderForEach->setVisible(!ftp);
    // Cleared once copied to the local, so the next show is an archive extraction unless the
    // caller sets it again.
    ConfirmForFTP = false;
    chkCreateFolderForEach->setChecked(false);
    TntEdTypePwd->clear();
    TntChkShowPwd->setChecked(false);
    // Set explicitly because toggled, which also sets the echo mode, is not emitted when the box
    // was already unticked.
    TntEdTypePwd->setEchoMode(QLineEdit::Password);
    // Completion uses the same base folder as ResolveDestination, so a relative path completes to
    // where it will be extracted.
    SetEditAutoComplete(cboPathAndHist, true, CurrentDirectory.isEmpty() ? QDir::currentPath() : CurrentDirectory);
    ApplyThemeToControlTree(this);
    // Follows the font and visibility changes, which decide how much room the layout needs.
    adjustSize();
    cboPathAndHist->setFocus();
}

void TformExtractArchive::showRecentList()
{
    archivedlg::popUpRecentList(*FormEditPathList, *cboPathAndHist, m_recent);
}

void TformExtractArchive::browseForDestination()
{
    QString folder = cboPathAndHist->text();
    if (archivedlg::browseForFolder(this, folder))
        cboPathAndHist->setText(folder);
}

void TformExtractArchive::btnOKClick()
{
    const QString typed = cboPathAndHist->text();
    // Makes the folder from the resolved path before closing; on failure the user returns to the
    // edit with the text intact.
    if (!archivedlg::makeDestination(ResolveDestination(typed, CurrentDirectory))) {
        AppMessageBox(qbText(QStringLiteral("QBErrDestPathCannotCreate")), MB_ICONERROR);
        cboPathAndHist->setFocus();
        return;
    }
    // The typed text is remembered, not the resolved path: "sub" picked again later is taken
    // against the folder current then. Blank text is not recorded.
    if (!typed.trimmed().isEmpty())
        PushRecentDestination(m_recent, typed, MaxRecentExtractions);
    // Must come after the push, as accept() calls done(), which saves the list.
    accept();
}

// accept() and reject() both end here, so the settings are saved on Cancel too.
void TformExtractArchive::done(int r)
{
    saveSettings();
    QDialog::done(r);
}

TformExtractArchive &formExtractArchive()
{
    // QPointer turns null when the form is deleted, so a later call makes a new form instead of
    // returning a dangling reference.
    static QPointer<TformExtractArchive> form;
    if (!form) {
        form = new TformExtractArchive;
        archivedlg::freeWhenApplicationQuits(form);
    }
    return *form;
}

std::optional<TExtractArchiveChoice> AskExtractArchive(const TExtractArchiveRequest &request)
{
    TformExtractArchive &form = formExtractArchive();
    form.CurrentDirectory = request.CurrentDirectory;
    form.ConfirmForFTP = request.ConfirmForFTP;
    form.setDstPath(request.DstPath);
    form.setFilter(request.Filter);
    const int result = runModalDialog(form);
    std::optional<TExtractArchiveChoice> choice;
    // Resolves the same text against the same folder as btnOKClick did. After a cancel the choice
    // stays empty.
    if (result == QDialog::Accepted)
        choice = TExtractArchiveChoice{form.DstPath(), form.ResolvedDstPath(), form.Filter(), form.Password(),
                                       form.CreateOneFolderPerArc()};
    // The password lives on in the caller's copy only.
    form.TntEdTypePwd->clear();
    return choice;
}

} // namespace qb
