// The sources screen and an address book's main screen, driven headless on a
// fresh home with the real local store and a device store seeded here:
// the two sections, creating a book, opening it, renaming, deleting after the
// typed count, the phone copy made from the device accounts and kept in step
// (event by event up to 100 pending changes, rebuilt from 101), the denied
// permission, refused store operations, and the store-review rule on the
// manual clock. Each checked state is saved as a PNG in both themes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "platform/ui/testing/CardDriver.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ReviewPrompt.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/tabs/QXContactSourcesVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/tests/ListScreensFixture.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

class SourcesScreensTest : public ListScreensTest {
  protected:
    // Answers the shown prompt's text field with `text` and presses `button`.
    static void answerPrompt(ScreenDriver& driver, const QString& text, const QString& button) {
        AlertController* alert = driver.shownAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1u);
        alert->textFields()[0]->setText(text);
        ASSERT_TRUE(driver.pressAlertButton(button));
        settle(driver);  // the write the answer started ends
    }

    std::shared_ptr<QXContactSource> storeBook(const std::string& title, int contacts) {
        std::vector<std::vector<std::string>> people;
        for (int i = 0; i < contacts; ++i) people.push_back({"P" + std::to_string(i), "Q"});
        return ListScreensTest::storeBook(title, people);
    }
    static std::vector<std::shared_ptr<QXContactSource>> stored() {
        std::vector<std::shared_ptr<QXContactSource>> sources;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        return sources;
    }

    void addDeviceContacts(int count, const std::string& container) {
        DevSaveRequest request;
        for (int i = 0; i < count; ++i) {
            DevContact c;
            c.givenName = "D" + std::to_string(i);
            c.familyName = "Phone";
            request.addContact(c, container);
        }
        DevContactError error;
        ASSERT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }
};

TEST_F(SourcesScreensTest, EmptyStoreThenCreateABook) {
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the (empty) books arrive from the service
    EXPECT_EQ(describe(screen), (Rows{"## Phone Contacts", "Create Phone Contact Copy|" +
                                          QXLocalizedString("Create an account-based copy of your phone contacts, "
                                                            "automatically updated with any changes. This copy "
                                                            "allows you to quickly search, merge duplicates, export "
                                                            "contacts, and manage them more efficiently.")
                                              .toStdString(),
                                      "## Local Contacts", "No address books"}));
    EXPECT_EQ(screen->heightForRowAtIndexPath(screen->tableView(), {0, 0}), 180.0);
    EXPECT_EQ(screen->heightForHeaderInSection(screen->tableView(), 1), 50.0);
    saveInBothThemes(driver, "sources_empty");

    // "Cancel" changes nothing; an empty name shows the message and reopens the prompt.
    ASSERT_TRUE(driver.tap("Add"));
    EXPECT_EQ(driver.alertTitle(), "Please enter the name of the address book");
    // Return in the name presses "Create": it is the one drawn bold.
    ASSERT_NE(driver.shownAlert(), nullptr);
    for (QAbstractButton* button : driver.shownAlert()->findChildren<QAbstractButton*>("alertAction"))
        EXPECT_EQ(button->styleSheet().contains("font-weight: bold"), button->text() == "Create")
            << button->text().toStdString();
    saveInBothThemes(driver, "sources_name_prompt");
    answerPrompt(driver, "ignored", "Cancel");
    EXPECT_TRUE(stored().empty());
    ASSERT_TRUE(driver.tap("Add"));
    answerPrompt(driver, "", "Create");
    EXPECT_EQ(driver.alertMessage(), "Please enter the name of the address book");
    confirm(driver, "OK");
    ASSERT_NE(driver.shownAlert(), nullptr) << "the prompt comes again";
    EXPECT_EQ(driver.alertTitle(), "Please enter the name of the address book");
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "");
    answerPrompt(driver, "Family", "Create");
    EXPECT_EQ(describe(screen).back(), "F|Family|0 contacts");
    saveInBothThemes(driver, "sources_one_book");

    // Names are kept as typed: spaces only, surrounding spaces, emoji.
    for (const QString& name : {QString("   "), QString(" Work "), QString::fromUtf8("\xF0\x9F\x8D\x8E Fruit")}) {
        ASSERT_TRUE(driver.tap("Add"));
        answerPrompt(driver, name, "Create");
    }
    std::vector<std::string> titles;
    for (const auto& s : screen->localSources) titles.push_back(s->title());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"   ", " Work ", "Family", "\xF0\x9F\x8D\x8E Fruit"}));
    driver.savePng("sources_odd_names_light");
}

