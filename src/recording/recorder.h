// Recordings of the game, and the files that only grow by whole lines they are
// written to.
#pragma once

#include "realtime/driver.h"
#include "script/script.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace mofuron::ui {

// A file, pipe or device that only ever grows by whole lines: they are gathered
// here and written with write(2) at least once a second, so that a game killed,
// or a disk that fills up, leaves a file that reads to its last whole line. A
// write that falls short cuts a regular file back to its last whole unit, says so
// once on standard error, and ends the writing; the game plays on.
class LineFile : public QObject {
  public:
    // Why a file could not be opened.
    enum class OpenError {
        None,
        Refused, // not a file to write to: a pipe without a reader, a directory, a
                 // block device, or a file another game is writing to
        Failed,  // the system could not open or prepare it (no such folder, no right, ...)
    };

    // Opens path, the file name's bytes as given. A regular file (created when
    // missing, emptied only once this game holds its lock), a pipe or FIFO with
    // a reader, or a character device such as /dev/null is taken; never blocks.
    // Nothing when it cannot be written; why and error (a line for standard
    // error) then say so.
    static std::unique_ptr<LineFile> Open(const std::string& path, OpenError& why,
                                          std::string& error);
    // On an open file descriptor, named name in messages; it closes fd. regular:
    // fd is a regular file, cut back to its last whole unit when a write falls short.
    LineFile(int fd, std::string name, bool regular);
    ~LineFile() override; // writes what is gathered

    // One unit of whole lines, written whole or not at all.
    void append(std::string_view unit);
    void flush();
    // Writes what is gathered and closes; nothing more is written.
    void close();
    // Still taking lines: neither closed nor failed.
    bool writing() const { return fd_ >= 0 && !failed_; }

  private:
    void fail(int error, bool cut);

    int fd_;
    std::string name_;
    bool regular_;
    std::string pending_;       // whole lines not yet written
    std::vector<size_t> units_; // where each unit in pending_ ends
    off_t written_ = 0;         // bytes in the file, all whole lines
    bool failed_ = false;       // a write failed: said once, nothing more is written
    QTimer flushTimer_;
};

// Writes a recording of the game as it is played: every input as the frame was
// handed it and every moment at which ticks ran (as a wake-up then), in the
// simulator's own language, so that the file replays the game tick for tick. A
// line and its state comment are one unit of the file.
class Recorder : public QObject, public DriverListener {
  public:
    using OpenError = LineFile::OpenError;

    // Opens path (see LineFile::Open) and starts the recording at the load (run
    // driver.start() first). With states, each line is followed by
    // "# state <dump>".
    static std::unique_ptr<Recorder> Open(const std::string& path, bool states, GameDriver& driver,
                                          OpenError& why, std::string& error);
    Recorder(std::unique_ptr<LineFile> file, bool states, GameDriver& driver);
    // A recorder on an open file descriptor (see LineFile).
    Recorder(int fd, std::string name, bool regular, bool states, GameDriver& driver);
    ~Recorder() override;

    void handed(const Event& e) override;

  private:
    void write(const script::Line& line);
    // A line and, with states, the state after it: one unit of the file.
    void append(std::string line, int64_t t, bool stateFollows);

    std::unique_ptr<LineFile> file_;
    bool states_;
    GameDriver& driver_;
    int64_t base_;           // the frame's time at the load
    bool goalShown_ = false; // for a flush when a goal or a result first shows
    bool resultShown_ = false;
};

} // namespace mofuron::ui
