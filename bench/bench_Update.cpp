// SPDX-License-Identifier: GPL-3.0-or-later
// The update download through our own path (version page, download into the private temporary
// folder, size and SHA-256 check) beside `curl -o` followed by `sha256sum` on the same file,
// served from a loopback server of this program. Medians of several runs.
//
//   bench_Update [MiB] [runs]
#include "app/uFrmAutoUpdater.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qb;

namespace {

// Answers GET /page with the version page and anything else with the body, one request per
// connection, on its own thread.
class LoopbackServer
{
public:
    LoopbackServer(QByteArray page, const QByteArray &body) : m_page(std::move(page)), m_body(body)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays zero, so bind() takes a free port of the kernel's choosing; getsockname()
        // reads it back for port().
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_fd, 8);
        // Started last, once the socket listens and the other members are set, since serve() reads
        // them at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        // Set before the shutdown so that the loop ends too. On Linux shutdown() wakes a thread
        // blocked in accept(); without that, join() would wait for a connection that never comes.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray request;
            char buf[4096];
            // A request may come in pieces, so reading goes on to the blank line that ends its
            // head. A closed or failed connection leaves what has arrived, and without "GET /page"
            // at its start the answer is the body.
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, n);
            }
            const QByteArray &content = request.startsWith("GET /page") ? m_page : m_body;
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size())
                                    + "\r\nConnection: close\r\n\r\n";
            // A head that does not go whole shows as a failed download on the client's side.
            [[maybe_unused]] const ssize_t headSent = ::write(c, head.constData(), size_t(head.size()));
            // write() may take only a part of a large body; `at` carries on from there, and a
            // client that has gone ends the loop.
            for (qsizetype at = 0; at < content.size();) {
                const ssize_t n = ::write(c, content.constData() + at, size_t(content.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(c);
        }
    }

    QByteArray m_page;
    // A reference, not a copy: the caller's array has to outlive the server. main() declares body
    // before server, so it is destroyed after it.
    const QByteArray &m_body;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Needs at least one value. An even count takes the mean of the middle two: 1, 2, 3, 4 gives (2 +
// 3) / 2 = 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform while QApplication is constructed, so this comes before it; a platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    qputenv("XDG_RUNTIME_DIR", work.path().toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A missing argument takes the default, but text that is no number becomes 0 and is raised to
    // 1, not to the default.
    const qint64 mib = std::max(1, args.value(1, QStringLiteral("200")).toInt());
    const int runs = std::max(1, args.value(2, QStringLiteral("5")).toInt());
    QTextStream out(stdout);

    QByteArray body(mib * 1024 * 1024, Qt::Uninitialized);
    // Cheap, repeatable filler. The product is 64 bits wide and the cast keeps bits 24 to 31: i =
    // 1 gives 0x9E3779B1 and the byte 0x9E, i = 2 gives 0x13C6EF362 and the byte 0x3C.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 2654435761u) >> 24);
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // 99.0 lies above the 1.0 each checker is given as its current version. Size and digest are
    // taken from the very bytes served, so they have to change along with body.
    const QByteArray page = "mxVersion=99.0\nmxDownload=/setup.bin\nmxSize=" + QByteArray::number(body.size())
                            + "\nmxSHA256=" + digest + "\n";
    LoopbackServer server(page, body);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    // The settings in use become a file in the work folder that names the loopback page; it is
    // saved before the first checker is made.
    IniFileInUse = work.path() + QStringLiteral("/Quillbarrow.ini");
    IniDocument ini;
    ini.writeString(QStringLiteral("AutoUpdate"), QStringLiteral("QBWebSiteVersionInfo"), base + QStringLiteral("/page"));
    ini.saveAs(IniFileInUse);
    ScopedModalDialogRunner runner([](QDialog &d) {
        // OK on the offer; "No" to opening the verified file.
        return pressDialogButton(d, pressDialogButton(d, QStringLiteral("btnNo")) >= 0 ? QStringLiteral("btnNo")
                                                                                     : QStringLiteral("btnOK"));
    });

    std::vector<double> ours, peers;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        TUpdateChecker checker(true);
        checker.setCurrentVersion(QStringLiteral("1.0"));
        // Stands in for opening the file, so that no run launches anything.
        checker.setOpener([](const QString &) { return true; });
        QEventLoop loop;
        bool finished = false;
        QObject::connect(&checker, &TUpdateChecker::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        checker.start();
        // If finished came during start(), quit() was called on a loop not yet running and has no
        // effect; exec() would then wait forever.
        if (!finished)
            loop.exec();
        ours.push_back(t.nsecsElapsed() / 1e6);
        // A run without a file has no meaningful time, so the whole benchmark stops.
        if (checker.downloadedFile().isEmpty()) {
            out << "the download was not verified\n";
            return 1;
        }
        QFile::remove(checker.downloadedFile());

        const QString file = work.path() + QStringLiteral("/curl.bin");
        // Restarted after the clean-up above, which belongs to neither side. The peer's time
        // includes starting curl, the shell and sha256sum.
        t.restart();
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), file, base + QStringLiteral("/setup.bin")});
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sha256sum '%1' >/dev/null").arg(file)});
        peers.push_back(t.nsecsElapsed() / 1e6);
        QFile::remove(file);
    }
    const double a = median(ours), b = median(peers);
    out << mib << " MiB update: ours (page, download, size and SHA-256 check) median " << QString::number(a, 'f', 0)
        << " ms; curl -o + sha256sum median " << QString::number(b, 'f', 0) << " ms; ratio "
        << QString::number(a / b, 'f', 2) << "\n";
    return 0;
}
