// The old version's import road through the driver: the File Sharing list,
// reading, the preview with its count and search, the import run into a
// seeded device store for each layout, the row range, the erase prompts and
// the check pass, each duplicate option, Stop, failures (a refused save, a
// full disk during the backup) and the backup file read back by xlrd and unzip.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ImportArchive.h"
#include "oldversion/ui/InputPasswordAlertView.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/export/ExportArchive.h"
#include "oldversion/ui/export/ExportWorker.h"
#include "oldversion/ui/import/ImportFileReader.h"
#include "oldversion/ui/import/ImportLocal2ViewController.h"
#include "oldversion/ui/import/ImportRunWorker.h"
#include "oldversion/ui/import/MapFieldsViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "tests/support/FormPost.h"
#include "tests/support/OtherConnectionLock.h"
#include "tests/support/TempFolder.h"
#include "oldversion/ui/import/SelectFileFromTempViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/tests/HeldBookService.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/native/util.h"
#include "platform/ui/TableView.h"

namespace {

struct ExportRecordedNothing : ExportProgress {
    void updateCurrentExportContact(const std::string&) override {}
    void updateExportFileProgress(const std::string&) override {}
};

class ImportRoadTest : public OldImportTest {
  protected:
    void SetUp() override {
        OldImportTest::SetUp();
        params_->setAParam("Import_DuplicatesMergeOption", "merge");
        params_->setAParam("Import_DuplicatesComparison", "fullName");
    }
    void TearDown() override {
        // A reading still waiting for a password (a test that stopped early)
        // ends, so that the background queue can go idle.
        if (window_)
            for (QWidget* w : window_->findChildren<QWidget*>())
                if (auto* screen = dynamic_cast<SelectFileFromViewController*>(w))
                    if (std::shared_ptr<ZipPasswordExchange> exchange = screen->passwordExchange()) exchange->giveUp();
        ImportFileReader::setCopiedHookForTesting({});
        ImportLocal2ViewController::setWorkerGateForTesting({});
        PreviewImportContactsViewController::setPublishGateForTesting({});
        ExportArchive::setWriteLimitForTesting(-1);
        gPendingSharedFileName.clear();
        OldImportTest::TearDown();
    }
    // The password prompt saying `message`: the reading counts its question
    // before it posts the prompt, so the main queue runs until the prompt
    // shows (the background queue is busy meanwhile: the reading waits).
    InputPasswordAlertView* promptSaying(ScreenDriver& d, const char* message) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            d.pump();
            InputPasswordAlertView* prompt = InputPasswordAlertView::shownIn(window_.get());
            if (prompt && prompt->message() == QString::fromUtf8(message)) return prompt;
            if (std::chrono::steady_clock::now() > until) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Runs the background queue and the main queue until both are quiet.
    void settleAll() {
        for (int i = 0; i < 6; ++i) settle();
    }
    void seed(const std::vector<std::pair<std::string, std::string>>& names) {
        DevSaveRequest request;
        for (const auto& [given, family] : names) {
            DevContact c;
            c.givenName = given;
            c.familyName = family;
            request.addContact(c, std::string());
        }
        ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    // The named file of the documents folder, read as the import screen reads it.
    ImportReadOutcome readFile(const std::string& name) {
        ImportReadRequest readRequest{docs_, name, std::string()};
        OldJobState job;
        ZipPasswordExchange passwords;
        return ImportFileReader::read(readRequest, job, passwords, [](const std::string&) {}, [] {});
    }
    // A run over every row of the file as read.
    static ImportRunRequest runOf(const ImportReadOutcome& read) {
        ImportRunRequest request;
        request.dataFilePath = read.dataFilePath;
        request.importedRootPath = read.importedRootPath;
        request.unzipRootPath = read.unzipRootPath;
        request.workFolder = read.workFolder;
        request.fileFormat = read.fileFormat;
        request.importedRowNum = read.importedRowNum;
        request.toRow = read.importedRowNum;
        return request;
    }
    // The phone's contacts as "Given Family", sorted.
    std::vector<std::string> names() {
        ContactsUtilObject engine;
        std::vector<std::string> out;
        for (const DevContact& c : engine.peoples) out.push_back(c.givenName + " " + c.familyName);
        std::sort(out.begin(), out.end());
        return out;
    }
    template <typename T>
    T* find() {
        return findScreen<T>();
    }
    // The list, the file chosen, Continue, while the file is read.
    SelectFromFileSharingViewController* chooseAndContinue(ScreenDriver& d, const std::string& file) {
        auto* list = new SelectFromFileSharingViewController();
        d = show(list);
        settleAll();
        if (!d.tapRow(QString::fromStdString(file))) {
            ADD_FAILURE() << "no row " << file;
            return list;
        }
        EXPECT_EQ(list->getImportedFileName(), file);
        EXPECT_TRUE(d.tap("Continue"));
        return list;
    }
    // The same, once read: the preview (or Map Fields) presented.
    SelectFromFileSharingViewController* pick(ScreenDriver& d, const std::string& file) {
        SelectFromFileSharingViewController* list = chooseAndContinue(d, file);
        settleAll();
        return list;
    }
    // "locked.zip" in File Sharing: one contact (Al Bee) in a CSV file,
    // encrypted with the password.
    void writeLockedArchive(const std::string& password) {
        importfixture::writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,Al,Bee\n");
        ExportArchive archive(docs_ + "locked.zip", password);
        ASSERT_EQ(archive.write({{"contacts.csv", docs_ + "plain.csv"}}, 1, [](size_t, size_t) { return true; }),
                  ExportArchive::kOk);
        std::remove((docs_ + "plain.csv").c_str());
    }
    // The list, the file chosen, Continue: the preview, loaded (null when none shows).
    PreviewImportContactsViewController* loadedPreview(ScreenDriver& d, const std::string& file) {
        pick(d, file);
        auto* preview = find<PreviewImportContactsViewController>();
        EXPECT_NE(preview, nullptr);
        if (preview) {
            EXPECT_TRUE(preview->loadFinished());
        }
        return preview;
    }
    // Types the text into the preview's search bar and waits for the hits to
    // show; false when there is no search bar.
    bool searchPreview(ScreenDriver& d, PreviewImportContactsViewController* preview, const QString& text) {
        if (!d.typeIntoSearchField(text) || !preview->searchIndex()) return false;
        preview->searchIndex()->waitForSearch();
        settleAll();
        return true;
    }
    // From the loaded preview to the run screen, by its Import or, with
    // `byKeys`, by Ctrl+Return.
    ImportLocal2ViewController* toRun(ScreenDriver& d, bool byKeys = false) {
        auto* preview = find<PreviewImportContactsViewController>();
        if (!preview) return nullptr;
        EXPECT_TRUE(preview->loadFinished());
        if (byKeys)
            d.pressKey(Qt::Key_Return, Qt::ControlModifier);
        else
            preview->importAction();
        settleAll();
        return find<ImportLocal2ViewController>();
    }
    void runImport(ScreenDriver& d, ImportLocal2ViewController* run) {
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
        settleAll();
    }
    // The index file of the preview: in its own working folder ("" when none).
    static std::string previewIndexFile() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(CommonUtilObject::temporaryFilePath(), ec))
            if (e.path().filename().string().rfind("preview-", 0) == 0)
                return e.path().string() + "/qxindex2_" + PreviewImportContactsViewController::kIndexName + ".sqlite";
        return {};
    }
    QString label(QWidget* screen, const char* name) {
        QLabel* l = screen->findChild<QLabel*>(name);
        return l ? l->text() : QString("<none>");
    }
};

