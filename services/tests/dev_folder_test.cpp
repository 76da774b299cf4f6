// The device bridge over the user's address-book folder: "Save to your
// phone's contacts" writes cards khard lists with the same values, and cards
// khard makes reach the phone copy with the next sync. In CI (CI=true) a
// missing khard fails the tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/QXCStoreChanges.h"
#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/service/QXBookService.h"
#include "platform/native/util.h"
#include "services/tests/dev_test_support.h"

namespace {

class DevFolderBridge : public DevBridgeTest {
  protected:
    void SetUp() override {
        DevBridgeTest::SetUp();
        books = dir / "books";
        DevContactError error;
        ASSERT_EQ(DevContactStore::openFolder(dir / "device-folder.db", books, true, store, &error),
                  kDevContactsOk)
            << error.text;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(store);
        account = store->defaultContainerIdentifier();
        ASSERT_FALSE(account.empty());
        std::vector<DevContainer> containers;
        ASSERT_EQ(store->fetchContainers(containers), kDevContactsOk);  // makes the book's folder
        writeBytes(dir / "khard.conf", "[addressbooks]\n[[phone]]\npath = " + books +
                                           "/contacts\n\n[general]\ndefault_action = list\n"
                                           "editor = /bin/false\nmerge_editor = /bin/false\n\n"
                                           "[vcard]\npreferred_version = 3.0\n");
    }

    bool haveKhard() {
        if (std::system("command -v khard >/dev/null 2>&1") == 0) return true;
        const char* ci = std::getenv("CI");
        EXPECT_FALSE(ci && std::string(ci) == "true") << "khard is missing (scripts/install-deps.sh)";
        return false;
    }

    std::string khard(const std::string& args) {
        std::string out;
        FILE* p = popen(("khard -c '" + (dir / "khard.conf") + "' " + args + " 2>&1").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << args << "\n" << out;
        return out;
    }

    std::shared_ptr<QXContactSource> accountSource() {
        for (const auto& s : QXDevContactManager().loadSources())
            if (s->devSourceId() == account) return s;
        return nullptr;
    }

    // Saves the book into the account, merging namesakes, with the
    // listener's other callbacks; gives how the run ended (none: it did not).
    std::optional<bool> mergeRun(const std::shared_ptr<QXSourceContainer>& book, QXDeviceSaveRun::Listener listener) {
        const std::shared_ptr<QXContactSource> source = accountSource();
        EXPECT_TRUE(source);
        if (!source) return std::nullopt;
        std::optional<bool> ended;
        listener.ended = [&](bool completed) { ended = completed; };
        auto run = QXDeviceSaveRun::make(
            QXBookService::shared(),
            {book, source, QXDeviceSaveRun::kWayMerge, QXDeviceSaveRun::kClearNothing, nullptr},
            std::move(listener));
        EXPECT_TRUE(run->start());
        EXPECT_TRUE(pumpMainQueueUntil([&] { return ended.has_value(); }));
        GlobalQueue::shared().waitIdle();
        return ended;
    }

    std::string books;
};

TEST_F(DevFolderBridge, SavedToThePhoneIsListedByKhard) {
    if (!haveKhard()) GTEST_SKIP() << "khard is not installed";
    auto source = std::make_shared<QXSourceContainer>();
    auto anna = std::make_shared<QXContactObj>();
    anna->setFirstName("Anna");
    anna->setLastName("Young");
    anna->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), "+1 555 0222")});
    anna->setEmailAddresses({QXLabeledString(QXLabel::initWithTypeLabel(0, "work"), "anna@example.com")});
    source->addContact(anna);
    auto friends = QXContactGroup::initWithName("Friends");
    source->addGroup(friends);
    source->addGroupMember(friends->index(), anna->index());

    QXDevContactManager bridge;
    std::shared_ptr<QXSourceContainer> destination;
    for (const auto& s : bridge.loadSources())
        if (s->devSourceId() == account) bridge.loadSource(s, destination, true);
    ASSERT_TRUE(destination);
    std::shared_ptr<QXMergedContact> merged;
    ASSERT_TRUE(bridge.saveContactFromContainer(source, anna->index(), destination, "skip", merged));

    EXPECT_EQ(khard("list -p -F first_name,last_name,categories"), "Anna\tYoung\t['Friends']\n");
    EXPECT_EQ(khard("phone -p"), "+1 555 0222\tAnna Young\tcell\n");
    EXPECT_NE(khard("email -p").find("anna@example.com\tAnna Young\twork\n"), std::string::npos);
}

