#include "input/pads.h"

#include <QSocketNotifier>

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <type_traits>
#include <unistd.h>

namespace mofuron::ui {

namespace {

// Whether the system has a joystick: the kernel gives each one a js node.
bool JoystickNodePresent() {
    DIR* dir = opendir("/dev/input");
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "js", 2) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// After a device appears or goes, udev may still be setting it up: SDL is pumped
// again after each of these waits (the first counted from the change).
constexpr int kSettleMs[] = {50, 200, 750};

} // namespace

struct Pads::Pad {
    Pad(PadTarget& target, SDL_GameController* c, int instanceId)
        : controller(c), id(instanceId), keys(target, instanceId) {}
    SDL_GameController* controller;
    int id; // SDL's joystick instance id
    PadKeys keys;
    int fd = -1; // our own reader of its device node, only to be woken
    std::unique_ptr<QSocketNotifier> node;
};

// SDL is loaded when the pads start, after the first frame, not when the game
// does: linked directly it would bring its audio and video libraries into every
// start. The list names every SDL function the pads call, once; each entry of
// the table is the function of the same name.
#define MOFURON_SDL_FUNCTIONS(X)                                                                   \
    X(SetHint)                                                                                     \
    X(InitSubSystem)                                                                               \
    X(QuitSubSystem)                                                                               \
    X(NumJoysticks)                                                                                \
    X(GameControllerClose)                                                                         \
    X(GameControllerUpdate)                                                                        \
    X(PeepEvents)                                                                                  \
    X(IsGameController)                                                                            \
    X(JoystickGetDeviceInstanceID)                                                                 \
    X(GameControllerOpen)                                                                          \
    X(JoystickInstanceID)                                                                          \
    X(GameControllerGetJoystick)                                                                   \
    X(JoystickPath)                                                                                \
    X(GetError)

struct Pads::Sdl {
#define MOFURON_SDL_MEMBER(name) decltype(&SDL_##name) name;
    MOFURON_SDL_FUNCTIONS(MOFURON_SDL_MEMBER)
#undef MOFURON_SDL_MEMBER

    // The table of the library, loaded once; nullptr with why set when it
    // cannot be.
    static const Sdl* Load(const char* library, std::string& why) {
        struct Loaded {
            std::optional<Sdl> sdl;
            std::string why;
        };
        static std::map<std::string, Loaded> loaded;
        const auto [at, fresh] = loaded.try_emplace(library);
        Loaded& l = at->second;
        if (fresh) {
            if (void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
                Sdl api{};
                const auto bind = [&](auto& fn, const char* name) {
                    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
                    if (!fn && l.why.empty())
                        l.why = std::string(library) + " has no " + name;
                };
#define MOFURON_SDL_BIND(name) bind(api.name, "SDL_" #name);
                MOFURON_SDL_FUNCTIONS(MOFURON_SDL_BIND)
#undef MOFURON_SDL_BIND
                if (l.why.empty())
                    l.sdl = api;
            } else {
                const char* error = dlerror();
                l.why = error ? error : library;
            }
        }
        why = l.why;
        return l.sdl ? &*l.sdl : nullptr;
    }
};

Pads::Pads(PadTarget& target, MsClock monotonicMs, QObject* parent, SdlLoad load,
           const char* sdlLibrary)
    : QObject(parent), target_(target), clock_(OrSteady(std::move(monotonicMs))),
      sdlLibrary_(sdlLibrary) {
    repeatTimer_.setSingleShot(true);
    repeatTimer_.setTimerType(Qt::PreciseTimer);
    connect(&repeatTimer_, &QTimer::timeout, this, &Pads::repeatDue);
    pumpTimer_.setInterval(kPumpMs);
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &Pads::pump);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] {
        pump();
        if (++settleStep_ < int(std::size(kSettleMs)))
            settleTimer_.start(kSettleMs[settleStep_] - kSettleMs[settleStep_ - 1]);
    });

    watchDevices();
    if (load == SdlLoad::AtOnce || JoystickNodePresent())
        startSdl();
}

