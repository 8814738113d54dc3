#include "skies.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "paint.h"

namespace mofuron::art {

namespace {

constexpr double kPi = std::numbers::pi;

// A vertical gradient through colour stops at fractions of the height.
template <std::size_t N>
Rgb Gradient(const std::array<std::pair<double, Rgb>, N>& stops, double t) {
    if (t <= stops.front().first)
        return stops.front().second;
    for (std::size_t i = 1; i < N; ++i)
        if (t <= stops[i].first) {
            const double k = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
            return Mix(stops[i - 1].second, stops[i].second, k);
        }
    return stops.back().second;
}

// Darker corners, as a real lens gives.
double Vignette(double u, double v, double strength) {
    const double du = (u - kFieldWidth / 2.0) / (kFieldWidth / 2.0);
    const double dv = (v - kFieldHeight / 2.0) / (kFieldHeight / 2.0);
    return 1.0 - strength * std::pow((du * du + dv * dv) / 2.0, 1.5);
}

} // namespace

QImage BlueSky(int scale) {
    FloatCanvas canvas(kFieldWidth, kFieldHeight, scale);
    const std::array<std::pair<double, Rgb>, 4> stops{{{0.0, {0.07, 0.25, 0.62}},
                                                       {0.45, {0.20, 0.46, 0.82}},
                                                       {0.80, {0.45, 0.67, 0.91}},
                                                       {1.0, {0.66, 0.80, 0.94}}}};
    canvas.shade([&](Rgb& p, double u, double v) {
        Rgb sky = Gradient(stops, v / kFieldHeight);
        sky = Mix(sky, Rgb{0.80, 0.88, 0.98},
                  0.18 * Smoothstep(0, kFieldWidth, u) * (1 - v / kFieldHeight));
        // Domain warping turns round noise blobs into billowing cumulus.
        const double wu = u + 38 * (Fbm(u / 90, v / 90, 11, 3) - 0.5);
        const double wv = v + 26 * (Fbm(u / 90 + 7, v / 90 + 3, 12, 3) - 0.5);
        // Fine octaves fray the edges; the shading reads only the coarse ones so
        // the insides stay soft.
        auto density = [](double a, double b, int octaves) {
            return Fbm(a / 62, b / 40, 21, octaves);
        };
        const double d = density(wu, wv, 6);
        // More cloud in two loose bands, a clearer gap between them.
        const double bands =
            0.07 * std::sin(v / kFieldHeight * 2 * kPi * 1.3 + 0.6) + 0.03 * (v / kFieldHeight);
        // The ball flies everywhere, the puffs and the players in the middle band and
        // both lanes: the clouds stay thin and light over the whole field, thinnest
        // there, with wide soft changes between.
        auto lane = [&](double from, double to) {
            return Smoothstep(from - 45, from + 15, v) * (1 - Smoothstep(to - 15, to + 45, v));
        };
        const double play = 0.7 + 0.3 * std::max({lane(12, 62), lane(104, 232), lane(266, 320)});
        const double cover = Smoothstep(0.49, 0.71, d + bands) * (1 - 0.55 * play);
        // Lit from above right: brighter where density falls toward the light.
        const double coarse = density(wu, wv, 3);
        const double towardLight = density(wu + 4, wv - 8, 3);
        const double light =
            Clamp01(0.72 + (coarse - towardLight) * 5.0 - 0.35 * Smoothstep(0.6, 0.85, coarse));
        const Rgb shadow{0.60, 0.66, 0.77};
        Rgb cloud = Mix(shadow, Rgb{0.99, 0.99, 1.0}, light);
        // Thin edges let the blue through and look whiter.
        cloud = Mix(cloud, Rgb{0.93, 0.95, 1.0}, 1 - Smoothstep(0.5, 0.9, cover));
        cloud = Mix(cloud, Rgb{0.93, 0.95, 1.0}, 0.4 * play);
        p = Mix(sky, cloud, cover * 0.96) * Vignette(u, v, 0.22);
    });
    return canvas.toImage(3.0, 101 + static_cast<std::uint32_t>(scale));
}

QImage SunnySky(int scale) {
    FloatCanvas canvas(kFieldWidth, kFieldHeight, scale);
    const std::array<std::pair<double, Rgb>, 3> stops{
        {{0.0, {0.04, 0.22, 0.60}}, {0.6, {0.20, 0.48, 0.85}}, {1.0, {0.52, 0.74, 0.93}}}};
    canvas.shade([&](Rgb& p, double u, double v) {
        Rgb sky = Gradient(stops, v / kFieldHeight);
        const double du = u - kSun.x();
        const double dv = v - kSun.y();
        const double dist = std::hypot(du, dv);
        // A faint high haze, so the blue is not perfectly smooth.
        sky = sky + Rgb{0.05, 0.05, 0.04} * (Fbm(u / 120, v / 30, 51, 4) - 0.5);
        const double angle = std::atan2(dv, du);
        const double rays =
            std::pow(std::abs(std::cos(7 * angle + 2 * Fbm(angle * 3, 0.5, 53, 2))), 14) *
            std::exp(-dist / 55) * 0.28;
        const double halo =
            std::exp(-std::pow(dist / 24, 2)) * 0.75 + std::exp(-dist / 70) * 0.45 + rays;
        const double disc = Smoothstep(kSunCore + 1.5, kSunCore - 1.5, dist);
        sky = sky + Rgb{1.0, 0.97, 0.86} * halo;
        sky = Mix(sky, Rgb{1.2, 1.2, 1.15}, disc);
        p = sky * Vignette(u, v, 0.25);
    });
    return canvas.toImage(2.5, 201 + static_cast<std::uint32_t>(scale));
}

void DrawFlare(QImage& sunny, int frame, int scale) {
    // Ghosts lie on the line from the sun through the lens centre; the camera
    // moves a little between frames, so the line and the spacing change.
    static constexpr std::array<QPointF, 3> kPivots{{{112, 170}, {86, 196}, {150, 214}}};
    struct Ghost {
        double t, radius;
        QColor colour;
        bool ring;
    };
    static constexpr std::array<std::array<double, 6>, 3> kSpacing{{
        {0.55, 0.82, 1.10, 1.32, 1.62, 1.95},
        {0.62, 0.95, 1.18, 1.45, 1.70, 2.10},
        {0.50, 0.74, 1.05, 1.40, 1.58, 1.88},
    }};
    const auto& t = kSpacing[static_cast<std::size_t>(frame)];
    const std::array<Ghost, 6> ghosts{{
        {t[0], 6, QColor(255, 240, 180, 70), false},
        {t[1], 13, QColor(120, 255, 160, 45), false},
        {t[2], 9, QColor(255, 120, 220, 55), true},
        {t[3], 4, QColor(255, 255, 255, 90), false},
        {t[4], 22, QColor(110, 170, 255, 40), true},
        {t[5], 15, QColor(255, 170, 90, 45), false},
    }};
    const QPointF pivot = kPivots[static_cast<std::size_t>(frame)];
    QPainter painter(&sunny);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    for (const Ghost& g : ghosts) {
        const QPointF centre = kSun + (pivot - kSun) * g.t;
        QRadialGradient fill(centre, g.radius);
        QColor clear = g.colour;
        clear.setAlpha(0);
        if (g.ring) {
            fill.setColorAt(0.0, clear);
            fill.setColorAt(0.72, QColor(g.colour.red(), g.colour.green(), g.colour.blue(),
                                         g.colour.alpha() / 4));
            fill.setColorAt(0.9, g.colour);
            fill.setColorAt(1.0, clear);
        } else {
            fill.setColorAt(0.0, g.colour);
            fill.setColorAt(0.8, QColor(g.colour.red(), g.colour.green(), g.colour.blue(),
                                        g.colour.alpha() * 2 / 3));
            fill.setColorAt(1.0, clear);
        }
        painter.setBrush(fill);
        painter.drawEllipse(centre, g.radius, g.radius);
    }
}

QImage EveningSky(int scale) {
    // Composed around the labels drawn over it: the title and the version high up
    // stand on dark purple, the goal texts on the glow of the sun setting on the
    // horizon, the results and the credit lines on the dark ground below it.
    FloatCanvas canvas(kFieldWidth, kFieldHeight, scale);
    const std::array<std::pair<double, Rgb>, 4> stops{{{0.0, {0.09, 0.03, 0.15}},
                                                       {0.20, {0.18, 0.04, 0.18}},
                                                       {0.34, {0.30, 0.05, 0.12}},
                                                       {0.50, {0.52, 0.12, 0.06}}}};
    canvas.shade([&](Rgb& p, double u, double v) {
        if (v >= kEveningHorizon) {
            // Dark brown land, a little lighter toward the horizon, with a faint
            // warm reflection of the sun in its wet fields.
            const double depth = (v - kEveningHorizon) / (kFieldHeight - kEveningHorizon);
            Rgb ground =
                Mix(Rgb{0.13, 0.06, 0.04}, Rgb{0.09, 0.05, 0.03}, Smoothstep(0, 0.3, depth));
            const double field = Fbm(u / 40, v / 6, 33, 4);
            ground = ground * (0.8 + 0.35 * field);
            const double glint = std::exp(-std::pow((u - kEveningSun.x()) / 30, 2)) *
                                 std::exp(-(v - kEveningHorizon) / 10) *
                                 Smoothstep(0.45, 0.75, Fbm(u / 20, v / 2, 35, 3));
            p = (ground + Rgb{0.22, 0.08, 0.02} * glint) * Vignette(u, v, 0.3);
            return;
        }
        Rgb sky = Gradient(stops, v / kFieldHeight);
        // The glow of the setting sun: a wide dome over the horizon, orange at its
        // rim and pale gold toward the sun.
        const double du = (u - kEveningSun.x()) / 124;
        const double dv = (v - kEveningHorizon) / 94;
        const double dome = std::hypot(du, dv);
        const double glow = Smoothstep(1.2, 0.5, dome);
        const Rgb glowColour =
            Mix(Rgb{0.95, 0.42, 0.12}, Rgb{1.0, 0.90, 0.62}, Smoothstep(0.95, 0.3, dome));
        sky = Mix(sky, glowColour, glow);
        // The bright band of air along the horizon, widest near the sun.
        const double band = std::exp(-(kEveningHorizon - v) / 11) *
                            std::exp(-std::pow((u - kEveningSun.x()) / 150, 2));
        sky = Mix(sky, Rgb{1.0, 0.92, 0.70}, 0.6 * band);
        // The sun itself, large and blurred, half sunk.
        const double dist = std::hypot(u - kEveningSun.x(), v - kEveningSun.y());
        // An orange limb around a pale gold disc, both blurred by the thick air.
        const double limb = std::exp(-std::pow((dist - kEveningSunRadius) / 6, 2));
        sky = Mix(sky, Rgb{1.0, 0.58, 0.20}, 0.55 * limb);
        const double disc = Smoothstep(kEveningSunRadius + 4, kEveningSunRadius - 6, dist);
        sky = Mix(sky, Rgb{1.0, 0.95, 0.78}, disc * 0.95);
        // Long thin clouds across the glow, lit from below.
        const double n = Fbm(u / 110, v / 7, 31, 5);
        const double streak =
            Smoothstep(0.56, 0.72, n) * Smoothstep(70, 110, v) * (1 - Smoothstep(150, 164, v));
        const Rgb cloud = Mix(Rgb{0.40, 0.10, 0.12}, Rgb{1.0, 0.62, 0.30}, glow);
        sky = Mix(sky, cloud, streak * 0.5);
        p = sky * Vignette(u, v, 0.3);
    });
    return canvas.toImage(3.0, 301 + static_cast<std::uint32_t>(scale));
}

void DrawBirds(QImage& evening, int frame, int scale) {
    struct Bird {
        double u, v, span, lift;
    };
    // Each arrangement is a different flock shape; the jitter keeps it alive.
    Rng rng(7001 + static_cast<std::uint64_t>(frame));
    std::vector<Bird> birds;
    const int count = 13;
    for (int i = 0; i < count; ++i) {
        double u = 0, v = 0;
        const double k = static_cast<double>(i) / (count - 1);
        if (frame == 0) { // a V heading right
            const int side = i % 2 == 0 ? 1 : -1;
            const double rank = (i + 1) / 2;
            u = 150 - rank * 11;
            v = 80 + side * rank * 6.5;
        } else if (frame == 1) { // a loose gathering
            u = 40 + rng.range(0, 110);
            v = 50 + rng.range(0, 70);
        } else { // a long wavy line
            u = 20 + k * 190;
            v = 130 - 40 * k + 9 * std::sin(k * 7);
        }
        u += rng.range(-2, 2);
        v += rng.range(-2, 2);
        birds.push_back({u, v, rng.range(4.0, 6.5), rng.range(-0.6, 1.0)});
    }
    QPainter painter(&evening);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QPen pen(QColor(28, 8, 20), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Bird& b : birds) {
        const double s = b.span / 2;
        const double tip = -s * 0.25 * b.lift; // wings up or down in the beat
        QPainterPath path;
        path.moveTo(b.u - s, b.v + tip);
        path.quadTo(b.u - s * 0.45, b.v - s * 0.45, b.u, b.v + s * 0.1);
        path.quadTo(b.u + s * 0.45, b.v - s * 0.45, b.u + s, b.v + tip);
        painter.drawPath(path);
    }
}

QImage NightSky(int scale) {
    FloatCanvas canvas(kFieldWidth, kFieldHeight, scale);
    const std::array<std::pair<double, Rgb>, 3> stops{
        {{0.0, {0.008, 0.008, 0.035}}, {0.6, {0.02, 0.02, 0.07}}, {1.0, {0.04, 0.03, 0.10}}}};
    const QPointF galaxy{60, 78};
    canvas.shade([&](Rgb& p, double u, double v) {
        Rgb sky = Gradient(stops, v / kFieldHeight);
        // Nebulae: a blue veil along a diagonal band, a green one lower down,
        // both torn by darker dust.
        const double band = std::exp(-std::pow((0.55 * u - 0.45 * v + 70) / 55, 2));
        const double blue = Smoothstep(0.40, 0.78, Fbm(u / 55, v / 55, 41, 5)) * band;
        const double greenBand = std::exp(-std::pow((v - 215) / 60, 2)) * Smoothstep(40, 160, u);
        const double green = Smoothstep(0.38, 0.78, Fbm(u / 45 + 9, v / 45, 43, 5)) * greenBand;
        const double dust = 1 - 0.6 * Smoothstep(0.52, 0.70, Fbm(u / 28, v / 28, 47, 4));
        sky =
            sky +
            (Rgb{0.10, 0.22, 0.70} * (blue * 0.55) + Rgb{0.07, 0.46, 0.28} * (green * 0.85)) * dust;
        // The spiral galaxy: a tilted disc with two logarithmic arms.
        const double gx = u - galaxy.x();
        const double gy = v - galaxy.y();
        const double tilt = -0.55;
        const double rx = gx * std::cos(tilt) - gy * std::sin(tilt);
        const double ry = (gx * std::sin(tilt) + gy * std::cos(tilt)) / 0.62;
        const double r = std::hypot(rx, ry);
        if (r < 75) {
            const double theta = std::atan2(ry, rx);
            const double phase = theta - std::log(r + 2.0) * 2.2;
            const double arm = std::pow(0.5 + 0.5 * std::cos(2 * phase), 3);
            const double clumps = 0.55 + 0.9 * Fbm(u / 4, v / 4, 61, 3);
            const double fade = Smoothstep(75, 50, r);
            const double disc = std::exp(-r / 17) * (0.22 + 1.2 * arm * clumps) * fade;
            const double halo = std::exp(-r / 28) * 0.12 * fade;
            const double core = std::exp(-std::pow(r / 6.5, 2));
            sky = sky + Rgb{1.0, 0.80, 0.35} * (disc * 0.8 + halo) +
                  Rgb{1.0, 0.95, 0.72} * (core * 1.2);
        }
        p = sky * Vignette(u, v, 0.2);
    });
    // Stars of every brightness, a few tinted, the brightest with a little glow.
    Rng rng(9001);
    const int scaleDevice = scale;
    for (int i = 0; i < 460; ++i) {
        const double u = rng.range(0, kFieldWidth);
        const double v = rng.range(0, kFieldHeight);
        const double mag = std::pow(rng.uniform(), 5);
        const double tint = rng.uniform();
        const Rgb colour = tint < 0.2   ? Rgb{0.75, 0.85, 1.0}
                           : tint < 0.3 ? Rgb{1.0, 0.85, 0.65}
                                        : Rgb{1.0, 1.0, 1.0};
        const double brightness = 0.18 + 1.4 * mag;
        const double sigma = std::max(0.3 + 0.6 * mag, 0.55 / scaleDevice);
        canvas.splat(u, v, sigma * 3.5, colour * brightness, [&](double du, double dv) {
            return std::exp(-(du * du + dv * dv) / (2 * sigma * sigma));
        });
        if (mag > 0.4)
            canvas.splat(u, v, 9, colour * (0.12 * mag),
                         [](double du, double dv) { return std::exp(-std::hypot(du, dv) / 2.5); });
    }
    return canvas.toImage(2.0, 401 + static_cast<std::uint32_t>(scale));
}

void DrawVioletStar(QImage& night, StarSize size, int scale) {
    if (size == StarSize::Gone)
        return;
    const double k = size == StarSize::Small ? 0.5 : size == StarSize::Normal ? 1.0 : 1.55;
    QPainter painter(&night);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    const QPointF c = kVioletStar;
    auto glow = [&](double radius, const QColor& inner, double innerStop) {
        QRadialGradient g(c, radius);
        g.setColorAt(0.0, inner);
        g.setColorAt(innerStop,
                     QColor(inner.red(), inner.green(), inner.blue(), inner.alpha() / 3));
        g.setColorAt(1.0, QColor(inner.red(), inner.green(), inner.blue(), 0));
        painter.setBrush(g);
        painter.drawEllipse(c, radius, radius);
    };
    glow(22 * k, QColor(150, 60, 255, 170), 0.25);
    glow(7 * k, QColor(215, 150, 255, 240), 0.5);
    glow(2.6 * k, QColor(255, 240, 255, 255), 0.6);
    // Diffraction spikes: thin lines that fade toward their ends.
    const double length = 27 * k;
    const double width = std::max(0.6, 1.1 * k);
    for (int axis = 0; axis < 4; ++axis) {
        const double angle = axis * kPi / 4;
        const double reach = axis % 2 == 0 ? length : length * 0.45;
        const QPointF d(std::cos(angle), std::sin(angle));
        QLinearGradient g(c - d * reach, c + d * reach);
        g.setColorAt(0.0, QColor(190, 120, 255, 0));
        g.setColorAt(0.5, QColor(235, 200, 255, axis % 2 == 0 ? 220 : 120));
        g.setColorAt(1.0, QColor(190, 120, 255, 0));
        QPen pen(QBrush(g), width, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(c - d * reach, c + d * reach);
    }
}

} // namespace mofuron::art
