// The incomplete contacts screen driven headless on a stored local book, a
// phone copy of a seeded device account and an import preview: the three
// lists, "Delete all" for the missing names only (of the listed contacts,
// then the screen closes), swipe delete, search (spaces filter without
// marks), the contact card through a temporary phone contact or the phone's
// own contact, the permission reminder and denied permission, a vanished
// phone record, refusing stores and the read-only form. Each checked state is
// saved as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/NavigationBar.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/ui/testing/CardDriver.h"
#include "services/book/jobs/QXLatestJob.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXContactGroupsVC.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/book/QXSourceNoFieldVC.h"
#include "ui/main/tests/BookListsTestSupport.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {

using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;

// Three without a name, two without a phone number, four in no group.
const std::vector<SeedContact> kNoFieldBook = {
    {"", "", "555 0300", "", "", {}},
    {"", "", "", "nobody@example.com", "", {"Family"}},
    {"", "", "555 0301", "", "", {}},
    {"Ann", "Lee", "555 0100", "", "", {"Family"}},
    {"Bob", "Ray", "", "bob@example.com", "", {}},
    {"Cy", "Ng", "555 0102", "", "", {}},
};
const QString kPermissionMessage =
    "The permission to access contacts is disabled, the app can not edit the contact through the native Contacts app.";

class NoFieldScreenTest : public BookListsTest {
  protected:
    QXSourceNoFieldVC* open(ScreenDriver& driver, const std::shared_ptr<QXSourceContainer>& container, int type,
                            bool allowEdit = true) {
        QXScreenRoutes::showSourceNoField(root, container, static_cast<QXCNoFieldType>(type), type == 0 && allowEdit,
                                          allowEdit);
        settle(driver);
        return top<QXSourceNoFieldVC>();
    }
    static std::shared_ptr<QXContactObj> byName(const std::shared_ptr<QXSourceContainer>& container,
                                                const std::string& fullName) {
        std::vector<std::shared_ptr<QXContactObj>> found;
        container->getContactsByFullName(fullName, found);
        return found.empty() ? nullptr : found[0];
    }
    static std::vector<std::string> fullNames(const std::shared_ptr<QXSourceContainer>& container) {
        std::vector<std::string> names;
        for (const auto& c : container->getAllContacts("")) names.push_back(c->fullName());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string tempContactId() {
        return UserDefaults::standard().stringForKey(QXDevContactManager::kTempContactIdentifierKey);
    }
    void refuse(const std::string& op, const std::string& when = "") {
        execOnStore("CREATE TRIGGER refuse_" + op + " BEFORE " + op + " ON qx_contacts " + when +
                    " BEGIN SELECT RAISE(ABORT, 'no'); END");
    }
    void allow(const std::string& op) { execOnStore("DROP TRIGGER refuse_" + op); }
};

TEST_F(NoFieldScreenTest, TheMissingNamesAreDeletedAllAtOnceOnlyWhereOffered) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "Club");
    EXPECT_EQ(screen->contactsArray.size(), 3u);
    ASSERT_NE(driver.findButton("Delete all"), nullptr);
    saveInBothThemes(driver, "no_name_local");

    // "Delete all" counts and deletes the listed contacts only, then closes.
    searchFor(driver, "030");
    EXPECT_EQ(screen->contactsArray.size(), 2u);
    driver.savePng("no_name_search_light");
    ASSERT_TRUE(driver.tap("Delete all"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete all 2 contacts?");
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"No", AlertActionStyle::Cancel}, {"Yes", AlertActionStyle::Default}}));
    driver.savePng("no_name_delete_all_light");
    confirm(driver, "No");
    EXPECT_EQ(container->getContactsCount(), 6);
    ASSERT_TRUE(driver.tap("Delete all"));
    confirm(driver, "Yes");
    settle(driver);
    EXPECT_EQ(nav->topViewController(), root) << "the screen closes";
    EXPECT_TRUE(container->dataChanged());
    EXPECT_EQ(container->getContactsCount(), 4);
    EXPECT_EQ(storedNow(id)->getContactsCount(), 4);
    EXPECT_EQ(storedNow(id)->getMissingFieldContactsCount(0), 1);

    // The other lists offer no "Delete all".
    for (int type : {1, 2}) {
        screen = open(driver, container, type);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(driver.findButton("Delete all"), nullptr) << type;
        nav->popViewControllerAnimated(false);
        settle(driver);
    }
}

