// Contact reads handed out as undecoded rows: decoded, they must give exactly
// what the ordinary fetch gives; their row ids must match the members' row
// ids of the group read; a damaged record shows when its row is decoded.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "platform/contacts/tests/DevStoreTestSupport.h"

namespace {

// Adds to the store fixture a reader that goes through the row interface, so that a test can hold
// its result against an ordinary fetch.
class DevContactRowsTest : public DevStoreFixture {
  protected:
    // Every row of the read decoded, with the size of each batch.
    std::vector<DevContact> readRows(const DevFetchRequest& fetch, size_t batchSize,
                                     std::vector<size_t>* sizes = nullptr,
                                     std::map<std::string, int64_t>* rowIds = nullptr) {
        std::vector<DevContact> got;
        // Lives outside the callback so that one object passes from batch to batch: each call
        // empties what the previous batch left in it and swaps it with the current rows.
        DevContactRows recycled;
        EXPECT_EQ(store_->enumerateContactRows(fetch, batchSize,
                                               [&](DevContactRows& rows, bool&) {
                                                   if (sizes) sizes->push_back(rows.size());
                                                   for (size_t i = 0; i < rows.size(); ++i) {
                                                       DevContact c;
                                                       EXPECT_TRUE(rows.decode(i, c));
                                                       // The identifier is readable from the undecoded row
                                                       // and has to agree with the decoded one.
                                                       EXPECT_EQ(rows.identifier(i), c.identifier);
                                                       if (rowIds)
                                                           (*rowIds)[c.identifier] = rows.rowId(i);
                                                       // The move comes last because the identifier is
                                                       // still needed above as the key of the row id map.
                                                       got.push_back(std::move(c));
                                                   }
                                                   // Memory handed back for the next batch.
                                                   recycled.clear();
                                                   rows.swap(recycled);
                                               }),
                  kDevContactsOk);
        return got;
    }
};

// Compares whole contacts, in order, between the row read and the ordinary fetch for several key
// sets and batch sizes, then looks at where batches end.
TEST_F(DevContactRowsTest, DecodedRowsAreWhatTheFetchGives) {
    // Nine people share the family names Even and Odd, so the sorted reads contain ties, and both
    // ways of reading must break them alike. With the two full contacts the store holds 11.
    for (int i = 0; i < 9; ++i) addPerson("P" + std::to_string(i), i % 2 ? "Odd" : "Even");
    DevContact full = makeFullContact();
    DevContact big = full;
    big.imageData.assign(DevContactStore::kRowBatchBytes + 10, '\x01');  // a batch of its own
    DevSaveRequest request;
    request.addContact(full, "");
    request.addContact(big, "");
    save(request);

    const DevFetchKeys keySets[] = {kDevKeysAll, kDevKeyIdentifierOnly,
                                    kDevKeyNames | kDevKeyPhoneNumbers,
                                    kDevKeyImageDataAvailable | kDevKeyNote};
    for (DevFetchKeys keys : keySets) {
        DevFetchRequest fetch{DevContactPredicate::all(), keys, DevSortOrder::FamilyName};
        std::vector<DevContact> expected;
        ASSERT_EQ(store_->fetchContacts(fetch, expected), kDevContactsOk);
        ASSERT_EQ(expected.size(), 11u);
        // A batch size of 0 must still deliver every row; 4 forces several batches and 100 leaves
        // room for all 11 rows in one.
        for (size_t batch : {size_t{0}, size_t{4}, size_t{100}})
            EXPECT_EQ(readRows(fetch, batch), expected) << keys << "/" << batch;
    }
    // Batches end at the row count or once their bytes pass the limit.
    std::vector<size_t> sizes;
    readRows({DevContactPredicate::all(), kDevKeysAll, DevSortOrder::None}, 100, &sizes);
    // Unsorted rows come in the order they were added, so the contact with the large photo is row
    // 11. The byte limit is passed only where the read ends anyway, and a single batch remains.
    EXPECT_EQ(sizes, (std::vector<size_t>{11}));
    sizes.clear();
    readRows({DevContactPredicate::all(), kDevKeysAll, DevSortOrder::None}, 4, &sizes);
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 3}));
    sizes.clear();
    readRows({DevContactPredicate::all(), kDevKeysAll, DevSortOrder::FamilyName}, 100, &sizes);
    size_t total = 0;
    for (size_t n : sizes) total += n;
    EXPECT_EQ(total, 11u);
    // Only a lower bound is checked, because the exact split depends on where the family name sort
    // places the large contact.
    EXPECT_GE(sizes.size(), 2u) << "the large photo ends a batch";
}

