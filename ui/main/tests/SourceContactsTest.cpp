// The contacts list of an address book, driven headless on the real local
// store and a seeded device store, for a local book, a phone copy and a
// working set that is not stored (an import preview): sections and index,
// search with the hit marked, the contact card (opening, editing, adding),
// the swipe "Delete" with its question, the guide shown once, the denied
// permission, a vanished phone record, and refused writes on either store,
// after which the working set is as it was. Checked states are saved as PNGs.
#include <gtest/gtest.h>

#include <QApplication>

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevSaveRequest.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/testing/CardDriver.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/drawing/ContactPhotoCache.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "services/book/service/QXBookService.h"
#include "ui/main/book/QXSourceContactsVC.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/base/QXTipViews.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/tests/ListScreensFixture.h"

namespace {

const char* const kPermissionText =
    "The permission to access contacts is disabled, the app can not edit the contact through the native "
    "Contacts app.";

// The book most tests use: two "A"s, a "B" reached by e-mail, a "C", an
// accented "E" and a name without letters.
const std::vector<std::vector<std::string>> kBook = {{"Carl", "Cole", "555-0102"},
                                                     {"Anna", "Bell", "555-0101"},
                                                     {"\xC3\x89mile", "Zola", "555-0103"},
                                                     {"Bob", "Brown", "", "bob@example.com"},
                                                     {"9", "Lives"},
                                                     {"Ann", "Lee", "555-0100"}};
// Within a letter too, the rows follow the collation, not the stored order.
const std::vector<std::string> kBookRows = {"## A",       "Ann Lee|555-0100",   "Anna Bell|555-0101",
                                            "## B",       "Bob Brown|bob@example.com",
                                            "## C",       "Carl Cole|555-0102", "## E",
                                            "\xC3\x89mile Zola|555-0103",       "## #",
                                            "9 Lives"};

class SourceContactsTest : public ListScreensTest {
  protected:
    // Opens the book's main screen and its "Contacts" row.
    QXSourceContactsVC* openList(ScreenDriver& driver, const std::shared_ptr<QXContactSource>& source) {
        (void)driver;
        auto* main = new QXSourceMainVC();
        main->source = source;
        driver = show(main);
        settle(driver);
        if (!driver.tapRow("Contacts")) return nullptr;
        return dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
    }
    // Opens the list over a plain root, on a working set of the test's own.
    QXSourceContactsVC* openList(ScreenDriver& driver, const std::shared_ptr<QXSourceContainer>& container,
                                 bool allowEdit = true) {
        auto* root = new QXBaseViewController();
        driver = show(root);
        QXScreenRoutes::showSourceContacts(root, container, allowEdit);
        driver.pump();
        return dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
    }
    ContactCard* shownCard() const { return dynamic_cast<ContactCard*>(nav->topViewController()); }
    // A phone copy of the account holding Dana Phone (`dana`: her identifier),
    // its list open and Dana's card shown (null when it did not show).
    ContactCard* openDanasCardOfACopy(ScreenDriver& driver, std::string* dana = nullptr) {
        const std::string id = addDeviceContact("Dana", "Phone", "555-0200");
        if (dana) *dana = id;
        const auto copy = makePhoneCopy();
        if (!copy || !openList(driver, copy) || !driver.tapRow("Dana Phone")) return nullptr;
        settle(driver);
        return shownCard();
    }
    static std::vector<std::string> names(const std::shared_ptr<QXSourceContainer>& container) {
        std::vector<std::string> out;
        for (const auto& c : container->getAllContacts("")) out.push_back(c->fullName());
        return out;
    }
    static std::shared_ptr<QXContactObj> named(const std::shared_ptr<QXSourceContainer>& container,
                                               const std::string& fullName) {
        for (const auto& c : container->getAllContacts(""))
            if (c->fullName() == fullName) return c;
        return nullptr;
    }
    // Types a new contact's name into the shown new-contact card and saves it.
    void createInCard(ScreenDriver& driver, const QString& given, const QString& family) {
        ContactCard* card = shownCard();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->kind(), ContactCard::Kind::New);
        ASSERT_TRUE(CardDriver::type(card, "given", given));
        ASSERT_TRUE(CardDriver::type(card, "family", family));
        driver.pump();
        ASSERT_TRUE(driver.tap("Done"));
        settle(driver);
    }
    // Swipes the row open and asks to delete it.
    static void askToDelete(ScreenDriver& driver, const QString& row) {
        ASSERT_TRUE(driver.swipeRowLeft(row));
        ASSERT_TRUE(driver.tapUtilityButton("Delete"));
        ASSERT_EQ(driver.alertMessage(), "Do you want to delete this contact?");
    }
    // The rows of the list but its section headers.
    static Rows hits(QXSourceContactsVC* list) {
        Rows out;
        for (const std::string& row : describe(list))
            if (row.rfind("## ", 0) != 0) out.push_back(row);
        return out;
    }
    static std::vector<std::string> indexTitles(QXSourceContactsVC* list) {
        std::vector<std::string> out;
        for (const QString& t : list->tableView()->sectionIndexTitles()) out.push_back(t.toStdString());
        return out;
    }
};

TEST_F(SourceContactsTest, SectionsIndexAndSearchOfALocalBook) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Friends");
    EXPECT_TRUE(list->allowEdit);
    EXPECT_EQ(describe(list), kBookRows);
    EXPECT_EQ(indexTitles(list), (std::vector<std::string>{"A", "B", "C", "E", "#"}));
    // The sections came made on the service's worker with the book's load:
    // the list shows those rows themselves. A book changed since has none.
    const auto listing = QXBookService::shared().listing(list->container);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(list->sectionArray().front().front(), listing->sections.front().front());
    list->container->setDataChanged(true);
    EXPECT_EQ(QXBookService::shared().listing(list->container), nullptr);
    list->container->setDataChanged(false);
    EXPECT_EQ(list->heightForHeaderInSection(list->tableView(), 0), 30.0);
    EXPECT_EQ(list->heightForRowAtIndexPath(list->tableView(), {0, 0}), 68.0);
    EXPECT_NE(driver.findButton("Add"), nullptr);
    // The index leads to its section.
    ASSERT_TRUE(driver.tapSectionIndex("#"));
    EXPECT_TRUE(driver.showsText("9 Lives"));
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    saveInBothThemes(driver, "contacts_list_local");

    // A search: one section without a title or an index, the hit marked in
    // the contact's own letters.
    searchFor(driver, "an");
    EXPECT_TRUE(list->isSearching());
    EXPECT_EQ(describe(list), (Rows{"## ", "Ann Lee|555-0100", "Anna Bell|555-0101"}));
    EXPECT_TRUE(indexTitles(list).empty());
    EXPECT_EQ(list->heightForHeaderInSection(list->tableView(), 0), 0.0);
    EXPECT_EQ(list->tableView()->rowAt({0, 0}).titleMarks, (TableTextMarks{{0, 2}}));
    // A hit in another field replaces the detail line.
    searchFor(driver, "example");
    EXPECT_EQ(describe(list), (Rows{"## ", "Bob Brown|bob@example.com"}));
    EXPECT_EQ(list->tableView()->rowAt({0, 0}).detailMarks, (TableTextMarks{{4, 7}}));
    saveInBothThemes(driver, "contacts_list_search");

    // Spaces only: the sectioned list stays; a text matching nothing: an empty section.
    searchFor(driver, "   ");
    EXPECT_FALSE(list->isSearching());
    EXPECT_EQ(describe(list), kBookRows);
    searchFor(driver, "zzz");
    EXPECT_EQ(describe(list), (Rows{"## "}));
    list->searchBarCancelButtonClicked();
    EXPECT_EQ(describe(list), kBookRows);
}