// "Delete all" of a long list goes one contact after another and takes a
// while: once it has run kBookWriteIndicatorSeconds the indicator counts the
// contacts deleted, and input waits for the whole run, not only for each
// deletion.
TEST_F(NoFieldScreenTest, DeleteAllCountsTheContactsGoneUntilTheRunEnds) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 0);
    ASSERT_NE(screen, nullptr);
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tap("Delete all"));
    confirm(driver, "Yes");
    driver.advanceSeconds(kBookWriteIndicatorSeconds);
    ASSERT_NE(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.overlayText(), "Deleting contacts… 0 of 3");
    EXPECT_TRUE(InteractionBlocker::isIgnoringInteractionEvents());
    driver.savePng("no_name_deleting_all_light");
    // The run goes on through the held service's worker to its end.
    held->release();
    EXPECT_TRUE(driver.settle([&] { return nav->topViewController() == root; })) << "the screen closes";
    held.reset();
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_EQ(container->getContactsCount(), 3);
}

// "Delete all" deletes the contacts the person confirmed: a search that was
// typed just before and gives its hits while the deletions run changes the
// rows shown, not the run (which went by the rows' places and either left
// contacts or read past the end of the shorter list), in a short list and in
// one longer than a run of deletions.
TEST_F(NoFieldScreenTest, DeleteAllGoesThroughTheConfirmedListWhateverASearchShowsMeanwhile) {
    std::vector<SeedContact> longBook;
    for (size_t at = 0; at < QXSourceNoFieldVC::kClearRunContacts + 2; ++at)
        longBook.push_back({"", "", "555 " + std::to_string(1000 + at), "", "", {}});
    longBook.push_back({"Ann", "Lee", "555 0100", "", "", {}});
    struct Case {
        const std::vector<SeedContact>* book;
        const char* text;
        int named;
    };
    for (const Case& c : {Case{&kNoFieldBook, "030", 3}, Case{&kNoFieldBook, "0301", 3},
                          Case{&kNoFieldBook, "zzz", 3}, Case{&longBook, "1000", 1}}) {
        SCOPED_TRACE(c.text);
        auto container = storeLocalBook("Club", *c.book);
        ScreenDriver driver = showRoot();
        QXSourceNoFieldVC* screen = open(driver, container, 0);
        ASSERT_NE(screen, nullptr);
        const size_t confirmed = screen->contactsArray.size();
        auto held = std::make_unique<HeldBookService>();
        ASSERT_TRUE(driver.typeIntoSearchField(c.text));
        ASSERT_TRUE(driver.tap("Delete all"));
        EXPECT_EQ(driver.alertMessage(),
                  QString("Do you want to delete all %1 contacts?").arg(static_cast<qulonglong>(confirmed)));
        ASSERT_TRUE(driver.pressAlertButton("Yes"));
        // The search rests while the first deletion waits; its hits come
        // while the deletions run.
        driver.advanceSeconds(QXLatestJob::kTextRestSeconds);
        driver.settle();
        if (std::string(c.text) == "030") driver.savePng("no_name_delete_all_while_searching_light");
        held->release();
        EXPECT_TRUE(driver.settle([&] { return nav->topViewController() == root; })) << "the screen closes";
        held.reset();
        settle(driver);
        // The named contacts stay, those confirmed went.
        EXPECT_EQ(container->getContactsCount(), c.named);
        for (const std::string& name : fullNames(container)) EXPECT_FALSE(name.empty());
        EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    }
}

