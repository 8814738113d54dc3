// The window against the model: geometry, the menu tree, clicks, and what the
// canvas paints where a fault would show.
#include "app/assemblies.h"
#include "frame/frame.h"
#include "input/bridge.h"
#include "realtime/driver.h"
#include "view/canvas.h"
#include "view/fonts.h"
#include "view/menus.h"
#include "view/window.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "art/art.h"

using namespace mofuron;
using namespace mofuron::ui;

namespace {

struct WindowTest : ::testing::Test {
    Form1 f;
    GameDriver driver{f};
    std::unique_ptr<GameWindow> w;

    void SetUp() override {
        driver.start();
        w = std::make_unique<GameWindow>(f, [this](ItemId id) { return driver.click(id); });
        ShowDriven(*w, driver);
        w->show();
    }
    // The model was changed by hand, as a handler would.
    void Redraw() { w->refresh(); }
    QImage Frame() { return w->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QAction* Action(ItemId id) { return w->menus()->action(id); }
};

QImage Crop(const QImage& img, QRect r) {
    return img.copy(r);
}

bool HasColourNear(const QImage& img, QRect r, QColor want, int tolerance) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance &&
                std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

// Every action of the bar shows its item as the model holds it, in the tree's order.
void ExpectMenusMatchModel(MenuBinder& menus, QMenuBar& bar, const Form1& f) {
    std::vector<QList<QAction*>> shown(Menus().size());
    for (const MenuEntry& e : Menus()) {
        SCOPED_TRACE(e.name);
        QList<QAction*> siblings = e.parent ? menus.menu(*e.parent)->actions() : bar.actions();
        // The entry's place among its siblings follows the table.
        size_t before = 0;
        for (size_t k = 0; k < size_t(e.id); ++k)
            before += Menus()[k].parent == e.parent;
        ASSERT_LT(qsizetype(before), siblings.size());
        QAction* a = siblings[qsizetype(before)];
        if (e.separator) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        const MenuItem& item = f.*e.item;
        EXPECT_EQ(a, menus.action(e.id));
        EXPECT_EQ(a->text().toStdString(), item.Caption);
        EXPECT_EQ(a->isEnabled(), item.Enabled == True);
        EXPECT_EQ(a->isChecked(), item.Checked == True);
        EXPECT_EQ(a->actionGroup(), nullptr); // check marks, never radio bullets
    }
}

} // namespace

TEST_F(WindowTest, FixedClientAreaBelowTheMenuBar) {
    const int menuHeight = w->menuBar()->height();
    EXPECT_GT(menuHeight, 0);
    EXPECT_FALSE(w->menuBar()->isNativeMenuBar());
    EXPECT_EQ(w->client()->geometry(), QRect(0, menuHeight, 352, 358));
    EXPECT_EQ(w->size(), QSize(352, menuHeight + 358));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->canvas()->geometry(), QRect(0, 0, 352, 333));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("モフロン！"));
    // The icon comes once the first frame is painted.
    for (int i = 0; i < 50 && w->windowIcon().isNull(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w->windowIcon().isNull());

    // The status bar's two inset panels, with the model's texts.
    const QLabel* p1 = w->statusPanel(1);
    const QLabel* p2 = w->statusPanel(2);
    EXPECT_EQ(p1->mapTo(w->client(), QPoint(0, 0)).y(), 333 + p1->y());
    EXPECT_EQ(p1->parentWidget()->geometry(), QRect(0, 333, 352, 25));
    EXPECT_EQ(p1->width(), 253);
    EXPECT_EQ(p2->width(), 96);
    EXPECT_LE(p1->geometry().right(), p2->geometry().left());
    EXPECT_LE(p2->geometry().right(), 351);
    EXPECT_EQ(p1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(p1->text().toStdString(), f.StatusBar1.Panel1);
    EXPECT_EQ(p2->text().toStdString(), f.StatusBar1.Panel2);

    ASSERT_TRUE(driver.click(ItemId::Cold_No));
    EXPECT_EQ(p2->text().toStdString(), f.StatusBar1.Panel2);
    EXPECT_EQ(f.StatusBar1.Panel2, "ｺｰﾙﾄﾞ - なし");

    // A maximise offered by a decoration is undone.
    w->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    EXPECT_FALSE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->client()->size(), QSize(352, 358));
}

