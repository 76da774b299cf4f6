// The duplicates screen driven headless on a stored local book and on a
// phone copy of a seeded device account: the sets by name, phone number and
// e-mail address with their headers, one merge through the merge screen
// (a radio choice, unchecked phone numbers and groups reaching the book in
// every place), Merge All over sets with and without conflicts and stopped
// in the middle (the overlay's Cancel, a cancelled merge screen, Back), a
// refusing store leaving the book as it was, and the read-only form.
#include <gtest/gtest.h>

#include <QImage>

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/testing/CardDriver.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/book/QXSourceDuplicatesVC.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/tests/BookListsTestSupport.h"

namespace {

// Two Ann Lees at different companies, Bob and Dee sharing a number, Cy and
// one Ann sharing an address, and three conflict-free Eve Fox.
const std::vector<SeedContact> kDuplicatesBook = {
    {"Ann", "Lee", "555 0100", "ann@example.com", "Acme", {"Work"}},
    {"Ann", "Lee", "555 0101", "", "Beta", {"Family"}},
    {"Bob", "Ray", "555-0200", "", "", {}},
    {"Dee", "Ro", "(555) 0200", "", "", {}},
    {"Cy", "Ng", "", "ann@example.com", "", {}},
    {"Eve", "Fox", "555 0300", "", "", {}},
    {"Eve", "Fox", "555 0301", "", "", {"Family"}},
    {"Eve", "Fox", "", "eve@example.com", "", {}},
};

enum class Book { Local, PhoneCopy };
const char* bookName(Book book) { return book == Book::Local ? "local" : "phone"; }

class DuplicatesScreenTest : public BookListsTest {
  protected:
    std::shared_ptr<QXSourceContainer> seed(Book book, const std::vector<SeedContact>& contacts = kDuplicatesBook) {
        return book == Book::Local ? storeLocalBook("Club", contacts) : seedPhoneCopy(contacts);
    }
    QXSourceDuplicatesVC* open(ScreenDriver& driver, const std::shared_ptr<QXSourceContainer>& container,
                               QXCDupType type, bool allowEdit = true) {
        QXScreenRoutes::showSourceDuplicates(root, container, type, allowEdit);
        settle(driver);
        return top<QXSourceDuplicatesVC>();
    }
    // Lets every job and its main-queue part run, however many follow each other.
    static void settleAll(ScreenDriver& driver) {
        for (int i = 0; i < 40; ++i) {
            GlobalQueue::shared().waitIdle();
            driver.pump();
        }
    }
    // The full names in the book (sorted) as the working set and the store hold them.
    static std::vector<std::string> names(const std::shared_ptr<QXSourceContainer>& container) {
        std::vector<std::string> all;
        for (const auto& c : container->getAllContacts("")) all.push_back(c->fullName());
        std::sort(all.begin(), all.end());
        return all;
    }
    static std::shared_ptr<QXContactObj> named(const std::shared_ptr<QXSourceContainer>& container,
                                               const std::string& fullName) {
        std::vector<std::shared_ptr<QXContactObj>> found;
        container->getContactsByFullName(fullName, found);
        return found.size() == 1 ? found[0] : nullptr;
    }
    static std::vector<std::string> phones(const std::shared_ptr<QXContactObj>& contact) {
        std::vector<std::string> all;
        if (contact)
            for (const auto& p : contact->phoneNumbers()) all.push_back(p.value());
        return all;
    }
    // The Merge row of the set with that key ("" when it is not listed).
    static std::string actionOf(const Rows& rows, const std::string& key) {
        const auto at = std::find(rows.begin(), rows.end(), "## " + key);
        return at != rows.end() && at + 1 != rows.end() ? *(at + 1) : std::string();
    }
    QXMergeDuplicatesVC* mergeScreen() const { return top<QXMergeDuplicatesVC>(); }
    static QXMergeFieldView* field(QXMergeDuplicatesVC* screen, int id) {
        for (QXMergeFieldView* view : screen->subViews())
            if (view->fieldName() == id) return view;
        return nullptr;
    }
};

TEST_F(DuplicatesScreenTest, SetsByNamePhoneAndEmailWithTheirHeaders) {
    struct Case {
        QXCDupType type;
        Rows rows;
        bool mergeAll;
    };
    const std::vector<Case> cases = {
        {QXCDupTypeName,
         {"## Ann Lee", "Merge", "Ann Lee|555 0100", "Ann Lee|555 0101", "## Eve Fox", "Merge", "Eve Fox|555 0300",
          "Eve Fox|555 0301", "Eve Fox|eve@example.com"},
         true},
        {QXCDupTypePhone, {"## 5550200", "Merge", "Bob Ray|555-0200", "Dee Ro|(555) 0200"}, false},
        {QXCDupTypeEmail, {"## ann@example.com", "Merge", "Ann Lee|555 0100", "Cy Ng|ann@example.com"}, false},
    };
    for (Book book : {Book::Local, Book::PhoneCopy}) {
        auto container = seed(book);
        ScreenDriver driver = showRoot();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bookName(book)) + " " + std::to_string(c.type));
            QXSourceDuplicatesVC* screen = open(driver, container, c.type);
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(describe(screen), c.rows);
            EXPECT_EQ(driver.findButton("Merge All") != nullptr, c.mergeAll);
            saveInBothThemes(driver, std::string("duplicates_") + bookName(book) + "_" + std::to_string(c.type));
            nav->popViewControllerAnimated(false);
            settle(driver);
        }
        // Read-only: no Merge rows, no Merge All.
        QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName, false);
        EXPECT_EQ(describe(screen)[1], "Ann Lee|555 0100");
        EXPECT_EQ(driver.findButton("Merge All"), nullptr);
        // The search keeps the sets whose key holds the text.
        searchFor(driver, "eve");
        EXPECT_EQ(describe(screen)[0], "## Eve Fox");
        EXPECT_EQ(screen->sectionTitleArray.size(), 1u);
        window_.reset();
        pump();
    }
}