TEST_F(ImportRoadTest, EachLayoutFromTheListIntoTheDeviceStore) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    struct Case {
        const char* file;
        int rows;
        const char* someone;  // "Given Family" of one imported contact
    };
    const Case cases[] = {
        {"own.xlsx", 7, "Ann3 Smith3"}, {"own.xls", 5, "Bob2 Jones"},  {"outlook.xls", 3, "Olga1 Ivanova"},
        {"gmail.csv", 6, "Gil4 Moreau"}, {"outlook.csv", 4, "Otto2 Berg"}, {"cards.vcf", 4, "Jo3 Doe3"},
    };
    bool pictured = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DevContactStore::setSharedForTesting(nullptr);
        std::shared_ptr<DevContactStore> fresh;
        ASSERT_EQ(DevContactStore::open(home() + "/Library/store-" + c.file, fresh), kDevContactsOk);
        fresh->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(fresh);
        store_ = fresh;
        seed({{"Kept", "Before"}});
        ScreenDriver d(nullptr, nullptr, "");
        SelectFromFileSharingViewController* list = pick(d, c.file);
        ASSERT_EQ(list->readOutcome().importedRowNum, c.rows);
        auto* preview = find<PreviewImportContactsViewController>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->entryCount(), c.rows);
        EXPECT_TRUE(d.showsText(QString("%1 contacts").arg(c.rows)));
        if (!pictured) savePngs(d, "import-preview");
        ImportLocal2ViewController* run = toRun(d);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(label(run, "fileSizeLabel"), QString("%1 rows").arg(c.rows));
        if (!pictured) savePngs(d, "import-run-form");
        runImport(d, run);
        EXPECT_TRUE(run->finished());
        EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
        EXPECT_EQ(run->outcome().rowsImported, c.rows);
        const QString success = label(run, "successMessageLabel");
        EXPECT_TRUE(success.startsWith(QString("%1 was imported successfully.").arg(c.file))) << success.toStdString();
        EXPECT_TRUE(success.endsWith(QString("has %1 contacts.").arg(c.rows + 1))) << success.toStdString();
        if (!pictured) savePngs(d, "import-run-done");
        pictured = true;
        const std::vector<std::string> now = names();
        EXPECT_EQ(now.size(), static_cast<size_t>(c.rows + 1));
        EXPECT_TRUE(std::count(now.begin(), now.end(), "Kept Before"));
        EXPECT_TRUE(std::count(now.begin(), now.end(), c.someone));
        // "Done" posts "ImportDone" and returns to the list.
        ASSERT_TRUE(d.tap("Done"));
        settleAll();
        EXPECT_EQ(find<ImportLocal2ViewController>(), nullptr);
        window_.reset();
        settle();
    }
}

TEST_F(ImportRoadTest, ARangeImportsExactlyTheRowsAskedFor) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"own.xlsx", "3", "5", {"Ann3 Smith3", "Ann4 Smith4", "Ann5 Smith5"}},
        {"gmail.csv", "2", "3", {"Gil2 Moreau", "Gil3 Moreau"}},
        {"cards.vcf", "4", "4", {"Jo4 Doe4"}},
        {"outlook.csv", "x", "-2", {"Otto1 Berg"}},                 // not a number, negative
        {"own.xls", "99", "99999999999999", {"Bob5 Jones"}},          // past the end, huge
        {"outlook.xls", "-5", "2", {"Olga1 Ivanova", "Olga2 Ivanova"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        {
            ContactsUtilObject engine;
            ASSERT_EQ(engine.removeAllContacts(), 0);
        }
        ScreenDriver d(nullptr, nullptr, "");
        pick(d, c.file);
        ImportLocal2ViewController* run = toRun(d);
        ASSERT_NE(run, nullptr);
        run->fromField()->setText(c.from);
        run->toField()->setText(c.to);
        runImport(d, run);
        EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        window_.reset();
        settle();
    }
}

TEST_F(ImportRoadTest, ErasePromptsAndTheCheckPass) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Old", "One"}, {"Old", "Two"}});
    params_->setAParam("Import_EraseContacts", "Yes");
    params_->setAParam("Import_ERaseGroups", "Yes");
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "own.xls");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    // Only the contacts question is asked when both settings are on.
    EXPECT_EQ(d.alertMessage(), "Do you really want to delete all contacts before importing ?");
    savePngs(d, "import-erase-question");
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    settleAll();
    EXPECT_TRUE(run->outcome().errorMessage.empty());
    EXPECT_EQ(names().size(), 5u);
    window_.reset();
    settle();

    // "No" imports without erasing.
    pick(d, "own.xls");
    run = toRun(d);
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    ASSERT_TRUE(d.pressAlertButton("No"));
    settleAll();
    EXPECT_EQ(names().size(), 5u);  // the same five merged into themselves
    window_.reset();
    settle();
}

// An erase the phone refuses ends the run with its message before anything
// is written: contacts imported beside those that stayed would double them.
TEST_F(ImportRoadTest, ARefusedEraseEndsTheRunBeforeAnyWrite) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Kept", "Before"}});
    struct Case {
        const char* setting;
        const char* message;
    };
    const Case cases[] = {
        {"Import_EraseContacts", "The phone's contacts could not be deleted. Nothing was imported."},
        {"Import_ERaseGroups", "The phone's groups could not be deleted. Nothing was imported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        params_->setAParam(c.setting, "Yes");
        ScreenDriver d(nullptr, nullptr, "");
        pick(d, "own.xls");
        ImportLocal2ViewController* run = toRun(d);
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
        DevContactError refused;
        refused.code = kDevContactsErrStorage;
        refused.text = "refused";
        store_->failNextSaveForTesting(refused);
        ASSERT_TRUE(d.pressAlertButton("Yes"));
        settleAll();
        EXPECT_EQ(run->outcome().errorMessage, c.message);
        EXPECT_EQ(run->findChild<QLabel*>("successImageView")->property("imageName").toString(), "icon_fail.png");
        savePngs(d, std::string("import-erase-refused-") + c.setting);
        EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
        params_->setAParam(c.setting, "No");
        window_.reset();
        settle();
    }
}

// A step of the run's writes that did not run to its end (the writer
// dropped it unrun, or it ended by a throw, which the writer only logs) ends
// the run with that step's failure: never success, and nothing written past it.
TEST_F(ImportRoadTest, AStepOfWritesThatDidNotEndFailsTheRun) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Kept", "Before"}});
    const ImportReadOutcome read = readFile("cards.vcf");
    ASSERT_EQ(read.kind, ImportReadOutcome::kRead) << read.message;
    // A progress that throws as the erase begins, as a failing step would.
    struct ThrowingProgress : ImportRunProgress {
        void updateImportFileProgress(const std::string& text) override {
            if (text.rfind("Removing", 0) == 0) throw std::runtime_error("no memory");
        }
        void updateExportFileProgress(const std::string&) override {}
        void updateCurrentExportContact(const std::string&) override {}
    };
    // The steps: 0 the erase, 1 the rows (fewer than a step's), 2 the last memberships.
    struct Case {
        const char* name;
        bool erase;
        int dropped;  // -1: none dropped; the erase's progress throws
        const char* message;
        int32_t rows;
        size_t names;
    };
    const Case cases[] = {
        {"erase dropped", true, 0, "The phone's contacts could not be deleted. Nothing was imported.", 0, 1},
        {"erase thrown", true, -1, "The phone's contacts could not be deleted. Nothing was imported.", 0, 1},
        {"rows dropped", false, 1, "The contact of row 1 could not be saved to the phone. The import stopped.", 0, 1},
        {"memberships dropped", false, 2, ImportRunWorker::kGroupsFailed, read.importedRowNum,
         1 + static_cast<size_t>(read.importedRowNum)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ContactsUtilObject().removeAllContacts(), 0);
        seed({{"Kept", "Before"}});
        ImportRunRequest request = runOf(read);
        request.deleteAllContacts = c.erase;
        request.mergeOption = "new";
        int step = 0;
        // As the book service's writer runs a step: a throw is caught there.
        request.inTurn = [&step, &c](const std::function<void()>& run) {
            if (step++ == c.dropped) return;
            try {
                run();
            } catch (const std::exception&) {
            }
        };
        ImportRunControl control;
        ThrowingProgress progress;
        const ImportRunOutcome out = ImportRunWorker::run(request, control, progress);
        EXPECT_FALSE(out.processing);
        EXPECT_EQ(out.errorMessage, c.message);
        EXPECT_EQ(out.rowsImported, c.rows);
        EXPECT_EQ(names().size(), c.names);
    }
}

