// The analytics events as they reach the log: names and parameters.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/AnalyticsLog.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

class AnalyticsTest : public UiMainTest {
  protected:
    // The events logged so far, each as (name, parameters).
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events() {
        std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
        std::ifstream in(AnalyticsLog::shared().filePath());
        std::string line;
        while (std::getline(in, line)) {
            Json::Value v;
            std::istringstream s(line);
            EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), s, &v, nullptr)) << line;
            std::map<std::string, std::string> params;
            EXPECT_TRUE(v["parameters"].isObject()) << line;
            for (const auto& k : v["parameters"].getMemberNames()) params[k] = v["parameters"][k].asString();
            out.emplace_back(v["event"].asString(), params);
        }
        return out;
    }
};

TEST_F(AnalyticsTest, EventsAndTheirParameters) {
    using P = std::map<std::string, std::string>;
    AppAnalysticsHelper::logImport("Device", "");
    AppAnalysticsHelper::logImport("Other app", "xlsx");
    AppAnalysticsHelper::logImport("Google Drive", "vcf");
    AppAnalysticsHelper::logExport("Dropbox", "excel_separated");
    AppAnalysticsHelper::logExport("Device", "");
    AppAnalysticsHelper::logAddContact();
    AppAnalysticsHelper::logModifyContact();
    AppAnalysticsHelper::logDeleteContact();
    AppAnalysticsHelper::logMergeContact();
    AppAnalysticsHelper::logMergeAllContacts();
    AppAnalysticsHelper::logEnterOldVersion();
    const std::vector<std::pair<std::string, P>> expected = {
        {"ios_import", P{{"import_way", "Device"}}},
        {"ios_import", P{{"import_way", "Other app"}, {"file_type", "xlsx"}}},
        {"ios_import", P{{"import_way", "Google Drive"}, {"file_type", "vcf"}}},
        {"ios_export", P{{"export_way", "Dropbox"}, {"file_type", "excel_separated"}}},
        {"ios_export", P{{"export_way", "Device"}}},
        {"ios_add_contact", P{}},
        {"ios_modify_contact", P{}},
        {"ios_delete_contact", P{}},
        {"ios_merge_contact", P{}},
        {"ios_merge_all_contacts", P{}},
        {"ios_enter_old_version", P{}},
    };
    EXPECT_EQ(events(), expected);
}

TEST_F(AnalyticsTest, NothingIsLoggedWhileCollectionIsOff) {
    AnalyticsLog::shared().setCollectionEnabled(false);
    AppAnalysticsHelper::logAddContact();
    AnalyticsLog::shared().setCollectionEnabled(true);
    AppAnalysticsHelper::logDeleteContact();
    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "ios_delete_contact");
}

}  // namespace
