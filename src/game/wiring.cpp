/*
 * Ties the frame's five kinds of event to the game's functions. The frame calls an entry of one
 * constant table, whose small adapters drop the context pointer and pass the rest on; clicks and
 * ticks then go through a switch on their id. No state is kept here: everything a handler reads or
 * changes is in the Form1 it is given.
 */
#include "game/wiring.h"

#include "game/handlers.h"
#include "model/setting_table.h"

namespace mofuron {

namespace {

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

// The frame lets only clickable items through.
void RunClickHandler(Form1& f, ItemId id) {
    // Tested first, so the switch below needs no case for the settings.
    if (SettingGroupOf(id)) {
        Setting_Click(f, id);
        return;
    }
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
    case ItemId::ルール1:
    case ItemId::ルール2:
    case ItemId::ルール3:
    case ItemId::ルール4: // the help pages in menu order
        // Relies on the four ids being consecutive: ルール3 lies two past ルール1, so n is 1 + 2 = 3.
        ルール_Click(f, 1 + static_cast<int>(id) - static_cast<int>(ItemId::ルール1));
        break;
    case ItemId::説明終了:
        説明終了_Click(f);
        break;
    default: // menus that only open their submenu, and the separator
        break;
    }
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// Handlers.
constexpr Frame::Handlers kGameHandlers{
    .load = [](void*, Form1& f) { Form_Load(f); },
    .keyDown = [](void*, Form1& f, int keyCode, int shift) { Form_KeyDown(f, keyCode, shift); },
    .keyUp = [](void*, Form1& f, int keyCode, int shift) { Form_KeyUp(f, keyCode, shift); },
    .click = [](void*, Form1& f, ItemId id) { RunClickHandler(f, id); },
    .tick = [](void*, Form1& f, TimerId id) { RunTimerHandler(f, id); },
};

} // namespace

// The table has static storage, so the reference stays valid for the whole run.
const Frame::Handlers& GameHandlers() {
    return kGameHandlers;
}

} // namespace mofuron