// A hit in a right-to-left name is marked where its letters stand: the name
// keeps its order (the family name, second, left of the given name), and only
// the hit's glyphs take the mark's colour.
TEST_F(SourceContactsTest, AHitInARightToLeftNameKeepsTheNamesOrder) {
    const auto book = storeBook("Friends", {{"\u05D3\u05D5\u05D3", "\u05DB\u05D4\u05DF", "555-0100"},
                                            {"Anna", "Bell", "555-0101"}});
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    searchFor(driver, QString::fromUtf8("\u05DB\u05D4\u05DF"));
    ASSERT_EQ(hits(list), (Rows{"\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF|555-0100"}));
    ASSERT_EQ(list->tableView()->rowAt({0, 0}).titleMarks, (TableTextMarks{{4, 3}}));
    saveInBothThemes(driver, "contacts_list_search_right_to_left");

    // The title line: right of the avatar, left of the row's icons, its upper half.
    const QRect row = list->tableView()->rectForRowAtIndexPath({0, 0});
    const QImage image = list->tableView()->viewport()->grab(row).toImage();
    const QColor ground = image.pixelColor(image.width() / 2, 2);
    int markedLeft = image.width(), markedRight = -1, plainLeft = image.width(), plainRight = -1;
    for (int y = 4; y < image.height() / 2; ++y) {
        for (int x = 60; x < image.width() * 3 / 5; ++x) {
            const QColor px = image.pixelColor(x, y);
            const int inked = std::max({std::abs(px.red() - ground.red()), std::abs(px.green() - ground.green()),
                                        std::abs(px.blue() - ground.blue())});
            if (inked < 90) continue;  // the ground or a faint edge
            const bool marked = px.hsvSaturation() > 100;
            (marked ? markedLeft : plainLeft) = std::min(marked ? markedLeft : plainLeft, x);
            (marked ? markedRight : plainRight) = std::max(marked ? markedRight : plainRight, x);
        }
    }
    ASSERT_GE(markedRight, 0) << "the hit is drawn in the mark's colour";
    ASSERT_GE(plainRight, 0) << "the rest of the name in the title's";
    EXPECT_LT(markedRight, plainLeft) << "the family name, second in reading order, stands left of the given name";
}

// A name typed as the list shows it is found in the book's search: a
// Chinese name family name first, with or without the blank, and a name
// partly in Chinese likewise.
TEST_F(SourceContactsTest, ANameTypedAsTheListShowsItIsFound) {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Names");
    const std::vector<std::vector<std::string>> people = {
        {"\u5c0f\u660e", "\u738b", "555-0100"}, {"\u674e", "\u00c5berg", "555-0101"}, {"Ann", "Lee", "555-0102"}};
    for (const auto& p : people) {
        auto person = makeTestContact(p[0], p[1], p[2]);
        person->getQXCContact()->updateContactTypeAndNameOrder();
        container->addContact(person);
    }
    ASSERT_EQ(QXContactManager::shared().addSourceContainer(container), 0);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, container->source());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    const std::string wang = "\u738b \u5c0f\u660e|555-0100";
    const std::string aberg = "\u00c5berg \u674e|555-0101";
    struct Case {
        const char* typed;
        std::string found;
        const char* png;
    };
    const Case cases[] = {
        {"\u738b \u5c0f\u660e", wang, "contacts_list_search_name_as_listed"},
        {"\u738b\u5c0f\u660e", wang, "contacts_list_search_name_as_listed_without_blank"},
        {"\u00c5berg \u674e", aberg, nullptr},
        {"aberg \u674e", aberg, nullptr},
        {"\u5c0f\u660e", wang, nullptr},
        {"Lee Ann", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        searchFor(driver, QString::fromUtf8(c.typed));
        EXPECT_EQ(describe(list), c.found.empty() ? Rows{"## "} : (Rows{"## ", c.found}));
        if (c.png) saveInBothThemes(driver, c.png);
    }
}

// The search waits until the text rests and then runs once on the background
// queue; until its hits arrive the list shown stays. A result of an older
// text is dropped, and a cleared text brings the sections back at once.
TEST_F(SourceContactsTest, TheSearchRunsOnceTheTextRestsAndShowsTheLatestTextOnly) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    const double rest = QXSourceContactsVC::kSearchDelaySeconds;
    const Rows annHits = {"## ", "Ann Lee|555-0100", "Anna Bell|555-0101"};

    // Keys faster than the rest: one search, of the last text.
    for (const char* key : {"a", "n", "n"}) {
        ASSERT_TRUE(driver.typeIntoSearchField(key, false));
        driver.advanceSeconds(rest / 2);
        settle(driver);
    }
    EXPECT_EQ(list->searches().started(), 0u);
    EXPECT_EQ(describe(list), kBookRows) << "the sections stay until the hits arrive";
    driver.advanceSeconds(rest / 2);
    settle(driver);
    EXPECT_EQ(list->searches().started(), 1u);
    EXPECT_EQ(list->shownText(), "ann");
    EXPECT_EQ(describe(list), annHits);

    // The hits of "bob" arrive after "carl" was typed: they are dropped.
    list->searchController()->setText("bob");
    clock_.advanceSeconds(rest);
    driver.runMainQueueOnce();  // the search of "bob" starts
    ASSERT_EQ(list->searches().started(), 2u);
    GlobalQueue::shared().waitIdle();  // its hits wait on the main queue
    list->searchController()->setText("carl");
    settle(driver);
    EXPECT_EQ(list->shownText(), "ann");
    EXPECT_EQ(describe(list), annHits);
    driver.advanceSeconds(rest);
    settle(driver);
    EXPECT_EQ(list->shownText(), "carl");
    EXPECT_EQ(describe(list), (Rows{"## ", "Carl Cole|555-0102"}));
    EXPECT_EQ(list->tableView()->rowAt({0, 0}).titleMarks, (TableTextMarks{{0, 4}}));

    // A cleared text: the sections at once, and a search under way is dropped.
    list->searchController()->setText("zzz");
    driver.advanceSeconds(rest);
    list->searchController()->setText("");
    EXPECT_EQ(describe(list), kBookRows);
    settle(driver);
    EXPECT_EQ(describe(list), kBookRows);
    EXPECT_TRUE(list->shownText().isEmpty());
}

