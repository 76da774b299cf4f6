/*
 * Holds the settings as a property list in memory, loads them from disk and writes changes back,
 * with the export password kept apart in the secret store. One shared instance is loaded on a
 * background queue and published under a global mutex, which callers can poll or wait for. A load
 * writes its repairs directly on its own thread, while later changes go as snapshots to a single
 * serial writer, so callers don't wait for the disk. Each object guards its list and password with
 * its own mutex. The option tables for display depend on the language that a load or a reopening
 * sets.
 */
#include "oldversion/engine/ParamsObject.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/QXCUtil.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/TestGate.h"
#include "platform/native/util_native.h"

namespace {

// The process-wide settings, and the background load that makes them.
std::mutex gGlobalMutex;
// Waited on with gGlobalMutex and notified when a load ends, whether or not its result became the
// shared settings.
std::condition_variable gGlobalLoadEnded;
std::shared_ptr<ParamsObject> gGlobal;
// True from the moment a load is claimed until its result is dealt with, so two loads never run at
// once. Guarded by gGlobalMutex.
bool gGlobalLoading = false;
// The test's gate of the background load's read.
TestGate gSettingsReadGate;

// The one writer of the settings file and of the password's secret-store item:
// writes run one at a time in the order queued, off the thread that queued
// them. Never destroyed, so that a write queued late still finds it.
class SettingsWriter {
  public:
    static SettingsWriter& shared() {
        static SettingsWriter* writer = new SettingsWriter();
        return *writer;
    }

    void post(std::function<void()> write) {
        {
            // Counted before the task is queued, so a waitIdle() that follows post() can't find
            // zero while the write is still to come.
            std::lock_guard<std::mutex> lock(mutex_);
            ++pending_;
        }
        queue_->post([this, write = std::move(write)] {
            // A write that throws (logged) still counts as ended, or
            // waitIdle() would wait for ever.
            run_queue_task(
                [this, &write] {
                    gate_.pass();
                    write();
                },
                "ParamsObject");
            // The count drops only after the write has ended, and under the mutex, so a waiter
            // can't miss the notification between testing the count and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
            idle_.notify_all();
        });
    }

    // Blocks until every write queued before has ended.
    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait is for an empty count, not for a particular write: writes queued by other
        // threads meanwhile prolong it.
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

    void setGate(std::function<void()> gate) { gate_.set(std::move(gate)); }

  private:
    SettingsWriter() : queue_(SerialQueue::make()) {}

    std::mutex mutex_;  // guards the two below
    std::condition_variable idle_;
    size_t pending_ = 0;
    TestGate gate_;
    std::shared_ptr<SerialQueue> queue_;
};

bool hasKey(const PlistValue& params, const std::string& key) {
    return params.find(key) != nullptr;
}

// Writes the list atomically at the path, making its folder first; a failure
// is logged with the path.
bool writeParamsFile(const std::string& path, const PlistValue& params) {
    ThreadCallWatch::note(true);
    // For "/a/b/list" the folder is "/a/b". A path without a slash, or with its only slash at the
    // start, gives an empty folder and counts as a failure.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (folder.empty() || AppHome::makeFolders(folder, 0755) != kPlatformOk ||
        PropertyList::writeFileAtomically(path, params) != kPlatformOk) {
        util_log_native("create " + path + " fail");
        return false;
    }
    return true;
}

// Stores the password in the secret store (empty: removes it); the store logs
// its own failures, never the secret.
bool storePassword(const std::string& password) {
    ThreadCallWatch::note(true);
    return SecretStore::standard().set(ParamsObject::kSecretService, ParamsObject::kSecretAccount, password) ==
           kPlatformOk;
}

}  // namespace

// Null until settings have been loaded or set. The caller gets its own share, so the object stays
// alive for it even if setGlobalParams() replaces the shared one.
std::shared_ptr<ParamsObject> gGlobalParams() {
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    return gGlobal;
}

// Passing null lets the settings go; the next loadGlobalParamsInBackground() then starts a fresh
// load.
void setGlobalParams(std::shared_ptr<ParamsObject> params) {
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    gGlobal = std::move(params);
}

