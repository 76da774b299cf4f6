// The transfer screen's "Other APP": the desktop's hand-over sheet for the
// export file ("Save As...", "Open With Default Application", "Cancel"), a
// save that copies the file where the person picked (a failed one says so
// and leaves nothing there), the default application taking the file or
// none ("Not found other applications."), and no "ExportDone" for it.
#include <gtest/gtest.h>

#include <optional>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"
#include "platform/ui/FileHandOver.h"

namespace {

class ExportOtherAppTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        FileHandOver::setSavePresenterForTesting(
            [this](QWidget*, const std::string& suggested, std::function<void(const std::optional<std::string>&)> done) {
                suggested_.push_back(suggested);
                done(saveTo_);
            });
        FileHandOver::setOpenHandlerForTesting([this](const QUrl& url) {
            opened_.push_back(url);
            return desktopOpens_;
        });
    }
    void TearDown() override {
        FileHandOver::setSavePresenterForTesting({});
        FileHandOver::setOpenHandlerForTesting({});
        OldExportTest::TearDown();
    }
    std::optional<std::string> saveTo_;
    std::vector<std::string> suggested_;
    std::vector<QUrl> opened_;
    bool desktopOpens_ = true;
};

TEST_F(ExportOtherAppTest, SaveAsOpenWithAndTheirFailures) {
    const std::string file = CommonUtilObject::temporaryFilePath() + "contacts-Gmail-261214.csv";
    ASSERT_EQ(foundation_write_file_atomically(file, "a,b\n1,2\n"), kPlatformOk);
    auto* options = new ExportOptionsViewController();
    options->setExportFilePath(file);
    ScreenDriver d = show(options);
    settle();
    auto done = record(ExportOptionsViewController::kExportDoneNotification);

    options->openInOtherApp();
    d.pump();
    ASSERT_NE(d.shownAlert(), nullptr);
    EXPECT_EQ(d.alertTitle(), "contacts-Gmail-261214.csv");
    const auto buttons = d.alertButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].first, "Save As...");
    EXPECT_EQ(buttons[1].first, "Open With Default Application");
    EXPECT_EQ(buttons[2].first, "Cancel");
    savePngs(d, "export-options-other-app");

    // Saved where the person picked, under the file's own name at first.
    const std::string picked = home() + "/picked.csv";
    saveTo_ = picked;
    ASSERT_TRUE(d.pressAlertButton("Save As..."));
    settle();
    settle();
    ASSERT_EQ(suggested_.size(), 1u);
    EXPECT_EQ(suggested_[0], "contacts-Gmail-261214.csv");
    std::string bytes;
    ASSERT_EQ(foundation_read_file(picked, bytes), kPlatformOk);
    EXPECT_EQ(bytes, "a,b\n1,2\n");
    EXPECT_EQ(d.shownAlert(), nullptr);
    EXPECT_TRUE(d.showsText(QString::fromStdString("Saved to " + picked)));
    // The toast goes by itself.
    d.advanceSeconds(5);
    d.pump();

    // A folder that is not there: the failure is told and nothing is written.
    saveTo_ = home() + "/no-such-folder/picked.csv";
    options->openInOtherApp();
    d.pump();
    ASSERT_TRUE(d.pressAlertButton("Save As..."));
    settle();
    settle();
    EXPECT_EQ(d.alertMessage().toStdString(), "The file could not be saved to " + *saveTo_ + ".");
    EXPECT_FALSE(util_file_exists(*saveTo_));
    ASSERT_TRUE(d.pressAlertButton("OK"));

    // The dialog cancelled: nothing happens.
    saveTo_.reset();
    options->openInOtherApp();
    d.pump();
    ASSERT_TRUE(d.pressAlertButton("Save As..."));
    settle();
    EXPECT_EQ(d.shownAlert(), nullptr);

    // The desktop's default application takes the file.
    options->openInOtherApp();
    d.pump();
    ASSERT_TRUE(d.pressAlertButton("Open With Default Application"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(file)));
    EXPECT_EQ(d.shownAlert(), nullptr);
    // None does.
    desktopOpens_ = false;
    options->openInOtherApp();
    d.pump();
    ASSERT_TRUE(d.pressAlertButton("Open With Default Application"));
    EXPECT_EQ(d.alertMessage(), "Not found other applications.");
    ASSERT_TRUE(d.pressAlertButton("OK"));

    // The sheet's Cancel does nothing; handing the file over is no "ExportDone".
    options->openInOtherApp();
    d.pump();
    ASSERT_TRUE(d.pressAlertButton("Cancel"));
    EXPECT_EQ(d.shownAlert(), nullptr);
    EXPECT_FALSE(options->exportDone());
    ASSERT_TRUE(d.tap("Cancel"));
    d.pump();
    EXPECT_TRUE(done->empty());
}

}  // namespace