TEST_F(SourceContactsTest, APhoneCopyOpensItsPhoneContactsAndEditsThemInPlace) {
    const std::string dana = addDeviceContact("Dana", "Phone", "555-0200");
    const std::string eve = addDeviceContact("Eve", "Phone", "555-0201");
    const auto copy = makePhoneCopy();
    ASSERT_NE(copy, nullptr);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, copy);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(describe(list), (Rows{"## D", "Dana Phone|555-0200", "## E", "Eve Phone|555-0201"}));
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    saveInBothThemes(driver, "contacts_list_phone_copy");

    // The card shows the phone contact itself and writes it; the list and
    // the copy take the new values, nothing is removed from the phone.
    ASSERT_TRUE(driver.tapRow("Dana Phone"));
    settle(driver);
    ContactCard* card = shownCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    EXPECT_EQ(card->contact().identifier, dana);
    EXPECT_TRUE(card->allowsEditing());
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Danielle"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_EQ(analyticsEvents(), (std::vector<std::string>{"ios_modify_contact"}));
    EXPECT_EQ(deviceContactsNamed("Danielle").size(), 1u);
    EXPECT_EQ(list->origContact()->fullName(), "Danielle Phone");
    EXPECT_EQ(list->origContact()->devContactId(), dana);
    EXPECT_TRUE(list->container->dataChanged());
    EXPECT_NE(named(load(copy), "Danielle Phone"), nullptr) << "the copy in the local store";
    nav->popViewControllerAnimated(false);
    driver.pump();
    EXPECT_TRUE(driver.showsText("Danielle Phone"));
    EXPECT_EQ(list->sectionTitleArray().front(), "D") << "the row stays in its section until a rebuild";

    // A phone record that has gone: said, nothing opens.
    DevSaveRequest remove;
    remove.deleteContact(eve);
    ASSERT_EQ(device->executeSaveRequest(remove), kDevContactsOk);
    ASSERT_TRUE(driver.tapRow("Eve Phone"));
    settle(driver);  // the phone's record is read on the service's worker
    EXPECT_EQ(driver.alertMessage(),
              "Could not find the corresponding record in the phone contacts. Please try syncing your contacts.");
    driver.savePng("contacts_list_record_gone_light");
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), list);

    // A phone record the store could not read: what failed is said, not a
    // record gone, and nothing opens.
    device->failNextFetchForTesting({kDevContactsErrStorage, "disk I/O error"});
    ASSERT_TRUE(driver.tapRow("Danielle Phone"));
    settle(driver);
    EXPECT_EQ(driver.alertMessage(), "The contact could not be read from the phone's contacts: disk I/O error");
    driver.savePng("contacts_list_record_unread");
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), list);
}

// A card's save of a listed contact is one write of the book service: it
// reaches the book even when the person left the card and the list while the
// save waited for its turn.
TEST_F(SourceContactsTest, ACardsEditReachesTheBookAfterItsScreensHaveGone) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QPointer<QXSourceContactsVC> list = openList(driver, book);
    ASSERT_FALSE(list.isNull());
    ASSERT_TRUE(driver.tapRow("Carl Cole"));
    settle(driver);
    ContactCard* card = shownCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Carla"));
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tap("Done"));
    nav->popToRootViewControllerAnimated(false);
    driver.pump();
    EXPECT_TRUE(list.isNull());
    held.reset();
    settle(driver);
    EXPECT_NE(named(load(book), "Carla Cole"), nullptr);
    EXPECT_EQ(named(load(book), "Carl Cole"), nullptr);
}

// The phone copies hidden (the book deleted) while a copy's card was being
// edited: the save is refused whole and the card says so, though the
// service's refusal has no code of its own; the account keeps its values.
TEST_F(SourceContactsTest, ACardsSaveIntoABookDeletedMeanwhileIsRefused) {
    ScreenDriver driver(nullptr, nullptr, "");
    ContactCard* card = openDanasCardOfACopy(driver);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Danielle"));
    QXBookService& service = QXBookService::shared();
    service.run(service.hidePhoneCopy(), nullptr);
    settle(driver);
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_TRUE(card->notice().startsWith("The contact could not be saved: ")) << card->notice().toStdString();
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    driver.savePng("contacts_card_book_deleted_light");
    EXPECT_TRUE(deviceContactsNamed("Danielle").empty());
    EXPECT_EQ(deviceContactsNamed("Dana").size(), 1u);
}

TEST_F(SourceContactsTest, ALocalContactOpensThroughATemporaryPhoneContact) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    // The temporary contact is made on the service's worker (held here):
    // the card shows once it is there, and touches wait for it.
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tapRow("Carl Cole"));
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(list->cnTempContact(), nullptr);
    EXPECT_TRUE(InteractionBlocker::isIgnoringInteractionEvents());
    held.reset();
    settle(driver);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    ContactCard* card = shownCard();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(list->cnTempContact(), nullptr);
    EXPECT_EQ(card->contact().identifier, list->cnTempContact()->identifier);
    EXPECT_EQ(deviceContactsNamed("Carl").size(), 1u);
    driver.savePng("contacts_list_card_light");
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Carla"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    // The book and the working set take the values; the card still shows
    // the temporary contact, and a second edit saves as well.
    EXPECT_NE(named(list->container, "Carla Cole"), nullptr);
    EXPECT_NE(named(load(book), "Carla Cole"), nullptr);
    ASSERT_NE(list->cnTempContact(), nullptr);
    EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Carlo"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
    EXPECT_TRUE(driver.showsText("Carlo Cole"));
    EXPECT_EQ(named(list->container, "Carla Cole"), nullptr);
    EXPECT_NE(named(list->container, "Carlo Cole"), nullptr);
    EXPECT_NE(named(load(book), "Carlo Cole"), nullptr);
    driver.savePng("contacts_list_card_saved_twice_light");

    // The store refuses the next edit: the card says so, and the card's
    // contact, the book and the working set keep the old values.
    nav->popViewControllerAnimated(false);
    driver.pump();
    ASSERT_TRUE(driver.tapRow("Bob Brown"));
    settle(driver);
    card = shownCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Robert"));
    execOnStore("CREATE TRIGGER refuse BEFORE UPDATE ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_TRUE(card->notice().startsWith("The contact could not be saved: ")) << card->notice().toStdString();
    driver.savePng("contacts_list_edit_refused_light");
    execOnStore("DROP TRIGGER refuse");
    // Opening Bob replaced the edited temporary contact.
    EXPECT_TRUE(deviceContactsNamed("Carlo").empty());
    EXPECT_NE(named(list->container, "Bob Brown"), nullptr);
    EXPECT_EQ(named(list->container, "Robert Brown"), nullptr);
    EXPECT_NE(named(load(book), "Bob Brown"), nullptr);
    EXPECT_TRUE(deviceContactsNamed("Robert").empty());
    EXPECT_EQ(deviceContactsNamed("Bob").size(), 1u);

    // Going back removes a temporary contact still shown; a temporary
    // contact that cannot be made opens nothing.
    nav->popViewControllerAnimated(false);
    driver.pump();
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    settle(driver);
    nav->popViewControllerAnimated(false);
    driver.pump();
    ASSERT_NE(list->cnTempContact(), nullptr);
    ASSERT_TRUE(driver.tap("Back"));
    settle(driver);  // the book's screen reloads the changed working set
    EXPECT_TRUE(deviceContactsNamed("Ann").empty());
    ASSERT_TRUE(driver.tapRow("Contacts"));
    list = dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    settle(driver);
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
}

