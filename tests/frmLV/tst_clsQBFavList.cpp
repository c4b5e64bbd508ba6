// SPDX-License-Identifier: GPL-3.0-or-later
// Favorites: the list, its ini section, first-start defaults and damaged files.
#include "frmLV/clsQBFavList.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "platform/IniDocument.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qb;

class tst_clsQBFavList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString favPath() const { return m_dir.path() + "/QBFavorites.ini"; }
    PIDL folderPidl(const QString &name)
    {
        const QString path = m_dir.path() + "/" + name;
        QDir().mkpath(path);
        return TryPathToPIDL(path);
    }

private Q_SLOTS:
    void initTestCase();
    void init() { QFile::remove(favPath()); }
    void firstStartDefaults();
    void emptySectionGivesNothing();
    void longPidlRoundTrip();
    void duplicateAliasAsks();
    void aliasCommentAndRanges();
    void sorting();
    void damagedPidlSkipped();
    void saveKeepsOtherSections();
    void failedSaveReported();
};

void tst_clsQBFavList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    IniFileInUse = m_dir.path() + "/Quillbarrow.ini";
    // XDG folders of a user who has Documents and Music only.
    const QString home = m_dir.path() + "/home";
    QDir().mkpath(home + "/Documents");
    QDir().mkpath(home + "/Music");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
               "XDG_PICTURES_DIR=\"$HOME/Gone\"\nXDG_VIDEOS_DIR=\"$HOME/Gone2\"\n");
}

void tst_clsQBFavList::firstStartDefaults()
{
    TQBFavList list;
    list.LoadFromIni(favPath(), "Favorites");
    // The desktop, then the XDG folders that exist; missing ones are skipped.
    QVERIFY(list.Count() >= 1);
    QVERIFY(list.GetPIDL(0).isDesktop());
    QStringList paths;
    for (int i = 1; i < list.Count(); ++i)
        paths << list.GetPath(i);
    QVERIFY2(paths.contains(m_dir.path() + "/home/Documents"), qPrintable(paths.join(',')));
    QVERIFY(paths.contains(m_dir.path() + "/home/Music"));
    for (const QString &p : paths)
        QVERIFY(!p.contains("Gone"));
}

void tst_clsQBFavList::emptySectionGivesNothing()
{
    IniDocument ini;
    ini.writeBool("Favorites", "Visible", false);
    QVERIFY(ini.saveAs(favPath()));
    TQBFavList list;
    list.LoadFromIni(favPath(), "Favorites");
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.Visible, false);
}

void tst_clsQBFavList::longPidlRoundTrip()
{
    // A deep path makes a PIDL text over 2048 characters: three pieces or more (the temporary
    // folder's own path adds to it).
    QString name;
    for (int i = 0; i < 30; ++i)
        name += QStringLiteral("level-with-a-long-name-%1/").arg(i);
    const PIDL pidl = folderPidl(name);
    QVERIFY(!pidl.isNull());
    const QString text = PIDLToText(pidl);
    QVERIFY(text.size() > 2048);

    TQBFavList list;
    QVERIFY(list.AddFav(pidl, "deep", "Deep"));
    QVERIFY(list.SaveToIni(favPath(), "Favorites"));
    IniDocument ini(favPath());
    const int pieces = int((text.size() + 1023) / 1024);
    for (int i = 1; i <= pieces; ++i)
        QCOMPARE(ini.readString("Favorites", QStringLiteral("PIDL0-%1").arg(i)).size(),
                 i < pieces ? 1024 : text.size() - 1024 * (pieces - 1));

    TQBFavList again;
    again.LoadFromIni(favPath(), "Favorites");
    QCOMPARE(again.Count(), 1);
    QCOMPARE(again.GetPIDL(0), pidl);
    QCOMPARE(again.GetAlias(0), QString("Deep"));
    QCOMPARE(again.GetComment(0), QString("deep"));
}

