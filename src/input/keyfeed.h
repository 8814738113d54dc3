// One road from every input to the game's key events. The keyboard and each
// button or direction of a pad hold key codes here; a key-up reaches the game only
// when the last of the inputs holding its code lets go. Plain C++, tested without
// a window.
#pragma once

#include <functional>
#include <vector>

namespace mofuron::ui {

class KeyFeed {
  public:
    // Where the key events go: down or up, the code, the shift state.
    using Sink = std::function<void(bool down, int code, int shift)>;

    static constexpr int kKeyboard = 0; // the keyboard's source; pads use others

    explicit KeyFeed(Sink sink) : sink_(std::move(sink)) {}

    // A press or a repeat: always reaches the game; the source now holds the code.
    void down(int source, int code, int shift);
    // The source lets go; the game hears of it unless another source still holds
    // the code.
    void up(int source, int code, int shift);
    // A key-up for every code held, once each, oldest first; afterwards nothing is
    // held (a source finds out through holds()).
    void releaseAll();

    bool holds(int source, int code) const;
    bool anyHeld() const { return !held_.empty(); }

  private:
    struct Hold {
        int source;
        int code;
    };
    Sink sink_;
    std::vector<Hold> held_;
};

} // namespace mofuron::ui
