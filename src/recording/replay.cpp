#include "recording/replay.h"

#include "frame/frame.h"
#include "game/wiring.h"

#include "script/quote.h"
#include "script/reader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace mofuron::ui {

namespace {

constexpr int64_t kSeekMs = 5000;
constexpr int64_t kLongSeekMs = 60000;
// Copies of the game for seeking: at most this many, at first one every
// kFirstSpacingMs of recording time; when they run out, every other one goes and
// the spacing doubles. A day's recording keeps one every eight minutes or so,
// which the rules re-run in a few milliseconds.
constexpr size_t kMaxCopies = 256;
constexpr int64_t kFirstSpacingMs = 30000;
constexpr double kMinSpeed = 0.25;
constexpr double kMaxSpeed = 8.0;
constexpr int64_t kTitleEveryMs = 200; // the title's clock keeps moving between lines

QString Clock(int64_t ms) {
    const int64_t s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool LoadReplay(const std::string& path, script::Script& out, std::string& error,
                std::string& warning, bool (*cancelled)()) {
    const std::string name = script::Escaped(path);
    // Not blocking on a FIFO without a writer: it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "mofuron: cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "mofuron: cannot replay " + name + ": not a regular file";
        return false;
    }
    script::Parser parser(out);
    script::LineReader reader(fd);
    size_t whole = 0; // lines that ended in their newline
    bool done = false;
    while (!done) {
        if (cancelled && cancelled()) {
            error = "mofuron: stopped while reading " + name;
            return false;
        }
        std::string_view line;
        const script::LineReader::Status got = reader.Next(line);
        if (got == script::LineReader::Status::End)
            break;
        if (got == script::LineReader::Status::Error) {
            error = "mofuron: cannot read " + name + ": " + std::strerror(reader.Error());
            return false;
        }
        if (!reader.Unterminated())
            ++whole;
        const script::Parser::Status status = script::FeedLine(parser, reader, got, line);
        if (status == script::Parser::Status::Malformed) {
            if (whole == 0)
                break; // no whole line: not a recording at all
            error = "mofuron: " + name + ": " + parser.Error();
            return false;
        }
        done = status == script::Parser::Status::Done;
    }
    if (whole == 0) {
        error = "mofuron: cannot replay " + name + ": not a recording (no whole line)";
        return false;
    }
    if (!parser.Warning().empty())
        warning = "mofuron: " + name + ": " + parser.Warning();
    else if (!done)
        warning = "mofuron: " + name + " is cut short; replaying up to its last line, line " +
                  std::to_string(parser.LineNumber());
    return true;
}

ReplayPlayer::ReplayPlayer(const script::Script& script, MsClock wallMs)
    : script_(script), frame_(form_, GameHandlers()), wall_(OrSteady(std::move(wallMs))),
      spacing_(kFirstSpacingMs) {
    length_ = script_.lines.empty() ? 0 : script_.lines.back().t;
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplayPlayer::advance);
}

ReplayPlayer::~ReplayPlayer() {
    if (window_)
        qApp->removeEventFilter(this);
}

void ReplayPlayer::playIn(QWidget& window, std::function<void()> shown) {
    if (!window_)
        qApp->installEventFilter(this);
    window_ = &window;
    shown_ = std::move(shown);
    show();
}

void ReplayPlayer::reset() {
    form_ = Form1{};
    frame_.Start(0);
    next_ = script_.lines.begin();
    started_ = true;
    ranTo_ = 0;
    stopped_ = false;
    finished_ = false;
}

void ReplayPlayer::restore(const Copy& c) {
    form_ = c.form;
    frame_.Rewind(c.frameNow);
    next_ = c.next;
    ranTo_ = c.ranTo;
    stopped_ = c.stopped;
    finished_ = false;
}

void ReplayPlayer::keepCopy() {
    if (!copies_.empty() && ranTo_ < copies_.back().ranTo + spacing_)
        return;
    if (copies_.size() == kMaxCopies) {
        // Out of room: keep every other copy, twice as far apart.
        size_t kept = 0; // the last copy kept
        for (size_t i = 2; i < copies_.size(); i += 2)
            copies_[++kept] = std::move(copies_[i]);
        ++kept;
        copies_.resize(kept);
        spacing_ *= 2;
        if (ranTo_ < copies_.back().ranTo + spacing_)
            return;
    }
    copies_.push_back(Copy{ranTo_, form_, frame_.Now(), next_, stopped_});
}

