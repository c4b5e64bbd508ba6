// SPDX-License-Identifier: GPL-3.0-or-later
// The text compare frame.
#include "frmDiff/frmDiffText.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "frmDiff/DiffPathInput.h"
#include "frmDiff/DiffRowsView.h"
#include "frmDiff/HashUnit.h"
#include "platform/ContentFile.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace qb {

namespace {
// The "No file loaded" placeholder: it keeps the size of its text when the window's font or skin
// reaches it after it was made, so that it is never cut.
class DiffNoFileLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // The label lies on a view's viewport without a layout, so nothing else would resize it when
    // its font or style changes.
    void changeEvent(QEvent *event) override
    {
        // The base class goes first, so that adjustSize() measures the label with the new font
        // already taken in.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            adjustSize();
    }
};
} // namespace

// The keys are the ones handed to qbText() in the code below. Where a text holds %s, fmt() puts
// the file name in the first place and the read error, if there is one, in the second.
static const CatalogueTexts frmDiffTextTexts{
    {"QBDiffNoFileLoaded", "No file loaded"},
    {"QBDiffSamePath", "The two paths are identical"},
    {"QBDiffModified", "Modified:"},
    {"QBDiffRightOnly", "Right only:"},
    {"QBDiffLeftOnly", "Left only:"},
    {"QBDiffNoDiffInFiles", "There is no difference between the two files"},
    {"QBViewConfirmFileChanged", "File has changed. Do you want to reload it?"},
    {"QBDiffSelectLeftFile", "Select file A (left)"},
    {"QBDiffSelectRightFile", "Select file B (right)"},
    {"QBDiffBinaryFile", "The file seems to be binary; it is compared as text:\r\n%s"},
    {"QBDiffReadError", "The file cannot be read:\r\n%s\r\n%s"},
    {"QBDiffEOLUnknown", "EOL Type: Unknown"},
    {"QBDiffEOLDos", "EOL Type: Windows (0D0A / CRLF)"},
    {"QBDiffEOLUnix", "EOL Type: Unix (0A / LF)"},
    {"QBDiffEOLMac", "EOL Type: Macintosh (0D / CR)"},
    {"QBDiffEOLMixed", "EOL Type: MIXED"},
    {"QBDiffCPAnsi", "Codepage Type: ANSI"},
    {"QBDiffCPUnicodeLE", "Codepage Type: Unicode (LE)"},
    {"QBDiffCPUnicodeBE", "Codepage Type: Unicode (BE)"},
    {"QBDiffCPUtf8", "Codepage Type: UTF8"},
};

