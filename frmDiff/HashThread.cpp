// The hash worker.
#include "frmDiff/HashThread.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <vector>

namespace qb {

int percentDone(qint64 position, qint64 size)
{
    return size > 0 ? int(position * 100 / size) : 100;
}

QStringList listFolderFiles(const QString &folder, bool recursive, bool includeHidden, const std::atomic<bool> *cancel)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden)
        filters |= QDir::Hidden;
    QStringList files;
    if (!recursive) {
        for (const QFileInfo &info : QDir(folder).entryInfoList(filters, QDir::Name))
            if (!info.isSymLink())
                files << info.absoluteFilePath();
        return files;
    }
    // Folders are walked without following links, so nothing outside the folder is reached.
    QDirIterator it(folder, filters | QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext() && !(cancel && *cancel)) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            files << info.absoluteFilePath();
    }
    files.sort();
    return files;
}

THashResultArray hashFile(const QString &path, const THashSelection &selected, QString *errorMsg,
                          const std::atomic<bool> *cancel, const std::function<void(qint64, qint64)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (errorMsg)
            *errorMsg = file.errorString();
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

THashThread::THashThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<THashResultArray>();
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
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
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
        const THashResultArray results = hashFile(Files.at(index), Selected, &errorMsg, &m_cancel, onProgress);
        if (m_cancel)
            break;
        Q_EMIT progressChanged(index, 100);
        Q_EMIT fileHashed(index, results, errorMsg);
    }
}

} // namespace qb
