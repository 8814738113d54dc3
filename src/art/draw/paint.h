// Small raster tools the pictures are built from: a fixed-seed random source,
// smooth noise, a float colour canvas and one-bit masks.
#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace mofuron::art {

// xorshift64*: the same seed gives the same pictures on every machine.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next();
    double uniform(); // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

  private:
    std::uint64_t state_;
};

double Smoothstep(double edge0, double edge1, double x);
double Mix(double a, double b, double t);
double Clamp01(double x);

// Value noise on the integer lattice, smoothly interpolated; in [0, 1).
double ValueNoise(double x, double y, std::uint32_t seed);
// Sum of octaves of value noise, normalised back into [0, 1).
double Fbm(double x, double y, std::uint32_t seed, int octaves);

struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb Mix(const Rgb& a, const Rgb& b, double t);
Rgb operator*(const Rgb& c, double k);
Rgb operator+(const Rgb& a, const Rgb& b);

// A float RGB picture in device pixels. Scenes are described in the picture's
// own units (232 x 333 for a field) and sampled at `scale` device pixels per
// unit, so the double-size picture is drawn anew rather than enlarged.
class FloatCanvas {
  public:
    FloatCanvas(int unitWidth, int unitHeight, int scale);
    int width() const { return width_; }
    int height() const { return height_; }
    int scale() const { return scale_; }
    Rgb& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    const Rgb& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

    // Calls f(u, v) for each device pixel with the pixel centre in units.
    template <typename F> void shade(F f) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                f(at(x, y), (x + 0.5) / scale_, (y + 0.5) / scale_);
    }

    // Adds colour * weight(d) around (cu, cv) for unit distances d below `reach`.
    template <typename F>
    void splat(double cu, double cv, double reach, const Rgb& colour, F weight) {
        const int x0 = std::max(0, static_cast<int>((cu - reach) * scale_));
        const int x1 = std::min(width_ - 1, static_cast<int>((cu + reach) * scale_) + 1);
        const int y0 = std::max(0, static_cast<int>((cv - reach) * scale_));
        const int y1 = std::min(height_ - 1, static_cast<int>((cv + reach) * scale_) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double du = (x + 0.5) / scale_ - cu;
                const double dv = (y + 0.5) / scale_ - cv;
                const double w = weight(du, dv);
                if (w > 0)
                    at(x, y) = at(x, y) + colour * w;
            }
    }

    // To 8-bit RGB, with film grain of the given strength (in 8-bit steps) so
    // that gradients look photographed rather than flat.
    QImage toImage(double grain, std::uint32_t seed) const;

  private:
    int width_, height_, scale_;
    std::vector<Rgb> pixels_;
};

// Blurs in place, radius in device pixels; the result is premultiplied ARGB.
void GaussianBlur(QImage& image, double radius);

// Alpha 0 or 255 only: the sprite formats know no partial transparency.
QImage OneBitMask(const QImage& image);

} // namespace mofuron::art
