// The start-up benchmark's yardstick: a plain Qt 6 Widgets program that shows
// an empty window of the application's default size and, once the first
// pass of its event loop has painted it, prints the line the start-up
// benchmark waits for and quits. Linked with Qt's Widgets only, on the C
// library's heap.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    // As the application's first window: its default size, within the
    // screen's free area when that is smaller.
    QSize size(960, 720);
    if (const QScreen* screen = window.screen(); screen != nullptr && !screen->availableGeometry().isEmpty())
        size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size);
    window.show();
    QTimer::singleShot(0, &app, [] {
        QApplication::processEvents();
        timespec process{}, thread{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        std::printf("empty: window shown pid=%d cpu=%.1f main_cpu=%.1f\n", static_cast<int>(::getpid()),
                    process.tv_sec * 1e3 + process.tv_nsec / 1e6, thread.tv_sec * 1e3 + thread.tv_nsec / 1e6);
        std::fflush(stdout);
        QApplication::quit();
    });
    return app.exec();
}
