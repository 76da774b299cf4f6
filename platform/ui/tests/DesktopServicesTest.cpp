// The small desktop services of the screens: opening addresses, the document
// picker, the contacts-access page with its notice, the review prompt, the
// idle-timer hint and desktop notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QStandardPaths>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/DesktopNotification.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/FileHandOver.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/ReviewPrompt.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/testing/CardDriver.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempFolder.h"

namespace {

// Folder given by the build through a macro; the savePng calls below write their pictures into it.
const std::string kDesktopPngs = std::string(TABULON_SCREENSHOT_DIR);

// For the two fixtures, which keep just the path and so must hand it to scratch::removeFolder in
// TearDown; the free-standing tests hold a scratch::Folder instead.
std::string makeTempFolder() {
    return scratch::makeFolder("tabulon-desktop-");
}

// Alternates the two queues, since handling a Qt event can put work on the main queue and that
// work can post Qt events again. Five rounds bound it, and it does not wait for other threads:
// work still running elsewhere needs GlobalQueue's waitIdle first.
void pumpQt() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        MainQueue::main().runUntilIdle();
    }
}

TEST(UrlOpener, OnlyWebMailAndPhoneAddressesAreHandedOver) {
    std::vector<std::string> opened;
    UrlOpener::setHandlerForTesting([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    struct Case {
        const char* address;
        bool opens;
    };
    for (const Case c : {Case{"https://example.com/privacy", true}, Case{"HTTP://example.com", true},
                         Case{"mailto:a@example.com", true}, Case{"tel:+15550100", true},
                         Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                         Case{"/usr/bin/xterm", false}, Case{"itms-apps://apps.example/app/id1", false},
                         Case{"http://", false}, Case{"", false}, Case{"ssh://host", false}}) {
        opened.clear();
        EXPECT_EQ(UrlOpener::openUrl(std::string(c.address)), c.opens) << c.address;
        // The result alone could hide a handler called for a refused address or called twice, so
        // the calls are counted too; the vector is emptied before each address.
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.address;
    }
    UrlOpener::setHandlerForTesting({});
}

TEST(DocumentPicker, TheFilterTakesTheFourKindsInAnyLetterCase) {
    // Just the last extension counts, so "book.xlsx.vcf" is taken while "archive.zip.bak" in the
    // next list is not. A bare "vcf" has no dot and therefore no extension.
    for (const char* name : {"a.xlsx", "B.XLSX", "c.Xls", "d.zip", "E.ZIP", "f.vcf", "g.VCF", "book.xlsx.vcf"})
        EXPECT_TRUE(DocumentPicker::hasImportableExtension(name)) << name;
    for (const char* name : {"list.csv", "x.xlsm", "vcf", "notes.txt", "archive.zip.bak", ""})
        EXPECT_FALSE(DocumentPicker::hasImportableExtension(name)) << name;
    // The dialog's own patterns agree.
    const QString filter = DocumentPicker::nameFilter();
    // Cuts the patterns out of the filter's parentheses: a filter such as "Files (*.a *.b)" loses
    // everything up to the bracket and its last character, then splits into "*.a" and "*.b". The
    // filter must therefore end with the closing bracket.
    const QStringList patterns =
        filter.mid(filter.indexOf('(') + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(patterns.size(), 4);
    // wildcardToRegularExpression gives an anchored expression, so the whole name must match. No
    // case-insensitive option is set here, so "B.XLSX" and "c.Xls" match only if the patterns
    // themselves spell out both letter cases.
    auto listed = [&](const QString& name) {
        for (const QString& p : patterns)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch())
                return true;
        return false;
    };
    for (const char* name : {"a.xlsx", "B.XLSX", "c.Xls", "E.ZIP", "g.VCF"}) EXPECT_TRUE(listed(name)) << name;
    for (const char* name : {"list.csv", "x.xlsm", "notes.txt"}) EXPECT_FALSE(listed(name)) << name;
}

TEST(DocumentPicker, TheDialogAnswersOnceWithThePathOrNothing) {
    const scratch::Folder made("tabulon-desktop-");
    const std::string& folder = made.path();
    ASSERT_FALSE(folder.empty());
    const std::string chosen = folder + "/Contacts.XLSX";
    std::ofstream(chosen) << "x";
    // Neighbours of other kinds, so that the folder the dialog lists holds more than the chosen
    // file.
    for (const char* other : {"/list.csv", "/card.vcf", "/Book.Xls", "/notes.txt"}) std::ofstream(folder + other) << "x";
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    // Keeping each answer in a list lets the test check both how often the picker answered and
    // whether it gave a path or nothing.
    std::vector<std::optional<std::string>> answers;
    DocumentPicker::pick(&parent, [&](const std::optional<std::string>& p) { answers.push_back(p); });
    auto* dialog = parent.findChild<QFileDialog*>("documentPicker");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The .csv files are listed too, under a filter of their own that says
    // where they are imported.
    EXPECT_EQ(dialog->nameFilters(), (QStringList{DocumentPicker::nameFilter(), DocumentPicker::csvNameFilter()}));
    const QString csv = DocumentPicker::csvNameFilter();
    // Searches for the last bracket, because the label before the pattern may contain brackets of
    // its own.
    const QString csvPattern = csv.mid(csv.lastIndexOf('(') + 1).chopped(1);
    for (const char* name : {"list.csv", "LIST.CSV", "List.Csv"})
        EXPECT_TRUE(QRegularExpression(QRegularExpression::wildcardToRegularExpression(csvPattern)).match(name).hasMatch())
            << name;
    EXPECT_TRUE(csv.contains("old version"));
    dialog->setDirectory(QString::fromStdString(folder));
    pumpQt();
    CardDriver::savePng(dialog, kDesktopPngs, "document_picker");
    // The person types the file's name and confirms.
    ASSERT_TRUE(CardDriver::type(dialog, "fileNameEdit", QString::fromStdString(chosen)));
    // QFileDialog declares accept() protected, while QDialog's is public; the call is virtual, so
    // the file dialog's own handling still runs.
    static_cast<QDialog*>(dialog)->accept();
    pumpQt();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], chosen);

    DocumentPicker::pick(&parent, [&](const std::optional<std::string>& p) { answers.push_back(p); });
    pumpQt();
    // Asks for the dialog now on screen; findChild would also match a hidden one of the same name
    // that the parent still owned.
    QDialog* second = CardDriver::shownDialog("documentPicker");
    ASSERT_NE(second, nullptr);
    second->reject();
    pumpQt();
    ASSERT_EQ(answers.size(), 2u);
    // Closing without a choice still answers exactly once, with an empty optional, so a caller can
    // tell cancelling from a picker that is still open.
    EXPECT_EQ(answers[1], std::nullopt);

    // A test's presenter answers in place of the dialog.
    DocumentPicker::setPresenterForTesting(
        [](QWidget*, DocumentPicker::Completion done) { done(std::string("/picked/file.vcf")); });
    // The presenter calls done before pick returns, which is why the answer is checked without
    // pumping events and the presenter can be removed straight away.
    DocumentPicker::pick(&parent, [&](const std::optional<std::string>& p) { answers.push_back(p); });
    DocumentPicker::setPresenterForTesting({});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "/picked/file.vcf");
}

