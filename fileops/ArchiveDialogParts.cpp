// SPDX-License-Identifier: GPL-3.0-or-later
// Parts shared by the archive dialogs (see ArchiveDialogParts.h).
#include "fileops/ArchiveDialogParts.h"

#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "common/OffGuiCall.h"
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace qb::archivedlg
{

namespace
{
// Holds the small pieces an archive dialog is put together from: buttons, the recent-folder popup,
// the folder picker, the help link, the font, and the steps around OK and closing. The functions
// are independent of each other and keep no state of their own; callers pass in the widgets, paths
// and changes to work on. Texts are looked up by the keys of this table.
const CatalogueTexts ArchiveDialogPartsTexts{
    {"QBDialogOpenSelectDir", "Select a folder"},
    {"QBWebSiteDocArchives", "https://www.quillbarrow.org/doc/archives"},
    {"QBErrDestPathCannotCreate", "Failed to create the destination folder."},
};
} // namespace

QToolButton *makeRecentButton(QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("btnRecent"));
    b->setArrowType(Qt::DownArrow);
    b->setToolTip(QStringLiteral("Recent folders"));
    return b;
}

QToolButton *makeBrowseButton(QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("btnBrowse"));
    b->setText(QStringLiteral("..."));
    return b;
}

void popUpRecentList(TMyFormSpComboList &list, QLineEdit &edit, const QStringList &recent)
{
    list.Clear();
    for (const QString &folder : recent)
        list.AddItem(folder, -1);
    // The list object is reused between popups, so the selection left from the last use is cleared
    // both in the list's own index and in its widget.
    list.setItemIndex(-1);
    list.list()->clearSelection();
    // At least one row, so that an empty list still has a visible height, and at most 12; 30
    // folders give a popup 12 rows high.
    const int rows = std::clamp(int(recent.size()), 1, 12);
    list.setFixedSize(edit.width(), rows * list.itemHeight() + 4);
    list.move(edit.mapToGlobal(QPoint(0, edit.height())));
    list.show();
}

bool browseForFolder(QWidget *parent, QString &folder)
{
    std::unique_ptr<QFileDialog> picker(
        CreateBrowseForFolderDialog(qbText(QStringLiteral("QBDialogOpenSelectDir")), folder, false, parent));
    // The dialog's result goes along with the picker, so a cancelled dialog is handled in
    // ApplyBrowseForFolderResult as well.
    return ApplyBrowseForFolderResult(*picker, runModalDialog(*picker), folder);
}

void openHelp()
{
    const QUrl url(qbText(QStringLiteral("QBWebSiteDocArchives")));
    // The address comes from the text catalogue, so the scheme is checked before the desktop is
    // asked to open it; a text with another scheme does nothing.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void applyGuiFont(QWidget *dialog)
{
    if (GUIFont.isEmpty())
        return;
    QFont font(GUIFont);
    // A size of 0 or less keeps the default size of the named font.
    if (GUIFontSize > 0)
        font.setPointSize(GUIFontSize);
    dialog->setFont(font);
}

bool makeDestination(const QString &path)
{
    // A blank path counts as success and creates nothing.
    if (path.trimmed().isEmpty())
        return true;
    // Made on a worker: a destination on a mount that stopped answering cannot be made, and the
    // dialog goes on meanwhile.
    constexpr int MakeTimeoutMs = 3000;
    // The lambda takes its own copy of the path, so the worker does not depend on the caller's
    // string. When no result comes back, value_or turns that into false, the same answer as a
    // failed creation.
    return waitOffGui<bool>(MakeTimeoutMs, [path] {
               const fileprim::MakeFolderResult r = fileprim::makeFolders(path);
               return r == fileprim::MakeFolderResult::Created || r == fileprim::MakeFolderResult::Existed;
           }).value_or(false);
}

void saveSettingsFile(const QString &path, SettingsChanges &changes, const SettingsChanges::Writer &write)
{
    QString error;
    if (!changes.save(path, write, &error))
        qWarning("The settings file %s could not be written: %s", qPrintable(path), qPrintable(error));
}

void freeWhenApplicationQuits(QDialog *dialog)
{
    // QPointer becomes null when the dialog is destroyed earlier, and deleting null does nothing,
    // so there is no double delete. Without an application object nothing is connected and the
    // dialog stays with its owner.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [form = QPointer<QDialog>(dialog)] { delete form; });
}

} // namespace qb::archivedlg
