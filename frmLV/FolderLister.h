// SPDX-License-Identifier: GPL-3.0-or-later
// What the breadcrumb bar and its folder drop-down ask of a list model: the subfolders of a
// folder given by PIDL or by a path of the model, and whether a folder has any. A pane hands its
// models over through TModelFolderLister; TShellFolderLister answers for the shell namespace.
#pragma once

#include "platform/ItemIdList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qb
{

// A list error raised by a listing that must not go on (an empty drop-down).
class EListError : public std::runtime_error
{
public:
    explicit EListError(const QString &message) : std::runtime_error(message.toStdString()), Message(message)
    {
    }
    QString Message;
};

class IFolderLister
{
public:
    virtual ~IFolderLister() = default;
    // The absolute PIDLs of the items of a folder (folders only when asked, hidden ones when asked).
    virtual bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden,
                               QList<PIDL> &ItemList) = 0;
    // The paths of the items of a folder given by a path of the model, sorted when asked.
    virtual bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                               QStringList &ItemList) = 0;
    virtual bool HasSubFolder(const QString &FullPath) = 0;
    // The shell attributes of an item the last EnumeratePIDL listed, when the lister kept them
    // (so a caller need not ask the file system a second time); false when it did not.
    virtual bool ListedAttributes(const PIDL &FullPIDL, quint32 &Attributes) const
    {
        Q_UNUSED(FullPIDL);
        Q_UNUSED(Attributes);
        return false;
    }
};

// Any list model with the three operations, as the pane holds it (the model is only referenced).
template <class Model> class TModelFolderLister : public IFolderLister
{
public:
    explicit TModelFolderLister(Model *model) : m_model(model) {}
    Model *model() const { return m_model; }
    bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden, QList<PIDL> &ItemList) override
    {
        return m_model->EnumeratePIDL(RootPIDL, OnlyFolder, ShowHidden, ItemList);
    }
    bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                       QStringList &ItemList) override
    {
        return m_model->EnumeratePath(RootPath, OnlyFolder, Sorted, ShowHidden, ItemList);
    }
    bool HasSubFolder(const QString &FullPath) override { return m_model->HasSubFolder(FullPath); }

private:
    Model *m_model;
};

// The shell namespace: folders of the desktop tree by PIDL; paths are file-system paths.
class TShellFolderLister : public IFolderLister
{
public:
    bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden,
                       QList<PIDL> &ItemList) override;
    bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                       QStringList &ItemList) override;
    bool HasSubFolder(const QString &FullPath) override;
    bool ListedAttributes(const PIDL &FullPIDL, quint32 &Attributes) const override;

private:
    QHash<PIDL, quint32> m_listed; // attributes of the last EnumeratePIDL's items
};

// The lister the bar uses when its pane has given none.
IFolderLister &DefaultShellFolderLister();

} // namespace qb