namespace {

// Lines longer than this are shown cut and marked as a whole instead of character by
// character: a character diff of two multi-megabyte lines would hold the window for minutes.
constexpr qsizetype MaxMarkedLineLength = 20000;
// This counts characters of the file's line before tabs are expanded, so the shown text can be
// longer. The row text, the in-line marks and the column width all use this same limit; if one of
// them differed, marks could lie past the end of the text or the column would not fit it.
constexpr qsizetype MaxShownLineLength = 20000;
// Tabs are shown as blanks up to the next multiple of this many columns, as terminals and
// diff tools show them: the painter alone would draw a tab one blank wide, while the font's
// measures give it a width of its own, so marks after a tab would lie beside their characters.
constexpr qsizetype TabColumns = 8;

// The line as shown: tabs expanded. `shownAt`, when given, receives for every character index i
// (and the line's end) the index in the shown text where that character starts.
QString shownLine(QStringView line, std::vector<qsizetype> *shownAt = nullptr)
{
    // The caller's vector may hold the offsets of an earlier line; it is filled from scratch.
    if (shownAt)
        shownAt->clear();
    // The short way out serves a line without tabs, but not a caller that wants offsets: those
    // have to be filled even when each character starts at its own index.
    if (!line.contains(u'\t') && !shownAt)
        return line.toString();
    QString out;
    out.reserve(line.size());
    for (QChar c : line) {
        if (shownAt)
            shownAt->push_back(out.size());
        // The fill depends on the column reached so far. For "ab", tab, "c" the tab comes at
        // column 2 and gives 8 - 2 % 8 = 6 blanks, so c starts at 8 and the offsets are 0, 1, 2,
        // 8, 9. A tab already on a multiple of 8 gives 8 blanks, never none.
        if (c == u'\t')
            out.append(QString(TabColumns - out.size() % TabColumns, u' '));
        else
            out.append(c);
    }
    // The extra entry for the line's end lets a caller measure a run that reaches the last
    // character without a special case.
    if (shownAt)
        shownAt->push_back(out.size());
    return out;
}

QString fmt(const QString &format, const QString &a, const QString &b = {})
{
    QString s = format;
    s.replace(s.indexOf(QLatin1String("%s")), 2, a);
    const qsizetype second = s.indexOf(QLatin1String("%s"));
    if (second >= 0)
        s.replace(second, 2, b);
    return s;
}

// Picks white or black by the plain sum of the three channels, which goes up to 765. A background
// of 255, 187, 187 sums to 629 and gets black text; 128, 128, 128 sums to exactly 384 and still
// gets white.
QColor textOn(const QColor &background)
{
    return background.red() + background.green() + background.blue() <= 384 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

// The lowest byte is red and the third is blue, the reverse of the usual RRGGBB order. 14540287 is
// hex DDDDFF, which gives red 255, green 221, blue 221.
QColor colorFromTColor(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The rows of one text view or line-number column: the file's lines, or the comparison's records.
class DiffTextModel : public QAbstractListModel
{
public:
    // Four of these exist, a text model and a number model for each side. They copy nothing: rows
    // are read from the frame on demand, so whoever changes the lines, the records or m_hasResult
    // has to call reset() afterwards.
    DiffTextModel(TFrameDiffTxt *frame, int side, bool numbers)
        : QAbstractListModel(frame), m_frame(frame), m_side(side), m_numbers(numbers)
    {
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    // Without a result the rows are the lines of this side's own file, so the two sides may differ
    // in length. With a result both sides have one row per record and line up.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A list has no children, and a valid parent would ask for the children of a row.
        if (parent.isValid())
            return 0;
        const int rows = m_frame->m_hasResult ? m_frame->Diff->Count() : int(lines().count());
        // Five spare rows let the number column scroll at least as far as the text beside it;
        // text() leaves them empty.
        return m_numbers ? rows + 5 : rows;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        switch (role) {
        case Qt::DisplayRole:
            return text(row);
        case Qt::BackgroundRole:
            return background(row);
        case Qt::ForegroundRole:
            return foreground(row);
        default:
            return {};
        }
    }
    // Gives ckNone for rows outside the records, so the spare rows of the number column and a view
    // without a result are coloured as unchanged.
    TChangeKind kind(int row) const
    {
        if (!m_frame->m_hasResult || row < 0 || row >= m_frame->Diff->Count())
            return ckNone;
        return m_frame->Diff->compareList()[size_t(row)].Kind;
    }
    // The kind that leaves this side without a line.
    TChangeKind missingKind() const { return m_side == 1 ? ckAdd : ckDelete; }
    // The kind whose line exists on this side alone: a deletion on the left, an addition on the
    // right.
    TChangeKind ownKind() const { return m_side == 1 ? ckDelete : ckAdd; }

private:
    const TextFileLines &lines() const { return m_side == 1 ? m_frame->m_side1 : m_frame->m_side2; }
    QString text(int row) const
    {
        qsizetype line = row;
        if (m_frame->m_hasResult) {
            if (row >= m_frame->Diff->Count())
                return {};
            const TCompareRec &r = m_frame->Diff->compareList()[size_t(row)];
            // This side has no line for such a record, so its index must not be used; the row
            // stays blank and background() hatches it.
            if (r.Kind == missingKind())
                return {};
            line = m_side == 1 ? r.oldIndex1 : r.oldIndex2;
        }
        if (line < 0 || line >= lines().count())
            return {};
        if (m_numbers)
            return QString::number(line + 1);
        // The line is cut before its tabs are expanded, in the same order as in
        // MarkupModifiedLine(), so that marks and characters agree.
        return shownLine(QStringView(lines().line(line)).left(MaxShownLineLength));
    }
    QVariant background(int row) const
    {
        const TChangeKind k = kind(row);
        const TFrameDiffTxt &f = *m_frame;
        if (k == ckModify)
            return QBrush(f.FClrModif);
        if (k == ownKind())
            return QBrush(m_side == 1 ? f.FClrDel : f.FClrAdd);
        if (k == missingKind()) {
            if (m_side == 1)
                return QBrush(m_numbers ? QApplication::palette().color(QPalette::Dark) : QColor(Qt::gray),
                              Qt::BDiagPattern);
            return QBrush(m_numbers ? QColor(Qt::red) : f.FThemeColors.Text, Qt::BDiagPattern);
        }
        return QBrush(m_numbers ? f.FThemeColors.FocusedBackGround : f.FThemeColors.BackGround);
    }
    // On changed rows the text colour follows from the change colour and not from the theme, so
    // that it stays legible whichever colours are set.
    QVariant foreground(int row) const
    {
        const TChangeKind k = kind(row);
        const TFrameDiffTxt &f = *m_frame;
        if (k == ckModify)
            return QBrush(textOn(f.FClrModif));
        if (k == ownKind())
            return QBrush(textOn(m_side == 1 ? f.FClrDel : f.FClrAdd));
        return QBrush(m_numbers ? f.FThemeColors.FocusedText : f.FThemeColors.Text);
    }

    TFrameDiffTxt *m_frame;
    int m_side;
    bool m_numbers;
};

namespace {

// Runs an action when the watched widget is clicked with the left button.
class ClickFilter : public QObject
{
public:
    // The filter becomes a child of the widget it watches and goes away with it, so callers create
    // it with new and keep no pointer.
    ClickFilter(QWidget *watched, std::function<void()> clicked) : QObject(watched), m_clicked(std::move(clicked))
    {
        watched->installEventFilter(this);
    }

protected:
    // Acts on the release of the button and then swallows that event; other events pass on to the
    // widget.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_clicked();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_clicked;
};

// Reports a widget gaining (true) or losing (false) the keyboard focus.
class FocusWatcher : public QObject
{
public:
    // Owned by the watched widget, like ClickFilter.
    FocusWatcher(QWidget *watched, std::function<void(bool)> changed) : QObject(watched), m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_changed(event->type() == QEvent::FocusIn);
        // The event is only observed: the view still has to handle its own focus change.
        return false;
    }

private:
    std::function<void(bool)> m_changed;
};

// Paints a text row: background, the in-line marks of a modified row, then the text.
class DiffTextDelegate : public QStyledItemDelegate
{
public:
    DiffTextDelegate(TFrameDiffTxt *frame, int side) : QStyledItemDelegate(frame), m_frame(frame), m_side(side) {}
    // The order of painting matters, since each layer covers the one before: row background, then
    // selection or marks, then the text on top.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        const QRect r = option.rect;
        p->fillRect(r, index.data(Qt::BackgroundRole).value<QBrush>());
        const bool selected = option.state & QStyle::State_Selected;
        const TDiffThemeColors &theme = m_frame->themeColors();
        const QColor selectedBackground =
            theme.SelectedBackground.isValid() ? theme.SelectedBackground : option.palette.color(QPalette::Highlight);
        // A selected row is drawn without its marks, which would otherwise cover the selection
        // colour. Asking for the marks of an unselected row is also what triggers the character
        // comparison of a modified line, the first time the row is painted.
        if (selected)
            p->fillRect(r, selectedBackground);
        else
            for (const TLeftRightRec &m : m_frame->markup(m_side, index.row()))
                p->fillRect(QRect(r.left() + m.Left, r.top(), m.Right - m.Left, r.height()), m_frame->ColorDeleted());
        p->setPen(selected ? readableTextOn(selectedBackground, theme.SelectedText)
                           : index.data(Qt::ForegroundRole).value<QBrush>().color());
        p->setFont(option.font);
        // The 3 pixels on the left are the same offset as x0 in MarkupModifiedLine(); changing one
        // without the other would shift the marks against their characters.
        p->drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }

private:
    TFrameDiffTxt *m_frame;
    int m_side;
};

// Settings shared by the text views and the number columns. Eliding is off because a long line is
// to be reached by scrolling sideways, not shortened with dots.
DiffRowsView *makeView(QWidget *parent, const char *name)
{
    auto *v = new DiffRowsView(parent);
    v->setObjectName(QLatin1String(name));
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setTextElideMode(Qt::ElideNone);
    return v;
}

} // namespace

// The overview bar: every change of the comparison as a line at its relative height.
class DiffSummaryBar : public QWidget
{
public:
    explicit DiffSummaryBar(TFrameDiffTxt *frame) : QWidget(frame), m_frame(frame)
    {
        setObjectName(QStringLiteral("pbDiffSummary"));
        setFixedWidth(16);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The image is as tall as the screen and is scaled to the bar here, so resizing the window
        // needs no new drawing. Without a comparison it is null and the bar stays plain.
        if (!m_frame->FDiffSumBMP.isNull())
            p.drawImage(rect(), m_frame->FDiffSumBMP);
        else
            p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(m_frame->FThemeColors.Text);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent *e) override { jump(e); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Mouse tracking is on, so moves arrive without a button pressed as well; the view follows
        // only while the left one is held.
        if (e->buttons() & Qt::LeftButton)
            jump(e);
    }

private:
    // Turns a height on the bar into a row and centres it. With 1000 rows on a bar 200 pixels
    // high, y = 50 leads to row 250. A drag can leave the bar, so the row is held between 0 and
    // the last one.
    void jump(QMouseEvent *e)
    {
        const int count = m_frame->rowCount();
        if (!m_frame->m_hasResult || count == 0 || height() == 0)
            return;
        const int row = qBound(0, int(std::ceil(double(e->position().y()) * count / height())), count - 1);
        // Scrolling the left view is enough: its scroll bar signal reaches syncScroll(), which
        // takes the right side and the number columns along.
        DiffRowsView *v = m_frame->m_c1.text;
        v->scrollTo(v->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
    TFrameDiffTxt *m_frame;
};

// Builds both sides, the bar between them and the status line. The colours come first because
// buildSide() already paints the path panels with them.
TFrameDiffTxt::TFrameDiffTxt(QWidget *parent) : QWidget(parent), Diff(new TDiff(this))
{
    setObjectName(QStringLiteral("FrameDiffTxt"));
    const QPalette pal = QApplication::palette();
    FThemeColors = TDiffThemeColors::fromPalette(pal);
    FClrThemeHotColor = pal.color(QPalette::Link);
    // After the byte order is turned round this is the light red 255, 221, 221; additions and
    // deletions start with the stronger 255, 187, 187.
    FClrModif = colorFromTColor(14540287);
    FClrAdd = FClrDel = colorFromTColor(12303359);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(buildSide(1, m_c1));
    auto *right = new QWidget(m_splitter);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(0);
    pbDiffSummary = new DiffSummaryBar(this);
    // The frame showing the visible part lies on the bar as its child, and it lets mouse events
    // through so that a click on it still makes the bar jump.
    Shape1 = new QFrame(pbDiffSummary);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(2);
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape1->hide();
    rightRow->addWidget(pbDiffSummary);
    rightRow->addWidget(buildSide(2, m_c2));
    m_splitter->addWidget(right);
    root->addWidget(m_splitter, 1);

    auto *status = new QHBoxLayout;
    stbLblDel = new QLabel(this);
    stbLblDel->setObjectName(QStringLiteral("stbLblDel"));
    stbLblMod = new QLabel(this);
    stbLblMod->setObjectName(QStringLiteral("stbLblMod"));
    stbLblAdd = new QLabel(this);
    stbLblAdd->setObjectName(QStringLiteral("stbLblAdd"));
    status->addWidget(stbLblDel);
    status->addWidget(stbLblMod);
    status->addWidget(stbLblAdd);
    status->addStretch(1);
    root->addLayout(status);

    // One watcher per side, both leading to the same slot, which finds the side from the path.
    // They get their paths at the end of a comparison and lose them in ResetSides().
    ATFileNotificationA = new QFileSystemWatcher(this);
    ATFileNotificationA->setObjectName(QStringLiteral("ATFileNotificationA"));
    ATFileNotificationB = new QFileSystemWatcher(this);
    ATFileNotificationB->setObjectName(QStringLiteral("ATFileNotificationB"));
    connect(ATFileNotificationA, &QFileSystemWatcher::fileChanged, this, &TFrameDiffTxt::fileChanged);
    connect(ATFileNotificationB, &QFileSystemWatcher::fileChanged, this, &TFrameDiffTxt::fileChanged);

    m_c1.lblNoFile->show();
    m_c2.lblNoFile->show();
    // Has to come after both buildSide() calls, since it sets the font on the views they create.
    UpdateVTFont();
}

TFrameDiffTxt::~TFrameDiffTxt() = default;

// Creates one side and stores its controls in c. The focus handler keeps a reference to c, so c
// has to live as long as the views; the constructor passes the members m_c1 and m_c2.
QWidget *TFrameDiffTxt::buildSide(int side, SideControls &c)
{
    const bool left = side == 1;
    auto *panel = new QWidget(this);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The path edit sits on its own panel, which shows which side has the focus.
    c.pnlPath = new QWidget(panel);
    c.pnlPath->setObjectName(left ? QStringLiteral("pnlPathA") : QStringLiteral("pnlPathB"));
    c.pnlPath->setAutoFillBackground(true);
    auto *pathRow = new QHBoxLayout(c.pnlPath);
    pathRow->setContentsMargins(3, 3, 3, 3);
    c.edPath = new QLineEdit(c.pnlPath);
    c.edPath->setObjectName(left ? QStringLiteral("edPathA") : QStringLiteral("edPathB"));
    c.btnBrowse = new QToolButton(c.pnlPath);
    c.btnBrowse->setObjectName(left ? QStringLiteral("btnBrowseA") : QStringLiteral("btnBrowseB"));
    c.btnBrowse->setText(QStringLiteral("..."));
    pathRow->addWidget(c.edPath, 1);
    pathRow->addWidget(c.btnBrowse);
    col->addWidget(c.pnlPath);

    auto *views = new QHBoxLayout;
    views->setSpacing(0);
    c.index = makeView(panel, left ? "VT1Index" : "VT2Index");
    // The number column has no vertical bar of its own to drag; its position is set from the text
    // view.
    c.index->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.index->setFixedWidth(60);
    c.index->setFocusPolicy(Qt::NoFocus);
    c.text = makeView(panel, left ? "VT1" : "VT2");
    // Both views of a side always show the horizontal bar, so their viewports are equally high and
    // the numbers stay level with their lines at the bottom too.
    c.text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.index->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.textModel = new DiffTextModel(this, side, false);
    c.indexModel = new DiffTextModel(this, side, true);
    c.text->setModel(c.textModel);
    c.index->setModel(c.indexModel);
    c.text->setItemDelegate(new DiffTextDelegate(this, side));
    // The sides mirror each other: numbers on the outer left for the left file, on the outer right
    // for the right one.
    if (left) {
        views->addWidget(c.index);
        views->addWidget(c.text, 1);
    } else {
        views->addWidget(c.text, 1);
        views->addWidget(c.index);
    }
    c.lblNoFile = new DiffNoFileLabel(qbText("QBDiffNoFileLoaded"), c.text->viewport());
    c.lblNoFile->setObjectName(left ? QStringLiteral("lblNoFileA") : QStringLiteral("lblNoFileB"));
    QFont big = c.lblNoFile->font();
    big.setPointSize(big.pointSize() * 2);
    c.lblNoFile->setFont(big);
    c.lblNoFile->move(20, 20);
    c.lblNoFile->adjustSize();
    c.lblNoFile->setCursor(Qt::PointingHandCursor);
    col->addLayout(views, 1);

    auto *status = new QHBoxLayout;
    c.lblCP = new QLabel(panel);
    c.lblCP->setObjectName(left ? QStringLiteral("stb1lblCP") : QStringLiteral("stb2lblCP"));
    c.lblEOL = new QLabel(panel);
    c.lblEOL->setObjectName(left ? QStringLiteral("stb1lbEOL") : QStringLiteral("stb2lblEOL"));
    status->setSpacing(16);
    status->addWidget(c.lblCP);
    status->addWidget(c.lblEOL);
    status->addStretch(1);
    col->addLayout(status);

    paintPathPanel(c, false);
    new FocusWatcher(c.text, [this, &c](bool focused) { paintPathPanel(c, focused); });
    connect(c.btnBrowse, &QToolButton::clicked, this, [this, side] { browseFile(side); });
    connect(c.edPath, &QLineEdit::editingFinished, this, [this, side] { pathEdited(side); });
    completePaths(c.edPath, DroppedEntry::File);
    new ClickFilter(c.lblNoFile, [this, side] { browseFile(side); });
    for (QWidget *target : {static_cast<QWidget *>(c.edPath), static_cast<QWidget *>(c.text),
                            static_cast<QWidget *>(c.index)})
        DiffDropTarget::install(target, DroppedEntry::File, [this, side](const QString &path) { openFile(side, path); });
    connect(c.text->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, side] { syncScroll(side); });
    // The line numbers get their scroll range later than the text after a new result: once they
    // have it, they go where the text is (a scroll made before would have stopped at 0).
    connect(c.index->verticalScrollBar(), &QScrollBar::rangeChanged, this, [index = c.index, text = c.text] {
        index->verticalScrollBar()->setValue(text->verticalScrollBar()->value());
    });
    connect(c.text->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, side] { syncScroll(side); });
    // The selection model belongs to the model set above, so this connection has to come after
    // setModel(); setting another model later would leave it tied to the old selection model.
    connect(c.text->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, side] { syncSelection(side); });
    return panel;
}