TEST_F(WindowTest, CentredAtStart) {
    w->centreOnScreen();
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(std::abs(w->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(w->frameGeometry().center().y() - screen.center().y()), 1);
}

TEST_F(WindowTest, QuitItemAndClosingTheWindowEndTheProgram) {
    // Each from a running event loop, which must end with status 0.
    const std::function<void()> ways[] = {
        [&] { Action(ItemId::閉じる)->trigger(); },
        [&] { w->close(); },
    };
    for (const auto& way : ways) {
        w->show();
        QTimer::singleShot(0, w.get(), way);
        QTimer::singleShot(5000, w.get(), [] { QApplication::exit(7); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_TRUE(f.Ended);
}

TEST_F(WindowTest, MenuTreeFollowsTheModel) {
    QMenuBar& bar = *w->menuBar();
    MenuBinder& menus = *w->menus();
    {
        SCOPED_TRACE("title screen");
        ExpectMenusMatchModel(menus, bar, f);
    }
    // A mode click from the menu: items disabled, the quit item renamed.
    Action(ItemId::二人用)->trigger();
    EXPECT_EQ(f.閉じる.Caption, "ﾀｲﾄﾙに戻る");
    {
        SCOPED_TRACE("match");
        ExpectMenusMatchModel(menus, bar, f);
    }
    Action(ItemId::閉じる)->trigger();
    // A help page, then EXIT through the button.
    Action(ItemId::ルール2)->trigger();
    EXPECT_EQ(f.説明.Visible, True);
    {
        SCOPED_TRACE("help page");
        ExpectMenusMatchModel(menus, bar, f);
    }
    QPushButton* exit = w->canvas()->exitButton();
    EXPECT_TRUE(exit->isVisible());
    EXPECT_TRUE(exit->isEnabled());
    EXPECT_EQ(exit->geometry(), QRect(190, 5, 41, 25));
    exit->click();
    EXPECT_EQ(f.説明.Visible, False);
    EXPECT_FALSE(exit->isVisible());
    {
        SCOPED_TRACE("page closed");
        ExpectMenusMatchModel(menus, bar, f);
    }
}

TEST_F(WindowTest, QtNeverTogglesACheckMarkAndRefusedClicksChangeNothing) {
    // Clicking the marked item keeps its mark: the model says so.
    Action(ItemId::Two)->trigger();
    EXPECT_TRUE(Action(ItemId::Two)->isChecked());
    EXPECT_EQ(f.Two.Checked, True);

    Action(ItemId::一人用)->trigger();
    ASSERT_EQ(f.Player名_2P.Caption, "COM");
    const int32_t minutes = f.Match_min;
    // Disabled itself, or inside a disabled menu: neither reaches a handler.
    for (ItemId id : {ItemId::二人用, ItemId::One, ItemId::Two, ItemId::Evening, ItemId::ルール1}) {
        SCOPED_TRACE(Menus()[size_t(id)].name);
        Action(id)->trigger();
        EXPECT_FALSE(driver.click(id));
        EXPECT_EQ(f.Player名_2P.Caption, "COM");
        EXPECT_EQ(f.Match_min, minutes);
        EXPECT_EQ(f.Two.Checked, True);
        EXPECT_EQ(Action(id)->isChecked(), MenuOf(f, id).Checked == True);
        EXPECT_EQ(f.説明.Visible, False);
    }
    EXPECT_FALSE(w->menus()->menu(ItemId::オプション1)->menuAction()->isEnabled());
}

TEST_F(WindowTest, PanelClockFrameAndCharactersPaintWhereTheyBelong) {
    const QImage title = Frame();
    // The score panel's fill and border, the clock's black frame.
    EXPECT_EQ(title.pixelColor(340, 130), QColor(0, 128, 128));
    EXPECT_EQ(title.pixelColor(232, 130), w->palette().color(QPalette::WindowText));
    EXPECT_EQ(title.pixelColor(247, 182), QColor(Qt::black));
    EXPECT_EQ(title.pixelColor(338, 160), QColor(Qt::black));
    // The field: the stage picture, not the window's grey.
    EXPECT_NE(title.pixelColor(116, 305), QColor(192, 192, 192));
    // The title's blue-violet face.
    EXPECT_TRUE(HasColourNear(title, QRect(10, 72, 210, 48), QColor(128, 128, 255), 0));

    ASSERT_TRUE(driver.click(ItemId::二人用));
    const QImage match = Frame();
    // Player 1 stands at 104, 293 with its light-blue hood; the title has gone.
    const QRect p1(104, 293, 24, 24);
    EXPECT_NE(Crop(match, p1), Crop(title, p1));
    EXPECT_TRUE(HasColourNear(match, p1, QColor(128, 192, 255), 24));
    EXPECT_FALSE(HasColourNear(match, QRect(10, 72, 210, 48), QColor(128, 128, 255), 0));
    // Its serve marker.
    EXPECT_EQ(match.pixelColor(246, 262), QColor(255, 192, 128));
}

// The stage picture is drawn piece by piece; every row of it lands where it belongs.
TEST_F(WindowTest, TheWholeStagePictureLinesUpRowByRow) {
    ASSERT_TRUE(driver.click(ItemId::二人用));
    const QImage match = Frame();
    const QImage sky = mofuron::art::Picture("BackList:1", 1).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sky.size(), QSize(232, 333));
    for (int y = 0; y < sky.height(); ++y) {
        // The players and the ball cover parts of some rows, never most of one.
        int same = 0;
        for (int x = 0; x < sky.width(); ++x)
            same += match.pixel(x, y) == sky.pixel(x, y);
        EXPECT_GT(same, sky.width() / 2) << "row " << y;
    }
}

// The live combo count leans in italics toward "COMBO" beside it: at least one
// clear pixel between the ink of any count and the ink of the word, on both sides.
TEST_F(WindowTest, ComboCountKeepsClearOfTheWordCombo) {
    struct Side {
        Label& count;
        Label& word;
    };
    const Side sides[] = {{f.C_Count(1), f.Label1(1)}, {f.C_Count(2), f.Label1(2)}};
    for (const Side& side : sides) {
        auto ink = [&](bool countShown, bool wordShown) {
            side.count.Visible = B(countShown);
            side.word.Visible = B(wordShown);
            Redraw();
            return Frame();
        };
        for (const char* count : {"2", "3", "4", "7", "9", "12", "47"}) {
            side.count.Caption = count;
            const QImage none = ink(false, false);
            const QImage digit = ink(true, false);
            const QImage word = ink(false, true);
            std::vector<QPoint> digitInk, wordInk;
            for (int y = 0; y < none.height(); ++y)
                for (int x = 232; x < none.width(); ++x) {
                    if (digit.pixel(x, y) != none.pixel(x, y))
                        digitInk.push_back({x, y});
                    if (word.pixel(x, y) != none.pixel(x, y))
                        wordInk.push_back({x, y});
                }
            ASSERT_FALSE(digitInk.empty());
            ASSERT_FALSE(wordInk.empty());
            int closest = 1000;
            for (const QPoint& a : digitInk)
                for (const QPoint& b : wordInk)
                    closest = std::min(closest,
                                       std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
            EXPECT_GE(closest, 2) << count << " beside " << side.word.Caption;
        }
        side.count.Visible = False;
        side.word.Visible = False;
    }
}

// With no menu open every key reaches the game: closing a menu with Esc or a lone
// Alt leaves the keyboard with the game, never on the menu bar.
TEST_F(WindowTest, NoKeyboardFocusStaysOnTheMenuBar) {
    InputBridge bridge(w.get(), DriverKeys(driver), f,
                       [this](ItemId id) { return driver.click(id); });
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QMenuBar* bar = w->menuBar();
    QMenu* mode = w->menus()->menu(ItemId::モード選択);
    QWindow* keys = w->windowHandle();
    const auto openModeMenu = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(mode->menuAction()).center());
        return QTest::qWaitFor([&] { return QApplication::activePopupWidget() == mode; });
    };
    const auto noMenuOpen = [] {
        return QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; });
    };
    // 1P VS COM with the mouse.
    ASSERT_TRUE(openModeMenu());
    QTest::mouseClick(mode, Qt::LeftButton, {},
                      mode->actionGeometry(Action(ItemId::一人用)).center());
    ASSERT_TRUE(noMenuOpen());
    ASSERT_EQ(f.Player名_2P.Caption, "COM");

    // The menu opened again and closed with Esc.
    ASSERT_TRUE(openModeMenu());
    QTest::keyClick(keys, Qt::Key_Escape);
    ASSERT_TRUE(noMenuOpen());
    // The desktop gives the window back its activation.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_FALSE(bar->hasFocus());
    EXPECT_EQ(bar->activeAction(), nullptr);
    // Space serves, and opens nothing.
    QTest::keyClick(keys, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(f.Timer_P.Enabled(), True);

    // A lone Alt, then Return: still in the match, no menu open.
    QTest::keyClick(keys, Qt::Key_Alt);
    QApplication::processEvents();
    EXPECT_FALSE(bar->hasFocus());
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClick(keys, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(f.閉じる.Caption, "ﾀｲﾄﾙに戻る");
    // The player's keys still play.
    QTest::keyPress(keys, Qt::Key_Left);
    EXPECT_EQ(f.Timer_1P_L.Enabled(), True);
    QTest::keyRelease(keys, Qt::Key_Left);
    EXPECT_EQ(f.Timer_1P_L.Enabled(), False);
}

// Counts a widget's paints and notes when the last one came.
struct PaintCounter : QObject {
    QElapsedTimer clock;
    int paints = 0;
    qint64 lastMs = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastMs = clock.elapsed();
        }
        return false;
    }
};

