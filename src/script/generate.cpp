#include "script/generate.h"

#include "model/keys.h"

#include <array>

namespace mofuron::script {

namespace {

constexpr int kItems = static_cast<int>(ItemId::説明終了) + 1;

} // namespace

Script FromBytes(std::span<const uint8_t> bytes, int64_t maxTime) {
    Script s;
    int64_t t = 0;
    auto push = [&](Op op, int64_t arg = 0, ItemId item = ItemId::モード選択) {
        s.lines.push_back(Line{t, op, arg, item});
    };
    for (size_t i = 0; i + 2 < bytes.size() && t <= maxTime; i += 3) {
        const uint8_t a = bytes[i], b = bytes[i + 1], c = bytes[i + 2];
        const int gameKey = vk::GameKeys[b % vk::GameKeys.size()];
        switch (a % 10) {
        case 0:
            push(Op::KeyDown, gameKey);
            break;
        case 1:
            push(Op::KeyUp, gameKey);
            break;
        case 2: // a held key: first press, the keyboard's repeats, one release
            push(Op::KeyDown, gameKey);
            t += RepeatDelayMs;
            for (int n = 0; n < c % 40; ++n, t += RepeatIntervalMs)
                push(Op::KeyDown, gameKey);
            push(Op::KeyUp, gameKey);
            break;
        case 3: // a key the game does not know
            push(a & 0x10 ? Op::KeyUp : Op::KeyDown, (b << 8) | c);
            break;
        case 4:
        case 5:
            push(Op::Click, 0, static_cast<ItemId>(b % kItems));
            break;
        case 6: // a long wait: the rally, the goal pause and the finish play out
            t += (b << 4) + c;
            break;
        case 7:
            push(Op::Stall, b * 10 + c % 10);
            t += b * 10 + c % 10;
            break;
        case 8:
            // Mostly match starts; the quit item returns to the title or, there, ends it all.
            push(Op::Click, 0,
                 b % 4 == 0 ? ItemId::閉じる : (b & 1 ? ItemId::一人用 : ItemId::二人用));
            break;
        case 9:
            push(Op::Dump);
            break;
        }
        t += c % 64;
    }
    push(Op::End);
    return s;
}

std::string ToText(const Script& script) {
    std::string out = script.recording ? "0 recording\n" : "";
    for (const Line& l : script.lines)
        out += LineText(l) + '\n';
    return out;
}

} // namespace mofuron::script