TEST_F(DevFolderBridge, ContactsKhardMakesReachThePhoneCopy) {
    if (!haveKhard()) GTEST_SKIP() << "khard is not installed";
    addContact(devPerson("Bob", "Smith", "111"));
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);

    writeBytes(dir / "new.yaml", "First name : Kim\nLast name : Ho\nCategories : [Climbing]\n"
                                 "Phone :\n    cell : +1 555 0123\n");
    khard("new -a phone -i '" + (dir / "new.yaml") + "'");
    ASSERT_EQ(bridge.syncPhoneContacts(), 0);

    std::shared_ptr<QXContactSource> copy;
    for (const auto& s : phoneCopies())
        if (s->devSourceId() == account) copy = s;
    ASSERT_TRUE(copy);
    auto container = loadLocal(copy->identifier());
    std::vector<std::string> lines;
    for (const auto& c : container->getAllContacts("")) {
        std::string line = c->fullName();
        for (const auto& p : c->phoneNumbers()) line += " " + p.value();
        for (const auto& g : container->getContactGroups(c->index())) line += " [" + g->name() + "]";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Bob Smith 111", "Kim Ho +1 555 0123 [Climbing]"}));
}

// A namesake another program edits between two steps of a save run keeps
// the edit: the run's merge writes over Bob Ray's card as it is then (phone
// 999), not as the account was read at the run's start (222). The other
// program rewrites the card file itself, or is khard.
class DevFolderSaveRun : public DevFolderBridge, public ::testing::WithParamInterface<const char*> {};

TEST_P(DevFolderSaveRun, ANamesakeEditedBetweenTwoStepsKeepsTheEdit) {
    const std::string editor = GetParam();
    if (editor == "khard" && !haveKhard()) GTEST_SKIP() << "khard is not installed";
    addContact(devPerson("Ann", "Lee", "111"));
    const std::string bob = addContact(devPerson("Bob", "Ray", "222"));
    auto book = std::make_shared<QXSourceContainer>();
    for (const auto& [given, family, phone] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"Ann", "Lee", "111"}, {"Bob", "Ray", "555"}}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(given);
        c->setLastName(family);
        c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
        book->addContact(c);
    }
    QXDeviceSaveRun::Listener listener;
    listener.progress = [&](int32_t n, int32_t) {
        if (n != 1) return;
        if (editor == "file") {
            // Written beside the card and renamed over it, as vdirsyncer does.
            for (const auto& entry : std::filesystem::directory_iterator(books + "/contacts")) {
                std::string text = readBytes(entry.path());
                if (text.find("Bob") == std::string::npos) continue;
                // The number's own line: a UID may hold "222" too.
                const size_t at = text.find(":222\r\n");
                ASSERT_NE(at, std::string::npos) << text;
                text.replace(at + 1, 3, "999");
                writeBytes(dir / "card.tmp", text);
                std::filesystem::rename(dir / "card.tmp", entry.path());
            }
        } else {
            writeBytes(dir / "edit.yaml", "First name : Bob\nLast name : Ray\nPhone :\n    cell : 999\n");
            EXPECT_EQ(std::system(("printf 'y\\n' | khard -c '" + (dir / "khard.conf") + "' edit -i '" +
                                   (dir / "edit.yaml") + "' Bob >/dev/null 2>&1")
                                      .c_str()),
                      0);
        }
    };
    EXPECT_EQ(mergeRun(book, std::move(listener)), std::optional<bool>(true));
    std::vector<std::string> phones;
    for (const auto& p : fetch(bob).phoneNumbers) phones.push_back(p.value);
    EXPECT_EQ(phones, (std::vector<std::string>{"999", "555"}));
    if (editor == "khard") {
        std::string listed = khard("phone -p");
        EXPECT_NE(listed.find("999\tBob Ray"), std::string::npos) << listed;
        EXPECT_EQ(listed.find("222"), std::string::npos) << listed;
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, DevFolderSaveRun, ::testing::Values("file", "khard"));

