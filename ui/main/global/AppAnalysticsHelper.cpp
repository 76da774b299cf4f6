/*
 * Pairs each operation with a fixed event name and passes it through logEvent() to the shared
 * analytics log. Import and export events carry a map built by wayParameters(); the others send an
 * empty one.
 */
#include "ui/main/global/AppAnalysticsHelper.h"

#include "platform/foundation/AnalyticsLog.h"

namespace {

void logEvent(const char* name, const AppAnalysticsHelper::Parameters& parameters = {}) {
    AnalyticsLog::shared().logEvent(name, parameters);
}

}  // namespace

AppAnalysticsHelper::Parameters AppAnalysticsHelper::wayParameters(const char* wayKey,
                                                                   const std::string& way,
                                                                   const std::string& type) {
    // The key must not be null, as it becomes a std::string. An empty way is still sent, whereas
    // an empty type is left out: "import_way", "wifi" and "" give a single entry.
    Parameters parameters{{wayKey, way}};
    if (!type.empty()) parameters["file_type"] = type;
    return parameters;
}

void AppAnalysticsHelper::logImport(const std::string& way, const std::string& type) {
    logEvent("ios_import", wayParameters("import_way", way, type));
}

void AppAnalysticsHelper::logExport(const std::string& way, const std::string& type) {
    logEvent("ios_export", wayParameters("export_way", way, type));
}

// These events carry no parameters, so the name alone tells them apart.
void AppAnalysticsHelper::logAddContact() { logEvent("ios_add_contact"); }
void AppAnalysticsHelper::logModifyContact() { logEvent("ios_modify_contact"); }
void AppAnalysticsHelper::logDeleteContact() { logEvent("ios_delete_contact"); }
void AppAnalysticsHelper::logMergeContact() { logEvent("ios_merge_contact"); }
void AppAnalysticsHelper::logMergeAllContacts() { logEvent("ios_merge_all_contacts"); }
void AppAnalysticsHelper::logEnterOldVersion() { logEvent("ios_enter_old_version"); }
