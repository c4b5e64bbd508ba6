// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmChooseApp.h"

#include "app/clsAppBar.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

// Lists the installed applications as checkable lines and appends the newly checked ones to a
// launcher. The list is scanned once and kept. Before a showing, the lines are marked against the
// current launcher and the tree is rebuilt from them, and clicks then flow back into the records
// through itemChanged. Tree row, FAppList entry and FPreSelections entry share one index, so the
// three must stay in the same order. The launcher has to be set before PrepareShowing, which reads
// it to decide what is checked.
TfrmChooseApp::TfrmChooseApp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChooseApp"));
    setWindowTitle(QStringLiteral("Choose applications"));
    VT = new QTreeWidget(this);
    VT->setObjectName(QStringLiteral("VT"));
    VT->setHeaderLabels({QStringLiteral("Application"), QStringLiteral("Command Line"),
                         QStringLiteral("Application Path")});
    VT->setColumnWidth(0, 250);
    VT->setColumnWidth(1, 350);
    VT->setColumnWidth(2, 350);
    VT->setRootIsDecorated(false);
    VT->setSelectionBehavior(QAbstractItemView::SelectRows);
    VT->setIconSize(QSize(16, 16));
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnBrowse = button("btnBrowse", QStringLiteral("&Browse"));
    btnRestore = button("btnRestore", QStringLiteral("&Restore"));
    btnSelectAll = button("btnSelectAll", QStringLiteral("&Select all"));
    btnOK = button("btnOK", QStringLiteral("&OK"));
    btnCancel = button("btnCancel", QStringLiteral("&Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnBrowse);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnSelectAll);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(VT);
    layout->addLayout(buttons);
    resize(900, 500);

    connect(VT, &QTreeWidget::itemChanged, this, &TfrmChooseApp::itemChanged);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmChooseApp::browse);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmChooseApp::Restore);
    connect(btnSelectAll, &QPushButton::clicked, this, &TfrmChooseApp::SelectAll);
    // The launcher is changed only here. Cancel leaves it alone, and the next PrepareShowing
    // resets the checks from the launcher.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        ApplyChoices();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TextCatalogue::instance().translateForm(this);
}

// An empty name falls back to the file's description, then to its file name. Both lists grow
// together to keep their indexes matched. The returned index holds only until scan sorts or
// empties the list.
int TfrmChooseApp::AddApplication(const QString &cmdLine, const QString &appPath, const QString &name)
{
    TAppRec rec;
    rec.CmdLine = cmdLine;
    rec.AppPath = appPath;
    rec.Application = name;
    if (rec.Application.isEmpty())
        rec.Application = GetFileDescription(appPath);
    if (rec.Application.isEmpty())
        rec.Application = ExtractFileName(appPath);
    rec.ImageIndex = IconRegistry::instance().indexOfPath(appPath);
    FAppList << rec;
    FPreSelections << false;
    return int(FAppList.size()) - 1;
}

void TfrmChooseApp::scan()
{
    FAppList.clear();
    FPreSelections.clear();
    for (const DesktopEntry &entry : listInstalledApplications())
        AddApplication(entry.exec, entry.filePath, entry.name);
    // Sorting moves the records but not FPreSelections. That does no harm here because the flags
    // are all still false; markOnBar must run after the sort, not before it.
    std::stable_sort(FAppList.begin(), FAppList.end(), [](const TAppRec &a, const TAppRec &b) {
        return QString::compare(a.Application, b.Application, Qt::CaseInsensitive) < 0;
    });
    FInitialized = true;
}

// Rebuilds the rows from the records, so checks already stored in FAppList survive. FFilling keeps
// itemChanged from taking the changes made here for clicks.
void TfrmChooseApp::fillTree()
{
    FFilling = true;
    VT->clear();
    for (const TAppRec &rec : std::as_const(FAppList)) {
        auto *item = new QTreeWidgetItem(VT, {rec.Application, rec.CmdLine, rec.AppPath});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, rec.Checked ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, GetSmallSystemImageList().Pixmap(rec.ImageIndex));
    }
    FFilling = false;
}

// Overwrites both the check and the pre-selection of each line. Without a launcher, or when a path
// cannot be resolved, the line counts as not on the launcher.
void TfrmChooseApp::markOnBar()
{
    FPreSelections = QList<bool>(FAppList.size(), false);
    for (int i = 0; i < FAppList.size(); ++i) {
        TAppRec &rec = FAppList[i];
        PIDL pidl;
        const bool onBar = FAppBarMngr && SUCCEEDED(ShellFolder::pidlOfPath(rec.AppPath, pidl)) &&
                           FAppBarMngr->IsAlrearyInAppBar(pidl);
        rec.Checked = onBar;
        FPreSelections[i] = onBar;
    }
}

