/*
 * Loads a script and plays it on a form and frame of the player's own, at a speed the keys can
 * change. The position is worked out from the wall clock: a base position plus the time since
 * then, scaled by the speed. A single-shot timer calls advance, which runs the lines due by that
 * position, refreshes the window and arms the timer for the next moment of interest. Seeks, pauses
 * and speed changes first set a new base, then go through advance as well.
 */
#include "ui/replay.h"

#include "frame/frame.h"
#include "game/wiring.h"
#include "ui/window.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace mofuron::ui {

namespace {

constexpr int64_t kSeekMs = 5000;
constexpr double kMinSpeed = 0.25;
constexpr double kMaxSpeed = 8.0;
constexpr int64_t kTitleEveryMs = 200; // the title's clock keeps moving between lines

// Cuts to whole seconds: 125000 ms gives 125 s, shown as 2:05. Minutes simply run past 59.
QString Clock(int64_t ms) {
    const int64_t s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool LoadReplay(const QString& path, sim::Script& out, QString& error, QString& warning) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("mofuron: cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll hands back whatever it got even when the read failed, so the error has to be asked
    // for separately.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("mofuron: cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    sim::Parser parser(out);
    size_t pos = 0;
    bool done = false;
    while (!done) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            break; // a last line without its newline is not taken
        switch (parser.Feed(text.substr(pos, nl - pos))) {
        case sim::Parser::Status::Malformed:
            error = QString::fromStdString(parser.Error());
            return false;
        // This break leaves only the switch; the flag ends the loop, and text after the end line
        // is not parsed.
        case sim::Parser::Status::Done:
            done = true;
            break;
        case sim::Parser::Status::More:
            break;
        }
        pos = nl + 1;
    }
    if (!done) {
        warning = QStringLiteral("mofuron: %1 is cut short; replaying up to its last complete "
                                 "line, line %2")
                      .arg(path)
                      .arg(parser.LineNumber());
    }
    return true;
}

// Keeps a reference to the script, and next_ points into its lines, so the script must outlive the
// player and stay unchanged. next_ is not set until the first reset.
ReplayPlayer::ReplayPlayer(const sim::Script& script, MsClock wallMs)
    : script_(script), frame_(form_, GameHandlers()), wall_(OrSteady(std::move(wallMs))) {
    length_ = script_.lines.empty() ? 0 : script_.lines.back().t;
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplayPlayer::advance);
}

ReplayPlayer::~ReplayPlayer() {
    if (window_)
        qApp->removeEventFilter(this);
}

void ReplayPlayer::showIn(GameWindow& window) {
    // The filter sits on the whole application and goes in once; a later call only changes the
    // window.
    if (!window_)
        qApp->installEventFilter(this);
    window_ = &window;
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

void ReplayPlayer::runTo(int64_t pos) {
    const auto end = script_.lines.end();
    // Lines at exactly pos run too: with lines at 0, 100 and 250, runTo(100) runs the first two.
    // After an end or a quit the rest stay unrun until a reset.
    while (!stopped_ && next_ != end && next_->t <= pos) {
        const sim::Outcome o = sim::Step(frame_, *next_, script_.recording);
        stopped_ = o == sim::Outcome::Quit || o == sim::Outcome::End;
        ++next_;
    }
    // A plain script's clock runs between its lines too; a recording's does not.
    if (!script_.recording && !stopped_)
        frame_.RunDue(pos, Frame::Until::Through, Frame::Ticks::OnTime);
    ranTo_ = std::max(ranTo_, pos);
}

// Makes pos the new origin and counts wall time afresh from here.
void ReplayPlayer::rebase(int64_t pos) {
    basePos_ = std::clamp<int64_t>(pos, 0, length_);
    wallBase_ = wall_();
}

int64_t ReplayPlayer::position() const {
    if (paused_ || finished_)
        return basePos_;
    // From a base of 10000 at double speed, 1500 ms on the wall give 13000.
    const auto run = static_cast<double>(wall_() - wallBase_) * speed_;
    return std::min(length_, basePos_ + static_cast<int64_t>(run));
}

void ReplayPlayer::start() {
    paused_ = false;
    seekTo(0);
}

void ReplayPlayer::seekBy(int64_t ms) {
    seekTo(position() + ms);
}

void ReplayPlayer::seekTo(int64_t ms) {
    const int64_t pos = std::clamp<int64_t>(ms, 0, length_);
    // The frame only runs forward. From 12000, a seek to 7000 starts over and runs 0 to 7000 at
    // once, while a seek to 17000 just runs the lines between.
    if (!started_ || pos < ranTo_)
        reset(); // back in time: the rules run again from the start, headless
    finished_ = false;
    rebase(pos);
    runTo(pos);
    show();
    advance();
}

void ReplayPlayer::togglePause() {
    if (finished_)
        return;
    // While paused, position() is the frozen base, so rebasing on resume leaves the paused time
    // out; on pausing it freezes the position reached.
    rebase(position());
    paused_ = !paused_;
    advance();
}

void ReplayPlayer::faster() {
    // Rebased before speed_ changes; otherwise the time already played would be counted again at
    // the new speed.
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
    // Also called directly, so a timer still pending from the last round must not fire on top of
    // this one.
    timer_.stop();
    const int64_t pos = position();
    if (!finished_) {
        runTo(pos);
        // A quit or end may come before length_; the position then jumps to the full length.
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
    // Recording time becomes wall time: 300 ms ahead at 4x waits 75 ms, and 1000 ms ahead at 1x is
    // cut to 200. Rounding up keeps the timer from being set short of the line.
    const auto wait = static_cast<int64_t>(std::ceil(static_cast<double>(due - pos) / speed_));
    timer_.start(static_cast<int>(std::clamp<int64_t>(wait, 0, kTitleEveryMs)));
}

void ReplayPlayer::show() {
    if (!window_)
        return;
    window_->refresh();
    const QString t = title();
    if (window_->windowTitle() != t)
        window_->setWindowTitle(t);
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
    // Qt sends a key press to the native window first and then to a widget, and this filter sees
    // both. Matching only the window handle acts on each press once, and returning true keeps a
    // used key from going further.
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
    case Qt::Key_Up:
        faster();
        return true;
    case Qt::Key_Down:
        slower();
        return true;
    case Qt::Key_Home:
        start();
        return true;
    default:
        return false;
    }
}

} // namespace mofuron::ui
