// The save of an address book into the phone's contacts, driven headless from
// the book's main screen against a seeded device account: the three ways,
// both clear actions with their questions, a contact refused at n with each
// answer, the result page's counts and its way back, no account, permission
// denied, Back and a second Start during a run, and the keyboard. Each
// checked page is saved as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/service/QXBookError.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/book/QXViewContainerVC.h"
#include "ui/main/tabs/AppDelegate.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/transfer/QXExportSuccessVC.h"
#include "ui/transfer/QXExportToDeviceMainVC.h"
#include "ui/transfer/QXTransferScreens.h"

namespace {

class ExportToDeviceTest : public UiMainTest {
  protected:
    void SetUp() override {
        UiMainTest::SetUp();
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        DevContactError error;
        ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", device, &error), kDevContactsOk) << error.text;
        device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(device);
        QXInstallTransferScreens(hooks_);
        account = device->defaultContainerIdentifier();
        // The account holds Bob Smith (in "Friends") and Carl Lee.
        DevSaveRequest request;
        DevContact bob;
        bob.givenName = "Bob";
        bob.familyName = "Smith";
        bob.phoneNumbers.push_back({kDevLabelPhoneNumberMobile, "111"});
        const std::string bobId = request.addContact(bob, account);
        DevContact carl;
        carl.givenName = "Carl";
        carl.familyName = "Lee";
        request.addContact(carl, account);
        DevGroup friends;
        friends.name = "Friends";
        request.addMember(bobId, request.addGroup(friends, account));
        ASSERT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }
    void TearDown() override {
        QXDeviceSaveRun::setStepHookForTesting(nullptr);
        QXDeviceSaveRun::setJobHookForTesting(nullptr);
        window_.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            pump();
        } while (!GlobalQueue::shared().idle() && std::chrono::steady_clock::now() < deadline);
        pump();
        DevContactStore::setSharedForTesting(nullptr);
        UiMainTest::TearDown();
    }

    // A stored book of the named contacts ("First Last:phone"), the first
    // `inGroup` of them in the group "Family".
    std::shared_ptr<QXContactSource> storeBook(const std::vector<std::string>& people, int inGroup = 0) {
        auto book = std::make_shared<QXSourceContainer>();
        book->source()->setTitle("Book");
        for (const std::string& person : people) {
            const size_t space = person.find(' '), colon = person.find(':');
            book->addContact(makeTestContact(person.substr(0, space), person.substr(space + 1, colon - space - 1),
                                             person.substr(colon + 1)));
        }
        if (inGroup > 0) {
            auto family = QXContactGroup::initWithName("Family");
            book->addGroup(family);
            for (int i = 0; i < inGroup; ++i) book->addGroupMember(family->index(), i);
        }
        EXPECT_EQ(QXContactManager::shared().addSourceContainer(book), 0);
        return book->source();
    }

    // The book's main screen in a window, its "Save to your phone's contacts"
    // row opened and the accounts read.
    ScreenDriver openSaveOf(const std::shared_ptr<QXContactSource>& book) {
        auto* main = new QXSourceMainVC();
        main->source = book;
        bookScreen_ = main;
        window_ = std::make_unique<AppWindow>();
        window_->resize(414, 736);
        nav_ = new NavigationController(main);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        settle(driver);
        EXPECT_TRUE(driver.tapRow("Save to your phone's contacts")) << driver.visibleTexts().join("|").toStdString();
        settle(driver);
        EXPECT_NE(screen(), nullptr);
        if (screen() != nullptr) {
            EXPECT_TRUE(screen()->accountsLoaded());
        }
        return driver;
    }
    QXExportToDeviceMainVC* screen() const { return dynamic_cast<QXExportToDeviceMainVC*>(nav_->topViewController()); }
    template <typename T>
    T* top() const {
        return dynamic_cast<T*>(nav_->topViewController());
    }

    // Runs the main queue until the background queue is idle and nothing is left to run.
    void settle(ScreenDriver& driver) { EXPECT_TRUE(driver.settle()) << "the background queue did not go idle"; }

    // "Start", the questions answered with `answers`, and the run let go.
    void start(ScreenDriver& driver, const std::vector<QString>& answers) {
        ASSERT_TRUE(driver.tap("Start"));
        for (const QString& answer : answers) {
            ASSERT_NE(driver.shownAlert(), nullptr) << answer.toStdString();
            ASSERT_TRUE(driver.pressAlertButton(answer));
            driver.pump();
        }
        settle(driver);
    }

