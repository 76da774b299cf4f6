// The merge screen and its field views: the fields shown and their order, a
// radio choice, unchecked list entries and groups reaching the merged
// contact, the delegate called after the screen left, expanding and
// collapsing restacking the fields, and the keyboard.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>

#include "core/QXCContact.h"
#include "platform/foundation/ImageUtil.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXMergedContact.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"
#include "ui/main/tests/BookListsTestSupport.h"

namespace {

using ContactPtr = std::shared_ptr<QXContactObj>;
using GroupPtr = std::shared_ptr<QXContactGroup>;

// Appends straight to the wrapped QXCContact, so the order of the calls is the order of the
// numbers in the contact. The tests pick phone choices by that index.
void addPhone(const ContactPtr& contact, const std::string& label, const std::string& value) {
    contact->getQXCContact()->phoneNumbers.emplace_back(QXCLabel(0, label, label), value);
}

// What the delegate heard, and whether the merge screen was still on top then.
struct MergeScreenRecorder : QXMergeDuplicatesVCDelegate {
    // Must be set before the screen can answer, since both callbacks dereference it unchecked;
    // push() does this every time.
    NavigationController* nav = nullptr;
    int done = 0, cancelled = 0;
    // Starts as true, so the tests' EXPECT_FALSE holds only if a callback really ran and found
    // another screen on top. A delegate that was never called fails that check too.
    bool screenOnTopWhenCalled = true;
    ContactPtr contact;
    std::vector<GroupPtr> groups;
    void mergeDuplicatesVC(QXMergeDuplicatesVC* screen, ContactPtr merged, std::vector<GroupPtr> chosen) override {
        ++done;
        // Only the pointers are compared; nothing is read from the screen, which has already left
        // the stack at this point in the expected run.
        screenOnTopWhenCalled = nav->topViewController() == screen;
        contact = std::move(merged);
        groups = std::move(chosen);
    }
    void mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC* screen) override {
        ++cancelled;
        screenOnTopWhenCalled = nav->topViewController() == screen;
    }
};

// Holds the recorder as a fixture member, so it outlives the local driver and pointers of a test
// body. A test calls showRoot() first and then push(), which needs the nav that is shown.
class MergeScreenTest : public BookListsTest {
  protected:
    // Two "Ann Lee": one at Acme with phones 111 and 222 in "Friends", one
    // at Beta with phone 333 and a note, in "Work".
    std::shared_ptr<QXMergedContact> twoAnns() {
        auto a = makeTestContact("Ann", "Lee", "", "ann@acme.test");
        a->setOrganizationName("Acme");
        addPhone(a, "home", "111");
        addPhone(a, "work", "222");
        auto b = makeTestContact("Ann", "Lee", "", "");
        b->setOrganizationName("Beta");
        b->setNote("Met at the fair");
        addPhone(b, "mobile", "333");
        // The order fixes the indices the tests tap: Acme and Beta are organisation choices 0 and
        // 1, and 111, 222 and 333 are phone choices 0 to 2. The groups are a list of their own,
        // not tied to either contact, with Friends at 0 and Work at 1.
        return std::make_shared<QXMergedContact>(std::vector<ContactPtr>{a, b},
                                                 std::vector<GroupPtr>{QXContactGroup::initWithName("Friends"),
                                                                       QXContactGroup::initWithName("Work")});
    }

    QXMergeDuplicatesVC* push(ScreenDriver& driver, std::shared_ptr<QXMergedContact> model, const QString& title) {
        // Set again on each push, because a test may have replaced the recorder with a new one
        // whose nav is null.
        recorder.nav = nav;
        auto* screen = new QXMergeDuplicatesVC();
        screen->setDelegate(&recorder);
        // Delegate, model and title are all in place before the push, so the screen has them
        // whenever it builds its fields. The model is moved in; tests reach it afterwards through
        // screen->mergedContact.
        screen->mergedContact = std::move(model);
        screen->setTitle(title);
        nav->pushViewController(screen, true);
        settle(driver);
        return screen;
    }

