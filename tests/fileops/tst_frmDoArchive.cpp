// SPDX-License-Identifier: GPL-3.0-or-later
// The archive-creation dialog driven by its object names under the offscreen platform: the lists
// that follow the choices, the record OK fills, its refusals and questions, and the settings.
#include "common/DeferredIconStyle.h"
#include "common/DialogRunner.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "fileops/frmDoArchive.h"
#include "models/uNonWinFS.h"
#include "platform/IniDocument.h"
#include "tests/Pictures.h"
#include "tests/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qb;
using M = sevenzip::NCompressMethodID;

namespace
{
// Held in 64 bits so that sizes built from it do not wrap: 4096 * MiB is 4294967296, one more than
// a quint32 can hold.
constexpr quint64 MiB = 1024 * 1024;

// Answers every message box with the button named `button`, keeping the texts asked.
struct BoxAnswerer {
    // The runner's function captures `this`, so the answerer has to stay where it was made. It
    // must exist before the click that raises a box, and `buttons` must not be empty, because
    // last() is evaluated for every box.
    explicit BoxAnswerer(QStringList buttons = {QStringLiteral("btnOK")})
        : m_runner([this, buttons](QDialog &d) {
              // A dialog of another kind is rejected and leaves nothing in `asked`, so the counts
              // in the tests are of message boxes alone.
              auto *box = qobject_cast<QMessageBox *>(&d);
              if (!box)
                  return int(QDialog::Rejected);
              asked << box->text();
              // The text has just been added, so size() - 1 is the index of this box. With
              // {"btnNo"} the first box takes index 0; a second would look up index 1, find
              // nothing and take the last name, btnNo again.
              const QString name = buttons.value(int(asked.size()) - 1, buttons.last());
              return pressDialogButton(d, name);
          })
    {
    }
    // Declared before m_runner, so it is built first and destroyed last: the runner's function
    // never writes to a list that is gone.
    QStringList asked;

private:
    ScopedModalDialogRunner m_runner;
};

// The user of the engine's questions: none are expected.
struct NoQuestions : IOperationAnswerer {
    QStringList asked;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        // The key is kept so that a test can fail on an unexpected question, while the cancel lets
        // the engine go on without a user.
        asked << q.key;
        return TQuestionAnswer{dmmrCancel, {}};
    }
};

// The 7-Zip command's listing of `archive`; empty when it fails.
QString listing(const QString &archive, const QString &password)
{
    // The password is joined to -p as one argument, so the command does not stop to prompt for it.
    // A command that cannot start, runs past two minutes or exits with an error gives the same
    // empty text, so a caller expecting a refusal should also list the archive with the right
    // password.
    QProcess p;
    p.start(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + password, archive});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Items come in the order of the list, so a comparison with the result checks the order as well as
// the contents.
QStringList texts(const QComboBox *c)
{
    QStringList t;
    for (int i = 0; i < c->count(); ++i)
        t << c->itemText(i);
    return t;
}
} // namespace

