// The folder store on files another program (or a person) put in the
// address books: links out of the root, cards far too large to be cards, and
// cards that change while the store reads them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/tests/DevFolderTestSupport.h"
#include "platform/contacts/tests/VobjectDump.h"
#include "platform/native/content_lines.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"

namespace {

std::string card(const std::string& uid, const std::string& given) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + "\r\nN:;" + given +
           ";;;\r\nEND:VCARD\r\n";
}

// A sparse file of `size` bytes (a few blocks on disk).
bool sparseFile(const std::string& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, size) == 0;
    return ::close(fd) == 0 && ok;
}

int64_t peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether the resident peak measures what the program itself holds: a
// sanitizer's heap keeps freed blocks aside for a while and adds its shadow.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPeakMeasuresHolding = false;
#else
constexpr bool kPeakMeasuresHolding = true;
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakMeasuresHolding = false;
#else
constexpr bool kPeakMeasuresHolding = true;
#endif

int64_t mtimeOf(const std::string& path) {
    struct stat sb {};
    ::stat(path.c_str(), &sb);
    return int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
}

}  // namespace

class DevFolderHostileFilesTest : public DevFolderFixture {
  protected:
    // The cards the store names as unreadable are `paths`, each refused as
    // over the limit of `what` ("lines", "categories").
    void expectRefused(const std::vector<std::string>& paths, const std::string& what) {
        std::vector<DevContactStore::UnreadableCard> unreadable;
        ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
        ASSERT_EQ(unreadable.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(unreadable[i].path, paths[i]);
            EXPECT_NE(unreadable[i].reason.find(what + ", over the limit"), std::string::npos) << unreadable[i].reason;
        }
    }
};

