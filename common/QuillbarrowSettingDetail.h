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

} // namespace settingsDetail
} // namespace qb