TEST_F(DevContactRowsTest, RowIdsMatchTheMembersOfTheGroupRead) {
    std::vector<std::string> ids;
    // Twelve contacts share five given names and one family name, so names alone cannot tell them
    // apart and the comparison has to rest on identifiers and row ids.
    for (int i = 0; i < 12; ++i) ids.push_back(addPerson("G" + std::to_string(i % 5), "F"));
    DevSaveRequest request;
    DevGroup a, b;
    a.name = "A";
    b.name = "B";
    std::string ga = request.addGroup(a, "");
    std::string gb = request.addGroup(b, "");
    // Group A takes the contacts 0, 2, 4, 6, 8 and 10, group B takes 0, 3, 6 and 9. Contacts 0 and
    // 6 are in both, so one row id has to turn up in two lists.
    for (size_t i = 0; i < ids.size(); i += 2) request.addMember(ids[i], ga);
    for (size_t i = 0; i < ids.size(); i += 3) request.addMember(ids[i], gb);
    save(request);
    std::string local = store_->defaultContainerIdentifier();

    std::map<std::string, int64_t> rowIds;
    // The reference map comes from the row read in batches of five, thus over several calls, and
    // must hold one entry per contact.
    readRows({DevContactPredicate::inContainer(local), kDevKeyIdentifierOnly}, 5, nullptr, &rowIds);
    ASSERT_EQ(rowIds.size(), ids.size());
    std::vector<DevContactStore::GroupMembers> withIds, onlyRows;
    ASSERT_EQ(store_->fetchGroupMembersInContainer(local, DevSortOrder::UserDefault, withIds),
              kDevContactsOk);
    // This variant leaves contactIdentifiers empty and fills only the row ids, in the same group
    // and member order as the fuller read.
    ASSERT_EQ(store_->fetchGroupMemberRowIdsInContainer(local, DevSortOrder::UserDefault, onlyRows),
              kDevContactsOk);
    ASSERT_EQ(withIds.size(), 2u);
    ASSERT_EQ(onlyRows.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_EQ(onlyRows[g].groupIdentifier, withIds[g].groupIdentifier);
        EXPECT_TRUE(onlyRows[g].contactIdentifiers.empty());
        EXPECT_EQ(onlyRows[g].contactRowIds, withIds[g].contactRowIds);
        // The two lists run in parallel, so their sizes are asserted before the loop indexes one
        // by the other.
        ASSERT_EQ(withIds[g].contactRowIds.size(), withIds[g].contactIdentifiers.size());
        for (size_t k = 0; k < withIds[g].contactIdentifiers.size(); ++k)
            EXPECT_EQ(withIds[g].contactRowIds[k], rowIds.at(withIds[g].contactIdentifiers[k]));
    }
}

TEST_F(DevContactRowsTest, DamagedRecordShowsWhenItsRowIsDecoded) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(addPerson("P" + std::to_string(i), "X"));
    // A second connection writes to the file directly, since the damage has to get past the
    // store's own encoding.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    std::string damage = "UPDATE contacts SET details = x'07' WHERE identifier = '" + ids[3] + "'";
    ASSERT_EQ(sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    DevFetchRequest fetch{DevContactPredicate::all(), kDevKeysAll, DevSortOrder::None};
    std::vector<bool> decoded;
    size_t calls = 0;
    // With batches of four the damaged contact, index 3, is the last row of the first batch. Two
    // more contacts would follow in a second batch, which is how the call count shows that stop
    // was obeyed.
    ASSERT_EQ(store_->enumerateContactRows(fetch, 4,
                                           [&](DevContactRows& rows, bool& stop) {
                                               ++calls;
                                               for (size_t i = 0; i < rows.size(); ++i) {
                                                   DevContact c;
                                                   decoded.push_back(rows.decode(i, c));
                                                   if (!decoded.back()) {
                                                       // The identifier stays readable on a row that fails
                                                       // to decode, so a caller can tell which contact is
                                                       // damaged. The read itself still returns
                                                       // kDevContactsOk.
                                                       EXPECT_EQ(rows.identifier(i), ids[3]);
                                                       EXPECT_TRUE(c.phoneNumbers.empty());
                                                       stop = true;
                                                   }
                                               }
                                           }),
              kDevContactsOk);
    EXPECT_EQ(calls, 1u) << "stopping ends the read after that batch";
    EXPECT_EQ(decoded, (std::vector<bool>{true, true, true, false}));

    // An unknown predicate shape and a missing permission are refused.
    DevFetchRequest bad{{DevContactPredicate::Kind::InGroup, {}}, kDevKeysAll};
    EXPECT_EQ(store_->enumerateContactRows(bad, 3, nullptr), kDevContactsErrInvalidArgument);
    // Permission is withdrawn last, because the checks before it need a store that may be read.
    // The same fetch was accepted above, so only the status can cause this refusal.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    EXPECT_EQ(store_->enumerateContactRows(fetch, 3, nullptr), kDevContactsErrNotAuthorized);
}

}  // namespace