// Reads in binary so that line ends such as CRLF compare byte for byte. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for the copy on the global queue, then delivers its answer.
void settleCopy() {
    // This must come before pumping: the finished copy hands its result to the main thread, and
    // pumping first could run before there was anything to deliver.
    GlobalQueue::shared().waitIdle();
    pumpQt();
}

TEST(FileHandOver, TheSaveDialogCopiesTheFileWhereThePersonChose) {
    const scratch::Folder made("tabulon-desktop-");
    const std::string exported = made.path() + "/Family-261214.xls";
    // Makes 70003 bytes with a distinct tail, so a copy that stopped after a 64 KiB block (65536
    // bytes) would lose the "end" and fail the comparison below.
    std::ofstream(exported, std::ios::binary) << std::string(70000, 'x') << "end";
    ASSERT_EQ(AppHome::makeFolders(made.path() + "/chosen", 0755), kPlatformOk);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    std::vector<FileHandOver::SaveResult> results;
    FileHandOver::saveAs(&parent, exported, [&](const FileHandOver::SaveResult& r) { results.push_back(r); });
    auto* dialog = parent.findChild<QFileDialog*>("fileHandOverSaveDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The suffix is taken from the exported file, so a name typed without one still ends in the
    // right extension.
    EXPECT_EQ(dialog->defaultSuffix(), "xls");
    // It opens in the person's documents folder (their home without one),
    // never the process's working folder, the name chosen there.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(folder).absolutePath());
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(dialog->selectedFiles().front(), QDir(folder).filePath("Family-261214.xls"));
    // Moves the dialog out of the person's real documents folder before anything is confirmed, so
    // the test writes only inside its own folder.
    dialog->setDirectory(QString::fromStdString(made.path() + "/chosen"));
    pumpQt();
    CardDriver::savePng(dialog, kDesktopPngs, "file_hand_over_save");
    // Differs from the suggested "Family-261214.xls", so finding the copy here shows that the
    // typed name was used.
    const std::string target = made.path() + "/chosen/Family.xls";
    ASSERT_TRUE(CardDriver::type(dialog, "fileNameEdit", QString::fromStdString(target)));
    static_cast<QDialog*>(dialog)->accept();
    settleCopy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, FileHandOver::Outcome::Saved);
    EXPECT_EQ(results[0].path, target);
    EXPECT_EQ(slurp(target), slurp(exported));

    FileHandOver::saveAs(&parent, exported, [&](const FileHandOver::SaveResult& r) { results.push_back(r); });
    pumpQt();
    QDialog* second = CardDriver::shownDialog("fileHandOverSaveDialog");
    ASSERT_NE(second, nullptr);
    second->reject();
    // Waits for the global queue as well, so a copy wrongly started by a cancelled dialog would
    // have time to add a second result.
    settleCopy();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].outcome, FileHandOver::Outcome::Cancelled);
}

