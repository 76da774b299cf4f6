// The contact manager over a real store in a fresh temporary folder: whole
// sources in and out, transactions that leave nothing behind on failure, and
// concurrent use from two threads.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCContactManager.h"
#include "core/QXCLocalDB.h"
#include "core/QXCSourceContainer.h"
#include "core/QXCStoreChanges.h"
#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

// From localdb_test.cpp.
void expect_same_contact(const QXCContact& a, const QXCContact& b);
QXCContact make_full_contact(const std::string& tag);

namespace {

using Strings = std::vector<std::string>;
using ContactPtr = std::shared_ptr<QXCContact>;
using GroupPtr = std::shared_ptr<QXCContactGroup>;

struct TempFolder {
    scratch::Folder folder{"qxmanager_"};
    std::string path = folder.path();
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A second connection to the same file, for set-up and inspection.
struct Peer {
    sqlite3* db = nullptr;
    explicit Peer(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Peer() { sqlite3_close(db); }
    int exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Every row of every store table, in a fixed order.
    std::string dump() {
        std::string out;
        for (const char* sql :
             {"select * from settings", "select * from qx_sources order by id",
              "select * from qx_groups order by id", "select * from qx_contacts order by id",
              "select contact_id, source_id, words from qx_contacts_index order by contact_id",
              "select * from qx_group_contacts order by group_id, contact_id"}) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return "<error>";
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* t = sqlite3_column_text(st, i);
                    out += t != nullptr ? reinterpret_cast<const char*>(t) : "NULL";
                    out += "|";
                }
                out += "\n";
            }
            sqlite3_finalize(st);
            out += "--\n";
        }
        return out;
    }
};

// Every file below a folder with its bytes.
std::string folder_dump(const std::string& folder) {
    std::string out;
    std::vector<std::string> files = util_list_files_recursive(folder, "");
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) out += f + "=" + slurp(f) + "\n";
    return out;
}

class ContactManagerTest : public ::testing::Test {
  protected:
    TempFolder dir;
    QXCLocalDB db;
    std::unique_ptr<QXCContactManager> manager;

