// State dumps: one JSON object per line, every key other tools compare.
#include "script/script.h"

#include <cmath>
#include <cstdio>

namespace mofuron::script {

namespace {

// Builds the game's state as text in a single growing string, one flat object with no nesting.
// Dump fixes the order of the keys: the time, the form's plain counters, then what the sprite,
// label, timer and menu tables list, then a few controls by hand. A value must directly follow its
// key, which Int, Num and Str see to, and Done comes last because it gives the string away.
class Json {
  public:
    Json() { s_.reserve(6000); }
    void Key(std::string_view k) {
        // An empty buffer marks the first key, so the opening brace needs no flag: t = 40 starts
        // the text as {"t":40 and the next key brings its own comma.
        s_ += s_.empty() ? "{" : ",";
        String(k);
        s_ += ':';
    }
    void Int(std::string_view k, int64_t v) {
        Key(k);
        s_ += std::to_string(v);
    }
    void Num(std::string_view k, float v) {
        Key(k);
        // Whole values print without a point or exponent, 120.0f as 120 and -0.0f as 0; the bound
        // keeps the cast within int64_t.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15f) {
            s_ += std::to_string(static_cast<int64_t>(v));
        } else {
            char buf[32];
            // Nine significant digits tell any two floats apart: 0.1f gives 0.100000001.
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
            s_ += buf;
        }
    }
    void Str(std::string_view k, std::string_view v) {
        Key(k);
        String(v);
    }
    void Colour(std::string_view k, mofuron::Colour c) {
        char buf[8];
        // The mask holds the number to six digits, so that with # and the final null it just fills
        // buf: 255 gives #0000FF.
        std::snprintf(buf, sizeof buf, "#%06X", c & 0xFFFFFFu);
        Str(k, buf);
    }
    std::string Done() {
        s_ += '}';
        return std::move(s_);
    }

  private:
    void String(std::string_view v) {
        s_ += '"';
        for (char c : v) {
            // Unsigned, so that the bytes of Japanese text, negative where char is signed, don't
            // pass for control characters.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                s_ += '\\';
                s_ += c;
            } else if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                s_ += buf;
            } else {
                s_ += c;
            }
        }
        s_ += '"';
    }
    std::string s_;
};

} // namespace

std::string Dump(const Form1& f, int64_t t) {
    Json j;
    j.Int("t", t);

    j.Int("Key_1P_Arrow", f.Key_1P_Arrow);
    j.Int("Key_1P_Pad", f.Key_1P_Pad);
    j.Int("Key_2P", f.Key_2P);
    j.Int("Com_Chase", f.Com_Chase);
    j.Int("Last_2P", f.Last_2P);
    j.Int("Face_1P", f.Face_1P);
    j.Int("Face_2P", f.Face_2P);
    j.Int("Dir_X", f.Dir_X);
    j.Int("Dir_Y", f.Dir_Y);
    j.Int("Speed_X", f.Speed_X);
    j.Int("Speed_Y", f.Speed_Y);
    j.Int("Hold_1P", f.Hold_1P);
    j.Int("Hold_2P", f.Hold_2P);
    j.Int("Combo_1P", f.Combo_1P);
    j.Int("Combo_2P", f.Combo_2P);
    j.Int("Move_1P", f.Move_1P);
    j.Int("Move_2P", f.Move_2P);
    j.Int("Reach_1P", f.Reach_1P);
    j.Int("Reach_2P", f.Reach_2P);
    j.Int("Clock_ms", f.Clock_ms);
    j.Int("Tick_ms", f.Tick_ms);
    j.Int("Goal_ms", f.Goal_ms);
    j.Int("Match_min", f.Match_min);
    j.Int("Finish_ms", f.Finish_ms);
    j.Int("Stage_Pic", f.Stage_Pic);
    j.Int("Confetti_Pic", f.Confetti_Pic);

    for (const auto& e : Sprites()) {
        const Sprite& s = f.*e.sprite;
        // Joined keys such as n + ".Left" are temporaries that last until the call returns; Key
        // has copied them by then.
        const std::string n = e.name;
        j.Num(n + ".Left", s.Left);
        j.Num(n + ".Top", s.Top);
        j.Int(n + ".Visible", s.Visible);
        j.Str(n + ".Picture", PictureName(s.Picture));
    }
    for (const auto& e : DumpedLabels()) {
        const Label& l = e.get(f);
        const std::string n = e.name;
        j.Str(n + ".Caption", l.Caption);
        j.Int(n + ".Visible", l.Visible);
        j.Colour(n + ".ForeColor", l.ForeColor);
    }
    j.Num("GOOL(1).Left", f.GOOL(1).Left);
    j.Num("GOOL(1).Width", f.GOOL(1).Width);
    j.Int("先攻_1P.Visible", f.先攻_1P.Visible);
    j.Int("先攻_2P.Visible", f.先攻_2P.Visible);
    for (const auto& e : Timers()) {
        const Timer& tm = f.*e.timer;
        const std::string n = e.name;
        j.Int(n + ".Enabled", tm.Enabled());
        j.Int(n + ".Interval", tm.Interval);
    }
    for (const auto& e : Menus()) {
        // Separators add no keys, and their item is never read.
        if (e.separator)
            continue;
        const MenuItem& m = f.*e.item;
        const std::string n = e.name;
        j.Int(n + ".Checked", m.Checked);
        j.Int(n + ".Enabled", m.Enabled);
    }
    j.Str("閉じる.Caption", f.閉じる.Caption);
    j.Int("説明終了.Enabled", f.説明終了.Enabled);
    j.Int("説明終了.Visible", f.説明終了.Visible);
    j.Str("StatusBar1.Panel1", f.StatusBar1.Panel1);
    j.Str("StatusBar1.Panel2", f.StatusBar1.Panel2);
    j.Str("Form1.Picture", PictureName(f.Picture));
    return j.Done();
}

} // namespace mofuron::script
