// A long recording for seeking through: play against the computer, a match every
// 200 s with the player walking, and the loop's wake-ups every 50 ms.
#pragma once

#include "model/keys.h"
#include "model/tables.h"
#include "script/script.h"

#include <cstdint>

namespace mofuron::test {

inline script::Script LongPlay(int64_t hours) {
    script::Script s;
    s.recording = true;
    const int64_t end = hours * 3600 * 1000;
    for (int64_t t = 50; t < end; t += 50) {
        if (t % 200000 == 100)
            s.lines.push_back({t, script::Op::Click, 0, ItemId::一人用});
        if (t % 200000 == 199000)
            s.lines.push_back({t, script::Op::Click, 0, ItemId::閉じる});
        if (t % 1000 == 300)
            s.lines.push_back({t, script::Op::KeyDown, (t / 1000) % 2 ? vk::Left : vk::Right, {}});
        if (t % 1000 == 700)
            s.lines.push_back({t, script::Op::KeyUp, (t / 1000) % 2 ? vk::Left : vk::Right, {}});
        s.lines.push_back({t, script::Op::Wake, 0, {}});
    }
    s.lines.push_back({end, script::Op::End, 0, {}});
    return s;
}

} // namespace mofuron::test
