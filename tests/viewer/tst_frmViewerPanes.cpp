// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's info pane (metadata lines, the map from a local map server) and playlist pane
// (playlists opened, walked, edited, saved and dropped), on real files.
#include "viewer/frmViewer.h"

#include "../frmDiff/ScriptedHttpServer.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "tests/TestFiles.h"
#include "viewer/QBPlayListsMngr.h"
#include "viewer/ViewerSidePanes.h"
#include "viewer/frmSumatra.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace qb;

class tst_frmViewerPanes : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString text(const QString &name, const QByteArray &data = "text\n")
    {
        return qbtest::writtenFile(path(name), data);
    }
    QString m3u(const QString &name, const QStringList &entries)
    {
        return text(name, "#EXTM3U\n" + entries.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QString gpsPhoto(const QString &name)
    {
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            return {};
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString p = path(name);
        QImageWriter(p, "jpg").write(image);
        if (QProcess::execute(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-GPSLatitude=48.8583701"), QStringLiteral("-GPSLatitudeRef=N"),
                                         QStringLiteral("-GPSLongitude=2.2944813"), QStringLiteral("-GPSLongitudeRef=E"), p})
            != 0)
            return {};
        return p;
    }
    static QByteArray png(QSize size)
    {
        QImage tile(size, QImage::Format_RGB32);
        tile.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        return bytes;
    }
    static QStringList names(TFrmViewer &f)
    {
        QStringList list;
        const auto *model = f.playlistPane()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            list << model->index(r).data().toString();
        return list;
    }
    static void select(TFrmViewer &f, const QList<int> &rows)
    {
        QListView *view = f.playlistPane()->list();
        view->selectionModel()->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0), QItemSelectionModel::Select);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SetPdfViewerProgramOverride(QString());
        StaticMapsService = 0;
    }

    void infoPaneListsTheMetadata()
    {
        const QString photo = gpsPhoto(QStringLiteral("lines.jpg"));
        if (photo.isEmpty())
            QSKIP("exiftool is not installed");
        TFrmViewer f;
        f.mapHostSetting = [](int) { return QStringLiteral("http://127.0.0.1:1"); };
        f.resize(900, 500);
        f.show();
        const QStringList list {photo};
        f.OpenFileList(&list, false);
        QVERIFY(!f.metadataLines().isEmpty());
        QTreeView *tree = f.infoPane()->tree();
        QCOMPARE(tree->model()->rowCount(), f.metadataLines().size());
        QCOMPARE(tree->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        f.infoPane()->itCopyMetaAllClick();
        QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("GPS Latitude")));
        // Without a focused row, "Copy selected line" has nothing to copy.
        QVERIFY(!f.infoPane()->itCopyMetaLineClick());
        tree->setCurrentIndex(tree->model()->index(0, 0));
        QVERIFY(f.infoPane()->itCopyMetaLineClick());
    }

    void mapComesFromTheMapServer()
    {
        const QString photo = gpsPhoto(QStringLiteral("map.jpg"));
        if (photo.isEmpty())
            QSKIP("exiftool is not installed");
        ScriptedHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.answers << ScriptedHttpServer::response(200, png(QSize(256, 256)));
        TFrmViewer f;
        f.mapHostSetting = [&server](int) { return server.url(); };
        f.resize(900, 500);
        f.show();
        const QStringList list {photo};
        f.OpenFileList(&list, false);
        QVERIFY(f.infoPane()->mapPanel()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.infoPane()->mapImage()->pixmap().isNull(), 20000);
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests.first().startsWith("GET /13/4148/2818.png"));
        QVERIFY(f.infoPane()->mapImage()->toolTip().contains(QStringLiteral("mlat=48.858370")));
    }

    // "…" beside the map opens the program's maps dialog; the service chosen there draws the
    // map at once.
    void mapProviderButtonOpensTheMapsDialog()
    {
        const QString photo = gpsPhoto(QStringLiteral("provider.jpg"));
        if (photo.isEmpty())
            QSKIP("exiftool is not installed");
        ScriptedHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.answers << ScriptedHttpServer::response(200, png(QSize(256, 256)))
                       << ScriptedHttpServer::response(200, png(QSize(400, 300)));
        int shown = 0;
        SetViewerMapSettingsHook([&shown] {
            ++shown;
            StaticMapsService = 1; // the user's choice: Yandex
        });
        TFrmViewer f;
        f.mapHostSetting = [&server](int) { return server.url(); };
        f.resize(900, 500);
        f.show();
        const QStringList list {photo};
        f.OpenFileList(&list, false);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 20000);
        QVERIFY(server.requests.first().startsWith("GET /13/"));
        QToolButton *button = f.infoPane()->mapProviderButton();
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        SetViewerMapSettingsHook(nullptr);
        QCOMPARE(shown, 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 2, 20000);
        QVERIFY2(server.requests.last().startsWith("GET /1.x/"), server.requests.last().constData());
    }

    // A hidden info pane sends no place away; showing it asks for the map.
    void noMapRequestWhileThePaneIsHidden()
    {
        const QString photo = gpsPhoto(QStringLiteral("hidden.jpg"));
        if (photo.isEmpty())
            QSKIP("exiftool is not installed");
        ScriptedHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.answers << ScriptedHttpServer::response(200, png(QSize(256, 256)));
        TFrmViewer f;
        f.mapHostSetting = [&server](int) { return server.url(); };
        f.resize(900, 500);
        f.show();
        f.findChild<QAction *>(QStringLiteral("TBXItShowMetadata"))->setChecked(false);
        const QStringList list {photo};
        f.OpenFileList(&list, false);
        QTest::qWait(300);
        QVERIFY(server.requests.isEmpty());
        f.findChild<QAction *>(QStringLiteral("TBXItShowMetadata"))->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 20000);
    }

    void badMapAnswersShowNoMap_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("garbage") << ScriptedHttpServer::response(200, "\x89PNG not really");
        QTest::newRow("404") << ScriptedHttpServer::response(404, "", "Not Found");
        QTest::newRow("dropped") << QByteArray();
    }
    void badMapAnswersShowNoMap()
    {
        QFETCH(QByteArray, answer);
        const QString photo = gpsPhoto(QStringLiteral("bad.jpg"));
        if (photo.isEmpty())
            QSKIP("exiftool is not installed");
        ScriptedHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.answers << answer;
        TFrmViewer f;
        f.mapHostSetting = [&server](int) { return server.url(); };
        f.resize(900, 500);
        f.show();
        const QStringList list {photo};
        f.OpenFileList(&list, false);
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests.isEmpty(), 20000);
        QTest::qWait(300);
        QVERIFY(f.infoPane()->mapImage()->pixmap().isNull());
        QVERIFY(f.isVisible());
    }

    void playlistFileBecomesTheList()
    {
        const QString a = text(QStringLiteral("pa.txt"), "alpha\n");
        const QString b = text(QStringLiteral("pb.txt"), "beta\n");
        const QString list = m3u(QStringLiteral("two.m3u"), {QStringLiteral("pa.txt"), QStringLiteral("pb.txt")});
        TFrmViewer f;
        f.resize(900, 500);
        f.show();
        const QStringList one {list};
        QVERIFY(f.OpenFileList(&one, false));
        QCOMPARE(f.FilePlaying(), a);
        QCOMPARE(names(f), (QStringList {"pa.txt", "pb.txt"}));
        QVERIFY(f.playlistPane()->isVisible());
        QCOMPARE(f.playlistPane()->selectedRows(), QList<int> {0});
        // "Text" shows the playlist file itself; its entries stay the list.
        f.findChild<QAction *>(QStringLiteral("TBXItModeText"))->trigger();
        QCOMPARE(f.FilePlaying(), list);
        QCOMPARE(GetPlaylistManager().Count(), 2);
        f.SpLBPlaylistDblClick(1);
        QCOMPARE(f.FilePlaying(), b);
        QCOMPARE(f.playlistPane()->selectedRows(), QList<int> {1});
    }

    // At the viewer's size of design, the pane at its first width shows its four commands, none
    // behind an extension button; a click on one reaches the list.
    void playlistCommandsInSight()
    {
        const QString a = text(QStringLiteral("ca.txt")), b = text(QStringLiteral("cb.txt"));
        TFrmViewer f;
        f.resize(847, 511);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QStringList two {a, b};
        QVERIFY(f.OpenFileList(&two, false));
        QWidget *pane = f.playlistPane();
        QTRY_VERIFY(pane->isVisible());
        QToolButton *remove = nullptr;
        for (const char *name : {"SpItPlaylistOpen", "SpItPlaylistSave", "SpItPlaylistAdd", "SpItPlaylistRemove"}) {
            QToolButton *button = nullptr;
            for (QToolButton *t : pane->findChildren<QToolButton *>())
                if (t->defaultAction() && t->defaultAction()->objectName() == QLatin1String(name))
                    button = t;
            QVERIFY2(button && button->isVisible(), name);
            const QRect onPane(button->mapTo(pane, QPoint(0, 0)), button->size());
            QVERIFY2(pane->rect().contains(onPane), name);
            remove = button;
        }
        select(f, {1});
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(names(f), QStringList {QStringLiteral("ca.txt")});
    }

    // A playlist listing itself is shown as an entry, never loaded again.
    void selfListingPlaylistIsOnlyShown()
    {
        const QString list = path(QStringLiteral("self.m3u"));
        m3u(QStringLiteral("self.m3u"), {QStringLiteral("self.m3u"), QStringLiteral("x.txt")});
        text(QStringLiteral("x.txt"));
        TFrmViewer f;
        f.show();
        const QStringList one {list};
        QVERIFY(f.OpenFileList(&one, false));
        QCOMPARE(GetPlaylistManager().Count(), 2);
        QCOMPARE(f.FilePlaying(), list);
        f.TBXItNextClick();
        QCOMPARE(f.FilePlaying(), path(QStringLiteral("x.txt")));
        f.TBXItPrevClick();
        QCOMPARE(f.FilePlaying(), list);
        QCOMPARE(GetPlaylistManager().Count(), 2);
    }

    void removeEntries_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("shown"); // empty: nothing
        QTest::addColumn<int>("row");
        QTest::newRow("the shown one: the next one shows") << 2 << QList<int> {2}
                                                           << QStringList {"e0.txt", "e1.txt", "e3.txt", "e4.txt"}
                                                           << "e3.txt" << 2;
        QTest::newRow("the shown last one: the first free from the top") << 4 << QList<int> {3, 4}
                                                           << QStringList {"e0.txt", "e1.txt", "e2.txt"} << "e0.txt" << 0;
        QTest::newRow("another one: the shown one stays") << 3 << QList<int> {0, 1}
                                                          << QStringList {"e2.txt", "e3.txt", "e4.txt"} << "e3.txt" << 1;
        QTest::newRow("all: nothing shown") << 1 << QList<int> {0, 1, 2, 3, 4} << QStringList {} << "" << -1;
    }
    void removeEntries()
    {
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, left);
        QFETCH(QString, shown);
        QFETCH(int, row);
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << text(QStringLiteral("e%1.txt").arg(i), QByteArray::number(i) + '\n');
        TFrmViewer f;
        f.show();
        f.OpenFileList(&files, false);
        f.SpLBPlaylistDblClick(current);
        QCOMPARE(f.FilePlaying(), files[current]);
        select(f, selected);
        f.SpItPlaylistRemoveClick();
        QCOMPARE(names(f), left);
        QCOMPARE(f.FilePlaying(), shown.isEmpty() ? QString() : path(shown));
        QCOMPARE(f.currentIndexFromList(), row);
    }

    // Two entries with the same name: each row is its own entry.
    void rowsAreEntriesNotNames()
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
        const QString a = text(QStringLiteral("same.txt"), "top\n");
        const QString b = text(QStringLiteral("sub/same.txt"), "sub\n");
        TFrmViewer f;
        f.show();
        const QStringList both {a, b};
        f.OpenFileList(&both, false);
        f.SpLBPlaylistDblClick(1);
        QCOMPARE(f.FilePlaying(), b);
        QCOMPARE(f.playlistPane()->selectedRows(), QList<int> {1});
        f.SpLBPlaylistDblClick(1); // the shown row: nothing
        QCOMPARE(f.FilePlaying(), b);
    }

    void savedPlaylists_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("m3u8 with BOM") << 2 << QByteArray("\xEF\xBB\xBF#EXTM3U");
        QTest::newRow("m3u8") << 1 << QByteArray("#EXTM3U");
        QTest::newRow("names UTF-16BE") << 8 << QByteArray("\xFE\xFF\0s", 4);
        QTest::newRow("names UTF-16LE") << 7 << QByteArray("\xFF\xFEs\0", 4);
    }
    void savedPlaylists()
    {
        QFETCH(int, filter);
        QFETCH(QByteArray, start);
        const QString a = text(QStringLiteral("s1.txt"));
        const QString b = text(QStringLiteral("s2.txt"));
        TFrmViewer f;
        const QStringList both {a, b};
        f.OpenFileList(&both, false);
        const QString target = path(QStringLiteral("saved%1.m3u8").arg(filter));
        QVERIFY(f.SavePlaylistTo(target, filter));
        const QByteArray written = qbtest::readFile(target);
        QVERIFY2(written.startsWith(start), written.left(16).toHex().constData());
        // A playlist file written is the list's file; a plain list of names is none.
        QCOMPARE(GetPlaylistManager().PlaylistPath(), filter <= 4 ? target : QString());
        if (filter <= 2) {
            // Read back, it is the same list.
            const QStringList one {target};
            TFrmViewer g;
            QVERIFY(g.OpenFileList(&one, false));
            QCOMPARE(names(g), (QStringList {"s1.txt", "s2.txt"}));
        }
    }

    // 50 MiB is the limit: a playlist of exactly that size loads, one byte more is refused.
    void playlistSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("loads");
        QTest::newRow("exactly 50 MiB") << qint64(52428800) << true;
        QTest::newRow("one byte more") << qint64(52428801) << false;
    }
    void playlistSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, loads);
        text(QStringLiteral("big.txt"));
        QByteArray data = "#EXTM3U\nbig.txt\n";
        data += QByteArray(size - data.size() - 1, '#');
        data += '\n';
        QCOMPARE(qint64(data.size()), size);
        const QString list = qbtest::writtenFile(path(QStringLiteral("big.m3u")), data);
        data.clear();
        TFrmViewer f;
        QString shown;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            shown = static_cast<QMessageBox &>(d).text();
            return int(QMessageBox::Ok);
        });
        QCOMPARE(f.LoadPlaylist(list), loads);
        QCOMPARE(shown.isEmpty(), loads);
        if (!loads)
            QVERIFY(shown.contains(QStringLiteral("50 MB")));
        QFile::remove(list);
    }

    // A stream's address shows without its password, in the row and in its tip.
    void streamRowsHideTheirPassword()
    {
        TFrmViewer f;
        const QStringList one {text(QStringLiteral("st.txt"))};
        f.OpenFileList(&one, false);
        f.AddToPlaylist({QStringLiteral("http://user:secret@127.0.0.1:9/live.mp3")});
        QCOMPARE(names(f), (QStringList {"st.txt", "http://user@127.0.0.1:9/live.mp3"}));
        const QString tip = f.playlistPane()->model()->index(1).data(Qt::ToolTipRole).toString();
        QVERIFY2(!tip.contains(QStringLiteral("secret")), qPrintable(tip));
        QCOMPARE(GetPlaylistManager().GetPlayListItem(1)->FilePath, QStringLiteral("http://user:secret@127.0.0.1:9/live.mp3"));
    }

    void droppedFiles()
    {
        const QString a = text(QStringLiteral("d1.txt"));
        const QString b = text(QStringLiteral("d2.txt"));
        const QString list = m3u(QStringLiteral("drop.m3u"), {QStringLiteral("d2.txt")});
        TFrmViewer f;
        f.show();
        const QStringList one {a};
        f.OpenFileList(&one, false);
        f.DropFileTargetPlayListDrop({list, b});
        QCOMPARE(names(f), (QStringList {"d1.txt", "drop.m3u", "d2.txt"}));
        QCOMPARE(f.FilePlaying(), a);
        f.DropFileTargetPlayListDrop({list});
        QCOMPARE(names(f), (QStringList {"d2.txt"}));
        QCOMPARE(f.FilePlaying(), b);
    }
};

QTEST_MAIN(tst_frmViewerPanes)
#include "tst_frmViewerPanes.moc"