bool Pads::startSdl() {
    std::string why;
    sdl_ = Sdl::Load(sdlLibrary_, why);
    if (!sdl_) {
        sayNoSdl("SDL 2 cannot be loaded: " + why);
        return false;
    }
    // SIGINT and SIGTERM stay the program's own.
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ready_ = sdl_->InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!ready_) {
        sayNoSdl(std::string("SDL 2 cannot start them: ") + sdl_->GetError());
        return false;
    }
    // The pads already there, in SDL's order; SDL's own news of them is skipped.
    for (int i = 0; i < sdl_->NumJoysticks(); ++i)
        open(i);
    return true;
}

void Pads::sayNoSdl(const std::string& why) {
    // A pad that does nothing would otherwise look broken; once is enough.
    if (noSdlSaid_)
        return;
    noSdlSaid_ = true;
    const std::string line =
        "mofuron: game controllers cannot be used (" + why + "); play with the keyboard\n";
    std::fputs(line.c_str(), stderr);
}

Pads::~Pads() {
    settleTimer_.stop();
    if (devices_)
        devices_->setEnabled(false);
    if (inotify_ >= 0)
        ::close(inotify_);
    for (auto& p : pads_) {
        if (p->node)
            p->node->setEnabled(false);
        if (p->fd >= 0)
            ::close(p->fd);
        sdl_->GameControllerClose(p->controller);
    }
    pads_.clear();
    if (ready_)
        sdl_->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int Pads::placeOf(int instanceId) const {
    for (const auto& p : pads_) {
        if (p->id == instanceId)
            return p->keys.place;
    }
    return -1;
}

Pads::Pad* Pads::find(int instanceId) {
    for (auto& p : pads_) {
        if (p->id == instanceId)
            return p.get();
    }
    return nullptr;
}

void Pads::pump() {
    if (!ready_)
        return;
    // SDL reads its pads and notices those come and gone (the rest of its event
    // pump is for windows we do not have); then everything queued is taken, and
    // what is not a controller's dropped.
    sdl_->GameControllerUpdate();
    SDL_Event events[32];
    int n;
    while ((n = sdl_->PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < n; ++i)
            handle(events[i]);
    }
}

void Pads::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        open(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        close(e.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        Pad* p = find(e.cbutton.which);
        if (!p)
            break;
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        int slot = -1;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            slot = DpadLeft;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            slot = DpadRight;
            break;
        case SDL_CONTROLLER_BUTTON_A:
            slot = South;
            break;
        case SDL_CONTROLLER_BUTTON_B:
            slot = East;
            break;
        case SDL_CONTROLLER_BUTTON_START:
            if (down)
                startButton();
            break;
        default:
            break;
        }
        if (slot >= 0) {
            if (down)
                p->keys.press(slot, now());
            else
                p->keys.release(slot);
            armRepeat();
        }
        break;
    }
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            if (Pad* p = find(e.caxis.which)) {
                p->keys.steer(e.caxis.value, now());
                armRepeat();
            }
        }
        break;
    default:
        break;
    }
}

void Pads::open(int deviceIndex) {
    if (!sdl_->IsGameController(deviceIndex))
        return;
    const int id = sdl_->JoystickGetDeviceInstanceID(deviceIndex);
    if (find(id))
        return; // opened at start; this is SDL's news of it
    SDL_GameController* controller = sdl_->GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    auto p = std::make_unique<Pad>(
        target_, controller, sdl_->JoystickInstanceID(sdl_->GameControllerGetJoystick(controller)));
    // A pad plugged in later takes the lowest free place.
    while (std::any_of(pads_.begin(), pads_.end(),
                       [&](const auto& q) { return q->keys.place == p->keys.place; }))
        ++p->keys.place;
    // Woken by the pad's own node where it has one: untouched, it costs nothing.
    if (const char* path = sdl_->JoystickPath(sdl_->GameControllerGetJoystick(controller))) {
        p->fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (p->fd >= 0) {
            p->node = std::make_unique<QSocketNotifier>(p->fd, QSocketNotifier::Read);
            Pad* raw = p.get();
            connect(p->node.get(), &QSocketNotifier::activated, this,
                    [this, raw] { nodeReadable(*raw); });
        }
    }
    pads_.push_back(std::move(p));
    updatePumpTimer();
}

