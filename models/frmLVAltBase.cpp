// SPDX-License-Identifier: GPL-3.0-or-later
// The base of a pane's alternative views.
#include "models/frmLVAltBase.h"

namespace qb
{

// Keeps the two callbacks of an alternative view and calls them when a subclass reports a pick or
// a wish to close, with the view itself as sender; an unset callback is skipped.
TfrmLVAlterBase::TfrmLVAlterBase(QWidget *AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("frmLVAlterBase"));
}

TfrmLVAlterBase::~TfrmLVAlterBase() = default;

void TfrmLVAlterBase::SetOnFocusedItemChanged(TOnFocusedItemChanged Value)
{
    FOnFocusedItemChanged = std::move(Value);
}

void TfrmLVAlterBase::SetOnCloseRequest(TNotifyEvent Value)
{
    FOnCloseRequest = std::move(Value);
}

void TfrmLVAlterBase::FocusedItemChanged(int NewFocusedIdx)
{
    // Calling an empty std::function would throw.
    if (FOnFocusedItemChanged)
        FOnFocusedItemChanged(this, NewFocusedIdx);
}

void TfrmLVAlterBase::CloseRequest()
{
    if (FOnCloseRequest)
        FOnCloseRequest(this);
}

} // namespace qb
