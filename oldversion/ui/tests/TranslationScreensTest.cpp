// The "My Translation" screens, shown directly (the Setting tab has no row
// for them): the switch writing the sheet only when it is missing and
// refusing when the shared folder cannot take it, the list's colours and
// search, the editor's refusal of a text that drops a placeholder (one alert
// per editor), the sheet written again when the list is left after a
// change, and the contribution mail, which waits for a network connection.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>

#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/settings/EditATranslationViewController.h"
#include "oldversion/ui/settings/SettingReviseTranslationViewController.h"
#include "oldversion/ui/settings/TranslationEntry.h"
#include "oldversion/ui/settings/TranslationListViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NetworkReachability.h"
#include "platform/ui/SearchBar.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/TableView.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class TranslationScreensTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        installOldSettings();
        resetTexts();
        sheet_ = CommonUtilObject::documentFilePath() + MyTranslationHelper::shared().defaultFileName();
    }
    void TearDown() override {
        OldUiTest::TearDown();
        MailComposer::setDesktopForTesting({});
        resetTexts();
    }
    static void resetTexts() {
        MyTranslationHelper& texts = MyTranslationHelper::shared();
        texts.setEnable(false);
        texts.setTransalitonDictionary(std::nullopt);
        texts.setModified(false);
    }
    ScreenDriver open() {
        page_ = new SettingReviseTranslationViewController();
        ScreenDriver driver = show(page_);
        settle();
        return driver;
    }
    std::string setting() { return gGlobalParams()->getAParam("Revise_Translation"); }
    static std::string contents(const std::string& path) {
        std::stringstream bytes;
        bytes << std::ifstream(path, std::ios::binary).rdbuf();
        return bytes.str();
    }
    void switchOn(ScreenDriver& driver) {
        ASSERT_TRUE(driver.tapInRow("My Translation", TableView::kCheckBoxPart));
        settle();
        settle();
    }
    std::string sheet_;
    SettingReviseTranslationViewController* page_ = nullptr;
};

TEST_F(TranslationScreensTest, TheSwitchWritesTheSheetOnlyWhenMissing) {
    ScreenDriver driver = open();
    EXPECT_EQ(ScreenDriver::describeTable(page_->tableView()),
              (std::vector<std::string>{"## ", "My Translation", "## ", "Edit My Translation"}));
    EXPECT_FALSE(page_->getRowWithId(SettingReviseTranslationViewController::kEditMyTranslation)->enabled);
    savePngs(driver, "old-translation-off");
    switchOn(driver);
    EXPECT_EQ(setting(), "Yes");
    EXPECT_TRUE(MyTranslationHelper::shared().enable());
    ASSERT_TRUE(fs::exists(sheet_));
    EXPECT_TRUE(page_->tableView()->rowAt({0, 0}).checked);
    EXPECT_TRUE(page_->getRowWithId(SettingReviseTranslationViewController::kEditMyTranslation)->enabled);
    ASSERT_TRUE(driver.tapInRow("My Translation", TableView::kCheckBoxPart));
    EXPECT_EQ(setting(), "No");
    EXPECT_FALSE(MyTranslationHelper::shared().enable());

    // A sheet already there is not rewritten.
    { std::ofstream(sheet_, std::ios::binary | std::ios::trunc) << "the user's own sheet"; }
    switchOn(driver);
    EXPECT_EQ(setting(), "Yes");
    EXPECT_EQ(contents(sheet_), "the user's own sheet");
}

// A shared folder that cannot take the sheet: the switch stays off.
TEST_F(TranslationScreensTest, AnUnwritableSharedFolderKeepsTheSwitchOff) {
    const fs::path documents = CommonUtilObject::documentFilePath();
    fs::remove_all(documents);
    { std::ofstream(documents.string().substr(0, documents.string().size() - 1)) << "not a folder"; }
    ScreenDriver driver = open();
    switchOn(driver);
    EXPECT_EQ(driver.alertTitle(), "Warning");
    EXPECT_EQ(driver.alertMessage(),
              QString::fromStdString("Unable to create file " + MyTranslationHelper::shared().defaultFileName() +
                                     " in File Sharing."));
    savePngs(driver, "old-translation-unwritable");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_EQ(setting(), "No");
    EXPECT_FALSE(MyTranslationHelper::shared().enable());
    EXPECT_FALSE(page_->tableView()->rowAt({0, 0}).checked);
}

