/*
 * Splits the bytes of a file descriptor into lines through one buffer of fixed size. Next searches
 * the unread bytes for a newline and has Fill read more when there is none; a line over the cap
 * gives up its head while its tail is read and dropped. Offsets advance with the bytes consumed,
 * so they stay file positions however the buffer is shifted.
 */
#include "script/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mofuron::script {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

} // namespace

// Room for the longest line, its newline and a block. Next calls Fill with at most maxLine bytes
// held, so read is never asked for zero bytes and a result of 0 means the end of input.
LineReader::LineReader(int fd, size_t maxLine, uint64_t offset)
    : fd_(fd), maxLine_(maxLine), buf_(maxLine + 1 + kReadBlock), offset_(offset) {}

bool LineReader::Fill() {
    // Shifting the unread bytes to the front makes room behind them, and overwrites what an
    // earlier line view pointed at.
    if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = errno;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

LineReader::Status LineReader::Next(std::string_view& line) {
    unterminated_ = false;
    for (;;) {
        if (error_)
            return Status::Error;
        const char* p = buf_.data() + start_;
        const size_t held = end_ - start_;
        // Searching one byte past the cap lets a line of exactly maxLine_ bytes count as whole:
        // with a cap of 4, abcd and its newline is a Line, abcde is Overlong.
        if (const void* nl = std::memchr(p, '\n', std::min(held, maxLine_ + 1))) {
            const auto length = static_cast<size_t>(static_cast<const char*>(nl) - p);
            line = std::string_view(p, length);
            lineOffset_ = offset_;
            start_ += length + 1;
            offset_ += length + 1;
            return Status::Line;
        }
        if (held > maxLine_) {
            // Keep the head for the caller to judge; pass over the rest unheld.
            head_.assign(p, maxLine_);
            lineOffset_ = offset_;
            for (;;) {
                const char* q = buf_.data() + start_;
                const size_t have = end_ - start_;
                if (const void* nl = std::memchr(q, '\n', have)) {
                    const auto through = static_cast<size_t>(static_cast<const char*>(nl) - q) + 1;
                    start_ += through;
                    offset_ += through;
                    break;
                }
                start_ = end_;
                offset_ += have;
                if (!Fill()) {
                    if (error_)
                        return Status::Error;
                    unterminated_ = true;
                    break;
                }
            }
            line = head_;
            return Status::Overlong;
        }
        if (eof_) {
            if (held == 0)
                return Status::End;
            line = std::string_view(p, held);
            lineOffset_ = offset_;
            start_ = end_;
            offset_ += held;
            unterminated_ = true;
            return Status::Line;
        }
        // The result can be ignored: the next pass sees the new bytes, eof_ or error_.
        Fill();
    }
}

Parser::Status FeedLine(Parser& parser, const LineReader& reader, LineReader::Status got,
                        std::string_view line) {
    const Parser::Ending ending =
        reader.Unterminated() ? Parser::Ending::Cut : Parser::Ending::Newline;
    return got == LineReader::Status::Overlong ? parser.FeedOverlong(line, ending)
                                               : parser.Feed(line, ending);
}

} // namespace mofuron::script
