// How the game's programs start and end: the display, the
// application with its names, fonts and style, and the termination signals. The
// game and the benches that run the real window set themselves up through it.
#pragma once

#include "app/command_line.h"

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