TEST_F(TranslationScreensTest, ListColoursSearchAndTheRefusedEdit) {
    ScreenDriver driver = open();
    switchOn(driver);
    const std::string before = contents(sheet_);
    ASSERT_TRUE(driver.tapRow("Edit My Translation"));
    settle();
    auto* stack = dynamic_cast<NavigationController*>(page_->presentedViewController());
    ASSERT_NE(stack, nullptr);
    auto* list = dynamic_cast<TranslationListViewController*>(stack->topViewController());
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> all = list->shownKeys();
    ASSERT_GT(all.size(), 10u);
    TableView* table = list->tableView();
    EXPECT_EQ(table->rowAt({0, 0}).titleTone, TranslationListViewController::ownTone());

    // A text that drops a placeholder is refused, with one alert per editor.
    const std::string withPlaceholders = "Invalid translation %@ for %@";
    ASSERT_TRUE(driver.tapRow(QString::fromStdString(withPlaceholders)));
    auto* editor = dynamic_cast<EditATranslationViewController*>(stack->topViewController());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->textView(), nullptr);
    // The field is a live one over its row, takes keys, and is heard by what
    // it edits, not by its key.
    settle();
    QPlainTextEdit* field = editor->textView();
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(editor->tableView()->rectForRowAtIndexPath({0, 0}).contains(field->geometry().center()));
    EXPECT_EQ(QApplication::focusWidget(), field);
    driver.pressKey(Qt::Key_End);
    driver.pressKey(Qt::Key_Exclam);
    EXPECT_TRUE(field->toPlainText().endsWith("!")) << field->toPlainText().toStdString();
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->text(QAccessible::Name), "Translation of \"" + QString::fromStdString(withPlaceholders) + "\"");
    for (const char* text : {"Invalid translation", "Still invalid"}) {
        editor->textView()->setPlainText(text);
        editor->textViewDidEndEditing();
        pump();
    }
    EXPECT_EQ(driver.alertTitle(), "Error");
    EXPECT_EQ(driver.alertMessage(), "Missing argument(%d or %@). Your change has been discarded.");
    savePngs(driver, "old-translation-refused");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_EQ(driver.shownAlert(), nullptr) << "the second refusal is silent";
    EXPECT_TRUE(editor->alertShowed());
    EXPECT_EQ(MyTranslationHelper::shared().localizedStringForKey(withPlaceholders), withPlaceholders);
    // Blanks added at the ends change nothing; a real change is kept.
    editor->textView()->setPlainText(QString::fromStdString("  " + withPlaceholders + " "));
    editor->textViewDidEndEditing();
    EXPECT_FALSE(MyTranslationHelper::shared().isModified());
    editor->textView()->setPlainText("Übersetzung %@ für %@ ungültig");
    stack->popViewControllerAnimated(false);
    pump();
    EXPECT_TRUE(MyTranslationHelper::shared().isModified());
    EXPECT_EQ(stack->topViewController(), list);

    // Colours: the changed text in red, the others in blue.
    const auto at = std::find(all.begin(), all.end(), withPlaceholders) - all.begin();
    EXPECT_EQ(table->rowAt({0, static_cast<int>(at)}).title, "Übersetzung %@ für %@ ungültig");
    EXPECT_EQ(table->rowAt({0, static_cast<int>(at)}).titleTone, TranslationListViewController::revisedTone());
    EXPECT_EQ(table->rowAt({0, 0}).titleTone, TranslationListViewController::ownTone());

    // Search: by the current text, by the key, case-sensitive; blanks change nothing.
    struct Case {
        QString text;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"Übersetzung", {withPlaceholders}},
        {"Group,", {"Group,Last name", "Group,First name"}},  // in sheet order
        {"group,", {}},
        {"   ", {}},  // as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        list->searchBar()->setText(c.text);
        pump();
        if (c.text.trimmed().isEmpty()) {
            EXPECT_EQ(list->shownKeys(), std::vector<std::string>{}) << "the last search stays";
        } else {
            EXPECT_EQ(list->shownKeys(), c.keys);
        }
    }
    list->searchBar()->setText("Group,");
    pump();
    savePngs(driver, "old-translation-list-search");
    list->searchBar()->setText("");
    pump();
    EXPECT_EQ(list->shownKeys(), all);
    savePngs(driver, "old-translation-list");

    // Leaving the list after the change writes the sheet again.
    ASSERT_TRUE(driver.tap("Back"));
    settle();
    EXPECT_EQ(page_->presentedViewController(), nullptr);
    EXPECT_NE(contents(sheet_), before);
    EXPECT_FALSE(MyTranslationHelper::shared().isModified());
    // The page now offers the contribution.
    settle();
    EXPECT_TRUE(driver.showsText("Contribute My Translation"));
}

