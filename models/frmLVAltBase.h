// SPDX-License-Identifier: GPL-3.0-or-later
// The base of a pane's alternative views (such as the cover flow): a frame that the models feed
// in parallel with the list, item by item, and that reports the user's picks back to the pane.
#pragma once

#include "common/clsQBShellItem.h"

#include <QFrame>
#include <QPointer>
#include <functional>

namespace qb
{

using TOnFocusedItemChanged = std::function<void(QObject *Sender, int NewFocusedIdx)>;
using TNotifyEvent = std::function<void(QObject *Sender)>;

class TfrmLVAlterBase : public QFrame
{
    Q_OBJECT
public:
    explicit TfrmLVAlterBase(QWidget *AOwner = nullptr);
    ~TfrmLVAlterBase() override;

    QObject *ParentLV() const { return FParentLV; }
    virtual void SetParentLV(QObject *Value) = 0;
    // The model this view currently shows (set by the model that fills it).
    QObject *CurrentSource = nullptr;

    const TOnFocusedItemChanged &OnFocusedItemChanged() const { return FOnFocusedItemChanged; }
    void SetOnFocusedItemChanged(TOnFocusedItemChanged Value);
    const TNotifyEvent &OnCloseRequest() const { return FOnCloseRequest; }
    void SetOnCloseRequest(TNotifyEvent Value);

    virtual void SetFocusedItem(int ItemIndex) = 0;
    virtual void SetSelectedItem(int ItemIndex, bool Selected) = 0;
    virtual void Clear() = 0;
    virtual void AddItem(PFSItem FSItem) = 0;
    // The whole list at once, in place of an AddItem per item: `count` items, read through `item`
    // when the view wants one (it may give null once the list changed; a refill follows). False
    // for a view that takes its items one by one.
    virtual bool TakeItems(int count, std::function<PFSItem(int index)> item)
    {
        Q_UNUSED(count);
        Q_UNUSED(item);
        return false;
    }
    // Room for `count` items in all, before a whole list is added.
    virtual void ReserveItems(int count) { Q_UNUSED(count); }
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void ThumbGenerated(PFSItem FSItem) = 0;
    virtual void IconGenerated(PFSItem FSItem) = 0;
    // The view carries a close button of its own (the dock then shows none).
    virtual bool HasCloseButton() const { return false; }

protected:
    // For subclasses: the user picked another item / asks the pane to close the view.
    void FocusedItemChanged(int NewFocusedIdx);
    void CloseRequest();

    // The controller it mirrors; it may go before the view (a pane closing its connections
    // while the view still asks for pictures).
    QPointer<QObject> FParentLV;
    TOnFocusedItemChanged FOnFocusedItemChanged;
    TNotifyEvent FOnCloseRequest;
};

} // namespace qb
