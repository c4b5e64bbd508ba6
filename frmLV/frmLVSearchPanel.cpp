// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel's controls, criteria and saved-search files.
#include "frmLV/frmLVSearchPanel.h"

#include "common/QuillbarrowSetting.h"
#include "common/RollPanel.h"
#include "common/OffGuiCall.h"
#include "common/SpTBXSkins.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace qb
{

namespace
{
// Pairs the catalogue keys that qbText looks up below with their English texts. The "%s" in
// QBListFindErrHexaCaption is a placeholder that BuildCriteria replaces with the phrase the user
// typed, so a translation must keep it. An "&" marks the letter that Qt uses as the button's
// keyboard shortcut.
const CatalogueTexts frmLVSearchPanelTexts{
    {"QBListFindNameLocation", "Name and location"},
    {"QBListFindDateTime", "Date and time"},
    {"QBListFindSizeAttr", "Size and attributes"},
    {"QBListFindMasks", "File name(s):"},
    {"QBListFindFolders", "Look in:"},
    {"QBListFindDepthUnlimited", "Unlimited depth"},
    {"QBListFindDepthOnlyCurrent", "Only selected folders"},
    {"QBListFindDepthCustom", "Choose depth"},
    {"QBListFindLookIntoArchives", "Look into supported archives"},
    {"QBListFindIgnoreReparse", "Ignore Reparse Points"},
    {"QBListFindContent", "Word or phrase in the file:"},
    {"QBListFindCaseSensitive", "Case sensitive"},
    {"QBListFindWholeWord", "Whole word only"},
    {"QBListFindDenyContent", "Do not contain above word/phrase"},
    {"QBListFindHexadecimal", "Above value is hexadecimal"},
    {"QBListFindIgnoreDates", "Ignore dates"},
    {"QBListFindLastWeek", "Within the last week"},
    {"QBListFindPastMonth", "Past month"},
    {"QBListFindPastYear", "Within the past year"},
    {"QBListFindSpecifyDate", "Specify date"},
    {"QBListFindModDate", "Modified"},
    {"QBListFindAccDate", "Last accessed"},
    {"QBListFindCreatDate", "Created"},
    {"QBListFindFrom", "from"},
    {"QBListFindTo", "to"},
    {"QBListFindIgnoreSize", "Ignore size"},
    {"QBListFindSizeBetween", "Size between:"},
    {"QBListFindResetAttrs", "Reset attributes"},
    {"QBUnitByte", "B"},
    {"QBUnitKB", "KB"},
    {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"},
    {"QBListFindSearch", "Search"},
    {"QBListFindExit", "&Exit"},
    {"QBListFindLoadSearch", "&Load search"},
    {"QBListFindSaveSearch", "S&ave search"},
    {"QBListFindErrHexaCaption", "%s is not a valid hexadecimal expression.\r\nHexadecimal expression can contain "
                                 "numbers from 0 to 9, letters from a to f and from A to F"},
    {"QBAttrArchive", "Archive"},
    {"QBAttrReadOnly", "Read-only"},
    {"QBAttrDirectory", "Directory"},
    {"QBAttrNormal", "Normal"},
    {"QBAttrSystem", "System"},
    {"QBAttrHidden", "Hidden"},
    {"QBAttrOffline", "Offline"},
    {"QBAttrVirtual", "Virtual"},
    {"QBAttrCompressed", "Compressed"},
    {"QBAttrEncrypted", "Encrypted"},
    {"QBAttrTemporary", "Temporary"},
    {"QBAttrNotContentIndexed", "Not content indexed"},
    {"QBAttrReparsePoint", "Reparse point"},
    {"QBAttrSparseFile", "Sparse file"},
    {"QBAttrDevice", "Device"},
};

// These section names are part of the saved-search file format, and SaveToIni and LoadFromIni
// share them. Renaming one makes existing files load with the defaults for that group, because a
// section that is not found reads as missing keys.
const QString SFiles = QStringLiteral("Criteria.Files");
const QString SContent = QStringLiteral("Criteria.Content");
const QString STime = QStringLiteral("Criteria.TimeStamp");
const QString SSize = QStringLiteral("Criteria.Size");
const QString SAttr = QStringLiteral("Criteria.Attributes");

// One attribute: its saved key, its box and its criterion; in the order the file lists them.
struct AttributeSlot {
    // Key name under Criteria.Attributes. It is stored in users' files, so its spelling must stay
    // as it is even where it differs from the member name, as "Readonly" does from chkReadOnly.
    const char *key;
    // Pointer to member rather than a pointer to the box itself: the table is static, while the
    // boxes exist separately in each panel.
    QCheckBox *TSearchPanel::*box;
    // The matching member of TAttributesCriteria, so that one loop in BuildCriteria can fill the
    // attribute criteria.
    TFileAttributeStatus TAttributesCriteria::*field;
    // State used by LoadFromIni when the key is missing or out of range, in the file's own coding:
    // 0 unchecked, 1 checked, 2 partially checked, which means the attribute is ignored.
    int loadDefault;
};
// BuildCriteria, saving, loading and attributeBoxes loop over this table. A new attribute needs a
// row here and another in the table inside buildSizeAttr, which creates the box; with a row here
// alone, the loops would use a box pointer that nothing has set. Hidden and System load as 0, so a
// file that lacks those keys leaves out hidden and system files.
const AttributeSlot attributeSlots[] = {
    {"Archive", &TSearchPanel::chkArchive, &TAttributesCriteria::Archive, 2},
    {"Readonly", &TSearchPanel::chkReadOnly, &TAttributesCriteria::Readonly, 2},
    {"Hidden", &TSearchPanel::chkHidden, &TAttributesCriteria::Hidden, 0},
    {"System", &TSearchPanel::chkSystem, &TAttributesCriteria::System, 0},
    {"Directory", &TSearchPanel::chkDirectory, &TAttributesCriteria::Directory, 2},
    {"Compressed", &TSearchPanel::chkCompressed, &TAttributesCriteria::Compressed, 2},
    {"Encrypted", &TSearchPanel::chkEncrypted, &TAttributesCriteria::Encrypted, 2},
    {"Offline", &TSearchPanel::chkOffline, &TAttributesCriteria::Offline, 2},
    {"ReparsePoint", &TSearchPanel::chkReparsePoint, &TAttributesCriteria::ReparsePoint, 2},
    {"SparseFile", &TSearchPanel::chkSparseFile, &TAttributesCriteria::SparseFile, 2},
    {"Temporary", &TSearchPanel::chkTemporary, &TAttributesCriteria::Temporary, 2},
    {"Device", &TSearchPanel::chkDevice, &TAttributesCriteria::Device, 2},
    {"Normal", &TSearchPanel::chkNormal, &TAttributesCriteria::Normal, 2},
    {"Virtual", &TSearchPanel::chkVirtual, &TAttributesCriteria::Virtual, 2},
    {"NotContentIndexed", &TSearchPanel::chkNotContentIndexed, &TAttributesCriteria::NotContentIndexed, 2},
};

// Translates the three states of an attribute box: checked requires the attribute, unchecked
// requires its absence, and partially checked means it does not matter.
TFileAttributeStatus statusOf(const QCheckBox *box)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return TFileAttributeStatus::fsSet;
    case Qt::Unchecked:
        return TFileAttributeStatus::fsUnset;
    default:
        return TFileAttributeStatus::fsIgnore;
    }
}

// Saved dates use the user's short date format with a four-digit year (a two-digit one would
// come back a century off), times the long time format.
QString dateFormat()
{
    // For example, "dd/MM/yy" becomes "dd/MM/yyyy". The test for "yyyy" comes first because
    // replacing "yy" in a format that already has four digits would double it to eight letters.
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// The long time format without its time zone, which would not read back.
QString timeFormat()
{
    // In Qt's format strings "t" stands for the time zone. The expression takes the neighbouring
    // spaces along with it, so "HH:mm:ss t" becomes "HH:mm:ss".
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return f.trimmed();
}

// Counterpart of readDate. Both go through dateFormat, so a change of format there affects writing
// and reading together.
QString writeDate(const QDate &d)
{
    return QLocale().toString(d, dateFormat());
}

// Counterpart of readTime, sharing timeFormat with it in the same way.
QString writeTime(const QTime &t)
{
    return QLocale().toString(t, timeFormat());
}

// Tries the four-digit format that writeDate uses, then the locale's plain short format. Text that
// fits neither, including an empty string from a missing key, gives today's date, so the caller
// gets a valid date in every case.
QDate readDate(const QString &text)
{
    QDate d = QLocale().toDate(text.trimmed(), dateFormat());
    if (!d.isValid())
        d = QLocale().toDate(text.trimmed(), QLocale::ShortFormat);
    return d.isValid() ? d : QDate::currentDate();
}

// Works like readDate: first the format writeTime uses, then the locale's short time format, and
// finally the current time when neither fits.
QTime readTime(const QString &text)
{
    QTime t = QLocale().toTime(text.trimmed(), timeFormat());
    if (!t.isValid())
        t = QLocale().toTime(text.trimmed(), QLocale::ShortFormat);
    return t.isValid() ? t : QTime::currentTime();
}

// Bytes per unit for an index of the unit boxes: 0 gives 1, 1 gives 1024, 2 gives 1048576 and 3
// gives 1073741824. The bound matters for a combo box with nothing selected, whose index -1 counts
// as bytes instead of producing a negative shift.
qint64 unitFactor(int unitIndex)
{
    return qint64(1) << (10 * qBound(0, unitIndex, 3));
}

// The caption is found through the catalogue key, while the name becomes the Qt object name. The
// parent matters beyond ownership: Qt makes radio buttons with the same parent exclude one
// another, so passing the roll panel forms one group per panel.
QRadioButton *radio(const char *name, const char *key, QWidget *parent)
{
    auto *r = new QRadioButton(qbText(QLatin1String(key)), parent);
    r->setObjectName(QLatin1String(name));
    return r;
}

// Makes an ordinary two-state box; buildSizeAttr turns the attribute boxes into three-state ones
// afterwards.
QCheckBox *check(const char *name, const char *key, QWidget *parent)
{
    auto *c = new QCheckBox(qbText(QLatin1String(key)), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Creates a panel that already has its grid layout. The build methods fetch that layout back with
// a static_cast to QGridLayout, so the type of layout installed here must not change without them.
TRollPanel *rollPanel(const char *name, const char *key, QWidget *parent)
{
    auto *rp = new TRollPanel(parent);
    rp->setObjectName(QLatin1String(name));
    rp->SetHeaderCaption(qbText(QLatin1String(key)));
    auto *grid = new QGridLayout(rp);
    // The top margin leaves room for the header, which is drawn inside the panel's own area;
    // without it the first row of controls would lie under the header.
    grid->setContentsMargins(6, rp->HeaderHeight() + 4, 6, 4);
    return rp;
}
} // namespace

// Builds the three roll panels and the button row, connects the signals and ends with a Reset, so
// a new panel starts with valid defaults. The order matters: the build methods create the controls
// that the layout, the signal loops and Reset then use. Afterwards the controls themselves hold
// the state of the search; BuildCriteria and SaveToIni read it from them, and Reset and
// LoadFromIni write it back.
TSearchPanel::TSearchPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    buildNameLocation();
    buildDateTime();
    buildSizeAttr();
    column->addWidget(rpSearchNameLocation);
    column->addWidget(rpSearchDateTime);
    column->addWidget(rpSearchSizeAttr);

    auto *buttons = new QHBoxLayout;
    // Adds the button to the row as soon as it is made, so the order of the calls is the order on
    // screen and the stretch between them pushes the load and save buttons to the right.
    const auto button = [this, buttons](const char *name, const char *key) {
        auto *b = new QPushButton(qbText(QLatin1String(key)), this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    btnSearch = button("btnSearch", "QBListFindSearch");
    btnExit = button("btnExit", "QBListFindExit");
    buttons->addStretch(1);
    btnLoadSearch = button("btnLoadSearch", "QBListFindLoadSearch");
    btnSaveSearch = button("btnSaveSearch", "QBListFindSaveSearch");
    column->addLayout(buttons);

    for (TRollPanel *rp : {rpSearchNameLocation, rpSearchDateTime, rpSearchSizeAttr})
        rp->OnHeaderClick = [this, rp] { SearchPanelHeaderClick(rp); };
    // Covers the depth, date and size choices alike, since one handler updates the enabled state
    // of everything that depends on them. findChildren sees just the buttons that exist at this
    // moment, so this has to follow the build methods.
    for (QRadioButton *r : findChildren<QRadioButton *>())
        connect(r, &QRadioButton::toggled, this, [this] { chkSearchDateClick(); });
    // The date boxes need the same handler because each one enables its own range of date and time
    // fields.
    for (QCheckBox *c : {TntChkModDate, TntChkLastAccDate, TntChkCreatDate})
        connect(c, &QCheckBox::toggled, this, [this] { chkSearchDateClick(); });
    connect(sbResetDefaultAttrs, &QToolButton::clicked, this, &TSearchPanel::sbResetDefaultAttrsClick);
    connect(edFolderListButton, &QToolButton::clicked, this, &TSearchPanel::addFolderRequested);
    applyHeaderColours();
    // Comes last because it sets nearly every control made above and relies on the connections.
    // With no masks and no folders given, it shows "*.*" and the home folder.
    Reset({}, nullptr);
}

// The headers are cream with dark text in the desktop's own look, and take the skin's button
// colours in a skin of colours.
void TSearchPanel::applyHeaderColours()
{
    for (TRollPanel *rp : {rpSearchNameLocation, rpSearchDateTime, rpSearchSizeAttr})
        rp->FollowSkin();
}

void TSearchPanel::buildNameLocation()
{
    // rollPanel has already given the panel a four-column use of its grid to fill: labels stand in
    // column 0, and the fields span the columns to the right.
    rpSearchNameLocation = rollPanel("rpSearchNameLocation", "QBListFindNameLocation", this);
    auto *grid = static_cast<QGridLayout *>(rpSearchNameLocation->layout());
    QWidget *p = rpSearchNameLocation;
    cboFileMasks = new QComboBox(p);
    cboFileMasks->setObjectName(QStringLiteral("cboFileMasks"));
    cboFileMasks->setEditable(true);
    grid->addWidget(new QLabel(qbText(QStringLiteral("QBListFindMasks")), p), 0, 0);
    grid->addWidget(cboFileMasks, 0, 1, 1, 3);
    edFolderList = new QLineEdit(p);
    edFolderList->setObjectName(QStringLiteral("edFolderList"));
    edFolderListButton = new QToolButton(p);
    edFolderListButton->setObjectName(QStringLiteral("edFolderListButton"));
    edFolderListButton->setText(QStringLiteral("..."));
    grid->addWidget(new QLabel(qbText(QStringLiteral("QBListFindFolders")), p), 1, 0);
    grid->addWidget(edFolderList, 1, 1, 1, 2);
    grid->addWidget(edFolderListButton, 1, 3);
    rbDepthUnlimited = radio("rbDepthUnlimited", "QBListFindDepthUnlimited", p);
    rbDepthOnlyCurrentDirs = radio("rbDepthOnlyCurrentDirs", "QBListFindDepthOnlyCurrent", p);
    rbDepthCustom = radio("rbDepthCustom", "QBListFindDepthCustom", p);
    seDepthCustom = new QSpinBox(p);
    seDepthCustom->setObjectName(QStringLiteral("seDepthCustom"));
    // LoadFromIni clamps a saved depth to this range, so changing the limits also changes what
    // older saved searches load as.
    seDepthCustom->setRange(1, 1000);
    // A nested layout does not become the parent of its widgets. The three depth buttons remain
    // children of the roll panel and so form one exclusive group.
    auto *depth = new QHBoxLayout;
    depth->addWidget(rbDepthUnlimited);
    depth->addWidget(rbDepthOnlyCurrentDirs);
    depth->addWidget(rbDepthCustom);
    depth->addWidget(seDepthCustom);
    depth->addStretch(1);
    grid->addLayout(depth, 2, 0, 1, 4);
    chkLookIntoSupportedArchives = check("chkLookIntoSupportedArchives", "QBListFindLookIntoArchives", p);
    chkIgnoreReparsePoints = check("chkIgnoreReparsePoints", "QBListFindIgnoreReparse", p);
    grid->addWidget(chkLookIntoSupportedArchives, 3, 0, 1, 2);
    grid->addWidget(chkIgnoreReparsePoints, 3, 2, 1, 2);
    cboFileContent = new QComboBox(p);
    cboFileContent->setObjectName(QStringLiteral("cboFileContent"));
    cboFileContent->setEditable(true);
    grid->addWidget(new QLabel(qbText(QStringLiteral("QBListFindContent")), p), 4, 0);
    grid->addWidget(cboFileContent, 4, 1, 1, 3);
    chkCaseSensitive = check("chkCaseSensitive", "QBListFindCaseSensitive", p);
    chkWholeWordOnly = check("chkWholeWordOnly", "QBListFindWholeWord", p);
    chkDenyContent = check("chkDenyContent", "QBListFindDenyContent", p);
    chkHexadecimal = check("chkHexadecimal", "QBListFindHexadecimal", p);
    grid->addWidget(chkCaseSensitive, 5, 0, 1, 2);
    grid->addWidget(chkWholeWordOnly, 5, 2, 1, 2);
    grid->addWidget(chkDenyContent, 6, 0, 1, 2);
    grid->addWidget(chkHexadecimal, 6, 2, 1, 2);
    grid->setColumnStretch(1, 1);
}

// Makes the check box and the from/to fields for one kind of date. The box stays outside
// row.panel, so disabling that single widget greys out the whole range while the box can still be
// clicked. The parent owns the widgets; the returned DateRow merely carries pointers to them.
TSearchPanel::DateRow TSearchPanel::makeDateRow(const char *boxName, const QString &caption, const char *prefix,
                                                QWidget *parent)
{
    DateRow row;
    row.box = new QCheckBox(caption, parent);
    row.box->setObjectName(QLatin1String(boxName));
    // A copy of the font is changed and set again, because font() gives read-only access.
    QFont bold = row.box->font();
    bold.setBold(true);
    row.box->setFont(bold);
    row.panel = new QWidget(parent);
    row.panel->setObjectName(QStringLiteral("pnl") + QLatin1String(prefix));
    auto *h = new QHBoxLayout(row.panel);
    h->setContentsMargins(0, 0, 0, 0);
    // Builds the object name from prefix and suffix, so "Mod" and "FromDate" give
    // "dtpModFromDate". Both helpers create their field inside row.panel, which must therefore
    // exist before they are called.
    const auto date = [&](const char *suffix) {
        auto *d = new QDateEdit(row.panel);
        d->setObjectName(QStringLiteral("dtp") + QLatin1String(prefix) + QLatin1String(suffix));
        d->setCalendarPopup(true);
        return d;
    };
    const auto time = [&](const char *suffix) {
        auto *t = new QTimeEdit(row.panel);
        t->setObjectName(QStringLiteral("dtp") + QLatin1String(prefix) + QLatin1String(suffix));
        // The display uses the same format as the saved files, so a time is shown in the form in
        // which it is written.
        t->setDisplayFormat(timeFormat());
        return t;
    };
    h->addWidget(new QLabel(qbText(QStringLiteral("QBListFindFrom")), row.panel));
    row.fromDate = date("FromDate");
    row.fromTime = time("FromTime");
    h->addWidget(row.fromDate);
    h->addWidget(row.fromTime);
    h->addWidget(new QLabel(qbText(QStringLiteral("QBListFindTo")), row.panel));
    row.toDate = date("ToDate");
    row.toTime = time("ToTime");
    h->addWidget(row.toDate);
    h->addWidget(row.toTime);
    h->addStretch(1);
    return row;
}

// Puts the five date choices in the first grid row and the three date rows below it. The choices
// share the roll panel as parent, which makes them one exclusive group.
void TSearchPanel::buildDateTime()
{
    rpSearchDateTime = rollPanel("rpSearchDateTime", "QBListFindDateTime", this);
    auto *grid = static_cast<QGridLayout *>(rpSearchDateTime->layout());
    QWidget *p = rpSearchDateTime;
    rbDontRememberDate = radio("rbDontRememberDate", "QBListFindIgnoreDates", p);
    rbWithinLastWeek = radio("rbWithinLastWeek", "QBListFindLastWeek", p);
    rbPastMonth = radio("rbPastMonth", "QBListFindPastMonth", p);
    rbWithinPastYear = radio("rbWithinPastYear", "QBListFindPastYear", p);
    rbSpecifyDate = radio("rbSpecifyDate", "QBListFindSpecifyDate", p);
    auto *choices = new QHBoxLayout;
    for (QRadioButton *r : {rbDontRememberDate, rbWithinLastWeek, rbPastMonth, rbWithinPastYear, rbSpecifyDate})
        choices->addWidget(r);
    choices->addStretch(1);
    grid->addLayout(choices, 0, 0, 1, 2);
    ModDate = makeDateRow("TntChkModDate", qbText(QStringLiteral("QBListFindModDate")), "Mod", p);
    AccDate = makeDateRow("TntChkLastAccDate", qbText(QStringLiteral("QBListFindAccDate")), "Acc", p);
    CreatDate = makeDateRow("TntChkCreatDate", qbText(QStringLiteral("QBListFindCreatDate")), "Creat", p);
    // Second names for the boxes inside the DateRow structures. They point to the same widgets, so
    // nothing has to be kept in step later.
    TntChkModDate = ModDate.box;
    TntChkLastAccDate = AccDate.box;
    TntChkCreatDate = CreatDate.box;
    int r = 1;
    // The box and its range share a grid row; r advances after the second of the two is placed,
    // giving rows 1 to 3.
    for (const DateRow *row : {&ModDate, &AccDate, &CreatDate}) {
        grid->addWidget(row->box, r, 0);
        grid->addWidget(row->panel, r++, 1);
    }
    grid->setColumnStretch(1, 1);
}

void TSearchPanel::buildSizeAttr()
{
    rpSearchSizeAttr = rollPanel("rpSearchSizeAttr", "QBListFindSizeAttr", this);
    auto *grid = static_cast<QGridLayout *>(rpSearchSizeAttr->layout());
    QWidget *p = rpSearchSizeAttr;
    rbSizeDontCare = radio("rbSizeDontCare", "QBListFindIgnoreSize", p);
    rbSizeBetween = radio("rbSizeBetween", "QBListFindSizeBetween", p);
    // A QDoubleSpinBox without decimals serves as a whole-number field that is not tied to the int
    // range of QSpinBox. Its value is still a double, which is why readers round it with llround.
    const auto number = [p](const char *name) {
        auto *s = new QDoubleSpinBox(p);
        s->setObjectName(QLatin1String(name));
        s->setDecimals(0);
        s->setRange(0, MaxSizeValue);
        s->setGroupSeparatorShown(true);
        return s;
    };
    const auto unit = [p](const char *name) {
        auto *c = new QComboBox(p);
        c->setObjectName(QLatin1String(name));
        // The position in this list is the index that unitFactor turns into a multiplier and that
        // the saved files store, so units must not be reordered or inserted in the middle.
        for (const char *key : {"QBUnitByte", "QBUnitKB", "QBUnitMB", "QBUnitGB"})
            c->addItem(qbText(QLatin1String(key)));
        return c;
    };
    seSizeNum1 = number("seSizeNum1");
    cbSizeUnit1 = unit("cbSizeUnit1");
    seSizeNum2 = number("seSizeNum2");
    cbSizeUnit2 = unit("cbSizeUnit2");
    auto *size = new QHBoxLayout;
    // The element type is spelled out because the list mixes several widget classes and the
    // compiler could not deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{rbSizeDontCare, rbSizeBetween, seSizeNum1, cbSizeUnit1,
                                                       seSizeNum2, cbSizeUnit2})
        size->addWidget(w);
    size->addStretch(1);
    grid->addLayout(size, 0, 0, 1, 5);
    // This table sets the order on screen, which differs from attributeSlots, the order in the
    // file. It is also where the chk members of the attributes receive their boxes.
    const struct {
        QCheckBox *TSearchPanel::*box;
        const char *name;
        const char *key;
    } boxes[] = {
        {&TSearchPanel::chkArchive, "chkArchive", "QBAttrArchive"},
        {&TSearchPanel::chkReadOnly, "chkReadOnly", "QBAttrReadOnly"},
        {&TSearchPanel::chkDirectory, "chkDirectory", "QBAttrDirectory"},
        {&TSearchPanel::chkNormal, "chkNormal", "QBAttrNormal"},
        {&TSearchPanel::chkSystem, "chkSystem", "QBAttrSystem"},
        {&TSearchPanel::chkHidden, "chkHidden", "QBAttrHidden"},
        {&TSearchPanel::chkOffline, "chkOffline", "QBAttrOffline"},
        {&TSearchPanel::chkVirtual, "chkVirtual", "QBAttrVirtual"},
        {&TSearchPanel::chkCompressed, "chkCompressed", "QBAttrCompressed"},
        {&TSearchPanel::chkEncrypted, "chkEncrypted", "QBAttrEncrypted"},
        {&TSearchPanel::chkTemporary, "chkTemporary", "QBAttrTemporary"},
        {&TSearchPanel::chkNotContentIndexed, "chkNotContentIndexed", "QBAttrNotContentIndexed"},
        {&TSearchPanel::chkReparsePoint, "chkReparsePoint", "QBAttrReparsePoint"},
        {&TSearchPanel::chkSparseFile, "chkSparseFile", "QBAttrSparseFile"},
        {&TSearchPanel::chkDevice, "chkDevice", "QBAttrDevice"},
    };
    int i = 0;
    for (const auto &b : boxes) {
        QCheckBox *c = check(b.name, b.key, p);
        // The third, partially checked state stands for "ignore this attribute", as statusOf reads
        // it.
        c->setTristate(true);
        this->*(b.box) = c;
        // Five boxes to a row, starting below the size row: number 7, Virtual, lands in row 2,
        // column 2. The fifteen boxes fill rows 1 to 3; a sixteenth would fall in row 4, where the
        // reset button sits.
        grid->addWidget(c, 1 + i / 5, i % 5);
        ++i;
    }
    sbResetDefaultAttrs = new QToolButton(p);
    sbResetDefaultAttrs->setObjectName(QStringLiteral("sbResetDefaultAttrs"));
    sbResetDefaultAttrs->setText(qbText(QStringLiteral("QBListFindResetAttrs")));
    grid->addWidget(sbResetDefaultAttrs, 4, 0, 1, 2);
}

QList<QCheckBox *> TSearchPanel::attributeBoxes() const
{
    // Gives the boxes in the order of attributeSlots. Valid once buildSizeAttr has run, since the
    // pointers are set there.
    QList<QCheckBox *> out;
    for (const AttributeSlot &slot : attributeSlots)
        out.append(this->*(slot.box));
    return out;
}

// ---- Resetting and enabling ----

void TSearchPanel::Reset(const QStringList &ItemMasks, const QStringList *BaseDir)
{
    // Puts the panel back to its defaults, with the given masks and starting folders; a null
    // BaseDir selects the home folder. The edit text is set after the history items, because
    // adding items to an empty combo box selects the first one and would overwrite the text.
    cboFileMasks->clear();
    cboFileMasks->addItems(FilterStringMRU);
    QString masks;
    // Ends each mask with a semicolon, so "*.txt" and "*.doc" become "*.txt;*.doc;". An empty list
    // leaves the string empty and brings in "*.*".
    for (const QString &m : ItemMasks)
        masks += m + u';';
    cboFileMasks->setEditText(masks.isEmpty() ? QStringLiteral("*.*") : masks);
    cboFileContent->clear();
    cboFileContent->addItems(ContentStringsMRU);
    cboFileContent->setEditText(QString());

    if (BaseDir) {
        // The starting points are shown as given; those that do not exist go when a worker has
        // looked (a folder on a mount that stopped answering stays listed, the panel free).
        const QStringList given = *BaseDir;
        // Quotation marks are dropped for display, and the entries are joined with semicolons into
        // the single folder field.
        QStringList shown;
        for (const QString &entry : given)
            shown.append(QString(entry).remove(u'"'));
        edFolderList->setText(shown.join(u';'));
        // The first function runs away from the GUI thread and touches no widget, just its own
        // copy of the list. The second gets its result and updates the field.
        runOffGui(
            this,
            [given] {
                QStringList existing;
                for (const QString &entry : given)
                    if (pathExists(entry))
                        existing.append(QString(entry).remove(u'"'));
                return existing;
            },
            [this, unchanged = edFolderList->text()](const QStringList &existing) {
                // The comparison uses the text as it stood when the check was started. If it
                // differs now, the late result is dropped rather than overwriting the newer entry.
                if (edFolderList->text() == unchanged) // neither the user nor a newer search changed it
                    edFolderList->setText(existing.join(u';'));
            });
    } else {
        edFolderList->setText(QDir::homePath());
    }

    rbDepthUnlimited->setChecked(true);
    seDepthCustom->setValue(1);
    for (QCheckBox *c : {chkCaseSensitive, chkWholeWordOnly, chkDenyContent, chkHexadecimal})
        c->setChecked(false);
    rbDontRememberDate->setChecked(true);
    // Date and time are read once, so the three rows start from identical values.
    const QDate today = QDate::currentDate();
    const QTime now = QTime::currentTime();
    for (DateRow *row : {&ModDate, &AccDate, &CreatDate}) {
        row->box->setChecked(false);
        row->fromDate->setDate(today);
        row->toDate->setDate(today);
        row->fromTime->setTime(now);
        row->toTime->setTime(now);
    }
    rbSizeDontCare->setChecked(true);
    seSizeNum1->setValue(0);
    seSizeNum2->setValue(0);
    cbSizeUnit1->setCurrentIndex(0);
    cbSizeUnit2->setCurrentIndex(0);
    // Shares the button's handler, so a reset of the panel and the reset button give the same
    // attribute defaults.
    sbResetDefaultAttrsClick();

    // Rolling is done without animation while the panel is being set up and is switched on again
    // afterwards, leaving the name and location panel open and the other two closed.
    for (TRollPanel *rp : {rpSearchNameLocation, rpSearchDateTime, rpSearchSizeAttr})
        rp->RollAnimation = false;
    rpSearchDateTime->SetRollState(rsCollapsed);
    rpSearchSizeAttr->SetRollState(rsCollapsed);
    rpSearchNameLocation->SetRollState(rsExpanded);
    for (TRollPanel *rp : {rpSearchNameLocation, rpSearchDateTime, rpSearchSizeAttr})
        rp->RollAnimation = true;
    // Called explicitly because setChecked emits no signal when the state is unchanged, and the
    // enabled states must be right in that case too.
    chkSearchDateClick();
}

// Brings the enabled state of dependent controls into line with the choices, not just for dates:
// the depth field follows "Choose depth", and the size fields follow "Size between". Leaving
// "Specify date" also unchecks the three date boxes. That fires their toggled signal and enters
// this method again, but the nesting ends because a box that is already unchecked emits nothing.
void TSearchPanel::chkSearchDateClick()
{
    seDepthCustom->setEnabled(rbDepthCustom->isChecked());
    const bool specify = rbSpecifyDate->isChecked();
    for (DateRow *row : {&ModDate, &AccDate, &CreatDate}) {
        row->box->setEnabled(specify);
        if (!specify)
            row->box->setChecked(false);
        // Read after the box may have been unchecked above, so the range is disabled together with
        // it.
        row->panel->setEnabled(row->box->isChecked());
    }
    const bool between = rbSizeBetween->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{seSizeNum1, cbSizeUnit1, seSizeNum2, cbSizeUnit2})
        w->setEnabled(between);
}

void TSearchPanel::sbResetDefaultAttrsClick()
{
    // Partially checked means ignored, so the attributes place no condition on the search unless
    // the next step narrows it.
    for (QCheckBox *c : attributeBoxes())
        c->setCheckState(Qt::PartiallyChecked);
    // Unchecked requires the attribute to be absent, so with ShowSystemAndHidden off, hidden and
    // system files are left out by default.
    if (!ShowSystemAndHidden) {
        chkHidden->setCheckState(Qt::Unchecked);
        chkSystem->setCheckState(Qt::Unchecked);
    }
}

void TSearchPanel::SearchPanelHeaderClick(TRollPanel *Sender)
{
    // Reacts to a panel that is open and does nothing for one that is closed, so closing the open
    // panel leaves all three closed. A null Sender is ignored.
    if (!Sender || Sender->RollState() != rsExpanded)
        return;
    for (TRollPanel *rp : {rpSearchNameLocation, rpSearchDateTime, rpSearchSizeAttr})
        if (rp != Sender)
            rp->SetRollState(rsCollapsed);
    // The first control of the opened panel takes the focus.
    const QList<QWidget *> controls = Sender->findChildren<QWidget *>();
    // Labels are passed over because they do not accept tab focus, disabled fields because they
    // cannot take it. The header's own button is excluded so that the focus reaches a real search
    // control.
    for (QWidget *w : controls)
        if (w->focusPolicy() & Qt::TabFocus && w->isEnabled() && w != Sender->PanelButton()) {
            w->setFocus();
            break;
        }
}

// ---- Criteria ----

bool TSearchPanel::ParseHexPhrase(const QString &Text, QByteArray &Bytes)
{
    // Whitespace may stand anywhere, so "4D 5a" is read as "4D5a" and yields the two bytes 4D and
    // 5A. Empty text and an odd number of digits, such as "ABC", are refused. Bytes is written
    // just on success.
    QString digits = Text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return false;
    for (QChar c : digits)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 127)
            return false;
    // QByteArray::fromHex skips characters that are not hexadecimal digits instead of failing, so
    // the text has to be checked before this call.
    Bytes = QByteArray::fromHex(digits.toLatin1());
    return true;
}