// Other writes run between two steps of an import: Ann1, a duplicate in the
// file, is saved with the number 999 by another writer after the import read
// the phone's contacts and before the step that merges her. The merge builds
// on her as she is then: 999 stays beside the file's number.
TEST_F(ImportRoadTest, ADuplicateEditedBetweenTwoStepsKeepsTheEdit) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Ann1", "Smith1"}});
    std::string ann;
    {
        ContactsUtilObject engine;
        ASSERT_EQ(engine.peoples.size(), 1u);
        ann = engine.peoples[0].identifier;
    }
    const ImportReadOutcome read = readFile("own.xlsx");
    ASSERT_EQ(read.kind, ImportReadOutcome::kRead) << read.message;
    ImportRunRequest request = runOf(read);
    request.mergeOption = "merge";
    // The steps: 0 the erase (nothing to erase), 1 the rows, 2 the last memberships.
    int step = 0;
    request.inTurn = [&](const std::function<void()>& run) {
        if (step++ == 1) {
            DevContact card;
            ASSERT_EQ(store_->fetchContact(ann, kDevKeysAll, card), 1);
            card.phoneNumbers = {{kDevLabelPhoneNumberMobile, "999"}};
            DevSaveRequest save;
            save.updateContact(card);
            ASSERT_EQ(store_->executeSaveRequest(save), kDevContactsOk);
        }
        run();
    };
    ImportRunControl control;
    struct Quiet : ImportRunProgress {
        void updateImportFileProgress(const std::string&) override {}
        void updateExportFileProgress(const std::string&) override {}
        void updateCurrentExportContact(const std::string&) override {}
    } progress;
    const ImportRunOutcome out = ImportRunWorker::run(request, control, progress);
    EXPECT_TRUE(out.errorMessage.empty()) << out.errorMessage;
    EXPECT_EQ(step, 3);
    DevContact after;
    ASSERT_EQ(store_->fetchContact(ann, kDevKeysAll, after), 1);
    std::vector<std::string> phones;
    for (const auto& p : after.phoneNumbers) phones.push_back(p.value);
    EXPECT_EQ(phones, (std::vector<std::string>{"999", "555-0001"}));
}

// The import writes the phone's contacts in steps of the book service's
// writer: while another write holds the writer, neither its erase nor a
// contact reaches the phone; once that write ends, the import goes on.
TEST_F(ImportRoadTest, TheImportWritesThePhoneOnlyInTurnWithTheOtherWrites) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Kept", "Before"}});
    params_->setAParam("Import_EraseContacts", "Yes");
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "own.xls");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    // The worker checks the file, then asks for its erase and waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held->waiting() && !run->finished() && std::chrono::steady_clock::now() < deadline) d.pump();
    EXPECT_FALSE(run->finished());
    EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
    held->release();
    settleAll();
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    EXPECT_EQ(names().size(), 5u);
    params_->setAParam("Import_EraseContacts", "No");
}

// The old import beside a rebuild of the phone copies and a card's save, both
// asked for while the import's first step waits behind a held write: they
// run in turn with the import's steps, and afterwards (a sync brings the copy
// up to date) the copy holds what the phone holds: the import's contacts and
// the card's values.
TEST_F(ImportRoadTest, AnImportBesideARebuildAndACardSaveLeavesTheCopyAgreeing) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(QXLocalDB::shared().open(), 0);
    seed({{"Kept", "Before"}});
    std::string kept;
    {
        ContactsUtilObject engine;
        ASSERT_EQ(engine.peoples.size(), 1u);
        kept = engine.peoples[0].identifier;
    }
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "own.xls");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    auto held = std::make_unique<HeldBookService>();
    QXBookService& service = QXBookService::shared();
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held->waiting() && !run->finished() && std::chrono::steady_clock::now() < deadline) d.pump();
    int delivered = 0;
    service.run(service.rebuildPhoneCopy(), [&](const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        ++delivered;
    });
    DevContact card;
    ASSERT_EQ(store_->fetchContact(kept, kDevKeysAll, card), 1);
    card.givenName = "Kemp";
    DevSaveRequest request;
    request.updateContact(card);
    service.run(service.saveCard(store_, request, kept, std::make_shared<DevContact>()), [&](const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        ++delivered;
    });
    held->release();
    settleAll();
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    EXPECT_EQ(delivered, 2);
    std::optional<QXBookError> synced;
    service.run(service.syncPhoneCopy(), [&](const QXBookError& error) { synced = error; });
    held->release();
    settleAll();
    ASSERT_TRUE(synced.has_value());
    EXPECT_FALSE(synced->failed()) << synced->message;

    std::vector<std::string> copied;
    std::vector<std::shared_ptr<QXContactSource>> sources;
    ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    for (const auto& source : sources) {
        if (!source->isPhoneCopy()) continue;
        std::shared_ptr<QXSourceContainer> copy;
        ASSERT_EQ(QXContactManager::shared().loadSourceContainer(source->identifier(), copy), 1);
        for (const auto& c : copy->getAllContacts("")) copied.push_back(c->firstName() + " " + c->lastName());
    }
    std::sort(copied.begin(), copied.end());
    const std::vector<std::string> phone = names();
    EXPECT_EQ(copied, phone);
    EXPECT_EQ(phone.size(), 6u);
    EXPECT_NE(std::find(phone.begin(), phone.end(), "Kemp Before"), phone.end());
}

TEST_F(ImportRoadTest, EachDuplicateOption) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    struct Case {
        const char* option;
        size_t count;       // contacts after the import (one existing "Ann1 Smith1")
        bool phoneMerged;   // every Ann1 carries the file's number
    };
    const Case cases[] = {
        {"merge", 7, true}, {"overwrite", 7, true}, {"new", 8, false}, {"skip", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        {
            ContactsUtilObject engine;
            ASSERT_EQ(engine.removeAllContacts(), 0);
        }
        seed({{"Ann1", "Smith1"}});
        params_->setAParam("Import_DuplicatesMergeOption", c.option);
        ScreenDriver d(nullptr, nullptr, "");
        pick(d, "own.xlsx");
        runImport(d, toRun(d));
        ContactsUtilObject engine;
        EXPECT_EQ(engine.peoples.size(), c.count);
        // Whether every "Ann1" carries the file's number.
        bool merged = true;
        for (const DevContact& p : engine.peoples) {
            if (p.givenName != "Ann1") continue;
            bool has = false;
            for (const auto& phone : p.phoneNumbers) has = has || phone.value == "555-0001";
            merged = merged && has;
        }
        EXPECT_EQ(merged, c.phoneMerged);
        window_.reset();
        settle();
    }
}