// A temporary phone contact the device refuses without a text of its own:
// the card does not open and the generic failure's sentence says so.
TEST_F(SourceContactsTest, ATemporaryContactThatCannotBeMadeSaysSoEvenWithoutTheStoresText) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    device->failNextSaveForTesting({kDevContactsErrStorage, ""});
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    settle(driver);
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    EXPECT_EQ(driver.alertMessage().toStdString(), QXBookError::genericMessage());
    driver.savePng("contacts_list_temp_contact_refused_light");
    confirm(driver, "OK");
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
}

// The card follows the phone's changes by reading the shown contact again on
// the book service's worker, never on the main thread; a read the device
// refuses without a text says the generic failure's sentence on the card.
TEST_F(SourceContactsTest, TheCardReadsItsContactAgainOnTheServicesWorker) {
    std::string dana;
    ScreenDriver driver(nullptr, nullptr, "");
    ContactCard* card = openDanasCardOfACopy(driver, &dana);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->contact().identifier, dana);

    auto rename = [this, &dana](const std::string& given, bool refuseTheNextRead = false) {
        DevContact changed;
        ASSERT_EQ(device->fetchContact(dana, kDevKeysAll, changed), 1);
        changed.givenName = given;
        if (refuseTheNextRead) device->failNextFetchForTesting({kDevContactsErrStorage, ""});
        DevSaveRequest request;
        request.updateContact(changed);
        ASSERT_EQ(device->executeSaveRequest(request), kDevContactsOk);
    };
    {
        // Changed elsewhere while the service's worker is held: the card
        // shows the old values until the worker has read the new ones.
        HeldBookService held;
        rename("Dina");
        driver.pump();
        EXPECT_EQ(card->contact().givenName, "Dana");
        held.release();
        settle(driver);
        EXPECT_EQ(card->contact().givenName, "Dina");
        EXPECT_TRUE(driver.showsText("Dina Phone"));
    }
    rename("Dora", true);
    settle(driver);
    EXPECT_EQ(card->notice().toStdString(), "The contact could not be read: " + QXBookError::genericMessage());
    driver.savePng("contacts_card_read_refused_light");
}

// A book stored in its file's order lists, within one letter, in the
// collation order of the names, as does a search.
TEST_F(SourceContactsTest, RowsWithinALetterFollowTheCollation) {
    const auto book = storeBook("Import", {{"Emma", "Stone", "1"},
                                           {"\xC3\x89lodie", "Roux", "2"},
                                           {"Emma", "Brown", "3"},
                                           {"\xC3\x89lodie", "Blanc", "4"}});
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    const Rows rows = {"\xC3\x89lodie Blanc|4", "\xC3\x89lodie Roux|2", "Emma Brown|3", "Emma Stone|1"};
    Rows sectioned = {"## E"};
    sectioned.insert(sectioned.end(), rows.begin(), rows.end());
    EXPECT_EQ(describe(list), sectioned);
    searchFor(driver, "o");
    Rows searched = {"## "};
    searched.insert(searched.end(), rows.begin(), rows.end());
    EXPECT_EQ(describe(list), searched);
    driver.savePng("contacts_list_collation_search_light");
}

