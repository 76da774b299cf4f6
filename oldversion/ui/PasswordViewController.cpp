/*
 * Walks the user through entering a password one step at a time. step_ picks the prompt in
 * viewReload and tells nextAction what the current entry means, while password1_ carries the first
 * typing of the new password over to its confirmation. The bar button and Return in the field both
 * lead to nextAction, which either leaves the screen through doneAction or closes the step with
 * endStep. The widgets stay null until viewDidLoad.
 */
#include "oldversion/ui/PasswordViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "oldversion/ui/OldText.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/theme/QXGlobal.h"

namespace {
// The layout's width, centred in a wider screen.
constexpr int kPasswordLayoutWidth = 320;
}  // namespace

PasswordViewController::PasswordViewController(int passwordTypeMode) : passwordTypeMode_(passwordTypeMode) {
    setObjectName("PasswordViewController");
    if (passwordTypeMode_ == kSetPassword) setTitle(OldText("Set Password"));
    if (passwordTypeMode_ == kChangePassword) setTitle(OldText("Change Password"));
    // Any other mode gets no title and no buttons. In such a mode nextAction matches none of its
    // branches and merely empties the field.
    if (passwordTypeMode_ != kSetPassword && passwordTypeMode_ != kChangePassword) return;
    // Escape cancels the password screen.
    setCancelBarButton([this] { cancelAction(); });
    setRightButton("Next");
}

void PasswordViewController::setRightButton(const char* key) {
    if (passwordTypeMode_ != kSetPassword && passwordTypeMode_ != kChangePassword) return;
    // Ctrl+Return presses Next or Done, as it completes every form.
    setDoneBarButton(key, [this] { nextAction(); });
}

void PasswordViewController::styleErrorLabel() {
    // The colour is looked up now and stored in the label's palette, so it does not follow a later
    // theme change by itself; themeDidChanged has to run this again.
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, QXGlobal::color(QXThemeColor::red));
    errorLabel_->setPalette(red);
}

void PasswordViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    // The theme may change before the view has loaded, when there is no label yet.
    if (errorLabel_) styleErrorLabel();
}

void PasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The stretches on both sides of the fixed-width holder share the spare width equally, which
    // keeps the column centred.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 30, 0, 0);
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    passwordLabel_ = new QLabel(this);
    passwordLabel_->setObjectName("passwordLabel");
    passwordLabel_->setWordWrap(true);
    QFont font = passwordLabel_->font();
    font.setPixelSize(17);
    passwordLabel_->setFont(font);
    passwordTextField_ = new QLineEdit(this);
    passwordTextField_->setObjectName("passwordTextField");
    FieldFrameStyle::frame(passwordTextField_);
    // The password never shows as typed.
    passwordTextField_->setEchoMode(QLineEdit::Password);
    passwordTextField_->setFont(font);
    passwordTextField_->setMinimumHeight(34);
    passwordTextField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    passwordLabel_->setBuddy(passwordTextField_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName("errorLabel");
    errorLabel_->setWordWrap(true);
    styleErrorLabel();
    column->addWidget(passwordLabel_);
    column->addWidget(passwordTextField_);
    column->addWidget(errorLabel_);
    column->addStretch(1);
    auto* holder = new QWidget(this);
    // The column was built without a parent widget. Setting it here makes the labels and the field
    // children of the holder, whose width then decides where the labels wrap.
    holder->setLayout(column);
    holder->setFixedWidth(kPasswordLayoutWidth);
    outer->addStretch(1);
    outer->addWidget(holder);
    outer->addStretch(1);
    connect(passwordTextField_, &QLineEdit::returnPressed, this, [this] {
        // Return refuses a blank entry, as Next does.
        if (!passwordTextField_->text().trimmed().isEmpty()) nextAction();
    });
    viewReload();
    errorLabel_->clear();
}

void PasswordViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (passwordTextField_ != nullptr) passwordTextField_->setFocus(Qt::OtherFocusReason);
}

void PasswordViewController::viewReload() {
    // This is public, so it may be called before the view has loaded.
    if (passwordLabel_ == nullptr) return;
    const char* prompt = "";
    if (passwordTypeMode_ == kSetPassword) {
        prompt = step_ == 0 ? "Enter a password" : step_ == 1 ? "Re-enter your password" : "";
    } else if (passwordTypeMode_ == kChangePassword) {
        prompt = step_ == 0 ? "Enter old password" : step_ == 1 ? "Enter new password"
                                                   : step_ == 2 ? "Re-enter new password" : "";
    }
    // An empty prompt, for an unknown mode or step, is not passed to OldText.
    passwordLabel_->setText(*prompt != '\0' ? OldText(prompt) : QString());
    // One field serves every step, so its accessible name follows the prompt to tell which
    // password is wanted.
    passwordTextField_->setAccessibleName(passwordLabel_->text());
}

// Call this after step_ has been updated, because viewReload reads it. The error text is left
// alone, so a message set by nextAction stays visible during the next try.
void PasswordViewController::endStep() {
    passwordTextField_->clear();
    viewReload();
}

void PasswordViewController::nextAction() {
    if (passwordTextField_ == nullptr) return;
    const QString entry = passwordTextField_->text().trimmed();
    // A blank password is never taken, whichever way the step is confirmed.
    if (entry.isEmpty()) return;
    const bool set = passwordTypeMode_ == kSetPassword;
    const bool change = passwordTypeMode_ == kChangePassword;
    // The step that takes the new password first, and the one that confirms it.
    const int firstNew = set ? 0 : 1;
    // A wrong old password leaves step_ at 0, so the same question is asked again.
    if (change && step_ == 0) {
        if (entry == oldPassword_) {
            errorLabel_->clear();
            setRightButton("Next");
            step_ = 1;
        } else {
            errorLabel_->setText(OldText("Wrong old password. Try again"));
        }
    } else if ((set || change) && step_ == firstNew) {
        password1_ = entry;
        errorLabel_->clear();
        setRightButton("Done");
        step_ = firstNew + 1;
    } else if ((set || change) && step_ == firstNew + 1) {
        if (entry == password1_) {
            if (PasswordDelegate* delegate = delegate_.get()) delegate->typedNewPassword(password1_);
            doneAction();
            // Leaves without endStep, so that no widget is touched after the screen has been
            // popped.
            return;
        }
        errorLabel_->setText(OldText("Password did not match. Try again"));
        setRightButton("Next");
        // Changing a password returns to step 1, not 0: the old password was already accepted and
        // is not asked for again. The next entry overwrites password1_.
        step_ = firstNew;
    }
    endStep();
}

// Shared by Cancel and doneAction. Nothing happens when the screen has no navigation controller.
void PasswordViewController::cancelAction() {
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PasswordViewController::doneAction() { cancelAction(); }
