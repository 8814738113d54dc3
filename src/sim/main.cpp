// mofuron-sim: reads an event script on standard input and prints a state dump
// for every dump line. Exit status 2 for a malformed script, nothing run; 1 when
// standard input cannot be read or standard output cannot be written.
// With --check-invariants, a broken invariant stops the run with exit status 3.
#include "sim/script.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Standard input one line at a time, straight from the file descriptor so that
// a read error is seen as one.
class LineReader {
  public:
    // The next line without its newline; false at the end of input or on an
    // error (then error() is set).
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            const char* start = buf_.data() + pos_;
            const char* stop = buf_.data() + len_;
            if (const void* nl = std::memchr(start, '\n', static_cast<size_t>(stop - start))) {
                const char* e = static_cast<const char*>(nl);
                line.append(start, e);
                pos_ += static_cast<size_t>(e - start) + 1;
                return true;
            }
            line.append(start, stop);
            pos_ = len_ = 0;
            if (eof_)
                return !line.empty();
            ssize_t n;
            do {
                n = ::read(0, buf_.data(), buf_.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                error_ = errno;
                return false;
            }
            if (n == 0) {
                eof_ = true;
                return !line.empty();
            }
            len_ = static_cast<size_t>(n);
        }
    }
    int error() const { return error_; }

  private:
    std::vector<char> buf_ = std::vector<char>(1 << 16);
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    mofuron::sim::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check-invariants") == 0) {
            options.checkInvariants = true;
        } else {
            std::cerr << "usage: mofuron-sim [--check-invariants] < script\n";
            return 64;
        }
    }
    std::ios::sync_with_stdio(false);
    mofuron::sim::Script script;
    mofuron::sim::Parser parser(script);
    LineReader in;
    std::string line;
    // Read up to the end line (nothing after it), every line checked before any runs.
    for (;;) {
        if (!in.next(line)) {
            if (in.error()) {
                std::cerr << "mofuron-sim: cannot read standard input: "
                          << std::strerror(in.error()) << '\n';
                return 1;
            }
            break;
        }
        const auto status = parser.Feed(line);
        if (status == mofuron::sim::Parser::Status::Malformed) {
            std::cerr << parser.Error() << '\n';
            return 2;
        }
        if (status == mofuron::sim::Parser::Status::Done)
            break;
    }
    line = std::string();
    const auto broken = mofuron::sim::Run(script, std::cout, options);
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        const int e = errno;
        std::cerr << "mofuron-sim: cannot write standard output"
                  << (e ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
        return 1;
    }
    if (broken) {
        std::cerr << "invariant broken at t=" << broken->t << " after " << broken->event << ": "
                  << broken->invariant << '\n';
        return 3;
    }
    return 0;
}
