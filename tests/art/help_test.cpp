// The help pages: every character has a glyph in the face it is set in,
// every line fits its place, and the keys page shows the game's keys.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <map>

#include "art/draw/help.h"

namespace {

using mofuron::art::HelpPage;
using mofuron::art::TextRun;

const QRectF kPage(0, 0, mofuron::art::kFieldWidth, mofuron::art::kFieldHeight);

TEST(HelpPages, EveryCharacterHasAGlyphInItsOwnFace) {
    for (int n = 1; n <= mofuron::art::kHelpPages; ++n)
        for (const TextRun& run : mofuron::art::LayOutHelpPage(n).texts) {
            const QRawFont raw = QRawFont::fromFont(mofuron::art::HelpFont(run.style));
            ASSERT_EQ(raw.familyName(), mofuron::art::HelpFamily(run.style.face));
            for (const QChar c : run.text) {
                if (c.isSpace())
                    continue;
                EXPECT_TRUE(raw.supportsCharacter(c))
                    << "page " << n << ": " << run.text.toStdString();
            }
        }
}

TEST(HelpPages, TextFitsItsBoxAndTheBoxesFitThePage) {
    for (int n = 1; n <= mofuron::art::kHelpPages; ++n) {
        const HelpPage page = mofuron::art::LayOutHelpPage(n);
        ASSERT_FALSE(page.texts.empty());
        for (const TextRun& run : page.texts) {
            const QFontMetricsF metrics(mofuron::art::HelpFont(run.style));
            EXPECT_LE(metrics.horizontalAdvance(run.text), run.box.width())
                << "page " << n << ": " << run.text.toStdString();
            EXPECT_LE(metrics.height(), run.box.height() + 1)
                << "page " << n << ": " << run.text.toStdString();
            EXPECT_TRUE(kPage.contains(run.box)) << "page " << n << ": " << run.text.toStdString();
        }
        for (const mofuron::art::Keycap& key : page.keys)
            EXPECT_TRUE(kPage.contains(key.box)) << "page " << n;
    }
}

// A drawing keeps to its box: the path it draws runs inside it, and no text of the
// page runs into it but the labels set inside it.
TEST(HelpPages, DrawingsKeepToTheirBoxes) {
    int drawings = 0;
    for (int n = 1; n <= mofuron::art::kHelpPages; ++n) {
        const HelpPage page = mofuron::art::LayOutHelpPage(n);
        for (const mofuron::art::Drawing& drawing : page.drawings) {
            ++drawings;
            EXPECT_TRUE(kPage.contains(drawing.box)) << "page " << n;
            for (const QPointF& point : drawing.path)
                EXPECT_TRUE(drawing.box.contains(point))
                    << "page " << n << " at " << point.x() << "," << point.y();
            for (const TextRun& run : page.texts) {
                const QRectF ink = QFontMetricsF(mofuron::art::HelpFont(run.style))
                                       .boundingRect(run.box, run.align, run.text);
                EXPECT_TRUE(!ink.intersects(drawing.box) || drawing.box.contains(ink))
                    << "page " << n << ": " << run.text.toStdString();
            }
        }
    }
    EXPECT_EQ(drawings, 2); // the ball on page 1, the rally on page 3
}

// The rally drawn on page 3 lights no pixel outside its box, at either scale.
TEST(HelpPages, TheRallyDrawingStaysInItsBox) {
    const mofuron::art::Drawing rally = mofuron::art::LayOutHelpPage(3).drawings.front();
    for (const int scale : {1, 2}) {
        const QImage page = mofuron::art::RenderHelpPage(3, scale);
        // A band just above and below the box holds no text, so it must stay black.
        for (const double y : {rally.box.top() - 3, rally.box.top() - 1, rally.box.bottom() + 1})
            for (double x = rally.box.left(); x < rally.box.right(); x += 0.5) {
                const QRgb p = page.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
                EXPECT_LT(qRed(p) + qGreen(p) + qBlue(p), 60)
                    << "@" << scale << " " << x << "," << y;
            }
    }
}

// What the keys page says each lit key does, read from the words under it.
std::map<QString, QString> LitKeys(const HelpPage& page) {
    std::map<QString, QString> keys;
    for (const mofuron::art::Keycap& key : page.keys) {
        if (!key.used)
            continue;
        QString legend, action;
        for (const TextRun& run : page.texts) {
            if (run.box == key.box)
                legend = run.text;
            const bool under = std::abs(run.box.center().x() - key.box.center().x()) < 1 &&
                               run.box.top() > key.box.bottom() &&
                               run.box.top() < key.box.bottom() + 6;
            if (under)
                action = run.text;
        }
        keys[legend] = action;
    }
    return keys;
}

TEST(HelpPages, KeysPageShowsBothLayouts) {
    const auto keys = LitKeys(mofuron::art::LayOutHelpPage(2));
    // Against the computer: arrows walk, Space shoots and serves. Two players:
    // keypad 2 and 3 walk, 1 shoots; X and C walk, Z shoots.
    const std::map<QString, QString> expected{
        {"←", "左"}, {"→", "右"}, {"スペース", "ショット"},
        {"2", "左"}, {"3", "右"}, {"1", "ｼｮｯﾄ"},
        {"X", "左"}, {"C", "右"}, {"Z", "ｼｮｯﾄ"},
    };
    ASSERT_EQ(keys.size(), expected.size());
    for (const auto& [legend, meaning] : expected) {
        ASSERT_TRUE(keys.contains(legend)) << legend.toStdString();
        EXPECT_TRUE(keys.at(legend).contains(meaning))
            << legend.toStdString() << ": " << keys.at(legend).toStdString();
    }
}

} // namespace