    std::string dbPath() const { return dir.path + "/qxcontacts.db"; }
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_EQ(db.setFileRootPath(dir.path + "/files"), 0);
        ASSERT_EQ(db.setTempFileRootPath(dir.path + "/tempfiles"), 0);
        ASSERT_EQ(db.open(dbPath()), 0);
        manager = std::make_unique<QXCContactManager>(&db);
    }
    int site() const {
        auto e = manager->getError();
        return e ? e->getErrorCode() : 0;
    }
    std::string photo(const std::string& name, const std::string& bytes) {
        std::string path = dir.path + "/" + name;
        spit(path, bytes);
        return path;
    }
    // A container of `count` contacts named c0, c1, ... (every third with a
    // photo whose bytes name it) and two groups.
    std::shared_ptr<QXCSourceContainer> makeContainer(const std::string& title, int count) {
        QXCContactSource source;
        source.title = title;
        source.note = "a \"note\" -- 5%";
        auto container = std::make_shared<QXCSourceContainer>(source);
        for (int i = 0; i < count; ++i) {
            auto c = std::make_shared<QXCContact>(make_full_contact(std::to_string(i)));
            c->firstName = "c" + std::to_string(i);
            if (i % 3 == 0) {
                c->hasImage = true;
                c->imageFilePath =
                    photo(title + "_p" + std::to_string(i), "photo of c" + std::to_string(i));
            }
            container->addContact(c);
        }
        auto g0 = std::make_shared<QXCContactGroup>();
        g0->name = "Even";
        auto g1 = std::make_shared<QXCContactGroup>();
        g1->name = "First";
        int32_t i0 = container->addGroup(g0);
        int32_t i1 = container->addGroup(g1);
        for (int i = 0; i < count; i += 2) container->addGroupMember(i0, i);
        if (count > 0) container->addGroupMember(i1, 0);
        container->addGroupMember(i1, 9999);  // no such contact: skipped
        return container;
    }
    // A container of `count` contacts (as makeContainer) saved, then read
    // back as the store holds it: ids, photo files and memberships of the
    // store's own; null when either step failed.
    std::shared_ptr<QXCSourceContainer> savedAndLoaded(const std::string& title, int count) {
        auto saved = makeContainer(title, count);
        std::shared_ptr<QXCSourceContainer> loaded;
        EXPECT_EQ(manager->addSourceContainer(*saved), 0);
        EXPECT_EQ(manager->loadSourceContainer(saved->source->identifier, loaded), 1);
        return loaded;
    }
    // The contact of a container with that first name; null when none has it.
    static ContactPtr contactNamed(const QXCSourceContainer& book, const std::string& name) {
        for (const auto& [index, contact] : book.contacts)
            if (contact && contact->firstName == name) return contact;
        return nullptr;
    }
    // The loaded source checked against what was saved: every field, every
    // photo's bytes, every membership.
    void expectLoadedEquals(const QXCSourceContainer& saved, const QXCSourceContainer& loaded) {
        ASSERT_EQ(loaded.getContactsCount(), saved.getContactsCount());
        EXPECT_EQ(loaded.source->title, saved.source->title);
        EXPECT_EQ(loaded.source->note, saved.source->note);
        for (int32_t no = 0; no < saved.getContactsCount(); ++no) {
            ContactPtr a, b;
            ASSERT_TRUE(saved.getContactByNo(no, a));
            ASSERT_TRUE(loaded.getContactByNo(no, b));
            SCOPED_TRACE(a->firstName);
            EXPECT_EQ(b->identifier, a->identifier);
            expect_same_contact(*a, *b);
            if (a->hasImage) {
                EXPECT_EQ(slurp(b->imageFilePath), "photo of " + a->firstName);
            }
            QXCSourceContainer::GroupList ga, gb;
            saved.getContactGroups(a->index, ga);
            loaded.getContactGroups(b->index, gb);
            Strings na, nb;
            for (auto& g : ga) na.push_back(g->name);
            for (auto& g : gb) nb.push_back(g->name);
            std::sort(na.begin(), na.end());
            std::sort(nb.begin(), nb.end());
            EXPECT_EQ(na, nb);
        }
        EXPECT_EQ(loaded.getGroupsCount(), saved.getGroupsCount());
    }
};

TEST_F(ContactManagerTest, WholeSourceSavedAndLoadedBack) {
    auto saved = makeContainer("Book", 7);
    ASSERT_EQ(manager->addSourceContainer(*saved), 0);
    EXPECT_FALSE(saved->source->identifier.empty());
    // The saved container finds its contacts by their new ids.
    for (const auto& [index, contact] : saved->contacts)
        EXPECT_EQ(saved->getIndexByContactId(contact->identifier), index);
    std::shared_ptr<QXCSourceContainer> loaded;
    ASSERT_EQ(manager->loadSourceContainer(saved->source->identifier, loaded), 1);
    ASSERT_TRUE(loaded);
    expectLoadedEquals(*saved, *loaded);
    QXCSourceContainer::GroupList evens;
    loaded->getGroupsByName(evens, "Even");
    ASSERT_EQ(evens.size(), 1u);
    EXPECT_EQ(loaded->getGroupContactsCount(evens[0]->index), 4);
    EXPECT_EQ(loaded->getMissingFieldContactsCount(QXCNoFieldTypeGroup), 3);

    // Reload ignores the id it is given and reads the container's own source.
    loaded->clearAll();
    ASSERT_EQ(manager->reloadSourceContainer("999", *loaded), 0);
    expectLoadedEquals(*saved, *loaded);

    std::shared_ptr<QXCSourceContainer> none;
    EXPECT_EQ(manager->loadSourceContainer("999", none), 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(manager->loadSourceContainer("9'9", none), QXC_ERR_LOCAL_DB);

    // An empty container stores its source row alone.
    auto empty = makeContainer("Empty", 0);
    ASSERT_EQ(manager->addSourceContainer(*empty), 0);
    std::vector<std::shared_ptr<QXCContactSource>> sources;
    ASSERT_EQ(manager->getAllContactSources(sources), 0);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->contactsCount, 7);
    EXPECT_EQ(sources[1]->contactsCount, 0);
}

