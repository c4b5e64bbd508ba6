// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SettingsChanges.h"

#include "common/GuiThreadCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/QuillbarrowSettingDetail.h"
#include "platform/FileSystem.h"
#include "platform/SettingsFileLock.h"
#include "platform/TextCatalogue.h"

#include <QSet>

namespace qb {

namespace {

// Writes a window's settings into a shared file without undoing keys that others changed there.
// start keeps two documents: the file as read, and the same with the window's own values put in.
// save lets the window fill a copy of the second, finds the differences with IniChanges and
// applies them inside UpdateSettingsFile, which opens the file afresh under its lock. Without a
// start on the same path, save runs the writer straight on the file.
const CatalogueTexts SettingsChangesTexts{
    {"QBSettingsNotSavedTo", "The settings could not be saved to %s: %s"},
};

} // namespace

// Keeps a key with an empty value apart from a missing key; the comparisons in IniChanges and save
// rest on that.
std::optional<QString> IniValue(const IniDocument &ini, const QString &section, const QString &key)
{
    return ini.valueExists(section, key) ? std::optional<QString>(ini.readString(section, key)) : std::nullopt;
}

namespace {

// Each key of a section once (the first of equal keys is the one read), in file order.
QStringList keysOnce(const IniDocument &ini, const QString &section)
{
    QStringList keys;
    QSet<QString> seen;
    for (const auto &[key, value] : ini.sectionValues(section))
        if (!seen.contains(key.toCaseFolded())) {
            // Folded case makes Name and name one key.
            seen.insert(key.toCaseFolded());
            keys << key;
        }
    return keys;
}

} // namespace

// New and changed keys come first, then removals: from a=1, b=2 to a=1, c=3 the list is c=3, then
// b without a value.
QList<IniChange> IniChanges(const IniDocument &before, const IniDocument &after)
{
    QList<IniChange> out;
    for (const QString &section : after.sections())
        for (const QString &key : keysOnce(after, section)) {
            const std::optional<QString> value = IniValue(after, section, key);
            if (IniValue(before, section, key) != value)
                out << IniChange{section, key, value};
        }
    for (const QString &section : before.sections())
        for (const QString &key : keysOnce(before, section))
            if (!after.valueExists(section, key))
                out << IniChange{section, key, std::nullopt};
    return out;
}

void ApplyIniChange(IniDocument &ini, const IniChange &change)
{
    if (change.value)
        ini.writeString(change.section, change.key, *change.value);
    else
        ini.deleteKey(change.section, change.key);
}

bool UpdateSettingsFile(const QString &path, const std::function<void(IniDocument &)> &change, QString *error)
{
    // Lives until the function returns, so reading, changing and writing all happen under one
    // lock.
    const SettingsFileLock lock(path);
    if (!lock.held()) // a save late or unsafe against another is better than none
        qCWarning(lcSettings) << "Saving the settings file without its lock:" << path;
    const std::unique_ptr<IniDocument> ini = OpenIniForSave(path, 5000);
    if (!ini) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    // Kept for the comparison after the change. A missing file is written even when the text stays
    // the same.
    const QByteArray before = ini->toBytes();
    change(*ini);
    // The same text is not written again: a save waits until the file is on the disk, and the
    // window that saves waits with it.
    if (ini->toBytes() == before && pathExists(path))
        return true;
    return settingsDetail::saveDocument(*ini, error);
}

QString SettingsNotSavedText(const QString &path, const QString &reason)
{
    return fillTextPlaces(qbText(QStringLiteral("QBSettingsNotSavedTo")), {path, reason});
}

void ReportSettingsNotSaved(const QString &path, const QString &reason, QWidget *owner)
{
    const QString text = SettingsNotSavedText(path, reason);
    qCWarning(lcSettings).noquote() << text;
    if (!ProcessEnding())
        AppMessageBox(text, MB_OK | MB_ICONERROR, owner);
}

void SettingsChanges::start(const QString &path, const IniDocument &read, const Writer &write)
{
    m_path = path;
    m_read = read;
    // Begins as a copy of the file, so keys that the writer leaves alone show no difference later.
    m_written = read;
    write(*m_written);
}

void SettingsChanges::reset()
{
    m_path.clear();
    m_read.reset();
    m_written.reset();
}

// Both documents take the change, so the key appears in neither list of differences at the next
// save.
void SettingsChanges::note(const IniChange &change)
{
    if (m_written)
        ApplyIniChange(*m_written, change);
    if (m_read)
        ApplyIniChange(*m_read, change);
}

bool SettingsChanges::save(const QString &path, const Writer &write, QString *error)
{
    if (!m_written || path != m_path)
        return UpdateSettingsFile(path, write, error);
    // The writer works on a copy: after a failed save m_written is unchanged, and the next save
    // finds the same differences again.
    IniDocument now = *m_written;
    write(now);
    const QList<IniChange> changed = IniChanges(*m_written, now);
    const QList<IniChange> completing = m_read ? IniChanges(*m_read, *m_written) : QList<IniChange>();
    if (changed.isEmpty() && completing.isEmpty())
        return true;
    const bool saved = UpdateSettingsFile(path, [&](IniDocument &file) {
        // If a key was missing at the start and the window filled in 1, but the file now holds 0,
        // the values differ and the 0 stays.
        for (const IniChange &change : completing)
            if (IniValue(file, change.section, change.key) == IniValue(*m_read, change.section, change.key))
                ApplyIniChange(file, change);
        // Applied last and without a check, so what the window itself changed wins.
        for (const IniChange &change : changed)
            ApplyIniChange(file, change);
    }, error);
    if (saved) {
        m_written = std::move(now);
        m_read.reset();
    }
    return saved;
}

} // namespace qb
