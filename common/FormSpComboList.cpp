// SPDX-License-Identifier: GPL-3.0-or-later
// The borderless drop-down list.
#include "common/FormSpComboList.h"

#include "common/SpTBXSkinsHelper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace qb
{

// Shows a popup list and reports a choice through OnSelectItem once the row is stored. A click and
// the Enter key both lead to choose, while setItemIndex moves the row without the callback. Texts
// and data live in the list widget, and m_imagesIndex keeps the image number of each row beside
// them, so AddItem and Clear must change both together.
TMyFormSpComboList::TMyFormSpComboList(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MyFormSpComboList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstItems"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true); // hot-tracked
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(m_list);
    // The sample joins an accented capital with descending characters, so the row has room for
    // tall and low glyphs, plus four spare pixels.
    m_itemHeight = m_list->fontMetrics().boundingRect(QStringLiteral("\u00C9{_j")).height() + 4;
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    m_list->installEventFilter(this);
}

void TMyFormSpComboList::choose(int index)
{
    // Enter without a current row arrives here as -1 and changes nothing. The popup does not hide
    // itself on a choice; that is left to OnSelectItem.
    if (index < 0)
        return;
    m_itemIndex = index;
    if (OnSelectItem)
        OnSelectItem();
}

bool TMyFormSpComboList::eventFilter(QObject *watched, QEvent *event)
{
    // Enter chooses the entry under the focus, as a click does.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(m_list->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMyFormSpComboList::AddItem(const QString &ItemToAdd, int ImageIndex, const QVariant &AObject)
{
    auto *item = new QListWidgetItem(ItemToAdd, m_list);
    item->setData(Qt::UserRole, AObject);
    item->setSizeHint(QSize(-1, m_itemHeight));
    if (ImageIndex >= 0 && ImageIndex < m_images.size())
        item->setIcon(m_images[ImageIndex]);
    // The number is kept even when no such image exists yet, so that entries added before
    // setImages get their icons from it later.
    m_imagesIndex << ImageIndex;
}

void TMyFormSpComboList::Clear()
{
    m_list->clear();
    m_imagesIndex.clear();
    m_itemIndex = -1;
}

int TMyFormSpComboList::ItemCount() const
{
    return m_list->count();
}

void TMyFormSpComboList::setItemIndex(int index)
{
    m_itemIndex = index;
    m_list->setCurrentRow(index);
}

QVariant TMyFormSpComboList::itemData(int index) const
{
    const QListWidgetItem *item = m_list->item(index);
    return item ? item->data(Qt::UserRole) : QVariant();
}

void TMyFormSpComboList::setImages(const QList<QIcon> &images, const QSize &imageSize)
{
    m_images = images;
    m_imageSize = imageSize;
    m_list->setIconSize(imageSize);
    const int textHeight = m_list->fontMetrics().boundingRect(QStringLiteral("\u00C9{_j")).height() + 4;
    // The taller of image and text decides: a scaled image height of 16 needs 18, a text height of
    // 19 wins, and the row becomes 19.
    m_itemHeight = std::max(DPIScaled(imageSize.height()) + 2, textHeight);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        item->setSizeHint(QSize(-1, m_itemHeight));
        // A row without a valid image number gets an empty icon, which also removes one left from
        // the previous image list.
        const int index = m_imagesIndex.value(i, -1);
        item->setIcon(index >= 0 && index < m_images.size() ? m_images[index] : QIcon());
    }
}

void TMyFormSpComboList::applyColors()
{
    QPalette palette = m_list->palette();
    const std::pair<QPalette::ColorRole, QColor> roles[] = {{QPalette::Base, BackColor},
                                                            {QPalette::Window, BackColor},
                                                            {QPalette::Text, TextColor},
                                                            {QPalette::Highlight, FocusedBackColor},
                                                            {QPalette::HighlightedText, FocusedTextColor}};
    // The disabled group is not touched and keeps the theme's colours.
    for (const auto &[role, color] : roles)
        if (color.isValid())
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                palette.setColor(group, role, color);
    m_list->setPalette(palette);
}

void TMyFormSpComboList::showEvent(QShowEvent *event)
{
    // The theme comes first because applyColors lays the valid colours over the palette the list
    // has by then.
    ApplyThemeToControlTree(this);
    applyColors();
    QWidget::showEvent(event);
}

} // namespace qb
