/*
 * Drives list screens against a real local database and a device contact store kept in a file
 * under the test's home folder. Set-up opens both and installs the device store as the shared one;
 * tests then fill them through the book and device helpers, put a screen in a window with show(),
 * and act on it through the returned driver. The account identifier read at set-up links the
 * device helpers: contacts go there by default, and the phone copy is looked up by it. Further
 * helpers read results back from the stores and the analytics log.
 */
#include "ui/main/tests/ListScreensFixture.h"

#include <fstream>
#include <json/json.h>
#include <sqlite3.h>
#include <sstream>
#include <stdlib.h>

#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/GlobalQueue.h"
#include "services/book/jobs/QXLatestJob.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "platform/foundation/MainQueue.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/theme/QXThemeHelper.h"

// A failed ASSERT here returns at once, and the test framework then skips the test body, so tests
// can rely on both stores being open.
void ListScreensTest::SetUp() {
    // Sections and sort order are those of English.
    setenv("LANGUAGE", "en", 1);
    UiMainTest::SetUp();
    ASSERT_EQ(QXLocalDB::shared().open(), 0);
    DevContactError error;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", device, &error), kDevContactsOk) << error.text;
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    DevContactStore::setSharedForTesting(device);
    account = device->defaultContainerIdentifier();
}

// Queued jobs are waited for first, while the window and the shared device store are still in
// place. The shared store is reset last before the base tear-down, so it does not carry over into
// the next test.
void ListScreensTest::TearDown() {
    GlobalQueue::shared().waitIdle();
    window_.reset();
    pump();
    DevContactStore::setSharedForTesting(nullptr);
    UiMainTest::TearDown();
}

// The driver keeps a plain pointer to window_, so it is usable only until the next show() call or
// TearDown() replaces or destroys that window.
ScreenDriver ListScreensTest::show(Screen* root) {
    window_ = std::make_unique<AppWindow>();
    window_->resize(414, 736);
    nav = new NavigationController(root);
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
    driver.pump();
    return driver;
}

void ListScreensTest::settle(ScreenDriver& driver) { EXPECT_TRUE(driver.settle()); }

// A failed ASSERT leaves only this helper, not the calling test, which carries on with the search
// not run.
void ListScreensTest::searchFor(ScreenDriver& driver, const QString& text) {
    ASSERT_TRUE(driver.typeIntoSearchField(text)) << text.toStdString();
    // The delay comes from the job's own constant, so this wait follows if that value changes.
    driver.advanceSeconds(QXLatestJob::kTextRestSeconds);
    settle(driver);
}

void ListScreensTest::confirm(ScreenDriver& driver, const QString& button) {
    ASSERT_TRUE(driver.pressAlertButton(button)) << button.toStdString();
    settle(driver);
}

ListScreensTest::Rows ListScreensTest::describe(QXBaseTableViewController* screen) {
    return ScreenDriver::describeTable(screen->tableView());
}

// Each row is given name data in its first two entries, which must exist because at() throws
// otherwise; the third and fourth are optional. A row {"Ann", "Lee"} becomes
// makeTestContact("Ann", "Lee", "", "").
std::shared_ptr<QXContactSource> ListScreensTest::storeBook(const std::string& title,
                                                            const std::vector<std::vector<std::string>>& contacts) {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle(title);
    for (const auto& c : contacts)
        container->addContact(makeTestContact(c.at(0), c.at(1), c.size() > 2 ? c[2] : "", c.size() > 3 ? c[3] : ""));
    EXPECT_EQ(QXContactManager::shared().addSourceContainer(container), 0);
    return container->source();
}

std::string ListScreensTest::addDeviceContact(const std::string& given, const std::string& family,
                                              const std::string& phone, const std::string& container) {
    DevContact c;
    c.givenName = given;
    c.familyName = family;
    if (!phone.empty()) c.phoneNumbers = {{kDevLabelPhoneNumberMobile, phone}};
    DevSaveRequest request;
    // The id is handed out when the contact joins the request, before the save runs, so it is
    // returned even if the save fails and the check below records a failure.
    const std::string id = request.addContact(c, container.empty() ? account : container);
    DevContactError error;
    EXPECT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    return id;
}

// Rebuilds the copies, then picks the source that is both a phone copy and tied to the default
// account, since other containers may have copies too. Returns null after recording a failure, so
// check the result before passing it to load(), which dereferences it.
std::shared_ptr<QXContactSource> ListScreensTest::makePhoneCopy() {
    QXDevContactManager manager(device);
    EXPECT_EQ(manager.recreatePhoneContactsCopy(), 0);
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    for (const auto& s : sources)
        if (s->isPhoneCopy() && s->devSourceId() == account) return s;
    ADD_FAILURE() << "no phone copy of the default account";
    return nullptr;
}

std::shared_ptr<QXSourceContainer> ListScreensTest::load(const std::shared_ptr<QXContactSource>& source) {
    std::shared_ptr<QXSourceContainer> container;
    // Success is 1 here, unlike the 0 expected from the other store calls.
    EXPECT_EQ(QXContactManager::shared().loadSourceContainer(source->identifier(), container), 1);
    if (container) container->sortContacts();
    return container;
}

// Fetches everything and filters here by exact, case-sensitive given name; moving the matches is
// fine because the full list is then dropped.
std::vector<DevContact> ListScreensTest::deviceContactsNamed(const std::string& given) {
    DevFetchRequest request;
    std::vector<DevContact> all, named;
    EXPECT_EQ(device->fetchContacts(request, all), kDevContactsOk);
    for (auto& c : all)
        if (c.givenName == given) named.push_back(std::move(c));
    return named;
}

// Reads one JSON object per line and returns event names in file order. Lines that do not parse
// are skipped, an object without "event" yields an empty string, and a file that cannot be opened
// gives an empty list.
std::vector<std::string> ListScreensTest::analyticsEvents() const {
    std::vector<std::string> names;
    std::ifstream in(AnalyticsLog::shared().filePath());
    std::string line;
    while (std::getline(in, line)) {
        Json::Value v;
        std::istringstream s(line);
        if (Json::parseFromStream(Json::CharReaderBuilder(), s, &v, nullptr)) names.push_back(v["event"].asString());
    }
    return names;
}

// Runs SQL over a separate connection to the database file, bypassing the store's classes, so
// objects already loaded in memory do not change.
void ListScreensTest::execOnStore(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((libraryPath() + "/qxcontacts.db").c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    // The message stays null when the statement succeeds, and sqlite3_free accepts null.
    sqlite3_free(message);
    sqlite3_close(db);
}

// One call saves one image, for the theme current at that moment: "list" becomes "list_night"
// under "night" and "list_light" under any other theme.
void ListScreensTest::saveInBothThemes(ScreenDriver& driver, const std::string& name) {
    driver.savePng(name + (QXThemeHelper::shared().getCurrentTheme() == "night" ? "_night" : "_light"));
}
