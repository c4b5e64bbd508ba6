// SPDX-License-Identifier: GPL-3.0-or-later
// Breadcrumb bar: building the crumbs from a PIDL or a text path, the drop-downs, edit mode and
// colours.
#include "frmLV/QBCrumbBar.h"

#include "common/DeferredIconStyle.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <optional>

namespace qb
{

namespace
{

const CatalogueTexts QBCrumbBarTexts{{"QBOK", "OK"}};

constexpr int GoButtonWidth = 40;
constexpr int ArrowItemWidth = 15;
// The editor's property that holds the text it opened with.
constexpr const char *EditOpenedWith = "qbOpenedWith";

// The level of `path` that exists as a folder, as a PIDL; nil when it is none.
PIDL existingFolderPIDL(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    PIDL pidl;
    if (FAILED(ShellFolder::pidlOfPath(path, pidl)) || !PIDLIsFolder(pidl))
        return {};
    return pidl;
}

// A typed folder that does not say within this time whether it exists goes on as text.
constexpr int ConfirmTimeoutMs = 1000;

bool isFtpLocation(const QString &path)
{
    return path.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive);
}

// "ftp://user:secret@host" as shown: the password never appears on screen.
QString withoutPassword(const QString &hostPart)
{
    static const QRegularExpression userInfo(QStringLiteral("^(ftps?://[^/:@]*):[^/@]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString out = hostPart;
    out.replace(userInfo, QStringLiteral("\\1@"));
    return out;
}

// What a Linux user types besides Windows' %VAR%: a leading "~" and $VAR or ${VAR}.
QString expandShellStyle(const QString &text)
{
    auto env = [](const QString &name) -> QString {
        const QByteArray key = name.toLocal8Bit();
        return qEnvironmentVariableIsSet(key.constData()) ? fileNameFromBytes(qgetenv(key.constData()))
                                                          : QString();
    };
    QString out = text;
    if (out == QLatin1String("~") || out.startsWith(QLatin1String("~/")))
        out = env(QStringLiteral("HOME")) + out.mid(1);
    static const QRegularExpression var(
        QStringLiteral("\\$(?:\\{([A-Za-z_][A-Za-z0-9_]*)\\}|([A-Za-z_][A-Za-z0-9_]*))"));
    QString result;
    int last = 0;
    for (auto it = var.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QByteArray key = name.toLocal8Bit();
        result += out.mid(last, m.capturedStart() - last);
        result += qEnvironmentVariableIsSet(key.constData()) ? env(name) : m.captured(0);
        last = int(m.capturedEnd());
    }
    result += out.mid(last);
    return result;
}

} // namespace

// ---- items ----

TCrumbArrowButton::TCrumbArrowButton(int tag, QWidget *parent) : QToolButton(parent), m_tag(tag)
{
    setAutoRaise(true);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(ArrowItemWidth);
}

void TCrumbArrowButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    const QColor color = textColor.isValid() ? textColor : palette().color(QPalette::ButtonText);
    const QPoint c = rect().center();
    constexpr int s = 3;
    QPolygon tri;
    if (isChecked())
        tri << QPoint(c.x() - s, c.y() - s / 2) << QPoint(c.x() + s, c.y() - s / 2)
            << QPoint(c.x(), c.y() + s / 2 + 1);
    else
        tri << QPoint(c.x() - s / 2, c.y() - s) << QPoint(c.x() - s / 2, c.y() + s)
            << QPoint(c.x() + s / 2 + 1, c.y());
    p.setPen(color);
    p.setBrush(color);
    p.drawPolygon(tri);
}


// ---- the bar ----

TCustomQBCrumbBar::TCustomQBCrumbBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QBCrumbBar"));
    FFont = QApplication::font();
    setFont(FFont);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MainToolbar = new QWidget(this);
    MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    MainToolbar->setAutoFillBackground(true);
    auto *mainLayout = new QHBoxLayout(MainToolbar);
    mainLayout->setContentsMargins(1, 0, 0, 0);
    mainLayout->setSpacing(0);