bool TSearchPanel::BuildCriteria(TSearchCriteria &Criteria, QString *ErrorText) const
{
    // Starts from default criteria, so whatever the panel leaves unset has its default value and
    // nothing survives from an earlier search. The one failure is an invalid hexadecimal phrase;
    // the method then returns false with Criteria partly filled, and the caller must not use it.
    Criteria = TSearchCriteria();
    TFileCriteria &files = Criteria.Files;
    files.FileName = cboFileMasks->currentText();
    files.Location = edFolderList->text();
    files.Subfolders = !rbDepthOnlyCurrentDirs->isChecked();
    files.MinLevel = 0;
    // Here 0 stands both for unlimited depth and for the selected folders alone; Subfolders tells
    // them apart. A custom depth of 3 gives Subfolders true and MaxLevel 3. Saved files use a
    // different coding, where 1 means the selected folders alone.
    files.MaxLevel = rbDepthUnlimited->isChecked() ? 0 : rbDepthCustom->isChecked() ? seDepthCustom->value() : 0;

    const QString content = cboFileContent->currentText();
    // An empty phrase skips the hexadecimal check, which would refuse it, so a search by name
    // still works with the box checked.
    if (chkHexadecimal->isChecked() && !content.isEmpty()) {
        QByteArray bytes;
        if (!ParseHexPhrase(content, bytes)) {
            // ErrorText is optional; a caller that passes null learns of the failure from the
            // return value alone.
            if (ErrorText)
                *ErrorText = qbText(QStringLiteral("QBListFindErrHexaCaption")).replace(QLatin1String("%s"), content);
            return false;
        }
        Criteria.Content.Phrase = bytes;
        Criteria.Content.PhraseIsText = false;
    } else {
        // Text is passed on as UTF-8 bytes, and PhraseIsText keeps its default.
        Criteria.Content.Phrase = content.toUtf8();
    }
    Criteria.Content.CaseSensitive = chkCaseSensitive->isChecked();
    Criteria.Content.WholeWord = chkWholeWordOnly->isChecked();
    Criteria.Content.Negate = chkDenyContent->isChecked();

    TDateTimeCriteria &t = Criteria.TimeStamp;
    // The relative choices count from midnight, not from the current time. On 15 March at 14:00,
    // "Within the last week" therefore starts at 8 March 00:00. They set ModifiedAfter and leave
    // the other bounds at their defaults.
    const QDateTime startOfToday(QDate::currentDate(), QTime(0, 0));
    if (rbWithinLastWeek->isChecked())
        t.ModifiedAfter = startOfToday.addDays(-7);
    else if (rbPastMonth->isChecked())
        t.ModifiedAfter = startOfToday.addMonths(-1);
    else if (rbWithinPastYear->isChecked())
        t.ModifiedAfter = startOfToday.addDays(-365);
    else if (rbSpecifyDate->isChecked()) {
        // Joins the separate date and time fields into one moment per bound. A row that is not
        // checked leaves its bounds at their defaults and so adds no condition.
        const auto range = [](const DateRow &row, QDateTime &after, QDateTime &before) {
            if (!row.box->isChecked())
                return;
            after = QDateTime(row.fromDate->date(), row.fromTime->time());
            before = QDateTime(row.toDate->date(), row.toTime->time());
        };
        range(ModDate, t.ModifiedAfter, t.ModifiedBefore);
        range(AccDate, t.AccessedAfter, t.AccessedBefore);
        range(CreatDate, t.CreatedAfter, t.CreatedBefore);
    }

    if (rbSizeBetween->isChecked()) {
        // Number times unit gives bytes: 2 with KB selected becomes 2048. With "Ignore size" this
        // block is skipped, and Size keeps its defaults.
        Criteria.Size.Min = qint64(std::llround(seSizeNum1->value())) * unitFactor(cbSizeUnit1->currentIndex());
        Criteria.Size.Max = qint64(std::llround(seSizeNum2->value())) * unitFactor(cbSizeUnit2->currentIndex());
    }

    // Must run before the Directory override that follows, since it would otherwise replace the
    // forced value with the state of the box.
    for (const AttributeSlot &slot : attributeSlots)
        Criteria.Attributes.*(slot.field) = statusOf(this->*(slot.box));
    // A content search looks at files only.
    if (!Criteria.Content.Phrase.isEmpty())
        Criteria.Attributes.Directory = TFileAttributeStatus::fsUnset;
    return true;
}