// Adding through the new-contact card, for each kind of working set.
TEST_F(SourceContactsTest, AddingAContactThroughTheNewContactCard) {
    enum class Kind { Local, PhoneCopy, NotStored };
    for (Kind kind : {Kind::Local, Kind::PhoneCopy, Kind::NotStored}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScreenDriver driver(nullptr, nullptr, "");
        QXSourceContactsVC* list = nullptr;
        std::shared_ptr<QXContactSource> source;
        if (kind == Kind::Local) {
            source = storeBook("Friends", kBook);
            list = openList(driver, source);
        } else if (kind == Kind::PhoneCopy) {
            addDeviceContact("Dana", "Phone", "555-0200");
            source = makePhoneCopy();
            list = openList(driver, source);
        } else {
            auto preview = std::make_shared<QXSourceContainer>();
            preview->source()->setTitle("sheet");
            preview->addContact(makeTestContact("Ann", "Lee", "555-0100"));
            list = openList(driver, preview);
            // Any write to the local store would be refused (and said).
            execOnStore("CREATE TRIGGER refuse BEFORE INSERT ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
        }
        ASSERT_NE(list, nullptr);
        const int before = list->container->getContactsCount();
        ASSERT_TRUE(driver.tap("Add"));
        if (kind == Kind::Local) driver.savePng("contacts_list_new_card_light");
        createInCard(driver, "Zed", "Zulu");
        EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
        EXPECT_EQ(analyticsEvents().back(), "ios_add_contact");
        EXPECT_EQ(list->container->getContactsCount(), before + 1);
        ASSERT_NE(list->origContact(), nullptr);
        EXPECT_EQ(list->origContact()->fullName(), "Zed Zulu");
        EXPECT_EQ(list->sectionTitleArray().back(), kind == Kind::Local ? "#" : "Z");
        EXPECT_TRUE(list->sectionTitleArray().contains("Z")) << "a new section";
        EXPECT_TRUE(list->container->dataChanged());
        const auto onPhone = deviceContactsNamed("Zed");
        if (kind == Kind::NotStored) {
            ASSERT_EQ(onPhone.size(), 1u) << "the card's contact stays on the phone";
            EXPECT_EQ(onPhone[0].identifier, list->origContact()->devContactId());
            std::vector<std::shared_ptr<QXContactSource>> sources;
            ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
            EXPECT_TRUE(sources.empty());
            execOnStore("DROP TRIGGER refuse");
        } else if (kind == Kind::PhoneCopy) {
            ASSERT_EQ(onPhone.size(), 1u) << "one phone contact: the account's, not the card's";
            EXPECT_EQ(onPhone[0].identifier, list->origContact()->devContactId());
            EXPECT_NE(onPhone[0].identifier, shownCard()->contact().identifier);
            EXPECT_EQ(named(load(source), "Zed Zulu")->devContactId(), onPhone[0].identifier);
        } else {
            EXPECT_TRUE(onPhone.empty()) << "the card's contact is removed";
            EXPECT_NE(named(load(source), "Zed Zulu"), nullptr);
        }
        nav->popViewControllerAnimated(false);
        driver.pump();
        EXPECT_TRUE(driver.showsText("Zed Zulu") || list->sectionTitleArray().contains("Z"));
        if (kind == Kind::Local) saveInBothThemes(driver, "contacts_list_added");

        // Cancelling a new card takes it away at once and adds nothing.
        ASSERT_TRUE(driver.tap("Add"));
        ASSERT_TRUE(driver.tap("Cancel"));
        EXPECT_EQ(nav->topViewController(), list);
        EXPECT_EQ(list->container->getContactsCount(), before + 1);
        window_.reset();
        pump();
        std::vector<std::shared_ptr<QXContactSource>> sources;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        for (const auto& s : sources) EXPECT_EQ(QXContactManager::shared().deleteContactSource(s), 0);
        DevSaveRequest clear;
        for (const auto& c : deviceContactsNamed("Zed")) clear.deleteContact(c.identifier);
        ASSERT_EQ(device->executeSaveRequest(clear), kDevContactsOk);
    }
}

// What the card reports after a failure or an update, told to the screen
// directly (as right after "Add"), with the contact the card saved.
class CardOutcomesTest : public SourceContactsTest {
  protected:
    DevContact cardSaved(const std::string& given) {
        DevContact typed;
        typed.givenName = given;
        DevSaveRequest request;
        typed.identifier = request.addContact(typed, account);
        EXPECT_EQ(device->executeSaveRequest(request), kDevContactsOk);
        return typed;
    }
    // The card's outcome reaches the list, and the write it starts ends.
    void report(ScreenDriver& driver, QXSourceContactsVC* list, ContactCardOutcome outcome, const DevContact& contact) {
        list->onClickAddContact();
        nav->popViewControllerAnimated(false);
        std::unique_ptr<ContactCard> card(ContactCard::forNewContact(DevContact(), QXCardAccess()));
        list->contactCardDidComplete(*card, outcome, &contact);
        settle(driver);
    }
};

TEST_F(CardOutcomesTest, APhoneCopyAddsToTheAccountBeforeRemovingTheCardsContact) {
    addDeviceContact("Dana", "Phone", "555-0200");
    const auto copy = makePhoneCopy();
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, copy);
    ASSERT_NE(list, nullptr);

    // The account refuses the new contact: the card's contact keeps it.
    const DevContact typed = cardSaved("Kept");
    device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    report(driver, list, ContactCardOutcome::Created, typed);
    EXPECT_TRUE(driver.alertMessage().contains("disk full"));
    driver.savePng("contacts_list_add_refused_light");
    confirm(driver, "OK");
    EXPECT_EQ(deviceContactsNamed("Kept").size(), 1u);
    EXPECT_EQ(list->container->getContactsCount(), 1);
    EXPECT_EQ(load(copy)->getContactsCount(), 1);
    EXPECT_FALSE(list->container->dataChanged());
    // The card's next save of that contact (an update) goes through, and
    // the card's own contact goes since the card made it.
    report(driver, list, ContactCardOutcome::Updated, typed);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    auto kept = deviceContactsNamed("Kept");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].identifier, typed.identifier) << "the account's contact stays, the card's went";
    EXPECT_EQ(list->container->getContactsCount(), 2);
    EXPECT_EQ(load(copy)->getContactsCount(), 2);

    // The local store refuses: the account gives the contact back.
    const DevContact third = cardSaved("Third");
    execOnStore("CREATE TRIGGER refuse BEFORE INSERT ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    report(driver, list, ContactCardOutcome::Created, third);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    confirm(driver, "OK");
    execOnStore("DROP TRIGGER refuse");
    auto thirds = deviceContactsNamed("Third");
    ASSERT_EQ(thirds.size(), 1u) << "only the card's contact, with what was typed";
    EXPECT_EQ(thirds[0].identifier, third.identifier);
    EXPECT_EQ(list->container->getContactsCount(), 2);
    EXPECT_EQ(load(copy)->getContactsCount(), 2);
}

TEST_F(CardOutcomesTest, ALocalBookNeverRemovesAPhoneContactTheCardOnlyUpdated) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    const std::string existing = addDeviceContact("Existing", "Person", "555-0300");
    DevContact updated;
    ASSERT_EQ(device->fetchContact(existing, kDevKeysAll, updated), 1);
    report(driver, list, ContactCardOutcome::Updated, updated);
    EXPECT_EQ(deviceContactsNamed("Existing").size(), 1u) << "a contact the card updated stays";
    EXPECT_NE(named(load(book), "Existing Person"), nullptr);
    EXPECT_EQ(list->container->getContactsCount(), 7);

    // The local store refuses a new contact: said; the card's contact keeps it.
    const DevContact typed = cardSaved("Typed");
    execOnStore("CREATE TRIGGER refuse BEFORE INSERT ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    report(driver, list, ContactCardOutcome::Created, typed);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    confirm(driver, "OK");
    execOnStore("DROP TRIGGER refuse");
    EXPECT_EQ(deviceContactsNamed("Typed").size(), 1u);
    EXPECT_EQ(list->container->getContactsCount(), 7);
    EXPECT_EQ(load(book)->getContactsCount(), 7);

    // Stored, but the card's contact cannot be removed: said, and listed all the same.
    device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    report(driver, list, ContactCardOutcome::Updated, typed);
    EXPECT_TRUE(driver.alertMessage().contains("disk full"));
    confirm(driver, "OK");
    EXPECT_EQ(load(book)->getContactsCount(), 8);
    EXPECT_EQ(list->container->getContactsCount(), 8);
    EXPECT_NE(named(list->container, "Typed"), nullptr);
    EXPECT_EQ(deviceContactsNamed("Typed").size(), 1u);
}