TEST_F(DuplicatesScreenTest, OneMergeThroughTheMergeScreenReachesEveryPlace) {
    for (Book book : {Book::Local, Book::PhoneCopy}) {
        SCOPED_TRACE(bookName(book));
        auto container = seed(book);
        const std::string id = container->source()->identifier();
        ScreenDriver driver = showRoot();
        QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName);
        ASSERT_TRUE(driver.tapRow("Merge"));
        QXMergeDuplicatesVC* merge = mergeScreen();
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(merge->title(), "Merge");
        // Beta rather than Acme; the first number and the group "Work" unchecked.
        QXMergeFieldView* organization = field(merge, QXMergeFieldView::kFieldOrganization);
        ASSERT_NE(organization, nullptr);
        ASSERT_TRUE(driver.tapButton(organization->choiceButtons().at(1)));
        QXMergeFieldView* phoneField = field(merge, QXMergeFieldView::kFieldPhoneNumbers);
        ASSERT_EQ(phoneField->getMultiFieldValueOptions().at(0).value, "555 0100");
        ASSERT_TRUE(driver.tapButton(phoneField->choiceButtons().at(0)));
        QXMergeFieldView* groups = field(merge, QXMergeFieldView::kFieldGroups);
        ASSERT_EQ(groups->getMultiFieldValueOptions().size(), 2u);
        EXPECT_EQ(groups->getMultiFieldValueOptions()[1].value, "Work");  // sorted by name
        ASSERT_TRUE(driver.tapButton(groups->choiceButtons().at(1)));
        saveInBothThemes(driver, std::string("duplicates_merge_screen_") + bookName(book));
        ASSERT_TRUE(driver.tap("Done"));
        settleAll(driver);
        EXPECT_EQ(nav->topViewController(), screen);
        EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();

        // The set stays with its one contact, as "Merged".
        EXPECT_EQ(describe(screen)[0], "## Ann Lee");
        EXPECT_EQ(describe(screen)[1], "Merged");
        EXPECT_EQ(describe(screen)[3], "## Eve Fox");
        saveInBothThemes(driver, std::string("duplicates_merged_") + bookName(book));
        EXPECT_TRUE(container->dataChanged());
        for (const auto& book2 : {container, storedNow(id)}) {
            const auto ann = named(book2, "Ann Lee");
            ASSERT_NE(ann, nullptr);
            EXPECT_EQ(ann->organizationName(), "Beta");
            EXPECT_EQ(phones(ann), (std::vector<std::string>{"555 0101"}));
        }
        auto stored = storedNow(id);
        const auto ann = named(stored, "Ann Lee");
        std::vector<std::string> groupNames;
        for (const auto& g : stored->getContactGroups(ann->index())) groupNames.push_back(g->name());
        EXPECT_EQ(groupNames, (std::vector<std::string>{"Family"}));
        EXPECT_EQ(stored->getDupContactsCount(QXCDupTypeName), 1);
        EXPECT_EQ(container->getDupContactsCount(QXCDupTypeName), 1) << "the lists were rebuilt";
        if (book == Book::PhoneCopy) {
            const auto anns = deviceContactsNamed("Ann");
            ASSERT_EQ(anns.size(), 1u);
            EXPECT_EQ(anns[0].organizationName, "Beta");
            ASSERT_EQ(anns[0].phoneNumbers.size(), 1u);
            EXPECT_EQ(anns[0].phoneNumbers[0].value, "555 0101");
            EXPECT_EQ(deviceGroupMembers("Family"), (std::vector<std::string>{"Ann Lee", "Eve Fox"}));
            EXPECT_TRUE(deviceGroupMembers("Work").empty());
        }
        window_.reset();
        pump();
    }
}

