#include "recording/recorder.h"

#include "script/quote.h"
#include "script/script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mofuron::ui {

namespace {

// Lines gathered beyond this much are written at once, whatever the time: a few
// seconds of play with state comments.
constexpr size_t kFlushBytes = 256 * 1024;

std::string Reason(int error) {
    return std::strerror(error);
}

} // namespace

std::unique_ptr<LineFile> LineFile::Open(const std::string& path, OpenError& why,
                                         std::string& error) {
    const std::string name = script::Escaped(path);
    auto refuse = [&](OpenError kind, const std::string& what) {
        why = kind;
        error = "mofuron: cannot write a recording to " + name + ": " + what;
        return nullptr;
    };
    // Not truncated here: the file may be another game's recording, which only
    // its lock tells. Non-blocking, so that a FIFO without a reader is refused
    // rather than waited for.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            return refuse(OpenError::Refused, "a pipe with no reader (start its reader first)");
        if (e == EISDIR)
            return refuse(OpenError::Refused, "a directory");
        return refuse(OpenError::Failed, Reason(e));
    }
    auto closing = [fd](auto result) {
        ::close(fd);
        return result;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return closing(refuse(OpenError::Failed, Reason(errno)));
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return closing(refuse(OpenError::Refused, "neither a file nor a pipe"));
    if (regular) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            why = OpenError::Refused;
            error = "mofuron: " + name + " is being recorded by another game";
            return closing(nullptr);
        }
        // A file system without locks records all the same.
        if (::ftruncate(fd, 0) != 0)
            return closing(refuse(OpenError::Failed, Reason(errno)));
    }
    // From here writes wait: a file's never long, a pipe's for its reader.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return closing(refuse(OpenError::Failed, Reason(errno)));
    why = OpenError::None;
    return std::make_unique<LineFile>(fd, path, regular);
}

LineFile::LineFile(int fd, std::string name, bool regular)
    : fd_(fd), name_(std::move(name)), regular_(regular) {
    // A crash or a power cut loses at most the last second.
    flushTimer_.setInterval(1000);
    connect(&flushTimer_, &QTimer::timeout, this, &LineFile::flush);
    flushTimer_.start();
}

LineFile::~LineFile() {
    close();
}

void LineFile::append(std::string_view unit) {
    if (fd_ < 0 || failed_)
        return;
    pending_ += unit;
    units_.push_back(pending_.size());
    if (pending_.size() >= kFlushBytes)
        flush();
}

std::unique_ptr<Recorder> Recorder::Open(const std::string& path, bool states, GameDriver& driver,
                                         OpenError& why, std::string& error) {
    std::unique_ptr<LineFile> file = LineFile::Open(path, why, error);
    if (!file)
        return nullptr;
    return std::make_unique<Recorder>(std::move(file), states, driver);
}

Recorder::Recorder(std::unique_ptr<LineFile> file, bool states, GameDriver& driver)
    : file_(std::move(file)), states_(states), driver_(driver), base_(driver.frame().Now()) {
    driver_.setListener(this);
    append("0 recording", 0, true);
    file_->flush();
}

Recorder::Recorder(int fd, std::string name, bool regular, bool states, GameDriver& driver)
    : Recorder(std::make_unique<LineFile>(fd, std::move(name), regular), states, driver) {}

Recorder::~Recorder() {
    driver_.setListener(nullptr);
}

void Recorder::handed(const Event& e) {
    script::Line line{.t = e.t - base_};
    switch (e.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
        line.op = e.kind == Kind::KeyDown ? script::Op::KeyDown : script::Op::KeyUp;
        line.arg = e.code;
        break;
    case Kind::Click:
        line.op = script::Op::Click;
        line.item = e.item;
        break;
    case Kind::Wake:
        line.op = script::Op::Wake;
        break;
    case Kind::End:
        line.op = script::Op::End;
        write(line);
        file_->close();
        return;
    }
    write(line);
    // Goals and results are kept at once.
    const Form1& f = driver_.form();
    const bool goal = f.GOOL(3).Visible == True;
    const bool result = f.ホイッスル(1).Visible == True || f.ホイッスル(2).Visible == True;
    if ((goal && !goalShown_) || (result && !resultShown_))
        file_->flush();
    goalShown_ = goal;
    resultShown_ = result;
}

void Recorder::write(const script::Line& line) {
    append(script::LineText(line), line.t, line.op != script::Op::End);
}

void Recorder::append(std::string unit, int64_t t, bool stateFollows) {
    if (!file_->writing())
        return;
    unit += '\n';
    if (states_ && stateFollows)
        unit += "# state " + script::Dump(driver_.form(), t) + '\n';
    file_->append(unit);
}

void LineFile::flush() {
    if (fd_ < 0 || failed_ || pending_.empty())
        return;
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write fell short (a full disk, a reader gone): the file keeps the
        // lines written whole and no more of them.
        const int e = n < 0 ? errno : EIO;
        size_t whole = 0;
        for (const size_t end : units_) {
            if (end > done)
                break;
            whole = end;
        }
        const bool cut = regular_ && (done == whole ||
                                      ::ftruncate(fd_, written_ + static_cast<off_t>(whole)) == 0);
        fail(e, cut);
        return;
    }
    written_ += static_cast<off_t>(done);
    pending_.clear();
    units_.clear();
}

void LineFile::close() {
    flushTimer_.stop();
    if (fd_ < 0)
        return;
    flush();
    if (fd_ < 0)
        return; // the flush failed, and said so
    const int fd = fd_;
    fd_ = -1;
    // Some file systems only tell of a failed write here.
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno, false);
}

void LineFile::fail(int error, bool cut) {
    if (failed_)
        return;
    failed_ = true;
    flushTimer_.stop();
    pending_.clear();
    units_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Said once; the game plays on without its recording.
    const std::string message =
        "mofuron: cannot write the recording " + script::Escaped(name_) + ": " + Reason(error) +
        (cut ? "; it ends at its last whole line" : "") + "; the game plays on without recording\n";
    std::fputs(message.c_str(), stderr);
}

} // namespace mofuron::ui