TEST_F(ContactManagerTest, RewriteKeepsEveryContactsOwnPhoto) {
    const auto loaded = savedAndLoaded("Book", 9);
    ASSERT_TRUE(loaded);
    const std::string sid = loaded->source->identifier;
    Strings oldIds;
    for (auto& [i, c] : loaded->contacts) oldIds.push_back(c->identifier);

    // Reverse the display order, drop one contact, rename the source, and
    // write it all back: every photo must stay with its contact.
    QXCSourceContainer::IndexList reversed;
    for (int32_t i = loaded->getContactsCount() - 1; i >= 0; --i) reversed.push_back(i);
    loaded->reorderContactsByContactIndex(reversed);
    loaded->deleteContact(4);
    loaded->source->title = "Renamed \"x\"";
    ASSERT_EQ(manager->rewriteSourceContainer(*loaded), 0);
    for (auto& [i, c] : loaded->contacts) {
        EXPECT_EQ(std::find(oldIds.begin(), oldIds.end(), c->identifier), oldIds.end());
        EXPECT_EQ(loaded->getIndexByContactId(c->identifier), i);  // found by the new ids only
    }
    for (const std::string& id : oldIds) EXPECT_EQ(loaded->getIndexByContactId(id), -1) << id;

    std::shared_ptr<QXCSourceContainer> again;
    ASSERT_EQ(manager->loadSourceContainer(sid, again), 1);
    ASSERT_EQ(again->getContactsCount(), 8);
    EXPECT_EQ(again->source->title, "Renamed \"x\"");
    for (auto& [i, c] : again->contacts) {
        SCOPED_TRACE(c->firstName);
        EXPECT_EQ(c->hasImage,
                  c->firstName == "c0" || c->firstName == "c3" || c->firstName == "c6");
        if (c->hasImage) {
            EXPECT_EQ(slurp(c->imageFilePath), "photo of " + c->firstName);
        }
    }
    // The old photo files are gone; only the new ones are left.
    EXPECT_EQ(
        util_list_files_recursive(db.getLocalContactsImageFolder(sid), "")
            .size(),
        3u);
    Peer peer(dbPath());
    std::string dump = peer.dump();
    EXPECT_EQ(dump.find("c4"), std::string::npos);
}