// Recolours the path panels according to which view holds the focus at this moment, since a change
// of colours brings no focus event to do it.
void TFrameDiffTxt::setThemeColors(const TDiffThemeColors &colors)
{
    FThemeColors = colors.readable();
    for (SideControls *c : {&m_c1, &m_c2})
        paintPathPanel(*c, c->text->hasFocus());
    update();
}

void TFrameDiffTxt::paintPathPanel(SideControls &c, bool focused)
{
    QPalette pal = c.pnlPath->palette();
    pal.setColor(QPalette::Window, focused ? FThemeColors.FocusedBackGround : FThemeColors.BackGround);
    c.pnlPath->setPalette(pal);
}

void TFrameDiffTxt::setThemeHotColor(const QColor &c)
{
    FClrThemeHotColor = c;
    QPalette pal = Shape1->palette();
    pal.setColor(QPalette::WindowText, c);
    Shape1->setPalette(pal);
}

// Both text views must have the same font: MarkupModifiedLine() measures the marks of both sides
// with the font of the left one.
void TFrameDiffTxt::UpdateVTFont()
{
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    for (DiffRowsView *v : {m_c1.text, m_c2.text, m_c1.index, m_c2.index})
        v->setFont(mono);
}

// The edit's signals are held back while the frame itself writes the path, so that listeners do
// not take it for the user's typing.
void TFrameDiffTxt::setPathEditText(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker block(edit);
    edit->setText(text);
    edit->setToolTip(text);
}

