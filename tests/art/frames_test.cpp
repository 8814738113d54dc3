// Pictures that the design ties to one another: mirror images, and animation
// frames drawn over a shared scene.
#include <gtest/gtest.h>

#include <QLineF>
#include <algorithm>
#include <cmath>

#include "art/art.h"
#include "art/draw/render.h"
#include "art/draw/skies.h"
#include "art/draw/sprites.h"
#include "pixels.h"

namespace {

using mofuron::art::Brightness;
using mofuron::art::Centroid;
using mofuron::art::Differences;

// The two flags go straight to QImage::mirrored: horizontal swaps left and right, vertical swaps
// top and bottom.
struct Mirror {
    const char* picture;
    const char* of;
    bool horizontal;
    bool vertical;
};

TEST(MirroredPictures, AreExactMirrorsAtBothScales) {
    const Mirror cases[] = {
        {"WindyList:2", "WindyList:1", true, false},
        {"WindyList:4", "WindyList:3", true, false},
        {"Bresh_2P", "Bresh_1P", false, true},
    };
    for (const Mirror& c : cases)
        for (const int scale : {1, 2}) {
            // Nothing is converted or tolerated here, so the two pictures must agree in format as
            // well as in every pixel.
            const QImage original = mofuron::art::Picture(c.of, scale);
            EXPECT_EQ(mofuron::art::Picture(c.picture, scale),
                      original.mirrored(c.horizontal, c.vertical))
                << c.picture << " @" << scale;
        }
}

TEST(MirroredPictures, TopCharacterIsTheBottomOneUpsideDownInAMintHood) {
    // Counts exact matches only, alpha included, so a pixel that blends the hood with its outline
    // is not counted.
    auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    for (const int scale : {1, 2}) {
        const QImage bottom = mofuron::art::Picture("WindyList:1", scale)
                                  .convertToFormat(QImage::Format_ARGB32)
                                  .mirrored(false, true);
        const QImage top =
            mofuron::art::Picture("WindyList:3", scale).convertToFormat(QImage::Format_ARGB32);
        const int hood = count(bottom, mofuron::art::kHood1P);
        // The floor grows with the area, 10 pixels at scale 1 and 40 at scale 2. Without it a
        // picture with no hood at all would pass the next two checks as 0 == 0.
        EXPECT_GT(hood, 10 * scale * scale);
        EXPECT_EQ(count(top, mofuron::art::kHood2P), hood);
        EXPECT_EQ(count(top, mofuron::art::kHood1P), 0);
        // Elsewhere a pixel may differ only by its share of hood: the change is
        // some fraction of (mint - light blue), the same fraction in every channel.
        const double dg = qGreen(mofuron::art::kHood2P) - qGreen(mofuron::art::kHood1P);
        // Both differences are divisors below, so the two hood colours have to differ in green and
        // in blue. Red is compared directly instead.
        const double db = qBlue(mofuron::art::kHood2P) - qBlue(mofuron::art::kHood1P);
        for (const QPoint& p : Differences(top, bottom)) {
            const QRgb t = top.pixel(p);
            const QRgb b = bottom.pixel(p);
            EXPECT_EQ(qAlpha(t), qAlpha(b));
            EXPECT_LE(std::abs(qRed(t) - qRed(b)), 1);
            // A pixel that is half hood changes by half of dg and half of db, so both shares come
            // to 0.5. A change of any other kind pulls the two apart.
            const double shareGreen = (qGreen(t) - qGreen(b)) / dg;
            const double shareBlue = (qBlue(t) - qBlue(b)) / db;
            // Channels are whole numbers, so the shares can only agree roughly.
            EXPECT_NEAR(shareGreen, shareBlue, 0.1)
                << "@" << scale << " at " << p.x() << "," << p.y();
            EXPECT_GE(shareBlue, -0.02);
            EXPECT_LE(shareBlue, 1.02);
        }
    }
}

// The test parameter is the scale. Each test run gets its own renderer for that scale, and the
// helpers turn pixel distances back into field units.
class Frames : public testing::TestWithParam<int> {
  protected:
    int scale() const { return GetParam(); }
    QImage frame(int n) { return renderer_.picture("BackList:" + std::to_string(n)); }
    // Dividing by the scale lets one limit serve both sizes: 20 pixels at scale 2 are 10 units.
    double unitsBetween(QPointF a, QPointF b) const { return QLineF(a, b).length() / scale(); }

