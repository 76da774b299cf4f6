// The password dialogue (set and change, with their prompts and errors, blank
// entries refused by the button as by Return, the entry masked) and the
// archive password prompt (wrong entry shakes and stays, right entry calls
// its callback once, Cancel, the buttons' focus seen), driven through the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "oldversion/ui/InputPasswordAlertView.h"
#include "oldversion/ui/PasswordViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {

struct PasswordRecorder : PasswordDelegate {
    std::vector<QString> typed;
    void typedNewPassword(const QString& password) override { typed.push_back(password); }
};

class PasswordScreensTest : public OldUiTest {
  protected:
    ScreenDriver open(int mode, const QString& oldPassword = {}) {
        root_ = new BaseViewController();
        root_->setTitle("Setting");
        ScreenDriver driver = show(root_);
        screen_ = new PasswordViewController(mode);
        screen_->setOldPassword(oldPassword);
        screen_->setDelegate(&recorder_);
        root_->navigationController()->pushViewController(screen_, false);
        driver.pump();
        return driver;
    }
    // How a step is confirmed: the bar's right button, Return in the field,
    // or Ctrl+Return with the keyboard moved on from the field by Tab, which
    // presses the bar's Next or Done as in every form.
    enum class By { Button, Return, CtrlReturn };
    // Types the entry and confirms it.
    void enter(ScreenDriver& driver, const QString& entry, By by = By::Button) {
        QLineEdit* field = screen_->passwordTextField();
        field->setFocus();
        QTest::keyClicks(field, entry);
        if (by == By::CtrlReturn) {
            driver.pressKey(Qt::Key_Tab);
            EXPECT_NE(driver.focusWidget(), field);
            driver.pressKey(Qt::Key_Return, Qt::ControlModifier);
        } else if (by == By::Return) {
            QTest::keyClick(field, Qt::Key_Return);
            driver.pump();
        } else {
            const QString button = screen_->navigationItem().rightBarButtonItems().front()->title();
            ASSERT_TRUE(driver.tap(button)) << button.toStdString();
        }
    }
    bool stillShown() { return root_->navigationController()->topViewController() == screen_; }
    QString prompt() const { return screen_->passwordLabel()->text(); }
    QString error() const { return screen_->errorLabel()->text(); }
    QString rightButton() const { return screen_->navigationItem().rightBarButtonItems().front()->title(); }

    PasswordRecorder recorder_;
    BaseViewController* root_ = nullptr;
    PasswordViewController* screen_ = nullptr;
};

