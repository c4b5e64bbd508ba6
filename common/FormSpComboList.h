// A borderless drop-down list with an icon per entry, shown under path edits.
#pragma once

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

protected:
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_list = nullptr;
    QList<QIcon> m_images;
    QList<int> m_imagesIndex;
    QSize m_imageSize;
    int m_itemIndex = -1;
    int m_itemHeight = 0;
};

} // namespace qb
