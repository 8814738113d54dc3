// mofuron-artgen: draws every picture of the game.
//
//   mofuron-artgen --out DIR             the files the game embeds, at 1x and 2x,
//                                        and the desktop icons under DIR/icons
//   mofuron-artgen --contact-sheet FILE  one PNG of every picture at twice its
//                                        size, each named

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <string>
#include <vector>

#include "../catalog.h"
#include "../draw/render.h"
#include "../draw/sprites.h"

namespace {

// An open that fails and a write that takes fewer bytes than given are treated alike: the reason
// goes to stderr and the caller gets false, so it only has to pass on a failure status.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "mofuron-artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Stops at the first failure and returns 1, leaving the files already written in place; 0 means
// every file was written.
int writeAll(const QString& dir) {
    // mkpath also makes missing parents, so this one call creates the output directory itself, and
    // it succeeds when both already exist.
    if (!QDir().mkpath(dir + "/icons")) {
        std::fprintf(stderr, "mofuron-artgen: cannot make %s\n", qPrintable(dir));
        return 1;
    }
    for (const int scale : {1, 2}) {
        art::draw::Renderer renderer(scale);
        for (const std::string& name : art::allNames()) {
            // The result is dereferenced unchecked, so every name allNames gives must be one
            // parseName accepts.
            const auto id = art::parseName(name);
            const QByteArray bytes = art::draw::encode(renderer.picture(name), id->list.format);
            if (!writeFile(dir + '/' + QString::fromStdString(art::fileName(*id, scale)), bytes))
                return 1;
        }
    }
    // Each icon is drawn afresh at its own size instead of being shrunk, because icon() thickens
    // the outline for small ones: at 16 pixels the line is 2.2 units, or 1.1 pixels.
    for (const int size : art::kIconSizes) {
        const QByteArray bytes = art::draw::encode(art::sprites::icon(size), art::Format::Png);
        if (!writeFile(dir + '/' + QString::fromStdString(art::iconFileName(size)), bytes))
            return 1;
    }
    return 0;
}

// Pictures go through their file format and back, so the sheet shows what the
// game will show, compression and all.
int contactSheet(const QString& path) {
    // At scale 2 a 32-unit sprite is 64 pixels wide, which is why 64 is the limit between small
    // and big below.
    art::draw::Renderer renderer(2);
    struct Cell {
        std::string name;
        QImage image;
    };
    std::vector<Cell> cells;
    for (const std::string& name : art::allNames()) {
        const auto id = art::parseName(name);
        cells.push_back(
            {name, QImage::fromData(art::draw::encode(renderer.picture(name), id->list.format))});
    }
    const int gap = 12;
    const int label = 22;
    const int bigPerRow = 6;
    const int bigW = 464, bigH = 666;
    const int smallPerRow = 12;
    const int smallCell = 96;
    int bigCount = 0, smallCount = 0;
    // The conditional yields the counter itself, so += changes the chosen one. The placing loop
    // must split by the same test, or the rows would not match the sheet's height.
    for (const Cell& c : cells)
        (c.image.width() > 64 ? bigCount : smallCount) += 1;
    // Rounds up: 7 big pictures give (7 + 5) / 6 = 2 rows, and none give 0.
    const int bigRows = (bigCount + bigPerRow - 1) / bigPerRow;
    const int smallRows = (smallCount + smallPerRow - 1) / smallPerRow;
    // The big rows set the width, 12 + 6 * 476 = 2868; a small row needs only 1308.
    const int width = gap + bigPerRow * (bigW + gap);
    const int height = gap + bigRows * (bigH + label + gap) + smallRows * (smallCell + label + gap);
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(96, 96, 104));
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(Qt::white);
    int big = 0, small = 0;
    const int smallTop = gap + bigRows * (bigH + label + gap);
    for (const Cell& c : cells) {
        QPoint at;
        if (c.image.width() > 64) {
            // Fills rows left to right: big = 7 lands in column 1 of row 1, at x = 488, y = 712.
            at = QPoint(gap + (big % bigPerRow) * (bigW + gap),
                        gap + (big / bigPerRow) * (bigH + label + gap));
            ++big;
        } else {
            at = QPoint(gap + (small % smallPerRow) * (smallCell + gap),
                        smallTop + (small / smallPerRow) * (smallCell + label + gap));
            ++small;
            // A checkerboard shows which pixels are transparent.
            for (int y = 0; y < c.image.height(); y += 8)
                for (int x = 0; x < c.image.width(); x += 8)
                    p.fillRect(at.x() + x, at.y() + y, 8, 8,
                               ((x + y) / 8) % 2 ? QColor(200, 200, 200) : QColor(150, 150, 150));
        }
        // Drawn after the checkerboard, so the squares show through transparent pixels.
        p.drawImage(at, c.image);
        // The label hangs below the full cell height, not the picture's, so names line up along a
        // row even under shorter pictures.
        p.drawText(QRect(at.x(),
                         at.y() + std::max(c.image.height(), c.image.width() > 64 ? bigH : 64) + 2,
                         c.image.width() > 64 ? bigW : smallCell + gap, label),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(c.name));
    }
    // The painter must let go of the sheet before it is saved.
    p.end();
    if (!sheet.save(path, "PNG")) {
        std::fprintf(stderr, "mofuron-artgen: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

} // namespace

// Exit status: 0 for success, 1 for a failure while working, 2 for wrong usage.
int main(int argc, char** argv) {
    // Drawing needs no screen; build machines have none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks the platform plugin, so the variable has to be set before this; fonts
    // and painting text need the application to exist.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != "--out" && args[1] != "--contact-sheet")) {
        std::fprintf(stderr, "usage: mofuron-artgen --out DIR | --contact-sheet FILE.png\n");
        return 2;
    }
    // The help pages must not fall back to some other face.
    if (const std::string missing = art::draw::missingFonts(); !missing.empty()) {
        std::fprintf(stderr,
                     "mofuron-artgen: fonts not installed: %s(package fonts-ipafont-gothic)\n",
                     missing.c_str());
        return 1;
    }
    return args[1] == "--out" ? writeAll(args[2]) : contactSheet(args[2]);
}