    m_filteredDirButton = new QToolButton(MainToolbar);
    m_filteredDirButton->setObjectName(QStringLiteral("FilteredDirButton"));
    m_filteredDirButton->setAutoRaise(true);
    m_filteredDirButton->setFocusPolicy(Qt::NoFocus);
    m_filteredDirButton->hide();
    mainLayout->addWidget(m_filteredDirButton);

    m_mainToolbarButton = new QToolButton(MainToolbar);
    m_mainToolbarButton->setObjectName(QStringLiteral("MainToolbarButton"));
    m_mainToolbarButton->setAutoRaise(true);
    m_mainToolbarButton->setFocusPolicy(Qt::NoFocus);
    m_mainToolbarButton->setIconSize(QSize(16, 16));
    connect(m_mainToolbarButton, &QToolButton::clicked, this, [this] { SetEditing(true); });
    mainLayout->addWidget(m_mainToolbarButton);

    m_rootArrow = new TCrumbArrowButton(-1, MainToolbar);
    m_rootArrow->setObjectName(QStringLiteral("RootArrow"));
    connect(m_rootArrow, &QToolButton::clicked, this, [this] { ClickArrow(-1); });
    mainLayout->addWidget(m_rootArrow);

    m_scrollWindow = new QScrollArea(MainToolbar);
    m_scrollWindow->setObjectName(QStringLiteral("QBCrumb_ScrollWindow"));
    m_scrollWindow->setFrameShape(QFrame::NoFrame);
    m_scrollWindow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollWindow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollWindow->setWidgetResizable(false);
    m_scrollWindow->setFocusPolicy(Qt::NoFocus);
    m_scrollWindow->viewport()->installEventFilter(this);
    mainLayout->addWidget(m_scrollWindow, 1);

    m_dynamicToolBar = new QWidget;
    m_dynamicToolBar->setObjectName(QStringLiteral("QBCrumb_DynamicToolBar"));
    m_dynamicToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_dynamicLayout = new QHBoxLayout(m_dynamicToolBar);
    m_dynamicLayout->setContentsMargins(0, 0, 0, 0);
    m_dynamicLayout->setSpacing(0);
    m_dynamicLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scrollWindow->setWidget(m_dynamicToolBar);
    connect(m_dynamicToolBar, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        bool handled = false;
        if (FCrumbContextPopup)
            FCrumbContextPopup(this, m_dynamicToolBar->mapToGlobal(pos), handled);
    });
    outer->addWidget(MainToolbar, 1);

    FEditCrumb = new QLineEdit(this);
    FEditCrumb->setObjectName(QStringLiteral("FEditCrumb"));
    FEditCrumb->hide();
    FEditCrumb->installEventFilter(this);
    // While the completion list is open, it hands Return to the editor past the event filter:
    // the typed folder opens then as well, once the list has done with the key (ending the edit
    // deletes the list's completer).
    connect(FEditCrumb, &QLineEdit::returnPressed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FEditCrumb->isVisible())
                    Confirm();
            },
            Qt::QueuedConnection);
    });
    outer->addWidget(FEditCrumb, 1);

    FGoButton = new QToolButton(this);
    FGoButton->setObjectName(QStringLiteral("FGoButton"));
    FGoButton->setText(qbText(QStringLiteral("QBOK")));
    FGoButton->setFocusPolicy(Qt::NoFocus);
    FGoButton->setFixedWidth(GoButtonWidth);
    FGoButton->hide();
    connect(FGoButton, &QToolButton::clicked, this, [this] { Confirm(); });
    outer->addWidget(FGoButton);

    // Crumb items and the scroller take the height the main toolbar's items have.
    QToolButton probe;
    probe.setAutoRaise(true);
    probe.setText(QStringLiteral("Xg"));
    probe.setIconSize(QSize(16, 16));
    SavItemsHeight = qMax(probe.sizeHint().height(), FEditCrumb->sizeHint().height());
    m_scrollWindow->setFixedHeight(SavItemsHeight);
    m_mainToolbarButton->setFixedHeight(SavItemsHeight);
    m_rootArrow->setFixedHeight(SavItemsHeight);
    FEditCrumb->setFixedHeight(SavItemsHeight);
    FGoButton->setFixedHeight(SavItemsHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(SavItemsHeight);

    FActive = true;
    SetActive(true);
    SetPIDL(PIDL::desktop());
}

