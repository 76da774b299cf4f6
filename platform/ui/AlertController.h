// Alerts and action sheets: a title, a message, optional text fields and
// actions that keep the order in which they were added, each in one of three
// styles (default, cancel, destructive).
//
// Showing never runs a nested event loop: show() puts the alert over the
// window of the given widget (a dimmed cover that takes every tap meant for
// what lies below) and returns at once; the caller acts in the actions'
// handlers. Pressing an action, by a tap or by pressAction(), first removes
// the alert from the window and then runs that action's handler (which may
// show the next alert); the alert deletes itself afterwards on the event loop.
// The keyboard's focus goes back to where it was before the alert showed
// (when that control still shows and takes input), else to the top screen's
// first control, before the handler runs: a key pressed after an alert
// closes reaches the screen, and an alert the handler shows takes it next.
//
// Look: an alert with exactly two actions lays them side by side in the order
// added; otherwise they stack in that order. An action sheet sits at the
// bottom of the window with its cancel action apart below the others.
// Colours come from the window's palette: the card is its Window with
// WindowText texts, action titles ButtonText, destructive titles BrightText
// (red), the default action's title bold (the preferred action, else the
// cancel one: the button Return presses as the alert shows); it follows the
// palette when it changes.
//
// Main thread only. The window owns a shown alert; one not shown is owned by
// whoever made it.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

struct AlertAction {
    QString title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void()> handler;  // may be empty
};

class QPushButton;

class AlertController : public QWidget {
  public:
    AlertController(const QString& title, const QString& message, AlertControllerStyle style);
    ~AlertController() override;

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }

    void addAction(const QString& title, AlertActionStyle style, std::function<void()> handler = {});
    const std::vector<AlertAction>& actions() const { return actions_; }
    // Adds a text field (alerts only); `configure` may set its placeholder,
    // text or echo mode.
    void addTextFieldWithConfigurationHandler(const std::function<void(QLineEdit*)>& configure = {});
    std::vector<QLineEdit*> textFields() const;
    // The action whose button holds the focus when the alert shows, so that
    // Return presses it (the cancel action's when none is set). Set before
    // show().
    void setPreferredAction(int index) { preferred_ = index; }

    // Shows the alert over the window that holds `over` (the window itself
    // when `over` is one). Returns at once.
    void show(QWidget* over);
    // Runs the action at `index` as a tap does; false when there is none.
    bool pressAction(int index);

    // The topmost alert shown over the window, or nullptr.
    static AlertController* shownIn(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The keyboard: the focus starts on the preferred action's button, else
    // the cancel action's (the first text field when there is one); arrows and Tab move it between
    // the fields and buttons, Return or Space press the focused button,
    // Return in a field presses the first other action, Escape the cancel one.
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void build();
    void applyLook();
    int cancelIndex() const;
    // Gives the keyboard's focus back as the class comment says.
    void returnFocus();
    // The fields, then the buttons, in the order Tab visits them.
    std::vector<QWidget*> focusChain() const;
    std::vector<QPushButton*> buttons_;  // by action index
    QString title_;
    QString message_;
    AlertControllerStyle style_;
    std::vector<AlertAction> actions_;
    std::vector<QPointer<QLineEdit>> fields_;
    QWidget* card_ = nullptr;
    bool shown_ = false;
    bool pressed_ = false;
    int preferred_ = -1;
    // What had the keyboard's focus when the alert showed.
    QPointer<QWidget> focusBefore_;
};
