// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager and a compare window, each its own process of the built program, open at the
// same time on one settings file: whichever closes last keeps what the other saved when it
// closed (the file manager's pane folder, the compare window's placement), and neither writes
// back its old value of a key both read (the skin) that was changed while they ran.
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"
#include "tests/TestProcesses.h"
#include "tests/X11Fixture.h"

#include <QTemporaryDir>

using namespace qb;
using namespace qbtest;

namespace {

// The program started in a role.
struct Role : qbtest::StartedProgram {
    explicit Role(const QStringList &arguments) : StartedProgram(QStringLiteral(QB_PROGRAM), arguments) {}
};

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
        // Looked for and asked again while it runs: a window still settling after its start (a
        // first window replaced by the main one) may miss the request.
        for (int asked = 0; asked < 24 && role.state() != QProcess::NotRunning; ++asked) {
            if (const quint32 window = x.mainWindowOf(role.processId()))
                askToClose(window);
            role.waitForFinished(5000);
        }
        QVERIFY(role.state() == QProcess::NotRunning);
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
        for (Role *role : {&fileManager, &compare})
            QVERIFY(QTest::qWaitFor([&] { return x.mainWindowOf(role->processId()) != 0; }, 60000));
        // The skin chosen meanwhile (Tools > Skins saves it as it is chosen): both read it at
        // their start.
        {
            IniDocument settings(IniFilePath);
            settings.writeString(QStringLiteral("General"), QStringLiteral("LastTheme"), QStringLiteral("Dark"));
            QVERIFY(settings.save());
        }

        closeRole(fileManagerFirst ? fileManager : compare);
        const QStringList folders = sectionOf(QStringLiteral("RootPaths"));
        const QStringList placement = sectionOf(QStringLiteral("Comparison"));
        if (fileManagerFirst)
            QVERIFY(!folders.isEmpty()); // the panes' folders (none before)
        else
            QVERIFY2(placement.join(u'\n').contains(QStringLiteral("WinWidth=")), qPrintable(placement.join(u'\n')));

        closeRole(fileManagerFirst ? compare : fileManager);
        QCOMPARE(IniDocument(IniFilePath).readString(QStringLiteral("General"), QStringLiteral("LastTheme")),
                 QStringLiteral("Dark"));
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
