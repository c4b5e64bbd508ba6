// SPDX-License-Identifier: GPL-3.0-or-later
// What the two archive dialogs share: the destination row (recent list and folder picker), the
// help page, the font, the destination check of OK, and the one-instance lifetime.
#pragma once

#include "common/SettingsChanges.h"

#include <QString>
#include <QStringList>

class QDialog;
class QLineEdit;
class QToolButton;
class QWidget;

namespace qb
{

class IniDocument;
class TMyFormSpComboList;

namespace archivedlg
{

QToolButton *makeRecentButton(QWidget *parent); // "btnRecent": the drop-down arrow of the edit
QToolButton *makeBrowseButton(QWidget *parent); // "btnBrowse": "..."
// The recent list under `edit`, as wide as it, nothing selected.
void popUpRecentList(TMyFormSpComboList &list, QLineEdit &edit, const QStringList &recent);
// The folder picker titled "Select a folder", starting at `folder`; true and `folder` replaced
// when one is chosen.
bool browseForFolder(QWidget *parent, QString &folder);
// The archive dialogs' page of the documentation, in the desktop's browser.
void openHelp();
// The main window's font, when the settings name one.
void applyGuiFont(QWidget *dialog);
// True when `path` is blank or exists (made with its missing parents) as a folder.
bool makeDestination(const QString &path);
// Saves the keys of a dialog that changed since it read them (`changes`) onto the settings file
// `path` as it is then; a failure is reported and leaves the old file whole.
void saveSettingsFile(const QString &path, SettingsChanges &changes, const SettingsChanges::Writer &write);
// Frees the dialog when the application is about to quit.
void freeWhenApplicationQuits(QDialog *dialog);

} // namespace archivedlg
} // namespace qb
