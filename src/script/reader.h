// Reads the lines of a script or a recording from a file descriptor, a block at
// a time, holding no more than one line of bounded length: a file of any size,
// or a line of any length, costs the same memory.
#pragma once

#include "script/script.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mofuron::script {

class LineReader {
  public:
    // A state comment of a recording takes about 6 kB; ten times that leaves room
    // for any line this game writes.
    static constexpr size_t kMaxLine = 64 * 1024;

    enum class Status {
        Line,     // a line, without its newline
        Overlong, // a line longer than the cap: its first bytes only, the rest passed over
        End,      // no more lines
        Error,    // the read failed: Error() holds errno
    };

    // Reads fd from where it stands; offset is that place in the file, counted
    // on from there for Offset().
    explicit LineReader(int fd, size_t maxLine = kMaxLine, uint64_t offset = 0);

    // The next line in line, valid until the next call. A last line without its
    // newline comes like any other, with Unterminated() true.
    Status Next(std::string_view& line);
    // The line last returned had no newline: the input ended within it.
    bool Unterminated() const { return unterminated_; }
    // Where the line last returned starts, and where the next one starts.
    uint64_t Offset() const { return lineOffset_; }
    uint64_t NextOffset() const { return offset_; }
    int Error() const { return error_; }
    size_t MaxLine() const { return maxLine_; }

  private:
    bool Fill(); // reads more after what is held; false at the end or on an error

    int fd_;
    size_t maxLine_;
    std::vector<char> buf_;
    size_t start_ = 0; // the unread part of buf_
    size_t end_ = 0;
    std::string head_; // an overlong line's first bytes
    uint64_t offset_;  // the file offset of buf_[start_]
    uint64_t lineOffset_ = 0;
    bool eof_ = false;
    bool unterminated_ = false;
    int error_ = 0;
};

// Hands the line just read (got, line: what Next gave) to parser: an overlong one
// by its first bytes, one that the input ended within as cut.
Parser::Status FeedLine(Parser& parser, const LineReader& reader, LineReader::Status got,
                        std::string_view line);

} // namespace mofuron::script
