#include "sprites.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <numbers>

#include "paint.h"

namespace art::sprites {

namespace {

constexpr double kPi = std::numbers::pi;

// A transparent square on which to draw in 32 x 32 units.
struct Sheet {
    QImage image;
    QPainter painter;
    Sheet(int scale, int size = kSize)
        : image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied) {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
    }
    QImage finish() {
        painter.end();
        return paint::oneBitMask(image);
    }
};

QPainterPath circle(double x, double y, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(x, y), r, r);
    return p;
}

QPainterPath unite(std::initializer_list<QPainterPath> parts) {
    QPainterPath all;
    for (const QPainterPath& p : parts)
        all = all.united(p);
    return all.simplified();
}

const QColor kOutline(0, 0, 0);

void outlined(QPainter& p, const QPainterPath& path, const QBrush& fill, double width = 1.0,
              const QColor& line = kOutline) {
    p.setPen(QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

// A sleeve from shoulder to hand: a thick white stroke over a thicker black one.
void arm(QPainter& p, QPointF shoulder, QPointF hand) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 4.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, hand);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, hand);
}

// Player 1's character seen from above, going left, holding its funnel up
// toward the top of the screen.
QImage character(int scale, QRgb hood) {
    Sheet s(scale);
    QPainter& p = s.painter;
    // Feet: the left one steps ahead.
    outlined(p, circle(9.6, 28.0, 1.9), QColor(70, 44, 30));
    outlined(p, circle(21.4, 29.6, 1.9), QColor(70, 44, 30));
    // White clothes: shoulders and back.
    QPainterPath body;
    body.addEllipse(QPointF(16.0, 25.2), 8.8, 5.0);
    outlined(p, body, Qt::white);
    // Arms raised to the funnel's neck; the hood hides where they start.
    arm(p, {10.2, 21.5}, {12.3, 13.0});
    arm(p, {21.8, 21.5}, {19.5, 13.0});
    // The hood covers the head, its tip flapping behind to the right.
    const QPainterPath hoodPath = unite({circle(16.0, 19.4, 6.9), [] {
                                             QPainterPath tip;
                                             tip.moveTo(17.0, 25.8);
                                             tip.quadTo(23.0, 26.0, 27.6, 29.6);
                                             tip.quadTo(24.0, 24.0, 21.6, 22.0);
                                             tip.closeSubpath();
                                             return tip;
                                         }()});
    outlined(p, hoodPath, QColor(hood));
    // Through the hood's opening, turned up toward the funnel and a little to
    // the left where the character goes: the brow and the brown hair above it.
    QPainterPath opening;
    opening.addEllipse(QPointF(15.0, 17.8), 4.5, 4.1);
    outlined(p, opening, QColor(255, 192, 128), 0.9);
    const QPainterPath hair = circle(16.4, 19.6, 4.0).intersected(opening);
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
    outlined(p, neck, olive);
    QPainterPath cone;
    cone.moveTo(-2.2, -2.4);
    cone.lineTo(-10.6, -9.6);
    cone.lineTo(10.6, -9.6);
    cone.lineTo(2.2, -2.4);
    cone.closeSubpath();
    outlined(p, cone, olive);
    QPainterPath mouth;
    mouth.addEllipse(QPointF(0, -9.6), 10.6, 2.7);
    QLinearGradient inside(0, -12.3, 0, -6.9);
    inside.setColorAt(0.0, QColor(60, 56, 4));
    inside.setColorAt(1.0, QColor(146, 140, 34));
    outlined(p, mouth, inside);
    p.restore();
    // Hands on the neck.
    outlined(p, circle(12.3, 13.0, 1.9), QColor(255, 192, 128), 0.9);
    outlined(p, circle(19.5, 13.0, 1.9), QColor(255, 192, 128), 0.9);
    return s.finish();
}

