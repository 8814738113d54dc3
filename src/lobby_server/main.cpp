// mofuron-lobby: invite codes, ICE words passed between two players, TURN
// credentials made per join, and the agreed record for onlookers, over TCP.
// Exit status 1 for a wrong command line, 2 when it cannot start.
#include "lobby/lobby.h"
#include "lobby_server/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <netdb.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr const char* kName = "mofuron-lobby";

constexpr const char* kUsage =
    "Usage: mofuron-lobby [options]\n"
    "The lobby of mofuron's network play: hands out invite codes, passes the players'\n"
    "ICE candidates between them with STUN and TURN servers to use, and shows their\n"
    "agreed game to onlookers.\n"
    "\n"
    "Options:\n"
    "  --bind ADDR              Listen on this IPv4 or IPv6 address (repeatable;\n"
    "                           default: every address of both families).\n"
    "  --port N                 TCP port (default 47651; 0 takes a free one).\n"
    "  --stun HOST:PORT         A STUN server for the players (repeatable).\n"
    "  --turn HOST:PORT         A TURN server for the players (repeatable; needs\n"
    "                           --turn-secret-file).\n"
    "  --turn-secret-file FILE  The secret shared with the TURN servers\n"
    "                           (coturn's static-auth-secret).\n"
    "  -h, --help               Display this help and exit.\n"
    "  -v, --version            Display version information and exit.\n";

// Prints the complaint and returns the exit status, so that main can leave with one return
// statement.
int Usage(const std::string& what) {
    std::cerr << kName << ": " << what << " (see " << kName << " --help)\n";
    return 1;
}

int CannotStart(const std::string& what) {
    std::cerr << kName << ": " << what << '\n';
    return 2;
}

// "host:port", "[v6]:port" or "v4:port" as every address the host has, each
// written as the game's ICE agent takes it; an error text in error.
std::vector<std::string> Resolve(const std::string& text, std::string& error) {
    std::string host, port;
    // "[v6]:80" has its "]:" at index 3, so the host is the 2 characters from index 1 and the port
    // starts at index 5.
    if (text.starts_with('[')) {
        const size_t close = text.find("]:");
        if (close == std::string::npos) {
            error = "'" + text + "' is not [ADDRESS]:PORT";
            return {};
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // The first and the last colon must be the same one. A bare IPv6 address has several, and
        // its port could not be told from its last group.
        if (colon == std::string::npos || text.find(':') != colon) {
            error = "'" + text + "' is not HOST:PORT (write an IPv6 address as [ADDRESS]:PORT)";
            return {};
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The order matters: std::stoi throws on text without digits or on a number too large for int,
    // so it runs only once the port is known to be one to five digits.
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        error = "'" + text + "' is not HOST:PORT";
        return {};
    }
    addrinfo hints{};
    // Naming one socket type keeps getaddrinfo from listing each address once per type. The family
    // stays unset, so both IPv4 and IPv6 addresses come back.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve '" + host + "': " + gai_strerror(rc);
        return {};
    }
    std::vector<std::string> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char name[NI_MAXHOST] = {};
        // NI_NUMERICHOST gives the address as digits, without a reverse lookup. An entry that
        // cannot be written this way is skipped, and the others still count.
        if (getnameinfo(a->ai_addr, a->ai_addrlen, name, sizeof name, nullptr, 0, NI_NUMERICHOST) !=
            0)
            continue;
        const std::string address = a->ai_family == AF_INET6 ? "[" + std::string(name) + "]:" + port
                                                             : std::string(name) + ":" + port;
        // Keeps the resolver's order and drops repeats.
        if (std::find(out.begin(), out.end(), address) == out.end())
            out.push_back(address);
    }
    freeaddrinfo(found);
    return out;
}

} // namespace

