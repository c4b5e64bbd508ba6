// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's address bar in the real window: a typed place that cannot be opened is told with
// the reason while the pane stays where it was, and a hovered crumb stays readable in both skins.
#include "tests/Pictures.h"
#include "common/SpTBXSkins.h"
#include "frmLV/QBCrumbBar.h"
#include "tests/app/MainWindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

using namespace qb;
using namespace qbtest;

namespace {

// The contrast ratio of two colours as WCAG measures it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve of one channel (0 to 1) before the weighted sum, whose weights add
        // up to 1: black gives 0 and white gives 1.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The texts a modal dialog shows.
QString dialogText(QDialog &d)
{
    QStringList texts;
    if (auto *box = qobject_cast<QMessageBox *>(&d))
        texts << box->text() << box->informativeText();
    // A message box may show its text through labels as well, so a text can come twice. Callers
    // should look for a part of the result and not compare it whole.
    for (QLabel *label : d.findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u'\n');
}

} // namespace

class tst_AddressBar : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    // Qt Test runs this before each data row, so the rows do not share a window's folders by way
    // of these two paths.
    void init() { freshPaneFolders(m_tmp, m_left, m_right); }

    void cleanup()
    {
        // Runs after a failed row too. The window goes first, then the skin is put back, so a row
        // that ended in Dark does not colour the next one.
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    void placeThatCannotBeOpenedIsTold_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // the place as the message names it
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "/tmp/no-such-folder-xyz" << "/tmp/no-such-folder-xyz" << "No such file or directory";
        QTest::newRow("missing name in the folder") << "no-such-name" << "no-such-name" << "No such file or directory";
        QTest::newRow("file URI of a missing folder") << "file:///tmp/no-such-folder-xyz" << "no-such-folder-xyz"
                                                      << "No such file or directory";
        // Only the scheme is looked for in the message, not the address as typed.
        QTest::newRow("address of another kind") << "smb:///" << "smb:" << "This program opens no \"smb:\" addresses";
        // "<left>" stands for the pane's folder.
        QTest::newRow("path below a file") << "<left>/a.txt/x" << "<left>/a.txt/x" << "a.txt is a file, not a folder";
        // The reason must name a.txt, the part of the path that is a file, although two more names
        // follow it.
        QTest::newRow("path below a file, deeper") << "<left>/a.txt/x/y" << "<left>/a.txt/x/y"
                                                   << "a.txt is a file, not a folder";
    }

    void placeThatCannotBeOpenedIsTold()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        // The data function runs before init() has set the folders for a row, so the rows carry a
        // placeholder that is filled in here.
        typed.replace(QStringLiteral("<left>"), m_left);
        shown.replace(QStringLiteral("<left>"), m_left);
        writeFile(m_left + QStringLiteral("/a.txt"), "a");
        writeFile(m_left + QStringLiteral("/b.txt"), "b");
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *pane = m_w->Frame21;
        QVERIFY(settle(pane));
        QStringList told;
        // Stands in for the user: it keeps the dialog's text and returns Accepted. The list is
        // declared before the runner because the lambda holds a reference to it.
        ScopedModalDialogRunner runner([&told](QDialog &d) {
            told << dialogText(d);
            return int(QDialog::Accepted);
        });
        // The cursor is put on b.txt so that the check after the message can tell whether it was
        // kept.
        focusItem(*m_w, pane, QStringLiteral("b.txt"));
        m_w->Action(QStringLiteral("ActEditPath"))->trigger();
        QLineEdit *editor = pane->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        // Without this the typed text would join whatever the editor already holds.
        editor->clear();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QVERIFY2(told.first().contains(shown) && told.first().contains(reason), qPrintable(told.join(u'|')));
        QTRY_VERIFY2(pane->stbLbl0->text().contains(reason), qPrintable(pane->stbLbl0->text()));
        QVERIFY(settle(pane));
        QCOMPARE(placeOf(pane), m_left);
        QCOMPARE(pane->QBCrumbBar1->Path(), m_left);
        QVERIFY(indexOf(pane, QStringLiteral("a.txt")) >= 0);
        QCOMPARE(focusedName(pane), QStringLiteral("b.txt"));
        // Counted again once the pane has settled: a second message about the same place would
        // make it 2.
        QCOMPARE(told.size(), 1);
        // The next typed place that exists opens as before, and the note stays behind.
        m_w->Action(QStringLiteral("ActEditPath"))->trigger();
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        editor->clear();
        QTest::keyClicks(editor, m_right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(pane), m_right, 10000);
        QCOMPARE(told.size(), 1);
        QVERIFY(settle(pane));
        // Waits for the empty right folder's count first, so the check for the old reason does not
        // read a text about to be replaced.
        QTRY_VERIFY(pane->stbLbl0->text().startsWith(QStringLiteral("0 items")));
        QVERIFY2(!pane->stbLbl0->text().contains(reason), qPrintable(pane->stbLbl0->text()));
    }

    // A crumb under the mouse keeps its text readable on its hover colour, in both skins.
    void hoveredCrumbIsReadable_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void hoveredCrumbIsReadable()
    {
        QFETCH(QString, skin);
        openPanesWindow(m_w, m_left, m_right);
        // The skin changes with the window already open, so the crumbs have to take up the new
        // colours while they exist.
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = m_w->Frame21;
        listOf(pane)->setFocus();
        QTRY_VERIFY(pane->QBCrumbBar1->Active());
        QCoreApplication::processEvents();
        TCrumbNameButton *crumb = pane->QBCrumbBar1->CrumbNameItem(pane->QBCrumbBar1->CrumbCount() - 1);
        // Stops here when there is no crumb, before the pointer is used.
        QVERIFY(crumb);
        const QColor text = crumb->palette().color(QPalette::ButtonText);
        const QImage plain = crumb->grab().toImage();
        // Sets the state a style reads as hovering, so the picture does not depend on where the
        // real mouse pointer is.
        crumb->setAttribute(Qt::WA_UnderMouse, true);
        const QImage hovered = crumb->grab().toImage();
        crumb->setAttribute(Qt::WA_UnderMouse, false);
        QVERIFY(plain != hovered); // hovering shows
        // The text covers fewer pixels than its background, so the commonest colour is taken as
        // the hover colour.
        const QColor under = qbtest::commonestColourOfEveryPixel(hovered);
        // White text on #808080 has a ratio of about 3.9 and would pass; on #C0C0C0 it has about
        // 1.8 and would fail.
        QVERIFY2(contrast(under, text) >= 3.0,
                 qPrintable(QStringLiteral("%1 text on %2").arg(text.name(), under.name())));
    }
};

QTEST_MAIN(tst_AddressBar)
#include "tst_AddressBar.moc"
