// SPDX-License-Identifier: GPL-3.0-or-later
// How the compare tool takes paths.
#include "frmDiff/DiffPathInput.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace qb {

// Brings paths in from drops, typing and dialogs. An event filter on the target widget puts the
// dragged item through one shared test, both while it hovers and again when it is dropped, and
// hands a fitting path to a callback. A second filter waits for a path edit's first focus, sets up
// completion and then retires. The file pickers share one dialog builder and one runner, and give
// an empty result when the dialog is not accepted.
DiffDropTarget::DiffDropTarget(QWidget *target, DroppedEntry kind, std::function<void(const QString &)> dropped)
    : QObject(target), m_kind(kind), m_dropped(std::move(dropped))
{
}

void DiffDropTarget::install(QWidget *widget, DroppedEntry kind, std::function<void(const QString &)> dropped)
{
    // Drag events over a scroll area arrive at its viewport, so both the accept flag and the
    // filter have to sit there.
    QWidget *target = widget;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        target = area->viewport();
    target->setAcceptDrops(true);
    // The target owns the filter as its parent, so no pointer is kept. On a second install the
    // newer filter runs first and, by consuming the drag events, hides them from the older one.
    target->installEventFilter(new DiffDropTarget(target, kind, std::move(dropped)));
}

QString DiffDropTarget::acceptedPath(const QMimeData *mime, DroppedEntry kind)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return {};
    // Only the first item counts: with a folder ahead of two files, a File target refuses the
    // whole drag.
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    const bool fits = kind == DroppedEntry::Folder ? info.isDir() : info.isFile();
    return fits ? info.absoluteFilePath() : QString();
}

bool DiffDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (acceptedPath(drag->mimeData(), m_kind).isEmpty()) {
            drag->ignore();
        } else {
            // Forces a copy even when the source proposes a move, after which the source might
            // remove its file.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        return true; // a path edit never inserts the dragged text itself
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Tested again because the entry can vanish between the last move and the drop; the
        // callback therefore never gets an empty path.
        const QString path = acceptedPath(drop->mimeData(), m_kind);
        if (path.isEmpty()) {
            drop->ignore();
        } else {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            m_dropped(path);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

namespace {

// Turns path completion on when the edit is first entered (nothing reads the file system before),
// relative names completing against the current folder.
class CompleterOnFocus : public QObject
{
public:
    CompleterOnFocus(QLineEdit *edit, DroppedEntry kind) : QObject(edit), m_kind(kind) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto *edit = static_cast<QLineEdit *>(watched);
            SetEditAutoComplete(edit, m_kind == DroppedEntry::Folder, QDir::currentPath());
            // Unhooked at once so that another focus cannot set completion up twice; deletion has
            // to wait, since this object's own eventFilter is still running.
            edit->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    DroppedEntry m_kind;
};

} // namespace

void completePaths(QLineEdit *edit, DroppedEntry kind)
{
    edit->installEventFilter(new CompleterOnFocus(edit, kind));
}

bool pickFolder(QWidget *parent, const QString &title, QString &folder)
{
    std::unique_ptr<QFileDialog> dialog(CreateBrowseForFolderDialog(title, folder, false, parent));
    const int result = runModalDialog(*dialog);
    return ApplyBrowseForFolderResult(*dialog, result, folder);
}

namespace {

std::unique_ptr<QFileDialog> fileDialog(QWidget *parent, const QString &title, const QString &folder)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, folder);
    dialog->setObjectName(QStringLiteral("dlgPickFile"));
    if (ShowHiddenSystem)
        dialog->setFilter(dialog->filter() | QDir::Hidden | QDir::System);
    return dialog;
}

QStringList chosenFiles(QFileDialog &dialog)
{
    // An unaccepted dialog gives an empty list, from which value(0) safely yields an empty string.
    return runModalDialog(dialog) == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace

QString pickFile(QWidget *parent, const QString &title, const QString &folder, bool save, const QString &proposedName)
{
    if (save)
        return pickSaveFile(parent, title, folder, proposedName);
    const auto dialog = fileDialog(parent, title, folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return chosenFiles(*dialog).value(0);
}

QStringList pickFiles(QWidget *parent, const QString &title, const QString &folder)
{
    const auto dialog = fileDialog(parent, title, folder);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    return chosenFiles(*dialog);
}

QString pickSaveFile(QWidget *parent, const QString &title, const QString &folder, const QString &proposedName,
                     const QStringList &filters, int *filterIndex, bool confirmOverwrite)
{
    const auto dialog = fileDialog(parent, title, folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    dialog->selectFile(proposedName);
    const QString chosen = chosenFiles(*dialog).value(0);
    // On cancel filterIndex keeps its old value. Choosing the second of three filters stores 1; a
    // filter not in the list stores -1.
    if (!chosen.isEmpty() && filterIndex)
        *filterIndex = int(filters.indexOf(dialog->selectedNameFilter()));
    return chosen;
}

} // namespace qb
