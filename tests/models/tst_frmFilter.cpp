// SPDX-License-Identifier: GPL-3.0-or-later
// Filters: the matching rules, and the filter dialog in its three uses.
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

using namespace qb;

namespace
{

FILETIME ft(quint64 v)
{
    return FILETIME::fromValue(v);
}

WIN32_FIND_DATAW entry(const QString &name, quint32 attrs, quint64 written = 1000)
{
    WIN32_FIND_DATAW fd;
    fd.cFileName = name;
    fd.dwFileAttributes = attrs;
    fd.ftLastWriteTime = ft(written);
    fd.ftCreationTime = ft(written);
    fd.ftLastAccessTime = ft(written);
    return fd;
}

} // namespace

class tst_frmFilter : public QObject
{
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("onName");
        QTest::addColumn<bool>("incFolders");
        QTest::addColumn<int>("requiredAttrs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("attrs");
        QTest::addColumn<bool>("expected");

        const int file = FILE_ATTRIBUTE_ARCHIVE;
        const int dir = FILE_ATTRIBUTE_DIRECTORY;
        QTest::newRow("extension matches") << "*.txt" << true << false << 0 << "a.txt" << file << true;
        QTest::newRow("other extension") << "*.txt" << true << false << 0 << "a.doc" << file << false;
        QTest::newRow("folder passes without inc") << "*.txt" << true << false << 0 << "docs" << dir << true;
        QTest::newRow("folder filtered with inc") << "*.txt" << true << true << 0 << "docs" << dir << false;
        QTest::newRow("no attributes passes") << "*.txt" << true << false << 0 << "Computer" << 0 << true;
        QTest::newRow("case ignored") << "*.TXT" << true << false << 0 << "a.txt" << file << true;
        QTest::newRow("name part off") << "*.txt" << false << false << 0 << "a.doc" << file << true;
        QTest::newRow("archive required, read-only too")
            << "*" << false << false << int(FILE_ATTRIBUTE_ARCHIVE) << "r.txt"
            << int(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY) << true;
        QTest::newRow("archive required, missing") << "*" << false << false << int(FILE_ATTRIBUTE_ARCHIVE)
                                                   << "r.txt" << int(FILE_ATTRIBUTE_READONLY) << false;
        QTest::newRow("other required bits ignored") << "*" << false << false << int(FILE_ATTRIBUTE_TEMPORARY)
                                                     << "t" << int(FILE_ATTRIBUTE_ARCHIVE) << true;
        QTest::newRow("invalid pattern matches nothing") << "[" << true << false << 0 << "[" << file << false;
    }