    // The merge page the run shows next, once it is on top (null when none
    // comes within a few seconds).
    QXMergeDuplicatesVC* awaitMergePage(ScreenDriver& driver) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (top<QXMergeDuplicatesVC>() == nullptr && std::chrono::steady_clock::now() < deadline) settle(driver);
        return top<QXMergeDuplicatesVC>();
    }

    // "Given Family phones | groups" of each contact of the account, sorted.
    std::vector<std::string> accountLines() {
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inContainer(account);
        std::vector<DevContact> contacts;
        EXPECT_EQ(device->fetchContacts(request, contacts), kDevContactsOk);
        std::vector<std::string> lines;
        for (const DevContact& c : contacts) {
            std::string line = c.givenName + " " + c.familyName + " |";
            for (const auto& p : c.phoneNumbers) line += " " + p.value;
            std::vector<DevGroup> groups;
            EXPECT_EQ(device->fetchGroupsOfContact(c.identifier, groups), kDevContactsOk);
            std::vector<std::string> names;
            for (const auto& g : groups) names.push_back(g.name);
            std::sort(names.begin(), names.end());
            line += " |";
            for (const auto& n : names) line += " " + n;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The account's title as the screen lists it.
    std::string accountTitle() { return screen()->devSourceInfos.at(0).title; }

    std::shared_ptr<DevContactStore> device;
    std::string account;
    AppDelegate::Hooks hooks_ = AppDelegate::defaultHooks();
    std::unique_ptr<AppWindow> window_;
    NavigationController* nav_ = nullptr;
    QXSourceMainVC* bookScreen_ = nullptr;
};

TEST_F(ExportToDeviceTest, ListsTheAccountAndHidesTheWaysWhileEverythingIsCleared) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:444"}));
    QXExportToDeviceMainVC* page = screen();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Save to your phone's contacts");
    const std::string title = accountTitle();
    const std::vector<std::string> all = {"## Your phone's contacts",
                                          title + "|2 contacts, 1 groups",
                                          "## Action",
                                          "Clear all groups before saving",
                                          "Clear all contacts and groups before saving",
                                          "## Deal with Duplicates",
                                          "Merge",
                                          "Overwrite",
                                          "Skip"};
    EXPECT_EQ(ScreenDriver::describeTable(page->tableView()), all);
    EXPECT_TRUE(page->tableView()->rowAt({0, 0}).checked);
    EXPECT_TRUE(page->tableView()->rowAt({2, 0}).checked);
    driver.savePng("export_device_main");

    // Choosing "everything" hides the ways; choosing it again brings them back.
    ASSERT_TRUE(driver.tapRow("Clear all contacts and groups before saving"));
    EXPECT_EQ(ScreenDriver::describeTable(page->tableView()), std::vector<std::string>(all.begin(), all.begin() + 5));
    EXPECT_TRUE(page->tableView()->rowAt({1, 1}).checked);
    driver.savePng("export_device_clear_all");
    // The other action replaces it.
    ASSERT_TRUE(driver.tapRow("Clear all groups before saving"));
    EXPECT_EQ(page->selectedClearAction, 1);
    EXPECT_EQ(ScreenDriver::describeTable(page->tableView()), all);
    ASSERT_TRUE(driver.tapRow("Clear all groups before saving"));
    EXPECT_EQ(page->selectedClearAction, -1);

    // Keyboard: Down to the ways, Space chooses; Return on an account opens its overview.
    page->tableView()->setFocus();
    driver.pressKey(Qt::Key_Home);
    for (int i = 0; i < 4; ++i) driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(page->selectedDuplicateWayIndex, 1);
    EXPECT_TRUE(page->tableView()->rowAt({2, 1}).checked);
    // Assistive tools hear the texts and whether the row is the chosen one.
    TableModel* model = page->tableView()->tableModel();
    EXPECT_EQ(model->index(1, 0, model->index(2, 0)).data(Qt::AccessibleTextRole).toString(), "Overwrite, chosen");
    EXPECT_EQ(model->index(0, 0, model->index(2, 0)).data(Qt::AccessibleTextRole).toString(), "Merge, not chosen");
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data(Qt::AccessibleTextRole).toString(),
              QString::fromStdString(title + ", 2 contacts, 1 groups, chosen"));
    driver.pressKey(Qt::Key_Home);
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    auto* overview = top<QXViewContainerVC>();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->container->getContactsCount(), 2);
    driver.savePng("export_device_overview");
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(screen(), page);
    // Escape leaves the screen for the book.
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
}

struct ExportWayCase {
    const char* row;
    std::string bob;
    // The result page's headline and message: each contact counted as what
    // was done with it.
    const char* headline;
    const char* message;
};

// The case's name in test listings.
void PrintTo(const ExportWayCase& c, std::ostream* os) { *os << c.row; }

class ExportToDeviceWay : public ExportToDeviceTest, public ::testing::WithParamInterface<ExportWayCase> {};

