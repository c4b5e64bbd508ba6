// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF view on a real X server (Xvfb): zathura runs inside the panel's window, follows its
// size, goes along when the view moves to another window, and ends with the view. What the X
// server holds is read over a connection of the test's own, not through Qt's.
#include "viewer/frmSumatra.h"
#include "common/DialogRunner.h"
#include "viewer/frmViewer.h"

#include "platform/PipeChannel.h"
#include "tests/X11Fixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace qbtest;

namespace {

// The document viewer's interface on the session bus, asked and answered at once.
struct ViewerBus {
    QString name;

    QVariant property(const char *key) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(name, QStringLiteral("/org/pwmt/zathura"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.pwmt.zathura"), QString::fromLatin1(key)});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    bool call(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(name, QStringLiteral("/org/pwmt/zathura"),
                                                        QStringLiteral("org.pwmt.zathura"), method);
        m.setArguments(arguments);
        return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    int page() const { return property("pagenumber").isValid() ? int(property("pagenumber").toUInt()) : -1; }
    // A setting's value as the viewer holds it (its settings written out and read back).
    QString setting(const QString &dumpFile, const QString &key) const
    {
        QFile::remove(dumpFile);
        if (!call(QStringLiteral("ExecuteCommand"), {QStringLiteral("dump ") + dumpFile}))
            return {};
        QFile f(dumpFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString all = QString::fromUtf8(f.readAll());
        const qsizetype at = all.indexOf(u'"' + key + u'"');
        const qsizetype value = all.indexOf(QStringLiteral("\"value\""), at);
        if (at < 0 || value < 0)
            return {};
        return all.mid(value).section(u':', 1, 1).section(u',', 0, 0).trimmed().remove(u'"');
    }
};

// Lets a test throw away a widget's native window and make a new one.
struct NativeWindowOwner : QWidget {
    void recreate()
    {
        destroy(true, false);
        create();
        show();
    }
};

} // namespace

class tstx_frmSumatraX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_viewer;
    QString m_pdf;
    QString m_pages; // six pages

    // A host window holding the PDF view, shown on the X server.
    struct Host {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        TfrmSumatra *frame = new TfrmSumatra;
        Host()
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(frame);
            window->resize(400, 300);
            window->show();
        }
    };

    // The panel's single child window once zathura has put it there.
    static quint32 embeddedWindow(const XServer &x, const TfrmSumatra &frame)
    {
        const QList<quint32> kids = x.children(frame.panel()->winId());
        return kids.size() == 1 ? kids.first() : 0;
    }