TEST_F(DevFolderHostileFilesTest, LinksOutOfTheRootAreNeitherReadNorWrittenNorDeleted) {
    // Outside the root: a card and a folder of cards another program keeps.
    const std::string outside = folder_ + "/outside";
    AppHome::makeFolders(outside, 0700);
    const std::string outsideCard = outside + "/theirs.vcf";
    writeFile(outsideCard, card("theirs", "Outsider"));
    writeFile(outside + "/displayname", "Not Ours\n");
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/ours.vcf", card("ours", "Insider"));
    ASSERT_EQ(symlink(outsideCard.c_str(), (book() + "/linked.vcf").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/linkedbook").c_str()), 0);

    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Insider");
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    for (const DevContainer& c : containers) EXPECT_NE(c.name, "Not Ours");
    // Both links are named with the reason, the linked card and the linked
    // address book alike (a link that names no folder is no address book).
    ASSERT_EQ(symlink((outside + "/nothing").c_str(), (root_ + "/dangling").c_str()), 0);
    std::vector<DevContactStore::UnreadableCard> unreadable;
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[0].path, book() + "/linked.vcf");
    EXPECT_EQ(unreadable[1].path, root_ + "/linkedbook");
    for (const DevContactStore::UnreadableCard& u : unreadable)
        EXPECT_NE(u.reason.find("symbolic link"), std::string::npos) << u.reason;

    // Saving into the book and deleting every contact leave the outside as it was.
    DevContact added;
    added.givenName = "New";
    DevSaveRequest add;
    add.addContact(added, "");
    save(add);
    DevSaveRequest remove;
    for (const DevContact& c : all()) remove.deleteContact(c.identifier);
    save(remove);
    EXPECT_TRUE(all().empty());
    EXPECT_EQ(readFile(outsideCard), card("theirs", "Outsider"));
    EXPECT_EQ(listing(outside), (std::vector<std::string>{"displayname", "theirs.vcf"}));
    EXPECT_EQ(listing(book()), std::vector<std::string>{"linked.vcf"});

    // An address book already read that becomes a link leaves with its
    // contacts; the folder it now names is not touched.
    AppHome::makeFolders(root_ + "/work", 0700);
    writeFile(root_ + "/work/w.vcf", card("w", "Worker"));
    ASSERT_EQ(all().size(), 1u);
    ASSERT_EQ(rename((root_ + "/work").c_str(), (folder_ + "/work-away").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/work").c_str()), 0);
    EXPECT_TRUE(all().empty());
    EXPECT_EQ(listing(outside), (std::vector<std::string>{"displayname", "theirs.vcf"}));
}

TEST_F(DevFolderHostileFilesTest, AHugeCardOrNameFileIsRefusedAndNamedAndTheRestRead) {
    const int kCards = 1000;
    AppHome::makeFolders(book(), 0700);
    for (int i = 0; i < kCards; ++i)
        writeFile(book() + "/c" + std::to_string(i) + ".vcf",
                  card("u" + std::to_string(i), "Given" + std::to_string(i)));
    // 64 GiB and one byte over the limit, a few blocks on disk each.
    ASSERT_TRUE(sparseFile(book() + "/huge.vcf", off_t(64) << 30));
    ASSERT_TRUE(sparseFile(book() + "/over.vcf", (off_t(64) << 20) + 1));
    AppHome::makeFolders(root_ + "/big", 0700);
    ASSERT_TRUE(sparseFile(root_ + "/big/displayname", off_t(64) << 30));
    writeFile(root_ + "/big/b.vcf", card("b", "Big"));

    const int64_t peakBefore = peakResidentKiB();
    EXPECT_EQ(all().size(), size_t(kCards + 1));
    EXPECT_LT(peakResidentKiB() - peakBefore, 256 * 1024) << "KiB more at the peak";
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_TRUE(containers[0].name == "big" || containers[1].name == "big")
        << "the folder's own name stands in for the refused name file";

    std::vector<DevContactStore::UnreadableCard> unreadable;
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[0].path, book() + "/huge.vcf");
    EXPECT_EQ(unreadable[1].path, book() + "/over.vcf");
    for (const auto& u : unreadable)
        EXPECT_NE(u.reason.find("over the limit"), std::string::npos) << u.reason;

    // Cut down to a card, it is read and no longer named.
    writeFile(book() + "/huge.vcf", card("h", "Was Huge"));
    EXPECT_EQ(all().size(), size_t(kCards + 2));
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, book() + "/over.vcf");
}

TEST_F(DevFolderHostileFilesTest, ASnapshotTakenInTheTickOfTheLastChangeIsReadAgain) {
    AppHome::makeFolders(book(), 0700);
    const std::string path = book() + "/a.vcf";
    writeFile(path, card("a", "Ann"));
    const int64_t changed = mtimeOf(path);

    // Read in the tick the card was written in: it may have been rewritten
    // after the read with the same size and times, so it is read again.
    store_->setSnapshotTimeForTesting(changed);
    ASSERT_EQ(all().size(), 1u);
    const int64_t read = store_->cardsReadForTesting();
    EXPECT_EQ(read, 1);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(store_->cardsReadForTesting(), read + 1);

    // Read a second later, the snapshot holds, and the card is not read again.
    store_->setSnapshotTimeForTesting(changed + 1000000000);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(store_->cardsReadForTesting(), read + 2);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(store_->cardsReadForTesting(), read + 2);

    // Our own save, stated in the tick of its write, is read once more too,
    // and the history tells nothing new: the bytes are ours.
    DevContact edit = all()[0];
    edit.keys = kDevKeyNames;
    edit.givenName = "Anna";
    store_->setSnapshotTimeForTesting(1);
    DevSaveRequest request;
    request.updateContact(edit);
    save(request);
    const std::string token = store_->currentHistoryToken();
    store_->setSnapshotTimeForTesting(mtimeOf(path) + 1000000000);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(store_->cardsReadForTesting(), read + 3);
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(store_->cardsReadForTesting(), read + 3);
    std::vector<DevHistoryEvent> events;
    std::string now;
    ASSERT_EQ(store_->fetchChangeHistory(token, events, now), kDevContactsOk);
    EXPECT_TRUE(events.empty());
}

// A card another program replaces (written beside it and renamed over it, as
// vdirsyncer and khard do) is stamped by the kernel's coarse clock, which may
// lag the fine clock by more than its own step: a replacement made after a
// read, with the same size, can carry the very times the read saw. A snapshot
// taken before the coarse clock has passed the card's times is not trusted:
// the next sync reads the card again. Each round waits (a few milliseconds)
// until the fine clock is a step past the card's times; the rounds read while
// the coarse clock still had not passed them are the ones that show it.
TEST_F(DevFolderHostileFilesTest, ACardReadBeforeItsClockMovedOnIsReadAgain) {
    AppHome::makeFolders(book(), 0700);
    AppHome::makeFolders(folder_ + "/edit", 0700);
    const std::string path = book() + "/a.vcf";
    auto replace = [&](const std::string& given) {
        writeFile(folder_ + "/edit/a.tmp", card("a", given));
        ASSERT_EQ(::rename((folder_ + "/edit/a.tmp").c_str(), path.c_str()), 0);
    };
    auto clock = [](clockid_t id) {
        timespec t{};
        ::clock_gettime(id, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    timespec res{};
    ASSERT_EQ(::clock_getres(CLOCK_REALTIME_COARSE, &res), 0);
    const int64_t step = int64_t(res.tv_sec) * 1000000000 + res.tv_nsec;
    int shown = 0;
    for (int round = 0; round < 200 && shown < 3; ++round) {
        const std::string before = round % 2 ? "Amy" : "Ann";
        const std::string after = round % 2 ? "Ann" : "Amy";
        replace(before);
        struct stat sb {};
        ASSERT_EQ(::stat(path.c_str(), &sb), 0);
        const int64_t changed = std::max(int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec,
                                         int64_t(sb.st_ctim.tv_sec) * 1000000000 + sb.st_ctim.tv_nsec);
        while (clock(CLOCK_REALTIME) < changed + step) {
        }
        std::vector<DevContact> contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        ASSERT_EQ(contacts[0].givenName, before) << "round " << round;
        const bool clockBehind = clock(CLOCK_REALTIME_COARSE) <= changed;
        const int64_t read = store_->cardsReadForTesting();
        ASSERT_EQ(all().size(), 1u);
        if (clockBehind) {
            ++shown;
            EXPECT_EQ(store_->cardsReadForTesting(), read + 1) << "round " << round;
        }
        replace(after);
        contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        ASSERT_EQ(contacts[0].givenName, after) << "round " << round;
    }
    std::printf("rounds read before the coarse clock passed the card: %d\n", shown);
}

// Cards dated ahead of the clock (copied from a device whose clock runs
// ahead, or restored) never settle by time: read once more with the same
// bytes, they are settled by their content and no longer read at every sync,
// while a rewrite that keeps the date ahead is still taken in.
TEST_F(DevFolderHostileFilesTest, CardsDatedAheadOfTheClockAreNotReadAtEverySync) {
    AppHome::makeFolders(book(), 0700);
    const int64_t ahead = int64_t(::time(nullptr)) + 86400;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ahead), 0}};
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string& n : names) {
        writeFile(book() + "/" + n + ".vcf", card(n, "Ann"));
        ASSERT_EQ(::utimensat(AT_FDCWD, (book() + "/" + n + ".vcf").c_str(), times, 0), 0);
    }
    int64_t read = store_->cardsReadForTesting();
    ASSERT_EQ(all().size(), names.size());
    EXPECT_EQ(store_->cardsReadForTesting() - read, int64_t(names.size()));
    ASSERT_EQ(all().size(), names.size());
    read = store_->cardsReadForTesting();
    for (int sync = 0; sync < 3; ++sync) {
        ASSERT_EQ(all().size(), names.size());
        EXPECT_EQ(store_->cardsReadForTesting(), read) << "sync " << sync;
    }

    // Rewritten in place to the same size, dated ahead as before: read again.
    writeFile(book() + "/b.vcf", card("b", "Amy"));
    ASSERT_EQ(::utimensat(AT_FDCWD, (book() + "/b.vcf").c_str(), times, 0), 0);
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), names.size());
    EXPECT_EQ(contacts[0].givenName, "Amy");
    ASSERT_EQ(all().size(), names.size());
    read = store_->cardsReadForTesting();
    ASSERT_EQ(all().size(), names.size());
    EXPECT_EQ(store_->cardsReadForTesting(), read);
}