TEST_P(ExportToDeviceWay, SavesTheBookAndShowsTheResultPage) {
    ScreenDriver driver = openSaveOf(storeBook({"Bob Smith:222", "Anna Young:444", "Dan Ray:555"}, 2));
    ASSERT_TRUE(driver.tapRow(GetParam().row));
    // What shows while each contact is saved.
    std::vector<std::string> overlays;
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        ProgressOverlay* overlay = driver.shownOverlay();
        overlays.push_back(std::to_string(n) + " " + driver.overlayText().toStdString() + " " +
                           std::to_string(overlay != nullptr ? overlay->progress() : -1.0f).substr(0, 4));
    });
    ASSERT_TRUE(driver.tap("Start"));
    EXPECT_EQ(driver.alertMessage(), QString::fromStdString("Do you want to save the contacts of “Book” to the account “" + accountTitle() + "”?"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_EQ(overlays, (std::vector<std::string>{"0 Saving 0.00", "1 Saving 0.33", "2 Saving 0.66"}));
    auto* result = top<QXExportSuccessVC>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->title(), "Saved");
    EXPECT_TRUE(driver.showsText(GetParam().headline)) << driver.visibleTexts().join("|").toStdString();
    EXPECT_TRUE(driver.showsText(GetParam().message)) << driver.visibleTexts().join("|").toStdString();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 444 | Family", GetParam().bob, "Carl Lee | |",
                                                        "Dan Ray | 555 |"}));
    driver.savePng(std::string("export_device_result_") + GetParam().row);
    // "OK" lands on the book, not on the save screen.
    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExportToDeviceWay,
                         ::testing::Values(
                             // Bob is passed over for the account's Bob, whose phone differs: the page says so.
                             ExportWayCase{"Skip", "Bob Smith | 111 | Friends", "Not every contact was saved",
                                           "A total of 2 contacts and 1 groups were saved\n"
                                           "1 contacts were skipped: the account holds someone of the same name"},
                             ExportWayCase{"Overwrite", "Bob Smith | 222 | Family Friends", "Successfully saved",
                                           "A total of 3 contacts and 1 groups were saved"},
                             ExportWayCase{"Merge", "Bob Smith | 111 222 | Family Friends", "Successfully saved",
                                           "A total of 2 contacts and 1 groups were saved\n"
                                           "1 contacts were merged with contacts of the same name"}));

struct ExportClearCase {
    const char* png;
    const char* row;
    const char* question;
    std::vector<std::string> lines;
    const char* message;
};

// The case's name in test listings.
void PrintTo(const ExportClearCase& c, std::ostream* os) { *os << c.png; }

class ExportToDeviceClear : public ExportToDeviceTest, public ::testing::WithParamInterface<ExportClearCase> {};