// A duplicate whose update the phone refuses (another program rewrote the
// card, a full disk) is not counted as imported: the run goes on with the
// other rows and its end says how many rows could not be written and why.
TEST_F(ImportRoadTest, ARefusedDuplicateUpdateIsSaidAtTheEnd) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Ann1", "Smith1"}});
    params_->setAParam("Import_DuplicatesMergeOption", "merge");
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "own.xlsx");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    // The import's first write is Ann1's update (new contacts are saved in batches).
    store_->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    runImport(d, run);
    EXPECT_EQ(run->outcome().errorMessage, "1 rows could not be written to the phone's contacts: disk full");
    EXPECT_EQ(run->outcome().rowsImported, 6);
    EXPECT_EQ(run->outcome().rowsNotWritten, 1);
    EXPECT_EQ(run->findChild<QLabel*>("successImageView")->property("imageName").toString(), "icon_fail.png");
    EXPECT_TRUE(d.showsText("1 rows could not be written to the phone's contacts: disk full"));
    for (const QString& shown : d.visibleTexts())
        EXPECT_FALSE(shown.startsWith("own.xlsx was imported successfully")) << shown.toStdString();
    savePngs(d, "import-duplicate-refused");
    // The other rows are there; Ann1 is as she was.
    ContactsUtilObject engine;
    EXPECT_EQ(engine.peoples.size(), 7u);
    for (const DevContact& p : engine.peoples) {
        if (p.givenName == "Ann1") {
            EXPECT_TRUE(p.phoneNumbers.empty());
        }
    }
}

TEST_F(ImportRoadTest, StopAsksAndKeepsWhatWasWritten) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ScreenDriver d(nullptr, nullptr, "");
    SelectFromFileSharingViewController* list = pick(d, "gmail.csv");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ImportLocal2ViewController::setWorkerGateForTesting([gate] { gate.wait(); });
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    ImportLocal2ViewController::setWorkerGateForTesting({});
    EXPECT_TRUE(d.showsText("Stop"));
    ASSERT_TRUE(d.tap("Stop"));
    EXPECT_EQ(d.alertMessage(), "Do you want to stop the import process?");
    EXPECT_TRUE(run->isSuspending());
    savePngs(d, "import-stop-question");
    ASSERT_TRUE(d.pressAlertButton("No"));
    EXPECT_FALSE(run->isSuspending());
    ASSERT_TRUE(d.tap("Stop"));
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    release.set_value();
    settleAll();
    // Stopped before the first row: back on the list, nothing written.
    EXPECT_EQ(find<ImportLocal2ViewController>(), nullptr);
    EXPECT_EQ(list->navigationController()->topViewController(), list);
    EXPECT_TRUE(names().empty());
}

TEST_F(ImportRoadTest, FailuresShowTheirMessageAndLoseNothing) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Kept", "Before"}});
    // The phone refuses the first contact.
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "cards.vcf");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    DevContactError refused;
    refused.code = kDevContactsErrStorage;
    refused.text = "disk full";
    store_->failNextSaveForTesting(refused);
    runImport(d, run);
    EXPECT_EQ(run->outcome().errorMessage,
              "The contact of row 1 could not be saved to the phone. The import stopped.");
    EXPECT_EQ(run->findChild<QLabel*>("successImageView")->property("imageName").toString(), "icon_fail.png");
    EXPECT_TRUE(d.showsText("Done"));
    savePngs(d, "import-run-failed");
    EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
    window_.reset();
    settle();

    // The file vanished after it was read: the reader's message, not success.
    pick(d, "own.xlsx");
    run = toRun(d);
    ASSERT_NE(run, nullptr);
    std::remove(run->values().dataFilePath.c_str());
    params_->setAParam("Import_EraseContacts", "Yes");
    ASSERT_TRUE(d.tapButton(run->findChild<QPushButton*>("importButton")));
    ASSERT_TRUE(d.pressAlertButton("Yes"));
    settleAll();
    EXPECT_FALSE(run->outcome().errorMessage.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
    params_->setAParam("Import_EraseContacts", "No");
    window_.reset();
    settle();

    // A full disk during the backup ends the import before anything is written.
    params_->setAParam("BackupBeforeImport", "Yes");
    params_->setAParam("Password_Protected", "Yes");
    params_->setAParam(ParamsObject::kPasswordKey, "pw");
    ExportArchive::setWriteLimitForTesting(64);
    pick(d, "gmail.csv");
    run = toRun(d);
    ASSERT_NE(run, nullptr);
    runImport(d, run);
    EXPECT_EQ(run->outcome().errorMessage,
              "The export file could not be written. Please check that there is enough free space.");
    EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
}

TEST_F(ImportRoadTest, TheBackupBeforeImport) {
    REQUIRE_PYTHON_MODULES("xlrd");
    REQUIRE_INDEPENDENT(std::system("command -v unzip >/dev/null 2>&1") == 0, "unzip");
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Ann", "Backed"}, {"Bob", "Backed"}, {"Cid", "Backed"}});
    params_->setAParam("BackupBeforeImport", "Yes");
    params_->setAParam("Export_FileName", "contacts");
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "cards.vcf");
    ImportLocal2ViewController* run = toRun(d);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->findChild<QPushButton*>("backupOrNotButton")->isChecked());
    runImport(d, run);
    ASSERT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    const std::string today = CommonUtilObject::currentDate();
    const std::string expected = docs_ + "contacts-Backup-" + today.substr(2) + ".xls";
    EXPECT_EQ(run->outcome().backupFilePath, expected);
    std::string out;
    ASSERT_EQ(importfixture::python(home(), R"(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(s.nrows)
for r in range(1, s.nrows):
    print('|'.join(str(v) for v in s.row_values(r)))
)",
                                    {expected}, &out),
              0)
        << out;
    EXPECT_EQ(out.substr(0, out.find('\n')), "4") << out;
    for (const char* who : {"Ann", "Bob", "Cid"}) EXPECT_NE(out.find(who), std::string::npos) << out;
    window_.reset();
    settle();

    // A second backup on the same day, with a password: a unique name and a
    // zip archive that unzip opens with it.
    params_->setAParam("Password_Protected", "Yes");
    params_->setAParam(ParamsObject::kPasswordKey, "pw1");
    pick(d, "cards.vcf");
    run = toRun(d);
    runImport(d, run);
    ASSERT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    const std::string second = run->outcome().backupFilePath;
    EXPECT_EQ(second, docs_ + "contacts-Backup-" + today.substr(2) + ".zip");
    out.clear();
    EXPECT_EQ(importfixture::runCommand("unzip -l -P pw1 '" + second + "'", &out), 0) << out;
    EXPECT_NE(out.find("contacts.xls"), std::string::npos) << out;
    EXPECT_NE(out.find("images/"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(importfixture::runCommand("unzip -t -P pw1 '" + second + "'", &out), 0) << out;
}

// A backup that is to be password protected, with its password locked away
// in the keyring, is not written in the clear: the run stops before the
// backup and the import, saying why. Unlocked, the backup is an archive that
// opens with the password only (unzip).
TEST_F(ImportRoadTest, ABackupWhosePasswordIsLockedAwayIsNotWrittenInTheClear) {
    REQUIRE_INDEPENDENT(std::system("command -v unzip >/dev/null 2>&1") == 0, "unzip");
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    seed({{"Kept", "Before"}});
    std::shared_ptr<MemoryKeyring> keyring = lockAwayThePassword("pw");
    params_->setAParam("BackupBeforeImport", "Yes");
    auto backups = [this] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(docs_))
            if (entry.path().filename().string().find("Backup") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    };
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "cards.vcf");
    ImportLocal2ViewController* run = toRun(d);
    runImport(d, run);
    EXPECT_EQ(run->outcome().errorMessage, ImportRunWorker::kBackupPasswordUnread);
    EXPECT_EQ(run->outcome().backupFilePath, "");
    EXPECT_EQ(backups(), std::vector<std::string>{});
    EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
    savePngs(d, "import-backup-password-unread");
    window_.reset();
    settle();

    keyring->refuse = false;
    pick(d, "cards.vcf");
    run = toRun(d);
    runImport(d, run);
    ASSERT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    const std::string backup = run->outcome().backupFilePath;
    EXPECT_EQ(backups(), std::vector<std::string>{util_file_name(backup)});
    EXPECT_EQ(backup.substr(backup.size() - 4), ".zip");
    std::string out;
    EXPECT_EQ(importfixture::runCommand("unzip -t -P pw '" + backup + "'", &out), 0) << out;
    EXPECT_NE(importfixture::runCommand("unzip -t '" + backup + "' </dev/null", &out), 0) << out;
    EXPECT_EQ(names().size(), 5u);
}