// A trigger that fails the insert of one contact stands for any statement
// failing midway (the tests run as root, so a read-only file would not do).
TEST_F(ContactManagerTest, AFailureMidwayLeavesStoreAndPhotosExactlyAsBefore) {
    auto kept = makeContainer("Kept", 6);
    ASSERT_EQ(manager->addSourceContainer(*kept), 0);
    Peer peer(dbPath());
    ASSERT_EQ(peer.exec("create trigger fail_c4 before insert on qx_contacts when "
                        "new.detail_json like '%\"c4\"%' begin select raise(abort, 'forced "
                        "failure'); end;"),
              SQLITE_OK);
    std::string before = peer.dump();
    std::string photosBefore = folder_dump(dir.path + "/files");

    auto fresh = makeContainer("Fresh", 6);
    EXPECT_EQ(manager->addSourceContainer(*fresh), QXC_ERR_LOCAL_DB);
    // The records keep no id of a row that was rolled back.
    EXPECT_EQ(fresh->source->identifier, "");
    for (const auto& [index, contact] : fresh->contacts) EXPECT_EQ(contact->identifier, "");
    for (const auto& [index, group] : fresh->groups) EXPECT_EQ(group->identifier, "");
    auto error = manager->getError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getRetCode(), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(error->getErrorCode(), 747);
    EXPECT_NE(error->detail.find("forced failure"), std::string::npos);
    EXPECT_NE(error->getLocalizedMessage().find("forced failure"), std::string::npos);
    EXPECT_EQ(peer.dump(), before);
    // Large containers store their contacts many rows a statement: a row
    // failing inside one, at the first statement or after others went in,
    // rolls everything back all the same.
    for (int count : {40, 100}) {
        SCOPED_TRACE(count);
        auto large = makeContainer("Large", count);
        if (count > 40) {
            // The failing contact moved behind two full statements.
            ContactPtr c4, c70;
            ASSERT_TRUE(large->getContactByIndex(4, c4));
            ASSERT_TRUE(large->getContactByIndex(70, c70));
            std::swap(c4->firstName, c70->firstName);
        }
        EXPECT_EQ(manager->addSourceContainer(*large), QXC_ERR_LOCAL_DB);
        EXPECT_EQ(site(), 747);
        EXPECT_EQ(large->source->identifier, "");
        for (const auto& [index, contact] : large->contacts) EXPECT_EQ(contact->identifier, "");
        EXPECT_EQ(peer.dump(), before);
        EXPECT_EQ(folder_dump(dir.path + "/files"), photosBefore);
    }

    // Rewriting the kept source with the failing contact in it: rows and
    // photos of the kept source stay exactly as they were.
    std::shared_ptr<QXCSourceContainer> loaded;
    ASSERT_EQ(manager->loadSourceContainer(kept->source->identifier, loaded), 1);
    QXCSourceContainer::IndexList reversed;
    for (int32_t i = loaded->getContactsCount() - 1; i >= 0; --i) reversed.push_back(i);
    loaded->reorderContactsByContactIndex(reversed);
    loaded->source->title = "Changed";
    std::map<int32_t, std::string> idsBefore;
    for (const auto& [index, contact] : loaded->contacts) idsBefore[index] = contact->identifier;
    EXPECT_EQ(manager->rewriteSourceContainer(*loaded), QXC_ERR_LOCAL_DB);
    for (const auto& [index, contact] : loaded->contacts)
        EXPECT_EQ(contact->identifier, idsBefore[index]);
    EXPECT_EQ(site(), 747);
    EXPECT_EQ(peer.dump(), before);
    EXPECT_EQ(folder_dump(dir.path + "/files"), photosBefore);
    std::shared_ptr<QXCSourceContainer> again;
    ASSERT_EQ(manager->loadSourceContainer(kept->source->identifier, again), 1);
    expectLoadedEquals(*kept, *again);

    // Single writes roll back too: a contact whose delete cannot finish keeps
    // its row, search words, memberships and photo.
    ASSERT_EQ(peer.exec("create trigger keep_rows before delete on qx_contacts begin select "
                        "raise(abort, 'no delete'); end;"),
              SQLITE_OK);
    before = peer.dump();
    ContactPtr first;
    ASSERT_TRUE(again->getContactByNo(0, first));
    EXPECT_EQ(manager->deleteContact(kept->source->identifier, first->identifier),
              QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 896);
    EXPECT_EQ(peer.dump(), before);
    EXPECT_EQ(slurp(first->imageFilePath), "photo of c0");
    EXPECT_EQ(manager->deleteContactSource(*again->source), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 567);
    EXPECT_EQ(peer.dump(), before);
    EXPECT_EQ(folder_dump(dir.path + "/files"), photosBefore);

    // Order numbers: the third update fails, the first two are rolled back.
    Strings ids;
    for (int32_t no = 0; no < again->getContactsCount(); ++no) {
        ContactPtr c;
        again->getContactByNo(no, c);
        ids.push_back(c->identifier);
    }
    std::reverse(ids.begin(), ids.end());
    Strings bad = {ids[0], ids[1], "x", ids[2]};
    EXPECT_EQ(manager->updateContactsOrderNo(kept->source->identifier, bad), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 799);
    EXPECT_EQ(peer.dump(), before);
    EXPECT_EQ(manager->updateContactsOrderNo(kept->source->identifier, {}), 0);
    ASSERT_EQ(manager->updateContactsOrderNo(kept->source->identifier, ids), 0);
    std::vector<ContactPtr> contacts;
    ASSERT_EQ(db.getContacts(kept->source->identifier, contacts), 0);
    ASSERT_EQ(contacts.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(contacts[i]->identifier, ids[i]);
}

TEST_F(ContactManagerTest, SeveralContactsGoInOneTransactionWithTheirPhotos) {
    const auto loaded = savedAndLoaded("Book", 9);
    ASSERT_TRUE(loaded);
    const std::string sid = loaded->source->identifier;
    // c0..c5 go (c0 and c3 with photos), c6..c8 stay.
    Strings goneIds;
    std::vector<std::string> gonePhotos;
    std::vector<ContactPtr> gone;
    for (int32_t no = 0; no < loaded->getContactsCount(); ++no) {
        ContactPtr c;
        ASSERT_TRUE(loaded->getContactByNo(no, c));
        const int n = std::stoi(c->firstName.substr(1));
        if (n > 5) continue;
        goneIds.push_back(c->identifier);
        gone.push_back(c);
        if (c->hasImage) gonePhotos.push_back(c->imageFilePath);
    }
    ASSERT_EQ(goneIds.size(), 6u);
    ASSERT_EQ(gonePhotos.size(), 2u);
    Peer peer(dbPath());

    // A failure at the last contact leaves every row and photo as it was.
    ASSERT_EQ(peer.exec("create trigger keep_last before delete on qx_contacts when old.id = " + goneIds.back() +
                        " begin select raise(abort, 'no delete'); end;"),
              SQLITE_OK);
    const std::string before = peer.dump();
    const std::string photosBefore = folder_dump(dir.path + "/files");
    EXPECT_EQ(manager->deleteContacts(sid, goneIds), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 896);
    EXPECT_EQ(peer.dump(), before);
    EXPECT_EQ(folder_dump(dir.path + "/files"), photosBefore);
    ASSERT_EQ(peer.exec("drop trigger keep_last"), SQLITE_OK);

    // All of them go in one commit: rows, search words, memberships, photos.
    const uint64_t commits = qxc_store_changes();
    ASSERT_EQ(manager->deleteContacts(sid, goneIds), 0);
    EXPECT_EQ(qxc_store_changes(), commits + 1);
    std::shared_ptr<QXCSourceContainer> after;
    ASSERT_EQ(manager->loadSourceContainer(sid, after), 1);
    Strings left;
    for (const auto& [index, contact] : after->contacts) left.push_back(contact->firstName);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Strings{"c6", "c7", "c8"}));
    for (const std::string& id : goneIds) {
        std::string source;
        ContactPtr found;
        EXPECT_EQ(db.getContact(id, source, found), 0) << id;
    }
    for (const std::string& path : gonePhotos) EXPECT_FALSE(util_file_exists(path)) << path;
    ContactPtr c6;
    ASSERT_TRUE(after->getContactByNo(0, c6));
    EXPECT_EQ(slurp(c6->imageFilePath), "photo of c6");
    // No membership is left of a contact gone: the group "First" held c0 only.
    for (const auto& [index, group] : after->groups) {
        const auto members = after->groupMembers.find(index);
        const size_t count = members == after->groupMembers.end() ? 0 : members->second.size();
        EXPECT_EQ(count, group->name == "Even" ? 2u : 0u) << group->name;
    }
    for (const char* sql : {"select count(*) from qx_contacts", "select count(*) from qx_contacts_index",
                            "select count(*) from qx_group_contacts"}) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(peer.db, sql, -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), std::string(sql).find("group") != std::string::npos ? 2 : 3) << sql;
        sqlite3_finalize(st);
    }

    // Written back in one transaction, under new identifiers, with their
    // groups; a failure there changes nothing, the records' ids included.
    std::vector<QXCContact*> restored;
    std::vector<Strings> restoredGroups;
    for (const auto& c : gone) {
        restored.push_back(c.get());
        restoredGroups.push_back({});
    }
    ASSERT_EQ(peer.exec("create trigger no_c5 before insert on qx_contacts when new.detail_json like '%\"c5\"%' "
                        "begin select raise(abort, 'no insert'); end;"),
              SQLITE_OK);
    const std::string deleted = peer.dump();
    EXPECT_EQ(manager->restoreContacts(sid, restored, restoredGroups), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(peer.dump(), deleted);
    for (size_t i = 0; i < gone.size(); ++i) EXPECT_EQ(gone[i]->identifier, goneIds[i]);
    ASSERT_EQ(peer.exec("drop trigger no_c5"), SQLITE_OK);
    ASSERT_EQ(manager->restoreContacts(sid, restored, restoredGroups), 0);
    std::shared_ptr<QXCSourceContainer> back;
    ASSERT_EQ(manager->loadSourceContainer(sid, back), 1);
    EXPECT_EQ(back->getContactsCount(), 9);
}