TEST_F(DevFolderHostileFilesTest, ACardWithALatin1ByteIsReadNotDropped) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("a", "Ann"));
    writeFile(book() + "/latin.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//scheibler//khard//EN\r\nUID:latin\r\n"
              "FN:Jos\xE9 Garc\xED" "a\r\nN:Garc\xED" "a;Jos\xE9;;;\r\nEND:VCARD\r\n");
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1].givenName, "José");
    EXPECT_EQ(contacts[1].familyName, "García");
    std::vector<DevContactStore::UnreadableCard> unreadable;
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    EXPECT_TRUE(unreadable.empty());
}

// Reading the cards leaves their access times as they were (the files are
// the user's own): neither a new card's first read nor a changed card's read
// writes the inode back, and a card another program changed is still read.
TEST_F(DevFolderHostileFilesTest, ReadingCardsLeavesTheirAccessTimes) {
    AppHome::makeFolders(book(), 0700);
    const std::string path = book() + "/a.vcf";
    auto atimeOf = [&] {
        struct stat sb {};
        ::stat(path.c_str(), &sb);
        return int64_t(sb.st_atim.tv_sec);
    };
    struct Case {
        const char* what;
        const char* given;
    };
    for (const Case& c : {Case{"new", "Ann"}, Case{"changed", "Bea"}}) {
        SCOPED_TRACE(c.what);
        writeFile(path, card("a", c.given));
        // Three days old: a read under relatime would move it.
        const int64_t old = int64_t(::time(nullptr)) - 3 * 86400;
        const timespec times[2] = {{time_t(old), 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        std::vector<DevContact> contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, c.given);
        EXPECT_EQ(atimeOf(), old);
    }
}

// Every category a card names becomes a group: a card naming more than the
// limit is refused and named, and makes no group; one at the limit is read.
// A card read before that grows over the limit keeps its contact.
TEST_F(DevFolderHostileFilesTest, ACardNamingTooManyCategoriesIsRefusedAndNamed) {
    const auto withCategories = [](const std::string& uid, const std::string& given, size_t count) {
        std::string names;
        for (size_t i = 0; i < count; ++i) names += (i ? ",g" : "g") + std::to_string(i);
        std::string c = card(uid, given);
        return c.insert(c.size() - std::string("END:VCARD\r\n").size(), "CATEGORIES:" + names + "\r\n");
    };
    const size_t kLimit = DevContactCard::kMaxCategories;
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/at.vcf", withCategories("at", "At", kLimit));
    writeFile(book() + "/over.vcf", withCategories("over", "Over", kLimit + 1));
    writeFile(book() + "/grows.vcf", withCategories("grows", "Grows", 2));

    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].givenName, "At");
    EXPECT_EQ(contacts[1].givenName, "Grows");
    std::vector<DevGroup> groups;
    ASSERT_EQ(store_->fetchGroups(groups), kDevContactsOk);
    EXPECT_EQ(groups.size(), kLimit);
    expectRefused({book() + "/over.vcf"}, "categories");

    const std::string grown = withCategories("grows", "Grows", 10 * kLimit);
    writeFile(book() + "/grows.vcf", grown);
    contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1].givenName, "Grows");
    ASSERT_EQ(store_->fetchGroups(groups), kDevContactsOk);
    EXPECT_EQ(groups.size(), kLimit);
    expectRefused({book() + "/grows.vcf", book() + "/over.vcf"}, "categories");
    EXPECT_EQ(readFile(book() + "/grows.vcf"), grown);
}

