/*
 * Noise starts as a hash of integer lattice corners, is interpolated within each cell and is then
 * summed over octaves into cloud-like texture. It keeps no state, so a point has the same value in
 * whatever order pixels are visited, whereas results from Rng depend on the order of draws. Canvas
 * colours stay unclamped doubles while light is added up, and toImage cuts them to 8 bits. The
 * blur and the mask work on QImages instead.
 */
#include "paint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mofuron::art {

// A zero state would stay zero through all the shifts and XORs; the constructor's + 1 makes seed 0
// start from 1.
std::uint64_t Rng::next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
}

// Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the largest result
// is still just below 1.
double Rng::uniform() {
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

// The edges may descend to give a falling ramp: edges 75 and 50 with x = 60 give t = 0.6 and a
// result of 0.648. They must differ, because their distance is the divisor.
double Smoothstep(double edge0, double edge1, double x) {
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

namespace {

double Lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343U ^
                      static_cast<std::uint32_t>(y) * 0xD8163841U ^ seed * 0xCB1AB31FU;
    h ^= h >> 15;
    h *= 0x2C1B3C6DU;
    h ^= h >> 12;
    h *= 0x297A2D39U;
    h ^= h >> 15;
    return (h >> 8) * (1.0 / 16777216.0);
}

} // namespace

double ValueNoise(double x, double y, std::uint32_t seed) {
    // Rounding down keeps cells continuous below zero: -0.25 lies in cell -1 with fraction 0.75,
    // where a plain cast would give cell 0 and a negative fraction.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    double tx = x - fx;
    double ty = y - fy;
    tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    const double a = Lattice(ix, iy, seed);
    const double b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed);
    const double d = Lattice(ix + 1, iy + 1, seed);
    return Mix(Mix(a, b, tx), Mix(c, d, tx), ty);
}

double Fbm(double x, double y, std::uint32_t seed, int octaves) {
    double sum = 0, amplitude = 1, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 101U);
        total += amplitude;
        amplitude *= 0.5;
        // Rotate between octaves so the lattice does not show as a grid.
        const double nx = 1.6 * x + 1.2 * y + 17.3;
        // Still needs the old x, so the new one waits in nx. The factors 1.6 and 1.2 also scale by
        // 2, so each octave has twice the frequency at half the weight.
        y = -1.2 * x + 1.6 * y + 5.1;
        x = nx;
    }
    return sum / total;
}

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}
Rgb operator*(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}
Rgb operator+(const Rgb& a, const Rgb& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

FloatCanvas::FloatCanvas(int unitWidth, int unitHeight, int scale)
    : width_(unitWidth * scale), height_(unitHeight * scale), scale_(scale),
      pixels_(static_cast<std::size_t>(width_) * height_) {}

QImage FloatCanvas::toImage(double grain, std::uint32_t seed) const {
    QImage image(width_, height_, QImage::Format_RGB32);
    Rng rng(seed);
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width_; ++x) {
            // Grain is mostly luminance with a little colour, like film.
            const double luma = (rng.uniform() + rng.uniform() - 1.0) * grain;
            const Rgb& p = at(x, y);
            auto channel = [&](double v) {
                const double chroma = (rng.uniform() - 0.5) * grain * 0.4;
                return static_cast<int>(
                    std::clamp(std::lround(v * 255.0 + luma + chroma), 0L, 255L));
            };
            // Each call draws from rng, so separate statements fix the order red, green, blue; as
            // arguments of qRgb their order would be unspecified.
            const int r = channel(p.r);
            const int g = channel(p.g);
            const int b = channel(p.b);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

namespace {

// One pass of a running-sum box blur over premultiplied ARGB, along rows
// (or columns when `vertical`).
void BoxPass(QImage& image, int radius, bool vertical) {
    const int w = image.width();
    const int h = image.height();
    const int lines = vertical ? w : h;
    const int length = vertical ? h : w;
    std::vector<std::array<int, 4>> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = vertical ? line : i;
            const int y = vertical ? i : line;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        // The line is copied first because the pass overwrites pixels that later windows still
        // have to read.
        for (int i = 0; i < length; ++i) {
            const QRgb p = pixel(i);
            source[static_cast<std::size_t>(i)] = {qAlpha(p), qRed(p), qGreen(p), qBlue(p)};
        }
        std::array<int, 4> sum{};
        const int window = 2 * radius + 1;
        auto sample = [&](int i) -> const std::array<int, 4>& {
            return source[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
        };
        for (int i = -radius; i <= radius; ++i)
            for (int c = 0; c < 4; ++c)
                sum[static_cast<std::size_t>(c)] += sample(i)[static_cast<std::size_t>(c)];
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            // Moves the window one pixel on by adding the entering sample and dropping the leaving
            // one, so the cost per pixel does not grow with the radius.
            for (std::size_t c = 0; c < 4; ++c)
                sum[c] += sample(i + radius + 1)[c] - sample(i - radius)[c];
        }
    }
}

} // namespace

// A radius of 5 gives boxes reaching 3 pixels each way, 7 wide. The reach is at least 1, so even
// radius 0 softens the image slightly.
void GaussianBlur(QImage& image, double radius) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes approximate a Gaussian of about this radius.
    const int box = std::max(1, static_cast<int>(std::lround(radius / 1.7)));
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(image, box, false);
        BoxPass(image, box, true);
    }
}

QImage OneBitMask(const QImage& image) {
    // Straight alpha is needed here: premultiplied colours made opaque would turn edge pixels too
    // dark. Alpha 128 becomes 255, while 127 clears the whole pixel, colour included.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qAlpha(p) >= 128 ? (p | 0xFF000000U) : 0U;
        }
    }
    return out;
}

} // namespace mofuron::art
