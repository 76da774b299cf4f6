// The screens over the device's address-books folder (the vdir folders
// khard and vdirsyncer keep), on a folder each test builds: the line that
// counts the cards that could not be read and the list it opens, and the
// counts a long run shows while it reads the folder or a book (held at a
// step of the run by the progress hook, so that the count is seen mid-run
// without any timing). Each checked state is saved as a PNG in both themes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/jobs/QXProgressThrottle.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactSource.h"
#include "services/store/QXContactManager.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/tabs/QXContactSourcesVC.h"
#include "ui/main/tabs/QXUnreadableCardsVC.h"
#include "ui/main/tests/ListScreensFixture.h"

namespace {

using Progress = QXProgressThrottle::Progress;

std::string card(const std::string& uid, const std::string& given) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " Folder\r\nN:Folder;" + given +
           ";;;\r\nEND:VCARD\r\n";
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Holds the run at the first posted report of each of `steps`, in turn,
// until release(); the other reports pass.
class ProgressHold {
  public:
    explicit ProgressHold(std::vector<Progress::Step> steps) : steps_(std::move(steps)) {
        QXProgressThrottle::setPostedHookForTesting([this](const Progress& progress) {
            std::unique_lock<std::mutex> lock(lock_);
            if (next_ >= steps_.size() || progress.step != steps_[next_]) return;
            held_ = progress;
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !holding_; });
            ++next_;
        });
    }
    ~ProgressHold() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            next_ = steps_.size();
        }
        release();
        QXProgressThrottle::setPostedHookForTesting(nullptr);
    }
    // The run stands at a held report (false after a minute); gives it.
    bool reached(Progress& held) {
        std::unique_lock<std::mutex> lock(lock_);
        const bool ok = changed_.wait_for(lock, std::chrono::seconds(60), [this] { return holding_; });
        held = held_;
        return ok;
    }
    void release() {
        std::lock_guard<std::mutex> lock(lock_);
        holding_ = false;
        changed_.notify_all();
    }

  private:
    std::vector<Progress::Step> steps_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t next_ = 0;
    bool holding_ = false;
    Progress held_;
};

class AddressBooksFolderScreensTest : public ListScreensTest {
  protected:
    void SetUp() override {
        ListScreensTest::SetUp();
        root_ = home() + "/AddressBooks";
        book_ = root_ + "/personal";
        ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(book_.c_str(), 0700), 0);
    }

    void writeCards(int count) {
        for (int i = 0; i < count; ++i)
            writeFile(book_ + "/c" + std::to_string(i) + ".vcf", card("u" + std::to_string(i), "G" + std::to_string(i)));
    }

    // The folder store over the root, open to the application, as the
    // process's device store.
    void openFolderStore() {
        DevContactError error;
        ASSERT_EQ(DevContactStore::openFolder(home() + "/folder-contacts.db", root_, false, folderStore_, &error),
                  kDevContactsOk)
            << error.text;
        folderStore_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(folderStore_);
    }

    std::string root_, book_;
    std::shared_ptr<DevContactStore> folderStore_;
};

