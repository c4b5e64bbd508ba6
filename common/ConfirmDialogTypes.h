// The vocabulary of operation questions: which buttons a question offers, what kind of
// message it is, and the answer the confirmation dialog gives back. Operation threads ask
// in these terms and act on the answer; the dialogs that show them live beside this header.
#pragma once

#include <QtGlobal>
#include <initializer_list>

namespace qb {

enum TBtnType : int {
    btYes, btNo, btOK, btCancel, btRetry, btIgnore, btNoToAll, btYesToAll, btHelp, btRename,
    btIgnoreAll, btViewLog, btElevate
};

// A set of buttons: bit n stands for the button of ordinal n.
struct TBtnTypes {
    quint16 bits = 0;
    constexpr TBtnTypes() = default;
    constexpr TBtnTypes(std::initializer_list<TBtnType> buttons)
    {
        for (TBtnType b : buttons)
            bits |= quint16(1u << b);
    }
    constexpr bool contains(TBtnType b) const { return bits & (1u << b); }
    constexpr bool operator==(const TBtnTypes &) const = default;
};

enum TDlgType : int { dtWarning, dtError, dtInformation, dtConfirmation, dtCustom };

// The confirmation dialog's answer; the ordinals are the dialog's modal results.
enum TDlgMessModalResult : int {
    dmmrNone, dmmrOK, dmmrCancel, dmmrRetry, dmmrIgnore, dmmrYes, dmmrNo, dmmrNoToAll,
    dmmrYesToAll, dmmrHelp, dmmrRename, dmmrIgnoreAll, dmmrTryElevated
};

} // namespace qb