// A book's contact merged into its namesake in the account by a save run
// gives the card each value once: a value the account already holds, under
// the same label, as the phone writes it or as the book does, is not added
// again.
TEST_F(DevFolderBridge, ASaveRunsMergeKeepsAValueTheAccountHoldsOnce) {
    struct Case {
        const char* given;
        const char* accountPhone;
        const char* accountEmail;
        const char* bookPhone;
        const char* bookEmail;
        const char* after;  // "phones | e-mails" of the account's card
    };
    const std::vector<Case> cases = {
        {"Ann", "111", "", "111", "", "111 |"},
        {"Cy", "+1 555 0100", "", "+1 (555) 0100", "", "+1 555 0100 |"},
        {"Di", "", "di@example.com", "", "di@example.com", "| di@example.com"},
        {"Ed", "222", "ed@example.com", "333", "ed@example.com", "222 333 | ed@example.com"},
    };
    std::map<std::string, std::string> ids;
    auto book = std::make_shared<QXSourceContainer>();
    for (const Case& c : cases) {
        DevContact person = devPerson(c.given, "Lee", c.accountPhone);
        if (*c.accountEmail) person.emailAddresses.push_back({kDevLabelHome, c.accountEmail});
        ids[c.given] = addContact(person);
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName(c.given);
        contact->setLastName("Lee");
        if (*c.bookPhone)
            contact->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), c.bookPhone)});
        if (*c.bookEmail)
            contact->setEmailAddresses({QXLabeledString(QXLabel::initWithTypeLabel(1, "home"), c.bookEmail)});
        book->addContact(contact);
    }
    EXPECT_EQ(mergeRun(book, {}), std::optional<bool>(true));
    EXPECT_EQ(deviceContacts().size(), cases.size());
    for (const Case& c : cases) {
        const DevContact card = fetch(ids[c.given]);
        std::string line;
        for (const auto& p : card.phoneNumbers) line += p.value + " ";
        line += "|";
        for (const auto& e : card.emailAddresses) line += " " + e.value;
        EXPECT_EQ(line, c.after) << c.given;
        EXPECT_EQ(card.givenName + " " + card.familyName, std::string(c.given) + " Lee");
    }
    // khard reads Ann's card with its number once.
    if (!haveKhard()) return;
    const std::string listed = khard("phone -p");
    const size_t ann = listed.find("111\tAnn Lee");
    EXPECT_NE(ann, std::string::npos) << listed;
    EXPECT_EQ(listed.find("111\tAnn Lee", ann + 1), std::string::npos) << listed;
}

// The first copy of a folder with its count told: the copy is stored in its
// name order by one write (a reader never finds it unsorted, nor with only
// some of its rows), with every contact and membership, its count told batch
// after batch, and the token of the folder as read, so that only later
// changes come with the next sync.
TEST_F(DevFolderBridge, AFirstCopyIsStoredInNameOrderByOneWriteWithItsCountTold) {
    constexpr int kContacts = 600;
    std::vector<DevContact> people;
    for (int i = 0; i < kContacts; ++i) {
        char family[16];
        std::snprintf(family, sizeof family, "F%04d", (i * 7919) % kContacts);
        people.push_back(devPerson("Given", family, std::to_string(i)));
    }
    auto ids = addContacts(people);
    addGroup("Friends", {ids[3], ids[500]});

    QXDevContactManager bridge;
    std::vector<int64_t> copied;
    int64_t cardsTold = 0;
    bridge.setCopyProgress([&](QXDevContactManager::CopyStep step, int64_t done, int64_t total) {
        if (step == QXDevContactManager::CopyStep::ReadingCards) ++cardsTold;
        if (step == QXDevContactManager::CopyStep::CopyingContacts) {
            EXPECT_EQ(total, kContacts);
            copied.push_back(done);
        }
    });
    const uint64_t writesBefore = qxc_store_changes();
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    EXPECT_EQ(qxc_store_changes() - writesBefore, 1u) << "stored by one write";
    EXPECT_GT(cardsTold, 0);
    EXPECT_EQ(copied, (std::vector<int64_t>{0, 256, 512, kContacts}));

    std::shared_ptr<QXContactSource> copy;
    for (const auto& s : phoneCopies())
        if (s->devSourceId() == account) copy = s;
    ASSERT_TRUE(copy);
    auto container = loadLocal(copy->identifier());
    std::vector<std::string> shown, sorted, phones, members;
    for (const auto& c : container->getAllContacts("")) {
        shown.push_back(c->fullName());
        phones.push_back(c->phoneNumbers().at(0).value());
        for (const auto& g : container->getContactGroups(c->index()))
            members.push_back(g->name() + " " + c->fullName());
    }
    sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(shown.size(), static_cast<size_t>(kContacts));
    EXPECT_EQ(shown, sorted) << "stored in the name order";
    std::sort(phones.begin(), phones.end());
    EXPECT_EQ(std::unique(phones.begin(), phones.end()), phones.end()) << "every contact once";
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"Friends Given F0100", "Friends Given F0357"}));

    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);
    addContact(devPerson("Late", "Comer"));
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 1);
}