// A card of more lines than the limit (folded lines counted once) is refused
// and named before its lines are parsed; one at the limit is read, and so is
// a photo folded over more lines than that.
TEST_F(DevFolderHostileFilesTest, ACardOfTooManyLinesIsRefusedAndNamed) {
    const size_t kLimit = DevContactCard::kMaxLines;
    // The body of card() holds four lines (VERSION, UID, FN, N).
    const auto withLines = [](const std::string& uid, const std::string& given, size_t lines) {
        std::string c = card(uid, given);
        std::string extra;
        for (size_t i = 4; i < lines; ++i) extra += "X-A:1\r\n";
        return c.insert(c.size() - std::string("END:VCARD\r\n").size(), extra);
    };
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:QUFB";
    for (size_t i = 0; i <= kLimit; ++i) photo += "\r\n QUFB";
    std::string folded = card("folded", "Folded");
    folded.insert(folded.size() - std::string("END:VCARD\r\n").size(), photo + "\r\n");
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/at.vcf", withLines("at", "At", kLimit));
    writeFile(book() + "/over.vcf", withLines("over", "Over", kLimit + 1));
    writeFile(book() + "/folded.vcf", folded);

    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].givenName, "At");
    EXPECT_EQ(contacts[1].givenName, "Folded");
    expectRefused({book() + "/over.vcf"}, "lines");
}

// A file another program wrote with several cards shows its first card; an
// edit of that contact rewrites only the first card's text (what comes
// before and after it stays byte for byte, and vobject still reads every
// card), and a delete takes out that card alone, the file going only with
// its last card.
TEST_F(DevFolderHostileFilesTest, AFileOfSeveralCardsKeepsTheOthersThroughAnEditAndADelete) {
    AppHome::makeFolders(book(), 0700);
    // vobject reads no byte-order mark.
    for (const std::string head : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(head.empty() ? "no mark" : "a byte-order mark");
        const std::string ann =
            "BEGIN:VCARD\nVERSION:3.0\nUID:a\nFN:Ann Lee\nN:Lee;Ann;;;\nNOTE:first\nEND:VCARD\n";
        const std::string bob =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nFN:Bob Ray\r\nN:Ray;Bob;;;\r\n"
            "TEL;TYPE=CELL:+1 555 0101\r\nEND:VCARD\r\n";
        const std::string cy =
            "\r\nbegin:vcard\r\nVERSION:3.0\r\nUID:c\r\nFN:Cy\r\nN:;Cy;;;\r\nend:vcard";
        const std::string path = book() + "/several.vcf";
        writeFile(path, head + ann + bob + cy);

        std::vector<DevContact> contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, "Ann");
        EXPECT_EQ(contacts[0].note, "first");

        DevContact edited = contacts[0];
        edited.givenName = "Annabel";
        DevSaveRequest edit;
        edit.updateContact(edited);
        save(edit);
        std::string text = readFile(path);
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        ASSERT_GE(text.size(), bob.size() + cy.size());
        EXPECT_EQ(text.substr(text.size() - bob.size() - cy.size()), bob + cy) << text;
        const std::string first =
            text.substr(head.size(), text.size() - head.size() - bob.size() - cy.size());
        EXPECT_NE(first.find("N:Lee;Annabel;;;"), std::string::npos) << first;
        EXPECT_NE(first.find("NOTE:first"), std::string::npos) << first;
        EXPECT_EQ(first.find("Bob"), std::string::npos) << first;
        contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, "Annabel");
        if (head.empty()) {
            REQUIRE_PYTHON_MODULES("vobject");
            const shell::Run dump = vobject::dumpFile(path);
            ASSERT_EQ(dump.status, 0) << dump.output;
            for (const char* line :
                 {"CARD\nUID[|]=a\nFN[|]=Annabel Lee\nN[|]=Lee|Annabel|||\nNOTE[|]=first\n",
                  "CARD\nUID[|]=b\nFN[|]=Bob Ray\nN[|]=Ray|Bob|||\nTEL[CELL|]=+1 555 0101\n",
                  "CARD\nUID[|]=c\nFN[|]=Cy\nN[|]=|Cy|||\n"})
                EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
        }

        // Deleting the contact takes out its card alone: the next card of the
        // file becomes a contact, and the last card's delete takes the file.
        DevSaveRequest remove;
        remove.deleteContact(contacts[0].identifier);
        save(remove);
        EXPECT_EQ(readFile(path), head + bob + cy);
        contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, "Bob");
        DevSaveRequest removeBob;
        removeBob.deleteContact(contacts[0].identifier);
        save(removeBob);
        EXPECT_EQ(readFile(path), head + cy);
        contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, "Cy");
        DevSaveRequest removeCy;
        removeCy.deleteContact(contacts[0].identifier);
        save(removeCy);
        EXPECT_TRUE(all().empty());
        EXPECT_TRUE(listing(book()).empty());
    }
}