TCustomQBCrumbBar::~TCustomQBCrumbBar()
{
    if (m_popupComboVT) {
        m_popupComboVT->OnNeedToClose = nullptr;
        m_popupComboVT->CloseSilently();
    }
}

TPopupComboVT *TCustomQBCrumbBar::PopupComboVT()
{
    // Most bars never drop a list down: the list is made at the first.
    if (!m_popupComboVT)
        m_popupComboVT = new TPopupComboVT(this);
    return m_popupComboVT;
}

IFolderLister *TCustomQBCrumbBar::shellModel() const
{
    return ShellModel ? ShellModel : &DefaultShellFolderLister();
}

QString TCustomQBCrumbBar::CrumbCaption(int i) const
{
    const TCrumbNameButton *b = m_nameItems.value(i);
    if (!b)
        return {};
    QString text = b->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}

void TCustomQBCrumbBar::clearCrumbs()
{
    qDeleteAll(m_nameItems);
    qDeleteAll(m_arrowItems);
    m_nameItems.clear();
    m_arrowItems.clear();
    FSubPIDLList.clear();
    FSubDirList.clear();
    FSubModelToEnum.clear();
}

void TCustomQBCrumbBar::addCrumb(const qb::PIDL &pidl, const QString &path, IFolderLister *model,
                                 const QString &caption)
{
    const int index = int(FSubDirList.size());
    FSubPIDLList.append(pidl);
    FSubDirList.append(path);
    FSubModelToEnum.append(model);
    QString text = caption;
    if (text.trimmed().isEmpty()) {
        QString p = path;
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        text = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    }
    text = displayFileName(text);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));

    auto *name = new TCrumbNameButton(index, m_dynamicToolBar);
    name->setObjectName(QStringLiteral("Crumb%1").arg(index));
    name->setAutoRaise(true);
    name->setFocusPolicy(Qt::NoFocus);
    name->setText(text);
    name->setToolTip(FHint);
    name->setFixedHeight(SavItemsHeight);
    connect(name, &QToolButton::clicked, this, [this, index] { ClickCrumb(index); });
    auto *arrow = new TCrumbArrowButton(index, m_dynamicToolBar);
    arrow->setObjectName(QStringLiteral("CrumbArrow%1").arg(index));
    arrow->setToolTip(FHint);
    arrow->setFixedHeight(SavItemsHeight);
    connect(arrow, &QToolButton::clicked, this, [this, index] { ClickArrow(index); });
    m_dynamicLayout->addWidget(name);
    m_dynamicLayout->addWidget(arrow);
    // Shown now, not when the layout gets round to it, so the bar measures them at once.
    name->show();
    arrow->show();
    m_nameItems.append(name);
    m_arrowItems.append(arrow);
}

void TCustomQBCrumbBar::SetPIDL(const qb::PIDL &value)
{
    if (value.isNull())
        return;
    if (m_built && !value.isDesktop() && value == FPIDL)
        return;
    buildFromPIDL(value);
}

void TCustomQBCrumbBar::buildFromPIDL(const qb::PIDL &value)
{
    FPIDL = value;
    FPath = GetPIDLParsingName(value);
    m_dynamicToolBar->setUpdatesEnabled(false);
    clearCrumbs();
    if (!ModelToUseToEnum)
        ModelToUseToEnum = ShellModel;
    QList<qb::PIDL> levels{value};
    for (qb::PIDL rest = value.parent(); !rest.isNull() && !rest.isDesktop() && !value.isDesktop();
         rest = rest.parent())
        levels.prepend(rest);
    for (const qb::PIDL &level : std::as_const(levels))
        addCrumb(level, GetPIDLParsingName(level), ModelToUseToEnum, GetPIDLDisplayName(level));
    setMainIcon(GetSysIconIndexOfPIDL(FPIDL));
    m_built = true;
    applyColours();
    m_dynamicToolBar->setUpdatesEnabled(true);
    updateScroll();
}