TEST_F(SourcesScreensTest, SortsByTitleIgnoringCaseAndSkipsOtherTypes) {
    storeBook("cherry", 0);
    storeBook("apple", 1);
    storeBook("Banana", 2);
    auto odd = storeBook("Odd", 0);
    execOnStore("UPDATE qx_sources SET type = 7 WHERE title = 'Odd'");
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    std::vector<std::string> titles;
    for (const auto& s : screen->localSources) titles.push_back(s->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"apple", "Banana", "cherry"}));
    EXPECT_TRUE(screen->phoneSources.empty());
    EXPECT_FALSE(driver.showsText("Odd"));

    // The hide preference leaves only the local section.
    ASSERT_EQ(QXPrefs::setHidePhoneContactsCopy(true), 0);
    screen->loadData();
    settle(driver);
    ASSERT_EQ(screen->tableSections.size(), 1u);
    EXPECT_EQ(screen->tableSections[0].type, "local");
}

// A book that arrives above the keyboard's current row (added outside, the
// list read again) leaves the current row on the same book: Return opens it.
TEST_F(SourcesScreensTest, TheCurrentRowStaysOnItsBookWhenOneArrivesAbove) {
    storeBook("Beta", 2);
    storeBook("Delta", 0);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    TableView* table = screen->tableView();
    const IndexPath beta = driver.findRow("Beta");
    ASSERT_TRUE(beta.isValid());
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentRow(beta);

    storeBook("Alpha", 0);
    screen->loadData();
    settle(driver);
    ASSERT_EQ(screen->localSources.size(), 3u);
    const IndexPath moved = driver.findRow("Beta");
    ASSERT_EQ(moved, (IndexPath{beta.section, beta.row + 1}));
    EXPECT_EQ(table->currentRow(), moved);
    saveInBothThemes(driver, "sources_current_row_after_new_book");
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    auto* main = dynamic_cast<QXSourceMainVC*>(nav->topViewController());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->source, nullptr);
    EXPECT_EQ(main->source->title(), "Beta");
}

// The room after the last row is no reason to scroll: a list that fits the
// window has no scroll bar; one that does not scrolls its last row up by
// that room; a taller window makes it fit again.
TEST_F(SourcesScreensTest, TheListScrollsOnlyWhenItsBooksDoNotFit) {
    for (int i = 0; i < 4; ++i) storeBook("Book " + std::to_string(i), 0);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    ASSERT_EQ(screen->localSources.size(), 4u);
    EXPECT_FALSE(driver.shownTableScrolls());

    for (int i = 4; i < 10; ++i) storeBook("Book " + std::to_string(i), 0);
    screen->loadData();
    settle(driver);
    ASSERT_EQ(screen->localSources.size(), 10u);
    EXPECT_TRUE(driver.shownTableScrolls());
    TableView* table = screen->tableView();
    table->scrollToBottom();
    driver.pump();
    const QRect last = table->rectForRowAtIndexPath({1, 9});
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(table->viewport()->height() - (last.bottom() + 1), table->tableFooterHeight());

    window_->resize(414, 1400);
    driver.pump();
    EXPECT_FALSE(driver.shownTableScrolls());
}

