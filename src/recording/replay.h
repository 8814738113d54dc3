// Plays a recording back in the window at real speed: pause, seek, speed and
// restart from the keyboard, the position in the title. The player runs the
// recording's lines through the simulator's own step on a game of its own, so the
// window shows what the simulator computes. Copies of the game taken as it plays
// make a seek back cost no more than re-running the stretch after the nearest one.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "frame/frame.h"
#include "model/form.h"
#include "script/script.h"
#endif

#include "realtime/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mofuron::ui {

// Reads a recording (or any script) from the file at path (its bytes as given).
// Only a regular file is read: the check runs line by line as it is read, with a
// cap on a line's length, and stops at the first malformed line. False with a
// message in error when it is not a regular file, cannot be read, holds no whole
// line, or a line is malformed. A file cut short (no end line, or a last line
// without its newline, which is left out) loads up to its last whole line, with a
// warning. cancelled, when given, is asked between blocks: true stops the load.
bool LoadReplay(const std::string& path, script::Script& out, std::string& error,
                std::string& warning, bool (*cancelled)() = nullptr);

class ReplayPlayer : public QObject {
  public:
    // The player runs the recording on a game of its own. wallMs: by default the
    // system's monotonic clock.
    explicit ReplayPlayer(const script::Script& script, MsClock wallMs = {});
    ~ReplayPlayer() override;

    // The game being replayed, for the window to show.
    const Form1& form() const { return form_; }
    // From now on the keys of window seek and pause, and shown runs whenever the
    // game or title() changes.
    void playIn(QWidget& window, std::function<void()> shown);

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
    // Copies of the game held for seeking, and the recording time between them.
    size_t copies() const { return copies_.size(); }
    int64_t copySpacing() const { return spacing_; }

    // Runs every line due by now and re-arms the timer (the timer's own work).
    void advance();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Where the game stands: the frame's state and the next line to run.
    struct Copy {
        int64_t ranTo;
        Form1 form;
        int64_t frameNow;
        script::Lines::const_iterator next;
        bool stopped;
    };
    void reset();
    void runTo(int64_t pos);
    void keepCopy();
    void restore(const Copy& c);
    void rebase(int64_t pos);
    void show();
    // A seek from the keyboard: presses that queue up while one runs make one seek.
    void seekSoon(int64_t target);

    const script::Script& script_;
    Form1 form_;
    Frame frame_;
    QWidget* window_ = nullptr;
    std::function<void()> shown_;
    MsClock wall_;
    QTimer timer_;
    script::Lines::const_iterator next_;
    int64_t length_ = 0;
    int64_t ranTo_ = 0;   // recording time the frame has reached
    int64_t basePos_ = 0; // the position at wallBase_
    int64_t wallBase_ = 0;
    double speed_ = 1.0;
    bool paused_ = false;
    bool started_ = false;
    bool stopped_ = false;     // an end line or a quit ran
    bool finished_ = false;    // nothing more to show
    std::vector<Copy> copies_; // in recording order, one per spacing_ at most
    int64_t spacing_;
    bool seekQueued_ = false;
    int64_t seekTarget_ = 0;
};

} // namespace mofuron::ui
