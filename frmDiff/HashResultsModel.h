// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool's results table: a root row per file (name, folder, VirusTotal status, one
// column per algorithm) and, once the file is hashed, a child row per result.
#pragma once

#include "frmDiff/HashThread.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

namespace qb {

class HashResultsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColName, ColPath, ColVirusTotal, FirstHashColumn };
    static constexpr int ProgressRole = Qt::UserRole + 1; // percent of the file being hashed, or -1

    explicit HashResultsModel(QObject *parent = nullptr);

    // The window's list; the model reads it on the GUI thread only.
    void setList(QList<THashInputPtr> *list);
    void setHashColumns(const QStringList &names);
    QStringList hashColumns() const { return m_hashColumns; }
    void setVirusTotalIcons(const QList<QIcon> &icons, bool fetched);
    void resetRows();

    // The file's results arrived: its child rows appear.
    void markHashed(int row);
    void setProgress(int row, int percent);
    void refreshRow(int row);

    // The file a row stands for (a child row stands for its file), or -1.
    int fileRowOf(const QModelIndex &index) const;

    void sortResults(int column, bool descending);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr quintptr RootId = ~quintptr(0);
    QList<THashInputPtr> *m_list = nullptr;
    QStringList m_hashColumns;
    QList<bool> m_hashed;
    QList<QIcon> m_vtIcons;
    bool m_vtFetched = false;
    int m_progressRow = -1;
    int m_progressPercent = -1;
};

} // namespace qb
