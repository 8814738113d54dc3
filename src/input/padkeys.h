// What a game controller plays, apart from how its inputs are read: the key codes
// of its place in the current mode, a held input repeating like a held key, the
// stick's two thresholds, and Start on the title screen. Plain C++, told the
// time, so that it can be tested without SDL or a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mofuron {
struct Form1;
enum class ItemId : uint8_t;
} // namespace mofuron

namespace mofuron::ui {

class KeyFeed;

// What pads play: the game as shown, its clicks, the feed its keys take and
// whether they reach it now. A local game's input bridge is one, and so is a
// network game's.
class PadTarget {
  public:
    virtual const Form1& form() const = 0;
    virtual bool click(ItemId id) = 0; // false when refused
    virtual KeyFeed& keyFeed() = 0;
    virtual bool keysReachGame() const = 0;
    // Whether a network session is being played: then only the first pad plays,
    // and Start chooses 1P VS 2P whatever the number of pads.
    virtual bool networkSession() const { return false; }

  protected:
    ~PadTarget() = default;
};

// One pad's inputs that play keys.
enum PadSlot : int { DpadLeft, DpadRight, StickLeft, StickRight, South, East, kPadSlots };

class PadKeys {
  public:
    // The left stick walks past kStickOn of its travel and stands again inside
    // kStickOff, so that it never flickers between walking and standing.
    static constexpr int kStickOn = 16384, kStickOff = 8192;

    // id: the pad's own number, which keeps its inputs apart from every other
    // source of the key feed.
    PadKeys(PadTarget& target, int id) : target_(target), id_(id) {}

    // Place 0 plays player 1 in either mode; place 1 plays player 2 in 1P VS 2P;
    // the others play nothing.
    int place = 0;
    int id() const { return id_; }

    void press(int slot, int64_t now);
    void release(int slot);
    void releaseAll();
    // The stick's position along its axis.
    void steer(int value, int64_t now);
    // The next moment a held input repeats; none while nothing repeats.
    std::optional<int64_t> repeatDue() const;
    // A key-down for the held input whose repeat is due by now.
    void repeat(int64_t now);

  private:
    struct Input {
        bool down = false;
        bool dead = false; // pressed while keys did not reach the game, or released for it
        int code = 0;      // the key it holds; 0 when it stands for none
    };
    int source(int slot) const;
    int codeFor(int slot) const;

    PadTarget& target_;
    int id_;
    int stick_ = 0; // -1 left, 1 right, 0 standing
    Input in_[kPadSlots];
    int repeating_ = -1; // the input whose key-down repeats: the one pressed last
    int64_t nextRepeat_ = 0;
};

// Start on a pad: only on the title screen with no help page open, it numbers the
// pads afresh from the first (so that a pad left alone plays player 1) and starts
// 1P VS COM with one pad, 1P VS 2P with two or in a network session.
void PressStart(PadTarget& target, std::span<PadKeys* const> pads);

} // namespace mofuron::ui
