// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of many small files, which helper threads copy ahead of the item loop: every file
// arrives whole with its mode and times, the counts stay true, and the questions about files
// that fail come in the order of the list. A deletion, whose files helper threads remove ahead:
// nothing goes past a file a question is about before it is answered, and a file counted done
// is a file gone.
#include "fileops/CopyAhead.h"
#include "fileops/trdFileOperations.h"
#include "platform/FileSystem.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

class KeyedAnswerer : public IOperationAnswerer
{
public:
    QHash<QString, TDlgMessModalResult> byKey;
    QStringList asked, texts;
    std::function<void(const TOperationQuestion &)> onAsk;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        if (onAsk)
            onAsk(q);
        asked << q.key;
        texts << q.text;
        return {byKey.value(q.key, dmmrCancel), {}};
    }
};

QByteArray content(int folder, int file) { return QByteArray::number(folder * 1000 + file).repeated(1 + file % 400); }

QString fileName(int folder, int file) { return QStringLiteral("d%1/f%2").arg(folder).arg(file, 3, 10, QLatin1Char('0')); }

// Folders of small files, their modes and times all different; a large file and a link in the middle.
void makeTree(const QString &root, int folders, int files)
{
    for (int d = 0; d < folders; ++d) {
        for (int f = 0; f < files; ++f) {
            const QString path = root + u'/' + fileName(d, f);
            writeFile(path, content(d, f));
            const QByteArray p = QFile::encodeName(path);
            QCOMPARE(::chmod(p.constData(), f % 3 == 0 ? 0600 : f % 3 == 1 ? 0755 : 0444), 0);
            const struct timespec times[2] = {{1500000000 + f, 11}, {1600000000 + d * 1000 + f, 123456789}};
            QCOMPARE(::utimensat(AT_FDCWD, p.constData(), times, 0), 0);
        }
    }
    writeFile(root + "/d0/large.bin", QByteArray(3 << 20, 'L'));
    QCOMPARE(::symlink("f001", QFile::encodeName(root + "/d0/link").constData()), 0);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList partFiles(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString p = it.next(); p.contains(QLatin1String(".qbpart-")))
            found << p;
    return found;
}

// The files of a deletion's list, by their place in it.
QList<int> fileItems(const TtrdFileOperations &op)
{
    QList<int> out;
    for (int i = 0; i < op.arrFileList.size(); ++i)
        if (op.arrFileList.at(i).ListedKind == fileprim::EntryKind::File)
            out << i;
    return out;
}

int placeOf(const TtrdFileOperations &op, const QString &path)
{
    for (int i = 0; i < op.arrFileList.size(); ++i)
        if (op.arrFileList.at(i).SrcItem == path)
            return i;
    return -1;
}

// Every file of the list is gone exactly when it is counted done.
void checkFilesGoneAsCounted(const TtrdFileOperations &op)
{
    for (int i = 0; i < op.arrFileList.size(); ++i) {
        const TOperationItem &item = op.arrFileList.at(i);
        if (item.ListedKind != fileprim::EntryKind::File)
            continue;
        QVERIFY2(pathExists(item.SrcItem) == (item.OperationStatus != osDone), qPrintable(item.SrcItem));
    }
}

} // namespace