// An edit that would make a card file larger than the folder reads is
// refused, and the file stays as it was: written, the contact would drop out
// of the book at the next read.
TEST_F(DevFolderHostileFilesTest, AnEditMakingTheFileTooLargeToReadIsRefused) {
    AppHome::makeFolders(book(), 0700);
    const std::string first =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n";
    std::string second = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nFN:Bob\r\nN:;Bob;;;\r\nNOTE:";
    const std::string end = "\r\nEND:VCARD\r\n";
    // The file is 10 bytes under the limit; a note of 100 bytes takes it over.
    second.append(size_t(CONTENT_MAX_VALUE_BYTES) - first.size() - second.size() - end.size() - 10,
                  'x');
    second += end;
    const std::string path = book() + "/big.vcf";
    writeFile(path, first + second);
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    ASSERT_EQ(contacts[0].givenName, "Ann");

    DevContact edited = contacts[0];
    edited.note = std::string(100, 'n');
    DevSaveRequest edit;
    edit.updateContact(edited);
    DevContactError error;
    EXPECT_EQ(store_->executeSaveRequest(edit, &error), kDevContactsErrStorage);
    EXPECT_NE(error.text.find("over the limit"), std::string::npos) << error.text;
    EXPECT_TRUE(readFile(path) == first + second);
    contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].note, "");

    // An edit that keeps it within the limit is written.
    edited.note = "n";
    DevSaveRequest small;
    small.updateContact(edited);
    save(small);
    EXPECT_EQ(all().at(0).note, "n");
}