// The setting left on from an earlier run: no overlay is in memory when the
// list opens. The user's sheet is read on the list's worker, never on the main
// thread at the first edit; the sheet written afterwards holds the user's
// earlier texts and the new edit. A sheet that cannot be read is kept aside
// (when the list opens) and the edit is stored all the same, with no alert.
TEST_F(TranslationScreensTest, TheUsersSheetIsReadOnAWorkerBeforeTheFirstEdit) {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const std::string earlier = "Group,Last name";
    const std::string edited = "Invalid translation %@ for %@";
    const std::string damaged = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "cut short";
    struct Restore {
        ~Restore() { ThreadCallWatch::stop(); }
    } restore;
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "the user's sheet" : "a damaged sheet");
        fs::create_directories(CommonUtilObject::documentFilePath());
        if (readable) {
            texts.setTransalitonDictionary(MyTranslationHelper::Table{{earlier, "Nachname der Gruppe"}});
            ASSERT_TRUE(texts.exportToFile(sheet_));
        } else {
            std::ofstream(sheet_, std::ios::binary) << damaged;
        }
        resetTexts();
        gGlobalParams()->setAParam("Revise_Translation", "Yes");
        ScreenDriver driver = open();
        ASSERT_TRUE(driver.tapRow("Edit My Translation"));
        settle();
        auto* stack = dynamic_cast<NavigationController*>(page_->presentedViewController());
        ASSERT_NE(stack, nullptr);

        ThreadCallWatch::watch(std::this_thread::get_id());
        ASSERT_TRUE(driver.tapRow(QString::fromStdString(edited)));
        auto* editor = dynamic_cast<EditATranslationViewController*>(stack->topViewController());
        ASSERT_NE(editor, nullptr);
        editor->textView()->setPlainText("Ungültig: %@ für %@");
        editor->textViewDidEndEditing();
        pump();
        EXPECT_EQ(ThreadCallWatch::count(), 0) << "a file was read on the main thread";
        ThreadCallWatch::stop();
        EXPECT_EQ(driver.shownAlert(), nullptr);
        EXPECT_TRUE(texts.isModified()) << "the edit was stored";
        if (!readable) {
            std::vector<std::string> aside;
            for (const auto& entry : fs::directory_iterator(CommonUtilObject::documentFilePath()))
                if (entry.is_regular_file() && entry.path() != sheet_) aside.push_back(entry.path().string());
            ASSERT_EQ(aside.size(), 1u) << "the damaged sheet is kept aside";
            EXPECT_EQ(contents(aside.front()), damaged);
        }
        stack->popViewControllerAnimated(false);
        pump();
        ASSERT_TRUE(driver.tap("Back"));
        settle();
        EXPECT_EQ(page_->presentedViewController(), nullptr);

        // The sheet written on leaving the list, read back.
        resetTexts();
        ASSERT_TRUE(texts.importFromFile(sheet_));
        const MyTranslationHelper::Table written = texts.transalitonDictionary();
        EXPECT_EQ(written.at(edited), "Ungültig: %@ für %@");
        EXPECT_EQ(written.at(earlier), readable ? "Nachname der Gruppe" : texts.localizedStringForKey(earlier));
        resetTexts();
    }
}

