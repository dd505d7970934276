// The smallest Qt Widgets program with a window: the yardstick for the
// program's start-up time, memory and idle CPU.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1, 1);
    window.show();
    return app.exec();
}
