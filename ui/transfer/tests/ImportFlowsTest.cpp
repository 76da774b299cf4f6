// The import roads driven headless from an address book's main screen, on a
// fresh home with the real local store and a device store seeded here: a
// file picked with the document picker (workbooks written by openpyxl, one
// LibreOffice wrote, a .zip, vCards written by vobject), a phone account,
// and a file opened from another application into a new or an existing
// book; then bad input: a corrupt workbook, a .csv, an unreadable handed-over
// file, a name already in the temporary folder, Cancel, leaving during a
// run, a file handed over during a run, and a store that refuses the import
// once. Each checked page is saved as a PNG.
#include <gtest/gtest.h>

#include <QImage>

#include <QAbstractButton>

#include <QApplication>
#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/service/QXBookError.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "tests/support/IndependentPrograms.h"
#include "ui/main/drawing/QXBottomNextButton.h"
#include "ui/main/tabs/AppDelegate.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXImportContainerVC.h"
#include "ui/transfer/QXImportMainVC.h"
#include "ui/transfer/QXImportOtherFileVC.h"
#include "ui/transfer/QXImportSuccessVC.h"
#include "ui/transfer/QXTransferScreens.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The sample files of the independent programs, written once per test program
// into a folder removed at its exit.
const std::string& samples() {
    static const scratch::Folder made("tabulon-import-samples-");
    static const std::string folder = [] {
        if (made.path().empty()) return std::string();
        const std::string command = std::string(independent::kPython) + " " TABULON_SOURCE_DIR
                                    "/ui/transfer/tests/make_import_files.py " + made.path();
        if (std::system(command.c_str()) != 0) return std::string();
        return made.path();
    }();
    return folder;
}

