// SPDX-License-Identifier: GPL-3.0-or-later
// Where the compare window lands, on a real X server with a window manager (openbox, started by
// the test): its frame, title bar included, is on the desktop when it opens (made here, and
// started by the program's "-QBDiff" role), and a window closed somewhere opens there again.
#include "common/QuillbarrowSetting.h"
#include "frmDiff/uFormDiffs.h"
#include "platform/IniDocument.h"
#include "tests/X11Fixture.h"

#include <QApplication>
#include <QDir>
#include "tests/TestProcesses.h"

#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTimer>
#include <QSignalSpy>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using namespace qbtest;

class tstx_CompareWindowPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    WindowManager m_wm;
    QRect m_desk;
    QSize m_leastFrame;

    // The program started in a role.
    struct Role : qbtest::StartedProgram {
        explicit Role(const QStringList &arguments) : StartedProgram(QStringLiteral(QB_PROGRAM), arguments) {}
    };

    // A window of another process in the window manager's frame.
    struct Framed {
        quint32 frame = 0, client = 0;
    };
    // Waits until the process shows `count` framed windows (its widest first); what it shows then.
    static QList<Framed> framedWindows(const XServer &x, qint64 pid, int count)
    {
        QList<Framed> found;
        const auto look = [&] {
            found.clear();
            for (quint32 f : x.children(x.root()))
                for (quint32 kid : x.children(f))
                    if (x.ownerPid(kid) == pid && x.viewable(kid) && x.size(kid).width() > 100)
                        found.append({f, kid});
            return found.size() >= count;
        };
        for (int waited = 0; !look() && waited < 30000; waited += 100)
            QTest::qWait(100);
        std::sort(found.begin(), found.end(),
                  [&x](const Framed &a, const Framed &b) { return x.size(a.client).width() > x.size(b.client).width(); });
        return found;
    }
    // Two files of the same text.
    QStringList equalFiles() const
    {
        QStringList files;
        for (const char *name : {"eqA.txt", "eqB.txt"}) {
            files << m_dir.filePath(QLatin1String(name));
            QFile f(files.last());
            if (!f.open(QIODevice::WriteOnly) || f.write("same\n") != 5)
                qFatal("%s cannot be written", qPrintable(files.last()));
        }
        return files;
    }

    // What is wrong with a box shown over a window, as the X server and the window manager hold
    // them: empty when the box is on the screen within the window, belongs to it (the window
    // manager keeps it over it) and stands above it.
    static QString boxFaults(const XServer &x, quint32 window, quint32 box)
    {
        if (!x.viewable(window) || !x.viewable(box))
            return QStringLiteral("the window or the box is not on the screen");
        const QList<quint32> owner = x.windowsNamedBy(box, "WM_TRANSIENT_FOR");
        if (owner != QList<quint32> {window})
            return QStringLiteral("the box belongs to %1, not to the window %2")
                .arg(owner.isEmpty() ? QStringLiteral("nothing") : QString::number(owner.first()))
                .arg(window);
        const QList<quint32> stacking = x.windowsNamedBy(x.root(), "_NET_CLIENT_LIST_STACKING");
        if (!stacking.contains(window) || stacking.indexOf(box) < stacking.indexOf(window))
            return QStringLiteral("the box is not above the window");
        return {};
    }
    static bool xdo(const QString &xdotool, const QStringList &arguments)
    {
        QProcess p;
        p.start(xdotool, arguments);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }

    void storePlacement(int left, int top, int width, int height)
    {
        IniDocument ini(IniFilePath);
        ini.eraseSection(QStringLiteral("Comparison"));
        if (width > 0) {
            ini.writeInteger(QStringLiteral("Comparison"), QStringLiteral("WinLeft"), left);
            ini.writeInteger(QStringLiteral("Comparison"), QStringLiteral("WinTop"), top);
            ini.writeInteger(QStringLiteral("Comparison"), QStringLiteral("WinWidth"), width);
            ini.writeInteger(QStringLiteral("Comparison"), QStringLiteral("WinHeight"), height);
        }
        QVERIFY(ini.save());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        QVERIFY(m_dir.isValid());
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(m_dir.filePath(QString::fromLatin1(var))));
        ResetSettingsPaths();
        InitSettingsPaths();
        m_wm.start();
        if (QTest::currentTestFailed())
            return;
        // The desktop as the window manager leaves it to windows.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::primaryScreen()->availableGeometry().isEmpty(), 20000);
        m_desk = QApplication::primaryScreen()->availableGeometry();
        // The window's least frame (its least size and the window manager's frame): a smaller
        // screen gets at least that.
        TFormDiffs probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        QTRY_VERIFY_WITH_TIMEOUT(framed(probe), 20000);
        m_leastFrame = probe.minimumSizeHint().expandedTo(probe.minimumSize())
            + (probe.frameGeometry().size() - probe.geometry().size());
        probe.close();
    }

    void cleanupTestCase() { m_wm.stop(); }

    // A frame of the given share of the desktop (in percent), `at` from its corner: what fits on
    // every desktop from 1024x768 and stays above the window's least size.
    // The frame keeps the window's least size; one meant to lie inside is moved up or left as far
    // as it needs to stay there.
    QRect onDesk(QPoint at, int widthPercent, int heightPercent, bool inside = true) const
    {
        const QSize size =
            QSize(m_desk.width() * widthPercent / 100, m_desk.height() * heightPercent / 100).expandedTo(m_leastFrame);
        QPoint pos = m_desk.topLeft() + at;
        if (inside)
            pos = QPoint(std::min(pos.x(), m_desk.right() + 1 - size.width()),
                         std::min(pos.y(), m_desk.bottom() + 1 - size.height()));
        return QRect(pos, size);
    }

    // Stored placements given as the frame's rectangle (96 dpi units; Xvfb's screen is at 96
    // dpi; sizes above the window's least): the frame opens on the desktop, where it was stored
    // when it fits there. Before, the client area went where the frame was meant to, and a
    // window at the desktop's top had its title bar above the screen.
    void frameOpensOnTheDesktop_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QPoint>("placed"); // where the frame lands, (-1, -1) for the desktop's corner
        const QPoint corner = m_desk.topLeft();
        QTest::newRow("none stored") << QRect() << QPoint(-1, -1);
        QTest::newRow("at the top-left corner") << onDesk({0, 0}, 70, 68) << corner;
        const QRect inside = onDesk({150, 130}, 72, 70);
        QTest::newRow("inside") << inside << inside.topLeft();
        QTest::newRow("title bar above the top") << onDesk({200, -12}, 70, 68, false) << QPoint(corner.x() + 200, -1);
        QTest::newRow("below the bottom") << onDesk({100, m_desk.height() * 59 / 100}, 70, 68, false)
                                          << QPoint(corner.x() + 100, -1);
    }
    void frameOpensOnTheDesktop()
    {
        QFETCH(QRect, stored);
        QFETCH(QPoint, placed);
        storePlacement(stored.left(), stored.top(), stored.width(), stored.height());
        // Nothing stored: three quarters of the desktop, at its corner.
        const QSize size = stored.isValid() ? stored.size()
                                            : QSize(m_desk.width() * 3 / 4, m_desk.height() * 3 / 4).expandedTo(m_leastFrame);
        const QPoint corner(placed.x() < 0 ? m_desk.left() : placed.x(), placed.y() < 0 ? m_desk.top() : placed.y());
        TFormDiffs window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(framed(window), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry(), QRect(corner, size), 20000);
        QVERIFY(m_desk.contains(window.frameGeometry().topLeft()));
        window.close();
    }

    // The program started as a user starts it, "-QBDiff" on two folders: with no settings file,
    // with a [Comparison] section that holds no placement, and with a placement off every screen
    // (a monitor since removed), the frame of its window opens at the desktop's corner, its
    // title bar on screen; Esc closes it (the keyboard is the window's after the comparison's
    // progress window), and the settings then hold that frame.
    void roleStartOpensOnTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("settings"); // the settings file, none when empty
        QTest::newRow("no settings file") << QByteArray();
        QTest::newRow("no placement") << QByteArray("[Comparison]\nColorMissing=12303359\n");
        QTest::newRow("off every screen, below the least size")
            << QByteArray("[Comparison]\nWinLeft=4000\nWinTop=-900\nWinWidth=700\nWinHeight=500\n");
    }
    void roleStartOpensOnTheDesktop()
    {
        QFETCH(QByteArray, settings);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        QFile::remove(IniFilePath);
        if (!settings.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(IniFilePath).absolutePath()));
            QFile ini(IniFilePath);
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(settings) == settings.size());
        }
        const QString a = m_dir.filePath(QStringLiteral("dA")), b = m_dir.filePath(QStringLiteral("dB"));
        for (const QString &folder : {a, b}) {
            QVERIFY(QDir().mkpath(folder));
            QFile f(folder + QStringLiteral("/same.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(folder.toUtf8()) > 0);
        }
        Role compare({QStringLiteral("-QBDiff"), a + QLatin1Char('/'), b + QLatin1Char('/')});
        QVERIFY(compare.waitForStarted(20000));
        XServer x;
        QVERIFY(x.ok());
        const QList<Framed> windows = framedWindows(x, compare.processId(), 1);
        QVERIFY(!windows.isEmpty());
        const auto [frame, client] = windows.first();
        // Nothing stored: three quarters of the desktop. A stored size below the window's least
        // (a larger font since) grows to it.
        const QSize size = settings.contains("WinWidth")
            ? QSize()
            : QSize(m_desk.width() * 3 / 4, m_desk.height() * 3 / 4).expandedTo(m_leastFrame);
        QTRY_VERIFY_WITH_TIMEOUT(x.geometry(frame).topLeft() == m_desk.topLeft() &&
                                     (size.isEmpty() || x.size(frame) == size),
                                 20000);
        QTest::qWait(1000); // nothing moves it afterwards
        const QRect placed = x.geometry(frame);
        QCOMPARE(placed.topLeft(), m_desk.topLeft());
        QVERIFY(m_desk.contains(placed));

        QVERIFY(xdo(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(client)}));
        QVERIFY(xdo(xdotool, {QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(compare.waitForFinished(20000));
        const IniDocument ini(IniFilePath);
        QCOMPARE(QRect(ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinLeft"), -100),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinTop"), -100),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinWidth"), -100),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinHeight"), -100)),
                 placed);
    }

    // What the comparison of the command line answers (two equal files, one file twice, one
    // folder twice) comes over the window already on the screen, never alone before it: the box
    // belongs to the window (the window manager keeps it over it), stands above it, and has the
    // keyboard. Before, a box of the text compare came without an owner while the window
    // manager had not made the new window active yet.
    void answersComeOverTheWindow_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        const QStringList files = equalFiles();
        QTest::addColumn<bool>("startedByKey"); // from a window of ours that has the keyboard
        for (const bool byKey : {false, true}) {
            const char *from = byKey ? ", started by a key elsewhere" : "";
            QTest::addRow("no difference%s", from) << files[0] << files[1] << byKey;
            QTest::addRow("one file twice%s", from) << files[0] << files[0] << byKey;
            QTest::addRow("one folder twice%s", from) << m_dir.path() << m_dir.path() + QLatin1Char('/') << byKey;
        }
    }
    void answersComeOverTheWindow()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, startedByKey);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        QFile::remove(IniFilePath);
        // The window the user starts the comparison from (the file manager's), a key just typed
        // into it: the window manager may then leave the keyboard there.
        QWidget starter;
        if (startedByKey) {
            starter.setWindowTitle(QStringLiteral("starter"));
            starter.resize(300, 200);
            starter.show();
            QVERIFY(QTest::qWaitForWindowExposed(&starter));
            QVERIFY(xdo(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                  QString::number(starter.winId())}));
            QVERIFY(xdo(xdotool, {QStringLiteral("key"), QStringLiteral("shift")}));
        }
        Role compare({QStringLiteral("-QBDiff"), a, b});
        QVERIFY(compare.waitForStarted(20000));
        XServer x;
        QVERIFY(x.ok());
        // The window and the box, both on the screen, the box over the window.
        const QList<Framed> windows = framedWindows(x, compare.processId(), 2);
        QCOMPARE(windows.size(), 2);
        const Framed window = x.size(windows[0].client).width() > x.size(windows[1].client).width() ? windows[0] : windows[1];
        const Framed box = window.frame == windows[0].frame ? windows[1] : windows[0];
        QTest::qWait(500);
        QVERIFY(x.viewable(window.client) && x.viewable(box.client));
        QVERIFY(x.geometry(window.frame).contains(x.geometry(box.frame).center()));
        const QString faults = boxFaults(x, window.client, box.client);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        QTRY_COMPARE_WITH_TIMEOUT(x.windowsNamedBy(x.root(), "_NET_ACTIVE_WINDOW"), QList<quint32> {box.client}, 10000);
        // OK (the keyboard's already), then Esc closes the window.
        QVERIFY(xdo(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!x.viewable(box.client), 20000);
        QVERIFY(xdo(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.client)}));
        QVERIFY(xdo(xdotool, {QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(compare.waitForFinished(20000));
    }

    // The same with the window made in this process (where the window manager made the new
    // window active only after the answer had come: it came alone, owned by no window).
    void answersOfAWindowMadeHereComeOverIt_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        const QStringList files = equalFiles();
        QTest::newRow("no difference") << files[0] << files[1];
        QTest::newRow("one file twice") << files[0] << files[0];
        QTest::newRow("one folder twice") << m_dir.path() << m_dir.path() + QLatin1Char('/');
    }
    void answersOfAWindowMadeHereComeOverIt()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFile::remove(IniFilePath);
        TFormDiffs window({QStringLiteral("quillbarrow"), QStringLiteral("-QBDiff"), a, b});
        XServer x;
        QVERIFY(x.ok());
        QString faults = QStringLiteral("no box came");
        // The box's own loop runs this until it answers the box.
        QTimer look;
        look.setInterval(100);
        int tries = 0;
        connect(&look, &QTimer::timeout, &window, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            faults = boxFaults(x, quint32(window.winId()), quint32(box->winId()));
            if (faults.isEmpty() || ++tries > 30) {
                look.stop();
                box->accept();
            }
        });
        look.start();
        QSignalSpy handled(&window, &TFormDiffs::commandLineHandled);
        window.show();
        QVERIFY(handled.count() > 0 || handled.wait(30000));
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    // A window moved and resized by the user, then closed, opens again where it was, and its
    // frame is what the settings hold.
    void closedWindowOpensWhereItWas()
    {
        storePlacement(0, 0, 0, 0);
        const QRect wanted = onDesk({260, 170}, 71, 68);
        {
            TFormDiffs window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(framed(window), 20000);
            const QMargins m(window.geometry().left() - window.frameGeometry().left(),
                             window.geometry().top() - window.frameGeometry().top(),
                             window.frameGeometry().right() - window.geometry().right(),
                             window.frameGeometry().bottom() - window.geometry().bottom());
            window.move(wanted.topLeft());
            window.resize(wanted.size().shrunkBy(m));
            QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry(), wanted, 20000);
            window.close();
        }
        const IniDocument ini(IniFilePath);
        QCOMPARE(QRect(ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinLeft"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinTop"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinWidth"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinHeight"), -1)),
                 wanted);
        TFormDiffs again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY_WITH_TIMEOUT(framed(again), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(again.frameGeometry(), wanted, 20000);
        again.close();
    }

    // Closed maximised, the window keeps the frame it had before, to come back to it.
    void maximisedKeepsItsNormalFrame()
    {
        const QRect normal = onDesk({120, 100}, 70, 68);
        storePlacement(normal.left(), normal.top(), normal.width(), normal.height());
        {
            TFormDiffs window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(framed(window), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry(), normal, 20000);
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
            QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized() && window.width() > normal.width(), 20000);
            window.close();
        }
        const IniDocument ini(IniFilePath);
        QCOMPARE(ini.readBool(QStringLiteral("Comparison"), QStringLiteral("WinMaximized"), false), true);
        QCOMPARE(QRect(ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinLeft"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinTop"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinWidth"), -1),
                       ini.readInteger(QStringLiteral("Comparison"), QStringLiteral("WinHeight"), -1)),
                 normal);
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_CompareWindowPlacement>(argc, argv);
}

#include "tstx_CompareWindowPlacement.moc"