TEST_F(SourceContactsTest, SwipeDeleteAsksFirstAndRemovesFromEveryStore) {
    for (bool phoneCopy : {false, true}) {
        SCOPED_TRACE(phoneCopy);
        std::shared_ptr<QXContactSource> source;
        if (phoneCopy) {
            for (const auto& c : kBook) addDeviceContact(c[0], c[1], c.size() > 2 ? c[2] : "");
            source = makePhoneCopy();
        } else {
            source = storeBook("Friends", kBook);
        }
        ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
        ScreenDriver driver(nullptr, nullptr, "");
        QXSourceContactsVC* list = openList(driver, source);
        ASSERT_NE(list, nullptr);

        askToDelete(driver, "Bob Brown");
        using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;
        EXPECT_EQ(driver.alertButtons(), (Buttons{{"No", AlertActionStyle::Cancel}, {"Yes", AlertActionStyle::Default}}));
        if (!phoneCopy) saveInBothThemes(driver, "contacts_list_delete_question");
        confirm(driver, "No");
        EXPECT_TRUE(driver.showsText("Bob Brown"));

        // A refused phone or local write: said, nothing changed.
        if (phoneCopy) device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
        else execOnStore("CREATE TRIGGER refuse BEFORE DELETE ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
        askToDelete(driver, "Bob Brown");
        confirm(driver, "Yes");
        if (phoneCopy) EXPECT_TRUE(driver.alertMessage().contains("disk full"));
        else EXPECT_FALSE(driver.alertMessage().isEmpty());
        confirm(driver, "OK");
        if (!phoneCopy) execOnStore("DROP TRIGGER refuse");
        EXPECT_EQ(list->container->getContactsCount(), 6);
        EXPECT_EQ(load(source)->getContactsCount(), 6);
        EXPECT_EQ(deviceContactsNamed("Bob").size(), phoneCopy ? 1u : 0u);
        EXPECT_FALSE(list->container->dataChanged());

        // The last of its letter: the section and its index entry go.
        askToDelete(driver, "Bob Brown");
        confirm(driver, "Yes");
        EXPECT_EQ(driver.shownAlert(), nullptr);
        EXPECT_EQ(indexTitles(list), (std::vector<std::string>{"A", "C", "E", "#"}));
        EXPECT_EQ(list->container->getContactsCount(), 5);
        EXPECT_EQ(load(source)->getContactsCount(), 5);
        EXPECT_TRUE(deviceContactsNamed("Bob").empty());
        EXPECT_TRUE(list->container->dataChanged());
        EXPECT_EQ(analyticsEvents().back(), "ios_delete_contact");

        // During a search: the hit goes, the other contacts of its letter stay.
        searchFor(driver, "0101");
        askToDelete(driver, "Anna Bell");
        confirm(driver, "Yes");
        EXPECT_EQ(describe(list), (Rows{"## "}));
        list->searchBarCancelButtonClicked();
        EXPECT_EQ(describe(list), (Rows{"## A", "Ann Lee|555-0100", "## C", "Carl Cole|555-0102", "## E",
                                        "\xC3\x89mile Zola|555-0103", "## #", "9 Lives"}));
        EXPECT_EQ(load(source)->getContactsCount(), 4);
        window_.reset();
        pump();
    }
}

TEST_F(SourceContactsTest, AnImportPreviewChangesOnlyItsWorkingSet) {
    auto preview = std::make_shared<QXSourceContainer>();
    for (const auto& c : kBook) preview->addContact(makeTestContact(c[0], c[1], c.size() > 2 ? c[2] : ""));
    preview->sortContacts();
    execOnStore("CREATE TRIGGER refuse BEFORE DELETE ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, preview);
    ASSERT_NE(list, nullptr);
    askToDelete(driver, "Carl Cole");
    confirm(driver, "Yes");
    EXPECT_EQ(driver.shownAlert(), nullptr) << "no store was asked";
    EXPECT_EQ(preview->getContactsCount(), 5);
    EXPECT_FALSE(driver.showsText("Carl Cole"));
    execOnStore("DROP TRIGGER refuse");
}

// The first search of a book the service did not load (an import preview)
// does not fold its words on the main thread: they are folded on the
// background queue and the search runs when they arrive; the next search
// runs at once on the words kept.
TEST_F(SourceContactsTest, AnImportPreviewsWordsAreFoldedOffTheMainThreadForItsFirstSearch) {
    auto preview = std::make_shared<QXSourceContainer>();
    for (const auto& c : kBook) preview->addContact(makeTestContact(c[0], c[1], c.size() > 2 ? c[2] : ""));
    preview->sortContacts();
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, preview);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    list->searchController()->setText("ann");
    clock_.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
    driver.runMainQueueOnce();  // the text rested: the search asks for the words
    EXPECT_EQ(QXBookService::shared().searchIndex(preview)->size(), 0u) << "folded on the main thread";
    EXPECT_TRUE(list->searches().pending());
    EXPECT_EQ(list->searches().started(), 0u) << "searched before the words arrived";
    settle(driver);
    EXPECT_EQ(list->searches().started(), 1u);
    EXPECT_EQ(QXBookService::shared().searchIndex(preview)->size(), kBook.size());
    EXPECT_EQ(describe(list), (Rows{"## ", "Ann Lee|555-0100", "Anna Bell|555-0101"}));

    list->searchController()->setText("carl");
    clock_.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
    driver.runMainQueueOnce();
    EXPECT_EQ(list->searches().started(), 2u);
    settle(driver);
    EXPECT_EQ(describe(list), (Rows{"## ", "Carl Cole|555-0102"}));
}

TEST_F(SourceContactsTest, TheSwipeGuideShowsOnceAndOnlyWhereRowsCanBeDeleted) {
    const auto book = storeBook("Friends", kBook);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(driver.showsText("Got it")) << "not before half a second";
    driver.advanceSeconds(0.5);
    ASSERT_NE(list->guideView(), nullptr);
    EXPECT_TRUE(driver.showsText(QXSwipeLeftGuideView::kDeleteRowTip));
    EXPECT_EQ(list->tableView()->openSwipeIndexPath(), (IndexPath{0, 0})) << "the first row shows its button";
    saveInBothThemes(driver, "contacts_list_guide");
    auto held = std::make_unique<HeldBookService>();  // the defaults' file is written on its worker
    ASSERT_TRUE(driver.tap("Got it"));
    EXPECT_EQ(list->guideView(), nullptr);
    EXPECT_FALSE(list->tableView()->openSwipeIndexPath().isValid());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QXSourceContactsVC::kGuideShowedKey));
    EXPECT_FALSE(UserDefaults(UserDefaults::standard().filePath()).hasKey(QXSourceContactsVC::kGuideShowedKey)) << "not on the main thread";
    held.reset();
    EXPECT_TRUE(UserDefaults(UserDefaults::standard().filePath()).boolForKey(QXSourceContactsVC::kGuideShowedKey));
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_TRUE(driver.tapRow("Contacts"));
    driver.advanceSeconds(1);
    EXPECT_FALSE(driver.showsText("Got it")) << "once only";

    // Never on a read-only list nor on an empty one.
    ASSERT_EQ(UserDefaults::standard().removeObject(QXSourceContactsVC::kGuideShowedKey), kPlatformOk);
    for (bool empty : {false, true}) {
        auto container = empty ? std::make_shared<QXSourceContainer>() : load(book);
        list = openList(driver, container, empty);
        ASSERT_NE(list, nullptr);
        driver.advanceSeconds(1);
        EXPECT_EQ(list->guideView(), nullptr) << empty;
        EXPECT_TRUE(list->tableView()->sectionIndexTitles().isEmpty() || !empty);
    }
}

