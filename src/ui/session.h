// What the game checks and sets up before and around its window: whether a
// display is there at all, and the termination signals that close the window.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace mofuron::ui {

// Whether the window system can be reached: DISPLAY or WAYLAND_DISPLAY is set,
// or the chosen platform (QT_QPA_PLATFORM, or -platform on the command line)
// needs no display, like offscreen.
bool DisplayAvailable(int argc, char** argv);

// SIGTERM, SIGINT and SIGHUP end the game the way closing its window does. The
// handler only writes a byte to a pipe; the event loop reads it and calls back.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void received();

  private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace mofuron::ui
