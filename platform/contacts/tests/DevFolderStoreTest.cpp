#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/KeyedHash.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/contacts/tests/DevFolderTestSupport.h"
#include "platform/native/util_log.h"

namespace {

std::string card(const std::string& uid, const std::string& given, const std::string& family,
                 const std::string& extra = std::string()) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " " + family +
           "\r\nN:" + family + ";" + given + ";;;\r\n" + extra + "END:VCARD\r\n";
}

// The rows of a query on a store file, read-only, each row's columns joined by "|".
std::vector<std::string> queryFile(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* text = sqlite3_column_text(st, i);
                    row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(row);
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

// Cards c0 .. c<count-1> in `folder`, every third one in the group "Club":
// over 4,096 of them make a first read a bulk load.
void writeClubCards(const std::string& folder, int count) {
    AppHome::makeFolders(folder, 0700);
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        std::ofstream(folder + "/c" + n + ".vcf", std::ios::binary)
            << card("u" + n, "G" + n, "F" + n, i % 3 ? "" : "CATEGORIES:Club\r\n");
    }
}

// Cards c<first> .. in `folder`, of the kinds a read stores otherwise than
// the card says, or not at all, by turns: a photo, a long note, labels of
// every sort, several categories, an organisation, text in another
// character set, a UID the card before has, namesakes, a card that does not
// parse.
void writeVariedCards(const std::string& folder, int first, int count) {
    AppHome::makeFolders(folder, 0700);
    for (int i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        std::string extra, given = "G" + n, family = "F" + std::to_string(i * 7919 % 4099);
        std::string uid = "u" + n;
        switch (i % 9) {
            case 0: extra = "PHOTO;ENCODING=b;TYPE=PNG:" +
                            util_base64_encode("\x89PNG\r\n\x1a\n" + n) + "\r\n"; break;
            case 1: extra = "NOTE:" + std::string(3000, 'n') + n + "\r\n"; break;
            case 2: extra = "item1.TEL:+1 555 " + n + "\r\nitem1.X-ABLabel:Boat phone\r\n"
                            "TEL;TYPE=X-ODD:" + n + "\r\nEMAIL;TYPE=INTERNET,WORK,PREF:a" + n +
                            "@x.org\r\nIMPP;TYPE=HOME:xmpp:a" + n + "@b.c\r\n"; break;
            case 3: extra = "CATEGORIES:Club,Work\r\nBDAY:1980-02-29\r\n"
                            "ADR;TYPE=HOME:;;1 Road;Town;;99;Land\r\n"; break;
            case 4: extra = "ORG:Firm " + n + ";Dept\r\nX-ABShowAs:COMPANY\r\nURL:x.org/" + n +
                            "\r\nX-SOCIALPROFILE;TYPE=twitter:x.com/a" + n + "\r\n"; break;
            case 5: extra = "NICKNAME;CHARSET=ISO-8859-1:M\xfcller\r\nCATEGORIES:Work\r\n"; break;
            case 6: uid = "u" + std::to_string(i - 1); break;
            case 7:
                given = "Ann", family = "Twin";
                extra = "X-ABDATE;TYPE=anniversary:2001-01-01\r\nCATEGORIES:Family,Club\r\n";
                break;
            case 8:
                if (i % 18 == 8) {  // no END line: not read
                    std::ofstream(folder + "/c" + n + ".vcf", std::ios::binary)
                        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\n";
                    continue;
                }
                break;
        }
        std::ofstream(folder + "/c" + n + ".vcf", std::ios::binary)
            << card(uid, given, family, extra);
    }
}

std::vector<DevHistoryEventKind> kinds(const std::vector<DevHistoryEvent>& events) {
    std::vector<DevHistoryEventKind> out;
    for (const DevHistoryEvent& e : events) out.push_back(e.kind);
    return out;
}

}  // namespace

using DevFolderStoreTest = DevFolderFixture;

