/*
 * Parses one line of the lobby's text protocol into a verb and its fields, driven by a table that
 * says how many fields each verb takes and whether the last may hold spaces. A line that breaks a
 * rule gives nullopt as a whole, never a partly filled message.
 */
#include "lobby/protocol.h"

#include <array>

namespace mofuron::lobby {
namespace {

struct VerbForm {
    Verb verb;
    std::string_view word;
    int fields; // fields after the verb
    bool rest;  // the last field is the rest of the line
};

// The rows must keep the order of the Verb enum, because VerbWord indexes the table by the verb's
// value.
constexpr std::array<VerbForm, 17> kForms{{
    {Verb::Host, "host", 1, false},
    {Verb::Join, "join", 2, false},
    {Verb::Watch, "watch", 2, false},
    {Verb::Cred, "cred", 2, false},
    {Verb::Cand, "cand", 1, true},
    {Verb::CandDone, "cand-done", 0, false},
    {Verb::Line, "line", 1, true},
    {Verb::Agreed, "agreed", 1, false},
    {Verb::Ping, "ping", 0, false},
    {Verb::Room, "room", 1, false},
    {Verb::Stun, "stun", 1, false},
    {Verb::Turn, "turn", 3, false},
    {Verb::Peer, "peer", 0, false},
    {Verb::Watching, "watching", 0, false},
    {Verb::PeerLeft, "peer-left", 0, false},
    {Verb::Pong, "pong", 0, false},
    {Verb::Error, "error", 1, false},
}};

// Whole milliseconds: digits only, no sign, no leading zero, up to kMaxTime.
std::optional<int64_t> Ms(std::string_view text) {
    // At most 10 digits, so the sum below cannot overflow an int64_t. "0" passes, "007" does not.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > kMaxTime)
        return std::nullopt;
    return v;
}

} // namespace

std::string_view VerbWord(Verb verb) {
    return kForms[static_cast<size_t>(verb)].word;
}

std::optional<Message> Parse(std::string_view line) {
    // The 1 counts the "\n" that ends the line on the stream.
    if (line.size() + 1 > kMaxLine)
        return std::nullopt;
    // Control bytes (NUL, "\r", tabs...) are never part of a message.
    for (const char c : line) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be refused as control bytes.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return std::nullopt;
    }
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const VerbForm* form = nullptr;
    for (const VerbForm& f : kForms) {
        if (f.word == word)
            form = &f;
    }
    if (!form)
        return std::nullopt;
    Message m;
    m.verb = form->verb;
    std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    // "ping" passes; "ping " with a trailing space does not.
    if (form->fields == 0)
        return space == std::string_view::npos ? std::optional<Message>(m) : std::nullopt;
    if (space == std::string_view::npos)
        return std::nullopt;
    for (int i = 0; i < form->fields; ++i) {
        const bool last = i + 1 == form->fields;
        std::string_view field;
        // With rest set, "cand a b" gives the one field "a b"; without it, a space left over means
        // a field too many.
        if (last) {
            field = rest;
            if (!form->rest && field.find(' ') != std::string_view::npos)
                return std::nullopt;
        } else {
            const size_t next = rest.find(' ');
            if (next == std::string_view::npos)
                return std::nullopt;
            field = rest.substr(0, next);
            rest.remove_prefix(next + 1);
        }
        // Catches doubled spaces: "join  v1" has an empty first field.
        if (field.empty())
            return std::nullopt;
        m.field[i] = field;
    }
    if (m.verb == Verb::Agreed) {
        const std::optional<int64_t> ms = Ms(m.field[0]);
        if (!ms)
            return std::nullopt;
        m.ms = *ms;
    }
    return m;
}

} // namespace mofuron::lobby
