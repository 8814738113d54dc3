#include "sprites.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "paint.h"

namespace mofuron::art {

namespace {

constexpr double kPi = std::numbers::pi;

// A transparent square of `pixels` on which to draw in 32 x 32 units.
struct Sheet {
    QImage image;
    QPainter painter;
    explicit Sheet(int pixels) : image(pixels, pixels, QImage::Format_ARGB32_Premultiplied) {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels / double(kSpriteSize), pixels / double(kSpriteSize));
    }
    QImage finish() {
        painter.end();
        return OneBitMask(image);
    }
};

QPainterPath Circle(double x, double y, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(x, y), r, r);
    return p;
}

QPainterPath Unite(std::initializer_list<QPainterPath> parts) {
    QPainterPath all;
    for (const QPainterPath& p : parts)
        all = all.united(p);
    return all.simplified();
}

const QColor kOutline(0, 0, 0);
// The rims of the ball and the puffs: a white halo around a dark line, grey-blue
// for the ball and grey for the puffs.
constexpr QRgb kRimHalo = qRgb(255, 255, 255);
constexpr QRgb kBallRim = qRgb(36, 46, 80);
constexpr QRgb kPuffRim = qRgb(60, 60, 68);

// One device pixel in the painter's units.
double MinimumPen(const QPainter& p) {
    return 1.0 / std::sqrt(std::abs(p.transform().determinant()));
}

