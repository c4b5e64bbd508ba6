// SPDX-License-Identifier: GPL-3.0-or-later
// A tar's access lists and user attributes (as GNU tar writes them in its extended headers, in
// text and, with --xattrs, in the binary form beside) come out with its files and folders, as
// bsdtar restores them; on a volume that holds neither (ramfs) a file's or folder's mode grants no
// more than its list did, and the end tells what was not kept.
#include "models/uNonWinFS.h"
#include "models/sevenzip.h"
#include "platform/ExtendedAttributes.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"
#include "tests/models/LhaArchive.h"
#include "platform/ContainedFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

bool ran(const QString &program, const QStringList &args, const QString &cwd = {}, QString *out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return ok;
}

QString rightsOf(const QString &folder, const QStringList &items)
{
    QString acl, attributes;
    ran("getfacl", QStringList{"-p"} + items, folder, &acl);
    ran("getfattr", QStringList{"-d"} + items, folder, &attributes);
    return acl + attributes;
}

QString rightsOf(const QString &folder, const QString &item) { return rightsOf(folder, QStringList{item}); }

// A name longer than a plain tar header holds: only its extended header names it whole.
const QString LongName = QStringLiteral("a name longer than the hundred bytes a plain tar header holds, which only "
                                        "its extended header keeps whole");

quint32 modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// Every item below `folder` with its mode ("path 755"), in order; the folders opened for the walk
// (their own bits may shut out their owner) are put back as they were.
QStringList modesBelow(const QString &folder)
{
    QString out;
    ran("sh", {"-c", "find . -mindepth 1 | sort | while read -r p; do stat -c '%n %a' \"$p\"; done"}, folder,
        &out);
    return out.split(u'\n', Qt::SkipEmptyParts);
}

// Gives the owner every right on everything below `folder`, so that it can be removed.
void openUp(const QString &folder)
{
    ran("chmod", {"-R", "u+rwx", folder});
}

// A tar member as GNU tar writes it with --posix: its extended header of `records` (each
// "key=value"), then its plain header (the name and link target cut to the 100 bytes it holds)
// and its data.
QByteArray tarMember(const QByteArray &name, char type, const QByteArray &link, const QByteArray &data,
                     const QList<QByteArray> &records)
{
    const auto padded = [](QByteArray bytes) { return bytes.append(QByteArray((512 - bytes.size() % 512) % 512, '\0')); };
    const auto header = [](const QByteArray &name, char type, const QByteArray &link, qint64 size) {
        QByteArray h(512, '\0');
        const auto put = [&h](int at, const QByteArray &field) { h.replace(at, field.size(), field); };
        put(0, name.left(100));
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
        put(136, "14370000000");
        put(148, "        ");
        h[156] = type;
        put(157, link.left(100));
        put(257, QByteArray("ustar\0" "00", 8));
        int sum = 0;
        for (const char c : h)
            sum += quint8(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        return h;
    };
    QByteArray pax;
    for (const QByteArray &r : records) {
        // "<length> <record>\n", the length counting its own digits.
        qsizetype length = r.size() + 2;
        while (QByteArray::number(length).size() + 1 + r.size() + 1 != length)
            ++length;
        pax += QByteArray::number(length) + ' ' + r + '\n';
    }
    return header("PaxHeaders/" + name.left(80), 'x', {}, pax.size()) + padded(pax)
           + header(name, type, link, data.size()) + padded(data);
}

} // namespace