    // The document opened in the host's view once the host is on screen, zathura's window in
    // the panel.
    void openShownAndEmbedded(const XServer &x, Host &host)
    {
        QVERIFY(x.ok());
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QVERIFY(host.frame->open(m_pdf, m_viewer, 1));
        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, *host.frame) != 0, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server (run under xvfb-run)");
        m_viewer = PdfViewerProgramPath();
        if (m_viewer.isEmpty())
            QSKIP("zathura is not installed");
        if (PdfViewerReadableExtensions({QStringLiteral("pdf")}).isEmpty())
            QSKIP("zathura's PDF plug-in is not installed");
        // zathura keeps its history and settings in the test's folder.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(m_dir.filePath(QString::fromLatin1(var))));
        m_pdf = m_dir.filePath(QStringLiteral("doc.pdf"));
        QPdfWriter pdf(m_pdf);
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&pdf);
        painter.drawText(QPoint(100, 1000), QStringLiteral("Quillbarrow"));
        painter.end();
        m_pages = m_dir.filePath(QStringLiteral("pages.pdf"));
        QPdfWriter pages(m_pages);
        pages.setPageSize(QPageSize(QPageSize::A4));
        QPainter onPages(&pages);
        for (int i = 1; i <= 6; ++i) {
            if (i > 1)
                pages.newPage();
            onPages.drawText(QPoint(100, 1000), QStringLiteral("Page %1").arg(i));
        }
    }

    // Opened as a viewer started on a PDF opens it: before its window has reached the screen.
    void embedsFollowsTheSizeAndEnds()
    {
        XServer x;
        QVERIFY(x.ok());
        Host host;
        TfrmSumatra &frame = *host.frame;
        QVERIFY(frame.open(m_pdf, m_viewer, 1));
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        const quint64 panel = frame.panel()->winId();
        QCOMPARE(frame.lastArguments(),
                 (QStringList {QStringLiteral("--reparent=%1").arg(panel), "--", QFileInfo(m_pdf).absoluteFilePath()}));

        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, frame) != 0, 20000);
        const quint32 child = embeddedWindow(x, frame);
        QCOMPARE(frame.GetSumatraWindow(), quint64(child));
        const qint64 pid = frame.process()->processId();
        if (const qint64 owner = x.ownerPid(child))
            QCOMPARE(owner, pid);

        // zathura's window shows (the panel maps it, as XEmbed asks of the side that holds it)
        // and fills the panel from the start, and as the view grows and shrinks.
        QTRY_VERIFY_WITH_TIMEOUT(x.viewable(child), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        for (const QSize size : {QSize(640, 480), QSize(320, 200)}) {
            host.window->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(frame.panel()->size(), size, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        }

        frame.Close(true);
        QVERIFY(!frame.isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(x.children(panel).isEmpty(), 20000);
        QCOMPARE(frame.GetSumatraWindow(), quint64(0));
    }

    // The view moved into another window keeps its panel's X11 window: zathura goes along,
    // still embedded, and fills the panel in its new place.
    void staysEmbeddedWhenMovedToAnotherWindow()
    {
        XServer x;
        Host host;
        openShownAndEmbedded(x, host);
        if (QTest::currentTestFailed())
            return;
        TfrmSumatra &frame = *host.frame;
        const quint32 child = embeddedWindow(x, frame);
        const quint64 panel = frame.panel()->winId();
        const qint64 pid = frame.process()->processId();

        QWidget other;
        auto *layout = new QVBoxLayout(&other);
        layout->setContentsMargins(0, 0, 0, 0);
        other.resize(500, 420);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        layout->addWidget(&frame);
        frame.show();
        QTRY_COMPARE_WITH_TIMEOUT(frame.panel()->size(), QSize(500, 420), 20000);
        QCOMPARE(frame.panel()->winId(), panel);
        QVERIFY(frame.isLoaded());
        QCOMPARE(frame.process()->processId(), pid);
        QCOMPARE(embeddedWindow(x, frame), child);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        frame.Close(true);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        layout->removeWidget(&frame);
        frame.setParent(host.window.get()); // the host owns it again
    }

    // The view undocked into a window of its own and its panel given a new X11 window: zathura,
    // which went with the old one, starts again there on the same document.
    void startsAgainInANewWindow()
    {
        XServer x;
        Host host;
        openShownAndEmbedded(x, host);
        if (QTest::currentTestFailed())
            return;
        TfrmSumatra &frame = *host.frame;
        const quint64 panel = frame.panel()->winId();
        const qint64 pid = frame.process()->processId();

        frame.setParent(nullptr);
        frame.resize(420, 360);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Qt moves the panel's window along with the view; a re-created one is what undocking
        // gives where the window cannot move.
        static_cast<NativeWindowOwner *>(frame.panel())->recreate();
        QTRY_VERIFY_WITH_TIMEOUT(frame.panel()->winId() != panel, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        QVERIFY(frame.isLoaded());
        QVERIFY(frame.process() && frame.process()->processId() != pid);
        QCOMPARE(frame.filePath(), m_pdf);
        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, frame) != 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(embeddedWindow(x, frame)), physicalSize(frame.panel()), 20000);
        const qint64 second = frame.process()->processId();
        frame.Close(true);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(second), 20000);
        frame.setParent(host.window.get()); // the host owns it again
    }
    // The page commands reach the document viewer: next and previous page move by one and stop
    // at the ends, "Continuous" gives one page a row, "Adjust to window" opens the page shown
    // again fitted whole.
    void pageCommandsActOnTheViewer()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        XServer x;
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        TfrmSumatra &frame = *host.frame;
        QVERIFY(frame.open(m_pages, m_viewer, 1));
        const ViewerBus viewer {frame.viewerBusName()};
        QCOMPARE(viewer.name, QStringLiteral("org.pwmt.zathura.PID-%1").arg(frame.process()->processId()));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.property("numberofpages").toUInt(), 6u, 20000);
        QCOMPARE(viewer.page(), 0);

        frame.PrevPage(); // already on the first page
        frame.NextPage();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 1, 20000);
        frame.NextPage();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 2, 20000);
        frame.PrevPage();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 1, 20000);
        QVERIFY(viewer.call(QStringLiteral("GotoPage"), {5u}));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 5, 20000);
        frame.NextPage(); // already on the last page
        frame.PrevPage();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 4, 20000);

        const QString dump = m_dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(viewer.call(QStringLiteral("ExecuteCommand"), {QStringLiteral("set pages-per-row 2")}));
        QCOMPARE(viewer.setting(dump, QStringLiteral("pages-per-row")), QStringLiteral("2"));
        frame.Continuous();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.setting(dump, QStringLiteral("pages-per-row")), QStringLiteral("1"), 20000);

        QVERIFY(viewer.call(QStringLiteral("ExecuteCommand"), {QStringLiteral("set adjust-open width")}));
        QVERIFY(viewer.call(QStringLiteral("GotoPage"), {3u}));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 3, 20000);
        frame.AdjustWindow();
        QTRY_COMPARE_WITH_TIMEOUT(viewer.setting(dump, QStringLiteral("adjust-open")), QStringLiteral("best-fit"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.property("filename").toString(), QFileInfo(m_pages).absoluteFilePath(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.page(), 3, 20000);
        frame.Close(true);
        // Without a viewer the commands do nothing.
        QVERIFY(frame.viewerBusName().isEmpty());
        frame.NextPage();
        frame.AdjustWindow();
    }

    // "Print" on a PDF shown in the viewer: the print dialog, then every page on the printer (a
    // file printer here), each a picture of the page; Cancel prints nothing.
    void printsThePdfShown_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("printed") << true;
        QTest::newRow("cancelled") << false;
    }
    void printsThePdfShown()
    {
        QFETCH(bool, accept);
        XServer x;
        QVERIFY(x.ok());
        const QString printed = m_dir.filePath(QStringLiteral("printed-%1.pdf").arg(accept));
        int dialogs = 0;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *dialog = qobject_cast<QPrintDialog *>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            ++dialogs;
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(printed);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        TFrmViewer viewer;
        viewer.resize(700, 500);
        viewer.show();
        viewer.LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("QuickView"));
        const QStringList list {m_pages};
        QVERIFY(viewer.OpenFileList(&list, false));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.CurrentMode(), vQBmodeSumatra, 20000);
        QAction *print = viewer.findChild<QAction *>(QStringLiteral("TBXItPrint"));
        QVERIFY(print);
        QVERIFY(print->isEnabled());
        print->trigger();
        QCOMPARE(dialogs, 1);
        if (!accept) {
            QVERIFY(!QFileInfo::exists(printed));
            return;
        }
        QFile out(printed);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray pdf = out.readAll();
        QCOMPARE(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 6);
        QVERIFY(pdf.count("/Subtype /Image") >= 6);
    }

    // A second document replaces the first viewer: its process has ended, and the panel holds
    // the second one's window alone.
    void secondDocumentReplacesTheViewer()
    {
        XServer x;
        Host host;
        openShownAndEmbedded(x, host);
        if (QTest::currentTestFailed())
            return;
        TfrmSumatra &frame = *host.frame;
        const qint64 first = frame.process()->processId();
        QVERIFY(frame.open(m_pages, m_viewer, 1));
        QVERIFY(!processIsRunning(first));
        const qint64 second = frame.process()->processId();
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, frame) != 0, 20000);
        const quint32 child = embeddedWindow(x, frame);
        if (const qint64 owner = x.ownerPid(child))
            QCOMPARE(owner, second);
        QCOMPARE(frame.GetSumatraWindow(), quint64(child));
        QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        frame.Close(true);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(second), 20000);
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_frmSumatraX11>(argc, argv);
}

#include "tstx_frmSumatraX11.moc"
