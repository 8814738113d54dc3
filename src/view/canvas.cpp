#include "view/canvas.h"

#include "view/fonts.h"
#include "view/geometry.h"
#include "view/looks.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <qdrawutil.h>

#include "art/art.h"
#include "art/catalog.h"

namespace mofuron::ui {

namespace {

constexpr QRgb kBackColour = qRgb(192, 192, 192);
constexpr QPoint kFrame1{242, 144};
constexpr QSize kFrame1Size{100, 50};
constexpr std::string_view kFrame1Caption = "TIME";
constexpr double kFrame1Points = 12;
constexpr QRgb kFrame1Colour = qRgb(192, 192, 0);
constexpr QRgb kPanelColour = qRgb(0, 128, 128);
constexpr QRgb kMarkerColour = qRgb(255, 192, 128);
// The most device rows a picture is drawn in at once (see paintItem).
constexpr int kBandRows = 64;
// Clear pixels between a right-aligned italic text's ink and its label's edge.
constexpr double kInkClearance = 1;

QColor ToColour(Colour c) {
    return QColor::fromRgb(0xff000000u | c);
}

} // namespace

// ---------------------------------------------------------------- pictures

QPixmap PictureCache::get(const std::string& name, QSize size, qreal dpr) {
    if (name == "none" || name.empty())
        return {};
    ++clock_;
    const auto known =
        std::find_if(sizes_.begin(), sizes_.end(), [&](const auto& s) { return s.first == name; });
    if (size.isEmpty() && known != sizes_.end())
        size = known->second;
    for (Entry& e : entries_) {
        if (e.size == size && e.dpr == dpr && e.name == name) {
            e.used = clock_;
            return e.pixmap;
        }
    }
    // The twice-size pictures wherever the screen has the pixels for them; a sprite
    // in the picture drawn at the size it is shown, so that it needs no scaling.
    const int scale = dpr >= 2 ? 2 : 1;
    QImage img;
    if (!size.isEmpty() && size.width() == size.height())
        img = art::Picture(name, scale, size.width());
    if (img.isNull()) {
        img = art::Picture(name, scale);
        if (img.isNull())
            return {};
        if (known == sizes_.end())
            sizes_.emplace_back(name, img.size() / scale);
    }
    const QSize natural = img.size() / scale;
    const QSize logical = size.isEmpty() ? natural : size;
    const QSize device(static_cast<int>(std::lround(logical.width() * dpr)),
                       static_cast<int>(std::lround(logical.height() * dpr)));
    if (img.size() != device) {
        const QImage::Format format = img.format();
        img = img.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(format);
    }
    const qsizetype bytes = img.sizeInBytes();
    // Kept in the format it was decoded to (a pixmap would widen an opaque
    // picture to four bytes a pixel).
    QPixmap pm = QPixmap::fromImage(std::move(img), Qt::NoFormatConversion);
    pm.setDevicePixelRatio(dpr);
    // Forget the least recently shown pictures to stay within the budget.
    while (!entries_.empty() && bytes_ + bytes > budget_) {
        auto oldest =
            std::min_element(entries_.begin(), entries_.end(),
                             [](const Entry& x, const Entry& y) { return x.used < y.used; });
        bytes_ -= oldest->bytes;
        entries_.erase(oldest);
    }
    entries_.push_back(Entry{name, logical, dpr, pm, bytes, clock_});
    bytes_ += bytes;
    return pm;
}

QSize PictureCache::naturalSize(const std::string& name, qreal dpr) {
    for (const auto& [n, s] : sizes_) {
        if (n == name)
            return s;
    }
    return get(name, {}, dpr).deviceIndependentSize().toSize();
}

namespace {

// The stand-in faces are wider or narrower than the design's; a label whose design
// text overflows its design size is drawn condensed so that it fits, which keeps the
// clock digits 14 pixels wide as the clock face needs.
QFont FittedFont(const LabelLook& look) {
    QFont font = DesignFont(look.face, look.points, look.bold, look.italic);
    static const Form1 design;
    const Label& l = look.label(design);
    const double advance = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(l.Caption));
    if (advance > l.Width + 0.5)
        font.setStretch(static_cast<int>(std::floor(100.0 * l.Width / advance)));
    return font;
}

// Where a label's text stands: the pen position of its baseline, and the factor by
// which a fixed label too narrow for its text condenses it. A right-aligned italic
// text is set so that its leaning ink, not just its advance, ends a clear pixel
// inside the label's right edge: the live combo count must not touch "COMBO".
struct TextPlace {
    double x, baseline, squeeze;
};
TextPlace PlaceText(const LabelLook& look, double advance, double inkRight, double ascent,
                    const QRect& r) {
    const int inset = look.border ? 1 : 0;
    const double room = r.width() - 2.0 * inset;
    const double squeeze = advance > room + 0.5 && advance > 0 ? room / advance : 1.0;
    const double w = advance * squeeze;
    const double reach = look.italic ? std::max(w, (inkRight + kInkClearance) * squeeze) : w;
    const double x = look.align == Align::Left    ? r.left() + inset
                     : look.align == Align::Right ? r.left() + inset + room - reach
                                                  : r.left() + inset + (room - w) / 2;
    return {x, r.top() + inset + ascent, squeeze};
}

QRect Whole(float left, float top, float width, float height) {
    return QRect(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                 static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

} // namespace

// ---------------------------------------------------------------- canvas

Canvas::Canvas(const Form1& form, QWidget* parent)
    : QWidget(parent), form_(form), exit_(new QPushButton(this)) {
    setFixedSize(kClientWidth, static_cast<int>(form.StatusBar1.Top));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    fonts_.resize(kLooks.size());
    measured_.resize(kLooks.size());
    frameFont_ = DesignFont(face::MSPGothic, kFrame1Points, true);

    exit_->setGeometry(190, 5, 41, 25);
    exit_->setFont(DesignFont(face::MSGothic, 9.75));
    // Keys belong to the game, never to the button.
    exit_->setFocusPolicy(Qt::NoFocus);
    connect(exit_, &QPushButton::clicked, this, &Canvas::exitClicked);
    refresh();
}

Canvas::~Canvas() = default;

const Canvas::LookFont& Canvas::fontOf(size_t look) const {
    std::optional<LookFont>& f = fonts_[look];
    if (!f) {
        const QFont font = FittedFont(kLooks[look]);
        f = LookFont{font, QFontMetricsF(font).ascent()};
    }
    return *f;
}

const Canvas::Measured& Canvas::measure(size_t look, const std::string& caption) const {
    Measured& m = measured_[look];
    if (m.caption != caption || m.text.isNull()) {
        const QFontMetricsF fm(fontOf(look).font);
        m.caption = caption;
        m.text = QString::fromStdString(caption);
        m.advance = fm.horizontalAdvance(m.text);
        m.bounds = fm.boundingRect(m.text);
    }
    return m;
}

void Canvas::addLabel(std::vector<Item>& out, int slot, const LabelLook& look) const {
    const Label& l = look.label(form_);
    if (l.Visible != True)
        return;
    const size_t index = static_cast<size_t>(&look - kLooks.data());
    const Measured& m = measure(index, l.Caption);
    const double advance = m.advance;
    Item item{Item::Kind::Text, slot,  {},          {},      {},
              m.text,           &look, l.ForeColor, advance, m.bounds.right()};
    QRect r = Whole(l.Left, l.Top, l.Width, l.Height);
    if (look.autoSize) {
        // Auto-sized: as wide as the text, keeping the edge or centre it is aligned to.
        const int w = static_cast<int>(std::ceil(advance - 0.01));
        const int x = look.align == Align::Left    ? r.left()
                      : look.align == Align::Right ? r.left() + r.width() - w
                                                   : r.left() + (r.width() - w) / 2;
        r = QRect(x, r.top(), w, r.height());
    }
    if (look.inFrame)
        r.translate(kFrame1);
    item.rect = r;
    // Everything the text may touch, overhangs of italics included.
    const TextPlace at = PlaceText(look, advance, m.bounds.right(), fontOf(index).ascent, r);
    const QRectF& ink0 = m.bounds;
    const QRectF ink = QRectF(at.x + ink0.left() * at.squeeze, at.baseline + ink0.top(),
                              ink0.width() * at.squeeze, ink0.height());
    item.dirty = r.united(ink.toAlignedRect().adjusted(-2, -2, 2, 2));
    out.push_back(std::move(item));
}

std::vector<Canvas::Item> Canvas::build() const {
    const Form1& f = form_;
    std::vector<Item> out;
    out.reserve(48);
    int slot = 0;
    const qreal ratio = dpr();

    auto picture = [&](std::string name, QRect r) {
        if (name == "none")
            return;
        out.push_back(Item{Item::Kind::Picture, slot, r, r, std::move(name), {}, nullptr, 0});
    };
    auto sprite = [&](const Sprite& s, const char* design) {
        if (s.Visible == True) {
            std::string name = PictureName(s.Picture);
            picture(name == "design" ? design : name, Whole(s.Left, s.Top, s.Width, s.Height));
        }
        ++slot;
    };
    auto label = [&](Look look) { addLabel(out, slot++, kLooks[look]); };
    auto shape = [&](const Shape& s, Item::Kind kind, QRgb colour) {
        if (s.Visible == True) {
            const QRect r = Whole(s.Left, s.Top, s.Width, s.Height);
            out.push_back(Item{kind, slot, r, r, {}, {}, nullptr, colour & 0xffffffu});
        }
        ++slot;
    };

    // The window's picture, drawn unscaled at the top-left corner.
    {
        const std::string name = PictureName(f.Picture);
        picture(name, QRect(QPoint(0, 0), pictures_.naturalSize(name, ratio)));
        ++slot;
    }
    // The shared stack of shapes, labels and sprites, bottom first.
    shape(f.Window, Item::Kind::Rect, kPanelColour);
    for (Look l : {タイトル1, タイトル2, タイトル3, タイトル4, タイトル5, タイトル6})
        label(l);
    sprite(f.Bresh_2P, "Bresh_2P");
    sprite(f.Bresh_1P, "Bresh_1P");
    sprite(f.Mofuron, "Mofuron");
    label(Score_1P);
    label(Score_2P);
    label(Player名_1P);
    label(Player名_2P);
    shape(f.先攻_1P, Item::Kind::Circle, kMarkerColour);
    shape(f.先攻_2P, Item::Kind::Circle, kMarkerColour);
    for (Look l : {Label1_1, C_Count1, C_Count2, Label1_2})
        label(l);
    for (Look l : {GOOL3, GOOL2, GOOL1})
        label(l);
    label(タイトル7);
    // 説明 is not stretched: it takes the size of its picture.
    if (f.説明.Visible == True) {
        const std::string name = PictureName(f.説明.Picture);
        picture(name, QRect(Whole(f.説明.Left, f.説明.Top, 0, 0).topLeft(),
                            pictures_.naturalSize(name, ratio)));
    }
    ++slot;
    sprite(f.紙ふぶき, "紙ふぶき");
    sprite(f.Windy_1P, "Windy_1P");
    sprite(f.Windy_2P, "Windy_2P");
    label(ホイッスル1);
    label(ホイッスル2);
    // Above the stack: the clock in its frame (the button is a child widget and
    // stands above everything painted here).
    const QRect frame(kFrame1, kFrame1Size);
    out.push_back(Item{
        Item::Kind::ClockFrame,
        slot++,
        frame,
        frame,
        {},
        QString::fromUtf8(kFrame1Caption.data(), static_cast<qsizetype>(kFrame1Caption.size())),
        nullptr,
        kFrame1Colour & 0xffffffu});
    for (Look l : {残り時間_分, 秒針っぽいやつ, 残り時間_十秒, 残り時間_秒})
        label(l);
    return out;
}

void Canvas::refresh() {
    // The button is a widget of its own and follows the model at once; Qt hears
    // only of changes.
    const Button& b = form_.説明終了;
    if (b.Caption != exitCaption_) {
        exitCaption_ = b.Caption;
        exit_->setText(QString::fromStdString(b.Caption));
    }
    if (exit_->isEnabled() != (b.Enabled == True))
        exit_->setEnabled(b.Enabled == True);
    // Until it is shown or hidden on purpose, a child follows its parent.
    const bool visible = b.Visible == True;
    if (!exit_->testAttribute(Qt::WA_WState_ExplicitShowHide) || exit_->isHidden() == visible)
        exit_->setVisible(visible);

    // Every change is painted on the loop's next turn. A hidden canvas reads the
    // scene when it is first painted, so that nothing the first frame shows loads
    // before then.
    stale_ = true;
    if (!isVisible())
        return;
    readScene();
    // A new stage: its skies are decoded while the loop is idle, before a tick
    // shows one of them.
    if (prepared_ && form_.Picture != preparedStage_)
        prepareSoon(false);
}

void Canvas::prepareSoon(bool helpPages) {
    prepareHelp_ = prepareHelp_ || helpPages;
    if (!prepareQueued_) {
        prepareQueued_ = true;
        QTimer::singleShot(0, this, &Canvas::prepare);
    }
}

void Canvas::prepare() {
    prepareQueued_ = false;
    const qreal ratio = dpr();
    if (!prepared_) {
        prepared_ = true;
        // The faces of the goal and result texts, which first show on a tick.
        for (size_t look = 0; look < kLooks.size(); ++look)
            measure(look, kLooks[look].label(form_).Caption);
        // The sprites at every size the window shows them.
        for (const art::PictureId& id : art::AllPictures()) {
            if (id.shown != 0)
                pictures_.get(art::NameOf(id), QSize(id.shown, id.shown), ratio);
        }
    }
    // The chosen stage's skies: its own and those its victory frames show.
    if (form_.Picture != preparedStage_ && form_.Picture.list == PicList::BackList) {
        preparedStage_ = form_.Picture;
        for (int n = preparedStage_.n; n < preparedStage_.n + 4 && n <= kBackList.count; ++n)
            pictures_.get(art::NameOf({&kBackList, n, 0}), {}, ratio);
    }
    if (prepareHelp_) {
        prepareHelp_ = false;
        for (int n = 1; n <= kHelpList.count; ++n)
            pictures_.get(art::NameOf({&kHelpList, n, 0}), {}, ratio);
    }
}

void Canvas::readScene() {
    stale_ = false;
    std::vector<Item> next = build();
    // Repaint only what differs: both the old and the new place of each change.
    QRegion dirty;
    size_t i = 0, j = 0;
    while (i < items_.size() || j < next.size()) {
        if (j == next.size() || (i < items_.size() && items_[i].slot < next[j].slot)) {
            dirty += items_[i++].dirty;
        } else if (i == items_.size() || next[j].slot < items_[i].slot) {
            dirty += next[j++].dirty;
        } else {
            if (!(items_[i] == next[j])) {
                dirty += items_[i].dirty;
                dirty += next[j].dirty;
            }
            ++i;
            ++j;
        }
    }
    items_ = std::move(next);
    if (!dirty.isEmpty())
        update(dirty);
}

qreal Canvas::dpr() const {
    if (!dpr_)
        dpr_ = devicePixelRatioF();
    return *dpr_;
}

void Canvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    forgetScreen(); // what was read before the window had its screen
    if (QWindow* w = window()->windowHandle())
        connect(w, &QWindow::screenChanged, this, &Canvas::forgetScreen, Qt::UniqueConnection);
}

void Canvas::paintEvent(QPaintEvent* event) {
    // Painted before the canvas heard of a change (exposed, or grabbed): the model
    // as it is now.
    if (stale_)
        readScene();
    QPainter p(this);
    const QRegion& region = event->region();
    for (const QRect& r : region)
        p.fillRect(r, QColor(kBackColour));
    for (const Item& item : items_) {
        if (region.intersects(item.dirty))
            paintItem(p, item, region);
    }
}

void Canvas::paintItem(QPainter& p, const Item& item, const QRegion& region) {
    switch (item.kind) {
    case Item::Kind::Picture: {
        const QPixmap pm = pictures_.get(item.picture, item.rect.size(), dpr());
        if (pm.isNull())
            break;
        // Only the changed pieces of a picture, one by one (they never overlap),
        // in bands of a few dozen rows: Qt hands a taller drawing to its thread
        // pool, whose threads then stay for the rest of the session and cost
        // more to wake than such a drawing costs on its own.
        const qreal dpr = pm.devicePixelRatio();
        const int band = std::max(1, static_cast<int>(kBandRows / dpr));
        for (const QRect& r : region) {
            const QRect part = r & item.rect;
            for (int top = part.top(); top <= part.bottom(); top += band) {
                const QRect piece(part.left(), top, part.width(),
                                  std::min(band, part.bottom() + 1 - top));
                const QRectF source(QPointF(piece.topLeft() - item.rect.topLeft()) * dpr,
                                    QSizeF(piece.size()) * dpr);
                p.drawPixmap(QRectF(piece), pm, source);
            }
        }
        break;
    }
    case Item::Kind::Rect:
        // The score panel: filled, with a one-pixel border in the window-text colour.
        p.fillRect(item.rect, ToColour(item.colour));
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.drawRect(item.rect.adjusted(0, 0, -1, -1));
        break;
    case Item::Kind::Circle:
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(ToColour(item.colour));
        p.setBrush(ToColour(item.colour));
        p.drawEllipse(QRectF(item.rect).adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
        break;
    case Item::Kind::ClockFrame: {
        // A black box with an etched border whose top line runs through the middle
        // of the caption, the caption breaking it.
        const QRect& r = item.rect;
        p.fillRect(r, Qt::black);
        const QFontMetrics fm(frameFont_);
        const int lineY = r.top() + fm.height() / 2;
        qDrawShadeRect(&p, QRect(r.left(), lineY, r.width(), r.bottom() - lineY + 1), palette(),
                       true, 1, 0);
        const QRect caption(r.left() + 7, r.top(), fm.horizontalAdvance(item.text) + 4,
                            fm.height());
        p.fillRect(caption, Qt::black);
        p.setFont(frameFont_);
        p.setPen(ToColour(item.colour));
        p.drawText(caption.left() + 2, r.top() + fm.ascent(), item.text);
        break;
    }
    case Item::Kind::Text: {
        const LabelLook& look = *item.look;
        const size_t index = static_cast<size_t>(item.look - kLooks.data());
        const LookFont& lf = fontOf(index);
        const QRect& r = item.rect;
        p.save();
        if (look.opaque) {
            p.setClipRect(r);
            p.fillRect(r, ToColour(look.back));
        }
        if (look.border) {
            p.setPen(palette().color(QPalette::WindowText));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        const TextPlace at = PlaceText(look, item.advance, item.inkRight, lf.ascent, r);
        p.setFont(lf.font);
        p.setPen(ToColour(item.colour));
        p.translate(at.x, at.baseline);
        p.scale(at.squeeze, 1.0);
        p.drawText(QPointF(0, 0), item.text);
        p.restore();
        break;
    }
    }
}

} // namespace mofuron::ui