TEST_P(ExportToDeviceClear, AsksTwiceThenClearsTheAccountFirst) {
    ScreenDriver driver = openSaveOf(storeBook({"Bob Smith:222"}, 1));
    ASSERT_TRUE(driver.tapRow(GetParam().row));
    // "No" ends the start without a change.
    ASSERT_TRUE(driver.tap("Start"));
    EXPECT_EQ(driver.alertMessage(),
              QString::fromStdString(std::string(GetParam().question) + " " + accountTitle() + "?"));
    EXPECT_EQ(driver.alertButtons().size(), 2u);
    driver.savePng(std::string("export_device_question_") + GetParam().png);
    ASSERT_TRUE(driver.pressAlertButton("No"));
    settle(driver);
    EXPECT_EQ(accountLines().size(), 2u);
    start(driver, {"Yes", "OK"});
    ASSERT_NE(top<QXExportSuccessVC>(), nullptr);
    EXPECT_TRUE(driver.showsText(GetParam().message)) << driver.visibleTexts().join("|").toStdString();
    EXPECT_EQ(accountLines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ExportToDeviceClear,
    ::testing::Values(ExportClearCase{"clear_all", "Clear all contacts and groups before saving",
                                      "Do you really want to delete all contacts and groups in",
                                      {"Bob Smith | 222 | Family"},
                                      "A total of 1 contacts and 1 groups were saved"},
                      // Merge (the default way) with Bob, whose "Friends" went.
                      ExportClearCase{"clear_groups", "Clear all groups before saving",
                                      "Do you really want to delete all groups in",
                                      {"Bob Smith | 111 222 | Family", "Carl Lee | |"},
                                      "A total of 0 contacts and 1 groups were saved\n"
                                      "1 contacts were merged with contacts of the same name"}));

// A clear the account refuses ends the run before any contact, and says so:
// saving beside the contacts that stayed would double them.
TEST_P(ExportToDeviceClear, ARefusedClearSavesNothing) {
    ScreenDriver driver = openSaveOf(storeBook({"Bob Smith:222"}, 1));
    ASSERT_TRUE(driver.tapRow(GetParam().row));
    const std::vector<std::string> before = accountLines();
    device->failNextSaveForTesting({kDevContactsErrStorage, "refused"});
    start(driver, {"Yes", "OK"});
    EXPECT_EQ(top<QXExportSuccessVC>(), nullptr);
    ASSERT_NE(screen(), nullptr);
    EXPECT_FALSE(screen()->isExportingAll());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    const std::string what = GetParam().png == std::string("clear_all") ? "The contacts and groups of “" : "The groups of “";
    EXPECT_EQ(driver.alertMessage().toStdString(),
              what + accountTitle() + "” could not all be deleted, so nothing was saved.");
    driver.savePng(std::string("export_device_clear_refused_") + GetParam().png);
    EXPECT_EQ(accountLines(), before);
}

struct ExportFailureCase {
    const char* answer;
    std::vector<std::string> saved;  // the book's contacts in the account
    bool resultPage;
    const char* message;
};

// The case's name in test listings.
void PrintTo(const ExportFailureCase& c, std::ostream* os) { *os << c.answer; }

class ExportToDeviceFailure : public ExportToDeviceTest, public ::testing::WithParamInterface<ExportFailureCase> {};

TEST_P(ExportToDeviceFailure, AsksToRetryContinueOrStop) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2", "Eve Zed:3"}));
    // The second contact is refused once.
    bool failed = false;
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        if (n == 1 && !failed) {
            failed = true;
            device->failNextSaveForTesting({kDevContactsErrStorage, "refused"});
        }
    });
    start(driver, {"OK"});
    EXPECT_EQ(driver.alertMessage(), "Failed to save no.2 contact, do you want to retry again?");
    const auto buttons = driver.alertButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0], std::make_pair(QString("Retry"), AlertActionStyle::Cancel));
    EXPECT_EQ(buttons[1], std::make_pair(QString("Continue"), AlertActionStyle::Default));
    EXPECT_EQ(buttons[2], std::make_pair(QString("Stop"), AlertActionStyle::Default));
    EXPECT_EQ(driver.overlayText(), "Saving");
    EXPECT_TRUE(screen()->isExportingAll());
    driver.savePng("export_device_failure");
    ASSERT_TRUE(driver.pressAlertButton(GetParam().answer));
    settle(driver);
    EXPECT_EQ(top<QXExportSuccessVC>() != nullptr, GetParam().resultPage);
    // The result page counts what was saved, and what failed apart.
    if (GetParam().resultPage) {
        EXPECT_TRUE(driver.showsText(GetParam().message)) << driver.visibleTexts().join("|").toStdString();
    }
    if (!GetParam().resultPage) {
        ASSERT_NE(screen(), nullptr);
        EXPECT_FALSE(screen()->isExportingAll());
        EXPECT_EQ(driver.shownOverlay(), nullptr);
    }
    std::vector<std::string> saved;
    for (const std::string& line : accountLines())
        if (line.rfind("Bob ", 0) != 0 && line.rfind("Carl ", 0) != 0) saved.push_back(line.substr(0, line.find(" |")));
    EXPECT_EQ(saved, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExportToDeviceFailure,
                         ::testing::Values(ExportFailureCase{"Retry", {"Anna Young", "Dan Ray", "Eve Zed"}, true,
                                                             "A total of 3 contacts and 0 groups were saved"},
                                           ExportFailureCase{"Continue", {"Anna Young", "Eve Zed"}, true,
                                                             "A total of 2 contacts and 0 groups were saved\n"
                                                             "1 contacts could not be saved: refused"},
                                           ExportFailureCase{"Stop", {"Anna Young"}, false, ""}));

// An account that cannot be read for its overview says why, and no overview opens.
TEST_F(ExportToDeviceTest, AnAccountThatCannotBeReadSaysWhy) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:444"}));
    QXExportToDeviceMainVC* page = screen();
    ASSERT_NE(page, nullptr);
    device->failNextFetchForTesting({kDevContactsErrStorage, ""});
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(accountTitle())));
    settle(driver);
    EXPECT_EQ(driver.alertMessage().toStdString(), QXBookError::genericMessage());
    EXPECT_EQ(top<QXViewContainerVC>(), nullptr);
    EXPECT_EQ(page->toContainer, nullptr);
    driver.savePng("export_device_account_unreadable");
}

// A run over an account that cannot be read whole saves nothing and says
// why: the namesakes it did not read would have had doubles saved beside them.
TEST_F(ExportToDeviceTest, AnAccountReadOnlyInPartIsNotSavedInto) {
    ScreenDriver driver = openSaveOf(storeBook({"Bob Smith:222", "Anna Young:444"}));
    const std::vector<std::string> before = accountLines();
    device->failNextFetchForTesting({kDevContactsErrStorage, "read stopped"});
    start(driver, {"OK"});
    EXPECT_EQ(top<QXExportSuccessVC>(), nullptr);
    ASSERT_NE(screen(), nullptr);
    EXPECT_FALSE(screen()->isExportingAll());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.alertMessage().toStdString(),
              "The contacts of “" + accountTitle() + "” could not all be read, so nothing was saved.\nread stopped");
    driver.savePng("export_device_account_read_in_part");
    EXPECT_EQ(accountLines(), before);
}