TEST_F(DuplicatesScreenTest, AMergeByPhoneListsTheSetsAnew) {
    auto container = seed(Book::Local);
    ScreenDriver driver = showRoot();
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypePhone);
    ASSERT_TRUE(driver.tapRow("Merge"));
    ASSERT_NE(mergeScreen(), nullptr);
    ASSERT_TRUE(driver.tap("Done"));
    settleAll(driver);
    EXPECT_TRUE(describe(screen).empty()) << "the set has one member left and is not listed";
    EXPECT_EQ(names(container), (std::vector<std::string>{"Ann Lee", "Ann Lee", "Bob Ray", "Cy Ng", "Eve Fox",
                                                          "Eve Fox", "Eve Fox"}));
}

TEST_F(DuplicatesScreenTest, MergeAllMergesSilentlyOrThroughTheMergeScreenAndStops) {
    struct Case {
        const char* name;
        // What the first set's merge screen gets: Done or Cancel.
        bool done;
        std::vector<std::string> namesAfter;
        Rows headersAfter;
    };
    const std::vector<Case> cases = {
        {"to the end", true, {"Ann Lee", "Bob Ray", "Cy Ng", "Dee Ro", "Eve Fox"}, {"Merged", "Merged"}},
        {"cancelled at the first", false,
         {"Ann Lee", "Ann Lee", "Bob Ray", "Cy Ng", "Dee Ro", "Eve Fox", "Eve Fox", "Eve Fox"}, {"Merge", "Merge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = seed(Book::Local);
        const std::string id = container->source()->identifier();
        ScreenDriver driver = showRoot();
        QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName);
        ASSERT_TRUE(driver.tap("Merge All"));
        EXPECT_EQ(driver.alertMessage(), "Do you want merge all duplicate contacts?");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        settleAll(driver);
        // The Ann Lees differ in their company: their merge screen, "1/2".
        QXMergeDuplicatesVC* merge = mergeScreen();
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(merge->title(), "1/2");
        EXPECT_TRUE(screen->isMergingAll);
        driver.savePng("duplicates_merge_all_conflict_light");
        // (The list's search bar below has a "Cancel" of its own.)
        ASSERT_TRUE(c.done ? driver.tap("Done")
                           : driver.tapButton(window_->findChild<QAbstractButton*>("mergeCancelButton")));
        settleAll(driver);
        EXPECT_EQ(nav->topViewController(), screen);
        EXPECT_FALSE(screen->isMergingAll);
        EXPECT_EQ(driver.shownOverlay(), nullptr);
        EXPECT_EQ(names(container), c.namesAfter);
        EXPECT_EQ(names(storedNow(id)), c.namesAfter);
        EXPECT_EQ(actionOf(describe(screen), "Ann Lee"), c.headersAfter[0]);
        EXPECT_EQ(actionOf(describe(screen), "Eve Fox"), c.headersAfter[1]);
        window_.reset();
        pump();
    }
}

TEST_F(DuplicatesScreenTest, CancelOrBackDuringMergeAllStopsBeforeTheNextSet) {
    // Three conflict-free sets.
    const std::vector<SeedContact> book = {
        {"Al", "Bo", "1", "", "", {}}, {"Al", "Bo", "2", "", "", {}}, {"Cy", "Do", "3", "", "", {}},
        {"Cy", "Do", "4", "", "", {}}, {"Ed", "Fu", "5", "", "", {}}, {"Ed", "Fu", "6", "", "", {}},
    };
    for (const char* how : {"Cancel", "Back"}) {
        SCOPED_TRACE(how);
        auto container = seed(Book::Local, book);
        const std::string id = container->source()->identifier();
        ScreenDriver driver = showRoot();
        QPointer<QXSourceDuplicatesVC> screen = open(driver, container, QXCDupTypeName);
        auto held = std::make_unique<HeldBookService>();
        ASSERT_TRUE(driver.tap("Merge All"));
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        ASSERT_NE(driver.shownOverlay(), nullptr);
        EXPECT_EQ(driver.overlayText(), "Merging");
        EXPECT_TRUE(screen->isSaving()) << "the first set's write waits";
        driver.savePng("duplicates_merging_light");
        // A second run while this one goes is refused; the search waits.
        screen->doMergeAll();
        EXPECT_EQ(screen->mergingAllProgressNo, 0);
        EXPECT_FALSE(screen->searchTextField()->isEnabled());
        if (std::string(how) == "Cancel")
            ASSERT_TRUE(driver.tap("Cancel"));
        else
            ASSERT_TRUE(driver.tapButton(driver.findButton("Back")));
        held->release();
        held.reset();
        settleAll(driver);
        // The set being written is merged; the run went no further.
        EXPECT_EQ(names(storedNow(id)), (std::vector<std::string>{"Al Bo", "Cy Do", "Cy Do", "Ed Fu", "Ed Fu"}));
        EXPECT_EQ(names(container), names(storedNow(id)));
        if (std::string(how) == "Back") {
            EXPECT_EQ(nav->topViewController(), root);
            EXPECT_TRUE(screen.isNull());
        } else {
            EXPECT_EQ(nav->topViewController(), screen.data());
            EXPECT_EQ(driver.shownOverlay(), nullptr);
            EXPECT_TRUE(screen->searchTextField()->isEnabled());
            EXPECT_EQ(actionOf(describe(screen), "Al Bo"), "Merged");
            EXPECT_EQ(actionOf(describe(screen), "Cy Do"), "Merge");
        }
        window_.reset();
        pump();
    }
}

// Left during Merge All while a set's write is under way, the book's screen
// never shows the count of before that write without a sign of work: it
// waits for the write behind its indicator, then shows the book as stored.
TEST_F(DuplicatesScreenTest, TheBooksCountAfterAMergeLeftMidWriteIsNeverStaleUnmarked) {
    const std::vector<SeedContact> book = {
        {"Al", "Bo", "1", "", "", {}}, {"Al", "Bo", "2", "", "", {}}, {"Cy", "Do", "3", "", "", {}},
        {"Cy", "Do", "4", "", "", {}},
    };
    auto container = seed(Book::Local, book);
    const std::string id = container->source()->identifier();
    auto* main = new QXSourceMainVC();
    main->source = container->source();
    ScreenDriver driver = show(main);
    settleAll(driver);
    EXPECT_EQ(describe(main)[2], "Contacts|4");
    ASSERT_TRUE(driver.tapRow("Duplicate name"));
    settleAll(driver);
    ASSERT_NE(top<QXSourceDuplicatesVC>(), nullptr);
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tap("Merge All"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    ASSERT_TRUE(driver.tapButton(driver.findButton("Back")));
    driver.pump();
    ASSERT_EQ(nav->topViewController(), main);
    // Every state from here on: the count after the merge, or the count of
    // before it under the indicator (the store is not read while jobs run).
    auto checked = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::string shown = describe(main)[2];
        if (shown != "Contacts|3") {
            EXPECT_NE(driver.shownOverlay(), nullptr) << shown << " shown without a sign of work";
        }
    };
    checked("while the write waits");
    driver.savePng("book_count_while_a_merge_is_written");
    held->release();
    held.reset();
    for (int i = 0; i < 40; ++i) {
        GlobalQueue::shared().waitIdle();
        driver.pump();
        checked("as the write ends");
    }
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(describe(main)[2], "Contacts|3");
    EXPECT_EQ(storedNow(id)->getContactsCount(), 3);
    driver.savePng("book_count_after_a_merge_was_written");
}

TEST_F(DuplicatesScreenTest, ARefusingStoreLeavesTheBookAsItWasAndSaysWhy) {
    for (Book book : {Book::Local, Book::PhoneCopy}) {
        SCOPED_TRACE(bookName(book));
        auto container = seed(book);
        const std::string id = container->source()->identifier();
        // The second Ann cannot be deleted: the first one's update is put back.
        execOnStore("CREATE TRIGGER refuse_merge BEFORE DELETE ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
        ScreenDriver driver = showRoot();
        QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName);
        ASSERT_TRUE(driver.tapRow("Merge"));
        QXMergeFieldView* organization = field(mergeScreen(), QXMergeFieldView::kFieldOrganization);
        ASSERT_TRUE(driver.tapButton(organization->choiceButtons().at(1)));
        ASSERT_TRUE(driver.tap("Done"));
        settleAll(driver);
        EXPECT_FALSE(driver.alertMessage().isEmpty());
        driver.savePng(std::string("duplicates_refused_") + bookName(book) + "_light");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        EXPECT_EQ(describe(screen)[1], "Merge");
        for (const auto& shown : {container, storedNow(id)}) {
            std::vector<std::shared_ptr<QXContactObj>> anns;
            shown->getContactsByFullName("Ann Lee", anns);
            ASSERT_EQ(anns.size(), 2u);
            std::vector<std::string> companies = {anns[0]->organizationName(), anns[1]->organizationName()};
            std::sort(companies.begin(), companies.end());
            EXPECT_EQ(companies, (std::vector<std::string>{"Acme", "Beta"}));
        }
        if (book == Book::PhoneCopy) {
            EXPECT_EQ(deviceContactsNamed("Ann").size(), 2u);
        }
        execOnStore("DROP TRIGGER refuse_merge");
        window_.reset();
        pump();
    }
}

TEST_F(DuplicatesScreenTest, MergeAllGoesOnAfterASetTheStoreRefuses) {
    const std::vector<SeedContact> book = {
        {"Al", "Bo", "1", "", "", {}}, {"Al", "Bo", "2", "", "", {}}, {"Cy", "Do", "3", "", "", {}},
        {"Cy", "Do", "4", "", "", {}}, {"Ed", "Fu", "5", "", "", {}}, {"Ed", "Fu", "6", "", "", {}},
    };
    auto container = seed(Book::Local, book);
    const std::string id = container->source()->identifier();
    // Only the Cy Do set cannot lose its second contact.
    execOnStore("CREATE TRIGGER refuse_cy BEFORE DELETE ON qx_contacts WHEN instr(old.detail_json, 'Cy') > 0 "
                "BEGIN SELECT RAISE(ABORT, 'no'); END");
    ScreenDriver driver = showRoot();
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName);
    ASSERT_TRUE(driver.tap("Merge All"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settleAll(driver);
    // The refusal is shown, and the sets after it were merged all the same.
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settleAll(driver);
    EXPECT_FALSE(screen->isMergingAll);
    EXPECT_EQ(names(storedNow(id)), (std::vector<std::string>{"Al Bo", "Cy Do", "Cy Do", "Ed Fu"}));
    EXPECT_EQ(names(container), names(storedNow(id)));
    execOnStore("DROP TRIGGER refuse_cy");
    window_.reset();
    pump();
}

TEST_F(DuplicatesScreenTest, ACardRemovesOnlyTheDeviceContactItMadeItself) {
    auto container = seed(Book::Local);
    ScreenDriver driver = showRoot();
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypePhone);
    // The row's card shows a temporary device contact made from Bob.
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    auto* card = dynamic_cast<ContactCard*>(nav->topViewController());
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(deviceContactsNamed("Bob").size(), 1u);
    driver.savePng("duplicates_card_light");

    // Saved as a new contact by the card: that one goes again.
    addDeviceContact("Newly", "Made", "555 0999");
    DevContact created = deviceContactsNamed("Newly").at(0);
    screen->contactCardDidComplete(*card, ContactCardOutcome::Created, &created);
    settle(driver);
    EXPECT_TRUE(deviceContactsNamed("Newly").empty());
    // The shown contact edited in the card (one write of the book service):
    // it stays, and the listed contact takes the values.
    ASSERT_TRUE(driver.tap(ContactCard::kEdit));
    ASSERT_TRUE(CardDriver::type(card, "family", "Rayner"));
    ASSERT_TRUE(driver.tap("Done"));
    settleAll(driver);
    EXPECT_EQ(deviceContactsNamed("Bob").size(), 1u);
    EXPECT_NE(named(container, "Bob Rayner"), nullptr);
    EXPECT_NE(named(storedNow(container->source()->identifier()), "Bob Rayner"), nullptr);
    // Back removes the temporary contact.
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_TRUE(driver.tapButton(driver.findButton("Back")));
    settle(driver);
    EXPECT_TRUE(deviceContactsNamed("Bob").empty());
    EXPECT_EQ(nav->topViewController(), root);
}

// A card's save is one write: the store refusing it, nothing is saved
// anywhere (the temporary contact keeps its values) and the card says so.
TEST_F(DuplicatesScreenTest, ACardsRefusedSaveChangesNothing) {
    auto container = seed(Book::Local);
    ScreenDriver driver = showRoot();
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypePhone);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    auto* card = dynamic_cast<ContactCard*>(nav->topViewController());
    ASSERT_NE(card, nullptr);
    execOnStore("CREATE TRIGGER refuse_edit BEFORE UPDATE ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    ASSERT_TRUE(driver.tap(ContactCard::kEdit));
    ASSERT_TRUE(CardDriver::type(card, "family", "Rayner"));
    ASSERT_TRUE(driver.tap("Done"));
    settleAll(driver);
    execOnStore("DROP TRIGGER refuse_edit");
    EXPECT_TRUE(card->notice().startsWith("The contact could not be saved: ")) << card->notice().toStdString();
    EXPECT_EQ(deviceContactsNamed("Rayner").size(), 0u);
    EXPECT_EQ(named(container, "Bob Rayner"), nullptr);
    EXPECT_NE(named(container, "Bob Ray"), nullptr);
}

// A contact edited through its card so that it no longer shares the set's
// number leaves the set as soon as the edit is saved: the sets are made again.
TEST_F(DuplicatesScreenTest, AnEditInTheCardRebuildsTheSets) {
    auto container = seed(Book::Local);
    ScreenDriver driver = showRoot();
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypePhone);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(actionOf(describe(screen), "5550200").empty());
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    settle(driver);
    auto* card = dynamic_cast<ContactCard*>(nav->topViewController());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap(ContactCard::kEdit));
    ASSERT_TRUE(CardDriver::type(card, "phone.value.0.0", "555 0999"));
    ASSERT_TRUE(driver.tap("Done"));
    settleAll(driver);
    EXPECT_EQ(phones(named(container, "Bob Ray")), (std::vector<std::string>{"555 0999"}));
    nav->popViewControllerAnimated(false);
    settleAll(driver);
    ASSERT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(actionOf(describe(screen), "5550200"), "") << "no set of one";
    EXPECT_TRUE(screen->sectionTitleArray.empty());
    saveInBothThemes(driver, "duplicates_after_card_edit");
}