void TFrameDiffTxt::OpenFile1(const QString &filename)
{
    openFile(1, filename);
}

void TFrameDiffTxt::OpenFile2(const QString &filename)
{
    openFile(2, filename);
}

// Returns true when a comparison is under way and the action has been put aside, in which case the
// caller must return at once and touch nothing. The callers pass a lambda that repeats their own
// call with copied arguments. With stop the comparison is cancelled, as its input is about to be
// replaced; without it the run finishes first.
bool TFrameDiffTxt::deferWhileComparing(std::function<void()> action, bool stop)
{
    if (!Diff->Executing())
        return false;
    if (stop)
        Diff->Cancel();
    m_afterRun.push_back(std::move(action));
    return true;
}

// The list is emptied before the first action runs, because an action may start a comparison
// during which further actions are queued. Those go to the fresh list and do not disturb this
// loop. The actions run in the order they were asked for, so a file opened before a compare
// request is loaded first.
void TFrameDiffTxt::runDeferred()
{
    std::vector<std::function<void()>> actions;
    actions.swap(m_afterRun);
    for (const auto &action : actions)
        action();
}

// A path the side can load: anything but a folder or nothing.
static bool isLoadableTextSide(const QString &filename)
{
    const ItemKind kind = itemKindOf(filename);
    return kind != ItemKind::Missing && kind != ItemKind::Folder;
}

