// SPDX-License-Identifier: GPL-3.0-or-later
// The detail columns of the virtual folders that have their own: Trash and Computer.
#include "platform/ShellFolderColumns.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/StringOrder.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"
#include "platform/VolumeDetails.h"

#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// Fills the detail columns of two virtual folders, Trash and Computer, and orders their children
// by them. Two constant tables describe the columns, and every column query first picks a table by
// the folder's place, so a folder without one gets E_NOTIMPL for details and can be ordered by
// name only. Texts and comparisons both go through one cell, built afresh per call, holding the
// display text beside the raw number or date. Sorting by size or date therefore uses the raw value
// and not its formatted text. Titles are stored as catalogue keys and looked up when asked for.
static const CatalogueTexts ShellFolderColumnsTexts{
    {"QBShellColName", "Name"},
    {"QBShellColOrigLocation", "Original location"},
    {"QBShellColDateDeleted", "Date deleted"},
    {"QBShellColSize", "Size"},
    {"QBShellColType", "Type"},
    {"QBShellColTotalSize", "Total size"},
    {"QBShellColFreeSpace", "Free space"},
    {"QBShellColFileSystem", "File system"},
};

// The order matters: getDefaultColumnState uses these values as indexes into its typeBits array.
enum class Value { Text, Number, Date };

// How long a cell waits for a volume's space: a local disk answers at once, a dead network mount
// never (its cells then stay empty, and later cells do not wait on it again).
constexpr int VolumeSpaceWaitMs = 200;

struct Column {
    const char *titleKey;
    int fmt;
    int cxChar;
    Value value;
};

// Column 0 is the name in both folders, as the list's first column always is.
constexpr Column TrashColumns[] = {
    {"QBShellColName", LVCFMT_LEFT, 30, Value::Text},
    {"QBShellColOrigLocation", LVCFMT_LEFT, 30, Value::Text},
    {"QBShellColDateDeleted", LVCFMT_LEFT, 20, Value::Date},
    {"QBShellColSize", LVCFMT_RIGHT, 10, Value::Number},
    {"QBShellColType", LVCFMT_LEFT, 20, Value::Text},
};

// The positions here are the case numbers in computerCell, as those of TrashColumns are in
// trashCell, so moving or inserting a row means changing the switch too.
constexpr Column ComputerColumns[] = {
    {"QBShellColName", LVCFMT_LEFT, 25, Value::Text},
    {"QBShellColType", LVCFMT_LEFT, 20, Value::Text},
    {"QBShellColTotalSize", LVCFMT_RIGHT, 12, Value::Number},
    {"QBShellColFreeSpace", LVCFMT_RIGHT, 12, Value::Number},
    {"QBShellColFileSystem", LVCFMT_LEFT, 12, Value::Text},
};

// The columns of a folder; empty for folders without their own.
std::pair<const Column *, int> columnsOf(ShellFolder::Place place)
{
    switch (place) {
    case ShellFolder::Place::Trash:
        return {TrashColumns, int(std::size(TrashColumns))};
    case ShellFolder::Place::Computer:
        return {ComputerColumns, int(std::size(ComputerColumns))};
    default:
        return {nullptr, 0};
    }
}

HRESULT hresultOfOrder(int order)
{
    // The sign is packed into the low 16 bits and the high bits stay clear, so "less" still reads
    // as a success code: -1 becomes 0x0000FFFF, not 0xFFFFFFFF, which would be a failure.
    return HRESULT(quint16(qint16(order < 0 ? -1 : order > 0 ? 1 : 0)));
}

// Names in the order a user expects; names equal in that order keep a stable order by their bytes.
int compareNames(const QString &a, const QString &b)
{
    const int r = compareLogical(a, b);
    return r != 0 ? r : compareNameBytes(a, b);
}

QString sizeText(qint64 bytes)
{
    // Negative means unknown and shows as an empty cell, while 0 is a real size and gets a text.
    return bytes < 0 ? QString() : detailSizeText()(bytes);
}

