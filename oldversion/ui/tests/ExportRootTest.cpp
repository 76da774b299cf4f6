// The Export tab through the driver: the segments and their counts, the
// "Property Style:" sheet, Start and Stop with the progress texts, the
// progress parser, the transfer screen and the reminder after a success,
// refusals (no contacts access, a failing export), and the transfer screen's
// File Sharing save (with its replace flow and a failed copy), its mail
// attachment and size limit, and "ExportDone" only after an action.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/AlertController.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/MappingQueue.h"
#include "oldversion/ui/LocalNotificationManager.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/export/ExportRootViewController.h"
#include "oldversion/ui/export/SelectASourceOrGroupViewController.h"
#include "oldversion/ui/export/SelectContactsViewController.h"
#include "oldversion/ui/export/MapColumnsViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/util.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/OtherConnectionLock.h"

namespace {

// Fixture for the Export tab and its follow-up screens. Tests seed the contact store, drive the
// screens through the driver or call them directly, and look up labels in the window by object
// name.
class ExportRootTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        // The style decides the export's file name and format, so the tests start from a known
        // one; those that need another set it before they tap Start.
        params_->setAParam("Export_Property_Style", "Gmail");
    }
    void TearDown() override {
        // The desktop set for the mail test is shared static state and would otherwise still
        // answer in the tests that follow.
        MailComposer::setDesktopForTesting({});
        OldExportTest::TearDown();
    }
    // Seeds n contacts in one request and returns their ids in the same order, for use as group
    // members. Counting from 100 keeps the names equally long, so Person100 to Person119 also sort
    // in that order as text.
    std::vector<std::string> people(int n) {
        DevSaveRequest request;
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i) {
            DevContact c;
            c.givenName = "Person" + std::to_string(100 + i);
            c.familyName = "Test";
            ids.push_back(request.addContact(c, std::string()));
        }
        // EXPECT rather than ASSERT, because a fatal check cannot be used in a function that
        // returns a value.
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
        return ids;
    }
    // The members are ids returned by people(), whose contacts are already seeded by then. An
    // empty list gives a group without contacts.
    void group(const std::string& name, const std::vector<std::string>& members) {
        DevSaveRequest request;
        DevGroup g;
        g.name = name;
        std::string id = request.addGroup(g, std::string());
        for (const std::string& m : members) request.addMember(m, id);
        ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    QString text(ScreenDriver&, const char* name) {
        QLabel* l = window_->findChild<QLabel*>(name);
        // A label that does not exist yields a marker text, so a comparison fails with a readable
        // message instead of following a null pointer.
        return l ? l->text() : QString("<none>");
    }
    bool visible(ScreenDriver&, const char* name) {
        QWidget* w = window_->findChild<QWidget*>(name);
        // A missing widget counts as not visible, so a check for false passes both when it is
        // hidden and when it was never created.
        return w && w->isVisible();
    }

};