class tst_ExtractedRights : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // The items of a row, made in `src` with their modes, lists and attributes, as `what` names
    // them; false where the folder holds no lists or attributes.
    static bool makeItems(const QString &src, const QString &what)
    {
        const auto path = [&src](const QString &item) { return QFile::encodeName(src + u'/' + item); };
        const auto listed = [&](const QString &item, mode_t mode, const QStringList &lists) {
            if (::chmod(path(item).constData(), mode) != 0
                || !ran("setfattr", {"-n", "user.note", "-v", "kept " + item, src + u'/' + item}))
                return false;
            for (const QString &list : lists)
                if (!ran("setfacl", list.split(u' ') << src + u'/' + item))
                    return false;
            return true;
        };
        QDir().mkpath(src);
        if (what == QLatin1String("files")) {
            qbtest::writeFile(src + "/secret", "for the owner and nobody");
            qbtest::writeFile(src + "/plain", "for all");
            qbtest::writeFile(src + u'/' + LongName, "long");
            // User attributes whose values are no text: bytes that are no UTF-8, a line feed.
            qbtest::writeFile(src + "/bytes", "b");
            return listed("secret", 0600, {"-m u:nobody:r"}) && listed(LongName, 0600, {"-m u:nobody:r"})
                   && ran("setfattr", {"-n", "user.bytes", "-v", "0xfffe41", src + "/bytes"})
                   && ran("setfattr", {"-n", "user.lines", "-v", "0x610a623d63", src + "/bytes"});
        }
        // A folder nobody may read through its list, and which gives its new entries a list of
        // their own; "locked" leaves its owner no right to write into it either.
        // A list whose mask grants the group more than its own entry: the named user may write.
        if (what == QLatin1String("wide mask")) {
            qbtest::writeFile(src + "/wide", "for nobody to write");
            return listed("wide", 0660, {"-m u:nobody:rwx,g::r-x,m::rw-"});
        }
        const QString folder = what == QLatin1String("locked folder") ? "locked" : "shared";
        QDir().mkpath(src + u'/' + folder);
        qbtest::writeFile(src + u'/' + folder + "/inside", "inside");
        return listed(folder, folder == QLatin1String("locked") ? 0555 : 0700,
                      {"-m u:nobody:r-x", "-d -m u:nobody:r--,g::---"});
    }

    // Ours into `out`; the end's snapshot, and the warning the archive opened with in `openWarning`.
    TOperationProgress extract(const QString &tar, const QString &out, QString *openWarning = nullptr,
                               const QStringList &listed = {})
    {
        qbtest::ScriptedUser user;
        TTrdNonFS thread(false);
        thread.setAnswerer(&user);
        thread.Operation = opExtract;
        thread.adstFullPath = out;
        thread.aContainerPath = tar;
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(tar);
        if (openWarning)
            *openWarning = fs->OpenWarning();
        for (const QString &item : listed)
            if (!fs->FileExistsInArc(item) && !fs->FolderExistsInArc(item))
                *openWarning += QStringLiteral("\nnot listed: ") + item;
        thread.NonWinFSObject = std::move(fs);
        thread.Execute();
        return thread.control()->snapshot();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        for (const char *tool : {"getfacl", "getfattr", "bsdtar", "tar"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("getfacl, getfattr (acl, attr) and bsdtar (libarchive-tools) are needed");
    }

    // A row's folder of mode 555 would stay behind for an ordinary user.
    void cleanupTestCase() { openUp(m_root.path()); }

    // GNU tar's own archives: with --xattrs it stores each list's binary form beside its text
    // (the archive engine drops such a header whole, every record with it); a folder's lists are
    // set once its content is written.
    void itemsComeOutAsBsdtarGivesThem_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("lists"); // as tar stores them: text, binary or both
        const QStringList files{"plain", "secret", LongName, "bytes"};
        const QStringList shared{"shared", "shared/inside"};
        QTest::newRow("files, lists in text") << "files" << files << "text";
        QTest::newRow("files, binary lists beside") << "files" << files << "both";
        QTest::newRow("files, binary lists only") << "files" << files << "binary";
        QTest::newRow("folder, lists in text") << "folder" << shared << "text";
        QTest::newRow("folder, binary lists beside") << "folder" << shared << "both";
        QTest::newRow("folder its owner may not write into") << "locked folder" << QStringList{"locked", "locked/inside"}
                                                             << "both";
        // Its mask as stored, not narrowed by the user's mask (0660 less 022 would leave r--).
        QTest::newRow("file, a mask wider than its group entry")
            << "wide mask" << QStringList{"wide"} << "text";
    }

    void itemsComeOutAsBsdtarGivesThem()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, items);
        QFETCH(QString, lists);
        const QString dir = m_root.path() + "/rows/" + QTest::currentDataTag();
        if (!makeItems(dir + "/src", what))
            QSKIP("the test's folder holds no access lists or user attributes");
        const QString tar = dir + "/items.tar";
        QStringList args{"--posix", "--xattrs", "-cf", tar, items.first()};
        if (lists != QLatin1String("binary"))
            args.prepend("--acls");
        if (lists == QLatin1String("text"))
            args.prepend("--xattrs-exclude=system.*");
        if (what == QLatin1String("files"))
            args << items.mid(1);
        if (what == QLatin1String("wide mask"))
            QVERIFY2(rightsOf(dir + "/src", "wide").contains("mask::rw-"),
                     qPrintable(rightsOf(dir + "/src", "wide")));
        QVERIFY(ran("tar", args, dir + "/src"));
        QDir().mkpath(dir + "/bsdtar");
        QDir().mkpath(dir + "/ours");
        QVERIFY(ran("bsdtar", {"-xpf", tar, "-C", dir + "/bsdtar"}));
        // bsdtar takes no list in binary form alone: the source's lists are what comes out then.
        const QString from = lists == QLatin1String("binary") ? "/src/" : "/bsdtar/";
        const QString expected = rightsOf(dir + from, items);
        QVERIFY2(expected.contains("user:nobody:r") && expected.contains("user.note"), qPrintable(expected));
        QString openWarning;
        const TOperationProgress end = extract(tar, dir + "/ours", &openWarning, items);
        QCOMPARE(openWarning, QString());
        // Line by line: a difference shows where it lies.
        QCOMPARE(rightsOf(dir + "/ours", items).split(u'\n'), expected.split(u'\n'));
        QCOMPARE(end.LastProblem, QString());
        for (const QString &item : items)
            QVERIFY2(modeOf(dir + "/ours/" + item) == modeOf(dir + from + item), qPrintable(item));
    }

    // A stored binary list is taken only where the file system would take it as it is.
    void binaryListsAreCheckedBeforeTheyAreTaken_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("sound");
        // Entries: kind, rights, number (the owner, owning group, mask and other have none).
        const auto list = [](std::initializer_list<std::array<quint32, 3>> entries, quint32 version = 2) {
            QByteArray out;
            const auto put = [&out](quint32 v, int bytes) {
                for (int i = 0; i < bytes; ++i)
                    out.append(char(v >> (8 * i)));
            };
            put(version, 4);
            for (const auto &e : entries) {
                put(e[0], 2);
                put(e[1], 2);
                put(e[2], 4);
            }
            return out;
        };
        constexpr quint32 None = 0xFFFFFFFFu, Owner = 1, User = 2, Group = 4, Named = 8, Mask = 0x10, Other = 0x20;
        const QByteArray plain = list({{Owner, 6, None}, {Group, 4, None}, {Other, 4, None}});
        QTest::newRow("owner, group, other") << plain << true;
        QTest::newRow("named with a mask")
            << list({{Owner, 6, None}, {User, 4, 65534}, {User, 4, 65535}, {Group, 0, None}, {Named, 5, 100}, {Mask, 5, None}, {Other, 0, None}})
            << true;
        QTest::newRow("named without a mask") << list({{Owner, 6, None}, {User, 4, 65534}, {Group, 0, None}, {Other, 0, None}}) << false;
        QTest::newRow("another version") << list({{Owner, 6, None}, {Group, 4, None}, {Other, 4, None}}, 1) << false;
        QTest::newRow("an unknown kind") << list({{Owner, 6, None}, {Group, 4, None}, {0x40, 4, None}, {Other, 4, None}}) << false;
        QTest::newRow("rights beyond rwx") << list({{Owner, 8, None}, {Group, 4, None}, {Other, 4, None}}) << false;
        QTest::newRow("out of order") << list({{Owner, 6, None}, {Other, 4, None}, {Group, 4, None}}) << false;
        QTest::newRow("two owners") << list({{Owner, 6, None}, {Owner, 7, None}, {Group, 4, None}, {Other, 4, None}}) << false;
        QTest::newRow("a user named twice")
            << list({{Owner, 6, None}, {User, 4, 65534}, {User, 6, 65534}, {Group, 0, None}, {Mask, 6, None}, {Other, 0, None}})
            << false;
        QTest::newRow("no other") << list({{Owner, 6, None}, {Group, 4, None}}) << false;
        QTest::newRow("cut short") << plain.chopped(2) << false;
    }

    void binaryListsAreCheckedBeforeTheyAreTaken()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, sound);
        QCOMPARE(fileprim::isAccessList(list), sound);
    }

    // A list stored only in binary form that is no sound list is not written: the file's mode then
    // gives nobody but its owner anything, and the end tells.
    void anUnsoundBinaryListIsNotWritten()
    {
        const QString dir = m_root.path() + "/unsound";
        if (!makeItems(dir + "/src", "files"))
            QSKIP("the test's folder holds no access lists or user attributes");
        const QString tar = dir + "/items.tar";
        QVERIFY(ran("tar", {"--posix", "--xattrs", "-cf", tar, "secret"}, dir + "/src"));
        QByteArray bytes = qbtest::readFile(tar);
        const QByteArray key = QByteArrayLiteral("SCHILY.xattr.system.posix_acl_access=\x02");
        const qsizetype at = bytes.indexOf(key);
        QVERIFY(at > 0);
        bytes[at + key.size() - 1] = '\x03'; // a version of lists no system writes
        qbtest::writeFile(tar, bytes);
        const QString out = dir + "/out";
        QDir().mkpath(out);
        const TOperationProgress end = extract(tar, out);
        QCOMPARE(qbtest::readFile(out + "/secret"), QByteArray("for the owner and nobody"));
        QVERIFY(!rightsOf(out, "secret").contains("nobody"));
        QVERIFY(rightsOf(out, "secret").contains("user.note=\"kept secret\""));
        QCOMPARE(modeOf(out + "/secret"), 0600u); // not the 640 its header shows
        QVERIFY2(end.LastProblem.contains(out + "/secret") && end.LastProblem.contains("its access list")
                     && end.LastProblem.contains(QString::fromLocal8Bit(std::strerror(EINVAL))),
                 qPrintable(end.LastProblem));
    }

    // An extended header that holds a zero byte (an SELinux label, which GNU tar stores with
    // --xattrs as the system gives it, its zero included): the names, link targets and times it
    // gives come out whole all the same, and the archive opens as sound.
    void namesOfAHeaderTheEngineDropsComeOutWhole()
    {
        const QString dir = m_root.path() + "/labelled";
        QDir().mkpath(dir + "/out");
        const QByteArray label = QByteArrayLiteral("SCHILY.xattr.security.selinux=system_u:object_r:user_home_t:s0\0");
        const QByteArray name = LongName.toUtf8();
        qbtest::writeFile(dir + "/items.tar",
                          tarMember(name, '0', {}, "data", {"path=" + name, "mtime=1234567890.25", label})
                              + tarMember("link", '2', name, {}, {"linkpath=" + name, label})
                              + tarMember("hard " + name, '1', name, {}, {"path=hard " + name, "linkpath=" + name, label})
                              + QByteArray(1024, '\0'));
        QString openWarning;
        const TOperationProgress end = extract(dir + "/items.tar", dir + "/out", &openWarning,
                                               {LongName, "link", "hard " + LongName});
        QCOMPARE(openWarning, QString());
        QCOMPARE(end.LastProblem, QString());
        QCOMPARE(qbtest::readFile(dir + "/out/" + LongName), QByteArray("data"));
        QCOMPARE(qbtest::readFile(dir + "/out/hard " + LongName), QByteArray("data"));
        QCOMPARE(QFile::symLinkTarget(dir + "/out/link"), dir + "/out/" + LongName);
        // Its time to the fraction of a second, where the plain header holds another.
        QCOMPARE(QFileInfo(dir + "/out/" + LongName).lastModified().toMSecsSinceEpoch(), 1234567890250);
    }

    void paxTimes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<quint32>("nanoseconds");
        QTest::newRow("whole seconds") << QByteArray("1234567890") << true << qint64(1234567890) << 0u;
        QTest::newRow("a fraction") << QByteArray("1234567890.25") << true << qint64(1234567890) << 250000000u;
        QTest::newRow("beyond nanoseconds") << QByteArray("1.1234567899") << true << qint64(1) << 123456789u;
        QTest::newRow("before 1970") << QByteArray("-1.25") << true << qint64(-2) << 750000000u;
        QTest::newRow("no number") << QByteArray("soon") << false << qint64(0) << 0u;
        QTest::newRow("no fraction") << QByteArray("1.2x") << false << qint64(0) << 0u;
    }

    void paxTimes()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, read);
        QFETCH(qint64, seconds);
        QFETCH(quint32, nanoseconds);
        qint64 s = 0;
        quint32 ns = 0;
        QCOMPARE(tarheader::paxTime(value, s, ns), read);
        if (read) {
            QCOMPARE(s, seconds);
            QCOMPARE(ns, nanoseconds);
        }
    }

    // A folder whose stored lists hold no default list takes none from the folder it comes out
    // in, as a copy does (bsdtar leaves it the one it inherits: its new files would then grant
    // what the archive's never did).
    void aFolderTakesNoDefaultListFromItsDestination()
    {
        const QString dir = m_root.path() + "/inherits";
        QDir().mkpath(dir + "/src/plainlist");
        QVERIFY(ran("setfacl", {"-m", "u:nobody:r-x", dir + "/src/plainlist"}));
        QVERIFY(ran("tar", {"--posix", "--acls", "-cf", dir + "/items.tar", "plainlist"}, dir + "/src"));
        QDir().mkpath(dir + "/out");
        QVERIFY(ran("setfacl", {"-d", "-m", "u:nobody:rwx", dir + "/out"}));
        const TOperationProgress end = extract(dir + "/items.tar", dir + "/out");
        QCOMPARE(end.LastProblem, QString());
        QCOMPARE(rightsOf(dir + "/out", "plainlist").split(u'\n'), rightsOf(dir + "/src", "plainlist").split(u'\n'));
    }

    // Lists that leave their owner no right to write (a folder of mode 555, a file of 400), where
    // the owner is no administrator either: the folder's content, the attributes and the lists
    // all come out, the lists last.
    void itemsClosedToTheirOwnerComeOutWhole()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root and setpriv to extract as another user");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString dir = shared.path();
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        const QString src = dir + "/src/locked";
        QDir().mkpath(src);
        qbtest::writeFile(src + "/inside", "inside");
        // Named for root, who is known everywhere: the extracting user owns the items.
        for (const QString &item : {src + "/inside", src}) {
            QVERIFY(ran("setfattr", {"-n", "user.note", "-v", "kept", item}));
            QVERIFY(ran("setfacl", {"-m", item == src ? "u:root:r-x" : "u:root:r--", item}));
        }
        QVERIFY(ran("setfacl", {"-d", "-m", "u:root:r--", src}));
        QVERIFY(::chmod(QFile::encodeName(src + "/inside").constData(), 0400) == 0);
        QVERIFY(::chmod(QFile::encodeName(src).constData(), 0555) == 0);
        QVERIFY(ran("tar", {"--posix", "--acls", "--xattrs", "-cf", dir + "/items.tar", "locked"}, dir + "/src"));
        for (const QString out : {"/ours", "/bsdtar"}) {
            QDir().mkpath(dir + out);
            QVERIFY(::chown(QFile::encodeName(dir + out).constData(), 65534, 65534) == 0);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_CHILD_DIR", dir);
        child.setProcessEnvironment(env);
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(), "itemsClosedToTheirOwnerChild"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, output);
        QVERIFY2(output.contains("PASS   : tst_ExtractedRights::itemsClosedToTheirOwnerChild"), output);
    }

    void itemsClosedToTheirOwnerChild()
    {
        const QString dir = qEnvironmentVariable("QB_CHILD_DIR");
        if (dir.isEmpty())
            QSKIP("runs only as the child of itemsClosedToTheirOwnerComeOutWhole");
        const QString tar = dir + "/items.tar";
        const QStringList items{"locked", "locked/inside"};
        QVERIFY(ran("bsdtar", {"-xpf", tar, "-C", dir + "/bsdtar"}));
        const QString expected = rightsOf(dir + "/bsdtar", items);
        QVERIFY2(expected.contains("user:root:r-x") && expected.contains("user::r-x")
                     && expected.contains("user.note"),
                 qPrintable(expected));
        const TOperationProgress end = extract(tar, dir + "/ours");
        QCOMPARE(qbtest::readFile(dir + "/ours/locked/inside"), QByteArray("inside"));
        QCOMPARE(rightsOf(dir + "/ours", items).split(u'\n'), expected.split(u'\n'));
        QCOMPARE(end.LastProblem, QString());
    }

    // Modes as an ordinary user's bsdtar writes them: the stored bits less the user's mask, no
    // set-user-ID (the items are the extracting user's, not the archive's owner's); a folder's own
    // bits once its content is written, also those that leave its owner no right to write there.
    // An entry stored without permission bits (older Python's writestr) gets 0666 (0777 for a
    // folder) less the user's mask; a folder whose word holds a file's bits may be entered.
    void modesComeOutAsBsdtarGivesThem_data()
    {
        QTest::addColumn<QString>("pack");
        const QString items = "open shut own run setuid";
        QTest::newRow("tar") << "tar -cf ../a.x " + items;
        QTest::newRow("zip") << "zip -qr ../a.x " + items;
        QTest::newRow("7z") << "7z a -bd -t7z ../a.x " + items + " >/dev/null";
        // A folder by its name, whose word holds a file's 0600 and no type.
        QTest::newRow("zip of Python's writestr") << QStringLiteral(R"(python3 - <<'EOF'
import zipfile
with zipfile.ZipFile('../a.x', 'w') as z:
    for name in ('f.txt', 'd/', 'd/g.txt'):
        i = zipfile.ZipInfo(name)
        i.create_system = 3
        i.external_attr = 0o600 << 16
        z.writestr(i, '' if name.endswith('/') else 'data')
EOF
)");
        QTest::newRow("zip without modes") << QStringLiteral(R"(python3 - <<'EOF'
import struct, zipfile
with zipfile.ZipFile('../a.x', 'w') as z:
    for name in ('f.txt', 'd/', 'd/g.txt'):
        z.writestr(zipfile.ZipInfo(name), '' if name.endswith('/') else 'data')
b = bytearray(open('../a.x', 'rb').read())
at = b.find(b'PK')
while at >= 0:
    name = bytes(b[at + 46:at + 46 + struct.unpack('<H', b[at + 28:at + 30])[0]])
    b[at + 38:at + 42] = struct.pack('<I', 0x10 if name.endswith(b'/') else 0)
    at = b.find(b'PK', at + 4)
open('../a.x', 'wb').write(b)
EOF
)");
    }

    void modesComeOutAsBsdtarGivesThem()
    {
        QFETCH(QString, pack);
        if (QStandardPaths::findExecutable("7z").isEmpty() || QStandardPaths::findExecutable("zip").isEmpty())
            QSKIP("7z (p7zip-full) and zip are needed to pack the items");
        // bsdtar writes 0664 where no mode is stored; the same here wherever the mask takes others' write.
        if (QByteArray(QTest::currentDataTag()).contains("without") && !(contained::creationMask() & 02))
            QSKIP("the user's mask leaves others' write, where bsdtar's 0664 and 0666 part");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString dir = root.path();
        const auto cleanUp = qScopeGuard([&dir] { openUp(dir); });
        const QString src = dir + "/src";
        for (const char *folder : {"open", "shut", "own/in"})
            QDir().mkpath(src + u'/' + folder);
        const QList<std::pair<QString, mode_t>> modes{
            {"open/f", 0644}, {"shut/f", 0600}, {"own/in/g", 0640}, {"run", 0755}, {"setuid", 04755},
            {"own/in", 0755}, {"open", 0555}, {"shut", 0500}, {"own", 0700}};
        for (const auto &[item, mode] : modes) {
            if (!QFileInfo(src + u'/' + item).isDir())
                qbtest::writeFile(src + u'/' + item, item.toUtf8());
            QVERIFY(::chmod(QFile::encodeName(src + u'/' + item).constData(), mode) == 0);
        }
        QVERIFY2(ran("sh", {"-c", pack}, src), qPrintable(pack));
        const QString archive = dir + "/a.x";
        for (const QString out : {"/ours", "/bsdtar"})
            QDir().mkpath(dir + out);
        QVERIFY(ran("bsdtar", {"-x", "--no-same-permissions", "-f", archive, "-C", dir + "/bsdtar"}));
        const QStringList expected = modesBelow(dir + "/bsdtar");
        QVERIFY2(expected.size() >= 3, qPrintable(expected.join(u'\n')));
        const TOperationProgress end = extract(archive, dir + "/ours");
        QCOMPARE(end.LastProblem, QString());
        QCOMPARE(modesBelow(dir + "/ours"), expected);
        const bool python = pack.startsWith("python");
        QCOMPARE(qbtest::readFile(dir + (python ? "/ours/d/g.txt" : "/ours/shut/f")),
                 python ? QByteArray("data") : QByteArray("shut/f"));
    }

    // An lha archive keeps every entry's Unix mode in its header (levels 0 to 2): the entries come
    // out with it, less the user's mask and any set-user-ID, as bsdtar writes the modes it reads.
    void lhaEntriesTakeTheirStoredModes_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("level 0") << 0;
        QTest::newRow("level 1") << 1;
        QTest::newRow("level 2") << 2;
    }

    void lhaEntriesTakeTheirStoredModes()
    {
        QFETCH(int, level);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString dir = root.path();
        const auto cleanUp = qScopeGuard([&dir] { openUp(dir); });
        const QList<qbtest::LhaEntry> entries{
            {"secret/", {}, "-lhd-", 0x10, 040700},
            {"secret/key", "private", "-lh0-", 0x20, 0100600},
            {"script", "#!/bin/sh", "-lh0-", 0x20, 0100755},
            {"setuid", "runs as its owner", "-lh0-", 0x20, 0104755},
            {"shared", "group", "-lh0-", 0x20, 0100750},
            {"plain", "none kept", "-lh0-", 0x20, 0}};
        qbtest::writeFile(dir + "/a.lzh", qbtest::lhaArchive(entries, level));
        QDir().mkpath(dir + "/out");
        const TOperationProgress end = extract(dir + "/a.lzh", dir + "/out");
        QCOMPARE(end.LastProblem, QString());
        QCOMPARE(qbtest::readFile(dir + "/out/secret/key"), QByteArray("private"));
        const quint32 mask = contained::creationMask();
        QStringList expected;
        for (const qbtest::LhaEntry &e : entries) {
            // An entry without a mode comes out as a file of no Unix origin does.
            const quint32 mode = (e.mode ? e.mode & 0777 : 0666) & ~mask;
            expected << QString::fromLatin1(e.name).chopped(e.name.endsWith('/') ? 1 : 0) + u' '
                            + QString::number(mode, 8);
        }
        expected.sort();
        QStringList got;
        for (const QString &line : modesBelow(dir + "/out"))
            got << line.mid(2); // without "./"
        got.sort();
        QCOMPARE(got, expected);
    }

    void aVolumeWithoutThemGetsNoMoreAndIsTold()
    {
        const QString dir = m_root.path() + "/ramfs";
        if (!makeItems(dir + "/src", "files") || !makeItems(dir + "/src", "folder"))
            QSKIP("the test's folder holds no access lists or user attributes");
        const QString tar = dir + "/items.tar";
        QVERIFY(ran("tar", {"--posix", "--acls", "--xattrs", "-cf", tar, "secret", "shared"}, dir + "/src"));
        const QString out = dir + "/out";
        QDir().mkpath(out);
        if (::mount("ramfs", QFile::encodeName(out).constData(), "ramfs", 0, nullptr) != 0)
            QSKIP("mounting a file system needs root");
        const auto unmount = qScopeGuard([&out] { ::umount2(QFile::encodeName(out).constData(), MNT_DETACH); });
        const TOperationProgress end = extract(tar, out);
        QCOMPARE(qbtest::readFile(out + "/secret"), QByteArray("for the owner and nobody"));
        QCOMPARE(qbtest::readFile(out + "/shared/inside"), QByteArray("inside"));
        // Not the 640 and 750 their headers' modes show: the group bits there are the lists' masks.
        QCOMPARE(modeOf(out + "/secret"), 0600u);
        QCOMPARE(modeOf(out + "/shared"), 0700u);
        QVERIFY2(end.LastProblem.contains(out + "/secret") && end.LastProblem.contains("its access list")
                     && end.LastProblem.contains("user.note")
                     && end.LastProblem.contains(QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)))
                     && end.LastProblem.contains("and 1 other item(s)"),
                 qPrintable(end.LastProblem));
    }
};

QTEST_MAIN(tst_ExtractedRights)
#include "tst_ExtractedRights.moc"