// An address book swapped for a link to a folder outside the root after the
// save checked it, right before a card file is made, renamed into place or
// removed: the save still works in the folder it checked (now moved aside),
// and nothing is written or removed where the link points.
TEST_F(DevFolderHostileFilesTest, ABookSwappedForALinkMidSaveSendsNothingOutOfTheRoot) {
    enum Action { Edit, Add, Delete };
    struct Case {
        const char* what;
        Action action;
        const char* step;  // the file operation the swap comes before
    };
    const std::string outside = folder_ + "/outside";
    const std::string away = folder_ + "/away";
    const std::string theirs = card("a", "Theirs");
    for (const Case& c : {Case{"edit, before its temporary file", Edit, "write"},
                          Case{"edit, before its rename", Edit, "rename"},
                          Case{"new card, before its temporary file", Add, "write"},
                          Case{"delete, before the unlink", Delete, "remove"}}) {
        SCOPED_TRACE(c.what);
        store_->setCardFileStepForTesting({});
        scratch::removeFolder(root_);
        scratch::removeFolder(outside);
        scratch::removeFolder(away);
        AppHome::makeFolders(book(), 0700);
        AppHome::makeFolders(outside, 0700);
        writeFile(book() + "/a.vcf", card("a", "Ann"));
        writeFile(outside + "/a.vcf", theirs);
        openFreshCache();
        std::vector<DevContact> contacts = all();
        ASSERT_EQ(contacts.size(), 1u);

        bool swapped = false;
        store_->setCardFileStepForTesting([&](const std::string& step) {
            if (swapped || step != c.step) return;
            swapped = true;
            ASSERT_EQ(::rename(book().c_str(), away.c_str()), 0);
            ASSERT_EQ(::symlink(outside.c_str(), book().c_str()), 0);
        });
        DevSaveRequest request;
        if (c.action == Edit) {
            DevContact edited = contacts[0];
            edited.note = "edited";
            request.updateContact(edited);
        } else if (c.action == Add) {
            DevContact added;
            added.givenName = "Bea";
            request.addContact(added, "");
        } else {
            request.deleteContact(contacts[0].identifier);
        }
        DevContactError error;
        EXPECT_EQ(store_->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
        store_->setCardFileStepForTesting({});
        ASSERT_TRUE(swapped);

        EXPECT_EQ(listing(outside), std::vector<std::string>{"a.vcf"});
        EXPECT_EQ(readFile(outside + "/a.vcf"), theirs);
        // The work was done in the folder that was checked.
        const std::vector<std::string> left = listing(away);
        if (c.action == Edit) {
            EXPECT_EQ(left, std::vector<std::string>{"a.vcf"});
            EXPECT_NE(readFile(away + "/a.vcf").find("NOTE:edited"), std::string::npos);
        } else if (c.action == Add) {
            EXPECT_EQ(left.size(), 2u);
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
}

// The root swapped for another folder once a read has opened it: the read
// goes on in the folder it opened (its address books, their names, their
// cards), never in what the path names now.
TEST_F(DevFolderHostileFilesTest, ARootSwappedMidReadIsReadAsOpened) {
    const std::string away = folder_ + "/away";
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("a", "Ann"));
    writeFile(book() + "/displayname", "Mine\n");
    // Watched, with the watch held: the calls after the read answer from it.
    startHeldWatch();
    bool swapped = false;
    store_->setCardFileStepForTesting([&](const std::string& step) {
        if (swapped || step != "read") return;
        swapped = true;
        ASSERT_EQ(::rename(root_.c_str(), away.c_str()), 0);
        AppHome::makeFolders(root_ + "/other", 0700);
        writeFile(root_ + "/other/e.vcf", card("e", "Eve"));
        writeFile(root_ + "/other/displayname", "Theirs\n");
        AppHome::makeFolders(root_ + "/contacts", 0700);
        writeFile(root_ + "/contacts/e2.vcf", card("e2", "Eva"));
    });
    std::vector<DevContact> contacts = all();
    store_->setCardFileStepForTesting({});
    ASSERT_TRUE(swapped);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Ann");
    std::vector<DevContainer> books;
    ASSERT_EQ(store_->fetchContainers(books), kDevContactsOk);
    std::vector<std::string> names;
    for (const DevContainer& b : books) names.push_back(b.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Theirs"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mine"), 1);
}

// A card file of several names (hard links, in one address book or across
// two) is read once a sync, under the first of its names: the others are
// listed as its other names, not read into contacts of their own. A copy of
// a card (a file of its own, the same UID) in another book is a contact of
// its own.
TEST_F(DevFolderHostileFilesTest, ACardFileOfSeveralNamesIsReadOnceAndTheOthersListed) {
    AppHome::makeFolders(book(), 0700);
    AppHome::makeFolders(root_ + "/work", 0700);
    writeFile(book() + "/a.vcf", card("a", "Ann"));
    writeFile(book() + "/single.vcf", card("s", "Sam"));
    writeFile(root_ + "/work/copy.vcf", card("s", "Sam"));
    const std::vector<std::string> others = {book() + "/b.vcf", book() + "/c.vcf",
                                             root_ + "/work/d.vcf"};
    for (const std::string& other : others)
        ASSERT_EQ(::link((book() + "/a.vcf").c_str(), other.c_str()), 0);

    const int64_t read = store_->cardsReadForTesting();
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].givenName, "Ann");
    EXPECT_EQ(contacts[1].givenName, "Sam");
    EXPECT_EQ(contacts[2].givenName, "Sam");
    EXPECT_NE(contacts[1].identifier, contacts[2].identifier);
    EXPECT_EQ(store_->cardsReadForTesting() - read, 3);
    std::vector<DevContactStore::UnreadableCard> unreadable;
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    ASSERT_EQ(unreadable.size(), others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(unreadable[i].path, others[i]);
        EXPECT_NE(unreadable[i].reason.find("another name of the card file contacts/a.vcf"),
                  std::string::npos)
            << unreadable[i].reason;
    }

    // Its other names gone, the file is one card again, read as ever.
    for (const std::string& other : others) ASSERT_EQ(::unlink(other.c_str()), 0);
    writeFile(book() + "/a.vcf", card("a", "Anna"));
    contacts = all();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].givenName, "Anna");
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    EXPECT_TRUE(unreadable.empty());
}

