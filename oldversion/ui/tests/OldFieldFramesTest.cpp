// The old screens' text fields stand out in either theme: the frame of each
// field at 3:1 against the ground around it and the field's own ground, and
// the focused field's ring as well, measured on the pixels the window draws.
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/FieldObject.h"
#include "oldversion/ui/InputPasswordAlertView.h"
#include "oldversion/ui/PasswordViewController.h"
#include "oldversion/ui/settings/EditATranslationViewController.h"
#include "oldversion/ui/settings/TranslationListViewController.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/FocusOutline.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {

// Measures, on pixels grabbed from the drawn window, whether the old screens' text fields and the
// import run's switch can be told from their surroundings in the light and night themes. The first
// test goes through a table of screens, opens each in a window of its own and samples one field
// without and then with the focus. Sampling and judging are split: one helper picks three colours,
// the other compares them. The second test searches the switch's drawing for its title colour
// instead, as letters have no fixed place to sample.
class OldFieldFramesTest : public OldUiTest {
  protected:
    struct Sample {
        QColor outside, edge, inside;
    };
    // The pixels at `depth` into the field's left edge halfway down, just
    // outside it, and inside its frame and ring near the top-left corner.
    Sample sample(QWidget* field, int depth) const {
        // The whole window is grabbed, not the field alone, because the outside pixel belongs to
        // whatever lies around the field.
        const QImage drawn = window_->grab().toImage();
        const QRect r(field->mapTo(window_.get(), QPoint(0, 0)), field->size());
        const int y = r.center().y();
        // One pixel past the ring's innermost column: with a ring 2 wide, the columns at depths 0
        // and 1 are ring and the inside sample is taken at 3.
        const int in = FocusOutline::kRingWidth + 1;
        return {drawn.pixelColor(r.left() - 1, y), drawn.pixelColor(r.left() + depth, y),
                drawn.pixelColor(r.left() + in, r.top() + in)};
    }
    static void expectStandsOut(const Sample& s, const std::string& what) {
        constexpr double kNonText = 3.0;
        // The checks are EXPECTs, so one weak edge is reported and the remaining depths, themes
        // and screens are still measured.
        EXPECT_GE(QXContrastRatio(s.edge, s.outside), kNonText)
            << what << " " << s.edge.name().toStdString() << " on " << s.outside.name().toStdString();
        EXPECT_GE(QXContrastRatio(s.edge, s.inside), kNonText)
            << what << " " << s.edge.name().toStdString() << " beside " << s.inside.name().toStdString();
    }
};

TEST_F(OldFieldFramesTest, EveryFieldsFrameAndFocusRingStandOutInBothThemes) {
    const auto editor = [](int kind) {
        // The kind is captured by value, since the returned maker runs in the loop, long after
        // this call has ended.
        return [kind] {
            auto field = std::make_shared<FieldObject>();
            field->fieldType = kind;
            field->fieldName = "Value";
            field->stringValue = "Ann";
            auto* screen = new EditAFieldViewController();
            screen->setField(field);
            return static_cast<Screen*>(screen);
        };
    };
    const struct {
        const char* screen;
        std::function<Screen*()> make;
        const char* field;
    } cases[] = {
        {"import-run", [] { return importfixture::importRunOfSevenRows(); }, "fromField"},
        {"edit-field-line", editor(EditAFieldViewController::kText), "textField"},
        {"edit-field-block", editor(EditAFieldViewController::kTextBlock), "textView"},
        {"password-set", [] { return new PasswordViewController(PasswordViewController::kSetPassword); },
         "passwordTextField"},
        {"password-prompt",
         [] {
             // The prompt is an alert and needs a screen beneath it; this plain one serves, and
             // the loop shows the alert over it.
             auto* under = new BaseViewController();
             under->setTitle("Choose a file");
             return under;
         },
         "passwordField"},
        {"translation-edit", [] { return new EditATranslationViewController("Import", "Import"); }, "translationText"},
        {"translation-list", [] { return new TranslationListViewController({}); }, "searchTextField"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        switchTheme("light");
        Screen* screen = c.make();
        ScreenDriver d = show(screen);
        if (std::string(c.screen) == "password-prompt")
            (new InputPasswordAlertView("contacts.zip", "Please enter the password"))->show(screen);
        settle();
        // Searched from the window and by object name, so the same lookup serves a screen's own
        // field and the alert's.
        auto* field = window_->findChild<QWidget*>(c.field);
        ASSERT_NE(field, nullptr);
        for (const char* theme : {"light", "night"}) {
            SCOPED_TRACE(theme);
            switchTheme(theme);
            // On the night pass the field still has the focus from the light pass, and the plain
            // frame can only be measured without it.
            field->clearFocus();
            d.pump();
            expectStandsOut(sample(field, 0), "the frame");
            field->setFocus(Qt::TabFocusReason);
            d.pump();
            // Without the focus, the samples below would measure the plain frame again and could
            // pass with no ring drawn.
            ASSERT_TRUE(field->hasFocus());
            // Each column of the ring is checked by itself, so a ring with only its outermost
            // column strong enough fails.
            for (int depth = 0; depth < FocusOutline::kRingWidth; ++depth)
                expectStandsOut(sample(field, depth), "the ring at " + std::to_string(depth));
            d.savePng(std::string(c.screen) + "-focused-field-" + theme);
        }
        switchTheme("light");
        // The window goes before the next case shows its own; the screen and field pointers must
        // not be used after this.
        window_.reset();
        pump();
    }
}

// The import run's backup switch, off and on: its title against its ground at
// 4.5:1 in both themes. The ground is read beside the title; the title's
// colour is the drawn pixel that differs most from it.
TEST_F(OldFieldFramesTest, TheImportRunsBackupSwitchReadsInBothThemes) {
    installOldSettings();
    switchTheme("light");
    ScreenDriver d = show(importfixture::importRunOfSevenRows());
    settle();
    auto* button = window_->findChild<QPushButton*>("backupOrNotButton");
    ASSERT_NE(button, nullptr);
    for (const bool on : {false, true}) {
        // A click, not a set state, so that whatever the button does on a click runs too; it is
        // skipped when the state is already right.
        if (button->isChecked() != on) button->click();
        ASSERT_EQ(button->isChecked(), on);
        for (const char* theme : {"light", "night"}) {
            const std::string what = std::string(on ? "on" : "off") + " " + theme;
            SCOPED_TRACE(what);
            switchTheme(theme);
            d.pump();
            ASSERT_EQ(button->text(), on ? "ON" : "OFF");
            const QImage drawn = button->grab().toImage();
            const QColor ground = drawn.pixelColor(drawn.width() / 2, 2);
            // Starting from the ground gives a ratio of 1, so a switch drawn without a title fails
            // the 4.5 below.
            QColor title = ground;
            // Only the middle half of the width is searched, columns 20 to 59 of 80, which keeps
            // the button's left and right edges from passing for the title.
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = drawn.width() / 4; x < drawn.width() * 3 / 4; ++x)
                    if (QXContrastRatio(drawn.pixelColor(x, y), ground) > QXContrastRatio(title, ground))
                        title = drawn.pixelColor(x, y);
            EXPECT_GE(QXContrastRatio(title, ground), 4.5)
                << title.name().toStdString() << " on " << ground.name().toStdString();
            d.savePng(std::string("import-run-backup-switch-") + (on ? "on-" : "off-") + theme);
        }
    }
    switchTheme("light");
}

}  // namespace
