// The pictures as the game gets them: embedded files, decoded.
#include <gtest/gtest.h>

#include <QIcon>
#include <set>
#include <string>

#include "art.h"
#include "catalog.h"

namespace {

struct Expected {
    const char* name;
    bool exists;
};

TEST(EmbeddedPictures, NamesResolveOnlyWithinTheirLists) {
    const Expected cases[] = {
        {"BackList:1", true},    {"BackList:12", true},
        {"HelpList:4", true},    {"WindyList:6", true},
        {"Mofuron", true},       {"Bresh_1P", true},
        {"Bresh_2P", true},      {"icon", true},
        {"BackList:0", false},   {"BackList:13", false},
        {"HelpList:5", false},   {"WindyList:7", false},
        {"BackList:01", false},  {"BackList:1x", false},
        {"BackList:", false},    {"BackList", false},
        {"Mofuron:1", false},    {"mofuron", false},
        {"WindyList:-1", false}, {"", false},
    };
    for (const Expected& c : cases) {
        EXPECT_EQ(!art::picture(c.name, 1).isNull(), c.exists) << c.name;
        EXPECT_EQ(!art::picture(c.name, 2).isNull(), c.exists) << c.name;
    }
    EXPECT_TRUE(art::picture("Mofuron", 0).isNull());
    EXPECT_TRUE(art::picture("Mofuron", 3).isNull());
}

TEST(EmbeddedPictures, EveryPictureHasItsSizeAtBothScales) {
    for (const std::string& name : art::allNames()) {
        const auto id = art::parseName(name);
        for (const int scale : {1, 2}) {
            const QImage image = art::picture(name, scale);
            EXPECT_EQ(image.size(), QSize(id->list.width * scale, id->list.height * scale))
                << name << " @" << scale;
        }
    }
}

// The marker that opens the first frame: 0xC0 for baseline, 0xC2 for progressive.
int frameMarker(const QByteArray& jpeg) {
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return -1;
    for (qsizetype i = 2; i + 4 <= n;) {
        if (b[i] != 0xFF)
            return -1;
        const int marker = b[i + 1];
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame)
            return marker;
        i += 2 + (b[i + 2] << 8 | b[i + 3]);
    }
    return -1;
}

TEST(EmbeddedPictures, FieldPicturesAreBaselineJpeg) {
    for (const std::string& name : art::allNames()) {
        const auto id = art::parseName(name);
        if (id->list.format != art::Format::Jpeg)
            continue;
        for (const int scale : {1, 2})
            EXPECT_EQ(frameMarker(art::encoded(name, scale)), 0xC0) << name << " @" << scale;
    }
}

TEST(EmbeddedPictures, SpritesHaveOneBitMasks) {
    for (const char* name : {"WindyList:1", "WindyList:2", "WindyList:3", "WindyList:4",
                             "WindyList:5", "WindyList:6", "Mofuron", "Bresh_1P", "Bresh_2P"}) {
        for (const int scale : {1, 2}) {
            const QImage image = art::picture(name, scale).convertToFormat(QImage::Format_ARGB32);
            std::set<int> alphas;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    alphas.insert(qAlpha(image.pixel(x, y)));
            EXPECT_EQ(alphas, (std::set<int>{0, 255})) << name << " @" << scale;
        }
    }
}

TEST(EmbeddedPictures, WindowIconCarriesEveryDesktopSize) {
    const QList<QSize> sizes = art::windowIcon().availableSizes();
    for (const int size : art::kIconSizes)
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

} // namespace
