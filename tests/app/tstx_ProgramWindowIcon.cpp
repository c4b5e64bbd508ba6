// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager started as the user starts it, under a window manager: its window carries the
// program's icon for the desktop (the title bar, the task switcher), every size up to 64 pixels.
// Run by root (CI), the program runs as "nobody": an administrator's window shows a key instead.
#include "tests/TestProcesses.h"
#include "tests/X11Fixture.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace qbtest;

namespace {

// The pictures of the window's _NET_WM_ICON, by side.
QHash<int, QImage> desktopIcons(quint32 window)
{
    QHash<int, QImage> icons;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
        if (reply && reply->format == 32) {
            const auto *v = static_cast<const quint32 *>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i + 2 <= n;) {
                const int w = int(v[i]), h = int(v[i + 1]);
                if (w <= 0 || h <= 0 || i + 2 + w * h > n)
                    break;
                QImage image(w, h, QImage::Format_ARGB32);
                for (int p = 0; p < w * h; ++p)
                    image.setPixel(p % w, p / w, v[i + 2 + p]);
                icons.insert(w, image);
                i += 2 + w * h;
            }
        }
        free(reply);
    }
    free(atom);
    xcb_disconnect(c);
    return icons;
}

} // namespace

class tstx_ProgramWindowIcon : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    WindowManager m_wm;
    QString m_setpriv; // empty: the program runs as the test's own user

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        QVERIFY(m_dir.isValid());
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            qputenv(var, QFile::encodeName(home + u'/' + QString::fromLatin1(var)));
        qputenv("HOME", QFile::encodeName(home));
        if (::geteuid() == 0) {
            m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (m_setpriv.isEmpty())
                QSKIP("setpriv is not installed: root's window would show an administrator's icon");
            // Where "nobody" reaches it: the home, and the X server's key.
            QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
            QCOMPARE(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
            const QString key = qEnvironmentVariable("XAUTHORITY");
            if (!key.isEmpty()) {
                const QString copy = m_dir.filePath(QStringLiteral("xauth"));
                QVERIFY(QFile::copy(key, copy));
                QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
                qputenv("XAUTHORITY", QFile::encodeName(copy));
            }
        }
        m_wm.start();
    }

    void windowCarriesTheProgramIcon()
    {
        const QStringList arguments{QStringLiteral("-QBLeft"), m_dir.path()};
        StartedProgram fileManager(m_setpriv.isEmpty() ? QStringLiteral(QB_PROGRAM) : m_setpriv,
                                   m_setpriv.isEmpty() ? arguments
                                                       : QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                     QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                                     QStringLiteral(QB_PROGRAM)} + arguments);
        // The main window, once it shows (the splash comes first, and goes).
        const XServer x;
        QHash<int, QImage> icons;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const quint32 window = x.mainWindowOf(fileManager.processId());
                return window && x.size(window).width() > 400 && (icons = desktopIcons(window)).contains(64);
            },
            60000));
        for (int side : {16, 22, 24, 32, 48, 64}) {
            QVERIFY2(icons.contains(side), qPrintable(QString::number(side)));
            const QImage file(QStringLiteral(QB_BIN_DIR "/../share/icons/hicolor/%1x%1/apps/quillbarrow.png").arg(side));
            QCOMPARE(icons.value(side), file.convertToFormat(QImage::Format_ARGB32));
        }
        QVERIFY(!icons.contains(128)); // larger ones are not handed to the desktop with every window
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_ProgramWindowIcon>(argc, argv);
}

#include "tstx_ProgramWindowIcon.moc"