void TfrmChooseApp::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
    btnOK->setFocus();
}

// The order matters: the scan settles the indexes, markOnBar sets the checks for them, and
// fillTree shows the result. Lines added by browsing stay listed from one showing to the next,
// until Restore rescans.
void TfrmChooseApp::PrepareShowing()
{
    if (!FInitialized)
        scan();
    markOnBar();
    fillTree();
}

void TfrmChooseApp::Restore()
{
    FInitialized = false;
    scan();
    markOnBar();
    fillTree();
}

void TfrmChooseApp::SelectAll()
{
    for (int i = 0; i < FAppList.size(); ++i)
        setChecked(i, true);
}

int TfrmChooseApp::IndexOfPath(const QString &appPath) const
{
    for (int i = 0; i < FAppList.size(); ++i)
        if (FAppList[i].AppPath == appPath)
            return i;
    return -1;
}

bool TfrmChooseApp::IsChecked(int line) const
{
    return line >= 0 && line < FAppList.size() && FAppList[line].Checked;
}

// With a row in the tree, the change goes through itemChanged, which applies the rule for lines
// already on the launcher. Before the tree is filled the record is set directly under the same
// rule: unchecking a pre-selected line leaves it checked. An index out of range does nothing.
void TfrmChooseApp::setChecked(int line, bool checked)
{
    if (QTreeWidgetItem *item = VT->topLevelItem(line))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    else if (line >= 0 && line < FAppList.size())
        FAppList[line].Checked = checked || IsPreSelected(line);
}

void TfrmChooseApp::itemChanged(QTreeWidgetItem *item, int column)
{
    if (FFilling || column != 0)
        return;
    const int line = VT->indexOfTopLevelItem(item);
    if (line < 0 || line >= FAppList.size())
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (!checked && IsPreSelected(line)) {
        // Applications already on the launcher are not removed from here.
        QApplication::beep();
        // Setting the check back emits itemChanged again, and the flag makes that nested call
        // return at once. The record needs no update since it never lost its check.
        FFilling = true;
        item->setCheckState(0, Qt::Checked);
        FFilling = false;
        return;
    }
    FAppList[line].Checked = checked;
}

// The path serves as both command and application path. The new line goes to the end, unsorted,
// and is not pre-selected, so ApplyChoices will consider it. The record is checked before fillTree
// because the rows take their state from the records.
void TfrmChooseApp::AddBrowsedFile(const QString &file)
{
    if (!isFilePath(file))
        return;
    const int line = AddApplication(file, file);
    FAppList[line].Checked = true;
    fillTree();
    if (QTreeWidgetItem *item = VT->topLevelItem(line)) {
        VT->setCurrentItem(item);
        VT->scrollToItem(item);
    }
}

void TfrmChooseApp::browse()
{
    QFileDialog dialog(this, QStringLiteral("Choose applications"), QStringLiteral("/usr/bin"));
    dialog.setObjectName(QStringLiteral("dlgBrowseApp"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    AddBrowsedFile(dialog.selectedFiles().first());
}

// Works from the records, not the tree. Pre-selected lines are skipped, so only lines checked
// since the last marking can be appended.
void TfrmChooseApp::ApplyChoices()
{
    if (!FAppBarMngr)
        return;
    for (int i = 0; i < FAppList.size(); ++i) {
        if (!FAppList[i].Checked || IsPreSelected(i))
            continue;
        PIDL pidl;
        // Asks the launcher again at this moment, because its contents may have changed since the
        // marking, for instance when an earlier line of this loop led to the same item.
        if (SUCCEEDED(ShellFolder::pidlOfPath(FAppList[i].AppPath, pidl)) && !FAppBarMngr->IsAlrearyInAppBar(pidl))
            FAppBarMngr->AppendAppToBar(pidl, true);
    }
}

// True means OK was pressed, even if nothing was appended. The parent counts only when the chooser
// is made; later calls reuse the existing one. If that parent is destroyed, the QPointer turns
// null and the next call makes a new chooser.
bool ChooseApplicationsFor(TAppBar *bar, QWidget *parent)
{
    static QPointer<TfrmChooseApp> chooser;
    if (!chooser) {
        chooser = new TfrmChooseApp(parent);
        // Without a parent no widget owns the chooser, so it is deleted when the application
        // quits.
        if (!parent)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, chooser.data(), &QObject::deleteLater);
    }
    chooser->setAppBarMngr(bar);
    chooser->PrepareShowing();
    return runModalDialog(*chooser) == QDialog::Accepted;
}

} // namespace qb
