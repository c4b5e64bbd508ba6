// SPDX-License-Identifier: GPL-3.0-or-later
// The shell namespace's answers to the folder listings of the breadcrumb bar.
#include "frmLV/FolderLister.h"

#include "platform/ShellFolder.h"
#include "platform/StringOrder.h"

#include <QCollator>
#include <algorithm>

namespace qb
{

namespace
{
quint32 enumFlags(bool OnlyFolder, bool ShowHidden)
{
    quint32 flags = SHCONTF_FOLDERS;
    if (!OnlyFolder)
        flags |= SHCONTF_NONFOLDERS;
    if (ShowHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    return flags;
}
} // namespace

bool TShellFolderLister::EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden,
                                       QList<PIDL> &ItemList)
{
    // Emptied before the bind, so that after a failed call ListedAttributes answers false instead
    // of giving out the attributes of the folder listed before.
    m_listed.clear();
    const IShellFolder folder = ShellFolder::bind(RootPIDL);
    if (!folder)
        return false;
    const HRESULT hr = folder->enumObjects(enumFlags(OnlyFolder, ShowHidden), [&](const ShellEnumItem &item) {
        if (!OnlyFolder || (item.attributes & SFGAO_FOLDER)) {
            ItemList.append(RootPIDL.appended(item.childId));
            // The key is the absolute PIDL just appended to ItemList, so ListedAttributes finds an
            // item by its full PIDL and not by its child id.
            m_listed.insert(ItemList.constLast(), item.attributes);
        }
        return true;
    });
    return SUCCEEDED(hr);
}

bool TShellFolderLister::ListedAttributes(const PIDL &FullPIDL, quint32 &Attributes) const
{
    const auto it = m_listed.constFind(FullPIDL);
    if (it == m_listed.constEnd())
        return false;
    Attributes = it.value();
    return true;
}

bool TShellFolderLister::EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                                       QStringList &ItemList)
{
    PIDL root;
    if (FAILED(ShellFolder::pidlOfPath(RootPath, root)))
        return false;
    const IShellFolder folder = ShellFolder::bind(root);
    if (!folder || folder->path().isEmpty())
        return false;
    // The bound folder's own path is the base, not RootPath as it was given. "/usr" gets a slash
    // and yields "/usr/lib", while "/" already ends in one and yields "/etc" rather than "//etc".
    QString base = folder->path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QStringList names;
    const HRESULT hr = folder->enumObjects(enumFlags(OnlyFolder, ShowHidden), [&](const ShellEnumItem &item) {
        if (!OnlyFolder || (item.attributes & SFGAO_FOLDER))
            names.append(item.childId.lastItem().nameText());
        return true;
    });
    // The bare names are sorted before the base goes in front of them, so the collator compares
    // just the part that differs.
    if (Sorted) {
        const QCollator collator = logicalCollator(); // the lists' own order of names
        std::sort(names.begin(), names.end(), collator);
    }
    for (const QString &name : std::as_const(names))
        ItemList.append(base + name);
    return SUCCEEDED(hr);
}

bool TShellFolderLister::HasSubFolder(const QString &FullPath)
{
    PIDL pidl;
    if (FAILED(ShellFolder::pidlOfPath(FullPath, pidl)))
        return false;
    const IShellFolder folder = ShellFolder::bind(pidl);
    if (!folder)
        return false;
    bool found = false;
    // Hidden folders count too. The result is overwritten at each item, so the callback returns
    // false at the first folder to end the enumeration while found is still true.
    folder->enumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, [&](const ShellEnumItem &item) {
        found = item.attributes & SFGAO_FOLDER;
        return !found;
    });
    return found;
}

IFolderLister &DefaultShellFolderLister()
{
    // One instance serves all callers with one set of kept attributes, so a listing made through
    // it replaces those of the listing before.
    static TShellFolderLister lister;
    return lister;
}

} // namespace qb
