/*
 * Lays out and paints the help pages. LayOutHelpPage() picks a builder by page number; each
 * builder fills a Writer from top to bottom and takes the finished HelpPage out of it.
 * RenderHelpPage() then paints that page in field units under a scaling painter: header, keycaps,
 * the picture or rally of pages 1 and 3, and the text last. Those two pages are recognised by
 * number while painting, so renumbering the pages means changing both functions.
 */
#include "help.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "sprites.h"

namespace mofuron::art {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kDim(120, 120, 128);
// The size here is where headings start; Writer may shrink it for a long one.
const HelpStyle kHeading{HelpFace::Gothic, 19, true};
const HelpStyle kSection{HelpFace::PGothic, 13, true};
const HelpStyle kBody{HelpFace::PGothic, 12};
const HelpStyle kSmall{HelpFace::PGothic, 10};
const HelpStyle kKey{HelpFace::Gothic, 11, true};
constexpr double kMargin = 12;
constexpr double kLine = 18;
// The combo page's drawing: where the ball goes, from the bottom of the field to
// its top edge, relative to the drawing's top; the middle three points are hits.
constexpr double kRallyTop = 110;
// The x values are already the page's, while y counts from the drawing's top. With kRallyTop at
// 110 the first hit, (80, 64), lands at (80, 174).
constexpr QRectF kRallyField(22, 0, 78, 96);
constexpr QPointF kRally[5] = {{60, 92}, {80, 64}, {48, 40}, {70, 16}, {64, 1}};
// The ball beside the first page's opening lines.
constexpr QRectF kBallPicture(192, 54, 28, 28);

// Builds a page top to bottom with a running line position.
class Writer {
  public:
    // Places the heading at once, so it is the first text of every page. It does not touch the
    // running position, which starts below the header.
    explicit Writer(const QString& heading) {
        // The heading's face shrinks until the heading fits left of the button.
        const QRectF box(40, 10, kHeadingRight - 40, 28);
        HelpStyle style = kHeading;
        // One pixel at a time from 19 down to 12 at the least. A heading too wide even at 12 is
        // kept at that size.
        while (style.pixelSize > 12 &&
               QFontMetricsF(HelpFont(style)).horizontalAdvance(heading) > box.width())
            --style.pixelSize;
        page_.texts.push_back({heading, style, box, Qt::AlignLeft | Qt::AlignVCenter, kWhite});
    }
    // Puts one line at the running position and moves down by kLine: the first at 52, the next at
    // 70. Nothing is wrapped, so the caller breaks sentences to fit. An indent narrows the box by
    // as much as it shifts it, which keeps the right margin.
    void line(const QString& text, const HelpStyle& style = kBody, double indent = 0) {
        page_.texts.push_back(
            {text, style, QRectF(kMargin + indent, y_, kFieldWidth - 2 * kMargin - indent, kLine),
             Qt::AlignLeft | Qt::AlignVCenter, kWhite});
        y_ += kLine;
    }
    void lines(std::initializer_list<QString> texts) {
        for (const QString& t : texts)
            line(t);
    }
    // Moves down without writing; also used to step past a row that was placed with text().
    void gap(double units) { y_ += units; }
    // Places text in a box of the caller's choosing and leaves the running position alone, so
    // several can share a row.
    void text(const QString& text, const HelpStyle& style, QRectF box, int align = Qt::AlignCenter,
              QColor colour = kWhite) {
        page_.texts.push_back({text, style, box, align, colour});
    }
    // A key with its legend inside and what it does beneath it.
    void key(QRectF box, const QString& legend, bool used, const QString& action = {}) {
        // Like text(), this does not move the running position. The action's box is 6 units wider
        // than the key on each side: a key at x 18, 26 wide, gets a label box from 12 to 50. Boxes
        // of neighbouring keys may overlap, so the action words must stay short.
        page_.keys.push_back({box, used});
        text(legend, kKey, box, Qt::AlignCenter, used ? kWhite : kDim);
        if (!action.isEmpty())
            text(action, kSmall, QRectF(box.left() - 6, box.bottom() + 2, box.width() + 12, 15),
                 Qt::AlignCenter);
    }
    void drawing(QRectF box, std::vector<QPointF> path = {}) {
        page_.drawings.push_back({box, std::move(path)});
    }
    double y() const { return y_; }
    void setY(double y) { y_ = y; }
    // Moves the page out, so it is the last call on a Writer.
    HelpPage take() { return std::move(page_); }