TEST_F(NoFieldScreenTest, ASwipeDeletesOneContactAndSpacesFilterWithoutMarks) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(rows(screen).size(), 2u);
    saveInBothThemes(driver, "no_phone_local");

    ASSERT_TRUE(driver.swipeRowLeft("Bob Ray"));
    driver.savePng("no_phone_swiped_light");
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete this contact?");
    confirm(driver, "No");
    EXPECT_EQ(container->getContactsCount(), 6);
    ASSERT_TRUE(driver.swipeRowLeft("Bob Ray"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "Yes");
    EXPECT_EQ(rows(screen).size(), 1u);
    EXPECT_EQ(byName(container, "Bob Ray"), nullptr);
    EXPECT_TRUE(container->dataChanged());
    EXPECT_EQ(storedNow(id)->getContactsCount(), 5);

    // Spaces: the list filtered with them, no search marks.
    searchFor(driver, "Ray");
    EXPECT_EQ(rows(screen), Rows{});
    searchFor(driver, " ");
    EXPECT_FALSE(screen->isSearching());
    std::vector<std::shared_ptr<QXContactObj>> expected;
    container->getMissingFieldContacts(1, expected, " ");
    EXPECT_EQ(screen->contactsArray.size(), expected.size());
    for (int r = 0; r < static_cast<int>(screen->contactsArray.size()); ++r) {
        const TableRow row = screen->tableView()->rowAt({0, r});
        EXPECT_TRUE(row.titleMarks.empty());
        EXPECT_TRUE(row.detailMarks.empty());
    }

    // Deleting the last listed contact leaves an empty list.
    searchFor(driver, "");
    ASSERT_EQ(screen->contactsArray.size(), 1u);
    screen->deleteContact({0, 0});
    settle(driver);
    EXPECT_EQ(rows(screen), Rows{});
    driver.savePng("no_phone_empty_light");
}

TEST_F(NoFieldScreenTest, ALocalContactOpensThroughATemporaryPhoneContact) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 2);
    ASSERT_NE(screen, nullptr);
    const int64_t phoneCount = deviceContactCount();
    ASSERT_TRUE(driver.tapRow("Cy Ng"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    EXPECT_EQ(deviceContactCount(), phoneCount + 1);
    EXPECT_EQ(card->contact().identifier, tempContactId());
    driver.savePng("no_group_card_light");

    // The card's save goes to the listed contact and the store; the list is not rebuilt.
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Cyrus"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    ASSERT_NE(byName(container, "Cyrus Ng"), nullptr);
    EXPECT_EQ(byName(container, "Cyrus Ng")->identifier(), byName(storedNow(id), "Cyrus Ng")->identifier());
    EXPECT_TRUE(container->dataChanged());
    nav->popViewControllerAnimated(false);
    settle(driver);
    EXPECT_TRUE(driver.showsText("Cyrus Ng"));

    // The next contact replaces the temporary contact; going back deletes it.
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    EXPECT_EQ(deviceContactCount(), phoneCount + 1);
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_TRUE(driver.tap("Back"));
    settle(driver);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(deviceContactCount(), phoneCount);
    EXPECT_EQ(tempContactId(), "");
}

// An edit while a search of the list is under way waits for nothing (the
// search reads folded words, never the values the edit changes), and the list
// is right afterwards: the edited contact's words are folded again and the
// text is searched anew.
TEST_F(NoFieldScreenTest, AnEditDuringASearchWaitsForNothingAndTheListFollowsIt) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 2);
    ASSERT_NE(screen, nullptr);
    searchFor(driver, "Ng");
    EXPECT_EQ(rows(screen), Rows{"Cy Ng|555 0102"});
    ASSERT_TRUE(driver.tapRow("Cy Ng"));
    settle(driver);  // the card's temporary contact is made on the service's worker
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Cyrus"));
    // The list's text changes and its search starts on the background queue
    // before the card saves.
    screen->searchTextField()->setText("Cyrus");
    driver.advanceSeconds(QXLatestJob::kTextRestSeconds);
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    nav->popViewControllerAnimated(false);
    settle(driver);
    EXPECT_EQ(screen->shownText(), "Cyrus");
    EXPECT_EQ(rows(screen), Rows{"Cyrus Ng|555 0102"});
    searchFor(driver, "Cy Ng");
    EXPECT_EQ(rows(screen), Rows{});
}

