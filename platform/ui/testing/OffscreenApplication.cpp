#include "platform/ui/testing/OffscreenApplication.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

void OffscreenApplication::ensure() {
    if (QCoreApplication::instance() != nullptr) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tabulon";
    static char* argv[] = {name, nullptr};
    // Kept for the process: benchmarks run until exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void OffscreenApplication::processEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void OffscreenApplication::paint(QWidget& window) {
    // The paint itself is the work measured; the picture is dropped.
    (void)window.grab();
}

void OffscreenApplication::paintChanges() {
    // The widgets' pending update requests, delivered now: each window
    // repaints its dirty region into its backing store.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
