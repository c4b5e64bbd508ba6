// SPDX-License-Identifier: GPL-3.0-or-later
// A borderless drop-down list with an icon per entry, shown under path edits.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QListWidget;

namespace qb
{

class TMyFormSpComboList : public QWidget
{
    Q_OBJECT
public:
    explicit TMyFormSpComboList(QWidget *parent = nullptr);

    void AddItem(const QString &ItemToAdd, int ImageIndex, const QVariant &AObject = {});
    void Clear();
    int ItemCount() const;
    int ItemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);
    // Images of the entries; the row height follows them and the list's font.
    void setImages(const QList<QIcon> &images, const QSize &imageSize);
    int itemHeight() const { return m_itemHeight; }
    QVariant itemData(int index) const;
    QListWidget *list() const { return m_list; }

    std::function<void()> OnSelectItem;

    // The list's background and text, and those of the entry under the focus; an invalid colour
    // keeps the theme's. Taken when the list shows.
    QColor BackColor, TextColor, FocusedBackColor, FocusedTextColor;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyColors();
    void choose(int index);

    QListWidget *m_list = nullptr;
    QList<QIcon> m_images;
    QList<int> m_imagesIndex;
    QSize m_imageSize;
    int m_itemIndex = -1;
    int m_itemHeight = 0;
};

} // namespace qb