class ImportFlowsTest : public UiMainTest {
  protected:
    void SetUp() override {
        UiMainTest::SetUp();
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        DevContactError error;
        ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", device, &error), kDevContactsOk) << error.text;
        device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(device);
        QXInstallTransferScreens(hooks_);
        DocumentPicker::setPresenterForTesting([this](QWidget* parent, DocumentPicker::Completion completion) {
            ++pickerShown_;
            completion(nextPick_);
            // What shows right after the pick, before any queued message runs
            // (a small file's run may end at the next turn of the main queue).
            overlayAtPick_.clear();
            cancelAtPick_ = false;
            auto* screen = dynamic_cast<QXBaseViewController*>(parent);
            if (ProgressOverlay* o = screen != nullptr ? screen->hud() : nullptr) {
                overlayAtPick_ = o->labelText();
                cancelAtPick_ = o->cancelButton() != nullptr && o->cancelButton()->isVisible();
            }
            idleDisabledAtPick_ = IdleTimer::isIdleTimerDisabled();
            if (afterPick_) afterPick_();
        });
        fs::create_directories(QXFileObject::temporaryFilePath());
    }
    void TearDown() override {
        window_.reset();
        delegate_.reset();
        // A run left behind by a failed check ends before the clock goes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            pump();
            if (clock_.waitForSleepers(1, std::chrono::milliseconds(5))) clock_.advanceSeconds(1.0);
        } while (!GlobalQueue::shared().idle() && std::chrono::steady_clock::now() < deadline);
        pump();
        DocumentPicker::setPresenterForTesting({});
        DevContactStore::setSharedForTesting(nullptr);
        UiMainTest::TearDown();
    }

    // The sample files need openpyxl and vobject.
    void requireSamples() {
        REQUIRE_PYTHON_MODULES("openpyxl, vobject");
        ASSERT_FALSE(samples().empty()) << "the sample files were not written";
    }
    static std::string sample(const std::string& name) { return samples() + "/" + name; }
    static std::string fixture(const std::string& path) { return std::string(TABULON_FIXTURES) + "/" + path; }
    // A copy of `from` under `name` in a folder of its own (a file in the user's files).
    std::string userFile(const std::string& from, const std::string& name) {
        const std::string folder = home() + "/Documents/picked";
        fs::create_directories(folder);
        const std::string to = folder + "/" + name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }

    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::shared_ptr<QXContactSource> storeBook(const std::string& title, int contacts) {
        auto container = std::make_shared<QXSourceContainer>();
        container->source()->setTitle(title);
        for (int i = 0; i < contacts; ++i) container->addContact(makeTestContact("P" + std::to_string(i), "Q", ""));
        EXPECT_EQ(QXContactManager::shared().addSourceContainer(container), 0);
        return container->source();
    }
    static int storedCount(const std::string& sourceId) {
        std::shared_ptr<QXSourceContainer> loaded;
        if (QXContactManager::shared().loadSourceContainer(sourceId, loaded) != 1) return -1;
        return loaded->getContactsCount();
    }
    static std::vector<std::shared_ptr<QXContactSource>> stored() {
        std::vector<std::shared_ptr<QXContactSource>> sources;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        return sources;
    }

    // Shows the book's main screen in a window and opens its "Import" row.
    ScreenDriver openImportOf(const std::shared_ptr<QXContactSource>& book) {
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
        EXPECT_TRUE(driver.tapRow("Import")) << driver.visibleTexts().join("|").toStdString();
        settle(driver);
        EXPECT_NE(importScreen(), nullptr) << driver.visibleTexts().join("|").toStdString();
        return driver;
    }
    QXImportMainVC* importScreen() const { return dynamic_cast<QXImportMainVC*>(nav_->topViewController()); }
    template <typename T>
    T* top() const {
        return dynamic_cast<T*>(nav_->topViewController());
    }

    // Runs the main queue, and moves the clock a second whenever a task on
    // the global queue sleeps on it (a file run's watch), until `done` holds
    // and the global queue is idle; false after a minute of real time.
    template <typename Done>
    bool runUntil(ScreenDriver& driver, Done done) {
        return driver.settle(done, [this] {
            if (clock_.waitForSleepers(1, std::chrono::milliseconds(5))) clock_.advanceSeconds(1.0);
        });
    }
    // Lets the background jobs end and their main-queue parts run.
    void settle(ScreenDriver& driver) { EXPECT_TRUE(runUntil(driver, [] { return true; })); }
    // Lets the screen's run end and its watch deliver its last message (the
    // screen may close itself meanwhile).
    template <typename ImportScreen>
    void finishRun(ScreenDriver& driver, const QPointer<ImportScreen>& screen) {
        EXPECT_TRUE(runUntil(driver, [&screen] { return screen.isNull() || !screen->run().isRunning(); }));
    }

    // Picks the file with "File" on the import screen.
    void pick(ScreenDriver& driver, const std::string& path) {
        nextPick_ = path;
        ASSERT_TRUE(driver.tapRow("File"));
    }

    // Picks the file and lets its run end.
    void readFile(ScreenDriver& driver, const std::string& path) {
        // Watched from before the pick: a failed run closes the screen.
        QPointer<QXImportMainVC> screen(importScreen());
        ASSERT_FALSE(screen.isNull());
        pick(driver, path);
        finishRun(driver, screen);
    }

    // On the confirmation page: "Import", "OK", the result page; gives its message.
    QString importAndConfirm(ScreenDriver& driver, const std::string& png) {
        EXPECT_TRUE(driver.tap("Import"));
        EXPECT_NE(driver.shownAlert(), nullptr);
        if (!png.empty()) driver.savePng(png + "_question");
        EXPECT_TRUE(driver.pressAlertButton("OK"));
        settle(driver);
        auto* success = top<QXImportSuccessVC>();
        EXPECT_NE(success, nullptr);
        if (success == nullptr) return QString();
        if (!png.empty()) driver.savePng(png + "_result");
        return success->findChild<QLabel*>("successMessageLabel")->text();
    }

    // The confirmation page's rows, "title|detail".
    static std::vector<std::string> rows(QXImportContainerVC* page) {
        return ScreenDriver::describeTable(page->tableView());
    }
    static std::string detailOf(QXImportContainerVC* page, const std::string& title) {
        for (const std::string& row : rows(page))
            if (row.rfind(title + "|", 0) == 0) return row.substr(title.size() + 1);
        return "<none>";
    }

    void execOnStore(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((libraryPath() + "/qxcontacts.db").c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    void addDeviceContacts(int count) {
        DevSaveRequest request;
        for (int i = 0; i < count; ++i) {
            DevContact c;
            c.givenName = "D" + std::to_string(i);
            c.familyName = "Phone";
            request.addContact(c, device->defaultContainerIdentifier());
        }
        DevContactError error;
        ASSERT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }

    std::shared_ptr<DevContactStore> device;
    AppDelegate::Hooks hooks_ = AppDelegate::defaultHooks();
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppWindow> window_;
    NavigationController* nav_ = nullptr;
    QXSourceMainVC* bookScreen_ = nullptr;
    std::optional<std::string> nextPick_;
    int pickerShown_ = 0;
    QString overlayAtPick_;
    bool cancelAtPick_ = false;
    bool idleDisabledAtPick_ = false;
    // Runs right after the pick's answer, while the run has surely not ended.
    std::function<void()> afterPick_;
};

TEST_F(ImportFlowsTest, AWorkbookFromTheFilesGoesThroughTheConfirmationIntoTheBook) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    QXImportMainVC* screen = importScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(QXGlobal::shared().isInImportMainVC());
    TableView* table = screen->tableView();
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0), "Import from your phone's contacts");
    EXPECT_EQ(screen->titleForHeaderInSection(table, 1), "Import from cloud drive");
    EXPECT_EQ(screen->titleForHeaderInSection(table, 2), "Import from file");
    for (const char* text : {"Dropbox", "Box", "Google Drive", "WiFi", "File", "Other APP"})
        EXPECT_TRUE(driver.showsText(text)) << text;
    driver.savePng("import_main");

    afterPick_ = [&] { driver.savePng("import_main_importing"); };
    pick(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    EXPECT_EQ(overlayAtPick_, "Importing");
    EXPECT_TRUE(cancelAtPick_);
    EXPECT_TRUE(idleDisabledAtPick_);
    finishRun(driver, QPointer(screen));
    EXPECT_FALSE(IdleTimer::isIdleTimerDisabled());
    EXPECT_EQ(driver.shownOverlay(), nullptr);

    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(QXGlobal::shared().isInImportMainVC());
    EXPECT_EQ(page->title(), "three");
    EXPECT_EQ(rows(page), (std::vector<std::string>{
                              "## Import to Book", "Clear all 5 contacts before importing|No", "## Basic info",
                              "Contacts|3", "Groups|1", "## Duplicates", "Duplicate name|0",
                              "Duplicate phone number|0", "Duplicate email address|0", "## Incomplete Contacts",
                              "Missing name|0", "Missing phone number|0", "Missing group|0"}));
    driver.savePng("import_confirmation");
    // The picked file's copy is gone with its run.
    EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + "three.xlsx"));

    // "Import" reached with Tab and pressed with Return.
    QAbstractButton* importButton = driver.findButton("Import");
    ASSERT_NE(importButton, nullptr);
    for (int i = 0; i < 60 && driver.focusWidget() != importButton; ++i) driver.pressKey(Qt::Key_Tab);
    ASSERT_EQ(driver.focusWidget(), importButton);
    driver.savePng("import_confirmation_import_focused");
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(driver.alertMessage(), "Do you want to import contacts from three to Book?");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    auto* success = top<QXImportSuccessVC>();
    ASSERT_NE(success, nullptr);
    EXPECT_TRUE(driver.showsText("Successfully imported"));
    EXPECT_TRUE(driver.showsText("A total of 3 contacts and 1 groups were imported"));
    // The page's OK has the keyboard and shows it: a ring inside its edge in
    // its title's colour.
    auto* ok = success->findChild<QXBottomNextButton*>("returnButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(driver.focusWidget(), ok);
    const QImage drawn = ok->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(QXBottomNextButton::kFocusRingInset + 1, drawn.height() / 2),
              ok->palette().color(QPalette::ToolTipText))
        << "the focused OK shows no ring";
    driver.savePng("import_result");
    EXPECT_EQ(storedCount(book->identifier()), 8);

    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    const IndexPath row = driver.findRow("Contacts");
    ASSERT_GE(row.section, 0);
    EXPECT_EQ(bookScreen_->tableView()->rowTexts(row).join("|"),
              "Contacts|8");
    driver.savePng("import_back_in_the_book");
}