void loadGlobalParamsInBackground() {
    {
        // The test and the claim happen under one lock, so of several threads arriving together
        // only one starts a load.
        std::lock_guard<std::mutex> lock(gGlobalMutex);
        if (gGlobal || gGlobalLoading) return;
        gGlobalLoading = true;
    }
    GlobalQueue::shared().dispatchAsync([] {
        gSettingsReadGate.pass();
        // Loaded without gGlobalMutex held, so gGlobalParams() can return null at once during the
        // load instead of waiting for the disk.
        auto params = std::make_shared<ParamsObject>();
        params->loadFromFile(ParamsObject::kFileName);
        std::lock_guard<std::mutex> lock(gGlobalMutex);
        // Settings that setGlobalParams() put in place during the load win, and the loaded ones
        // are dropped.
        if (!gGlobal) gGlobal = std::move(params);
        // Cleared in the same locked section that publishes the settings, so a waiter that sees
        // the load ended also sees its result.
        gGlobalLoading = false;
        gGlobalLoadEnded.notify_all();
    });
}

// Blocks the calling thread until settings exist, and never returns null.
std::shared_ptr<ParamsObject> awaitGlobalParams() {
    // Again if the settings were let go while the load ran.
    for (;;) {
        // Does nothing if settings exist or a load is running; the wait below then passes at once
        // or joins that load.
        loadGlobalParamsInBackground();
        std::unique_lock<std::mutex> lock(gGlobalMutex);
        gGlobalLoadEnded.wait(lock, [] { return !gGlobalLoading; });
        if (gGlobal) return gGlobal;
    }
}

// Waits for a running load first, because a load writes the file directly and the writer's count
// doesn't include that. The global lock is released before the wait for the queued writes.
void ParamsObject::waitForWrites() {
    {
        std::unique_lock<std::mutex> lock(gGlobalMutex);
        gGlobalLoadEnded.wait(lock, [] { return !gGlobalLoading; });
    }
    SettingsWriter::shared().waitIdle();
}

void ParamsObject::setReadGateForTesting(std::function<void()> gate) {
    gSettingsReadGate.set(std::move(gate));
}

void ParamsObject::setWriteGateForTesting(std::function<void()> gate) {
    SettingsWriter::shared().setGate(std::move(gate));
}

// The full list for a first run, though two values don't survive the load as they stand here:
// loadFromFile() puts the device language in for the empty "Excel_Language", and fillInMissing()
// then clears the "contacts" file name.
const std::vector<std::pair<std::string, std::string>>& ParamsObject::defaultParams() {
    static const std::vector<std::pair<std::string, std::string>> kDefaults = {
        {"Export_AllProperties", "No"},
        {"Export_SampleContacts", "No"},
        {"Export_ExportPhotos", "Yes"},
        {"Export_FileName", "contacts"},
        {"Export_FileName_YYYYMMDD", "Yes"},
        {"Export_OrderBy", "default"},
        {"Export_Property_Style", "Separate"},
        {"Import_BackupContacts", "Yes"},
        {"Import_EraseContacts", "No"},
        {"Import_DuplicatesComparison", "fullName"},
        {"Import_MergeDuplicates", "Yes"},
        {"Import_DuplicatesMergeOption", "merge"},
        {"Import_ERaseGroups", "No"},
        {"Import_OutlookExcelFile", "No"},
        {"Password_Protected", "No"},
        {"Password_Value", ""},
        {"Excel_Language", ""},
        {"BackupBeforeImport", "Yes"},
        {"Photos_In_Excel", "No"},
        {"APP_REPORT_CRASH", "Yes"},
        {"Allow_PushMessages", "Yes"},
        {"Preview_Search_Contacts", "No"},
        {"Default_Folder_Dropbox", "/"},
        {"Default_Folder_GoogleDrive", "/"},
        {"Default_Folder_SkyDrive", "/Tabulon"},
        {"Default_Folder_Box", "/Tabulon"},
        {"Default_Folder_SugarSync", "/Tabulon"},
        {"Export_Date_Format", "default"},
        {"Format_PhoneNumber", "No"},
        {"Revise_Translation", "No"},
        {"Export_MergeDuplicates", "Yes"},
        {"Export_Modified", "No"},
        {"Export_Created", "No"},
    };
    return kDefaults;
}

