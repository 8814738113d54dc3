// The one state object of the game: every object of the window and every form
// variable. The rules read and write these fields directly; the window only draws
// them and the frame only schedules the timers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mofuron {

// Booleans of the game are 16-bit: -1 true, 0 false.
using Bool16 = int16_t;
inline constexpr Bool16 True = -1;
inline constexpr Bool16 False = 0;
inline constexpr Bool16 B(bool b) {
    return b ? True : False;
}

// Colours as 0xRRGGBB.
using Colour = uint32_t;
inline constexpr Colour RGB(int r, int g, int b) {
    return static_cast<Colour>((r << 16) | (g << 8) | b);
}

// A reference to a picture: a member of one of the three lists, the sprite's own
// design picture, or nothing. The model needs no image library.
enum class PicList : uint8_t { None, Design, WindyList, BackList, HelpList };
struct PictureRef {
    PicList list = PicList::None;
    int32_t n = 0;
    friend bool operator==(const PictureRef&, const PictureRef&) = default;
};
inline constexpr PictureRef WindyList(int32_t n) {
    return {PicList::WindyList, n};
}
inline constexpr PictureRef BackList(int32_t n) {
    return {PicList::BackList, n};
}
inline constexpr PictureRef HelpList(int32_t n) {
    return {PicList::HelpList, n};
}
inline constexpr PictureRef DesignPicture{PicList::Design, 0};
std::string PictureName(const PictureRef& p); // "WindyList:3", "design", "none"

struct Sprite {
    float Left, Top, Width, Height;
    Bool16 Visible;
    PictureRef Picture;
    // A move sets Left alone, or Left and Top together.
    void Move(float left) { Left = left; }
    void Move(float left, float top) {
        Left = left;
        Top = top;
    }
};

struct Label {
    std::string Caption;
    Bool16 Visible;
    Colour ForeColor;
    float Left, Top, Width, Height;
};

struct Shape {
    float Left, Top, Width, Height;
    Bool16 Visible;
};

struct Button {
    std::string Caption;
    Bool16 Enabled, Visible;
};

struct MenuItem {
    std::string Caption;
    Bool16 Checked = False;
    Bool16 Enabled = True;
};

struct StatusBar {
    float Top;
    std::string Panel1, Panel2;
};

// A timer of the window. Switching it on from off, or off and on again, asks the
// frame for a fresh interval; switching on a running timer keeps its rhythm.
class Timer {
  public:
    explicit Timer(int32_t interval) : Interval(interval) {}
    Bool16 Enabled() const { return enabled_; }
    void SetEnabled(bool on) {
        if (on && enabled_ == False) {
            enabled_ = True;
            fresh_ = true;
        } else if (!on) {
            enabled_ = False;
            fresh_ = false;
        }
    }
    int32_t Interval;

    // Scheduling, for the frame only.
    bool fresh() const { return fresh_; }
    void startRhythm(int64_t due) {
        due_ = due;
        fresh_ = false;
    }
    int64_t due() const { return due_; }
    void setDue(int64_t due) { due_ = due; }

  private:
    Bool16 enabled_ = False;
    bool fresh_ = false;
    int64_t due_ = 0;
};

// Control arrays count from 1.
template <class T, int N> struct ControlArray {
    std::array<T, N> items;
    T& operator()(int32_t i) { return items.at(static_cast<size_t>(i - 1)); }
    const T& operator()(int32_t i) const { return items.at(static_cast<size_t>(i - 1)); }
    static constexpr int size() { return N; }
};

// Numbers held as caption text: whole number to plain digits, digits back to a number.
std::string Str(int64_t n);
double Val(std::string_view text);

struct Form1 {
    Form1();

