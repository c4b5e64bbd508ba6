// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as a Debian user gets it: made from this build by CPack, it carries the
// copyright file, the change log and the manual page, no maintainer script for the private modules,
// a manual page that man renders without a warning, and lintian finds no error and no warning in it
// (a tag the project accepts is overridden, with its reason, in desktop/lintian-overrides).
#include "tests/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct ToolRun
{
    bool ok = false;
    QByteArray output; // standard output and errors
    QByteArray errors;
};

// Packing and lintian take minutes on a loaded machine: no limit shorter than the test's own.
ToolRun run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    ToolRun result;
    if (!p.waitForFinished(-1))
        return result;
    result.errors = p.readAllStandardError();
    result.output = p.readAllStandardOutput() + result.errors;
    result.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return result;
}

} // namespace

class tst_DebianPackage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_package;
    QString m_tree; // the package's files, unpacked

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString out = m_tmp.filePath(QStringLiteral("out"));
        const ToolRun pack = run(QStringLiteral(QB_CPACK_COMMAND),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
                                  QStringLiteral("--config"), QStringLiteral(QB_BUILD_DIR "/CPackConfig.cmake")},
                                 QStringLiteral(QB_BUILD_DIR));
        QVERIFY2(pack.ok, pack.output.constData());
        const QStringList packages = QDir(out).entryList({QStringLiteral("quillbarrow_*_amd64.deb")}, QDir::Files);
        QCOMPARE(packages.size(), 1);
        m_package = out + u'/' + packages.first();
        m_tree = m_tmp.filePath(QStringLiteral("tree"));
        const ToolRun unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-R"), m_package, m_tree});
        QVERIFY2(unpack.ok, unpack.output.constData());
    }

    void packageCarriesItsDocuments_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"usr/share/doc/quillbarrow/copyright", "usr/share/doc/quillbarrow/changelog.gz",
                                 "usr/share/man/man1/quillbarrow.1.gz", "usr/bin/quillbarrow"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void packageCarriesItsDocuments()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(m_tree + u'/' + path).isFile(), qPrintable(path + QStringLiteral(" is missing")));
    }

    // The modules are private (loaded by path): nothing for ldconfig to do at install or removal.
    void noMaintainerScripts()
    {
        QVERIFY(QFileInfo(m_tree + QStringLiteral("/DEBIAN/control")).isFile());
        for (const char *script : {"postinst", "postrm", "preinst", "prerm"})
            QVERIFY2(!QFileInfo::exists(m_tree + QStringLiteral("/DEBIAN/") + QLatin1String(script)), script);
    }

    // Each package is named once among the dependencies, those the libraries need and those named by
    // hand alike: the archive engine and Qt's SVG plug-ins among them.
    void dependsNamesEachPackageOnce()
    {
        const QByteArray control = qbtest::readFile(m_tree + QStringLiteral("/DEBIAN/control"));
        QByteArray depends;
        for (const QByteArray &line : control.split('\n'))
            if (line.startsWith("Depends:"))
                depends = line.mid(8);
        QVERIFY2(!depends.isEmpty(), control.constData());
        QStringList names;
        for (const QByteArray &entry : depends.split(','))
            for (const QByteArray &alternative : entry.split('|'))
                names << QString::fromLatin1(alternative.trimmed().split(' ').first().split(':').first());
        QCOMPARE(names.removeDuplicates(), 0);
        QVERIFY2(names.contains(QStringLiteral("p7zip-full")) && names.contains(QStringLiteral("libqt6svg6")),
                 depends.constData());
    }

    void copyrightNamesTheLicence()
    {
        const QByteArray copyright = qbtest::readFile(m_tree + QStringLiteral("/usr/share/doc/quillbarrow/copyright"));
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyright.contains("\nLicense: GPL-3+\n"));
        QVERIFY(copyright.contains("/usr/share/common-licenses/GPL-3"));
    }

    void manualPageRendersWithoutWarnings()
    {
        const ToolRun man = run(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"),
                                                        m_tree + QStringLiteral("/usr/share/man/man1/quillbarrow.1.gz")});
        QVERIFY2(man.ok, man.output.constData());
        QVERIFY2(man.errors.trimmed().isEmpty(), man.errors.constData());
        for (const char *heading : {"SYNOPSIS", "ROLES", "ENVIRONMENT", "FILES", "EXIT STATUS", "-QBViewer", "-QBDiff",
                                    "-QBHash", "-QBOperation", "-QBLeft", "-QBRight", "-New", "XDG_CONFIG_HOME"})
            QVERIFY2(man.output.contains(heading), heading);
    }

    void lintianFindsNothing()
    {
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed");
        // Informational and pedantic tags are shown too: the hardening tags are among them.
        const ToolRun check = run(lintian, {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                            QStringLiteral("--display-info"), QStringLiteral("--pedantic"),
                                            QStringLiteral("--no-tag-display-limit"), m_package});
        QVERIFY2(check.ok, check.output.constData());
        QVERIFY2(!check.output.contains("\nE: ") && !check.output.startsWith("E: ") &&
                     !check.output.contains("\nW: ") && !check.output.startsWith("W: "),
                 check.output.constData());
        // The program and its modules parse input from anywhere: each is built with the
        // distribution's hardening (fortified calls, bound-at-start relocations, PIE).
        QVERIFY2(!check.output.contains(" hardening-"), check.output.constData());
    }
};

QTEST_GUILESS_MAIN(tst_DebianPackage)
#include "tst_DebianPackage.moc"
