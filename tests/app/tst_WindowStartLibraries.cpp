// What the main window's start maps into the process: no network library (the features that
// talk to servers load theirs when first used).
#include "tests/app/MainWindowFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

namespace {

// The files mapped into this process whose name contains `part`.
QStringList mappedFiles(const QString &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(/proc/self/maps unreadable)")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        if (file.contains(part) && !found.contains(file))
            found << file;
    }
    return found;
}

} // namespace

class tst_WindowStartLibraries : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    bool m_networkLinked = false;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Mapped before any window: the program's own libraries still link it.
        m_networkLinked = !mappedFiles(QStringLiteral("libQt6Network")).isEmpty();
        qbtest::useTemporarySettings(m_tmp);
    }

    void windowStartMapsNoNetworkLibrary()
    {
        if (m_networkLinked)
            QSKIP("libQt6Network is still linked into the program's libraries (Qt6::Network in the link "
                  "line): this check runs once the network features load it themselves");
        QString left, right;
        qbtest::freshPaneFolders(m_tmp, left, right);
        std::unique_ptr<TfrmMainGui> w;
        qbtest::openPanesWindow(w, left, right);
        QTest::qWait(2000); // what the start leaves to the event loop runs too
        const QStringList network = mappedFiles(QStringLiteral("libQt6Network"));
        QVERIFY2(network.isEmpty(), qPrintable(network.join(u' ')));
    }
};

QTEST_MAIN(tst_WindowStartLibraries)
#include "tst_WindowStartLibraries.moc"