// In the night theme the card and its form are drawn in the palette's dark
// colours, and the bar's items read on what lies behind them.
TEST_F(NoFieldScreenTest, TheCardAndItsFormFollowTheNightPalette) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    switchTheme("night");
    ASSERT_NE(open(driver, container, 2), nullptr);
    ASSERT_TRUE(driver.tapRow("Cy Ng"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    const QColor ground = QXGlobal::color(QXThemeColor::bg1);
    const QColor text = QXGlobal::color(QXThemeColor::text_dark);
    auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(card->palette().color(QPalette::Window), ground);
        const QImage drawn = card->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(2, drawn.height() - 3), ground) << "the card's own ground";
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty() && label->foregroundRole() == QPalette::WindowText) {
                EXPECT_EQ(label->palette().color(QPalette::WindowText), text) << label->text().toStdString();
            }
        }
        for (QAbstractButton* value : card->findChildren<QAbstractButton*>()) {
            if (!value->isVisible() || value->text() != "555 0102") continue;
            const QImage shown = value->grab().toImage();
            int link = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) link += shown.pixelColor(x, y) == QXGlobal::color(QXThemeColor::blue);
            EXPECT_GT(link, 0) << "the phone number is drawn in the link colour";
        }
        NavigationBar* bar = nav->navigationBar();
        QColor behind = bar->effectiveBackgroundColor();
        if (behind.alpha() == 0) behind = bar->palette().color(QPalette::Window);
        EXPECT_GE(QXContrastRatio(bar->effectiveTintColor(), behind), 4.5) << "the bar's items read on it";
    };
    check("showing");
    driver.savePng("no_group_card_night");
    ASSERT_TRUE(driver.tap("Edit"));
    check("editing");
    for (QLineEdit* field : card->findChildren<QLineEdit*>()) {
        if (field->isVisible()) {
            EXPECT_EQ(field->palette().color(QPalette::Base), QXGlobal::color(QXThemeColor::table_bg));
        }
    }
    driver.savePng("no_group_card_form_night");
    ASSERT_TRUE(driver.tap("Cancel"));
    switchTheme("default");
}

