// The start-up benchmark's yardsticks: a plain Qt 6 Widgets program that shows
// an empty window of the application's default size and, once the first
// pass of its event loop has painted it, prints the line the start-up
// benchmark waits for and quits. Linked with Qt's Widgets only, on the C
// library's heap.
// With "--text" the window shows one line of text as well: the least a
// window with any text costs, since Qt loads the system's font configuration
// and a font for its first text (an empty window needs neither).
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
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
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* line = new QLabel(QStringLiteral("Contact Sources"), &window);
        line->move(16, 16);
    }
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
