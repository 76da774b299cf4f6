// The Import tab through the driver: "USB" and its notice, Start with and
// without a file in File Sharing or access to contacts, and a file handed
// over by another application (new, replacing after "Yes", kept after "No",
// a failed copy that keeps both files and says so).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <filesystem>

#include "oldversion/ui/import/ImportRootViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "platform/ui/NavigationController.h"

namespace {

using importfixture::readFile;
using importfixture::writeFile;

class ImportRootTest : public OldImportTest {
  protected:
    void TearDown() override {
        gPendingSharedFileName.clear();
        OldImportTest::TearDown();
    }
    void settleAll() {
        for (int i = 0; i < 6; ++i) settle();
    }
    ImportRootViewController* showRoot(ScreenDriver& d) {
        auto* root = new ImportRootViewController();
        d = show(root);
        settle();
        return root;
    }
    std::string incoming(const std::string& name, const std::string& bytes) {
        const std::string folder = home() + "/Inbox/";
        std::filesystem::create_directories(folder);
        writeFile(folder + name, bytes);
        return folder + name;
    }
    static constexpr const char* kCsv = "Name,Given Name,Family Name\nA B,Al,Bee\nC D,Cy,Dee\n";
};

TEST_F(ImportRootTest, UsbNoticeAndStart) {
    ScreenDriver d(nullptr, nullptr, "");
    ImportRootViewController* root = showRoot(d);
    EXPECT_TRUE(d.showsText("Import Contacts"));
    EXPECT_TRUE(d.showsText(ImportRootViewController::kUsbNotice));
    EXPECT_EQ(root->lastOptionsIndex(), 1);
    for (const char* option : {"USB", "WiFi", "More"}) EXPECT_TRUE(d.showsText(option));
    savePngs(d, "import-tab");
    ASSERT_TRUE(d.tap("Start"));
    settle();
    EXPECT_EQ(d.alertMessage(), ImportRootViewController::kNoFileMessage);
    ASSERT_TRUE(d.pressAlertButton("OK"));

    writeFile(docs_ + "list.csv", kCsv);
    ASSERT_TRUE(d.tap("Start"));
    settleAll();
    auto* list = dynamic_cast<SelectFromFileSharingViewController*>(root->navigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(d.showsText("list.csv"));
    savePngs(d, "import-file-sharing-list");
    root->navigationController()->popViewControllerAnimated(false);
    settle();

    // Without access to the contacts.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    ASSERT_TRUE(d.tap("Start"));
    settle();
    EXPECT_EQ(d.alertMessage(), ImportRootViewController::kNoAccessMessage);
}

TEST_F(ImportRootTest, AHandedOverFileIsCopiedAndRead) {
    ScreenDriver d(nullptr, nullptr, "");
    ImportRootViewController* root = showRoot(d);
    const std::string from = incoming("sent.csv", kCsv);
    root->importFileFromOtherApp(from);
    settleAll();
    // Copied, the incoming file left as it was; the list reads it by itself.
    EXPECT_EQ(readFile(docs_ + "sent.csv"), kCsv);
    EXPECT_EQ(readFile(from), kCsv);
    d.advanceSeconds(SelectFromFileSharingViewController::kLaunchDelaySeconds);
    settleAll();
    EXPECT_TRUE(gPendingSharedFileName.empty());
    auto* preview = findScreen<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->values().importedFileName, "sent.csv");
    EXPECT_EQ(preview->entryCount(), 2);
}

TEST_F(ImportRootTest, ReplacingAskedFirstAndAFailedCopyKeepsBoth) {
    ScreenDriver d(nullptr, nullptr, "");
    ImportRootViewController* root = showRoot(d);
    writeFile(docs_ + "same.csv", "old");
    std::string from = incoming("same.csv", kCsv);
    root->importFileFromOtherApp(from);
    settleAll();
    EXPECT_EQ(d.alertMessage().toStdString(),
              "The file 'same.csv' already exists in File Sharing. Do you want to replace it with this import file?");
    savePngs(d, "import-replace-question");
    ASSERT_TRUE(d.pressAlertButton("No"));
    settleAll();
    EXPECT_EQ(readFile(docs_ + "same.csv"), "old");
    EXPECT_TRUE(std::filesystem::exists(from));
    EXPECT_EQ(d.shownAlert(), nullptr);

    root->importFileFromOtherApp(from);
    settleAll();
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    settleAll();
    EXPECT_EQ(readFile(docs_ + "same.csv"), kCsv);
    EXPECT_EQ(readFile(from), kCsv);
    EXPECT_EQ(gPendingSharedFileName, "same.csv");
    gPendingSharedFileName.clear();
    root->navigationController()->popToRootViewControllerAnimated(false);
    settleAll();

    // The incoming file cannot be read (gone before the copy, or a folder):
    // the old file stays and an "Error" alert says so.
    from = incoming("same.csv", "new");
    root->importFileFromOtherApp(from);
    settleAll();
    std::filesystem::remove(from);
    std::filesystem::create_directory(from);
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    settleAll();
    EXPECT_EQ(d.alertTitle(), "Error");
    EXPECT_EQ(d.alertMessage().toStdString(), "The file 'same.csv' could not be copied into File Sharing.");
    EXPECT_EQ(readFile(docs_ + "same.csv"), kCsv);
    EXPECT_TRUE(std::filesystem::exists(from));
}

}  // namespace