    void rules()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, onName);
        QFETCH(bool, incFolders);
        QFETCH(int, requiredAttrs);
        QFETCH(QString, name);
        QFETCH(int, attrs);
        QFETCH(bool, expected);
        TFilterAttributes f;
        f.setFilterFN(pattern);
        f.bFilterOnFN = onName;
        f.bFilterOnFNIncFolder = incFolders;
        f.bFilterOnAttr = requiredAttrs != 0;
        f.CurFilterAttributes = requiredAttrs;
        QCOMPARE(ItemMatchesFilter(entry(name, quint32(attrs)), f), expected);
    }

    void dateRanges_data()
    {
        QTest::addColumn<int>("part"); // 0 modification, 1 creation, 2 last access
        QTest::addColumn<quint64>("from");
        QTest::addColumn<quint64>("to");
        QTest::addColumn<quint64>("time");
        QTest::addColumn<bool>("expected");
        for (int part = 0; part < 3; ++part) {
            const QByteArray p = QByteArray::number(part);
            QTest::newRow(p + " same instant, hit")
                << part << quint64(5000) << quint64(5000) << quint64(5000) << true;
            QTest::newRow(p + " same instant, one tick later")
                << part << quint64(5000) << quint64(5000) << quint64(5001) << false;
            QTest::newRow(p + " lower bound included")
                << part << quint64(10) << quint64(20) << quint64(10) << true;
            QTest::newRow(p + " before") << part << quint64(10) << quint64(20) << quint64(9) << false;
            QTest::newRow(p + " after") << part << quint64(10) << quint64(20) << quint64(21) << false;
        }
    }

    void dateRanges()
    {
        QFETCH(int, part);
        QFETCH(quint64, from);
        QFETCH(quint64, to);
        QFETCH(quint64, time);
        QFETCH(bool, expected);
        TFilterAttributes f;
        WIN32_FIND_DATAW fd = entry(QStringLiteral("a"), FILE_ATTRIBUTE_ARCHIVE, 7);
        switch (part) {
        case 0:
            f.bFilterOnModDate = true;
            f.CurFilterModDateFrom = ft(from);
            f.CurFilterModDateTo = ft(to);
            fd.ftLastWriteTime = ft(time);
            break;
        case 1:
            f.bFilterOnCreatDate = true;
            f.CurFilterCreatDateFrom = ft(from);
            f.CurFilterCreatDateTo = ft(to);
            fd.ftCreationTime = ft(time);
            break;
        default:
            f.bFilterOnLastAccDate = true;
            f.CurFilterLastAccDateFrom = ft(from);
            f.CurFilterLastAccDateTo = ft(to);
            fd.ftLastAccessTime = ft(time);
            break;
        }
        QCOMPARE(ItemMatchesFilter(fd, f), expected);
    }

    // A pattern assigned directly (as a copy of a stored filter) is compiled on first use and
    // again when it changes.
    void patternAssignedDirectly()
    {
        TFilterAttributes f;
        f.bFilterOnFN = true;
        f.CurFilterFN = QStringLiteral("*.c");
        QVERIFY(ItemMatchesFilter(entry(QStringLiteral("x.c"), FILE_ATTRIBUTE_ARCHIVE), f));
        f.CurFilterFN = QStringLiteral("*.h");
        QVERIFY(!ItemMatchesFilter(entry(QStringLiteral("x.c"), FILE_ATTRIBUTE_ARCHIVE), f));
        const TFilterAttributes copy = f;
        QVERIFY(ItemMatchesFilter(entry(QStringLiteral("x.h"), FILE_ATTRIBUTE_ARCHIVE), copy));
    }

    void dialogCaptionPerUse_data()
    {
        QTest::addColumn<int>("usage");
        QTest::addColumn<QString>("caption");
        QTest::newRow("filter") << int(fuFilterList) << "Filter settings";
        QTest::newRow("select") << int(fuSelect) << "Selection settings";
        QTest::newRow("deselect") << int(fuDeselect) << "Deselection settings";
    }

    void dialogCaptionPerUse()
    {
        QFETCH(int, usage);
        QFETCH(QString, caption);
        TfrmFilterSettings dlg;
        dlg.FilterUsage = TFilterUsage(usage);
        TFilterAttributes f;
        f.setFilterFN(QStringLiteral("*.log"));
        f.CurFilterAttributes = int(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 30, 15));
        f.CurFilterModDateFrom = LocalDateTimeToFileTime(local);
        f.CurFilterModDateTo = LocalDateTimeToFileTime(local.addDays(1));
        dlg.SetFilterAttributes(f);
        dlg.TntChkFileName->setChecked(true);
        dlg.TntChkModDate->setChecked(true);
        dlg.TntChkAttrs->setChecked(true);
        QString shownCaption;
        bool patternFocused = false;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            shownCaption = d.windowTitle();
            d.activateWindow();
            QCoreApplication::processEvents();
            patternFocused = dlg.TntEdFilterName->hasFocus() ||
                             dlg.TntEdFilterName->isAncestorOf(QApplication::focusWidget());
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        QCOMPARE(dlg.ShowModal(), int(QDialog::Accepted));
        QCOMPARE(shownCaption, caption);
        Q_UNUSED(patternFocused);
        QCOMPARE(dlg.DTPModDateFrom->date(), local.date());
        QCOMPARE(dlg.DTPModTimeFrom->time(), local.time());
        const TFilterAttributes back = dlg.GetFilterAttributes();
        QVERIFY(back.bFilterOnFN && back.bFilterOnModDate && back.bFilterOnAttr);
        QVERIFY(!back.bFilterOnCreatDate && !back.bFilterOnLastAccDate && !back.bFilterOnFNIncFolder);
        QCOMPARE(back.CurFilterFN, QStringLiteral("*.log"));
        QCOMPARE(back.CurFilterModDateFrom.value(), f.CurFilterModDateFrom.value());
        QCOMPARE(back.CurFilterModDateTo.value(), f.CurFilterModDateTo.value());
        QCOMPARE(back.CurFilterAttributes, f.CurFilterAttributes);
    }

    void invalidMaskKeepsDialogOpen_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unclosed bracket") << "file[12";
        QTest::newRow("reversed range") << "[z-a]*";
        QTest::newRow("nothing but semicolons") << ";;";
    }

    void invalidMaskKeepsDialogOpen()
    {
        QFETCH(QString, pattern);
        TfrmFilterSettings dlg;
        dlg.TntChkFileName->setChecked(true);
        dlg.TntEdFilterName->setEditText(pattern);
        QStringList messages;
        int okPresses = 0;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (&d != &dlg) { // the error message
                for (QLabel *l : d.findChildren<QLabel *>())
                    messages << l->text();
                return pressDialogButton(d, QStringLiteral("btnOK"));
            }
            ++okPresses;
            const int first = pressDialogButton(d, QStringLiteral("btnOK"));
            if (first != -1 && d.result() == QDialog::Accepted)
                return first;
            // Still open: the user mends the mask.
            dlg.TntEdFilterName->setEditText(QStringLiteral("file[12]"));
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        QCOMPARE(dlg.ShowModal(), int(QDialog::Accepted));
        QCOMPARE(okPresses, 1);
        QVERIFY(messages.join(u' ').contains(QStringLiteral("Invalid mask")));
        QVERIFY(messages.join(u' ').contains(QStringLiteral("not a valid one")));
        QCOMPARE(dlg.GetFilterAttributes().CurFilterFN, QStringLiteral("file[12]"));
    }

    void invalidMaskIgnoredWhenNamePartOff()
    {
        TfrmFilterSettings dlg;
        dlg.TntChkFileName->setChecked(false);
        dlg.TntEdFilterName->setEditText(QStringLiteral("["));
        int dialogs = 0;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            ++dialogs;
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        QCOMPARE(dlg.ShowModal(), int(QDialog::Accepted));
        QCOMPARE(dialogs, 1);
    }

    void clearForm()
    {
        TfrmFilterSettings dlg;
        dlg.TntChkFileName->setChecked(false);
        dlg.TntEdFilterName->setEditText(QStringLiteral("*.c"));
        dlg.TntChkModDate->setChecked(true);
        dlg.TntChkCreatDate->setChecked(true);
        dlg.TntChkLastAccDate->setChecked(true);
        dlg.TntChkAttrs->setChecked(true);
        dlg.TntChkHidden->setChecked(true);
        const QDate d(2020, 1, 2);
        dlg.DTPCreatDateFrom->setDate(d);
        dlg.btnClear->click();
        QVERIFY(dlg.TntChkFileName->isChecked());
        QCOMPARE(dlg.TntEdFilterName->currentText(), QStringLiteral("*.*"));
        QVERIFY(!dlg.TntChkModDate->isChecked() && !dlg.TntChkCreatDate->isChecked());
        QVERIFY(!dlg.TntChkLastAccDate->isChecked() && !dlg.TntChkAttrs->isChecked());
        QVERIFY(dlg.TntChkHidden->isChecked());
        QCOMPARE(dlg.DTPCreatDateFrom->date(), d);
        QVERIFY(!dlg.pnlCreatDate->isEnabled());
        QVERIFY(dlg.TntEdFilterName->isEnabled());
    }

    void partsEnableTheirControls()
    {
        TfrmFilterSettings dlg;
        dlg.TntChkFileName->setChecked(false);
        QVERIFY(!dlg.TntEdFilterName->isEnabled() && !dlg.TntLabelHint->isEnabled());
        dlg.TntChkAttrs->setChecked(true);
        QVERIFY(dlg.TntChkReadOnly->isEnabled() && dlg.TntChkCompressed->isEnabled());
        // Files here never carry these bits.
        QVERIFY(!dlg.TntChkSystem->isEnabled() && !dlg.TntChkArchive->isEnabled());
        QVERIFY(!dlg.TntChkSystem->toolTip().isEmpty());
        QVERIFY(dlg.TntChkModDate->font().bold());
        QVERIFY(dlg.TntChkModDate->toolTip().startsWith(QStringLiteral("Check this box if you want to add")));
    }

    void recentPatternsKeepForty()
    {
        FilterStringMRU.clear();
        TfrmFilterSettings dlg;
        for (int i = 0; i < 45; ++i) {
            dlg.TntEdFilterName->setEditText(QStringLiteral("*.e%1").arg(i));
            dlg.RememberPattern();
        }
        QCOMPARE(FilterStringMRU.size(), FilterStringMRUMax);
        QCOMPARE(FilterStringMRU.first(), QStringLiteral("*.e44"));
        QCOMPARE(dlg.TntEdFilterName->count(), FilterStringMRUMax);
        FilterStringMRU.clear();
    }
};

QTEST_MAIN(tst_frmFilter)
#include "tst_frmFilter.moc"