// Works in a fixed order: read the whole command line, load the secret, resolve the server names,
// open the listeners, then build the lobby and serve. Each step returns at its first failure, so
// the lobby exists only once everything it needs is there.
int main(int argc, char** argv) {
    std::vector<std::string> binds, stunNames, turnNames;
    std::string secretFile;
    long port = mofuron::lobby::kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool takesValue = arg == "--bind" || arg == "--port" || arg == "--stun" ||
                                arg == "--turn" || arg == "--turn-secret-file";
        // "--port=80" is cut at its first "=", so a value may contain more of them. This form is
        // tried first, so that the next argument is not taken as the value too.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (takesValue) {
            if (i + 1 >= argc)
                return Usage("option '" + arg + "' needs a value");
            value = argv[++i];
        }
        // Options act in the order given: a bad one before --help is reported instead of the help.
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-v" || arg == "--version") {
            std::cout << kName << " " MOFURON_VERSION "\n";
            return 0;
        } else if (arg == "--bind") {
            binds.push_back(value);
        } else if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            // *end is not zero when something follows the digits, as in "80a". A number too large
            // for long comes back as its largest value and fails the range test, so the casts to
            // uint16_t further down lose nothing.
            if (value.empty() || *end || port < 0 || port > 65535)
                return Usage("'" + value + "' is not a port");
        } else if (arg == "--stun") {
            stunNames.push_back(value);
        } else if (arg == "--turn") {
            turnNames.push_back(value);
        } else if (arg == "--turn-secret-file") {
            secretFile = value;
        } else {
            return Usage("unknown option '" + arg + "'");
        }
    }
    // Checked after the loop, so --turn and --turn-secret-file may come in either order. A secret
    // without --turn is accepted.
    if (!turnNames.empty() && secretFile.empty())
        return Usage("--turn needs --turn-secret-file");

    mofuron::lobby::LobbyOptions options;
    // The lobby gets its randomness through this hook, here from the kernel.
    options.random = mofuron::lobby_server::RandomBytes;
    if (!secretFile.empty()) {
        std::ifstream in(secretFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Tests the file stream and not text: an empty file makes the insertion fail on text only,
        // and so reaches the message about an empty secret below.
        if (!in)
            return CannotStart("cannot read the TURN secret from " + secretFile + ": " +
                               std::strerror(errno));
        options.turnSecret = text.str();
        // An editor's final newline would become part of the HMAC key, and the passwords would not
        // match those of the TURN server. Line ends are cut from the end only; spaces stay.
        while (!options.turnSecret.empty() &&
               (options.turnSecret.back() == '\n' || options.turnSecret.back() == '\r'))
            options.turnSecret.pop_back();
        if (options.turnSecret.empty())
            return CannotStart("the TURN secret file " + secretFile + " is empty");
    }
    // Names are looked up once: the players' ICE agents take addresses only.
    for (auto [names, into] :
         {std::pair{&stunNames, &options.stun}, std::pair{&turnNames, &options.turn}}) {
        // One name may add several addresses, kept in command-line order. The first name that
        // fails ends the start.
        for (const std::string& name : *names) {
            std::string error;
            const std::vector<std::string> addresses = Resolve(name, error);
            if (!error.empty())
                return CannotStart(error);
            into->insert(into->end(), addresses.begin(), addresses.end());
        }
    }

    mofuron::lobby_server::Listeners listeners;
    if (binds.empty()) {
        // Every address of both families; a machine without one family does without it.
        listeners =
            mofuron::lobby_server::OpenListeners({"::", "0.0.0.0"}, static_cast<uint16_t>(port));
        // OpenListeners keeps nothing open when it fails, so each retry starts afresh: both
        // families, then IPv4 alone, then IPv6 alone. If all three fail, the last error is the one
        // shown. Addresses given with --bind get no such retry.
        if (!listeners.error.empty())
            listeners =
                mofuron::lobby_server::OpenListeners({"0.0.0.0"}, static_cast<uint16_t>(port));
        if (!listeners.error.empty())
            listeners = mofuron::lobby_server::OpenListeners({"::"}, static_cast<uint16_t>(port));
    } else {
        listeners = mofuron::lobby_server::OpenListeners(binds, static_cast<uint16_t>(port));
    }
    if (!listeners.error.empty())
        return CannotStart(listeners.error);

    // options is moved from here and must not be read afterwards.
    mofuron::lobby::Lobby lobby(std::move(options));
    // The port comes from listeners, not from the command line: for --port 0 this is the one the
    // system picked.
    std::printf("%s: listening on TCP port %u\n", kName, unsigned{listeners.port});
    // Output to a pipe or file is buffered, and Serve returns only at the end, so without the
    // flush whoever waits for this line would not see it.
    std::fflush(stdout);
    // Serve's result is the exit status: 0 after SIGTERM or SIGINT, 2 when waiting for sockets
    // failed.
    return mofuron::lobby_server::Serve(listeners.fds, lobby);
}