TEST_F(ExportRootTest, SegmentsStyleSheetAndProgressParser) {
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    EXPECT_TRUE(d.showsText("Export Contacts"));
    EXPECT_TRUE(d.showsText("Start"));
    EXPECT_FALSE(visible(d, "groupNameLabel"));
    savePngs(d, "export-tab-idle");
    ASSERT_TRUE(d.tap("Groups"));
    EXPECT_EQ(root->selectedSegment(), 1);
    EXPECT_EQ(text(d, "groupNameLabel"), "0 contacts");
    ASSERT_TRUE(d.tap("Contacts"));
    EXPECT_TRUE(visible(d, "groupNameLabel"));
    ASSERT_TRUE(d.tap("All Contacts"));
    EXPECT_FALSE(visible(d, "groupNameLabel"));

    // The sheet: the eight layouts by their display texts, then Cancel.
    root->selectStyle();
    d.pump();
    auto buttons = d.alertButtons();
    // Eight styles and Cancel make nine. The buttons follow the order of propertyStyles(), and the
    // checks below rely on that to find a style's button by its index.
    ASSERT_EQ(buttons.size(), 9u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(buttons[i].first.toStdString(),
                  params_->getAParamValueForDisplay("Export_Property_Style",
                                                    ExportRootViewController::propertyStyles()[i]));
    // It opens on the current style, focused and bold: Return keeps it.
    auto opensOn = [&](const std::string& style) {
        // Looks up the style's index and expects the button at that index to hold the focus. Every
        // action button of the sheet is then checked, so exactly the focused one may be bold.
        const auto& styles = ExportRootViewController::propertyStyles();
        const size_t current = static_cast<size_t>(std::find(styles.begin(), styles.end(), style) - styles.begin());
        ASSERT_LT(current, styles.size());
        auto* focused = qobject_cast<QAbstractButton*>(d.focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(), buttons[current].first);
        ASSERT_NE(d.shownAlert(), nullptr);
        for (QAbstractButton* button : d.shownAlert()->findChildren<QAbstractButton*>("alertAction"))
            EXPECT_EQ(button->styleSheet().contains("font-weight: bold"), button == focused)
                << button->text().toStdString();
    };
    opensOn("Gmail");
    savePngs(d, "export-tab-style-sheet");
    // Button 1 belongs to the second style, which the next line shows to be "Mixed". Pressing it
    // stores the style at once.
    ASSERT_TRUE(d.pressAlertButton(buttons[1].first));
    EXPECT_EQ(params_->getAParam("Export_Property_Style"), "Mixed");
    EXPECT_TRUE(d.showsText(buttons[1].first));
    root->selectStyle();
    d.pump();
    opensOn("Mixed");
    // Return presses the focused button, here the style that is already set, so the sheet closes
    // and the setting stays "Mixed".
    d.pressKey(Qt::Key_Return);
    d.pump();
    EXPECT_EQ(d.shownAlert(), nullptr);
    EXPECT_EQ(params_->getAParam("Export_Property_Style"), "Mixed");

    // The progress parser: three parts or nothing.
    struct Case {
        std::string text;
        QString phase, count;
        int bar;
    };
    // The bar counts in thousandths: 22 of 88 gives 250, and a total of 0 gives a full bar of
    // 1000. The last two texts split into four parts and one part and are ignored, so they expect
    // what the second case left behind; the order of the cases matters.
    const Case cases[] = {
        {"Generating,22,88", "Generating", "22 / 88", 250},
        {"Compressing,3,0", "Compressing", "3 / 0", 1000},
        {"Gener,ating,5,9", "Compressing", "3 / 0", 1000},  // ignored: keeps the last
        {"only", "Compressing", "3 / 0", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        root->updateExportFileProgress(c.text);
        EXPECT_EQ(text(d, "generatingLabel"), c.phase);
        EXPECT_EQ(text(d, "progressLabel"), c.count);
        EXPECT_EQ(window_->findChild<QProgressBar*>("progressView")->value(), c.bar);
    }
}

TEST_F(ExportRootTest, StartExportsThenTheTransferScreenAndTheReminder) {
    people(3);
    // From the tab's opening to the transfer screen, no screen calls a store
    // on the main thread: the counts and the export are read on workers.
    ThreadCallWatch::watch(std::this_thread::get_id());
    // Ends the watch when the test is left by any route, including a failed ASSERT, so that it
    // does not run on into the next test.
    struct StopWatch {
        ~StopWatch() { ThreadCallWatch::stop(); }
    } stopWatch;
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    EXPECT_EQ(root->totalCount(), 3);
    // Holds the worker at its start until set_value(), so the running state can be looked at
    // without a race. A shared_future is used because the gate function must be copyable, which a
    // plain future is not.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ExportRootViewController::setWorkerGateForTesting([gate] { gate.wait(); });
    ASSERT_TRUE(d.tap("Start"));
    // Cleared straight after the tap: the export just started keeps waiting at the gate it was
    // given, while later ones run freely.
    ExportRootViewController::setWorkerGateForTesting({});
    EXPECT_TRUE(root->isProcessing());
    EXPECT_TRUE(d.showsText("Stop"));
    EXPECT_TRUE(d.showsText("Waiting"));
    EXPECT_FALSE(visible(d, "exportRangeControl0"));
    // The worker is still held and reports nothing, so the progress texts for the picture are fed
    // in by hand.
    root->updateExportFileProgress("Generating,2,3");
    root->updateCurrentExportContact("Person101 Test");
    savePngs(d, "export-tab-running");
    release.set_value();
    settle();
    settle();
    EXPECT_FALSE(root->isProcessing());
    EXPECT_TRUE(root->exportIsEnded());
    // The date in the file name is the current date without its first two characters, taken from
    // the same function the application offers.
    const std::string name = "contacts-Gmail-" + CommonUtilObject::currentDate().substr(2) + ".csv";
    EXPECT_EQ(root->exportFilePath(), CommonUtilObject::temporaryFilePath() + name);
    auto* options = dynamic_cast<ExportOptionsViewController*>(root->navigationController()->topViewController());
    ASSERT_NE(options, nullptr);
    settle();
    EXPECT_TRUE(d.showsText(QString::fromStdString(name)));
    // One successful export schedules exactly one reminder.
    EXPECT_EQ(LocalNotificationManager::scheduledLocalNotifications().size(), 1u);
    // Read before Cancel is tapped, so the count covers the way from opening the tab to the
    // transfer screen.
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "store calls on the main thread";
    savePngs(d, "export-options");

    // Cancel after only looking: no "ExportDone".
    auto done = record(ExportOptionsViewController::kExportDoneNotification);
    ASSERT_TRUE(d.tap("Cancel"));
    pump();
    EXPECT_TRUE(done->empty());
    EXPECT_EQ(root->navigationController()->topViewController(), root);
    EXPECT_TRUE(d.showsText("Start"));
}

TEST_F(ExportRootTest, StopMakesTheButtonStartAndNoTransferScreenOpens) {
    people(2);
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    // The worker waits at its gate until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ExportRootViewController::setWorkerGateForTesting([gate] { gate.wait(); });
    ASSERT_TRUE(d.tap("Start"));
    ExportRootViewController::setWorkerGateForTesting({});
    ASSERT_TRUE(d.tap("Stop"));
    // Stop changes the screen at once although the worker is still waiting at its gate. The two
    // states are separate: isProcessing() is already false while exportIsEnded() stays false until
    // the worker has really finished.
    EXPECT_FALSE(root->isProcessing());
    EXPECT_TRUE(d.showsText("Start"));
    // Start does nothing until the worker has ended.
    ASSERT_TRUE(d.tap("Start"));
    EXPECT_FALSE(root->isProcessing());
    EXPECT_FALSE(root->exportIsEnded());
    release.set_value();
    settle();
    settle();
    EXPECT_TRUE(root->exportIsEnded());
    // A stopped export ends silently, with neither a transfer screen nor a message, even though
    // its worker ran on after the gate opened.
    EXPECT_EQ(root->navigationController()->topViewController(), root);
    EXPECT_EQ(d.shownAlert(), nullptr);
}

TEST_F(ExportRootTest, CloseDuringAnExportStopsTheWorkerAndReportsToNobody) {
    people(30);
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ExportRootViewController::setWorkerGateForTesting([gate] { gate.wait(); });
    ASSERT_TRUE(d.tap("Start"));
    ExportRootViewController::setWorkerGateForTesting({});
    // The held worker counts as one running job of the session; the count must be back at 0 once
    // it has been let go.
    EXPECT_EQ(OldVersionSession::current().runningJobs(), 1u);
    // The old version closes: its session stops the worker, the screen goes.
    OldVersionSession::current().end();
    window_.reset();
    pump();
    release.set_value();
    settle();
    EXPECT_EQ(OldVersionSession::current().runningJobs(), 0u);
    const std::string name = "contacts-Gmail-" + CommonUtilObject::currentDate().substr(2) + ".csv";
    // The worker was stopped before it passed the gate, so no export file may be left in the
    // temporary folder.
    EXPECT_FALSE(util_file_exists(CommonUtilObject::temporaryFilePath() + name));
}

TEST_F(ExportRootTest, RefusalsNoAccessAndAFailingExport) {
    // With access denied, Start answers with a message right away and no export begins, so no
    // settle() is needed between the tap and the check.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    ASSERT_TRUE(d.tap("Start"));
    EXPECT_EQ(d.alertMessage().toStdString(), ExportRootViewController::kNoAccessMessage);
    savePngs(d, "export-tab-no-access");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    EXPECT_FALSE(root->isProcessing());

    // Access is granted while the same screen stays open, so the next Start has to look at the
    // current status and not at the one from its opening.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    DevContact many;
    many.givenName = "Many";
    // One contact with 300 phone numbers is enough to make the "Separate" layout too wide, which
    // gives an export that starts and then fails.
    for (int i = 0; i < 300; ++i) many.phoneNumbers.push_back({kDevLabelWork, std::to_string(1000 + i)});
    DevSaveRequest request;
    request.addContact(many, std::string());
    ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    params_->setAParam("Export_Property_Style", "Separate");
    ASSERT_TRUE(d.tap("Start"));
    settle();
    settle();
    EXPECT_EQ(d.alertMessage().toStdString(), ExportWorker::kSeparateTooWide);
    // After a failure the tab is idle again and still on top, so the person can choose another
    // style and start anew.
    EXPECT_FALSE(root->isProcessing());
    EXPECT_EQ(root->navigationController()->topViewController(), root);
    savePngs(d, "export-tab-failed");
}

TEST_F(ExportRootTest, FileSharingSaveReplaceAndFailure) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const std::string file = tmp + "contacts-Gmail-261214.csv";
    // The file to transfer is written by hand; the transfer screen needs only its path and no
    // export has to run first.
    foundation_write_file_atomically(file, "new contents");
    auto* options = new ExportOptionsViewController();
    options->setExportFilePath(file);
    ScreenDriver d = show(options);
    settle();
    auto done = record(ExportOptionsViewController::kExportDoneNotification);
    // "Continue" saves to the File Sharing folder. Nothing of that name is there yet, so the copy
    // is made without a question.
    ASSERT_TRUE(d.tap("Continue"));
    settle();
    settle();
    EXPECT_NE(d.alertMessage().indexOf("has been saved in File Sharing folder successfully"), -1);
    const std::string saved = CommonUtilObject::documentFilePath() + "contacts-Gmail-261214.csv";
    std::string bytes;
    foundation_read_file(saved, bytes);
    EXPECT_EQ(bytes, "new contents");
    ASSERT_TRUE(d.pressAlertButton("OK"));

    // The second time asks; Cancel keeps the file, Replace overwrites it.
    foundation_write_file_atomically(saved, "older");
    ASSERT_TRUE(d.tap("Continue"));
    settle();
    EXPECT_NE(d.alertMessage().indexOf("already exists in File Sharing folder"), -1);
    savePngs(d, "export-options-replace");
    ASSERT_TRUE(d.pressAlertButton("Cancel"));
    foundation_read_file(saved, bytes);
    EXPECT_EQ(bytes, "older");
    ASSERT_TRUE(d.tap("Continue"));
    settle();
    ASSERT_TRUE(d.pressAlertButton("Replace"));
    settle();
    settle();
    foundation_read_file(saved, bytes);
    EXPECT_EQ(bytes, "new contents");
    ASSERT_TRUE(d.pressAlertButton("OK"));

    // A copy that fails leaves the older file and says so.
    foundation_write_file_atomically(saved, "older");
    // With the source gone the copy must fail, but only after the person has agreed to replace.
    // The older file therefore has to survive a Replace that could not be carried out.
    util_remove_file(file);
    ASSERT_TRUE(d.tap("Continue"));
    settle();
    ASSERT_TRUE(d.pressAlertButton("Replace"));
    settle();
    settle();
    EXPECT_EQ(d.alertMessage(), "Unable to create file contacts-Gmail-261214.csv in File Sharing.");
    foundation_read_file(saved, bytes);
    EXPECT_EQ(bytes, "older");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    // The screen has not been left yet; a save by itself posts no "ExportDone", not even a
    // successful one.
    EXPECT_TRUE(done->empty());
}

TEST_F(ExportRootTest, MailAttachmentTypesAndSizeLimit) {
    struct Case {
        const char* name;
        const char* mime;
    };
    const Case cases[] = {{"a.xls", "application/vnd.ms-excel"},
                          {"a.csv", "text/csv"},
                          {"a.vcf", "text/vcard"},
                          {"a.zip", "application/zip"}};
    // The type comes from the name's extension alone, so these files need not exist.
    for (const Case& c : cases) EXPECT_EQ(ExportOptionsViewController::mimeTypeOfFile(c.name), c.mime) << c.name;

    // The answers about the desktop are fixed so the result does not depend on the machine: mail
    // can be sent, but there is no mail client.
    MailComposer::Desktop desktop;
    desktop.canSendMail = [] { return true; };
    desktop.hasMailClient = [] { return false; };
    MailComposer::setDesktopForTesting(desktop);
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    struct Size {
        uint64_t shown;  // the file's size when the screen opens
        uint64_t bytes;  // its size when Email is tapped
        bool composes;
    };
    // The limit itself is already too large: a file of limit - 1 bytes is attached, one of exactly
    // limit bytes is refused.
    const uint64_t limit = ExportOptionsViewController::kLargestMailedFile;
    // The size that counts is the file's at the tap, not one read before.
    for (const Size& s : {Size{limit - 1, limit - 1, true}, Size{limit, limit, false}, Size{0, limit, false},
                          Size{limit, limit - 1, true}}) {
        SCOPED_TRACE(std::to_string(s.shown) + " then " + std::to_string(s.bytes));
        const std::string file = tmp + "contacts-VCF-261214.vcf";
        { std::FILE* f = std::fopen(file.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
        // truncate gives the empty file its length without the test having to write that many
        // bytes.
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(s.shown)), 0);
        auto* options = new ExportOptionsViewController();
        options->setExportFilePath(file);
        ScreenDriver d = show(options);
        settle();
        // The size changes after the screen has opened and settled, so a size remembered from the
        // opening would give the wrong answer in the last two cases.
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(s.bytes)), 0);
        auto done = record(ExportOptionsViewController::kExportDoneNotification);
        ASSERT_TRUE(d.tap("Email"));
        settle();
        auto* composer = dynamic_cast<MailComposer*>(options->presentedViewController());
        EXPECT_EQ(composer != nullptr, s.composes);
        if (composer) {
            const MailMessage m = composer->message();
            ASSERT_EQ(m.attachments.size(), 1u);
            EXPECT_EQ(m.attachments[0].path, file);
            EXPECT_EQ(m.attachments[0].mimeType, "text/vcard");
            EXPECT_EQ(m.body, "Please find the attached file which was generated by Tabulon.");
            savePngs(d, "export-options-mail");
            // The first Cancel closes the composer, the second the transfer screen. Choosing Email
            // counts as an action even when the mail is cancelled, so exactly one "ExportDone"
            // arrives.
            ASSERT_TRUE(d.tap("Cancel"));
            pump();
            EXPECT_EQ(options->presentedViewController(), nullptr);
            ASSERT_TRUE(d.tap("Cancel"));
            pump();
            EXPECT_EQ(done->size(), 1u);
        } else {
            EXPECT_EQ(d.alertMessage(),
                      "The file contacts-VCF-261214.vcf is too large, unable to be sent through Email.");
            ASSERT_TRUE(d.pressAlertButton("OK"));
        }
        // The screen goes before its file is removed, and the next round starts with a new window
        // and a new file of the same name.
        window_.reset();
        pump();
        util_remove_file(file);
    }
}