    // Finds a field by its id, not its place, as the fields shown depend on the model. The result
    // is nullptr when the model gives that field nothing to show, so check it before use where the
    // field may be absent.
    static QXMergeFieldView* field(QXMergeDuplicatesVC* screen, int id) {
        for (QXMergeFieldView* view : screen->subViews())
            if (view->fieldName() == id) return view;
        return nullptr;
    }

    MergeScreenRecorder recorder;
};

TEST_F(MergeScreenTest, ChoicesReachTheMergedContactAndTheDelegateRunsAfterThePop) {
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen = push(driver, twoAnns(), "Merge");
    using F = QXMergeFieldView;
    std::vector<int> ids;
    for (QXMergeFieldView* view : screen->subViews()) ids.push_back(view->fieldName());
    // The ids are taken in subViews() order, so this checks the sequence as well as the set.
    // Neither Ann has a photo, so there is no image field, while the one address of the first Ann
    // is enough for an email field.
    EXPECT_EQ(ids, (std::vector<int>{F::kFieldFullName, F::kFieldOrganization, F::kFieldPhoneNumbers,
                                     F::kFieldEmailAddresses, F::kFieldGroups, F::kFieldNote}));
    // One name, one note: no arrow; two organisations: an arrow and two radios.
    EXPECT_EQ(field(screen, F::kFieldFullName)->expandButton(), nullptr);
    EXPECT_EQ(field(screen, F::kFieldNote)->expandButton(), nullptr);
    F* organization = field(screen, F::kFieldOrganization);
    ASSERT_NE(organization->expandButton(), nullptr);
    // The size is asserted, not just expected, because the steps below index into the buttons.
    ASSERT_EQ(organization->choiceButtons().size(), 2u);
    EXPECT_EQ(organization->valueLabel()->text(), "Acme");
    saveInBothThemes(driver, "merge_screen");

    ASSERT_TRUE(driver.tapButton(organization->choiceButtons()[1]));
    EXPECT_EQ(organization->valueLabel()->text(), "Beta");  // shown at once
    EXPECT_TRUE(organization->choiceButtons()[1]->isChecked());
    EXPECT_FALSE(organization->choiceButtons()[0]->isChecked());
    F* phones = field(screen, F::kFieldPhoneNumbers);
    ASSERT_EQ(phones->choiceButtons().size(), 3u);
    // List entries start checked, so this tap removes choice 0, the number 111, and leaves 222 and
    // 333 for the merged contact.
    ASSERT_TRUE(driver.tapButton(phones->choiceButtons()[0]));
    EXPECT_FALSE(phones->choiceButtons()[0]->isChecked());
    // Choice 1 is Work; unchecking it leaves Friends as the only group handed to the delegate.
    ASSERT_TRUE(driver.tapButton(field(screen, F::kFieldGroups)->choiceButtons()[1]));

    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(recorder.done, 1);
    EXPECT_EQ(recorder.cancelled, 0);
    EXPECT_FALSE(recorder.screenOnTopWhenCalled);
    EXPECT_EQ(nav->topViewController(), root);
    ASSERT_TRUE(recorder.contact);
    EXPECT_EQ(recorder.contact->organizationName(), "Beta");
    EXPECT_EQ(recorder.contact->note(), "Met at the fair");
    std::vector<std::string> numbers;
    for (const auto& phone : recorder.contact->getQXCContact()->phoneNumbers) numbers.push_back(phone.value);
    // 222 comes from the first Ann and 333 from the second: the kept numbers of both contacts are
    // joined in candidate order.
    EXPECT_EQ(numbers, (std::vector<std::string>{"222", "333"}));
    ASSERT_EQ(recorder.groups.size(), 1u);
    EXPECT_EQ(recorder.groups[0]->name(), "Friends");
}

