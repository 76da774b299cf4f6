/*
 * Checks how ParamsObject loads, completes, moves and rewrites its settings list, and that the
 * password ends up in the secret store and not in that list. The tests go through load(), where a
 * new object over the same file plays the part of a restart, and compare memory (getAParam) with
 * the file (onDisk). setAParam changes memory at once but queues the file write, so a test that
 * expects a new value on disk must first load again or call waitForWrites. The write gate and the
 * global instance are static and must be reset by the test that sets them.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecretStore.h"

namespace {

const std::string kFixtures = std::string(TABULON_FIXTURES) + "/plist/";

class ParamsObjectTest : public OldEngineTest {
  protected:
    // The present place is a hidden folder under the documents; legacyFile lies directly in the
    // documents folder and is moved from there at a load.
    std::string paramFile() const { return documents() + ".param/globalparams.plist"; }
    std::string legacyFile() const { return documents() + "globalparams.plist"; }

    std::unique_ptr<ParamsObject> load() {
        auto params = std::make_unique<ParamsObject>();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_EQ(params->loadFromFile("globalparams.plist"), 0);
        params->initArrays();
        return params;
    }

    // Parses the file anew at each call and does not wait for queued writes, so it can also show
    // that a write has not happened yet.
    PlistValue onDisk() const {
        PlistValue value;
        EXPECT_EQ(PropertyList::readFile(paramFile(), value), 0);
        return value;
    }
};

TEST_F(ParamsObjectTest, FirstRunWritesEveryDefault) {
    auto params = load();
    PlistValue disk = onDisk();
    ASSERT_TRUE(disk.isDictionary());
    // The count catches extra keys, which the loop over the defaults below would not notice. It
    // changes with the set of defaults, here and in BadFilesAreTreatedAsAbsent.
    EXPECT_EQ(disk.entries().size(), 33u);
    for (const auto& [key, value] : ParamsObject::defaultParams()) {
        const PlistValue* stored = disk.find(key);
        ASSERT_NE(stored, nullptr) << key;
        // Two keys differ from the table of defaults after a load: the language is resolved from
        // the device's languages, and the file name "contacts" is cleared.
        std::string expected = value;
        if (key == "Excel_Language") expected = "en";
        if (key == "Export_FileName") expected = "";
        EXPECT_EQ(stored->text(), expected) << key;
        EXPECT_EQ(params->getAParam(key), expected) << key;
    }
    EXPECT_EQ(params->getAParam("Default_Folder_GoogleDrive"), "/");
    EXPECT_EQ(params->getAParam("Dropbox_AccountName"), "");
    EXPECT_EQ(params->paramFilePath(), paramFile());
}

TEST_F(ParamsObjectTest, ValuesSurviveARestart) {
    {
        // The block ends this object's life before the second load, so the values below can only
        // come from the file.
        auto params = load();
        params->setAParam("Export_OrderBy", "lastname");
        params->setAParam("Export_FileName", "contacts");  // cleared again at the next load
        params->setAParam("Dropbox_Logined", "YES");
    }
    auto params = load();
    EXPECT_EQ(params->getAParam("Export_OrderBy"), "lastname");
    EXPECT_EQ(params->getAParam("Dropbox_Logined"), "YES");
    EXPECT_EQ(params->getAParam("Export_FileName"), "");
    EXPECT_EQ(params->getAParamValueForDisplay("Export_OrderBy"), "Last name");
    // Keys are matched without regard to case, and so are the values, as the next check shows with
    // "GROUPANDLASTNAME".
    EXPECT_EQ(params->getAParamValueForDisplay("export_orderby"), "Last name");
    EXPECT_EQ(params->getAParamValueForDisplay("Export_OrderBy", "GROUPANDLASTNAME"),
              "Group,Last name");
    // An unknown value or an unknown key gives an empty text, not the raw value handed back.
    EXPECT_EQ(params->getAParamValueForDisplay("Export_OrderBy", "nonsense"), "");
    EXPECT_EQ(params->getAParamValueForDisplay("Unknown_Key", "default"), "");
}

// Values set hold in memory at once; the file and the secret store follow
// behind, in the order set, and a load waits for what was queued before it.
TEST_F(ParamsObjectTest, ValuesHoldAtOnceAndReachTheDiskInOrder) {
    auto params = load();
    std::promise<void> release;
    // Shared, because the gate is a copyable callback that waits on it once for each queued write;
    // one set_value then lets all of them through.
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> writtenByCaller{false};
    // The gate runs before each write. It holds a reference to a local variable, so it has to be
    // taken out before this test returns.
    ParamsObject::setWriteGateForTesting([released, caller, &writtenByCaller] {
        if (std::this_thread::get_id() == caller) {
            writtenByCaller = true;  // holding it here would never end
            return;
        }
        released.wait();
    });
    // Three values for one key show the order: only if the writes run as queued does the file end
    // with "groupAndLastName".
    for (const char* order : {"lastname", "firstname", "groupAndLastName"}) params->setAParam("Export_OrderBy", order);
    params->setAParam(ParamsObject::kPasswordKey, "behind");
    EXPECT_FALSE(writtenByCaller);
    EXPECT_EQ(params->getAParam("Export_OrderBy"), "groupAndLastName");
    EXPECT_EQ(params->getAParam(ParamsObject::kPasswordKey), "behind");
    // Still the value that the first load wrote, since the queued writes are held at the gate.
    EXPECT_EQ(onDisk().find("Export_OrderBy")->text(), "default");
    std::string secret;
    EXPECT_EQ(SecretStore::standard().get(ParamsObject::kSecretService, ParamsObject::kSecretAccount, secret),
              kPlatformErrNotFound);
    EXPECT_EQ(secret, "");

    // A load started now reads the file once the writes before it have ended.
    std::future<std::unique_ptr<ParamsObject>> next = std::async(std::launch::async, [this] { return load(); });
    // The load must still be waiting after 50 ms. A slow machine cannot make this fail, as nothing
    // opens the gate before the next line.
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Has to come before next.get(): the load waits for the writes and the writes wait for this,
    // so the other order would never end.
    release.set_value();
    std::unique_ptr<ParamsObject> again = next.get();
    ParamsObject::setWriteGateForTesting({});
    EXPECT_EQ(again->getAParam("Export_OrderBy"), "groupAndLastName");
    EXPECT_EQ(again->getAParam(ParamsObject::kPasswordKey), "behind");
    EXPECT_EQ(onDisk().find("Export_OrderBy")->text(), "groupAndLastName");
    // The key stays in the list with an empty value, while the password itself was read back from
    // the secret store.
    EXPECT_EQ(onDisk().find(ParamsObject::kPasswordKey)->text(), "");
}

// A write that throws is logged and counts as ended: the writes behind it
// run, and waiting for the writes (the application's way out) returns.
TEST_F(ParamsObjectTest, AWriteThatThrowsDoesNotHoldUpTheWaitForWrites) {
    auto params = load();
    std::atomic<int> writes{0};
    ParamsObject::setWriteGateForTesting([&writes] {
        // The first write sees 0 and throws; the second sees 1 and goes on to the disk.
        if (writes++ == 0) throw std::runtime_error("disk gone");
    });
    params->setAParam("Export_OrderBy", "lastname");
    params->setAParam("Export_OrderBy", "firstname");
    // Shared with the thread, which is detached and would outlive this test if the wait did not
    // return; a local promise would then be gone under it.
    auto waited = std::make_shared<std::promise<void>>();
    std::future<void> returned = waited->get_future();
    // Detached and not joined, since joining a thread that hangs would hang the test as well.
    std::thread([waited] {
        ParamsObject::waitForWrites();
        waited->set_value();
    }).detach();
    // Bounded only so that a wait that never returns fails the test.
    const bool ended = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Taken out before the ASSERT, which may leave the test at once while the gate still refers to
    // the local counter.
    ParamsObject::setWriteGateForTesting({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(writes.load(), 2);
    EXPECT_EQ(onDisk().find("Export_OrderBy")->text(), "firstname");
}

TEST_F(ParamsObjectTest, LegacyFilesMoveAndTheirPasswordLeavesTheList) {
    // The same settings in XML and in binary form must give the same result.
    for (const char* fixture : {"legacy_params.xml.plist", "legacy_params.bin.plist"}) {
        SCOPED_TRACE(fixture);
        // Clears what the round before left, the moved list and the stored password, so that the
        // second fixture is really read.
        util_remove_dir(documents() + ".param");
        ASSERT_EQ(SecretStore::standard().remove(ParamsObject::kSecretService, ParamsObject::kSecretAccount), kPlatformOk);
        util_copy_file(kFixtures + fixture, legacyFile());
        auto params = load();
        EXPECT_FALSE(util_file_exists(legacyFile()));
        EXPECT_EQ(params->getAParam("Export_OrderBy"), "lastname");
        EXPECT_EQ(params->getAParam("Export_AllProperties"), "Yes");
        EXPECT_EQ(params->getAParam("Export_FileName"), "Contacts");  // only "contacts" is cleared
        EXPECT_EQ(params->getAParam("Excel_Language"), "de");
        EXPECT_EQ(params->getAParam("BackupBeforeImport"), "Yes");  // filled in
        EXPECT_EQ(params->getAParam("Default_Folder_Dropbox"), "/");
        // A list carried over gets this folder, whereas a first run gets "/", see
        // FirstRunWritesEveryDefault.
        EXPECT_EQ(params->getAParam("Default_Folder_GoogleDrive"), "/Tabulon");
        EXPECT_EQ(params->getAParam("Password_Value"), "s3cret-Passw0rd");

        // The clear copy is gone from the shared folder; the key stays, empty.
        std::string xml = readBytes(paramFile());
        EXPECT_EQ(xml.find("s3cret"), std::string::npos);
        ASSERT_NE(onDisk().find("Password_Value"), nullptr);
        EXPECT_EQ(onDisk().find("Password_Value")->text(), "");
        // Goes through all files under the documents, so a copy left behind under another name
        // would be found too.
        for (const std::string& path : util_list_files_recursive(documents(), "")) {
            EXPECT_EQ(readBytes(path).find("s3cret"), std::string::npos) << path;
        }
        // The secret store is an owner-only file under Library/.
        std::string secrets = SecretStore::standard().filePath();
        // rfind with position 0 matches only at the start, so this says that the path begins with
        // the Library folder.
        EXPECT_EQ(secrets.rfind(home_ + "/Library/", 0), 0u);
        struct stat info {};
        ASSERT_EQ(stat(secrets.c_str(), &info), 0);
        // The mask drops the file type bits of st_mode. 0600 lets only the owner read and write;
        // the folder has 0700, as entering it needs the execute bit.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat((home_ + "/Library/Keychain").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // And it is read back after a restart.
        auto again = load();
        EXPECT_EQ(again->getAParam("Password_Value"), "s3cret-Passw0rd");
    }
}

TEST_F(ParamsObjectTest, PasswordSetThroughTheSettingsGoesToTheSecretStore) {
    auto params = load();
    params->setAParam("Password_Value", "n3w pass");
    EXPECT_EQ(params->getAParam("Password_Value"), "n3w pass");
    // Holds whether or not the queued write has ended, as the password must not be in the list at
    // either time.
    EXPECT_EQ(readBytes(paramFile()).find("n3w"), std::string::npos);
    EXPECT_NE(readBytes(paramFile()).find("Password_Value"), std::string::npos);
    params->setAParam("Password_Value", "");
    // The load waits for the queued writes, so the emptied password is what the new object reads.
    EXPECT_EQ(load()->getAParam("Password_Value"), "");

    // A list of this release that still holds a password in the clear is cleaned.
    PlistValue disk = onDisk();
    disk.set("Password_Value", PlistValue::string("old-clear"));
    ASSERT_EQ(PropertyList::writeFileAtomically(paramFile(), disk), 0);
    // The clear password is taken over, not lost, and the list is already rewritten without it
    // when the load returns.
    EXPECT_EQ(load()->getAParam("Password_Value"), "old-clear");
    EXPECT_EQ(readBytes(paramFile()).find("old-clear"), std::string::npos);
}

TEST_F(ParamsObjectTest, BadFilesAreTreatedAsAbsent) {
    // A cut-off binary list, a binary header with nothing usable behind it, XML that is not
    // closed, a well-formed list whose root is an array and not a dictionary, zero bytes, and an
    // empty file. The length 10 is given outright: 8 header characters and 2 bytes.
    const std::string garbage[] = {
        readBytes(kFixtures + "truncated.bin.plist"),
        std::string("bplist00\xFF\xFF", 10),
        "<?xml version=\"1.0\"?><plist><dict><key>A</key>",
        "<plist version=\"1.0\"><array><string>x</string></array></plist>",
        std::string(4096, '\0'),
        ""};
    for (const std::string& bytes : garbage) {
        // Also removes the copy kept aside in the round before, so each round starts without one.
        util_remove_dir(documents() + ".param");
        AppHome::makeFolders(documents() + ".param", 0755);
        ASSERT_EQ(foundation_write_file_atomically(paramFile(), bytes), 0);
        auto params = load();
        EXPECT_EQ(params->getAParam("Export_Property_Style"), "Separate");
        EXPECT_EQ(onDisk().entries().size(), 33u);
        // What could not be read is kept beside, byte for byte, for the user.
        if (bytes.empty()) {
            // An empty file has nothing worth keeping, so no copy is made.
            EXPECT_EQ(params->keptAsidePath(), "");
        } else {
            ASSERT_NE(params->keptAsidePath(), "");
            EXPECT_EQ(params->keptAsidePath().rfind(paramFile() + ".corrupt-", 0), 0u) << params->keptAsidePath();
            EXPECT_EQ(readBytes(params->keptAsidePath()), bytes);
        }
        // Loading again finds the defaults written by the first load, so nothing is put aside a
        // second time.
        EXPECT_EQ(load()->keptAsidePath(), "") << "the defaults written read back";
    }
}

TEST_F(ParamsObjectTest, OddTypedValuesReadAsEmptyAndAreKept) {
    AppHome::makeFolders(documents() + ".param", 0755);
    util_copy_file(kFixtures + "odd_types.bin.plist", paramFile());
    auto params = load();
    // The stored values are of other types than string, an integer here and an array for the
    // style. They read as empty, and no default takes their place.
    EXPECT_EQ(params->getAParam("Export_OrderBy"), "");
    EXPECT_EQ(params->getAParam("Export_ExportPhotos"), "");
    EXPECT_EQ(params->getAParam("Export_Property_Style"), "");
    EXPECT_EQ(params->getAParam("Revise_Translation"), "Yes");
    EXPECT_EQ(params->getAParam("Unicode_Key"), "日本語 – ü");
    EXPECT_EQ(params->getAParamValueForDisplay("Export_OrderBy"), "");
    // Rewriting keeps what it cannot read as text.
    params->setAParam("Export_AllProperties", "Yes");
    // The write is only queued, so the file may be read for the new content after this alone.
    ParamsObject::waitForWrites();
    PlistValue disk = onDisk();
    ASSERT_NE(disk.find("Export_OrderBy"), nullptr);
    // The entry kept its type; writing the empty text that getAParam gave would have lost the
    // number.
    EXPECT_EQ(disk.find("Export_OrderBy")->kind(), PlistValue::Kind::Integer);
    EXPECT_EQ(disk.find("Export_Property_Style")->kind(), PlistValue::Kind::Array);
}

TEST_F(ParamsObjectTest, OlderFilesAreFilledIn) {
    AppHome::makeFolders(documents() + ".param", 0755);
    // A list with only two keys, as a file from before the other settings looks.
    PlistValue old = PlistValue::dictionary();
    old.set("Export_FileName", PlistValue::string("contacts"));
    old.set("Default_Folder_GoogleDrive", PlistValue::string("/mine"));
    ASSERT_EQ(PropertyList::writeFileAtomically(paramFile(), old), 0);
    auto params = load();
    EXPECT_EQ(params->getAParam("Export_FileName"), "");
    EXPECT_EQ(params->getAParam("Default_Folder_Dropbox"), "/");
    // The stored "/mine" does not survive: loading such a list puts "/Tabulon" in its place.
    EXPECT_EQ(params->getAParam("Default_Folder_GoogleDrive"), "/Tabulon");
    EXPECT_EQ(params->getAParam("Export_Created"), "No");
    EXPECT_EQ(params->getAParam("Export_Modified"), "No");
    EXPECT_EQ(params->getAParam("Import_DuplicatesMergeOption"), "merge");
    EXPECT_EQ(params->getAParam("Excel_Language"), "en");
    // Keys that only a new file gets are not invented for an old one.
    EXPECT_EQ(params->params().find("Export_AllProperties"), nullptr);
}

TEST_F(ParamsObjectTest, LanguagesAndTheirTable) {
    // A region is not cut off in general: "pt-PT" gives "pt", but "de-DE" and "fr-FR" fall back to
    // "en" although "de" and "fr" are known. Case does not matter, and the result has the table's
    // own spelling.
    const std::pair<const char*, const char*> cases[] = {{"pt-PT", "pt"},
                                                         {"zh-Hans-CN", "zh-Hans"},
                                                         {"ZH-HANT", "zh-Hant"},
                                                         {"de", "de"},
                                                         {"de-DE", "en"},
                                                         {"fr-FR", "en"},
                                                         {"", "en"},
                                                         {"ru", "ru"}};
    for (const auto& [device, resolved] : cases) {
        EXPECT_EQ(ParamsObject::resolveLanguage(device), resolved) << device;
    }
    auto params = load();
    ASSERT_EQ(params->paramLanguages().size(), 10u);
    EXPECT_EQ(params->paramLanguages()[0].value, "en");

    // The stored list must go first, because it already holds "en" as Excel_Language; only a first
    // run takes the language from the device.
    util_remove_dir(documents() + ".param");
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"ja"});
    params = load();
    std::vector<std::string> codes;
    for (const SelectionObject& option : params->paramLanguages()) codes.push_back(option.value);
    // The device's language moves to the front and the rest keep their fixed order, which starts
    // with "en".
    EXPECT_EQ(codes, (std::vector<std::string>{"ja", "en", "de", "es", "fr", "it", "pt", "ru",
                                               "zh-Hans", "zh-Hant"}));
    EXPECT_EQ(params->paramLanguages()[0].valueForDisplay, "日本語");
    EXPECT_EQ(params->getAParam("Excel_Language"), "ja");
    EXPECT_EQ(params->getAParamValueForDisplay("Excel_Language"), "日本語");

    ASSERT_EQ(params->paramDuplicatesMergeOptions().size(), 4u);
    EXPECT_EQ(params->paramDuplicatesMergeOptions()[3].value, "skip");
    EXPECT_EQ(params->paramPropertyStyle().size(), 8u);
    EXPECT_EQ(params->paramDateFormats().back().valueForDisplay, "yyyy年M月d日");

    // Without any preferred language the fallback is "en"; the list is removed again since it now
    // holds "ja".
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{});
    util_remove_dir(documents() + ".param");
    EXPECT_EQ(load()->currentLanguage(), "en");
}

TEST_F(ParamsObjectTest, GlobalInstanceIsReplacedWhole) {
    auto first = std::shared_ptr<ParamsObject>(load());
    setGlobalParams(first);
    // Holds its own share of the object, as code does that reads settings while another thread
    // replaces them.
    std::shared_ptr<ParamsObject> held = gGlobalParams();
    setGlobalParams(std::shared_ptr<ParamsObject>(load()));
    EXPECT_EQ(held, first);  // a reader keeps its object
    EXPECT_NE(gGlobalParams(), first);
    // Lets go of the global instance so that later tests do not start with these settings.
    setGlobalParams(nullptr);
}

}  // namespace