// A local book's contact opens without asking for access to the device's
// contacts (its card is kept in a store of its own: the answer would change
// nothing), in a fresh home as after a refusal; the card opens, and an edit
// and a new contact save with no warning. Refused: nobody is reminded either.
TEST_F(SourceContactsTest, ALocalBooksCardOpensWithoutAskingAndSaves) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        const auto book = storeBook(allow ? "Friends" : "Others", kBook);
        const DevAuthorizationStatus before =
            allow ? DevAuthorizationStatus::NotDetermined : DevAuthorizationStatus::Denied;
        device->setAuthorizationStatusForTesting(before);
        ASSERT_EQ(UserDefaults::standard().removeObject(ContactsAccess::kDecisionKey), kPlatformOk);
        ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
        ScreenDriver driver(nullptr, nullptr, "");
        QXSourceContactsVC* list = openList(driver, book);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(driver.tapRow("Carl Cole"));
        EXPECT_EQ(driver.shownAlert(), nullptr) << "nothing asked";
        settle(driver);
        EXPECT_EQ(ContactsAccess::status(), before);
        ContactCard* card = shownCard();
        ASSERT_NE(card, nullptr);
        if (!allow) {
            // The book keeps its contacts itself: refused access to the
            // device's contacts takes nothing from it, and nobody is reminded.
            EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
            EXPECT_TRUE(card->allowsEditing());
            ASSERT_TRUE(driver.tap("Back"));
            ASSERT_TRUE(driver.tap("Back"));
            settle(driver);
            ASSERT_TRUE(driver.tapRow("Contacts"));
            EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
            driver.savePng("contacts_list_denied_no_reminder_light");
            continue;
        }
        ASSERT_EQ(card->kind(), ContactCard::Kind::Stored);
        ASSERT_TRUE(driver.tap("Edit"));
        ASSERT_TRUE(CardDriver::type(card, "given", "Carla"));
        ASSERT_TRUE(driver.tap("Done"));
        settle(driver);  // the book's write ends on its worker
        EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
        EXPECT_FALSE(driver.showsText(ContactCard::kVanishedNotice));
        EXPECT_TRUE(driver.showsText("Carla Cole"));
        EXPECT_NE(named(load(book), "Carla Cole"), nullptr);
        driver.savePng("contacts_list_card_saved_light");
        nav->popViewControllerAnimated(false);
        driver.pump();

        ASSERT_TRUE(driver.tap("Add"));
        createInCard(driver, "Zed", "Zulu");
        settle(driver);
        card = shownCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
        EXPECT_TRUE(driver.showsText("Zed Zulu"));
        EXPECT_NE(named(load(book), "Zed Zulu"), nullptr);
    }
}

// With access to the device's contacts denied, a new contact of a local book
// is saved all the same (the book keeps its contacts itself), without a
// device contact, and the card it shows in edits it again.
TEST_F(SourceContactsTest, DeniedPermissionStillSavesANewContactOfALocalBook) {
    const auto book = storeBook("Friends", kBook);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    ASSERT_EQ(UserDefaults::standard().setString(QXSourceContactsVC::kDontRemindKey, "True"), kPlatformOk);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    const int before = list->container->getContactsCount();
    ASSERT_TRUE(driver.tap("Add"));
    createInCard(driver, "Zed", "Zulu");
    EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
    ContactCard* card = shownCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
    EXPECT_EQ(list->container->getContactsCount(), before + 1);
    EXPECT_NE(named(list->container, "Zed Zulu"), nullptr);
    EXPECT_NE(named(load(book), "Zed Zulu"), nullptr);
    driver.savePng("contacts_list_denied_new_contact_saved_light");

    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Zack"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
    EXPECT_EQ(list->container->getContactsCount(), before + 1);
    EXPECT_NE(named(load(book), "Zack Zulu"), nullptr);
    EXPECT_EQ(named(load(book), "Zed Zulu"), nullptr);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_TRUE(deviceContactsNamed("Zed").empty());
    EXPECT_TRUE(deviceContactsNamed("Zack").empty());
}

// With access to the device's contacts refused, a book that keeps its
// contacts itself opens and edits them as ever, without a reminder and
// without a device contact; a phone copy reminds until "Do not remind me
// again", its contacts do not open, and the swipe guide waits until the
// reminder is answered instead of covering it.
TEST_F(SourceContactsTest, DeniedPermissionLeavesABookOfItsOwnEditableAndRemindsForAPhoneCopy) {
    addDeviceContact("Dana", "Phone", "555-0200");
    const auto copy = makePhoneCopy();
    const auto book = storeBook("Friends", kBook);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;

    ScreenDriver driver(nullptr, nullptr, "");
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    QXSourceContactsVC* list = openList(driver, book);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    settle(driver);
    ContactCard* card = shownCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    ASSERT_TRUE(card->allowsEditing());
    EXPECT_TRUE(driver.showsText("555-0100"));
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Anne"));
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
    EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
    EXPECT_NE(named(load(book), "Anne Lee"), nullptr);
    EXPECT_EQ(named(load(book), "Ann Lee"), nullptr);
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget())) << "a keyboard user stays on the card after the save";
    saveInBothThemes(driver, "contacts_card_denied_edited");
    ASSERT_TRUE(driver.tap("Back"));
    settle(driver);
    EXPECT_TRUE(driver.showsText("Anne Lee"));
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_TRUE(deviceContactsNamed("Anne").empty());
    EXPECT_TRUE(deviceContactsNamed("Ann").empty());
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);

    // A phone copy reminds, with the guide held back until the answer.
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, false), kPlatformOk);
    list = openList(driver, copy);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(driver.alertMessage(), kPermissionText);
    EXPECT_EQ(driver.alertButtons(),
              (Buttons{{"Do not remind me again", AlertActionStyle::Cancel}, {"OK", AlertActionStyle::Default}}));
    driver.advanceSeconds(2);
    EXPECT_EQ(list->guideView(), nullptr) << "no tip over an alert";
    saveInBothThemes(driver, "contacts_list_permission_reminder");
    confirm(driver, "OK");
    EXPECT_FALSE(UserDefaults::standard().hasKey(QXSourceContactsVC::kDontRemindKey));
    driver.advanceSeconds(1);
    EXPECT_NE(list->guideView(), nullptr) << "the guide comes once the alert is answered";
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);

    // Again on the next opening, until "Do not remind me again"; a phone
    // copy's contact cannot be opened at all.
    list = openList(driver, copy);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(driver.alertMessage(), kPermissionText);
    confirm(driver, "Do not remind me again");
    settle(driver);
    EXPECT_EQ(UserDefaults::standard().stringForKey(QXSourceContactsVC::kDontRemindKey), "True");
    ASSERT_TRUE(driver.tapRow("Dana Phone"));
    EXPECT_EQ(driver.alertMessage(), kPermissionText);
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"OK", AlertActionStyle::Default}}));
    confirm(driver, "OK");
    EXPECT_EQ(nav->topViewController(), list);
    list = openList(driver, copy);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(driver.shownAlert(), nullptr) << "no reminder any more";
}

}  // namespace

