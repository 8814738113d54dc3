#include "app/app.h"

#include "app/command_line.h"
#include "app/joindialog.h"

#include "net/port.h"
#include "script/quote.h"
#include "view/fonts.h"
#include "view/menus.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace mofuron::ui {

namespace {

// Platforms that draw without a window system.
bool NeedsNoDisplay(std::string_view platform) {
    static constexpr std::string_view kHeadless[] = {"offscreen", "minimal", "minimalegl",  "eglfs",
                                                     "linuxfb",   "vnc",     "vkkhrdisplay"};
    platform = platform.substr(0, platform.find(':')); // the plugin's name, before its settings
    while (!platform.empty() && platform.front() == ' ')
        platform.remove_prefix(1);
    while (!platform.empty() && platform.back() == ' ')
        platform.remove_suffix(1);
    for (std::string_view name : kHeadless)
        if (platform == name)
            return true;
    return false;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The platform Qt will use: -platform, else QT_QPA_PLATFORM; empty for Qt's choice.
std::string PlatformOf(const CommandLine& line) {
    return !line.platform.empty() ? line.platform : Env("QT_QPA_PLATFORM");
}

// Whether the window system can be reached: a display is named (DISPLAY,
// WAYLAND_DISPLAY or -display), or each platform Qt may try needs none.
bool DisplayNamed(const CommandLine& line) {
    if (!Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty() || !line.display.empty())
        return true;
    const std::string platform = PlatformOf(line);
    std::string_view rest = platform;
    while (!rest.empty()) {
        const size_t semi = rest.find(';');
        if (NeedsNoDisplay(rest.substr(0, semi)))
            return true;
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
    return false;
}

// The display that the platform would have opened, as a message names it.
std::string DisplayOf(const CommandLine& line) {
    const std::string platform = PlatformOf(line);
    const std::string x = !line.display.empty() ? line.display : Env("DISPLAY");
    std::string wayland = Env("WAYLAND_DISPLAY");
    if (platform.rfind("wayland", 0) == 0)
        return wayland.empty() ? "wayland-0" : wayland;
    if (platform.rfind("xcb", 0) == 0 || wayland.empty())
        return x;
    return x.empty() ? wayland : x + " or " + wayland;
}

// Termination signals: a flag for work outside the event loop, and a byte down
// a pipe for the loop. No SA_RESTART: a blocking call the signal interrupts
// returns, and its caller sees the flag.
volatile std::sig_atomic_t gTerminationRequested = 0;
int gSignalPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminationSignal(int) {
    const int saved = errno;
    gTerminationRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

void CatchTerminationSignals() {
    gTerminationRequested = 0;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gSignalPipe[0] = gSignalPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : kTerminationSignals)
        ::sigaction(sig, &sa, nullptr);
    // A reader that went away is a write error for whoever wrote, not the end.
    std::signal(SIGPIPE, SIG_IGN);
}

void ReleaseTerminationSignals() {
    for (int sig : kTerminationSignals)
        std::signal(sig, SIG_DFL);
    for (int& fd : gSignalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Everything written to standard error while Qt opens the display is held back:
// if the display cannot be opened, Qt's lines (and the display library's) are
// replaced by one of ours; otherwise they are written out as they came.
int gRealStderr = -1;
QtMessageHandler gQtHandler = nullptr;
std::string gCannotOpen;     // our line for the display
std::string gNoSuchPlatform; // our line for a platform plugin Qt has not got
std::atomic<bool> gPluginMissing{false};

void WriteAll(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s.remove_prefix(static_cast<size_t>(n));
    }
}

void OnQtMessageWhileOpening(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type != QtFatalMsg) {
        if (message.contains(QLatin1String("Could not find the Qt platform plugin")))
            gPluginMissing = true;
        gQtHandler(type, context, message);
        return;
    }
    // Qt gives up on every platform it tried. A signal that cut the attempt
    // short is the end asked for, not a failure.
    if (gTerminationRequested)
        ::_exit(0);
    WriteAll(gRealStderr >= 0 ? gRealStderr : STDERR_FILENO,
             gPluginMissing ? gNoSuchPlatform : gCannotOpen);
    ::_exit(1);
}

class HeldStderr {
  public:
    HeldStderr() {
        gRealStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (gRealStderr < 0)
            return; // no standard error to keep clean
        held_ = ::memfd_create("mofuron-stderr", MFD_CLOEXEC);
        if (held_ < 0 || ::dup2(held_, STDERR_FILENO) < 0) {
            ::close(gRealStderr);
            gRealStderr = -1;
        }
    }
    ~HeldStderr() {
        if (gRealStderr >= 0) {
            ::dup2(gRealStderr, STDERR_FILENO);
            ::close(gRealStderr);
            gRealStderr = -1;
            char buf[4096];
            ssize_t n;
            ::lseek(held_, 0, SEEK_SET);
            while ((n = ::read(held_, buf, sizeof buf)) > 0)
                WriteAll(STDERR_FILENO, std::string_view(buf, static_cast<size_t>(n)));
        }
        if (held_ >= 0)
            ::close(held_);
    }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

  private:
    int held_ = -1;
};

std::unique_ptr<QApplication> OpenApplication(const CommandLine& line, int& argc, char** argv) {
    const std::string display = DisplayOf(line);
    gCannotOpen = std::string(kProgram) + ": cannot open the " +
                  (display.empty() ? "default display" : "display " + script::Escaped(display)) +
                  " (nothing answers there); start it in a desktop session, or play headless "
                  "with mofuron-sim\n";
    gNoSuchPlatform = std::string(kProgram) + ": no window system platform named " +
                      Quoted(PlatformOf(line)) + " is installed\n";
    gPluginMissing = false;
    std::unique_ptr<QApplication> app;
    {
        const HeldStderr held;
        gQtHandler = qInstallMessageHandler(OnQtMessageWhileOpening);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(gQtHandler);
    }
    return app;
}

bool Print(std::FILE* to, const std::string& text) {
    return std::fputs(text.c_str(), to) >= 0 && std::fflush(to) == 0;
}

} // namespace

bool FailureNeedsDialog(int fd) {
    return ::isatty(fd) == 0;
}

void ReportFailure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Nobody sees a window drawn without a window system (the tests' platform).
    if (!FailureNeedsDialog(STDERR_FILENO) ||
        !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        NeedsNoDisplay(QGuiApplication::platformName().toStdString()))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("モフロン！"),
                    QString::fromStdString(line), QMessageBox::Close);
    box.button(QMessageBox::Close)->setText(QStringLiteral("閉じる"));
    box.exec();
}

bool TerminationRequested() {
    return gTerminationRequested != 0;
}

GameApp::GameApp(int& argc, char** argv, Arguments arguments) {
    CatchTerminationSignals();
    LobbySources lobby;
    if (arguments == Arguments::Game) {
        const char* env = std::getenv("MOFURON_LOBBY");
        lobby.environment = env ? env : "";
        lobby.config = ConfiguredLobby().toStdString();
    }
    line_ = ReadCommandLine(argc, argv, arguments == Arguments::Game, lobby);
    switch (line_.action) {
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, line_.error.c_str(), kProgram);
        status_ = 1;
        return;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        if (!Print(stdout, line_.action == CommandLine::Action::Help
                               ? HelpText()
                               : std::string(kProgram) + " " MOFURON_VERSION "\n")) {
            std::fprintf(stderr, "%s: cannot write standard output: %s\n", kProgram,
                         std::strerror(errno));
            status_ = 1;
        }
        return;
    case CommandLine::Action::Run:
        break;
    }
    if (!DisplayNamed(line_)) {
        std::fprintf(stderr,
                     "%s: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "start it in a desktop session, or play headless with mofuron-sim "
                     "(see the README)\n",
                     kProgram);
        status_ = 1;
        return;
    }