TEST_F(DevFolderStoreTest, SavedContactsBecomeCardsAndComeBackFromThem) {
    DevContact c;
    c.givenName = "Ann";
    c.familyName = "Lee";
    c.organizationName = "Acme";
    c.note = "likes tea";
    c.birthday = DevDateComponents(1980, 4, 1);
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+1 555 0100"}, {"boat", "+1 555 0101"}};
    c.emailAddresses = {{kDevLabelWork, "ann@example.com"}};
    c.postalAddresses = {{kDevLabelHome, {"1 Main St", "", "Town", "", "ST", "12345", "Land", ""}}};
    c.imageData = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\1');
    DevSaveRequest request;
    std::string id = request.addContact(c, "");
    std::string group = request.addGroup(DevGroup{"", "Family", ""}, "");
    request.addMember(id, group);
    save(request);

    // One card named by the contact's UID, nothing else in the book.
    EXPECT_EQ(listing(book()), std::vector<std::string>{id + ".vcf"});
    std::string text = readFile(book() + "/" + id + ".vcf");
    EXPECT_NE(text.find("UID:" + id + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("CATEGORIES:Family\r\n"), std::string::npos);

    // A new cache over the same folder reads the same contact and group.
    openFreshCache();
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    DevContact expected = c;
    expected.identifier = id;
    expected.imageDataAvailable = true;
    expected.thumbnailImageData = c.imageData;
    EXPECT_EQ(contacts[0], expected);
    std::vector<DevGroup> groups;
    ASSERT_EQ(store_->fetchGroupsOfContact(id, groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Family");

    // Renaming the group rewrites its members' cards; deleting the contact its file.
    DevSaveRequest rename;
    rename.updateGroup(DevGroup{groups[0].identifier, "Kin", ""});
    save(rename);
    EXPECT_NE(readFile(book() + "/" + id + ".vcf").find("CATEGORIES:Kin\r\n"), std::string::npos);
    DevSaveRequest remove;
    remove.deleteContact(id);
    save(remove);
    EXPECT_TRUE(listing(book()).empty());
}

TEST_F(DevFolderStoreTest, AFailedCardWriteLeavesNoFileAndNoChange) {
    DevSaveRequest first;
    DevContact ann;
    ann.givenName = "Ann";
    std::string annId = first.addContact(ann, "");
    save(first);
    const std::string annFile = book() + "/" + annId + ".vcf";
    const std::string annBytes = readFile(annFile);
    const std::vector<std::string> before = listing(book());
    const std::string token = store_->currentHistoryToken();

    for (int failing : {0, 1, 2}) {
        SCOPED_TRACE(failing);
        DevSaveRequest request;
        DevContact b, c;
        b.givenName = "Bob";
        c.givenName = "Cy";
        request.addContact(b, "");
        request.addContact(c, "");
        ann.identifier = annId;
        ann.keys = kDevKeyNames;
        ann.givenName = "Annie";
        request.updateContact(ann);
        store_->failCardWriteForTesting(failing);
        DevContactError error;
        EXPECT_EQ(store_->executeSaveRequest(request, &error), kDevContactsErrStorage);
        EXPECT_NE(error.text.find("nothing was changed"), std::string::npos) << error.text;
        EXPECT_EQ(listing(book()), before);  // no card and no temporary file left
        EXPECT_EQ(readFile(annFile), annBytes);
        ASSERT_EQ(all().size(), 1u);
        EXPECT_EQ(all()[0].givenName, "Ann");
        EXPECT_EQ(store_->currentHistoryToken(), token);
    }
}

TEST_F(DevFolderStoreTest, BadFilesAreSkippedWithAReasonAndTheRestLoaded) {
    const int kCards = 10000;
    AppHome::makeFolders(book(), 0700);
    for (int i = 0; i < kCards; ++i)
        writeFile(book() + "/c" + std::to_string(i) + ".vcf",
                  card("u" + std::to_string(i), "Given" + std::to_string(i), "Family"));
    writeFile(book() + "/truncated.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half");
    writeFile(book() + "/binary.vcf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(book() + "/nul.vcf", std::string("BEGIN:VCARD\r\nFN:A\0B\r\nEND:VCARD\r\n", 30));
    ASSERT_EQ(symlink((folder_ + "/nowhere").c_str(), (book() + "/unreadable.vcf").c_str()), 0);
    ASSERT_EQ(mkfifo((book() + "/pipe.vcf").c_str(), 0600), 0);  // must not block the read
    bool asRoot = geteuid() == 0;
    if (!asRoot) {
        writeFile(book() + "/locked.vcf", card("locked", "Lock", "Ed"));
        chmod((book() + "/locked.vcf").c_str(), 0);
    }

    util_log_set_enabled(true);  // the lines checked are diagnostics, quiet by default
    testing::internal::CaptureStderr();
    std::vector<DevContact> contacts = all(DevSortOrder::None);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(contacts.size(), size_t(kCards));
    for (const char* expected : {"truncated.vcf: the card ends before END:VCARD (truncated)",
                                 "binary.vcf: not UTF-8 text", "nul.vcf: a NUL byte at offset 17",
                                 "unreadable.vcf: cannot read", "pipe.vcf: not a regular file"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    if (!asRoot) {
        EXPECT_NE(log.find("locked.vcf: cannot open"), std::string::npos) << log;
    }

    // Skipped files are not read again until they change; mended, they load.
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    int64_t read = store_->cardsReadForTesting();
    EXPECT_EQ(all().size(), size_t(kCards));
    EXPECT_EQ(store_->cardsReadForTesting(), read);
    writeFile(book() + "/truncated.vcf", card("t", "Tru", "Ncated"));
    EXPECT_EQ(all().size(), size_t(kCards + 1));
    EXPECT_EQ(store_->cardsReadForTesting(), read + 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DevFolderStoreTest, AMissingOrReadOnlyRootFailsClearlyAndLosesNothing) {
    DevSaveRequest request;
    DevContact c;
    c.givenName = "Ann";
    std::string id = request.addContact(c, "");
    save(request);
    const std::string token = store_->currentHistoryToken();

    ASSERT_EQ(rename(root_.c_str(), (root_ + ".away").c_str()), 0);
    std::vector<DevContact> contacts;
    DevContactError error;
    EXPECT_EQ(store_->fetchContacts(DevFetchRequest(), contacts, &error), kDevContactsErrStorage);
    EXPECT_NE(error.text.find(root_), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("does not exist"), std::string::npos) << error.text;
    DevSaveRequest more;
    more.addContact(c, "");
    EXPECT_EQ(store_->executeSaveRequest(more, &error), kDevContactsErrStorage);
    // A store opened on a missing root that is not to be made fails the same way.
    std::shared_ptr<DevContactStore> other;
    ASSERT_EQ(DevContactStore::openFolder(folder_ + "/other.db", folder_ + "/absent", false, other),
              kDevContactsOk);
    other->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_EQ(other->fetchContacts(DevFetchRequest(), contacts, &error), kDevContactsErrStorage);
    EXPECT_NE(error.text.find(folder_ + "/absent"), std::string::npos) << error.text;
    EXPECT_FALSE(util_dir_exists(folder_ + "/absent"));

    // Back in place: everything is there and nothing was recorded as deleted.
    ASSERT_EQ(rename((root_ + ".away").c_str(), root_.c_str()), 0);
    ASSERT_EQ(all().size(), 1u);
    std::vector<DevHistoryEvent> events;
    std::string now;
    ASSERT_EQ(store_->fetchChangeHistory(token, events, now), kDevContactsOk);
    EXPECT_TRUE(events.empty());

    // A book that refuses writes: neither an edit nor a delete is told done,
    // and the contact stays listed as it was.
    const std::string bytes = readFile(book() + "/" + id + ".vcf");
    std::string why;
    ASSERT_TRUE(makeReadOnly(book(), why)) << why;
    DevSaveRequest update;
    c.identifier = id;
    c.keys = kDevKeyNames;
    c.givenName = "Changed";
    update.updateContact(c);
    EXPECT_EQ(store_->executeSaveRequest(update, &error), kDevContactsErrStorage);
    EXPECT_NE(error.text.find(readOnlyReason()), std::string::npos) << error.text;
    DevSaveRequest remove;
    remove.deleteContact(id);
    error = DevContactError();
    EXPECT_EQ(store_->executeSaveRequest(remove, &error), kDevContactsErrStorage);
    EXPECT_NE(error.text.find("cannot remove the card " + book() + "/" + id + ".vcf"),
              std::string::npos) << error.text;
    EXPECT_NE(error.text.find(readOnlyReason()), std::string::npos) << error.text;
    ASSERT_EQ(all().size(), 1u);
    makeWritable(book());
    EXPECT_EQ(readFile(book() + "/" + id + ".vcf"), bytes);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(all()[0].givenName, "Ann");
    openFreshCache();
    ASSERT_EQ(all().size(), 1u);
}

// A card written over keeps its access rights; a new card takes the umask's.
TEST_F(DevFolderStoreTest, CardsKeepTheirModeAndNewOnesFollowTheUmask) {
    struct Restore {
        mode_t mask = umask(077);
        ~Restore() { umask(mask); }
    } restore;
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    for (mode_t mask : {mode_t(077), mode_t(022)}) {
        SCOPED_TRACE(mask);
        umask(mask);
        DevSaveRequest add;
        DevContact c;
        c.givenName = "Ann";
        c.identifier = add.addContact(c, "");
        save(add);
        const std::string file = book() + "/" + c.identifier + ".vcf";
        EXPECT_EQ(mode(file), 0666 & ~mask);
        for (mode_t kept : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
            ASSERT_EQ(chmod(file.c_str(), kept), 0);
            c.givenName += "n";
            saveEdit(c, kDevKeyNames);
            EXPECT_EQ(mode(file), kept);
        }
    }
}

// A card whose file name takes (nearly) all the bytes a name may have.
TEST_F(DevFolderStoreTest, CardsWithTheLongestFileNamesCanBeEdited) {
    AppHome::makeFolders(book(), 0700);
    std::set<std::string> names;
    for (size_t length : {244, 250, 255}) {
        std::string name = std::string(length - 4, char('a' + length % 26)) + ".vcf";
        writeFile(book() + "/" + name, card("long-" + std::to_string(length), "Long", "Name"));
        names.insert(name);
    }
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 3u);
    for (DevContact& c : contacts) {
        c.givenName = "Edited";
        saveEdit(c, kDevKeyNames);
    }
    const std::vector<std::string> after = listing(book());
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), names);
    for (const std::string& name : names)
        EXPECT_NE(readFile(book() + "/" + name).find("N:Name;Edited;;;"), std::string::npos) << name;
}

TEST_F(DevFolderStoreTest, TwoCardsWithOneUidStayTwoContacts) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("same-uid", "Ann", "One"));
    writeFile(book() + "/b.vcf", card("same-uid", "Bea", "Two"));
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    std::vector<DevContact> contacts = all();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_NE(contacts[0].identifier, contacts[1].identifier);
    EXPECT_NE(log.find("has the UID of"), std::string::npos) << log;

    // Editing one rewrites its own file only, keeping its UID.
    const std::string other = readFile(book() + "/b.vcf");
    DevContact edit = contacts[0];
    edit.keys = kDevKeyNames;
    edit.givenName = "Anna";
    DevSaveRequest request;
    request.updateContact(edit);
    save(request);
    EXPECT_EQ(readFile(book() + "/b.vcf"), other);
    std::string mine = readFile(book() + "/a.vcf");
    EXPECT_NE(mine.find("N:One;Anna;;;"), std::string::npos) << mine;
    EXPECT_NE(mine.find("UID:same-uid"), std::string::npos) << mine;
    EXPECT_EQ(listing(book()), (std::vector<std::string>{"a.vcf", "b.vcf"}));
}

TEST_F(DevFolderStoreTest, UnsafeUidsNeitherNameFilesNorIdentifiers) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/x.vcf", card("../../escape", "Eve", "Il"));
    writeFile(book() + "/y.vcf", card("..", "Dot", "Dot"));
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    for (DevContact& c : contacts) {
        EXPECT_EQ(c.identifier.find('/'), std::string::npos);
        EXPECT_NE(c.identifier, "..");
        c.keys = kDevKeyNote;
        c.note = "edited";
        DevSaveRequest request;
        request.updateContact(c);
        save(request);
    }
    EXPECT_EQ(listing(book()), (std::vector<std::string>{"x.vcf", "y.vcf"}));
    EXPECT_EQ(listing(folder_), (std::vector<std::string>{"books", DevContactStore::kFileName,
                                                           std::string(DevContactStore::kFileName) + "-shm",
                                                           std::string(DevContactStore::kFileName) + "-wal"}));
}

// Adds Ann Lee, home number 111, to the request; returns her identifier.
std::string addAnnLee(DevSaveRequest& request) {
    DevContact c;
    c.givenName = "Ann";
    c.familyName = "Lee";
    c.phoneNumbers = {{kDevLabelHome, "111"}};
    return request.addContact(c, "");
}

// Without a watch, and with a watch that has not yet taken in the other
// program's rewrite when our save comes (a sync landing just before it).
TEST_F(DevFolderStoreTest, AnOutsideEditBetweenOurReadAndSaveIsKept) {
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "the watch behind" : "no watch");
        if (watched) startHeldWatch();
        DevSaveRequest request;
        const std::string id = addAnnLee(request);
        DevContact d;
        d.givenName = "Dan";
        std::string danId = request.addContact(d, "");
        save(request);
        const std::string danBytes = readFile(book() + "/" + danId + ".vcf");

        DevContact ours;
        ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, ours), 1);  // our read
        // Another program rewrites the card: a note, an X- property and a
        // new number (a name of its own would refuse our edit of the names).
        std::string theirs = card(id, "Ann", "Lee",
                                  "TEL;TYPE=HOME:111\r\nTEL;TYPE=WORK:222\r\nNOTE:from khard\r\n"
                                  "X-KHARD-THING:kept\r\n");
        std::string path = book() + "/" + id + ".vcf";
        replaceFile(path, theirs);

        // Our save, made later, edits the names only.
        ours.keys = kDevKeyNames;
        ours.givenName = "Annabel";
        DevSaveRequest edit;
        edit.updateContact(ours);
        save(edit);

        std::string text = readFile(path);
        EXPECT_NE(text.find("N:Lee;Annabel;;;"), std::string::npos) << text;  // ours is newer
        for (const char* kept : {"TEL;TYPE=WORK:222\r\n", "NOTE:from khard\r\n", "X-KHARD-THING:kept\r\n"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
        EXPECT_EQ(readFile(book() + "/" + danId + ".vcf"), danBytes);
        DevContact now;
        ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, now), 1);
        EXPECT_EQ(now.note, "from khard");
        EXPECT_EQ(now.phoneNumbers.size(), 2u);
    }
}