TEST_F(SourcesScreensTest, AFailedListReadKeepsTheLastLists) {
    storeBook("Kept", 3);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    ASSERT_EQ(screen->localSources.size(), 1u);
    execOnStore("ALTER TABLE qx_sources RENAME TO qx_sources_away");
    screen->loadData();
    settle(driver);
    driver.pump();
    ASSERT_EQ(screen->localSources.size(), 1u);
    EXPECT_EQ(screen->localSources[0]->title(), "Kept");
    EXPECT_TRUE(driver.showsText("Kept"));
    // The failed read is said with the store's message, once until a read works.
    EXPECT_TRUE(driver.alertMessage().contains("qx_sources")) << driver.alertMessage().toStdString();
    driver.savePng("sources_list_read_failed");
    confirm(driver, "OK");
    screen->loadData();
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    // A book that the store refuses to add: its message, and the old lists.
    ASSERT_TRUE(driver.tap("Add"));
    answerPrompt(driver, "New", "Create");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    EXPECT_EQ(screen->localSources.size(), 1u);
    confirm(driver, "OK");
    execOnStore("ALTER TABLE qx_sources_away RENAME TO qx_sources");
}

// A new book the store refuses (a trigger on its insert): the store's own
// text shows, and the list and the store keep what they held.
TEST_F(SourcesScreensTest, ARefusedNewBookShowsTheStoresTextAndChangesNothing) {
    storeBook("Kept", 2);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    const Rows before = describe(screen);
    execOnStore("CREATE TRIGGER refuse BEFORE INSERT ON qx_sources BEGIN SELECT RAISE(ABORT, 'no new book'); END");
    ASSERT_TRUE(driver.tap("Add"));
    answerPrompt(driver, "Club", "Create");
    execOnStore("DROP TRIGGER refuse");
    EXPECT_TRUE(driver.alertMessage().contains("no new book")) << driver.alertMessage().toStdString();
    driver.savePng("sources_new_book_refused");
    confirm(driver, "OK");
    settle(driver);
    EXPECT_EQ(describe(screen), before);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]->title(), "Kept");
    // Allowed again, the same name is stored and listed.
    ASSERT_TRUE(driver.tap("Add"));
    answerPrompt(driver, "Club", "Create");
    settle(driver);
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_TRUE(driver.showsText("Club"));
}