    // --- Sprites ---
    Sprite Mofuron{4, 248, 16, 16, False, DesignPicture};
    Sprite Windy_1P{104, 293, 24, 24, False, WindyList(1)};
    Sprite Windy_2P{104, 16, 24, 24, False, WindyList(4)};
    Sprite Bresh_1P{108, 277, 16, 16, False, DesignPicture};
    Sprite Bresh_2P{108, 40, 16, 16, False, DesignPicture};
    Sprite 紙ふぶき{92, 281, 48, 48, False, WindyList(5)};
    Sprite 説明{0, 0, 232, 333, False, {}};

    // --- Shapes ---
    Shape Window{232, 0, 120, 335, True};
    Shape 先攻_1P{240, 256, 12, 12, True};
    Shape 先攻_2P{240, 16, 12, 12, True};

    // --- Labels ---
    Label Score_1P{"0", True, RGB(224, 224, 224), 253, 272, 78, 52};
    Label Score_2P{"0", True, RGB(224, 224, 224), 253, 32, 78, 52};
    Label Player名_1P{"1P", True, RGB(128, 0, 0), 253, 248, 27, 24};
    Label Player名_2P{"2P", True, RGB(0, 0, 192), 253, 8, 27, 24};
    ControlArray<Label, 3> GOOL{{{
        {"0", False, RGB(128, 0, 0), 66, 110, 30, 44},
        {"COMBO", False, RGB(0, 64, 0), 88, 122, 83, 27},
        {"GOOL!!", False, RGB(128, 64, 0), 56, 146, 126, 44},
    }}};
    ControlArray<Label, 2> C_Count{{{
        {"1", False, RGB(128, 0, 0), 256, 208, 18, 39},
        {"1", False, RGB(0, 0, 192), 256, 88, 18, 39},
    }}};
    ControlArray<Label, 2> Label1{{{
        {"COMBO", False, RGB(0, 0, 0), 273, 224, 62, 16},
        {"COMBO", False, RGB(0, 0, 0), 273, 104, 62, 16},
    }}};
    ControlArray<Label, 2> ホイッスル{{{
        {"COLD GAME", False, RGB(0, 64, 0), 52, 132, 132, 29},
        {"引き分け", False, RGB(192, 0, 192), 44, 166, 143, 32},
    }}};
    ControlArray<Label, 7> タイトル{{{
        {"モフロン!", True, RGB(224, 224, 224), 9, 70, 222, 48},
        {"モフロン!", True, RGB(224, 224, 224), 8, 69, 222, 48},
        {"モフロン!", True, RGB(0, 0, 0), 13, 74, 222, 48},
        {"モフロン!", True, RGB(128, 128, 255), 10, 72, 222, 48},
        {"MOFURON TEAM", True, RGB(255, 0, 0), 50, 192, 133, 16},
        {"2026", True, RGB(255, 0, 0), 68, 216, 101, 16},
        {"ver 1.01", True, RGB(0, 192, 0), 160, 120, 65, 16},
    }}};
    // The clock face inside Frame1 (places relative to the frame at 242, 144).
    Label 残り時間_分{"0", True, RGB(224, 224, 224), 24, 16, 14, 27};
    Label 秒針っぽいやつ{":", True, RGB(224, 224, 224), 47, 14, 8, 27};
    Label 残り時間_十秒{"0", True, RGB(224, 224, 224), 61, 16, 14, 27};
    Label 残り時間_秒{"0", True, RGB(224, 224, 224), 75, 16, 14, 27};

    // --- Status bar and button ---
    StatusBar StatusBar1{333, {}, {}}; // the panels name the first settings
    Button 説明終了{"EXIT", False, False};

    // --- The window ---
    static constexpr float ScaleHeight = 358;
    PictureRef Picture = BackList(1);

