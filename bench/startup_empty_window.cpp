// The start-up benchmark's yardstick: a plain Qt 6 Widgets program that shows
// an empty window of the application's default size and, once the first
// pass of its event loop has painted it, prints the line the start-up
// benchmark waits for and quits. Linked with Qt's Widgets only, on the C
// library's heap.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 720);
    window.show();
    QTimer::singleShot(0, &app, [] {
        QApplication::processEvents();
        std::printf("empty: window shown pid=%d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        QApplication::quit();
    });
    return app.exec();
}