void ReplayPlayer::runTo(int64_t pos) {
    const auto end = script_.lines.end();
    while (!stopped_ && next_ != end && next_->t <= pos) {
        // Between two moments of the recording, the game is where a seek to any
        // later time can start from.
        if (next_->t > ranTo_) {
            ranTo_ = std::max(ranTo_, frame_.Now());
            keepCopy();
        }
        const script::Outcome o = script::Step(frame_, *next_, script_.recording);
        stopped_ = o == script::Outcome::Quit || o == script::Outcome::End;
        ranTo_ = std::max(ranTo_, next_->t);
        ++next_;
    }
    // A plain script's clock runs between its lines too; a recording's does not.
    if (!script_.recording && !stopped_)
        frame_.RunDue(pos, Frame::Until::Through, Frame::Ticks::OnTime);
    ranTo_ = std::max(ranTo_, pos);
}

void ReplayPlayer::rebase(int64_t pos) {
    basePos_ = std::clamp<int64_t>(pos, 0, length_);
    wallBase_ = wall_();
}

int64_t ReplayPlayer::position() const {
    if (paused_ || finished_)
        return basePos_;
    const auto run = static_cast<double>(wall_() - wallBase_) * speed_;
    return std::min(length_, basePos_ + static_cast<int64_t>(run));
}

void ReplayPlayer::start() {
    paused_ = false;
    seekTo(0);
}

void ReplayPlayer::seekBy(int64_t ms) {
    seekSoon((seekQueued_ ? seekTarget_ : position()) + ms);
}

void ReplayPlayer::seekTo(int64_t ms) {
    seekQueued_ = false;
    const int64_t pos = std::clamp<int64_t>(ms, 0, length_);
    // From the last copy at or before pos when it is nearer than where the game
    // stands (or the game stands past pos), else from the start.
    const auto after = std::upper_bound(copies_.begin(), copies_.end(), pos,
                                        [](int64_t p, const Copy& c) { return p < c.ranTo; });
    const Copy* nearest = after != copies_.begin() ? &*std::prev(after) : nullptr;
    if (!started_ || pos < ranTo_) {
        if (started_ && nearest)
            restore(*nearest);
        else
            reset();
    } else if (nearest && nearest->ranTo > ranTo_) {
        restore(*nearest);
    }
    finished_ = false;
    rebase(pos);
    runTo(pos);
    show();
    advance();
}

void ReplayPlayer::seekSoon(int64_t target) {
    // Presses that queue while a seek runs add up to one seek.
    seekTarget_ = std::clamp<int64_t>(target, 0, length_);
    if (!seekQueued_) {
        seekQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            if (seekQueued_)
                seekTo(seekTarget_);
        });
    }
}

void ReplayPlayer::togglePause() {
    if (finished_)
        return;
    rebase(position());
    paused_ = !paused_;
    advance();
}

void ReplayPlayer::faster() {
    rebase(position());
    speed_ = std::min(kMaxSpeed, speed_ * 2);
    advance();
}

void ReplayPlayer::slower() {
    rebase(position());
    speed_ = std::max(kMinSpeed, speed_ / 2);
    advance();
}

void ReplayPlayer::advance() {
    timer_.stop();
    const int64_t pos = position();
    if (!finished_) {
        runTo(pos);
        if (stopped_ || pos >= length_) {
            // The end: the window stays on the last state until it is closed.
            finished_ = true;
            basePos_ = length_;
        }
    }
    show();
    if (finished_ || paused_)
        return;
    // Wake for the next line (and for a plain script, the next tick), or soon
    // enough to move the title's clock.
    int64_t due = next_ != script_.lines.end() ? next_->t : length_;
    if (!script_.recording) {
        if (const std::optional<int64_t> tick = frame_.NextDue())
            due = std::min(due, *tick);
    }
    const auto wait = static_cast<int64_t>(std::ceil(static_cast<double>(due - pos) / speed_));
    timer_.start(static_cast<int>(std::clamp<int64_t>(wait, 0, kTitleEveryMs)));
}

void ReplayPlayer::show() {
    if (shown_)
        shown_();
}

QString ReplayPlayer::title() const {
    QString s = QStringLiteral("モフロン！ 再生 %1 / %2 ×%3")
                    .arg(Clock(position()), Clock(length_), QString::number(speed_));
    if (finished_)
        s += QStringLiteral(" 終了");
    else if (paused_)
        s += QStringLiteral(" 一時停止");
    return s;
}

bool ReplayPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_ || watched != window_->windowHandle() ||
        watched == nullptr)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Space:
        togglePause();
        return true;
    case Qt::Key_Left:
        seekBy(-kSeekMs);
        return true;
    case Qt::Key_Right:
        seekBy(kSeekMs);
        return true;
    case Qt::Key_PageUp:
        seekBy(-kLongSeekMs);
        return true;
    case Qt::Key_PageDown:
        seekBy(kLongSeekMs);
        return true;
    case Qt::Key_Up:
        faster();
        return true;
    case Qt::Key_Down:
        slower();
        return true;
    case Qt::Key_Home:
        start();
        return true;
    case Qt::Key_End:
        seekSoon(length_);
        return true;
    default:
        return false;
    }
}

} // namespace mofuron::ui