class tst_CopyAhead : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        if (TCopyAhead::helperCount() == 0)
            QSKIP("one or two cores: files are not copied ahead here");
    }

    void everyFileArrivesWholeWithModeAndTimes()
    {
        const QString src = m_dir.path() + "/whole/src", dst = m_dir.path() + "/whole/dst";
        const int folders = 3, files = 150;
        makeTree(src, folders, files);
        const QList<QByteArray> oddNames{QByteArray("caf\xe9.txt"), QByteArray("\xff")};
        for (const QByteArray &name : oddNames)
            QVERIFY(qbtest::writeRaw(QFile::encodeName(src + "/d1/") + name, name));
        QDir().mkpath(dst);
        KeyedAnswerer user;
        auto op = std::make_unique<TtrdFileOperations>(true, false);
        op->OperationKind = okCopy;
        op->ListPaths = {src};
        op->DestPath = dst;
        op->setAnswerer(&user);
        op->Execute();

        QCOMPARE(user.asked, QStringList());
        QVERIFY(!op->control()->anyFailure);
        for (int d = 0; d < folders; ++d) {
            for (int f = 0; f < files; ++f) {
                const QString from = src + u'/' + fileName(d, f), to = dst + "/src/" + fileName(d, f);
                QCOMPARE(readFile(to), content(d, f));
                const struct stat a = statOf(from), b = statOf(to);
                QCOMPARE(b.st_mode, a.st_mode);
                QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
                QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
            }
        }
        QCOMPARE(readFile(dst + "/src/d0/large.bin"), QByteArray(3 << 20, 'L'));
        QCOMPARE(QFile::symLinkTarget(dst + "/src/d0/link"), dst + "/src/d0/f001");
        QVERIFY(S_ISLNK(statOf(dst + "/src/d0/link").st_mode));
        // Names that are not UTF-8 arrive byte for byte, with their content.
        const QMap<QByteArray, QByteArray> d1 = qbtest::rawTree(QFile::encodeName(dst + "/src/d1"));
        for (const QByteArray &name : oddNames)
            QCOMPARE(d1.value(name), name);
        QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
        QCOMPARE(op->NbDoneFiles, qint64(1 + folders + folders * files + 2 + oddNames.size()));
        QCOMPARE(op->VolDone, op->VolTotal);
        for (const TOperationItem &item : std::as_const(op->arrFileList))
            QCOMPARE(int(item.OperationStatus), int(osDone));
        QVERIFY(partFiles(dst).isEmpty());
    }

    // A volume that fills up midway: the files that do not fit are asked about one by one in
    // the order of the list, each file that has a name holds all of its data, and a cancel at
    // the first question leaves only whole files, each of them counted.
    void filesThatFailAreAskedAboutInListOrder_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("go on after each") << true;
        QTest::newRow("cancel at the first") << false;
    }

    void filesThatFailAreAskedAboutInListOrder()
    {
        QFETCH(bool, goOn);
        const QString src = m_dir.path() + "/full/src" + QString::number(goOn);
        const QString mnt = m_dir.path() + "/full/small" + QString::number(goOn);
        const int folders = 4, files = 150;
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < files; ++f)
                writeFile(src + u'/' + fileName(d, f), QByteArray(4000, char('a' + f % 26)));
        QDir().mkpath(mnt);
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here (needs root)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });

        KeyedAnswerer user;
        user.byKey.insert(QString::fromLatin1(DiskSpaceQuestionKey), dmmrOK);
        const TDlgMessModalResult onFailure = goOn ? dmmrYes : dmmrCancel;
        user.byKey.insert(QStringLiteral("QBOpsTrdErrFileWrite"), onFailure);
        user.byKey.insert(QStringLiteral("QBOpsTrdErrCreateFile"), onFailure);
        user.byKey.insert(QStringLiteral("QBOpsTrdErrDiskFullBestEffort"), goOn ? dmmrIgnore : dmmrCancel);
        auto op = std::make_unique<TtrdFileOperations>(true, false);
        op->OperationKind = okCopy;
        op->ListPaths = {src};
        op->DestPath = mnt;
        op->setAnswerer(&user);
        op->Execute();

        // The files named by the questions, by their place in the list.
        QHash<QString, int> placeOf;
        for (int i = 0; i < op->arrFileList.size(); ++i)
            placeOf.insert(op->arrFileList.at(i).SrcItem.section(u'/', -2), i);
        static const QRegularExpression named(QStringLiteral("d(\\d)/f(\\d{3})"));
        QList<int> places, failed;
        for (int i = 0; i < user.texts.size(); ++i) {
            if (user.asked.at(i) == QLatin1String(DiskSpaceQuestionKey))
                continue;
            const auto m = named.match(user.texts.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(user.texts.at(i)));
            QVERIFY(placeOf.contains(m.captured(0)));
            places << placeOf.value(m.captured(0));
            failed << m.captured(1).toInt() * files + m.captured(2).toInt();
        }
        QVERIFY(!places.isEmpty());
        QVERIFY2(std::is_sorted(places.begin(), places.end()) && std::adjacent_find(places.begin(), places.end()) == places.end(),
                 qPrintable(user.texts.join(u'|')));
        if (!goOn)
            QCOMPARE(places.size(), 1);

        qint64 arrived = 0;
        for (int d = 0; d < folders; ++d) {
            for (int f = 0; f < files; ++f) {
                const QString to = mnt + "/src" + QString::number(goOn) + u'/' + fileName(d, f);
                if (!QFile::exists(to))
                    continue;
                ++arrived;
                QCOMPARE(readFile(to), QByteArray(4000, char('a' + f % 26)));
                QVERIFY(!failed.contains(d * files + f));
            }
        }
        QVERIFY(arrived > 0);
        QVERIFY(partFiles(mnt).isEmpty());
        // Every file that arrived is counted, and nothing more.
        if (goOn) {
            QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
            QCOMPARE(arrived + places.size(), qint64(folders * files));
        } else {
            qint64 filesDone = 0;
            for (const TOperationItem &item : std::as_const(op->arrFileList))
                if (item.OperationStatus == osDone && !QFileInfo(item.DstItem).isDir())
                    ++filesDone;
            QCOMPARE(filesDone, arrived);
        }
    }

    // Read-only files among many: each is asked about in the order of the list, and no file
    // after one is removed before its answer; a cancel there keeps every later file.
    void removalsWaitForTheQuestionOfAFile_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("yes to each") << true;
        QTest::newRow("cancel at the first") << false;
    }

    void removalsWaitForTheQuestionOfAFile()
    {
        QFETCH(bool, goOn);
        const QString tree = m_dir.path() + "/ro" + QString::number(goOn) + "/tree";
        const int folders = 3, files = 150;
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < files; ++f)
                writeFile(tree + u'/' + fileName(d, f), content(d, f));
        // Names that are not UTF-8 go ahead as any other, by their own bytes.
        for (const QByteArray &name : {QByteArray("caf\xe9.txt"), QByteArray("\xff")})
            QVERIFY(qbtest::writeRaw(QFile::encodeName(tree + QStringLiteral("/d0/")) + name, name));
        const QStringList readOnly{tree + u'/' + fileName(1, 40), tree + u'/' + fileName(2, 90)};
        for (const QString &path : readOnly)
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        KeyedAnswerer user;
        user.byKey.insert(QStringLiteral("QBOpsTrdDeleteNonEmptyDir"), dmmrYes);
        user.byKey.insert(QStringLiteral("QBOpsTrdConfirmReadOnly"), goOn ? dmmrYes : dmmrCancel);
        auto op = std::make_unique<TtrdFileOperations>(true, false);
        op->OperationKind = okKill;
        op->ListPaths = {tree};
        op->setAnswerer(&user);
        // At the question, no file after the one asked about has gone.
        QStringList goneTooEarly;
        user.onAsk = [&](const TOperationQuestion &q) {
            if (q.key != QLatin1String("QBOpsTrdConfirmReadOnly"))
                return;
            const QList<int> list = fileItems(*op);
            for (const QString &path : readOnly) {
                if (!q.text.contains(path))
                    continue;
                for (int i : list)
                    if (i > placeOf(*op, path) && !pathExists(op->arrFileList.at(i).SrcItem))
                        goneTooEarly << op->arrFileList.at(i).SrcItem;
            }
        };
        op->Execute();

        QVERIFY2(goneTooEarly.isEmpty(), qPrintable(goneTooEarly.join(u' ')));
        QStringList expected{"QBOpsTrdDeleteNonEmptyDir", "QBOpsTrdConfirmReadOnly"};
        if (goOn)
            expected << "QBOpsTrdConfirmReadOnly";
        QCOMPARE(user.asked, expected);
        const bool firstIsFirst = placeOf(*op, readOnly.at(0)) < placeOf(*op, readOnly.at(1));
        QVERIFY(user.texts.at(1).contains(readOnly.at(firstIsFirst ? 0 : 1)));
        checkFilesGoneAsCounted(*op);
        if (goOn) {
            QVERIFY(!QFileInfo::exists(tree));
            QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
            QVERIFY(!op->control()->anyFailure);
            return;
        }
        QVERIFY(op->control()->bCancel);
        const int asked = placeOf(*op, readOnly.at(firstIsFirst ? 0 : 1));
        for (int i : fileItems(*op))
            QCOMPARE(pathExists(op->arrFileList.at(i).SrcItem), i >= asked);
    }

    // A file that cannot be removed (a mount point) among many: asked about once, in its turn;
    // ignored, everything else goes; cancelled, only the removals already under way went on.
    void aFileThatCannotBeRemoved_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::newRow("ignore") << true;
        QTest::newRow("cancel") << false;
    }

    void aFileThatCannotBeRemoved()
    {
        QFETCH(bool, ignore);
        const QString tree = m_dir.path() + "/busy" + QString::number(ignore) + "/tree";
        const int folders = 3, files = 150;
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < files; ++f)
                writeFile(tree + u'/' + fileName(d, f), content(d, f));
        const QString busy = tree + u'/' + fileName(1, 60);
        const QByteArray busyBytes = QFile::encodeName(busy);
        if (::mount(QFile::encodeName(tree + u'/' + fileName(0, 0)).constData(), busyBytes.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("cannot bind-mount a file here (needs root)");
        auto unmount = qScopeGuard([&] { ::umount2(busyBytes.constData(), MNT_DETACH); });
        KeyedAnswerer user;
        user.byKey.insert(QStringLiteral("QBOpsTrdDeleteNonEmptyDir"), dmmrYes);
        user.byKey.insert(QStringLiteral("QBOpsTrdErrFileDelete"), ignore ? dmmrIgnore : dmmrCancel);
        auto op = std::make_unique<TtrdFileOperations>(true, false);
        op->OperationKind = okKill;
        op->ListPaths = {tree};
        op->setAnswerer(&user);
        op->Execute();

        QCOMPARE(user.asked, (QStringList{"QBOpsTrdDeleteNonEmptyDir", "QBOpsTrdErrFileDelete"}));
        QVERIFY(user.texts.at(1).contains(busy));
        QVERIFY(op->control()->anyFailure || op->control()->bCancel);
        checkFilesGoneAsCounted(*op);
        const int at = placeOf(*op, busy);
        QVERIFY(at > 0);
        QVERIFY(QFileInfo::exists(busy));
        int goneAfter = 0, keptBefore = 0;
        const QList<int> listed = fileItems(*op);
        QCOMPARE(listed.size(), folders * files);
        for (int i : listed) {
            const bool gone = !pathExists(op->arrFileList.at(i).SrcItem);
            goneAfter += i > at && gone;
            keptBefore += i < at && !gone;
        }
        QCOMPARE(keptBefore, 0);
        if (ignore) {
            QCOMPARE(op->NbSkipped, 1);
            for (int i : listed)
                QCOMPARE(pathExists(op->arrFileList.at(i).SrcItem), i == at);
        } else {
            QVERIFY(op->control()->bCancel);
            // At most the removals running when it failed.
            QVERIFY2(goneAfter <= TCopyAhead::helperCount() + 1, qPrintable(QString::number(goneAfter)));
        }
    }
};

QTEST_GUILESS_MAIN(tst_CopyAhead)
#include "tst_CopyAhead.moc"