void Pads::close(int instanceId) {
    const auto it = std::find_if(pads_.begin(), pads_.end(),
                                 [&](const auto& p) { return p->id == instanceId; });
    if (it == pads_.end())
        return;
    Pad& p = **it;
    // Whatever it held is let go, so that nobody walks on alone.
    p.keys.releaseAll();
    if (p.node) {
        // It may be its own notifier that brought the news.
        p.node->setEnabled(false);
        p.node.release()->deleteLater();
    }
    if (p.fd >= 0)
        ::close(p.fd);
    sdl_->GameControllerClose(p.controller);
    pads_.erase(it);
    updatePumpTimer();
    armRepeat();
}

void Pads::startButton() {
    std::vector<PadKeys*> keys;
    for (auto& p : pads_)
        keys.push_back(&p->keys);
    PressStart(target_, keys);
}

void Pads::repeatDue() {
    const int64_t t = now();
    for (auto& p : pads_)
        p->keys.repeat(t);
    armRepeat();
}

std::optional<int64_t> Pads::repeatArmedFor() const {
    std::optional<int64_t> due;
    for (const auto& p : pads_) {
        const std::optional<int64_t> next = p->keys.repeatDue();
        if (next && (!due || *next < *due))
            due = next;
    }
    return due;
}

void Pads::armRepeat() {
    const std::optional<int64_t> due = repeatArmedFor();
    if (!due) {
        repeatTimer_.stop();
        return;
    }
    repeatTimer_.start(static_cast<int>(std::clamp<int64_t>(*due - now(), 0, INT_MAX)));
}

void Pads::updatePumpTimer() {
    const bool nodeless =
        std::any_of(pads_.begin(), pads_.end(), [](const auto& p) { return p->fd < 0; });
    if (nodeless && !pumpTimer_.isActive())
        pumpTimer_.start();
    else if (!nodeless)
        pumpTimer_.stop();
}

void Pads::watchDevices() {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        return;
    constexpr uint32_t kInputChanges =
        IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM;
    inputWatch_ = inotify_add_watch(inotify_, "/dev/input", kInputChanges);
    // No input devices at all yet: wait for the folder itself.
    if (inputWatch_ < 0)
        inotify_add_watch(inotify_, "/dev", IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    devices_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
    connect(devices_.get(), &QSocketNotifier::activated, this, [this, kInputChanges] {
        alignas(inotify_event) char buf[4096];
        while (::read(inotify_, buf, sizeof buf) > 0) {
        }
        if (inputWatch_ < 0)
            inputWatch_ = inotify_add_watch(inotify_, "/dev/input", kInputChanges);
        devicesChanged();
    });
}

void Pads::devicesChanged() {
    if (!ready_ && (sdl_ || !JoystickNodePresent() || !startSdl()))
        return;
    pump();
    settleStep_ = 0;
    settleTimer_.start(kSettleMs[0]);
}

void Pads::nodeReadable(Pad& p) {
    // Our copy of the input only wakes us; SDL reads its own.
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(p.fd, buf, sizeof buf);
        if (r > 0 || (r < 0 && errno == EINTR))
            continue;
        if (r < 0 && errno == EAGAIN)
            break;
        // The node has gone: SDL will tell the pad's removal; until then it is pumped.
        p.node->setEnabled(false);
        p.node.release()->deleteLater();
        ::close(p.fd);
        p.fd = -1;
        updatePumpTimer();
        devicesChanged();
        return;
    }
    pump();
}

} // namespace mofuron::ui