// The settings' password opens an archive without a prompt also when the
// keyring was locked as the settings loaded and has been unlocked since.
TEST_F(ImportRoadTest, TheSettingsPasswordIsReadAgainOnceTheKeyringIsUnlocked) {
    ASSERT_NO_FATAL_FAILURE(writeLockedArchive("s3cret"));
    std::shared_ptr<MemoryKeyring> keyring = lockAwayThePassword("s3cret");
    keyring->refuse = false;
    ScreenDriver d(nullptr, nullptr, "");
    chooseAndContinue(d, "locked.zip");
    // The preview, or a prompt, ends the wait (bounded only so that neither fails the test).
    PreviewImportContactsViewController* preview = nullptr;
    InputPasswordAlertView* prompt = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!preview && !prompt && std::chrono::steady_clock::now() < until) {
        d.pump();
        preview = find<PreviewImportContactsViewController>();
        prompt = InputPasswordAlertView::shownIn(window_.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(prompt, nullptr);
    ASSERT_NE(preview, nullptr);
    settleAll();
    EXPECT_EQ(preview->entryCount(), 1);
}

TEST_F(ImportRoadTest, PreviewSearchFindsTheMiddleOfAName) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ScreenDriver d(nullptr, nullptr, "");
    auto* preview = loadedPreview(d, "own.xlsx");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(searchPreview(d, preview, "mith4"));
    ASSERT_EQ(preview->shownEntries().size(), 1u);
    EXPECT_EQ(preview->shownEntries()[0].fullName, "Ann4 Smith4");
    savePngs(d, "import-preview-search");
    // The hit opens on the contact card, once read in the background.
    ASSERT_TRUE(d.tapRow("Ann4 Smith4"));
    settleAll();
    EXPECT_NE(find<ContactCard>(), nullptr);
}

// The index's fill kept out of its file (another connection reads it while
// the loading publishes): the preview lists every contact without the search
// bar, which would find nothing, says nothing of it, and the import goes on.
TEST_F(ImportRoadTest, APreviewWhoseIndexFailedListsWithoutSearch) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    std::unique_ptr<scratch::OtherConnectionLock> reader;
    PreviewImportContactsViewController::setPublishGateForTesting([&reader] {
        reader = std::make_unique<scratch::OtherConnectionLock>(previewIndexFile(),
                                                                 "BEGIN; SELECT count(*) FROM userdata;");
    });
    ScreenDriver d(nullptr, nullptr, "");
    auto* preview = loadedPreview(d, "own.xlsx");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->ok()) << reader->error();
    reader.reset();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->searchIndex(), nullptr);
    EXPECT_EQ(preview->shownEntries().size(), 7u);
    EXPECT_EQ(label(preview, "tableFooterLabel"), "7 contacts");
    EXPECT_FALSE(d.typeIntoSearchField("ann")) << "a search bar shows";
    savePngs(d, "import-preview-without-search");
    ImportLocal2ViewController* run = toRun(d);
    runImport(d, run);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    EXPECT_EQ(names().size(), 7u);
}

// The preview's index holds every contact in the clear: while the preview
// lives it is owner-only, in a working folder of its own; once the preview of
// a password-protected archive is cancelled no file under the home holds a
// contact, and an index an earlier run left in the library is gone.
TEST_F(ImportRoadTest, ACancelledPreviewLeavesNoContactReadable) {
    importfixture::writeFile(docs_ + "people.csv",
              "Name,Given Name,Family Name\nQuintessa Zarkovy,Quintessa,Zarkovy\nOrrin Vaskel,Orrin,Vaskel\n");
    {
        ExportArchive packer(docs_ + "locked.zip", "s3cret");
        ASSERT_EQ(packer.write({{"contacts.csv", docs_ + "people.csv"}}, 1, [](size_t, size_t) { return true; }),
                  ExportArchive::kOk);
    }
    util_remove_file(docs_ + "people.csv");
    params_->setAParam(ParamsObject::kPasswordKey, "s3cret");
    const std::string earlier = QXSearchIndex::libraryFilePath() + "qxindex2_" +
                                PreviewImportContactsViewController::kIndexName + ".sqlite";
    importfixture::writeFile(earlier, "Zarkovy from an earlier run");

    ScreenDriver d(nullptr, nullptr, "");
    auto* preview = loadedPreview(d, "locked.zip");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->shownEntries().size(), 2u);
    ASSERT_TRUE(searchPreview(d, preview, "arkov"));
    EXPECT_EQ(preview->shownEntries().size(), 1u);
    struct stat st;
    EXPECT_NE(::stat(earlier.c_str(), &st), 0);
    const std::string index = previewIndexFile();
    EXPECT_FALSE(index.empty());
    if (!index.empty()) {
        EXPECT_EQ(::stat(index.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(::stat(index.substr(0, index.rfind('/')).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    preview->cancelAction();
    settleAll();
    EXPECT_EQ(find<PreviewImportContactsViewController>(), nullptr);
    GlobalQueue::shared().waitIdle();
    std::vector<std::string> readable;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Zarkovy") != std::string::npos || text.find("Vaskel") != std::string::npos)
            readable.push_back(it->path().string());
    }
    EXPECT_EQ(readable, std::vector<std::string>{});
}

// The index file held by another connection that keeps every other out:
// search hits whose objects are not loaded yet show from the entries kept
// while loading, and a tapped contact is read in the background, its card
// pushed once the file is free, one card for taps in quick succession. The
// main thread meanwhile waits for nothing.
TEST_F(ImportRoadTest, APreviewLeavesTheIndexFileToTheBackground) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ScreenDriver d(nullptr, nullptr, "");
    auto* preview = loadedPreview(d, "own.xlsx");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(searchPreview(d, preview, "smith"));
    ASSERT_EQ(preview->shownEntries().size(), 7u);
    NavigationController* nav = preview->navigationController();
    ASSERT_NE(nav, nullptr);
    auto cards = [nav] {
        const std::vector<Screen*> screens = nav->viewControllers();
        return std::count_if(screens.begin(), screens.end(),
                             [](Screen* s) { return dynamic_cast<ContactCard*>(s) != nullptr; });
    };
    {
        scratch::OtherConnectionLock holder(preview->searchIndex()->indexDbPath(), "BEGIN EXCLUSIVE;");
        ASSERT_TRUE(holder.ok()) << holder.error();
        // A result whose hits have no objects yet, as those past the first
        // ones arrive.
        auto result = std::make_shared<QXSearchResult>();
        auto words = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"smith"});
        for (const char* uid : {"3", "5"}) result->hits.push_back(std::make_shared<QXSearchHit>(words, uid));
        preview->didSearch(result);
        std::vector<std::string> shown;
        for (const PreviewEntry& e : preview->shownEntries()) shown.push_back(e.fullName);
        EXPECT_EQ(shown, (std::vector<std::string>{"Ann4 Smith4", "Ann6 Smith6"}));
        // Two quick taps: nothing opens while the file is held.
        ASSERT_TRUE(d.tapRow("Ann4 Smith4"));
        ASSERT_TRUE(d.tapRow("Ann4 Smith4"));
        EXPECT_EQ(cards(), 0);
    }
    settleAll();
    EXPECT_EQ(cards(), 1);
    EXPECT_NE(dynamic_cast<ContactCard*>(nav->topViewController()), nullptr);
}