TEST_F(ContactManagerTest, FailedBeginOrCommitIsAFailureAndLeavesNothing) {
    QXCContactSource source;
    source.title = "S";
    ASSERT_EQ(manager->addContactSource(source), 0);
    Peer peer(dbPath());
    std::string before = peer.dump();

    // A reader on another connection keeps the commit from taking its lock.
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(peer.db, "select * from qx_sources", -1, &reading, nullptr),
              SQLITE_OK);
    ASSERT_EQ(peer.exec("begin"), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    QXCContact c;
    c.firstName = "Never";
    EXPECT_EQ(manager->addContact(source.identifier, c), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 236);
    EXPECT_FALSE(manager->getError()->detail.empty());
    sqlite3_finalize(reading);
    ASSERT_EQ(peer.exec("commit"), SQLITE_OK);
    EXPECT_EQ(peer.dump(), before);
    // The store is usable again: no transaction was left open.
    QXCContact d;
    d.firstName = "Later";
    EXPECT_EQ(manager->addContact(source.identifier, d), 0);

    // A begin that fails runs nothing.
    ASSERT_EQ(db.beginTransaction(), 0);
    QXCContact e;
    e.firstName = "Nope";
    EXPECT_EQ(manager->addContact(source.identifier, e), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 222);
    EXPECT_TRUE(e.identifier.empty());
    db.rollbackTransaction();
}

