// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager and a compare window, each its own process of the built program, open at the
// same time on one settings file: whichever closes last keeps what the other saved when it
// closed (the file manager's pane folder, the compare window's placement).
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"
#include "tests/X11Fixture.h"

#include <QTemporaryDir>

using namespace qb;
using namespace qbtest;

namespace {

// The program started in a role, killed with the object when it still runs.
struct Role : QProcess {
    explicit Role(const QStringList &arguments)
    {
        setProcessChannelMode(QProcess::ForwardedChannels);
        start(QStringLiteral(QB_PROGRAM), arguments);
    }
    ~Role() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(20000);
        }
    }
};

// The shown window of the process, in the window manager's frame; 0 while there is none.
quint32 clientWindow(const XServer &x, qint64 pid)
{
    for (quint32 frame : x.children(x.root()))
        for (quint32 kid : x.children(frame))
            if (x.ownerPid(kid) == pid && x.viewable(kid) && x.size(kid).width() > 100)
                return kid;
    return 0;
}

// What the window manager sends when the user closes a window with its title bar's button.
void askToClose(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    xcb_disconnect(c);
}

// The keys of a section as "key=value" lines.
QStringList sectionOf(const QString &section)
{
    QStringList lines;
    for (const auto &[key, value] : IniDocument(IniFilePath).sectionValues(section))
        lines << key + u'=' + value;
    return lines;
}

} // namespace

class tstx_SettingsOfTwoRoles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    WindowManager m_wm;

    // Asks the role's window to close, as the user does, and waits for the process's end.
    static void closeRole(Role &role)
    {
        const XServer x;
        quint32 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = clientWindow(x, role.processId())) != 0, 60000);
        askToClose(window);
        QVERIFY(role.waitForFinished(60000));
        QCOMPARE(role.exitStatus(), QProcess::NormalExit);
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
    }

    void eachKeepsWhatTheOtherSaved_data()
    {
        QTest::addColumn<bool>("fileManagerFirst");
        QTest::newRow("the file manager closes first") << true;
        QTest::newRow("the compare window closes first") << false;
    }

    void eachKeepsWhatTheOtherSaved()
    {
        QFETCH(bool, fileManagerFirst);
        {
            IniDocument seed;
            seed.writeString(QStringLiteral("General"), QStringLiteral("LastTheme"), QStringLiteral("Default"));
            QVERIFY(seed.saveAs(IniFilePath));
        }
        const QString folder = m_dir.filePath(fileManagerFirst ? QStringLiteral("shown-a") : QStringLiteral("shown-b"));
        QVERIFY(QDir().mkpath(folder));
        // Both have read the settings once their windows show.
        Role fileManager({QStringLiteral("-New"), QStringLiteral("-QBLeft"), folder});
        Role compare({QStringLiteral("-QBDiff")});
        const XServer x;
        QTRY_VERIFY_WITH_TIMEOUT(clientWindow(x, fileManager.processId()) != 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(clientWindow(x, compare.processId()) != 0, 60000);

        closeRole(fileManagerFirst ? fileManager : compare);
        const QStringList folders = sectionOf(QStringLiteral("RootPaths"));
        const QStringList placement = sectionOf(QStringLiteral("Comparison"));
        if (fileManagerFirst)
            QVERIFY(!folders.isEmpty()); // the panes' folders (none before)
        else
            QVERIFY2(placement.join(u'\n').contains(QStringLiteral("WinWidth=")), qPrintable(placement.join(u'\n')));

        closeRole(fileManagerFirst ? compare : fileManager);
        if (fileManagerFirst) {
            QCOMPARE(sectionOf(QStringLiteral("RootPaths")), folders);
            QVERIFY(sectionOf(QStringLiteral("Comparison")).join(u'\n').contains(QStringLiteral("WinWidth=")));
        } else {
            QCOMPARE(sectionOf(QStringLiteral("Comparison")), placement);
            QVERIFY(!sectionOf(QStringLiteral("RootPaths")).isEmpty());
        }
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_SettingsOfTwoRoles>(argc, argv);
}

#include "tstx_SettingsOfTwoRoles.moc"