TEST_F(SourcesScreensTest, OpensALocalBookRenamesAndDeletesIt) {
    storeBook("Club", 12);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    ASSERT_TRUE(driver.tapRow("Club"));
    settle(driver);
    auto* main = dynamic_cast<QXSourceMainVC*>(nav->topViewController());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title(), "Local Contacts");
    EXPECT_EQ(describe(main),
              (Rows{"## Basic info", "Name|Club", "Contacts|12", "Groups|0", "## Duplicates", "Duplicate name|0",
                    "Duplicate phone number|0", "Duplicate email address|0", "## Incomplete Contacts",
                    "Missing name|0", "Missing phone number|12", "Missing group|12", "## Action", "Import",
                    "Export", "Save to your phone's contacts", "## ", "Delete the address book"}));
    EXPECT_EQ(main->tableView()->rowAt({4, 0}).titleTone, TableTextTone::Destructive);
    saveInBothThemes(driver, "source_main_local");

    // Rename: the prompt holds the current name; an empty one reopens it.
    ASSERT_TRUE(driver.tapRow("Name"));
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "Club");
    answerPrompt(driver, "", "OK");
    confirm(driver, "OK");
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "") << "asked again as it was answered";
    answerPrompt(driver, " Chess Club ", "OK");
    EXPECT_TRUE(driver.showsText(" Chess Club "));
    EXPECT_TRUE(main->container->dataChanged());
    EXPECT_EQ(stored()[0]->title(), " Chess Club ");

    // A name the store refuses: its message, and the old name everywhere.
    execOnStore("CREATE TRIGGER refuse_update BEFORE UPDATE ON qx_sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    ASSERT_TRUE(driver.tapRow("Name"));
    answerPrompt(driver, "Other", "OK");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    confirm(driver, "OK");
    EXPECT_EQ(main->container->source()->title(), " Chess Club ");
    EXPECT_FALSE(driver.showsText("Other"));
    execOnStore("DROP TRIGGER refuse_update");

    // Delete: a wrong count keeps the book; a refused deletion keeps it with the message.
    auto askDelete = [&](const QString& typed) {
        ASSERT_TRUE(driver.tapRow("Delete the address book"));
        EXPECT_EQ(driver.alertMessage(), "Do you want to delete this address book?");
        confirm(driver, "Yes");
        EXPECT_EQ(driver.alertTitle(), "Please enter the total number of contacts in this address book.");
        answerPrompt(driver, typed, "Delete");
    };
    // A wrong number says so and asks again, until the right one or "Cancel".
    for (const char* wrong : {"13", "", "-12", "1 2"}) {
        askDelete(wrong);
        EXPECT_EQ(stored().size(), 1u) << wrong;
        EXPECT_EQ(nav->topViewController(), main) << wrong;
        EXPECT_EQ(driver.alertTitle(), "Please enter the total number of contacts in this address book.") << wrong;
        EXPECT_EQ(driver.alertMessage(), QXSourceMainVC::kWrongCountMessage) << wrong;
        if (std::string(wrong) == "13") driver.savePng("source_main_delete_wrong_count_light");
        ASSERT_TRUE(driver.pressAlertButton("Cancel"));
        EXPECT_EQ(driver.shownAlert(), nullptr);
    }
    execOnStore("CREATE TRIGGER refuse_delete BEFORE DELETE ON qx_sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    askDelete("12");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    confirm(driver, "OK");
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(nav->topViewController(), main);
    execOnStore("DROP TRIGGER refuse_delete");
    askDelete("12abc");
    settle(driver);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(screen->localSources.empty()) << "the list is read again on the way back";
}

// A name with tags shows as typed wherever it appears, never as markup.
TEST_F(SourcesScreensTest, UserTextShowsAsTyped) {
    const QString name = "<b>Work</b> & <i>Play</i>";
    storeBook(name.toStdString(), 2);
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);  // the stored books arrive from the service
    // Rows painted from their descriptions draw their texts as plain text.
    // The book's row is painted from its description: its title is the name as typed.
    const TableRow bookRow = driver.shownTable()->rowAt(driver.findRow(name));
    EXPECT_EQ(bookRow.title, name) << "the address books";
    ASSERT_TRUE(driver.tapRow(name));
    settle(driver);
    // So is the book's name row: its detail is the name as typed.
    const TableRow nameRow = driver.shownTable()->rowAt(driver.findRow(name));
    EXPECT_EQ(nameRow.detail, name) << "the book's name row";
    driver.savePng("source_main_name_with_tags");
}

// The deletion prompt's long title and its field show whole, at the
// window's default size and at its smallest.
TEST_F(SourcesScreensTest, TheDeletionPromptIsWholeAtTheDefaultAndMinimumSizes) {
    auto source = storeBook("Club", 3);
    auto* main = new QXSourceMainVC();
    main->source = source;
    ScreenDriver driver = show(new QXContactSourcesVC());
    nav->pushViewController(main, false);
    settle(driver);
    const QString title = "Please enter the total number of contacts in this address book.";
    for (const QSize size : {QSize(AppWindow::kDefaultWidth, AppWindow::kDefaultHeight),
                             QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight)}) {
        SCOPED_TRACE(size.width());
        window_->resize(size);
        driver.pump();
        ASSERT_TRUE(driver.tapRow("Delete the address book"));
        ASSERT_TRUE(driver.pressAlertButton("Yes"));
        AlertController* alert = driver.shownAlert();
        ASSERT_NE(alert, nullptr);
        QWidget* card = alert->findChild<QWidget*>("alertCard");
        auto* label = alert->findChild<QLabel*>("alertTitle");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), title);
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line of the title";
        for (QWidget* part : std::initializer_list<QWidget*>{label, alert->textFields().front(),
                                                             driver.findButton("Delete")}) {
            const QRect inCard(part->mapTo(card, QPoint()), part->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << part->objectName().toStdString();
        }
        EXPECT_TRUE(window_->rect().contains(QRect(card->mapTo(window_.get(), QPoint()), card->size())));
        driver.savePng("source_main_delete_prompt_" + std::to_string(size.width()));
        ASSERT_TRUE(driver.pressAlertButton("Cancel"));
    }
}

