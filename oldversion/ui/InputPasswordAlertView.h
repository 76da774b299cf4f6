// The prompt for the password of an encrypted zip archive: a title, a
// message, a hidden-text field (placeholder "password") and the buttons
// "Cancel" and "Enter", over the window. The creator learns the outcome
// only through three callbacks:
//
//   onCheckPassword(text) -> bool   whether the typed text is accepted
//   onCorrectPassword()             after an accepted text, the prompt gone
//   onDismissalWithoutPassword()    the user gave up
//
// "Enter", or Return in the field, checks the text: accepted, the prompt
// closes and onCorrectPassword runs once; refused, the field is emptied and
// the card shakes (20 points left, right, left, then home, one step each
// 0.1 s on the clock), and the prompt stays. "Cancel", or
// Escape, closes it and runs onDismissalWithoutPassword. Each callback runs
// at most once per prompt, whatever is pressed after the prompt has closed.
// Tab goes from the field to the buttons; the one with the keyboard is
// drawn flat inside a ring in Link, as the alerts' buttons are.
//
// The prompt belongs to the window while shown and deletes itself once
// dismissed; its creator lets go of it right after show(). Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class InputPasswordAlertView : public QWidget {
  public:
    // The dismissal indices: the accepted password, and giving up.
    static constexpr int kIndexCorrect = 10;
    static constexpr int kIndexCancel = 0;
    static constexpr double kShakeStepSeconds = 0.1;
    static constexpr int kShakeOffset = 20;

    InputPasswordAlertView(const QString& title, const QString& message);
    ~InputPasswordAlertView() override;

    std::function<bool(const QString&)> onCheckPassword;
    std::function<void()> onCorrectPassword;
    std::function<void()> onDismissalWithoutPassword;

    // Shows the prompt over the window of `over`; the field takes the keyboard.
    void show(QWidget* over);
    bool enteredTextIsCorrect() const;
    // Empties the field and shakes the card.
    void animateIncorrectPassword();
    // kIndexCorrect closes and runs onCorrectPassword; kIndexCancel closes
    // and runs onDismissalWithoutPassword; any other index does nothing to
    // the prompt. Either way the prompt is no longer kept for its creator.
    void dismissWithClickedButtonIndex(int index, bool animated);

    QLineEdit* passwordField() const { return field_; }
    QWidget* card() const { return card_; }
    // The card's place when it is not shaking.
    QPoint restingPosition() const { return resting_; }
    const QString& title() const { return title_; }
    const QString& message() const { return message_; }

    // The prompt shown over the window, or nullptr.
    static InputPasswordAlertView* shownIn(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void enter();
    void close(int index);
    void place();
    QString title_;
    QString message_;
    QWidget* card_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPoint resting_;
    bool closed_ = false;
    int shakeGeneration_ = 0;
};