// Language codes with the names shown to the user, each in its own language. resolveLanguage()
// returns a code in the spelling used here, so initArrays() can find its name by exact comparison.
const std::vector<std::pair<std::string, std::string>>& ParamsObject::supportedLanguages() {
    static const std::vector<std::pair<std::string, std::string>> kLanguages = {
        {"en", "English"},
        {"fr", "Français"},
        {"de", "Deutsch"},
        {"ja", "日本語"},
        {"it", "Italiano"},
        {"es", "Español"},
        {"pt", "Português"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
        {"ru", "P\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},  // Latin P, then Cyrillic
    };
    return kLanguages;
}

// Two regional codes are mapped by hand, and anything else must match a listed code apart from
// case. So "pt-PT" gives "pt", "ZH-HANS" gives "zh-Hans", and "fr-CA", which matches nothing,
// gives "en".
std::string ParamsObject::resolveLanguage(const std::string& deviceLanguage) {
    std::string language = deviceLanguage;
    if (util_equals_ignore_case(language, "pt-PT")) language = "pt";
    if (util_equals_ignore_case(language, "zh-Hans-CN")) language = "zh-Hans";
    for (const auto& entry : supportedLanguages()) {
        if (util_equals_ignore_case(entry.first, language)) return entry.first;
    }
    return "en";
}

// Writes on the calling thread, unlike queueWrite(), and reports success: loadFromFile() needs
// that answer before it removes a legacy file.
bool ParamsObject::writeParams() { return writeParamsFile(paramFilePath_, params_); }

// Call with mutex_ held, as the list is copied here. The task captures the path and the list
// rather than this object, so it can still run after the object is gone.
void ParamsObject::queueWrite() {
    // The list as it stands now: a later value set queues a later write.
    SettingsWriter::shared().post(
        [path = paramFilePath_, snapshot = params_] { writeParamsFile(path, snapshot); });
}

// Takes a non-empty password out of the list and into password_ and the store. It changes only the
// list in memory, so the caller must write the file afterwards. True also tells loadFromFile() not
// to read the store, as password_ is already set.
bool ParamsObject::movePasswordToSecretStore() {
    const PlistValue* stored = params_.find(kPasswordKey);
    if (stored == nullptr || stored->text().empty()) return false;
    // Kept in memory for this run also when the store cannot take it.
    password_ = stored->text();
    storePassword(password_);
    params_.set(kPasswordKey, PlistValue::string(std::string()));
    return true;
}

// Takes the first usable source: the settings file, then a legacy file directly under the
// documents path, then the defaults. It returns 0 in every case; a damaged file or an unread
// password shows only in keptAsidePath_, passwordUnread_ and the log.
int32_t ParamsObject::loadFromFile(const std::string& name) {
    // What was set before is on disk before the file is read.
    SettingsWriter::shared().waitIdle();
    // Held to the end of the load, so a getter on another thread sees the old state or the
    // finished one, never a half-filled list.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string documents = CommonUtilObject::documentFilePath();
    paramFilePath_ = documents + kHiddenFolder + "/" + name;
    password_.clear();
    passwordUnread_ = kPlatformOk;

    ThreadCallWatch::note();
    PlistValue read;
    const int32_t readResult = PropertyList::readFile(paramFilePath_, read);
    // A file that parses but whose top value isn't a dictionary is no use as settings and is
    // treated like a damaged one.
    bool haveFile = readResult == kPlatformOk && read.isDictionary();
    keptAsidePath_.clear();
    struct stat info {};
    // A missing file is the normal first run, and an empty one holds nothing worth keeping, so
    // neither is set aside.
    if (!haveFile && readResult != kPlatformErrNotFound && stat(paramFilePath_.c_str(), &info) == 0 &&
        info.st_size > 0) {
        // A damaged settings file is kept beside for the user: the defaults
        // written next must not replace it.
        keptAsidePath_ = foundation_keep_aside(paramFilePath_);
        util_log_native("unreadable " + paramFilePath_ +
                        (keptAsidePath_.empty() ? " could not be kept aside" : " kept as " + keptAsidePath_));
    }

    currentLanguage_ = resolveLanguage(CommonUtilObject::currentLanguage());
    supportedLanguage_ = supportedLanguages();

    bool passwordInList = false;
    bool passwordMoved = false;
    if (haveFile) {
        params_ = std::move(read);
        const PlistValue* password = params_.find(kPasswordKey);
        // Only noted here; the move to the secret store follows below, once the source of the
        // settings is settled.
        passwordInList = password != nullptr && !password->text().empty();
    } else {
        const std::string legacyPath = documents + name;
        PlistValue legacy;
        bool haveLegacy =
            PropertyList::readFile(legacyPath, legacy) == kPlatformOk && legacy.isDictionary();
        if (haveLegacy) {
            params_ = std::move(legacy);
        } else {
            params_ = PlistValue::dictionary();
            for (const auto& [key, value] : defaultParams()) {
                params_.set(key,
                            PlistValue::string(key == "Excel_Language" ? currentLanguage_ : value));
            }
        }
        // Done before the write, so a password from a legacy list doesn't reach the new file. With
        // the defaults the password is empty, this returns false, and the secret store is read
        // further down.
        passwordMoved = movePasswordToSecretStore();
        bool written = writeParams();
        if (haveLegacy || util_file_exists(legacyPath)) {
            // Only once the settings are safely at their new place; a legacy file that
            // could not be read is left for the user.
            if (haveLegacy && written && std::remove(legacyPath.c_str()) != 0) {
                util_log_native("remove " + legacyPath + " fail");
            }
        }
    }
    if (passwordInList) {
        passwordMoved = movePasswordToSecretStore();
        // Rewrites the file at once, so the password no longer stands in it as plain text.
        writeParams();
    }
    // A password just moved is the current one; reading the store now could replace it with an
    // older value.
    if (!passwordMoved) {
        ThreadCallWatch::note();
        const int32_t read = SecretStore::standard().get(kSecretService, kSecretAccount, password_);
        // Not found is a normal answer and means that no password is set. Other failures leave it
        // unknown, which passwordKnown() reports.
        if (read != kPlatformOk && read != kPlatformErrNotFound) {
            // A locked keyring: the password exists but is not known; never
            // taken for "no password".
            passwordUnread_ = read;
            util_log_native("the export password could not be read from the secret store");
        }
    }
    // The callback may call writeParams() because that doesn't take mutex_, which is already held
    // here.
    fillInMissing([this] { writeParams(); });
    return 0;
}

// Brings a list written with fewer keys up to date, and returns whether anything changed. The
// caller holds mutex_ and decides through rewrite how a change reaches the disk: loadFromFile()
// writes after each step, reopened() once at the end.
bool ParamsObject::fillInMissing(const std::function<void()>& rewrite) {
    // Each step that changes the list rewrites it at once.
    bool changedAny = false;
    auto changed = [&changedAny, &rewrite] {
        changedAny = true;
        rewrite();
    };
    // Adds only the keys that are absent, so values the user chose stay. One rewrite covers the
    // group: with three of four keys missing, the list is written once, not three times.
    auto fillAbsent = [this, &changed](std::initializer_list<std::pair<const char*, const char*>> keys) {
        bool filled = false;
        for (const auto& [key, value] : keys) {
            if (!hasKey(params_, key)) {
                params_.set(key, PlistValue::string(value));
                filled = true;
            }
        }
        if (filled) changed();
    };
    fillAbsent({{"Export_Property_Style", "Separate"}});
    fillAbsent({{"Import_ERaseGroups", "No"},
                {"Import_OutlookExcelFile", "No"},
                {"Password_Protected", "No"},
                {"Password_Value", ""}});
    const PlistValue* fileName = params_.find("Export_FileName");
    // Applies to the exact text "contacts" whatever put it there, so a list with that name ends up
    // with an empty one.
    if (fileName != nullptr && fileName->isString() && fileName->text() == "contacts") {
        params_.set("Export_FileName", PlistValue::string(std::string()));
        changed();
    }
    if (!hasKey(params_, "Excel_Language")) {
        params_.set("Excel_Language", PlistValue::string(currentLanguage_));
        changed();
    }
    fillAbsent({{"BackupBeforeImport", "Yes"},
                {"Photos_In_Excel", "No"},
                {"APP_REPORT_CRASH", "Yes"},
                {"Allow_PushMessages", "Yes"},
                {"Preview_Search_Contacts", "No"},
                {"Import_DuplicatesMergeOption", "merge"},
                {"Export_Date_Format", "default"}});
    // The first key stands for the whole group: when it is absent, all five folders are set, and
    // when it is present, the other four aren't looked at.
    if (!hasKey(params_, "Default_Folder_Dropbox")) {
        params_.set("Default_Folder_Dropbox", PlistValue::string("/"));
        for (const char* key : {"Default_Folder_GoogleDrive", "Default_Folder_SkyDrive",
                                "Default_Folder_Box", "Default_Folder_SugarSync"}) {
            params_.set(key, PlistValue::string("/Tabulon"));
        }
        changed();
    }
    fillAbsent({{"Export_MergeDuplicates", "Yes"}});
    // These two keys go together as well: without "Export_Created", "Export_Modified" is set to
    // "No" even if it had a value.
    if (!hasKey(params_, "Export_Created")) {
        params_.set("Export_Created", PlistValue::string("No"));
        params_.set("Export_Modified", PlistValue::string("No"));
        changed();
    }
    return changedAny;
}

// Makes a new object in the state a fresh load would give, without reading the file or the secret
// store, so it needn't wait for queued writes. The language is worked out again, since the
// device's may have changed. The option tables aren't copied here.
std::shared_ptr<ParamsObject> ParamsObject::reopened() const {
    auto copy = std::make_shared<ParamsObject>();
    std::lock_guard<std::mutex> lock(mutex_);
    // No other thread knows the copy yet, so holding both locks can't deadlock.
    std::lock_guard<std::mutex> copyLock(copy->mutex_);
    copy->params_ = params_;
    copy->paramFilePath_ = paramFilePath_;
    copy->password_ = password_;
    copy->passwordUnread_ = passwordUnread_;
    copy->currentLanguage_ = resolveLanguage(CommonUtilObject::currentLanguage());
    copy->supportedLanguage_ = supportedLanguages();
    // A load clears a file name of "contacts" again; one rewrite holds what changed.
    if (copy->fillInMissing([] {})) copy->queueWrite();
    return copy;
}

// Builds the choices offered for each setting, with texts in the translation helper's current
// language. Call it after loadFromFile() or reopened(), which set the language fields used for the
// language table.
void ParamsObject::initArrays() {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    // In each pair the first text is the value stored in the settings and the second is the key of
    // its translation. Changing a first text would orphan values already saved.
    auto table = [&texts](std::initializer_list<std::pair<const char*, const char*>> entries) {
        std::vector<SelectionObject> out;
        for (const auto& [value, key] : entries) {
            out.emplace_back(value, texts.localizedStringForKey(key));
        }
        return out;
    };
    paramOrderBy_ = table({{"default", "Default Sort Order"},
                           {"groupAndLastName", "Group,Last name"},
                           {"groupAndFirstName", "Group,First name"},
                           {"lastname", "Last name"},
                           {"firstname", "First name"}});
    paramDuplicatesComparison_ = table({{"fullName", "Full name"},
                                        {"mobile", "Mobile phonenumber"},
                                        {"emailAddress", "Email address"}});
    paramDuplicatesMergeOptions_ = table({{"merge", "Merge Duplicates"},
                                          {"overwrite", "Overwrite Duplicates"},
                                          {"new", "Create New contact"},
                                          {"skip", "Skip"}});
    paramPropertyStyle_ = table({{"Backup", "Backup Format"},
                                 {"Mixed", "Mixed Format"},
                                 {"Separate", "Separate Format"},
                                 {"Custom", "Custom Format"},
                                 {"Outlook", "Outlook Format"},
                                 {"OutlookCSV", "Outlook.com CSV Format"},
                                 {"Gmail", "Gmail"},
                                 {"VCF", "VCF"}});
    paramDateFormats_ = table({{"default", "Default Date Format"},
                               {"yyyy-MM-dd", "yyyy-MM-dd"},
                               {"dd/MM/yyyy", "dd/MM/yyyy"},
                               {"dd.MM.yyyy", "dd.MM.yyyy"},
                               {"MM/dd/yyyy", "MM/dd/yyyy"},
                               {"yyyy年M月d日", "yyyy年M月d日"}});
    paramLanguages_.clear();
    auto nameOf = [this](const std::string& code) {
        for (const auto& entry : supportedLanguage_) {
            if (entry.first == code) return entry.second;
        }
        return std::string();
    };
    // The device language comes first, then English unless that is the same, then the rest sorted
    // by code. For "fr" the order is fr, en, de, es, it, ja, pt, ru, zh-Hans, zh-Hant.
    paramLanguages_.emplace_back(currentLanguage_, nameOf(currentLanguage_));
    if (!util_equals_ignore_case(currentLanguage_, "en"))
        paramLanguages_.emplace_back("en", "English");
    std::vector<std::string> codes;
    for (const auto& entry : supportedLanguage_) {
        if (entry.first != "en" && !util_equals_ignore_case(entry.first, currentLanguage_)) {
            codes.push_back(entry.first);
        }
    }
    std::sort(codes.begin(), codes.end());
    for (const std::string& code : codes) paramLanguages_.emplace_back(code, nameOf(code));
}

// An absent key, a value that isn't a string and an empty string all give an empty text; a caller
// can't tell them apart.
std::string ParamsObject::getAParam(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paramLocked(key);
}

// For callers that already hold mutex_, which can't be locked twice by one thread. The password
// comes from password_, because its entry in the list is kept empty. The key must match exactly,
// including case.
std::string ParamsObject::paramLocked(const std::string& key) const {
    if (key == kPasswordKey) return password_;
    const PlistValue* value = params_.find(key);
    if (value == nullptr || !value->isString()) return std::string();
    return value->text();
}

// False when the secret store couldn't be read, so an empty password from getAParam() then means
// unknown rather than none. This doesn't ask the store again; readPassword() does.
bool ParamsObject::passwordKnown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return passwordUnread_ == kPlatformOk;
}

// Gives the password, retrying the secret store if the load couldn't read it. On failure it
// returns the store's error with an empty password, and the next call tries again.
int32_t ParamsObject::readPassword(std::string& password) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        password = password_;
        if (passwordUnread_ == kPlatformOk) return kPlatformOk;
    }
    // Asked again: the keyring may have been unlocked since the load.
    ThreadCallWatch::note();
    std::string secret;
    // Asked without mutex_ held, so a slow answer from the keyring doesn't hold up other uses of
    // the settings.
    const int32_t read = SecretStore::standard().get(kSecretService, kSecretAccount, secret);
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because setAParam() or another reader may have settled the password while the
    // lock was released; password_ then wins over the value just read.
    if (passwordUnread_ != kPlatformOk) {
        if (read != kPlatformOk && read != kPlatformErrNotFound) {
            password.clear();
            return read;
        }
        // Not found arrives here too: it settles that there is no password, and later calls no
        // longer ask the store.
        password_ = secret;
        passwordUnread_ = kPlatformOk;
    }
    password = password_;
    return kPlatformOk;
}