// A workbook with columns whose headers the import does not know: the
// confirmation page names each with its values first (a row explains what
// to do), and the result page says it again under the counts.
TEST_F(ImportFlowsTest, ColumnsLeftOutOfAWorkbookAreNamedBeforeAndAfterTheImport) {
    requireSamples();
    auto book = storeBook("Book", 0);
    ScreenDriver driver = openImportOf(book);
    readFile(driver, userFile(sample("left_out.xlsx"), "left_out.xlsx"));
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> shown = rows(page);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
              (std::vector<std::string>{"## Columns not imported", "Work Email|20 values", "Street|15 values",
                                        "City|30 values"}));
    EXPECT_EQ(detailOf(page, "Contacts"), "30");
    driver.savePng("import_confirmation_columns_left_out");
    ASSERT_TRUE(driver.tapRow("Street"));
    EXPECT_EQ(driver.alertMessage(),
              "The column \u201cStreet\u201d (15 values) is not imported: its header is not known. Rename the "
              "header in the file, or map the column with Map Fields in the old version.");
    driver.savePng("import_confirmation_column_left_out_explained");
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    EXPECT_EQ(importAndConfirm(driver, std::string()), "A total of 30 contacts and 0 groups were imported");
    auto* note = top<QXImportSuccessVC>()->findChild<QLabel*>("resultNoteLabel");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Not imported (header not known): \u201cWork Email\u201d (20 values), \u201cStreet\u201d "
                            "(15 values), \u201cCity\u201d (30 values). Rename the headers, or map the columns with "
                            "Map Fields in the old version.");
    EXPECT_TRUE(note->isVisible());
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is cut";
    driver.savePng("import_result_columns_left_out");
    EXPECT_EQ(storedCount(book->identifier()), 30);
}

// The "Other APP" row's tip tells the way from the desktop's file manager;
// every line of it shows whole at the window's default and smallest sizes.
TEST_F(ImportFlowsTest, TheOtherApplicationTipShowsWholeAtTheDefaultAndSmallestSizes) {
    auto book = storeBook("Book", 1);
    ScreenDriver driver = openImportOf(book);
    for (const QSize size : {QSize(AppWindow::kDefaultWidth, AppWindow::kDefaultHeight),
                             QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight)}) {
        SCOPED_TRACE(size.width());
        window_->resize(size);
        driver.pump();
        ASSERT_TRUE(driver.tapRow("Other APP"));
        AlertController* alert = driver.shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->message().contains("file manager")) << alert->message().toStdString();
        EXPECT_TRUE(alert->message().contains("Open With")) << alert->message().toStdString();
        EXPECT_EQ(cutTexts(alert), QStringList());
        EXPECT_EQ(cutTexts(window_.get()), QStringList());
        driver.savePng("import_other_app_tip_" + std::to_string(size.width()));
        ASSERT_TRUE(driver.pressAlertButton("OK"));
    }
}

TEST_F(ImportFlowsTest, TheClearSwitchAsksFirstAndThenReplacesTheBook) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    readFile(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);

    // Turning it on asks; "No" leaves it off, "Yes" turns it on; off again without asking.
    ASSERT_TRUE(driver.tapRow("Clear all 5 contacts before importing"));
    EXPECT_EQ(driver.alertMessage(), "Are you sure you want to clear the contacts in the address book Book when importing");
    ASSERT_TRUE(driver.pressAlertButton("No"));
    EXPECT_EQ(detailOf(page, "Clear all 5 contacts before importing"), "No");
    ASSERT_TRUE(driver.tapRow("Clear all 5 contacts before importing"));
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    EXPECT_EQ(detailOf(page, "Clear all 5 contacts before importing"), "Yes");
    ASSERT_TRUE(driver.tapRow("Clear all 5 contacts before importing"));
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(detailOf(page, "Clear all 5 contacts before importing"), "No");
    ASSERT_TRUE(driver.tapRow("Clear all 5 contacts before importing"));
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    driver.savePng("import_confirmation_clear_all");

    EXPECT_EQ(importAndConfirm(driver, ""), "A total of 3 contacts and 1 groups were imported");
    EXPECT_EQ(storedCount(book->identifier()), 3);
}

