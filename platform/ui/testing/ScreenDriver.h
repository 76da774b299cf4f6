// Drives the application's screens in tests, headless (QT_QPA_PLATFORM=
// offscreen): taps buttons by their title, reads the texts on screen, moves
// the injected clock and lets the main queue and Qt's event loop run what
// fell due, and saves what the window shows as a PNG for reviewers.
//
// The driver borrows the window; both live on the Qt main thread.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

class ManualClock;

class ScreenDriver {
  public:
    // `clock` (may be nullptr) is the clock the test installed; `pngFolder`
    // receives the saved PNGs (made when missing).
    ScreenDriver(QWidget* window, ManualClock* clock, std::string pngFolder);

    // Runs Qt's pending events and the main queue's due tasks until both are quiet.
    void pump();
    // Advances the clock by the time, then pump()s.
    void advanceSeconds(double seconds);

    // The visible button whose text (or accessible name) is the title; nullptr if none.
    QAbstractButton* findButton(const QString& title) const;
    // Taps it and pump()s; false when no such button shows.
    bool tap(const QString& title);
    // Every text on screen (visible labels and buttons), in widget-tree order.
    QStringList visibleTexts() const;
    bool showsText(const QString& text) const;

    // Saves the window as "<pngFolder>/<name>.png"; gives the path ("" on failure).
    std::string savePng(const std::string& name) const;

  private:
    QWidget* window_;
    ManualClock* clock_;
    std::string pngFolder_;
};
