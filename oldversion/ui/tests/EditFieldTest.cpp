// The field editor: each kind saving exactly its stored format, Cancel, the
// date kinds' "None" and picker with good and bad stored texts, and the
// option list, driven through the window as a person would.
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>

#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace {

// Fixture that opens the editor on top of a plain opener screen. The test and the editor share one
// FieldObject, so after Save or Cancel a test reads the outcome from field_, even once the editor
// has been popped.
class EditFieldTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        // The expected texts depend on this locale: "1,234.5" is read with a comma as group
        // separator, and a date shows as "Feb 29, 2024".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // The default locale belongs to the whole process, so it is put back here, also for the
        // test that switches to German.
        QLocale::setDefault(QLocale::c());
        OldUiTest::TearDown();
    }
    // Shows an opener with the editor pushed on it for a field of the kind.
    ScreenDriver open(int kind, const QString& value, std::vector<SelectionObject> details = {}) {
        // Each call makes a new field, opener and editor, so one test can open several editors in
        // turn and none sees the value left by the one before.
        field_ = std::make_shared<FieldObject>();
        // The 7 serves as a marker: Save must leave it alone, while Cancel turns it into 0.
        field_->fieldNo = 7;
        field_->fieldType = kind;
        field_->fieldName = "Value";
        field_->stringValue = value;
        opener_ = new BaseTableViewController();
        opener_->setTitle("Opener");
        ScreenDriver driver = show(opener_);
        editor_ = new EditAFieldViewController();
        editor_->setTitle("Edit");
        // The field and its options are handed over before the push, so the editor already has
        // both when it comes on screen.
        editor_->setField(field_);
        editor_->setDetails(std::move(details));
        opener_->navigationController()->pushViewController(editor_, false);
        driver.pump();
        return driver;
    }
    // The ticked row of the editor's table (-1: none).
    int ticked() const {
        TableView* table = editor_->tableView();
        // Stops at the first ticked row, so a second tick further down would not be noticed here.
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row)
            if (table->rowAt({0, row}).checked) return row;
        return -1;
    }
    void typeLine(ScreenDriver& driver, const QString& text) {
        QLineEdit* line = editor_->textField();
        // A failed ASSERT in a helper ends only the helper; the calling test goes on with its next
        // line.
        ASSERT_NE(line, nullptr);
        line->setFocus();
        // Selecting everything first makes the typed keys replace the old text. An empty text
        // sends no key at all, so the line then keeps what it had.
        line->selectAll();
        QTest::keyClicks(line, text);
        driver.pump();
    }
    void expectBackAtOpener() {
        // Events are run first, so that a pop still waiting in the event queue is carried out
        // before the top screen is compared.
        pump();
        EXPECT_EQ(opener_->navigationController()->topViewController(), opener_);
    }

    std::shared_ptr<FieldObject> field_;
    BaseTableViewController* opener_ = nullptr;
    EditAFieldViewController* editor_ = nullptr;
};

