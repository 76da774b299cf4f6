// The old version's password dialogue for exported zip files, in steps:
//
//   mode 1 (set):    "Enter a password", "Re-enter your password"
//   mode 2 (change): "Enter old password" (checked against oldPassword),
//                    "Enter new password", "Re-enter new password"
//
// Next (or Return in the field) takes the field's text trimmed of blanks; a
// blank entry is refused by both, so no empty password is ever set. A
// mismatch says "Password did not match. Try again" and goes back to the
// first entry of the new password; a wrong old password says "Wrong old
// password. Try again". The confirmed password goes to the delegate, then
// the screen returns; Cancel tells the delegate nothing. The field hides
// what is typed. Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <QString>

#include "oldversion/ui/BaseViewController.h"
#include "platform/ui/WeakDelegate.h"

class QLabel;
class QLineEdit;

class PasswordDelegate {
  public:
    virtual ~PasswordDelegate() = default;
    virtual void typedNewPassword(const QString& password) = 0;
};

class PasswordViewController : public BaseViewController {
  public:
    enum Mode { kSetPassword = 1, kChangePassword = 2 };

    explicit PasswordViewController(int passwordTypeMode);

    int passwordTypeMode() const { return passwordTypeMode_; }
    int step() const { return step_; }
    void setOldPassword(const QString& password) { oldPassword_ = password; }
    const QString& oldPassword() const { return oldPassword_; }
    const QString& password1() const { return password1_; }
    // Held weakly when it is a screen.
    void setDelegate(PasswordDelegate* delegate) { delegate_.set(delegate); }

    void nextAction();
    void cancelAction();
    void doneAction();
    // Sets the prompt for the mode and step.
    void viewReload();

    QLabel* passwordLabel() const { return passwordLabel_; }
    QLineEdit* passwordTextField() const { return passwordTextField_; }
    QLabel* errorLabel() const { return errorLabel_; }

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // The error's red is set again.
    void themeDidChanged() override;

  private:
    // The error line in the theme's red.
    void styleErrorLabel();
    void setRightButton(const char* key);
    // Ends a step: the entry emptied, the prompt redrawn.
    void endStep();
    int passwordTypeMode_;
    int step_ = 0;
    QString oldPassword_;
    QString password1_;
    WeakDelegate<PasswordDelegate> delegate_;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* passwordTextField_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};
