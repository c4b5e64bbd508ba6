// SPDX-License-Identifier: GPL-3.0-or-later
// Filters: the record, the matching rules and the dialog that edits a filter.
#include "models/frmFilter.h"

#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libQBPIDLFcts.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace qb
{

// Decides whether a directory entry passes a filter, and builds the dialog that edits one.
// ItemMatchesFilter runs the enabled tests in turn and stops at the first that fails; the name
// test uses the matcher cached in TFilterAttributes. The dialog's constructor creates and connects
// the controls, then calls FormCreate. A caller loads values with SetFilterAttributes, sets the
// part boxes and FilterUsage, runs ShowModal and reads the result with GetFilterAttributes. Each
// part box enables the controls under it, and OK checks the mask before the dialog closes.
static const CatalogueTexts frmFilterTexts{
    {"QBFilterFilter", "Filter settings"},
    {"QBFilterSelect", "Selection settings"},
    {"QBFilterDeselect", "Deselection settings"},
    {"QBMaskInvalidTitle", "Invalid mask"},
    {"QBMaskInvalidCaption", "The mask pattern is not a valid one, please verify and correct it."},
    {"QBWebSiteDocFilter", "https://www.quillbarrow.org/doc/filter"},
};

// ---- the record and the rules ----

bool TFilterAttributes::setFilterFN(const QString &pattern)
{
    CurFilterFN = pattern;
    // The text the matcher was built from is kept, so that nameMatcher can notice a later direct
    // change of CurFilterFN.
    m_compiledFrom = pattern;
    // Set for a mask that fails to compile as well: nameMatcher then does not try the same text
    // again.
    m_compiled = true;
    return m_matcher.setMask(pattern);
}

// Compiles only when the cached matcher does not belong to the present text. After
// setFilterFN("*.txt"), a direct assignment of "*.cpp" makes the next call compile once, and later
// calls reuse that matcher. The cache members are mutable, so this const method may write to them.
const NameMaskMatcher &TFilterAttributes::nameMatcher() const
{
    // Both texts start out empty, so comparing them is not enough: the flag is what makes a fresh
    // filter compile its pattern.
    if (!m_compiled || m_compiledFrom != CurFilterFN) {
        m_matcher.setMask(CurFilterFN);
        m_compiledFrom = CurFilterFN;
        m_compiled = true;
    }
    return m_matcher;
}

namespace
{

// Both ends belong to the range: from 100 to 200, the values 100 and 200 pass and 201 does not.
// When `from` lies after `to`, no time passes.
bool inRange(const FILETIME &t, const FILETIME &from, const FILETIME &to)
{
    return from.value() <= t.value() && t.value() <= to.value();
}

} // namespace

// The enabled tests are joined by "and", so a filter with no test enabled passes every entry.
bool ItemMatchesFilter(const WIN32_FIND_DATAW &FindData, const TFilterAttributes &Filter)
{
    // Unless bFilterOnFNIncFolder is set, a folder passes before any test is made, the date and
    // attribute tests included; an entry without any attribute bits is treated the same way.
    // GetFilterAttributes clears that flag, so a filter read from the dialog lets all folders
    // through.
    if (!Filter.bFilterOnFNIncFolder && (FindData.isDirectory() || FindData.dwFileAttributes == 0))
        return true;
    if (Filter.bFilterOnFN && !Filter.nameMatcher().matches(FindData.cFileName))
        return false;
    if (Filter.bFilterOnModDate &&
        !inRange(FindData.ftLastWriteTime, Filter.CurFilterModDateFrom, Filter.CurFilterModDateTo))
        return false;
    if (Filter.bFilterOnCreatDate &&
        !inRange(FindData.ftCreationTime, Filter.CurFilterCreatDateFrom, Filter.CurFilterCreatDateTo))
        return false;
    if (Filter.bFilterOnLastAccDate &&
        !inRange(FindData.ftLastAccessTime, Filter.CurFilterLastAccDateFrom, Filter.CurFilterLastAccDateTo))
        return false;
    if (Filter.bFilterOnAttr) {
        // Bits outside the mask are dropped, so a stray one in CurFilterAttributes cannot make
        // entries fail.
        const quint32 required = quint32(Filter.CurFilterAttributes) & FilterAttributeBits;
        // All required bits must be there, and extra ones do not matter: read only and hidden
        // (0x3) pass an entry with 0x23 but not one with 0x1. With nothing required, the test
        // passes each entry.
        if ((FindData.dwFileAttributes & required) != required)
            return false;
    }
    return true;
}

// ---- the dialog ----

namespace
{

// Makes the bold check box that switches one part of the filter; `part` is the phrase put into its
// tool tip.
QCheckBox *partBox(QWidget *parent, const char *name, const QString &caption, const QString &part)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(QStringLiteral("Check this box if you want to add %1 to the filter rules").arg(part));
    // font() gives a constant reference, so the bold is set on a copy and written back.
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    return box;
}

// A range row: "Between: " date time "And: " date time.
QWidget *rangePanel(QWidget *parent, const char *name, QDateEdit *&dateFrom, QTimeEdit *&timeFrom,
                    QDateEdit *&dateTo, QTimeEdit *&timeTo, const char *prefix)
{
    // The panel is the parent of the pickers and labels, so disabling it disables the whole row.
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(24, 0, 0, 0);
    // Makes one date and time pair. The parameters are references to the caller's pointers, so the
    // assignments fill the dialog's own fields.
    auto make = [&](QDateEdit *&d, QTimeEdit *&t, const char *dateName, const char *timeName) {
        d = new QDateEdit(panel);
        d->setObjectName(QLatin1String(dateName));
        d->setCalendarPopup(true);
        d->setMinimumDate(QDate(1601, 1, 1)); // the first day a file time can name
        d->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        t = new QTimeEdit(panel);
        t->setObjectName(QLatin1String(timeName));
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    };
    const QByteArray p(prefix);
    // The object names come from the prefix: "Mod" gives DTPModDateFrom, DTPModTimeFrom,
    // DTPModDateTo and DTPModTimeTo. The arrays are named variables because constData() points
    // into them and they must live through the calls of `make`.
    const QByteArray df = "DTP" + p + "DateFrom", tf = "DTP" + p + "TimeFrom";
    const QByteArray dt = "DTP" + p + "DateTo", tt = "DTP" + p + "TimeTo";
    make(dateFrom, timeFrom, df.constData(), tf.constData());
    make(dateTo, timeTo, dt.constData(), tt.constData());
    row->addWidget(new QLabel(QObject::tr("Between: "), panel));
    row->addWidget(dateFrom);
    row->addWidget(timeFrom);
    row->addSpacing(8);
    row->addWidget(new QLabel(QObject::tr("And: "), panel));
    row->addWidget(dateTo);
    row->addWidget(timeTo);
    row->addStretch(1);
    return panel;
}

// Shows a file time in local time. When it does not convert to a valid date, the pickers get the
// present moment instead.
void setPickers(QDateEdit *date, QTimeEdit *time, const FILETIME &ft)
{
    QDateTime local = FileTimeToLocalDateTime(ft);
    if (!local.isValid())
        local = QDateTime::currentDateTime();
    date->setDate(local.date());
    time->setTime(local.time());
}

// The inverse of setPickers: joins both pickers into one local time and converts it to the file
// time that ItemMatchesFilter compares.
FILETIME pickersValue(const QDateEdit *date, const QTimeEdit *time)
{
    return LocalDateTimeToFileTime(QDateTime(date->date(), time->time()));
}

// Enter in the mask answers the dialog at once, whatever the editable box's completion makes of
// a mask it already lists (the one carried over from the last use); in its open list, Enter
// still picks an entry. The keys reach the box itself (its edit field hands it the keyboard,
// and the box passes them on to the field without a filter seeing them), or the field.
class TEnterAnswers : public QObject
{
public:
    // The box is the parent, so the filter lives as long as the box and m_box stays valid. The box
    // must already be editable, since lineEdit() is null otherwise.
    TEnterAnswers(QComboBox *box, std::function<void()> answer) : QObject(box), m_box(box), m_answer(std::move(answer))
    {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(e);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && !(m_box->view() && m_box->view()->isVisible())) {
                m_answer();
                // The key is used up here; passed on, it could also reach the dialog's default
                // button and answer a second time.
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QComboBox *m_box;
    std::function<void()> m_answer;
};

} // namespace

// Builds the rows from top to bottom, connects them and calls FormCreate last, because that works
// on the finished controls. Without an owner, the active window, if there is one, becomes the
// parent.
TfrmFilterSettings::TfrmFilterSettings(QWidget *owner) : QDialog(owner ? owner : QApplication::activeWindow())
{
    setObjectName(QStringLiteral("frmFilterSettings"));
    setWindowTitle(tr("Filter Settings"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);

    TntChkFileName = partBox(this, "TntChkFileName", tr("&File name"), tr("a file name pattern"));
    main->addWidget(TntChkFileName);
    auto *namePanel = new QWidget(this);
    auto *nameCol = new QVBoxLayout(namePanel);
    nameCol->setContentsMargins(24, 0, 0, 0);
    TntEdFilterName = new QComboBox(namePanel);
    TntEdFilterName->setObjectName(QStringLiteral("TntEdFilterName"));
    TntEdFilterName->setEditable(true);
    // The box must not add typed text by itself: its list mirrors FilterStringMRU, and
    // RememberPattern refreshes it.
    TntEdFilterName->setInsertPolicy(QComboBox::NoInsert);
    TntEdFilterName->setMinimumWidth(360);
    TntEdFilterName->setMaxVisibleItems(20);
    // The box owns this object, so no pointer is kept. Enter takes the same way as the OK button,
    // mask check included.
    new TEnterAnswers(TntEdFilterName, [this] { btnOKClick(); });
    nameCol->addWidget(TntEdFilterName);
    TntLabelHint = new QLabel(
        tr("*, ?, [ and ] can be used for the filename mask pattern. Multiple masks have to be separated by "
           "semicolons") +
            QStringLiteral(" \";\""),
        namePanel);
    TntLabelHint->setObjectName(QStringLiteral("TntLabelHint"));
    TntLabelHint->setWordWrap(true);
    nameCol->addWidget(TntLabelHint);
    main->addWidget(namePanel);

    TntChkModDate = partBox(this, "TntChkModDate", tr("&Modification date"), tr("the modification date"));
    main->addWidget(TntChkModDate);
    pnlModDateTime =
        rangePanel(this, "pnlModDateTime", DTPModDateFrom, DTPModTimeFrom, DTPModDateTo, DTPModTimeTo, "Mod");
    main->addWidget(pnlModDateTime);

    TntChkCreatDate = partBox(this, "TntChkCreatDate", tr("C&reation date"), tr("the creation date"));
    main->addWidget(TntChkCreatDate);
    pnlCreatDate = rangePanel(this, "pnlCreatDate", DTPCreatDateFrom, DTPCreatTimeFrom, DTPCreatDateTo,
                              DTPCreatTimeTo, "Creat");
    main->addWidget(pnlCreatDate);

    TntChkLastAccDate =
        partBox(this, "TntChkLastAccDate", tr("&Last accessed date"), tr("the \"last accessed\" date"));
    main->addWidget(TntChkLastAccDate);
    pnlLastAccDate = rangePanel(this, "pnlLastAccDate", DTPLastAccDateFrom, DTPLastAccTimeFrom,
                                DTPLastAccDateTo, DTPLastAccTimeTo, "LastAcc");
    main->addWidget(pnlLastAccDate);

    TntChkAttrs = partBox(this, "TntChkAttrs", tr("&Attributes"), tr("attribute properties of the items"));
    main->addWidget(TntChkAttrs);
    pnlAttributes = new QWidget(this);
    pnlAttributes->setObjectName(QStringLiteral("pnlAttributes"));
    auto *attrs = new QHBoxLayout(pnlAttributes);
    attrs->setContentsMargins(24, 0, 0, 0);
    // Each call also adds its box to the row, so the order of the calls is the order on screen.
    auto attrBox = [this, attrs](const char *name, const QString &caption) {
        auto *b = new QCheckBox(caption, pnlAttributes);
        b->setObjectName(QLatin1String(name));
        attrs->addWidget(b);
        return b;
    };
    TntChkReadOnly = attrBox("TntChkReadOnly", tr("R&ead only"));
    TntChkHidden = attrBox("TntChkHidden", tr("Hi&dden"));
    TntChkSystem = attrBox("TntChkSystem", tr("&System"));
    TntChkArchive = attrBox("TntChkArchive", tr("Arch&ive"));
    TntChkCompressed = attrBox("TntChkCompressed", tr("C&ompressed"));
    attrs->addStretch(1);
    main->addWidget(pnlAttributes);
    // No file here carries the system or archive bit: the boxes stay, unusable.
    for (QCheckBox *b : {TntChkSystem, TntChkArchive}) {
        b->setEnabled(false);
        b->setToolTip(tr("Files on this system have no such attribute"));
    }

    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(tr("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnClear = new QPushButton(tr("Clear form"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnClear);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    main->addSpacing(6);
    main->addLayout(buttons);

    // OK is not connected to accept() directly, because btnOKClick may refuse to close the dialog.
    connect(btnOK, &QPushButton::clicked, this, &TfrmFilterSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnClear, &QPushButton::clicked, this, &TfrmFilterSettings::btnClearClick);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmFilterSettings::btnHelpClick);
    // toggled also fires when code changes a box, so a caller that sets the part boxes gets
    // matching panels. It stays silent when the state does not change, which is why FormCreate
    // calls these methods once itself.
    connect(TntChkFileName, &QCheckBox::toggled, this, &TfrmFilterSettings::TntChkFileNameClick);
    connect(TntChkModDate, &QCheckBox::toggled, this, &TfrmFilterSettings::TntChkModDateClick);
    connect(TntChkCreatDate, &QCheckBox::toggled, this, &TfrmFilterSettings::TntChkCreatDateClick);
    connect(TntChkLastAccDate, &QCheckBox::toggled, this, &TfrmFilterSettings::TntChkLastAccDateClick);
    connect(TntChkAttrs, &QCheckBox::toggled, this, &TfrmFilterSettings::TntChkAttrsClick);

    FormCreate();
}

void TfrmFilterSettings::FormCreate()
{
    // With no font name, or a size of zero or less, the dialog keeps the font it has.
    if (!GUIFont.isEmpty() && GUIFontSize > 0)
        setFont(QFont(GUIFont, GUIFontSize));
    TntEdFilterName->addItems(FilterStringMRU);
    // Filling an empty box makes its first entry current and shows it in the field; clearing the
    // edit text starts the mask blank.
    TntEdFilterName->setEditText(QString());
    // The part boxes are still unchecked here, so these calls disable the controls of all five
    // parts.
    TntChkFileNameClick();
    TntChkModDateClick();
    TntChkCreatDateClick();
    TntChkLastAccDateClick();
    TntChkAttrsClick();
    TextCatalogue::instance().translateForm(this);
}

// Loads the mask, the ranges and the attribute boxes, but not the part boxes. The caller must
// check those too: a filter with bFilterOnModDate set otherwise comes back from
// GetFilterAttributes with that switch off.
void TfrmFilterSettings::SetFilterAttributes(const TFilterAttributes &Value)
{
    FFilterAttributes = Value;
    TntEdFilterName->setEditText(Value.CurFilterFN);
    setPickers(DTPModDateFrom, DTPModTimeFrom, Value.CurFilterModDateFrom);
    setPickers(DTPModDateTo, DTPModTimeTo, Value.CurFilterModDateTo);
    setPickers(DTPCreatDateFrom, DTPCreatTimeFrom, Value.CurFilterCreatDateFrom);
    setPickers(DTPCreatDateTo, DTPCreatTimeTo, Value.CurFilterCreatDateTo);
    setPickers(DTPLastAccDateFrom, DTPLastAccTimeFrom, Value.CurFilterLastAccDateFrom);
    setPickers(DTPLastAccDateTo, DTPLastAccTimeTo, Value.CurFilterLastAccDateTo);
    const quint32 bits = quint32(Value.CurFilterAttributes);
    TntChkReadOnly->setChecked(bits & FILE_ATTRIBUTE_READONLY);
    TntChkHidden->setChecked(bits & FILE_ATTRIBUTE_HIDDEN);
    // The system and archive boxes take their state although the user cannot change them, so
    // GetFilterAttributes gives these two bits back as they were loaded.
    TntChkSystem->setChecked(bits & FILE_ATTRIBUTE_SYSTEM);
    TntChkArchive->setChecked(bits & FILE_ATTRIBUTE_ARCHIVE);
    TntChkCompressed->setChecked(bits & FILE_ATTRIBUTE_COMPRESSED);
}

// Builds a new filter and leaves FFilterAttributes alone, so FilterAttributes() still gives what
// was loaded. Values of disabled parts are read as well; their switch is off, so ItemMatchesFilter
// ignores them.
TFilterAttributes TfrmFilterSettings::GetFilterAttributes() const
{
    TFilterAttributes f;
    f.bFilterOnFN = TntChkFileName->isChecked();
    f.bFilterOnModDate = TntChkModDate->isChecked();
    f.bFilterOnCreatDate = TntChkCreatDate->isChecked();
    f.bFilterOnLastAccDate = TntChkLastAccDate->isChecked();
    f.bFilterOnAttr = TntChkAttrs->isChecked();
    f.bFilterOnFNIncFolder = false;
    // Set through the method rather than by assignment, so the filter goes out with its mask
    // already compiled.
    f.setFilterFN(TntEdFilterName->currentText());
    f.CurFilterModDateFrom = pickersValue(DTPModDateFrom, DTPModTimeFrom);
    f.CurFilterModDateTo = pickersValue(DTPModDateTo, DTPModTimeTo);
    f.CurFilterCreatDateFrom = pickersValue(DTPCreatDateFrom, DTPCreatTimeFrom);
    f.CurFilterCreatDateTo = pickersValue(DTPCreatDateTo, DTPCreatTimeTo);
    f.CurFilterLastAccDateFrom = pickersValue(DTPLastAccDateFrom, DTPLastAccTimeFrom);
    f.CurFilterLastAccDateTo = pickersValue(DTPLastAccDateTo, DTPLastAccTimeTo);
    quint32 bits = 0;
    if (TntChkReadOnly->isChecked())
        bits |= FILE_ATTRIBUTE_READONLY;
    if (TntChkHidden->isChecked())
        bits |= FILE_ATTRIBUTE_HIDDEN;
    if (TntChkSystem->isChecked())
        bits |= FILE_ATTRIBUTE_SYSTEM;
    if (TntChkArchive->isChecked())
        bits |= FILE_ATTRIBUTE_ARCHIVE;
    if (TntChkCompressed->isChecked())
        bits |= FILE_ATTRIBUTE_COMPRESSED;
    f.CurFilterAttributes = qint32(bits);
    return f;
}

void TfrmFilterSettings::RememberPattern()
{
    const QString pattern = TntEdFilterName->currentText();
    // Trimming serves this test only; the pattern is handed on as it was typed.
    if (pattern.trimmed().isEmpty())
        return;
    AddFilterStringMRU(pattern);
    // The surplus is cut from the end: of 41 patterns, the last one goes.
    while (FilterStringMRU.size() > FilterStringMRUMax)
        FilterStringMRU.removeLast();
    // clear() empties the edit field as well, and the refill would show the first entry, so the
    // saved pattern is put back afterwards.
    TntEdFilterName->clear();
    TntEdFilterName->addItems(FilterStringMRU);
    TntEdFilterName->setEditText(pattern);
}

// A dialog that really appears runs FormShow a second time from showEvent, so FormShow must stay
// fit to be repeated.
int TfrmFilterSettings::ShowModal()
{
    FormShow(); // also when a scripted runner stands in for the user and nothing is shown
    return runModalDialog(*this);
}

// Prepares the form also when it is shown by another way than ShowModal.
void TfrmFilterSettings::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Reads FilterUsage at this moment, so it must be set before the dialog opens; a later change does
// not reach the title until the next show.
void TfrmFilterSettings::FormShow()
{
    switch (FilterUsage) {
    case fuFilterList:
        setWindowTitle(qbText(QStringLiteral("QBFilterFilter")));
        break;
    case fuSelect:
        setWindowTitle(qbText(QStringLiteral("QBFilterSelect")));
        break;
    case fuDeselect:
        setWindowTitle(qbText(QStringLiteral("QBFilterDeselect")));
        break;
    }
    ApplyThemeToControlTree(this);
    TntEdFilterName->setFocus();
}

// Serves both the OK button and Enter in the mask field. The mask is checked only when the name
// part is on, because an unused mask has no effect on the filter.
void TfrmFilterSettings::btnOKClick()
{
    if (TntChkFileName->isChecked()) {
        // A matcher of its own tries the text out; the loaded filter does not change.
        const NameMaskMatcher mask(TntEdFilterName->currentText());
        if (!mask.isValid() || mask.isEmpty()) {
            TaskMessageDlg(qbText(QStringLiteral("QBMaskInvalidCaption")),
                           qbText(QStringLiteral("QBMaskInvalidTitle")), TCommonButtons{cbOK}, ticError);
            TntEdFilterName->setFocus();
            return; // the dialog stays open
        }
    }
    accept();
}

// Goes back to a plain "*.*" name filter. The pickers and attribute boxes keep their values behind
// the unchecked parts, so checking a part again brings them back.
void TfrmFilterSettings::btnClearClick()
{
    TntChkFileName->setChecked(true);
    TntEdFilterName->setEditText(QStringLiteral("*.*"));
    TntChkModDate->setChecked(false);
    TntChkCreatDate->setChecked(false);
    TntChkLastAccDate->setChecked(false);
    TntChkAttrs->setChecked(false);
}

void TfrmFilterSettings::btnHelpClick()
{
    const QUrl url(qbText(QStringLiteral("QBWebSiteDocFilter")));
    // The address is a catalogue text, so it is tested before the desktop opens it; with anything
    // but a valid http or https address the button does nothing.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void TfrmFilterSettings::TntChkFileNameClick()
{
    const bool on = TntChkFileName->isChecked();
    // The mask and its hint are switched one by one, as their panel is not kept in a field.
    TntEdFilterName->setEnabled(on);
    TntLabelHint->setEnabled(on);
}

void TfrmFilterSettings::TntChkModDateClick()
{
    // The pickers follow their panel and keep their values while it is disabled.
    pnlModDateTime->setEnabled(TntChkModDate->isChecked());
}

void TfrmFilterSettings::TntChkCreatDateClick()
{
    pnlCreatDate->setEnabled(TntChkCreatDate->isChecked());
}

void TfrmFilterSettings::TntChkLastAccDateClick()
{
    pnlLastAccDate->setEnabled(TntChkLastAccDate->isChecked());
}

void TfrmFilterSettings::TntChkAttrsClick()
{
    // Qt leaves a child that was disabled on its own disabled when its parent is enabled, so only
    // the read only, hidden and compressed boxes come back.
    pnlAttributes->setEnabled(TntChkAttrs->isChecked());
    // System and archive stay unusable whatever the part says.
    TntChkSystem->setEnabled(false);
    TntChkArchive->setEnabled(false);
}

} // namespace qb
