// Pieces shared by the tests of the column mapping: running an independent
// python program, and reading a SQLite file of the stores the way another
// program would.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/foundation/Clock.h"
#include "tests/support/IndependentPrograms.h"

// A fresh home on a manual clock (the stores stamp custom labels with it).
class MappingTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        Clock::setCurrent(&clock_);
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        OldEngineTest::TearDown();
    }
    ManualClock clock_;
};

// Runs a python script with /usr/bin/python3; its standard output is returned.
inline std::string runMappingPython(const std::string& folder, const std::string& script) {
    const std::string scriptPath = folder + "/script.py";
    const std::string outPath = folder + "/out.txt";
    std::ofstream(scriptPath) << script;
    int rc = std::system(
        (std::string(independent::kPython) + " " + scriptPath + " > " + outPath + " 2>&1").c_str());
    std::string out = readBytes(outPath);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// Rows of a query on a database file, each row's columns joined by "|".
inline std::vector<std::string> sqliteRows(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << path;
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c > 0) row += "|";
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The change counter of an SQLite file's header (bytes 24..27): it moves with
// every committed write.
inline uint32_t sqliteChangeCounter(const std::string& path) {
    std::string bytes = readBytes(path);
    if (bytes.size() < 28) return 0;
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[24])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[25])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[26])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[27]));
}

inline std::string dayOf(const OldDate& date) {
    return CommonUtilObject::isoDayOfGmtDate(date);
}

// What an imported record shows, as lines "kind:label=value" (dictionary
// parts as key=value, the country code left out); empty for no record.
inline std::vector<std::string> describe(const std::optional<ContactsObject>& contact) {
    std::vector<std::string> lines;
    if (!contact) return lines;
    auto add = [&lines](const char* kind, const std::vector<LabelValueObject>& list) {
        for (const LabelValueObject& item : list) {
            std::string value = item.value;
            if (item.valueType == LabelValueObject::kDate) value = dayOf(item.valueDate);
            for (const auto& [key, part] : item.valueDictionary) {
                if (key != "CountryCode") value += (value.empty() ? "" : ",") + key + "=" + part;
            }
            lines.push_back(std::string(kind) + ":" + item.label + "=" + value);
        }
    };
    lines.push_back("name:" + contact->firstName + "|" + contact->lastName + "|" +
                    contact->company);
    if (contact->birthday) lines.push_back("birthday:" + dayOf(contact->birthday));
    if (!contact->groupName.empty()) lines.push_back("groups:" + contact->groupName);
    if (!contact->note.empty()) lines.push_back("note:" + contact->note);
    add("phone", contact->phoneNumbers);
    add("email", contact->emailAddresses);
    add("url", contact->websiteURLs);
    add("related", contact->relatedNames);
    add("date", contact->associatedDates);
    add("im", contact->IMIDs);
    add("social", contact->socialProfiles);
    add("address", contact->addresses);
    return lines;
}
