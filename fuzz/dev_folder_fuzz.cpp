// The device store over an address-books folder holding one card of any
// bytes: the folder is read into a new cache, the contact saved back
// unchanged and then edited, and the folder read again into another new
// cache, where the edit must be found. A save that fails, or an edit that
// does not come back, stops the run as a finding.
//
// Opening a store (a new database with its tables) twice was about half of
// each input's time, so the two caches are opened once a process and put
// back before every input as they were when new: each of their tables is
// emptied and refilled with the rows it held then, in one transaction of a
// connection of the harness's own. An input then meets neither the rows,
// the card snapshots nor the history of the one before. The put-back is
// trusted only while each store still says what it said new (its default
// address book, its history position) and each cache still has the tables
// and indexes it had new; otherwise both caches are made anew. The stores
// keep their prepared statements from input to input: each is reset, its
// values unbound, once used, so none carries a row of the input before.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "platform/contacts/DevContactStore.h"

namespace {

std::vector<DevContact> contactsOf(DevContactStore& store) {
    DevFetchRequest request;
    request.keys = kDevKeysAll;
    std::vector<DevContact> contacts;
    if (store.fetchContacts(request, contacts) != kDevContactsOk) std::abort();
    return contacts;
}

void save(DevContactStore& store, const DevContact& contact) {
    DevSaveRequest request;
    request.updateContact(contact);
    DevContactError error;
    if (store.executeSaveRequest(request, &error) != kDevContactsOk) std::abort();
}

// A statement of the harness's connection, finalized with its owner.
class Sql {
  public:
    Sql(sqlite3* db, const std::string& text) {
        if (sqlite3_prepare_v2(db, text.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Sql() { sqlite3_finalize(stmt_); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    // Runs it to the end; false on an error.
    bool run() {
        if (!stmt_) return false;
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        }
        sqlite3_reset(stmt_);
        return rc == SQLITE_DONE;
    }
    // Its first row's first column ("" when none).
    std::string text() {
        std::string value;
        if (stmt_ && sqlite3_step(stmt_) == SQLITE_ROW && sqlite3_column_text(stmt_, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0));
        if (stmt_) sqlite3_reset(stmt_);
        return value;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The two caches of the process over the folder vdir/books, as the header
// says. The rows of each new cache are kept in the harness's connection (an
// in-memory database) as tables named "c<cache>_<table>", beside which each
// cache is attached as "c<cache>".
class Caches {
  public:
    static constexpr int kCount = 2;
    static constexpr const char* kFiles[kCount] = {"first.db", "second.db"};

    ~Caches() { close(); }

    // The folder holding the caches, the address books below it.
    static std::string dir() { return FuzzFiles::folder() + "vdir/"; }

    // Both caches as new, authorized, over an empty address-books folder
    // (the caller then writes the input's card); false when they cannot be.
    bool renew() {
        if (!keeper_ && !make()) return false;
        if (!emptyBooks() || !restore()) return make() && emptyBooks() && restore();
        return true;
    }
    DevContactStore& store(int i) {
        used_[i] = true;
        return *stores_[i];
    }

  private:
    struct Fresh {
        std::string schema, defaultContainer, token;
    };

    static bool emptyBooks() {
        const std::string books = FuzzFiles::emptyFolder("vdir/books");
        std::error_code ec;
        std::filesystem::create_directories(books + "contacts", ec);
        return !ec;
    }

    void close() {
        for (int i = 0; i < kCount; ++i) {
            restoreSteps_[i].clear();
            emptyWhenNew_[i].clear();
            schemaNow_[i].reset();
        }
        for (auto& store : stores_) store.reset();
        if (keeper_) sqlite3_close(keeper_);
        keeper_ = nullptr;
    }

    bool exec(const std::string& sql) {
        return sqlite3_exec(keeper_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    bool attach(int i) {
        return exec("ATTACH '" + dir() + kFiles[i] + "' AS c" + std::to_string(i));
    }

    // New caches: opened on new files, their rows kept, then read once (the
    // first read of a new cache moves it to its write-ahead log, which it
    // does only while no other connection has the file open).
    bool make() {
        close();
        if (build()) return true;
        close();
        return false;
    }
    bool build() {
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
        if (!emptyBooks() || sqlite3_open(":memory:", &keeper_) != SQLITE_OK) return false;
        for (int i = 0; i < kCount; ++i) {
            if (DevContactStore::openFolder(dir() + kFiles[i], dir() + "books", false, stores_[i]) !=
                kDevContactsOk)
                return false;
            // Authorized before its rows are kept, as every input wants it.
            stores_[i]->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
            if (!attach(i)) return false;
            const std::string c = "c" + std::to_string(i);
            std::vector<std::string> tables;
            {
                Sql list(keeper_, "SELECT group_concat(name, ' ') FROM " + c +
                                      ".sqlite_master WHERE type = 'table'");
                std::string names = list.text();
                for (size_t at = 0; at < names.size();) {
                    size_t end = names.find(' ', at);
                    if (end == std::string::npos) end = names.size();
                    tables.push_back(names.substr(at, end - at));
                    at = end + 1;
                }
            }
            for (const std::string& t : tables) {
                if (!exec("CREATE TABLE " + c + "_" + t + " AS SELECT * FROM " + c + ".\"" + t + "\""))
                    return false;
                // A table new and empty is put back by emptying it alone.
                if (Sql(keeper_, "SELECT 1 FROM " + c + "_" + t + " LIMIT 1").text().empty())
                    emptyWhenNew_[i].insert(t);
            }
            fresh_[i].schema = Sql(keeper_, "PRAGMA " + c + ".schema_version").text();
            if (tables.empty() || fresh_[i].schema.empty() || !exec("DETACH " + c)) return false;
            tableNames_[i] = tables;
        }
        for (int i = 0; i < kCount; ++i) {
            DevContactStore& s = *stores_[i];
            fresh_[i].defaultContainer = s.defaultContainerIdentifier();
            fresh_[i].token = s.currentHistoryToken();
            std::vector<DevContact> none;
            DevFetchRequest request;
            if (s.fetchContacts(request, none) != kDevContactsOk || !none.empty() || !attach(i))
                return false;
            used_[i] = true;
        }
        for (int i = 0; i < kCount; ++i) {
            const std::string c = "c" + std::to_string(i);
            for (const std::string& t : tableNames_[i]) {
                restoreSteps_[i].push_back(
                    std::make_unique<Sql>(keeper_, "DELETE FROM " + c + ".\"" + t + "\""));
                if (!emptyWhenNew_[i].count(t))
                    restoreSteps_[i].push_back(std::make_unique<Sql>(
                        keeper_, "INSERT INTO " + c + ".\"" + t + "\" SELECT * FROM " + c + "_" + t));
            }
            schemaNow_[i] = std::make_unique<Sql>(keeper_, "PRAGMA " + c + ".schema_version");
        }
        return true;
    }

    // Puts the caches used since the last time back as new; false when they
    // may not stand for new ones.
    bool restore() {
        for (int i = 0; i < kCount; ++i)
            if (used_[i] && schemaNow_[i]->text() != fresh_[i].schema) return false;
        if (!exec("BEGIN IMMEDIATE")) return false;
        for (int i = 0; i < kCount; ++i)
            for (auto& step : restoreSteps_[i])
                if (used_[i] && !step->run()) {
                    exec("ROLLBACK");
                    return false;
                }
        if (!exec("COMMIT")) return false;
        for (int i = 0; i < kCount; ++i) {
            if (!used_[i]) continue;
            DevContactStore& s = *stores_[i];
            if (s.authorizationStatus() != DevAuthorizationStatus::Authorized ||
                s.defaultContainerIdentifier() != fresh_[i].defaultContainer ||
                s.currentHistoryToken() != fresh_[i].token)
                return false;
            used_[i] = false;
        }
        return true;
    }

    sqlite3* keeper_ = nullptr;
    std::shared_ptr<DevContactStore> stores_[kCount];
    std::vector<std::string> tableNames_[kCount];
    std::set<std::string> emptyWhenNew_[kCount];
    Fresh fresh_[kCount];
    bool used_[kCount] = {};
    std::vector<std::unique_ptr<Sql>> restoreSteps_[kCount];
    std::unique_ptr<Sql> schemaNow_[kCount];
};

Caches& caches() {
    static Caches made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFiles::inMemory();
    (void)FuzzFiles::folder();  // made before the caches, so removed after them
    (void)caches();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Caches& made = caches();
    if (!made.renew()) return 0;  // no store to read into (not the input's doing)
    if (FuzzFiles::write("vdir/books/contacts/card.vcf", data, size).empty()) return 0;

    const char* const kGiven = "Fuzz Edited";
    const DevLabeledValue<std::string> kPhone{"fuzz label", "+1 555 0100"};
    {
        DevContactStore& store = made.store(0);
        std::vector<DevContact> contacts = contactsOf(store);
        if (contacts.empty()) return 0;  // not a card the store reads
        DevContact contact = contacts[0];
        contact.keys = kDevKeysAll;
        save(store, contact);
        contact.givenName = kGiven;
        contact.phoneNumbers.push_back(kPhone);
        save(store, contact);
    }
    std::vector<DevContact> contacts = contactsOf(made.store(1));
    if (contacts.size() != 1 || contacts[0].givenName != kGiven || contacts[0].phoneNumbers.empty() ||
        !(contacts[0].phoneNumbers.back() == kPhone))
        std::abort();
    return 0;
}
