/*
 * Reads the arguments in one pass, then checks the collected options against each other. With the
 * game's options on, an argument is tried as one of its long options, then as -h or -v, then
 * against the table of Qt options, and is otherwise an error. A mistake does not stop the reading:
 * the first message is kept in the result, where it outranks help and version. Nothing is printed
 * here; the action, the error text and the arguments gathered for Qt go back to the caller.
 */
#include "app/command_line.h"

#include "lobby/code.h"
#include "lobby/protocol.h"
#include "net/port.h"
#include "script/quote.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace mofuron::ui {

std::string Quoted(std::string_view arg) {
    return '\'' + script::Escaped(arg) + '\'';
}

namespace {

// Qt's own options that the game lets through to it: those QApplication and its
// X11 platform take out of the command line. Some take the next argument as their
// value, a few also take it after '='; Qt reads them with one dash or two.
struct QtOption {
    std::string_view name;
    bool value;
    bool equalsForm;
};
// With the game's options on, a Qt option left out of this table is refused as unknown; with them
// off, it is skipped and does not reach Qt.
constexpr QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"display", true, false},
    {"name", true, false},
    {"title", true, false},
    {"geometry", true, false},
    {"icon", true, false},
    {"visual", true, false},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
    {"testability", false, false},
};

// Reads a Qt option at argv[i] (moving i past its value); false when argv[i] is
// not one. A Qt option without its value sets error.
bool TakeQtOption(int argc, char** argv, int& i, CommandLine& out) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    // One or two dashes come off, so -style=fusion and --style=fusion both leave style=fusion. A
    // bare "--" leaves an empty name, which matches no entry, and so stays for the caller to
    // handle.
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    const size_t eq = name.find('=');
    const std::string_view bare = name.substr(0, eq);
    for (const QtOption& o : kQtOptions) {
        // --platform=xcb has a known name but no '=' form, so it finds no entry and
        // ReadCommandLine reports it as an unknown option.
        if (o.name != bare || (eq != std::string_view::npos && !o.equalsForm))
            continue;
        out.forQt.push_back(argv[i]);
        if (!o.value || eq != std::string_view::npos)
            return true;
        if (i + 1 >= argc) {
            if (out.error.empty())
                out.error = std::string(arg) + " needs a value";
            // True although the value is missing: the argument was recognised, so the caller must
            // not go on to test it as something else.
            return true;
        }
        // The value is taken whatever it looks like: in "-platform -h" the -h is a platform name,
        // not a request for help. Moving i here also moves the caller's loop.
        out.forQt.push_back(argv[++i]);
        if (o.name == "platform")
            out.platform = argv[i];
        else if (o.name == "display")
            out.display = argv[i];
        return true;
    }
    return false;
}

} // namespace

bool IsCodeText(std::string_view text) {
    return lobby::IsInviteCode(text);
}

