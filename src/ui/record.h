// Writes a recording of the game as it is played: every input as the frame was
// handed it and every moment at which ticks ran (as a wake-up then), in the
// simulator's own language, so that the file replays the game tick for tick.
//
// The file only ever grows by whole lines (a line and its state comment count
// as one): they are gathered here and written with write(2), so that a game
// killed, or a disk that fills up, leaves a file that reads to its last line.
#pragma once

#include "ui/driver.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mofuron::ui {

class Recorder : public QObject, public DriverListener {
  public:
    // Why a recording could not start.
    enum class OpenError {
        None,
        Refused, // not a file to record to: a pipe without a reader, a directory, a
                 // block device, or a file another game is recording to
        Failed,  // the system could not open or prepare it (no such folder, no right, ...)
    };

    // Opens path, the file name's bytes as given, and starts the recording at
    // the load (run driver.start() first). A regular file (created when missing,
    // emptied only once this game holds it), a pipe or FIFO with a reader, or a
    // character device such as /dev/null is taken; never blocks. With states,
    // each line is followed by "# state <dump>". Nothing when the recording
    // cannot start; why and error (a line for standard error) then say so.
    static std::unique_ptr<Recorder> Open(const std::string& path, bool states, GameDriver& driver,
                                          OpenError& why, std::string& error);
    // The same for a name as text, encoded as the file system wants it.
    static std::unique_ptr<Recorder> Open(const QString& path, bool states, GameDriver& driver,
                                          QString& error);

    // A recorder on an open file descriptor, named name in messages; it closes
    // fd. regular: fd is a regular file, cut back to its last whole line when a
    // write falls short.
    Recorder(int fd, std::string name, bool regular, bool states, GameDriver& driver);
    ~Recorder() override;

    void handed(const Event& e) override;

  private:
    void write(int64_t t, const char* what, const char* arg = nullptr);
    void flush();
    void close();
    void fail(int error, bool cut);

    int fd_;
    std::string name_;
    bool regular_;
    bool states_;
    GameDriver& driver_;
    int64_t base_;              // the frame's time at the load
    std::string pending_;       // whole lines not yet written
    std::vector<size_t> units_; // where each line (with its comment) in pending_ ends
    off_t written_ = 0;         // bytes in the file, all whole lines
    bool failed_ = false;       // a write failed: said once, nothing more is written
    bool goalShown_ = false;    // for a flush when a goal or a result first shows
    bool resultShown_ = false;
    QTimer flushTimer_;
};

} // namespace mofuron::ui
