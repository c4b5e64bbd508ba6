// SPDX-License-Identifier: GPL-3.0-or-later
// A medium that no engine can play says so, then shows its bytes; it never sits silent at 00:00.
#include "common/DialogRunner.h"
#include "viewer/frmViewer.h"

#include "tests/TestFiles.h"

#include <QDialog>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Feeds the viewer a file of noise under a media name, collects the label texts of each dialog the
// runner is handed, and waits for binary mode.
class tst_ViewerUnplayable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unplayableMediumSaysSo()
    {
        QTemporaryDir dir;
        QByteArray noise(64 * 1024, '\0');
        // The fixed seed makes the same 64 KiB on each run, so a failure can be repeated.
        QRandomGenerator gen(7);
        for (char &c : noise)
            c = char(gen.bounded(256));
        const QString path = qbtest::writtenFile(dir.filePath(QStringLiteral("noise.mp3")), noise);
        QStringList told;
        // Declared after the list its handler fills by reference, so the list outlives it.
        ScopedModalDialogRunner runner([&told](QDialog &d) {
            QStringList texts;
            // All labels are joined, so the file name is found whichever one holds it.
            for (const QLabel *l : d.findChildren<QLabel *>())
                texts << l->text();
            told << texts.join(u'\n');
            return int(QDialog::Accepted);
        });
        TFrmViewer f;
        f.resize(960, 600);
        f.show();
        const QStringList list{path};
        f.OpenFileList(&list, false);
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 60000); // three engines try it in turn
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QStringLiteral("noise.mp3")), qPrintable(told.first()));
        QTRY_COMPARE_WITH_TIMEOUT(f.CurrentMode(), vQBmodeBinary, 10000);
        // Events keep running here: a second dialog arriving late would raise the count to 2.
        QTest::qWait(500);
        QCOMPARE(told.size(), 1); // once
    }
};

QTEST_MAIN(tst_ViewerUnplayable)
#include "tst_ViewerUnplayable.moc"