TEST_F(ExportToDeviceTest, NothingIsSavedWithoutPermissionOrWithoutAnAccount) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1"}));
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    ASSERT_TRUE(driver.tap("Start"));
    EXPECT_EQ(driver.alertMessage(),
              "The permission to access contacts is disabled, the app can not access your phone's contacts.");
    EXPECT_EQ(driver.alertButtons().size(), 1u);
    driver.savePng("export_device_denied");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_EQ(accountLines().size(), 2u);

    // No account listed: the screen says so and saves nothing.
    ASSERT_EQ(device->removeContainerForTesting(account), kDevContactsOk);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_TRUE(driver.tapRow("Save to your phone's contacts"));
    settle(driver);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(driver.tap("Start"));
    EXPECT_EQ(driver.alertMessage(), "No account of your phone's contacts was found.");
    driver.savePng("export_device_no_account");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(top<QXExportSuccessVC>(), nullptr);
}

// Before access to the phone's contacts was ever decided, Start asks for it:
// allowed, the accounts are read and the save's question follows; refused,
// the screen says access is off. Nothing is saved until the person says so.
TEST_F(ExportToDeviceTest, StartAsksForAccessNeverDecided) {
    const auto book = storeBook({"Anna Young:444"});
    const std::vector<std::string> before = accountLines();
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        device->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
        ASSERT_EQ(UserDefaults::standard().removeObject(ContactsAccess::kDecisionKey), kPlatformOk);
        window_.reset();
        ScreenDriver driver = openSaveOf(book);
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(driver.tap("Start"));
        driver.pump();
        ASSERT_NE(driver.shownAlert(), nullptr);
        EXPECT_EQ(driver.alertTitle(), ContactsAccess::kRequestTitle) << driver.alertMessage().toStdString();
        driver.savePng(allow ? "export_device_access_asked" : "export_device_access_asked_refused");
        ASSERT_TRUE(driver.pressAlertButton(allow ? ContactsAccess::kAllow : ContactsAccess::kDontAllow));
        settle(driver);
        if (allow) {
            EXPECT_EQ(driver.alertMessage().toStdString(),
                      "Do you want to save the contacts of “Book” to the account “" + accountTitle() + "”?");
            driver.savePng("export_device_access_allowed");
            ASSERT_TRUE(driver.pressAlertButton("Cancel"));
        } else {
            EXPECT_EQ(driver.alertMessage(),
                      "The permission to access contacts is disabled, the app can not access your phone's contacts.");
            driver.savePng("export_device_access_refused");
            ASSERT_TRUE(driver.pressAlertButton("OK"));
        }
        settle(driver);
        EXPECT_EQ(top<QXExportSuccessVC>(), nullptr);
    }
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_EQ(accountLines(), before);
}

TEST_F(ExportToDeviceTest, ASecondStartIsRefusedAndBackStopsTheRunAtTheNextContact) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2", "Eve Zed:3"}));
    QPointer<QXExportToDeviceMainVC> page(screen());
    // At the second contact: a second Start, then Back.
    int steps = 0;
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        ++steps;
        if (n != 1 || page.isNull()) return;
        ASSERT_TRUE(driver.tap("Start"));
        EXPECT_EQ(driver.shownAlert(), nullptr);
        driver.pressKey(Qt::Key_Escape);
    });
    start(driver, {"OK"});
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
    // The contact in flight finished; the third never went.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(accountLines().size(), 4u);
}

// The run's steps are jobs of the book service's writer: while another write
// holds the writer, nothing of the run reaches the account (neither its clear
// nor a contact); once that write ends, the run goes on to the result page.
TEST_F(ExportToDeviceTest, TheRunWritesTheAccountOnlyInTurnWithTheOtherWrites) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2"}));
    ASSERT_TRUE(driver.tapRow("Clear all groups before saving"));
    const std::vector<std::string> before = accountLines();
    auto held = std::make_unique<HeldBookService>();
    start(driver, {"Yes", "OK"});
    ASSERT_TRUE(held->waiting());
    EXPECT_EQ(accountLines(), before);
    EXPECT_TRUE(screen()->isExportingAll());
    EXPECT_EQ(driver.overlayText(), "Saving");
    // Each step is queued behind the writes asked for before it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (top<QXExportSuccessVC>() == nullptr && std::chrono::steady_clock::now() < deadline) {
        held->release();
        settle(driver);
    }
    ASSERT_NE(top<QXExportSuccessVC>(), nullptr);
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 1 |", "Bob Smith | 111 |", "Carl Lee | |",
                                                        "Dan Ray | 2 |"}));
}