// The merge screen by keys alone at the window's smallest size: the set's
// Merge row is opened with Down and Return, Tab visits every choice, the
// fields' expand buttons and the bar's buttons and nothing else (no stop
// that cannot show its focus), each stop scrolled into view; Space toggles
// a choice and Ctrl+Return merges.
TEST_F(DuplicatesScreenTest, TheMergeScreenByKeysShowsEveryStop) {
    // Two Ann Lees that differ in every field kind the form offers.
    const std::vector<SeedContact> many = {
        {"Ann", "Lee", "555 0100", "ann@example.com", "Acme", {"Work"}},
        {"Ann", "Lee", "555 0101", "lee@example.com", "Beta", {"Family"}},
    };
    auto container = seed(Book::Local, many);
    ScreenDriver driver = showRoot();
    window_->resize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight);
    QXSourceDuplicatesVC* screen = open(driver, container, QXCDupTypeName);
    ASSERT_NE(screen, nullptr);
    driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    QXMergeDuplicatesVC* merge = mergeScreen();
    ASSERT_NE(merge, nullptr);
    QWidget* first = driver.focusWidget();
    ASSERT_NE(first, nullptr);
    QStringList stops;
    bool arrowShown = false;
    for (int i = 0; i < 30; ++i) {
        QWidget* w = driver.focusWidget();
        ASSERT_NE(w, nullptr);
        auto* button = qobject_cast<QAbstractButton*>(w);
        EXPECT_NE(button, nullptr) << "a Tab stop that shows no focus: " << typeid(*w).name() << " "
                                   << w->objectName().toStdString();
        // Whole in the window, not scrolled out of the page.
        const QRect shown = QRect(w->mapTo(window_.get(), QPoint()), w->size());
        EXPECT_TRUE(window_->rect().contains(shown)) << w->objectName().toStdString() << " lies out of view";
        if (w->visibleRegion().isEmpty()) ADD_FAILURE() << w->objectName().toStdString() << " is scrolled out of view";
        stops << (button != nullptr && !button->text().isEmpty() ? button->text() : w->accessibleName());
        // A choice's or an expand button's ring is seen: in the Link colour
        // on the page's ground, around its image, not over it.
        if (w->objectName().startsWith("checkbox") || w->objectName().startsWith("radio") ||
            w->objectName() == "expandButton") {
            const QImage drawn = w->grab().toImage();
            EXPECT_EQ(drawn.pixelColor(1, drawn.height() / 2), w->palette().color(QPalette::Link))
                << w->objectName().toStdString() << " shows no ring";
            if (w->objectName() == "expandButton" && !arrowShown) {
                driver.savePng("duplicates_merge_keys_expand_focused");
                arrowShown = true;
            }
        }
        driver.pressKey(Qt::Key_Tab);
        if (driver.focusWidget() == first) break;
    }
    EXPECT_TRUE(stops.contains("Done")) << stops.join(", ").toStdString();
    EXPECT_TRUE(stops.contains("Emailaddress: lee@example.com")) << stops.join(", ").toStdString();
    driver.savePng("duplicates_merge_keys_smallest");
    driver.pressKey(Qt::Key_Return, Qt::ControlModifier);
    settleAll(driver);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(describe(screen)[1], "Merged");
}

}  // namespace