// Loads one side and shows it. A missing path or a folder is passed over without a message, and
// the side keeps what it has.
void TFrameDiffTxt::openFile(int side, const QString &filename)
{
    if (deferWhileComparing([this, side, filename] { openFile(side, filename); }, true))
        return;
    if (isLoadableTextSide(filename))
        showLoaded(side, filename, loadText(filename, true, true, userLineCasing()));
}

// Loads both sides with one call when both can be loaded. Otherwise each goes through openFile(),
// so that the one good path of the two is still shown.
void TFrameDiffTxt::OpenFiles(const QString &filename1, const QString &filename2)
{
    if (deferWhileComparing([this, filename1, filename2] { OpenFiles(filename1, filename2); }, true))
        return;
    if (!isLoadableTextSide(filename1) || !isLoadableTextSide(filename2)) {
        openFile(1, filename1);
        openFile(2, filename2);
        return;
    }
    auto [left, right] = loadTexts(filename1, filename2, true, true, userLineCasing());
    // Showing the second side resets that side alone, so the lines just placed on the left stay.
    showLoaded(1, filename1, std::move(left));
    showLoaded(2, filename2, std::move(right));
}

// Takes over the loaded lines and hashes. On a read error it returns before anything is changed,
// so the side keeps its earlier content. A file that seems binary is announced but still shown.
void TFrameDiffTxt::showLoaded(int side, const QString &filename, LoadedText loaded)
{
    if (!loaded.ok) {
        AppMessageBox(fmt(qbText("QBDiffReadError"), filename, loaded.error), MB_ICONWARNING, window());
        return;
    }
    if (loaded.lines.binary)
        AppMessageBox(fmt(qbText("QBDiffBinaryFile"), filename), MB_ICONINFORMATION, window());
    (side == 1 ? FFile1 : FFile2) = filename;
    // Comes before the new lines are stored, since it clears the lines, the hashes and the path
    // edit of this side. It also drops the comparison of both sides, whose records would point to
    // old lines.
    ResetSides(side == 1, side == 2);
    (side == 1 ? m_side1 : m_side2) = std::move(loaded.lines);
    (side == 1 ? hashlist1 : hashlist2) = std::move(loaded.hashes);
    showLines(side);
    SideControls &c = side == 1 ? m_c1 : m_c2;
    // Only now, because ResetSides() has put the "No file loaded" text there.
    setPathEditText(c.edPath, filename);
    showFileInfo(side);
}

// The two key tables are indexed directly by eolStyle and by the character set, so their order has
// to follow the values of those enums.
void TFrameDiffTxt::showFileInfo(int side)
{
    const TextFileLines &t = side == 1 ? m_side1 : m_side2;
    SideControls &c = side == 1 ? m_c1 : m_c2;
    static const char *eolKeys[] = {"QBDiffEOLUnknown", "QBDiffEOLDos", "QBDiffEOLUnix", "QBDiffEOLMac",
                                    "QBDiffEOLMixed"};
    static const char *cpKeys[] = {"QBDiffCPAnsi", "QBDiffCPUnicodeLE", "QBDiffCPUnicodeBE", "QBDiffCPUtf8"};
    c.lblEOL->setText(qbText(QLatin1String(eolKeys[t.eolStyle])));
    // Text without a byte-order mark that reads as UTF-8 is UTF-8 here, as the system takes it.
    const int charSet = t.charSet == csAnsi && t.utf8 ? int(csUtf8) : int(t.charSet);
    QString cp = qbText(QLatin1String(cpKeys[charSet]));
    if (side == 2)
        cp.replace(QLatin1String("Type:"), QLatin1String("Type :"));
    c.lblCP->setText(cp);
    const QFontMetrics fm(c.text->font());
    const qsizetype longest = std::min(t.longestLine, MaxShownLineLength);
    // The column is made wide enough for the longest line as if it were all W, plus 100 pixels at
    // 96 dpi. With 80 characters of 8 pixels that is 740. The view's own width is the least, so a
    // short file still fills it.
    const int width = int(longest) * fm.horizontalAdvance(QLatin1Char('W')) + 100 * logicalDpiX() / 96;
    c.text->setColumnWidth(0, std::max(c.text->viewport()->width(), width));
}

void TFrameDiffTxt::OpenStringList1(const QStringList &lines)
{
    openStringList(1, lines);
}

void TFrameDiffTxt::OpenStringList2(const QStringList &lines)
{
    openStringList(2, lines);
}

void TFrameDiffTxt::openStringList(int side, const QStringList &lines)
{
    if (deferWhileComparing([this, side, lines] { openStringList(side, lines); }, true))
        return;
    ResetSides(side == 1, side == 2);
    (side == 1 ? m_side1 : m_side2).setLines(lines);
    afterLinesChanged(side);
}

// Lines set directly come without hashes, and DoCompare() compares the hashes, not the lines; they
// have to be built before the next comparison.
void TFrameDiffTxt::afterLinesChanged(int side)
{
    BuildHashList(side == 1, side == 2);
    showLines(side);
}

void TFrameDiffTxt::showLines(int side)
{
    (side == 1 ? m_c1 : m_c2).lblNoFile->hide();
    resetViews();
    side == 1 ? ResetMarkup1() : ResetMarkup2();
}

// Empties the sides asked for and drops the comparison in any case, as its records refer to lines
// of both. With one flag set, the other side keeps its lines and goes back to showing them plainly
// from the top.
void TFrameDiffTxt::ResetSides(bool left, bool right)
{
    if (deferWhileComparing([this, left, right] { ResetSides(left, right); }, true))
        return;
    // Watching ends together with the result. DoCompare() adds the paths again when a new one is
    // there.
    for (QFileSystemWatcher *w : {ATFileNotificationA, ATFileNotificationB})
        if (!w->files().isEmpty())
            w->removePaths(w->files());
    // Cleared before the records go, so that a model asked for a row from here on reads the lines
    // and not the emptied list.
    m_hasResult = false;
    Diff->Clear();
    if (left) {
        m_side1.clear();
        hashlist1.clear();
        m_c1.lblNoFile->hide();
        setPathEditText(m_c1.edPath, qbText("QBDiffNoFileLoaded"));
    }
    if (right) {
        m_side2.clear();
        hashlist2.clear();
        m_c2.lblNoFile->hide();
        setPathEditText(m_c2.edPath, qbText("QBDiffNoFileLoaded"));
    }
    ResetMarkup1();
    ResetMarkup2();
    resetViews();
    for (QLabel *l : {stbLblDel, stbLblMod, stbLblAdd})
        l->clear();
    Shape1->hide();
    FDiffSumBMP = QImage();
    pbDiffSummary->update();
}