// Runs the event loop for ms milliseconds or until done says so.
void RunUntil(
    int ms, const std::function<bool()>& done = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done()) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
}

// Every change is painted on the event loop's next turn, none held back for
// another or lost; a batch that changes nothing on screen paints nothing.
TEST_F(WindowTest, EveryChangeIsPaintedOnTheLoopsNextTurn) {
    RunUntil(100);
    PaintCounter counter;
    counter.clock.start();
    w->canvas()->installEventFilter(&counter);
    int expected = 0;
    for (const char* caption : {"1", "2", "3"}) {
        f.Score_1P.Caption = caption;
        Redraw();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(counter.paints, ++expected) << caption;
    }
    f.Score_1P.Caption = "4";
    Redraw();
    f.Score_2P.Caption = "5";
    Redraw();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.paints, ++expected) << "two changes before one turn, one paint";
    Redraw();
    RunUntil(50);
    EXPECT_EQ(counter.paints, expected) << "nothing changed";
    w->canvas()->removeEventFilter(&counter);
}

TEST_F(WindowTest, HelpPageCoversTheBall) {
    ASSERT_TRUE(driver.click(ItemId::ルール1));
    const QRect ball(40, 200, 16, 16);
    auto paint = [&](bool ballShown) {
        f.Mofuron.Move(float(ball.left()), float(ball.top()));
        f.Mofuron.Visible = B(ballShown);
        Redraw();
        return Crop(Frame(), ball);
    };
    EXPECT_EQ(paint(true), paint(false));
    ASSERT_TRUE(driver.click(ItemId::説明終了));
    EXPECT_NE(paint(true), paint(false));
}

