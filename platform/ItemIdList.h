// SPDX-License-Identifier: GPL-3.0-or-later
// The item-ID list (PIDL): the identity of an item in the shell namespace, as a value type.
//
// Byte layout: a sequence of item IDs, each a little-endian 16-bit size (counting its own two
// bytes) followed by its payload, then two zero bytes. A payload is one kind byte and the item's
// name (file names keep their own bytes). The empty list (only the two zero bytes) is the
// desktop; a default-constructed list is "no PIDL" (nil).
#pragma once

#include "platform/FileName.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace qb {

class ItemIdList
{
public:
    // What an item ID stands for; the namespace decides how each kind is named and listed.
    enum Kind : quint8 {
        KindVirtual = 1,    // a folder of the desktop: "home", "computer", "trash", "network"
        KindVolume = 2,     // a mounted volume; the name is its mount point
        KindFileSystem = 3, // an entry of a file-system folder; the name is the entry's name
        KindDesktopEntry = 4, // an entry of the desktop folder on disk
        KindTrashItem = 5,  // a trashed item; the name is its path in the trash's files folder
    };

    struct Item {
        quint8 kind = 0;
        QByteArray name;
        QString nameText() const { return fileNameFromBytes(name); }
        bool operator==(const Item &) const = default;
    };

    static constexpr int MaxNameBytes = 0xFFFF - 3;

    ItemIdList() = default;
    static ItemIdList desktop();
    // The list made of exactly `bytes`; nil when they are not a well-formed chain.
    static ItemIdList fromBytes(const QByteArray &bytes);
    static bool isWellFormed(const QByteArray &bytes);
    // A one-level list; nil when the name is too long for an item ID.
    static ItemIdList ofItem(quint8 kind, const QByteArray &name);

    bool isNull() const { return m_bytes.isEmpty(); }
    explicit operator bool() const { return !isNull(); }
    // The desktop: a list without item IDs (false for nil).
    bool isDesktop() const { return m_bytes.size() == 2; }

    // All bytes, the terminator included (ILGetSize); 0 for nil.
    int size() const { return int(m_bytes.size()); }
    const QByteArray &bytes() const { return m_bytes; }
    int count() const;
    Item item(int index) const;
    QList<Item> items() const;
    Item lastItem() const;
    // The kind of the last item ID; 0 for the desktop and nil.
    quint8 lastKind() const;

    // The last item ID as a one-level list (the child ID), sharing this list's bytes; the desktop
    // for the desktop.
    ItemIdList lastId() const;
    // The list without its last item ID; the desktop stays the desktop, nil stays nil.
    ItemIdList parent() const;
    // The first `levels` item IDs.
    ItemIdList first(int levels) const;
    // This list followed by the item IDs of `relative` (ILCombine); nil when either is nil.
    ItemIdList appended(const ItemIdList &relative) const;
    ItemIdList appended(quint8 kind, const QByteArray &name) const;
    // True when this list is an ancestor of `other` (its direct parent only, when `immediate`).
    bool isParentOf(const ItemIdList &other, bool immediate = false) const;

    friend bool operator==(const ItemIdList &a, const ItemIdList &b) { return a.m_bytes == b.m_bytes; }
    friend size_t qHash(const ItemIdList &l, size_t seed = 0) { return qHash(l.m_bytes, seed); }

private:
    explicit ItemIdList(const QByteArray &bytes) : m_bytes(bytes) {}
    // Offsets of each item ID in m_bytes.
    QList<int> offsets() const;
    // The offset of the last item ID (a scan of the sizes, nothing made); -1 when there is none.
    int lastOffset() const;

    QByteArray m_bytes;
};

// The names the rest of the program uses: an absolute PIDL, or a child ID relative to its folder.
using PIDL = ItemIdList;

} // namespace qb

Q_DECLARE_METATYPE(qb::ItemIdList)
