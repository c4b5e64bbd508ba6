// SPDX-License-Identifier: GPL-3.0-or-later
// Saving into the settings file that the file manager, the viewers, the compare windows and the
// hash tools share: each save is made on the file as it is at that moment, under the file's lock,
// and a window writes only the keys it changed, so that none undoes what another saved while it
// was open.
#pragma once

#include "platform/IniDocument.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qb {

// One key's new value, or its removal (no value).
struct IniChange {
    QString section;
    QString key;
    std::optional<QString> value;
};

// The value of a key as it stands, or none when the key is missing.
std::optional<QString> IniValue(const IniDocument &ini, const QString &section, const QString &key);
// The keys whose values differ between two documents (a key missing on one side counts), with
// their values in `after`: what turns `before` into `after` once applied. Other lines (comments)
// and the order of keys are not looked at.
QList<IniChange> IniChanges(const IniDocument &before, const IniDocument &after);
void ApplyIniChange(IniDocument &ini, const IniChange &change);

// Reads the settings file as it is now, lets `change` edit it, and writes it back (atomically),
// all under the file's lock (SettingsFileLock). A damaged file is set aside as loading does and the
// change made on an empty one. A change that leaves the text as it was writes nothing. False, with
// the reason in `error`, when the file could not be read or written; the file is then as it was.
bool UpdateSettingsFile(const QString &path, const std::function<void(IniDocument &)> &change,
                        QString *error = nullptr);

// Tells the user, in a message box over `owner`, that the settings could not be saved into
// `path`, and why: what a window says when its save at closing fails, its last chance to say
// it. Only logged while the process is ending, when nobody is there to read a box.
void ReportSettingsNotSaved(const QString &path, const QString &reason, QWidget *owner = nullptr);
// The sentence of that box: the file and the reason.
QString SettingsNotSavedText(const QString &path, const QString &reason);

// What a window keeps to save only the settings it changed. `write` puts the window's settings,
// as they are when it is called, into a document: once when the window has read them (start),
// and again at each save, which writes onto the file as it is then only the keys that `write`
// gives differently from the time before.
//
// The first save also completes what the file lacked when it was read (a key missing there gets
// the value the window used in its place, an obsolete key goes, a value is written in today's
// form), but only where the file still has the key as it was read: another window may have saved
// it in between.
class SettingsChanges
{
public:
    using Writer = std::function<void(IniDocument &)>;

    // `read` is the file `path` as the window read its settings from it.
    void start(const QString &path, const IniDocument &read, const Writer &write);
    // Forgets the start: the next save writes every key that `write` gives.
    void reset();
    bool started() const { return m_written.has_value(); }

    // A key the window saved by itself, outside save(): the next save writes it only when it
    // changes again.
    void note(const IniChange &change);

    // Saves into `path`. Without a start, or into another file than the one started on, every
    // key `write` gives is written. Nothing changed writes nothing (true).
    bool save(const QString &path, const Writer &write, QString *error = nullptr);

private:
    QString m_path;
    std::optional<IniDocument> m_read;    // the file as read at the start, until the first save
    std::optional<IniDocument> m_written; // the window's keys as `write` gave them last
};

} // namespace qb
