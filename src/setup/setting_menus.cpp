// The settings menus: each item check-marks its group, then does its group's work.
#include "model/setting_table.h"
#include "setup/setup.h"

namespace mofuron {

void Setting_Click(Form1& f, ItemId id) {
    const SettingGroupEntry* group = SettingGroupOf(id);
    if (!group)
        return;
    // The clicked item gets the check mark and the others none, in menu order.
    int32_t value = 0;
    for (const SettingChoice& c : group->choices) {
        MenuOf(f, c.item).Checked = B(c.item == id);
        if (c.item == id)
            value = c.value;
    }
    if (group->variable)
        f.*group->variable = value;
    ShowInStatusBar(f, *group, id);

    switch (group->group) {
    case SettingGroup::Speed:
        for (const TimerEntry& e : Timers()) {
            if (FollowsGameSpeed(e.id))
                (f.*e.timer).Interval = value;
        }
        break;
    case SettingGroup::Stage: {
        f.Picture = BackList(value);
        f.Stage_Pic = value;
        const bool night = id == ItemId::Night;
        f.GOOL(2).ForeColor = night ? RGB(0, 128, 0) : RGB(0, 64, 0);
        f.GOOL(3).ForeColor = id == ItemId::Evening ? RGB(64, 64, 64) : RGB(128, 64, 0);
        f.ホイッスル(1).ForeColor = night ? RGB(0, 128, 0) : RGB(0, 64, 0);
        break;
    }
    case SettingGroup::MatchTime:
    case SettingGroup::Cold: // the goal pause reads the check mark itself
    case SettingGroup::Move1P:
    case SettingGroup::Reach1P:
    case SettingGroup::Move2P:
    case SettingGroup::Reach2P:
        break; // the variable and the status bar are all
    }
}

} // namespace mofuron