// The same road for a .zip, vCards, and names in upper case (one workbook LibreOffice wrote).
TEST_F(ImportFlowsTest, ArchivesVCardsAndUpperCaseNamesTakeTheSameRoad) {
    requireSamples();
    const struct {
        std::string from;
        std::string name;
        std::string title;
        const char* contacts;
        const char* groups;
    } cases[] = {
        {sample("three.zip"), "three.zip", "three", "3", "1"},
        {sample("three.vcf"), "three.vcf", "three", "3", "1"},
        {sample("three.vcf"), "Contacts.VCF", "Contacts", "3", "1"},
        {sample("three.vcf"), "book.xlsx.vcf", "book.xlsx", "3", "1"},
        {fixture("sheet/contacts_en.xls"), "CONTACTS.XLS", "CONTACTS", "3", "3"},
        {sample("three.zip"), "Contacts.ZIP", "Contacts", "3", "1"},
    };
    int expected = 5;
    auto book = storeBook("Book", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenDriver driver = openImportOf(book);
        readFile(driver, userFile(c.from, c.name));
        EXPECT_EQ(overlayAtPick_, "Importing");
        auto* page = top<QXImportContainerVC>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title().toStdString(), c.title);
        EXPECT_EQ(detailOf(page, "Contacts"), c.contacts);
        EXPECT_EQ(detailOf(page, "Groups"), c.groups);
        if (c.name == "three.vcf") driver.savePng("import_confirmation_vcard");
        const QString message = importAndConfirm(driver, "");
        EXPECT_EQ(message.toStdString(),
                  std::string("A total of ") + c.contacts + " contacts and " + c.groups + " groups were imported");
        expected += 3;
        EXPECT_EQ(storedCount(book->identifier()), expected);
        EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + c.name));
    }
}

// An archive and a vCard file imported with the keyboard alone: arrows to
// "File" and Return, Tab to "Import" and Return, Return on the question's
// OK (Right from its Cancel) and on the result page's OK, which leads back
// to the book.
TEST_F(ImportFlowsTest, AnArchiveAndAVCardImportWithKeysOnly) {
    requireSamples();
    auto book = storeBook("Book", 5);
    int expected = 5;
    for (const char* name : {"three.zip", "three.vcf"}) {
        SCOPED_TRACE(name);
        const std::string png = std::string("keys_import_") + (std::string(name) == "three.zip" ? "zip" : "vcard");
        ScreenDriver driver = openImportOf(book);
        QPointer<QXImportMainVC> screen(importScreen());
        ASSERT_FALSE(screen.isNull());
        TableView* table = screen->tableView();
        for (int i = 0; i < 20 && driver.focusWidget() != table; ++i) driver.pressKey(Qt::Key_Tab);
        ASSERT_EQ(driver.focusWidget(), table);
        auto current = [table] { return table->currentRow().isValid() ? table->rowTexts(table->currentRow()).join("|") : QString(); };
        for (int i = 0; i < 20 && !current().startsWith("File"); ++i) driver.pressKey(Qt::Key_Down);
        ASSERT_TRUE(current().startsWith("File")) << current().toStdString();
        driver.savePng(png + "_file_row");
        nextPick_ = userFile(sample(name), name);
        driver.pressKey(Qt::Key_Return);
        finishRun(driver, screen);
        auto* page = top<QXImportContainerVC>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(detailOf(page, "Contacts"), "3");

        QAbstractButton* importButton = driver.findButton("Import");
        ASSERT_NE(importButton, nullptr);
        for (int i = 0; i < 60 && driver.focusWidget() != importButton; ++i) driver.pressKey(Qt::Key_Tab);
        ASSERT_EQ(driver.focusWidget(), importButton);
        driver.savePng(png + "_import_focused");
        driver.pressKey(Qt::Key_Return);
        ASSERT_NE(driver.shownAlert(), nullptr);
        // The question starts on its safe answer, Cancel; Right moves to OK.
        driver.pressKey(Qt::Key_Right);
        driver.savePng(png + "_question");
        driver.pressKey(Qt::Key_Return);
        settle(driver);
        auto* success = top<QXImportSuccessVC>();
        ASSERT_NE(success, nullptr);
        EXPECT_TRUE(driver.showsText("A total of 3 contacts and 1 groups were imported"));
        driver.savePng(png + "_result");
        expected += 3;
        EXPECT_EQ(storedCount(book->identifier()), expected);
        driver.pressKey(Qt::Key_Return);
        settle(driver);
        EXPECT_EQ(nav_->topViewController(), bookScreen_);
    }
}