void TCustomQBCrumbBar::SetPath(const QString &value)
{
    QString v = value;
    while (v.size() > 1 && v.endsWith(QLatin1Char('/')) && !v.endsWith(QLatin1String("//")))
        v.chop(1);
    if (v.trimmed().isEmpty() || v == FPath)
        return;

    // An FTP location: only its scheme makes one (a local folder named "ftp" is no server).
    if (isFtpLocation(v)) {
        m_dynamicToolBar->setUpdatesEnabled(false);
        clearCrumbs();
        FPIDL = qb::PIDL();
        FPath = v;
        QStringList parts = v.split(QLatin1Char('/'));
        const QString first = withoutPassword(parts.mid(0, 3).join(QLatin1Char('/')));
        parts = parts.mid(3);
        parts.prepend(first);
        setMainIcon(IconRegistry::NetworkDrive);
        addPathParts(parts, QStringLiteral("/"));
        m_built = true;
        applyColours();
        m_dynamicToolBar->setUpdatesEnabled(true);
        updateScroll();
        return;
    }

    const qb::PIDL pidl = existingFolderPIDL(v);
    if (!pidl.isNull()) {
        SetPIDL(pidl);
        FPath = v;
        return;
    }

    // A location below an existing folder (inside an archive): the deepest existing folder F.
    QString folder = v;
    qb::PIDL folderPIDL;
    for (;;) {
        const QString up = ExtractFileDir(folder);
        if (up.isEmpty() || up == folder)
            return; // nothing on the way exists: the bar stays as it was
        folder = up;
        folderPIDL = existingFolderPIDL(folder);
        if (!folderPIDL.isNull())
            break;
    }
    IFolderLister *saved = ModelToUseToEnum;
    ModelToUseToEnum = shellModel();
    buildFromPIDL(folderPIDL);
    FPIDL = qb::PIDL();
    FPath = v;
    ModelToUseToEnum = saved;

    // The rest, whole however long it is (archive paths have no length limit).
    const QString base = IncludeTrailingPathDelimiter(folder);
    const QStringList parts = v.mid(base.size()).split(QLatin1Char('/'));
    m_dynamicToolBar->setUpdatesEnabled(false);
    const int icon = GetSysIconIndexOfPath(base + parts.value(0));
    setMainIcon(icon >= 0 ? icon : GetSysIconIndexOfExt(ExtractFileExt(parts.value(0)), false, 0));
    addPathParts(parts, QStringLiteral("/"));
    applyColours();
    m_dynamicToolBar->setUpdatesEnabled(true);
    updateScroll();
}

void TCustomQBCrumbBar::addPathParts(const QStringList &parts, const QString &separator)
{
    QString running = separator;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            running += parts.at(i) + separator;
        addCrumb(qb::PIDL(), running, ModelToUseToEnum, parts.at(i));
    }
}

void TCustomQBCrumbBar::setMainIcon(int index)
{
    m_mainIconIndex = index;
    // Read when the button first draws it: the bar is built for the desktop as it is made, and
    // shows the pane's folder before it is first painted.
    m_mainToolbarButton->setIcon(DeferredIcon([index = index >= 0 ? index : IconRegistry::ClosedFolder] {
        return QIcon(GetSmallSystemImageList().Pixmap(index));
    }));
}

void TCustomQBCrumbBar::SetActive(bool value)
{
    FActive = value;
    applyColours();
}

