// One QApplication on Qt's offscreen platform for programs that are not
// GoogleTest tests (the interface's benchmarks): made on first use, kept for
// the whole process. Main thread only.
#pragma once

class QWidget;

class OffscreenApplication {
  public:
    // Makes the application unless one exists (QT_QPA_PLATFORM is set to
    // "offscreen" unless it says otherwise).
    static void ensure();
    // Runs Qt's pending events once.
    static void processEvents();
    // Paints the window whole into an image: every widget drawn again.
    static void paint(QWidget& window);
    // Paints what changed since the last paint, as the screen's next frame
    // does: the regions widgets asked to update, nothing else.
    static void paintChanges();
};