void tst_clsQBFavList::duplicateAliasAsks()
{
    TQBFavList list;
    QVERIFY(list.AddFav(folderPidl("one"), "", "Same"));
    int asked = 0;
    {
        ScopedModalDialogRunner runner([&](QDialog &d) {
            ++asked;
            return pressDialogButton(d, "btnNo");
        });
        QVERIFY(!list.AddFav(folderPidl("two"), "", "same"));
    }
    QCOMPARE(list.Count(), 1);
    {
        ScopedModalDialogRunner runner([&](QDialog &d) {
            ++asked;
            return pressDialogButton(d, "btnYes");
        });
        QVERIFY(list.AddFav(folderPidl("two"), "", "SAME"));
    }
    QCOMPARE(asked, 2);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.GetPath(0), m_dir.path() + "/two");
}

void tst_clsQBFavList::aliasCommentAndRanges()
{
    TQBFavList list;
    QVERIFY(list.AddFav(folderPidl("named"), "c", ""));
    QCOMPARE(list.GetAlias(0), QString("named")); // its display name
    list.SetAlias(0, "");
    QCOMPARE(list.GetAlias(0), QString("named"));
    list.SetComment(0, "");
    QCOMPARE(list.GetComment(0), QString());
    QVERIFY(list.GetHint(0).contains(m_dir.path() + "/named"));
    QVERIFY(list.GetPath(-1).isEmpty());
    QVERIFY(list.GetPath(1).isEmpty());
    QVERIFY(list.GetPIDL(1).isNull());
    QVERIFY(list.GetHint(5).isEmpty());
    QVERIFY(!list.DeleteFavItem(QStringLiteral("/nonexistent/x")));
    QVERIFY(list.DeleteFavItem(m_dir.path() + "/named"));
    QCOMPARE(list.Count(), 0);
}

void tst_clsQBFavList::sorting()
{
    TQBFavList list;
    list.AddFav(folderPidl("s1"), "", "b");
    list.AddFav(folderPidl("s2"), "", "A");
    list.AddFav(folderPidl("s3"), "", "c");
    list.SortList();
    QCOMPARE(QStringList({list.GetAlias(0), list.GetAlias(1), list.GetAlias(2)}), QStringList({"A", "b", "c"}));
    list.setSortOrder(soDescending);
    list.SortList();
    QCOMPARE(QStringList({list.GetAlias(0), list.GetAlias(1), list.GetAlias(2)}), QStringList({"c", "b", "A"}));
}

void tst_clsQBFavList::damagedPidlSkipped()
{
    TQBFavList list;
    list.AddFav(folderPidl("good"), "", "Good");
    QVERIFY(list.SaveToIni(favPath(), "Favorites"));
    IniDocument ini(favPath());
    // The first favorite's text is damaged; the second is whole.
    ini.writeString("Favorites", "PIDL1-1", ini.readString("Favorites", "PIDL0-1"));
    ini.writeString("Favorites", "Alias1", "Good");
    ini.writeString("Favorites", "PIDL0-1", "#300#7#0");
    QVERIFY(ini.save());
    TQBFavList again;
    again.LoadFromIni(favPath(), "Favorites");
    QCOMPARE(again.Count(), 1);
    QCOMPARE(again.GetPath(0), m_dir.path() + "/good");
}

void tst_clsQBFavList::saveKeepsOtherSections()
{
    IniDocument ini;
    ini.writeString("AppBar", "Count", "3");
    ini.writeString("Favorites", "PIDL7-1", "#2#0"); // stale entries of the section go
    QVERIFY(ini.saveAs(favPath()));
    TQBFavList list;
    list.AddFav(folderPidl("kept"), "", "Kept");
    QVERIFY(list.SaveToIni(favPath(), "Favorites"));
    IniDocument after(favPath());
    QCOMPARE(after.readString("AppBar", "Count"), QString("3"));
    QVERIFY(!after.valueExists("Favorites", "PIDL7-1"));
    QCOMPARE(after.readString("Favorites", "Alias0"), QString("Kept"));
}

void tst_clsQBFavList::failedSaveReported()
{
    // A path whose folder is a file cannot be written, whoever runs the test.
    const QString blocker = m_dir.path() + "/blocker";
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    TQBFavList list;
    list.AddFav(folderPidl("x"), "", "X");
    QString error;
    QVERIFY(!list.SaveToIni(blocker + "/QBFavorites.ini", "Favorites", &error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(tst_clsQBFavList)
#include "tst_clsQBFavList.moc"
