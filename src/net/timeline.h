// A session's timeline: both sides' inputs in the order they apply, the agreed
// state every input before the agreed time is in, and the shown game, which is
// the agreed state plus the pending inputs and ticks up to what the window shows.
// It writes the record and hashes the agreed state at each whole second. It is
// told times and inputs; who sent what and when is the session's business.
#pragma once

#include "frame/frame.h"
#include "model/form.h"
#include "net/codec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mofuron::net {

class Timeline {
  public:
    struct Entry {
        Input in;
        uint8_t side; // 0 host, 1 joiner: the order at equal times
        uint32_t seq;
    };
    static bool Earlier(const Entry& a, const Entry& b);

    struct Stats {
        int64_t corrections = 0;    // recomputations of the shown game
        int64_t resimulatedMs = 0;  // game time recomputed, in all
        int64_t largestResimMs = 0; // game time recomputed at once, at most
    };

    // shown and shownFrame are the game the window shows.
    Timeline(Form1& shown, Frame& shownFrame, bool recordStates);
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Both games afresh from the load event at 0.
    void Start();
    // A local game (no session): late ticks are merged, as the window's own
    // driver does; an input applies now.
    void RunLocal(int64_t now, const std::optional<Input>& in);

    // Puts an input among the pending ones; true when the shown game must be
    // recomputed (Rollback) because it is before what is shown.
    [[nodiscard]] bool Insert(const Entry& e);
    // Shows an input just inserted, with whatever pending comes before it.
    void ShowUpTo(const Entry& e);
    // Runs the shown game's inputs and ticks through target.
    void AdvanceShown(int64_t target);
    // Recomputes the shown game from the agreed state, up to where it was.
    void Rollback();
    // Applies every input before `to` to the agreed state and records it; the
    // agreed state then has every tick before `to`. Stops at a desync.
    void AdvanceAgreed(int64_t to);
    // The record's end line.
    void RecordEnd(int64_t end);
    // The session is over: the shown game goes back to the agreed state with
    // every key let go, and runs on as a local game through now.
    void Settle(int64_t now);

    // The other side's hash of its agreed state at a whole second.
    void PeerHash(uint32_t second, uint64_t hash);
    // The first second at which the two sides' hashes differ, once found.
    std::optional<uint32_t> desync() const { return desync_; }
    uint32_t latestSecond() const { return latestSecond_; }
    uint64_t latestHash() const { return latestHash_; }

    // The number of the screen shown: screens are counted from the session's
    // start, one more for each click that changed what the player looks at (the
    // title, a match, the help).
    uint16_t screen() const { return shownScreen_; }

    Form1& shown() { return shown_; }
    const Form1& shown() const { return shown_; }
    Frame& shownFrame() { return shownFrame_; }
    const Frame& shownFrame() const { return shownFrame_; }
    const Form1& agreed() const { return agreed_; }
    int64_t agreedAt() const { return agreedAt_; }
    int64_t shownThrough() const { return shownThrough_; }
    size_t pending() const { return pending_.size(); }
    const Stats& stats() const { return stats_; }
    std::string TakeRecord();

    // Applies an input to a game on the screen numbered screen; false when it
    // is dropped (a click for a screen that is gone, or a quit).
    static bool Apply(Frame& frame, Form1& form, const Input& in, uint16_t& screen);

    // Tests of desync detection reach inside through it.
    friend struct SessionProbe;

  private:
    void HashUpTo(int64_t t);
    void CompareHash(uint32_t second);
    // Debug and sanitizer builds: the shown game is the agreed state with the
    // applied pending inputs and the ticks through shownThrough_.
    void CheckShown() const;

    Form1& shown_;
    Frame& shownFrame_;
    Form1 agreed_;
    Frame agreedFrame_;
    bool recordStates_;

    // Inputs not yet agreed, in the order they apply; the first applied_ of them
    // are in the shown game.
    std::vector<Entry> pending_;
    size_t applied_ = 0;
    int64_t shownThrough_ = 0; // the shown game's ticks have run through this time
    int64_t agreedAt_ = 0;     // the agreed state: ticks and inputs before this time
    uint16_t shownScreen_ = 0, agreedScreen_ = 0;

    // Codes held by each side in the agreed game, released when the session ends.
    std::vector<int> held_[2];

    // State hashes at whole seconds: ours, and the other side's still waiting
    // for ours.
    int64_t nextHashSecond_ = 1;
    std::map<uint32_t, uint64_t> ownHashes_, peerHashes_;
    uint32_t latestSecond_ = 0;
    uint64_t latestHash_ = 0;
    std::optional<uint32_t> desync_;

    std::string record_;
    Stats stats_;
};

// Whether a click would end the program: tried on a copy of the game, so that
// what ends it is the rules' business alone.
bool WouldQuit(const Form1& f, int64_t t, ItemId id);

} // namespace mofuron::net