void Outlined(QPainter& p, const QPainterPath& path, const QBrush& fill, double width = 1.0,
              const QColor& line = kOutline) {
    // Never thinner than a device pixel, so that small sizes keep their outlines whole.
    width = std::max(width, MinimumPen(p));
    p.setPen(QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

// A sleeve from shoulder to hand: a thick white stroke over a thicker black one.
void Arm(QPainter& p, QPointF shoulder, QPointF hand) {
    p.setBrush(Qt::NoBrush);
    const double line = std::max(1.0, MinimumPen(p));
    p.setPen(QPen(kOutline, 2.4 + 2 * line, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, hand);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, hand);
}

// Player 1's character seen from above, going left, holding its funnel up
// toward the top of the screen.
QImage Character(int pixels, QRgb hood) {
    Sheet s(pixels);
    QPainter& p = s.painter;
    // Feet: the left one steps ahead.
    Outlined(p, Circle(9.6, 28.0, 1.9), QColor(70, 44, 30));
    Outlined(p, Circle(21.4, 29.6, 1.9), QColor(70, 44, 30));
    // White clothes: shoulders and back.
    QPainterPath body;
    body.addEllipse(QPointF(16.0, 25.2), 8.8, 5.0);
    Outlined(p, body, Qt::white);
    // Arms raised to the funnel's neck; the hood hides where they start.
    Arm(p, {10.2, 21.5}, {12.3, 13.0});
    Arm(p, {21.8, 21.5}, {19.5, 13.0});
    // The hood covers the head, its tip flapping behind to the right.
    const QPainterPath hoodPath = Unite({Circle(16.0, 19.4, 6.9), [] {
                                             QPainterPath tip;
                                             tip.moveTo(17.0, 25.8);
                                             tip.quadTo(23.0, 26.0, 27.6, 29.6);
                                             tip.quadTo(24.0, 24.0, 21.6, 22.0);
                                             tip.closeSubpath();
                                             return tip;
                                         }()});
    Outlined(p, hoodPath, QColor(hood));
    // Through the hood's opening, turned up toward the funnel and a little to
    // the left where the character goes: the brow and the brown hair above it.
    QPainterPath opening;
    opening.addEllipse(QPointF(15.0, 17.8), 4.5, 4.1);
    Outlined(p, opening, QColor(255, 192, 128), 0.9);
    const QPainterPath hair = Circle(16.4, 19.6, 4.0).intersected(opening);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(122, 70, 28));
    p.drawPath(hair);
    // The funnel, tilted a little the way the character goes: a short neck and
    // a straight cone whose wide mouth opens toward the top of the screen.
    p.save();
    p.translate(16.0, 13.9);
    p.rotate(-5);
    QLinearGradient olive(-11, 0, 11, 0);
    olive.setColorAt(0.0, QColor(112, 108, 14));
    olive.setColorAt(0.35, QColor(190, 184, 62));
    olive.setColorAt(1.0, QColor(116, 112, 16));
    QPainterPath neck;
    neck.addRect(QRectF(-1.7, -2.6, 3.4, 2.8));
    Outlined(p, neck, olive);
    QPainterPath cone;
    cone.moveTo(-2.2, -2.4);
    cone.lineTo(-10.6, -9.6);
    cone.lineTo(10.6, -9.6);
    cone.lineTo(2.2, -2.4);
    cone.closeSubpath();
    Outlined(p, cone, olive);
    QPainterPath mouth;
    mouth.addEllipse(QPointF(0, -9.6), 10.6, 2.7);
    QLinearGradient inside(0, -12.3, 0, -6.9);
    inside.setColorAt(0.0, QColor(60, 56, 4));
    inside.setColorAt(1.0, QColor(146, 140, 34));
    Outlined(p, mouth, inside);
    p.restore();
    // Hands on the neck.
    Outlined(p, Circle(12.3, 13.0, 1.9), QColor(255, 192, 128), 0.9);
    Outlined(p, Circle(19.5, 13.0, 1.9), QColor(255, 192, 128), 0.9);
    return s.finish();
}

// Confetti: the same dozen pieces, shifted and turned between the frames so
// that alternating them looks like fluttering.
QImage Confetti(int frame, int pixels) {
    static const std::array<QColor, 5> kColours{QColor(230, 30, 40), QColor(40, 80, 235),
                                                QColor(200, 190, 20), QColor(30, 170, 60),
                                                QColor(225, 40, 205)};
    Sheet s(pixels);
    QPainter& p = s.painter;
    Rng rng(5150);
    for (int i = 0; i < 12; ++i) {
        const double cx = 4.5 + (i % 4) * 7.7 + rng.range(-1.6, 1.6);
        const double cy = 5.0 + (i / 4) * 11.0 + rng.range(-2.0, 2.0) + (i % 2) * 3.0;
        double angle = rng.range(0, kPi);
        const double dx = rng.range(-1.5, 1.5);
        const double dy = rng.range(0.5, 2.0);
        const double turn = rng.range(0.6, 1.3);
        double amplitude = 1.2;
        QPointF centre(cx, cy);
        if (frame == 1) {
            centre += QPointF(dx, dy);
            angle += turn;
            amplitude = -0.8; // the strip shows its other edge
        }
        const QPointF along(std::cos(angle), std::sin(angle));
        const QPointF across(-along.y(), along.x());
        QPainterPath zig;
        for (int j = 0; j < 4; ++j) {
            const QPointF pt =
                centre + along * (-3.0 + 2.0 * j) + across * (j % 2 == 0 ? amplitude : -amplitude);
            if (j == 0)
                zig.moveTo(pt);
            else
                zig.lineTo(pt);
        }
        p.setPen(QPen(kColours[static_cast<std::size_t>(i) % kColours.size()], 1.6, Qt::SolidLine,
                      Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(zig);
    }
    return s.finish();
}

// A small smiling face, in 32-unit coordinates.
void Smile(QPainter& p, QPointF centre, double size, const QColor& ink) {
    const double k = size / 12.0;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(centre + QPointF(-3.4 * k, -2.4 * k), 1.25 * k, 1.8 * k);
    p.drawEllipse(centre + QPointF(3.4 * k, -2.4 * k), 1.25 * k, 1.8 * k);
    QPainterPath mouth;
    mouth.moveTo(centre + QPointF(-4.8 * k, 1.0 * k));
    mouth.cubicTo(centre + QPointF(-3.6 * k, 1.6 * k), centre + QPointF(3.6 * k, 1.6 * k),
                  centre + QPointF(4.8 * k, 1.0 * k));
    mouth.cubicTo(centre + QPointF(3.8 * k, 6.2 * k), centre + QPointF(-3.8 * k, 6.2 * k),
                  centre + QPointF(-4.8 * k, 1.0 * k));
    p.drawPath(mouth);
}

// Rings the drawn silhouette from outside in with a light halo and then a dark
// line, each one pixel thick at the picture's scale, so that the sprite reads on light
// and dark skies alike; the body inside keeps its own colours. Alpha is 0 or 255.
QImage Rimmed(const QImage& body, int scale, QRgb halo, QRgb line) {
    const int w = body.width();
    const int h = body.height();
    const int ring = scale;
    QImage out = body.convertToFormat(QImage::Format_ARGB32);
    auto inside = [](const std::vector<int>& depth, int x, int y, int w0, int h0) {
        return x >= 0 && y >= 0 && x < w0 && y < h0 && depth[std::size_t(y * w0 + x)] != 0;
    };
    // The silhouette grown by one ring: every pixel within `ring` of the body.
    std::vector<int> depth(std::size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qAlpha(body.pixel(x, y)) >= 128)
                for (int dy = -ring; dy <= ring; ++dy)
                    for (int dx = -ring; dx <= ring; ++dx)
                        if (x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h)
                            depth[std::size_t((y + dy) * w + x + dx)] = -1;
    // Peel it from outside in (the picture's edge counts as outside): layer d holds
    // the pixels that touch layer d - 1 or the outside.
    for (int layer = 1; layer <= 2 * ring; ++layer) {
        std::vector<int> next = depth;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (depth[std::size_t(y * w + x)] != -1)
                    continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        edge = !inside(depth, nx, ny, w, h) ||
                               (depth[std::size_t(ny * w + nx)] > 0 &&
                                depth[std::size_t(ny * w + nx)] < layer);
                    }
                if (edge)
                    next[std::size_t(y * w + x)] = layer;
            }
        depth = std::move(next);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = depth[std::size_t(y * w + x)];
            if (d == 0)
                out.setPixel(x, y, 0);
            else if (d > 0 && d <= ring)
                out.setPixel(x, y, halo | 0xFF000000U);
            else if (d > ring)
                out.setPixel(x, y, line | 0xFF000000U);
            else
                out.setPixel(x, y, out.pixel(x, y) | 0xFF000000U);
        }
    return out;
}

// Below 24 pixels a drawn face blurs to grey: the same face set pixel by pixel,
// two eyes of 1 x 2 and a mouth of two rows.
void PixelSmile(QPainter& p, QPointF centre, double size, const QColor& ink) {
    const QTransform units = p.transform();
    auto pixel = [&](QPointF u) {
        const QPointF d = units.map(u);
        return QPoint(static_cast<int>(std::floor(d.x())), static_cast<int>(std::floor(d.y())));
    };
    const double k = size / 12.0;
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double side : {-1.0, 1.0}) {
        const QPoint eye = pixel(centre + QPointF(side * 3.4 * k, -2.4 * k));
        p.fillRect(QRect(eye.x(), eye.y() - 1, 1, 2), ink);
    }
    const QPoint left = pixel(centre + QPointF(-3.4 * k, 1.8 * k));
    const QPoint right = pixel(centre + QPointF(3.4 * k, 1.8 * k));
    p.fillRect(QRect(left.x(), left.y(), right.x() - left.x() + 1, 1), ink);
    p.fillRect(QRect(left.x() + 1, left.y() + 1, right.x() - left.x() - 1, 1), ink);
    p.restore();
}

} // namespace

