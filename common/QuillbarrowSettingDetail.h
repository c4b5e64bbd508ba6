// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings file's two sources share (not for other units).
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace qb {
class IniDocument;
namespace settingsDetail {

// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();
// The editor used when none is configured: the desktop's application for plain text.
QString defaultEditor();
// Writes the document; a failure is logged and its reason given in `error`.
bool saveDocument(const IniDocument &ini, QString *error);
// The document a save of some settings writes into: `ini` when the caller gives one, else the
// settings file opened for the save and kept in `own`; null when it could not be opened.
IniDocument *documentForSave(IniDocument *ini, std::unique_ptr<IniDocument> &own);

} // namespace settingsDetail
} // namespace qb
