#include "probe.h"

#include "model/tables.h"
#include "realtime/driver.h"
#include "view/canvas.h"
#include "view/window.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace mofuron::bench {

namespace {

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// When this process started, on the wall clock (to 1/CLK_TCK of a second).
double ProcessStartSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Field 22, the start time in clock ticks after boot; fields from 3 on follow ')'.
    size_t pos = close + 2;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field)
        pos = stat.find(' ', pos) + 1;
    const double ticks = std::strtod(stat.c_str() + pos, nullptr);
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double sinceBoot =
        static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9;
    return WallSeconds() - sinceBoot + ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

long PeakRssKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The ball's flight as the ball tick moves it (move, then the two walls).
struct Flight {
    float left, top;
    int dirX, dirY, speedX, speedY;
    void Step() {
        left += static_cast<float>(speedX * dirX);
        top += static_cast<float>(speedY * dirY);
        if (left <= 0)
            dirX = 1;
        if (left + 16 >= 232)
            dirX = -1;
    }
};

Flight FlightOf(const Form1& f) {
    return {f.Mofuron.Left, f.Mofuron.Top, f.Dir_X, f.Dir_Y, f.Speed_X, f.Speed_Y};
}

bool Touch(const Flight& b, float puffLeft, float puffTop) {
    return puffTop <= b.top + 16 && b.top - 16 <= puffTop && puffLeft <= b.left + 16 &&
           b.left <= puffLeft + 16;
}

// In how many of the two orders (ball tick before or after the puff's step; either
// may come first) a puff launched now by side 1 (bottom) or 2 (top) meets the ball.
int PuffWouldMeet(const Form1& f, int side) {
    int orders = 0;
    const Sprite& me = side == 1 ? f.Windy_1P : f.Windy_2P;
    for (bool ballFirst : {true, false}) {
        Flight b = FlightOf(f);
        const float left = me.Left + 4;
        float top = side == 1 ? me.Top : me.Top + 8;
        bool met = false;
        for (int k = 0; k < 25 && !met; ++k) {
            if (ballFirst) {
                b.Step();
                met = Touch(b, left, top);
            }
            top += side == 1 ? -16.0f : 16.0f;
            if (met || (side == 1 ? top <= static_cast<float>(f.Reach_1P)
                                  : top >= static_cast<float>(f.Reach_2P)))
                break; // met, or the flight ends (the puff is parked) on this step
            if (!ballFirst) {
                b.Step();
                met = Touch(b, left, top);
            }
        }
        orders += met ? 1 : 0;
    }
    return orders;
}

// Where the ball will cross the line in front of a side.
float LeftAtLine(const Form1& f, int side) {
    Flight b = FlightOf(f);
    for (int k = 0; k < 200 && (side == 1 ? b.top < 240 : b.top > 56); ++k)
        b.Step();
    return b.left;
}

// The keys the scripted players use: scan code (evdev + 8), keysym, Qt key, text.
struct ScriptKey {
    quint32 scan, keysym;
    Qt::Key qt;
    const char* text;
    bool keypad;
};
constexpr ScriptKey kKeys[6] = {
    {88, 0xffb2, Qt::Key_2, "2", true}, // player 1 left: keypad 2
    {89, 0xffb3, Qt::Key_3, "3", true}, // player 1 right: keypad 3
    {87, 0xffb1, Qt::Key_1, "1", true}, // player 1 shot: keypad 1
    {53, 0x78, Qt::Key_X, "x", false},  // player 2 left
    {54, 0x63, Qt::Key_C, "c", false},  // player 2 right
    {52, 0x7a, Qt::Key_Z, "z", false},  // player 2 shot
};
// Player 1's keys against the computer: the arrows and the space bar.
constexpr ScriptKey kComKeys[3] = {
    {113, 0xff51, Qt::Key_Left, "", false},
    {114, 0xff53, Qt::Key_Right, "", false},
    {65, 0x20, Qt::Key_Space, " ", false},
};

// The marker the probe posts after each batch, at the priority of Qt's update
// requests so that it keeps its place behind a request the batch posted.
const QEvent::Type kBatchMarker = static_cast<QEvent::Type>(QEvent::registerEventType());