TEST_F(EditFieldTest, TextKindsSaveExactlyTheirFormat) {
    // One round: the field's kind, the keys typed into the line and the text expected in the field
    // after Save.
    struct Case {
        int kind;
        const char* typed;
        const char* stored;
    };
    // Kinds 7 and 12 store two decimals with a point: "12.345" becomes "12.35", "1,234.5" loses
    // its group comma and becomes "1234.50", and "abc" or nothing becomes "0.00". Kind 42 shows a
    // line too, but Save drops what was typed and "before" stays.
    const Case cases[] = {
        {1, "Team list", "Team list"}, {6, "0123", "0123"}, {11, "42", "42"}, {7, "12.345", "12.35"},
        {12, "1,234.5", "1234.50"}, {7, "abc", "0.00"}, {7, "", "0.00"}, {8, "http://x.org/a?b", "http://x.org/a?b"},
        {9, "ann@example.org", "ann@example.org"}, {10, "+1 555 0100", "+1 555 0100"}, {42, "lost", "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.typed);
        ScreenDriver driver = open(c.kind, "before");
        QLineEdit* line = editor_->textField();
        ASSERT_NE(line, nullptr);
        // Kind 1 shows the value; the others start empty with the name as placeholder.
        EXPECT_EQ(line->text(), c.kind == 1 ? "before" : "");
        if (c.kind != 1) {
            EXPECT_EQ(line->placeholderText(), "Value");
        }
        EXPECT_EQ(line->isClearButtonEnabled(), c.kind != 42);
        typeLine(driver, c.typed);
        ASSERT_TRUE(driver.tap("Save"));
        expectBackAtOpener();
        EXPECT_EQ(field_->stringValue, c.stored);
        // The number survives a Save, which is how a saved field differs from a cancelled one.
        EXPECT_EQ(field_->fieldNo, 7);
    }
}

TEST_F(EditFieldTest, DecimalsReadInTheCurrentLocale) {
    // Replaces the locale chosen in SetUp. In German the comma is the decimal sign, so "1,5" means
    // one and a half; the stored text still uses a point, "1.50".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ScreenDriver driver = open(7, "");
    typeLine(driver, "1,5");
    ASSERT_TRUE(driver.tap("Save"));
    EXPECT_EQ(field_->stringValue, "1.50");
}

TEST_F(EditFieldTest, ReturnSavesAndCancelKeepsTheValue) {
    {
        ScreenDriver driver = open(2, "line one\nline two");
        ASSERT_NE(editor_->textView(), nullptr);
        EXPECT_EQ(editor_->textView()->toPlainText(), "line one\nline two");
        savePngs(driver, "old-edit-field-text-block");
        editor_->textView()->moveCursor(QTextCursor::End);
        // In the text block of kind 2 Return only adds a line break, so Save has to be tapped. The
        // single line of kind 9 below is saved by Return itself.
        QTest::keyClick(editor_->textView(), Qt::Key_Return);
        QTest::keyClicks(editor_->textView(), "three");
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "line one\nline two\nthree");
    }
    {
        ScreenDriver driver = open(1, "kept");
        savePngs(driver, "old-edit-field-text");
        typeLine(driver, "changed");
        ASSERT_TRUE(driver.tap("Cancel"));
        expectBackAtOpener();
        EXPECT_EQ(field_->stringValue, "kept");
        EXPECT_EQ(field_->fieldNo, 0) << "nothing for the opener to apply";
    }
    {
        ScreenDriver driver = open(9, "");
        typeLine(driver, "bo@example.org");
        QTest::keyClick(editor_->textField(), Qt::Key_Return);
        expectBackAtOpener();
        EXPECT_EQ(field_->stringValue, "bo@example.org");
    }
}