// The page keeps what the person left: the account's counts follow a stopped
// run, and the duplicate way chosen is chosen again when the page opens next.
TEST_F(ExportToDeviceTest, TheCountsFollowARunAndTheWayIsKeptForTheNextOpening) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2", "Eve Zed:3"}));
    const std::string title = accountTitle();
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        if (n == 1) {
            ASSERT_TRUE(driver.tap("Cancel"));
        }
    });
    start(driver, {"OK"});
    EXPECT_EQ(driver.alertMessage(), "The save was stopped: 2 of 3 contacts were saved.");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(ScreenDriver::describeTable(screen()->tableView()).at(1), title + "|4 contacts, 1 groups");
    driver.savePng("export_device_counts_after_stop");
    QXDeviceSaveRun::setStepHookForTesting(nullptr);

    ASSERT_TRUE(driver.tapRow("Skip"));
    settle(driver);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
    ASSERT_TRUE(driver.tapRow("Save to your phone's contacts"));
    settle(driver);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->selectedDuplicateWayIndex, 2);
    EXPECT_TRUE(screen()->tableView()->rowAt({2, 2}).checked);
    EXPECT_FALSE(screen()->tableView()->rowAt({2, 0}).checked);
    driver.savePng("export_device_way_kept");
}

// The result page of a cancelled last contact still shows: the run went past it.
TEST_F(ExportToDeviceTest, CancelDuringTheLastContactStillEndsOnTheResultPage) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2"}));
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        if (n == 1) {
            ASSERT_TRUE(driver.tap("Cancel"));
        }
    });
    start(driver, {"OK"});
    ASSERT_NE(top<QXExportSuccessVC>(), nullptr);
    EXPECT_TRUE(driver.showsText("A total of 2 contacts and 0 groups were saved"));
    EXPECT_EQ(accountLines().size(), 4u);
}

// The stop alert says what the run did, each apart: three Bob Smiths merged
// into the account's one added no contact, and are not counted as saved.
TEST_F(ExportToDeviceTest, TheStopAlertSaysMergesApartFromSaves) {
    ScreenDriver driver =
        openSaveOf(storeBook({"Bob Smith:201", "Bob Smith:202", "Bob Smith:203", "Anna Young:1", "Dan Ray:2"}));
    ASSERT_TRUE(driver.tapRow("Merge"));
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        if (n == 2) {
            ASSERT_TRUE(driver.tap("Cancel"));
        }
    });
    start(driver, {"OK"});
    EXPECT_EQ(driver.alertMessage().toStdString(),
              "The save was stopped: 0 of 5 contacts were saved.\n"
              "3 contacts were merged with contacts of the same name");
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Bob Smith | 111 201 202 203 | Friends", "Carl Lee | |"}));
    driver.savePng("export_device_stop_merged");
}

// A partial result is not shown as success. The account's "Family" goes
// while the run saves (another program deleted it): Anna is saved, but the
// account refuses her membership, and the page says so with its reason,
// under the alert mark.
TEST_F(ExportToDeviceTest, APartialResultSaysWhatWasRefusedAndWhy) {
    DevSaveRequest request;
    DevGroup family;
    family.name = "Family";
    const std::string familyId = request.addGroup(family, account);
    DevContactError error;
    ASSERT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1"}, 1));
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t n) {
        if (n != 0) return;
        DevSaveRequest gone;
        gone.deleteGroup(familyId);
        DevContactError refused;
        EXPECT_EQ(device->executeSaveRequest(gone, &refused), kDevContactsOk) << refused.text;
    });
    start(driver, {"OK"});
    auto* result = top<QXExportSuccessVC>();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(driver.showsText("Not everything was saved")) << driver.visibleTexts().join("|").toStdString();
    EXPECT_FALSE(driver.showsText("Successfully saved"));
    EXPECT_EQ(result->message().toStdString(), "A total of 1 contacts and 0 groups were saved\n"
                                               "1 contacts could not be added to their groups: no group " +
                                                   familyId);
    auto* mark = result->findChild<QLabel*>("successImageView");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->pixmap().toImage(), QPixmap::fromImage(QXThemedImage("icn_shortmessage_alert")).toImage());
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 1 |", "Bob Smith | 111 | Friends", "Carl Lee | |"}));
    driver.savePng("export_device_result_partial");
}