TEST_F(ContactManagerTest, SingleOperationsAndPhoneLookups) {
    QXCContactSource phone;
    phone.title = "Phone";
    phone.sourceType = QXCSourceTypeDevice;
    ASSERT_EQ(manager->addContactSource(phone), 0);
    QXCContact c = make_full_contact("x");
    c.devContactId = "DEV-1";
    ASSERT_EQ(manager->addContact(phone.identifier, c), 0);
    QXCContactGroup g;
    g.name = "G";
    g.devGroupId = "DEVG";
    ASSERT_EQ(manager->addContactGroup(phone.identifier, g), 0);
    ASSERT_EQ(manager->addContactGroupMember(phone.identifier, g.identifier, c.identifier), 0);

    Strings contactIds, sourceIds, devIds;
    ASSERT_EQ(manager->findContactIdWithDevContactId("DEV-1", contactIds, sourceIds), 0);
    EXPECT_EQ(contactIds, Strings{c.identifier});
    EXPECT_EQ(sourceIds, Strings{phone.identifier});
    std::string groupId, sourceId;
    EXPECT_EQ(manager->findGroupIdWithDevGroupId("DEVG", groupId, sourceId), 1);
    EXPECT_EQ(groupId, g.identifier);
    ASSERT_EQ(manager->getGroupContactDevIds(g.identifier, devIds), 0);
    EXPECT_EQ(devIds, Strings{"DEV-1"});
    ASSERT_EQ(manager->updateContactGroupsWithDevId(phone.identifier, c.identifier, {}), 0);
    ASSERT_EQ(manager->updateGroupContactsWithDevId(phone.identifier, g.identifier, {"DEV-1"}), 0);
    ASSERT_EQ(manager->updateContactGroups(phone.identifier, c.identifier, {g.identifier}), 0);
    ASSERT_EQ(manager->getGroupContactDevIds(g.identifier, devIds), 0);
    EXPECT_EQ(devIds, Strings{"DEV-1"});

    c.note = "50% off -- \"today\"";
    ASSERT_EQ(manager->updateContact(phone.identifier, c), 0);
    std::shared_ptr<QXCContact> read;
    ASSERT_EQ(manager->getContact(c.identifier, sourceId, read), 1);
    expect_same_contact(c, *read);
    Strings hits;
    ASSERT_EQ(manager->searchSourceContacts(phone.identifier, "50% OFF", 0, 10, hits), 0);
    EXPECT_EQ(hits, Strings{c.identifier});
    std::vector<std::shared_ptr<QXCSkeletonSource>> found;
    ASSERT_EQ(manager->searchAllContacts("annx", found), 0);
    ASSERT_EQ(found.size(), 1u);

    g.name = "H";
    ASSERT_EQ(manager->updateContactGroup("ignored", g), 0);
    std::vector<GroupPtr> groups;
    ASSERT_EQ(manager->getAllContactGroups(phone.identifier, groups), 0);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->name, "H");
    ASSERT_EQ(manager->deleteContactGroup("ignored", g.identifier), 0);
    ASSERT_EQ(manager->updateContactSourceTitle(phone.identifier, "T"), 0);
    std::shared_ptr<QXCContactSource> s;
    ASSERT_EQ(manager->getContactSource(phone.identifier, s), 1);
    EXPECT_EQ(s->title, "T");
    ASSERT_EQ(manager->deleteContact(phone.identifier, c.identifier), 0);
    ASSERT_EQ(manager->deleteContactSource(phone), 0);
    std::vector<std::shared_ptr<QXCContactSource>> sources;
    ASSERT_EQ(manager->getAllContactSources(sources), 0);
    EXPECT_TRUE(sources.empty());
}

