#include "model/form.h"

#include "model/pictures.h"
#include "model/setting_table.h"

namespace mofuron {

Form1::Form1() {
    for (const SettingGroupEntry& g : SettingGroups()) {
        const ItemId first = g.choices[g.defaultChoice].item;
        MenuOf(*this, first).Checked = True;
        ShowInStatusBar(*this, g, first);
    }
}

std::string PictureName(const PictureRef& p) {
    switch (p.list) {
    case PicList::None:
        return "none";
    case PicList::Design:
        return "design";
    case PicList::WindyList:
        return std::string(kWindyList.name) + ':' + std::to_string(p.n);
    case PicList::BackList:
        return std::string(kBackList.name) + ':' + std::to_string(p.n);
    case PicList::HelpList:
        return std::string(kHelpList.name) + ':' + std::to_string(p.n);
    }
    return "none";
}

std::string Str(int64_t n) {
    return std::to_string(n);
}

double Val(std::string_view text) {
    // Captions that hold numbers are written by the game itself as plain digits;
    // like the classic conversion, reading stops at the first other character.
    double v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace mofuron
