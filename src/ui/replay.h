// Plays a recording back in the window at real speed: pause, seek, speed and
// restart from the keyboard, the position in the title. The frame runs the
// recording's lines through the simulator's own step, so the window shows what
// the simulator computes; a seek re-runs the rules from the start, headless.
#pragma once

#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "sim/script.h"
#endif

#include "ui/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace mofuron::ui {

class GameWindow;

// Reads a recording (or any script) from path. False with a message in error
// when it cannot be read or a line is malformed (the simulator's "line N: ...").
// A file cut short (no end line, or a last line without its newline, which is
// dropped) loads up to its last complete line, with a warning saying so.
bool LoadReplay(const QString& path, sim::Script& out, QString& error, QString& warning);

class ReplayPlayer : public QObject {
  public:
    // The player runs the recording on a game of its own. wallMs: by default the
    // system's monotonic clock.
    explicit ReplayPlayer(const sim::Script& script, MsClock wallMs = {});
    ~ReplayPlayer() override;

    // The game being replayed, for the window to show.
    const Form1& form() const { return form_; }
    // Shows the replay in window from now on; its keys seek and pause.
    void showIn(GameWindow& window);

    void start(); // from the beginning, playing at the current speed

    void togglePause();
    void seekBy(int64_t ms);
    void seekTo(int64_t ms);
    void faster(); // twice the speed, up to 8x
    void slower(); // half the speed, down to 0.25x

    // Recording time shown now, in milliseconds.
    int64_t position() const;
    int64_t length() const { return length_; }
    double speed() const { return speed_; }
    bool paused() const { return paused_; }
    bool finished() const { return finished_; }
    QString title() const;

    // Runs every line due by now and re-arms the timer (the timer's own work).
    void advance();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reset();
    void runTo(int64_t pos);
    void rebase(int64_t pos);
    void show();

    const sim::Script& script_;
    Form1 form_;
    Frame frame_;
    GameWindow* window_ = nullptr;
    MsClock wall_;
    QTimer timer_;
    sim::Lines::const_iterator next_;
    int64_t length_ = 0;
    int64_t ranTo_ = 0;   // recording time the frame has reached
    int64_t basePos_ = 0; // the position at wallBase_
    int64_t wallBase_ = 0;
    double speed_ = 1.0;
    bool paused_ = false;
    bool started_ = false;
    bool stopped_ = false;  // an end line or a quit ran
    bool finished_ = false; // nothing more to show
};

} // namespace mofuron::ui