namespace {

// The list opened with the keyboard shows its first row whole, below the
// search bar and its letter's header, at the phone size and at the window's
// smallest, with or without the swipe guide over it.
TEST_F(SourceContactsTest, TheFirstRowShowsWholeWhenTheListOpens) {
    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 40; ++i) many.push_back({"Ada" + std::to_string(i), "Garcia", "555 01" + std::to_string(i), ""});
    const auto book = storeBook("Big", many);
    for (const QSize size : {QSize(414, 736), QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight)}) {
        for (const bool guideSeen : {true, false}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << (guideSeen ? "" : " guide"));
            ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, guideSeen), kPlatformOk);
            auto* main = new QXSourceMainVC();
            main->source = book;
            ScreenDriver driver = show(main);
            window_->resize(size);
            settle(driver);
            driver.pressKey(Qt::Key_Down);
            driver.pressKey(Qt::Key_Down);
            driver.pressKey(Qt::Key_Return);
            settle(driver);
            auto* list = dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
            ASSERT_NE(list, nullptr);
            TableView* t = list->tableView();
            EXPECT_EQ(t->verticalScrollBar()->value(), 0);
            const int barBottom = list->searchController()->mapTo(window_.get(), QPoint(0, list->searchController()->height())).y();
            EXPECT_GE(t->viewport()->mapTo(window_.get(), QPoint()).y(), barBottom) << "the list starts below the search bar";
            const QRect first = t->rectForRowAtIndexPath({0, 0});
            EXPECT_GE(first.top(), static_cast<int>(list->heightForHeaderInSection(t, 0))) << "below its letter";
            EXPECT_LE(first.bottom(), t->viewport()->height());
            if (guideSeen && size.width() == AppWindow::kMinimumWidth) driver.savePng("contacts_list_first_row_smallest");
            window_.reset();
            pump();
        }
    }
}

// A list without rows says why in a line: a book without contacts, a
// search without a hit. A search finds names whatever their accents, as the
// collation tells them alike, and a new search shows its hits from the top.
TEST_F(SourceContactsTest, EmptyListsSaySoAndASearchFoldsAccentsFromTheTop) {
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    ScreenDriver driver(nullptr, nullptr, "");
    QXSourceContactsVC* list = openList(driver, storeBook("Nobody", {}));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(driver.showsText("No contacts"));
    saveInBothThemes(driver, "contacts_list_empty");

    std::vector<std::vector<std::string>> many = kBook;
    many.push_back({"Hans", "M\xC3\xBCller", "555-0999"});
    for (int i = 0; i < 60; ++i) many.push_back({"Person", "Number " + std::to_string(100 + i), ""});
    list = openList(driver, storeBook("Many", many));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(driver.showsText("No contacts"));
    for (const char* text : {"muller", "MULLER", "emile"}) {
        SCOPED_TRACE(text);
        searchFor(driver, QString());
        list->tableView()->scrollToBottom();
        driver.pump();
        ASSERT_GT(list->tableView()->verticalScrollBar()->value(), 0);
        searchFor(driver, text);
        EXPECT_EQ(list->tableView()->verticalScrollBar()->value(), 0) << "the hits from the top";
        const Rows rows = hits(list);
        ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
        EXPECT_EQ(rows[0].rfind(std::string(text) == "emile" ? "\xC3\x89mile Zola" : "Hans M\xC3\xBCller", 0), 0u)
            << rows[0];
    }
    // A search whose hits scroll, after one scrolled down.
    searchFor(driver, "person number 1");
    EXPECT_EQ(hits(list).size(), 60u);
    list->tableView()->scrollToBottom();
    driver.pump();
    ASSERT_GT(list->tableView()->verticalScrollBar()->value(), 0);
    searchFor(driver, "person number");
    EXPECT_EQ(hits(list).size(), 60u);
    EXPECT_EQ(list->tableView()->verticalScrollBar()->value(), 0) << "a new search starts at the top";
    searchFor(driver, "zzz");
    EXPECT_TRUE(hits(list).empty());
    EXPECT_TRUE(driver.showsText("No results"));
    saveInBothThemes(driver, "contacts_search_no_match");
}

}  // namespace

// The list never reads a photo file while it paints: a contact's row shows
// the default avatar until the photo has been read in the background, then
// the rows in view are painted again with it.
TEST_F(SourceContactsTest, APhotoShowsInItsRowOnceReadOffTheMainThread) {
    const std::string photoPath = home() + "/carl-photo";
    QImage photo(300, 300, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(QString::fromStdString(photoPath), "PNG"));
    auto preview = std::make_shared<QXSourceContainer>();
    for (const auto& c : kBook) {
        auto contact = makeTestContact(c[0], c[1], c.size() > 2 ? c[2] : "");
        if (c[0] == "Carl") {
            contact->setHasImage(true);
            contact->setImageFilePath(photoPath);
        }
        preview->addContact(contact);
    }
    preview->sortContacts();
    // The photo's read runs on a background queue while the list opens; on a
    // fast worker its result may come within the open's own turns. Only a
    // result that came through the background's notification counts as read
    // there: a photo shown without one was read while the row was made.
    int arrivals = 0;
    const auto registration = NotificationCenter::defaultCenter().observe(
        kQXContactPhotosArrivedNotification, &ContactPhotoCache::shared(),
        [&arrivals](const Notification&) { ++arrivals; });
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    QXSourceContactsVC* list = openList(driver, preview);
    ASSERT_NE(list, nullptr);
    IndexPath carl, other;
    for (const IndexPath& shown : list->tableView()->indexPathsForVisibleRows())
        (list->tableView()->rowAt(shown).title == "Carl Cole" ? carl : other) = shown;
    ASSERT_GE(carl.row, 0);
    ASSERT_GE(other.row, 0);
    if (arrivals == 0) {
        // Not read yet: the row shows the placeholder, and the photo's arrival
        // repaints it.
        const QImage placeholder = list->tableView()->rowAt(other).avatar.toImage();
        EXPECT_EQ(list->tableView()->rowAt(carl).avatar.toImage(), placeholder);
        int repaints = 0;
        QObject::connect(list->tableView()->flatModel(), &QAbstractItemModel::dataChanged,
                         [&repaints] { ++repaints; });
        settle(driver);
        EXPECT_GT(repaints, 0);
    } else {
        settle(driver);
    }
    EXPECT_GT(arrivals, 0);
    const QImage shown = list->tableView()->rowAt(carl).avatar.toImage();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(middle.red(), middle.green() + 60);
    saveInBothThemes(driver, "source_contacts_photo");
}
