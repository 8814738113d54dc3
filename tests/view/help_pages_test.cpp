// The help pages against the window: nothing of a page hides under the EXIT button
// that stands over every page.
#include "view/canvas.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <gtest/gtest.h>

#include "art/draw/help.h"

namespace {

using namespace mofuron;

TEST(HelpPages, NothingLiesUnderTheExitButton) {
    const Form1 design;
    const ui::Canvas canvas(design);
    const QRectF button = canvas.exitButton()->geometry();
    ASSERT_FALSE(button.isEmpty());
    for (int n = 1; n <= art::kHelpPages; ++n) {
        const art::HelpPage page = art::LayOutHelpPage(n);
        for (const art::TextRun& run : page.texts) {
            const QRectF ink =
                QFontMetricsF(art::HelpFont(run.style)).boundingRect(run.box, run.align, run.text);
            EXPECT_FALSE(ink.intersects(button)) << "page " << n << ": " << run.text.toStdString();
        }
        for (const art::Keycap& key : page.keys)
            EXPECT_FALSE(key.box.intersects(button)) << "page " << n;
        for (const art::Drawing& drawing : page.drawings)
            EXPECT_FALSE(drawing.box.intersects(button)) << "page " << n;
    }
}

} // namespace