// Changes the value in memory and returns 0 without waiting for the disk; a failed write is only
// logged. The lock is held while the writes are queued, so they reach the writer in the order in
// which the values were set.
int32_t ParamsObject::setAParam(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    params_.remove(key);
    if (key == kPasswordKey) {
        // The list keeps the key with an empty text, so the queued snapshot never carries the
        // password to the file.
        params_.set(key, PlistValue::string(std::string()));
        password_ = value;
        // A newly set password is known, even if the old one couldn't be read.
        passwordUnread_ = kPlatformOk;
        SettingsWriter::shared().post([value] { storePassword(value); });
    } else {
        params_.set(key, PlistValue::string(value));
    }
    queueWrite();
    return 0;
}

// Null for a setting without a fixed set of choices. The pointer leads into this object, so it is
// valid only while the object lives and initArrays() isn't run again.
const std::vector<SelectionObject>* ParamsObject::tableForKey(const std::string& key) const {
    if (util_equals_ignore_case(key, "Export_OrderBy")) return &paramOrderBy_;
    if (util_equals_ignore_case(key, "Import_DuplicatesComparison")) {
        return &paramDuplicatesComparison_;
    }
    if (util_equals_ignore_case(key, "Import_DuplicatesMergeOption")) {
        return &paramDuplicatesMergeOptions_;
    }
    if (util_equals_ignore_case(key, "Export_Property_Style")) return &paramPropertyStyle_;
    if (util_equals_ignore_case(key, "Excel_Language")) return &paramLanguages_;
    if (util_equals_ignore_case(key, "Export_Date_Format")) return &paramDateFormats_;
    return nullptr;
}