struct Summary {
    size_t n = 0;
    double mean = 0, p50 = 0, p99 = 0, p999 = 0, max = 0; // ms
};

Summary Summarise(std::vector<int64_t> ns) {
    Summary s;
    s.n = ns.size();
    if (ns.empty())
        return s;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (int64_t v : ns)
        sum += static_cast<double>(v);
    auto at = [&](double q) {
        const size_t i =
            std::min(ns.size() - 1, static_cast<size_t>(q * static_cast<double>(ns.size())));
        return static_cast<double>(ns[i]) / 1e6;
    };
    s.mean = sum / static_cast<double>(ns.size()) / 1e6;
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.p999 = at(0.999);
    s.max = static_cast<double>(ns.back()) / 1e6;
    return s;
}

// QWidget::event, which is protected, for calling from an event filter.
struct WidgetEvent : QWidget {
    static bool Run(QWidget* w, QEvent* e) {
        bool (QWidget::*handle)(QEvent*) = &WidgetEvent::event;
        return (w->*handle)(e);
    }
};

QWidget* TopWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window)
            return w;
    return nullptr;
}

} // namespace

Probe::Probe(GameDriver& driver, const QString& options) : driver_(driver) {
    launch_ = ProcessStartSeconds();
    for (const QString& part : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("idle"))
            rally_ = false;
        else if (key == QLatin1String("rally"))
            rally_ = true;
        else if (key == QLatin1String("com"))
            rally_ = com_ = true;
        else if (key == QLatin1String("speed"))
            speed_ = value.toInt() == 100 ? 100 : 50;
        else if (key == QLatin1String("secs"))
            secs_ = std::max(1, value.toInt());
        else if (key == QLatin1String("warmup"))
            warmup_ = std::max(0, value.toInt());
        else if (key == QLatin1String("launch"))
            launch_ = value.toDouble();
        else if (key == QLatin1String("out"))
            out_ = value.toStdString();
        else if (key == QLatin1String("samples"))
            samples_ = value.toStdString();
    }
    lateNs_.resize(Timers().size());
    for (std::vector<int64_t>& l : lateNs_)
        l.reserve(static_cast<size_t>(secs_) * 20);
    paintNs_.reserve(static_cast<size_t>(secs_) * 40);
    connect(&driver_, &GameDriver::ticksDue, this, &Probe::BeforeTicks);
    // Before the window's own connection, made when it is built: the batch ends
    // here, and the window's refresh is part of what is timed.
    connect(&driver_, &GameDriver::changed, this, &Probe::BatchEnded);
    connect(&driver_, &GameDriver::woke, this, &Probe::Woke);
    qApp->installEventFilter(this);
}

Probe::~Probe() = default;

bool Probe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::UpdateRequest && !inUpdate_) {
        // The window's paint and flush run here, once; the time is taken when
        // they are done.
        const int64_t start = driver_.monotonicNs();
        canvasNs_ = 0;
        inUpdate_ = true;
        WidgetEvent::Run(window_, event);
        inUpdate_ = false;
        const int64_t end = driver_.monotonicNs();
        ++updates_;
        for (Batch& b : queued_) {
            if (b.paintedNs < 0) {
                b.paintedNs = end;
                b.updateNs = start;
                b.canvasNs = canvasNs_;
                break;
            }
        }
        return true;
    }
    if (watched == canvas_ && event->type() == QEvent::Paint && inUpdate_) {
        // The field's own paint, for the part of the time it takes.
        const int64_t start = driver_.monotonicNs();
        WidgetEvent::Run(canvas_, event);
        canvasNs_ += driver_.monotonicNs() - start;
        return true;
    }
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window()->windowType() == Qt::Window) {
        painted_ = true;
        qApp->removeEventFilter(this);
        // Done once this paint and its flush have run.
        QTimer::singleShot(0, this, &Probe::firstFrame);
    }
    return false;
}

