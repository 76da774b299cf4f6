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
#pragma once

#include <cstdint>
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

    // The stored text; empty when absent or not a text.
    std::string getAParam(const std::string& key) const;
    // Stores the value and rewrites the file atomically; always 0.
    int32_t setAParam(const std::string& key, const std::string& value);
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

  private:
    bool writeParams();
    void movePasswordToSecretStore();
    const std::vector<SelectionObject>* tableForKey(const std::string& key) const;
    std::string paramLocked(const std::string& key) const;

    // Settings are written on the main thread and read by workers.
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
    // The password when the secret store could not take it (kept for this run only).
    std::string passwordInMemory_;
    bool passwordOnlyInMemory_ = false;
};

// The process-wide settings of the old version, replaced each time it is opened.
// Readers take their own reference, so a worker keeps a consistent object while
// the main thread installs a new one.
std::shared_ptr<ParamsObject> gGlobalParams();
void setGlobalParams(std::shared_ptr<ParamsObject> params);
