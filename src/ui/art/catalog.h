// The names of the game's pictures and the files that hold them. Shared by the
// generator that writes the files, the library that embeds them and the tests.
#pragma once

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace art {

enum class Format { Jpeg, Png };

struct ListInfo {
    std::string_view name;
    int count; // 0 for a single picture addressed by its bare name
    int width; // at scale 1
    int height;
    Format format;
};

inline constexpr std::array<ListInfo, 7> kLists{{
    {"BackList", 12, 232, 333, Format::Jpeg},
    {"HelpList", 4, 232, 333, Format::Jpeg},
    {"WindyList", 6, 32, 32, Format::Png},
    {"Mofuron", 0, 32, 32, Format::Png},
    {"Bresh_1P", 0, 32, 32, Format::Png},
    {"Bresh_2P", 0, 32, 32, Format::Png},
    {"icon", 0, 32, 32, Format::Png},
}};

// Sizes of the desktop icon files; the window icon carries all of them.
inline constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

struct PictureId {
    ListInfo list;
    int number; // from 1 within a list, 0 for a single picture
};

// "BackList:3", "Mofuron"; nullopt for anything else.
inline std::optional<PictureId> parseName(std::string_view name) {
    const auto colon = name.find(':');
    const std::string_view head = name.substr(0, colon);
    for (const ListInfo& list : kLists) {
        if (list.name != head)
            continue;
        if (colon == std::string_view::npos) {
            if (list.count == 0)
                return PictureId{list, 0};
            return std::nullopt;
        }
        const std::string_view digits = name.substr(colon + 1);
        if (list.count == 0 || digits.empty() || digits.front() == '0')
            return std::nullopt;
        int number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc{} || end != digits.data() + digits.size())
            return std::nullopt;
        if (number < 1 || number > list.count)
            return std::nullopt;
        return PictureId{list, number};
    }
    return std::nullopt;
}

inline std::string pictureName(const PictureId& id) {
    std::string name(id.list.name);
    if (id.number > 0)
        name += ':' + std::to_string(id.number);
    return name;
}

// Every picture name, lists in order.
inline std::vector<std::string> allNames() {
    std::vector<std::string> names;
    for (const ListInfo& list : kLists) {
        if (list.count == 0)
            names.push_back(pictureName({list, 0}));
        for (int n = 1; n <= list.count; ++n)
            names.push_back(pictureName({list, n}));
    }
    return names;
}

// "BackList_3.jpg", "BackList_3@2x.jpg".
inline std::string fileName(const PictureId& id, int scale) {
    std::string file(id.list.name);
    if (id.number > 0)
        file += '_' + std::to_string(id.number);
    if (scale == 2)
        file += "@2x";
    file += id.list.format == Format::Jpeg ? ".jpg" : ".png";
    return file;
}

inline std::string iconFileName(int size) {
    return "icons/mofuron-" + std::to_string(size) + ".png";
}

} // namespace art
