// Measurements of the running game for bench/window_bench.sh, made from outside
// the game: the probe watches the driver through its public signals. It waits for
// the first painted frame, then idles on the title screen or plays a two-player
// match with scripted keys, and prints its figures and quits. Its options are a
// comma list:
//   idle | rally            what to measure (default rally)
//   speed=50|100            game speed of the match (default 50)
//   secs=N                  length of the measuring window (default 60)
//   warmup=N                seconds of play before it (default 3)
//   launch=S.US             wall-clock time the process was launched, for the
//                           time to the first frame (else the process start time)
//   out=FILE                where the figures go (default standard error)
#pragma once

#include <QObject>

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    int speed_ = 50;
    int secs_ = 60;
    int warmup_ = 3;
    double launch_ = 0; // wall-clock seconds
    std::string out_;

    bool painted_ = false;
    double firstFrameMs_ = 0;
    bool measuring_ = false;
    int64_t windowStartNs_ = 0;
    double windowStartCpu_ = 0;
    int64_t firstTickNs_ = -1, lastTickNs_ = 0;
    double firstTickMatch_ = 0, lastTickMatch_ = 0;
    std::vector<int64_t> lateNs_;
    int64_t emptyWakes_ = 0, wakes_ = 0, inputCatchUps_ = 0;
    int goals_ = 0, serves_ = 0, keyEvents_ = 0;
    bool goalShowing_ = false;
    std::array<bool, 6> held_{};
};

} // namespace mofuron::bench