void TFrameDiffTxt::resetViews()
{
    for (DiffTextModel *m : {m_c1.textModel, m_c2.textModel, m_c1.indexModel, m_c2.indexModel})
        m->reset();
}

// Both sides have to be hashed with the same options, or equal lines would count as different.
// That is why the casing is read once for both.
void TFrameDiffTxt::BuildHashList(bool left, bool right)
{
    if (deferWhileComparing([this, left, right] { BuildHashList(left, right); }, true))
        return;
    const LineCasing casing = userLineCasing();
    if (left)
        hashlist1 = m_side1.hashes(true, true, casing);
    if (right)
        hashlist2 = m_side2.hashes(true, true, casing);
}

// The flags keep their number and are merely set back; DoCompare() gives them the size of the new
// result.
void TFrameDiffTxt::ResetMarkup1()
{
    bTextMarkedUp1.assign(bTextMarkedUp1.size(), false);
    wsMarkUp1.clear();
}

void TFrameDiffTxt::ResetMarkup2()
{
    bTextMarkedUp2.assign(bTextMarkedUp2.size(), false);
    wsMarkUp2.clear();
}

// Counts comparison rows, so it is 0 without a result even while the views show lines. The search
// loops and the overview bar rely on that.
int TFrameDiffTxt::rowCount() const
{
    return m_hasResult ? Diff->Count() : 0;
}

bool TFrameDiffTxt::isChange(int row) const
{
    return m_hasResult && row >= 0 && row < Diff->Count() && Diff->compareList()[size_t(row)].Kind != ckNone;
}

// Compares the line hashes of both sides and then fills everything that depends on the result: row
// flags, views, labels, overview and file watching. It returns without a message when a side has
// no lines.
void TFrameDiffTxt::DoCompare()
{
    // A new comparison waits for the one under way and then runs on what is loaded by then.
    if (deferWhileComparing([this] { DoCompare(); }, false))
        return;
    if (!FFile1.isEmpty() && !FFile2.isEmpty() && (FFile1 == FFile2 || sameItemFollowingLinks(FFile1, FFile2))) {
        AppMessageBox(qbText("QBDiffSamePath"), MB_ICONWARNING, window());
        return;
    }
    if (m_side1.isEmpty() || m_side2.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // During the run the records are not ready, so the views go back to the plain lines. Requests
    // that arrive before Execute() returns are put aside by deferWhileComparing().
    m_hasResult = false;
    resetViews();
    Diff->Execute(hashlist1, hashlist2, algNP);
    QApplication::restoreOverrideCursor();
    // A cancelled run leaves m_hasResult false, so no half-made records are shown. The actions
    // that caused the cancelling run now.
    if (Diff->Cancelled()) {
        runDeferred();
        return;
    }
    // The flag has to be set before the views are reset, as the models take their row count from
    // it, and the views have to be reset before a row can be focused.
    m_hasResult = true;
    const size_t count = size_t(Diff->Count());
    bTextMarkedUp1.assign(count, false);
    bTextMarkedUp2.assign(count, false);
    wsMarkUp1.clear();
    wsMarkUp2.clear();
    resetViews();
    FocusFirstDiff();
    updateStatusLabels();
    DrawDiffSummary();
    // A side filled from a string list may have no file name, and then there is nothing to watch.
    for (auto [w, f] : {std::pair{ATFileNotificationA, FFile1}, std::pair{ATFileNotificationB, FFile2}})
        if (!f.isEmpty())
            w->addPath(f);
    Q_EMIT comparisonDone();
    if (!m_afterRun.empty()) {
        // What was asked during the run replaces or repeats this result: no message for it.
        runDeferred();
        return;
    }
    const TDiffStats s = Diff->DiffStats();
    if (s.modifies == 0 && s.adds == 0 && s.deletes == 0)
        AppMessageBox(qbText("QBDiffNoDiffInFiles"), MB_ICONINFORMATION, window());
}

void TFrameDiffTxt::updateStatusLabels()
{
    const TDiffStats s = Diff->DiffStats();
    stbLblMod->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffModified")).arg(s.modifies));
    stbLblAdd->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffRightOnly")).arg(s.adds));
    stbLblDel->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffLeftOnly")).arg(s.deletes));
}

// Returns the marked stretches of a row in pixels, working them out at the first request. Rows
// never looked at cost nothing, which keeps a large comparison quick to show. Rows that are not
// modified, or outside the result, give the shared empty list.
const TLeftRightRecArray &TFrameDiffTxt::markup(int side, int row)
{
    static const TLeftRightRecArray none;
    if (!m_hasResult || row < 0 || size_t(row) >= bTextMarkedUp1.size())
        return none;
    if (!(side == 1 ? bTextMarkedUp1 : bTextMarkedUp2)[size_t(row)] &&
        Diff->compareList()[size_t(row)].Kind == ckModify)
        MarkupModifiedLine(row);
    // One character comparison yields the marks of both sides, so both flags are set whichever
    // side asked.
    bTextMarkedUp1[size_t(row)] = bTextMarkedUp2[size_t(row)] = true;
    const auto &marks = side == 1 ? wsMarkUp1 : wsMarkUp2;
    const auto found = marks.find(row);
    return found == marks.end() ? none : found->second;
}

// Compares the two lines character by character and turns the changed characters into pixel ranges
// for the delegate. If either line is over the limit, both are marked from end to end.
void TFrameDiffTxt::MarkupModifiedLine(int row)
{
    const TCompareRec &r = Diff->compareList()[size_t(row)];
    const QString left = m_side1.line(r.oldIndex1), right = m_side2.line(r.oldIndex2);
    std::vector<bool> changed1, changed2;
    if (left.size() > MaxMarkedLineLength || right.size() > MaxMarkedLineLength) {
        changed1.assign(size_t(left.size()), true);
        changed2.assign(size_t(right.size()), true);
    } else {
        TDiff chars;
        // The callback is replaced by an empty one because this runs while a row is being painted,
        // where handling other events in between could change the data in use.
        chars.setProcessMessages([] {});
        chars.Execute(left, right, algNP, false);
        // Each record advances the left line, the right line or both, so the flags come out one
        // per character. For "abc" against "axc", a modified b gives 0, 1, 0 on each side.
        for (const TCompareRec &c : chars.compareList()) {
            if (c.Kind != ckAdd)
                changed1.push_back(c.Kind != ckNone);
            if (c.Kind != ckDelete)
                changed2.push_back(c.Kind != ckNone);
        }
    }
    const QFontMetrics fm(m_c1.text->font());
    const int x0 = 3;
    // Widths are measured piece by piece as the runs come, so a long line with many runs costs
    // one pass over its text, not one per run.
    auto runs = [&](const QString &line, const std::vector<bool> &flags) {
        TLeftRightRecArray out;
        const qsizetype n = std::min<qsizetype>(qsizetype(flags.size()), MaxShownLineLength);
        // Measured on the text as shown (tabs expanded).
        std::vector<qsizetype> at;
        const QString text = shownLine(QStringView(line).left(n), &at);
        qsizetype measured = 0; // characters measured so far
        int x = x0;
        for (qsizetype i = 0; i < n;) {
            if (!flags[size_t(i)]) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && flags[size_t(j)])
                ++j;
            TLeftRightRec rec;
            // First the unchanged text since the last run is added, then the run itself. With a
            // changed "b" in "abc" at 8 pixels a character, Left is 3 + 8 = 11 and Right is 19.
            x += fm.horizontalAdvance(text.mid(at[size_t(measured)], at[size_t(i)] - at[size_t(measured)]));
            rec.Left = x;
            x += fm.horizontalAdvance(text.mid(at[size_t(i)], at[size_t(j)] - at[size_t(i)]));
            rec.Right = x;
            measured = j;
            out.push_back(rec);
            i = j;
        }
        return out;
    };
    wsMarkUp1[row] = runs(left, changed1);
    wsMarkUp2[row] = runs(right, changed2);
}

