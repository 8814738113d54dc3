// The evening stage against the labels drawn over it: every label's colour reaches
// 3:1 against the mean of the sky in its rectangle, on every frame of the stage.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "art/draw/render.h"
#include "model/form.h"

namespace {

using mofuron::Colour;
using mofuron::Form1;
using mofuron::Label;
using mofuron::RGB;

double Linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(int r, int g, int b) {
    return 0.2126 * Linear(r) + 0.7152 * Linear(g) + 0.0722 * Linear(b);
}

double Contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The mean relative luminance of the picture over a rectangle in field pixels.
double MeanLuminance(const QImage& sky, const QRect& rect, int scale) {
    double sum = 0;
    int n = 0;
    const QRect device(rect.topLeft() * scale, rect.size() * scale);
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb p = sky.pixel(x, y);
            sum += Luminance(qRed(p), qGreen(p), qBlue(p));
            ++n;
        }
    return sum / n;
}

struct Case {
    std::string what;
    QRect rect;
    Colour colour;
};

QRect RectOf(const Label& l) {
    return QRect(static_cast<int>(l.Left), static_cast<int>(l.Top), static_cast<int>(l.Width),
                 static_cast<int>(l.Height));
}

TEST(EveningSky, EveryLabelOverTheFieldReachesThreeToOne) {
    const Form1 f;
    // The colours the labels take on this stage: the goal number in either player's
    // colour, "GOOL!!" in dark grey. The title's black shadow is left out: no sky
    // can carry both it and the blue-violet face at 3:1, and the face is the title.
    const std::vector<Case> cases{
        {"goal number 1P", RectOf(f.GOOL(1)), RGB(128, 0, 0)},
        {"goal number 2P", RectOf(f.GOOL(1)), RGB(0, 0, 192)},
        {"goal number 1P, two digits", QRect(44, 110, 54, 44), RGB(128, 0, 0)},
        {"goal number 2P, two digits", QRect(44, 110, 54, 44), RGB(0, 0, 192)},
        {"COMBO", RectOf(f.GOOL(2)), RGB(0, 64, 0)},
        {"GOOL!!", RectOf(f.GOOL(3)), RGB(64, 64, 64)},
        {"GAME SET, COLD GAME", RectOf(f.ホイッスル(1)), f.ホイッスル(1).ForeColor},
        {"results", RectOf(f.ホイッスル(2)), f.ホイッスル(2).ForeColor},
        {"title face", RectOf(f.タイトル(4)), f.タイトル(4).ForeColor},
        {"title highlight", RectOf(f.タイトル(1)), f.タイトル(1).ForeColor},
        {"title highlight 2", RectOf(f.タイトル(2)), f.タイトル(2).ForeColor},
        {"credit line", RectOf(f.タイトル(5)), f.タイトル(5).ForeColor},
        {"credit years", RectOf(f.タイトル(6)), f.タイトル(6).ForeColor},
        {"version", RectOf(f.タイトル(7)), f.タイトル(7).ForeColor},
    };
    for (const int scale : {1, 2}) {
        mofuron::art::Renderer renderer(scale);
        for (const int frame : {5, 6, 7, 8}) {
            const QImage sky = renderer.picture("BackList:" + std::to_string(frame));
            for (const Case& c : cases) {
                const double label = Luminance(int(c.colour >> 16), int((c.colour >> 8) & 0xff),
                                               int(c.colour & 0xff));
                const double ratio = Contrast(label, MeanLuminance(sky, c.rect, scale));
                if (frame == 5 && scale == 1)
                    std::cout << std::left << std::setw(28) << c.what << std::fixed
                              << std::setprecision(2) << ratio << ":1\n";
                EXPECT_GE(ratio, 3.0) << c.what << " on BackList " << frame << " @" << scale;
            }
        }
    }
}

} // namespace