// A first copy of a large watched folder, whose read leaves the device
// store's contact indexes to be made beside the copy's own writes, stores
// what a copy of the folder already read stores, and the store has its
// indexes once the copy is done.
TEST_F(DevFolderBridge, AFirstCopyOfManyCardsStoresWhatACopyOfTheReadFolderStores) {
    constexpr int kCards = 4500;  // over the count that makes a first read a bulk load
    // Cards of every kind the store keeps otherwise than the card says, by
    // turns: a photo, a long note, odd labels, several categories, an
    // organisation, another character set, a UID the card before has,
    // namesakes (stored in the order they were read), one that does not
    // parse; and a second book whose cards have UIDs of the first.
    auto cardOf = [](int i, std::string family) {
        const std::string n = std::to_string(i);
        std::string uid = "u" + n, extra, given = "G" + n;
        switch (i % 9) {
            case 0: extra = "PHOTO;ENCODING=b;TYPE=JPEG:" + util_base64_encode("\xff\xd8\xff" + n) + "\r\n"; break;
            case 1: extra = "NOTE:" + std::string(2500, 'n') + n + "\r\n"; break;
            case 2: extra = "item1.TEL:9" + n + "\r\nitem1.X-ABLabel:Boat\r\nEMAIL;TYPE=X-ODD:a" + n +
                            "@x.org\r\nIMPP:xmpp:a" + n + "@b.c\r\n"; break;
            case 3: extra = "CATEGORIES:Work,Family\r\nBDAY:1980-02-29\r\nADR:;;1 Road;Town;;9;Land\r\n"; break;
            case 4: extra = "ORG:Firm " + n + "\r\nX-ABShowAs:COMPANY\r\nURL:x.org/" + n + "\r\n"; break;
            case 5: extra = "NICKNAME;CHARSET=ISO-8859-1:M\xfcller\r\n"; break;
            case 6: uid = "u" + std::to_string(i - 1); break;
            case 7: given = "Ann", family = "Twin"; break;
            case 8:
                if (i % 18 == 8) return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\n");
                break;
        }
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " " + family +
               "\r\nN:" + family + ";" + given + ";;;\r\nTEL;TYPE=CELL:" + n + "\r\n" +
               (i % 3 ? "" : "CATEGORIES:Club\r\n") + extra + "END:VCARD\r\n";
    };
    size_t cards = 0;  // that parse
    auto write = [&](const std::string& path, const std::string& bytes) {
        writeBytes(path, bytes);
        cards += bytes.find("END:VCARD") != std::string::npos;
    };
    for (int i = 0; i < kCards; ++i)
        write(books + "/contacts/c" + std::to_string(i) + ".vcf",
              cardOf(i, "F" + std::to_string((i * 7919) % kCards)));
    std::filesystem::create_directories(books + "/work");
    for (int i = kCards - 100; i < kCards + 200; ++i)
        write(books + "/work/w" + std::to_string(i) + ".vcf", cardOf(i, "W" + std::to_string(i % 7)));
    // A new cache over the folder, watched, as the application opens it.
    const std::string cache = dir / "device-big.db";
    DevContactError error;
    ASSERT_EQ(DevContactStore::openFolder(cache, books, true, store, &error), kDevContactsOk)
        << error.text;
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    DevContactStore::setSharedForTesting(store);
    ASSERT_EQ(store->startWatchingFolder(), kDevContactsOk);
    // Every contact of each phone copy in its stored order, field for field
    // (the photo by its bytes), with its groups.
    auto copied = [&] {
        std::vector<std::string> lines;
        for (const auto& source : phoneCopies()) {
            auto container = loadLocal(source->identifier());
            lines.push_back("book " + source->title());
            for (const auto& c : container->getAllContacts("")) {
                const QXCContact& r = *c->getPtrQXCContact();
                std::string details;
                EXPECT_EQ(r.toJson(details), 0);
                std::string line = c->devContactId() + "|" + r.devVersion.str() + "|" +
                                   std::to_string(r.contactType) + std::to_string(r.nameOrder) +
                                   std::to_string(r.hasImage) + "|" + r.namePrefix.str() + "|" +
                                   r.firstName + "|" + r.middleName.str() + "|" + r.lastName +
                                   "|" + r.previousFamilyName.str() + "|" + r.nameSuffix.str() +
                                   "|" + r.nickName.str() + "|" + r.organizationName.str() + "|" +
                                   r.departmentName.str() + "|" + r.jobTitle.str() + "|" +
                                   r.phoneticFirstName.str() + r.phoneticMiddleName.str() +
                                   r.phoneticLastName.str() + r.phoneticOrganizationName.str() +
                                   "|" + r.note.str() + "|" + details;
                if (!r.imageFilePath.str().empty()) line += "|photo " + readBytes(r.imageFilePath.str());
                for (const auto& g : container->getContactGroups(c->index())) line += " [" + g->name() + "]";
                lines.push_back(line);
            }
            for (const auto& g : container->getAllGroups("")) {
                std::string line = "group " + g->name() + " " + g->devGroupId() + ":";
                for (const auto& c : container->getAllGroupContacts(g->index(), "")) line += " " + c->devContactId();
                lines.push_back(line);
            }
        }
        return lines;
    };
    const std::string indexesSql =
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('contacts_container', "
        "'contacts_sort_given', 'contacts_sort_family', 'folder_files_contact')";
    auto indexes = [&] {
        sqlite3* db = nullptr;
        int64_t count = -1;
        if (sqlite3_open_v2(cache.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, indexesSql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return count;
    };

    std::vector<std::string> first;
    {
        QXDevContactManager bridge;
        int64_t cardsTold = 0;
        bridge.setCopyProgress([&](QXDevContactManager::CopyStep step, int64_t, int64_t) {
            if (step == QXDevContactManager::CopyStep::ReadingCards) ++cardsTold;
        });
        ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
        EXPECT_GT(cardsTold, 0) << "the folder read by the copy";
        EXPECT_EQ(indexes(), 4);
        first = copied();
    }
    // Every card but the broken ones, in two books.
    const auto count = [&](const std::string& part) {
        return std::count_if(first.begin(), first.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    const auto groupLines = std::count_if(first.begin(), first.end(), [](const std::string& line) {
        return line.rfind("group ", 0) == 0;
    });
    EXPECT_EQ(groupLines, 2 * 3);  // Club, Work and Family in each book
    ASSERT_EQ(first.size() - size_t(groupLines), 2 + cards);
    EXPECT_GT(count(" [Club]"), 1500);
    EXPECT_GT(count(" [Family]"), 500);
    EXPECT_GT(count("|photo \xff\xd8\xff"), 500);
    EXPECT_GT(count(std::string(2500, 'n')), 500);
    QXDevContactManager again;
    ASSERT_EQ(again.recreatePhoneContactsCopy(), 0);
    EXPECT_TRUE(copied() == first);
}

// A sync of the phone copy with its count told (the home screen's, after a
// merge wrote to the device) does not read a watched folder's cards again:
// the watch keeps the store up to date, and what changed comes through the
// history. A folder nobody watches is read with its count told as before.
TEST_F(DevFolderBridge, ASyncReadsAWatchedFoldersChangesOnly) {
    addContacts({devPerson("Ann", "Lee", "1"), devPerson("Bob", "Ray", "2"), devPerson("Cy", "Ng", "3")});
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        if (watched) {
            ASSERT_EQ(store->startWatchingFolder(), kDevContactsOk);
            ASSERT_EQ(store->syncFolder(), kDevContactsOk);  // the whole folder read once
        }
        {
            QXDevContactManager first;
            ASSERT_EQ(first.recreatePhoneContactsCopy(), 0);
        }
        const std::string added = watched ? "Dee" : "Eve";
        addContact(devPerson(added, "Late", "9"));  // as a merge's writes do
        QXDevContactManager bridge;
        int64_t cardsTold = 0;
        bridge.setCopyProgress([&](QXDevContactManager::CopyStep step, int64_t, int64_t) {
            if (step == QXDevContactManager::CopyStep::ReadingCards) ++cardsTold;
        });
        ASSERT_EQ(bridge.updatePhoneContactsCopy(), 0);
        if (watched)
            EXPECT_EQ(cardsTold, 0) << "no card read again";
        else
            EXPECT_GT(cardsTold, 0);
        std::shared_ptr<QXContactSource> copy;
        for (const auto& s : phoneCopies())
            if (s->devSourceId() == account) copy = s;
        ASSERT_TRUE(copy);
        std::vector<std::string> names;
        for (const auto& c : loadLocal(copy->identifier())->getAllContacts("")) names.push_back(c->fullName());
        EXPECT_NE(std::find(names.begin(), names.end(), added + " Late"), names.end()) << "the change came";
    }
}

}  // namespace
