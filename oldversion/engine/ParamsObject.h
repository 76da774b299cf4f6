// The settings of the old version: every setting is a text under a fixed key in
// the property list "globalparams.plist" of the hidden folder ".param" of the
// shared documents folder. Loading writes the defaults on first use, moves the
// file of an earlier release from the documents folder itself, fills in keys
// that older files lack and resolves the interface language; initArrays builds
// the option tables of the chooser screens.
//
// The export password ("Password_Value") is never kept in the property list,
// which lies in the folder shared with the user: its value lives in the
// platform's secret store and the list keeps the key with an empty text. A
// password found in a list (an earlier release wrote it there) is moved into
// the secret store and the list rewritten without it.
//
// The values in memory are the truth while the object lives: setAParam changes
// them at once, under the object's lock, so the screen that set a value and
// every reader after it (workers included) see it at once, and the password is
// read from the secret store once, when the settings load (again at its use
// when that read failed: readPassword). The file and the
// secret store are written behind, on one serial queue of the process: each
// write takes the whole list as it stood when the value was set, in the order
// set, so the last value set is the one that stays on disk; a write that fails
// is logged ("create <path> fail", or the secret store's own line) and the
// value holds in memory for the run. A load waits for the writes queued before
// it, so it reads what was set last. waitForWrites() drains the queue (the
// process's end, tests). Loading reads and writes the disk on the calling
// thread: the screens leave it to loadGlobalParamsInBackground().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "oldversion/engine/SelectionObject.h"
#include "platform/foundation/PropertyList.h"

class ParamsObject {
  public:
    static constexpr const char* kFileName = "globalparams.plist";
    static constexpr const char* kHiddenFolder = ".param";
    static constexpr const char* kPasswordKey = "Password_Value";
    // Where the secret store keeps the export password.
    static constexpr const char* kSecretService = "oldversion.export";
    static constexpr const char* kSecretAccount = "Password_Value";

    // The keys of a new file with their defaults, in order ("" for Excel_Language
    // stands for the resolved language).
    static const std::vector<std::pair<std::string, std::string>>& defaultParams();
    // The ten supported languages, code and own name, in table order.
    static const std::vector<std::pair<std::string, std::string>>& supportedLanguages();
    // The supported code for a device language ("pt-PT" -> "pt", "fr-FR" -> "en").
    static std::string resolveLanguage(const std::string& deviceLanguage);

    // Reads or creates the settings file of that name; always 0. A file that
    // cannot be read is kept aside (keptAsidePath()) and the defaults used.
    int32_t loadFromFile(const std::string& name);
    // Builds the six option tables (after loadFromFile).
    void initArrays();
    // A new object holding this one's settings as a load of the file would give
    // them now, made from memory without touching the disk (an opening of the
    // old version after the first); its option tables are still to be built.
    std::shared_ptr<ParamsObject> reopened() const;

    // The stored text; empty when absent or not a text.
    std::string getAParam(const std::string& key) const;
    // Stores the value in memory and queues the atomic rewrite of the file (and
    // of the secret store for the password); always 0. Never waits for the disk.
    int32_t setAParam(const std::string& key, const std::string& value);
    // The password ("Password_Value") for a use that must not go on without
    // it (a protected export): 0 with the password (empty when none is set),
    // or the secret store's failure when it could not be read (a locked
    // keyring), password empty. When the load could not read it, the secret
    // store is asked again first. Not on the main thread.
    [[nodiscard]] int32_t readPassword(std::string& password);
    // Whether the password in memory is the stored one: false while the
    // secret store could not give it (readPassword asks again). Any thread;
    // never touches the store.
    bool passwordKnown() const;
    // The display text of the stored (or given) value in the key's option table.
    std::string getAParamValueForDisplay(const std::string& key) const;
    std::string getAParamValueForDisplay(const std::string& key, const std::string& value) const;

    // Accessors.
    const PlistValue& params() const { return params_; }
    const std::string& paramFilePath() const { return paramFilePath_; }
    // Where the last load kept an unreadable settings file ("" when none was).
    const std::string& keptAsidePath() const { return keptAsidePath_; }
    const std::vector<SelectionObject>& paramOrderBy() const { return paramOrderBy_; }
    const std::vector<SelectionObject>& paramDuplicatesComparison() const {
        return paramDuplicatesComparison_;
    }
    const std::vector<SelectionObject>& paramPropertyStyle() const { return paramPropertyStyle_; }
    const std::vector<SelectionObject>& paramLanguages() const { return paramLanguages_; }
    const std::vector<SelectionObject>& paramDuplicatesMergeOptions() const {
        return paramDuplicatesMergeOptions_;
    }
    const std::vector<SelectionObject>& paramDateFormats() const { return paramDateFormats_; }
    const std::string& currentLanguage() const { return currentLanguage_; }
    const std::vector<std::pair<std::string, std::string>>& supportedLanguage() const {
        return supportedLanguage_;
    }

    // Blocks until every write queued so far, and a background load of the
    // process-wide settings still running, has ended (the process's end, tests).
    // Not from a write's own thread.
    static void waitForWrites();
    // Runs on the writer before each queued write (tests: a slow or blocked disk).
    static void setWriteGateForTesting(std::function<void()> gate);
    // Tests: a function the background load of the process-wide settings runs
    // before it reads the file (on its worker), to hold that read; empty: none.
    static void setReadGateForTesting(std::function<void()> gate);

  private:
    bool writeParams();
    void queueWrite();
    bool fillInMissing(const std::function<void()>& rewrite);
    bool movePasswordToSecretStore();
    const std::vector<SelectionObject>* tableForKey(const std::string& key) const;
    std::string paramLocked(const std::string& key) const;

    // Settings are set on the main thread and read by workers.
    mutable std::mutex mutex_;

    PlistValue params_ = PlistValue::dictionary();
    std::string paramFilePath_;
    std::string keptAsidePath_;
    std::vector<SelectionObject> paramOrderBy_;
    std::vector<SelectionObject> paramDuplicatesComparison_;
    std::vector<SelectionObject> paramPropertyStyle_;
    std::vector<SelectionObject> paramLanguages_;
    std::vector<SelectionObject> paramDuplicatesMergeOptions_;
    std::vector<SelectionObject> paramDateFormats_;
    std::string currentLanguage_ = "en";
    std::vector<std::pair<std::string, std::string>> supportedLanguage_;
    // The password ("Password_Value"), as read from or queued for the secret store.
    std::string password_;
    // The secret store's failure to read the password at the load (0: read, or
    // none stored); password_ is then empty but not known to be.
    int32_t passwordUnread_ = 0;
};

// The process-wide settings of the old version, replaced each time it is opened.
// Readers take their own reference, so a worker keeps a consistent object while
// the main thread installs a new one.
std::shared_ptr<ParamsObject> gGlobalParams();
void setGlobalParams(std::shared_ptr<ParamsObject> params);
// Loads "globalparams.plist" into a new object on a background worker and
// makes it the process-wide one, unless one is installed by then; nothing
// when one is installed or a load is running already (start-up).
void loadGlobalParamsInBackground();
// The process-wide settings, loaded (option tables not built by this call):
// at once when installed; else after the background load, which this starts
// if none is running. The disk is read on the worker, never by the caller.
std::shared_ptr<ParamsObject> awaitGlobalParams();