// A good card, a card that is a symbolic link and an oversized (sparse)
// card: once the phone copy is made, the sources screen counts the two it
// could not read on a line of their own that the keyboard reaches, and the
// list it opens names each file with its reason.
TEST_F(AddressBooksFolderScreensTest, TheCardsNotReadAreCountedAndListedWithTheirReasons) {
    writeFile(book_ + "/good.vcf", card("good", "Ann"));
    const std::string outside = home() + "/outside.vcf";
    writeFile(outside, card("outside", "Out"));
    ASSERT_EQ(::symlink(outside.c_str(), (book_ + "/linked.vcf").c_str()), 0);
    {
        const int fd = ::open((book_ + "/over.vcf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (off_t(64) << 20) + 1), 0);
        ::close(fd);
    }
    openFolderStore();

    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    EXPECT_FALSE(driver.showsText(QXUnreadableCardsVC::countLine(2))) << "no copy yet: the folder is not read";
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    settle(driver);
    ASSERT_EQ(screen->phoneSources.size(), 1u);
    ASSERT_EQ(screen->unreadableCards.size(), 2u);
    const Rows rows = describe(screen);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "## Phone Contacts");
    EXPECT_EQ(rows[2], "2 cards could not be read");
    saveInBothThemes(driver, "sources_cards_not_read");

    // The line is reached and opened with the keyboard, and says what it is.
    TableView* table = screen->tableView();
    table->setFocus();
    driver.pressKey(Qt::Key_Home);
    for (int i = 0; i < 5 && !table->rowTexts(table->currentRow()).contains("2 cards could not be read"); ++i)
        driver.pressKey(Qt::Key_Down);
    ASSERT_TRUE(table->rowTexts(table->currentRow()).contains("2 cards could not be read"));
    EXPECT_EQ(driver.focusWidget(), table);
    EXPECT_EQ(table->tableModel()->indexOf(table->currentRow()).data(Qt::AccessibleTextRole).toString(),
              "2 cards could not be read");
    saveInBothThemes(driver, "sources_cards_not_read_focused");
    driver.pressKey(Qt::Key_Return);
    settle(driver);

    auto* list = dynamic_cast<QXUnreadableCardsVC*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    const Rows listed = describe(list);
    ASSERT_EQ(listed.size(), 3u) << ::testing::PrintToString(listed);
    EXPECT_EQ(listed[0], "## personal");
    EXPECT_EQ(listed[1].rfind("linked.vcf|", 0), 0u) << listed[1];
    EXPECT_NE(listed[1].find("symbolic link"), std::string::npos) << listed[1];
    EXPECT_EQ(listed[2].rfind("over.vcf|", 0), 0u) << listed[2];
    EXPECT_NE(listed[2].find("over the limit"), std::string::npos) << listed[2];
    const QString name =
        list->tableView()->tableModel()->indexOf({0, 0}).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(name.startsWith("linked.vcf: ")) << name.toStdString();
    saveInBothThemes(driver, "cards_not_read_list");
    // Escape goes back.
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(nav->topViewController(), screen);

    // Mended cards are read, and the line goes.
    writeFile(book_ + "/over.vcf", card("over", "Was Over"));
    ASSERT_EQ(::unlink((book_ + "/linked.vcf").c_str()), 0);
    screen->loadData();
    settle(driver);
    EXPECT_TRUE(screen->unreadableCards.empty());
    EXPECT_FALSE(driver.showsText(QXUnreadableCardsVC::countLine(2)));
}

// The first copy of a folder of a few hundred cards: held at its reports,
// the overlay counts the cards read, then the contacts copied.
TEST_F(AddressBooksFolderScreensTest, TheFirstPhoneCopyCountsTheCardsReadAndTheContactsCopied) {
    writeCards(300);
    openFolderStore();
    auto* screen = new QXContactSourcesVC();
    ScreenDriver driver = show(screen);
    settle(driver);

    ProgressHold hold({Progress::Step::ReadingCards, Progress::Step::CopyingContacts, Progress::Step::CopyingContacts});
    ASSERT_TRUE(driver.tapInRow("Create Phone Contact Copy", "createPhoneContactsButton"));
    Progress held;
    ASSERT_TRUE(hold.reached(held));
    EXPECT_EQ(held, (Progress{Progress::Step::ReadingCards, 128, 300}));
    driver.advanceSeconds(kBookWriteIndicatorSeconds + 0.1);  // the overlay shows
    ASSERT_NE(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.overlayText(), "Reading cards… 128 of 300");
    saveInBothThemes(driver, "phone_copy_reading_cards");

    // The step that follows shows at once, whatever the rate.
    hold.release();
    ASSERT_TRUE(hold.reached(held));
    driver.pump();
    EXPECT_EQ(held, (Progress{Progress::Step::CopyingContacts, 0, 300}));
    EXPECT_EQ(driver.overlayText(), "Copying contacts… 0 of 300");
    saveInBothThemes(driver, "phone_copy_copying_contacts");

    // Once the interval has passed, the next count shows: mid-copy.
    driver.advanceSeconds(QXProgressThrottle::kIntervalSeconds);
    hold.release();
    ASSERT_TRUE(hold.reached(held));
    driver.pump();
    EXPECT_EQ(held, (Progress{Progress::Step::CopyingContacts, 256, 300}));
    EXPECT_EQ(driver.overlayText(), "Copying contacts… 256 of 300");
    hold.release();
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    ASSERT_EQ(screen->phoneSources.size(), 1u);
    EXPECT_TRUE(screen->unreadableCards.empty());
}

// Reports come at a bounded rate: within one interval on the clock only the
// first of a step passes; a new step passes at once.
TEST_F(AddressBooksFolderScreensTest, ProgressReportsPassAtABoundedRate) {
    std::vector<Progress> shown;
    QXProgressThrottle throttle(MainQueue::main(), [&shown](const Progress& p) { shown.push_back(p); });
    for (int64_t done = 1; done <= 1000; ++done) throttle.report({Progress::Step::ReadingCards, done, 1000});
    throttle.report({Progress::Step::CopyingContacts, 0, 1000});
    throttle.report({Progress::Step::CopyingContacts, 10, 1000});
    clock_.advance(std::chrono::milliseconds(300));
    throttle.report({Progress::Step::CopyingContacts, 20, 1000});
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(shown, (std::vector<Progress>{{Progress::Step::ReadingCards, 1, 1000},
                                            {Progress::Step::CopyingContacts, 0, 1000},
                                            {Progress::Step::CopyingContacts, 20, 1000}}));
}

// Opening the copy of a folder of 1,200 cards: held after the first batch of
// contacts read, the contacts row counts them where the count will be, the
// other counts stay empty; then the counts fill in.
TEST_F(AddressBooksFolderScreensTest, ABookLoadingCountsTheContactsRead) {
    writeCards(1200);
    openFolderStore();
    QXDevContactManager device(folderStore_);
    ASSERT_EQ(device.recreatePhoneContactsCopy(), 0);
    std::vector<std::shared_ptr<QXContactSource>> sources;
    ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    ASSERT_EQ(sources.size(), 1u);

    ProgressHold hold({Progress::Step::ReadingContacts});
    auto* main = new QXSourceMainVC();
    main->source = sources[0];
    ScreenDriver driver = show(main);
    Progress held;
    ASSERT_TRUE(hold.reached(held));
    driver.pump();
    EXPECT_EQ(held, (Progress{Progress::Step::ReadingContacts, 512, 0}));
    EXPECT_EQ(main->container, nullptr);
    Rows rows = describe(main);
    EXPECT_EQ(rows[3], "Contacts|Reading… 512");
    EXPECT_EQ(rows[4], "Groups");
    saveInBothThemes(driver, "source_main_reading_contacts");
    hold.release();
    settle(driver);
    ASSERT_NE(main->container, nullptr);
    rows = describe(main);
    EXPECT_EQ(rows[3], "Contacts|1200");
    EXPECT_EQ(rows[4], "Groups|0");
}

}  // namespace