TEST_F(WindowTest, ClockFaceReadsMinutesColonAndTwoDigitSeconds) {
    // In the window: the fixed tens digit from x 303 to 317, the seconds from 317.
    const QRect tens(242 + 61, 144 + 16, 14, 27);
    auto clock = [&](const char* minutes, const char* seconds, bool tensShown, bool secsShown) {
        f.残り時間_分.Caption = minutes;
        f.残り時間_秒.Caption = seconds;
        f.残り時間_十秒.Visible = B(tensShown);
        f.残り時間_秒.Visible = B(secsShown);
        Redraw();
        return Crop(Frame(), tens);
    };
    // 0:07: the fixed 0 shows, whole, and the 7 stays off it.
    const QImage shown = clock("0", "7", true, true);
    EXPECT_NE(shown, clock("0", "7", false, true));
    EXPECT_EQ(shown, clock("0", "7", true, false));
    // 1:42: the seconds grow left over the fixed 0 and hide it.
    const QImage grown = clock("1", "42", true, true);
    EXPECT_EQ(grown, clock("1", "42", false, true));
    EXPECT_TRUE(HasColourNear(grown, grown.rect(), QColor(224, 224, 224), 40));
}

TEST(Pictures, TwiceSizePicturesWhereThePixelRatioHasRoomAndSpritesDrawnAtTheirSize) {
    struct Case {
        const char* name;
        QSize size; // empty: its own
        qreal dpr;
        QSize device;
        int scale; // of the picture drawn unchanged; 0: stretched
        int shown; // the size that picture was drawn at; 0: its own
    };
    const Case cases[] = {
        {"BackList:1", {}, 1, {232, 333}, 1, 0},
        {"BackList:1", {}, 2, {464, 666}, 2, 0},
        {"HelpList:2", {}, 3, {696, 999}, 0, 0},
        {"Mofuron", {16, 16}, 1, {16, 16}, 1, 16},
        {"WindyList:1", {24, 24}, 2, {48, 48}, 2, 24},
        {"WindyList:5", {48, 48}, 1, {48, 48}, 1, 48},
        {"Bresh_2P", {16, 16}, 2, {32, 32}, 2, 16},
    };
    PictureCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap pm = cache.get(c.name, c.size, c.dpr);
        EXPECT_EQ(pm.size(), c.device);
        EXPECT_EQ(pm.devicePixelRatio(), c.dpr);
        if (c.scale) {
            const QImage art = mofuron::art::Picture(c.name, c.scale, c.shown);
            ASSERT_FALSE(art.isNull());
            EXPECT_EQ(pm.toImage().convertToFormat(art.format()), art);
        }
        EXPECT_EQ(cache.naturalSize(c.name, c.dpr), QSize(mofuron::art::Picture(c.name, 1).size()));
    }
    EXPECT_TRUE(cache.get("none", {}, 1).isNull());
}