// The card shows where the keyboard is, in both themes: a shown value's
// link and the form's focused field or link are ringed, the form's fields
// outlined, each drawn (as the card renders) in a colour at 3:1 or more
// against the ground around it.
TEST_F(NoFieldScreenTest, TheCardRingsTheFocusAndOutlinesTheFormsFieldsInBothThemes) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    for (const char* theme : {"default", "night"}) {
        SCOPED_TRACE(theme);
        switchTheme(theme);
        ASSERT_NE(open(driver, container, 2), nullptr);
        ASSERT_TRUE(driver.tapRow("Cy Ng"));
        settle(driver);
        auto* card = top<ContactCard>();
        ASSERT_NE(card, nullptr);
        // The shown card rings its focused value, a link.
        QWidget* details = card->findChild<QWidget*>("cardDetails");
        ASSERT_NE(details, nullptr);
        QAbstractButton* phone = nullptr;
        for (QAbstractButton* b : details->findChildren<QAbstractButton*>())
            if (b->text() == "555 0102") phone = b;
        ASSERT_NE(phone, nullptr);
        phone->setFocus(Qt::TabFocusReason);
        driver.pump();
        ASSERT_EQ(driver.focusWidget(), phone);
        const QImage shown = details->grab().toImage();
        CardDriver::savePng(details, screenshotFolder(),
                            std::string("no_group_card_focus_value_") + (std::string(theme) == "night" ? "night" : "light"));
        const QRect at = FocusOutline::rectIn(details, phone);
        for (int d = 1; d <= FocusOutline::kRingWidth; ++d) {
            EXPECT_EQ(shown.pixelColor(at.left() - d, at.center().y()).name(), QXGlobal::color(QXThemeColor::blue).name());
            EXPECT_EQ(shown.pixelColor(at.center().x(), at.bottom() + d).name(), QXGlobal::color(QXThemeColor::blue).name());
        }

        ASSERT_TRUE(driver.tap("Edit"));
        auto* form = card->findChild<QWidget*>("contactCardForm");
        ASSERT_NE(form, nullptr);
        const QColor ring = QXGlobal::color(QXThemeColor::blue);
        const QColor outline = QXGlobal::color(QXThemeColor::placeholder);
        const QColor base = QXGlobal::color(QXThemeColor::table_bg);
        // The colours found at distance 1 to 3 outside the middle of each
        // side of `w`, as the form draws them.
        auto around = [form](const QImage& drawn, const QWidget* w, int distance) {
            const QRect r = FocusOutline::rectIn(form, w);
            const QPoint c = r.center();
            std::vector<QColor> out;
            for (const QPoint p : {QPoint(r.left() - distance, c.y()), QPoint(r.right() + distance, c.y()),
                                   QPoint(c.x(), r.top() - distance), QPoint(c.x(), r.bottom() + distance)})
                out.push_back(drawn.pixelColor(p));
            return out;
        };
        auto expectAll = [](const std::vector<QColor>& found, const QColor& wanted, const char* what) {
            for (const QColor& c : found) EXPECT_EQ(c.name(), wanted.name()) << what;
        };
        auto* given = form->findChild<QLineEdit*>("given");
        auto* family = form->findChild<QLineEdit*>("family");
        QWidget* addEmail = form->findChild<QAbstractButton*>("add email");
        ASSERT_TRUE(given != nullptr && family != nullptr && addEmail != nullptr);

        struct Step {
            QWidget* focus;
            const char* name;
        };
        for (const Step& step : {Step{given, "field"}, Step{addEmail, "link"}}) {
            SCOPED_TRACE(step.name);
            step.focus->setFocus(Qt::TabFocusReason);
            driver.pump();
            ASSERT_EQ(driver.focusWidget(), step.focus);
            const QImage drawn = form->grab().toImage();
            CardDriver::savePng(form, screenshotFolder(),
                                std::string("no_group_card_form_focus_") + step.name + "_" +
                                    (std::string(theme) == "night" ? "night" : "light"));
            for (int d = 1; d <= FocusOutline::kRingWidth; ++d) expectAll(around(drawn, step.focus, d), ring, "the ring");
            const QColor ground = around(drawn, step.focus, FocusOutline::kRingWidth + 2).front();
            EXPECT_GE(QXContrastRatio(ring, ground), 3.0) << "the ring on the form";
            EXPECT_GE(QXContrastRatio(ring, base), 3.0) << "the ring beside a field";
            // A field without the focus: its outline, and the ground beyond.
            QLineEdit* other = step.focus == given ? family : given;
            expectAll(around(drawn, other, 1), outline, "a field's outline");
            EXPECT_NE(around(drawn, other, 2).front().name(), ring.name());
            EXPECT_GE(QXContrastRatio(outline, around(drawn, other, 3).front()), 3.0) << "the outline on the form";
            EXPECT_GE(QXContrastRatio(outline, base), 3.0) << "the outline beside the field";
        }
        ASSERT_TRUE(driver.tap("Cancel"));
        settle(driver);
        nav->popToRootViewControllerAnimated(false);
        settle(driver);
    }
    switchTheme("default");
}

