// SPDX-License-Identifier: GPL-3.0-or-later
// New items: kinds from the templates folder, free numbering, creation, menu and combo.
#include "common/DialogRunner.h"
#include "common/clsQBImageList.h"
#include "common/libShellNew.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

// Builds a throwaway home folder with a set of templates, lets the code under test read its list
// of new-item kinds from it, and checks what gets created on disk. That list is shared state:
// LoadShellNewTypes() refills it from the folder named in user-dirs.dirs, and an item's position
// in it doubles as the tag handed to CreateNewItem(). Tests that pick a kind therefore reload the
// list first and look the position up afterwards. The home folder is set up once, while the
// destination folder is emptied before every test row, so free numbering starts from a known
// state.
class TestShellNew : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_dest;

    // QVERIFY returns from this helper alone. When the file can't be opened, the failure is
    // recorded but the calling test goes on without the file.
    void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // $HOME is written unexpanded, so resolving it is part of what is tested. The value takes
    // effect at the next LoadShellNewTypes().
    void setTemplatesDir(const QByteArray &value)
    {
        write(m_home.filePath("config/user-dirs.dirs"), "# user dirs\nXDG_TEMPLATES_DIR=\"" + value + "\"\n");
    }
    // The position holds until the next LoadShellNewTypes(), which may order the kinds
    // differently. An unknown kind gives -1.
    int indexOf(const QString &fileType)
    {
        for (int i = 0; i < FileNewTypes().size(); ++i)
            if (FileNewTypes()[i].FileType == fileType)
                return i;
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both variables must be set before the first LoadShellNewTypes(), or the kinds would come
        // from the real user's folders.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        write(m_home.filePath("Templates/Letter.odt"), "odt bytes");
        write(m_home.filePath("Templates/Script.sh"), "#!/bin/sh\necho hi\n");
        // write() makes a plain file without the execute bit. It is added here so that
        // templatesAndShortcuts() can check that a copy keeps it.
        QFile::setPermissions(m_home.filePath("Templates/Script.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(m_home.filePath("Templates/notes"), "n");
        // The backup copy, the hidden file and the subfolder exist to be skipped: none of them
        // appears in the captions expected by kindsFromTemplatesFolder().
        write(m_home.filePath("Templates/draft.txt~"), "backup");
        write(m_home.filePath("Templates/.hidden.txt"), "hidden");
        QDir().mkpath(m_home.filePath("Templates/sub"));
        write(m_home.filePath("Other/Memo.md"), "# memo");
        write(m_home.filePath("Store/gone.dat"), "soon gone");
        // The template is a link to a file outside the templates folder. Deleting that file later
        // leaves the link dangling while its kind is still listed.
        QFile::link(m_home.filePath("Store/gone.dat"), m_home.filePath("Templates/Gone.dat"));
    }
    void init()
    {
        m_dest = m_home.filePath("dest");
        // QtTest calls init() before each data row too, so files from one numbering row can't
        // shift the number expected in the next.
        QDir(m_dest).removeRecursively();
        QDir().mkpath(m_dest);
    }

    void kindsFromTemplatesFolder()
    {
        // Without user-dirs.dirs the Templates folder under HOME is used.
        QFile::remove(m_home.filePath("config/user-dirs.dirs"));
        LoadShellNewTypes();
        QStringList captions;
        for (int i = 0; i < FileNewTypes().size(); ++i)
            captions << NewItemCaption(i);
        // The expected order follows the extension, with none first: "", .dat, .odt, .sh, .txt.
        // The text file kind is listed although the folder holds no template for it.
        QCOMPARE(captions, QStringList({"notes []", "Gone [.dat]", "Letter [.odt]", "Script [.sh]", "Text file [.txt]"}));
        QCOMPARE(NewItemCaption(NewItemFolder), QString("Folder"));
        // Index 2 is Letter, by the order just compared.
        QCOMPARE(FileNewTypes()[2].IconeIndex, GetSysIconIndexOfExt("odt"));

        // The configured folder replaces the default one, so Memo takes index 0, ahead of the text
        // file kind.
        setTemplatesDir("$HOME/Other");
        LoadShellNewTypes();
        QCOMPARE(NewItemCaption(0), QString("Memo [.md]"));
        setTemplatesDir("$HOME/"); // the home folder itself switches templates off
        LoadShellNewTypes();
        QCOMPARE(FileNewTypes().size(), 1);
        QCOMPARE(FileNewTypes()[0].Extension, QString(".txt"));
        // Put back to the default folder, since later tests look for Letter, Script and Gone
        // there.
        QFile::remove(m_home.filePath("config/user-dirs.dirs"));
    }

    void freeNumbering_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QStringList>("existing"); // "name" a file, "name/" a folder, "name@" a dangling link
        QTest::addColumn<QString>("expected");
        QTest::newRow("first file") << int(NewItemSimpleFile) << QStringList() << "New File";
        QTest::newRow("third file") << int(NewItemSimpleFile) << QStringList{"New File", "New File (2)"} << "New File (3)";
        QTest::newRow("gap is used") << int(NewItemSimpleFile) << QStringList{"New File", "New File (3)"} << "New File (2)";
        QTest::newRow("folder named like the file") << int(NewItemSimpleFile) << QStringList{"New File/"} << "New File (2)";
        QTest::newRow("dangling link takes the name") << int(NewItemSimpleFile) << QStringList{"New File@"} << "New File (2)";
        QTest::newRow("file named like the folder") << int(NewItemFolder) << QStringList{"New Folder"} << "New Folder (2)";
        // -10 and -11 are markers used in this table alone. A list position isn't fixed until the
        // kinds are loaded, so freeNumbering() swaps them for the real index.
        QTest::newRow("text file") << -10 << QStringList{"New Text file.txt"} << "New Text file (2).txt";
        QTest::newRow("template") << -11 << QStringList{"Letter.odt"} << "Letter (2).odt";
    }
    void freeNumbering()
    {
        QFETCH(int, tag);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        LoadShellNewTypes();
        if (tag == -10)
            tag = indexOf("Text file");
        else if (tag == -11)
            tag = indexOf("Letter");
        // The last character selects what to make, and chopped(1) removes it from the name: "New
        // File@" becomes a link called "New File". Its target "nowhere" doesn't exist, so an
        // existence check that follows links would wrongly call the name free.
        for (const QString &e : existing) {
            if (e.endsWith('/'))
                QDir(m_dest).mkdir(e.chopped(1));
            else if (e.endsWith('@'))
                QFile::link(m_dest + "/nowhere", m_dest + "/" + e.chopped(1));
            else
                write(m_dest + "/" + e, "x");
        }
        QString created;
        CreateNewItem(nullptr, tag, m_dest, created);
        QCOMPARE(created, m_dest + "/" + expected);
        QVERIFY(QFileInfo(created).exists());
        QCOMPARE(QFileInfo(created).isDir(), tag == NewItemFolder);
    }

    void templatesAndShortcuts()
    {
        LoadShellNewTypes();
        QString created;
        // The wanted name has no extension; the kind adds its own, so "run" becomes "run.sh".
        CreateNewItem(nullptr, indexOf("Script"), m_dest, created, "run");
        QCOMPARE(created, m_dest + "/run.sh");
        QFile f(created);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("#!/bin/sh\necho hi\n"));
        QVERIFY(QFileInfo(created).isExecutable());

        // A shortcut to a given target takes the first free default name.
        CreateNewItem(nullptr, NewItemShortcut, m_dest, created, {}, m_dest + "/run.sh");
        QCOMPARE(created, m_dest + "/New Shortcut");
        QCOMPARE(QFileInfo(created).symLinkTarget(), m_dest + "/run.sh");
        // Never a folder linked to itself: without a target the user is asked (and may cancel).
        QVERIFY_THROWS_EXCEPTION(TNewItemError, CreateNewItem(nullptr, NewItemShortcut, m_dest, created, {}, m_dest));
        {
            // The dialog is recognised by its object name. Cancelling it must leave the path empty
            // without throwing, unlike the refused self-link above.
            ScopedModalDialogRunner cancel([](QDialog &dialog) {
                return dialog.objectName() == "frmNewShortcut" ? int(QDialog::Rejected) : -1;
            });
            CreateNewItem(nullptr, NewItemShortcut, m_dest, created);
            QVERIFY(created.isEmpty());
        }
        {
            // With an address as target, the file is named after the host part plus .desktop; the
            // path after the host doesn't enter the name.
            ScopedModalDialogRunner fill([](QDialog &dialog) {
                dialog.findChild<QLineEdit *>("edtTarget")->setText("https://example.org/docs");
                return pressDialogButton(dialog, "btnOK");
            });
            CreateNewItem(nullptr, NewItemShortcut, m_dest, created);
            QCOMPARE(created, m_dest + "/example.org.desktop");
        }

        // A template removed after the kinds were read creates nothing and reports no path.
        const int gone = indexOf("Gone");
        QVERIFY(gone >= 0);
        QVERIFY(QFile::remove(m_home.filePath("Store/gone.dat")));
        // Filled beforehand so that the check shows the call clears it, rather than leaving it
        // untouched.
        created = "stale";
        CreateNewItem(nullptr, gone, m_dest, created);
        QCOMPARE(created, QString());
        // Three entries remain from the steps above: run.sh, New Shortcut and the .desktop file.
        // QDir::System makes the listing include broken links, so a copied dangling link would be
        // counted as well.
        QCOMPARE(QDir(m_dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(), 3);
    }

    void namesThatAreNotUtf8()
    {
        // A wanted name holding bytes that are no UTF-8 is made with exactly those bytes.
        const QString name = fileNameFromBytes(QByteArray("caf\xe9 \xff"));
        QString created;
        CreateNewItem(nullptr, NewItemSimpleFile, m_dest, created, name);
        QCOMPARE(created, m_dest + "/" + name);
        // Asks the system with the raw bytes. A check through QString alone would use the same
        // conversion as the code under test and could hide a wrong name on disk.
        QVERIFY(::access((fileNameToBytes(m_dest) + "/caf\xe9 \xff").constData(), F_OK) == 0);
        // The file made above already holds the name, so the folder gets " (2)" appended after the
        // unchanged bytes.
        CreateNewItem(nullptr, NewItemFolder, m_dest, created, name);
        QCOMPARE(created, m_dest + "/" + name + " (2)");
        struct stat st {};
        QVERIFY(::stat((fileNameToBytes(m_dest) + "/caf\xe9 \xff (2)").constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
    }

    void refusals()
    {
        QString created;
        QVERIFY_THROWS_EXCEPTION(TNewItemError, CreateNewItem(nullptr, NewItemSimpleFile, m_dest, created, "../escape"));
        QVERIFY_THROWS_EXCEPTION(TNewItemError, CreateNewItem(nullptr, NewItemFolder, m_dest, created, ".."));
        QVERIFY_THROWS_EXCEPTION(TNewItemError, CreateNewItem(nullptr, NewItemFolder, m_dest + "/missing", created));
        // "../escape" seen from the dest folder would land directly in the home folder, so that is
        // where a stray file would show up.
        QVERIFY(!QFileInfo::exists(m_home.filePath("escape")));
        // A tag beyond the list is no error: nothing is thrown and the path stays empty.
        CreateNewItem(nullptr, 9999, m_dest, created);
        QCOMPARE(created, QString());
    }

    void menuAndCombo()
    {
        LoadShellNewTypes();
        QMenu menu;
        QList<int> clicked;
        QVERIFY(FillNewItemSubmenu(&menu, GetSmallSystemImageList(), 16, [&](int tag) { clicked << tag; }));
        const QList<QAction *> actions = menu.actions();
        // Four fixed entries come before the kinds, with the folder at 1, the shortcut at 2 and
        // the separator at 3. Kind i therefore sits at action 4 + i.
        QCOMPARE(actions.size(), 4 + FileNewTypes().size());
        QCOMPARE(actions[1]->text(), QString("Folder"));
        QVERIFY(actions[3]->isSeparator());
        // The separator carries a number far outside the list, so it can't be mistaken for a
        // kind's position.
        QCOMPARE(actions[3]->data().toInt(), 99999);
        QCOMPARE(actions[0]->icon().availableSizes().value(0), QSize(16, 16));
        actions[2]->trigger();
        actions[4]->trigger();
        // The callback receives the tag and not the menu position: action 4 reports kind 0.
        QCOMPARE(clicked, QList<int>({NewItemShortcut, 0}));

        QComboBox combo;
        QVERIFY(FillNewItemCombo(&combo, GetSmallSystemImageList(), 24));
        // The combo box has no separator, so the kinds start at row 3 instead of 4.
        QCOMPARE(combo.count(), 3 + FileNewTypes().size());
        QCOMPARE(combo.itemData(0).toInt(), int(NewItemSimpleFile));
        QCOMPARE(combo.itemText(3), NewItemCaption(0));
    }
};

QTEST_MAIN(TestShellNew)
#include "tst_libShellNew.moc"