// ---- Saved searches ----

void TSearchPanel::SaveToIni(IniDocument &Ini) const
{
    // Clears the five sections first because some keys are written conditionally. Without this, a
    // "Type" of "week" from an earlier save would remain after the user chose "Ignore dates".
    // Other sections of the file are left alone. The contents of the controls are stored, not the
    // built criteria, so a hexadecimal phrase is saved as typed and without a check.
    for (const QString &s : {SFiles, SContent, STime, SSize, SAttr})
        Ini.eraseSection(s);
    Ini.writeString(SFiles, QStringLiteral("Filename"), cboFileMasks->currentText());
    Ini.writeString(SFiles, QStringLiteral("Location"), edFolderList->text());
    // File coding of the depth: 0 is unlimited, 1 is the selected folders alone, and otherwise the
    // number is the custom depth. LoadFromIni decodes it the same way.
    Ini.writeInteger(SFiles, QStringLiteral("MaxLevel"),
                     rbDepthUnlimited->isChecked()         ? 0
                     : rbDepthOnlyCurrentDirs->isChecked() ? 1
                                                           : seDepthCustom->value());

    Ini.writeString(SContent, QStringLiteral("Phrase"), cboFileContent->currentText());
    Ini.writeBool(SContent, QStringLiteral("Options.CaseSensitive"), chkCaseSensitive->isChecked());
    Ini.writeBool(SContent, QStringLiteral("Options.WholeWord"), chkWholeWordOnly->isChecked());
    Ini.writeBool(SContent, QStringLiteral("Options.Negate"), chkDenyContent->isChecked());
    // Without it a saved hexadecimal search would come back as a text search.
    Ini.writeBool(SContent, QStringLiteral("Options.Hexadecimal"), chkHexadecimal->isChecked());

    // Under "Ignore dates" nothing is written: loading then selects "Specify date" with no box
    // checked, which searches without dates.
    if (rbWithinLastWeek->isChecked())
        Ini.writeString(STime, QStringLiteral("Type"), QStringLiteral("week"));
    else if (rbPastMonth->isChecked())
        Ini.writeString(STime, QStringLiteral("Type"), QStringLiteral("month"));
    else if (rbWithinPastYear->isChecked())
        Ini.writeString(STime, QStringLiteral("Type"), QStringLiteral("year"));
    else if (rbSpecifyDate->isChecked()) {
        // "Specify date" writes no "Type"; LoadFromIni recognises it by the absence of that key. A
        // checked row stores its flag and four values under its prefix, for example "Mod" with
        // "ModifiedAfterD", "ModifiedAfterT", "ModifiedBeforeD" and "ModifiedBeforeT".
        const auto row = [&Ini](const DateRow &r, const char *flag, const char *prefix) {
            if (!r.box->isChecked())
                return;
            const QString p = QLatin1String(prefix);
            Ini.writeBool(STime, QLatin1String(flag), true);
            Ini.writeString(STime, p + QStringLiteral("AfterD"), writeDate(r.fromDate->date()));
            Ini.writeString(STime, p + QStringLiteral("AfterT"), writeTime(r.fromTime->time()));
            Ini.writeString(STime, p + QStringLiteral("BeforeD"), writeDate(r.toDate->date()));
            Ini.writeString(STime, p + QStringLiteral("BeforeT"), writeTime(r.toTime->time()));
        };
        row(ModDate, "Mod", "Modified");
        row(AccDate, "Acc", "Accessed");
        row(CreatDate, "Creat", "Created");
    }

    const bool dontCare = rbSizeDontCare->isChecked();
    Ini.writeBool(SSize, QStringLiteral("DontCare"), dontCare);
    // Number and unit are stored separately instead of as bytes, so 2 KB comes back as 2 with KB
    // selected rather than as 2048 bytes.
    if (!dontCare) {
        Ini.writeInteger(SSize, QStringLiteral("Min"), std::llround(seSizeNum1->value()));
        Ini.writeInteger(SSize, QStringLiteral("MinUnit"), cbSizeUnit1->currentIndex());
        Ini.writeInteger(SSize, QStringLiteral("Max"), std::llround(seSizeNum2->value()));
        Ini.writeInteger(SSize, QStringLiteral("MaxUnit"), cbSizeUnit2->currentIndex());
    }

    for (const AttributeSlot &slot : attributeSlots) {
        // The file uses 0, 1 and 2 for unchecked, checked and ignored. These are not Qt's own
        // values, where partially checked is 1 and checked is 2, so a plain cast would swap the
        // two.
        const Qt::CheckState state = (this->*(slot.box))->checkState();
        Ini.writeInteger(SAttr, QLatin1String(slot.key),
                         state == Qt::Unchecked ? 0 : state == Qt::Checked ? 1 : 2);
    }
}