TEST_F(NoFieldScreenTest, ARefusingLocalStoreLeavesTheWorkingSetAsItWas) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 0);
    ASSERT_NE(screen, nullptr);

    // A refused update: the message, the old values back.
    refuse("UPDATE");
    ASSERT_TRUE(driver.tapRow("555 0300"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Named"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    // The card's save is one write, refused whole: the card says so and
    // keeps its form, and the phone's temporary contact keeps its values.
    EXPECT_TRUE(card->notice().startsWith("The contact could not be saved: ")) << card->notice().toStdString();
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    DevContact onPhone;
    ASSERT_EQ(DevContactStore::shared()->fetchContact(card->contact().identifier, kDevKeysAll, onPhone), 1);
    EXPECT_EQ(onPhone.givenName, "");
    EXPECT_EQ(byName(container, "Named"), nullptr);
    EXPECT_FALSE(container->dataChanged());
    nav->popViewControllerAnimated(false);
    settle(driver);
    allow("UPDATE");

    // A refused single deletion: the message, the contact stays.
    refuse("DELETE");
    ASSERT_TRUE(driver.swipeRowLeft("555 0300"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "Yes");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("no_name_refused_light");
    confirm(driver, "OK");
    EXPECT_EQ(screen->contactsArray.size(), 3u);
    EXPECT_EQ(container->getContactsCount(), 6);
    EXPECT_FALSE(container->dataChanged());
    allow("DELETE");

    // "Delete all" refused at the second contact: the three go in one run,
    // so none goes; the screen stays with all three listed.
    const std::string second = screen->contactsArray[1]->identifier();
    refuse("DELETE", "WHEN OLD.id = " + second);
    ASSERT_TRUE(driver.tap("Delete all"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete all 3 contacts?");
    confirm(driver, "Yes");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), screen);
    ASSERT_EQ(screen->contactsArray.size(), 3u);
    EXPECT_EQ(screen->contactsArray[1]->identifier(), second);
    EXPECT_EQ(container->getContactsCount(), 6);
    EXPECT_EQ(storedNow(id)->getContactsCount(), 6);
    EXPECT_FALSE(container->dataChanged());
}

TEST_F(NoFieldScreenTest, DeleteAllRefusedInALaterRunKeepsTheRunsBefore) {
    // More nameless contacts than one run takes, and one with a name.
    const size_t nameless = QXSourceNoFieldVC::kClearRunContacts + 2;
    std::vector<SeedContact> book;
    for (size_t at = 0; at < nameless; ++at) book.push_back({"", "", "555 " + std::to_string(1000 + at), "", "", {}});
    book.push_back({"Ann", "Lee", "555 0100", "", "", {}});
    auto container = storeLocalBook("Club", book);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 0);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->contactsArray.size(), nameless);

    // Refused in the second run: the first run stays deleted and leaves the
    // list, the second stays whole, the screen stays, the set is marked changed.
    const std::string refused = screen->contactsArray[nameless - 1]->identifier();
    refuse("DELETE", "WHEN OLD.id = " + refused);
    ASSERT_TRUE(driver.tap("Delete all"));
    confirm(driver, "Yes");
    EXPECT_TRUE(driver.settle([&] { return !driver.alertMessage().isEmpty(); })) << "the refusal is shown";
    driver.savePng("no_name_later_run_refused_light");
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), screen);
    ASSERT_EQ(screen->contactsArray.size(), 2u);
    driver.savePng("no_name_later_run_left_light");
    EXPECT_EQ(screen->contactsArray[1]->identifier(), refused);
    EXPECT_EQ(container->getContactsCount(), 3);
    EXPECT_EQ(storedNow(id)->getContactsCount(), 3);
    EXPECT_TRUE(container->dataChanged());
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
}