TEST_F(ImportFlowsTest, APhoneAccountImportsThroughTheSamePageAndIsReadOnce) {
    addDeviceContacts(4);
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    QXImportMainVC* screen = importScreen();
    ASSERT_EQ(screen->devSources.size(), 1u);
    const std::string account = screen->devSourceInfos[0].title;
    EXPECT_TRUE(driver.showsText("4 contacts, 0 groups")) << driver.visibleTexts().join("|").toStdString();

    ASSERT_TRUE(driver.tapRow(QString::fromStdString(account)));
    settle(driver);
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title().toStdString(), account);
    EXPECT_EQ(detailOf(page, "Contacts"), "4");
    EXPECT_EQ(detailOf(page, "Missing group"), "4");
    driver.savePng("import_confirmation_account");
    std::shared_ptr<QXSourceContainer> read = screen->fromContainer;

    // Back, and the same account again: what was read serves.
    ASSERT_TRUE(driver.tap("Back"));
    addDeviceContacts(1);
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(account)));
    settle(driver);
    ASSERT_NE(top<QXImportContainerVC>(), nullptr);
    EXPECT_EQ(screen->fromContainer, read);
    EXPECT_EQ(detailOf(top<QXImportContainerVC>(), "Contacts"), "4");

    EXPECT_EQ(importAndConfirm(driver, "import_account"), "A total of 4 contacts and 0 groups were imported");
    EXPECT_EQ(storedCount(book->identifier()), 9);
    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
}

// An account that cannot be read says why, and no page opens.
TEST_F(ImportFlowsTest, AnAccountThatCannotBeReadSaysWhy) {
    addDeviceContacts(2);
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    QXImportMainVC* screen = importScreen();
    ASSERT_EQ(screen->devSources.size(), 1u);
    device->failNextFetchForTesting({kDevContactsErrStorage, ""});
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(screen->devSourceInfos[0].title)));
    settle(driver);
    EXPECT_EQ(driver.alertMessage().toStdString(), QXBookError::genericMessage());
    EXPECT_EQ(top<QXImportContainerVC>(), nullptr);
    EXPECT_EQ(screen->fromContainer, nullptr);
    driver.savePng("import_account_unreadable");
}

// The stored books cannot be read: the screen for a file from another
// application offers a new book only and says why.
TEST_F(ImportFlowsTest, AFileFromAnotherApplicationSaysWhyNoExistingBookIsOffered) {
    requireSamples();
    storeBook("Book", 5);
    delegate_ = std::make_unique<AppDelegate>(hooks_);
    ASSERT_TRUE(delegate_->didFinishLaunching());
    ScreenDriver driver(delegate_->window(), &clock_, screenshotFolder());
    settle(driver);  // the launch's background work (the store's open, the first list)
    execOnStore("ALTER TABLE qx_contacts RENAME TO qx_contacts_away");
    const std::string file = userFile(sample("three.xlsx"), "three.xlsx");
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    settle(driver);  // the stored books' read fails on the service's worker
    ASSERT_EQ(delegate_->window()->presentedScreens().size(), 1u);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_LT(QXContactManager::shared().getAllContactSources(sources), 0);
    const auto error = QXContactManager::shared().qxError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(driver.alertMessage().toStdString(), error->localizedMessage());
    driver.savePng("import_other_file_books_unreadable");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_TRUE(driver.showsText("Import to a new address book"));
    EXPECT_FALSE(driver.showsText("Import to an existing address book"));
    execOnStore("ALTER TABLE qx_contacts_away RENAME TO qx_contacts");
}

