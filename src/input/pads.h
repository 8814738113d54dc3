// Game controllers, through SDL's game controller interface (its database maps
// the buttons of hundreds of pads). A pad stands in for its player's keys: it
// sends the key codes of the current mode through the same feed as the keyboard,
// repeats a held input like a held key, and the rules never learn the difference.
//
// Places: pads found at start take SDL's order, a pad plugged in later the lowest
// free place. Place 0 plays player 1 in either mode; place 1 plays player 2 in
// 1P VS 2P; the others play nothing. D-pad and left stick walk, the south and
// east buttons puff and serve, Start on the title screen starts a match. In a
// network session place 0 alone plays, as player 1 alone would: the session
// turns its keys into the local side's, as it does the keyboard's.
//
// Nothing here wakes while no pad is open: new pads are noticed through inotify
// on /dev/input; an open pad's input through its device node. Only a pad without
// a node (SDL's virtual pads) has SDL pumped on a short timer while it is open.
#pragma once

#include "input/padkeys.h"
#include "realtime/clock.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
union SDL_Event;

namespace mofuron::ui {

class Pads : public QObject {
    Q_OBJECT

  public:
    // The pump interval while a pad without a device node is open.
    static constexpr int kPumpMs = 4;
    static constexpr int kStickOn = PadKeys::kStickOn, kStickOff = PadKeys::kStickOff;

    // When SDL is loaded: at once, or only once the system has a joystick (a
    // js node in /dev/input), so that a desktop without pads never maps SDL and
    // the libraries it brings.
    enum class SdlLoad { AtOnce, OnFirstJoystick };
    // The library SDL 2 is loaded from.
    static constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

    // monotonicMs: milliseconds of a monotonic clock, for the auto-repeat; by
    // default the system's. The target must outlive them.
    // When SDL cannot be loaded or started, standard error says so, once.
    Pads(PadTarget& target, MsClock monotonicMs = {}, QObject* parent = nullptr,
         SdlLoad load = SdlLoad::AtOnce, const char* sdlLibrary = kSdlLibrary);
    ~Pads() override;

    // Whether SDL could be loaded and its game controllers initialised; without,
    // no pad works and the game plays on with its keys.
    bool ready() const { return ready_; }
    int connected() const { return static_cast<int>(pads_.size()); }
    // The place of the pad with SDL's joystick instance id; -1 if it is not open.
    int placeOf(int instanceId) const;

    // Lets SDL read its devices and acts on what it reports. The device
    // notifications, the pads' nodes and the pump timer all end here.
    void pump();
    // What the repeat timer runs: a key-down for every held input whose repeat is
    // due. Public so that a test with its own clock can stand in for the timer.
    void repeatDue();

    bool pumpTimerActive() const { return pumpTimer_.isActive(); }
    int pumpInterval() const { return pumpTimer_.interval(); }
    std::optional<int64_t> repeatArmedFor() const;

  private:
    struct Pad;

    int64_t now() const { return clock_(); }
    void handle(const SDL_Event& e);
    void open(int deviceIndex);
    void close(int instanceId);
    Pad* find(int instanceId);
    void startButton();
    void armRepeat();
    void watchDevices();
    void devicesChanged();
    void nodeReadable(Pad& p);
    void updatePumpTimer();

    PadTarget& target_;
    MsClock clock_;
    // Loads SDL and opens the pads already there; false when it cannot.
    bool startSdl();
    void sayNoSdl(const std::string& why);

    struct Sdl;
    const char* sdlLibrary_;
    const Sdl* sdl_ = nullptr; // loaded with the pads; nullptr without SDL
    bool ready_ = false;
    bool noSdlSaid_ = false;
    std::vector<std::unique_ptr<Pad>> pads_;
    QTimer repeatTimer_;
    QTimer pumpTimer_;
    // Pumps a few times after a device change, while udev finishes with the node.
    QTimer settleTimer_;
    int settleStep_ = 0;
    int inotify_ = -1;
    int inputWatch_ = -1;
    std::unique_ptr<QSocketNotifier> devices_;
};

} // namespace mofuron::ui
