// Shell links: symbolic links, .desktop links and .url files, written and read back.
#include "common/libQBPIDLFcts.h"
#include "common/libShellLink.h"
#include "platform/FileSystem.h"

#include <QtTest>

using namespace qb;

class tst_libShellLink : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_target;

private Q_SLOTS:
    void initTestCase()
    {
        m_target = m_dir.path() + "/target file.txt";
        QFile f(m_target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void plainLinkIsASymbolicLink()
    {
        const PIDL target = TryPathToPIDL(m_target);
        QString error;
        QVERIFY2(CreateShellLink(target, {}, m_dir.path() + "/plain.lnk", &error), qPrintable(error));
        const QString link = m_dir.path() + "/plain";
        QVERIFY(isSymbolicLink(link));
        QVERIFY(IsShellLinkFile(link));
        TShellLinkInfo info;
        QVERIFY(GetShellLinkInfo(link, info));
        QCOMPARE(info.PathName, m_target);
        QCOMPARE(info.PIDL, target);
        QCOMPARE(GetShellLinkTargetPIDLOfItem(TryPathToPIDL(link)), target);
        // An existing name is never replaced, and the failure is reported.
        QVERIFY(!CreateShellLink(target, {}, link, &error));
        QVERIFY(error.contains("exists"));
        QVERIFY(!CreateShellLink(PIDL(), {}, m_dir.path() + "/none", &error));
    }

    void describedLinkIsADesktopFile()
    {
        const PIDL target = TryPathToPIDL(m_target);
        QString error;
        QVERIFY2(CreateShellLink(target, "My notes", m_dir.path() + "/notes", &error), qPrintable(error));
        TShellLinkInfo info;
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/notes.desktop", info));
        QCOMPARE(info.PathName, m_target);
        QCOMPARE(info.Description, QStringLiteral("My notes"));
        QCOMPARE(info.PIDL, target);
    }

    void virtualFolderLink()
    {
        QString error;
        QVERIFY2(CreateShellLink(RecycleBinPIDL, {}, m_dir.path() + "/bin", &error), qPrintable(error));
        QCOMPARE(GetShellLinkTargetPIDL(m_dir.path() + "/bin.desktop"), RecycleBinPIDL);
    }

    void programShortcutRoundTrip()
    {
        TShellLinkInfo in;
        in.PathName = "/bin/sh";
        in.Arguments = "-c \"echo 100% done\"";
        in.WorkingDirectory = m_dir.path();
        in.Description = "Says done";
        in.IconLocation = "utilities-terminal";
        QString error;
        QVERIFY2(CreateShellLinkFromInfo(in, m_dir.path() + "/say", &error), qPrintable(error));
        TShellLinkInfo out;
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/say.desktop", out));
        QCOMPARE(out.PathName, in.PathName);
        QCOMPARE(out.Arguments, in.Arguments);
        QCOMPARE(out.WorkingDirectory, in.WorkingDirectory);
        QCOMPARE(out.Description, in.Description);
        QCOMPARE(out.IconLocation, in.IconLocation);
    }

    void urlFiles()
    {
        QString error;
        QVERIFY(CreateUrlShortcut("https://example.org/a?b=c", m_dir.path() + "/site.url", &error));
        QCOMPARE(GetShellLinkTargetPath(m_dir.path() + "/site.url"), QStringLiteral("https://example.org/a?b=c"));
        QVERIFY(GetShellLinkTargetPIDL(m_dir.path() + "/site.url").isNull());
        QVERIFY(!CreateUrlShortcut("https://x\nIconFile=/etc/passwd", m_dir.path() + "/bad.url", &error));
        QVERIFY(!CreateUrlShortcut("https://example.org", m_dir.path() + "/site.url", &error));
    }

    void brokenLinksReadQuietly()
    {
        QCOMPARE(createSymbolicLink(m_dir.path() + "/gone", m_dir.path() + "/dangling"), 0);
        TShellLinkInfo info;
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/dangling", info));
        QCOMPARE(info.PathName, m_dir.path() + "/gone");
        QVERIFY(info.PIDL.isNull());
        QFile bad(m_dir.path() + "/broken.desktop");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("[Desktop Entry]\nType=Application\nExec=\"unclosed\n");
        bad.close();
        QVERIFY(!GetShellLinkInfo(bad.fileName(), info));
        QVERIFY(GetShellLinkTargetPath(m_dir.path() + "/missing.url").isEmpty());
        QVERIFY(!GetShellLinkInfo(m_target, info));
    }
};

QTEST_GUILESS_MAIN(tst_libShellLink)
#include "tst_libShellLink.moc"
