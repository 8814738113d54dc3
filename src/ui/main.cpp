// The game window. For now an empty window of the right size.
#include "frame/frame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    mofuron::Form1 form;
    mofuron::Frame frame(form);
    frame.Start(0);
    QWidget w;
    w.setWindowTitle(QStringLiteral("モフロン！"));
    w.setFixedSize(352, 358);
    w.show();
    return app.exec();
}
