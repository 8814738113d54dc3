// The ball and the puffs against every stage: at each place of the field (on a
// 4-pixel grid) the better of the sprite's two outer rings of pixels, as the
// window shows it, reaches 3:1 against the ring of sky just around it at 95 % of
// the places or more.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "art/art.h"

namespace {

double Linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb p) {
    return 0.2126 * Linear(qRed(p)) + 0.7152 * Linear(qGreen(p)) + 0.0722 * Linear(qBlue(p));
}

// Pixels of `inside` that touch a pixel outside it (the picture's edge counts as
// outside), with 8 neighbours.
std::vector<bool> Rim(const std::vector<bool>& inside, int size) {
    std::vector<bool> rim(inside.size(), false);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!inside[std::size_t(y * size + x)])
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= size || ny >= size ||
                        !inside[std::size_t(ny * size + nx)])
                        rim[std::size_t(y * size + x)] = true;
                }
        }
    return rim;
}

struct Sprite {
    std::vector<double> rings; // mean luminance of the outer ring, then the next
    std::vector<QPoint> sky;   // transparent places within 2 pixels of it, from -2, -2
};

Sprite Measure(const QImage& picture) {
    const int size = picture.width();
    std::vector<bool> solid(std::size_t(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            solid[std::size_t(y * size + x)] = qAlpha(picture.pixel(x, y)) > 127;
    const std::vector<bool> outer = Rim(solid, size);
    std::vector<bool> inner(solid.size());
    for (std::size_t i = 0; i < solid.size(); ++i)
        inner[i] = solid[i] && !outer[i];
    const std::vector<bool> second = Rim(inner, size);
    Sprite sprite;
    for (const auto* ring : {&outer, &second}) {
        double sum = 0;
        int n = 0;
        for (int i = 0; i < size * size; ++i)
            if ((*ring)[std::size_t(i)]) {
                sum += Luminance(picture.pixel(i % size, i / size));
                ++n;
            }
        if (n > 0)
            sprite.rings.push_back(sum / n);
    }
    for (int y = -2; y < size + 2; ++y)
        for (int x = -2; x < size + 2; ++x) {
            const bool own =
                x >= 0 && y >= 0 && x < size && y < size && solid[std::size_t(y * size + x)];
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < size && ny < size &&
                           solid[std::size_t(ny * size + nx)];
                }
            if (near && !own)
                sprite.sky.push_back({x + 2, y + 2});
        }
    return sprite;
}

// The share of places at 3:1 or better.
double ShareReadable(const Sprite& sprite, const QImage& stage, int size) {
    std::vector<double> sky(std::size_t(stage.width() * stage.height()));
    for (int y = 0; y < stage.height(); ++y)
        for (int x = 0; x < stage.width(); ++x)
            sky[std::size_t(y * stage.width() + x)] = Luminance(stage.pixel(x, y));
    int places = 0, readable = 0;
    for (int y = 0; y < stage.height() - size - 4; y += 4)
        for (int x = 0; x < stage.width() - size - 4; x += 4) {
            double sum = 0;
            for (const QPoint& p : sprite.sky)
                sum += sky[std::size_t((y + p.y()) * stage.width() + x + p.x())];
            const double around = sum / double(sprite.sky.size());
            double best = 0;
            for (const double ring : sprite.rings)
                best = std::max(best,
                                (std::max(ring, around) + 0.05) / (std::min(ring, around) + 0.05));
            ++places;
            readable += best >= 3.0;
        }
    return double(readable) / places;
}

TEST(Contrast, BallAndPuffsReadOnEveryStage) {
    const int size = 16; // as the window shows them
    for (const char* name : {"Mofuron", "Bresh_1P", "Bresh_2P"}) {
        const QImage picture =
            mofuron::art::Picture(name, 1, size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.width(), size) << name;
        const Sprite sprite = Measure(picture);
        for (const int stage : {1, 5, 9}) {
            const QImage sky = mofuron::art::Picture("BackList:" + std::to_string(stage), 1);
            const double share = ShareReadable(sprite, sky, size);
            std::cout << std::left << std::setw(9) << name << " stage " << stage << ": "
                      << std::fixed << std::setprecision(1) << share * 100 << " %\n";
            EXPECT_GE(share, 0.95) << name << " on stage " << stage;
        }
    }
}

} // namespace