  private:
    HelpPage page_;
    // Leaves 8 units below the header's rule, which is drawn at 44.
    double y_ = 52;
};

HelpPage HowToPlay() {
    Writer w(QStringLiteral("遊び方"));
    // Recorded as part of the layout; RenderHelpPage() places the ball from the same constant.
    w.drawing(kBallPicture);
    w.lines({
        QStringLiteral("ふわふわの雲「モフロン」を"),
        QStringLiteral("じょうごの風ではね返して、"),
        QStringLiteral("相手のうしろへ飛ばすゲームです。"),
    });
    // Three lines from 52 end at 106, so the list starts at 114.
    w.gap(8);
    w.lines({
        QStringLiteral("● 1Pは下、2PかCOMは上に立ち、"),
        QStringLiteral("　左右に歩いて風を吹きます。"),
        QStringLiteral("● 風の当たる場所で、はね返る"),
        QStringLiteral("　角度が3通りに変わります。"),
        QStringLiteral("● 左右のかべでは、はね返ります。"),
        QStringLiteral("● 相手のうしろの端を越えたら"),
        QStringLiteral("　ゴール！ 得点が入ります。"),
        QStringLiteral("● 時間切れか、10点差のコールド"),
        QStringLiteral("　ゲームで試合終了。"),
        QStringLiteral("　点の多いほうが勝ちです！"),
    });
    return w.take();
}

HelpPage Controls() {
    Writer w(QStringLiteral("操作方法"));
    w.line(QStringLiteral("■ 1P VS COM"), kSection);
    const double row = w.y() + 4;
    w.key(QRectF(18, row, 26, 22), QStringLiteral("←"), true, QStringLiteral("左へ"));
    w.key(QRectF(50, row, 26, 22), QStringLiteral("→"), true, QStringLiteral("右へ"));
    w.key(QRectF(96, row, 118, 22), QStringLiteral("スペース"), true,
          QStringLiteral("ショット・サーブ"));
    // key() did not move the position. The keys take 22 units and their labels end 17 below them,
    // at row + 39, which leaves 9 before the next section.
    w.setY(row + 48);
    w.line(QStringLiteral("■ 1P VS 2P"), kSection);
    const double sub = w.y();
    // Both column titles sit on the same row, hence text() with fixed boxes instead of line().
    w.text(QStringLiteral("1P テンキー"), kBody, QRectF(14, sub, 96, kLine),
           Qt::AlignLeft | Qt::AlignVCenter);
    w.text(QStringLiteral("2P"), kBody, QRectF(128, sub, 96, kLine),
           Qt::AlignLeft | Qt::AlignVCenter);
    // The keypad as it sits under the right hand, and the letter keys under
    // the left, each row set off like a real keyboard's.
    const double top = sub + kLine + 4;
    const QString pad[3][3] = {{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")},
                               {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
                               {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}};
    const QString letters[3][3] = {{QStringLiteral("Q"), QStringLiteral("W"), QStringLiteral("E")},
                                   {QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("D")},
                                   {QStringLiteral("Z"), QStringLiteral("X"), QStringLiteral("C")}};
    const QString actions[3] = {QStringLiteral("ｼｮｯﾄ"), QStringLiteral("←左"),
                                QStringLiteral("右→")};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Only the bottom rows, 1 2 3 and Z X C, play the game. The upper rows are drawn dim
            // to show where those keys lie, and carry no action.
            const bool bottom = r == 2;
            const QString action = bottom ? actions[c] : QString();
            w.key(QRectF(16 + c * 28, top + r * 22, 24, 19), pad[r][c], bottom, action);
            // Each letter row starts 6 units further right than the one above: Q at 126, A at 132,
            // Z at 138. The keypad's columns stay straight.
            w.key(QRectF(126 + r * 6 + c * 28, top + r * 22, 24, 19), letters[r][c], bottom,
                  action);
        }
    // Three rows of 22, then 22 more for the labels under the last row, which end at top + 80.
    w.setY(top + 3 * 22 + 22);
    w.lines({
        QStringLiteral("押しつづけると歩きつづけます。"),
        QStringLiteral("サーブもショットのキーで打ちます。"),
        QStringLiteral("テンキーは NumLock をオンに。"),
    });
    return w.take();
}

HelpPage Combos() {
    Writer w(QStringLiteral("コンボゴール"));
    w.lines({
        QStringLiteral("ゴールの得点は「コンボ」の数。"),
        QStringLiteral("相手にさわられずに、続けて"),
        QStringLiteral("風を当てた回数がコンボです。"),
    });
    // Beside the little drawing of a three-hit rally.
    w.setY(kRallyTop);
    const double top = kRallyTop;
    std::vector<QPointF> path;
    // Shifted to page coordinates here, so the painter can use the path as it stands.
    for (const QPointF& point : kRally)
        path.push_back(point + QPointF(0, top));
    w.drawing(kRallyField.translated(0, top), std::move(path));
    w.text(QStringLiteral("3回続けて"), kBody, QRectF(112, top + 8, 108, kLine),
           Qt::AlignLeft | Qt::AlignVCenter);
    w.text(QStringLiteral("当ててゴール"), kBody, QRectF(112, top + 8 + kLine, 108, kLine),
           Qt::AlignLeft | Qt::AlignVCenter);
    w.text(QStringLiteral("3 COMBO"), HelpStyle{HelpFace::Gothic, 16, true},
           QRectF(112, top + 50, 108, 22), Qt::AlignLeft | Qt::AlignVCenter, QColor(255, 120, 110));
    w.text(QStringLiteral("→ 3点！"), HelpStyle{HelpFace::PGothic, 16, true},
           QRectF(112, top + 72, 108, 22), Qt::AlignLeft | Qt::AlignVCenter);
    // Numbers the hits, points 1 to 3; the first and last points are only where the ball enters
    // and leaves. Each box is 12 units square and centred on its point, so the digit falls inside
    // the circle that DrawComboRally() paints.
    for (int i = 1; i <= 3; ++i) {
        const QPointF hit = kRally[i] + QPointF(0, top);
        w.text(QString::number(i), HelpStyle{HelpFace::Gothic, 9, true},
               QRectF(hit.x() - 6, hit.y() - 6, 12, 12), Qt::AlignCenter, QColor(200, 40, 30));
    }
    // The drawing is 96 units high, so this leaves 8 below it.
    w.setY(top + 104);
    w.lines({
        QStringLiteral("● 相手がさわると、こちらの"),
        QStringLiteral("　コンボは0にもどります。"),
        QStringLiteral("● 2回目からは、スコアの横に"),
        QStringLiteral("　いまのコンボ数が出ます。"),
        QStringLiteral("● 飛んでいくモフロンを追いかけ、"),
        QStringLiteral("　何度も当てるのがコツ！"),
    });
    return w.take();
}

HelpPage Making() {
    Writer w(QStringLiteral("モフロン！ 開発環境"));
    w.lines({QStringLiteral("このモフロン！は、次の道具で"), QStringLiteral("作りました。")});
    w.gap(4);
    const std::pair<QString, QString> tools[] = {
        {QStringLiteral("言語"), QStringLiteral("C++20")},
        {QStringLiteral("画面"), QStringLiteral("Qt 6 Widgets")},
        {QStringLiteral("ビルド"), QStringLiteral("CMake")},
        {QStringLiteral("テスト"), QStringLiteral("GoogleTest")},
        {QStringLiteral("文字"), QStringLiteral("IPAゴシック")},
    };
    // text() leaves the position alone, so name and tool share a row and gap(kLine) then steps to
    // the next.
    for (const auto& [what, tool] : tools) {
        w.text(what, kBody, QRectF(24, w.y(), 60, kLine), Qt::AlignLeft | Qt::AlignVCenter,
               QColor(200, 200, 210));
        w.text(tool, kBody, QRectF(90, w.y(), 128, kLine), Qt::AlignLeft | Qt::AlignVCenter);
        w.gap(kLine);
    }
    w.gap(8);
    w.lines({
        QStringLiteral("絵はすべて、自作のプログラム"),
        QStringLiteral("mofuron-artgen が、グラデー"),
        QStringLiteral("ションとノイズと図形から描いて"),
        QStringLiteral("います。写真は使っていません。"),
    });
    w.gap(8);
    w.lines({
        QStringLiteral("ゲームはタイマーとキー入力だけ"),
        QStringLiteral("で動き、ファイルは読みません。"),
    });
    return w.take();
}

// Ten corners, 36 degrees apart, alternate between the outer and inner radius. The first is at
// minus 90 degrees, which is straight up because y grows downwards: for centre (22, 24) and outer
// radius 11 it is (22, 13).
QPainterPath Star(QPointF centre, double outer, double inner) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF pt = centre + QPointF(std::cos(a), std::sin(a)) * r;
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// The same on every page. The glow reaches from x 4 to 40, just where the heading's box begins,
// and the rule at 44 runs below that box, fading out to the right.
void DrawHeader(QPainter& p) {
    const QPointF centre(22, 24);
    QRadialGradient glow(centre, 18);
    glow.setColorAt(0.0, QColor(255, 230, 120, 120));
    glow.setColorAt(1.0, QColor(255, 200, 60, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 18, 18);
    QLinearGradient gold(centre.x(), centre.y() - 11, centre.x(), centre.y() + 11);
    gold.setColorAt(0.0, QColor(255, 250, 190));
    gold.setColorAt(1.0, QColor(255, 190, 30));
    p.setBrush(gold);
    p.setPen(QPen(QColor(255, 255, 230), 0.8));
    p.drawPath(Star(centre, 11, 4.6));
    QLinearGradient rule(kMargin, 0, kFieldWidth - kMargin, 0);
    rule.setColorAt(0.0, QColor(255, 220, 110));
    rule.setColorAt(1.0, QColor(255, 220, 110, 0));
    p.setPen(QPen(QBrush(rule), 1.2));
    p.drawLine(QPointF(kMargin, 44), QPointF(kFieldWidth - kMargin, 44));
}

// The three-hit rally of the combo page: the ball climbs from the bottom,
// struck three times by puffs from below, and leaves past the top.
void DrawComboRally(QPainter& p, const Drawing& rally) {
    const QRectF& field = rally.box;
    p.save();
    // Must not outlast this function: the page's text is painted afterwards and would be cut to
    // the field. The save and restore around the drawing see to that.
    p.setClipRect(field);
    p.setPen(QPen(QColor(90, 110, 150), 1));
    p.setBrush(QColor(14, 24, 48));
    // Drawn in by half a unit so that the whole one-unit outline lies inside the clip.
    p.drawRect(field.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(255, 120, 110), 1.2, Qt::DashLine));
    p.drawLine(field.topLeft() + QPointF(0, 0.6), field.topRight() + QPointF(0, 0.6));
    p.setPen(QPen(QColor(200, 220, 255), 1.0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // Written as i + 1 < size because the size is unsigned: size - 1 would wrap round for an empty
    // path. Five points give four segments.
    for (std::size_t i = 0; i + 1 < rally.path.size(); ++i)
        p.drawLine(rally.path[i], rally.path[i + 1]);
    p.setPen(QPen(QColor(150, 150, 160), 0.8));
    p.setBrush(QColor(250, 250, 255));
    // Leaves out both ends, so five points give three circles, painted over the joins of the
    // dotted line.
    for (std::size_t i = 1; i + 1 < rally.path.size(); ++i)
        p.drawEllipse(rally.path[i], 5.5, 5.5);
    p.restore();
}

} // namespace

QString HelpFamily(HelpFace face) {
    return face == HelpFace::Gothic ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic");
}

// Used both to measure the heading in Writer and to paint it, so a heading that fitted in layout
// fits on the page. Sizes are in pixels, which keeps them independent of the screen's resolution
// setting.
QFont HelpFont(const HelpStyle& style) {
    QFont f(HelpFamily(style.face));
    f.setPixelSize(style.pixelSize);
    f.setBold(style.bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

HelpPage LayOutHelpPage(int number) {
    switch (number) {
    case 1:
        return HowToPlay();
    case 2:
        return Controls();
    case 3:
        return Combos();
    case 4:
        return Making();
    default:
        // An unknown number gives an empty page, which RenderHelpPage() paints as the header alone
        // on black.
        return {};
    }
}

QImage RenderHelpPage(int number, int scale) {
    const HelpPage content = LayOutHelpPage(number);
    QImage image(kFieldWidth * scale, kFieldHeight * scale, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on everything is in field units, whatever the scale of the image.
    p.scale(scale, scale);
    DrawHeader(p);
    for (const Keycap& k : content.keys) {
        p.setPen(QPen(k.used ? QColor(235, 235, 240) : QColor(70, 70, 78), 1.0));
        p.setBrush(k.used ? QColor(58, 62, 78) : QColor(22, 22, 26));
        p.drawRoundedRect(k.box, 3, 3);
    }
    if (number == 1) {
        // The ball itself, beside the sentence that introduces it.
        // Drawn at its size on the page, in device pixels.
        p.save();
        // Drops the scaling so the picture's pixels are copied one to one. The position then has
        // to be multiplied by hand: (192, 54) becomes (384, 108) at scale 2. The restore brings
        // the scaling back for the text.
        p.resetTransform();
        p.drawImage(kBallPicture.topLeft() * scale,
                    MofuronPicture(static_cast<int>(kBallPicture.width()), scale));
        p.restore();
    }
    if (number == 3)
        DrawComboRally(p, content.drawings.front());
    // Last, so that legends lie on their keycaps and the hit numbers on their circles.
    for (const TextRun& t : content.texts) {
        if (t.box.isEmpty())
            continue;
        p.setFont(HelpFont(t.style));
        p.setPen(t.colour);
        p.drawText(t.box, t.align, t.text);
    }
    return image;
}

} // namespace mofuron::art
