// Localised interface texts looked up by key. The tables live under a
// resources folder, one folder per language named by its BCP 47 tag and one
// JSON object per table mapping key to text:
//   <resources>/strings/<tag>/<table>.json     e.g. strings/zh-Hans/Localizable.json
// The language is the first of the process's preferred languages (or one of
// their fallbacks: "fr-CA" falls back to "fr") that has a folder; without one,
// English. A key the table lacks, or a table that is missing or unreadable,
// gives the key itself. Tables are read on first use; any thread may look up.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class LocalizedStrings {
  public:
    static constexpr const char* kDefaultTable = "Localizable";

    // The texts of the application: defaultResourcesPath() and the process's languages.
    static LocalizedStrings& main();

    // $TABULON_RESOURCES when set, else the "resources" folder beside the
    // executable, else <executable folder>/../share/tabulon/resources.
    static std::string defaultResourcesPath();

    LocalizedStrings(std::string resourcesPath, std::vector<std::string> preferredLanguages);
    LocalizedStrings(const LocalizedStrings&) = delete;
    LocalizedStrings& operator=(const LocalizedStrings&) = delete;

    // Switches to other resources or languages, dropping the tables read so far.
    void reset(std::string resourcesPath, std::vector<std::string> preferredLanguages);

    // The text of the key in the table (empty: the default table), else the key.
    std::string localizedString(const std::string& key, const std::string& table = "");

    // The tag of the language folder in use; empty when there is none.
    std::string language();
    std::string resourcesPath();

  private:
    void chooseLanguageLocked();
    const std::map<std::string, std::string>& tableLocked(const std::string& table);

    std::mutex mutex_;
    std::string resourcesPath_;
    std::vector<std::string> preferred_;
    std::string language_;
    std::map<std::string, std::map<std::string, std::string>> tables_;
};
