// SPDX-License-Identifier: GPL-3.0-or-later
// The info tip of the panes: an optional bold header over a separator line, the item's info
// text, and its thumbnail at the left when one arrives.
#pragma once

#include "common/clsQBShellItem.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace qb {

// A frameless tool-tip window that never takes the focus. One instance serves the whole
// program (SharedHintWindow); it belongs to no pane, so closing a pane never frees it.
class TQBHintWindow : public QWidget
{
    Q_OBJECT
public:
    // Text wider than this wraps once a thumbnail has been added.
    static constexpr int RefitMaxWidth = 500;

    explicit TQBHintWindow(QObject *Caller = nullptr);

    QObject *Caller() const { return FCaller; }
    QString Header;
    // Set by whoever shows the tip at the mouse: it then follows the mouse and goes on a key.
    bool FollowMouse = false;
    // The index of the item the tip is about; -1 when hidden.
    int Tag = -1;

    // The window's size for `AHint`, text wrapped at `MaxWidth`.
    QRect CalcHintRect(int MaxWidth, const QString &AHint);
    // Shows the tip over `Rect` (screen coordinates) with `AHint`.
    void ActivateHint(const QRect &Rect, const QString &AHint);
    void ActivateHintData(const QRect &Rect, const QString &AHint, const void *AData);
    // Shows the thumbnail of a finished request (none when null or empty) and refits the tip.
    void UpdateBitmap(const TThumbRequestFormats *AThumb);
    void Hide();

    bool hasThumbnail() const { return !m_thumb.Bitmap.isNull(); }
    int HeaderHeight() const { return m_headerHeight; }
    QString WideCaption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refit();
    QFont boldFont() const;

    QPointer<QObject> FCaller;
    QString m_caption;
    int m_headerHeight = 0;
    TThumbRequestFormats m_thumb;
};

// The program's one info-tip window, made on first use and owned by the application.
TQBHintWindow *SharedHintWindow();
// The same when it has been made already; null otherwise (hiding never makes it).
TQBHintWindow *ExistingHintWindow();

} // namespace qb
