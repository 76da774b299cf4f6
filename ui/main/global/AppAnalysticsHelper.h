// The one place that reports usage events: each operation logs one named
// event with its text parameters through the analytics client
// (AnalyticsLog::shared(), a local log; nothing leaves the machine).
// No state; main thread.
#pragma once

#include <map>
#include <string>

class AppAnalysticsHelper {
  public:
    using Parameters = std::map<std::string, std::string>;

    AppAnalysticsHelper() = delete;

    // "ios_import": "import_way" = way, and "file_type" = type unless empty.
    static void logImport(const std::string& way, const std::string& type);
    // "ios_export": "export_way" = way, and "file_type" = type unless empty.
    static void logExport(const std::string& way, const std::string& type);
    // Events without parameters (an empty parameter set).
    static void logAddContact();
    static void logModifyContact();
    static void logDeleteContact();
    static void logMergeContact();
    static void logMergeAllContacts();
    static void logEnterOldVersion();

    // The parameters logImport()/logExport() send (for their callers' tests).
    static Parameters wayParameters(const char* wayKey, const std::string& way,
                                    const std::string& type);
};