TEST_F(MergeScreenTest, CancelAndDoneFromTheKeyboardEachCountOnce) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int done, cancelled;
    };
    // Escape must cancel and Ctrl+Return must act as Done; the last two numbers are the expected
    // done and cancelled counts.
    for (const Case& c : {Case{Qt::Key_Escape, Qt::NoModifier, 0, 1}, Case{Qt::Key_Return, Qt::ControlModifier, 1, 0}}) {
        SCOPED_TRACE(c.key);
        // The counts are compared with absolute values, so each round needs a recorder that starts
        // from zero.
        recorder = MergeScreenRecorder();
        ScreenDriver driver = showRoot();
        QXMergeDuplicatesVC* screen = push(driver, twoAnns(), "2/5");
        EXPECT_EQ(screen->title(), "2/5");
        driver.pressKey(c.key, c.modifiers);
        driver.pressKey(c.key, c.modifiers);  // the screen has gone: nothing more
        EXPECT_EQ(recorder.done, c.done);
        EXPECT_EQ(recorder.cancelled, c.cancelled);
        EXPECT_FALSE(recorder.screenOnTopWhenCalled);
        EXPECT_EQ(nav->topViewController(), root);
        // Destroys this round's window before the next round shows another, and the pump lets the
        // events left behind run.
        window_.reset();
        pump();
    }
}

TEST_F(MergeScreenTest, KeyboardMovesBetweenChoicesAndSpaceToggles) {
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen = push(driver, twoAnns(), "Merge");
    QXMergeFieldView* organization = field(screen, QXMergeFieldView::kFieldOrganization);
    // The keyboard starts at the first choice: the first organisation.
    EXPECT_EQ(driver.focusWidget(), organization->choiceButtons()[0]);
    // Down does more than move the focus: it also chooses the radio it lands on, which is why the
    // value label turns to Beta without Space being pressed.
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(driver.focusWidget(), organization->choiceButtons()[1]);
    EXPECT_EQ(organization->valueLabel()->text(), "Beta");
    // Tab leaves the radios for the next field's first choice; Space unchecks it.
    driver.pressKey(Qt::Key_Tab);
    QXMergeFieldView* phones = field(screen, QXMergeFieldView::kFieldPhoneNumbers);
    // Asserted because the Space below goes to whichever widget has the focus; elsewhere it would
    // toggle something else.
    ASSERT_EQ(driver.focusWidget(), phones->choiceButtons()[0]);
    driver.pressKey(Qt::Key_Space);
    // The model is checked as well as the button: unchecking reaches the merged contact at once,
    // without waiting for Done, and uses the same index as the choice button.
    EXPECT_FALSE(screen->mergedContact->getPhoneNumberSelectedAt(0));
    EXPECT_FALSE(phones->choiceButtons()[0]->isChecked());
    EXPECT_FALSE(phones->choiceButtons()[0]->accessibleName().isEmpty());
}

TEST_F(MergeScreenTest, ExpandingAndCollapsingRestacksTheFieldsBelow) {
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen = push(driver, twoAnns(), "Merge");
    QXMergeFieldView* organization = field(screen, QXMergeFieldView::kFieldOrganization);
    QXMergeFieldView* phones = field(screen, QXMergeFieldView::kFieldPhoneNumbers);
    // Fields with choices start expanded, so this is the top of the phones while the organisation
    // is open. The second tap must bring it back to exactly this value.
    const int openTop = phones->y();
    ASSERT_TRUE(driver.tapButton(organization->expandButton()));
    EXPECT_FALSE(organization->isExpanded());
    EXPECT_FALSE(organization->expandedView()->isVisible());
    EXPECT_LT(phones->y(), openTop);
    // QRect::bottom() is top + height - 1, hence the + 1: a field at y 100 that is 50 high has its
    // bottom at 149, and the next one starts at 150 with no gap or overlap.
    EXPECT_EQ(phones->y(), organization->geometry().bottom() + 1);
    ASSERT_TRUE(driver.tapButton(organization->expandButton()));
    EXPECT_EQ(phones->y(), openTop);
    // The scroll range ends well below the last field.
    QWidget* content = screen->rootView()->widget();
    EXPECT_GE(content->height() - screen->subViews().back()->geometry().bottom(), QXMergeDuplicatesVC::kBottomRoom);
}