// A file opened from another application while neither the old version nor
// the import screen shows, imported into a new book and then into an existing one.
TEST_F(ImportFlowsTest, AFileFromAnotherApplicationGoesIntoANewBookOrAnExistingOne) {
    requireSamples();
    auto book = storeBook("Book", 5);
    delegate_ = std::make_unique<AppDelegate>(hooks_);
    ASSERT_TRUE(delegate_->didFinishLaunching());
    ScreenDriver driver(delegate_->window(), &clock_, screenshotFolder());
    settle(driver);  // the launch's background work (the store's open, the first list)
    const std::string file = userFile(sample("three.xlsx"), "three.xlsx");
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    settle(driver);  // the stored books arrive from the service
    const auto presented = delegate_->window()->presentedScreens();
    ASSERT_EQ(presented.size(), 1u);
    auto* nav = dynamic_cast<NavigationController*>(presented[0]);
    ASSERT_NE(nav, nullptr);
    auto* screen = dynamic_cast<QXImportOtherFileVC*>(nav->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(driver.showsText("three.xlsx"));
    EXPECT_TRUE(driver.showsText(QString::fromStdString(QXFileObject::storage2String(fs::file_size(file)))));
    EXPECT_EQ(screen->titleForHeaderInSection(screen->tableView(), 0), "Action");
    for (const char* text : {"Import to old version", "Import to a new address book",
                             "Import to an existing address book"})
        EXPECT_TRUE(driver.showsText(text)) << text;
    driver.savePng("import_other_file");

    // A new book: read, stored at once, the result page; its "OK" closes
    // this screen too, so that nothing invites a second import of the file.
    ASSERT_TRUE(driver.tapRow("Import to a new address book"));
    finishRun(driver, QPointer(screen));
    settle(driver);
    auto* success = dynamic_cast<QXImportSuccessVC*>(nav->topViewController());
    ASSERT_NE(success, nullptr);
    EXPECT_TRUE(driver.showsText("A total of 3 contacts and 1 groups were imported"));
    driver.savePng("import_other_file_new_book");
    QPointer<NavigationController> handOver(nav);
    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_TRUE(delegate_->window()->presentedScreens().empty());
    EXPECT_TRUE(handOver.isNull() || !handOver->isVisible());
    EXPECT_FALSE(driver.showsText("Import to a new address book"));
    driver.savePng("import_other_file_new_book_ok");
    std::string newId;
    for (const auto& s : stored())
        if (s->title() == "three") newId = s->identifier();
    ASSERT_FALSE(newId.empty());
    EXPECT_EQ(storedCount(newId), 3);
    // The file handed over stays where it was.
    EXPECT_TRUE(fs::exists(file));

    // An existing book: handed over again, read, the sheet of books, the
    // confirmation page, the result page, whose "OK" closes it all as well.
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    settle(driver);  // the stored books arrive from the service
    ASSERT_EQ(delegate_->window()->presentedScreens().size(), 1u);
    nav = dynamic_cast<NavigationController*>(delegate_->window()->presentedScreens()[0]);
    ASSERT_NE(nav, nullptr);
    screen = dynamic_cast<QXImportOtherFileVC*>(nav->topViewController());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tapRow("Import to an existing address book"));
    finishRun(driver, QPointer(screen));
    ASSERT_NE(driver.shownAlert(), nullptr);
    std::vector<QString> titles;
    for (const auto& [title, style] : driver.alertButtons()) titles.push_back(title);
    // Sorted by title, the book made by the first import among them.
    EXPECT_EQ(titles, (std::vector<QString>{"Book", "three", "Cancel"}));
    driver.savePng("import_other_file_choose_book");
    ASSERT_TRUE(driver.pressAlertButton("Book"));
    settle(driver);  // the book loads off the main thread
    auto* page = dynamic_cast<QXImportContainerVC*>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(detailOf(page, "Clear all 5 contacts before importing"), "No");
    ASSERT_TRUE(driver.tap("Import"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    ASSERT_NE(dynamic_cast<QXImportSuccessVC*>(nav->topViewController()), nullptr);
    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_TRUE(delegate_->window()->presentedScreens().empty());
    EXPECT_EQ(storedCount(book->identifier()), 8);

    // "Other app" and the extension were logged for each run.
    std::ifstream log(libraryPath() + "/" + AnalyticsLog::kFileName);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t runs = 0;
    for (size_t at = text.find("\"import_way\":\"Other app\""); at != std::string::npos;
         at = text.find("\"import_way\":\"Other app\"", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u);
}

// The new book goes to the store as one of the book service's writes, in
// turn with the others: while the service's worker is held, nothing is
// stored and the screen waits; once it runs, the book is there.
TEST_F(ImportFlowsTest, AFileFromAnotherApplicationsNewBookIsAddedByTheBookService) {
    requireSamples();
    delegate_ = std::make_unique<AppDelegate>(hooks_);
    ASSERT_TRUE(delegate_->didFinishLaunching());
    ScreenDriver driver(delegate_->window(), &clock_, screenshotFolder());
    settle(driver);  // the launch's background work (the store's open, the first list)
    const std::string file = userFile(sample("three.xlsx"), "three.xlsx");
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    settle(driver);
    ASSERT_EQ(delegate_->window()->presentedScreens().size(), 1u);
    auto* nav = dynamic_cast<NavigationController*>(delegate_->window()->presentedScreens()[0]);
    ASSERT_NE(nav, nullptr);
    auto* screen = dynamic_cast<QXImportOtherFileVC*>(nav->topViewController());
    ASSERT_NE(screen, nullptr);

    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tapRow("Import to a new address book"));
    finishRun(driver, QPointer(screen));
    settle(driver);
    EXPECT_TRUE(stored().empty()) << "the book waits for the service's worker";
    EXPECT_EQ(nav->topViewController(), screen);
    held.reset();
    settle(driver);
    ASSERT_NE(dynamic_cast<QXImportSuccessVC*>(nav->topViewController()), nullptr);
    const auto books = stored();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]->title(), "three");
    EXPECT_EQ(storedCount(books[0]->identifier()), 3);
    EXPECT_NE(screen->fromContainer, nullptr) << "the read set comes back to the screen";
}

TEST_F(ImportFlowsTest, AFileFromAnotherApplicationWithoutBooksOffersTwoActionsAndTheOldVersion) {
    const std::string file = home() + "/Documents/list.vcf";
    std::ofstream(file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n";
    delegate_ = std::make_unique<AppDelegate>(hooks_);
    ASSERT_TRUE(delegate_->didFinishLaunching());
    ScreenDriver driver(delegate_->window(), &clock_, screenshotFolder());
    auto handed = record(kImportFileFromOtherAppNotification);
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    settle(driver);  // the stored books (none) arrive from the service
    auto* nav = dynamic_cast<NavigationController*>(delegate_->window()->presentedScreens().at(0));
    auto* screen = dynamic_cast<QXImportOtherFileVC*>(nav->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->importActions, (std::vector<int>{0, 1}));
    EXPECT_FALSE(driver.showsText("Import to an existing address book"));

    ASSERT_TRUE(driver.tapRow("Import to old version"));
    EXPECT_TRUE(QXGlobal::shared().isInOldVersion());
    ASSERT_NE(QXGlobal::shared().oldVersionTabBarController(), nullptr);
    EXPECT_EQ(QXGlobal::shared().oldVersionTabBarController()->selectedIndex(), 1);
    driver.advanceSeconds(0.4);
    EXPECT_TRUE(handed->empty());
    driver.advanceSeconds(0.1);
    ASSERT_EQ(handed->size(), 1u);
    EXPECT_EQ((*handed)[0].stringValue(kNotificationKeyFilePath), file);
}

// ---- Bad input ----------------------------------------------------------------

// The failure names the file and, on its second line, what the reader found
// (an archive with a password says so by name).
TEST_F(ImportFlowsTest, ACorruptWorkbookSaysSoAndWhyAndTheImportScreenGoes) {
    auto book = storeBook("Book", 5);
    const std::string notAZip = home() + "/not a zip";
    std::ofstream(notAZip) << "plain text, no archive";
    struct Case {
        std::string from, name, why;  // why: the second line; empty: any
    };
    for (const Case& c : std::vector<Case>{
             {fixture("sheet/bad_sheet.xlsx"), "bad.xlsx", ""},
             {notAZip, "not_a_zip.xlsx", ""},
             {fixture("sheet/encrypted.zip"), "locked.zip",
              "locked.zip is encrypted. The old version's Import tab reads archives with a password. (code: 352)"}}) {
        const std::string& name = c.name;
        SCOPED_TRACE(name);
        ScreenDriver driver = openImportOf(book);
        readFile(driver, userFile(c.from, name));
        const QStringList lines = driver.alertMessage().split('\n');
        ASSERT_EQ(lines.size(), 2) << driver.alertMessage().toStdString();
        EXPECT_EQ(lines[0].toStdString(), "Failed to import file " + name + ".");
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
        if (!c.why.empty()) {
            EXPECT_EQ(lines[1].toStdString(), c.why);
        }
        EXPECT_EQ(nav_->topViewController(), bookScreen_);
        driver.savePng("import_corrupt_workbook_" + name.substr(0, name.find('.')));
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        EXPECT_EQ(storedCount(book->identifier()), 5);
        EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + name));
    }
}