TEST_F(ExportRootTest, PickersCountsRangeModeAndThePickedExport) {
    std::vector<std::string> ids = people(20);
    group("Friends", {ids[0], ids[1], ids[2]});
    group("Empty", {});
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();

    // Groups: a tap checks a whole group; its source's count follows.
    ASSERT_TRUE(d.tap("Groups"));
    root->selectAGroup();
    settle();
    // The picker is presented inside a navigation controller of its own, so the screen to test is
    // that controller's top one.
    auto* groups = dynamic_cast<SelectASourceOrGroupViewController*>(
        static_cast<NavigationController*>(root->presentedViewController())->topViewController());
    ASSERT_NE(groups, nullptr);
    // Three rows: the source holding all contacts, then its groups "Friends" and "Empty". The
    // first row's text is kept because the source is tapped by it further down.
    ASSERT_EQ(groups->items().size(), 3u);
    const QString source = groups->items()[0].text();
    EXPECT_TRUE(d.showsText("0/20"));
    EXPECT_TRUE(d.showsText("0/0"));
    // The two leading spaces are part of a group row's text and are needed to find it.
    ASSERT_TRUE(d.tapRow("  Friends"));
    EXPECT_TRUE(d.showsText("3/3"));
    // Checking the group's three contacts counts for the source as well, since they are among its
    // 20.
    EXPECT_TRUE(d.showsText("3/20"));
    savePngs(d, "export-picker-groups");
    // Done by Ctrl+Return, as every form's.
    d.pressKey(Qt::Key_Return, Qt::ControlModifier);
    pump();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(text(d, "groupNameLabel"), "3 contacts");
    ASSERT_TRUE(d.tap("Contacts"));
    // Each segment keeps its own selection: the three contacts checked under Groups do not appear
    // in the Contacts count.
    EXPECT_EQ(text(d, "groupNameLabel"), "0 contacts");

    // Start exports the contacts checked last, whatever segment shows.
    ASSERT_TRUE(d.tap("Start"));
    settle();
    settle();
    std::string bytes;
    foundation_read_file(root->exportFilePath(), bytes);
    // Four line ends, one for the column headings and one for each of the three contacts of
    // "Friends", although the segment on screen says 0.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4) << bytes;
    ASSERT_TRUE(d.tap("Cancel"));
    pump();

    // Contacts: a source's list with Single and Range.
    root->selectAGroup();
    settle();
    ASSERT_TRUE(d.tapRow(source));
    pump();
    auto* nav = static_cast<NavigationController*>(root->presentedViewController());
    auto* list = dynamic_cast<SelectContactsViewController*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->contacts().size(), 20u);
    EXPECT_TRUE(list->hasRangeControl());
    ASSERT_TRUE(d.tap("Range"));
    EXPECT_TRUE(list->rangeChoosing());
    // Row 0 is "All Contacts", so row k stands for contacts()[k - 1]. The first tap in range mode
    // checks row 9 alone; the second, at row 4, closes the range upwards and checks rows 4 to 9,
    // six contacts.
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 9});
    EXPECT_EQ(list->getCheckedCount(), 1);
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 4});
    EXPECT_EQ(list->getCheckedCount(), 6);
    for (int k = 4; k <= 9; ++k) EXPECT_TRUE(list->contacts()[static_cast<size_t>(k - 1)]->checked) << k;
    // The range before is complete, so this tap begins a new one, and the second tap on the same
    // row closes it there. It adds one contact, making 7, and does not uncheck it.
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 12});
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 12});
    EXPECT_EQ(list->getCheckedCount(), 7);
    EXPECT_TRUE(d.showsText("7/20"));
    savePngs(d, "export-picker-contacts-range");
    ASSERT_TRUE(d.tap("Single"));
    // In single mode a tap toggles: row 12 was checked, so the count falls from 7 to 6.
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 12});
    EXPECT_EQ(list->getCheckedCount(), 6);
    // With only some contacts checked, "All Contacts" first checks all 20; tapped again with all
    // checked, it unchecks them all.
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 0});
    EXPECT_EQ(list->getCheckedCount(), 20);
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 0});
    EXPECT_EQ(list->getCheckedCount(), 0);
    // One contact is left checked on purpose, so that the picker's "1/20" and the tab's count at
    // the end have something to show.
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 2});
    nav->popViewControllerAnimated(false);
    pump();
    EXPECT_TRUE(d.showsText("1/20"));
    // A group of 3: no Single/Range control; an empty group's "All Contacts" checks nothing.
    ASSERT_TRUE(d.tapRow("  Friends"));
    pump();
    list = dynamic_cast<SelectContactsViewController*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->hasRangeControl());
    nav->popViewControllerAnimated(false);
    pump();
    ASSERT_TRUE(d.tapRow("  Empty"));
    pump();
    list = dynamic_cast<SelectContactsViewController*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    // Row 0 exists even without contacts. Tapping it must leave the count at 0, and the row of the
    // group reads "0/0".
    list->didSelectRowAtIndexPath(nullptr, IndexPath{0, 0});
    EXPECT_EQ(list->getCheckedCount(), 0);
    EXPECT_TRUE(d.showsText("0/0"));
    nav->popViewControllerAnimated(false);
    pump();
    ASSERT_TRUE(d.tap("Done"));
    pump();
    // Done brings the selection back to the tab; the label uses "contacts" for one contact too.
    EXPECT_EQ(text(d, "groupNameLabel"), "1 contacts");
}