// The size of a trashed folder from its trash's "directorysizes" cache (lines of size, time and
// percent-encoded name, as the freedesktop Trash describes it); -1 when it is not recorded.
qint64 cachedFolderSize(const TrashEntry &entry)
{
    const int fd = openPath(entry.trashDir + QStringLiteral("/directorysizes"), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // A successful open hands the descriptor to the QFile, which closes it on every later
        // return; only after a failed open must it be closed by hand.
        return -1;
    }
    const QByteArray wanted = fileNameToBytes(entry.name);
    while (!file.atEnd()) {
        // Spaces inside a name are percent-encoded, so a good line splits into exactly three
        // fields: "4096 1700000000 My%20Docs" matches the name "My Docs" and yields 4096. Lines
        // with another field count are skipped.
        const QList<QByteArray> fields = file.readLine(64 * 1024).trimmed().split(' ');
        if (fields.size() == 3 && QByteArray::fromPercentEncoding(fields[2]) == wanted) {
            bool ok = false;
            const qint64 size = fields[0].toLongLong(&ok);
            return ok && size >= 0 ? size : -1;
        }
    }
    return -1;
}

QString dateText(const QDateTime &time)
{
    return time.isValid() ? QLocale::system().toString(time, QLocale::ShortFormat) : QString();
}

// What one child shows and sorts by in one column.
struct Cell {
    QString text;
    // Stays -1 when unknown, which sorts before every real size, an empty file's 0 included.
    qint64 number = -1;
    QDateTime date;
};

Cell trashCell(const ShellFolder &folder, const PIDL &child, int column)
{
    Cell cell;
    QString path;
    if (ShellFolder::resolve(folder.pidl().appended(child), &path) != ShellFolder::Place::TrashItem)
        return cell;
    TrashEntry entry;
    // Without a listed entry the location and date cells stay empty and a folder has no size, but
    // name, type and a plain file's size do not depend on it.
    const bool known = Trash::listedEntryOf(path, entry);
    switch (column) {
    case 0:
        cell.text = folder.getDisplayNameOf(child, SHGDN_INFOLDER);
        break;
    case 1:
        if (known) {
            // Keeps the parent folder only: "/home/a.txt" has its last slash at 5 and gives
            // "/home", while "/a.txt" has it at 0 and gives "/" instead of an empty text.
            const int slash = int(entry.originalPath.lastIndexOf(QLatin1Char('/')));
            cell.text = slash <= 0 ? QStringLiteral("/") : entry.originalPath.left(slash);
        }
        break;
    case 2:
        if (known) {
            cell.date = entry.deletionDate;
            cell.text = dateText(entry.deletionDate);
        }
        break;
    case 3: {
        // A trashed folder's size is the one its trash recorded; it is not computed here.
        WIN32_FIND_DATAW fd;
        if (findDataOfPath(path, fd))
            cell.number = fd.isDirectory() ? (known ? cachedFolderSize(entry) : -1) : fd.fileSize();
        cell.text = sizeText(cell.number);
        break;
    }
    case 4:
        cell.text = folder.typeNameOf(child);
        break;
    default:
        break;
    }
    return cell;
}

Cell computerCell(const ShellFolder &folder, const PIDL &child, int column)
{
    Cell cell;
    QString mountPoint;
    if (ShellFolder::resolve(folder.pidl().appended(child), &mountPoint) != ShellFolder::Place::Volume)
        return cell;
    switch (column) {
    case 0:
        cell.text = folder.getDisplayNameOf(child, SHGDN_INFOLDER);
        break;
    case 1:
        cell.text = folder.typeNameOf(child);
        break;
    case 2:
    case 3: {
        const VolumeSpace space = volumeSpaceWithin(mountPoint, VolumeSpaceWaitMs);
        cell.number = column == 2 ? space.totalBytes : space.freeBytes;
        cell.text = sizeText(cell.number);
        break;
    }
    case 4:
        cell.text = mountOf(mountPoint).fsType;
        break;
    default:
        break;
    }
    return cell;
}

