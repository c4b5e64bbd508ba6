// SPDX-License-Identifier: GPL-3.0-or-later
// The cover-flow view.
#include "frmLV/frmLVAltCoverFlow.h"

#include "common/QuillbarrowSetting.h"
#include "models/frmLVControler.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb
{

namespace
{
const CatalogueTexts frmLVAltCoverFlowTexts{
    {"QBCoverFlowClose", "Close"},
};

QImage standIn(int iconIndex)
{
    // The registry's drawing, shared with the thumbnails that show the same icon.
    const int size = qMax(16, ThumbnailSize);
    QImage image = IconRegistry::instance().image(iconIndex, size);
    if (image.isNull()) {
        image = QImage(size, size, QImage::Format_ARGB32);
        image.fill(QColor(0x90, 0x90, 0x90));
    }
    // In the form the renderer draws, so that every item showing it shares this one image.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

TCoverFlowPanel::TCoverFlowPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlRender"));
    setMouseTracking(true);
    setMinimumHeight(40);
}

void TCoverFlowPanel::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void TCoverFlowPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), background.isValid() ? background : palette().color(QPalette::Base));
    if (m_frame.size() == size())
        p.drawImage(0, 0, m_frame);
    else if (!m_frame.isNull())
        p.drawImage(rect(), m_frame);
    Q_EMIT painted();
}

void TCoverFlowPanel::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous()) {
        m_frame = QImage();
        Q_EMIT hidden();
    }
}

void TCoverFlowPanel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        Q_EMIT mousePressed(e->position().toPoint());
}

void TCoverFlowPanel::mouseMoveEvent(QMouseEvent *e)
{
    Q_EMIT mouseMoved(e->position().toPoint());
}

void TCoverFlowPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Q_EMIT resized(size());
}

TfrmLVAlterCoverFlow::TfrmLVAlterCoverFlow(QWidget *AOwner) : TfrmLVAlterBase(AOwner)
{
    setObjectName(QStringLiteral("frmLVAlterCoverFlow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setAlignment(Qt::AlignCenter);
    lblCaption->setTextFormat(Qt::PlainText);
    lblCaption->setAutoFillBackground(true);
    lblCaption->installEventFilter(this);
    QFont font(GUIFont.isEmpty() ? lblCaption->font().family() : GUIFont);
    font.setBold(true);
    lblCaption->setFont(font);
    head->addWidget(lblCaption, 1);
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoRaise(true);
    btnClose->setIcon(ThemeIcon(QStringLiteral("window-close")));
    if (btnClose->icon().isNull())
        btnClose->setText(QStringLiteral("\u00D7"));
    btnClose->setToolTip(qbText(QStringLiteral("QBCoverFlowClose")));
    head->addWidget(btnClose);
    column->addLayout(head);
    pnlRender = new TCoverFlowPanel(this);
    column->addWidget(pnlRender, 1);
    connect(btnClose, &QToolButton::clicked, this, [this] { CloseRequest(); });
    connect(pnlRender, &TCoverFlowPanel::mousePressed, this, &TfrmLVAlterCoverFlow::mousePressed);
    connect(pnlRender, &TCoverFlowPanel::mouseMoved, this, &TfrmLVAlterCoverFlow::mouseMoved);
    connect(pnlRender, &TCoverFlowPanel::resized, this, [this](const QSize &s) {
        if (m_cow)
            m_cow->SetViewport(s);
    });
    connect(pnlRender, &TCoverFlowPanel::painted, this, &TfrmLVAlterCoverFlow::startRenderer);
    connect(pnlRender, &TCoverFlowPanel::hidden, this, [this] {
        if (m_cow)
            m_cow->Release();
    });
}

TfrmLVAlterCoverFlow::~TfrmLVAlterCoverFlow()
{
    // The renderer ends first (whatever it still had queued), then the list goes.
    m_cow.reset();
}

void TfrmLVAlterCoverFlow::SetParentLV(QObject *Value)
{
    FParentLV = Value;
    if (m_cow)
        return;
    m_cow = std::make_unique<TFlyingCow>();
    takeBackColour();
    m_cow->SetViewport(pnlRender->size());
    connect(m_cow.get(), &TFlyingCow::frameReady, pnlRender, &TCoverFlowPanel::setFrame);
    connect(m_cow.get(), &TFlyingCow::pictureWanted, this, &TfrmLVAlterCoverFlow::PictureWanted);
    if (pnlRender->isVisible())
        pnlRender->update(); // its next paint starts the renderer
}

void TfrmLVAlterCoverFlow::takeBackColour()
{
    const QColor back = lblCaption->palette().color(QPalette::Window);
    if (!m_cow || (pnlRender->background == back && m_cow->BackColor() == back))
        return;
    m_cow->SetBackColor(back);
    pnlRender->background = back;
    pnlRender->update();
}

bool TfrmLVAlterCoverFlow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblCaption && event->type() == QEvent::PaletteChange)
        takeBackColour();
    return TfrmLVAlterBase::eventFilter(watched, event);
}

void TfrmLVAlterCoverFlow::startRenderer()
{
    // Without items (the listing not come yet) there is nothing to draw: no renderer yet.
    if (m_startQueued || !m_cow || m_cow->Running() || !pnlRender->isVisible() || !m_cow->Count())
        return;
    // After this paint and what it finishes (the window's lists drawn beside the flow), so that
    // the renderer's first frames do not hold the window's start.
    m_startQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_startQueued = false;
        if (m_cow && !m_cow->Running() && pnlRender->isVisible() && m_cow->Count())
            m_cow->Start();
    });
}