TEST_F(SourcesScreensTest, TheTypedCountReadsLikeIntValue) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},       {"-0", 0},   {"abc", 0},  {"12abc", 12}, {"012", 12}, {"  12", 12},
                 {"+12", 12},   {"-3x", -3}, {"1 2", 1},  {"\t7", 7},    {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(QXSourceMainVC::intValue(QString::fromUtf8(c.text)), c.value) << c.text;

    // A book of 0 contacts goes with an empty entry, or "-0".
    for (const char* typed : {"", "-0"}) {
        auto source = storeBook("Empty", 0);
        auto* main = new QXSourceMainVC();
        main->source = source;
        auto* root = new QXContactSourcesVC();
        ScreenDriver driver = show(root);
        nav->pushViewController(main, false);
        settle(driver);
        ASSERT_TRUE(driver.tapRow("Delete the address book"));
        confirm(driver, "Yes");
        answerPrompt(driver, typed, "Delete");
        EXPECT_TRUE(stored().empty()) << typed;
    }
}

TEST_F(SourcesScreensTest, PhoneCopyIsMadeOpenedAndKeptInStep) {
    DevContainer cloud;
    cloud.name = "Cloud";
    cloud.type = DevContainerType::CardDAV;
    std::string other;
    ASSERT_EQ(device->addContainerForTesting(cloud, &other), kDevContactsOk);
    addDeviceContacts(3, account);
    addDeviceContacts(2, other);

    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    settle(driver);
    ASSERT_EQ(screen->phoneSources.size(), 2u);
    EXPECT_FALSE(screen->devContactsChanged);
    EXPECT_EQ(describe(screen)[0], "## Phone Contacts");
    saveInBothThemes(driver, "sources_phone_copy");

    // The copy's main screen: account and type without indicators, Export only.
    const auto copy = screen->phoneSources[0]->title() == "Cloud" ? screen->phoneSources[0] : screen->phoneSources[1];
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(copy->title())));
    settle(driver);
    auto* main = dynamic_cast<QXSourceMainVC*>(nav->topViewController());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title(), "Phone Contacts");
    Rows rows = describe(main);
    EXPECT_EQ(rows, (Rows{"## Basic info", "Account|Cloud", "Type|" + copy->devAccountType(), "Contacts|2",
                          "Groups|0", "## Duplicates", "Duplicate name|0", "Duplicate phone number|0",
                          "Duplicate email address|0", "## Incomplete Contacts", "Missing name|0",
                          "Missing phone number|2", "Missing group|2", "## Action", "Export"}));
    EXPECT_EQ(main->tableView()->rowAt({0, 0}).accessory, TableCellAccessoryType::None);
    EXPECT_EQ(main->tableView()->rowAt({0, 2}).accessory, TableCellAccessoryType::DisclosureIndicator);
    saveInBothThemes(driver, "source_main_phone_copy");
    nav->popViewControllerAnimated(false);
    settle(driver);

    // 100 pending events: synchronised in place, so a contact kept only in
    // the copy stays. 101: rebuilt from the phone, so it goes.
    std::string cloudId = copy->identifier();
    ASSERT_EQ(QXContactManager::shared().addContact(cloudId, makeTestContact("Only", "Here", "")), 0);
    auto cloudCopy = [&] {
        for (const auto& s : screen->phoneSources)
            if (s->title() == "Cloud") return s;
        return std::shared_ptr<QXContactSource>();
    };
    addDeviceContacts(100, other);
    driver.pump();
    EXPECT_TRUE(screen->devContactsChanged) << "a change notice marks the copy stale";
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(copy->title())));
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_NE(cloudCopy(), nullptr);
    std::shared_ptr<QXSourceContainer> loaded;
    ASSERT_EQ(QXContactManager::shared().loadSourceContainer(cloudCopy()->identifier(), loaded), 1);
    EXPECT_EQ(loaded->getContactsCount(), 103) << "synchronised event by event, the copy's own contact kept";

    addDeviceContacts(101, other);
    driver.pump();
    ASSERT_TRUE(driver.tapRow("Cloud"));
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_NE(cloudCopy(), nullptr);
    ASSERT_EQ(QXContactManager::shared().loadSourceContainer(cloudCopy()->identifier(), loaded), 1);
    EXPECT_EQ(loaded->getContactsCount(), 203) << "rebuilt from the phone";
    EXPECT_FALSE(screen->devContactsChanged);
}

