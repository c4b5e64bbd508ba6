// SPDX-License-Identifier: GPL-3.0-or-later
// How the compare tool takes paths: drops of files and folders (a drag is accepted when its first
// item is an existing entry of the wanted kind, and a drop hands that item's path on), completion
// of what the user types in a path edit, and the file and folder pickers.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QMimeData;
class QWidget;

namespace qb {

enum class DroppedEntry { File, Folder };

class DiffDropTarget : public QObject
{
    Q_OBJECT
public:
    // Takes drops on `widget` (on its viewport when it is a scroll area); the target lives as long
    // as the widget. `dropped` receives the path of the first item.
    static void install(QWidget *widget, DroppedEntry kind, std::function<void(const QString &)> dropped);

    // The path of the first item of a drag when it is an existing entry of that kind, else empty.
    static QString acceptedPath(const QMimeData *mime, DroppedEntry kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DiffDropTarget(QWidget *target, DroppedEntry kind, std::function<void(const QString &)> dropped);
    DroppedEntry m_kind;
    std::function<void(const QString &)> m_dropped;
};

// Completes the text of a path edit from the file system once it is entered: folders only, or
// files and folders.
void completePaths(QLineEdit *edit, DroppedEntry kind);

// The folder picker starting at `folder`; true and `folder` set when one was chosen.
bool pickFolder(QWidget *parent, const QString &title, QString &folder);
// The pickers below run through the program's dialog runner and show hidden files when the
// settings say so.
// The file picker to open (or to save, proposing `proposedName`) starting in `folder`; the chosen
// path or empty.
QString pickFile(QWidget *parent, const QString &title, const QString &folder, bool save = false,
                 const QString &proposedName = {});
// The file picker to open several files at once; the chosen paths.
QStringList pickFiles(QWidget *parent, const QString &title, const QString &folder);
// The save picker with a choice of `filters` (none: any name); `filterIndex` receives the index
// of the filter chosen. Without `confirmOverwrite` the caller deals with existing files itself.
QString pickSaveFile(QWidget *parent, const QString &title, const QString &folder, const QString &proposedName,
                     const QStringList &filters = {}, int *filterIndex = nullptr, bool confirmOverwrite = true);

} // namespace qb