// With no candidates there is nothing to choose, yet Done must still call the delegate once with a
// contact that is not null and an empty group list.
TEST_F(MergeScreenTest, AnEmptyModelShowsNoFieldsAndDoneStillAnswers) {
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen =
        push(driver, std::make_shared<QXMergedContact>(std::vector<ContactPtr>{}, std::vector<GroupPtr>{}), "Merge");
    EXPECT_TRUE(screen->subViews().empty());
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(recorder.done, 1);
    EXPECT_TRUE(recorder.contact);
    EXPECT_TRUE(recorder.groups.empty());
}

TEST_F(MergeScreenTest, ManyPhonesAndALongNoteWrapAndScroll) {
    auto a = makeTestContact("Robert", "Okonkwo-Hargreaves", "", "robert@example.test");
    auto b = makeTestContact("Bob", "Okonkwo-Hargreaves", "", "bob@example.test");
    // Odd i go to the first contact and even i to the second, six each. The numbers end in 0100 to
    // 0111, all different, so the two lists give twelve separate choices.
    for (int i = 0; i < 12; ++i) addPhone(i % 2 ? a : b, i % 3 ? "mobile" : "work", "+44 20 7946 0" + std::to_string(100 + i));
    std::string note;
    for (int i = 0; i < 12; ++i) note += "Prefers calls after six; the office line forwards to the mobile on Fridays. ";
    // The long note belongs to the first contact, whose value a field shows at the start, so it is
    // the one measured in the value label below.
    a->setNote(note);
    b->setNote("Short note");
    b->setOrganizationName("Hargreaves & Sons Engineering Consultants International");
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen = push(
        driver, std::make_shared<QXMergedContact>(std::vector<ContactPtr>{a, b}, std::vector<GroupPtr>{}), "Merge");
    QXMergeFieldView* noteView = field(screen, QXMergeFieldView::kFieldNote);
    ASSERT_NE(noteView, nullptr);
    EXPECT_EQ(field(screen, QXMergeFieldView::kFieldPhoneNumbers)->choiceButtons().size(), 12u);
    // The long note wraps: its label is several lines high, all of it shown.
    QLabel* noteLabel = noteView->valueLabel();
    EXPECT_GT(noteLabel->height(), 2 * QXMergeFieldView::kLineHeight);
    // heightForWidth() is the height the wrapped text needs at the label's present width; a
    // smaller label would cut off its last lines.
    EXPECT_GE(noteLabel->height(), noteLabel->heightForWidth(noteLabel->width()));
    EXPECT_TRUE(cutTexts(screen->rootView()->widget()).isEmpty()) << cutTexts(screen->rootView()->widget()).join("\n").toStdString();
    saveInBothThemes(driver, "merge_screen_many_phones");
    // The note lies below the twelve phones, so it is scrolled into view, and the pump lets the
    // scroll take effect before the second picture.
    screen->rootView()->ensureWidgetVisible(noteView);
    pump();
    saveInBothThemes(driver, "merge_screen_long_note");
}

