// The faces the game's design names, and the installed faces that stand in for
// them. Sizes are points at 96 dpi, turned into pixels so that the layout does not
// follow the screen's dpi.
#pragma once

#include <QFont>
#include <QString>
#include <string_view>

class QApplication;

namespace mofuron::ui {

namespace face {
inline constexpr std::string_view MSGothic = "ＭＳ ゴシック";
inline constexpr std::string_view MSPGothic = "ＭＳ Ｐゴシック";
inline constexpr std::string_view MSUIGothic = "MS UI Gothic";
inline constexpr std::string_view ComicSans = "Comic Sans MS";
inline constexpr std::string_view CenturyGothic = "Century Gothic";
inline constexpr std::string_view LucidaConsole = "Lucida Console";
} // namespace face

// The installed family that draws a design face; the Japanese proportional gothic
// for a face the game does not know.
QString StandInFamily(std::string_view designFace);

// points * 96 / 72, rounded: 9 pt is 12 px, 20.25 pt is 27 px.
int PixelSize(double points);

// The stand-in font of a design face at its pixel size.
QFont DesignFont(std::string_view designFace, double points, bool bold = false,
                 bool italic = false);

// Menus, status bar and buttons in the Japanese proportional gothic ("MS UI Gothic"
// 9 pt), which also has every half-width katakana of the menu captions.
void UseGameFonts(QApplication& app);

} // namespace mofuron::ui
