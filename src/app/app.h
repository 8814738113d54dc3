// How the game's programs start and end: the command line, the display, the
// application with its names, fonts and style, and the termination signals. The
// game and the benches that run the real window set themselves up through it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QSocketNotifier;

namespace mofuron::ui {

// The game's own options. File names are the command line's bytes as they are:
// a name that is not UTF-8 names the same file.
struct GameOptions {
    std::string record; // empty: no recording
    bool recordStates = false;
    std::string replay; // empty: no replay
    // Network play: wait for a player (--host), or join one at "host[:port]",
    // "[IPv6]:port" or a bare IPv6 address.
    bool host = false;
    std::string join;
    bool joinDialog = false;      // --join-dialog: ask for the address in a dialog
    std::optional<uint16_t> port; // --port: 0 takes a free one
    std::string bind;             // --bind: the one address (IPv4 or IPv6) to listen on
};

// What a command line asks for, read without Qt.
struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    GameOptions options;
    std::string error;        // for a usage error: what is wrong, without the program's name
    std::string platform;     // -platform's value, if given
    std::string display;      // -display's value, if given
    std::vector<char*> forQt; // argv[0] and Qt's options with their values, then a null
};

// Reads argv. With gameOptions, the game's options, --help and --version, and
// Qt's own options (which go to Qt) are all it takes; anything else is a usage
// error. Without, only Qt's options are picked out and the rest is left alone.
CommandLine ReadCommandLine(int argc, char** argv, bool gameOptions = true);

// The text --help prints.
std::string HelpText();

// Whether SIGTERM, SIGINT or SIGHUP has come since the set-up: long work outside
// the event loop (loading a replay) checks it and gives up.
bool TerminationRequested();

// Whether a failure that ends the program is also shown in a dialog: when
// standard error (fd) is no terminal, nobody may be reading it (the game was
// started from a desktop menu).
bool FailureNeedsDialog(int fd);
// Says a failure that ends the program: its one line on standard error, and in
// a small dialog too when FailureNeedsDialog(2) and the application shows
// windows to someone.
void ReportFailure(const std::string& line);

class GameApp {
  public:
    // Whose arguments argv holds: the game's (read as above), or the caller's
    // own, read by the caller from argv once Qt has taken its options out of it.
    enum class Arguments { Game, Callers };

    // Sets everything up, or answers the command line (help, version, a usage
    // error, no display) and leaves ready() false; the program then ends with
    // status(). argc is kept: it must live as long as the application.
    GameApp(int& argc, char** argv, Arguments arguments = Arguments::Game);
    ~GameApp();
    GameApp(const GameApp&) = delete;
    GameApp& operator=(const GameApp&) = delete;

    bool ready() const { return app_ != nullptr; }
    int status() const { return status_; }
    const GameOptions& options() const { return line_.options; }
    QApplication& application() { return *app_; }

    // A termination signal closes window the way its close button does; with no
    // window given, it ends the event loop.
    void closeOnTermination(QWidget& window);

    int exec();

  private:
    void terminate();

    CommandLine line_;
    int qtArgc_ = 0;
    std::unique_ptr<QApplication> app_;
    QSocketNotifier* notifier_ = nullptr;
    QPointer<QWidget> window_;
    int status_ = 0;
};

} // namespace mofuron::ui