QImage WindyPicture(int number, int size, int scale) {
    const int pixels = size * scale;
    switch (number) {
    case 1:
        return Character(pixels, kHood1P);
    case 2:
        return Character(pixels, kHood1P).mirrored(true, false);
    case 3:
        return Character(pixels, kHood2P).mirrored(false, true);
    case 4:
        return Character(pixels, kHood2P).mirrored(true, true);
    case 5:
        return Confetti(0, pixels);
    case 6:
        return Confetti(1, pixels);
    default:
        return {};
    }
}

QImage MofuronPicture(int size, int scale) {
    Sheet s(size * scale);
    QPainter& p = s.painter;
    const QPainterPath cloud =
        Unite({Circle(16, 11.5, 8.2), Circle(8.6, 16.5, 6.6), Circle(23.4, 16.5, 6.6),
               Circle(11.5, 22.5, 6.4), Circle(20.5, 22.5, 6.4), Circle(16, 18, 9.5)});
    QRadialGradient fill(QPointF(13, 11), 22);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(0.55, QColor(236, 244, 255));
    fill.setColorAt(1.0, QColor(186, 210, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(cloud);
    if (size * scale < 24)
        PixelSmile(p, QPointF(16, 18), 13, QColor(30, 28, 48));
    else
        Smile(p, QPointF(16, 18), 13, QColor(30, 28, 48));
    p.end();
    return Rimmed(s.image, scale, kRimHalo, kBallRim);
}

QImage Bresh1PPicture(int size, int scale) {
    Sheet s(size * scale);
    QPainter& p = s.painter;
    // Drawn a little inside the square, leaving room for the rim.
    p.translate(16, 16);
    p.scale(0.9, 0.9);
    p.translate(-16, -16);
    // Three wavy streaks trailing below the head, each tapering to a point.
    auto streak = [](QPointF root, double sway, double length, double width) {
        QPainterPath w;
        const QPointF side(width / 2, 0);
        const QPointF end = root + QPointF(sway * 0.4, length);
        w.moveTo(root - side);
        w.cubicTo(root - side + QPointF(sway, length * 0.35),
                  end - QPointF(sway, length * 0.35) - side * 0.3, end);
        w.cubicTo(end - QPointF(sway, length * 0.35) + side * 0.3,
                  root + side + QPointF(sway, length * 0.35), root + side);
        w.closeSubpath();
        return w;
    };
    // Traced with a pixel-wide pen as well, so that their tapering ends stay whole
    // at small sizes.
    p.setPen(QPen(QColor(246, 248, 252), MinimumPen(p), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(246, 248, 252));
    for (const QPainterPath& w :
         {streak({10.8, 12.5}, -2.2, 15.5, 3.6), streak({16.0, 14.0}, 2.0, 17.0, 4.0),
          streak({21.2, 12.5}, -1.6, 14.5, 3.6)})
        p.drawPath(w);
    // The puffy head: a ring of bumps around a round middle, its lower edge
    // lined where it lies over the streaks.
    const QPainterPath head =
        Unite({Circle(16, 9.5, 5.6), Circle(10.4, 10.6, 3.8), Circle(21.6, 10.6, 3.8),
               Circle(12.4, 5.6, 3.6), Circle(19.6, 5.6, 3.6), Circle(16, 4.0, 3.6),
               Circle(12.8, 13.0, 3.4), Circle(19.2, 13.0, 3.4)});
    QLinearGradient fill(0, 1, 0, 16);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(1.0, QColor(232, 236, 242));
    Outlined(p, head, fill, 1.0, QColor(kPuffRim));
    p.end();
    return Rimmed(s.image, scale, kRimHalo, kPuffRim);
}

QImage Bresh2PPicture(int size, int scale) {
    return Bresh1PPicture(size, scale).mirrored(false, true);
}

QImage IconPicture(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double k = pixels / 32.0;
    p.scale(k, k);
    const QPainterPath cloud =
        Unite({Circle(10, 17.5, 6.8), Circle(16.5, 12, 8.2), Circle(23.5, 15, 6.4),
               Circle(26, 21, 4.8), Circle(6.5, 22, 4.8), Circle(16, 21, 7.5), [] {
                   QPainterPath base;
                   base.addRoundedRect(QRectF(6.5, 19, 20, 7.2), 3.6, 3.6);
                   return base;
               }()});
    QLinearGradient fill(0, 4, 0, 27);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(1.0, QColor(214, 226, 244));
    // Small icons need a relatively heavier outline to stay readable.
    const double line = std::max(1.3, 1.1 / k);
    Outlined(p, cloud, fill, line, QColor(58, 72, 104));
    Smile(p, QPointF(16.5, 17.5), 12.5, QColor(36, 36, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 160, 150));
    p.drawEllipse(QPointF(9.8, 20.0), 1.9, 1.2);
    p.drawEllipse(QPointF(23.2, 20.0), 1.9, 1.2);
    return image;
}

} // namespace mofuron::art
