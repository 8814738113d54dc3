// The key codes the game reacts to (the classic desktop virtual-key numbers), and
// how a keyboard repeats a held key. Everything that presses or reads a game key
// spells it through here: the rules, the window's translator, the script
// generators, the tests, the benchmarks and the fuzzer.
#pragma once

#include <array>
#include <cstdint>

namespace mofuron::vk {

// Player 1 against the computer: the arrows walk, Space shoots.
inline constexpr int Space = 32, Left = 37, Right = 39;
// Player 2 in the two-player game: X and C walk, Z shoots.
inline constexpr int C = 67, X = 88, Z = 90;
// Player 1 in the two-player game: keypad 2 and 3 walk, keypad 1 shoots.
inline constexpr int Numpad1 = 97, Numpad2 = 98, Numpad3 = 99;

// Every key the game reacts to, in code order.
inline constexpr std::array<int, 9> GameKeys{Space, Left,    Right,   C,      X,
                                             Z,     Numpad1, Numpad2, Numpad3};

} // namespace mofuron::vk

namespace mofuron {

// A held key: the first press, then a repeat after RepeatDelayMs and every
// RepeatIntervalMs after that, all as key-downs, and one key-up at the release.
inline constexpr int64_t RepeatDelayMs = 500;
inline constexpr int64_t RepeatIntervalMs = 33;

} // namespace mofuron
