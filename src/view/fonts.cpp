#include "view/fonts.h"

#include <QApplication>
#include <array>
#include <cmath>
#include <utility>

namespace mofuron::ui {

QString StandInFamily(std::string_view designFace) {
    // Debian's own aliases send most of these faces to a Latin sans without any
    // Japanese, so each one is mapped here by hand.
    static constexpr std::array<std::pair<std::string_view, const char*>, 6> kStandIns{{
        {face::MSGothic, "IPAGothic"},
        {face::MSPGothic, "IPAPGothic"},
        {face::MSUIGothic, "IPAPGothic"},
        {face::ComicSans, "Comic Neue"},
        {face::CenturyGothic, "URW Gothic"},
        {face::LucidaConsole, "DejaVu Sans Mono"},
    }};
    for (const auto& [design, installed] : kStandIns) {
        if (design == designFace)
            return QString::fromLatin1(installed);
    }
    return QStringLiteral("IPAPGothic");
}

int PixelSize(double points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont DesignFont(std::string_view designFace, double points, bool bold, bool italic) {
    QFont f;
    // The Japanese gothic stands in for a face that is not installed.
    f.setFamilies({StandInFamily(designFace), QStringLiteral("IPAPGothic")});
    f.setPixelSize(PixelSize(points));
    f.setBold(bold);
    f.setItalic(italic);
    // Every text the game shows is drawn whole by its own face, so no glyph is
    // sought in other fonts: that search would first sort every installed font,
    // for each face, before the first frame.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void UseGameFonts(QApplication& app) {
    // Without a class name this also drops the platform theme's own menu fonts.
    app.setFont(DesignFont(face::MSUIGothic, 9));
}

} // namespace mofuron::ui
