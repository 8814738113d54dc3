// The window's tests run on the offscreen platform at scale 1 unless told otherwise.
#include "view/fonts.h"
#include "view/menus.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    mofuron::ui::UseGameFonts(app);
    mofuron::ui::UseGameStyle(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