void TfrmLVAlterCoverFlow::SetFocusedItem(int ItemIndex)
{
    if (!m_cow || ItemIndex < 0 || ItemIndex >= m_cow->Count())
        return;
    m_cow->SetCurrentItem(ItemIndex);
    lblCaption->setText(m_cow->Item(ItemIndex).Name);
}

void TfrmLVAlterCoverFlow::SetSelectedItem(int, bool) {}

void TfrmLVAlterCoverFlow::Clear()
{
    if (!m_cow)
        return;
    const bool own = !FIsUpdating;
    if (own)
        m_cow->BeginUpdate();
    m_cow->Clear();
    if (own)
        m_cow->EndUpdate();
}

namespace
{
TFlyingCowItem coverItemOf(PFSItem FSItem)
{
    TFlyingCowItem item;
    if (!FSItem)
        return item;
    item.Name = FSItem->DisplayName;
    // The same file after a refill (a file made or removed beside it) keeps its picture; a
    // changed one (another size or time) is asked for again.
    item.Key = {FSItem->FileData.fileSize(), FSItem->FileData.ftLastWriteTime.value(), true};
    return item;
}
} // namespace

void TfrmLVAlterCoverFlow::AddItem(PFSItem FSItem)
{
    if (!m_cow || !FSItem)
        return;
    m_cow->Add(coverItemOf(FSItem));
}

bool TfrmLVAlterCoverFlow::TakeItems(int count, std::function<PFSItem(int index)> item)
{
    if (!m_cow)
        return false;
    m_cow->SetSource(count, [item = std::move(item)](int index) { return coverItemOf(item(index)); });
    return true;
}

void TfrmLVAlterCoverFlow::ReserveItems(int count)
{
    if (m_cow)
        m_cow->Reserve(count);
}

void TfrmLVAlterCoverFlow::BeginUpdate()
{
    FIsUpdating = true;
    if (m_cow)
        m_cow->BeginUpdate();
}

void TfrmLVAlterCoverFlow::EndUpdate()
{
    FIsUpdating = false;
    if (!m_cow)
        return;
    m_cow->EndUpdate();
    lblCaption->setText(m_cow->Count() ? m_cow->Item(m_cow->CurrentItem()).Name : QString());
    if (m_cow->Count() && !m_cow->Running() && pnlRender->isVisible())
        pnlRender->update(); // its next paint starts the renderer
}

void TfrmLVAlterCoverFlow::ThumbGenerated(PFSItem FSItem)
{
    if (!m_cow || !FSItem || FSItem->IndexInList < 0 || FSItem->IndexInList >= m_cow->Count())
        return;
    if (FSItem->ThumbExtractionStatus != tesExtractedIfAny)
        return;
    if (!FSItem->ExtrasOrNone().ThumbRqstFrmt.HasBitmap()) {
        // No thumbnail can be made: the item keeps (or gets) the folder or generic picture.
        if (m_cow->Item(FSItem->IndexInList).Kind == QLatin1String("0"))
            m_cow->SetPreview(FSItem->IndexInList, standInFor(FSItem->IsFolder), true);
        return;
    }
    // The renderer brings it to the form it draws (without alpha: opaque, kind "1").
    const QImage &bmp = FSItem->ExtrasOrNone().ThumbRqstFrmt.Bitmap;
    m_cow->SetPreview(FSItem->IndexInList, bmp, bmp.hasAlphaChannel());
}

void TfrmLVAlterCoverFlow::IconGenerated(PFSItem) {}

const QImage &TfrmLVAlterCoverFlow::standInFor(bool folder)
{
    // Made when first wanted, not with the view: the program's start does not draw them.
    QImage &picture = folder ? m_folderPicture : m_filePicture;
    if (picture.isNull())
        picture = standIn(folder ? IconRegistry::ClosedFolder : IconRegistry::Document);
    return picture;
}

void TfrmLVAlterCoverFlow::PictureWanted(int index)
{
    auto *controler = qobject_cast<TFrmLVControler *>(FParentLV);
    if (!m_cow || index < 0 || index >= m_cow->Count())
        return;
    PFSItem item = controler && controler->ItemExist(index) ? controler->GetItemFSItem(index) : nullptr;
    if (!item) {
        m_cow->SetPreview(index, standInFor(false), true);
        return;
    }
    switch (item->ThumbExtractionStatus) {
    case tesNothing:
        m_cow->SetPreview(index, standInFor(item->IsFolder), true, false);
        controler->GenerateThumbnails(index, true);
        break;
    case tesExtractedIfAny:
        ThumbGenerated(item);
        break;
    default:
        break;
    }
}

void TfrmLVAlterCoverFlow::mousePressed(const QPoint &pos)
{
    if (!m_cow)
        return;
    m_cow->SetMousePos(pos);
    // The picture under the mouse in the frame on screen now, not in the renderer's next one.
    const int index = m_cow->ItemAt(pos);
    if (index >= 0 && index < m_cow->Count())
        FocusedItemChanged(index);
}

void TfrmLVAlterCoverFlow::mouseMoved(const QPoint &pos)
{
    if (!m_cow)
        return;
    m_cow->SetMousePos(pos);
    pnlRender->setCursor(m_cow->ItemAt(pos) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace qb
