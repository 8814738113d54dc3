// The four help pages: white Japanese text on black, laid out by hand so that
// both sizes break their lines in the same places.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

namespace art::help {

inline constexpr int kPages = 4;
inline constexpr int kWidth = 232;
inline constexpr int kHeight = 333;

// The IPA gothic faces by their own family names, so that no substitution
// rule of the font configuration can change the pages.
enum class Face { Gothic, PGothic };
QString family(Face face);

struct Style {
    Face face;
    int pixelSize;
    bool bold = false;
};
QFont font(const Style& style);

struct TextRun {
    QString text;
    Style style;
    QRectF box; // in page units; the text must fit inside
    int align;  // Qt::Alignment flags
    QColor colour;
};

struct Keycap {
    QRectF box;
    bool used; // keys of the game are lit, their neighbours dimmed
};

struct Page {
    std::vector<TextRun> texts;
    std::vector<Keycap> keys;
};

Page page(int number); // 1..kPages
QImage render(int number, int scale);

} // namespace art::help
