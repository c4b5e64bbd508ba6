// SPDX-License-Identifier: GPL-3.0-or-later
// Skins: the built-in Dark skin, role colours and their fallbacks, skin files, and switching the
// skin on a live widget tree.
#include "common/DeferredIconStyle.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/uDarkStyle.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using namespace qb;

// Checks how the selected skin, the user colour switch and the immersive switch together decide a
// role's colour, then how skin files are read and how a skin reaches the application and widget
// palettes. The cases share process-wide state: the skin manager, the colour globals and the
// application palette. For that reason init() goes back to Default before each case and each data
// row, and m_lightBase is taken before the first SetSkin(), so later cases can recognise a true
// return to light.
class TestSkins : public QObject
{
    Q_OBJECT
    QColor m_lightBase;

private Q_SLOTS:
    void initTestCase() { m_lightBase = QApplication::palette().color(QPalette::Base); }
    void init()
    {
        UserColor = false;
        ImmersiveSkin = true;
        QVERIFY(SkinManager().SetSkin("Default"));
    }

    void roleColours_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<bool>("userColor");
        QTest::addColumn<bool>("immersive");
        QTest::addColumn<int>("role");
        // Colours are written as TColor, 0xBBGGRR: 0x363535 is blue 0x36, green 0x35, red 0x35.
        QTest::addColumn<int>("colour");
        QTest::newRow("dark text") << "Dark" << false << true << 0 << 0xD5D5D5;
        QTest::newRow("dark background") << "Dark" << false << true << 1 << 0x363535;
        QTest::newRow("dark selection") << "Dark" << false << true << 3 << 0x7A7B7B;
        QTest::newRow("dark compressed") << "Dark" << false << true << 6 << 0xCA9930;
        QTest::newRow("dark hot button text") << "Dark" << false << true << 8 << 0x996699;
        QTest::newRow("dark panel body") << "Dark" << false << true << 11 << 0x363535;
        // Same skin and role as the selection row above, but with the immersive switch off the
        // system colour replaces the skin's 0x7A7B7B.
        QTest::newRow("dark, not immersive: system") << "Dark" << false << false << 3 << int(clHighlight);
        QTest::newRow("default selection: system") << "Default" << false << true << 3 << int(clHighlight);
        QTest::newRow("default compressed") << "Default" << false << true << 6 << 0xFF0000;
        // 0x123456 is what roleColours() puts into ColorBackgrSelection, so role 3 reads that
        // global once user colours are on.
        QTest::newRow("default user colour") << "Default" << true << true << 3 << 0x123456;
        QTest::newRow("unknown role") << "Dark" << false << true << 13 << int(clNone);
        QTest::newRow("role without skin colour") << "Dark" << false << true << 12 << 0x666666;
    }
    void roleColours()
    {
        QFETCH(QString, skin);
        QFETCH(bool, userColor);
        QFETCH(bool, immersive);
        QFETCH(int, role);
        QFETCH(int, colour);
        UserColor = userColor;
        ImmersiveSkin = immersive;
        // Set for every row, though only the user colour row expects it back; the other rows for
        // role 3 thereby show that it is ignored while UserColor is false.
        ColorBackgrSelection = 0x123456;
        QVERIFY(SkinManager().SetSkin(skin));
        QCOMPARE(GetSkinRoleColor(role), TColor(colour));
    }

    void coloursAreSwappedFromBgr()
    {
        QCOMPARE(TColorToQColor(0x363535), QColor(0x35, 0x35, 0x36));
        // Three different bytes catch any mix-up of channels: blue 0x0A, green 0x2C, red 0x2A. The
        // value above has equal red and green and could not show those two swapped.
        QCOMPARE(TColorToQColor(0x0A2C2A), QColor(0x2A, 0x2C, 0x0A));
        QCOMPARE(QColorToTColor(QColor(0x2A, 0x2C, 0x0A)), TColor(0x0A2C2A));
        QVERIFY(!TColorToQColor(clNone).isValid());
        QCOMPARE(TColorToQColor(clHighlight), QApplication::palette().color(QPalette::Highlight));
    }

    void darkSkinNames()
    {
        QVERIFY(IsDarkSkinName("Eos"));
        QVERIFY(IsDarkSkinName("Office 2010 Black"));
        QVERIFY(!IsDarkSkinName("Default"));
        QVERIFY(SkinManager().SetSkin("dark")); // names compare without regard to case
        QVERIFY(IsDarkSkin());
        QCOMPARE(SkinManager().CurrentSkinName(), QString("Dark"));
    }

    void shippedSkinFiles()
    {
        TSpTBXSkinOptions fromFile;
        QString error;
        QVERIFY2(fromFile.LoadFromFile(QB_BIN_DIR "/Skins/Dark.ini", &error), qPrintable(error));
        QCOMPARE(fromFile.SkinName, QString("Dark"));
        // The shipped file and the built-in skin must hold equal options, so a colour changed in
        // one has to be changed in the other.
        QVERIFY(fromFile == TSpTBXDarkSkin());
        TSpTBXSkinOptions def;
        QVERIFY(def.LoadFromFile(QB_BIN_DIR "/Skins/Default.ini"));
        QVERIFY(def.HasNoColours());
    }

    void skinFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Mine.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Skin]\nName=Midnight\n[Panel]\nNormal.Body=0:#101020\nNormal.Text=#E0E0E0\n"
                "[Button]\nNormal.Borders=0:#FF0000,-,-,#00FF00\n");
        f.close();
        // The name returned comes from the Name key, not from the file name Mine.ini.
        QCOMPARE(SkinManager().AddSkinFromFile(path), QString("Midnight"));
        QVERIFY(SkinManager().SkinsList().contains("Midnight"));
        QVERIFY(SkinManager().SetSkin("Midnight"));
        // #101020 in the file is red 0x10, green 0x10, blue 0x20, which becomes 0x201010 as a
        // TColor.
        QCOMPARE(GetSkinRoleColor(1), TColor(0x201010));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x10, 0x20));
        QCOMPARE(ApplicationStyleName().toLower(), QString("fusion"));

        const QString bad = dir.filePath("Bad.ini");
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        // The bare word red in place of a # value makes the whole file fail: the name comes back
        // empty and Broken cannot be selected afterwards.
        b.write("[Skin]\nName=Broken\n[Panel]\nNormal.Body=0:red\n");
        b.close();
        QCOMPARE(SkinManager().AddSkinFromFile(bad), QString());
        QCOMPARE(SkinManager().AddSkinFromFile(dir.filePath("missing.ini")), QString());
        QVERIFY(!SkinManager().SetSkin("Broken"));
    }

    void switchingSkinsOnALiveTree()
    {
        QDialog form;
        form.setObjectName("frmTest");
        auto *layout = new QVBoxLayout(&form);
        auto *edit = new QLineEdit(&form);
        auto *tree = new QTreeView(&form);
        auto *label = new QLabel("text", &form);
        auto *ownPanel = new QWidget(&form);
        ownPanel->setObjectName("pnlOwn");
        ownPanel->setAutoFillBackground(true);
        QPalette own = ownPanel->palette();
        own.setColor(QPalette::Window, Qt::yellow);
        // Set before a skin is applied to the form, so the yellow counts as the panel's own colour
        // and has to survive both switches below.
        ownPanel->setPalette(own);
        auto *plainPanel = new QWidget(&form);
        plainPanel->setObjectName("pnlPlain");
        plainPanel->setAutoFillBackground(true);
        for (QWidget *w : {(QWidget *)edit, (QWidget *)tree, (QWidget *)label, ownPanel, plainPanel})
            layout->addWidget(w);
        form.show();

        QVERIFY(SkinManager().SetSkin("Dark"));
        ApplyThemeToControlTree(&form);
        QCOMPARE(edit->palette().color(QPalette::Base), QColor(0x35, 0x35, 0x36));
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(0xD5, 0xD5, 0xD5));
        QCOMPARE(tree->palette().color(QPalette::Highlight), QColor(0x7B, 0x7B, 0x7A));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xD5, 0xD5, 0xD5));
        QCOMPARE(ownPanel->palette().color(QPalette::Window), QColor(Qt::yellow)); // its own colour stays
        QCOMPARE(plainPanel->palette().color(QPalette::Window), QColor(0x35, 0x35, 0x36));
        // The entry is the form's object name, a dot and the panel's object name, so this lookup
        // depends on both names set above.
        QVERIFY(RecolouredPanels.contains("frmTest.pnlPlain"));

        QVERIFY(SkinManager().SetSkin("Default"));
        ApplyThemeToControlTree(&form);
        QCOMPARE(edit->palette().color(QPalette::Base), m_lightBase);
        // The dark panel colour has a lightness of about 53, so a panel left over from the Dark
        // skin fails here.
        QVERIFY(plainPanel->palette().color(QPalette::Window).lightness() > 128); // recoloured again
        QCOMPARE(ownPanel->palette().color(QPalette::Window), QColor(Qt::yellow));

        // The default user colours select with highlight-coloured text on the window colour: the
        // tree's selected node must not come out white on white.
        const bool userColor = UserColor;
        // init() does not reset these two colours, so they are put back by hand at the end.
        const TColor back = ColorBackgrSelection, text = ColorSelection;
        UserColor = true;
        ColorBackgrSelection = clWindow;
        ColorSelection = clHighlight;
        ApplyThemeToControlTree(&form);
        for (auto group : {QPalette::Active, QPalette::Inactive})
            QCOMPARE(tree->palette().color(group, QPalette::HighlightedText),
                     QApplication::palette().color(QPalette::Highlight));
        UserColor = userColor;
        ColorBackgrSelection = back;
        ColorSelection = text;
    }

    void forcedLightUnderDarkSkin()
    {
        QVERIFY(SkinManager().SetSkin("Dark"));
        QWidget w;
        SetWindowDarkTheme(&w, {}, true);
        QCOMPARE(w.palette().color(QPalette::Base), m_lightBase);
        SetWindowDarkTheme(&w);
        // The base is 0x27 grey here, darker than the 0x35 base the line edit gets from
        // ApplyThemeToControlTree().
        QCOMPARE(w.palette().color(QPalette::Base), QColor(0x27, 0x27, 0x28));
    }

    void startupSkin()
    {
        // A remembered skin that exists wins; the desktop's preference is tested with a portal
        // of its own (tstx_DesktopDarkPreference).
        QCOMPARE(ChooseStartupSkin("Dark"), QString("Dark"));
    }

    void sizesAt96DpiFollowTheScreenScale()
    {
        // This run's screen has twice the pixels of a 96-dpi screen (main below): a size given
        // at 96 dpi must cover twice as many device pixels, as the Windows scaling did.
        QWidget w;
        w.setFixedSize(DPIScaled(329), DPIScaled(90));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPixmap shot = w.grab();
        QCOMPARE(shot.devicePixelRatio(), 2.0);
        // 329 x 2 = 658 and 90 x 2 = 180. Qt does the doubling, so DPIScaled() must leave the
        // numbers as they are on this screen; doubling there too would give 1316 x 360.
        QCOMPARE(shot.size(), QSize(658, 180));
    }
};

int main(int argc, char **argv)
{
    // Qt reads the scale factor while the application object is being built, so it must be in the
    // environment before that line.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestSkins test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SpTBXSkinsHelper.moc"