// An edit or a delete of a card file of several names would leave the old
// card under the others (a second contact at the next read): refused, with
// the reason, and nothing changes; with one name it goes through.
TEST_F(DevFolderHostileFilesTest, AnEditOfACardFileOfSeveralNamesIsRefusedAndLosesNothing) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("a", "Ann"));
    ASSERT_EQ(::link((book() + "/a.vcf").c_str(), (book() + "/b.vcf").c_str()), 0);
    const std::string bytes = readFile(book() + "/a.vcf");
    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    DevContact edited = contacts[0];
    edited.keys = kDevKeyNames;
    edited.givenName = "Anna";
    DevSaveRequest edit, remove;
    edit.updateContact(edited);
    remove.deleteContact(edited.identifier);
    for (const DevSaveRequest* request : {&edit, &remove}) {
        DevContactError error;
        EXPECT_EQ(store_->executeSaveRequest(*request, &error), kDevContactsErrStorage);
        EXPECT_NE(error.text.find("the card " + book() + "/a.vcf has other names (hard links)"),
                  std::string::npos) << error.text;
        EXPECT_EQ(listing(book()), (std::vector<std::string>{"a.vcf", "b.vcf"}));
        EXPECT_EQ(readFile(book() + "/a.vcf"), bytes);
        EXPECT_EQ(readFile(book() + "/b.vcf"), bytes);
        struct stat sb {};
        ASSERT_EQ(::stat((book() + "/b.vcf").c_str(), &sb), 0);
        EXPECT_EQ(sb.st_nlink, 2u);
        contacts = all();
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].givenName, "Ann");
    }
    openFreshCache();
    ASSERT_EQ(all().size(), 1u);

    ASSERT_EQ(::unlink((book() + "/b.vcf").c_str()), 0);
    edited.identifier = all().at(0).identifier;
    saveEdit(edited, kDevKeyNames);
    contacts = all();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Anna");
}

// A second name of a card file the watch sees appear (renamed into place,
// as a sync tool writes) is not read as a card of its own either: the read
// of the names the watch saw leaves it to the next read of every file.
TEST_F(DevFolderHostileFilesTest, ASecondNameTheWatchSeesIsNotReadAsACardOfItsOwn) {
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/a.vcf", card("a", "Ann"));
    ASSERT_EQ(all().size(), 1u);
    ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
    ASSERT_EQ(::link((book() + "/a.vcf").c_str(), (book() + "/.b.tmp").c_str()), 0);
    ASSERT_EQ(::rename((book() + "/.b.tmp").c_str(), (book() + "/b.vcf").c_str()), 0);
    // The watch has read what it saw, and a read after it has looked at
    // every file, once b.vcf is named as another name of a.vcf.
    std::vector<DevContact> contacts;
    auto listed = [&] {
        contacts = all();
        std::vector<DevContactStore::UnreadableCard> unreadable;
        return store_->fetchUnreadableCards(unreadable) == kDevContactsOk &&
               unreadable.size() == 1 && unreadable[0].path == book() + "/b.vcf";
    };
    // (Polled: the watch's read announces nothing here.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = listed();
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = listed();
    }
    EXPECT_TRUE(seen);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "Ann");
}