TEST_F(NoFieldScreenTest, APhoneCopysContactsOpenAndGoInThePhoneFirst) {
    auto container = seedPhoneCopy(kNoFieldBook);
    ASSERT_NE(container, nullptr);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 1);
    ASSERT_NE(screen, nullptr);
    saveInBothThemes(driver, "no_phone_phone_copy");
    const int64_t phoneCount = deviceContactCount();

    // The card is the phone's own contact; no temporary contact is made.
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->contact().identifier, byName(container, "Bob Ray")->devContactId());
    EXPECT_EQ(deviceContactCount(), phoneCount);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "family", "Rayner"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_NE(byName(container, "Bob Rayner"), nullptr);
    EXPECT_NE(byName(storedNow(id), "Bob Rayner"), nullptr);
    nav->popViewControllerAnimated(false);
    settle(driver);

    // A phone that refuses the deletion: its message, nothing changes.
    device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    ASSERT_TRUE(driver.swipeRowLeft("Bob Rayner"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "Yes");
    EXPECT_NE(driver.alertMessage().toStdString().find("disk full"), std::string::npos);
    confirm(driver, "OK");
    EXPECT_EQ(deviceContactCount(), phoneCount);
    EXPECT_EQ(screen->contactsArray.size(), 2u);
    EXPECT_EQ(storedNow(id)->getContactsCount(), 6);

    // Deleted from the phone, the store and the set.
    ASSERT_TRUE(driver.swipeRowLeft("Bob Rayner"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "Yes");
    EXPECT_EQ(deviceContactCount(), phoneCount - 1);
    EXPECT_EQ(storedNow(id)->getContactsCount(), 5);
    EXPECT_EQ(container->getContactsCount(), 5);

    // A phone record that has vanished: the message, no card.
    const auto nobody = screen->contactsArray[0];
    DevSaveRequest gone;
    gone.deleteContact(nobody->devContactId());
    ASSERT_EQ(device->executeSaveRequest(gone), kDevContactsOk);
    ASSERT_TRUE(driver.tapRow("nobody@example.com"));
    settle(driver);  // the phone's record is read on the service's worker
    EXPECT_EQ(driver.alertMessage(),
              "Could not find the corresponding record in the phone contacts. Please try syncing your contacts.");
    driver.savePng("no_phone_vanished_light");
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), screen);

    // "Delete all" of the missing names deletes them in the phone too.
    nav->popViewControllerAnimated(false);
    settle(driver);
    screen = open(driver, container, 0);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tap("Delete all"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete all 3 contacts?");
    confirm(driver, "Yes");
    settle(driver);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(deviceContactCount(), phoneCount - 4) << "Bob, the vanished one and the two other names";
    EXPECT_EQ(fullNames(storedNow(id)), (std::vector<std::string>{"Ann Lee", "Cy Ng"}));
}

// Refused access to the device's contacts: a book that keeps its contacts
// itself is not reminded and its contacts open for editing; a phone copy
// reminds until "Do not remind me again" and its contacts do not open.
TEST_F(NoFieldScreenTest, ADeniedPermissionRemindsOnlyForAPhoneCopy) {
    auto local = storeLocalBook("Club", kNoFieldBook);
    auto phone = seedPhoneCopy(kNoFieldBook);
    ASSERT_NE(phone, nullptr);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, local, 2);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();

    // A local contact opens in a card that edits it.
    ASSERT_TRUE(driver.tapRow("Cy Ng"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    EXPECT_TRUE(card->allowsEditing());
    nav->popViewControllerAnimated(false);
    settle(driver);
    nav->popViewControllerAnimated(false);
    settle(driver);

    screen = open(driver, phone, 2);
    EXPECT_EQ(driver.alertMessage(), kPermissionMessage);
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"Do not remind me again", AlertActionStyle::Cancel},
                                              {"OK", AlertActionStyle::Default}}));
    driver.savePng("no_group_permission_reminder_light");
    confirm(driver, "OK");
    EXPECT_FALSE(UserDefaults::standard().hasKey(QXSourceNoFieldVC::kDontRemindKey));
    nav->popViewControllerAnimated(false);
    settle(driver);

    // A phone copy's contact does not open; "Do not remind me again" holds.
    screen = open(driver, phone, 2);
    confirm(driver, "Do not remind me again");
    EXPECT_EQ(UserDefaults::standard().stringForKey(QXSourceNoFieldVC::kDontRemindKey), "True");
    ASSERT_TRUE(driver.tapRow("Cy Ng"));
    EXPECT_EQ(driver.alertMessage(), kPermissionMessage);
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"OK", AlertActionStyle::Default}}));
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), screen);
    nav->popViewControllerAnimated(false);
    settle(driver);
    screen = open(driver, phone, 2);
    EXPECT_EQ(driver.shownAlert(), nullptr) << "not reminded again";
}