// A copy the device store refuses without a word of its own still says that
// it failed.
TEST_F(SourcesScreensTest, ARefusedPhoneCopySaysSoEvenWithoutTheStoresText) {
    addDeviceContacts(2, account);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    device->failNextFetchForTesting({kDevContactsErrStorage, ""});
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    settle(driver);
    EXPECT_EQ(driver.alertMessage().toStdString(), QXBookError::genericMessage());
    EXPECT_TRUE(screen->phoneSources.empty());
    driver.savePng("sources_phone_copy_refused_light");
}

TEST_F(SourcesScreensTest, DeniedPermissionRunsNothing) {
    addDeviceContacts(2, account);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the books arrive from the service
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    EXPECT_EQ(driver.alertMessage(),
              "The permission to access contacts is disabled, the app can not access your phone's contacts.");
    using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;
    EXPECT_EQ(driver.alertButtons(),
              (Buttons{{"OK", AlertActionStyle::Cancel}, {"Set permission", AlertActionStyle::Default}}));
    driver.savePng("sources_permission_denied_light");
    confirm(driver, "OK");
    settle(driver);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_TRUE(screen->devContactsChanged);
}

// In a fresh home the first "Create Phone Contact Copy" asks; "Allow" makes
// the copy, "Don't Allow" gives the permission alert whose "Set permission"
// opens the page where the decision can be changed.
TEST_F(SourcesScreensTest, TheFirstPhoneCopyAsksForAccess) {
    addDeviceContacts(2, account);
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        device->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
        ASSERT_EQ(UserDefaults::standard().removeObject(ContactsAccess::kDecisionKey), kPlatformOk);
        auto* screen = new QXContactSourcesVC();
        ScreenDriver driver = show(screen);
        settle(driver);  // the books arrive from the service
        if (allow) {
            ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
        } else {
            // The painted row is a row like any other: named, and reached with keys.
            TableView* table = screen->tableView();
            const IndexPath row = driver.findRow("Create Phone Contact Copy");
            ASSERT_TRUE(row.isValid());
            EXPECT_EQ(table->tableModel()->indexOf(row).data(Qt::AccessibleTextRole).toString(),
                      "Create Phone Contact Copy");
            driver.pressKey(Qt::Key_Home);
            ASSERT_EQ(table->currentRow(), row);
            driver.pressKey(Qt::Key_Return);
        }
        EXPECT_EQ(driver.alertTitle(), ContactsAccess::kRequestTitle);
        if (allow) saveInBothThemes(driver, "sources_contacts_access_request");
        ASSERT_TRUE(driver.pressAlertButton(allow ? ContactsAccess::kAllow : ContactsAccess::kDontAllow));
        settle(driver);
        if (allow) {
            EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
            EXPECT_EQ(screen->phoneSources.size(), 1u);
            EXPECT_EQ(UserDefaults::standard().stringForKey(ContactsAccess::kDecisionKey), "Allowed");
            continue;
        }
        EXPECT_EQ(driver.alertMessage(),
                  "The permission to access contacts is disabled, the app can not access your phone's contacts.");
        ASSERT_TRUE(driver.pressAlertButton("Set permission"));
        driver.pump();
        QDialog* page = CardDriver::shownDialog("contactsAccessSettings");
        ASSERT_NE(page, nullptr);
        page->reject();
        EXPECT_TRUE(screen->phoneSources.empty());
        EXPECT_EQ(UserDefaults::standard().stringForKey(ContactsAccess::kDecisionKey), "Denied");
    }
}