TEST_F(ContactManagerTest, TwoThreadsSavingAndReadingDifferentSources) {
    constexpr int kRounds = 20;
    std::atomic<int> wrong{0};
    auto worker = [&](const std::string& title) {
        auto container = makeContainer(title, 5);
        if (manager->addSourceContainer(*container) != 0) ++wrong;
        const std::string sid = container->source->identifier;
        for (int round = 0; round < kRounds; ++round) {
            QXCContact c;
            c.firstName = title + "_" + std::to_string(round);
            if (manager->addContact(sid, c) != 0) ++wrong;
            std::shared_ptr<QXCSourceContainer> loaded;
            if (manager->loadSourceContainer(sid, loaded) != 1) ++wrong;
            if (!loaded || loaded->getContactsCount() != 6 + round) ++wrong;
            if (loaded) {
                for (auto& [i, contact] : loaded->contacts) {
                    if (contact->firstName.rfind("c", 0) != 0 &&
                        contact->firstName.rfind(title + "_", 0) != 0)
                        ++wrong;
                }
            }
            Strings hits;
            if (manager->searchSourceContacts(sid, title + "_", 0, 1000, hits) != 0 ||
                static_cast<int>(hits.size()) != round + 1)
                ++wrong;
            if (round % 5 == 4) {
                if (manager->rewriteSourceContainer(*loaded) != 0) ++wrong;
            }
        }
    };
    std::atomic<bool> stop{false};
    // getError is read all along while the workers' reads of a bad id fail.
    std::thread errors([&] {
        while (!stop) {
            std::shared_ptr<QXCContactSource> s;
            if (manager->getContactSource("bad id", s) >= 0) ++wrong;
            auto e = manager->getError();
            if (e && e->getLocalizedMessage().empty()) ++wrong;
        }
    });
    std::thread a(worker, "Alpha");
    std::thread b(worker, "Beta");
    a.join();
    b.join();
    stop = true;
    errors.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<std::shared_ptr<QXCContactSource>> sources;
    ASSERT_EQ(manager->getAllContactSources(sources), 0);
    ASSERT_EQ(sources.size(), 2u);
    for (auto& s : sources) EXPECT_EQ(s->contactsCount, 5 + kRounds) << s->title;
    Peer peer(dbPath());
    std::string dump = peer.dump();
    EXPECT_NE(dump.find("Alpha_19"), std::string::npos);
    EXPECT_NE(dump.find("Beta_19"), std::string::npos);
}