  private:
    mofuron::art::Renderer renderer_{GetParam()};
};

TEST_P(Frames, TwinkleChangesOnlyTheVioletStar) {
    // Frame 9 is the reference with the star at its usual size; 10 has it gone, 11 small and 12
    // large.
    const QImage night = frame(9);
    const QPointF star = mofuron::art::kVioletStar * scale();
    auto lightAtStar = [&](const QImage& image) { return Brightness(image.pixel(star.toPoint())); };
    for (const int n : {10, 11, 12}) {
        const auto changed = Differences(frame(n), night);
        // With no changed points the distance loop below would pass without checking anything, so
        // an unchanged frame has to fail here.
        EXPECT_FALSE(changed.empty()) << n;
        for (const QPoint& p : changed)
            ASSERT_LT(unitsBetween(p, star), mofuron::art::kVioletStarReach) << n;
    }
    // Brightness adds three channels and tops out at 765, so 600 asks for a nearly white pixel.
    EXPECT_GT(lightAtStar(night), 600);
    EXPECT_LT(lightAtStar(frame(10)), 300); // gone
    // Small, then large: the large star lights more of the sky than the usual one.
    auto litArea = [&](const QImage& image) {
        // Measured against the frame without the star, everything else in the sky cancels out and
        // only light from the star above the margin of 60 is counted.
        const QImage gone = frame(10);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += Brightness(image.pixel(x, y)) > Brightness(gone.pixel(x, y)) + 60;
        return n;
    };
    EXPECT_LT(litArea(frame(11)), litArea(night));
    EXPECT_LT(litArea(night), litArea(frame(12)));
}

TEST_P(Frames, FlaresOnlyAddLightAwayFromTheSunAndMoveBetweenFrames) {
    // The reference is drawn directly by SunnySky, while the frames under test come from the
    // renderer.
    const QImage scene = mofuron::art::SunnySky(scale());
    std::vector<QPointF> places;
    for (const int n : {2, 3, 4}) {
        const QImage image = frame(n);
        const auto changed = Differences(image, scene);
        ASSERT_FALSE(changed.empty()) << n;
        EXPECT_LT(changed.size(), scene.width() * scene.height() / 4) << n;
        for (const QPoint& p : changed) {
            // The comparison is of the three channels' sum, so a single channel may fall if the
            // others make up for it.
            ASSERT_GE(Brightness(image.pixel(p)), Brightness(scene.pixel(p))) << n;
            ASSERT_GT(unitsBetween(p, mofuron::art::kSun * scale()), mofuron::art::kSunCore) << n;
        }
        places.push_back(Centroid(changed));
    }
    // Compares each pair of frames once: 2 with 3, 2 with 4, and 3 with 4. A flare that stayed put
    // would give two centroids close together.
    for (std::size_t i = 0; i < places.size(); ++i)
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_GT(unitsBetween(places[i], places[j]), 10.0);
}

TEST_P(Frames, BirdsOnlyDarkenTheEveningSkyInThreeArrangements) {
    // Frame 5 serves as the sky without birds.
    const QImage scene = frame(5);
    std::vector<QPointF> places;
    for (const int n : {6, 7, 8}) {
        const QImage image = frame(n);
        const auto changed = Differences(image, scene);
        ASSERT_FALSE(changed.empty()) << n;
        // Birds may cover less than a fiftieth of the picture, far less than the quarter allowed
        // to the flares.
        EXPECT_LT(changed.size(), scene.width() * scene.height() / 50) << n;
        // Strictly darker: a changed pixel whose channel sum stays equal fails as well.
        for (const QPoint& p : changed)
            ASSERT_LT(Brightness(image.pixel(p)), Brightness(scene.pixel(p))) << n;
        places.push_back(Centroid(changed));
    }
    for (std::size_t i = 0; i < places.size(); ++i)
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_GT(unitsBetween(places[i], places[j]), 10.0);
}

// Runs each TEST_P of this fixture twice, once per scale; without an instantiation their bodies
// would not run.
INSTANTIATE_TEST_SUITE_P(BothScales, Frames, testing::Values(1, 2));

TEST(Generator, DrawsTheSamePicturesEveryTime) {
    for (const char* name :
         {"BackList:1", "BackList:7", "BackList:11", "WindyList:5", "HelpList:2"}) {
        // Two renderers are used so that a picture held by the first cannot stand in for a second
        // drawing.
        mofuron::art::Renderer first(1), second(1);
        EXPECT_EQ(first.picture(name), second.picture(name)) << name;
    }
}

} // namespace
