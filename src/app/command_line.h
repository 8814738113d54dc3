// The game's command line, read without Qt: its own options, --help and
// --version, and Qt's options, which go on to Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::ui {

// The program's name in its messages.
inline constexpr char kProgram[] = "mofuron";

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
    // The lobby (HOST[:PORT]) from --lobby, else MOFURON_LOBBY, else the
    // user's config; empty when none. Through it --host registers a room, and
    // --join takes an invite code (a text starting with "+") as well.
    std::string lobby;
    std::string watch; // --watch: the invite code of a room to watch
};

// Where the lobby may come from, lowest first: the user's config file and the
// environment (MOFURON_LOBBY); --lobby beats both.
struct LobbySources {
    std::string config;
    std::string environment;
};

// Whether a --join or --watch value is an invite code rather than an address:
// a code starts with "+", which no host name or address does.
bool IsCodeText(std::string_view text);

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
// The lobby, when a code or --host needs one, is the first of --lobby and
// sources that is given.
CommandLine ReadCommandLine(int argc, char** argv, bool gameOptions = true,
                            const LobbySources& sources = {});

// The text --help prints.
std::string HelpText();

// An argument as a message quotes it: readable, and never able to break the line.
std::string Quoted(std::string_view arg);

} // namespace mofuron::ui