// Confetti: the same dozen pieces, shifted and turned between the frames so
// that alternating them looks like fluttering.
QImage confetti(int frame, int scale) {
    static const std::array<QColor, 5> kColours{QColor(230, 30, 40), QColor(40, 80, 235),
                                                QColor(200, 190, 20), QColor(30, 170, 60),
                                                QColor(225, 40, 205)};
    Sheet s(scale);
    QPainter& p = s.painter;
    paint::Rng rng(5150);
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
void smile(QPainter& p, QPointF centre, double size, const QColor& ink) {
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

} // namespace

QImage windy(int number, int scale) {
    switch (number) {
    case 1:
        return character(scale, kHood1P);
    case 2:
        return character(scale, kHood1P).mirrored(true, false);
    case 3:
        return character(scale, kHood2P).mirrored(false, true);
    case 4:
        return character(scale, kHood2P).mirrored(true, true);
    case 5:
        return confetti(0, scale);
    case 6:
        return confetti(1, scale);
    default:
        return {};
    }
}

QImage mofuron(int scale) {
    Sheet s(scale);
    QPainter& p = s.painter;
    const QPainterPath cloud =
        unite({circle(16, 11.5, 8.2), circle(8.6, 16.5, 6.6), circle(23.4, 16.5, 6.6),
               circle(11.5, 22.5, 6.4), circle(20.5, 22.5, 6.4), circle(16, 18, 9.5)});
    QRadialGradient fill(QPointF(13, 11), 22);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(0.55, QColor(236, 244, 255));
    fill.setColorAt(1.0, QColor(186, 210, 240));
    outlined(p, cloud, fill, 1.4, QColor(88, 108, 150));
    smile(p, QPointF(16, 18), 13, QColor(30, 28, 48));
    return s.finish();
}

QImage bresh1P(int scale) {
    Sheet s(scale);
    QPainter& p = s.painter;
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
    p.setPen(QPen(QColor(128, 128, 136), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(246, 248, 252));
    for (const QPainterPath& w :
         {streak({10.8, 12.5}, -2.2, 15.5, 3.6), streak({16.0, 14.0}, 2.0, 17.0, 4.0),
          streak({21.2, 12.5}, -1.6, 14.5, 3.6)})
        p.drawPath(w);
    // The puffy head: a ring of bumps around a round middle.
    const QPainterPath head =
        unite({circle(16, 9.5, 5.6), circle(10.4, 10.6, 3.8), circle(21.6, 10.6, 3.8),
               circle(12.4, 5.6, 3.6), circle(19.6, 5.6, 3.6), circle(16, 4.0, 3.6),
               circle(12.8, 13.0, 3.4), circle(19.2, 13.0, 3.4)});
    QLinearGradient fill(0, 1, 0, 16);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(1.0, QColor(232, 236, 242));
    outlined(p, head, fill, 1.2, QColor(128, 128, 136));
    return s.finish();
}

QImage bresh2P(int scale) {
    return bresh1P(scale).mirrored(false, true);
}

QImage icon(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double k = pixels / 32.0;
    p.scale(k, k);
    const QPainterPath cloud =
        unite({circle(10, 17.5, 6.8), circle(16.5, 12, 8.2), circle(23.5, 15, 6.4),
               circle(26, 21, 4.8), circle(6.5, 22, 4.8), circle(16, 21, 7.5), [] {
                   QPainterPath base;
                   base.addRoundedRect(QRectF(6.5, 19, 20, 7.2), 3.6, 3.6);
                   return base;
               }()});
    QLinearGradient fill(0, 4, 0, 27);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(1.0, QColor(214, 226, 244));
    // Small icons need a relatively heavier outline to stay readable.
    const double line = std::max(1.3, 1.1 / k);
    outlined(p, cloud, fill, line, QColor(58, 72, 104));
    smile(p, QPointF(16.5, 17.5), 12.5, QColor(36, 36, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 160, 150));
    p.drawEllipse(QPointF(9.8, 20.0), 1.9, 1.2);
    p.drawEllipse(QPointF(23.2, 20.0), 1.9, 1.2);
    return image;
}

} // namespace art::sprites