void TCustomQBCrumbBar::applyColours()
{
    const QPalette base = QApplication::palette(this);
    // Without colours of its own, the active pane's bar takes the highlight, like an active
    // title bar, so that the pane the keys go to stands out from the other one.
    QColor bg = FActive ? ColorActiveCaption : ColorInactiveCaption;
    if (!bg.isValid())
        bg = base.color(QPalette::Active, FActive ? QPalette::Highlight : QPalette::Window);
    QColor fg = FActive ? ColorActiveCaptionText : ColorInactiveCaptionText;
    if (!fg.isValid())
        fg = base.color(QPalette::Active, FActive ? QPalette::HighlightedText : QPalette::WindowText);
    for (QWidget *w : {MainToolbar, m_dynamicToolBar, m_scrollWindow->viewport()}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, bg);
        pal.setColor(QPalette::Base, bg);
        pal.setColor(QPalette::WindowText, fg);
        pal.setColor(QPalette::ButtonText, fg);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    // A hovered or pressed item is drawn in the style's button colour: a shade of the bar's own, so
    // that its text stays as readable as on the bar (the style's light button under the
    // highlight's white text would leave it white on white).
    const QColor hovered = bg.lightness() > 128 ? bg.darker(118) : bg.lighter(135);
    auto colourItem = [&fg, &hovered](QToolButton *b) {
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, fg);
        pal.setColor(QPalette::Button, hovered);
        pal.setColor(QPalette::Light, hovered.lighter(110));
        pal.setColor(QPalette::Midlight, hovered);
        b->setPalette(pal);
    };
    for (TCrumbArrowButton *a : std::as_const(m_arrowItems)) {
        a->textColor = fg;
        colourItem(a);
    }
    m_rootArrow->textColor = fg;
    colourItem(m_rootArrow);
    for (TCrumbNameButton *b : std::as_const(m_nameItems))
        colourItem(b);
    update();
}

void TCustomQBCrumbBar::Repaint()
{
    applyColours();
    QPalette pal = FEditCrumb->palette();
    const QPalette base = QApplication::palette(this);
    pal.setColor(QPalette::Base,
                 ColorInactiveCaption.isValid() ? ColorInactiveCaption : base.color(QPalette::Base));
    pal.setColor(QPalette::Text,
                 ColorActiveCaptionText.isValid() ? ColorActiveCaptionText : base.color(QPalette::Text));
    FEditCrumb->setPalette(pal);
    repaint();
}

void TCustomQBCrumbBar::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        applyColours();
    else if (e->type() == QEvent::LanguageChange)
        FGoButton->setText(qbText(QStringLiteral("QBOK")));
}

void TCustomQBCrumbBar::SetHint(const QString &value)
{
    FHint = value;
    m_dynamicToolBar->setToolTip(value);
    for (QToolButton *b : std::as_const(m_nameItems))
        b->setToolTip(value);
    for (QToolButton *b : std::as_const(m_arrowItems))
        b->setToolTip(value);
}

void TCustomQBCrumbBar::SetFilteredButtonImage(const QIcon &image)
{
    m_filteredDirButton->setIcon(image);
}

void TCustomQBCrumbBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    updateScroll();
}

void TCustomQBCrumbBar::updateScroll()
{
    m_dynamicToolBar->adjustSize();
    QScrollBar *bar = m_scrollWindow->horizontalScrollBar();
    const int overflow = m_dynamicToolBar->width() - m_scrollWindow->viewport()->width();
    // The deepest crumbs stay visible; a bar wide enough shows them all from the left.
    bar->setValue(overflow > 0 ? bar->maximum() : 0);
}

// ---- clicks and drop-downs ----

void TCustomQBCrumbBar::raiseNewPath(const QString &path, const qb::PIDL &pidl)
{
    if (OnNewPath)
        OnNewPath(path, ReturnPIDLInNewPathEvent ? pidl : qb::PIDL());
}

void TCustomQBCrumbBar::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

void TCustomQBCrumbBar::ClickCrumb(int index)
{
    if (index < 0 || index >= CrumbCount())
        return;
    const qb::PIDL pidl = FSubPIDLList.at(index);
    if (!pidl.isNull())
        raiseNewPath(GetPIDLParsingName(pidl), pidl);
    else
        raiseNewPath(FSubDirList.at(index), qb::PIDL());
}

bool TCustomQBCrumbBar::arrowHasSubFolders(int index)
{
    const qb::PIDL pidl = FSubPIDLList.at(index);
    if (pidl.isNull()) {
        IFolderLister *model = FSubModelToEnum.at(index);
        return model && model->HasSubFolder(FSubDirList.at(index));
    }
    if (pidl.isDesktop())
        return true;
    IShellFolder parent;
    qb::PIDL child;
    if (FAILED(BindToParentOfPIDL(pidl, nullptr, parent, child)))
        return false;
    return ChildPIDLHasSubFolder(parent, child);
}