CommandLine ReadCommandLine(int argc, char** argv, bool gameOptions, const LobbySources& sources) {
    CommandLine out;
    out.forQt.push_back(argc > 0 ? argv[0] : const_cast<char*>(kProgram));
    bool help = false, version = false, recordGiven = false, replayGiven = false;
    bool joinGiven = false, bindGiven = false, portGiven = false, lobbyGiven = false,
         watchGiven = false;
    // Only the first message is kept, so the order of the checks decides which of several mistakes
    // the user reads: those found in the arguments come before the combinations tested after the
    // loop.
    const auto fail = [&out](std::string what) {
        if (out.error.empty())
            out.error = std::move(what);
    };
    // A value: the option's own "=value", else the next argument, whatever it is.
    const auto valueOf = [&](int& i, std::string_view option, std::string_view inline_,
                             bool hasInline, bool& given, std::string& into, const char* what) {
        if (given)
            fail(std::string(option) + " is given twice");
        given = true;
        // "--record=" has an empty inline value and the next argument is not tried, so the option
        // lacks its value. "--record --host" records to a file named "--host" and does not host.
        if (hasInline)
            into = inline_;
        else if (i + 1 < argc)
            into = argv[++i];
        if (into.empty())
            fail(std::string(option) + " needs " + what);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Callers with options of their own get only Qt's picked out; the rest, even "--", is
        // passed over without an error.
        if (!gameOptions) {
            TakeQtOption(argc, argv, i, out);
            continue;
        }
        // The length test leaves a bare "--" for the end-of-options check below. A long option not
        // matched in this block, such as --platform, falls through to the Qt table.
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            const size_t eq = arg.find('=');
            const std::string_view name = arg.substr(0, eq);
            const bool hasValue = eq != std::string_view::npos;
            const std::string_view value = hasValue ? arg.substr(eq + 1) : std::string_view();
            if (name == "--record") {
                valueOf(i, name, value, hasValue, recordGiven, out.options.record, "a file name");
                continue;
            }
            if (name == "--replay") {
                valueOf(i, name, value, hasValue, replayGiven, out.options.replay, "a file name");
                continue;
            }
            if (name == "--join") {
                valueOf(i, name, value, hasValue, joinGiven, out.options.join, "a value");
                continue;
            }
            if (name == "--lobby") {
                valueOf(i, name, value, hasValue, lobbyGiven, out.options.lobby, "a value");
                continue;
            }
            if (name == "--watch") {
                valueOf(i, name, value, hasValue, watchGiven, out.options.watch, "a value");
                continue;
            }
            if (name == "--bind") {
                valueOf(i, name, value, hasValue, bindGiven, out.options.bind, "a value");
                continue;
            }
            if (name == "--port") {
                std::string text;
                valueOf(i, name, value, hasValue, portGiven, text, "a value");
                unsigned port = 0;
                // An unsigned number is read without a sign, and the reading must reach the end of
                // the text: "80x" stops after 80 and is refused, "-1" does not parse, and 70000
                // exceeds 65535. An empty text already has its error from valueOf.
                const auto [end, err] =
                    std::from_chars(text.data(), text.data() + text.size(), port);
                if (!text.empty() &&
                    (err != std::errc{} || end != text.data() + text.size() || port > 65535))
                    fail("--port takes a number from 0 to 65535, not " + Quoted(text));
                // Set even after a failed parse; the error recorded by then turns the result into
                // a usage error.
                out.options.port = static_cast<uint16_t>(port);
                continue;
            }
            bool* flag = name == "--record-states" ? &out.options.recordStates
                         : name == "--host"        ? &out.options.host
                         : name == "--join-dialog" ? &out.options.joinDialog
                         : name == "--help"        ? &help
                         : name == "--version"     ? &version
                                                   : nullptr;
            if (flag) {
                if (hasValue)
                    fail(std::string(name) + " takes no value");
                *flag = true;
                continue;
            }
        }
        if (arg == "-h" || arg == "-v") {
            *(arg == "-h" ? &help : &version) = true;
            continue;
        }
        if (TakeQtOption(argc, argv, i, out))
            continue;
        if (arg == "--") { // the end of the options; the game takes no other arguments
            if (i + 1 < argc)
                fail("unexpected argument " + Quoted(argv[i + 1]));
            break;
        }
        // A lone "-" and an empty argument count as unexpected arguments, not as options.
        if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option " + Quoted(arg));
        else
            fail("unexpected argument " + Quoted(arg));
    }
    // An argv-style list ends in a null that is not counted, so the argument count is forQt.size()
    // - 1.
    out.forQt.push_back(nullptr);
    if (recordGiven && replayGiven)
        fail("--record and --replay cannot go together");
    if (out.options.recordStates && !recordGiven)
        fail("--record-states goes only with --record");
    GameOptions& o = out.options;
    // The environment beats the config file. After an explicit --lobby neither is looked at, even
    // if its value was empty, which is an error already.
    if (!lobbyGiven)
        o.lobby = !sources.environment.empty() ? sources.environment : sources.config;
    const bool joining = !o.join.empty() || o.joinDialog;
    const bool watching = !o.watch.empty();
    const bool network = o.host || joining || watching;
    if (o.host && joining)
        fail("--host and --join cannot go together");
    if (watching && (o.host || joining))
        fail("--watch cannot go with --host or --join");
    // A code is taken in its canonical form; one that is not whole is refused here.
    for (std::string* code : {&o.join, &o.watch}) {
        // An address in join is left as typed. A watch value is checked even without the "+",
        // since watching takes nothing but a code.
        if (!IsCodeText(*code) && !(code == &o.watch && watching))
            continue;
        if (const std::optional<std::string> canonical = lobby::NormalizeCode(*code))
            *code = *canonical;
        else
            fail("an invite code is \"+\" and 8 letters and digits (+XXXX-XXXX), not " +
                 Quoted(*code));
    }
    if ((IsCodeText(o.join) || watching) && o.lobby.empty())
        fail(std::string(watching ? "--watch" : "--join") +
             " with an invite code needs a lobby: --lobby HOST[:PORT], MOFURON_LOBBY or "
             "lobby= in the config file");
    // Only an explicit --lobby is refused: one from the environment or the config file is a
    // standing default and raises no error when no network game is asked for.
    if (lobbyGiven && !network)
        fail("--lobby goes only with --host, --join or --watch");
    if (!out.options.join.empty() && out.options.joinDialog)
        fail("--join and --join-dialog cannot go together");
    if (network && replayGiven)
        fail("--replay cannot go with --host, --join or --watch");
    // o.port is an optional, so --port 0 counts as given here though its value is zero.
    if ((o.port || !o.bind.empty()) && !o.host)
        fail("--port and --bind go only with --host");
    // A port or an address to listen on asks for hosting on UDP: a lobby from
    // the environment or the config file then stays out of it.
    if ((o.port || !o.bind.empty()) && o.host && lobbyGiven)
        fail("--port and --bind go only with --host without a lobby");
    else if ((o.port || !o.bind.empty()) && o.host)
        o.lobby.clear();
    // A usage error outranks help, and help outranks version: "--help --bogus" reports the unknown
    // option, "-v -h" asks for the help.
    if (!out.error.empty())
        out.action = CommandLine::Action::UsageError;
    else if (help)
        out.action = CommandLine::Action::Help;
    else if (version)
        out.action = CommandLine::Action::Version;
    return out;
}

