// The pictures as the game gets them: embedded files, decoded.
#include <gtest/gtest.h>

#include <QIcon>
#include <set>
#include <string>

#include "art/art.h"
#include "art/catalog.h"

namespace {

using namespace mofuron::art;

// One name and whether it must resolve. There is no field for the scale, since the same answer is
// expected at scale 1 and scale 2.
struct Expected {
    const char* name;
    bool exists;
};

TEST(EmbeddedPictures, NamesResolveOnlyWithinTheirLists) {
    // Each numbered list is probed at its last number and one past it: 12 and 13, 4 and 5, 6 and
    // 7. The rows "BackList:01" and "BackList:1x" require the number to be written exactly, and
    // "mofuron" shows that case counts.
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
        EXPECT_EQ(!mofuron::art::Picture(c.name, 1).isNull(), c.exists) << c.name;
        EXPECT_EQ(!mofuron::art::Picture(c.name, 2).isNull(), c.exists) << c.name;
    }
    // A name that resolves still gives a null image at a scale other than 1 or 2.
    EXPECT_TRUE(mofuron::art::Picture("Mofuron", 0).isNull());
    EXPECT_TRUE(mofuron::art::Picture("Mofuron", 3).isNull());
}

TEST(EmbeddedPictures, EveryPictureHasItsSizeAtBothScales) {
    for (const PictureId& id : AllPictures()) {
        const std::string name = NameOf(id);
        for (const int scale : {1, 2}) {
            // A sprite can come at several sizes under one name, so id.shown has to go along to
            // pick the entry being checked.
            const QImage image = Picture(name, scale, id.shown);
            EXPECT_EQ(image.size(), QSize(id.width() * scale, id.height() * scale))
                << FileName(id, scale);
        }
    }
    // Sprites come at the sizes the catalogue gives and no other.
    EXPECT_FALSE(Picture("Mofuron", 1, 16).isNull());
    EXPECT_FALSE(Picture("WindyList:5", 2, 48).isNull());
    // A size belongs to its own picture: 16 exists for Mofuron, yet BackList:1 refuses it.
    EXPECT_TRUE(Picture("Mofuron", 1, 24).isNull());
    EXPECT_TRUE(Picture("BackList:1", 1, 16).isNull());
}

TEST(EmbeddedPictures, OpaquePicturesKeepEveryColourInThreeBytesAPixel) {
    for (const char* name : {"BackList:1", "BackList:9", "HelpList:2"}) {
        for (const int scale : {1, 2}) {
            const QImage kept = Picture(name, scale);
            // Decoding the embedded bytes here, apart from Picture, gives the reference for the
            // colours.
            const QImage decoded = QImage::fromData(Encoded(name, scale));
            ASSERT_FALSE(decoded.isNull()) << name;
            EXPECT_EQ(kept.format(), QImage::Format_RGB888) << name;
            // QImage's == also compares formats, so both sides are brought to RGB32 before their
            // pixels are compared.
            EXPECT_EQ(kept.convertToFormat(QImage::Format_RGB32),
                      decoded.convertToFormat(QImage::Format_RGB32))
                << name << " at " << scale;
        }
    }
    // Pictures with transparency keep their alpha.
    EXPECT_EQ(Picture("Mofuron", 1).format(), QImage::Format_ARGB32_Premultiplied);
}

// The marker that opens the first frame: 0xC0 for baseline, 0xC2 for progressive.
int FrameMarker(const QByteArray& jpeg) {
    // Plain char may be signed, and then a 0xFF byte would read as -1 and never equal 0xFF.
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return -1;
    // Each round reads b[i] to b[i + 3], the marker and its length, so four bytes must remain. The
    // step forward is at the end of the body.
    for (qsizetype i = 2; i + 4 <= n;) {
        if (b[i] != 0xFF)
            return -1;
        const int marker = b[i + 1];
        // C4, C8 and CC lie inside the range but do not open a frame.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame)
            return marker;
        // The length is big-endian and counts its own two bytes but not the marker's two: bytes 00
        // 10 mean 16, so i moves on by 18.
        i += 2 + (b[i + 2] << 8 | b[i + 3]);
    }
    return -1;
}

TEST(EmbeddedPictures, FieldPicturesAreBaselineJpeg) {
    for (const PictureId& id : AllPictures()) {
        if (id.list->format != mofuron::PictureFormat::Jpeg)
            continue;
        for (const int scale : {1, 2})
            EXPECT_EQ(FrameMarker(Encoded(NameOf(id), scale, id.shown)), 0xC0)
                << FileName(id, scale);
    }
}

TEST(EmbeddedPictures, SpritesHaveOneBitMasks) {
    for (const PictureId& id : AllPictures()) {
        // The icon is a PNG too but is exempt. It is recognised by the address of its list, not by
        // its name.
        if (id.list->format != mofuron::PictureFormat::Png || id.list == &mofuron::kIconPicture)
            continue;
        for (const int scale : {1, 2}) {
            const QImage image =
                Picture(NameOf(id), scale, id.shown).convertToFormat(QImage::Format_ARGB32);
            std::set<int> alphas;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    alphas.insert(qAlpha(image.pixel(x, y)));
            // Both values must occur: a fully opaque picture gives {255} and fails, just as one
            // with a half-transparent edge pixel does.
            EXPECT_EQ(alphas, (std::set<int>{0, 255})) << FileName(id, scale);
        }
    }
}

TEST(EmbeddedPictures, WindowIconCarriesEveryDesktopSize) {
    // Sizes beyond those in kIconSizes would pass; only a size absent from the icon fails.
    const QList<QSize> sizes = mofuron::art::WindowIcon().availableSizes();
    for (const int size : mofuron::kIconSizes)
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

} // namespace