TEST_F(SourcesScreensTest, StoreReviewRuleOnTheClock) {
    for (int contacts : {199, 200}) {
        auto source = storeBook("Big", contacts);
        ASSERT_EQ(UserDefaults::standard().setString(ReviewPrompt::kReviewPageUrlKey, "https://example.com/review"), 0);
        auto* main = new QXSourceMainVC();
        main->source = source;
        ScreenDriver driver = show(main);
        settle(driver);
        auto prompts = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(w) != nullptr && w->isVisible()) {
                    ++n;
                    w->close();
                }
            return n;
        };
        auto reappear = [&] {
            ASSERT_TRUE(driver.tapRow("Groups"));
            nav->popViewControllerAnimated(false);
            settle(driver);  // the rule runs on the service's worker
        };
        UserDefaults& defaults = UserDefaults::standard();
        if (contacts == 199) {
            clock_.advanceSeconds(30 * 86400);
            reappear();
            EXPECT_FALSE(defaults.hasKey(QXSourceMainVC::kLastShowStoreReviewKey));
            EXPECT_EQ(prompts(), 0);
            ASSERT_EQ(QXContactManager::shared().deleteContactSource(source), 0);
            continue;
        }
        // First eligible visit: the date only.
        ASSERT_TRUE(defaults.hasKey(QXSourceMainVC::kLastShowStoreReviewKey));
        EXPECT_EQ(prompts(), 0);
        clock_.advanceSeconds(864000 - 1);
        reappear();
        EXPECT_EQ(prompts(), 0);
        clock_.advanceSeconds(1);
        reappear();
        EXPECT_EQ(prompts(), 1);
        EXPECT_EQ(defaults.integerForKey(QXSourceMainVC::kShowStoreReviewCountKey), 2);
        reappear();
        EXPECT_EQ(prompts(), 0) << "another 10 days first";
        clock_.advanceSeconds(864000);
        reappear();
        EXPECT_EQ(prompts(), 1);
        EXPECT_EQ(defaults.integerForKey(QXSourceMainVC::kShowStoreReviewCountKey), 4);
        clock_.advanceSeconds(864000 * 5);
        reappear();
        EXPECT_EQ(prompts(), 0) << "at most twice";
    }
}

TEST_F(SourcesScreensTest, ComingBackAfterAChangeReloadsBehindTheOverlay) {
    auto source = storeBook("Team", 3);
    auto* main = new QXSourceMainVC();
    main->source = source;
    ScreenDriver driver = show(main);
    settle(driver);
    ASSERT_TRUE(driver.tapRow("Contacts"));
    // The contacts list deleted one contact in the store and marked the set changed.
    std::shared_ptr<QXContactObj> first;
    main->container->getContactByIndex(0, first);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(QXContactManager::shared().deleteContact(source->identifier(), first->identifier()), 0);
    main->container->setDataChanged(true);
    nav->popViewControllerAnimated(false);
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(main->container->dataChanged());
    EXPECT_TRUE(driver.showsText("2"));
    EXPECT_EQ(describe(main)[2], "Contacts|2");
}

}  // namespace

// The first copy shows its work until the list holds it: no turn of the
// main queue leaves the list without the copy and without the work shown.
TEST_F(SourcesScreensTest, TheFirstCopyEndsOnItsBookWithoutAFrameOfTheEmptyList) {
    addDeviceContacts(3, account);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);  // the (empty) books arrive from the service
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    driver.advanceSeconds(1);
    ASSERT_NE(driver.shownOverlay(), nullptr) << "the copy shows its work";
    held->release();  // the copy runs; its end waits on the main queue
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (driver.shownOverlay() != nullptr && std::chrono::steady_clock::now() < deadline) driver.runMainQueueOnce();
    ASSERT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(screen->phoneSources.size(), 1u);
    EXPECT_FALSE(driver.showsText("Create Phone Contact Copy")) << driver.visibleTexts().join("|").toStdString();
    settle(driver);  // what the end started runs on the held service's worker, while it lives
    held.reset();
    saveInBothThemes(driver, "sources_first_copy_ended");
}