TEST_F(NoFieldScreenTest, TheReadOnlyFormOffersNoChanges) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 0, false);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver.findButton("Delete all"), nullptr);
    driver.swipeRowLeft("555 0300");
    EXPECT_FALSE(screen->tableView()->openSwipeIndexPath().isValid());
    saveInBothThemes(driver, "no_name_read_only");
    ASSERT_TRUE(driver.tapRow("555 0300"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->allowsEditing());
    EXPECT_EQ(driver.findButton("Edit"), nullptr);
    nav->popViewControllerAnimated(false);
    settle(driver);

    // The groups icon: nothing for a contact in no group, the read-only check list otherwise.
    ASSERT_TRUE(driver.tapInRow("555 0300", "groupsButton"));
    EXPECT_EQ(nav->topViewController(), screen);
    ASSERT_TRUE(driver.tapInRow("nobody@example.com", "groupsButton"));
    auto* groups = top<QXContactGroupsVC>();
    ASSERT_NE(groups, nullptr);
    EXPECT_FALSE(groups->allowEdit);
    EXPECT_EQ(rows(groups), (Rows{"Family|2"}));
}

TEST_F(NoFieldScreenTest, TheGroupsIconOpensTheCheckListWithEditing) {
    auto container = storeLocalBook("Club", kNoFieldBook);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 2);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tapInRow("Cy Ng", "groupsButton"));
    auto* groups = top<QXContactGroupsVC>();
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(groups->allowEdit);
    ASSERT_TRUE(driver.tapInRow("Family", "checkboxButton"));
    settle(driver);
    nav->popViewControllerAnimated(false);
    settle(driver);
    // The list is not rebuilt, but Cy's row now shows the has-groups icon.
    EXPECT_TRUE(driver.showsText("Cy Ng"));
    EXPECT_TRUE(container->contactHasGroups(byName(container, "Cy Ng")->index()));
    driver.savePng("no_group_after_check_light");
}

TEST_F(NoFieldScreenTest, AnImportPreviewChangesOnlyTheWorkingSet) {
    // Every write to the local store's contacts would fail: none is made.
    refuse("INSERT");
    refuse("UPDATE");
    refuse("DELETE");
    auto container = previewBook(kNoFieldBook);
    ScreenDriver driver = showRoot();
    QXSourceNoFieldVC* screen = open(driver, container, 1);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Bobby"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_NE(byName(container, "Bobby Ray"), nullptr);
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_TRUE(driver.swipeRowLeft("Bobby Ray"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "Yes");
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(container->getContactsCount(), 5);
    nav->popViewControllerAnimated(false);
    settle(driver);
    screen = open(driver, container, 0);
    ASSERT_TRUE(driver.tap("Delete all"));
    confirm(driver, "Yes");
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(fullNames(container), (std::vector<std::string>{"Ann Lee", "Cy Ng"}));
}

}  // namespace