// The property an edit changes was changed by another program since the
// edit's read: the save is refused, naming the contact, and the card stays as
// the other program wrote it. An edit given what it read is checked against
// that; one without it, when the store has not yet taken in the other
// program's rewrite, against the store's own last read.
TEST_F(DevFolderStoreTest, AnEditOfAPropertyAnotherProgramChangedMeanwhileIsRefused) {
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "the watch behind, no read given" : "no watch, the read given");
        if (watched) startHeldWatch();
        DevSaveRequest request;
        const std::string id = addAnnLee(request);
        save(request);
        DevContact read;
        ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, read), 1);
        // Another program changes the number.
        const std::string path = book() + "/" + id + ".vcf";
        const std::string theirs = card(id, "Ann", "Lee", "TEL;TYPE=HOME:999\r\nNOTE:theirs\r\n");
        replaceFile(path, theirs);

        DevContact edit = read;
        edit.keys = kDevKeyPhoneNumbers;
        edit.phoneNumbers = {{kDevLabelHome, "555"}};
        DevSaveRequest mine;
        if (watched)
            mine.updateContact(edit);
        else
            mine.updateContact(edit, read);
        DevContactError error;
        EXPECT_EQ(store_->executeSaveRequest(mine, &error), kDevContactsErrChangedMeanwhile);
        EXPECT_NE(error.text.find("Ann Lee"), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("phone numbers"), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("nothing was saved"), std::string::npos) << error.text;
        EXPECT_EQ(readFile(path), theirs);
        DevContact now;
        ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, now), 1);  // the card as it now is
        ASSERT_EQ(now.phoneNumbers.size(), 1u);
        EXPECT_EQ(now.phoneNumbers[0].value, "999");

        // An edit of another property, given the same old read, is merged.
        DevContact other = read;
        other.keys = kDevKeyNames;
        other.givenName = "Anna";
        DevSaveRequest names;
        names.updateContact(other, read);
        save(names);
        const std::string text = readFile(path);
        for (const char* kept : {"N:Lee;Anna;;;", "TEL;TYPE=HOME:999", "NOTE:theirs"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
}

TEST_F(DevFolderStoreTest, TheHistoryFollowsTheFolderAndReadsOnlyChangedFiles) {
    AppHome::makeFolders(book(), 0700);
    for (const char* n : {"a", "b", "c"})
        writeFile(book() + "/" + std::string(n) + ".vcf", card(n, n, "X", "CATEGORIES:Club\r\n"));
    std::vector<DevHistoryEvent> events;
    std::string token;
    ASSERT_EQ(store_->fetchChangeHistory("", events, token), kDevContactsOk);
    EXPECT_EQ(events.size(), 1u + 1 + 3 + 3);  // drop, group, contacts, memberships
    int64_t read = store_->cardsReadForTesting();
    EXPECT_EQ(read, 3);

    writeFile(book() + "/d.vcf", card("d", "d", "X"));
    writeFile(book() + "/a.vcf", card("a", "a2", "X", "CATEGORIES:Club\r\n"));
    unlink((book() + "/b.vcf").c_str());
    unlink((book() + "/c.vcf").c_str());
    std::string next;
    ASSERT_EQ(store_->fetchChangeHistory(token, events, next), kDevContactsOk);
    EXPECT_EQ(kinds(events),
              (std::vector<DevHistoryEventKind>{
                  DevHistoryEventKind::UpdateContact, DevHistoryEventKind::AddContact,
                  DevHistoryEventKind::DeleteContact, DevHistoryEventKind::DeleteContact}));
    EXPECT_EQ(store_->cardsReadForTesting(), read + 2);

    // The group goes with the categories of its last card.
    writeFile(book() + "/a.vcf", card("a", "a3", "X"));
    ASSERT_EQ(store_->fetchChangeHistory(next, events, token), kDevContactsOk);
    EXPECT_EQ(kinds(events), (std::vector<DevHistoryEventKind>{
                                 DevHistoryEventKind::UpdateContact,
                                 DevHistoryEventKind::RemoveMemberFromGroup,
                                 DevHistoryEventKind::DeleteGroup}));
    ASSERT_EQ(store_->fetchChangeHistory(token, events, next), kDevContactsOk);
    EXPECT_TRUE(events.empty());
}

TEST_F(DevFolderStoreTest, SubfoldersAreAddressBooksNamedByTheirDisplayName) {
    ASSERT_EQ(all().size(), 0u);  // the first read makes the default book
    AppHome::makeFolders(root_ + "/work", 0700);
    writeFile(root_ + "/work/displayname", "Work Contacts\n");
    writeFile(root_ + "/work/w.vcf", card("w", "Wes", "Tern"));
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0].name, "contacts");
    EXPECT_EQ(containers[0].identifier, store_->defaultContainerIdentifier());
    EXPECT_EQ(containers[1].name, "Work Contacts");

    DevContact c;
    c.givenName = "New";
    DevSaveRequest request;
    std::string id = request.addContact(c, containers[1].identifier);
    save(request);
    EXPECT_TRUE(util_file_exists(root_ + "/work/" + id + ".vcf"));

    // A book whose folder goes leaves with its contacts.
    util_remove_dir(root_ + "/work");
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    EXPECT_EQ(containers.size(), 1u);
    EXPECT_EQ(all().size(), 0u);
}