std::string ParamsObject::getAParamValueForDisplay(const std::string& key) const {
    // The key's exact spelling in the file may differ in case from the table's.
    const std::vector<SelectionObject>* table = tableForKey(key);
    if (table == nullptr) return std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    std::string stored = paramLocked(key);
    if (stored.empty()) {
        // Tried when the exact key gives nothing: asked for "export_orderby", this finds
        // "Export_OrderBy" with, say, "lastname", which is then shown as the translation of "Last
        // name".
        for (const auto& entry : params_.entries()) {
            if (util_equals_ignore_case(entry.first, key) && entry.second.isString()) {
                stored = entry.second.text();
                break;
            }
        }
    }
    // Called with mutex_ still held, which works because the two-argument form doesn't lock.
    return getAParamValueForDisplay(key, stored);
}

// Translates a given value without looking at the stored one. Case is ignored, so "vcf" finds
// "VCF"; a value that isn't among the choices gives an empty text.
std::string ParamsObject::getAParamValueForDisplay(const std::string& key,
                                                   const std::string& value) const {
    const std::vector<SelectionObject>* table = tableForKey(key);
    if (table == nullptr) return std::string();
    for (const SelectionObject& option : *table) {
        if (util_equals_ignore_case(option.value, value)) return option.valueForDisplay;
    }
    return std::string();
}