TEST_F(ImportRoadTest, CancelInThePreviewReturnsToTheList) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ScreenDriver d(nullptr, nullptr, "");
    SelectFromFileSharingViewController* list = pick(d, "gmail.csv");
    auto* preview = find<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr);
    preview->cancelAction();
    settleAll();
    EXPECT_EQ(find<PreviewImportContactsViewController>(), nullptr);
    EXPECT_EQ(list->presentedViewController(), nullptr);
    EXPECT_FALSE(list->isProcessing());
    EXPECT_TRUE(names().empty());
}

// A password-protected export leaves nothing readable in the temporary
// folder, and neither does its archive opened in the import (the stored
// password opens it) once the preview is cancelled.
TEST_F(ImportRoadTest, APasswordProtectedExportAndACancelledPreviewLeaveNothingReadable) {
    seed({{"Ann", "Archer"}});
    {
        // One contact with a photo, which the Backup layout writes as a file.
        RgbaImage image;
        image.width = image.height = 8;
        image.pixels.assign(8 * 8 * 4, 90);
        DevContact pictured;
        pictured.givenName = "Ben";
        pictured.familyName = "Baker";
        ASSERT_EQ(ImageUtil::encodeJpeg(image, 90, pictured.imageData), kPlatformOk);
        DevSaveRequest request;
        request.addContact(pictured, std::string());
        ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    params_->setAParam("Password_Protected", "Yes");
    params_->setAParam("Password_Value", "s3cret");
    for (const char* style : {"Gmail", "Backup"}) {
        SCOPED_TRACE(style);
        params_->setAParam("Export_Property_Style", style);
        ExportRecordedNothing quiet;
        OldJobState job;
        ExportRequest request;
        request.totalCount = request.toRow = 2;
        const ExportOutcome out = ExportWorker::run(request, job, quiet);
        ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
        const std::string name = util_file_name(out.exportFilePath);
        // Only the archive, whose contents open with the password only.
        auto nothingReadable = [&] {
            EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{name});
            EXPECT_EQ(ImportArchive(out.exportFilePath).extractTo(home() + "/without/", ""),
                      ImportArchive::kBadPassword);
        };
        nothingReadable();

        // Saved into File Sharing, picked (the stored password opens it),
        // previewed, and the preview cancelled.
        ASSERT_TRUE(std::filesystem::copy_file(out.exportFilePath, docs_ + name));
        ScreenDriver d(nullptr, nullptr, "");
        SelectFromFileSharingViewController* list = pick(d, name);
        auto* preview = find<PreviewImportContactsViewController>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->entryCount(), 2);
        preview->cancelAction();
        settleAll();
        EXPECT_EQ(list->presentedViewController(), nullptr);
        nothingReadable();
        window_.reset();
        settle();
        util_remove_file(out.exportFilePath);
        util_remove_file(docs_ + name);
    }
}

TEST_F(ImportRoadTest, UnknownHeadersOpenMapFieldsThenThePreviewWithTheMap) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    ScreenDriver d(nullptr, nullptr, "");
    pick(d, "mapped.xlsx");
    auto* map = find<MapFieldsViewController>();
    ASSERT_NE(map, nullptr);
    settleAll();
    ASSERT_TRUE(map->listed());
    ASSERT_EQ(map->columnHeaders().size(), 2u);
    EXPECT_EQ(map->rowCellValues(), (std::vector<std::string>{"Mapped One", "1111"}));
    EXPECT_FALSE(map->doneEnabled());
    savePngs(d, "import-map-fields");
    // Ctrl+Return presses Done only once it is enabled.
    d.pressKey(Qt::Key_Return, Qt::ControlModifier);
    settleAll();
    EXPECT_EQ(find<PreviewImportContactsViewController>(), nullptr);
    EXPECT_EQ(find<MapFieldsViewController>(), map);
    // Column 0: a field, the first one offered (a single-value name field).
    map->selectRow(0);
    settleAll();
    // The question lists its answers; choosing the second one answers it.
    TableView* items = nullptr;
    for (TableView* t : window_->findChildren<TableView*>("chooseAnItemTableView"))
        if (t->isVisible()) items = t;
    ASSERT_NE(items, nullptr);
    ASSERT_GE(ScreenDriver::describeTable(items).size(), 3u);
    savePngs(d, "import-map-fields-chooser");
    items->tableDelegate()->didSelectRowAtIndexPath(items, IndexPath{0, 1});
    settleAll();
    ASSERT_NE(map->currentProcess(), nullptr);
    map->chooseAnItem(1, -1, "");
    // Column 1: a phone number labelled Mobile.
    map->selectRow(1);
    map->chooseAnItem(1, -1, "");
    map->chooseAnItem(14, -1, "");
    map->chooseAnItem(3, -1, "");
    settleAll();
    EXPECT_EQ(map->columnHeaders()[0].mapType, 1);
    EXPECT_EQ(map->columnHeaders()[1].mapToField, 14);
    ASSERT_TRUE(map->doneEnabled());
    // Done by Ctrl+Return, as every form's.
    d.pressKey(Qt::Key_Return, Qt::ControlModifier);
    settleAll();
    auto* preview = find<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->values().hasColumnMap);
    EXPECT_EQ(preview->entryCount(), 2);
    // The preview's Import by Ctrl+Return, as every form's Done.
    ImportLocal2ViewController* run = toRun(d, true);
    ASSERT_NE(run, nullptr);
    runImport(d, run);
    EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    EXPECT_EQ(run->outcome().rowsImported, 2);
    ContactsUtilObject engine;
    ASSERT_EQ(engine.peoples.size(), 2u);
    bool phone = false;
    for (const DevContact& p : engine.peoples)
        for (const auto& n : p.phoneNumbers) phone = phone || n.value == "2222";
    EXPECT_TRUE(phone);
}

TEST_F(ImportRoadTest, EncryptedArchiveThroughThePrompt) {
    ASSERT_NO_FATAL_FAILURE(writeLockedArchive("right"));
    ScreenDriver d(nullptr, nullptr, "");
    SelectFromFileSharingViewController* list = chooseAndContinue(d, "locked.zip");
    std::shared_ptr<ZipPasswordExchange> exchange = list->passwordExchange();
    EXPECT_EQ(exchange->waitForQuestion(1), "locked.zip is encrypted.");
    InputPasswordAlertView* prompt = promptSaying(d, "locked.zip is encrypted.");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title(), "Enter password");
    savePngs(d, "import-password-prompt");
    prompt->passwordField()->setText("wrong");
    ASSERT_TRUE(d.tap("Enter"));
    EXPECT_EQ(exchange->waitForQuestion(2), "The password is incorrect.");
    prompt = promptSaying(d, "The password is incorrect.");
    ASSERT_NE(prompt, nullptr);
    // Cancel ends the reading silently; the list works again.
    ASSERT_TRUE(d.tap("Cancel"));
    settleAll();
    EXPECT_FALSE(list->isProcessing());
    EXPECT_EQ(d.shownAlert(), nullptr);
    ASSERT_TRUE(d.tap("Continue"));
    exchange = list->passwordExchange();
    exchange->waitForQuestion(1);
    prompt = promptSaying(d, "locked.zip is encrypted.");
    ASSERT_NE(prompt, nullptr);
    prompt->passwordField()->setText("right");
    ASSERT_TRUE(d.tap("Enter"));
    settleAll();
    auto* preview = find<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->entryCount(), 1);
}