TEST(FileHandOver, AFailedCopyKeepsTheOldFileAndSaysSo) {
    const scratch::Folder made("tabulon-desktop-");
    const std::string exported = made.path() + "/Family.vcf";
    std::ofstream(exported) << "BEGIN:VCARD\r\nEND:VCARD\r\n";
    const std::string old = made.path() + "/old.vcf";
    std::ofstream(old) << "old";
    // A folder whose name looks like a file's, used below as a destination that cannot be written
    // as a file.
    ASSERT_EQ(AppHome::makeFolders(made.path() + "/a folder.vcf", 0755), kPlatformOk);
    QWidget parent;
    std::optional<std::string> answer;
    std::string suggested;
    // Answers at once with whatever `answer` holds at that moment, so each case sets it before
    // calling saveAs. It refers to locals and has to be removed at the end.
    FileHandOver::setSavePresenterForTesting(
        [&](QWidget*, const std::string& name, std::function<void(const std::optional<std::string>&)> done) {
            suggested = name;
            done(answer);
        });
    struct Case {
        std::string from, to;
        FileHandOver::Outcome outcome;
    };
    // In order: the destination is a folder, its parent folder does not exist, the source does not
    // exist, and last a plain overwrite. The successful case must stay last, because it replaces
    // old.vcf and the earlier cases expect that file to still read "old".
    const Case cases[] = {
        {exported, made.path() + "/a folder.vcf", FileHandOver::Outcome::Failed},
        {exported, made.path() + "/gone/x.vcf", FileHandOver::Outcome::Failed},
        {made.path() + "/removed.vcf", old, FileHandOver::Outcome::Failed},
        {exported, old, FileHandOver::Outcome::Saved},
    };
    for (const Case& c : cases) {
        answer = c.to;
        std::vector<FileHandOver::SaveResult> results;
        FileHandOver::saveAs(&parent, c.from, [&](const FileHandOver::SaveResult& r) { results.push_back(r); });
        settleCopy();
        ASSERT_EQ(results.size(), 1u) << c.to;
        // The name offered comes from the source path alone, so even the missing "removed.vcf" is
        // suggested as such and the failure is found later, by the copy.
        EXPECT_EQ(suggested, util_file_name(c.from));
        EXPECT_EQ(results[0].outcome, c.outcome) << c.to;
        // Checked after each case, not just the third: a failed save must leave old.vcf whole, and
        // only the reported success may give it the exported bytes.
        EXPECT_EQ(slurp(old), c.outcome == FileHandOver::Outcome::Saved ? slurp(exported) : "old") << c.to;
    }
    // The parent gone before the copy ends: no answer reaches it.
    int late = 0;
    {
        // Destroyed at the end of this block, before the main thread has pumped any events. The
        // copy itself may finish, but its answer is still waiting then and must be dropped rather
        // than delivered.
        QWidget gone;
        answer = made.path() + "/late.vcf";
        FileHandOver::saveAs(&gone, exported, [&](const FileHandOver::SaveResult&) { ++late; });
    }
    settleCopy();
    EXPECT_EQ(late, 0);
    FileHandOver::setSavePresenterForTesting({});
}