TEST_F(DevFolderStoreTest, TheWatchAnnouncesChangesMadeByOtherPrograms) {
    AppHome::makeFolders(book(), 0700);
    for (int i = 0; i < 50; ++i)
        writeFile(book() + "/c" + std::to_string(i) + ".vcf",
                  card("c" + std::to_string(i), "Card", std::to_string(i)));
    ASSERT_EQ(all().size(), 50u);
    int heard = 0;
    NotificationCenter::Registration reg = NotificationCenter::defaultCenter().observe(
        DevContactStore::kDidChangeNotification, store_.get(),
        [&](const Notification&) { ++heard; });
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    // Written as vdirsyncer writes: a temporary file renamed into place.
    writeFile(book() + "/.new.tmp", card("w1", "Wat", "Ched"));
    ASSERT_EQ(rename((book() + "/.new.tmp").c_str(), (book() + "/w1.vcf").c_str()), 0);
    EXPECT_TRUE(MainQueue::main().runUntil([&] { return heard > 0; }, std::chrono::seconds(30)));
    ASSERT_EQ(all().size(), 51u);

    // Added as khard and vdirsyncer add a card: a temporary file linked to
    // the card's name, then removed (no event but the new name's own).
    writeFile(book() + "/.linked.tmp", card("w2", "Linked", "In"));
    ASSERT_EQ(link((book() + "/.linked.tmp").c_str(), (book() + "/w2.vcf").c_str()), 0);
    ASSERT_EQ(unlink((book() + "/.linked.tmp").c_str()), 0);
    EXPECT_TRUE(MainQueue::main().runUntil([&] { return all().size() == 52u; }, std::chrono::seconds(30)));
    ASSERT_EQ(all().size(), 52u);
    unlink((book() + "/w2.vcf").c_str());
    EXPECT_TRUE(MainQueue::main().runUntil([&] { return all().size() == 51u; }, std::chrono::seconds(30)));

    // A card rewritten and one removed: the watch reads the one it names, no
    // other. (The linked card above is read once or twice: a watch that sees
    // it while it still has its temporary name leaves it to a read of every
    // file.)
    const int64_t read = store_->cardsReadForTesting();
    writeFile(book() + "/c7.vcf", card("c7", "Seven", "Changed"));
    unlink((book() + "/c8.vcf").c_str());
    auto caughtUp = [&] {
        std::vector<DevContact> contacts = all();
        return contacts.size() == 50u &&
               std::any_of(contacts.begin(), contacts.end(),
                           [](const DevContact& c) { return c.givenName == "Seven"; });
    };
    EXPECT_TRUE(MainQueue::main().runUntil(caughtUp, std::chrono::seconds(30)));
    EXPECT_EQ(store_->cardsReadForTesting(), read + 1);
}

// A folder of several thousand cards is read a chunk at a time on several
// threads, each new contact's row made there: every contact keeps its own
// card's values and sorts by its own name, across the chunks' seams.
TEST_F(DevFolderStoreTest, ManyCardsEachKeepTheirOwnValuesAndNameOrder) {
    const int kCards = 5000;
    AppHome::makeFolders(book(), 0700);
    std::vector<std::string> families;
    for (int i = 0; i < kCards; ++i) {
        char family[16];
        std::snprintf(family, sizeof family, "F%05d", (i * 7919) % kCards);
        families.push_back(family);
        std::string n = std::to_string(i);
        writeFile(book() + "/c" + n + ".vcf",
                  card("u" + n, "G" + n, family,
                       "TEL;TYPE=cell:+1 555 " + n + "\r\nEMAIL:g" + n + "@example.com\r\n"));
    }
    std::vector<DevContact> byFamily = all(DevSortOrder::FamilyName);
    ASSERT_EQ(byFamily.size(), size_t(kCards));
    std::sort(families.begin(), families.end());
    for (size_t k = 0; k < byFamily.size(); ++k) {
        const DevContact& c = byFamily[k];
        ASSERT_EQ(c.familyName, families[k]) << k;
        const std::string n = c.givenName.substr(1);
        EXPECT_EQ(c.identifier, "u" + n);
        ASSERT_EQ(c.phoneNumbers.size(), 1u) << c.identifier;
        EXPECT_EQ(c.phoneNumbers[0].value, "+1 555 " + n);
        ASSERT_EQ(c.emailAddresses.size(), 1u) << c.identifier;
        EXPECT_EQ(c.emailAddresses[0].value, "g" + n + "@example.com");
    }
}