// Each test makes its own form with dialog(), sets controls through child() and choose(), presses
// OK with pressOK() and then reads CompressionInfo(). The temporary folder is shared by all of
// them and keeps its files from test to test; only the settings file is removed in between, so
// tests use different names for what they create.
class tst_frmDoArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    // Both the dialogs and the IniDocument checks use this one path, which is how a test can plant
    // settings before a show and read back what OK wrote.
    QString ini() const { return m_tmp.path() + "/settings.ini"; }

    // Ends the whole program on a wrong name, so callers use the result without a null check.
    // QVERIFY cannot serve here, since it returns without a value.
    template<typename T> static T *child(QWidget &form, const char *name)
    {
        T *w = form.findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    // A dialog as the archive model shows it for `mask` into `dest`.
    std::unique_ptr<TformCreateArchive> dialog(const QString &mask, const QString &dest, bool multiple = false)
    {
        // Everything is set before show(), because showing is what loads the remembered format and
        // level. The fixed processor count makes the "/ 8" label the same on every machine, and
        // CurrentDirectory is what a relative destination is resolved against.
        auto form = std::make_unique<TformCreateArchive>();
        form->IniFilePath = ini();
        form->ProcessorCount = 8;
        form->CurrentDirectory = m_tmp.path();
        form->setDstPath(dest);
        form->setFilter("*.*");
        form->GroupedNameBody = "Docs";
        form->setEnabledCreateOneArcPerItem(multiple);
        form->ForMultipleItems = multiple;
        form->setDstFilenameMask(mask);
        form->show();
        return form;
    }

    // The text must match an item exactly, case included. If it is missing the test is marked as
    // failed, but QVERIFY2 returns from this helper only, so the test's next lines still run with
    // the old choice.
    static void choose(QWidget &form, const char *combo, const QString &text)
    {
        auto *c = child<QComboBox>(form, combo);
        const int i = c->findText(text);
        QVERIFY2(i >= 0, qPrintable(text + " in " + combo));
        c->setCurrentIndex(i);
    }

    // Accepted and hidden are both needed: a refusal leaves the dialog open. A test that expects a
    // message box has to have its BoxAnswerer alive before calling this.
    static bool pressOK(TformCreateArchive &form)
    {
        pressDialogButton(form, "btnOK");
        return form.result() == QDialog::Accepted && !form.isVisible();
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before every test function and every data row, so each starts without
        // remembered choices and the dialog opens at 7zip and Normal.
        QFile::remove(ini());
    }

    // The section headings take the skin: in Dark no cream band, and in every skin a caption
    // that reads on its band (4.5:1).
    void headingsReadInTheSkin_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << QStringLiteral("Default");
        QTest::newRow("Dark") << QStringLiteral("Dark");
    }
    void headingsReadInTheSkin()
    {
        QFETCH(QString, skin);
        SetApplicationStyle(ApplicationStyleName()); // as the program's application does
        QVERIFY(SkinManager().SetSkin(skin));
        auto form = dialog("Docs.7z", m_tmp.path());
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QList<TRollPanel *> panels = form->findChildren<TRollPanel *>();
        QVERIFY(!panels.isEmpty());
        for (TRollPanel *panel : panels) {
            const QImage band = panel->PanelHeader()->grab().toImage();
            // The band's fill covers more pixels than its caption, so the commonest colour stands
            // for the background.
            const QColor back = qbtest::commonestColourOfEveryPixel(band);
            // Counts the pixels that stand out enough from the background. The background against
            // itself has a ratio of 1 and adds nothing, so an unreadable caption stays near zero;
            // asking for 20 keeps a few stray pixels from passing.
            int readable = 0;
            for (int y = 0; y < band.height(); ++y)
                for (int x = 0; x < band.width(); ++x)
                    readable += ContrastRatio(band.pixelColor(x, y), back) >= 4.5;
            QVERIFY2(readable >= 20, qPrintable(panel->objectName()));
            // Luminance runs from 0 for black to 1 for white, so a cream band would be far above
            // 0.2.
            if (skin == QLatin1String("Dark"))
                QVERIFY2(RelativeLuminance(back) < 0.2, qPrintable(panel->objectName()));
        }
        // The skin belongs to the program, not to this form, so it is put back for the tests that
        // follow.
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    void sevenZipUltraFillsTheRecord()
    {
        // This folder does not exist yet; pressing OK has to create it, which is checked further
        // down.
        const QString dest = m_tmp.path() + "/out";
        auto form = dialog("report.txt", dest);
        // What the dialog offers with no settings file. The archive name replaces the source's
        // extension: report.txt becomes report.7z.
        QCOMPARE(child<QComboBox>(*form, "cboArcFormat")->currentText(), QString("7zip"));
        QCOMPARE(child<QComboBox>(*form, "cboCompressionLvl")->currentText(), QString("Normal"));
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("report.7z"));
        QCOMPARE(child<QLabel>(*form, "lblNbrCPU")->text(), QString("/ 8"));
        QCOMPARE(form->focusWidget(), form->SpTBXBEPathAndHist);
        // Choosing a level refills the dependent lists and selects its own values, so the
        // dictionary, word and solid block sizes are checked without being touched.
        choose(*form, "cboCompressionLvl", "Ultra");
        QCOMPARE(child<QComboBox>(*form, "cboDictionarySize")->currentText(), QString("64 MB"));
        QCOMPARE(child<QComboBox>(*form, "cboWordSize")->currentText(), QString("64"));
        QCOMPARE(child<QComboBox>(*form, "cboSolidBlockSize")->currentText(), QString("4 GB"));
        // LZMA offers at most two threads even with eight processors, and the record below shows
        // that 2 is the one selected.
        QCOMPARE(texts(child<QComboBox>(*form, "cboNbrCPUThread")), QStringList({"1", "2"}));
        QVERIFY(pressOK(*form));

        const TCompressionInfo &ci = form->CompressionInfo();
        QCOMPARE(ci.DestMask, dest + "/report.7z");
        QVERIFY(QFileInfo(dest).isDir());
        QCOMPARE(ci.ArcFormat, at7z);
        QCOMPARE(ci.ArcType, nwtARCQBX);
        QCOMPARE(ci.optComprLvl, 9u);
        QCOMPARE(ci.optComprMthd, quint32(M::kLZMA));
        QCOMPARE(ci.optDictSize, quint32(64 * MiB));
        QCOMPARE(ci.optOrder, 64u);
        // 4096 MiB is exactly 2^32, which would become 0 if it passed through a 32-bit field on
        // the way to the record.
        QCOMPARE(ci.optSolidBlockSize, quint64(4096) * MiB);
        QCOMPARE(ci.optNbrThread, 2u);
        QVERIFY(!ci.secEncrypt && !ci.optSplitVolumes && !ci.CreateSFX && !ci.ArcPrecedeByTar);
        QVERIFY(ci.secEncryptHeaderAllowed && !ci.secEncryptHeaderNames);

        const IniDocument saved(ini());
        // OK writes the destination and the last choices. The default of -1 tells a missing entry
        // from the stored 0 of the 7zip format.
        QCOMPARE(saved.readString("RecentDest", "Rec1"), dest);
        QCOMPARE(saved.readInteger("RecentArcParams", "LastFormat", -1), 0);
        QCOMPARE(saved.readInteger("RecentArcParams", "LastLevel", -1), 9);
    }

    void formatsWithoutChoices_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<quint32>("method");
        QTest::addColumn<bool>("tarEnabled");
        QTest::newRow("wim") << "Wim" << QStringList{} << qb::CompressionDefault << true;
        // Tar has methods but no levels, and the first in its list is the one recorded. As it
        // already is a tar, the box for making one first is disabled.
        QTest::newRow("tar") << "Tar" << QStringList{"GNU", "POSIX"} << quint32(M::kGnu) << false;
    }
    void formatsWithoutChoices()
    {
        QFETCH(QString, format);
        auto form = dialog("report.txt", m_tmp.path());
        // Ticked while 7zip is still selected, so that the change of format meets a box that is
        // already on.
        child<QCheckBox>(*form, "chkCreateTarFirst")->setChecked(true);
        choose(*form, "cboArcFormat", format);
        QCOMPARE(texts(child<QComboBox>(*form, "cboCompressionLvl")), QStringList{"Store"});
        QTEST(texts(child<QComboBox>(*form, "cboCompressionMethod")), "methods");
        QTEST(child<QCheckBox>(*form, "chkCreateTarFirst")->isEnabled(), "tarEnabled");
        for (const char *off : {"cboSolidBlockSize", "cboNbrCPUThread", "edPwdOri", "cboEncryptionFormat"})
            QVERIFY2(!child<QWidget>(*form, off)->isEnabled(), off);
        QVERIFY(!child<QCheckBox>(*form, "chkCreateSFX")->isEnabled());
        QVERIFY(pressOK(*form));
        const TCompressionInfo &ci = form->CompressionInfo();
        // A list with nothing to choose must give CompressionDefault, so the engine can tell "not
        // chosen" from a real value such as 0.
        for (quint32 v : {ci.optComprLvl, ci.optDictSize, ci.optOrder, ci.optNbrThread})
            QCOMPARE(v, qb::CompressionDefault);
        QTEST(ci.optComprMthd, "method");
        QCOMPARE(ci.optSolidBlockSize, quint64(qb::CompressionDefault));
        QCOMPARE(ci.ArcPrecedeByTar, format == "Wim"); // a disabled box counts as unchecked
    }

    // With Store the block list is enabled but empty, and the record holds 0, not the
    // CompressionDefault that formats without such a list give.
    void sevenZipStoreIsNotSolid()
    {
        auto form = dialog("report.txt", m_tmp.path());
        choose(*form, "cboCompressionLvl", "Store");
        QVERIFY(child<QComboBox>(*form, "cboSolidBlockSize")->isEnabled());
        QCOMPARE(child<QComboBox>(*form, "cboSolidBlockSize")->count(), 0);
        QVERIFY(pressOK(*form));
        QCOMPARE(form->CompressionInfo().optSolidBlockSize, quint64(0));
    }

    void tarQuestionForSeveralFiles()
    {
        // GZip holds a single file, so several items need a tar around them, and OK has to ask
        // about it.
        auto form = dialog("Docs.*", m_tmp.path(), true);
        choose(*form, "cboArcFormat", "GZip");
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("Docs.gz"));
        {
            // The braces end this answerer before the next one is made, so the second press of OK
            // is answered by "btnYes" alone.
            BoxAnswerer no({"btnNo"});
            QVERIFY(!pressOK(*form));
            QCOMPARE(no.asked.size(), 1);
            QVERIFY(no.asked.first().contains("in GZip format"));
        }
        QVERIFY(form->isVisible());
        BoxAnswerer yes({"btnYes"});
        QVERIFY(pressOK(*form));
        QVERIFY(form->CompressionInfo().ArcPrecedeByTar);
        // Agreeing to the tar also changes the name, from Docs.gz to Docs.tgz.
        QVERIFY(form->CompressionInfo().DestMask.endsWith("/Docs.tgz"));
    }

    void perItemBoxChangesTheMask()
    {
        auto form = dialog("Docs.*", m_tmp.path(), true);
        auto *perItem = child<QCheckBox>(*form, "ChkOneArcByItemToHandle");
        QVERIFY(perItem->isEnabled() && !perItem->isChecked());
        // One archive for each item cannot have one fixed name, so the mask becomes *.7z; the
        // second click brings Docs.7z back, and the third leaves the box ticked for OK.
        perItem->click();
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("*.7z"));
        perItem->click();
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("Docs.7z"));
        perItem->click();
        QVERIFY(pressOK(*form));
        QVERIFY(form->CompressionInfo().OneArcByItem);
    }

    void sfxKeepsItsMethodsAndNoSplit()
    {
        auto form = dialog("report.txt", m_tmp.path());
        // A volume size and a method are chosen first, to show that ticking the SFX box resets
        // both: the volumes go back to the first entry and LZMA2 to LZMA.
        choose(*form, "cboSplitVolumeSize", "3 MB");
        choose(*form, "cboCompressionMethod", "LZMA2");
        auto *sfx = child<QCheckBox>(*form, "chkCreateSFX");
        QVERIFY(sfx->isEnabled());
        sfx->click();
        QCOMPARE(texts(child<QComboBox>(*form, "cboCompressionMethod")), QStringList({"LZMA", "LZMA2", "PPMd"}));
        QCOMPARE(child<QComboBox>(*form, "cboCompressionMethod")->currentText(), QString("LZMA"));
        QVERIFY(!child<QComboBox>(*form, "cboSplitVolumeSize")->isEnabled());
        QCOMPARE(child<QComboBox>(*form, "cboSplitVolumeSize")->currentIndex(), 0);
        // The module is a program of this system: no ".exe".
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("report.7z"));

        // Another format lists all its methods, whatever the SFX box held.
        choose(*form, "cboArcFormat", "Zip");
        QCOMPARE(texts(child<QComboBox>(*form, "cboCompressionMethod")).size(), 5);
        QCOMPARE(child<QComboBox>(*form, "cboCompressionMethod")->currentText(), QString("Deflate"));
        QVERIFY(!sfx->isEnabled() && !sfx->isChecked());
        // Coming back to 7zip finds the box enabled but still unticked, so one click turns it on
        // again.
        choose(*form, "cboArcFormat", "7zip");
        sfx->click();
        QVERIFY(pressOK(*form));
        QVERIFY(form->CompressionInfo().CreateSFX);
        QVERIFY(!form->CompressionInfo().optSplitVolumes);

        // The rule also works the other way: BZip2 is not among the SFX methods, so choosing it
        // disables the box.
        auto again = dialog("report.txt", m_tmp.path());
        choose(*again, "cboCompressionMethod", "BZip2");
        QVERIFY(!child<QCheckBox>(*again, "chkCreateSFX")->isEnabled());
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");      // empty: accepted
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("recordMode");
        // Length is limited for ZipCrypto but not at this size for AES-256, so the same hundred
        // characters are refused in one row and accepted in another.
        const QString hundred(100, u'p');
        QTest::newRow("7zip") << "7zip" << "AES-256" << "s3cret" << "s3cret" << "" << "" << "";
        QTest::newRow("mismatch") << "7zip" << "AES-256" << "s3cret" << "s3crex" << "do not match" << "edConfirmPwd" << "";
        QTest::newRow("zip crypto too long") << "Zip" << "ZipCrypto" << hundred << hundred << "too long" << "edPwdOri" << "";
        QTest::newRow("zip aes long") << "Zip" << "AES-256" << hundred << hundred << "" << "" << "AES256";
        QTest::newRow("zip accented") << "Zip" << "AES-256" << QString::fromUtf8("pàss") << QString::fromUtf8("pàss")
                                      << "non-accented" << "edPwdOri" << "";
        // Accented letters are refused for Zip only; 7zip takes the same password.
        QTest::newRow("7zip accented") << "7zip" << "AES-256" << QString::fromUtf8("pàss") << QString::fromUtf8("pàss")
                                       << "" << "" << "";
    }
    void passwords()
    {
        QFETCH(QString, format);
        QFETCH(QString, password);
        QFETCH(QString, error);
        auto form = dialog("report.txt", m_tmp.path());
        choose(*form, "cboArcFormat", format);
        QFETCH(QString, mode);
        // Comes after the format, since the format decides which encryption modes are in the list.
        choose(*form, "cboEncryptionFormat", mode);
        child<QLineEdit>(*form, "edPwdOri")->setText(password);
        QFETCH(QString, confirmation);
        child<QLineEdit>(*form, "edConfirmPwd")->setText(confirmation);
        BoxAnswerer ok;
        QCOMPARE(pressOK(*form), error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(ok.asked.size(), 1);
            QVERIFY2(ok.asked.first().contains(error), qPrintable(ok.asked.first()));
            QFETCH(QString, focused);
            auto *edit = child<QLineEdit>(*form, qPrintable(focused));
            // After a refusal the field at fault has its whole text selected, so that typing
            // replaces it. For a mismatch that is the confirmation, otherwise the password.
            QCOMPARE(edit->selectionLength(), edit->text().size());
            form->reject();
            return;
        }
        const TCompressionInfo &ci = form->CompressionInfo();
        QVERIFY(ci.secEncrypt);
        QCOMPARE(ci.secPassWord, password);
        QTEST(ci.secEncryptMode, "recordMode");
        // OK has just saved the settings, so the raw text of the file is searched: the password
        // must not reach the disk under any key.
        QFile settings(ini());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(settings.readAll()).contains(password));
    }

    void revealBoxDropsTheConfirmation()
    {
        auto form = dialog("report.txt", m_tmp.path());
        auto *pw = child<QLineEdit>(*form, "edPwdOri");
        auto *confirm = child<QLineEdit>(*form, "edConfirmPwd");
        pw->setText("one");
        confirm->setText("other");
        // A password that can be read needs no second typing, so the confirmation is emptied and
        // disabled. The mismatched "other" shows that it really is cleared; hiding the password
        // again asks for it anew.
        child<QCheckBox>(*form, "ChkShowPwd")->click();
        QCOMPARE(pw->echoMode(), QLineEdit::Normal);
        QVERIFY(!confirm->isEnabled() && confirm->text().isEmpty());
        child<QCheckBox>(*form, "ChkShowPwd")->click();
        QCOMPARE(confirm->echoMode(), QLineEdit::Password);
        QVERIFY(confirm->isEnabled());
    }

    void volumes_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("splits");
        QTest::addColumn<QList<quint64>>("sizes");
        QTest::newRow("no split") << "No split" << true << false << QList<quint64>{};
        QTest::newRow("preset in bytes") << "650 MB (CD-ROM 74 min.)" << true << true << QList<quint64>{650 * MiB};
        // 4480 MiB is 4697620480 bytes, above the 32-bit limit of 4294967295.
        QTest::newRow("dvd past 32 bits") << "4.7 GB (DVD)" << true << true << QList<quint64>{4480 * MiB};
        // Typed sizes are separated by spaces, with spaces at the ends ignored, and give one
        // volume size each in the order typed.
        QTest::newRow("typed") << " 100M 200M " << true << true << QList<quint64>{100 * MiB, 200 * MiB};
        QTest::newRow("typed no split") << "NO SPLIT" << true << false << QList<quint64>{};
        QTest::newRow("typed 6 GiB") << "6g" << true << true << QList<quint64>{quint64(6) << 30};
        // A size with a decimal point is not read, so OK refuses it and does not round it.
        QTest::newRow("unreadable") << "1.44M" << false << false << QList<quint64>{};
    }
    void volumes()
    {
        QFETCH(QString, split);
        QFETCH(bool, accepted);
        auto form = dialog("report.txt", m_tmp.path());
        // Sets the text without selecting an item, so the presets too go through the reading of
        // typed text.
        child<QComboBox>(*form, "cboSplitVolumeSize")->setEditText(split);
        BoxAnswerer ok;
        QCOMPARE(pressOK(*form), accepted);
        if (!accepted) {
            QCOMPARE(ok.asked, QStringList{"The Volumes setting is not correct or not supported."});
            QCOMPARE(child<QComboBox>(*form, "cboSplitVolumeSize")->lineEdit()->selectedText(), split);
            form->reject();
            return;
        }
        QTEST(form->CompressionInfo().optSplitVolumes, "splits");
        QTEST(form->CompressionInfo().optVolumesSizes, "sizes");
    }

    void rememberedFormatAndLevel()
    {
        IniDocument doc(ini());
        // The stored format 9 is not taken up: the dialog falls back to 7zip, and at Normal, so
        // the level stored beside it is not applied either.
        doc.writeInteger("RecentArcParams", "LastFormat", 9);
        doc.writeInteger("RecentArcParams", "LastLevel", 0);
        QVERIFY(doc.save());
        auto form = dialog("report.txt", m_tmp.path());
        QCOMPARE(child<QComboBox>(*form, "cboArcFormat")->currentText(), QString("7zip"));
        QCOMPARE(child<QComboBox>(*form, "cboCompressionLvl")->currentText(), QString("Normal"));

        doc.writeInteger("RecentArcParams", "LastFormat", 4);
        doc.writeInteger("RecentArcParams", "LastLevel", 7);
        QVERIFY(doc.save());
        // Settings are read at each show, so hiding and showing the same form picks up the new
        // file: format 4 is Xz and level 7 is Maximum.
        form->hide();
        form->show();
        QCOMPARE(child<QComboBox>(*form, "cboArcFormat")->currentText(), QString("Xz"));
        QCOMPARE(child<QComboBox>(*form, "cboCompressionLvl")->currentText(), QString("Maximum"));
        // Xz adds its extension to the full name, where 7zip replaces the old one.
        QCOMPARE(child<QComboBox>(*form, "cboOutArcMask")->currentText(), QString("report.txt.xz"));
        // Cancel keeps what the show loaded.
        pressDialogButton(*form, "btnCancel");
        QCOMPARE(IniDocument(ini()).readInteger("RecentArcParams", "LastFormat", -1), 4);
    }

    void destinations()
    {
        {
            // The record holds the full path, resolved against CurrentDirectory, while the recent
            // list keeps the text as it was typed.
            auto form = dialog("report.txt", "rel/dir");
            QVERIFY(pressOK(*form));
            QCOMPARE(form->CompressionInfo().DestMask, m_tmp.path() + "/rel/dir/report.7z");
            QVERIFY(QFileInfo(m_tmp.path() + "/rel/dir").isDir());
            QCOMPARE(form->recentDestinations().value(0), QString("rel/dir"));
        }
        // A plain file where a folder is needed makes the creation fail whatever the user's
        // rights.
        qbtest::writeFile(m_tmp.path() + "/afile", "x");
        auto form = dialog("report.txt", m_tmp.path() + "/afile/sub");
        BoxAnswerer ok;
        QVERIFY(!pressOK(*form));
        QCOMPARE(ok.asked, QStringList{"Failed to create the destination folder."});
        form->reject();
    }

    void recentListKeepsFifty()
    {
        IniDocument doc(ini());
        // Sixty entries are planted so that the limit is tested on reading, where 50 remain, and
        // again on saving.
        for (int i = 1; i <= 60; ++i)
            doc.writeString("RecentDest", QString("Rec%1").arg(i), QString("/r%1").arg(i));
        QVERIFY(doc.save());
        auto form = dialog("report.txt", m_tmp.path() + "/r30");
        QCOMPARE(form->recentDestinations().size(), 50);
        QVERIFY(pressOK(*form));
        const IniDocument saved(ini());
        QCOMPARE(saved.readString("RecentDest", "Rec1"), m_tmp.path() + "/r30");
        // The new destination is first and pushes the others down by one: /r1 becomes Rec2 and
        // /r49 becomes Rec50. The planted Rec51 and later entries have to be removed from the
        // file, not just left unwritten.
        QCOMPARE(saved.readString("RecentDest", "Rec50"), QString("/r49"));
        QVERIFY(!saved.valueExists("RecentDest", "Rec51"));
    }

    // What the dialog fills is what the engine makes: a 4 GB solid block (past 32 bits), the
    // split preset's byte size, the password with encrypted names.
    void recordDrivesTheEngine()
    {
        for (int i = 1; i <= 3; ++i) {
            QByteArray data(2 * MiB, Qt::Uninitialized); // incompressible: the volumes fill up
            // The fixed seeds give the same bytes in every run. fillRange counts 32-bit values,
            // hence the size divided by 4. Three files of 2 MiB make 6 MiB, enough to fill a 3 MiB
            // volume and start another.
            QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            qbtest::writeFile(m_tmp.path() + QString("/src/f%1.bin").arg(i), data);
        }
        const QString dest = m_tmp.path() + "/engine";
        auto form = dialog("src.*", dest, true);
        // The level comes first because choosing it refills the dictionary and block lists and
        // would undo choices made earlier.
        choose(*form, "cboCompressionLvl", "Ultra");
        choose(*form, "cboDictionarySize", "1 MB"); // keeps the engine's memory small
        choose(*form, "cboSolidBlockSize", "4 GB");
        choose(*form, "cboSplitVolumeSize", "3 MB");
        child<QLineEdit>(*form, "edPwdOri")->setText("pw");
        child<QLineEdit>(*form, "edConfirmPwd")->setText("pw");
        child<QCheckBox>(*form, "chkEncryptNames")->setChecked(true);
        QVERIFY(pressOK(*form));
        TCompressionInfo ci = form->CompressionInfo();
        QCOMPARE(ci.optSolidBlockSize, quint64(4) << 30);
        QCOMPARE(ci.optVolumesSizes, QList<quint64>{3 * MiB});
        // The record from the dialog says how to compress; the items to put in are added here by
        // the test.
        ci.OriginalItems = {m_tmp.path() + "/src"};

        // Declared before the thread that is given its address, so it is destroyed after it.
        NoQuestions user;
        TTrdNonFS thread(false);
        thread.setAnswerer(&user);
        thread.Operation = opInsert;
        thread.FCompressionInfos = ci;
        thread.NonWinFSObject = std::make_unique<TArcSevenZipNonWinFS>();
        // Called directly and not started as a thread, so the work is over when the checks below
        // run.
        thread.Execute();
        QVERIFY(!thread.LastOperOnError);
        QVERIFY(user.asked.isEmpty());
        QCOMPARE(QFileInfo(dest + "/src.7z.001").size(), qint64(3 * MiB));
        QVERIFY(QFile::exists(dest + "/src.7z.002"));
        // Without encrypted names the listing would succeed even with a wrong password. The
        // listing with the right one, next, shows that the command itself works on this archive.
        QVERIFY(listing(dest + "/src.7z.001", "wrong").isEmpty()); // names are encrypted
        const QString list = listing(dest + "/src.7z.001", "pw");
        // One block for all three files shows that the 4 GB size arrived whole and that the
        // archive is solid.
        QVERIFY2(list.contains("Solid = +") && list.contains("Blocks = 1"), qPrintable(list));
        QVERIFY(list.contains("Path = src/f3.bin"));
    }

    void askCreateArchiveForgetsThePassword()
    {
        // Plays the user of the modal dialog: it fills in both password fields and presses OK, and
        // AskCreateArchive gets the result as if the dialog had been run.
        ScopedModalDialogRunner runner([](QDialog &d) {
            d.show();
            d.findChild<QLineEdit *>("edPwdOri")->setText("pw");
            d.findChild<QLineEdit *>("edConfirmPwd")->setText("pw");
            return pressDialogButton(d, "btnOK");
        });
        // AskCreateArchive uses this shared form, so its settings path has to point to the test's
        // file before the call.
        formCreateArchive().IniFilePath = ini();
        TCreateArchiveRequest request;
        request.DstPath = m_tmp.path() + "/asked";
        request.DstFilenameMask = "notes.md";
        const std::optional<TCompressionInfo> ci = AskCreateArchive(request);
        QVERIFY(ci);
        QCOMPARE(ci->DestMask, m_tmp.path() + "/asked/notes.7z");
        QCOMPARE(ci->secPassWord, QString("pw"));
        // The caller's record keeps the password, but the shared form lives on after the call, so
        // both its record and its edit field must be empty.
        QVERIFY(formCreateArchive().CompressionInfo().secPassWord.isEmpty());
        QVERIFY(formCreateArchive().edPwdOri->text().isEmpty());
        QCOMPARE(&formCreateArchive(), &formCreateArchive());
    }
};

// Makes the QApplication that the widgets need before the test object is constructed, then runs
// the private slots in the order they are declared.
QTEST_MAIN(tst_frmDoArchive)
#include "tst_frmDoArchive.moc"
