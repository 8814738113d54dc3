#include "input/padkeys.h"

#include "input/keyfeed.h"
#include "model/form.h"
#include "model/keys.h"
#include "model/tables.h"
#include "players/layouts.h"

#include <algorithm>
#include <vector>

namespace mofuron::ui {

int PadKeys::source(int slot) const {
    return 1 + id_ * kPadSlots + slot;
}

int PadKeys::codeFor(int slot) const {
    const KeyRole role = slot == DpadLeft || slot == StickLeft     ? KeyRole::Left
                         : slot == DpadRight || slot == StickRight ? KeyRole::Right
                                                                   : KeyRole::Shot;
    // The first place plays the bottom side, the second the top side, each with
    // the keys of the layout that is live for it. In a session the first stands
    // for the local player, whichever side that is.
    const int places = target_.networkSession() ? 1 : 2;
    if (place >= places)
        return 0;
    return LiveKey(target_.form(), place == 0 ? Side::Bottom : Side::Top, role);
}

void PadKeys::press(int slot, int64_t now) {
    Input& in = in_[slot];
    if (in.down)
        return;
    in.down = true;
    in.dead = !target_.keysReachGame();
    in.code = in.dead ? 0 : codeFor(slot);
    // As on a keyboard, only the input pressed last repeats.
    repeating_ = -1;
    if (in.code != 0) {
        target_.keyFeed().down(source(slot), in.code, 0);
        repeating_ = slot;
        nextRepeat_ = now + RepeatDelayMs;
    }
}

void PadKeys::release(int slot) {
    Input& in = in_[slot];
    if (!in.down)
        return;
    const int code = in.code;
    in = {};
    if (repeating_ == slot)
        repeating_ = -1;
    // Nothing to say if the key was already let go for it (the window lost the focus).
    if (code != 0 && target_.keyFeed().holds(source(slot), code))
        target_.keyFeed().up(source(slot), code, 0);
}

void PadKeys::releaseAll() {
    for (int s = 0; s < kPadSlots; ++s)
        release(s);
}

void PadKeys::steer(int value, int64_t now) {
    int stick = stick_;
    if (value <= -kStickOn)
        stick = -1;
    else if (value >= kStickOn)
        stick = 1;
    else if (value > -kStickOff && value < kStickOff)
        stick = 0;
    // Between the two thresholds the stick keeps what it was doing.
    if (stick == stick_)
        return;
    if (stick_ != 0)
        release(stick_ < 0 ? StickLeft : StickRight);
    stick_ = stick;
    if (stick != 0)
        press(stick < 0 ? StickLeft : StickRight, now);
}

std::optional<int64_t> PadKeys::repeatDue() const {
    if (repeating_ < 0)
        return std::nullopt;
    return nextRepeat_;
}

void PadKeys::repeat(int64_t now) {
    if (repeating_ < 0 || nextRepeat_ > now)
        return;
    Input& in = in_[repeating_];
    const int src = source(repeating_);
    if (!target_.keysReachGame() || !target_.keyFeed().holds(src, in.code)) {
        // Let go for the game (focus lost, a menu opened): quiet until released.
        in.dead = true;
        in.code = 0;
        repeating_ = -1;
        return;
    }
    target_.keyFeed().down(src, in.code, 0);
    nextRepeat_ += RepeatIntervalMs;
    if (nextRepeat_ <= now)
        nextRepeat_ = now + RepeatIntervalMs;
}

void PressStart(PadTarget& target, std::span<PadKeys* const> pads) {
    const Form1& f = target.form();
    if (f.一人用.Enabled != True || f.説明.Visible == True || !target.keysReachGame())
        return;
    std::vector<PadKeys*> order(pads.begin(), pads.end());
    std::sort(order.begin(), order.end(),
              [](const PadKeys* a, const PadKeys* b) { return a->place < b->place; });
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->place = static_cast<int>(i);
    // In a session the other player is the one across the network.
    const bool twoPlayers = target.networkSession() || pads.size() >= 2;
    target.click(twoPlayers ? ItemId::二人用 : ItemId::一人用);
}

} // namespace mofuron::ui
