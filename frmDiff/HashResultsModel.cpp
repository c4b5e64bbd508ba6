// SPDX-License-Identifier: GPL-3.0-or-later
// The results table of the hash tool.
#include "frmDiff/HashResultsModel.h"

#include "frmDiff/HashOutputs.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <algorithm>

namespace qb {

namespace {
// Presents the window's file list as a two-level tree for Qt views. A file's index carries RootId,
// while a result's index carries its file's row number, which is how parent(), data() and
// fileRowOf() find the file. m_hashed runs parallel to the list and decides whether a file has
// child rows yet, so resetRows() must follow any change of the list's length. A file's results
// have to be in its record before markHashed() announces them.
const CatalogueTexts HashResultsModelTexts{
    {"QBHashColName", "Name"},
    {"QBHashColPath", "Path"},
    {"QBHashColVirusTotal", "VirusTotal"},
};
} // namespace

HashResultsModel::HashResultsModel(QObject *parent) : QAbstractItemModel(parent) {}

// Only the pointer is kept, so the list must outlive its use here; null gives an empty model.
void HashResultsModel::setList(QList<THashInputPtr> *list)
{
    m_list = list;
    resetRows();
}

// A full reset, since the column count changes; the hashed flags and the progress stay.
void HashResultsModel::setHashColumns(const QStringList &names)
{
    beginResetModel();
    m_hashColumns = names;
    endResetModel();
}

void HashResultsModel::setVirusTotalIcons(const QList<QIcon> &icons, bool fetched)
{
    m_vtIcons = icons;
    m_vtFetched = fetched;
    // An empty list has no last row to name in the signal.
    if (m_list && !m_list->isEmpty())
        Q_EMIT dataChanged(index(0, ColVirusTotal), index(int(m_list->size()) - 1, ColVirusTotal));
}

void HashResultsModel::resetRows()
{
    beginResetModel();
    // Clearing the flags hides all child rows until markHashed() is called for each file again.
    m_hashed = QList<bool>(m_list ? m_list->size() : 0, false);
    m_progressRow = -1;
    endResetModel();
}

void HashResultsModel::markHashed(int row)
{
    // The flag check keeps a repeated call from inserting the same rows twice.
    if (row < 0 || row >= m_hashed.size() || m_hashed[row])
        return;
    const int children = int(m_list->at(row)->Hashes.size());
    if (children > 0)
        beginInsertRows(index(row, 0), 0, children - 1);
    // Set between begin and end, because rowCount() answers 0 until the flag is true. With three
    // results, rows 0 to 2 are announced and then appear. A file without results is flagged
    // without an insertion, as Qt needs a last row not below the first.
    m_hashed[row] = true;
    if (children > 0)
        endInsertRows();
    refreshRow(row);
}

void HashResultsModel::setProgress(int row, int percent)
{
    // Only one row shows progress. When reports move from row 2 to row 5, row 2 must be repainted
    // too, or its old percentage would stay on screen.
    const int old = m_progressRow;
    m_progressRow = percent >= 100 ? -1 : row;
    m_progressPercent = percent;
    refreshRow(old);
    refreshRow(row);
}

void HashResultsModel::refreshRow(int row)
{
    // Rows out of range are ignored, so setProgress() can pass the -1 that stands for no row.
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int HashResultsModel::fileRowOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    return index.internalId() == RootId ? index.row() : int(index.internalId());
}

// Reorders the window's own list, not just the view of it.
void HashResultsModel::sortResults(int column, bool descending)
{
    if (!m_list)
        return;
    const auto key = [&](const THashInputPtr &p, int col) -> QString {
        switch (col) {
        case ColName: return hashFileNameOf(p->FileToHash);
        case ColPath: return hashFolderOf(p->FileToHash);
        case ColVirusTotal: return p->VTColText;
        default: {
            const int k = col - FirstHashColumn;
            // A file without this result gets an empty key, which sorts first when ascending and
            // last when descending.
            return k < p->Hashes.size() ? p->Hashes.at(k).HashValue : QString();
        }
        }
    };
    // Name and path break each other's ties; in other columns equal keys keep their present order
    // through the stable sort.
    const auto less = [&](const THashInputPtr &a, const THashInputPtr &b) {
        int c = 0;
        if (column == ColName) {
            c = key(a, ColName).compare(key(b, ColName));
            if (c == 0)
                c = key(a, ColPath).localeAwareCompare(key(b, ColPath));
        } else if (column == ColPath) {
            c = key(a, ColPath).compare(key(b, ColPath));
            if (c == 0)
                c = key(a, ColName).compare(key(b, ColName));
        } else {
            c = key(a, column).compare(key(b, column));
        }
        // Strict in both directions: equal items are never "less", as std::stable_sort requires.
        return descending ? c > 0 : c < 0;
    };
    // Hashed flags travel with their records.
    QList<std::pair<THashInputPtr, bool>> rows;
    for (int i = 0; i < m_list->size(); ++i)
        rows.append({m_list->at(i), m_hashed.value(i)});
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    // Child indexes hold their file's row number, so indexes handed out before the move no longer
    // fit; the reset makes views drop them.
    beginResetModel();
    for (int i = 0; i < rows.size(); ++i) {
        (*m_list)[i] = rows[i].first;
        m_hashed[i] = rows[i].second;
    }
    endResetModel();
}

QModelIndex HashResultsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return row < rowCount() ? createIndex(row, column, RootId) : QModelIndex();
    // Results have no children of their own, and rowCount() refuses rows of a file not yet marked
    // as hashed.
    if (parent.internalId() != RootId || row >= rowCount(parent))
        return {};
    // The third result of the file in row 5 gets row 2 and id 5; parent() turns that id back into
    // root row 5.
    return createIndex(row, column, quintptr(parent.row()));
}

