// The game's pictures by name and the files that hold them, read from the model's
// catalogue. Shared by the generator that writes the files, the library that
// embeds them and the tests.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/pictures.h"

namespace mofuron::art {

inline constexpr int kFieldWidth = kBackList.width;
inline constexpr int kFieldHeight = kBackList.height;
inline constexpr int kSpriteSize = kWindyList.width;

struct PictureId {
    const PictureList* list;
    int number; // from 1 within a list, 0 for a single picture
    int shown;  // the sprite size it is drawn at; 0 for the picture's own size

    // Its size in pixels at scale 1.
    int width() const { return shown ? shown : list->width; }
    int height() const { return shown ? shown : list->height; }
};

// "BackList:3", "Mofuron"; nullopt for anything else. `shown` must be 0 or one of
// the sizes the catalogue draws the picture at.
inline std::optional<PictureId> ParseName(std::string_view name, int shown = 0) {
    const auto colon = name.find(':');
    const std::string_view head = name.substr(0, colon);
    for (const PictureList* list : kPictureLists) {
        if (list->name != head)
            continue;
        if (shown != 0 && shown != list->shown[0] && shown != list->shown[1])
            return std::nullopt;
        if (colon == std::string_view::npos) {
            if (list->count == 0)
                return PictureId{list, 0, shown};
            return std::nullopt;
        }
        const std::string_view digits = name.substr(colon + 1);
        if (list->count == 0 || digits.empty() || digits.front() == '0')
            return std::nullopt;
        int number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc{} || end != digits.data() + digits.size())
            return std::nullopt;
        if (number < 1 || number > list->count)
            return std::nullopt;
        return PictureId{list, number, shown};
    }
    return std::nullopt;
}

inline std::string NameOf(const PictureId& id) {
    std::string name(id.list->name);
    if (id.number > 0)
        name += ':' + std::to_string(id.number);
    return name;
}

// Every picture, lists in order, each at its own size and then at each size it
// is shown at.
inline std::vector<PictureId> AllPictures() {
    std::vector<PictureId> all;
    for (const PictureList* list : kPictureLists) {
        for (int n = list->count == 0 ? 0 : 1; n <= list->count; ++n) {
            all.push_back({list, n, 0});
            for (const int shown : list->shown)
                if (shown != 0)
                    all.push_back({list, n, shown});
        }
    }
    return all;
}

// "BackList_3.jpg", "BackList_3@2x.jpg", "Mofuron-16.png", "WindyList_1-24@2x.png".
inline std::string FileName(const PictureId& id, int scale) {
    std::string file(id.list->name);
    if (id.number > 0)
        file += '_' + std::to_string(id.number);
    if (id.shown > 0)
        file += '-' + std::to_string(id.shown);
    if (scale == 2)
        file += "@2x";
    file += id.list->format == PictureFormat::Jpeg ? ".jpg" : ".png";
    return file;
}

// Laid out as the desktop's icon theme wants them, so the build installs the folder.
inline std::string IconFileName(int size) {
    const std::string s = std::to_string(size);
    return "icons/hicolor/" + s + 'x' + s + "/apps/mofuron.png";
}

} // namespace mofuron::art
