// The shared-folder file list: which files it lists, their order, times and
// sizes, the Sort toggle, deleting with its confirmation (by tap and by the
// keyboard), a file that vanished before its deletion, and the footer of an
// empty, missing or unreadable folder; both shared-folder lists (this one and
// the import's) list regular files only and follow the folder as it changes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/time.h>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/DeleteSharingFileViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"

namespace {

namespace fs = std::filesystem;

class DeleteSharingFileTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        docs_ = CommonUtilObject::documentFilePath();
        fs::create_directories(docs_);
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        OldUiTest::TearDown();
    }
    // A file of `size` bytes modified `minutesAgo` before the test clock's now.
    void makeFile(const std::string& name, size_t size, int minutesAgo) {
        fs::create_directories(fs::path(docs_ + name).parent_path());
        std::ofstream(docs_ + name, std::ios::binary) << std::string(size, 'x');
        const time_t when = static_cast<time_t>(clock_.wallSeconds() - 60 * minutesAgo);
        const timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes((docs_ + name).c_str(), times), 0);
    }
    ScreenDriver open() {
        screen_ = new DeleteSharingFileViewController();
        screen_->setTitle("File Sharing");
        ScreenDriver driver = show(screen_);
        settle();
        EXPECT_TRUE(screen_->listed());
        return driver;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const fileObject& f : screen_->filesInSharing()) out.push_back(f.fileName);
        return out;
    }
    std::string docs_;
    DeleteSharingFileViewController* screen_ = nullptr;
};