std::string HelpText() {
    // The two default ports are put in from their constants, so the help follows a change of
    // either. The literals around them break off in mid-line, and the wording has to fit on both
    // sides of the number.
    return "Usage: mofuron [options]\n"
           "モフロン! a real-time arcade game\n"
           "\n"
           "Options:\n"
           "  -h, --help         Displays help on commandline options.\n"
           "  -v, --version      Displays version information.\n"
           "  --record <file>    Write a recording of the game to <file> as it is played.\n"
           "  --record-states    With --record: follow every line with the state it led to,\n"
           "                     as a comment.\n"
           "  --replay <file>    Play the recording <file> back: Space pauses, Left and Right\n"
           "                     seek 5 s, PageUp and PageDown 1 min, Home and End go to\n"
           "                     the start and the end, Up and Down change the speed.\n"
           "  --host             Wait for a player to join over the network (UDP); with a\n"
           "                     lobby, register a room there and show its invite code\n"
           "                     (unless --port or --bind asks for UDP).\n"
           "  --port <port>      With --host: the UDP port (" +
           std::to_string(net::kDefaultPort) +
           " by default; 0 takes\n"
           "                     a free one and says which).\n"
           "  --bind <address>   With --host: listen on this IPv4 or IPv6 address only\n"
           "                     (by default on every address of both).\n"
           "  --join <address>   Join the network game at HOST, HOST:PORT, IPv4:PORT,\n"
           "                     [IPv6]:PORT or an IPv6 address; or, with a lobby, the\n"
           "                     room of an invite code (+XXXX-XXXX).\n"
           "  --join-dialog      Join a network game, asking for its address or code first.\n"
           "  --watch <code>     Watch the game of an invite code through the lobby.\n"
           "  --lobby <host>     The lobby at HOST or HOST:PORT (port " +
           std::to_string(lobby::kDefaultPort) +
           " by default);\n"
           "                     else MOFURON_LOBBY, else lobby= in\n"
           "                     $XDG_CONFIG_HOME/mofuron/mofuron.conf. There is no default.\n"
           "\n"
           "Qt's own options (such as -platform NAME) are accepted as well.\n";
}

} // namespace mofuron::ui
