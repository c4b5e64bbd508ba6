// The hash worker.
#include "frmDiff/HashThread.h"

#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QElapsedTimer>
#include <QFile>
#include <vector>

namespace qb {

int percentDone(qint64 position, qint64 size)
{
    return size > 0 ? int(position * 100 / size) : 100;
}

namespace {

void listInto(const QString &folder, bool recursive, bool includeHidden, const std::atomic<bool> *cancel,
              QStringList &files)
{
    QStringList subFolders;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    readFolder(base, includeHidden, [&](const FolderEntry &e) {
        const ItemKind kind = itemKindOfMode(e.mode);
        if (kind == ItemKind::Folder)
            subFolders << base + e.findData.cFileName;
        else if (kind != ItemKind::Other) // links are not followed
            files << base + e.findData.cFileName;
        return !(cancel && *cancel);
    });
    if (!recursive)
        return;
    for (const QString &sub : std::as_const(subFolders)) {
        if (cancel && *cancel)
            return;
        listInto(sub, true, includeHidden, cancel, files);
    }
}

} // namespace

QStringList listFolderFiles(const QString &folder, bool recursive, bool includeHidden, const std::atomic<bool> *cancel)
{
    // Folders are walked without following links, so nothing outside the folder is reached.
    QStringList files;
    listInto(folder, recursive, includeHidden, cancel, files);
    files.sort();
    return files;
}

THashResultArray hashFile(const QString &path, const THashSelection &selected, QString *errorMsg,
                          const std::atomic<bool> *cancel, const std::function<void(qint64, qint64)> &progress,
                          ItemKind *kind)
{
    QFile file;
    QString reason;
    if (!openFileForContent(path, file, &reason, kind)) {
        if (errorMsg)
            *errorMsg = reason;
        return {};
    }
    std::vector<std::pair<THashAlgo, std::unique_ptr<HashDigest>>> digests;
    for (int i = 0; i < HashAlgoCount; ++i) {
        if (!selected[std::size_t(i)])
            continue;
        if (auto d = createHashDigest(THashAlgo(i)))
            digests.emplace_back(THashAlgo(i), std::move(d));
    }
    const qint64 size = file.size();
    std::vector<char> buffer(static_cast<std::size_t>(HashChunkSize));
    qint64 position = 0;
    while (!(cancel && *cancel)) {
        const qint64 n = file.read(buffer.data(), HashChunkSize);
        if (n < 0) {
            if (errorMsg)
                *errorMsg = file.errorString();
            return {};
        }
        if (n == 0)
            break;
        for (auto &[algo, digest] : digests)
            digest->update(reinterpret_cast<const std::uint8_t *>(buffer.data()), std::size_t(n));
        position += n;
        if (progress)
            progress(position, size);
    }
    THashResultArray results;
    results.reserve(qsizetype(digests.size()));
    for (auto &[algo, digest] : digests)
        results.append({QString::fromLatin1(hashAlgoInfo(algo).displayName), digest->finalHex()});
    return results;
}

static const CatalogueTexts texts{
    {"QBHashNotReadFifo", "Named pipe: not read"},
    {"QBHashNotReadSocket", "Socket: not read"},
    {"QBHashNotReadDevice", "Device: not read"},
};

THashThread::THashThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<THashResultArray>();
    // Taken here, on the window's thread: the worker reads no catalogue.
    m_notReadFifo = qbText(QStringLiteral("QBHashNotReadFifo"));
    m_notReadSocket = qbText(QStringLiteral("QBHashNotReadSocket"));
    m_notReadDevice = qbText(QStringLiteral("QBHashNotReadDevice"));
}

THashThread::~THashThread()
{
    cancel();
    wait();
}

int THashThread::countSelected()
{
    NbrOfHashes = 0;
    for (int i = 0; i < HashAlgoCount; ++i)
        if (Selected[std::size_t(i)] && isHashAlgoAvailable(THashAlgo(i)))
            ++NbrOfHashes;
    return NbrOfHashes;
}

void THashThread::run()
{
    QStringList expanded;
    for (const QString &path : std::as_const(Files)) {
        if (itemKindOf(path) == ItemKind::Folder && !isSymbolicLink(path))
            expanded += listFolderFiles(path, Recursive, IncludeHidden, &m_cancel);
        else
            expanded << path;
    }
    Files = expanded;
    if (m_cancel)
        return;
    Q_EMIT filesListed(Files);
    for (int index = 0; index < Files.size() && !m_cancel; ++index) {
        QElapsedTimer sinceUpdate;
        sinceUpdate.start();
        int lastPercent = -1;
        QString errorMsg;
        const auto onProgress = [&](qint64 position, qint64 size) {
            const int percent = percentDone(position, size);
            if (percent != lastPercent && sinceUpdate.elapsed() > 300) {
                lastPercent = percent;
                sinceUpdate.restart();
                Q_EMIT progressChanged(index, percent);
            }
        };
        ItemKind kind = ItemKind::File;
        const THashResultArray results = hashFile(Files.at(index), Selected, &errorMsg, &m_cancel, onProgress, &kind);
        if (isSpecialKind(kind))
            errorMsg = kind == ItemKind::Fifo ? m_notReadFifo : kind == ItemKind::Socket ? m_notReadSocket : m_notReadDevice;
        if (m_cancel)
            break;
        Q_EMIT progressChanged(index, 100);
        Q_EMIT fileHashed(index, results, errorMsg);
    }
}

} // namespace qb