TEST(FileHandOver, OpenWithHandsOnlyAnExistingFileToTheDesktop) {
    const scratch::Folder made("tabulon-desktop-");
    // The space and the '#' test the conversion to a URL: an unescaped '#' would begin a fragment,
    // and the path read back below would end at "My Book ".
    const std::string file = made.path() + "/My Book #1.xlsx";
    std::ofstream(file) << "x";
    std::vector<QUrl> opened;
    FileHandOver::setOpenHandlerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(FileHandOver::openWithDefaultApplication(file));
    // A missing file, a folder and an empty path. The handler would answer true, so these must be
    // refused before it is reached, as the single recorded URL confirms.
    for (const std::string& refused : {made.path() + "/missing.xls", made.path(), std::string()})
        EXPECT_FALSE(FileHandOver::openWithDefaultApplication(refused)) << refused;
    FileHandOver::setOpenHandlerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), file);
}

// Gives each test its own contact store and user defaults in a temporary folder. ContactsAccess
// reaches both through process-wide shared objects, so SetUp swaps them in and TearDown puts the
// usual defaults back.
class ContactsAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = makeTempFolder();
        // A decision is kept in the defaults as well as in the store, so they too must move to the
        // temporary folder; otherwise an earlier decision could answer in place of the alert.
        ASSERT_EQ(UserDefaults::resetStandard(AppHome(folder_)), 0);
        ASSERT_EQ(DevContactStore::open(folder_ + "/" + DevContactStore::kFileName, store_),
                  kDevContactsOk);
        DevContactStore::setSharedForTesting(store_);
    }
    // The order matters: decisions still under way write to the store and the defaults, so they
    // are settled before the store is let go, the defaults are switched back and the folder is
    // deleted.
    void TearDown() override {
        settle();
        DevContactStore::setSharedForTesting(nullptr);
        store_.reset();
        EXPECT_EQ(UserDefaults::resetStandard(AppHome::current()), kPlatformOk);
        scratch::removeFolder(folder_);
    }
    // Lets every decision taken reach the store and the defaults' file.
    static void settle() {
        // A decision can pass between the global queue and the main queue more than once, so one
        // wait may not be enough. The loop ends as soon as nothing is pending, and the limit of
        // 1000 rounds turns a decision that never settles into a failed test rather than a hang.
        for (int round = 0; round < 1000 && !ContactsAccess::settled(); ++round) {
            GlobalQueue::shared().waitIdle();
            pumpQt();
        }
        EXPECT_TRUE(ContactsAccess::settled());
    }
    std::string folder_;
    std::shared_ptr<DevContactStore> store_;
};

