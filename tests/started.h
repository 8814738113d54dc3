// A match just started from the title screen, nothing moving yet, and the key
// codes the tests press.
#pragma once

#include "frame/handlers.h"

namespace mofuron::test {

inline constexpr int kSpace = 32, kLeft = 37, kRight = 39;
inline constexpr int kPad1 = 97, kPad2 = 98, kPad3 = 99;
inline constexpr int kZ = 90, kX = 88, kC = 67;

inline Form1 Started(bool computer) {
    Form1 f;
    Form_Load(f);
    if (computer)
        一人用_Click(f);
    else
        二人用_Click(f);
    return f;
}

} // namespace mofuron::test
