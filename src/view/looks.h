// How each label of the field and the panel looks: the parts of it that the rules
// never change (face, size, weight, alignment, background, border), as data.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#endif

#include <array>
#include <cstdint>
#include <string_view>

namespace mofuron::ui {

enum class Align : uint8_t { Left, Centre, Right };

struct LabelLook {
    int id; // its place in the Look enum
    const Label& (*label)(const Form1&);
    std::string_view face;
    double points;
    bool bold = false;
    bool italic = false;
    Align align = Align::Left;
    bool autoSize = false;
    bool opaque = false; // filled with back, else transparent
    Colour back = 0;
    bool border = false;  // single line
    bool inFrame = false; // placed relative to Frame1
};

// The labels, in the order they are painted and of the table kLooks.
enum Look : int {
    タイトル1,
    タイトル2,
    タイトル3,
    タイトル4,
    タイトル5,
    タイトル6,
    タイトル7,
    GOOL1,
    GOOL2,
    GOOL3,
    ホイッスル1,
    ホイッスル2,
    Player名_2P,
    Score_2P,
    C_Count2,
    Label1_2,
    C_Count1,
    Label1_1,
    Player名_1P,
    Score_1P,
    残り時間_分,
    秒針っぽいやつ,
    残り時間_十秒,
    残り時間_秒,
    kLookCount
};

// One look for each label, in the order of the Look enum.
extern const std::array<LabelLook, kLookCount> kLooks;

} // namespace mofuron::ui