void TSearchPanel::LoadFromIni(const IniDocument &Ini)
{
    // Reads what SaveToIni wrote and puts it into the controls, with a default for keys that are
    // missing. Nothing is searched here; the criteria are built later from the controls.
    cboFileMasks->setEditText(Ini.readString(SFiles, QStringLiteral("Filename")));
    edFolderList->setText(Ini.readString(SFiles, QStringLiteral("Location")));
    const int maxLevel = Ini.readInteger(SFiles, QStringLiteral("MaxLevel"), 0);
    if (maxLevel == 0)
        rbDepthUnlimited->setChecked(true);
    else if (maxLevel == 1)
        rbDepthOnlyCurrentDirs->setChecked(true);
    else {
        rbDepthCustom->setChecked(true);
        // Reached for depths other than 0 and 1. The value is held within the limits of the field:
        // 5000 becomes 1000, and a negative number becomes 1.
        seDepthCustom->setValue(qBound(seDepthCustom->minimum(), maxLevel, seDepthCustom->maximum()));
    }

    cboFileContent->setEditText(Ini.readString(SContent, QStringLiteral("Phrase")));
    chkCaseSensitive->setChecked(Ini.readBool(SContent, QStringLiteral("Options.CaseSensitive"), false));
    chkWholeWordOnly->setChecked(Ini.readBool(SContent, QStringLiteral("Options.WholeWord"), false));
    chkDenyContent->setChecked(Ini.readBool(SContent, QStringLiteral("Options.Negate"), false));
    chkHexadecimal->setChecked(Ini.readBool(SContent, QStringLiteral("Options.Hexadecimal"), false));

    // The radio button has to be chosen before the rows are filled. Checking a date box calls
    // chkSearchDateClick, which would uncheck it again at once if "Specify date" were not
    // selected. A missing or unknown type selects "Specify date".
    const QString type = Ini.readString(STime, QStringLiteral("Type"));
    if (type == QLatin1String("week"))
        rbWithinLastWeek->setChecked(true);
    else if (type == QLatin1String("month"))
        rbPastMonth->setChecked(true);
    else if (type == QLatin1String("year"))
        rbWithinPastYear->setChecked(true);
    else
        rbSpecifyDate->setChecked(true);
    chkSearchDateClick();
    const auto row = [&Ini](DateRow &r, const char *flag, const char *prefix) {
        if (!Ini.readBool(STime, QLatin1String(flag), false))
            return;
        const QString p = QLatin1String(prefix);
        r.box->setChecked(true);
        // Damaged or missing values do not stop the loading: readDate and readTime fall back to
        // the current date and time.
        r.fromDate->setDate(readDate(Ini.readString(STime, p + QStringLiteral("AfterD"))));
        r.fromTime->setTime(readTime(Ini.readString(STime, p + QStringLiteral("AfterT"))));
        r.toDate->setDate(readDate(Ini.readString(STime, p + QStringLiteral("BeforeD"))));
        r.toTime->setTime(readTime(Ini.readString(STime, p + QStringLiteral("BeforeT"))));
    };
    if (rbSpecifyDate->isChecked()) {
        row(ModDate, "Mod", "Modified");
        row(AccDate, "Acc", "Accessed");
        row(CreatDate, "Creat", "Created");
    }

    // Defaults to true, so a file without a size section loads as a search that ignores size.
    if (Ini.readBool(SSize, QStringLiteral("DontCare"), true)) {
        rbSizeDontCare->setChecked(true);
    } else {
        rbSizeBetween->setChecked(true);
        // Reads 64 bits and clamps to the range of the field, so a negative number in the file
        // loads as 0.
        const auto value = [&Ini](const char *key) {
            const qint64 v = Ini.readInt64(SSize, QLatin1String(key), 0);
            return double(qBound<qint64>(0, v, qint64(MaxSizeValue)));
        };
        // A missing or unknown unit gives -1, which leaves the combo box without a selection;
        // unitFactor then treats the number as bytes.
        const auto unit = [&Ini](const char *key) {
            const int u = Ini.readInteger(SSize, QLatin1String(key), -1);
            return u >= 0 && u <= 3 ? u : -1;
        };
        seSizeNum1->setValue(value("Min"));
        cbSizeUnit1->setCurrentIndex(unit("MinUnit"));
        seSizeNum2->setValue(value("Max"));
        cbSizeUnit2->setCurrentIndex(unit("MaxUnit"));
    }

    for (const AttributeSlot &slot : attributeSlots) {
        // A value outside 0 to 2 is treated like a missing key: 7 for Archive gives its default 2,
        // shown as partially checked. The defaults come from the table, not from
        // ShowSystemAndHidden as they do in sbResetDefaultAttrsClick.
        const int v = Ini.readInteger(SAttr, QLatin1String(slot.key), slot.loadDefault);
        const int state = v >= 0 && v <= 2 ? v : slot.loadDefault;
        (this->*(slot.box))->setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
    }
    // Settles the enabled states once more, now that the date boxes and the size choice have their
    // loaded values, even if none of them changed and sent a signal.
    chkSearchDateClick();
}

} // namespace qb