    // --- Menu tree (the settings' first check marks come from their table) ---
    MenuItem モード選択{"ｹﾞｰﾑｽﾀｰﾄ"};
    MenuItem 一人用{"1P VS COM"};
    MenuItem 二人用{"1P VS 2P"};
    MenuItem 区分線{"-"};
    MenuItem 閉じる{"ﾓﾌﾛﾝ ! の終了"};
    MenuItem オプション1{"ｹﾞｰﾑ設定"};
    MenuItem 時間の長さ{"試合時間"};
    MenuItem One{"1分"};
    MenuItem Two{"2分"};
    MenuItem Three{"3分"};
    MenuItem 速さ{"ｹﾞｰﾑ進行"};
    MenuItem Osoi{"おそい"};
    MenuItem Hayai{"はやい"};
    MenuItem Cold{"ｺｰﾙﾄﾞ"};
    MenuItem Cold_Yes{"あり"};
    MenuItem Cold_No{"なし"};
    MenuItem オプション2{"ﾊﾝﾃﾞｨｷｬｯﾌﾟ"};
    MenuItem P2_Op{"2P ＆ COM"};
    MenuItem SP_2P{"移動ｽﾋﾟｰﾄﾞ"};
    MenuItem SP1_2P{"おそい"};
    MenuItem SP2_2P{"ふつう"};
    MenuItem SP3_2P{"はやい"};
    MenuItem SH_2P{"ｼｮｯﾄ飛距離"};
    MenuItem SH1_2P{"みじかい"};
    MenuItem SH2_2P{"ふつう"};
    MenuItem SH3_2P{"ながい"};
    MenuItem P1_Op{"1P"};
    MenuItem SP_1P{"移動ｽﾋﾟｰﾄﾞ"};
    MenuItem SP1_1P{"おそい"};
    MenuItem SP2_1P{"ふつう"};
    MenuItem SP3_1P{"はやい"};
    MenuItem SH_1P{"ｼｮｯﾄ飛距離"};
    MenuItem SH1_1P{"みじかい"};
    MenuItem SH2_1P{"ふつう"};
    MenuItem SH3_1P{"ながい"};
    MenuItem 背景{"ｽﾃｰｼﾞ"};
    MenuItem Morning{"青空"};
    MenuItem Evening{"夕景"};
    MenuItem Night{"星空"};
    MenuItem ヘルプ{"その他"};
    MenuItem ルール1{"遊び方"};
    MenuItem ルール2{"操作方法"};
    MenuItem ルール3{"ｺﾝﾎﾞｺﾞｰﾙ"};
    MenuItem ルール4{"ﾓﾌﾛﾝ ! 開発環境"};

    // --- The thirteen timers ---
    Timer Timer_P{50};
    Timer Timer_1P_L{50};
    Timer Timer_1P_R{50};
    Timer Timer_1P_B{50};
    Timer Timer_2P_L{50};
    Timer Timer_2P_R{50};
    Timer Timer_2P_B{50};
    Timer Timer_C_LR{50};
    Timer Timer_C1_SL{50};
    Timer Timer_C1_SR{50};
    Timer Timer_C{50};
    Timer Timer_G{50};
    Timer Timer_F{250};

    // --- Form variables ---
    int16_t Key_1P_Arrow = 0;
    int16_t Key_1P_Pad = 0;
    int16_t Key_2P = 0;
    int16_t Com_Chase = 0;
    int32_t Idx = 0;
    int32_t Last_2P = 0;
    int32_t Face_1P = 0;
    int32_t Face_2P = 0;
    int32_t Dir_X = 0;
    int32_t Dir_Y = 0;
    int32_t Speed_X = 0;
    int32_t Speed_Y = 0;
    int32_t Hold_1P = 0;
    int32_t Hold_2P = 0;
    int32_t Combo_1P = 0;
    int32_t Combo_2P = 0;
    int32_t Move_1P = 0;
    int32_t Move_2P = 0;
    int32_t Reach_1P = 0;
    int32_t Reach_2P = 0;
    int32_t Clock_ms = 0;
    int32_t Tick_ms = 0;
    int32_t Goal_ms = 0;
    int32_t Match_min = 0;
    int32_t Finish_ms = 0;
    int32_t Stage_Pic = 0;
    int32_t Confetti_Pic = 0;

    // Set once the program has ended; nothing runs after it.
    bool Ended = false;
};

} // namespace mofuron