// Cards without anything to import add no contact; the confirmation page
// and the result page say how many were passed over, as they name the
// columns a workbook left out.
TEST_F(ImportFlowsTest, AVCardImportSaysWhichCardsItPassedOver) {
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    const std::string file = home() + "/Documents/bare.vcf";
    std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"
                                             "BEGIN:VCARD\r\nN:Berg;Ola;;;\r\nEND:VCARD\r\n";
    readFile(driver, userFile(file, "bare.vcf"));
    const std::string said = "2 cards without anything to import were passed over.";
    // Said on the confirmation page, which stays until the person goes on:
    // nothing said before it goes by unread.
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> shown = rows(page);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2),
              (std::vector<std::string>{"## Cards not imported", said}));
    EXPECT_EQ(detailOf(page, "Contacts"), "1");
    driver.savePng("import_confirmation_cards_passed_over");
    driver.advanceSeconds(30.0);
    EXPECT_EQ(rows(page), shown);
    // Pressed, the line is read whole however narrow the window.
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(said)));
    EXPECT_EQ(driver.alertMessage().toStdString(), said);
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    // And again on the result page, under the counts.
    EXPECT_EQ(importAndConfirm(driver, std::string()), "A total of 1 contacts and 0 groups were imported");
    auto* note = top<QXImportSuccessVC>()->findChild<QLabel*>("resultNoteLabel");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), said);
    EXPECT_TRUE(note->isVisible());
    driver.savePng("import_result_cards_passed_over");
    EXPECT_EQ(storedCount(book->identifier()), 6);
}

// A file of another kind is refused by an alert that stays until it is
// dismissed; a .csv is told where it can be imported.
TEST_F(ImportFlowsTest, AnotherKindOfFileIsRefusedUntilReadAndACsvIsToldWhereToGo) {
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    const std::string refused = "Please select a file with the extension .xlsx, .xls, .zip, or .vcf.";
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"list.csv", refused + "\n\nA CSV file is imported in the old version: Setting \u203a Old version \u203a Import."},
        {"LIST.CSV", refused + "\n\nA CSV file is imported in the old version: Setting \u203a Old version \u203a Import."},
        {"notes.txt", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(driver, userFile(fixture("csv/contacts_utf8.csv"), c.name));
        EXPECT_EQ(driver.alertMessage().toStdString(), c.message);
        EXPECT_EQ(driver.shownOverlay(), nullptr);
        if (std::string(c.name) == "list.csv") driver.savePng("import_wrong_kind_csv");
        EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + c.name));
        EXPECT_FALSE(importScreen()->run().isRunning());
        driver.advanceSeconds(30.0);
        EXPECT_EQ(driver.alertMessage().toStdString(), c.message) << "the refusal went before it was read";
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        EXPECT_EQ(driver.shownAlert(), nullptr);
    }
    // Cancelling the picker changes nothing.
    nextPick_.reset();
    ASSERT_TRUE(driver.tapRow("File"));
    EXPECT_EQ(pickerShown_, 4);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_NE(importScreen(), nullptr);
}

TEST_F(ImportFlowsTest, AHandedOverFileThatCannotBeReadSaysSoAndTheScreenCloses) {
    const std::string file = home() + "/Documents/gone.xlsx";
    std::ofstream(file) << "x";
    // The file goes between the hand-over and the screen's load.
    Screen* made = nullptr;
    hooks_.makeImportOtherFileScreen = [&made, file](const std::string& path) -> Screen* {
        fs::remove(file);
        auto* screen = new QXImportOtherFileVC();
        screen->setFilePath(path);
        made = screen;
        return screen;
    };
    delegate_ = std::make_unique<AppDelegate>(hooks_);
    ASSERT_TRUE(delegate_->didFinishLaunching());
    ScreenDriver driver(delegate_->window(), &clock_, screenshotFolder());
    settle(driver);  // the launch's background work (the store's open, the first list)
    ASSERT_TRUE(delegate_->openURL("file://" + file));
    driver.pump();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(driver.alertMessage(), "The file cannot be accessed");
    driver.savePng("import_other_file_cannot_access");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_TRUE(delegate_->window()->presentedScreens().empty());
}