// An encrypted archive from the Wi-Fi page is opened again for each password
// tried: a second upload under its name while the prompt waits is stored
// beside it under a numbered name, and the password opens the first.
TEST_F(ImportRoadTest, AnUploadUnderTheNameOfTheArchiveBeingReadIsStoredBesideIt) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    importfixture::writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,Al,Bee\n");
    ExportArchive archive(tmp + "locked.zip", "right");
    ASSERT_EQ(archive.write({{"contacts.csv", docs_ + "plain.csv"}}, 1, [](size_t, size_t) { return true; }),
              ExportArchive::kOk);
    std::remove((docs_ + "plain.csv").c_str());
    const auto readText = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
    };
    const std::string first = readText(tmp + "locked.zip");
    auto* root = new BaseViewController();
    ScreenDriver d = show(root);
    auto* temp = new SelectFileFromTempViewController(tmp + "locked.zip");
    root->navigationController()->pushViewController(temp, false);
    temp->readImportFile();
    std::shared_ptr<ZipPasswordExchange> exchange = temp->passwordExchange();
    EXPECT_EQ(exchange->waitForQuestion(1), "locked.zip is encrypted.");

    // The browser's upload, served on a queue of the test's own.
    MainQueue side;
    HTTPServer page(side);
    page.setConnectionClass<MyHTTPConnection>();
    page.setName("importlocal");
    page.setInterfaceAddress("127.0.0.1");
    page.setPort(0);
    ASSERT_EQ(page.start(), kHTTPServerOk) << page.lastErrorText();
    importfixture::writeFile(home() + "/other.zip", "not the archive being read");
    const scratch::FormAnswer answer =
        scratch::postFormWithCurl("http://127.0.0.1:" + std::to_string(page.port()) + "/upload", home() + "/other.zip",
                                  "locked.zip", [&side] { side.runDue(); });
    side.runUntilIdle();
    page.stop();
    EXPECT_EQ(answer.exitStatus, 0);
    EXPECT_TRUE(readText(tmp + "locked.zip") == first) << "the archive being read";
    EXPECT_EQ(readText(tmp + "locked (2).zip"), "not the archive being read");

    InputPasswordAlertView* prompt = promptSaying(d, "locked.zip is encrypted.");
    ASSERT_NE(prompt, nullptr);
    savePngs(d, "import-wifi-archive-prompt-after-upload");
    prompt->passwordField()->setText("right");
    ASSERT_TRUE(d.tap("Enter"));
    settleAll();
    auto* preview = find<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr) << d.alertMessage().toStdString();
    EXPECT_EQ(preview->entryCount(), 1);
}

TEST_F(ImportRoadTest, ReadingErrorsAlertAndTheWiFiScreenLeaves) {
    importfixture::writeFile(docs_ + "slip.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    importfixture::writeFile(docs_ + "junk.zip", "not an archive");
    ScreenDriver d(nullptr, nullptr, "");
    auto* list = new SelectFromFileSharingViewController();
    d = show(list);
    settleAll();
    ASSERT_TRUE(d.tap("Continue"));
    EXPECT_EQ(d.alertMessage(), "You need to select a file for importing.");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    ASSERT_TRUE(d.tapRow("junk.zip"));
    ASSERT_TRUE(d.tap("Continue"));
    settleAll();
    EXPECT_EQ(d.alertTitle(), "Error");
    EXPECT_EQ(d.alertMessage(), "Unable to unzip 'junk.zip'.");
    savePngs(d, "import-read-error");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    EXPECT_FALSE(list->isProcessing());
    window_.reset();
    settle();

    // The temporary-folder screen reads at once; its error alert leaves it.
    importfixture::writeFile(CommonUtilObject::temporaryFilePath() + "up.csv", "");
    auto* root = new BaseViewController();
    d = show(root);
    auto* temp = new SelectFileFromTempViewController(CommonUtilObject::temporaryFilePath() + "up.csv");
    root->navigationController()->pushViewController(temp, false);
    temp->readImportFile();
    settleAll();
    EXPECT_FALSE(temp->cancelButton()->isVisible());
    EXPECT_FALSE(temp->continueButton()->isVisible());
    EXPECT_EQ(d.alertTitle(), "Error");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    settleAll();
    EXPECT_EQ(root->navigationController()->topViewController(), root);
}

// The temporary-folder screen's row shows the file's own modification time
// and size (bytes / 1024 as KB, MB above 1023 KB), whichever way it is made:
// from the uploaded file's path (Wi-Fi) or from folder and name (a cloud download).
TEST_F(ImportRoadTest, TheTemporaryFileRowShowsItsTimeAndSize) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    struct Case {
        const char* name;
        bool byFolder;
        size_t bytes;
        int64_t modified;
        const char* size;
    };
    const Case cases[] = {
        {"upload.csv", false, 5 * 1024 + 100, 1750000000, "5 KB"},
        {"drive copy.zip", true, 3 * 1024 * 1024 + 7, 1700000000, "3.00 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp + c.name;
        importfixture::writeFile(path, std::string(c.bytes, 'x'));
        const timespec times[2] = {{static_cast<time_t>(c.modified), 0}, {static_cast<time_t>(c.modified), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        auto* root = new BaseViewController();
        ScreenDriver d = show(root);
        auto* temp = c.byFolder ? new SelectFileFromTempViewController(tmp, c.name)
                                : new SelectFileFromTempViewController(path);
        root->navigationController()->pushViewController(temp, false);
        settleAll();
        ASSERT_EQ(temp->filesInFolder().size(), 1u);
        EXPECT_EQ(temp->selectedRow(), 0);
        auto* table = temp->findChild<TableView*>("filesTableView");
        ASSERT_NE(table, nullptr);
        const TableRow row = table->rowAt({0, 0});
        EXPECT_EQ(row.title.toStdString(), c.name);
        const QString expected = OldMediumDateTime(QDateTime::fromSecsSinceEpoch(c.modified)) + "    " + c.size;
        EXPECT_EQ(row.detail.toStdString(), expected.toStdString());
        EXPECT_FALSE(row.detail.contains("1970")) << row.detail.toStdString();
        savePngs(d, std::string("import-temp-file-row-") + (c.byFolder ? "folder" : "path"));
        window_.reset();
        settle();
    }
}

// Cancel while the reading thread holds the copied (or unpacked) file, before
// its layout is read: the screen returns at once, nothing is read further or
// imported, no next screen or alert comes, and the work files are gone.
TEST_F(ImportRoadTest, CancelWhileReadingLeavesNothing) {
    seed({{"Kept", "Before"}});
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const std::string csv = "Name,Given Name,Family Name\nA B,Al,Bee\nC D,Cy,Dee\n";
    importfixture::writeFile(tmp + "up.csv", csv);
    importfixture::writeFile(docs_ + "plain.csv", csv);
    ExportArchive archive(docs_ + "packed.zip", std::string());
    ASSERT_EQ(archive.write({{"contacts.csv", docs_ + "plain.csv"}}, 1, [](size_t, size_t) { return true; }),
              ExportArchive::kOk);
    std::remove((docs_ + "plain.csv").c_str());

    struct Case {
        const char* name;
        bool wifi;       // the temporary-folder screen (Escape), else the list (Cancel)
        const char* held;  // the work file that exists while the reading is held
    };
    const Case cases[] = {
        {"wifi-escape", true, "importfiles/contacts.csv"},
        {"list-cancel", false, "$$$unzip/contacts.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false, released = false;
        ImportFileReader::setCopiedHookForTesting([&] {
            std::unique_lock<std::mutex> lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        auto* root = new BaseViewController();
        ScreenDriver d = show(root);
        if (c.wifi) {
            auto* temp = new SelectFileFromTempViewController(tmp + "up.csv");
            root->navigationController()->pushViewController(temp, false);
            temp->readImportFile();
        } else {
            root->navigationController()->pushViewController(new SelectFromFileSharingViewController(), false);
            settleAll();
            ASSERT_TRUE(d.tapRow("packed.zip"));
            ASSERT_TRUE(d.tap("Continue"));
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return reached; });
        }
        // The reading's working folder holds it.
        const std::vector<std::string> held = filesInTmp();
        EXPECT_EQ(held.size(), 2u);
        EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const std::string& f) {
            return f.rfind("import-", 0) == 0 && f.substr(f.find('/') + 1) == c.held;
        })) << ::testing::PrintToString(held);
        if (c.wifi)
            d.pressKey(Qt::Key_Escape);
        else
            ASSERT_TRUE(d.tap("Cancel"));
        d.pump();
        EXPECT_EQ(root->navigationController()->topViewController(), root);
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        settleAll();
        ImportFileReader::setCopiedHookForTesting({});
        EXPECT_EQ(root->navigationController()->topViewController(), root);
        EXPECT_EQ(find<PreviewImportContactsViewController>(), nullptr);
        EXPECT_EQ(find<MapFieldsViewController>(), nullptr);
        EXPECT_EQ(d.shownAlert(), nullptr);
        EXPECT_EQ(names(), std::vector<std::string>{"Kept Before"});
        EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{"up.csv"});
        window_.reset();
        settle();
    }
}

}  // namespace

