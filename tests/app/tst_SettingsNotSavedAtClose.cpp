// SPDX-License-Identifier: GPL-3.0-or-later
// The compare window, the hash tool and the viewer save their settings as they close: when the
// settings file cannot be written, the user reads where and why in a box, and the file stays as
// it was.
#include "common/QuillbarrowSetting.h"
#include "frmDiff/uFormDiffs.h"
#include "frmDiff/uFormHashes.h"
#include "tests/TestFiles.h"
#include "tests/frmDiff/ScriptedMessageBoxes.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmViewer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace qb;

namespace {

// A folder whose files cannot be written, with what it held when made: mounted read-only over
// itself where the process may mount (root, as in CI), else without write permission.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0) {
            m_mounted = true;
            m_ready =
                ::mount(nullptr, m_path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            m_refusal = EROFS;
        } else {
            m_ready = ::chmod(m_path.constData(), 0555) == 0;
            m_refusal = EACCES;
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ready() const { return m_ready; }
    // The system's text for the refused write, as the program shows it.
    QString reason() const { return QString::fromLocal8Bit(std::strerror(m_refusal)); }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_ready = false;
    int m_refusal = 0;
};

} // namespace

class tst_SettingsNotSavedAtClose : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        InitSettingsPaths();
    }

    void aFailedSaveIsToldAsTheWindowCloses_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("compare window") << "compare window";
        QTest::newRow("hash tool") << "hash tool";
        QTest::newRow("viewer") << "viewer";
    }

    // The file as another window left it, without the keys of the closing one, which it writes
    // at its close (and the hash tool after a computation).
    void aFailedSaveIsToldAsTheWindowCloses()
    {
        QFETCH(QString, window);
        const QString folder =
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(folder));
        IniFilePath = folder + QStringLiteral("/Quillbarrow.ini");
        const QByteArray before("[General]\nLastTheme=Default\n");
        qbtest::writeFile(IniFilePath, before);
        const QString input = qbtest::writtenFile(m_dir.filePath(QStringLiteral("input.txt")), "data");
        const ReadOnlyFolder readOnly(folder);
        QVERIFY(readOnly.ready());
        ScriptedMessageBoxes boxes;

        if (window == u"compare window") {
            TFormDiffs w({QStringLiteral("quillbarrow"), QStringLiteral("-QBDiff")});
            w.show();
            QVERIFY(w.close());
        } else if (window == u"hash tool") {
            TformHashes w(IniFilePath);
            w.show();
            w.AddFile(input);
            QSignalSpy finished(&w, &TformHashes::computationFinished);
            w.ComputeHashes();
            QVERIFY(finished.wait(20000));
            QVERIFY(boxes.messages.isEmpty()); // not while the user reads the digests
            QVERIFY(w.close());
        } else {
            TQBQuickViewer w({QStringLiteral("-QBViewer"), input});
            w.show();
            // The box is read over the file still shown.
            QWidget *shownUnderBox = nullptr;
            boxes.onShown = [&w, &shownUnderBox](QDialog &) { shownUnderBox = w.frame()->currentView(); };
            QTRY_COMPARE(w.frame()->currentView(), w.frame()->viewer());
            QWidget *const shown = w.frame()->currentView();
            QVERIFY(w.close());
            QCOMPARE(shownUnderBox, shown);
            QVERIFY(w.frame()->currentView() != shown);
        }
        QCOMPARE(boxes.messages, QStringList{QStringLiteral("The settings could not be saved to %1: %2")
                                                 .arg(IniFilePath, readOnly.reason())});
        QCOMPARE(qbtest::readFile(IniFilePath), before);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_SettingsNotSavedAtClose test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SettingsNotSavedAtClose.moc"
