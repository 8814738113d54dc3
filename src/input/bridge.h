// Feeds the window's key events to the game through the key translator.
#pragma once

#include "input/keyfeed.h"
#include "input/keymap.h"
#include "input/pads.h"

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

namespace mofuron::ui {

// The translator's view of a Qt key event.
KeyInput KeyInputOf(const QKeyEvent& e);

// Also what the pads of a local game play.
class InputBridge : public QObject, public PadTarget {
  public:
    using Click = std::function<bool(ItemId)>;
    // Watches the window, and the application so that keys reach the game
    // whichever child of the window has the focus. The keys go to sink; form and
    // click are the game's, for the pads.
    InputBridge(QWidget* window, KeyFeed::Sink sink, const Form1& form, Click click);
    ~InputBridge() override;

    // A KeyUp for every key still held. Runs by itself when the window loses the
    // focus or is hidden, or a menu opens; call it where else keys stop reaching
    // the window (without it a character would walk on alone).
    void releaseAllKeys();

    // The road every input takes to the game; pads hold their keys here too.
    KeyFeed& keyFeed() override { return feed_; }
    // Whether keys reach the game now: the window is active and no menu is open.
    bool keysReachGame() const override;
    const Form1& form() const override;
    bool click(ItemId id) override;
    // A network game says here whether its session is being played.
    void setNetworkSession(std::function<bool()> playing) { networkSession_ = std::move(playing); }
    bool networkSession() const override { return networkSession_ && networkSession_(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void feed(const QKeyEvent& e);

    QWidget* window_;
    const Form1& form_;
    Click click_;
    KeyTranslator keys_;
    KeyFeed feed_;
    std::function<bool()> networkSession_;
};

} // namespace mofuron::ui
