// SPDX-License-Identifier: GPL-3.0-or-later
// Listing an archive through a packer plug-in: the back-end, whose plug-in runs in a helper
// process, against the same listing with the plug-in called in this process (records made and
// filed the same way). Rounds interleave the two; medians in milliseconds.
//   bench_PackerPlugin <plugin.wcx> [entries, default 100000] [rounds, default 9]
// The plug-in is the tests' packer (build/bin/wcxtest/packer.wcx), whose archives are text.
#include "models/uNonWinFSWCX.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qb;

namespace
{

// The listing as it ran before plug-ins moved out: the plug-in's calls straight from here.
class InProcessListing : public TArcBaseNonWinFS
{
public:
    // Only notes the plug-in's path. The library is loaded by OpenNonWinFS, so the loading falls
    // within the measured time.
    explicit InProcessListing(const QString &plugin) : m_library(plugin) {}
    void OpenNonWinFS(const QString &path) override
    {
        if (!m_library.isLoaded() && !m_library.load())
            throw std::runtime_error("the plug-in does not load");
        const auto open = reinterpret_cast<wcx::OpenArchiveFn>(m_library.resolve("OpenArchive"));
        const auto read = reinterpret_cast<wcx::ReadHeaderFn>(m_library.resolve("ReadHeader"));
        const auto process = reinterpret_cast<wcx::ProcessFileFn>(m_library.resolve("ProcessFile"));
        const auto close = reinterpret_cast<wcx::CloseArchiveFn>(m_library.resolve("CloseArchive"));
        ClearItems();
        // Kept in a local variable because ArcName below points into its bytes, which must stay
        // alive during the open call.
        const QByteArray name = QFile::encodeName(path);
        wcx::OpenArchiveData oad;
        oad.ArcName = name.constData();
        wcx::ArchiveHandle handle = open(&oad);
        if (!handle)
            throw std::runtime_error("the archive does not open");
        std::int32_t result = 0;
        int index = 0;
        // Zero means success for both calls in the loop. Any other result from ReadHeader ends the
        // listing, whether it is the end of the archive or an error; a listing cut short this way
        // shows up in timeListing's count.
        while (result == 0) {
            wcx::HeaderData header;
            // Cleared for each entry, so that a field the plug-in leaves alone holds zero instead
            // of stack remains.
            std::memset(&header, 0, sizeof header);
            result = read(handle, &header);
            if (result != 0)
                break;
            // Uses the back-end's own makeRecord, so both sides turn a header into a record by the
            // same code. The index numbers the records from 0 in archive order.
            addRecord(TArcWCXNonWinFS::makeRecord(header, QStringLiteral("x"), FILETIME{}), index++);
            // The packer interface expects ProcessFile after each header; OpSkip moves on to the
            // next entry without extracting this one.
            result = process(handle, wcx::OpSkip, nullptr, nullptr);
        }
        close(handle);
        // Comes last because the base class is to work on the records added above.
        TArcBaseNonWinFS::OpenNonWinFS(path);
    }

    // The bench only lists, so extraction does nothing, no operation thread is reported and no
    // sibling is made.
    void DoExtractFiles(TTrdNonFS *, const QStringList *, const QString &, const QString &, const QString &) override
    {
    }
    bool IsOperationThreadRunning() override { return false; }
    std::unique_ptr<TBaseNonWinFS> createSibling() const override { return nullptr; }

private:
    QLibrary m_library;
};

// Needs at least one value. An odd count gives the middle element, index 4 of nine; an even count
// gives the mean of the two middle ones, indexes 1 and 2 of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A template, so that one piece of code times both listing classes. The clock is read before the
// count is checked; more records than expected pass, fewer throw, so that a partial listing cannot
// pose as a fast one.
template <typename Listing> double timeListing(Listing &fs, const QString &arc, int expected)
{
    QElapsedTimer timer;
    timer.start();
    fs.OpenNonWinFS(arc);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (int(fs.records().size()) < expected)
        throw std::runtime_error("the listing is short");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_PackerPlugin <plugin.wcx> [entries] [rounds]\n");
        return 2;
    }
    const QString plugin = args[0];
    const int entries = args.size() > 1 ? args[1].toInt() : 100000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 9;
    // Removes itself with the archive when main returns, so it must outlive the rounds.
    QTemporaryDir dir;
    const QString arc = dir.filePath("big.qbt");
    QFile file(arc);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("QBTPACK1\n");
    // A thousand files go to each folder: entry 1234 becomes "F 1234 1389323356 32
    // folder1/file-1234.txt".
    for (int i = 0; i < entries; ++i)
        file.write(QStringLiteral("F %1 1389323356 32 folder%2/file-%3.txt\n").arg(i).arg(i / 1000).arg(i).toUtf8());
    // Writes out what is still buffered; the listings open the archive by name and need it whole.
    file.close();

    std::vector<double> helper, inProcess;
    try {
        for (int round = 0; round < rounds; ++round) {
            // Both objects are new in every round, so no listing builds on an earlier object's
            // state. Whatever their constructors do lies outside both times.
            TArcWCXNonWinFS viaHelper(plugin);
            InProcessListing direct(plugin);
            // Alternating which goes first, so that neither always meets a warm cache.
            if (round % 2) {
                helper.push_back(timeListing(viaHelper, arc, entries));
                inProcess.push_back(timeListing(direct, arc, entries));
            } else {
                inProcess.push_back(timeListing(direct, arc, entries));
                helper.push_back(timeListing(viaHelper, arc, entries));
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    // The ratio printed below is helper over in-process: 300 ms against 200 ms gives 1.50, so
    // values above 1 are the price of the helper.
    const double h = median(helper), p = median(inProcess);
    std::printf("listing %d entries, median of %d rounds: helper process %.1f ms, in process %.1f ms, ratio %.2f\n",
                entries, rounds, h, p, p > 0 ? h / p : 0.0);
    return 0;
}