TEST_F(PasswordScreensTest, SetAPasswordWithAMismatchOnTheWay) {
    ScreenDriver driver = open(PasswordViewController::kSetPassword);
    EXPECT_EQ(screen_->title(), "Set Password");
    EXPECT_EQ(prompt(), "Enter a password");
    EXPECT_EQ(rightButton(), "Next");
    EXPECT_EQ(screen_->passwordTextField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(driver.focusWidget(), screen_->passwordTextField());
    enter(driver, "Secret");
    EXPECT_EQ(prompt(), "Re-enter your password");
    EXPECT_EQ(rightButton(), "Done");
    EXPECT_TRUE(screen_->passwordTextField()->text().isEmpty());
    enter(driver, "secret");
    EXPECT_EQ(error(), "Password did not match. Try again") << "compared with letter case";
    EXPECT_EQ(prompt(), "Enter a password");
    EXPECT_EQ(rightButton(), "Next");
    EXPECT_EQ(screen_->step(), 0);
    savePngs(driver, "old-password-set-mismatch");
    enter(driver, "  Secret 2 ");
    EXPECT_TRUE(error().isEmpty());
    enter(driver, "Secret 2", By::Return);
    EXPECT_EQ(recorder_.typed, std::vector<QString>{"Secret 2"}) << "blanks around the entry are trimmed";
    pump();
    EXPECT_FALSE(stillShown());
}

TEST_F(PasswordScreensTest, ChangeThePasswordWithItsErrors) {
    ScreenDriver driver = open(PasswordViewController::kChangePassword, "old pw");
    EXPECT_EQ(screen_->title(), "Change Password");
    EXPECT_EQ(prompt(), "Enter old password");
    enter(driver, "OLD PW");
    EXPECT_EQ(error(), "Wrong old password. Try again");
    EXPECT_EQ(screen_->step(), 0);
    EXPECT_EQ(prompt(), "Enter old password");
    savePngs(driver, "old-password-change-wrong-old");
    // Ctrl+Return presses Next, and at the last step Done, once each.
    enter(driver, "old pw", By::CtrlReturn);
    EXPECT_TRUE(error().isEmpty());
    EXPECT_EQ(prompt(), "Enter new password");
    EXPECT_EQ(rightButton(), "Next");
    enter(driver, "new1");
    EXPECT_EQ(prompt(), "Re-enter new password");
    EXPECT_EQ(rightButton(), "Done");
    enter(driver, "new2");
    EXPECT_EQ(error(), "Password did not match. Try again");
    EXPECT_EQ(screen_->step(), 1);
    EXPECT_EQ(prompt(), "Enter new password");
    enter(driver, "new2", By::CtrlReturn);
    EXPECT_EQ(prompt(), "Re-enter new password");
    enter(driver, "new2", By::CtrlReturn);
    EXPECT_EQ(recorder_.typed, std::vector<QString>{"new2"});
    EXPECT_FALSE(stillShown());
}

// Neither the button nor Return nor Ctrl+Return takes a blank entry, at any
// step; Cancel tells the delegate nothing.
TEST_F(PasswordScreensTest, BlankEntriesAreRefusedAndCancelSaysNothing) {
    for (int mode : {1, 2}) {
        for (By by : {By::Button, By::Return, By::CtrlReturn}) {
            SCOPED_TRACE(mode);
            SCOPED_TRACE(static_cast<int>(by));
            ScreenDriver driver = open(mode, "");
            for (int i = 0; i < 3; ++i) enter(driver, "   ", by);
            EXPECT_EQ(screen_->step(), 0);
            EXPECT_TRUE(recorder_.typed.empty());
            EXPECT_TRUE(stillShown());
            ASSERT_TRUE(driver.tap("Cancel"));
            pump();
            EXPECT_FALSE(stillShown());
            EXPECT_TRUE(recorder_.typed.empty());
        }
    }
}

class PasswordPromptTest : public OldUiTest {
  protected:
    ScreenDriver showPrompt() {
        auto* root = new BaseViewController();
        root->setTitle("Import");
        ScreenDriver driver = show(root);
        // A pushed screen under the prompt: the window's Escape would pop it.
        below_ = new BaseViewController();
        below_->setTitle("Choose a file");
        root->navigationController()->pushViewController(below_, false);
        driver.pump();
        auto* prompt = new InputPasswordAlertView("contacts.zip", "Please enter the password");
        prompt->onCheckPassword = [](const QString& text) { return text == "letmein"; };
        prompt->onCorrectPassword = [this] { ++correct_; };
        prompt->onDismissalWithoutPassword = [this] { ++gaveUp_; };
        prompt->show(below_);
        driver.pump();
        prompt_ = prompt;
        return driver;
    }
    void type(const QString& text) {
        ASSERT_FALSE(prompt_.isNull());
        prompt_->passwordField()->setFocus();
        QTest::keyClicks(prompt_->passwordField(), text);
    }
    QPointer<InputPasswordAlertView> prompt_;
    Screen* below_ = nullptr;
    int correct_ = 0;
    int gaveUp_ = 0;
};

TEST_F(PasswordPromptTest, AWrongEntryShakesAndStaysARightOneClosesOnce) {
    ScreenDriver driver = showPrompt();
    ASSERT_EQ(InputPasswordAlertView::shownIn(window_.get()), prompt_.data());
    EXPECT_EQ(prompt_->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt_->passwordField()->placeholderText(), "password");
    EXPECT_EQ(driver.focusWidget(), prompt_->passwordField());
    savePngs(driver, "old-archive-password-prompt");
    const QPoint home = prompt_->restingPosition();
    ASSERT_EQ(prompt_->card()->pos(), home);

    type("LetMeIn");
    QTest::keyClick(prompt_->passwordField(), Qt::Key_Return);
    driver.pump();
    EXPECT_TRUE(prompt_->passwordField()->text().isEmpty());
    EXPECT_TRUE(prompt_->isVisible());
    // Left, right, left, home: one step each 0.1 s on the clock.
    for (int dx : {-20, 20, -20, 0}) {
        driver.advanceSeconds(0.1);
        EXPECT_EQ(prompt_->card()->pos(), home + QPoint(dx, 0));
    }
    EXPECT_EQ(correct_ + gaveUp_, 0);

    type("letmein");
    ASSERT_TRUE(driver.tap("Enter"));
    EXPECT_EQ(correct_, 1);
    EXPECT_EQ(gaveUp_, 0);
    EXPECT_EQ(InputPasswordAlertView::shownIn(window_.get()), nullptr);
    // Nothing more reaches the creator once it has closed.
    if (!prompt_.isNull()) prompt_->dismissWithClickedButtonIndex(InputPasswordAlertView::kIndexCorrect, true);
    pump();
    EXPECT_TRUE(prompt_.isNull());
    EXPECT_EQ(correct_, 1);
}

// Tab from the field reaches Cancel, then Enter; the one with the keyboard
// shows a ring at 3:1 against the same button without the focus along a
// whole edge, and inside the ring a flat ground (no gradient), in both themes.
TEST_F(PasswordPromptTest, TabShowsTheButtonsFocusAsARingOnAFlatGround) {
    ScreenDriver driver = showPrompt();
    for (const char* theme : {"light", "night"}) {
        SCOPED_TRACE(theme);
        switchTheme(theme);
        prompt_->passwordField()->setFocus();
        for (const char* title : {"Cancel", "Enter"}) {
            SCOPED_TRACE(title);
            driver.pressKey(Qt::Key_Tab);
            auto* button = qobject_cast<QPushButton*>(driver.focusWidget());
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), title);
            const QImage focused = button->grab().toImage();
            button->clearFocus();
            const QImage unfocused = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            const int middle = focused.height() / 2;
            int ringRun = 0;
            for (int x = 0; x < focused.width(); ++x)
                ringRun += QXContrastRatio(focused.pixelColor(x, 0), unfocused.pixelColor(x, 0)) >= 3.0 ||
                                   QXContrastRatio(focused.pixelColor(x, 1), unfocused.pixelColor(x, 1)) >= 3.0
                               ? 1
                               : 0;
            EXPECT_GE(ringRun, focused.width() * 2 / 3) << "the top edge of a ring";
            // Beside the title, from just under the ring to just above it.
            const int x = FocusOutline::kRingWidth + 4;
            const QColor ground = focused.pixelColor(x, middle);
            for (int y = FocusOutline::kRingWidth + 3; y < focused.height() - FocusOutline::kRingWidth - 3; ++y)
                EXPECT_EQ(focused.pixelColor(x, y), ground) << "row " << y;
            driver.savePng(std::string("old-archive-password-prompt-") + title + "-" + theme);
        }
    }
    switchTheme("light");
}

TEST_F(PasswordPromptTest, CancelAndEscapeGiveUp) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        correct_ = gaveUp_ = 0;
        ScreenDriver driver = showPrompt();
        // An index other than the two does nothing to the prompt.
        prompt_->dismissWithClickedButtonIndex(5, true);
        EXPECT_TRUE(prompt_->isVisible());
        type("letmein");
        if (escape) {
            driver.pressKey(Qt::Key_Escape);
        } else {
            ASSERT_TRUE(driver.tap("Cancel"));
        }
        EXPECT_EQ(gaveUp_, 1);
        EXPECT_EQ(correct_, 0);
        pump();
        EXPECT_TRUE(prompt_.isNull());
        EXPECT_EQ(below_->navigationController()->topViewController(), below_) << "the screen below stays";
    }
}

}  // namespace
