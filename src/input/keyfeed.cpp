/*
 * Keeps one hold per source and code in held_, in press order, and updates it before calling the
 * sink.
 */
#include "input/keyfeed.h"

#include <algorithm>

namespace mofuron::ui {

void KeyFeed::down(int source, int code, int shift) {
    if (!holds(source, code))
        held_.push_back({source, code});
    sink_(true, code, shift);
}

void KeyFeed::up(int source, int code, int shift) {
    std::erase_if(held_, [&](const Hold& h) { return h.source == source && h.code == code; });
    // Also true if nobody held the code, so an unmatched release still sends a key-up.
    if (std::none_of(held_.begin(), held_.end(), [&](const Hold& h) { return h.code == code; }))
        sink_(false, code, shift);
}

void KeyFeed::releaseAll() {
    std::vector<Hold> held;
    // Emptied before sending, so a sink that calls back in finds nothing held and cannot disturb
    // the loop.
    held.swap(held_);
    std::vector<int> sent;
    for (const Hold& h : held) {
        if (std::find(sent.begin(), sent.end(), h.code) != sent.end())
            continue;
        sent.push_back(h.code);
        sink_(false, h.code, 0);
    }
}

bool KeyFeed::holds(int source, int code) const {
    return std::any_of(held_.begin(), held_.end(),
                       [&](const Hold& h) { return h.source == source && h.code == code; });
}

} // namespace mofuron::ui
