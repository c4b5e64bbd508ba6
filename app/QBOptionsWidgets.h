// SPDX-License-Identifier: GPL-3.0-or-later
// Small controls of the options dialog: a colour picker that keeps the stored colour value
// (system colours included) until the user picks another, the colour preview list, and the
// editor that hovers over a list row.
#pragma once

#include "common/QuillbarrowSetting.h"

#include <QToolButton>
#include <QWidget>
#include <functional>

class QAbstractItemView;

namespace qb {

class TColourPicker : public QToolButton
{
    Q_OBJECT
public:
    explicit TColourPicker(QWidget *parent = nullptr);
    TColor colour() const { return m_colour; }
    // Sets the colour; `notify` false leaves colourChanged silent.
    void setColour(TColor colour, bool notify = false);
    QColor qcolour() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void colourChanged(qb::TColor colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pick();
    TColor m_colour = 0;
};

// Six rows drawn in the colours of one source, as a pane would draw them.
class TColourPreview : public QWidget
{
    Q_OBJECT
public:
    struct Colours {
        QColor background, text, selectedText, selectedBackground, focusedText, focusedBackground, compressed,
            odd;
        bool oddLines = false, selectedBold = false, gridLines = false;
    };
    explicit TColourPreview(QWidget *parent = nullptr);
    void setColours(const Colours &colours);
    const Colours &colours() const { return m_colours; }
    QStringList rowTexts; // compressed, selected, selected, focused, normal, normal
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colours m_colours;
};

// The thumbnail size preview: a square of the chosen side, 2 pixels from the top, centred.
class TThumbPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TThumbPreview(QWidget *parent = nullptr);
    void setSide(int side);
    int side() const { return m_side; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side = 0;
};

// A small panel shown over the hovered row of an item view; hidden when the mouse leaves the view
// or hovers no row. `rowHovered` learns the row (-1 when none).
class TRowHoverEditor : public QWidget
{
    Q_OBJECT
public:
    TRowHoverEditor(QAbstractItemView *view, int column);
    int row() const { return m_row; }
    void hideEditor();
    std::function<void(int row)> rowHovered;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hover(const QPoint &pos);
    QAbstractItemView *m_view;
    int m_column;
    int m_row = -1;
};

} // namespace qb
