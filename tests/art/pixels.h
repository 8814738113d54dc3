// Pixel comparisons shared by the picture tests.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <cstdlib>
#include <vector>

namespace mofuron::art {

// Points where two same-sized pictures differ by more than `tolerance` in any channel.
inline std::vector<QPoint> Differences(const QImage& a, const QImage& b, int tolerance = 0) {
    // Points are in pixels of the pictures, row by row. An empty result means equal within the
    // tolerance.
    std::vector<QPoint> points;
    // One common format with plain, not premultiplied, channels makes the values comparable.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // The loop follows the first picture's size, which is why both must be the same size.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance ||
                std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                points.push_back({col, row});
        }
    return points;
}

// The mean position; an empty list gives (0, 0) instead of a division by zero.
inline QPointF Centroid(const std::vector<QPoint>& points) {
    QPointF sum;
    for (const QPoint& p : points)
        sum += p;
    return points.empty() ? sum : sum / static_cast<double>(points.size());
}

// Ranges from 0 to 765, weighs the channels equally and ignores alpha.
inline int Brightness(QRgb p) {
    return qRed(p) + qGreen(p) + qBlue(p);
}

} // namespace mofuron::art