void TCustomQBCrumbBar::preparePopup(IFolderLister *model)
{
    TPopupComboVT *f = PopupComboVT();
    f->CloseSilently();
    f->CleanAllItems();
    f->IsLikeMenu = PopupIsLikeMenu;
    f->SetIsPIDLEnum(PopupIsPIDLEnum);
    f->PIDLPathToHighlight = FPIDL;
    f->ModelInUse = model ? model : shellModel();
    f->setMinimumSize(0, 0);
    f->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TCustomQBCrumbBar::setPopupLimits(int defaultMaxWidth)
{
    TPopupComboVT *f = PopupComboVT();
    const int frameH = f->FrameExtent();
    f->setMaximumSize(PopupMaxWidth > 0 ? PopupMaxWidth : defaultMaxWidth,
                      PopupMaxHeight > 0 ? PopupMaxHeight : DefaultPopupMaxHeight);
    f->setMinimumSize(PopupMinWidth, frameH + f->RowHeight());
}

void TCustomQBCrumbBar::ClickArrow(int index)
{
    if (index >= CrumbCount() || index < -1)
        return;
    TCrumbArrowButton *arrow = index < 0 ? m_rootArrow : m_arrowItems.at(index);
    const qb::PIDL root = index < 0 ? qb::PIDL::desktop() : FSubPIDLList.at(index);
    if (root.isNull()) {
        // A model's own folder (inside an archive, on a server): the model answers from memory.
        if (!arrowHasSubFolders(index)) {
            arrow->setChecked(false);
            beep();
            return;
        }
        preparePopup(FSubModelToEnum.at(index));
        showArrowPopup(index, [this, index](TPopupComboVT *f) { f->SetRootPath(FSubDirList.at(index)); });
        return;
    }
    // The shell's folders are listed on a worker: a folder on a mount that stopped answering
    // leaves the bar as it is. A newer click drops the answer to an older one.
    arrow->setChecked(true);
    runOffGui(
        this, [root, showHidden = PopupComboVT()->ShowHidden] { return ListPopupFolders(root, showHidden); },
        [this, index, root, ticket = m_arrowListings.ask()](const TPopupFolderListing &l) {
            if (!m_arrowListings.isLatest(ticket))
                return;
            if (index >= CrumbCount() || (index >= 0 && FSubPIDLList.at(index) != root))
                return; // the bar shows another location now
            m_arrowLister = l.lister;
            preparePopup(l.lister.get());
            showArrowPopup(index, [&](TPopupComboVT *f) { f->SetRootPIDLListed(root, l.folder, l.children); });
        });
}

void TCustomQBCrumbBar::showArrowPopup(int index, const std::function<void(TPopupComboVT *)> &fill)
{
    TPopupComboVT *f = PopupComboVT();
    TCrumbArrowButton *arrow = index < 0 ? m_rootArrow : m_arrowItems.at(index);
    try {
        fill(f);
    } catch (const std::exception &) {
        // An empty folder (or one the model cannot list) is an arrow without subfolders.
        f->CleanAllItems();
        arrow->setChecked(false);
        beep();
        return;
    }
    QScreen *screen = QGuiApplication::screenAt(mapToGlobal(QPoint(0, 0)));
    const int desktopRight = (screen ? screen->geometry() : QRect(0, 0, 1024, 768)).right() + 1;
    if (index < 0) {
        f->AddPIDLItem(qb::PIDL::desktop(), 0);
        f->AddItem(QStringLiteral("-"), QString(), -1, 1);
        f->move(arrow->mapToGlobal(QPoint(0, arrow->height())));
        f->CorrectFormPosition(desktopRight);
        setPopupLimits(DefaultRootPopupMaxWidth);
    } else {
        const QPoint corner = arrow->mapTo(this, QPoint(arrow->width(), arrow->height()));
        setPopupLimits(DefaultPopupMaxWidth);
        f->move(mapToGlobal(QPoint(corner.x() - PopupLeftOffset, corner.y())));
    }
    f->ResizeColumns();
    f->CorrectFormPosition(desktopRight);
    f->OnNeedToClose = [this](TPopupComboVT *sender, bool lost, bool selected, bool focusParent,
                              const qb::PIDL &pidl, const QString &path) {
        popupClosed(sender, lost, selected, focusParent, pidl, path);
    };
    f->Popup();
    FPopupedItem = arrow;
    arrow->setChecked(true);
}

void TCustomQBCrumbBar::popupClosed(TPopupComboVT *sender, bool lostFocus, bool selected, bool,
                                    const qb::PIDL &pidl, const QString &path)
{
    Q_UNUSED(sender);
    TPopupComboVT *f = PopupComboVT();
    f->OnNeedToClose = nullptr;
    f->CloseSilently();
    f->CleanAllItems();
    f->PIDLPathToHighlight = qb::PIDL();
    if (FPopupedItem)
        FPopupedItem->setChecked(false);
    FPopupedItem = nullptr;
    if (lostFocus || !selected)
        return;
    if (!pidl.isNull())
        raiseNewPath(GetPIDLParsingName(pidl), pidl);
    else
        raiseNewPath(path, qb::PIDL());
}

// ---- edit mode ----

void TCustomQBCrumbBar::SetEditing(bool value)
{
    if (value) {
        if (FEditCrumb->isVisible())
            return;
        if (OnBeginEdit)
            OnBeginEdit(this);
        FEditing = true;
        // A virtual folder shows its name, never its identifier; left as it is, the text
        // stands for the folder.
        const bool virtualFolder = FPath.startsWith(QLatin1String("::")) && !FPIDL.isNull();
        QString shown = virtualFolder ? GetPIDLDisplayName(FPIDL) : displayFileName(FPath);
        if (shown.isEmpty())
            shown = displayFileName(FPath);
        FEditCrumb->setText(shown);
        FEditCrumb->setProperty(EditOpenedWith, shown);
        FEditCrumb->selectAll();
        MainToolbar->hide();
        FEditCrumb->show();
        FGoButton->show();
        // The local folders are no completion for a server's paths: a server's folder completes nothing.
        if (!isFtpLocation(FPath))
            SetEditAutoComplete(FEditCrumb, true, FPath);
        FEditCrumb->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!FEditCrumb->isVisible())
        return;
    FEditing = false;
    RemoveEditAutoComplete(FEditCrumb);
    FEditCrumb->hide();
    FGoButton->hide();
    MainToolbar->show();
    updateScroll();
    if (OnEndEdit)
        OnEndEdit(this);
}

void TCustomQBCrumbBar::Confirm()
{
    QString text = FEditCrumb->text().trimmed();
    // The path as shown stands for the path with its own bytes (or the virtual folder).
    if (text == FEditCrumb->property(EditOpenedWith).toString().trimmed() || text == displayFileName(FPath))
        text = FPath;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    text = expandShellStyle(ExpandEnvironmentVars(text));
    SetEditing(false);
    if (text.isEmpty())
        return;
    const QString full = isFtpLocation(text) ? text : ResolveDotsInPath(text);
    if (isFtpLocation(full) || !full.startsWith(QLatin1Char('/'))) {
        raiseNewPath(text, qb::PIDL());
        return;
    }
    // Whether the path is an existing folder is asked on a worker; a folder that does not answer
    // in time goes on as text (its model resolves it the same way, on a worker of its own).
    runOffGuiWithin<qb::PIDL>(
        this, ConfirmTimeoutMs, [full] { return existingFolderPIDL(full); },
        [this, text, ticket = m_confirms.ask()](std::optional<qb::PIDL> pidl) {
            if (!m_confirms.isLatest(ticket))
                return;
            if (pidl && !pidl->isNull())
                raiseNewPath(GetPIDLParsingName(*pidl), *pidl);
            else
                raiseNewPath(text, qb::PIDL());
        });
}

bool TCustomQBCrumbBar::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_scrollWindow->viewport() && e->type() == QEvent::MouseButtonPress) {
        SetEditing(true);
        return true;
    }
    if (watched == FEditCrumb) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (key == Qt::Key_Escape) {
                SetEditing(false);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Confirm();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(e)->reason();
            // The completion list takes the focus for a moment; that is not leaving the editor.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
                FEditCrumb->isVisible())
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!FEditCrumb->hasFocus())
                            SetEditing(false);
                    },
                    Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace qb