QModelIndex HashResultsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == RootId)
        return {};
    return createIndex(int(child.internalId()), 0, RootId);
}

int HashResultsModel::rowCount(const QModelIndex &parent) const
{
    if (!m_list)
        return 0;
    if (!parent.isValid())
        return int(m_list->size());
    // Children hang from column 0 only, and stay hidden while the flag is false even if the record
    // already holds results.
    if (parent.internalId() != RootId || parent.column() != 0 || !m_hashed.value(parent.row()))
        return 0;
    return int(m_list->at(parent.row())->Hashes.size());
}

int HashResultsModel::columnCount(const QModelIndex &) const { return FirstHashColumn + int(m_hashColumns.size()); }

QVariant HashResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_list)
        return {};
    const bool root = index.internalId() == RootId;
    const THashInput &input = *m_list->at(root ? index.row() : int(index.internalId()));
    if (!root) {
        // A child row has text in two columns only: the algorithm's name under the name, its
        // digest under the path.
        if (role != Qt::DisplayRole || index.column() > ColPath)
            return {};
        const THashResult &r = input.Hashes.at(index.row());
        return index.column() == ColName ? r.HashName : r.HashValue;
    }
    if (role == ProgressRole)
        return index.column() == ColPath && index.row() == m_progressRow ? m_progressPercent : -1;
    // No icon is given until the icons have been fetched.
    if (role == Qt::DecorationRole && index.column() == ColVirusTotal && m_vtFetched)
        return m_vtIcons.value(input.VTColIcon);
    if (role == Qt::ToolTipRole && index.column() == ColName && !input.ErrorMsg.isEmpty())
        return input.ErrorMsg;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColName: return displayFileName(hashFileNameOf(input.FileToHash));
    case ColPath: return displayFileName(hashFolderOf(input.FileToHash));
    case ColVirusTotal: return input.VTColText;
    default: {
        const int k = index.column() - FirstHashColumn;
        // A file that was not read (a pipe, a device, a file that could not be opened) says why
        // in its first hash cell.
        if (k == 0 && input.Hashes.isEmpty())
            return input.ErrorMsg;
        // Results are matched to columns by position: column 4 shows the second result, k = 1. The
        // column names must therefore follow the order of the results.
        return k < input.Hashes.size() ? input.Hashes.at(k).HashValue : QString();
    }
    }
}

QVariant HashResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColName: return qbText(QStringLiteral("QBHashColName"));
    case ColPath: return qbText(QStringLiteral("QBHashColPath"));
    case ColVirusTotal: return qbText(QStringLiteral("QBHashColVirusTotal"));
    // value() gives an empty text for a section past the last hash column.
    default: return m_hashColumns.value(section - FirstHashColumn);
    }
}

} // namespace qb
