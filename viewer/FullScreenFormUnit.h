// SPDX-License-Identifier: GPL-3.0-or-later
// The borderless form on which the media engines show video full screen (hiding the mouse cursor
// and the control panel after a while without movement, keeping the screen saver off), and
// whether a text is a streaming address of a scheme the media engines play.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace qb {

bool IsMediaURL(const QString &Text);

class TFullScreenForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HideAfterMs = 3000;

    explicit TFullScreenForm(QWidget *parent = nullptr);
    ~TFullScreenForm() override;

    bool BlockScreenSaver = true;
    bool HideMouseCursor = false;
    QPointer<QWidget> DisplayControl;
    QPointer<QWidget> ControlPanel;

    // A mouse move on the form or the display control.
    void DisplayMouseMove();
    bool controlsHidden() const { return m_hidden; }
    // The cookie of the screen-saver inhibition held while showing; 0 when none.
    uint screenSaverCookie() const { return m_inhibitCookie; }
    // The height of the picture area's foot that the control panel covers now (0: none).
    int panelCover() const { return m_panelCover; }

Q_SIGNALS:
    // The control panel came over the picture's foot or left it: an engine that draws subtitles
    // into the picture itself keeps them above `pixels`.
    void panelCoverChanged(int pixels);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void hideControls();
    void showControls();
    // The subtitles the picture's surfaces draw stay above the control panel while it shows.
    void keepSubtitlesAbovePanel();
    void leave();
    void inhibitScreenSaver();
    void releaseScreenSaver();

    QTimer Timer1;
    QPoint FSavCursorPos;
    bool m_hidden = false;
    bool m_left = false;
    uint m_inhibitCookie = 0;
    int m_panelCover = 0;
    bool m_inhibitAsked = false;
    QList<QPointer<QWidget>> m_tracked;
};

} // namespace qb