// A note over the bound is not loaded (the contact shows none, the rest of
// the card is read), stays in the file, and an edit of the contact through
// the store keeps it there byte for byte; a note at the bound is loaded.
TEST_F(DevFolderHostileFilesTest, ANoteOverTheBoundStaysInTheFileUnloadedThroughAnEdit) {
    constexpr size_t kBound = size_t(1) << 20;
    // Folded at 75 bytes, as other programs write long lines.
    const auto noteLine = [](size_t bytes) {
        std::string value(bytes, 'n');
        for (size_t i = 0; i < value.size(); i += 997) value[i] = char('a' + i % 26);
        std::string line = "NOTE:";
        size_t width = 75 - line.size();
        for (size_t pos = 0; pos < value.size(); width = 74) {
            if (pos > 0) line += "\r\n ";
            line += value.substr(pos, width);
            pos += width;
        }
        return std::make_pair(line + "\r\n", value);
    };
    const auto withNote = [](const std::string& uid, const std::string& given,
                             const std::string& line) {
        std::string c = card(uid, given);
        return c.insert(c.size() - std::string("END:VCARD\r\n").size(),
                        line + "X-THEIRS:kept\r\n");
    };
    const auto [atLine, atValue] = noteLine(kBound);
    const auto [overLine, overValue] = noteLine(kBound + 1);
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/at.vcf", withNote("at", "At", atLine));
    writeFile(book() + "/over.vcf", withNote("over", "Over", overLine));

    std::vector<DevContact> contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].givenName, "At");
    EXPECT_EQ(contacts[0].note, atValue);
    EXPECT_EQ(contacts[1].givenName, "Over");
    EXPECT_TRUE(contacts[1].note.empty()) << contacts[1].note.size() << " bytes loaded";
    // A read of the one contact says a note is kept unloaded.
    for (const DevContact& c : contacts) {
        DevContact one;
        ASSERT_EQ(store_->fetchContact(c.identifier, kDevKeysAll, one), 1);
        EXPECT_EQ(one.noteKeptUnloaded, c.givenName == "Over") << c.givenName;
    }
    std::vector<DevContactStore::UnreadableCard> unreadable;
    ASSERT_EQ(store_->fetchUnreadableCards(unreadable), kDevContactsOk);
    EXPECT_TRUE(unreadable.empty());

    DevContact edited = contacts[1];
    edited.givenName = "Overt";
    edited.phoneNumbers.push_back({"mobile", "+1 555 0101"});
    DevSaveRequest edit;
    edit.updateContact(edited);
    save(edit);
    const std::string text = readFile(book() + "/over.vcf");
    EXPECT_NE(text.find("\r\n" + overLine), std::string::npos) << "the note's line as it was";
    EXPECT_NE(text.find("X-THEIRS:kept\r\n"), std::string::npos);
    EXPECT_NE(text.find("Overt"), std::string::npos);
    contacts = all();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1].givenName, "Overt");
    EXPECT_TRUE(contacts[1].note.empty());
    DevContact kept;
    ASSERT_EQ(store_->fetchContact(contacts[1].identifier, kDevKeysAll, kept), 1);
    EXPECT_TRUE(kept.noteKeptUnloaded);

    // A note given in an edit replaces it.
    edited = contacts[1];
    edited.note = "short";
    DevSaveRequest replace;
    replace.updateContact(edited);
    save(replace);
    EXPECT_EQ(readFile(book() + "/over.vcf").find(overLine), std::string::npos);
    EXPECT_EQ(all().at(1).note, "short");
    ASSERT_EQ(store_->fetchContact(contacts[1].identifier, kDevKeysAll, kept), 1);
    EXPECT_FALSE(kept.noteKeptUnloaded);
}

// A card of a large value in a legacy character set named by its CHARSET
// parameter is decoded in room of what it decodes to: the read's peak stays
// within a few times the value's bytes.
TEST_F(DevFolderHostileFilesTest, ALargeValueInANamedCharsetIsDecodedInRoomOfItsSize) {
    constexpr size_t kValue = size_t(24) << 20;
    std::string value(kValue, '\xE9');
    for (size_t i = 0; i < value.size(); i += 64) value[i] = 'a';
    std::string c = card("latin", "Jos\xE9");
    c.insert(c.size() - std::string("END:VCARD\r\n").size(),
             "X-LONG;CHARSET=ISO-8859-1:" + value + "\r\n");
    AppHome::makeFolders(book(), 0700);
    writeFile(book() + "/latin.vcf", c);
    std::string().swap(value);
    std::string().swap(c);

    const int64_t peakBefore = peakResidentKiB();
    std::vector<DevContact> contacts = all();
    const int64_t grew = peakResidentKiB() - peakBefore;
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].givenName, "José");
    // (A buffer of four times the value beside the decoded copies took it to six.)
    if (kPeakMeasuresHolding) {
        EXPECT_LT(grew, int64_t(kValue / 1024) * 5) << "KiB more at the peak";
    }
}

// A folder of many large cards (each under every bound) is read with a
// bounded share of their bytes held parsed at once, not with all of them.
TEST_F(DevFolderHostileFilesTest, AFolderOfManyLargeCardsIsReadHoldingABoundedShareOfThem) {
    constexpr int kCards = 400;
    constexpr size_t kNote = size_t(1) << 20;
    AppHome::makeFolders(book(), 0700);
    // Each card is made in one buffer kept from card to card: the copies and
    // fresh pages of a megabyte string per step took most of the test's time.
    const std::string end = "END:VCARD\r\n";
    std::string bytes;
    bytes.reserve(kNote + 256);
    for (int i = 0; i < kCards; ++i) {
        const std::string c = card("u" + std::to_string(i), "G" + std::to_string(i));
        bytes.assign(c, 0, c.size() - end.size());
        bytes += "NOTE:";
        bytes.append(kNote, char('a' + i % 26));
        bytes += "\r\n" + end;
        writeFile(book() + "/c" + std::to_string(i) + ".vcf", bytes);
    }
    std::string().swap(bytes);
    const int64_t peakBefore = peakResidentKiB();
    int64_t count = 0;
    ASSERT_EQ(store_->countContacts(DevContactPredicate(), count), kDevContactsOk);
    EXPECT_EQ(count, kCards);
    const int64_t grew = peakResidentKiB() - peakBefore;
    // (Held all at once, they took it to more than their bytes.)
    if (kPeakMeasuresHolding) {
        EXPECT_LT(grew, int64_t(kCards) * int64_t(kNote / 1024) * 3 / 4) << "KiB more at the peak";
    }
}
