// The four help pages: white Japanese text on black, laid out by hand so that
// both sizes break their lines in the same places.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

#include "../catalog.h"

namespace mofuron::art {

inline constexpr int kHelpPages = kHelpList.count;

// The IPA gothic faces by their own family names, so that no substitution
// rule of the font configuration can change the pages.
enum class HelpFace { Gothic, PGothic };
QString HelpFamily(HelpFace face);

struct HelpStyle {
    HelpFace face;
    int pixelSize;
    bool bold = false;
};
QFont HelpFont(const HelpStyle& style);

struct TextRun {
    QString text;
    HelpStyle style;
    QRectF box; // in page units; the text must fit inside
    int align;  // Qt::Alignment flags
    QColor colour;
};

struct Keycap {
    QRectF box;
    bool used; // keys of the game are lit, their neighbours dimmed
};

// A drawing on the page: everything it draws stays inside its box, and a path it
// draws runs through these points.
struct Drawing {
    QRectF box;
    std::vector<QPointF> path;
};

struct HelpPage {
    std::vector<TextRun> texts;
    std::vector<Keycap> keys;
    std::vector<Drawing> drawings;
};

// The heading ends left of this line: the window's EXIT button stands to its right
// over every page.
inline constexpr double kHeadingRight = 184;

HelpPage LayOutHelpPage(int number); // 1..kHelpPages
QImage RenderHelpPage(int number, int scale);

} // namespace mofuron::art