// Draws the changes once into an image as tall as the screen, to be scaled to the bar when
// painted. With 1080 pixels and 100 rows the ratio is 10.8, so row 10 starts at y = 108 and each
// line is 11 pixels thick.
void TFrameDiffTxt::DrawDiffSummary()
{
    const int count = rowCount();
    if (count == 0)
        return;
    const QScreen *screen = QApplication::primaryScreen();
    const int h = screen ? screen->size().height() : 1080;
    FDiffSumBMP = QImage(std::max(1, pbDiffSummary->width()), h, QImage::Format_RGB32);
    FDiffSumBMP.fill(FThemeColors.BackGround);
    QPainter p(&FDiffSumBMP);
    const float ratio = float(h) / float(count);
    // At least 2 pixels, so that a single change among thousands of rows is not lost when the
    // ratio falls below 1. Neighbouring lines then overlap, and the later row covers the earlier.
    const int pen = std::max(2, int(std::ceil(ratio)));
    for (int i = 0; i < count; ++i) {
        const TChangeKind k = Diff->compareList()[size_t(i)].Kind;
        if (k == ckNone)
            continue;
        const QColor c = k == ckAdd ? FClrAdd : k == ckDelete ? FClrDel : FClrModif;
        if (c == FThemeColors.BackGround)
            continue;
        const int y = int(std::ceil(float(i) * ratio));
        p.fillRect(QRect(0, y, FDiffSumBMP.width(), pen), c);
    }
    p.end();
    pbDiffSummary->update();
}

// Places the frame on the bar over the rows now visible in the left view. On a bar of 500 pixels
// with 100 rows a row takes 5, so rows 20 to 59 give a top of 100 and a bottom of 295 + 5 - 2 =
// 298.
void TFrameDiffTxt::updateViewportMarker()
{
    const int count = rowCount();
    DiffRowsView *v = m_c1.text;
    const QModelIndex top = v->indexAt(QPoint(1, 1));
    if (!m_hasResult || count == 0 || !top.isValid()) {
        Shape1->hide();
        return;
    }
    QModelIndex bottom = v->indexAt(QPoint(1, v->viewport()->height() - 5));
    // No row at the bottom of the viewport means the rows end above it, so the last row counts as
    // the lowest visible one.
    const int last = bottom.isValid() ? bottom.row() : count - 1;
    const double h = double(pbDiffSummary->height()) / count;
    const int y1 = int(std::ceil(top.row() * h));
    const int y2 = int(std::ceil(last * h + std::max(2.0, std::floor(h)) - 2));
    // In a long comparison the visible part can shrink to less than a pixel; 4 is the least height
    // at which the frame can still be seen.
    Shape1->setGeometry(0, y1, pbDiffSummary->width(), std::max(4, y2 - y1));
    Shape1->show();
}

// Carries a scroll position to the number column of the same side and, when there is a result, to
// the other side. Without a result the two files have no common rows and scroll on their own.
void TFrameDiffTxt::syncScroll(int side)
{
    // Setting the other bars sends their signals back here; the flag stops the two sides from
    // answering each other.
    if (FChanging)
        return;
    FChanging = true;
    SideControls &from = side == 1 ? m_c1 : m_c2;
    SideControls &other = side == 1 ? m_c2 : m_c1;
    const int v = from.text->verticalScrollBar()->value();
    const int h = from.text->horizontalScrollBar()->value();
    from.index->verticalScrollBar()->setValue(v);
    if (m_hasResult) {
        other.text->verticalScrollBar()->setValue(v);
        other.text->horizontalScrollBar()->setValue(h);
        other.index->verticalScrollBar()->setValue(v);
    }
    updateViewportMarker();
    FChanging = false;
    Q_EMIT OnScrolledView(0, 0);
}