// The road by keyboard only: Tab walks each screen's controls in order and
// never reaches a covered screen, Space and Return press the focused control
// (a row of the list, a button, the backup switch), Escape cancels the
// presented preview and leaves the run screen.
TEST_F(ImportRoadTest, KeyboardOnlyFromTheListToTheRun) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    // From the list to the end of the run, no screen calls a store on the
    // main thread: the reading, the preview and the import run on workers.
    ThreadCallWatch::watch(std::this_thread::get_id());
    struct StopWatch {
        ~StopWatch() { ThreadCallWatch::stop(); }
    } stopWatch;
    auto* root = new BaseViewController();
    ScreenDriver d = show(root);
    auto* list = new SelectFromFileSharingViewController();
    root->navigationController()->pushViewController(list, false);
    settleAll();
    auto focusName = [&d] { return d.focusWidget() ? d.focusWidget()->objectName() : QString("<none>"); };
    auto focusText = [&d] {
        auto* b = dynamic_cast<QAbstractButton*>(d.focusWidget());
        return b ? b->text() : QString();
    };
    // Tabs until the focus is on `name` (an object name or a button's text).
    auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 12; ++i) {
            if (focusName() == name || focusText() == name) return true;
            d.pressKey(Qt::Key_Tab);
        }
        return false;
    };

    d.pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "filesTableView");
    d.pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "cancelButton");
    d.pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "continueButton");
    ASSERT_TRUE(tabTo("filesTableView"));
    // Down moves to the next row (the first one first); Space ticks it.
    for (size_t row = 0; row < list->filesInFolder().size() && list->getImportedFileName() != "gmail.csv"; ++row) {
        d.pressKey(Qt::Key_Down);
        d.pressKey(Qt::Key_Space);
    }
    ASSERT_EQ(list->getImportedFileName(), "gmail.csv");
    ASSERT_TRUE(tabTo("continueButton"));
    d.pressKey(Qt::Key_Return);
    settleAll();
    auto* preview = find<PreviewImportContactsViewController>();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->loadFinished());
    // The focus is in the preview and stays there.
    Screen* presented = list->presentedViewController();
    ASSERT_NE(presented, nullptr);
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(d.focusWidget(), nullptr);
        EXPECT_TRUE(presented->isAncestorOf(d.focusWidget())) << i << " " << focusName().toStdString();
        d.pressKey(Qt::Key_Tab);
    }
    // Escape cancels the preview, not the list beneath.
    d.pressKey(Qt::Key_Escape);
    settleAll();
    EXPECT_EQ(find<PreviewImportContactsViewController>(), nullptr);
    EXPECT_EQ(root->navigationController()->topViewController(), list);

    ASSERT_TRUE(tabTo("continueButton"));
    d.pressKey(Qt::Key_Space);
    settleAll();
    ASSERT_NE(find<PreviewImportContactsViewController>(), nullptr);
    ASSERT_TRUE(tabTo("Import"));
    d.pressKey(Qt::Key_Space);
    settleAll();
    auto* run = find<ImportLocal2ViewController>();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(root->navigationController()->topViewController(), run);

    // The run screen's order: the range, the backup switch, Cancel, Import.
    ASSERT_TRUE(tabTo("fromField"));
    for (const char* next : {"toField", "backupOrNotButton", "cancelButton", "importButton"}) {
        d.pressKey(Qt::Key_Tab);
        EXPECT_EQ(focusName(), next);
    }
    ASSERT_TRUE(tabTo("backupOrNotButton"));
    d.pressKey(Qt::Key_Space);
    EXPECT_EQ(params_->getAParam("BackupBeforeImport"), "Yes");
    d.pressKey(Qt::Key_Return);
    EXPECT_EQ(params_->getAParam("BackupBeforeImport"), "No");
    ASSERT_TRUE(tabTo("importButton"));
    d.pressKey(Qt::Key_Return);
    settleAll();
    EXPECT_TRUE(run->outcome().errorMessage.empty()) << run->outcome().errorMessage;
    EXPECT_EQ(run->outcome().rowsImported, 6);
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "store calls on the main thread";
    // Escape on "Done" leaves for the list.
    d.pressKey(Qt::Key_Escape);
    settleAll();
    EXPECT_EQ(root->navigationController()->topViewController(), list);
}

namespace {

// The preview's rows never read a thumbnail file at a paint: the first ask
// shows the initials and starts a background read; once settled the row
// shows the picture, kept for the preview's life (its file may go).
TEST(PreviewThumbnails, ReadInTheBackgroundOnceAndKept) {
    scratch::Folder folder("tabulon-thumbs-");
    const std::string path = folder.path() + "/thumb.png";
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    PreviewContactsModel model(nullptr);
    model.setEntries(std::make_shared<const std::vector<PreviewEntry>>(
        std::vector<PreviewEntry>{{"1", "Ann Smith", "", path}, {"2", "Bob Jones", "", ""}}));
    const TableRow first = model.rowAt({0, 0});
    EXPECT_TRUE(first.avatar.isNull()) << "no file is read at a paint";
    EXPECT_EQ(first.initials, "A");
    // The rows as the preview's list paints them, before and after the read.
    QWidget window;
    window.resize(414, 200);
    auto* table = new TableView(&window);
    table->setTableModel(&model);
    table->setRowHeight(PreviewImportContactsViewController::kRowHeight);
    table->resize(window.size());
    window.show();
    ScreenDriver d(&window, nullptr, TABULON_SCREENSHOT_DIR);
    d.savePng("import-preview-thumbnail-waiting");  // painted before any read ends
    ASSERT_TRUE(d.settle([&] { return !model.rowAt({0, 0}).avatar.isNull(); }));
    d.savePng("import-preview-thumbnail-shown");
    ASSERT_EQ(std::remove(path.c_str()), 0);
    const TableRow shown = model.rowAt({0, 0});
    ASSERT_FALSE(shown.avatar.isNull()) << "the thumbnail read once is kept";
    EXPECT_EQ(shown.avatar.toImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(model.rowAt({0, 1}).initials, "B");
}

}  // namespace