// A run whose first read fails (here it throws) says so with the reason;
// nobody stopped it, and nothing was saved.
TEST_F(ExportToDeviceTest, ARunWhoseFirstReadFailsSaysWhy) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1", "Dan Ray:2"}));
    const std::string title = accountTitle();
    QXDeviceSaveRun::setJobHookForTesting([](int32_t n) {
        if (n < 0) throw std::runtime_error("the read gave way");
    });
    const std::vector<std::string> before = accountLines();
    start(driver, {"OK"});
    const std::string shown = driver.alertMessage().toStdString();
    EXPECT_EQ(shown.rfind("Nothing was saved to “" + title + "”.\n", 0), 0u) << shown;
    EXPECT_GT(shown.size(), ("Nothing was saved to “" + title + "”.\n").size()) << shown;
    EXPECT_EQ(shown.find("stopped"), std::string::npos) << shown;
    EXPECT_EQ(accountLines(), before);
    driver.savePng("export_device_first_read_failed");
}

// A namesake whose values conflict opens the merge screen titled "n/total";
// its Cancel leaves the contact unsaved, its Done saves the choice, and a
// refused choice waits until the overlay's Cancel ends the run.
struct ExportConflictCase {
    const char* png;
    const char* press;
    bool refuse;
    std::vector<std::string> lines;
    bool resultPage;
};

// The case's name in test listings.
void PrintTo(const ExportConflictCase& c, std::ostream* os) { *os << c.png; }

class ExportToDeviceConflict : public ExportToDeviceTest, public ::testing::WithParamInterface<ExportConflictCase> {};

TEST_P(ExportToDeviceConflict, GoesThroughTheMergeScreen) {
    DevContact other;
    other.givenName = "Bob";
    other.familyName = "Smith";
    other.organizationName = "Other";
    other.phoneNumbers.push_back({kDevLabelPhoneNumberMobile, "999"});
    DevSaveRequest request;
    request.addContact(other, account);
    ASSERT_EQ(device->executeSaveRequest(request), kDevContactsOk);
    auto book = std::make_shared<QXSourceContainer>();
    book->source()->setTitle("Book");
    book->addContact(makeTestContact("Anna", "Young", "1"));
    auto bob = makeTestContact("Bob", "Smith", "222");
    bob->setOrganizationName("Acme");
    book->addContact(bob);
    book->addContact(makeTestContact("Dan", "Ray", "3"));
    ASSERT_EQ(QXContactManager::shared().addSourceContainer(book), 0);
    ScreenDriver driver = openSaveOf(book->source());
    QPointer<QXExportToDeviceMainVC> page(screen());
    start(driver, {"OK"});
    auto* merge = awaitMergePage(driver);
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->title(), "2/3");
    EXPECT_TRUE(page->isExportingAll());
    driver.savePng(std::string("export_device_merge_") + GetParam().png);
    if (GetParam().refuse) device->failNextSaveForTesting({kDevContactsErrStorage, "refused"});
    ASSERT_TRUE(driver.tap(GetParam().press));
    settle(driver);
    if (GetParam().refuse) {
        EXPECT_EQ(nav_->topViewController(), page.data());
        EXPECT_EQ(driver.alertMessage(), "Failed to save no.2 contact.");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        settle(driver);
        // The run waits: the overlay stays until its Cancel.
        EXPECT_EQ(driver.overlayText(), "Saving");
        EXPECT_TRUE(page->isExportingAll());
        driver.savePng("export_device_merge_refused");
        ASSERT_TRUE(driver.tap("Cancel"));
        settle(driver);
        EXPECT_FALSE(page->isExportingAll());
        EXPECT_EQ(driver.shownOverlay(), nullptr);
    }
    EXPECT_EQ(top<QXExportSuccessVC>() != nullptr, GetParam().resultPage);
    EXPECT_EQ(accountLines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExportToDeviceConflict,
    ::testing::Values(ExportConflictCase{"cancel",
                                         "Cancel",
                                         false,
                                         {"Anna Young | 1 |", "Bob Smith | 111 | Friends", "Bob Smith | 999 |",
                                          "Carl Lee | |", "Dan Ray | 3 |"},
                                         true},
                      // Done keeps the first namesake's choices and every phone, in one contact.
                      ExportConflictCase{"done",
                                         "Done",
                                         false,
                                         {"Anna Young | 1 |", "Bob Smith | 111 999 222 | Friends", "Carl Lee | |",
                                          "Dan Ray | 3 |"},
                                         true},
                      ExportConflictCase{"refused",
                                         "Done",
                                         true,
                                         {"Anna Young | 1 |", "Bob Smith | 111 | Friends", "Bob Smith | 999 |",
                                          "Carl Lee | |"},
                                         false}));