void Probe::firstFrame() {
    firstFrameMs_ = (WallSeconds() - launch_) * 1000.0;
    window_ = TopWindow();
    if (window_)
        window_->installEventFilter(this);
    if (auto* w = qobject_cast<ui::GameWindow*>(window_)) {
        canvas_ = w->canvas();
        canvas_->installEventFilter(this);
    }
    // After the window's connection: whatever the batch asked the window to
    // paint is queued by now.
    connect(&driver_, &GameDriver::changed, this, &Probe::BatchShown);
    // Let the start settle before anything is measured.
    QTimer::singleShot(1000, this, &Probe::begin);
}

void Probe::begin() {
    if (!rally_) {
        startWindow();
        return;
    }
    // Two players: a three-minute match, so the clock does not end it inside the
    // window. Against the computer: a one-minute match, so that its finish does.
    driver_.click(com_ ? ItemId::One : ItemId::Three);
    driver_.click(speed_ == 100 ? ItemId::Osoi : ItemId::Hayai);
    driver_.click(com_ ? ItemId::一人用 : ItemId::二人用);
    connect(&driver_, &GameDriver::changed, this, &Probe::play, Qt::QueuedConnection);
    play();
    QTimer::singleShot(warmup_ * 1000, this, &Probe::startWindow);
}

void Probe::startWindow() {
    measuring_ = true;
    for (std::vector<int64_t>& l : lateNs_)
        l.clear();
    ballTicks_ = 0;
    paintNs_.clear();
    waitNs_.clear();
    canvasPaintNs_.clear();
    updateNs_.clear();
    batches_ = updates_ = 0;
    emptyWakes_ = wakes_ = inputCatchUps_ = 0;
    goals_ = serves_ = keyEvents_ = 0;
    windowStartNs_ = driver_.monotonicNs();
    windowStartCpu_ = CpuSeconds();
    lastTickNs_ = -1;
    playNs_ = 0;
    playMatch_ = 0;
    QTimer::singleShot(secs_ * 1000, Qt::PreciseTimer, this, &Probe::finish);
}

double Probe::matchSeconds() const {
    const Form1& f = driver_.form();
    return Val(f.残り時間_分.Caption) * 60 + Val(f.残り時間_秒.Caption) + f.Clock_ms / 1000.0;
}

void Probe::BeforeTicks(int64_t t, bool inclusive) {
    if (!measuring_)
        return;
    if (!inclusive)
        ++inputCatchUps_;
    const int64_t ns = driver_.monotonicNs();
    const Form1& f = driver_.form();
    for (const TimerEntry& e : Timers()) {
        const Timer& tm = f.*e.timer;
        if (tm.Enabled() == True && (tm.due() < t || (inclusive && tm.due() == t)))
            lateNs_[static_cast<size_t>(e.id)].push_back(ns - tm.due() * 1'000'000);
    }
    const Timer& p = f.Timer_P;
    if (p.Enabled() == True && (p.due() < t || (inclusive && p.due() == t))) {
        // A ball tick is about to run: the match clock against the wall clock from
        // one ball tick to the next, while the ball stays in play (a goal's pause
        // and the finish stop both clocks).
        ++ballTicks_;
        const double match = matchSeconds();
        if (lastTickNs_ >= 0 && !ballStopped_) {
            playNs_ += ns - lastTickNs_;
            playMatch_ += match - lastTickMatch_;
        }
        lastTickNs_ = ns;
        lastTickMatch_ = match;
        ballStopped_ = false;
    }
}

void Probe::BatchEnded() {
    batchEndNs_ = driver_.monotonicNs();
    if (driver_.form().Timer_P.Enabled() != True)
        ballStopped_ = true;
}

void Probe::BatchShown() {
    queued_.push_back({batchEndNs_});
    QCoreApplication::postEvent(this, new QEvent(kBatchMarker), Qt::LowEventPriority);
}

bool Probe::event(QEvent* event) {
    if (event->type() != kBatchMarker)
        return QObject::event(event);
    // Markers come out in the order they went in, and no paint of a batch's
    // asking can come after its marker.
    if (!queued_.empty()) {
        const Batch b = queued_.front();
        queued_.pop_front();
        if (measuring_ && b.endNs >= windowStartNs_) {
            ++batches_;
            if (b.paintedNs >= 0) {
                paintNs_.push_back(b.paintedNs - b.endNs);
                waitNs_.push_back(b.updateNs - b.endNs);
                canvasPaintNs_.push_back(b.canvasNs);
                updateNs_.push_back(b.paintedNs - b.updateNs);
            }
        }
    }
    return true;
}

