// Measurements of the running game for bench/window_bench.sh, made from outside
// the game: the probe watches the driver through its public signals and the
// window through an event filter. It waits for the first painted frame, then
// idles on the title screen or plays a two-player match with scripted keys, and
// prints its figures and quits. What it times, as a player would see it:
// - how late every timer's ticks run: when the driver is about to run due ticks,
//   each enabled timer due by then is late by the time now less its due time;
// - from the end of a batch of handlers that changed the window to the end of
//   the top-level window's update request (its paint and flush). Each paint is
//   timed from the batch that asked for it: the probe posts a marker after every
//   batch at the update request's priority, so a batch whose marker comes out of
//   the queue before any paint asked for none.
// Its options are a comma list:
//   idle | rally | com      what to measure: the title screen, a three-minute
//                           two-player match, or a one-minute match of player 1
//                           against the computer and its finish (default rally)
//   speed=50|100            game speed of the match (default 50)
//   secs=N                  length of the measuring window (default 60)
//   warmup=N                seconds of play before it (default 3)
//   launch=S.US             wall-clock time the process was launched, for the
//                           time to the first frame (else the process start time)
//   out=FILE                where the figures go (default standard error)
//   samples=FILE            where every lateness and paint sample goes (none)
#pragma once

#include <QObject>

class QWidget;

#include <deque>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mofuron {
struct Form1;
}
namespace mofuron::ui {
class GameDriver;
}

namespace mofuron::bench {

using ui::GameDriver;

// The scripted players of the rally measurement: which of their six keys
// (keypad 2, 3, 1 for player 1; X, C, Z for player 2) should be down after
// the game has come to the state f, given those down now.
std::array<bool, 6> PlanKeys(const Form1& f, const std::array<bool, 6>& held);

class Probe : public QObject {
  public:
    Probe(GameDriver& driver, const QString& options);
    ~Probe() override;

  private:
    // From the driver: due ticks are about to run at t (before the input at t
    // when not inclusive); and a wake-up ran something or nothing.
    void BeforeTicks(int64_t t, bool inclusive);
    void Woke(bool ran);

    // A batch has ended (before the window heard of it, and after).
    void BatchEnded();
    void BatchShown();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void firstFrame();
    void begin();
    void startWindow();
    void finish();
    void play();
    void key(int which, bool down);
    double matchSeconds() const;

    GameDriver& driver_;
    bool rally_ = true;
    bool com_ = false; // player 1 against the computer
    int speed_ = 50;
    int secs_ = 60;
    int warmup_ = 3;
    double launch_ = 0; // wall-clock seconds
    std::string out_, samples_;

    bool painted_ = false;
    double firstFrameMs_ = 0;
    bool measuring_ = false;
    int64_t windowStartNs_ = 0;
    double windowStartCpu_ = 0;
    // The match clock and the wall clock while the ball is in play.
    int64_t lastTickNs_ = -1, playNs_ = 0;
    double lastTickMatch_ = 0, playMatch_ = 0;
    bool ballStopped_ = false; // since the last ball tick
    // How late each timer's ticks ran, in the order of the frame's timer table.
    std::vector<std::vector<int64_t>> lateNs_;
    int64_t ballTicks_ = 0;
    // Batches whose marker is still queued: when each ended, and the end of the
    // paint it asked for (-1 while none).
    struct Batch {
        int64_t endNs;
        int64_t paintedNs = -1;
        int64_t updateNs = 0; // when that paint's update request began
        int64_t canvasNs = 0; // how long the field's paint in it took
    };
    std::deque<Batch> queued_;
    int64_t batchEndNs_ = 0;
    QWidget* window_ = nullptr; // the top-level window, once painted
    QWidget* canvas_ = nullptr; // the field in it
    int64_t canvasNs_ = 0;      // in the update request running
    bool inUpdate_ = false;
    std::vector<int64_t> paintNs_;                           // batch end to painted and flushed
    std::vector<int64_t> waitNs_, canvasPaintNs_, updateNs_; // its parts
    int64_t batches_ = 0, updates_ = 0;
    int64_t emptyWakes_ = 0, wakes_ = 0, inputCatchUps_ = 0;
    int goals_ = 0, serves_ = 0, keyEvents_ = 0;
    bool goalShowing_ = false;
    int64_t rallyStartNs_ = -1; // when the ball was served, while it is in play
    std::array<bool, 6> held_{};
};

} // namespace mofuron::bench
