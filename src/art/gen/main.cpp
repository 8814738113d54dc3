// mofuron-artgen: draws every picture of the game.
//
//   mofuron-artgen --out DIR             the files the game embeds, at 1x and 2x,
//                                        the list of them (pictures.qrc)
//                                        and the desktop icons under DIR/icons
//   mofuron-artgen --contact-sheet FILE  one PNG of every picture at twice its
//                                        size, each named

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

using namespace mofuron::art;
using mofuron::kIconSizes;
using mofuron::PictureFormat;

// Writes the bytes as the file's whole new content, and names the path on stderr when that fails.
// Comparing the count written with the size also catches a partial write, as well as the -1 that
// QFile returns on an error.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "mofuron-artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Returns the exit status for main: 0 when everything is written, 1 at the first failure. A
// failure leaves the files already written in place.
int WriteAll(const QString& dir) {
    // Paths relative to dir. This one list decides which folders are made and what pictures.qrc
    // names, so the loops that fill it must cover the same pictures, scales and icon sizes as the
    // writing loops below.
    std::vector<std::string> files;
    for (const int scale : {1, 2})
        for (const PictureId& id : AllPictures())
            files.push_back(FileName(id, scale));
    for (const int size : kIconSizes)
        files.push_back(IconFileName(size));
    // All folders come first, so a bad output path fails before any drawing. mkpath also succeeds
    // for a folder that already exists.
    for (const std::string& file : files) {
        const QString folder = QFileInfo(dir + '/' + QString::fromStdString(file)).path();
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "mofuron-artgen: cannot make %s\n", qPrintable(folder));
            return 1;
        }
    }
    for (const int scale : {1, 2}) {
        Renderer renderer(scale);
        for (const PictureId& id : AllPictures()) {
            const QByteArray bytes = Encode(renderer.picture(id), id.list->format);
            if (!WriteFile(dir + '/' + QString::fromStdString(FileName(id, scale)), bytes))
                return 1;
        }
    }
    // Icons have no scale; each is drawn afresh at its own pixel size.
    for (const int size : kIconSizes) {
        const QByteArray bytes = Encode(IconPicture(size), PictureFormat::Png);
        if (!WriteFile(dir + '/' + QString::fromStdString(IconFileName(size)), bytes))
            return 1;
    }
    // The resource list the build compiles in: every file written above.
    QByteArray qrc = "<RCC>\n  <qresource prefix=\"/mofuron/art\">\n";
    // Names go into the XML as they are, so they must not contain characters such as & or <. They
    // are relative to the folder that holds pictures.qrc.
    for (const std::string& file : files)
        qrc += "    <file>" + QByteArray::fromStdString(file) + "</file>\n";
    qrc += "  </qresource>\n</RCC>\n";
    // Written last, so a run that stops early does not write a new list.
    return WriteFile(dir + "/pictures.qrc", qrc) ? 0 : 1;
}

// Pictures go through their file format and back, so the sheet shows what the
// game will show, compression and all.
int ContactSheet(const QString& path) {
    Renderer renderer(2);
    struct Cell {
        std::string name;
        QImage image;
    };
    std::vector<Cell> cells;
    for (const PictureId& id : AllPictures())
        cells.push_back(
            {FileName(id, 2), QImage::fromData(Encode(renderer.picture(id), id.list->format))});
    const int gap = 12;
    const int label = 22;
    const int bigPerRow = 6;
    const int bigW = 464, bigH = 666;
    const int smallPerRow = 16;
    const int smallCell = 160;
    int bigCount = 0, smallCount = 0;
    // The conditional picks the counter to raise. A picture exactly 160 pixels wide counts as
    // small; the drawing loop must use the same test, or cells would land outside the rows
    // reserved here.
    for (const Cell& c : cells)
        (c.image.width() > smallCell ? bigCount : smallCount) += 1;
    // Rounds up to whole rows: 7 big pictures give (7 + 5) / 6 = 2 rows, and none give 0.
    const int bigRows = (bigCount + bigPerRow - 1) / bigPerRow;
    const int smallRows = (smallCount + smallPerRow - 1) / smallPerRow;
    // The big rows set the width, 12 + 6 * 476 = 2868, which also holds the small rows' 12 + 16 *
    // 172 = 2764.
    const int width = gap + bigPerRow * (bigW + gap);
    const int height = gap + bigRows * (bigH + label + gap) + smallRows * (smallCell + label + gap);
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(96, 96, 104));
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    int big = 0, small = 0;
    const int smallTop = gap + bigRows * (bigH + label + gap);
    for (const Cell& c : cells) {
        QPoint at;
        if (c.image.width() > smallCell) {
            // Column from the remainder, row from the quotient: big index 7 lands in column 1, row
            // 1, at x = 12 + 476 = 488 and y = 12 + 700 = 712.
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
        p.drawImage(at, c.image);
        // Placed by the cell's height rather than the picture's, so names in a row line up.
        p.drawText(QRect(at.x(), at.y() + (c.image.width() > smallCell ? bigH : smallCell) + 2,
                         c.image.width() > smallCell ? bigW : smallCell + gap, label),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(c.name));
    }
    p.end();
    if (!sheet.save(path, "PNG")) {
        std::fprintf(stderr, "mofuron-artgen: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing needs no screen; build machines have none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is built, so the variable has to be set before it.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is args[0], hence three. The size is tested first, which keeps
    // args[1] within the list.
    if (args.size() != 3 || (args[1] != "--out" && args[1] != "--contact-sheet")) {
        std::fprintf(stderr, "usage: mofuron-artgen --out DIR | --contact-sheet FILE.png\n");
        return 2;
    }
    // The help pages must not fall back to some other face.
    if (const std::string missing = MissingFonts(); !missing.empty()) {
        std::fprintf(stderr,
                     "mofuron-artgen: fonts not installed: %s(package fonts-ipafont-gothic)\n",
                     missing.c_str());
        return 1;
    }
    return args[1] == "--out" ? WriteAll(args[2]) : ContactSheet(args[2]);
}
