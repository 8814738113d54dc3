/*
 * Maps events to the game's handlers: a timer id or a clicked item's id goes through a switch to
 * one function over Form1. A click must first pass Clickable, which reads the form's current
 * state, so a refused click changes nothing. Timer ticks have no such gate, so whoever calls
 * RunTimerHandler decides whether the timer is due.
 */
#include "frame/dispatch.h"

#include "frame/handlers.h"

namespace mofuron {

void RunTimerHandler(Form1& f, TimerId id) {
    switch (id) {
    case TimerId::Timer_P:
        return Timer_P_Timer(f);
    case TimerId::Timer_1P_L:
        return Timer_1P_L_Timer(f);
    case TimerId::Timer_1P_R:
        return Timer_1P_R_Timer(f);
    case TimerId::Timer_1P_B:
        return Timer_1P_B_Timer(f);
    case TimerId::Timer_2P_L:
        return Timer_2P_L_Timer(f);
    case TimerId::Timer_2P_R:
        return Timer_2P_R_Timer(f);
    case TimerId::Timer_2P_B:
        return Timer_2P_B_Timer(f);
    case TimerId::Timer_C_LR:
        return Timer_C_LR_Timer(f);
    case TimerId::Timer_C1_SL:
        return Timer_C1_SL_Timer(f);
    case TimerId::Timer_C1_SR:
        return Timer_C1_SR_Timer(f);
    case TimerId::Timer_C:
        return Timer_C_Timer(f);
    case TimerId::Timer_G:
        return Timer_G_Timer(f);
    case TimerId::Timer_F:
        return Timer_F_Timer(f);
    }
}

// Climbs from the item through its parents until a negative parent index, so an enabled item under
// a disabled menu is still refused. Ids serve as indices into Menus(), so enum and table must keep
// the same order. 説明終了 is answered before the climb, from its own Visible and Enabled.
bool Clickable(const Form1& f, ItemId id) {
    if (id == ItemId::説明終了)
        return f.説明終了.Visible == True && f.説明終了.Enabled == True;
    for (int i = static_cast<int>(id); i >= 0; i = Menus()[static_cast<size_t>(i)].parent) {
        if (MenuOf(f, Menus()[static_cast<size_t>(i)].id).Enabled != True)
            return false;
    }
    return true;
}

bool DispatchClick(Form1& f, ItemId id) {
    if (!Clickable(f, id))
        return false;
    switch (id) {
    case ItemId::一人用:
        一人用_Click(f);
        break;
    case ItemId::二人用:
        二人用_Click(f);
        break;
    case ItemId::閉じる:
        閉じる_Click(f);
        break;
    case ItemId::One:
    case ItemId::Two:
    case ItemId::Three:
    case ItemId::Osoi:
    case ItemId::Hayai:
    case ItemId::Cold_Yes:
    case ItemId::Cold_No:
    case ItemId::SP1_2P:
    case ItemId::SP2_2P:
    case ItemId::SP3_2P:
    case ItemId::SH1_2P:
    case ItemId::SH2_2P:
    case ItemId::SH3_2P:
    case ItemId::SP1_1P:
    case ItemId::SP2_1P:
    case ItemId::SP3_1P:
    case ItemId::SH1_1P:
    case ItemId::SH2_1P:
    case ItemId::SH3_1P:
    case ItemId::Morning:
    case ItemId::Evening:
    case ItemId::Night:
        // The settings share one handler, which needs the id to tell them apart.
        Setting_Click(f, id);
        break;
    case ItemId::ルール1:
        ルール_Click(f, 1);
        break;
    case ItemId::ルール2:
        ルール_Click(f, 2);
        break;
    case ItemId::ルール3:
        ルール_Click(f, 3);
        break;
    case ItemId::ルール4:
        ルール_Click(f, 4);
        break;
    case ItemId::説明終了:
        説明終了_Click(f);
        break;
    default: // menus that only open their submenu, and the separator
        break;
    }
    // True means the item could be clicked, not that a handler ran: a menu that only opens its
    // submenu also ends here.
    return true;
}

} // namespace mofuron