// The picked file is read where it lies: not a file of the same name in the
// temporary folder, and nothing is copied or removed.
TEST_F(ImportFlowsTest, APickedFileIsReadWhereItLiesAndLeftAsItWas) {
    requireSamples();
    const std::string older = QXFileObject::temporaryFilePath() + "three.xlsx";
    std::ofstream(older) << "an older file of the same name";
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    const std::string picked = userFile(sample("three.xlsx"), "three.xlsx");
    const std::string before = readAll(picked);
    readFile(driver, picked);
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(detailOf(page, "Contacts"), "3");
    EXPECT_EQ(readAll(older), "an older file of the same name");
    EXPECT_EQ(readAll(picked), before);
}

TEST_F(ImportFlowsTest, CancelDuringARunShowsNoPageAndNoAlert) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    QXImportMainVC* screen = importScreen();
    bool wasRunning = false;
    afterPick_ = [&] {
        wasRunning = screen->run().isRunning();
        ASSERT_NE(screen->hud(), nullptr);
        screen->hud()->cancelButton()->click();
    };
    pick(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    afterPick_ = nullptr;
    ASSERT_TRUE(wasRunning);
    EXPECT_FALSE(screen->run().isRunning());
    EXPECT_TRUE(screen->run().importTask()->isStopped());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(IdleTimer::isIdleTimerDisabled());
    EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + "three.xlsx"));
    settle(driver);
    EXPECT_EQ(importScreen(), screen);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(storedCount(book->identifier()), 5);

    // The screen takes the next file as usual.
    pick(driver, userFile(sample("three.vcf"), "three.vcf"));
    finishRun(driver, QPointer(screen));
    ASSERT_NE(top<QXImportContainerVC>(), nullptr);
}

TEST_F(ImportFlowsTest, LeavingDuringARunStopsItAndNothingComesBack) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    std::shared_ptr<QXImportFromExcelFileTask> task;
    afterPick_ = [&] {
        task = importScreen()->run().importTask();
        ASSERT_TRUE(importScreen()->run().isRunning());
        // The back button stays usable above the overlay.
        ASSERT_TRUE(driver.findButton("Back") != nullptr);
        driver.findButton("Back")->click();
    };
    pick(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->isStopped());
    EXPECT_FALSE(IdleTimer::isIdleTimerDisabled());
    settle(driver);
    EXPECT_EQ(nav_->topViewController(), bookScreen_);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_FALSE(fs::exists(QXFileObject::temporaryFilePath() + "three.xlsx"));
}

TEST_F(ImportFlowsTest, AFileHandedOverDuringARunIsDroppedAndOneAfterItRunsHere) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    QXImportMainVC* screen = importScreen();
    const std::string other = userFile(sample("three.vcf"), "other.vcf");
    afterPick_ = [&] {
        ASSERT_TRUE(screen->run().isRunning());
        Notification handed;
        handed.name = kQXImportFileFromOtherAppNotification;
        handed.userInfo[kNotificationKeyFilePath] = other;
        screen->importFileNotification(handed);
    };
    pick(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    afterPick_ = nullptr;
    std::shared_ptr<QXImportFromExcelFileTask> first = screen->run().importTask();
    EXPECT_EQ(screen->run().importVCFTask(), nullptr);
    EXPECT_EQ(screen->run().importTask(), first);
    finishRun(driver, QPointer(screen));
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "three");

    // Back on the import screen, a handed-over file runs here.
    ASSERT_TRUE(driver.tap("Back"));
    EXPECT_TRUE(QXGlobal::shared().isInImportMainVC());
    NotificationCenter::defaultCenter().post(kQXImportFileFromOtherAppNotification, nullptr,
                                             {{kNotificationKeyFilePath, other}});
    driver.pump();
    finishRun(driver, QPointer(screen));
    page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "other");
    // A handed-over file is not the run's copy: it stays.
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(ImportFlowsTest, AStoreThatRefusesTheImportKeepsTheBookAndTheRetryImportsOnce) {
    requireSamples();
    auto book = storeBook("Book", 5);
    ScreenDriver driver = openImportOf(book);
    readFile(driver, userFile(sample("three.xlsx"), "three.xlsx"));
    auto* page = top<QXImportContainerVC>();
    ASSERT_NE(page, nullptr);

    execOnStore("CREATE TRIGGER refuse_insert BEFORE INSERT ON qx_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    ASSERT_TRUE(driver.tap("Import"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_EQ(top<QXImportContainerVC>(), page);
    EXPECT_NE(driver.alertMessage().indexOf("The app failed"), -1) << driver.alertMessage().toStdString();
    driver.savePng("import_store_refused");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    // The working set is what the store holds.
    EXPECT_EQ(page->container->getContactsCount(), 5);
    EXPECT_FALSE(page->container->dataChanged());
    EXPECT_EQ(detailOf(page, "Clear all 5 contacts before importing"), "No");
    EXPECT_EQ(storedCount(book->identifier()), 5);

    execOnStore("DROP TRIGGER refuse_insert");
    EXPECT_EQ(importAndConfirm(driver, ""), "A total of 3 contacts and 1 groups were imported");
    EXPECT_EQ(storedCount(book->identifier()), 8);
    ASSERT_TRUE(driver.tap("OK"));
    settle(driver);
    EXPECT_EQ(bookScreen_->container->getContactsCount(), 8);
}

}  // namespace