void Probe::Woke(bool ran) {
    if (!measuring_)
        return;
    ++wakes_;
    if (!ran)
        ++emptyWakes_;
}

void Probe::key(int which, bool down) {
    held_[static_cast<size_t>(which)] = down;
    QWidget* w = TopWindow();
    if (!w || !w->windowHandle())
        return;
    const ScriptKey& k = com_ ? kComKeys[which] : kKeys[which];
    ++keyEvents_;
    // Through the platform window, the way the keyboard's events come in.
    QCoreApplication::postEvent(w->windowHandle(),
                                new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, k.qt,
                                              k.keypad ? Qt::KeypadModifier : Qt::NoModifier,
                                              k.scan, k.keysym, 0, QString::fromLatin1(k.text)));
}

std::array<bool, 6> PlanKeys(const Form1& f, const std::array<bool, 6>& held) {
    std::array<bool, 6> want{};
    const bool inPlay = f.Timer_P.Enabled() == True;
    const bool pause = f.GOOL(3).Visible == True;
    for (int side = 1; side <= 2; ++side) {
        const size_t base = side == 1 ? 0 : 3;
        const Sprite& me = side == 1 ? f.Windy_1P : f.Windy_2P;
        const bool puffOff = (side == 1 ? f.Timer_1P_B : f.Timer_2P_B).Enabled() == False;
        const bool serving = (side == 1 ? f.先攻_1P : f.先攻_2P).Visible == True;
        const bool coming = inPlay && (side == 1 ? f.Dir_Y > 0 : f.Dir_Y < 0);

        // Walk under the ball while it comes, back to the middle while it goes.
        const float target = coming ? std::clamp(LeftAtLine(f, side) - 4, 0.0f, 208.0f) : 104.0f;
        want[base] = me.Left > target + 4;
        want[base + 1] = me.Left < target - 4;
        // A shot is one press, released with the next batch; a serve when it is
        // the side's turn, a puff when it would meet the ball in the side's own
        // half whatever the order of the ticks, which leaves the other side time
        // to answer.
        const bool ownHalf = side == 1 ? f.Mofuron.Top >= 150 : f.Mofuron.Top <= 150;
        want[base + 2] =
            !held[base + 2] && !pause && puffOff &&
            ((serving && !inPlay) || (coming && ownHalf && PuffWouldMeet(f, side) == 2));
    }
    return want;
}

void Probe::play() {
    const Form1& f = driver_.form();
    if ((com_ ? f.Key_1P_Arrow : f.Key_2P) != True)
        return; // the match is over
    const bool pause = f.GOOL(3).Visible == True;
    if (pause && !goalShowing_)
        ++goals_;
    goalShowing_ = pause;
    std::array<bool, 6> want = PlanKeys(f, held_);
    // Against the computer only player 1 is scripted. It stops shooting once a
    // rally has lasted kRallyNs, so that goals come and their pause and texts run.
    const int keys = com_ ? 3 : 6;
    const bool inPlay = f.Timer_P.Enabled() == True;
    if (inPlay && rallyStartNs_ < 0)
        rallyStartNs_ = driver_.monotonicNs();
    else if (!inPlay)
        rallyStartNs_ = -1;
    constexpr int64_t kRallyNs = 8'000'000'000;
    if (com_ && inPlay && driver_.monotonicNs() - rallyStartNs_ > kRallyNs)
        want[2] = false;
    if ((want[2] || (!com_ && want[5])) && f.Timer_P.Enabled() == False)
        ++serves_;
    // Presses before releases, as a player turning round would.
    for (int k = 0; k < keys; ++k)
        if (want[k] && !held_[k])
            key(k, true);
    for (int k = 0; k < keys; ++k)
        if (!want[k] && held_[k])
            key(k, false);
}