// Every sprite at its own size finds its pictures drawn at that size, at 1x and
// 2x: the cache hands them over pixel for pixel, never scaled.
TEST(Pictures, EverySpriteIsDrawnAtItsOwnSize) {
    const Form1 design;
    struct Case {
        const Sprite& sprite;
        std::vector<std::string> pictures;
    };
    const Case cases[] = {
        {design.Mofuron, {"Mofuron"}},
        {design.Bresh_1P, {"Bresh_1P"}},
        {design.Bresh_2P, {"Bresh_2P"}},
        {design.Windy_1P, {"WindyList:1", "WindyList:2", "WindyList:3", "WindyList:4"}},
        {design.Windy_2P, {"WindyList:1", "WindyList:2", "WindyList:3", "WindyList:4"}},
        {design.紙ふぶき, {"WindyList:5", "WindyList:6"}},
    };
    PictureCache cache;
    for (const Case& c : cases)
        for (const std::string& name : c.pictures)
            for (const int scale : {1, 2}) {
                const int size = static_cast<int>(c.sprite.Width);
                ASSERT_EQ(c.sprite.Height, c.sprite.Width);
                const QImage drawn = mofuron::art::Picture(name, scale, size);
                ASSERT_EQ(drawn.size(), QSize(size, size) * scale) << name << " @" << scale;
                const QPixmap pm = cache.get(name, QSize(size, size), scale);
                EXPECT_EQ(pm.toImage().convertToFormat(drawn.format()), drawn)
                    << name << " @" << scale;
            }
}

TEST(Fonts, EveryFaceHasItsStandInAndEveryCharacterARealGlyph) {
    struct Case {
        std::string_view face;
        const char* family;
    };
    const Case cases[] = {
        {face::MSGothic, "IPAGothic"},       {face::MSPGothic, "IPAPGothic"},
        {face::MSUIGothic, "IPAPGothic"},    {face::ComicSans, "Comic Neue"},
        {face::CenturyGothic, "URW Gothic"}, {face::LucidaConsole, "DejaVu Sans Mono"},
    };
    for (const Case& c : cases) {
        const QFont font = DesignFont(c.face, 12, true, true);
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QLatin1String(c.family)))
            << c.family << " got " << QFontInfo(font).family().toStdString();
        EXPECT_EQ(font.pixelSize(), 16);
    }
    EXPECT_EQ(PixelSize(20.25), 27);
    EXPECT_EQ(PixelSize(9.75), 13);

    // The menus and the status bar, in every caption they can show; the Japanese
    // texts of the field in their faces.
    Form1 design;
    std::vector<std::pair<std::string_view, std::string>> texts;
    for (const MenuEntry& e : Menus())
        texts.emplace_back(face::MSUIGothic, (design.*e.item).Caption);
    for (const char* t : {"ﾀｲﾄﾙに戻る", "ﾓﾌﾛﾝ！の終了", "試合時間 - 3分", "ｺｰﾙﾄﾞ - なし",
                          "引き分け", "YOU WIN", "YOU LOSE", "1P WIN", "2P WIN"})
        texts.emplace_back(face::MSUIGothic, t);
    texts.emplace_back(face::MSGothic, "モフロン!");
    texts.emplace_back(face::MSGothic, "EXIT");
    for (const char* t : {"GOOL!!", "COMBO", "COLD GAME", "GAME SET", "0123456789"})
        texts.emplace_back(face::ComicSans, t);
    texts.emplace_back(face::CenturyGothic, "0123456789");
    texts.emplace_back(face::MSPGothic, "0123456789:TIME COMBO 1P 2P COM ver 1.01");
    for (const auto& [faceName, text] : texts) {
        const QRawFont raw = QRawFont::fromFont(DesignFont(faceName, 12));
        for (const QChar ch : QString::fromStdString(text))
            EXPECT_TRUE(raw.supportsCharacter(ch)) << text << " in " << faceName;
    }
    // The application's own font, used by the menus, is the same gothic.
    EXPECT_TRUE(QFontInfo(QApplication::font("QMenu")).family().startsWith("IPAPGothic"));
}