// The list's entries, built on its worker: each string table is read once
// whatever the number of keys (the overlay the editor stores into is built
// from the current table as well), not once a key and language. Each entry
// holds the key, its text in the current language (the built-in text where
// the translation is missing or empty) and its English text, in sheet order.
TEST_F(TranslationScreensTest, TheListsEntriesReadEachTableOnce) {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const std::string resources = scratch::makeFolder("tabulon-translation-tables-");
    ASSERT_FALSE(resources.empty());
    struct Restore {
        std::string resources;
        std::string folder;
        ~Restore() {
            ThreadCallWatch::stop();
            CommonUtilObject::setPreferredLanguages(std::nullopt);
            MyTranslationHelper::shared().setResourcesPath(resources);
            scratch::removeFolder(folder);
        }
    } restore{texts.resourcesPath(), resources};
    const auto writeTable = [&](const std::string& language, const std::string& json) {
        fs::create_directories(resources + "/strings/" + language);
        std::ofstream(resources + "/strings/" + language + "/Localizable.json") << json;
    };
    std::string english = R"({"Warning": "Warning", "Missing": "Missing text", "Empty": "Empty text",
                              "Only German": "")";
    std::string german = R"({"Warning": "Achtung", "Empty": "", "Only German": "Nur Deutsch")";
    std::string order = "\"Warning\"\n\"Missing\"\n\"Empty\"\n\"Only German\"\n";
    std::vector<TranslationEntry> expected = {{"Warning", "Achtung", "Warning"},
                                              {"Missing", "Missing", "Missing text"},
                                              {"Empty", "", "Empty text"},
                                              {"Only German", "Nur Deutsch", "Nur Deutsch"}};
    for (int i = 0; i < 40; ++i) {
        const std::string key = "Key " + std::to_string(i);
        english += ", \"" + key + "\": \"English " + key + "\"";
        german += ", \"" + key + "\": \"Deutsch " + key + "\"";
        order += "\"" + key + "\"\n";
        expected.push_back({key, "Deutsch " + key, "English " + key});
    }
    writeTable("en", english + "}");
    writeTable("de", german + "}");
    std::ofstream(resources + "/" + MyTranslationHelper::kOrderFileName) << order;
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"de"});
    texts.setResourcesPath(resources);
    texts.loadTables();  // as at the application's start

    ThreadCallWatch::watch(std::this_thread::get_id());
    const std::vector<TranslationEntry> entries = ReadTranslationEntries();
    const int64_t reads = ThreadCallWatch::count();
    ThreadCallWatch::stop();
    EXPECT_LE(reads, 3) << "the English table, the German one, and the German one for the overlay";
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].own, expected[i].own);
        EXPECT_EQ(entries[i].english, expected[i].english);
    }
}

// "Contribute My Translation" mails the revised texts, unless the machine is
// known to be off the network; one that cannot tell mails all the same.
TEST_F(TranslationScreensTest, TheContributionMailWaitsForAConnection) {
    using Status = NetworkReachability::Status;
    MailComposer::Desktop desktop;
    desktop.canSendMail = [] { return true; };
    desktop.hasMailClient = [] { return false; };
    MailComposer::setDesktopForTesting(desktop);
    // A translation with one text of the user's own.
    const std::string key = "Invalid translation %@ for %@";
    MyTranslationHelper::shared().setTransalitonDictionary(MyTranslationHelper::Table{{key, "Ungültig: %@ für %@"}});
    MyTranslationHelper::shared().setEnable(true);
    gGlobalParams()->setAParam("Revise_Translation", "Yes");
    ScreenDriver driver = open();
    settle();
    ASSERT_TRUE(driver.showsText("Contribute My Translation"));
    const std::string sheet = CommonUtilObject::temporaryFilePath() + MyTranslationHelper::shared().defaultFileName();
    for (Status status : {Status::Disconnected, Status::Unknown, Status::Connected}) {
        SCOPED_TRACE(static_cast<int>(status));
        NetworkReachability::setStatusForTesting(status);
        ASSERT_TRUE(driver.tapRow("Contribute My Translation"));
        settle();
        auto* composer = dynamic_cast<MailComposer*>(page_->presentedViewController());
        if (status == Status::Disconnected) {
            EXPECT_EQ(composer, nullptr);
            EXPECT_EQ(driver.alertTitle(), "Warning");
            EXPECT_EQ(driver.alertMessage(), "You have no internet connection.");
            savePngs(driver, "old-translation-no-connection");
            ASSERT_TRUE(driver.pressAlertButton("OK"));
            continue;
        }
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(driver.shownAlert(), nullptr);
        const MailMessage m = composer->message();
        ASSERT_EQ(m.attachments.size(), 1u);
        EXPECT_EQ(m.attachments[0].path, sheet);
        EXPECT_TRUE(fs::exists(sheet));
        page_->mailComposerDidFinish(*composer, MailComposeResult::Cancelled, "", "");
        pump();
        EXPECT_EQ(page_->presentedViewController(), nullptr);
    }
}

}  // namespace