// An account's contact opened from the overview shows through a temporary
// copy the card made; going back removes that copy and never the account's
// own contact.
TEST_F(ExportToDeviceTest, GoingBackFromACardRemovesOnlyTheContactTheCardMade) {
    ScreenDriver driver = openSaveOf(storeBook({"Anna Young:1"}));
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(accountTitle())));
    settle(driver);
    ASSERT_NE(top<QXViewContainerVC>(), nullptr);
    ASSERT_TRUE(driver.tapRow("Contacts"));
    settle(driver);
    ASSERT_TRUE(driver.tapRow("Bob Smith"));
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    driver.savePng("export_device_overview_card");
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Bob Smith | 111 |", "Bob Smith | 111 | Friends", "Carl Lee | |"}));
    nav_->popViewControllerAnimated(false);
    driver.pump();
    ASSERT_TRUE(driver.tap("Back"));
    settle(driver);
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Bob Smith | 111 | Friends", "Carl Lee | |"}));
    EXPECT_NE(top<QXViewContainerVC>(), nullptr);
}

// A run of a thousand namesakes proposes a merge page for each: any of them
// ends the whole run at once (Escape, the Stop button, or Stop reached with
// Tab and pressed with Return or Space), nothing more reaches the account,
// and an alert says how many were saved. Cancel still passes over one pair.
struct ExportStopCase {
    const char* png;
    // Tab moves the focus to Stop, then this key presses it; Qt::Key_Escape
    // and Qt::Key_unknown (a tap on "Stop") press nothing else.
    Qt::Key key;
};

// The case's name in test listings.
void PrintTo(const ExportStopCase& c, std::ostream* os) { *os << c.png; }

class ExportToDeviceStop : public ExportToDeviceTest, public ::testing::WithParamInterface<ExportStopCase> {};

TEST_P(ExportToDeviceStop, AMergePageStopsTheWholeRun) {
    auto book = std::make_shared<QXSourceContainer>();
    book->source()->setTitle("Book");
    for (int i = 0; i < 1000; ++i) {
        auto same = makeTestContact("Ann", "Same", std::to_string(1000 + i));
        same->setOrganizationName("Firm " + std::to_string(i));
        book->addContact(same);
    }
    ASSERT_EQ(QXContactManager::shared().addSourceContainer(book), 0);
    ScreenDriver driver = openSaveOf(book->source());
    QPointer<QXExportToDeviceMainVC> page(screen());
    int steps = 0;
    QXDeviceSaveRun::setStepHookForTesting([&](int32_t) { ++steps; });
    start(driver, {"OK"});
    auto* merge = awaitMergePage(driver);
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->title(), "2/1000");
    // Cancel keeps its meaning: this pair is passed over and the run goes on.
    ASSERT_TRUE(driver.tap("Cancel"));
    merge = awaitMergePage(driver);
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->title(), "3/1000");
    EXPECT_TRUE(driver.showsText("Stop"));
    EXPECT_TRUE(driver.showsText("Done"));
    if (GetParam().key == Qt::Key_unknown) {
        driver.savePng("export_device_merge_stop_light");
        switchTheme("night");
        settle(driver);
        driver.savePng("export_device_merge_stop_night");
        switchTheme("light");
        settle(driver);
    }
    const size_t before = accountLines().size();
    EXPECT_EQ(before, 3u);
    const int stepsBefore = steps;
    if (GetParam().key == Qt::Key_unknown) {
        ASSERT_TRUE(driver.tap("Stop"));
    } else if (GetParam().key == Qt::Key_Escape) {
        driver.pressKey(Qt::Key_Escape);
    } else {
        bool reached = false;
        for (int i = 0; i < 60 && !reached; ++i) {
            driver.pressKey(Qt::Key_Tab);
            auto* button = qobject_cast<QAbstractButton*>(driver.focusWidget());
            reached = button != nullptr && button->text() == "Stop";
        }
        ASSERT_TRUE(reached) << "Tab never reached Stop";
        driver.pressKey(GetParam().key);
    }
    // The run ended at once: the page went, the overlay too, and nobody asks about another pair.
    EXPECT_EQ(nav_->topViewController(), page.data());
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(page->isExportingAll());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.alertMessage(), "The save was stopped: 1 of 1000 contacts were saved.\n"
                                     "1 contacts were skipped: the account holds someone of the same name");
    EXPECT_EQ(accountLines().size(), before);
    settle(driver);
    for (int i = 0; i < 20; ++i) driver.pump();
    settle(driver);
    EXPECT_EQ(accountLines().size(), before);
    EXPECT_EQ(steps, stepsBefore);
    EXPECT_EQ(top<QXMergeDuplicatesVC>(), nullptr);
    EXPECT_EQ(top<QXExportSuccessVC>(), nullptr);
    driver.savePng(std::string("export_device_merge_stopped_") + GetParam().png);
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_EQ(accountLines().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExportToDeviceStop,
                         ::testing::Values(ExportStopCase{"escape", Qt::Key_Escape},
                                           ExportStopCase{"button", Qt::Key_unknown},
                                           ExportStopCase{"tab_return", Qt::Key_Return},
                                           ExportStopCase{"tab_space", Qt::Key_Space}));

}  // namespace