// Gives the other side the same current row and the same selected rows, which works by row number
// because both sides share the records. The flag it sets is shared with syncScroll().
void TFrameDiffTxt::syncSelection(int side)
{
    if (FChanging || !m_hasResult)
        return;
    FChanging = true;
    DiffRowsView *from = (side == 1 ? m_c1 : m_c2).text;
    DiffRowsView *to = (side == 1 ? m_c2 : m_c1).text;
    const QModelIndex cur = from->currentIndex();
    if (cur.isValid()) {
        to->selectionModel()->clearSelection();
        // NoUpdate moves the current row without selecting it; the selection is then copied row by
        // row below, so that several selected rows arrive as they are.
        to->selectionModel()->setCurrentIndex(to->model()->index(cur.row(), 0), QItemSelectionModel::NoUpdate);
        for (const QModelIndex &i : from->selectionModel()->selectedRows())
            to->selectionModel()->select(to->model()->index(i.row(), 0), QItemSelectionModel::Select);
    }
    FChanging = false;
}

// The right view is the reference for moving between changes: focusRow() sets its current row too,
// and syncSelection() brings the left one along.
int TFrameDiffTxt::focusedRow() const
{
    const QModelIndex cur = m_c2.text->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

void TFrameDiffTxt::focusRow(int row)
{
    DiffRowsView *v = m_c2.text;
    const QModelIndex idx = v->model()->index(row, 0);
    v->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    v->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    // Centring the row also centres its wide text cell: the view goes back to where the change
    // starts, at the line's start when that shows.
    int changeAt = 0;
    // Marks start at 3 pixels or further right, so 0 can stand for "nothing found yet". The
    // leftmost start on either side is taken.
    for (int side : {1, 2})
        if (const TLeftRightRecArray &runs = markup(side, row); !runs.empty())
            changeAt = changeAt == 0 ? runs.front().Left : std::min(changeAt, runs.front().Left);
    const int width = v->viewport()->width();
    // In a view 600 pixels wide a change starting at up to 400 is shown from the line's start. One
    // at 900 scrolls to 700, which puts it a third of the way in, with some text before it.
    v->horizontalScrollBar()->setValue(changeAt <= width * 2 / 3 ? 0 : changeAt - width / 3);
}

// Looks from the top for the first row that is a change. Without a result there are no rows, and
// it just beeps.
void TFrameDiffTxt::FocusFirstDiff()
{
    for (int i = 0; i < rowCount(); ++i)
        if (isChange(i))
            return focusRow(i);
    QApplication::beep();
}

void TFrameDiffTxt::FocusLastDiff()
{
    for (int i = rowCount() - 1; i >= 0; --i)
        if (isChange(i))
            return focusRow(i);
    QApplication::beep();
}

// Leaves the block of changes it stands in, then crosses the unchanged rows. With changes in rows
// 1, 2 and 5, row 1 leads to 5, not to 2. Past the last block it beeps and stays; it does not
// start again from the top.
void TFrameDiffTxt::FocusNextDiff()
{
    int i = focusedRow();
    const int n = rowCount();
    if (i < 0)
        return QApplication::beep();
    while (i < n && isChange(i))
        ++i;
    while (i < n && !isChange(i))
        ++i;
    if (i < n)
        return focusRow(i);
    QApplication::beep();
}

// The same walk upwards, so it lands on the last row of the block above: with changes in rows 1, 2
// and 5, row 5 leads to 2.
void TFrameDiffTxt::FocusPrevDiff()
{
    int i = focusedRow();
    if (i < 0)
        return QApplication::beep();
    while (i >= 0 && isChange(i))
        --i;
    while (i >= 0 && !isChange(i))
        --i;
    if (i >= 0)
        return focusRow(i);
    QApplication::beep();
}

// Writes the comparison as a unified diff. A side without a file name may lack a time, but a named
// file whose time cannot be read stops the report before anything is written.
bool TFrameDiffTxt::SaveDiffReport(const QString &path, QString *error)
{
    auto modified = [](const QString &file) {
        return file.isEmpty() ? QDateTime() : modificationTimeOf(file);
    };
    const QDateTime t1 = modified(FFile1), t2 = modified(FFile2);
    if ((!FFile1.isEmpty() && !t1.isValid()) || (!FFile2.isEmpty() && !t2.isValid())) {
        if (error)
            *error = QStringLiteral("cannot read the time of the compared files");
        return false;
    }
    static const std::vector<TCompareRec> noRecords;
    // Without a result an empty record list is passed on, rather than whatever the compare object
    // holds.
    const QByteArray report = unifiedDiffReport({FFile1, t1, &m_side1}, {FFile2, t2, &m_side2},
                                                m_hasResult ? Diff->compareList() : noRecords);
    return fileprim::saveWholeFile(path, report, error);
}

// Starts in the folder of the side's present file. An empty answer means that nothing was chosen,
// and the side is left alone.
void TFrameDiffTxt::browseFile(int side)
{
    const QString current = side == 1 ? FFile1 : FFile2;
    const QString title = qbText(side == 1 ? QStringLiteral("QBDiffSelectLeftFile") : QStringLiteral("QBDiffSelectRightFile"));
    const QString chosen = pickFile(this, title, QFileInfo(current).absolutePath());
    if (!chosen.isEmpty())
        openFile(side, chosen);
}

// Finishing an edit is also signalled when the field merely loses the focus, so the file is loaded
// only if the text no longer names the one already shown.
void TFrameDiffTxt::pathEdited(int side)
{
    SideControls &c = side == 1 ? m_c1 : m_c2;
    const QString typed = c.edPath->text().trimmed();
    if (typed.toLower() != (side == 1 ? FFile1 : FFile2).trimmed().toLower())
        openFile(side, typed);
}

void TFrameDiffTxt::fileChanged(const QString &path)
{
    // The question waits until the comparison is over instead of stopping it.
    if (deferWhileComparing([this, path] { fileChanged(path); }, false))
        return;
    // The path is matched against the files now shown, since a side may have moved on to another
    // file while the notice was waiting.
    const int side = path == FFile1 ? 1 : path == FFile2 ? 2 : 0;
    if (side == 0)
        return;
    if (AppMessageBox(qbText("QBViewConfirmFileChanged"), MB_YESNO | MB_ICONINFORMATION, window()) != IDYES)
        return;
    // Clears the side first, so that if the file cannot be read again, its old lines do not stay
    // on show as though they were current.
    ResetSides(side == 1, side == 2);
    openFile(side, path);
    // Both sides are hashed anew, not just the changed one, so that both use the casing now in
    // force.
    BuildHashList(true, true);
    // Besides the new result this brings back the watching, which ResetSides() ended for both
    // files.
    DoCompare();
}

} // namespace qb