TEST_F(ContactsAccessTest, TheStateFollowsTheStoreAndTheSettingsPageChangesIt) {
    std::vector<int64_t> heard;
    auto observation = NotificationCenter::defaultCenter().observe(
        DevContactStore::kAuthorizationDidChangeNotification, nullptr,
        [&](const Notification& n) { heard.push_back(n.integerValue(DevContactStore::kStatusKey)); });
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::NotDetermined);
    EXPECT_FALSE(ContactsAccess::isDenied());
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    EXPECT_TRUE(ContactsAccess::isDenied());
    QWidget parent;
    parent.show();
    // Starts as true so that the false checked below proves the callback ran, and ran before
    // requestAccess returned.
    bool granted = true;
    ContactsAccess::requestAccess(&parent, [&](bool g) { granted = g; });
    EXPECT_FALSE(granted) << "a decision stands until the person changes it";
    EXPECT_EQ(AlertController::shownIn(&parent), nullptr);

    QDialog* page = ContactsAccess::showSettings(&parent);
    ASSERT_NE(page, nullptr);
    auto* allow = page->findChild<QCheckBox*>("allowContacts");
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isChecked());
    allow->click();
    pumpQt();
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    CardDriver::savePng(page, kDesktopPngs, "contacts_access_settings");
    allow->click();
    pumpQt();
    EXPECT_TRUE(ContactsAccess::isDenied());
    settle();
    // Raw status values in the order announced: 2 when the test sets Denied, 3 when the first
    // click allows, 2 when the second click denies again. The status changes at once but the store
    // follows later, hence the settle before this check.
    EXPECT_EQ(heard, (std::vector<int64_t>{2, 3, 2}));
    page->reject();
}

// The first request asks in an alert; the answer is kept in the store and
// the user defaults, so a store made anew takes it, and nobody is asked twice.
TEST_F(ContactsAccessTest, TheFirstRequestAsksAndTheAnswerIsKept) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        // Both traces of the previous round must go, the store's status and the kept decision;
        // with either left, the second round would be answered without an alert.
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
        ASSERT_EQ(UserDefaults::standard().removeObject(ContactsAccess::kDecisionKey), kPlatformOk);
        QWidget parent;
        parent.resize(400, 600);
        parent.show();
        std::vector<bool> answers;
        ContactsAccess::requestAccess(&parent, [&](bool g) { answers.push_back(g); });
        AlertController* alert = AlertController::shownIn(&parent);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), ContactsAccess::kRequestTitle);
        // The position of the actions is relied on here and in the tests below: pressAction(0)
        // refuses and pressAction(1) allows.
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0].title, ContactsAccess::kDontAllow);
        EXPECT_EQ(alert->actions()[1].title, ContactsAccess::kAllow);
        EXPECT_TRUE(answers.empty()) << "nothing is decided before the person answers";
        EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::NotDetermined);
        if (allow) CardDriver::savePng(&parent, kDesktopPngs, "contacts_access_request");
        ASSERT_TRUE(alert->pressAction(allow ? 1 : 0));
        const auto decided = allow ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied;
        // ContactsAccess reports the decision straight after the press, before the store has been
        // written; the store's own status is checked after settling.
        EXPECT_EQ(ContactsAccess::status(), decided);
        // The asker hears the answer once the store took it.
        settle();
        EXPECT_EQ(answers, std::vector<bool>{allow});
        EXPECT_EQ(store_->authorizationStatus(), decided);

        // Asked again: answered at once, no alert.
        EXPECT_FALSE(ContactsAccess::askFirst(&parent, [] { ADD_FAILURE() << "asked twice"; }));
        ContactsAccess::requestAccess(&parent, [&](bool g) { answers.push_back(g); });
        // The second answer is already here without pumping, so a decided request calls back
        // within the call itself.
        EXPECT_EQ(answers, (std::vector<bool>{allow, allow}));
        EXPECT_EQ(AlertController::shownIn(&parent), nullptr);

        // A store whose file was made anew takes the kept decision.
        std::shared_ptr<DevContactStore> fresh;
        // The name ends in 1 or 0 for the two rounds, so the second round opens a new file instead
        // of the one that already took the first decision.
        ASSERT_EQ(DevContactStore::open(folder_ + "/fresh-" + std::to_string(allow) + ".db", fresh),
                  kDevContactsOk);
        DevContactStore::setSharedForTesting(fresh);
        EXPECT_EQ(ContactsAccess::status(), decided);
        settle();
        EXPECT_EQ(fresh->authorizationStatus(), decided);
        // Puts the fixture's store back before the next round, which resets the status of store_
        // and expects ContactsAccess to see it.
        DevContactStore::setSharedForTesting(store_);
    }
}

