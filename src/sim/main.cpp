// mofuron-sim: reads an event script on standard input and prints a state dump
// for every dump line. Exit status 1 for a wrong command line, or when standard
// input cannot be read or standard output cannot be written; 2 for a malformed
// script, nothing run. With --check-invariants, a broken invariant stops the run
// with exit status 3. Every message starts with the program's name.
#include "script/quote.h"
#include "script/reader.h"
#include "script/script.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kName = "mofuron-sim";

constexpr const char* kUsage =
    "Usage: mofuron-sim [options] < script\n"
    "Runs the rules of mofuron without a window, on a virtual clock: reads an event\n"
    "script on standard input and prints a JSON state dump for every dump line.\n"
    "\n"
    "Options:\n"
    "  --check-invariants  Check the game's invariants after every handler; stop at\n"
    "                      the first one broken, with exit status 3.\n"
    "  -h, --help          Display this help and exit.\n"
    "  -v, --version       Display version information and exit.\n";

int Usage(const std::string& what) {
    std::cerr << kName << ": " << what << " (see " << kName << " --help)\n";
    return 1;
}

// Text asked for on standard output: a failed write is an error like any other.
int Answer(const std::string& text) {
    errno = 0;
    std::cout << text << std::flush;
    if (std::cout)
        return 0;
    const int e = errno;
    std::cerr << kName << ": cannot write standard output"
              << (e ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using mofuron::script::Parser;
    mofuron::script::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--check-invariants") {
            options.checkInvariants = true;
        } else if (arg == "-h" || arg == "--help") {
            return Answer(kUsage);
        } else if (arg == "-v" || arg == "--version") {
            return Answer(std::string(kName) + " " MOFURON_VERSION "\n");
        } else if (arg.starts_with('-') && arg != "-") {
            return Usage("unknown option '" + mofuron::script::Escaped(arg) + "'");
        } else {
            return Usage("unexpected argument '" + mofuron::script::Escaped(arg) +
                         "': the script is read from standard input");
        }
    }
    std::ios::sync_with_stdio(false);
    mofuron::script::Script script;
    Parser parser(script);
    // Read up to the end line (nothing after it), every line checked before any runs.
    {
        mofuron::script::LineReader in(0);
        for (;;) {
            std::string_view line;
            const auto got = in.Next(line);
            if (got == mofuron::script::LineReader::Status::End)
                break;
            if (got == mofuron::script::LineReader::Status::Error) {
                std::cerr << kName << ": cannot read standard input: " << std::strerror(in.Error())
                          << '\n';
                return 1;
            }
            const auto status = mofuron::script::FeedLine(parser, in, got, line);
            if (status == Parser::Status::Malformed) {
                // Exactly "line N: ...", which other tools read.
                std::cerr << parser.Error() << '\n';
                return 2;
            }
            if (status == Parser::Status::Done)
                break;
        }
    }
    if (!parser.Warning().empty())
        std::cerr << kName << ": " << parser.Warning() << '\n';
    const auto broken = mofuron::script::Run(script, std::cout, options);
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        const int e = errno;
        std::cerr << kName << ": cannot write standard output"
                  << (e ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
        return 1;
    }
    if (broken) {
        std::cerr << kName << ": invariant broken at t=" << broken->t << " after " << broken->event
                  << ": " << broken->invariant << '\n';
        return 3;
    }
    return 0;
}