void Probe::finish() {
    const double wall = static_cast<double>(driver_.monotonicNs() - windowStartNs_) * 1e-9;
    const double cpu = CpuSeconds() - windowStartCpu_;

    FILE* out = out_.empty() ? stderr : std::fopen(out_.c_str(), "a");
    if (!out)
        out = stderr;
    std::fprintf(out, "mode=%s speed_ms=%d window_s=%.3f\n",
                 com_     ? "com"
                 : rally_ ? "rally"
                          : "idle",
                 speed_, wall);
    std::fprintf(out, "first_frame_ms=%.1f\n", firstFrameMs_);
    std::fprintf(out, "cpu_pct=%.3f\n", wall > 0 ? cpu / wall * 100 : 0);
    if (rally_) {
        std::fprintf(out, "match_clock_per_wall_s=%.5f\n",
                     playNs_ > 0 ? playMatch_ / (static_cast<double>(playNs_) * 1e-9) : 0.0);
        // Each timer's ticks, and all of them together (as "all").
        std::vector<int64_t> all;
        auto print = [&](const char* name, const Summary& s) {
            std::fprintf(out,
                         "%s_ticks=%zu %s_late_mean_ms=%.3f %s_late_p99_ms=%.3f "
                         "%s_late_p999_ms=%.3f %s_late_max_ms=%.3f\n",
                         name, s.n, name, s.mean, name, s.p99, name, s.p999, name, s.max);
        };
        for (const TimerEntry& e : Timers()) {
            const std::vector<int64_t>& l = lateNs_[static_cast<size_t>(e.id)];
            all.insert(all.end(), l.begin(), l.end());
            print(e.name, Summarise(l));
        }
        print("all", Summarise(std::move(all)));
        const Summary paint = Summarise(paintNs_);
        std::fprintf(out,
                     "batches=%lld updates=%lld paints=%zu paint_p50_ms=%.3f paint_p99_ms=%.3f "
                     "paint_max_ms=%.3f\n",
                     static_cast<long long>(batches_), static_cast<long long>(updates_), paint.n,
                     paint.p50, paint.p99, paint.max);
        // Its parts: waiting in the queue for the update request, the field's
        // paint, and the whole update request (the field's paint, the other
        // widgets', the flush).
        const Summary wait = Summarise(waitNs_), field = Summarise(canvasPaintNs_),
                      update = Summarise(updateNs_);
        std::fprintf(out,
                     "wait_p50_ms=%.3f wait_p99_ms=%.3f field_p50_ms=%.3f field_p99_ms=%.3f "
                     "update_p50_ms=%.3f update_p99_ms=%.3f\n",
                     wait.p50, wait.p99, field.p50, field.p99, update.p50, update.p99);
        std::fprintf(out,
                     "ball_ticks=%lld wakes=%lld early_wakes=%lld input_catch_ups=%lld "
                     "key_events=%d serves=%d goals=%d\n",
                     static_cast<long long>(ballTicks_), static_cast<long long>(wakes_),
                     static_cast<long long>(emptyWakes_), static_cast<long long>(inputCatchUps_),
                     keyEvents_, serves_, goals_);
    }
    std::fprintf(out, "peak_rss_kib=%ld\n", PeakRssKiB());
    if (out != stderr)
        std::fclose(out);
    if (rally_ && !samples_.empty()) {
        // Every sample, for figures over several runs: "<timer> <ns>" for a
        // tick's lateness, "paint <ns>" for a batch's time to the screen, and
        // "wait", "field" and "update" for its parts.
        if (FILE* raw = std::fopen(samples_.c_str(), "w")) {
            for (const TimerEntry& e : Timers())
                for (int64_t ns : lateNs_[static_cast<size_t>(e.id)])
                    std::fprintf(raw, "%s %lld\n", e.name, static_cast<long long>(ns));
            auto dump = [raw](const char* kind, const std::vector<int64_t>& v) {
                for (int64_t ns : v)
                    std::fprintf(raw, "%s %lld\n", kind, static_cast<long long>(ns));
            };
            dump("paint", paintNs_);
            dump("wait", waitNs_);
            dump("field", canvasPaintNs_);
            dump("update", updateNs_);
            std::fclose(raw);
        }
    }
    measuring_ = false;
    QCoreApplication::exit(0);
}

} // namespace mofuron::bench
