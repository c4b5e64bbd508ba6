// SPDX-License-Identifier: GPL-3.0-or-later
// Image lists: system list sizes, private lists, glyphs, icons from files, copies between lists.
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "platform/IconRegistry.h"

#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Checks two kinds of image list: the shared system lists, one for each of four icon sizes, and
// private lists that a case creates empty. Icons are looked up by index, path, PIDL or special
// folder and copied from a system list into a private target, where they take the target's size.
// Calls that add a picture answer its position or -1, so the expected numbers depend on the order
// of the calls before them. The pictures and desktop files needed are written into temporary
// folders first.
class TestQBImageList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString image(const QString &name, QSize size, QColor color, const char *format = nullptr)
    {
        // A QImage made from a size holds undefined pixels, so it is filled before it is saved.
        // Without a format the file suffix decides.
        QImage img(size, QImage::Format_ARGB32);
        img.fill(color);
        const QString path = m_dir.filePath(name);
        img.save(path, format);
        return path;
    }

private Q_SLOTS:
    void systemLists()
    {
        QCOMPARE(GetSmallSystemImageList().Width(), 16);
        QCOMPARE(GetLargeSystemImageList().Height(), 32);
        QCOMPARE(GetExtraLargeSystemImageList().Width(), 48);
        QCOMPARE(GetJumboSystemImageList().Width(), 256);
        TQBImageList &small = GetSmallSystemImageList();
        QVERIFY(small.SystemImgLst());
        QCOMPARE(small.GetSystemIconIndex(m_dir.path()), 3);
        QCOMPARE(small.Image(3).size(), QSize(16, 16));
        QCOMPARE(GetJumboSystemImageList().Image(0).size(), QSize(256, 256));
        // A system list is never changed through its object.
        const int count = small.Count();
        // On a system list both calls have no effect: width and count are compared with the values
        // from before.
        small.SetSize(20, 20);
        small.Clear();
        QCOMPARE(small.Width(), 16);
        QCOMPARE(small.Count(), count);
        QCOMPARE(small.InsertGlyphInImgl(QImage(4, 4, QImage::Format_ARGB32)), -1);
        QCOMPARE(GetSysIconIndexOfExt(".txt"), GetSysIconIndexOfExt("txt"));
    }

    void glyphsAreCentred()
    {
        TQBImageList list(false, ilsSmall);
        // The 8 x 6 glyph is placed at ((16-8)/2, (16-6)/2) = (4, 5) and covers x 4 to 11 and y 5
        // to 10. The checks read two opposite corners and the transparent pixels just left of it
        // and above it.
        QImage glyph(8, 6, QImage::Format_ARGB32);
        glyph.fill(Qt::red);
        QCOMPARE(list.InsertGlyphInImgl(glyph), 0);
        QImage big(21, 21, QImage::Format_ARGB32);
        big.fill(Qt::blue);
        big.setPixelColor(2, 2, Qt::green); // lands on (0,0): offset (16-21)/2 = -2
        QCOMPARE(list.InsertGlyphInImgl(big), 1);
        const QImage a = list.Image(0);
        QCOMPARE(a.size(), QSize(16, 16));
        QCOMPARE(a.pixelColor(4, 5), QColor(Qt::red));
        QCOMPARE(a.pixelColor(11, 10), QColor(Qt::red));
        QCOMPARE(a.pixelColor(3, 5).alpha(), 0);
        QCOMPARE(a.pixelColor(4, 4).alpha(), 0);
        // The offset -5/2 is cut towards zero to -2. Rounding down to -3 would put the blue pixel
        // (3, 3) in this corner instead.
        QCOMPARE(list.Image(1).pixelColor(0, 0), QColor(Qt::green));
        // Unlike a system list, a private one takes the new size, but it drops its pictures.
        list.SetSize(24, 24);
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Width(), 24);
    }

    void iconsFromFiles()
    {
        const QString ico = image("a.ico", QSize(32, 32), Qt::blue, "ICO");
        const QString png = image("b.png", QSize(64, 32), Qt::red);
        QFile desk(m_dir.filePath("c.desktop"));
        QVERIFY(desk.open(QIODevice::WriteOnly));
        desk.write(("[Desktop Entry]\nType=Application\nIcon=" + png + "\n").toUtf8());
        desk.close();

        TQBImageList target(false, ilsLarge);
        // The two larger lists refuse to extract from this file, and a refused call adds nothing
        // to the target.
        QCOMPARE(GetJumboSystemImageList().ExtractIconFromFile(ico, 0, target), -1);
        QCOMPARE(GetExtraLargeSystemImageList().ExtractIconFromFile(ico, 0, target), -1);
        QCOMPARE(target.Count(), 0);
        QCOMPARE(GetSmallSystemImageList().ExtractIconFromFile(ico, 0, target), 0);
        // The file holds one icon, so index 1 is past its end. Neither this failure nor the next
        // one takes a place: the following success lands at 1.
        QCOMPARE(GetSmallSystemImageList().ExtractIconFromFile(ico, 1, target), -1);
        QCOMPARE(GetSmallSystemImageList().ExtractIconFromFile(m_dir.filePath("none.ico"), 0, target), -1);
        QCOMPARE(GetLargeSystemImageList().ExtractIconFromFile(desk.fileName(), 0, target), 1);
        QCOMPARE(target.Image(0).pixelColor(16, 16), QColor(Qt::blue));
        // A 64 x 32 picture keeps its shape: 32 x 16 centred on the 32-pixel square.
        QCOMPARE(target.Image(1).pixelColor(16, 16), QColor(Qt::red));
        // The 16 rows of the scaled picture start at (32-16)/2 = 8 and end at 23, so y 16 hits it
        // and y 4 is in the empty strip above.
        QCOMPARE(target.Image(1).pixelColor(16, 4).alpha(), 0);

        GetSmallSystemImageList().ExtractAllIconsFromFile(ico, target);
        // The target held two pictures before and has one now: extracting all icons replaces the
        // contents rather than adding to them.
        QCOMPARE(target.Count(), 1);
        QCOMPARE(GetSmallSystemImageList().ExtractHIconFromFile(png, 0).size(), QSize(16, 16));
    }

    void desktopFilesNamingEachOther_data()
    {
        QTest::addColumn<QStringList>("icons"); // Icon= of d0.desktop, d1.desktop, ...
        QTest::addColumn<bool>("found");
        // A ring has no picture at its end. Following Icon= has to stop by itself and report that
        // nothing was found.
        QTest::newRow("names itself") << QStringList{"d0.desktop"} << false;
        QTest::newRow("two name each other") << QStringList{"d1.desktop", "d0.desktop"} << false;
        QTest::newRow("ring of three") << QStringList{"d1.desktop", "d2.desktop", "d0.desktop"} << false;
        QTest::newRow("chain ending in a picture") << QStringList{"d1.desktop", "pic.png"} << true;
    }

    void desktopFilesNamingEachOther()
    {
        QFETCH(QStringList, icons);
        QFETCH(bool, found);
        QTemporaryDir dir;
        QImage pic(8, 8, QImage::Format_ARGB32);
        pic.fill(Qt::green);
        QVERIFY(pic.save(dir.filePath("pic.png")));
        for (int i = 0; i < icons.size(); ++i) {
            QFile desk(dir.filePath(QStringLiteral("d%1.desktop").arg(i)));
            QVERIFY(desk.open(QIODevice::WriteOnly));
            // Each file is closed when desk goes out of scope at the end of the pass, so all are
            // written before the first lookup.
            desk.write(("[Desktop Entry]\nType=Application\nIcon=" + dir.filePath(icons[i]) + "\n").toUtf8());
        }
        TQBImageList target(false, ilsSmall);
        const QString first = dir.filePath("d0.desktop");
        QCOMPARE(GetSmallSystemImageList().ExtractIconFromFile(first, 0, target) >= 0, found);
        QCOMPARE(GetSmallSystemImageList().ExtractHIconFromFile(first, 0).isNull(), !found);
        GetSmallSystemImageList().ExtractAllIconsFromFile(first, target);
        // A found icon is already in the target from the first call; the count stays 1 because the
        // contents are replaced.
        QCOMPARE(target.Count(), found ? 1 : 0);
        // The registry still gives the desktop file an index, even where its Icon= entries lead
        // nowhere.
        QVERIFY(IconRegistry::instance().indexOfPath(first) >= 0);
    }

    // Items named by PIDL or special folder: the same icon as by path, nothing for what is not
    // there; a private list gives no system icon.
    void iconsOfPidlsAndSpecialFolders_data()
    {
        QTest::addColumn<QString>("path");     // the item by PIDL, when not empty
        QTest::addColumn<int>("csidl");        // else the special folder
        QTest::addColumn<QString>("samePath"); // a path of the same icon; empty: none; "special": its own
        QTest::newRow("folder") << m_dir.path() << -1 << m_dir.path();
        const QString text = m_dir.filePath("notes.txt");
        QFile notes(text);
        if (notes.open(QIODevice::WriteOnly))
            notes.write("a plain note\n");
        notes.close();
        QTest::newRow("text file") << text << -1 << text;
        QTest::newRow("home folder") << "" << int(CSIDL_PROFILE) << "special";
        QTest::newRow("desktop") << "" << int(CSIDL_DESKTOP) << "special";
        QTest::newRow("trash") << "" << int(CSIDL_BITBUCKET) << "special";
        QTest::newRow("special folder this system lacks") << "" << 0x7e << "";
        QTest::newRow("no PIDL") << "" << -1 << "";
    }
    void iconsOfPidlsAndSpecialFolders()
    {
        QFETCH(QString, path);
        QFETCH(int, csidl);
        QFETCH(QString, samePath);
        TQBImageList &small = GetSmallSystemImageList();
        TQBImageList &large = GetLargeSystemImageList();
        // An empty path leaves the PIDL null, which is the input the last data row wants; for a
        // row with a path the conversion has to succeed.
        const PIDL pidl = path.isEmpty() ? PIDL() : TryPathToPIDL(path);
        QCOMPARE(pidl.isNull(), path.isEmpty());
        // Zero counts as a special folder too; just the -1 of the data rows stands for the way by
        // PIDL.
        const bool bySpecial = csidl >= 0;
        const auto index = [&](const TQBImageList &list) {
            return bySpecial ? list.GetSystemIconIndex(SpecialFolderId{csidl})
                             : list.GetSystemIconIndex(pidl);
        };
        const int found = index(small);
        QCOMPARE(index(large), found); // one registry behind all the lists
        if (samePath.isEmpty())
            QCOMPARE(found, -1);
        else if (samePath == "special") // a picture of its own, not a plain folder's
            QVERIFY(found >= 0 && found != GetSysIconIndexOfPath(m_dir.path()));
        else
            QCOMPARE(found, GetSysIconIndexOfPath(samePath));

        QIcon icon;
        const bool extracted =
            bySpecial ? large.ExtractIcon(SpecialFolderId{csidl}, icon) : large.ExtractIcon(pidl, icon);
        QCOMPARE(extracted, found >= 0);
        if (extracted)
            QCOMPARE(icon.availableSizes().value(0), QSize(32, 32));

        // The 3 x 3 size is a marker: a failed call has to leave the image alone, a successful one
        // replaces it with a 32 x 32 picture.
        QImage sized(3, 3, QImage::Format_ARGB32);
        const bool got =
            bySpecial ? large.ExtractHIcon(SpecialFolderId{csidl}, sized) : large.ExtractHIcon(pidl, sized);
        QCOMPARE(got, found >= 0);
        QCOMPARE(sized.size(), got ? QSize(32, 32) : QSize(3, 3));

        // Even an item that the large list could resolve gives nothing from a private list, and
        // the image passed in keeps its marker size.
        TQBImageList priv(false, ilsSmall);
        QImage untouched(3, 3, QImage::Format_ARGB32);
        QVERIFY(!(bySpecial ? priv.ExtractHIcon(SpecialFolderId{csidl}, untouched)
                            : priv.ExtractHIcon(pidl, untouched)));
        QCOMPARE(untouched.size(), QSize(3, 3));
        if (!bySpecial) { // a copy by PIDL takes the private list's size
            // priv is still empty here, so a successful copy lands at 0; a null PIDL answers -1.
            QCOMPARE(priv.StretchCopyFromQBImgl(pidl, GetJumboSystemImageList()), found >= 0 ? 0 : -1);
            if (found >= 0)
                QCOMPARE(priv.Image(0).size(), QSize(16, 16));
        }
    }

    void copiesBetweenLists()
    {
        TQBImageList priv(false, ilsSmall);
        TQBImageList other(false, ilsLarge);
        // With a private list as the source both calls answer 0 but add nothing: the copy from the
        // jumbo list further down lands at 1, right after the one real copy.
        QCOMPARE(priv.CopyFromSysToImgList(3, other), 0);
        QCOMPARE(priv.CopyFromSysToImgList(m_dir.path(), other), 0);
        QCOMPARE(GetSmallSystemImageList().CopyFromSysToImgList(m_dir.filePath("missing"), other), -1);
        QCOMPARE(GetSmallSystemImageList().CopyFromSysToImgList(-5, other), -1);
        // The copy takes the target's size, drawn at that size rather than blown up.
        QCOMPARE(GetSmallSystemImageList().CopyFromSysToImgList(m_dir.path(), other), 0);
        QCOMPARE(other.Image(0).size(), QSize(32, 32));
        QCOMPARE(other.StretchCopyFromQBImgl(3, GetJumboSystemImageList()), 1);
        QCOMPARE(other.Image(1).size(), QSize(32, 32));
        QIcon icon;
        QVERIFY(GetSmallSystemImageList().ExtractIcon(m_dir.path(), icon));
        QVERIFY(!icon.isNull());
        QVERIFY(!priv.ExtractIcon(0, icon));
    }
};

QTEST_MAIN(TestQBImageList)
#include "tst_clsQBImageList.moc"