// A request made below the screens (the old version's engine, on any thread)
// asks the person in the same alert, once, instead of being granted silently;
// a decision kept from before stands at once.
TEST_F(ContactsAccessTest, ARequestBelowTheScreensAsksThePersonOnce) {
    // The prompt is process-wide, so it is taken out again at the end of this test.
    ContactsAccess::installPrompt();
    QWidget window;
    window.resize(400, 600);
    window.show();
    // Requests made on the store name no widget to show the alert in; this window is the one shown
    // and active, and the alert is expected in it.
    window.activateWindow();
    std::vector<bool> answers;
    std::thread worker([&] {
        store_->requestAccess([&](bool granted, const DevContactError&) { answers.push_back(granted); });
    });
    // Joined before the vector is touched again, as the callback adds to it without a lock. Each
    // request is answered false right away instead of waiting for the person.
    worker.join();
    store_->requestAccess([&](bool granted, const DevContactError&) { answers.push_back(granted); });
    EXPECT_EQ(answers, (std::vector<bool>{false, false})) << "nothing granted before the person answers";
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::NotDetermined);
    // The alert appears only once the main thread handles its events, since the first request came
    // from a thread that must not touch widgets.
    pumpQt();
    int shown = 0;
    // Counts the visible alerts by object name, because shownIn returns a single alert and would
    // not reveal a second one.
    for (const AlertController* a : window.findChildren<AlertController*>(ContactsAccess::kRequestObjectName))
        shown += a->isVisible();
    EXPECT_EQ(shown, 1) << "one question for both requests";
    AlertController* alert = AlertController::shownIn(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), ContactsAccess::kRequestTitle);
    EXPECT_TRUE(alert->message().contains("this computer's address book"));
    EXPECT_FALSE(alert->message().contains("iPhone"));
    CardDriver::savePng(&window, kDesktopPngs, "contacts_access_request_from_below");
    ASSERT_TRUE(alert->pressAction(1));
    pumpQt();
    settle();
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::Authorized);
    store_->requestAccess([&](bool granted, const DevContactError&) { answers.push_back(granted); });
    EXPECT_TRUE(answers.back());

    // A store made anew takes the kept decision for the very request.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
    // The store is back to undecided but the defaults still hold the decision, so the request is
    // granted from there and no alert follows.
    store_->requestAccess([&](bool granted, const DevContactError&) { answers.push_back(granted); });
    EXPECT_TRUE(answers.back());
    pumpQt();
    EXPECT_EQ(AlertController::shownIn(&window), nullptr);
    DevContactStore::setAccessPrompt({});
}

// The parent goes before the answer: the answer is kept, nobody is called.
TEST_F(ContactsAccessTest, AnAskerThatWentIsNotCalled) {
    QWidget window;
    window.show();
    auto* screen = new QWidget(&window);
    bool called = false;
    ContactsAccess::requestAccess(screen, [&](bool) { called = true; });
    // The alert is found in the window rather than in the asking widget, so it outlives the
    // deletion of that widget and can still be answered.
    AlertController* alert = AlertController::shownIn(&window);
    ASSERT_NE(alert, nullptr);
    delete screen;
    ASSERT_TRUE(alert->pressAction(1));
    pumpQt();
    EXPECT_FALSE(called);
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
}

