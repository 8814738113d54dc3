// The field and the score panel: one widget that paints the model, bottom to top,
// in the stacking order of the design, with the "TIME" frame and the "EXIT" button
// above everything.
#pragma once

// moc cannot parse the game's Japanese names.
#ifndef Q_MOC_RUN
#include "model/form.h"
#endif

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace mofuron::ui {

struct LabelLook;

// Pictures are decoded when first shown and kept while there is room, in the size
// and pixel ratio they are drawn at.
class PictureCache {
  public:
    // Room for a stage's four skies, a help page and the sprites at twice the size.
    explicit PictureCache(qsizetype budgetBytes = 12 << 20) : budget_(budgetBytes) {}
    // The picture stretched to size (logical pixels); size empty: its own size.
    // A null pixmap for "none" or an unknown name.
    QPixmap get(const std::string& name, QSize size, qreal dpr);
    // The logical size of a picture (232 x 333 for a field picture).
    QSize naturalSize(const std::string& name, qreal dpr);

  private:
    struct Entry {
        std::string name;
        QSize size;
        qreal dpr;
        QPixmap pixmap;
        qsizetype bytes;
        uint64_t used;
    };
    // A few dozen entries at most: a scan costs less than building a key.
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, QSize>> sizes_;
    qsizetype budget_;
    qsizetype bytes_ = 0;
    uint64_t clock_ = 0;
};

class Canvas : public QWidget {
    Q_OBJECT
  public:
    explicit Canvas(const Form1& form, QWidget* parent = nullptr);
    ~Canvas() override;

    // Reads the model again and repaints what changed, on the event loop's next
    // turn.
    void refresh();
    // Decodes, while the loop is idle, what the rules may show on a tick: the
    // label faces, the sprites and the chosen stage's skies; with helpPages, the
    // help pages too (a menu is opening).
    void prepareSoon(bool helpPages);

    QPushButton* exitButton() const { return exit_; }

  signals:
    void exitClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  public:
    // One thing to paint, read from the model; two equal items paint the same.
    struct Item {
        enum class Kind : uint8_t { Picture, Text, Rect, Circle, ClockFrame };
        Kind kind;
        int slot;    // place in the stack, bottom first
        QRect rect;  // where it paints
        QRect dirty; // everything it may touch (italic overhangs included)
        std::string picture;
        QString text;
        const LabelLook* look = nullptr;
        Colour colour = 0;
        double advance = 0;  // of the text
        double inkRight = 0; // where the text's ink ends, from the pen position
        bool operator==(const Item&) const = default;
    };

  private:
    std::vector<Item> build() const;
    void addLabel(std::vector<Item>& out, int slot, const LabelLook& look) const;
    // region: the parts of the canvas to paint.
    void paintItem(class QPainter& p, const Item& item, const QRegion& region);
    // Builds the scene from the model and asks for a repaint of what differs.
    void readScene();
    void prepare();

    const Form1& form_;
    QPushButton* exit_;
    std::string exitCaption_; // the caption the button shows
    std::vector<Item> items_;
    // The font of each label look, made when the look first shows: the faces of
    // the goal texts need not load before the first frame.
    struct LookFont {
        QFont font;
        double ascent = 0;
    };
    const LookFont& fontOf(size_t look) const;
    mutable std::vector<std::optional<LookFont>> fonts_;
    // The last text measured for each label look: captions rarely change.
    struct Measured {
        std::string caption;
        QString text;
        double advance = 0;
        QRectF bounds; // from the pen position on the baseline
    };
    const Measured& measure(size_t look, const std::string& caption) const;
    mutable std::vector<Measured> measured_;
    QFont frameFont_;
    mutable PictureCache pictures_; // filled as pictures are first shown
    bool stale_ = false;            // the model has changed since the scene was read
    // What has been decoded ahead of time.
    bool prepared_ = false; // the faces and the sprites
    PictureRef preparedStage_{};
    bool prepareHelp_ = false;
    bool prepareQueued_ = false;
    // The screen's device pixels per logical pixel, read again when the window
    // changes screens.
    qreal dpr() const;
    void forgetScreen() { dpr_.reset(); }
    mutable std::optional<qreal> dpr_;
};

} // namespace mofuron::ui