// A thread reads its own last failure, never another thread's: one thread
// fails over and over while another, which never fails, finds no error, and
// the failing one always finds its own.
TEST_F(ContactManagerTest, EachThreadReadsItsOwnLastError) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread failing([&] {
        for (int i = 0; i < 2000; ++i) {
            std::shared_ptr<QXCContactSource> s;
            if (manager->getContactSource("bad id", s) >= 0) ++wrong;
            auto e = manager->getError();
            if (!e || e->getLocalizedMessage().empty()) ++wrong;
        }
        stop = true;
    });
    int seen = 0;
    do {
        std::vector<std::shared_ptr<QXCContactSource>> sources;
        if (manager->getAllContactSources(sources) != 0) ++wrong;
        if (manager->getError()) ++seen;
    } while (!stop);
    failing.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(seen, 0) << "another thread's failure was read here";
}

}  // namespace

// Contacts deleted with their photo files held (a phone copy's account has
// yet to accept), then written back under new identifiers: a new identifier
// may be the old one of another contact written back after it, whose held
// photo must neither be overwritten nor removed before it is copied.
TEST_F(ContactManagerTest, ContactsWrittenBackAfterAHeldDeletionKeepTheirOwnPhotos) {
    // c0 and c3 have photos; c1 and c2 have none.
    const std::vector<std::vector<std::string>> cases{{"c1", "c3"}, {"c0", "c3"}, {"c3", "c0"}};
    for (const auto& goneNames : cases) {
        SCOPED_TRACE(goneNames[0] + "," + goneNames[1]);
        const auto loaded = savedAndLoaded("Book" + goneNames[0] + goneNames[1], 4);
        ASSERT_TRUE(loaded);
        const std::string sid = loaded->source->identifier;
        std::vector<ContactPtr> gone;
        for (const std::string& name : goneNames) {
            gone.push_back(contactNamed(*loaded, name));
            ASSERT_TRUE(gone.back()) << name;
        }
        Strings goneIds;
        for (const auto& c : gone) goneIds.push_back(c->identifier);
        std::vector<std::string> held;
        ASSERT_EQ(manager->deleteContacts(sid, goneIds, &held), 0);

        std::vector<QXCContact*> restored;
        for (const auto& c : gone) restored.push_back(c.get());
        ASSERT_EQ(manager->restoreContacts(sid, restored, {{}, {}}), 0);
        std::shared_ptr<QXCSourceContainer> after;
        ASSERT_EQ(manager->loadSourceContainer(sid, after), 1);
        for (const auto& [index, contact] : after->contacts) {
            SCOPED_TRACE(contact->firstName);
            const bool withPhoto = contact->firstName == "c0" || contact->firstName == "c3";
            ASSERT_EQ(contact->hasImage, withPhoto);
            if (withPhoto) {
                EXPECT_EQ(slurp(contact->imageFilePath), "photo of " + contact->firstName);
            }
        }
        // The records written back find their own photos too.
        for (const auto& c : gone) {
            if (c->hasImage) {
                EXPECT_EQ(slurp(c->imageFilePath), "photo of " + c->firstName) << c->firstName;
            }
        }
    }
}

// A merge whose kept contact takes the other's photo, failing at its last
// step: the kept contact's own photo file is as it was.
TEST_F(ContactManagerTest, AFailedMergeLeavesTheKeptContactsPhoto) {
    const auto loaded = savedAndLoaded("Merged", 4);
    ASSERT_TRUE(loaded);
    const std::string sid = loaded->source->identifier;
    const ContactPtr c0 = contactNamed(*loaded, "c0"), c3 = contactNamed(*loaded, "c3");
    ASSERT_TRUE(c0 && c3 && c0->hasImage && c3->hasImage);
    const std::string keptPhoto = c0->imageFilePath;
    Peer peer(dbPath());
    ASSERT_EQ(peer.exec("create trigger keep_groups before insert on qx_group_contacts "
                        "begin select raise(abort, 'no groups'); end;"),
              SQLITE_OK);
    QXCContact kept = *c0;
    kept.imageFilePath = c3->imageFilePath;
    std::string groupId;
    for (const auto& [index, group] : loaded->groups) groupId = group->identifier;
    EXPECT_EQ(manager->mergeContacts(sid, kept, {c3->identifier}, {groupId}), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(slurp(keptPhoto), "photo of c0");
    EXPECT_EQ(slurp(c3->imageFilePath), "photo of c3");
}