TEST_F(ExportRootTest, CustomGoesThroughMapColumnsEveryTime) {
    people(2);
    DevContact many;
    many.givenName = "Many";
    // 260 numbers on one contact take this field alone past the limit of 255 columns, so Done must
    // refuse until the field is unchecked.
    for (int i = 0; i < 260; ++i) many.phoneNumbers.push_back({kDevLabelWork, std::to_string(1000 + i)});
    DevSaveRequest request;
    request.addContact(many, std::string());
    ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    params_->setAParam("Export_Property_Style", "Custom");
    auto* root = new ExportRootViewController();
    ScreenDriver d = show(root);
    settle();
    // Gives the Map Columns screen if it is the one presented, otherwise null, so the same helper
    // serves for every opening.
    auto mapScreen = [&] {
        auto* nav = dynamic_cast<NavigationController*>(root->presentedViewController());
        return nav ? dynamic_cast<MapColumnsViewController*>(nav->topViewController()) : nullptr;
    };

    // Cancel returns to idle without exporting.
    ASSERT_TRUE(d.tap("Start"));
    settle();
    ASSERT_NE(mapScreen(), nullptr);
    ASSERT_TRUE(d.tap("Cancel"));
    pump();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(root->isProcessing());

    ASSERT_TRUE(d.tap("Start"));
    settle();
    MapColumnsViewController* map = mapScreen();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->ready());
    int phones = -1;
    int total = 0;
    // The fields all start out checked, so the total is the sum of their column counts. The phone
    // field is recognised by its size, since no other has 255 columns or more.
    for (size_t i = 0; i < map->fields().size(); ++i) {
        const ColumnHeaderMapField& f = map->fields()[i];
        EXPECT_TRUE(f.checked);
        total += f.fieldCount;
        if (f.fieldCount >= 255) phones = static_cast<int>(i);
    }
    EXPECT_EQ(map->totalColumns(), total);
    ASSERT_GE(phones, 0);
    EXPECT_TRUE(d.showsText(QString("Total %1 columns").arg(total)));
    savePngs(d, "export-map-columns");
    // 255 columns or more: refused.
    ASSERT_TRUE(d.tap("Done"));
    EXPECT_EQ(d.alertMessage().toStdString(), MapColumnsViewController::kTooManyColumns);
    ASSERT_TRUE(d.pressAlertButton("OK"));
    // Ctrl+Return presses Done, as every form's: refused the same way.
    d.pressKey(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(d.alertMessage().toStdString(), MapColumnsViewController::kTooManyColumns);
    ASSERT_TRUE(d.pressAlertButton("OK"));
    const int count = map->fields()[static_cast<size_t>(phones)].fieldCount;
    // Toggled three times: off takes its columns from the total, on adds them again, and the last
    // call leaves it off. Without that last one the Done further down would be refused again.
    map->selectFieldAt(phones);
    EXPECT_EQ(map->totalColumns(), total - count);
    map->selectFieldAt(phones);
    EXPECT_EQ(map->totalColumns(), total);
    map->selectFieldAt(phones);

    // A header typed with spaces is kept trimmed.
    map->editHeaderAt(0);
    pump();
    ASSERT_NE(d.shownAlert(), nullptr);
    ASSERT_FALSE(d.shownAlert()->textFields().empty());
    d.shownAlert()->textFields().front()->setText("  First Column  ");
    savePngs(d, "export-map-columns-header");
    ASSERT_TRUE(d.pressAlertButton("Enter"));
    EXPECT_EQ(map->fields()[0].columnHeader.value_or(""), "First Column");

    // Done starts the export at once (held at the gate while it is looked at).
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ExportRootViewController::setWorkerGateForTesting([gate] { gate.wait(); });
    ASSERT_TRUE(d.tap("Done"));
    ExportRootViewController::setWorkerGateForTesting({});
    EXPECT_TRUE(root->isProcessing());
    release.set_value();
    settle();
    settle();
    // The "Custom" style writes an .xls file, where "Gmail" writes a .csv.
    const std::string name = "contacts-Custom-" + CommonUtilObject::currentDate().substr(2) + ".xls";
    EXPECT_EQ(root->exportFilePath(), CommonUtilObject::temporaryFilePath() + name);
    ASSERT_TRUE(d.tap("Cancel"));
    pump();

    // The next Start opens Map Columns again, with the stored header.
    GlobalQueue::shared().waitIdle();
    ASSERT_TRUE(d.tap("Start"));
    settle();
    map = mapScreen();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->fields()[0].columnHeader.value_or(""), "First Column");
    // Only the header is remembered. The phone field was unchecked for the last export and is
    // checked again on reopening.
    EXPECT_TRUE(map->fields()[static_cast<size_t>(phones)].checked);
    ASSERT_TRUE(d.tap("Cancel"));
    pump();
}

