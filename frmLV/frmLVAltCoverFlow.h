// SPDX-License-Identifier: GPL-3.0-or-later
// The cover-flow view: the pane's items as a row of pictures in 3D under a caption with the
// focused item's name and a close button. It is an alternative view of the pane, fed by the
// models item by item; the pictures are drawn by the renderer thread of TFlyingCow, which runs
// only while the view is on screen (from its first paint until it is hidden).
#pragma once

#include "frmLV/unitFlyingCow.h"
#include "models/frmLVAltBase.h"

#include <QImage>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace qb
{

// The panel that shows the renderer's frames and passes the mouse on.
class TCoverFlowPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TCoverFlowPanel(QWidget *parent = nullptr);
    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }
    QColor background;

Q_SIGNALS:
    void mousePressed(const QPoint &pos);
    void mouseMoved(const QPoint &pos);
    void resized(const QSize &size);
    // Painted on screen (each time): the pictures are wanted.
    void painted();
    // Hidden by the program (not by a minimised window): the pictures are not wanted any more.
    void hidden();

protected:
    void paintEvent(QPaintEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QImage m_frame;
};

class TfrmLVAlterCoverFlow : public TfrmLVAlterBase
{
    Q_OBJECT
public:
    explicit TfrmLVAlterCoverFlow(QWidget *AOwner = nullptr);
    ~TfrmLVAlterCoverFlow() override;

    QLabel *lblCaption = nullptr;
    QToolButton *btnClose = nullptr;
    TCoverFlowPanel *pnlRender = nullptr;
    TFlyingCow *FlyingCow() const { return m_cow.get(); }

    void SetParentLV(QObject *Value) override;
    void SetFocusedItem(int ItemIndex) override;
    void SetSelectedItem(int ItemIndex, bool Selected) override;
    void Clear() override;
    void AddItem(PFSItem FSItem) override;
    // Only the items it draws are read: a list of a million items is taken at once.
    bool TakeItems(int count, std::function<PFSItem(int index)> item) override;
    void ReserveItems(int count) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void ThumbGenerated(PFSItem FSItem) override;
    void IconGenerated(PFSItem FSItem) override;
    bool HasCloseButton() const override { return true; }

    // A picture is wanted for an item (the renderer's request).
    void PictureWanted(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startRenderer();
    // The flow's background is the caption's: taken again when a skin recolours the caption.
    void takeBackColour();
    void mousePressed(const QPoint &pos);
    void mouseMoved(const QPoint &pos);
    // The folder's or the file's picture for items whose own is not there (yet).
    const QImage &standInFor(bool folder);

    std::unique_ptr<TFlyingCow> m_cow;
    QImage m_folderPicture, m_filePicture;
    bool FIsUpdating = false;
    bool m_startQueued = false;
};

} // namespace qb