// The request's answer and the settings page's changes hold at once, and
// reach the store and the defaults' file off the main thread, in the order
// taken: the main thread writes neither. A file that cannot take the
// decision says so over the page that took it.
TEST_F(ContactsAccessTest, DecisionsAreKeptOffTheMainThreadAndAFailureIsSaid) {
    QWidget parent;
    parent.resize(400, 600);
    parent.show();
    // Counts the writes made by this thread from here on; it starts after SetUp, whose own writes
    // on the main thread are not the subject.
    ThreadCallWatch::watch(std::this_thread::get_id());
    ContactsAccess::requestAccess(&parent, {});
    AlertController* alert = AlertController::shownIn(&parent);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->pressAction(1));
    // Checked without settling: the decision must be visible in memory at once even though nothing
    // has been awaited.
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    EXPECT_EQ(UserDefaults::standard().stringForKey(ContactsAccess::kDecisionKey), "Allowed");
    QDialog* page = ContactsAccess::showSettings(&parent);
    auto* allow = page->findChild<QCheckBox*>("allowContacts");
    ASSERT_NE(allow, nullptr);
    // Three clicks in all, from allowed to denied, allowed and denied again. The last two are not
    // awaited in between, so the store ends as Denied only if the writes are carried out in the
    // order taken.
    allow->click();
    EXPECT_TRUE(ContactsAccess::isDenied());
    allow->click();
    allow->click();
    EXPECT_TRUE(ContactsAccess::isDenied());
    settle();
    EXPECT_EQ(ThreadCallWatch::writes(), 0);
    EXPECT_EQ(ThreadCallWatch::defaultsWrites(), 0);
    ThreadCallWatch::stop();
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::Denied);
    // Opens a second object on the same path to read what reached the file, as the shared object
    // would answer from the values it holds in memory.
    EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath()).stringForKey(ContactsAccess::kDecisionKey), "Denied");
    EXPECT_EQ(AlertController::shownIn(page), nullptr);

    // The defaults' file now lies under a file, where nothing can be written.
    const std::string path = UserDefaults::standard().filePath();
    // The existing defaults file stands where a folder would be needed, so the path cannot be
    // opened; the shared defaults stay pointed at it, and the next decision fails to be written.
    EXPECT_NE(UserDefaults::standard().open(path + "/defaults.json"), kPlatformOk);
    allow->click();
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    settle();
    // The failure is reported on the settings page where the click was made, and only after the
    // write was tried, hence the settle before looking.
    AlertController* said = AlertController::shownIn(page);
    ASSERT_NE(said, nullptr);
    EXPECT_FALSE(said->message().isEmpty());
    CardDriver::savePng(page, kDesktopPngs, "contacts_access_not_kept");
    ASSERT_TRUE(said->pressAction(0));
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::Authorized) << "it holds for this run";
    // Points the shared defaults back at the real file, so that TearDown does not start from the
    // unusable path.
    EXPECT_EQ(UserDefaults::standard().open(path), kPlatformOk);
    page->reject();
}

// Starts with empty defaults, so no review link is set, and records the addresses that would be
// opened. The handler refers to the fixture and is therefore removed in TearDown.
class ReviewPromptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = makeTempFolder();
        ASSERT_EQ(UserDefaults::resetStandard(AppHome(folder_)), 0);
        UrlOpener::setHandlerForTesting([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
    }
    void TearDown() override {
        UrlOpener::setHandlerForTesting({});
        EXPECT_EQ(UserDefaults::resetStandard(AppHome::current()), kPlatformOk);
        scratch::removeFolder(folder_);
    }
    std::string folder_;
    std::vector<std::string> opened_;
};