TEST_F(DeleteSharingFileTest, ListsContactFilesNewestFirstAndSortToggles) {
    makeFile("b backup.xls", 2097152, 30);
    makeFile("Alpha.csv", 1023, 10);
    makeFile("cards.vcf", 4096, 20);
    makeFile("archive.zip", 1536, 40);
    makeFile("book.xlsx", 10, 50);
    makeFile("contacts.XLS", 10, 1);
    makeFile("notes.txt", 10, 1);
    makeFile("inner/deep.csv", 10, 1);
    ScreenDriver driver = open();
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha.csv", "cards.vcf", "b backup.xls", "archive.zip", "book.xlsx"}));
    TableView* table = screen_->filesTableView();
    const TableRow alpha = table->rowAt({0, 0});
    EXPECT_EQ(alpha.title, "Alpha.csv");
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(clock_.wallSeconds() - 600);
    EXPECT_TRUE(alpha.detail.startsWith(modified.toString("MMM d, yyyy, h:mm:ss AP"))) << alpha.detail.toStdString();
    EXPECT_TRUE(alpha.detail.endsWith(" 0 KB")) << "1023 bytes";
    EXPECT_TRUE(table->rowAt({0, 2}).detail.endsWith(" 2.00 MB"));
    EXPECT_TRUE(table->rowAt({0, 3}).detail.endsWith(" 1 KB"));
    EXPECT_FALSE(screen_->footerLabel()->isVisible());
    savePngs(driver, "old-file-sharing-list");

    ASSERT_TRUE(driver.tap("Sort"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha.csv", "archive.zip", "b backup.xls", "book.xlsx", "cards.vcf"}));
    ASSERT_TRUE(driver.tap("Sort"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha.csv", "cards.vcf", "b backup.xls", "archive.zip", "book.xlsx"}));
    ASSERT_TRUE(driver.tap("Sort"));
    EXPECT_EQ(names().front(), "Alpha.csv");
    EXPECT_EQ(names()[1], "archive.zip");
}

TEST_F(DeleteSharingFileTest, DeleteAfterConfirmationCancelKeeps) {
    makeFile("keep.csv", 10, 5);
    makeFile("drop.vcf", 10, 6);
    ScreenDriver driver = open();
    ASSERT_TRUE(driver.swipeRowLeft("drop.vcf"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete drop.vcf in File Sharing ?");
    savePngs(driver, "old-file-sharing-confirm");
    ASSERT_TRUE(driver.pressAlertButton("Cancel"));
    settle();
    EXPECT_TRUE(fs::exists(docs_ + "drop.vcf"));
    EXPECT_EQ(names().size(), 2u);

    // The keyboard: Delete on the current row offers its action.
    TableView* table = screen_->filesTableView();
    table->setFocus();
    table->setCurrentRow({0, 1});
    driver.pressKey(Qt::Key_Delete);
    ASSERT_NE(driver.shownAlert(), nullptr);
    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete drop.vcf in File Sharing ?");
    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    settle();
    EXPECT_FALSE(fs::exists(docs_ + "drop.vcf"));
    EXPECT_TRUE(fs::exists(docs_ + "keep.csv"));
    EXPECT_EQ(names(), std::vector<std::string>{"keep.csv"});
}

TEST_F(DeleteSharingFileTest, AFileGoneBeforeItsDeletionLeavesTheListToo) {
    makeFile("gone.xlsx", 10, 5);
    makeFile("stays.zip", 10, 6);
    ScreenDriver driver = open();
    fs::remove(docs_ + "gone.xlsx");
    screen_->confirmDeletion(0);
    driver.pump();
    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    settle();
    EXPECT_EQ(names(), std::vector<std::string>{"stays.zip"});
    // Out-of-range rows ask nothing.
    screen_->confirmDeletion(5);
    screen_->confirmDeletion(-1);
    driver.pump();
    EXPECT_EQ(driver.shownAlert(), nullptr);
}

TEST_F(DeleteSharingFileTest, EmptyMissingOrUnreadableFolderShowsTheFooter) {
    for (const std::string state : {"empty", "missing", "a file"}) {
        SCOPED_TRACE(state);
        fs::remove_all(docs_);
        if (state == "empty") fs::create_directories(docs_);
        if (state == "a file") std::ofstream(docs_.substr(0, docs_.size() - 1)) << "not a folder";
        ScreenDriver driver = open();
        EXPECT_TRUE(names().empty());
        EXPECT_TRUE(screen_->footerLabel()->isVisible());
        EXPECT_TRUE(driver.showsText("No file in File Sharing folder."));
        if (state == "empty") savePngs(driver, "old-file-sharing-empty");
        EXPECT_TRUE(driver.tap("Sort"));
        EXPECT_TRUE(names().empty());
        fs::remove_all(docs_.substr(0, docs_.size() - 1));
    }
}

// A folder named like a contact file is not listed, in either list; a file
// saved into the folder while a list shows (an export's save) appears, and
// one removed leaves, without leaving the screen; the chosen file stays
// chosen; a list emptied meanwhile is no stop of Tab.
TEST_F(DeleteSharingFileTest, BothListsShowRegularFilesOnlyAndFollowTheFolder) {
    for (const char* folder : {"dir.zip", "dir.xls", "dir.xlsx", "dir.csv", "dir.vcf"})
        fs::create_directories(docs_ + folder);
    // Older than anything written now, whatever the test clock says.
    std::ofstream(docs_ + "kept.csv") << "x";
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes((docs_ + "kept.csv").c_str(), old), 0);
    struct Case {
        const char* name;
        std::function<Screen*()> make;
        std::function<std::vector<std::string>()> listed;
    };
    SelectFromFileSharingViewController* picker = nullptr;
    const Case cases[] = {
        {"deletion",
         [this] {
             screen_ = new DeleteSharingFileViewController();
             return screen_;
         },
         [this] { return names(); }},
        {"import",
         [&picker] {
             picker = new SelectFromFileSharingViewController();
             return picker;
         },
         [&picker] {
             std::vector<std::string> out;
             for (const fileObject& f : picker->filesInFolder()) out.push_back(f.fileName);
             return out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(docs_ + "new.xls");
        fs::remove(docs_ + "later.vcf");
        ScreenDriver d = show(c.make());
        ASSERT_TRUE(d.settle([&] { return c.listed() == std::vector<std::string>{"kept.csv"}; }))
            << ::testing::PrintToString(c.listed());
        if (picker != nullptr) picker->selectRow(0);
        // Written as an export's save is: a temporary name renamed over the final one.
        std::ofstream(docs_ + ".new.xls.part") << "x";
        fs::rename(docs_ + ".new.xls.part", docs_ + "new.xls");
        EXPECT_TRUE(d.settle([&] { return c.listed() == std::vector<std::string>{"new.xls", "kept.csv"}; }))
            << ::testing::PrintToString(c.listed());
        EXPECT_TRUE(d.showsText("new.xls"));
        if (picker != nullptr) {
            EXPECT_EQ(picker->selectedRow(), 1);
            EXPECT_EQ(picker->getImportedFileName(), "kept.csv");
        }
        savePngs(d, std::string("shared-list-followed-") + c.name);
        std::ofstream(docs_ + "later.vcf") << "x";
        fs::remove(docs_ + "new.xls");
        EXPECT_TRUE(d.settle([&] { return c.listed() == std::vector<std::string>{"later.vcf", "kept.csv"}; }))
            << ::testing::PrintToString(c.listed());
        // Emptied by another program: the list is no stop of Tab any more.
        auto* table = window_->findChild<TableView*>("filesTableView");
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->focusPolicy() & Qt::TabFocus);
        fs::remove(docs_ + "later.vcf");
        fs::rename(docs_ + "kept.csv", docs_ + "kept.txt");
        EXPECT_TRUE(d.settle([&] { return c.listed().empty(); })) << ::testing::PrintToString(c.listed());
        EXPECT_FALSE(table->isVisible() && (table->focusPolicy() & Qt::TabFocus));
        fs::rename(docs_ + "kept.txt", docs_ + "kept.csv");
        window_.reset();
        settle();
    }
}

}  // namespace
