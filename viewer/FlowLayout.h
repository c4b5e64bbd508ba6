// SPDX-License-Identifier: GPL-3.0-or-later
// A layout that places its widgets left to right at their preferred sizes and starts a new row
// where the next one would not fit; its height follows the width it is given. Hidden widgets take
// no room.
#pragma once

#include <QLayout>
#include <QList>

namespace qb {

class TFlowLayout final : public QLayout
{
public:
    enum class Hint {
        OneRow,     // the preferred size lays every widget on one row
        Narrowest,  // the preferred size is as narrow as the widest widget
    };

    TFlowLayout(QWidget *parent, Hint hint, int margin, int spacing);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items (when `place`) and answers the height they take.
    int arrange(const QRect &rect, bool place) const;
    QSize withMargins(QSize size) const;

    Hint m_hint;
    QList<QLayoutItem *> m_items;
};

} // namespace qb
