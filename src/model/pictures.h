// The catalogue of the game's pictures: every list and single picture, its size,
// its file format and the sizes the window shows it at. The rules name pictures
// from it, the picture generator draws every entry, and the build embeds what the
// generator writes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mofuron {

enum class PictureFormat : uint8_t { Jpeg, Png };

struct PictureList {
    std::string_view name;
    int count;         // pictures numbered from 1; 0 for a single picture named bare
    int width, height; // the picture's own size, in pixels
    PictureFormat format;
    // The sprite sizes the window shows the pictures at (0: none). Each picture is
    // drawn again at these sizes as well, so that the window never scales a sprite.
    std::array<int, 2> shown;
};

inline constexpr PictureList kBackList{"BackList", 12, 232, 333, PictureFormat::Jpeg, {}};
inline constexpr PictureList kHelpList{"HelpList", 4, 232, 333, PictureFormat::Jpeg, {}};
// Characters at 24, confetti at 48.
inline constexpr PictureList kWindyList{"WindyList", 6, 32, 32, PictureFormat::Png, {24, 48}};
// The sprites' own pictures.
inline constexpr PictureList kMofuronPicture{"Mofuron", 0, 32, 32, PictureFormat::Png, {16}};
inline constexpr PictureList kBresh1PPicture{"Bresh_1P", 0, 32, 32, PictureFormat::Png, {16}};
inline constexpr PictureList kBresh2PPicture{"Bresh_2P", 0, 32, 32, PictureFormat::Png, {16}};
// The window icon; the desktop also gets it at each of kIconSizes.
inline constexpr PictureList kIconPicture{"icon", 0, 32, 32, PictureFormat::Png, {}};
inline constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

inline constexpr std::array<const PictureList*, 7> kPictureLists{
    &kBackList,       &kHelpList,       &kWindyList,   &kMofuronPicture,
    &kBresh1PPicture, &kBresh2PPicture, &kIconPicture,
};

} // namespace mofuron
