// Writes a recording of the game as it is played: every input as the frame was
// handed it and every moment at which ticks ran (as a wake-up then), in the
// simulator's own language, so that the file replays the game tick for tick.
#pragma once

#include "ui/driver.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace mofuron::ui {

class Recorder : public QObject, public DriverListener {
  public:
    // Opens path and starts the recording at the load (run driver.start() first).
    // With states, each line is followed by "# state <dump>". Nothing when the
    // file cannot be opened; error then says why.
    static std::unique_ptr<Recorder> Open(const QString& path, bool states, GameDriver& driver,
                                          QString& error);
    // A recorder on an open file (for tests); it closes the file.
    Recorder(std::FILE* file, QString name, bool states, GameDriver& driver);
    ~Recorder() override;

    void handed(const Event& e) override;

  private:
    void write(int64_t t, const char* what, const char* arg = nullptr);
    void flush();
    void fail();

    std::FILE* file_;
    QString name_;
    bool states_;
    GameDriver& driver_;
    int64_t base_;           // the frame's time at the load
    bool dirty_ = false;     // written since the last flush
    bool failed_ = false;    // a write failed: said once, nothing more is written
    bool goalShown_ = false; // for a flush when a goal or a result first shows
    bool resultShown_ = false;
    QTimer flushTimer_;
};

} // namespace mofuron::ui