    // On X11, a paint through shared memory first waits for a round trip to the
    // server (so as not to write into memory it may still be reading): a few ms
    // a frame. The game's frames are small; sent over the socket, each is on
    // screen at once. Whoever sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Whole-number scaling only: a 1.5 screen draws the scene at 2, never blurred.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    if (arguments == Arguments::Game) {
        // Qt sees its own options only, so that no file name is taken for one.
        qtArgc_ = static_cast<int>(line_.forQt.size()) - 1;
        app_ = OpenApplication(line_, qtArgc_, line_.forQt.data());
    } else {
        app_ = OpenApplication(line_, argc, argv);
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(MOFURON_VERSION));
    // Desktops find the menu entry, and through it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOFURON_APP_ID));
    UseGameFonts(*app_);
    UseGameStyle(*app_);

    if (gSignalPipe[0] >= 0) {
        notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, app_.get());
        QObject::connect(notifier_, &QSocketNotifier::activated, app_.get(), [this] {
            char buf[64];
            while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
            }
            terminate();
        });
    }
}

GameApp::~GameApp() {
    delete notifier_;
    notifier_ = nullptr;
    app_.reset();
    ReleaseTerminationSignals();
}

void GameApp::closeOnTermination(QWidget& window) {
    window_ = &window;
}

void GameApp::terminate() {
    // Closing the last window ends the event loop with status 0.
    if (window_)
        window_->close();
    else
        QCoreApplication::exit(0);
}

int GameApp::exec() {
    return QApplication::exec();
}

} // namespace mofuron::ui