TEST_F(ReviewPromptTest, WithoutAStoreLinkNothingShowsOrOpens) {
    QWidget parent;
    EXPECT_EQ(ReviewPrompt::requestReview(&parent), nullptr);
    EXPECT_FALSE(ReviewPrompt::writeReview());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(ReviewPromptTest, ThePromptOpensTheStoreLinkOfTheSetting) {
    const std::string link = "https://store.example.com/tabulon/review";
    ASSERT_EQ(UserDefaults::standard().setString(ReviewPrompt::kReviewPageUrlKey, link), kPlatformOk);
    QWidget parent;
    parent.show();
    QDialog* prompt = ReviewPrompt::requestReview(&parent);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    // While the first prompt is open a further request returns null, so callers must expect null
    // even when a link is set.
    EXPECT_EQ(ReviewPrompt::requestReview(&parent), nullptr) << "one prompt at a time";
    CardDriver::savePng(prompt, kDesktopPngs, "review_prompt");
    ASSERT_TRUE(CardDriver::tapIn(prompt, ReviewPrompt::kWriteReview));
    pumpQt();
    EXPECT_EQ(opened_, std::vector<std::string>{link});
    // "Not Now" opens nothing.
    prompt = ReviewPrompt::requestReview(&parent);
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(CardDriver::tapIn(prompt, ReviewPrompt::kNotNow));
    pumpQt();
    // Still one address, the one from the first prompt: this prompt closed without adding to the
    // list.
    EXPECT_EQ(opened_.size(), 1u);
    // A link of a refused scheme is not opened.
    ASSERT_EQ(UserDefaults::standard().setString(ReviewPrompt::kReviewPageUrlKey, "file:///etc/passwd"), kPlatformOk);
    // The handler would have answered true, so the false shows that the stored link goes through
    // the same scheme check as other addresses.
    EXPECT_FALSE(ReviewPrompt::writeReview());
}

// A notification's text is its body whatever it begins with: the arguments
// handed to notify-send (recorded by a stand-in found first on PATH), given
// to the real notify-send with no session bus, never make it print its help
// or version or refuse an option, so it gets as far as the bus.
TEST(DesktopNotification, ATextBeginningWithADashIsTheBodyNotAnOption) {
    REQUIRE_INDEPENDENT(QFileInfo::exists("/usr/bin/notify-send"), "notify-send");
    scratch::Folder folder("tabulon_notify_");
    const std::string stand = folder.path() + "/notify-send";
    // Writes one argument per line to a temporary name and then renames it, so the waiting loop
    // below never finds a half-written ".args" file.
    std::ofstream(stand) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                            "mv \"$0.tmp\" \"$0.args\"\n";
    ASSERT_EQ(chmod(stand.c_str(), 0755), 0);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old PATH rather than in its place, because the script still needs to
    // find mv.
    qputenv("PATH", QByteArray::fromStdString(folder.path()) + ":" + path);
    for (const char* body : {"-u critical", "--help", "--version", "-", "Back up your contacts"}) {
        SCOPED_TRACE(body);
        DesktopNotification::show("Tabulon", body);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // show does not report when the program has run, so the recording is polled for up to 20
        // seconds. If it never appears, the file cannot be read, `args` stays empty and the
        // assertion below fails.
        while (!QFileInfo::exists(QString::fromStdString(stand + ".args")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream recorded(stand + ".args");
        std::vector<std::string> args;
        for (std::string line; std::getline(recorded, line);) args.push_back(line);
        // Removed before the next text, or the loop would find this recording at once and compare
        // the wrong body.
        std::remove((stand + ".args").c_str());
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.back(), body);
        std::string command = "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/notify-send";
        // Quoted one by one, since they are joined into a single shell line: "-u critical" must
        // arrive as one argument, not as an option and its value.
        for (const std::string& a : args) command += " " + shell::quoted(a);
        const shell::Run real = shell::run(command);
        // Words found in a help text, a version line or a complaint about an option; an error
        // about the missing bus is expected and is not checked for.
        for (const char* refused : {"Usage", "argument", "option", "notify-send"})
            EXPECT_EQ(real.output.find(refused), std::string::npos) << real.output;
    }
    qputenv("PATH", path);
}

// The hint is process-wide, so the test ends with it switched off.
TEST(IdleTimer, TheHintIsRecorded) {
    IdleTimer::setIdleTimerDisabled(true);
    EXPECT_TRUE(IdleTimer::isIdleTimerDisabled());
    IdleTimer::setIdleTimerDisabled(false);
    EXPECT_FALSE(IdleTimer::isIdleTimerDisabled());
}

}  // namespace
