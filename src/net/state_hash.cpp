/*
 * Boils a game state and a time down to one 64-bit number, which the timeline compares with the
 * other side's at whole seconds. StateHash walks the form and hands each value to a Hasher, whose
 * typed methods all end in Byte, where the running value changes. Each byte is mixed into the
 * result of those before it, so both sides must feed the same fields in the same order for equal
 * games to agree.
 */
#include "net/state_hash.h"

#include "model/tables.h"

#include <bit>
#include <string_view>

namespace mofuron::net {

namespace {

// FNV-1a, 64 bits, fed integers as 8 bytes little-endian, floats by their bits
// and texts by their length and bytes.
class Hasher {
  public:
    void Int(int64_t v) {
        auto u = static_cast<uint64_t>(v);
        // Shifting takes the low byte first whatever the machine's own byte order: 258 goes in as
        // 2, 1 and six zeros.
        for (int i = 0; i < 8; ++i) {
            Byte(static_cast<uint8_t>(u));
            u >>= 8;
        }
    }
    // -0 as 0, as a dump writes it.
    void Num(float v) { Int(std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v)); }
    void Str(std::string_view s) {
        // The length keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise feed
        // the same bytes.
        Int(static_cast<int64_t>(s.size()));
        for (char c : s)
            Byte(static_cast<uint8_t>(c));
    }
    void Picture(const PictureRef& p) {
        Int(static_cast<int64_t>(p.list));
        // Only the lists' pictures are numbered.
        Int(p.list == PicList::None || p.list == PicList::Design ? 0 : p.n);
    }
    uint64_t value() const { return h_; }

  private:
    void Byte(uint8_t b) {
        h_ ^= b;
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        h_ *= 1099511628211ull;
    }
    uint64_t h_ = 14695981039346656037ull;
};

} // namespace

uint64_t StateHash(const Form1& f, int64_t t) {
    Hasher h;
    // The same form at two times hashes differently; CheckShown passes 0 for both games to compare
    // the forms alone.
    h.Int(t);
    for (int64_t v : {int64_t{f.Key_1P_Arrow}, int64_t{f.Key_1P_Pad},  int64_t{f.Key_2P},
                      int64_t{f.Com_Chase},    int64_t{f.Last_2P},     int64_t{f.Face_1P},
                      int64_t{f.Face_2P},      int64_t{f.Dir_X},       int64_t{f.Dir_Y},
                      int64_t{f.Speed_X},      int64_t{f.Speed_Y},     int64_t{f.Hold_1P},
                      int64_t{f.Hold_2P},      int64_t{f.Combo_1P},    int64_t{f.Combo_2P},
                      int64_t{f.Move_1P},      int64_t{f.Move_2P},     int64_t{f.Reach_1P},
                      int64_t{f.Reach_2P},     int64_t{f.Clock_ms},    int64_t{f.Tick_ms},
                      int64_t{f.Goal_ms},      int64_t{f.Match_min},   int64_t{f.Finish_ms},
                      int64_t{f.Stage_Pic},    int64_t{f.Confetti_Pic}})
        h.Int(v);
    for (const auto& e : Sprites()) {
        const Sprite& s = f.*e.sprite;
        h.Num(s.Left);
        h.Num(s.Top);
        h.Int(s.Visible);
        h.Picture(s.Picture);
    }
    for (const auto& e : DumpedLabels()) {
        const Label& l = e.get(f);
        h.Str(l.Caption);
        h.Int(l.Visible);
        // Only the low 24 bits count: 0x80000005 hashes as 5.
        h.Int(l.ForeColor & 0xFFFFFFu);
    }
    h.Num(f.GOOL(1).Left);
    h.Num(f.GOOL(1).Width);
    h.Int(f.先攻_1P.Visible);
    h.Int(f.先攻_2P.Visible);
    for (const auto& e : Timers()) {
        const Timer& tm = f.*e.timer;
        h.Int(tm.Enabled());
        h.Int(tm.Interval);
    }
    for (const auto& e : Menus()) {
        if (e.separator)
            continue;
        const MenuItem& m = f.*e.item;
        h.Int(m.Checked);
        h.Int(m.Enabled);
    }
    h.Str(f.閉じる.Caption);
    h.Int(f.説明終了.Enabled);
    h.Int(f.説明終了.Visible);
    h.Str(f.StatusBar1.Panel1);
    h.Str(f.StatusBar1.Panel2);
    h.Picture(f.Picture);
    return h.value();
}

} // namespace mofuron::net
