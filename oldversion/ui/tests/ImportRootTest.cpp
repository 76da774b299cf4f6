// The Import tab through the driver: "USB" and its notice, Start with and
// without a file in File Sharing or access to contacts, and a file handed
// over by another application (new, replacing after "Yes", kept after "No",
// a failed copy that keeps both files and says so), and the old screens' buttons
// and fields following a theme change while they show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <filesystem>
#include <fstream>

#include "oldversion/ui/OldText.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/export/ExportRootViewController.h"
#include "oldversion/ui/import/ImportLocal2ViewController.h"
#include "oldversion/ui/import/ImportRootViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/theme/QXGlobal.h"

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
    EXPECT_TRUE(d.showsText(OldFormat(ImportRootViewController::kUsbNotice, {OldSharedFolderName()})));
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

// The File Sharing texts of the Import tab and of the export's transfer
// screen send the person to the shared folder on this computer (its path,
// "~/" for the home folder), not to a phone maker's desktop program.
TEST_F(ImportRootTest, FileSharingTextsNameTheFolderOnTheDesktop) {
    const QString folder = QString::fromStdString(CommonUtilObject::documentFilePath());
    const QByteArray realHome = qgetenv("HOME");
    struct Case {
        QByteArray home;
        QString shown;
    };
    const Case cases[] = {{"/nonexistent-home", folder},
                          {QFileInfo(QString::fromStdString(home())).absolutePath().toUtf8(),
                           "~/" + QFileInfo(QString::fromStdString(home())).fileName() + "/Documents/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        qputenv("HOME", c.home);
        EXPECT_EQ(QString::fromStdString(OldSharedFolderName()), c.shown);
        ScreenDriver d(nullptr, nullptr, "");
        showRoot(d);
        const QString notice =
            "The import file must be in the File Sharing folder of Tabulon on this computer: " + c.shown;
        EXPECT_TRUE(d.showsText(notice)) << d.visibleTexts().join("\n").toStdString();
        savePngs(d, "import-tab-file-sharing-text");
        window_.reset();
        std::ofstream(home() + "/contacts.xls") << "x";
        auto* options = new ExportOptionsViewController();
        options->setExportFilePath(home() + "/contacts.xls");
        d = show(options);
        settle();
        EXPECT_EQ(options->optionsInfoText(),
                  "The export file will be saved in File Sharing folder, you can access it in the folder " + c.shown +
                      " on this computer.");
        savePngs(d, "export-options-file-sharing-text");
        for (const QString& text : d.visibleTexts()) EXPECT_FALSE(text.contains("iTunes")) << text.toStdString();
        window_.reset();
        settle();
    }
    qputenv("HOME", realHome);
}

// A theme change while the old version's screens show (the desktop turning
// dark, the settings) repaints their coloured buttons and fields in the new
// theme's colours, as every screen of the application follows the one palette.
TEST_F(ImportRootTest, TheButtonsTakeTheColoursOfAThemeChangedWhileTheyShow) {
    const auto importRun = [] { return importfixture::importRunOfSevenRows(); };
    const struct {
        const char* screen;
        std::function<Screen*()> make;
        const char* widget;
        QXThemeColor color;
    } cases[] = {
        // A filled button's ground is the theme's dark blue, on which its white
        // title reads at 4.5:1 in either theme.
        {"import-tab", [] { return new ImportRootViewController(); }, "startButton", QXThemeColor::dark_blue},
        {"export-tab", [] { return new ExportRootViewController(); }, "startButton", QXThemeColor::dark_blue},
        {"export-options", [] { return new ExportOptionsViewController(); }, "continueButton",
         QXThemeColor::dark_blue},
        {"export-options", [] { return new ExportOptionsViewController(); }, "cancelButton", QXThemeColor::red},
        {"import-file-sharing-list", [] { return new SelectFromFileSharingViewController(); }, "continueButton",
         QXThemeColor::dark_blue},
        {"import-run", importRun, "importButton", QXThemeColor::dark_blue},
        // The range's fields: the ground of every field of the theme.
        {"import-run", importRun, "fromField", QXThemeColor::table_bg},
        {"import-run", importRun, "toField", QXThemeColor::table_bg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.widget);
        switchTheme("light");
        ScreenDriver d = show(c.make());
        settle();
        auto* widget = window_->findChild<QWidget*>(c.widget);
        ASSERT_NE(widget, nullptr);
        // A point of the widget's ground beside its rounded corner or frame and its text.
        const auto ground = [&] {
            return widget->grab().toImage().pixelColor(5, widget->height() / 2).name().toStdString();
        };
        const std::string light = QXGlobal::color(c.color).name().toStdString();
        EXPECT_EQ(ground(), light);
        switchTheme("night");
        const std::string night = QXGlobal::color(c.color).name().toStdString();
        EXPECT_NE(night, light);
        EXPECT_EQ(ground(), night);
        d.savePng(std::string(c.screen) + "-theme-switched-" + c.widget + "-night");
        switchTheme("light");
        EXPECT_EQ(ground(), light);
        window_.reset();
        pump();
    }
}

}  // namespace
