// SPDX-License-Identifier: GPL-3.0-or-later
// Archive entry names from anywhere, as the engine would give them: the listing's paths, the
// folders they imply, the destination of each entry and its writing beneath a real folder. Nothing
// may crash, and nothing may appear outside the destination.
//
// Input: one entry per line, its first byte the kind (F file, D folder, L link), then the name's
// bytes; a link's target follows a tab.
#include "models/uNonWinFS.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{

using namespace qb;

class FuzzContainer : public TArcBaseNonWinFS
{
public:
    void add(const QString &path, bool folder)
    {
        auto *record = new TFSItem;
        record->SelfManaged = true;
        record->SetFullPath(path);
        record->DisplayName = path.mid(path.lastIndexOf(u'/') + 1);
        record->IsFolder = folder;
        record->FileData.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        addRecord(record, int(records().size()));
    }
    void DoExtractFiles(TTrdNonFS *, const QStringList *, const QString &, const QString &,
                        const QString &) override
    {
    }
    bool IsOperationThreadRunning() override { return false; }
    std::unique_ptr<TBaseNonWinFS> createSibling() const override { return nullptr; }
};

// Everything below `outer` except `dest` and what lies in it.
bool onlyDestination(const QString &outer)
{
    QDirIterator it(outer, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        if (it.next() != outer + QStringLiteral("/dest"))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir tmp;
    if (!tmp.isValid())
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzContainer container;
    struct Entry {
        char kind;
        QString path;
        QByteArray target;
    };
    QList<Entry> entries;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty() || entries.size() > 64)
            continue;
        const char kind = line[0];
        QByteArray name = line.mid(1);
        QByteArray target;
        if (kind == 'L') {
            const qsizetype tab = name.indexOf('\t');
            target = tab < 0 ? QByteArray() : name.mid(tab + 1);
            name = tab < 0 ? name : name.left(tab);
        }
        const QString path = TArcSevenZipNonWinFS::EntryFullPath(fileNameFromBytes(name));
        if (path.isEmpty() || path.contains(QChar(0)))
            continue;
        container.add(path, kind == 'D');
        entries << Entry{kind, path, target};
    }
    container.OpenNonWinFS(QString());
    // Every record's parent is a folder of the index.
    for (const TFSItem *r : container.records()) {
        const QString parent = TArcBaseNonWinFS::ParentPath(r->FullPath());
        if (!parent.isEmpty() && !container.FolderExistsInArc(parent) && !container.FileExistsInArc(parent))
            std::abort();
    }
    container.SetPath(entries.isEmpty() ? QString() : entries.first().path);

    // Written beneath a real folder, as extraction writes.
    QTemporaryDir outer(tmp.filePath(QStringLiteral("run")));
    const QString dest = outer.filePath(QStringLiteral("dest"));
    QDir().mkpath(dest);
    contained::ContainedFolder folder;
    if (folder.open(dest) != 0)
        return 0;
    for (const Entry &e : entries) {
        const QString full = container.GetDestinationPath(e.path, dest);
        if (!full.startsWith(dest + u'/'))
            std::abort();
        const QString rel = full.mid(dest.size() + 1);
        if (e.kind == 'D') {
            folder.makeFolders(rel);
        } else if (e.kind == 'L') {
            folder.makeLink(rel, e.target, false);
        } else {
            const qsizetype slash = rel.lastIndexOf(u'/');
            if (slash > 0)
                folder.makeFolders(rel.left(slash));
            int err = 0;
            if (auto part = folder.createPart(rel, err)) {
                part->write("x", 1);
                part->commit(false, 0644, contained::NoTime);
            }
        }
    }
    if (!onlyDestination(outer.path()))
        std::abort();
    // Names of any bytes: removed by our own lossless removal, not Qt's.
    struct Cleanup {
        QString path;
        ~Cleanup() { qb::removeTree(path); }
    } cleanup{outer.path()};
    // No link made leads outside.
    QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        if (info.isSymLink() &&
            !contained::linkTargetStaysBeneath(p.mid(dest.size() + 1), findentries::linkTarget(p)))
            std::abort();
    }
    return 0;
}