TEST_F(EditFieldTest, DateKindsWithGoodAndBadStoredTexts) {
    // Taken from the test clock, because the picker is expected to start from that time when the
    // stored text gives none.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(clock_.wallSeconds());
    // Row 0 is "None" and row 1 the value. A null saved text means that the result depends on the
    // clock and is worked out from the picker's expected moment.
    struct Case {
        int kind;
        const char* stored;
        int tickedRow;
        QDateTime picker;
        const char* saved;  // without touching anything
    };
    // Texts that are too short, such as "2024022" with seven characters or "0930" for kind 4, tick
    // "None" and save as empty. Texts that are long enough but unreadable tick the value row
    // instead: "2024AB29" saves the current date, and "07:45" for kind 5 saves "0000".
    const Case cases[] = {
        {3, "20240229", 1, QDateTime(QDate(2024, 2, 29), QTime(0, 0)), "20240229"},
        {3, "2024022", 0, now, ""},
        {3, "2024AB29", 1, now, nullptr},
        {3, "202402290", 1, now, nullptr},
        {4, "093015", 1, QDateTime(now.date(), QTime(9, 30, 15)), "093015"},
        {4, "0930", 0, now, ""},
        {5, "", 0, QDateTime(now.date(), QTime(0, 0)), ""},
        {5, "0745", 1, QDateTime(now.date(), QTime(7, 45)), "0745"},
        {5, "07:45", 1, QDateTime(now.date(), QTime(0, 0)), "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.stored);
        ScreenDriver driver = open(c.kind, c.stored);
        ASSERT_NE(editor_->dateField(), nullptr);
        EXPECT_EQ(ticked(), c.tickedRow);
        // Only kind 3 stores a date, so the day is compared for it alone. The time is compared to
        // the minute; the seconds of kind 4 are covered by the saved text "093015".
        if (c.kind == 3) {
            EXPECT_EQ(editor_->dateField()->date(), c.picker.date());
        }
        EXPECT_EQ(editor_->dateField()->time().toString("HHmm"), c.picker.time().toString("HHmm"));
        EXPECT_TRUE(driver.showsText("None"));
        ASSERT_TRUE(driver.tap("Save"));
        // storedMoment turns the expected moment into the stored format of the kind, so the cases
        // that fall back to the clock need no fixed text.
        const QString saved = c.saved != nullptr ? QString(c.saved)
                                                 : EditAFieldViewController::storedMoment(c.kind, c.picker);
        EXPECT_EQ(field_->stringValue, saved);
    }
}

TEST_F(EditFieldTest, NoneAndThePickerChooseWhatIsSaved) {
    {
        ScreenDriver driver = open(3, "20240229");
        EXPECT_TRUE(driver.showsText("Feb 29, 2024"));
        savePngs(driver, "old-edit-field-date");
        // The tick decides, not the picker: with "None" ticked an empty text is saved although a
        // date had been stored.
        ASSERT_TRUE(driver.tapRow("None"));
        EXPECT_EQ(ticked(), 0);
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "");
    }
    {
        ScreenDriver driver = open(5, "");
        EXPECT_EQ(ticked(), 0);
        EXPECT_TRUE(driver.showsText("0:00"));
        // Changing the time is enough to move the tick from "None" to the value row. The row shows
        // the hour without a leading zero, "1:05", while the stored text is padded to "0105".
        editor_->dateField()->setTime(QTime(1, 5));
        driver.pump();
        EXPECT_EQ(ticked(), 1) << "moving the picker ticks the value row";
        EXPECT_TRUE(driver.showsText("1:05"));
        savePngs(driver, "old-edit-field-hours-minutes");
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "0105");
    }
    {
        ScreenDriver driver = open(4, "");
        editor_->dateField()->setTime(QTime(18, 20, 5));
        driver.pump();
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "182005");
    }
}

TEST_F(EditFieldTest, ChoicesTickedIgnoringCaseAndSavedByValue) {
    // Each option pairs the stored value with the text shown: the row reads "Custom", but Save
    // writes "custom".
    const std::vector<SelectionObject> options = {{"mixed", "Mixed"}, {"backup", "Backup"}, {"custom", "Custom"}};
    {
        ScreenDriver driver = open(100, "BACKUP", options);
        EXPECT_EQ(ticked(), 1);
        EXPECT_FALSE(driver.showsText("None"));
        savePngs(driver, "old-edit-field-choice");
        ASSERT_TRUE(driver.tapRow("Custom"));
        EXPECT_EQ(ticked(), 2);
        EXPECT_EQ(field_->stringValue, "BACKUP") << "nothing stored before Save";
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "custom");
    }
    {
        // "separate" matches no option, so no row is ticked, and Save without a choice replaces it
        // with the first option's value.
        ScreenDriver driver = open(100, "separate", options);
        EXPECT_EQ(ticked(), -1);
        ASSERT_TRUE(driver.tap("Save"));
        EXPECT_EQ(field_->stringValue, "mixed") << "the first option when none was ticked";
    }
    // The keyboard: Down to the second option, Enter or Space ticks it (a
    // second press leaves it ticked), and Ctrl+Return saves, as it completes
    // every form.
    for (const Qt::Key pick : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(pick == Qt::Key_Space ? "Space" : "Return");
        ScreenDriver driver = open(100, "mixed", options);
        TableView* table = editor_->tableView();
        table->setFocus();
        table->setCurrentRow({0, 0});
        // Down moves from row 0 to row 1 without ticking it; the tick comes with the key pressed
        // next.
        driver.pressKey(Qt::Key_Down);
        driver.pressKey(pick);
        EXPECT_EQ(ticked(), 1);
        driver.pressKey(pick);
        EXPECT_EQ(ticked(), 1);
        driver.pressKey(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(field_->stringValue, "backup");
        expectBackAtOpener();
    }
}

}  // namespace
