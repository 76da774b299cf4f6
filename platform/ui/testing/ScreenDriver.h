// Drives the application's screens in tests, headless (QT_QPA_PLATFORM=
// offscreen): taps buttons and table rows by their title, reads the texts on
// screen, the shown alert (title, message, buttons in order with their
// styles) and the progress overlay, types into the search field, swipes a
// row open and taps its utility buttons, moves the injected clock and lets
// the main queue and Qt's event loop run what fell due, and saves what the
// window shows as a PNG for reviewers.
//
// The driver puts Qt's own animations on the process's clock
// (ClockAnimationDriver: they move as the injected clock does, each pump
// brings them up to it) and keeps the text cursor from blinking, so that the
// same steps always show and save the same picture.
//
// Taps and typing are real input events sent to the widget under the point,
// so whatever covers a button (an alert, an overlay) takes the tap instead,
// and input that the application ignores (InteractionBlocker) goes nowhere.
//
// Every table's item models that a pump finds are watched by Qt's model
// tester in its fatal mode, so each screen test checks its lists' models.
//
// The driver borrows the window; both live on the Qt main thread.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QSize>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/TableIndexPath.h"

class ManualClock;
class ProgressOverlay;
class SearchBar;
class TableView;

class ScreenDriver {
  public:
    // `clock` (may be nullptr) is the clock the test installed; `pngFolder`
    // receives the saved PNGs (made when missing).
    ScreenDriver(QWidget* window, ManualClock* clock, std::string pngFolder);

    // Runs Qt's pending events and the main queue's due tasks until both are quiet.
    void pump();
    // True when nothing is left to run: the background queue is idle and no
    // main-queue task is due (timers waiting on the clock do not count).
    static bool nothingLeftToRun();
    // Pumps until `done` (when given) holds with nothing left to run;
    // `betweenTurns` (when given) runs after each turn that has not settled,
    // for a test that moves its clock on while a task sleeps on it. False
    // after `timeout` of real time.
    bool settle(const std::function<bool()>& done = {}, const std::function<void()>& betweenTurns = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs one turn of the main queue (what is queued now and the timers due), nothing more.
    void runMainQueueOnce();
    // Advances the clock by the time, then pump()s.
    void advanceSeconds(double seconds);

    // The visible button whose text (or accessible name) is the title; nullptr if none.
    QAbstractButton* findButton(const QString& title) const;
    // Taps it and pump()s; false when no such button shows or the tap did
    // not reach it (covered, or input ignored).
    bool tap(const QString& title);
    // Taps the button (as tap() does); false when it is nullptr or the tap did not reach it.
    bool tapButton(QAbstractButton* button);
    // Taps the window at a point (window coordinates) and pump()s.
    void tapAt(const QPoint& windowPoint);
    // Every text on screen (visible labels and buttons, then the visible rows
    // of shown tables), in widget-tree order.
    QStringList visibleTexts() const;
    bool showsText(const QString& text) const;

    // The alert shown over the window, or nullptr, and its parts.
    AlertController* shownAlert() const;
    QString alertTitle() const;
    QString alertMessage() const;
    std::vector<std::pair<QString, AlertActionStyle>> alertButtons() const;
    // Taps the shown alert's button with that title; false when there is none.
    bool pressAlertButton(const QString& title);

    // The progress overlay shown (the topmost), or nullptr, and its label.
    ProgressOverlay* shownOverlay() const;
    QString overlayText() const;

    // Types the text into the visible search field as key presses (replacing
    // what it holds when `replace`), then pump()s; false when none shows.
    bool typeIntoSearchField(const QString& text, bool replace = true);
    SearchBar* shownSearchBar() const;

    // The last visible table, its rows' texts, and rows found by a text.
    TableView* shownTable() const;
    // The texts of each visible row, top first.
    std::vector<QStringList> visibleRowTexts() const;
    // Whether the shown table offers to scroll: its vertical scroll bar is
    // visible or has a range (false without a table).
    bool shownTableScrolls() const;
    // Every section and row of a table as its data source gives them, shown
    // or not: "## <header title>" for each section, then each row's texts
    // joined by "|".
    static std::vector<std::string> describeTable(TableView* table);
    // The first row (visible rows first, then all) that shows the text.
    IndexPath findRow(const QString& text) const;
    // Scrolls the row into view and taps its middle; false when no row shows the text.
    bool tapRow(const QString& text);
    // Taps the middle of the child widget named `objectName` in the row.
    bool tapInRow(const QString& rowText, const QString& objectName);
    // Drags the row from its right part 120 points to the left.
    bool swipeRowLeft(const QString& rowText);
    // Taps the open row's utility button with the title.
    bool tapUtilityButton(const QString& title);
    // Taps the section index's title.
    bool tapSectionIndex(const QString& title);

    // Presses and releases a key as the keyboard does: to the widget with
    // the focus (the window when none has it), window shortcuts first; then
    // pump()s.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The widget that has the keyboard focus in the window, or nullptr.
    QWidget* focusWidget() const;

    // What outlives the screens once every window is closed: each top-level
    // widget still alive and the number of table cells still alive, one line
    // each; empty when nothing leaked.
    static QStringList leftovers();

    // Saves the window as "<pngFolder>/<name>.png"; gives the path ("" on
    // failure). In a PNG pass, into the pass's folder instead (see below).
    std::string savePng(const std::string& name) const;

    // ---- The PNG passes ----
    // The screen test programs run once more per window size and theme
    // (scripts/png-pass.sh) so that each checked state is saved at another
    // size and in the other theme without switching either between a test's
    // steps, where a switch would reload lists and move what later steps see.
    // A pass is set by TABULON_SHOT_DIR (the root of the sets), with
    // TABULON_SHOT_SIZE ("1280x800"; unset: the tests' own window sizes) and
    // TABULON_SHOT_THEME ("light" or "night", the theme the fixture starts
    // in). During a pass every window a driver is given takes that size
    // before the test's first step, and savePng() writes
    // "<root>/<size>-<theme>/<set>/<state>.png": <size> is "default" or
    // "1280x800", <theme> the pass's theme, <set> the last part of the
    // driver's PNG folder and <state> the name less a "_light" or "_night"
    // ending, so one state has one file name in every folder. A state drawn
    // in the other theme (after the test switched) is not saved by this pass:
    // it gives the path the other theme's pass saves it under.
    struct ShotPass {
        bool active = false;
        QSize size;  // invalid: the tests' own
        std::string theme = "light";
        std::string root;
        std::string sizeName() const;
    };
    static const ShotPass& shotPass();
    // Tells the theme the screens are drawn in now ("light" or "night");
    // the fixture of the themed screens installs it (default: the pass's).
    static void setThemeName(std::function<std::string()> current);

  private:
    // Measures the window's picture for contrast (DrawnContrast.h) and
    // reports each text or control below its minimum, naming the state.
    void reportContrast(const std::string& state, const QImage& shot) const;
    // Sends a press and a release at the point of `widget` (its coordinates)
    // to whatever widget lies there.
    void clickWidgetAt(QWidget* widget, const QPoint& local);
    void dragWidget(QWidget* widget, const QPoint& from, const QPoint& to);
    QWidget* window_;
    ManualClock* clock_;
    std::string pngFolder_;
};
