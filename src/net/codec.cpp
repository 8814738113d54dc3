/*
 * Turns session messages into bytes and back: a type byte, then the fields one after another, low
 * byte first. Encode visits the variant with a Writer, which remembers whether anything was out of
 * limits; Decode runs a Reader over the bytes, whose first failure sticks, and consults it before
 * handing a message out. The fields carry no tags, so EncodeVisitor and the decoding must keep the
 * same order and widths. The last two functions make text, for display and for a session's record.
 */
#include "net/codec.h"

#include "script/script.h"

#include <algorithm>
#include <cstring>

namespace mofuron::net {

namespace {

// The first byte of every message.
enum class Type : uint8_t { Hello = 1, Welcome, Refuse, Heartbeat, Ping, Pong };

// The handshake opens with these bytes, so that a stray datagram of some other
// program is told apart from a game of another version.
constexpr uint8_t kMagic[4] = {'M', 'F', 'R', 'N'};

// The highest item number a click may carry. It relies on 説明終了 being the last enumerator of
// ItemId: an item added after it would be refused when decoding.
constexpr uint8_t kLastItem = static_cast<uint8_t>(ItemId::説明終了);

// A value out of limits does not stop the writing but clears fit_, so that the visitor need not
// check field by field; take() then gives nothing.
class Writer {
  public:
    void u8(uint8_t v) { out_.push_back(v); }
    // 0x1234 goes out as 34 12. The wider writers build on this one, so the byte order does not
    // depend on the machine.
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void time(int64_t t) {
        if (t < 0 || t > kMaxTime)
            fit_ = false;
        u32(static_cast<uint32_t>(t));
    }
    void text(const std::string& s, size_t max) {
        if (s.size() > max)
            fit_ = false;
        // One byte of length covers both limits in use, 32 and 160. For a longer text the cast
        // cuts the number, but the message is unfit by then.
        u8(static_cast<uint8_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void magic() { out_.insert(out_.end(), kMagic, kMagic + 4); }
    void unfit() { fit_ = false; }
    // Moves the buffer out, so a writer serves for one message. An empty result can only mean
    // failure, since a fit message has at least its type byte.
    std::vector<uint8_t> take() {
        if (!fit_ || out_.size() > kMaxMessage)
            return {};
        return std::move(out_);
    }

  private:
    std::vector<uint8_t> out_;
    bool fit_ = true;
};

// Reads fields in order; the first failure sticks and names what was wrong.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}

    bool ok() const { return why_ == nullptr; }
    const char* why() const { return why_; }
    void fail(const char* why) {
        if (!why_)
            why_ = why;
    }
    bool done() const { return pos_ == b_.size(); }

    uint8_t u8() {
        // After a failure each read gives 0 and stays where it is, so the decoders can run on and
        // test ok() late.
        if (!ok() || pos_ >= b_.size()) {
            fail("message cut short");
            return 0;
        }
        return b_[pos_++];
    }
    uint16_t u16() {
        // Read in a statement of its own: the operands of | may be evaluated in either order,
        // which could swap the bytes.
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | (static_cast<uint64_t>(u32()) << 32);
    }
    int64_t time() {
        const uint32_t t = u32();
        // The comparison is made in 64 bits, so a value with the top bit set counts as too large,
        // not as negative.
        if (t > kMaxTime)
            fail("time out of range");
        return t;
    }
    std::string text(size_t max) {
        const size_t n = u8();
        if (n > max) {
            fail("text too long");
            return {};
        }
        // pos_ never passes the size, so the difference cannot wrap. A missing length byte reads
        // as 0 and is caught here by ok().
        if (!ok() || b_.size() - pos_ < n) {
            fail("message cut short");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        for (char c : s) {
            // Bytes from 0x80 up fail whether char is signed or not: they are either below 0x20 or
            // above 0x7e.
            if (c < 0x20 || c > 0x7e) {
                fail("text is not printable");
                return {};
            }
        }
        return s;
    }
    void magic() {
        for (uint8_t m : kMagic) {
            if (u8() != m) {
                fail("not a game of this kind");
                return;
            }
        }
    }

  private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    const char* why_ = nullptr;
};

// One overload for each alternative of Message; std::visit does not compile when one is missing.
struct EncodeVisitor {
    Writer& w;
    void operator()(const Malformed&) { w.unfit(); }
    void operator()(const Hello& m) {
        w.u8(static_cast<uint8_t>(Type::Hello));
        w.magic();
        w.u16(m.protocol);
        w.text(m.game, kMaxVersion);
        w.u32(m.stamp);
    }
    void operator()(const Welcome& m) {
        w.u8(static_cast<uint8_t>(Type::Welcome));
        w.magic();
        w.u16(m.protocol);
        w.text(m.game, kMaxVersion);
        w.u32(m.echo);
    }
    void operator()(const Refuse& m) {
        w.u8(static_cast<uint8_t>(Type::Refuse));
        w.u8(static_cast<uint8_t>(m.reason));
        w.text(m.text, kMaxReason);
    }
    void operator()(const Heartbeat& m) {
        w.u8(static_cast<uint8_t>(Type::Heartbeat));
        w.u32(m.ack);
        w.time(m.bound);
        w.u32(m.firstSeq);
        if (m.inputs.size() > kMaxInputs || m.firstSeq == 0)
            w.unfit();
        w.u8(static_cast<uint8_t>(m.inputs.size()));
        // A click takes 9 bytes and a key 7, so 48 clicks make 432; with the 14 bytes before them
        // and the 19 after, the largest heartbeat has 465 of the 512 allowed.
        for (const Input& in : m.inputs) {
            w.time(in.t);
            w.u8(static_cast<uint8_t>(in.kind));
            w.u16(in.kind == InputKind::Click ? static_cast<uint16_t>(in.item) : in.code);
            if (in.kind == InputKind::Click)
                w.u16(in.screen);
        }
        w.u32(m.hashSecond);
        w.u64(m.hash);
        // A negative lead travels as its two's complement, -5 as 65531, and the cast in
        // DecodeHeartbeat restores it.
        w.u16(static_cast<uint16_t>(m.lead));
        w.u8(m.ending ? 1 : 0);
        // Without an end the time must go as 0, or the receiver refuses the heartbeat.
        w.time(m.ending ? m.endAt : 0);
    }
    void operator()(const Ping& m) {
        w.u8(static_cast<uint8_t>(Type::Ping));
        w.u32(m.stamp);
    }
    void operator()(const Pong& m) {
        w.u8(static_cast<uint8_t>(Type::Pong));
        w.u32(m.echo);
        w.time(m.sessionTime);
    }
};

// After a failure the result is only partly filled; the caller must ask the reader before using
// it.
Heartbeat DecodeHeartbeat(Reader& r) {
    Heartbeat m;
    m.ack = r.u32();
    m.bound = r.time();
    m.firstSeq = r.u32();
    if (m.firstSeq == 0)
        r.fail("inputs count from 1");
    const size_t n = r.u8();
    if (n > kMaxInputs) {
        r.fail("too many inputs");
        return m;
    }
    // Added in 64 bits so that the sum cannot wrap: from 4294967290 on, 5 inputs still pass and 6
    // do not.
    if (static_cast<uint64_t>(m.firstSeq) + n > UINT32_MAX)
        r.fail("input number out of range");
    m.inputs.reserve(n);
    for (size_t i = 0; i < n && r.ok(); ++i) {
        Input in;
        in.t = r.time();
        const uint8_t kind = r.u8();
        const uint16_t arg = r.u16();
        if (kind > static_cast<uint8_t>(InputKind::Click)) {
            r.fail("unknown input");
        } else if (kind == static_cast<uint8_t>(InputKind::Click)) {
            // Tested while still 16 bits wide: ItemId holds one byte, and 256 cast to it would
            // turn into item 0.
            if (arg > kLastItem)
                r.fail("unknown item");
            in.kind = InputKind::Click;
            in.item = static_cast<ItemId>(arg);
            in.screen = r.u16();
        } else {
            in.kind = static_cast<InputKind>(kind);
            in.code = arg;
        }
        // Equal times are allowed, as several inputs can fall in the same millisecond.
        if (!m.inputs.empty() && in.t < m.inputs.back().t)
            r.fail("input times go backwards");
        m.inputs.push_back(in);
    }
    m.hashSecond = r.u32();
    m.hash = r.u64();
    m.lead = static_cast<int16_t>(r.u16());
    const uint8_t ending = r.u8();
    if (ending > 1)
        r.fail("bad end flag");
    m.ending = ending == 1;
    m.endAt = r.time();
    if (!m.ending && m.endAt != 0)
        r.fail("end time without an end");
    return m;
}

} // namespace

std::vector<uint8_t> Encode(const Message& m) {
    Writer w;
    std::visit(EncodeVisitor{w}, m);
    return w.take();
}

Message Decode(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return Malformed{"empty message"};
    if (bytes.size() > kMaxMessage)
        return Malformed{"message too long"};
    Reader r(bytes);
    Message out;
    switch (static_cast<Type>(r.u8())) {
    case Type::Hello: {
        Hello m;
        r.magic();
        m.protocol = r.u16();
        m.game = r.text(kMaxVersion);
        m.stamp = r.u32();
        out = std::move(m);
        break;
    }
    case Type::Welcome: {
        Welcome m;
        r.magic();
        m.protocol = r.u16();
        m.game = r.text(kMaxVersion);
        m.echo = r.u32();
        out = std::move(m);
        break;
    }
    case Type::Refuse: {
        Refuse m;
        const uint8_t reason = r.u8();
        // The value is cast below even when out of range, but the recorded failure keeps the
        // message from being returned.
        if (reason >= kRefuseReasons)
            r.fail("unknown refusal");
        m.reason = static_cast<RefuseReason>(reason);
        m.text = r.text(kMaxReason);
        out = std::move(m);
        break;
    }
    case Type::Heartbeat:
        out = DecodeHeartbeat(r);
        break;
    case Type::Ping: {
        Ping m;
        m.stamp = r.u32();
        out = m;
        break;
    }
    case Type::Pong: {
        Pong m;
        m.echo = r.u32();
        m.sessionTime = r.time();
        out = m;
        break;
    }
    default:
        return Malformed{"unknown message"};
    }
    // A message with a good beginning and extra bytes is refused whole, so a longer layout is not
    // half understood.
    if (r.ok() && !r.done())
        r.fail("bytes after the message");
    if (!r.ok())
        return Malformed{r.why()};
    return out;
}

std::string VersionText(const std::string& text) {
    const bool plain = !text.empty() && text.size() <= kMaxVersion &&
                       std::all_of(text.begin(), text.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                  (c >= 'A' && c <= 'Z') || std::strchr(".+-~_", c) != nullptr;
                       });
    return plain ? text : "?";
}

// Copies both the code and the item whatever the kind; op tells which of them counts. The screen
// of a click is not passed on.
std::string ScriptLine(const Input& in) {
    script::Line line{.t = in.t, .arg = in.code, .item = in.item};
    switch (in.kind) {
    case InputKind::KeyDown:
        line.op = script::Op::KeyDown;
        break;
    case InputKind::KeyUp:
        line.op = script::Op::KeyUp;
        break;
    case InputKind::Click:
        line.op = script::Op::Click;
        break;
    }
    return script::LineText(line);
}

} // namespace mofuron::net