// A write of a book asked for by a screen that went before it ran: the list
// shown again meanwhile shows the count of before it only under the overlay,
// and the stored count once the write has ended.
TEST_F(SourcesScreensTest, TheListShowsNoCountOfBeforeAWriteUnderWayUnmarked) {
    auto source = storeBook("Team", 3);
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    EXPECT_EQ(describe(screen).back(), "T|Team|3 contacts");
    ASSERT_TRUE(driver.tapRow("Team"));
    settle(driver);
    auto* main = dynamic_cast<QXSourceMainVC*>(nav->topViewController());
    ASSERT_NE(main, nullptr);
    auto held = std::make_unique<HeldBookService>();
    std::shared_ptr<QXContactObj> first;
    main->container->getContactByIndex(0, first);
    ASSERT_NE(first, nullptr);
    QXBookService& service = QXBookService::shared();
    service.run(service.deleteContact(main->container, first), nullptr);
    nav->popViewControllerAnimated(false);
    driver.pump();
    EXPECT_EQ(describe(screen).back(), "T|Team|3 contacts");
    EXPECT_NE(driver.shownOverlay(), nullptr) << "the count of before the write shows unmarked";
    saveInBothThemes(driver, "sources_count_while_a_write_runs");
    held->release();
    held.reset();
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(describe(screen).back(), "T|Team|2 contacts");
}

TEST_F(SourcesScreensTest, ABookShowsAtOnceAndOneThatFailsToLoadSaysWhy) {
    auto source = storeBook("Team", 3);
    auto* main = new QXSourceMainVC();
    main->source = source;
    // The load waits behind a job on the service's one worker: the screen
    // shows meanwhile, with its name and without counts.
    auto held = std::make_unique<HeldBookService>();
    ScreenDriver driver = show(main);
    EXPECT_EQ(main->container, nullptr);
    EXPECT_EQ(describe(main)[1], "Name|Team");
    EXPECT_EQ(describe(main)[2], "Contacts");
    ASSERT_TRUE(driver.tapRow("Contacts"));
    EXPECT_EQ(nav->topViewController(), main) << "nothing opens before the book is there";
    held.reset();
    settle(driver);
    ASSERT_NE(main->container, nullptr);
    EXPECT_EQ(describe(main)[2], "Contacts|3");
    nav->popViewControllerAnimated(false);
    settle(driver);

    // A store that cannot read the book: the manager's text, no counts.
    execOnStore("ALTER TABLE qx_contacts RENAME TO qx_contacts_away");
    auto* failing = new QXSourceMainVC();
    failing->source = source;
    driver = show(failing);
    settle(driver);
    EXPECT_EQ(failing->container, nullptr);
    // The same read here meets the same failure: its text is the one shown.
    std::shared_ptr<QXSourceContainer> book;
    EXPECT_LT(QXContactManager::shared().loadSourceContainer(source->identifier(), book), 0);
    const auto error = QXContactManager::shared().qxError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(driver.alertMessage().toStdString(), error->localizedMessage());
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("source_main_load_failed_light");
    confirm(driver, "OK");
    EXPECT_EQ(describe(failing)[2], "Contacts");
    execOnStore("ALTER TABLE qx_contacts_away RENAME TO qx_contacts");
}

// A screen closed before its book arrives is not called when the book comes:
// the delivery is dropped. (A call would touch the freed screen under the
// sanitizers, and keep the review's first date here.)
TEST_F(SourcesScreensTest, ABookArrivingAfterItsScreenWentIsDropped) {
    auto source = storeBook("Big", QXSourceMainVC::kStoreReviewMinContacts);
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);
    auto held = std::make_unique<HeldBookService>();
    QPointer<QXSourceMainVC> main(new QXSourceMainVC());
    main->source = source;
    nav->pushViewController(main, false);
    driver.pump();
    nav->popViewControllerAnimated(false);
    driver.pump();
    ASSERT_TRUE(main.isNull()) << "the closed screen is deleted";
    held.reset();
    settle(driver);
    EXPECT_FALSE(UserDefaults::standard().hasKey(QXSourceMainVC::kLastShowStoreReviewKey));
}