// Map Columns opened right after a Done shows that Done's choice even while
// the mapping stores' queue is held up by another connection holding a file
// (here a custom label of Map Fields waits for its file): the stored headers
// are read behind the Done's write, never before it.
TEST_F(ExportRootTest, MapColumnsReopenedAfterDoneShowsTheNewChoice) {
    people(2);
    CustomLabelsDB::shared().getAllLabelsWithType(CustomLabelsDB::kPhone);  // the file exists
    auto* map = new MapColumnsViewController();
    ScreenDriver d = show(map);
    settle();
    ASSERT_TRUE(map->ready());
    ASSERT_FALSE(map->fields().empty());
    // Sets the first header through its alert and then calls Done directly. There is no Export tab
    // behind the screen here, so the test concerns only what Done stores.
    auto doneWithHeader = [&](const char* header) {
        map->editHeaderAt(0);
        pump();
        ASSERT_NE(d.shownAlert(), nullptr);
        ASSERT_FALSE(d.shownAlert()->textFields().empty());
        d.shownAlert()->textFields().front()->setText(header);
        ASSERT_TRUE(d.pressAlertButton("Enter"));
        map->doneAction();
    };
    // Stored and settled before the file is held, so a read that came too early would find this
    // older text and be caught.
    doneWithHeader("Earlier Choice");
    settle();
    MapColumnsViewController* again = nullptr;
    {
        // BEGIN IMMEDIATE takes SQLite's write lock at once, and the lock is held until the holder
        // goes at the end of this block.
        scratch::OtherConnectionLock holder(CustomLabelsDB::shared().dbPath(), "BEGIN IMMEDIATE;");
        ASSERT_TRUE(holder.ok()) << holder.error();
        // Posted before the next Done, so the label's blocked write stands in the queue ahead of
        // that Done's own write.
        MappingQueue::post([] { CustomLabelsDB::shared().addCustomLabel("Pager", CustomLabelsDB::kPhone); });
        doneWithHeader("Latest Choice");
        again = new MapColumnsViewController();
        d = show(again);
        // While the file is held the reopened screen may not show anything
        // stored before that Done.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!again->ready() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pump();
        }
        if (again->ready()) {
            EXPECT_EQ(again->fields()[0].columnHeader.value_or(""), "Latest Choice");
        }
    }
    // The holder is gone, so the queue can move on: the label is written, then the header, and
    // then the reopened screen gets its fields.
    settle();
    ASSERT_TRUE(again->ready());
    EXPECT_EQ(again->fields()[0].columnHeader.value_or(""), "Latest Choice");
    // The label that was held up has been stored after all, so waiting for the file delayed the
    // write and did not lose it.
    EXPECT_EQ(CustomLabelsDB::shared().getAllLabelsWithType(CustomLabelsDB::kPhone),
              std::vector<std::string>{"Pager"});
    savePngs(d, "export-map-columns-reopened");
}

}  // namespace