Cell cellOf(const ShellFolder &folder, const PIDL &child, int column)
{
    // Callers have already found a column table for this folder, so a place other than Trash can
    // only be Computer here.
    return folder.place() == ShellFolder::Place::Trash ? trashCell(folder, child, column)
                                                        : computerCell(folder, child, column);
}

} // namespace

// Returns a reference to the one shared formatter, so assigning to it changes the size texts of
// both folders. No lock guards it: replace it before other threads ask for cells, and with a
// callable function.
std::function<QString(qint64)> &detailSizeText()
{
    static std::function<QString(qint64)> text = [](qint64 bytes) {
        return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    };
    return text;
}

int compareIDsResult(HRESULT hr)
{
    // Undoes hresultOfOrder: 0xFFFF read as a signed 16-bit value is -1 again. Only the low word
    // is looked at, so a caller has to test for a failure code first.
    const qint16 code = qint16(quint16(quint32(hr) & 0xFFFFu));
    return code < 0 ? -1 : code > 0 ? 1 : 0;
}

HRESULT ShellFolder::getDetailsOf(const PIDL &child, int column, SHELLDETAILS &out) const
{
    const auto [columns, count] = columnsOf(m_place);
    if (count == 0)
        return E_NOTIMPL;
    if (column < 0 || column >= count)
        return E_INVALIDARG;
    const Column &c = columns[column];
    out.fmt = c.fmt;
    out.cxChar = c.cxChar;
    if (child.isNull()) {
        out.str = qbText(QLatin1String(c.titleKey));
        return S_OK;
    }
    // A child that does not resolve to an item of this folder still answers S_OK, with an empty
    // text.
    out.str = cellOf(*this, child, column).text;
    return S_OK;
}

HRESULT ShellFolder::getDefaultColumnState(int column, quint32 &state) const
{
    const auto [columns, count] = columnsOf(m_place);
    if (count == 0)
        return E_NOTIMPL;
    if (column < 0 || column >= count)
        return E_INVALIDARG;
    static constexpr quint32 typeBits[] = {SHCOLSTATE_TYPE_STR, SHCOLSTATE_TYPE_INT, SHCOLSTATE_TYPE_DATE};
    // For example, the deletion date column gives 0x3 | 0x10 = 0x13.
    state = typeBits[int(columns[column].value)] | SHCOLSTATE_ONBYDEFAULT;
    return S_OK;
}

HRESULT ShellFolder::compareIDs(int column, const PIDL &a, const PIDL &b) const
{
    if (a.isNull() || b.isNull())
        return E_INVALIDARG;
    const auto [columns, count] = columnsOf(m_place);
    // Names need no table, so column 0 is handled before the range check and works in folders
    // without columns.
    if (column == 0 || count == 0) {
        if (column != 0)
            return E_INVALIDARG;
        return hresultOfOrder(compareNames(getDisplayNameOf(a, SHGDN_INFOLDER), getDisplayNameOf(b, SHGDN_INFOLDER)));
    }
    if (column < 0 || column >= count)
        return E_INVALIDARG;
    const Cell ca = cellOf(*this, a, column), cb = cellOf(*this, b, column);
    switch (columns[column].value) {
    case Value::Number:
        // Compared rather than subtracted, since the difference of two 64-bit sizes may not fit
        // the int that carries the order.
        return hresultOfOrder(ca.number < cb.number ? -1 : ca.number > cb.number ? 1 : 0);
    case Value::Date:
        return hresultOfOrder(ca.date < cb.date ? -1 : cb.date < ca.date ? 1 : 0);
    case Value::Text:
        break;
    }
    // Equal texts answer 0, with no fallback to the name: two items of the same type tie in the
    // type column.
    return hresultOfOrder(compareNames(ca.text, cb.text));
}

} // namespace qb