// Candidates without spaces wider than the screen (a company, a note) wrap
// inside their words: the fields keep the screen's width and each choice is
// shown whole, to be told apart.
TEST_F(MergeScreenTest, ChoicesWithoutSpacesWiderThanTheScreenAreShownWhole) {
    auto a = makeTestContact("Dup", "Person", "", "");
    auto b = makeTestContact("Dup", "Person", "", "");
    a->setOrganizationName(std::string(400, 'X'));
    b->setOrganizationName(std::string(400, 'Y'));
    a->setNote(std::string(2000, 'N'));
    b->setNote(std::string(2000, 'M'));
    ScreenDriver driver = showRoot();
    QXMergeDuplicatesVC* screen = push(
        driver, std::make_shared<QXMergedContact>(std::vector<ContactPtr>{a, b}, std::vector<GroupPtr>{}), "Merge");
    QWidget* fields = screen->rootView()->widget();
    // Content wider than the viewport would mean that an unbreakable value had stretched the
    // fields and made them scroll sideways.
    EXPECT_LE(fields->width(), screen->rootView()->viewport()->width());
    EXPECT_TRUE(cutTexts(fields).isEmpty()) << cutTexts(fields).join("\n").toStdString();
    int shown = 0;
    for (auto* label : fields->findChildren<QLabel*>()) {
        const QString& text = label->text();
        // 400 is the length of the company names, the shorter of the long values, so names and
        // short captions drop out. isVisibleTo() also leaves out labels hidden inside the fields.
        if (text.size() < 400 || !label->isVisibleTo(fields)) continue;
        ++shown;
        const QFontMetrics metrics(label->font());
        // The division rounds down, so this is the least number of lines the text can take: 4000
        // pixels of text in a label 300 wide gives 13, and the label must be at least 13 line
        // spacings high. The max() keeps a label without width from dividing by zero.
        const int lines = metrics.horizontalAdvance(text) / std::max(1, label->width());
        EXPECT_GE(label->height(), lines * metrics.lineSpacing()) << text.left(1).toStdString();
    }
    // Without this count the loop would pass when it found no long label at all. Value labels that
    // repeat a choice may raise the number above four.
    EXPECT_GE(shown, 4) << "both companies and both notes";
    saveInBothThemes(driver, "merge_screen_values_without_spaces");
}

// The candidates' photos are read in the background; one past the pixel
// bound (a decompression bomb) is not decoded and shows as no photo.
TEST_F(MergeScreenTest, APhotoPastThePixelBoundIsNotDecoded) {
    // Writes a plain red square into the test's home and points the contact at it, so a decoded
    // photo can be told by its colour. The second round writes the same files again.
    const auto withPhoto = [this](const std::string& name, int side) {
        auto contact = makeTestContact("Ann", "Lee", "", "");
        const std::string path = home() + "/" + name;
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(Qt::red);
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        contact->setHasImage(true);
        contact->setImageFilePath(path);
        return contact;
    };
    // The first round proves that the photo is drawn when allowed; without it, the second would
    // also pass on a screen that never shows photos.
    for (const bool pastTheBound : {false, true}) {
        SCOPED_TRACE(pastTheBound ? "past the bound" : "within the bound");
        // A photo has 200 * 200 = 40000 pixels and the bound is set to 39999, so it is over by
        // just one. The 0 of the other round lets the same photo through.
        ImageUtil::setMaxPixels(pastTheBound ? 200 * 200 - 1 : 0);
        auto a = withPhoto("a.png", 200);
        auto b = withPhoto("b.png", 200);
        ScreenDriver driver = showRoot();
        QXMergeDuplicatesVC* screen = push(
            driver, std::make_shared<QXMergedContact>(std::vector<ContactPtr>{a, b}, std::vector<GroupPtr>{}), "Merge");
        // Put back only after push() has settled, so the bound still holds while the photos are
        // read, but before the assertions, which would leave the test early with the bound still
        // set.
        ImageUtil::setMaxPixels(0);
        QXMergeFieldView* photoView = field(screen, QXMergeFieldView::kFieldImage);
        ASSERT_NE(photoView, nullptr);
        auto* shown = photoView->findChild<QLabel*>("fieldPhoto");
        ASSERT_NE(shown, nullptr);
        const QImage drawn = shown->pixmap().toImage();
        const QColor centre = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
        // Red must lead green and blue by more than 60, which allows for some change of colour in
        // drawing; pure red leads by 255. The comparison demands red in the first round and its
        // absence in the second.
        EXPECT_EQ(centre.red() > centre.green() + 60 && centre.red() > centre.blue() + 60, !pastTheBound)
            << centre.name().toStdString();
        // Takes this round's screen off the stack and lets pending work finish before the next
        // round shows a new root.
        nav->popToRootViewControllerAnimated(false);
        settle(driver);
    }
}

}  // namespace