// The first read of many cards fills a new cache in one pass (its indexes made
// once the contacts are in); the cache it leaves is the one later reads and
// saves expect, and a later read of one changed card goes the usual way.
TEST_F(DevFolderStoreTest, AFirstReadOfManyCardsLeavesTheCacheLaterReadsExpect) {
    const int kCards = 4500;  // over the count that makes a read a bulk load
    writeClubCards(book(), kCards);
    // Handed out before the first read, which records no event per contact.
    const std::string early = store_->currentHistoryToken();
    ASSERT_FALSE(early.empty());
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    int64_t inBooks = 0;
    for (const DevContainer& c : containers) {
        int64_t n = 0;
        ASSERT_EQ(store_->countContacts(DevContactPredicate::inContainer(c.identifier), n),
                  kDevContactsOk);
        inBooks += n;
    }
    EXPECT_EQ(inBooks, kCards);
    std::vector<DevGroup> groups;
    ASSERT_EQ(store_->fetchGroups(groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    int64_t members = 0;
    ASSERT_EQ(store_->countContacts(DevContactPredicate::inGroup(groups[0].identifier), members),
              kDevContactsOk);
    EXPECT_EQ(members, kCards / 3);

    EXPECT_EQ(queryFile(cache_, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(queryFile(cache_,
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                        "'contacts' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"contacts_container", "contacts_sort_family",
                                        "contacts_sort_given"}));
    std::vector<std::string> plan =
        queryFile(cache_, "EXPLAIN QUERY PLAN SELECT count(*) FROM contacts WHERE container = 'x'");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("contacts_container"), std::string::npos) << plan[0];

    // The history: a token from before the first read has expired; without a
    // token every contact, group and membership comes; a token from after it
    // reads the later changes alone.
    std::vector<DevHistoryEvent> events;
    std::string token, next;
    EXPECT_EQ(store_->fetchChangeHistory(early, events, token),
              kDevContactsErrHistoryTokenExpired);
    ASSERT_EQ(store_->fetchChangeHistory("", events, token), kDevContactsOk);
    std::map<DevHistoryEventKind, int> byKind;
    for (const DevHistoryEvent& e : events) ++byKind[e.kind];
    EXPECT_EQ(byKind, (std::map<DevHistoryEventKind, int>{
                          {DevHistoryEventKind::DropEverything, 1},
                          {DevHistoryEventKind::AddContact, kCards},
                          {DevHistoryEventKind::AddGroup, 1},
                          {DevHistoryEventKind::AddMemberToGroup, kCards / 3}}));
    ASSERT_EQ(store_->fetchChangeHistory(token, events, next), kDevContactsOk);
    EXPECT_TRUE(events.empty());

    writeFile(book() + "/c7.vcf", card("u7", "Aaron", "F7"));
    std::vector<DevContact> byGiven = all(DevSortOrder::GivenName);
    ASSERT_EQ(byGiven.size(), size_t(kCards));
    EXPECT_EQ(byGiven.front().identifier, "u7");
    EXPECT_EQ(byGiven.front().givenName, "Aaron");
    ASSERT_EQ(store_->fetchChangeHistory(token, events, next), kDevContactsOk);
    EXPECT_EQ(kinds(events), std::vector<DevHistoryEventKind>{DevHistoryEventKind::UpdateContact});
    // A save looks the contact's card up by its snapshot.
    DevSaveRequest remove;
    remove.deleteContact("u7");
    save(remove);
    EXPECT_FALSE(std::filesystem::exists(book() + "/c7.vcf"));
}

// A first read asked to leave its indexes for later commits without them:
// every read of the store gives what a cache read with them gives (rows,
// orders, groups, members), and the indexes come with makePendingIndexes,
// or with the next save or folder read when nothing asked for them.
TEST_F(DevFolderStoreTest, AFirstReadThatLeavesItsIndexesReadsTheSameAndMakesThemLater) {
    const int kCards = 4500;  // over the count that makes a read a bulk load
    writeClubCards(book(), kCards);
    ASSERT_EQ(store_->syncFolder(), kDevContactsOk);
    const std::string indexesSql =
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
        "('contacts', 'folder_files') AND sql IS NOT NULL ORDER BY name";
    const std::vector<std::string> indexes = queryFile(cache_, indexesSql);
    ASSERT_EQ(indexes, (std::vector<std::string>{"contacts_container", "contacts_sort_family",
                                                 "contacts_sort_given", "folder_files_contact"}));

    // What a store answers, by every order and per group.
    auto readAll = [](DevContactStore& store) {
        std::vector<std::vector<DevContact>> read;
        for (DevSortOrder order :
             {DevSortOrder::None, DevSortOrder::GivenName, DevSortOrder::FamilyName}) {
            std::vector<DevContainer> containers;
            EXPECT_EQ(store.fetchContainers(containers), kDevContactsOk);
            for (const DevContainer& container : containers) {
                DevFetchRequest request;
                request.predicate = DevContactPredicate::inContainer(container.identifier);
                request.sortOrder = order;
                read.emplace_back();
                EXPECT_EQ(store.fetchContacts(request, read.back()), kDevContactsOk);
            }
        }
        std::vector<DevGroup> groups;
        EXPECT_EQ(store.fetchGroups(groups), kDevContactsOk);
        for (const DevGroup& group : groups) {
            DevFetchRequest request;
            request.predicate = DevContactPredicate::inGroup(group.identifier);
            read.emplace_back();
            EXPECT_EQ(store.fetchContacts(request, read.back()), kDevContactsOk);
        }
        return read;
    };
    const auto expected = readAll(*store_);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(expected[0].size(), size_t(kCards));
    ASSERT_EQ(expected[3].size(), size_t(kCards / 3));

    // The save last: it changes a card, which the later reads would see.
    enum class MadeBy { Call, FolderRead, Save };
    for (MadeBy madeBy : {MadeBy::Call, MadeBy::FolderRead, MadeBy::Save}) {
        SCOPED_TRACE(static_cast<int>(madeBy));
        const std::string cache = cache_ + ".later" + std::to_string(static_cast<int>(madeBy));
        std::shared_ptr<DevContactStore> store;
        ASSERT_EQ(DevContactStore::openFolder(cache, root_, false, store), kDevContactsOk);
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        // Watched: the reads below answer from the store, with no read of
        // the folder before them.
        ASSERT_EQ(store->startWatchingFolder(), kDevContactsOk);
        DevContactError error;
        ASSERT_EQ(store->syncFolder(&error, {}, true), kDevContactsOk) << error.text;
        EXPECT_TRUE(queryFile(cache, indexesSql).empty());
        EXPECT_TRUE(readAll(*store) == expected);
        EXPECT_TRUE(queryFile(cache, indexesSql).empty());
        switch (madeBy) {
            case MadeBy::Call:
                ASSERT_EQ(store->makePendingIndexes(&error), kDevContactsOk) << error.text;
                EXPECT_TRUE(readAll(*store) == expected);
                break;
            case MadeBy::Save: {
                DevContact first = expected[0].front();
                first.nickname = "Nick";
                DevSaveRequest update;
                update.updateContact(first);
                ASSERT_EQ(store->executeSaveRequest(update, &error), kDevContactsOk) << error.text;
                break;
            }
            case MadeBy::FolderRead:
                ASSERT_EQ(store->syncFolder(&error), kDevContactsOk) << error.text;
                break;
        }
        EXPECT_EQ(queryFile(cache, indexesSql), indexes);
        EXPECT_EQ(store->makePendingIndexes(&error), kDevContactsOk) << error.text;
        store.reset();
        EXPECT_EQ(queryFile(cache, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(queryFile(cache, indexesSql), indexes);
    }
}

// A cache laid out in pages of 4 KiB, as new caches were before, keeps
// them: it opens, takes a large first read in and answers as a new one.
TEST_F(DevFolderStoreTest, ACacheOfSmallerPagesKeepsThemAndReadsAsANewOne) {
    const int kCards = 4500;  // over the count that makes a read a bulk load
    writeClubCards(book(), kCards);
    const std::string cache = cache_ + ".4k";
    {
        std::shared_ptr<DevContactStore> made;
        ASSERT_EQ(DevContactStore::openFolder(cache, root_, false, made), kDevContactsOk);
    }
    EXPECT_EQ(queryFile(cache, "PRAGMA page_size"), std::vector<std::string>{"8192"});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(cache.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA page_size=4096; VACUUM;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(queryFile(cache, "PRAGMA page_size"), std::vector<std::string>{"4096"});

    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::openFolder(cache, root_, false, store), kDevContactsOk);
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    int64_t all = 0, members = 0;
    ASSERT_EQ(store->countContacts(DevContactPredicate::all(), all), kDevContactsOk);
    EXPECT_EQ(all, kCards);
    std::vector<DevGroup> groups;
    ASSERT_EQ(store->fetchGroups(groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(store->countContacts(DevContactPredicate::inGroup(groups[0].identifier), members),
              kDevContactsOk);
    EXPECT_EQ(members, kCards / 3);
    store.reset();
    EXPECT_EQ(queryFile(cache, "PRAGMA page_size"), std::vector<std::string>{"4096"});
    EXPECT_EQ(queryFile(cache, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(queryFile(cache, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(queryFile(cache,
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                        "('contacts', 'folder_files') AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"contacts_container", "contacts_sort_family",
                                        "contacts_sort_given", "folder_files_contact"}));
}

// A large first read of a watched folder asked for counts alone answers them
// as soon as every card is parsed, here and on other threads, while its
// store thread still takes the cards in; the rest of the rows, the indexes
// and the commit come after, and the groups then stored are those answered.
// When taking the cards in or the end fails, nothing of the read is stored,
// a change is announced, and the next count reads the folder again (never
// answered from the failed read); a read that succeeds stores everything,
// also when the store is closed right after the counts.
TEST_F(DevFolderStoreTest, CountsComeBeforeTheFirstReadsEndAndNeverOutliveItsFailure) {
    const int kCards = 4500;  // over the count that makes a read a bulk load
    writeClubCards(book(), kCards);
    // The last card read names a group of its own, after the store's first chunk.
    writeFile(book() + "/z.vcf", card("uz", "Zed", "Last", "CATEGORIES:Late,Club\r\n"));
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    struct Counts {
        int64_t inBook = -1, all = -1;
        std::vector<std::string> groups;
        bool operator==(const Counts& o) const {
            return inBook == o.inBook && all == o.all && groups == o.groups;
        }
    };
    auto counts = [](DevContactStore& store, const std::string& book) {
        Counts c;
        std::vector<DevGroup> groups;
        EXPECT_EQ(store.countContacts(DevContactPredicate::inContainer(book), c.inBook),
                  kDevContactsOk);
        EXPECT_EQ(store.countContacts(DevContactPredicate::all(), c.all), kDevContactsOk);
        EXPECT_EQ(store.fetchGroupsInContainer(book, groups), kDevContactsOk);
        for (const DevGroup& g : groups) c.groups.push_back(g.name + " " + g.identifier);
        return c;
    };
    auto groupIds = [&](const Counts& c) {
        std::vector<std::string> names;
        for (const std::string& g : c.groups) names.push_back(g.substr(0, g.find(' ')));
        return names;
    };
    const int kRead = kCards + 1;

    // The store thread waits after its first chunk until the counts are in.
    std::promise<void> countsIn;
    std::shared_future<void> countsInFuture = countsIn.get_future().share();
    std::atomic<int64_t> storedAtCounts{-1}, storedSoFar{0};
    store_->setFolderReadStepForTesting([&](int64_t stored) {
        storedSoFar = stored;
        countsInFuture.wait_for(std::chrono::seconds(60));
        return true;
    });
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    ASSERT_EQ(containers.size(), 1u);
    const std::string id = containers[0].identifier;
    Counts there;
    std::thread other([&] { there = counts(*store_, id); });
    const Counts early = counts(*store_, id);
    other.join();
    storedAtCounts = storedSoFar.load();
    countsIn.set_value();
    EXPECT_LT(storedAtCounts.load(), kRead);
    EXPECT_EQ(early.inBook, kRead);
    EXPECT_EQ(early.all, kRead);
    EXPECT_EQ(groupIds(early), (std::vector<std::string>{"Club", "Late"}));
    EXPECT_EQ(there, early);
    // Any other call waits for the rest: the groups stored are those answered.
    EXPECT_EQ(store_->userSortOrder(), DevSortOrder::FamilyName);
    store_->setFolderReadStepForTesting(nullptr);
    EXPECT_EQ(counts(*store_, id), early);
    EXPECT_EQ(queryFile(cache_, "SELECT count(*) FROM contacts"),
              std::vector<std::string>{std::to_string(kRead)});

    auto indexesOf = [](const std::string& cache) {
        return queryFile(cache,
                         "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                         "('contacts', 'folder_files') AND sql IS NOT NULL ORDER BY name");
    };
    const std::vector<std::string> kIndexes{"contacts_container", "contacts_sort_family",
                                            "contacts_sort_given", "folder_files_contact"};

    // Each way the read can fail after its counts, on a new cache each time:
    // while storing the cards, after them and before the index build, at the
    // commit.
    enum class Failure { StoringCards, BeforeIndexes, End };
    const std::map<Failure, std::string> kNames{{Failure::StoringCards, "store"},
                                                {Failure::BeforeIndexes, "indexes"},
                                                {Failure::End, "end"}};
    for (const auto& [failure, name] : kNames) {
        SCOPED_TRACE(name);
        const std::string cache = cache_ + "." + name;
        std::shared_ptr<DevContactStore> store;
        ASSERT_EQ(DevContactStore::openFolder(cache, root_, false, store), kDevContactsOk);
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        ASSERT_EQ(store->startWatchingFolder(), kDevContactsOk);
        int changes = 0;
        NotificationCenter::Registration seen = NotificationCenter::defaultCenter().observe(
            DevContactStore::kDidChangeNotification, store.get(),
            [&](const Notification&) { ++changes; });
        if (failure != Failure::StoringCards)
            store->failNextFolderReadEndForTesting(failure == Failure::BeforeIndexes);
        // Storing fails after the first chunk, once the counts are in.
        std::promise<void> answered;
        std::shared_future<void> answeredFuture = answered.get_future().share();
        std::atomic<bool> failStoring{failure == Failure::StoringCards};
        store->setFolderReadStepForTesting([&](int64_t) {
            if (!failStoring.exchange(false)) return true;
            answeredFuture.wait_for(std::chrono::seconds(60));
            return false;
        });
        ASSERT_EQ(store->fetchContainers(containers), kDevContactsOk);
        ASSERT_EQ(containers.size(), 1u);
        const Counts read = counts(*store, containers[0].identifier);
        answered.set_value();
        EXPECT_EQ(read.all, kRead);
        EXPECT_EQ(groupIds(read), (std::vector<std::string>{"Club", "Late"}));
        // Any other call runs the end first (unless it ran already): it fails.
        (void)store->userSortOrder();
        EXPECT_EQ(queryFile(cache, "SELECT count(*) FROM contacts"),
                  std::vector<std::string>{"0"});
        EXPECT_TRUE(
            MainQueue::main().runUntil([&] { return changes > 0; }, std::chrono::seconds(30)));
        // The file as the next open finds it: sound, empty, every index there.
        EXPECT_EQ(queryFile(cache, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(indexesOf(cache), kIndexes);
        {
            std::shared_ptr<DevContactStore> next;
            EXPECT_EQ(DevContactStore::openFolder(cache, root_, false, next), kDevContactsOk);
        }
        // The next count reads every card again, one added meanwhile among them.
        const std::string added = book() + "/new.vcf";
        writeFile(added, card("new", "New", "Card"));
        const Counts left = counts(*store, containers[0].identifier);
        EXPECT_EQ(left.inBook, kRead + 1);
        EXPECT_EQ(left.all, kRead + 1);
        EXPECT_EQ(groupIds(left), (std::vector<std::string>{"Club", "Late"}));
        (void)store->userSortOrder();  // waits for the end
        EXPECT_EQ(counts(*store, containers[0].identifier), left);
        EXPECT_EQ(queryFile(cache, "SELECT count(*) FROM contacts"),
                  std::vector<std::string>{std::to_string(kRead + 1)});
        EXPECT_EQ(queryFile(cache, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        EXPECT_EQ(indexesOf(cache), kIndexes);
        store.reset();
        ::unlink(added.c_str());
    }

    // Closed right after the counts: the end still runs, and all is stored.
    std::shared_ptr<DevContactStore> fresh;
    const std::string freshCache = cache_ + ".fresh";
    ASSERT_EQ(DevContactStore::openFolder(freshCache, root_, false, fresh), kDevContactsOk);
    fresh->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    ASSERT_EQ(fresh->startWatchingFolder(), kDevContactsOk);
    ASSERT_EQ(fresh->fetchContainers(containers), kDevContactsOk);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(counts(*fresh, containers[0].identifier).all, kRead);
    fresh.reset();
    EXPECT_EQ(queryFile(freshCache, "SELECT count(*) FROM contacts"),
              std::vector<std::string>{std::to_string(kRead)});
    EXPECT_EQ(indexesOf(freshCache), kIndexes);
    EXPECT_EQ(queryFile(freshCache, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// After a full read that failed, the watch taking in the one card it named
// does not stand for the full read: the next read reads every card.
TEST_F(DevFolderStoreTest, AFailedFullReadIsNotReplacedByTheWatchsReadOfOneCard) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("ua", "Ann", "One"));
    ASSERT_EQ(all().size(), 1u);
    writeFile(book() + "/b.vcf", card("ub", "Bea", "Two"));
    writeFile(book() + "/c.vcf", card("uc", "Cy", "Three"));
    store_->failNextFolderReadEndForTesting();
    int64_t n = 0;
    EXPECT_EQ(store_->countContacts(DevContactPredicate::all(), n), kDevContactsErrStorage);
    int heard = 0;
    NotificationCenter::Registration reg = NotificationCenter::defaultCenter().observe(
        DevContactStore::kDidChangeNotification, store_.get(),
        [&](const Notification&) { ++heard; });
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    writeFile(book() + "/d.vcf", card("ud", "Dan", "Four"));
    ASSERT_TRUE(MainQueue::main().runUntil([&] { return heard > 0; }, std::chrono::seconds(30)));
    ASSERT_EQ(store_->countContacts(DevContactPredicate::all(), n), kDevContactsOk);
    EXPECT_EQ(n, 4);
}

// Over the growth of the read's table of UIDs, each UID first met keeps its
// card's contact under it, each later card with it is kept under an
// identifier of its own, and the log names the file that had it first.
TEST_F(DevFolderStoreTest, RepeatedUidsAmongManyCardsKeepTheFirstCardsOwn) {
    const int kCards = 5000;
    AppHome::makeFolders(book(), 0700);
    for (int i = 0; i < kCards; ++i) {
        // Every seventh card (from 7 on) repeats the UID of the card before it.
        const int uid = i >= 7 && i % 7 == 0 ? i - 1 : i;
        char name[16];
        std::snprintf(name, sizeof name, "c%05d.vcf", i);
        writeFile(book() + "/" + name,
                  card("u" + std::to_string(uid), "G" + std::to_string(i), "F"));
    }
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    std::vector<DevContact> contacts = all();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(contacts.size(), size_t(kCards));
    std::map<std::string, std::string> givenById;
    for (const DevContact& c : contacts) givenById[c.identifier] = c.givenName;
    ASSERT_EQ(givenById.size(), size_t(kCards));
    for (int i = 0; i < kCards; ++i) {
        if (i >= 7 && i % 7 == 0) continue;
        EXPECT_EQ(givenById["u" + std::to_string(i)], "G" + std::to_string(i));
    }
    EXPECT_NE(log.find("c00014.vcf has the UID of c00013.vcf"), std::string::npos);
    EXPECT_NE(log.find("c04998.vcf has the UID of c04997.vcf"), std::string::npos);
}

// `count` UIDs of 16 bytes that share the full value of std::hash (a
// Murmur hash under a fixed seed), as anyone can make them: each is a
// printable word followed by the word that brings the hash's state to one
// chosen value (the step of a word can be undone), kept when that word is
// printable too.
std::vector<std::string> uidsOfOneUnkeyedHash(size_t count) {
    const uint64_t mul = 0xc6a4a7935bd1e995ull, seed = 0xc70f6907ull;
    uint64_t inverse = mul;  // mul * inverse == 1 (mod 2^64), by Newton's steps
    for (int i = 0; i < 6; ++i) inverse *= 2 - mul * inverse;
    auto shiftMix = [](uint64_t v) { return v ^ (v >> 47); };
    auto mix = [&](uint64_t x) { return shiftMix(x * mul) * mul; };
    auto unmix = [&](uint64_t d) { return shiftMix(d * inverse) * inverse; };
    std::string alphabet;
    for (char ch = '!'; ch <= '~'; ++ch)
        if (std::string(",;:/\\").find(ch) == std::string::npos) alphabet += ch;
    auto text = [](uint64_t w) { return std::string(reinterpret_cast<const char*>(&w), 8); };
    const uint64_t start = seed ^ (16 * mul), target = 0x5eed5eed5eed5eedull;
    std::mt19937_64 random(60);
    std::set<std::string> uids;
    while (uids.size() < count) {
        std::string first;
        for (int i = 0; i < 8; ++i) first += alphabet[random() % alphabet.size()];
        uint64_t word = 0;
        std::memcpy(&word, first.data(), 8);
        const uint64_t state = (start ^ mix(word)) * mul;
        const std::string second = text(unmix((target * inverse) ^ state));
        if (second.find_first_not_of(alphabet) == std::string::npos) uids.insert(first + second);
    }
    return {uids.begin(), uids.end()};
}

// A folder whose UIDs were made to share std::hash's value (a hostile
// CardDAV server writes the UIDs): the read's table of UIDs hashes them under
// a key of its own, where they do not collide, and every card is its own
// contact under its UID, as for any other UIDs.
TEST_F(DevFolderStoreTest, UidsMadeToShareAnUnkeyedHashKeepTheirOwnContacts) {
    const std::vector<std::string> uids = uidsOfOneUnkeyedHash(2048);
    ASSERT_EQ(uids.size(), 2048u);
    std::set<uint64_t> unkeyed, keyed;
    for (const std::string& uid : uids) {
        unkeyed.insert(std::hash<std::string>()(uid));
        keyed.insert(KeyedHash::of(uid));
    }
    ASSERT_EQ(unkeyed.size(), 1u);  // the folder below is a hostile one
    EXPECT_EQ(keyed.size(), uids.size());
    EXPECT_NE(KeyedHash::of("uid", 1, 2), KeyedHash::of("uid", 1, 3));

    AppHome::makeFolders(book(), 0700);
    for (size_t i = 0; i < uids.size(); ++i)
        writeFile(book() + "/c" + std::to_string(i) + ".vcf",
                  card(uids[i], "G" + std::to_string(i), "F"));
    writeFile(book() + "/repeat.vcf", card(uids[5], "Again", "F"));
    std::map<std::string, std::string> givenById;
    for (const DevContact& c : all()) givenById[c.identifier] = c.givenName;
    ASSERT_EQ(givenById.size(), uids.size() + 1);
    for (size_t i = 0; i < uids.size(); ++i)
        EXPECT_EQ(givenById[uids[i]], "G" + std::to_string(i));
}

// A new cache is never filled from a write-ahead log or journal left beside a
// cache file of the same name that was removed.
TEST_F(DevFolderStoreTest, ALogLeftBesideARemovedCacheIsNotReadIntoTheNewOne) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("ua", "Ann", "Old"));
    ASSERT_EQ(all().size(), 1u);
    // A save leaves its pages in the log until the store closes; a copy of
    // the log is kept as a crash would leave it.
    DevContact added;
    added.givenName = "Bea";
    added.familyName = "Old";
    DevSaveRequest request;
    request.addContact(added, "");
    save(request);
    const std::string log = readFile(cache_ + "-wal");
    ASSERT_FALSE(log.empty());
    store_.reset();
    util_remove_file(cache_);
    writeFile(cache_ + "-wal", log);
    util_remove_file(book() + "/a.vcf");
    for (const std::string& name : listing(book())) util_remove_file(book() + "/" + name);
    writeFile(book() + "/c.vcf", card("uc", "Cid", "New"));

    open();
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Cid");
}

// A first fill asked to keep what it adds gives, book by book, what reads of
// each book give: the same contacts, field for field, with the same row ids,
// in the same order, and the members of each group in the user's order
// (either one). They are given once, and not at all when the read was not
// asked for them, failed (a full disk) or was not a first fill, or when
// anything wrote to the store since.
TEST_F(DevFolderStoreTest, AFirstFillKeepsTheRowsAReadOfEachBookGives) {
    writeVariedCards(book(), 0, 4200);
    writeVariedCards(root_ + "/work", 4150, 300);  // UIDs the first book has too
    // A note over the limit stays in its file.
    std::ofstream(book() + "/big.vcf", std::ios::binary)
        << card("big", "Big", "Note", "NOTE:" + std::string((size_t(1) << 20) + 1, 'b') + "\r\n");
    using Row = std::tuple<int64_t, DevContact>;
    auto decoded = [](const std::vector<DevContactRows>& batches) {
        std::vector<Row> rows;
        for (const DevContactRows& batch : batches)
            for (size_t i = 0; i < batch.size(); ++i) {
                DevContact c;
                EXPECT_TRUE(batch.decode(i, c));
                rows.emplace_back(batch.rowId(i), std::move(c));
            }
        return rows;
    };
    auto readBack = [&](DevContactStore& store, const std::string& container) {
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inContainer(container);
        std::vector<DevContactRows> batches;
        EXPECT_EQ(store.enumerateContactRows(request, 256,
                                             [&](DevContactRows& rows, bool&) {
                                                 batches.emplace_back();
                                                 batches.back().swap(rows);
                                             }),
                  kDevContactsOk);
        return decoded(batches);
    };

    enum class Then { Nothing, NotAsked, Save, SecondRead, Failed };
    const std::pair<Then, DevSortOrder> cases[] = {
        {Then::Nothing, DevSortOrder::FamilyName}, {Then::Nothing, DevSortOrder::GivenName},
        {Then::NotAsked, DevSortOrder::FamilyName}, {Then::Save, DevSortOrder::FamilyName},
        {Then::SecondRead, DevSortOrder::FamilyName}, {Then::Failed, DevSortOrder::FamilyName}};
    for (const auto& [then, order] : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(then)) + " " +
                     std::to_string(static_cast<int>(order)));
        openFreshCache();
        DevContactError error;
        ASSERT_EQ(store_->setUserSortOrder(order, &error), kDevContactsOk) << error.text;
        ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
        if (then == Then::Failed) {
            // The disk fills once most cards are in.
            store_->setFolderReadStepForTesting([](int64_t stored) { return stored < 4000; });
            EXPECT_NE(store_->syncFolder(&error, {}, true, true), kDevContactsOk);
            store_->setFolderReadStepForTesting(nullptr);
        } else {
            ASSERT_EQ(store_->syncFolder(&error, {}, true, then != Then::NotAsked), kDevContactsOk)
                << error.text;
        }
        if (then == Then::Save) {
            DevContact c;
            ASSERT_EQ(store_->fetchContact("u1", kDevKeysAll, c), 1);
            c.nickname = "Nick";
            DevSaveRequest update;
            update.updateContact(c);
            save(update);
        }
        if (then == Then::SecondRead) {
            ASSERT_EQ(store_->syncFolder(&error, {}, true, true), kDevContactsOk) << error.text;
        }
        DevContactStore::AddedRows kept;
        const bool given = store_->takeAddedRows(kept);
        DevContactStore::AddedRows again;
        EXPECT_FALSE(store_->takeAddedRows(again));
        EXPECT_TRUE(again.empty());
        if (then != Then::Nothing) {
            EXPECT_FALSE(given);
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_TRUE(given);
        std::vector<DevContainer> containers;
        ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
        ASSERT_EQ(containers.size(), 2u);
        EXPECT_EQ(kept.size(), 2u);
        size_t withPhoto = 0, withNote = 0;
        for (const DevContainer& container : containers) {
            const std::vector<Row> stored = readBack(*store_, container.identifier);
            const std::vector<Row> handed = decoded(kept[container.identifier].rows);
            EXPECT_EQ(handed.size(), stored.size());
            EXPECT_TRUE(handed == stored) << container.name;
            std::vector<DevContactStore::GroupMembers> members;
            ASSERT_EQ(store_->fetchGroupMemberRowIdsInContainer(
                          container.identifier, DevSortOrder::UserDefault, members),
                      kDevContactsOk);
            const auto& keptMembers = kept[container.identifier].members;
            ASSERT_EQ(keptMembers.size(), members.size()) << container.name;
            EXPECT_GE(members.size(), 3u);
            for (size_t g = 0; g < members.size(); ++g) {
                EXPECT_EQ(keptMembers[g].groupIdentifier, members[g].groupIdentifier);
                EXPECT_EQ(keptMembers[g].contactRowIds, members[g].contactRowIds);
                EXPECT_TRUE(keptMembers[g].contactIdentifiers.empty());
            }
            for (const auto& [row, c] : stored) {
                withPhoto += c.imageDataAvailable && !c.imageData.empty();
                withNote += !c.note.empty();
            }
        }
        EXPECT_GT(withPhoto, 400u);
        EXPECT_GT(withNote, 400u);
    }
}
