/*
 * Keeps contacts, groups, containers and their change history in one SQLite file, and can sit over
 * a folder of card files whose changes are taken in before a call reads or writes. A typical call
 * takes the store's lock, which first finishes what a large folder read left over, then checks
 * access, syncs with the folder and runs its statements. A save applies its operations in order in
 * one transaction, together with their history events, and notifies observers after the lock is
 * released. Counts, groups and containers can also be answered from a held copy while a first read
 * is being finished.
 */
#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevContactStoreImpl.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/contacts/DevContactCodec.h"
#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactRowReader.h"
#include "platform/contacts/DevContactRows.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "platform/native/util_native.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Written to the meta table of a new file. openStore refuses a file whose stored version differs,
// so raising the number shuts out existing files unless a conversion is added there.
constexpr int kSchemaVersion = 1;

// Text of a JSON array of strings, for "json_each(?)".
std::string jsonArray(const std::vector<std::string>& items) {
    static const char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) json += ',';
        json += '"';
        for (unsigned char ch : items[i]) {
            // A quote or a backslash gets a backslash in front, so that it does not end the JSON
            // string or start an escape.
            if (ch == '"' || ch == '\\') {
                json += '\\';
                json += static_cast<char>(ch);
            } else if (ch < 0x20) {
                json += "\\u00";
                json += kHex[ch >> 4];
                json += kHex[ch & 0xF];
            } else {
                json += static_cast<char>(ch);
            }
        }
        json += '"';
    }
    json += ']';
    return json;
}

// The two sort keys of a contact: the collation keys of its name parts, each
// followed by a zero byte, given name first and family name first (empty
// parts left out); the organization's without a name; "\xFF" (last) without
// either. Each part's key is made once for both.
void sortKeysOf(const IndexedCollation& collation, const DevContact& x, std::string& givenKey,
                std::string& familyKey) {
    // The zero byte keeps the parts apart in the joined key. An empty part gives no bytes at all,
    // not even the zero, so a missing middle name leaves no gap in the key.
    auto keyOf = [&](const std::string& part) {
        return part.empty() ? std::string() : collation.sortKey(part) + '\0';
    };
    if (x.givenName.empty() && x.middleName.empty() && x.familyName.empty()) {
        givenKey = keyOf(x.organizationName);
        if (givenKey.empty()) givenKey = "\xFF";
        familyKey = givenKey;
        return;
    }
    const std::string given = keyOf(x.givenName), middle = keyOf(x.middleName),
                      family = keyOf(x.familyName);
    // With K for the collation key of a part, "Ann" "Lee" without a middle name gets K(Ann) 0
    // K(Lee) 0 as the given-name key and K(Lee) 0 K(Ann) 0 as the family-name key. Stored rows are
    // compared by these bytes, so a change of the layout needs the keys of existing rows made
    // again.
    givenKey = given + middle + family;
    familyKey = family + given + middle;
}

// The contacts' secondary indexes: the sorted reads walk the name orders',
// the counts and reads of an address book its container's; and the card
// snapshots' by contact, which a save looks its card up in. Made with the
// schema, and again after a bulk load (DevContactStore::Impl::makeContactIndexes).
const char* kContactIndexes =
    "CREATE INDEX IF NOT EXISTS contacts_container ON contacts(container, seq);"
    "CREATE INDEX IF NOT EXISTS contacts_sort_given ON contacts(sort_given, seq);"
    "CREATE INDEX IF NOT EXISTS contacts_sort_family ON contacts(sort_family, seq);"
    "CREATE INDEX IF NOT EXISTS folder_files_contact ON folder_files(contact);";

// The map size is in bytes: 268435456 is 256 MiB. The cache sizes below are negative, which SQLite
// reads as KiB instead of pages: -32768 is 32 MiB and -4096 is 4 MiB, whatever the page size.
const char* kMapSize = "PRAGMA mmap_size=268435456";
// A larger page cache keeps big save requests from spilling to the file
// mid-transaction and serves the random row reads of sorted fetches.
const char* kCacheSize = "PRAGMA cache_size=-32768";
// A new cache's first read, in contrast, writes every page once: it keeps a
// small page cache and lets the pages it is done with go to the file as it
// goes (a new file's pages need no journal), so that their writing is spread
// over the read, on the store thread, instead of all left to the commit, and
// the cache's few megabytes are used again instead of new memory taken (and
// zeroed by the kernel) for every page of the file.
const char* kFillCacheSize = "PRAGMA cache_size=-4096";

// The statements run at each open and rely on IF NOT EXISTS to leave existing tables alone, so a
// column added to a table here does not reach an existing file; openStore has to add it, as it
// does for `reason`. seq, as INTEGER PRIMARY KEY, is the row id itself. history uses AUTOINCREMENT
// so that numbers of pruned events are not given out again, which history tokens depend on. No
// foreign keys are declared: the delete operations remove memberships themselves.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS containers(seq INTEGER PRIMARY KEY, identifier TEXT NOT NULL "
    "UNIQUE, name TEXT NOT NULL, type INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS contact_groups(seq INTEGER PRIMARY KEY, identifier TEXT NOT NULL "
    "UNIQUE, name TEXT NOT NULL, container TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS contact_groups_container ON contact_groups(container);"
    "CREATE TABLE IF NOT EXISTS contacts(seq INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, "
    "container TEXT NOT NULL, contact_type INTEGER NOT NULL, name_prefix TEXT NOT NULL, "
    "given_name TEXT NOT NULL, middle_name TEXT NOT NULL, family_name TEXT NOT NULL, "
    "previous_family_name TEXT NOT NULL, name_suffix TEXT NOT NULL, nickname TEXT NOT NULL, "
    "organization_name TEXT NOT NULL, department_name TEXT NOT NULL, job_title TEXT NOT NULL, "
    "phonetic_given_name TEXT NOT NULL, phonetic_middle_name TEXT NOT NULL, "
    "phonetic_family_name TEXT NOT NULL, phonetic_organization_name TEXT NOT NULL, "
    "note TEXT NOT NULL, details BLOB, sort_given BLOB NOT NULL, sort_family BLOB NOT NULL, "
    "image BLOB);"
    "CREATE TABLE IF NOT EXISTS memberships(group_id TEXT NOT NULL, contact_id TEXT NOT NULL, "
    "PRIMARY KEY(group_id, contact_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS memberships_contact ON memberships(contact_id);"
    "CREATE TABLE IF NOT EXISTS history(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT "
    "NULL, contact TEXT NOT NULL, grp TEXT NOT NULL, container TEXT NOT NULL);"
    // The address-books folder: which subfolder holds which container, and the
    // snapshot of every card file read (its contact; empty when it was skipped;
    // an empty hash and the reason when it could not be read).
    "CREATE TABLE IF NOT EXISTS folder_containers(folder TEXT PRIMARY KEY, container TEXT NOT "
    "NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS folder_files(container TEXT NOT NULL, file TEXT NOT NULL, "
    "contact TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT "
    "NULL, hash TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', PRIMARY KEY(container, file));"
    "CREATE INDEX IF NOT EXISTS folder_files_contact ON folder_files(contact);";

// Guards gShared. shared() holds it through the whole opening, so that two first callers cannot
// both open the file.
std::mutex gSharedMutex;
std::shared_ptr<DevContactStore> gShared;

}  // namespace

namespace {

// A contact's texts in the order of the row's columns (from the third on).
std::array<const std::string*, DevContactColumns::kTexts> rowTexts(const DevContact& c) {
    // The order is a contract. bindContactColumns binds these texts to parameters 3 to 17 by
    // position, DevContactColumns::make copies them by index and devReadContactRow reads them back
    // by number, so the list has to follow kDevContactColumns from name_prefix to note. A text
    // column added or moved has to change in all these places together.
    return {&c.namePrefix,         &c.givenName,          &c.middleName,
            &c.familyName,         &c.previousFamilyName, &c.nameSuffix,
            &c.nickname,           &c.organizationName,   &c.departmentName,
            &c.jobTitle,           &c.phoneticGivenName,  &c.phoneticMiddleName,
            &c.phoneticFamilyName, &c.phoneticOrganizationName, &c.note};
}

}  // namespace

// Binds parameters 2 to 20, which the insert and the update number alike: 2 the type, 3 to 17 the
// texts, 18 the details, 19 and 20 the sort keys. The caller binds the rest: the identifier at 1
// and, for the insert, container and photo at 21 and 22. Texts and blobs are bound without a copy,
// so the contact or the made columns must stay alive and unchanged until the statement has been
// stepped.
void DevContactStore::Impl::bindContactColumns(Statement& s, const DevContact& c) {
    int column = 3;
    // Columns made beforehand already hold the encoded details and the sort keys, so they are
    // bound as they are and `c` is not looked at.
    if (madeColumns) {
        s.bind(2, static_cast<int64_t>(madeColumns->organization() ? 1 : 0));
        for (int i = 0; i < DevContactColumns::kTexts; ++i)
            s.bindNoCopy(column++, madeColumns->part(i));
        s.bindBlobNoCopy(18, madeColumns->part(DevContactColumns::kDetails));
        s.bindBlobNoCopy(19, madeColumns->part(DevContactColumns::kGivenKey));
        s.bindBlobNoCopy(20, madeColumns->part(DevContactColumns::kFamilyKey));
        return;
    }
    s.bind(2, static_cast<int64_t>(c.contactType == DevContactType::Organization ? 1 : 0));
    for (const std::string* text : rowTexts(c)) s.bindNoCopy(column++, *text);
    // Kept in members instead of locals: the statement still points at their bytes after this
    // method has returned.
    rowDetails = DevContactCodec::encodeDetails(c);
    sortKeysOf(IndexedCollation::current(), c, rowGivenKey, rowFamilyKey);
    s.bindBlobNoCopy(18, rowDetails);
    s.bindBlobNoCopy(19, rowGivenKey);
    s.bindBlobNoCopy(20, rowFamilyKey);
}

// Without these indexes a bulk load is spared the upkeep of four B-trees for each row it adds. The
// names must match kContactIndexes, which makes the same four again; until then sorted reads and
// reads by container still work, but scan and sort the table.
bool DevContactStore::Impl::dropContactIndexes() {
    return exec("DROP INDEX IF EXISTS contacts_container;"
                "DROP INDEX IF EXISTS contacts_sort_given;"
                "DROP INDEX IF EXISTS contacts_sort_family;"
                "DROP INDEX IF EXISTS folder_files_contact;") == SQLITE_OK;
}

void DevContactStore::Impl::enterWal() {
    // openStore sets walPending for a folder's new, empty file, which stays under a rollback
    // journal while it is filled. Other files entered write-ahead logging when they were opened
    // and return here.
    if (!walPending) return;
    // Fails only while a statement is still reading; the next commit tries again.
    if (exec("PRAGMA journal_mode=WAL") != SQLITE_OK) return;
    // The filling settings chosen in openStore end here: the file is mapped and the page cache
    // grows from 4 to 32 MiB. The flag is cleared after the switch has worked, so a refused switch
    // is asked for again.
    walPending = false;
    exec(kMapSize);
    exec(kCacheSize);
}

bool DevContactStore::Impl::makeContactIndexes() { return exec(kContactIndexes) == SQLITE_OK; }

// Builds the contact indexes that were left out, in a transaction of its own. It must therefore
// not be called inside another transaction, as SQLite has no nested BEGIN. With nothing pending it
// costs one test of a flag, which lets applyRequest call it at the start of a save.
int32_t DevContactStore::Impl::makePendingIndexes(DevContactError* error) {
    if (!indexesPending) return kDevContactsOk;
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return storageError(error, "indexes");
    // Built with the first read's small page cache: SQLite sizes the sorts
    // it makes the indexes with by the page cache, and larger sorts in
    // memory cost more here (new memory) than they save.
    exec(kFillCacheSize);
    // COMMIT is tried after the indexes have been made and not otherwise. On failure the error is
    // taken before ROLLBACK, so that its text is still that of the failed statement, and
    // indexesPending stays set so that the next call tries again.
    const bool made = makeContactIndexes() && exec("COMMIT") == SQLITE_OK;
    int32_t code = made ? kDevContactsOk : storageError(error, "indexes");
    if (!made) exec("ROLLBACK");
    if (!walPending) exec(kCacheSize);  // (a store still filling keeps the small one)
    if (made) indexesPending = false;
    return code;
}

// Lets a caller have the indexes built at a moment of its own choosing; otherwise the next save
// pays for them. A store that could not be opened is reported here, since the inner method goes
// straight to the connection.
int32_t DevContactStore::makePendingIndexes(DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    if (!impl_->db) return fail(error, kDevContactsErrStorage, "device store unavailable");
    return impl_->makePendingIndexes(error);
}

// Makes the bytes of a contact's row ahead of its insert. The parts lie one after another in
// bytes_ and ends_ keeps where each stops, so a part runs from the end of the one before: parts of
// 3, 0 and 5 bytes give the ends 3, 3 and 8. No store is used, but the sort keys belong to the
// collation current at this moment and are wrong for a store kept under another.
void DevContactColumns::make(const DevContact& c) {
    organization_ = c.contactType == DevContactType::Organization;
    std::string details = DevContactCodec::encodeDetails(c), givenKey, familyKey;
    sortKeysOf(IndexedCollation::current(), c, givenKey, familyKey);
    const auto texts = rowTexts(c);
    const std::string* parts[kParts];
    // The texts take the first slots in the order of rowTexts. The photo, the details and the two
    // keys go to their named slots; together they must fill kParts, because the loops below follow
    // each pointer.
    std::copy(texts.begin(), texts.end(), parts);
    parts[kImage] = &c.imageData;
    parts[kDetails] = &details;
    parts[kGivenKey] = &givenKey;
    parts[kFamilyKey] = &familyKey;
    size_t size = 0;
    for (const std::string* part : parts) size += part->size();
    bytes_.clear();
    bytes_.reserve(size);
    for (int i = 0; i < kParts; ++i) {
        bytes_ += *parts[i];
        // The ends are 32-bit numbers, so the parts of one contact, photo included, must stay
        // below 4 GiB in total.
        ends_[i] = static_cast<uint32_t>(bytes_.size());
    }
}

// ---------------------------------------------------------------------------
// The lock and a read's pending end

DevContactStore::Lock::Lock(DevContactStore& store) : store_(store) {
    // lockDepth is touched under the mutex alone. A call made from inside another one on the same
    // thread raises it above 1; the outermost lock, at depth 1, runs the end a folder read left
    // pending before its caller sees the database.
    store_.mutex_.lock();
    Impl& d = *store_.impl_;
    // Not inside another call: the one that left the end pending may still
    // be reading the rows it wrote.
    if (++d.lockDepth == 1 && d.pendingEnd) endFailed_ = d.runPendingEnd() != kDevContactsOk;
}

// The depth is lowered while the mutex is still held, since another thread may count it up as soon
// as the mutex is free. The notification follows the unlock, so an observer that hands work to
// another thread does not make that thread wait for this lock.
DevContactStore::Lock::~Lock() {
    --store_.impl_->lockDepth;
    store_.mutex_.unlock();
    // The counts answered before the end were never stored: whoever showed
    // them reads again (and the next call reads the folder again).
    if (endFailed_) store_.postDidChange();
}

// The function is moved out and pendingEnd cleared before it is called, so it runs once, whether
// it fails or takes the store's lock itself. The held counts are dropped after it: until then they
// answer for rows that are not finished. heldMutex is a lock of its own because counts are
// answered from the held copy without the store's lock.
int32_t DevContactStore::Impl::runPendingEnd() {
    const auto end = std::move(pendingEnd);
    pendingEnd = nullptr;
    DevContactError error;
    const int32_t rc = end(&error);
    if (rc != kDevContactsOk) util_log_native("device contact store: " + error.text);
    std::lock_guard<std::mutex> lock(heldMutex);
    held.reset();
    return rc;
}

// Hands the pending end to a background thread, so that it is run even when no further call comes.
// The thread is started on first use and then kept. enderCalled remembers a request made while the
// thread is busy; several requests before it wakes become one, which is enough because taking the
// store's lock runs whatever end is pending.
void DevContactStore::Impl::callEnder() {
    std::lock_guard<std::mutex> lock(enderMutex);
    enderCalled = true;
    if (!ender.joinable())
        ender = std::thread([this] {
            // The mutex is held whenever the flags are tested and is given back by the wait
            // itself, so a request cannot slip in between the test and the sleep.
            std::unique_lock<std::mutex> wait(enderMutex);
            for (;;) {
                enderWake.wait(wait, [this] { return enderCalled || enderStop; });
                if (enderStop) return;
                enderCalled = false;
                // The store's lock is taken with enderMutex released. Otherwise a thread that
                // holds the store's lock and calls callEnder would wait for this thread, while
                // this one waits for it.
                wait.unlock();
                { Lock lock(*owner); }  // runs the end unless a call ran it first
                wait.lock();
            }
        });
    enderWake.notify_one();
}

// The flag is set under the mutex so that the thread cannot miss it on its way to sleep. The join
// waits for an end that is being run, so the caller must not hold the store's lock, which the
// thread may need in order to finish. An end that was requested but not begun is left to the
// destructor.
void DevContactStore::Impl::stopEnder() {
    {
        std::lock_guard<std::mutex> lock(enderMutex);
        enderStop = true;
    }
    enderWake.notify_one();
    if (ender.joinable()) ender.join();
}

// Taking the lock first runs an end that is already pending, so at the outermost level the failure
// set here meets a later read's end and not that one.
void DevContactStore::failNextFolderReadEndForTesting(bool beforeIndexes) {
    Lock lock(*this);
    impl_->failReadEnd =
        beforeIndexes ? Impl::ReadEndFailure::BeforeIndexes : Impl::ReadEndFailure::Commit;
}

// ---------------------------------------------------------------------------
// Opening

DevContactStore::DevContactStore(std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
    // The background thread has just the Impl at hand and reaches the store's lock through this
    // pointer.
    impl_->owner = this;
}

DevContactStore::~DevContactStore() {
    if (impl_) {
        impl_->stopWatch();  // the watch's thread calls into the store
        impl_->stopEnder();
        // A pending end of a read is run, never dropped (nobody is left to
        // hear of its failure: the next open reads the folder again).
        if (impl_->pendingEnd) impl_->runPendingEnd();
        // The handle is copied out because resetting impl_ destroys the struct that holds it. The
        // order matters: sqlite3_close refuses to close a connection that still has statements.
        sqlite3* db = impl_->db;
        impl_.reset();  // statements are finalized before the connection closes
        if (db) sqlite3_close(db);
    }
}

int32_t DevContactStore::open(const std::string& path, std::shared_ptr<DevContactStore>& store,
                              DevContactError* error) {
    // A store without a folder: folderCache is false, so even a new file goes straight to
    // write-ahead logging.
    return openStore(path, false, store, error);
}

// Opens or creates the file and brings it into use in three stages: connection settings, then one
// transaction for the tables, the first values and the sort keys, then the values kept in memory.
// `store` is assigned as the last step, so a failed open leaves the caller's pointer as it was.
// After d.db is set, an early return may simply drop `s`, whose destructor closes the connection.
int32_t DevContactStore::openStore(const std::string& path, bool folderCache,
                                   std::shared_ptr<DevContactStore>& store,
                                   DevContactError* error) {
    if (path.empty()) return fail(error, kDevContactsErrInvalidArgument, "empty database path");
    std::shared_ptr<DevContactStore> s(new DevContactStore(path));
    Impl& d = *s->impl_;
    // A folder's new cache is filled by one large first read: written once
    // into the file under a rollback journal (a new file has no pages to
    // journal), instead of into the write-ahead log and copied from it again.
    // (SQLite drops a log it finds beside an empty file; it never reads it in.)
    struct stat sb;
    // A missing file (stat fails) and one of zero bytes both count as new. The question has to
    // come before the file is prepared and opened, because opening creates it.
    if (folderCache && (::stat(path.c_str(), &sb) != 0 || sb.st_size == 0)) d.walPending = true;
    // The file holds every contact: owner-only, also when an older run left
    // it (or its write-ahead log) readable by others. A file system without
    // modes (a FAT drive) keeps its own.
    (void)util_prepare_owner_only_database(path);
    // Serialized: the store's lock keeps the connection to one thread at a
    // time, and SQLite's own lock stays as a second guard (a race inside the
    // system's SQLite is one the thread sanitizer cannot see).
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string text = std::string("cannot open ") + path + ": " +
                           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite may give out a handle even when the open fails, and it has to be closed. d.db is
        // not set yet, so the destructor would not do it; a null handle is accepted.
        sqlite3_close(db);
        return fail(error, kDevContactsErrStorage, text);
    }
    d.db = db;
    // A statement that meets another connection's lock keeps trying for up to 5 seconds before it
    // fails as busy.
    sqlite3_busy_timeout(db, 5000);
    // A file that is not a database fails here, on its first read.
    if ((!d.walPending && d.exec("PRAGMA journal_mode=WAL") != SQLITE_OK) ||
        // A new cache is laid out in pages of 8 KiB (an existing file keeps
        // its own): a contact's row is about 700 bytes, and the first read
        // of a large folder then fetches, dirties and writes half as many
        // pages for the cards it adds, and its index build reads half as
        // many (the contacts' B-tree is a level shallower at a million).
        (d.walPending && d.exec("PRAGMA page_size=8192") != SQLITE_OK) ||
        d.exec("PRAGMA synchronous=NORMAL") ||
        d.exec(d.walPending ? kFillCacheSize : kCacheSize) ||
        // A new cache's first read is a large write: its pages are not mapped
        // until it is done (enterWal), so that the file's pages read while it
        // fills are not held as well as the page cache's copies.
        d.exec(d.walPending ? "PRAGMA mmap_size=0" : kMapSize) ||
        d.exec("PRAGMA journal_size_limit=67108864") || d.exec("PRAGMA foreign_keys=OFF") ||
        d.exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        // Reached when a setting or BEGIN failed; exec gives a nonzero code for a failure, which
        // is why some links of the chain do without a comparison. BEGIN is the last link, so no
        // transaction is open here and none has to be rolled back.
        return d.storageError(error, ("cannot open " + path).c_str());
    }
    // An existing file passes through these statements unchanged, except that contact indexes it
    // lacks, for instance after a bulk load that was cut short, are made again.
    if (d.exec(kSchema) != SQLITE_OK || d.exec(kContactIndexes) != SQLITE_OK) {
        int32_t code = d.storageError(error, ("cannot open " + path).c_str());
        d.exec("ROLLBACK");
        return code;
    }
    {
        // A store made before the snapshots kept why a card could not be read.
        Statement probe;
        // LIMIT 0 means that no row is wanted: preparing the statement already fails when the
        // column is missing, and that failure is the answer the probe is after.
        if (probe.prepare(db, "SELECT reason FROM folder_files LIMIT 0") != SQLITE_OK &&
            d.exec("ALTER TABLE folder_files ADD COLUMN reason TEXT NOT NULL DEFAULT ''") !=
                SQLITE_OK) {
            int32_t code = d.storageError(error, ("cannot open " + path).c_str());
            d.exec("ROLLBACK");
            return code;
        }
    }
    std::string version = d.meta("schema_version");
    // No version means that the tables were just made. Their first values are written in the same
    // transaction, so another process opening the file finds either nothing or a complete store.
    if (version.empty()) {
        DevContainer local;
        local.identifier = DevSaveRequest::newIdentifier();
        local.name = "Local";
        local.type = DevContainerType::Local;
        Statement ins;
        bool ok = ins.prepare(db, "INSERT INTO containers(identifier, name, type) VALUES(?,?,?)") ==
                  SQLITE_OK;
        if (ok) {
            ins.bind(1, local.identifier);
            ins.bind(2, local.name);
            ins.bind(3, static_cast<int64_t>(local.type));
            ok = ins.step() == SQLITE_DONE;
        }
        std::string epoch = DevSaveRequest::newIdentifier();
        epoch.erase(std::remove(epoch.begin(), epoch.end(), '-'), epoch.end());
        ok = ok && d.setMeta("schema_version", std::to_string(kSchemaVersion)) &&
             d.setMeta("default_container", local.identifier) && d.setMeta("epoch", epoch) &&
             d.setMeta("authorization",
                       std::to_string(static_cast<int>(DevAuthorizationStatus::NotDetermined))) &&
             d.setMeta("sort_order", std::to_string(static_cast<int>(DevSortOrder::FamilyName))) &&
             d.setMeta("history_floor", "0") &&
             d.setMeta("collation", IndexedCollation::current().localeName());
        // The checks above are joined with &&, so the first failed write skips the ones after it,
        // and the error is read before ROLLBACK.
        if (!ok) {
            int32_t code = d.storageError(error, ("cannot initialise " + path).c_str());
            d.exec("ROLLBACK");
            return code;
        }
    } else if (version != std::to_string(kSchemaVersion)) {
        // Nothing is converted: a file of another version is turned away before its contacts are
        // read, and the rollback undoes what was run since BEGIN.
        d.exec("ROLLBACK");
        return fail(error, kDevContactsErrCorrupt,
                    "unsupported device store version " + version + " in " + path);
    }
    // Sort keys of two collations cannot be compared with each other, so the whole table is redone
    // within this transaction or the open fails. A new store has just written the current locale
    // and skips the step.
    if (d.meta("collation") != IndexedCollation::current().localeName()) {
        // The language changed: the stored sort keys follow the new collation.
        if (d.rebuildSortKeys() != kDevContactsOk ||
            !d.setMeta("collation", IndexedCollation::current().localeName())) {
            int32_t code = d.storageError(error, "sort keys");
            d.exec("ROLLBACK");
            return code;
        }
    }
    if (d.exec("COMMIT") != SQLITE_OK) return d.storageError(error, "cannot open");

    // From here on these values are answered from memory. A method that changes one has to write
    // the meta table as well, as setUserSortOrder does, or the change is lost at the next open.
    d.defaultContainer = d.meta("default_container");
    d.epoch = d.meta("epoch");
    d.historyFloor = std::atoll(d.meta("history_floor").c_str());
    int auth = std::atoi(d.meta("authorization").c_str());
    // A stored number that is neither Authorized nor Denied counts as not decided yet, so a later
    // request can settle it.
    d.status = auth == static_cast<int>(DevAuthorizationStatus::Authorized)
                   ? DevAuthorizationStatus::Authorized
               : auth == static_cast<int>(DevAuthorizationStatus::Denied)
                   ? DevAuthorizationStatus::Denied
                   : DevAuthorizationStatus::NotDetermined;
    // A value other than GivenName falls back to FamilyName, the order a new store starts with.
    // UserDefault must not get in here, since a read resolves UserDefault to this very value.
    int order = std::atoi(d.meta("sort_order").c_str());
    d.sortOrder = order == static_cast<int>(DevSortOrder::GivenName) ? DevSortOrder::GivenName
                                                                     : DevSortOrder::FamilyName;
    store = std::move(s);
    return kDevContactsOk;
}

// Makes both sort keys of the contacts anew from the four name columns that sortKeysOf looks at.
// It runs inside openStore's transaction, so an error half way leaves no mixture of old and new
// keys behind. The update changes neither a row's seq nor the number of rows, so the scan running
// beside it keeps its place in the table.
int32_t DevContactStore::Impl::rebuildSortKeys() {
    Statement read, write;
    if (read.prepare(db,
                     "SELECT seq, given_name, middle_name, family_name, organization_name "
                     "FROM contacts") != SQLITE_OK ||
        write.prepare(db, "UPDATE contacts SET sort_given = ?, sort_family = ? WHERE seq = ?") !=
            SQLITE_OK)
        return kDevContactsErrStorage;
    const IndexedCollation& collation = IndexedCollation::current();
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
        DevContact c;
        c.givenName = read.text(1);
        c.middleName = read.text(2);
        c.familyName = read.text(3);
        c.organizationName = read.text(4);
        write.reset();
        std::string givenKey, familyKey;
        sortKeysOf(collation, c, givenKey, familyKey);
        write.bindBlob(1, givenKey);
        write.bindBlob(2, familyKey);
        write.bind(3, read.integer(0));
        if (write.step() != SQLITE_DONE) return kDevContactsErrStorage;
    }
    // SQLITE_DONE is the one regular end of the scan. Another code means that rows were left with
    // old keys, and the caller then rolls the changes back.
    return rc == SQLITE_DONE ? kDevContactsOk : kDevContactsErrStorage;
}

// Opens the store on the first call and gives the same one afterwards. When opening fails, the
// callers still get an object, one without a connection: its checked calls answer with the text
// kept in openError, and later calls of shared() do not try the file again.
std::shared_ptr<DevContactStore> DevContactStore::shared() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (!gShared) {
        AppHome home = AppHome::current();
        std::string path = home.libraryPath() + "/" + kFileName;
        // The user's address-books folder, or one in the home made on first use.
        std::string root = UserDefaults::standard().stringForKey(kRootFolderDefaultsKey);
        bool chosen = !root.empty();
        // substr(1) drops the tilde and keeps the slash: "~/Cards" with HOME set to /home/u
        // becomes "/home/u/Cards". Without HOME the text is left as it is.
        if (root.compare(0, 2, "~/") == 0 && std::getenv("HOME"))
            root = std::string(std::getenv("HOME")) + root.substr(1);
        if (!chosen) root = home.root() + "/" + kDefaultRootFolderName;
        DevContactError error;
        if (openFolder(path, root, !chosen, gShared, &error) == kDevContactsOk) {
            // The store is kept when the watch cannot be started; the failure is logged and not
            // reported to the caller.
            DevContactError watchError;
            if (gShared->startWatchingFolder(&watchError) != kDevContactsOk)
                util_log_native("device contact store: " + watchError.text);
        } else {
            util_log_native("device contact store: " + error.text);
            gShared.reset(new DevContactStore(path));
            gShared->impl_->openError = error.text;
        }
    }
    return gShared;
}

// A null store makes the next shared() open the file again. The store replaced here lives on as
// long as someone still holds it.
void DevContactStore::setSharedForTesting(std::shared_ptr<DevContactStore> store) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    gShared = std::move(store);
}

// ---------------------------------------------------------------------------
// Access checks

namespace {

// Asks in a fixed order: is the file open, is access granted, is a failure set for a test. A
// failure set for a test is therefore not used up by a call that the first two checks refuse. It
// is cleared when it strikes, so it hits one call, and a code of kDevContactsOk is turned into a
// storage error, since the caller has to see a failure. `injected` may be null for calls that have
// no such failure.
int32_t checkAccess(bool open, const std::string& openError, DevAuthorizationStatus status,
                    std::optional<DevContactError>* injected, DevContactError* error) {
    if (!open) return fail(error, kDevContactsErrStorage, "device store unavailable: " + openError);
    if (status != DevAuthorizationStatus::Authorized)
        return fail(error, kDevContactsErrNotAuthorized,
                    status == DevAuthorizationStatus::Denied
                        ? "access to the contacts was denied"
                        : "access to the contacts has not been granted yet");
    if (injected && *injected) {
        DevContactError e = **injected;
        injected->reset();
        if (e.code == kDevContactsOk) e.code = kDevContactsErrStorage;
        return fail(error, e.code, e.text);
    }
    return kDevContactsOk;
}

}  // namespace

// Checks access and takes in the folder's changes (a store over an
// address-books folder) before a call reads or writes.
#define DEV_CHECK_SYNC(injected, force, mayDeferEnd)                                             \
    DevCallDepth dev_call_depth(impl_->callDepth);                                               \
    do {                                                                                         \
        int32_t check_rc =                                                                       \
            checkAccess(impl_->db != nullptr, impl_->openError, impl_->status, injected, error); \
        if (check_rc != kDevContactsOk) return check_rc;                                         \
        check_rc = impl_->syncForRead(force, error, mayDeferEnd);                                \
        if (check_rc != kDevContactsOk) return check_rc;                                         \
    } while (0)
// The check returns from the function it stands in, so nothing that needs undoing may be pending
// before it. It uses the names impl_ and error from its surroundings and declares dev_call_depth
// in the enclosing scope, which allows one use per scope. The lock has to be taken first, because
// the sync reads and writes the store.
#define DEV_CHECK(injected) DEV_CHECK_SYNC(injected, false, false)
// A call that reads counts, groups or address books alone: a large first
// read it makes answers from the counts held before the read's end.
#define DEV_CHECK_COUNTS(injected) DEV_CHECK_SYNC(injected, false, true)

// ---------------------------------------------------------------------------
// Permission and sort order

// The answer is held in memory: no lock, no read of the store.
DevAuthorizationStatus DevContactStore::authorizationStatus() { return impl_->status.load(); }

namespace {
std::mutex gPromptMutex;
std::function<void()> gAccessPrompt;
}  // namespace

// requestAccess calls the prompt for the shared store and for no other. An empty function takes
// the prompt away; requests are then settled from accessAnswer.
void DevContactStore::setAccessPrompt(std::function<void()> prompt) {
    std::lock_guard<std::mutex> lock(gPromptMutex);
    gAccessPrompt = std::move(prompt);
}

// There are two ways to an answer. With a prompt set, on the shared store and while the status is
// undecided, the prompt is called and completion gets the status as it stands when the prompt
// returns. Otherwise an undecided status is settled here from accessAnswer, stored and announced,
// and a decided one is simply reported. completion runs on the calling thread before this method
// returns, with none of this method's locks held.
void DevContactStore::requestAccess(
    const std::function<void(bool granted, const DevContactError& error)>& completion) {
    std::function<void()> prompt;
    {
        // Copied under the mutex and called later without it, so the prompt may itself call
        // setAccessPrompt or the store.
        std::lock_guard<std::mutex> lock(gPromptMutex);
        prompt = gAccessPrompt;
    }
    if (prompt) {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        if (gShared.get() != this) prompt = nullptr;
    }
    bool ask = false;
    if (prompt) {
        Lock lock(*this);
        ThreadCallWatch::note();
        // The lock is held for the question alone. Without a connection nothing is asked, because
        // the answer could not be stored; the lower part then reports the store as unavailable.
        ask = impl_->status == DevAuthorizationStatus::NotDetermined && impl_->db;
    }
    if (ask) {
        // The person answers; until then the request is not granted.
        prompt();
        DevContactError error;
        // A prompt that has set the status by the time it returns gives a granted answer here. One
        // that only opened a question leads to the error, and the later decision is announced by
        // setAuthorizationStatus.
        const bool granted = authorizationStatus() == DevAuthorizationStatus::Authorized;
        if (!granted)
            fail(&error, kDevContactsErrNotAuthorized, "access to the contacts has not been granted yet");
        if (completion) completion(granted, error);
        return;
    }
    DevContactError error;
    bool granted;
    bool decided = false;
    {
        Lock lock(*this);
        ThreadCallWatch::note();
        if (impl_->status == DevAuthorizationStatus::NotDetermined && impl_->db) {
            DevAuthorizationStatus answer = impl_->accessAnswer ? DevAuthorizationStatus::Authorized
                                                                : DevAuthorizationStatus::Denied;
            // The status in memory follows a successful write, so a write that fails leaves the
            // question open for a later request.
            if (impl_->setMeta("authorization", std::to_string(static_cast<int>(answer)))) {
                impl_->status = answer;
                decided = true;
            }
        }
        granted = impl_->status == DevAuthorizationStatus::Authorized;
        if (!granted) {
            if (!impl_->db)
                fail(&error, kDevContactsErrStorage,
                     "device store unavailable: " + impl_->openError);
            else
                fail(&error, kDevContactsErrNotAuthorized, "access to the contacts was denied");
        }
    }
    // Posted without the lock and before completion, so observers have heard of the decision when
    // the caller is told of it.
    if (decided) postAuthorizationDidChange(authorizationStatus());
    if (completion) completion(granted, error);
}

// The status in memory changes even when it cannot be written; the return code then says that it
// will not outlive this store object. Setting the status the store already has writes it once more
// but posts nothing.
int32_t DevContactStore::setAuthorizationStatus(DevAuthorizationStatus status) {
    bool kept = false;
    {
        Lock lock(*this);
        ThreadCallWatch::note(true);
        kept = impl_->db && impl_->setMeta("authorization", std::to_string(static_cast<int>(status)));
        if (impl_->status == status) return kept ? kDevContactsOk : kDevContactsErrStorage;
        impl_->status = status;
    }
    postAuthorizationDidChange(status);
    return kept ? kDevContactsOk : kDevContactsErrStorage;
}

void DevContactStore::postDidChange() {
    NotificationCenter::defaultCenter().post(kDidChangeNotification, this);
}

void DevContactStore::postAuthorizationDidChange(DevAuthorizationStatus status) {
    NotificationCenter::defaultCenter().post(
        kAuthorizationDidChangeNotification, this,
        {{kStatusKey, static_cast<int64_t>(status)}});
}

// Concerns later reads that ask for DevSortOrder::None: DEV_PREPARE_CONTACT_READ then reads them
// by family name. readGroupMembers does not look at it, and takeAddedRows gives out no rows while
// it is set.
void DevContactStore::setUnsortedReadsInNameOrder(bool byName) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->unsortedByName = byName;
}

DevSortOrder DevContactStore::userSortOrder() {
    Lock lock(*this);
    ThreadCallWatch::note();
    return impl_->sortOrder;
}

// UserDefault and None are refused: UserDefault is resolved to this value when a read is prepared
// and would lead nowhere. The order is written first and taken over in memory afterwards, so a
// failed write leaves both as they were.
int32_t DevContactStore::setUserSortOrder(DevSortOrder order, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note(true);
    if (order != DevSortOrder::GivenName && order != DevSortOrder::FamilyName)
        return fail(error, kDevContactsErrInvalidArgument,
                    "the user's sort order is by given name or by family name");
    if (!impl_->db) return fail(error, kDevContactsErrStorage, "device store unavailable");
    if (!impl_->setMeta("sort_order", std::to_string(static_cast<int>(order))))
        return impl_->storageError(error, "sort order");
    impl_->sortOrder = order;
    return kDevContactsOk;
}

// ---------------------------------------------------------------------------
// Containers and groups

namespace {

// `where` goes into the SQL as it stands and may hold one question mark, which `arg` fills;
// identifiers from callers belong in `arg`. The rows are gathered in a list of its own and moved
// to `out` at the end, so an error leaves the caller's list untouched. Containers come in the
// order of their rows.
int32_t readContainers(sqlite3* db, const std::string& where, const std::string* arg,
                       std::vector<DevContainer>& out, DevContactError* error) {
    Statement s;
    std::string sql = "SELECT identifier, name, type FROM containers " + where + " ORDER BY seq";
    if (s.prepare(db, sql) != SQLITE_OK)
        return fail(error, kDevContactsErrStorage,
                    std::string("containers: ") + sqlite3_errmsg(db));
    if (arg) s.bind(1, *arg);
    std::vector<DevContainer> result;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        DevContainer c;
        c.identifier = s.text(0);
        c.name = s.text(1);
        int64_t type = s.integer(2);
        // The number is checked before the cast: a stored 7 becomes Unassigned instead of an enum
        // value that does not exist.
        c.type = type >= 0 && type <= 3 ? static_cast<DevContainerType>(type)
                                        : DevContainerType::Unassigned;
        result.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE)
        return fail(error, kDevContactsErrStorage,
                    std::string("containers: ") + sqlite3_errmsg(db));
    out = std::move(result);
    return kDevContactsOk;
}

// Works like readContainers, but `from` carries the table part too, so that a caller can add a
// join. It has to name contact_groups as g, because the selected columns and the order refer to
// that alias.
int32_t readGroups(sqlite3* db, const std::string& from, const std::string* arg,
                   std::vector<DevGroup>& out, DevContactError* error) {
    Statement s;
    std::string sql = "SELECT g.identifier, g.name, g.container FROM " + from + " ORDER BY g.seq";
    if (s.prepare(db, sql) != SQLITE_OK)
        return fail(error, kDevContactsErrStorage, std::string("groups: ") + sqlite3_errmsg(db));
    if (arg) s.bind(1, *arg);
    std::vector<DevGroup> result;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        DevGroup g;
        g.identifier = s.text(0);
        g.name = s.text(1);
        g.containerIdentifier = s.text(2);
        result.push_back(std::move(g));
    }
    if (rc != SQLITE_DONE)
        return fail(error, kDevContactsErrStorage, std::string("groups: ") + sqlite3_errmsg(db));
    out = std::move(result);
    return kDevContactsOk;
}

}  // namespace

// Fills the lists from which fetchContainers and fetchGroups copy while counts are held. The same
// two readers serve the stored path, so a caller sees the same order from either source.
int32_t DevContactStore::Impl::readStoredBooks(HeldCounts& counts, DevContactError* error) {
    if (int32_t rc = readContainers(db, "", nullptr, counts.containers, error)) return rc;
    return readGroups(db, "contact_groups g", nullptr, counts.groups, error);
}

int32_t DevContactStore::fetchUnreadableCards(std::vector<UnreadableCard>& cards,
                                              DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    cards.clear();
    Statement s;
    if (s.prepare(impl_->db,
                  "SELECT c.folder, f.file, f.reason FROM folder_files f JOIN folder_containers c "
                  "ON c.container = f.container WHERE f.hash = '' ORDER BY c.folder, f.file") !=
        SQLITE_OK)
        return impl_->storageError(error, "unreadable cards");
    // An address book that is a link goes where its folder's cards would.
    const std::vector<std::pair<std::string, std::string>> links = impl_->linkedBooks();
    auto link = links.begin();
    // Merges two lists by folder: the query gives its cards in folder order, and the links have to
    // come in that order too. With links B and Z and cards in A and C the result is A's cards, B,
    // C's cards, Z. The loop after the query adds the links that are left, here Z, and gives them
    // all when no card is listed.
    auto linksBefore = [&](const std::string& folder) {
        for (; link != links.end() && link->first <= folder; ++link)
            cards.push_back({impl_->root + "/" + link->first, link->second});
    };
    while (s.step() == SQLITE_ROW) {
        const std::string folder = s.text(0);
        linksBefore(folder);
        // A row that carries no reason gets a general text, so that the caller has something to
        // show for each card.
        std::string reason = s.text(2);
        cards.push_back({impl_->root + "/" + folder + "/" + s.text(1),
                         reason.empty() ? "cannot be read" : reason});
    }
    for (; link != links.end(); ++link) cards.push_back({impl_->root + "/" + link->first, link->second});
    return kDevContactsOk;
}

// Tries three sources in turn. The held copy is asked without the store's lock, so the caller need
// not wait while another thread finishes a large read. Then the lock is taken and the checks are
// made, which may themselves start such a read; the held copy is therefore asked again. The
// database comes last. fromHeld and fromStore must fill the same result in the same way, as the
// caller is not told which one answered.
template <typename FromHeld, typename FromStore>
int32_t DevContactStore::answerCounts(FromHeld&& fromHeld, FromStore&& fromStore,
                                      DevContactError* error) {
    if (impl_->answerHeld(fromHeld)) {
        ThreadCallWatch::note();
        return kDevContactsOk;
    }
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK_COUNTS(&impl_->failFetch);
    // The read this call just made may hold its counts while its store
    // thread still takes the cards in: the rows are not all there yet.
    if (impl_->answerHeld(fromHeld)) return kDevContactsOk;
    return fromStore();
}

int32_t DevContactStore::fetchContainers(std::vector<DevContainer>& containers,
                                         DevContactError* error) {
    return answerCounts(
        [&](const Impl::HeldCounts& held) { containers = held.containers; },
        [&] { return readContainers(impl_->db, "", nullptr, containers, error); }, error);
}

int32_t DevContactStore::fetchContainersOfGroup(const std::string& groupIdentifier,
                                                std::vector<DevContainer>& containers,
                                                DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    // An unknown group matches no container, so the answer is an empty list and success, not a
    // "not found" error. fetchContainersOfContact does the same for an unknown contact.
    return readContainers(
        impl_->db,
        "WHERE identifier IN (SELECT container FROM contact_groups WHERE identifier = ?)",
        &groupIdentifier, containers, error);
}

int32_t DevContactStore::fetchContainersOfContact(const std::string& contactIdentifier,
                                                  std::vector<DevContainer>& containers,
                                                  DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    return readContainers(
        impl_->db, "WHERE identifier IN (SELECT container FROM contacts WHERE identifier = ?)",
        &contactIdentifier, containers, error);
}

// Answered from memory without an access check or a sync. It is empty when the store could not be
// opened or has no container.
std::string DevContactStore::defaultContainerIdentifier() {
    Lock lock(*this);
    ThreadCallWatch::note();
    return impl_->defaultContainer;
}

int32_t DevContactStore::fetchGroups(std::vector<DevGroup>& groups, DevContactError* error) {
    return answerCounts(
        [&](const Impl::HeldCounts& held) { groups = held.groups; },
        [&] { return readGroups(impl_->db, "contact_groups g", nullptr, groups, error); }, error);
}

int32_t DevContactStore::fetchGroupsInContainer(const std::string& containerIdentifier,
                                                std::vector<DevGroup>& groups,
                                                DevContactError* error) {
    return answerCounts(
        [&](const Impl::HeldCounts& held) {
            // The held list covers the groups of the whole store, so the choice that the query
            // makes with WHERE is made here by hand. An unknown container gives an empty list in
            // both ways.
            std::vector<DevGroup> found;
            for (const DevGroup& g : held.groups)
                if (g.containerIdentifier == containerIdentifier) found.push_back(g);
            groups = std::move(found);
        },
        [&] {
            return readGroups(impl_->db, "contact_groups g WHERE g.container = ?",
                              &containerIdentifier, groups, error);
        },
        error);
}

int32_t DevContactStore::fetchGroupsWithIdentifiers(const std::vector<std::string>& identifiers,
                                                    std::vector<DevGroup>& groups,
                                                    DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    // The whole list travels as one bound JSON text, whatever its length. Groups come in row
    // order, not in the order of `identifiers`; unknown identifiers are left out without an error,
    // and one given twice yields its group once.
    std::string json = jsonArray(identifiers);
    return readGroups(impl_->db,
                      "contact_groups g WHERE g.identifier IN (SELECT value FROM json_each(?))",
                      &json, groups, error);
}

int32_t DevContactStore::fetchGroupsOfContact(const std::string& contactIdentifier,
                                              std::vector<DevGroup>& groups,
                                              DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    // The join cannot give a group twice, because memberships are keyed by the pair of group and
    // contact.
    return readGroups(impl_->db,
                      "contact_groups g JOIN memberships m ON m.group_id = g.identifier "
                      "WHERE m.contact_id = ?",
                      &contactIdentifier, groups, error);
}

// ---------------------------------------------------------------------------
// Contacts

namespace {

// FROM and WHERE of a contact read for a predicate; `arg` receives the bound text.
bool predicateSql(const DevContactPredicate& p, std::string& sql, std::string& arg) {
    // Gives false for a container or group predicate that does not name exactly one identifier;
    // prepareContactRead and countContacts report that as an invalid argument. `sql` begins with a
    // blank so that it can follow a column list directly, and it names contacts as c, which the
    // columns and the ORDER BY refer to. `arg` is left alone for All, which has no question mark
    // to fill.
    switch (p.kind) {
        case DevContactPredicate::Kind::All:
            sql = " FROM contacts c";
            return true;
        case DevContactPredicate::Kind::InContainer:
            if (p.identifiers.size() != 1) return false;
            sql = " FROM contacts c WHERE c.container = ?";
            arg = p.identifiers[0];
            return true;
        case DevContactPredicate::Kind::InGroup:
            if (p.identifiers.size() != 1) return false;
            sql =
                " FROM contacts c JOIN memberships m ON m.contact_id = c.identifier "
                "WHERE m.group_id = ?";
            arg = p.identifiers[0];
            return true;
        case DevContactPredicate::Kind::WithIdentifiers:
            // One bound text carries the list, so its length does not meet SQLite's limit on the
            // number of parameters. An empty list becomes [] and matches nothing; an identifier
            // given twice still finds its contact once.
            sql = " FROM contacts c WHERE c.identifier IN (SELECT value FROM json_each(?))";
            arg = jsonArray(p.identifiers);
            return true;
    }
    return false;
}

}  // namespace

namespace {

// The contact read of a request: its columns, predicate and order (`order`
// already resolved from UserDefault).
int32_t prepareContactRead(sqlite3* db, const DevFetchRequest& request, DevSortOrder order,
                           const std::string& columns, Statement& s, std::string& arg) {
    std::string where;
    if (!predicateSql(request.predicate, where, arg)) return kDevContactsErrInvalidArgument;
    std::string sql = columns + where;
    // seq closes each order, so contacts with equal sort keys come in the same sequence on each
    // read. The indexes contacts_sort_given and contacts_sort_family hold the same pair of
    // columns, which lets SQLite walk them instead of sorting.
    if (order == DevSortOrder::GivenName)
        sql += " ORDER BY c.sort_given, c.seq";
    else if (order == DevSortOrder::FamilyName)
        sql += " ORDER BY c.sort_family, c.seq";
    else
        sql += " ORDER BY c.seq";
    if (s.prepare(db, sql) != SQLITE_OK) return kDevContactsErrStorage;
    // The bound text stays in `arg` until the statement is done.
    if (request.predicate.kind != DevContactPredicate::Kind::All) s.bindNoCopy(1, arg);
    return kDevContactsOk;
}

}  // namespace

// Prepares the read of a request's contacts in `s` (the bound text kept in `arg`).
#define DEV_PREPARE_CONTACT_READ(request, s, arg)                                               \
    do {                                                                                        \
        DevSortOrder order = (request).sortOrder;                                               \
        if (order == DevSortOrder::UserDefault) order = impl_->sortOrder;                       \
        if (order == DevSortOrder::None && impl_->unsortedByName)                               \
            order = DevSortOrder::FamilyName;                                                   \
        int32_t prepared = prepareContactRead(impl_->db, (request), order,                      \
                                              Impl::selectColumns((request).keys), (s), (arg)); \
        if (prepared == kDevContactsErrInvalidArgument)                                         \
            return fail(error, prepared, "a predicate names one container or group");           \
        if (prepared != kDevContactsOk) return impl_->storageError(error, "contacts");          \
    } while (0)

// Decodes one row at a time and hands it to `block` while the statement is open and the store's
// lock is held, so a slow block keeps other threads out. The contact passed in is reused for the
// next row; a block has to copy what it wants to keep. A damaged record ends the read with an
// error after the contacts before it have already been handed out.
int32_t DevContactStore::enumerateContacts(
    const DevFetchRequest& request,
    const std::function<void(const DevContact& contact, bool& stop)>& block,
    DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    std::string arg;  // outlives the statement it is bound to
    Statement s;
    DEV_PREPARE_CONTACT_READ(request, s, arg);
    int rc;
    bool stop = false;
    DevContact contact;
    while (!stop && (rc = s.step()) == SQLITE_ROW) {
        // Emptied for each row, so that nothing of the contact before can stay in it.
        contact = DevContact();
        if (!impl_->readContact(s, request.keys, contact))
            return dev_damaged_record(error, contact.identifier);
        if (block) block(contact, stop);
    }
    // After a stop, rc still holds SQLITE_ROW from the last step. That is no failure, so `stop` is
    // tested first.
    if (!stop && rc != SQLITE_DONE) return impl_->storageError(error, "contacts");
    return kDevContactsOk;
}

int32_t DevContactStore::enumerateContactBatches(
    const DevFetchRequest& request, size_t batchSize,
    const std::function<void(std::vector<DevContact>& batch, bool& stop)>& block,
    DevContactError* error) {
    // The rows read decoded here, batch by batch, on the reading thread.
    std::vector<DevContact> batch;
    int32_t damaged = kDevContactsOk;
    const int32_t rc = enumerateContactRows(
        request, batchSize,
        [&](DevContactRows& rows, bool& stop) {
            batch.clear();  // the block may have taken the list itself
            batch.reserve(rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                batch.emplace_back();
                if (!rows.decode(i, batch.back())) {
                    // The contact that failed to decode may be half filled and is taken out, so
                    // the batch below holds complete contacts. rows.identifier still names the
                    // damaged one for the message.
                    batch.pop_back();
                    damaged = dev_damaged_record(error, rows.identifier(i));
                    // The contacts before the damaged one are still handed out.
                    if (block && !batch.empty()) block(batch, stop);
                    stop = true;
                    return;
                }
            }
            if (block) block(batch, stop);
        },
        error);
    // Setting `stop` makes the row read end with success, so the damage is remembered in a
    // variable of its own and takes precedence here.
    return damaged != kDevContactsOk ? damaged : rc;
}

// Copies the current row undecoded: the columns of kDevContactColumns, then details, photo and
// photo length. DevContactRows finds a column by counting, so each of the 20 has to be appended,
// an empty one too. The type and the photo length go in as 8 raw bytes, the form View::integer
// expects; the rest go in as stored, with NULL becoming empty.
void DevContactStore::appendContactRow(sqlite3_stmt* stmt, DevContactRows& rows) {
    for (int i = 0; i < kDevContactRowColumns; ++i) {
        if (i == kDevContactTypeColumn || i == kDevImageLengthColumn) {
            rows.appendColumn(int64_t{sqlite3_column_int64(stmt, i)});
        } else {
            // SQLite wants the pointer asked for before the size: the first call may convert the
            // value, and the size has to be that of the converted one.
            const void* bytes = sqlite3_column_blob(stmt, i);
            int size = sqlite3_column_bytes(stmt, i);
            rows.appendColumn(bytes && size > 0
                                  ? std::string_view(static_cast<const char*>(bytes), size_t(size))
                                  : std::string_view());
        }
    }
    rows.endRow(sqlite3_column_int64(stmt, kDevRowIdColumn));
}

// Appends, without reading the database, the row that appendContactRow would give for the same
// contact. Identifier, type, 15 texts, details, photo and photo length make the 20 columns
// DevContactRows counts on. The made columns hold the whole contact, so the rows are marked with
// all keys.
void DevContactStore::appendMadeRow(const std::string& identifier, const DevContactColumns& columns,
                                    int64_t rowId, DevContactRows& rows) {
    rows.keys_ = kDevKeysAll;
    // The columns in the order kDevContactColumns reads them, then the
    // details, the photo and its length.
    rows.appendColumn(identifier);
    rows.appendColumn(int64_t{columns.organization() ? 1 : 0});
    for (int i = 0; i < DevContactColumns::kTexts; ++i) rows.appendColumn(columns.part(i));
    rows.appendColumn(columns.part(DevContactColumns::kDetails));
    rows.appendColumn(columns.part(DevContactColumns::kImage));
    rows.appendColumn(static_cast<int64_t>(columns.part(DevContactColumns::kImage).size()));
    rows.endRow(rowId);
}

// Hands out, once, the rows a folder's read kept while it added its cards, which saves the caller
// from reading them again. False means that they cannot be used: none were kept, a fetch failure
// is set, the check failed, unsorted reads go by name, or the database has changed since. `rows`
// is then empty, the kept rows are gone all the same, and the caller has to read the store in the
// usual way.
bool DevContactStore::takeAddedRows(AddedRows& rows) {
    rows.clear();
    Lock lock(*this);
    ThreadCallWatch::note();
    AddedRows kept = std::move(impl_->addedRows);
    std::map<std::string, Impl::AddedOrder> orders = std::move(impl_->addedOrder);
    impl_->addedRows.clear();
    impl_->addedOrder.clear();
    // A failure set for the next read is left for that read.
    if (kept.empty() || impl_->failFetch) return false;
    // The checks a read of the contacts makes first (it may read the
    // folder's changes in, which the changes count then shows).
    auto check = [&]() -> int32_t {
        // The macro returns from the function around it and needs a variable named error. The
        // lambda provides both, so a refusal ends the lambda alone and its text is dropped.
        DevContactError* error = nullptr;
        DEV_CHECK(nullptr);
        return kDevContactsOk;
    };
    // sqlite3_total_changes64 counts the rows changed over this connection since it was opened. A
    // number other than the one noted with the rows means that something was written after them.
    // The comparison stands behind check() because the sync made there may itself write.
    if (check() != kDevContactsOk || impl_->unsortedByName ||
        sqlite3_total_changes64(impl_->db) != impl_->addedRowsChanges)
        return false;
    // Each group's members in the order readGroupMembers gives them: by the
    // order's sort key (compared as the store compares its blobs, byte by
    // byte), then by row id.
    const DevSortOrder order = impl_->sortOrder;
    for (auto& [container, book] : kept) {
        Impl::AddedOrder& o = orders[container];
        const std::vector<std::string>* keys = order == DevSortOrder::GivenName    ? &o.givenKeys
                                               : order == DevSortOrder::FamilyName ? &o.familyKeys
                                                                                   : nullptr;
        book.members.resize(o.groups.size());
        for (size_t g = 0; g < o.groups.size(); ++g) {
            // The list holds positions into o.rowIds and the key lists, not row ids. Sorting moves
            // the positions; the loop below turns them into row ids.
            std::vector<size_t>& list = o.members[g];
            std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
                if (keys) {
                    const int c = (*keys)[a].compare((*keys)[b]);
                    if (c != 0) return c < 0;
                }
                return o.rowIds[a] < o.rowIds[b];
            });
            GroupMembers& members = book.members[g];
            members.groupIdentifier = o.groups[g];
            members.contactRowIds.reserve(list.size());
            for (size_t p : list) members.contactRowIds.push_back(o.rowIds[p]);
        }
    }
    rows = std::move(kept);
    return true;
}

// Copies rows under the lock and leaves the decoding to the block or to other threads. A batch is
// handed out when it has batchSize rows or kRowBatchBytes bytes, whichever comes first, so
// contacts with large photos make shorter batches. The block runs with the lock held and the
// statement open, and it may swap the rows into an object of its own.
int32_t DevContactStore::enumerateContactRows(
    const DevFetchRequest& request, size_t batchSize,
    const std::function<void(DevContactRows& rows, bool& stop)>& block, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    std::string arg;  // outlives the statement it is bound to
    Statement s;
    DEV_PREPARE_CONTACT_READ(request, s, arg);
    if (batchSize == 0) batchSize = 1;
    DevContactRows rows;
    rows.keys_ = request.keys;
    bool stop = false;
    auto handOut = [&] {
        // An empty batch is not handed out, so a read without matches ends without calling the
        // block.
        if (block && !rows.empty()) block(rows, stop);
        rows.clear();  // the block may have swapped in rows of its own
        rows.keys_ = request.keys;
    };
    int rc;
    while (!stop && (rc = s.step()) == SQLITE_ROW) {
        appendContactRow(s.handle(), rows);
        // The size is tested after a row has been added, so a batch can exceed the byte limit by
        // its last row, and a single row above the limit still goes out as a batch of one.
        if (rows.size() >= batchSize || rows.byteSize() >= kRowBatchBytes) handOut();
    }
    if (!stop && rc != SQLITE_DONE) {
        // The message is taken before the block may use the connection again.
        int32_t code = impl_->storageError(error, "contacts");
        handOut();
        return code;
    }
    // The rest that did not fill a batch. After a stop the block is not called again.
    if (!stop) handOut();
    return kDevContactsOk;
}

int32_t DevContactStore::fetchContacts(const DevFetchRequest& request,
                                       std::vector<DevContact>& contacts, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    std::string arg;  // outlives the statement it is bound to
    Statement s;
    DEV_PREPARE_CONTACT_READ(request, s, arg);
    // The contacts are read in place into a list sized beforehand: growing a
    // list of large records would move every record several times.
    std::vector<DevContact> result;
    // An identifier finds at most one contact, so the length of the list is an upper bound for the
    // result.
    if (request.predicate.kind == DevContactPredicate::Kind::WithIdentifiers) {
        result.reserve(request.predicate.identifiers.size());
    } else {
        std::string where, countArg;
        Statement count;
        // The count serves to size the list and nothing else: when it fails, the read goes on and
        // the list grows as needed.
        if (predicateSql(request.predicate, where, countArg) &&
            count.prepare(impl_->db, "SELECT count(*)" + where) == SQLITE_OK) {
            if (request.predicate.kind != DevContactPredicate::Kind::All) count.bind(1, countArg);
            if (count.step() == SQLITE_ROW && count.integer(0) > 0)
                result.reserve(static_cast<size_t>(count.integer(0)));
        }
    }
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        result.emplace_back();
        if (!impl_->readContact(s, request.keys, result.back()))
            return dev_damaged_record(error, result.back().identifier);
    }
    if (rc != SQLITE_DONE) return impl_->storageError(error, "contacts");
    // Assigned as the last step, so a read that fails half way leaves the caller's list as it was.
    contacts = std::move(result);
    return kDevContactsOk;
}

int32_t DevContactStore::fetchGroupMembersInContainer(const std::string& containerIdentifier,
                                                      DevSortOrder sortOrder,
                                                      std::vector<GroupMembers>& groups,
                                                      DevContactError* error) {
    // Both public variants share one read. With `true` the identifier strings are filled in beside
    // the row ids; the other variant leaves contactIdentifiers empty and saves making a string for
    // each membership.
    return readGroupMembers(containerIdentifier, sortOrder, true, groups, error);
}

int32_t DevContactStore::fetchGroupMemberRowIdsInContainer(const std::string& containerIdentifier,
                                                           DevSortOrder sortOrder,
                                                           std::vector<GroupMembers>& groups,
                                                           DevContactError* error) {
    return readGroupMembers(containerIdentifier, sortOrder, false, groups, error);
}

// Gives the members of a container's groups in one pass instead of one sorted query per group.
// Three reads work together: the groups in row order, the place of each contact in the wanted
// order, and the memberships, which are dealt out to their groups and then sorted there by place.
// A group without members is still in the result, with empty lists.
int32_t DevContactStore::readGroupMembers(const std::string& containerIdentifier,
                                          DevSortOrder sortOrder, bool withIdentifiers,
                                          std::vector<GroupMembers>& groups,
                                          DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    if (sortOrder == DevSortOrder::UserDefault) sortOrder = impl_->sortOrder;
    // One read transaction keeps the three reads below consistent.
    bool ownTransaction = sqlite3_get_autocommit(impl_->db) != 0;
    if (ownTransaction && impl_->exec("BEGIN") != SQLITE_OK)
        return impl_->storageError(error, "members");
    // Ends the transaction on each way out, early returns included. It is declared before the
    // statement and so destroyed after it: the statement is gone when COMMIT runs.
    struct Finish {
        Impl& d;
        bool own;
        ~Finish() {
            if (own) d.exec("COMMIT");
        }
    } finish{*impl_, ownTransaction};
    std::vector<GroupMembers> result;
    std::unordered_map<std::string, size_t> position;
    Statement s;
    if (s.prepare(impl_->db,
                  "SELECT identifier FROM contact_groups WHERE container = ? ORDER BY seq") !=
        SQLITE_OK)
        return impl_->storageError(error, "groups");
    s.bindNoCopy(1, containerIdentifier);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        result.emplace_back();
        result.back().groupIdentifier = s.text(0);
        // Remembers where a group stands in `result`, so that a membership row can be dealt out by
        // its group identifier.
        position.emplace(result.back().groupIdentifier, result.size() - 1);
    }
    if (rc != SQLITE_DONE) return impl_->storageError(error, "groups");

    // The position of every contact in the order (the rows of a per-group
    // fetch come in this order), read from the sort index alone; kept by
    // store position in a plain table when the positions are dense enough.
    std::vector<size_t> rankBySeq;
    std::unordered_map<int64_t, size_t> rank;
    bool ranked = sortOrder == DevSortOrder::GivenName || sortOrder == DevSortOrder::FamilyName;
    if (ranked) {
        if (s.prepare(impl_->db, sortOrder == DevSortOrder::GivenName
                                     ? "SELECT seq FROM contacts ORDER BY sort_given, seq"
                                     : "SELECT seq FROM contacts ORDER BY sort_family, seq") !=
            SQLITE_OK)
            return impl_->storageError(error, "members");
        std::vector<int64_t> seqs;
        int64_t highest = 0;
        while ((rc = s.step()) == SQLITE_ROW) {
            seqs.push_back(s.integer(0));
            highest = std::max(highest, seqs.back());
        }
        if (rc != SQLITE_DONE) return impl_->storageError(error, "members");
        // Dense means that a table with one entry per possible seq stays within about four times
        // the number of contacts, plus 1024 for small stores. With 1000 contacts the limit is
        // 5024: a highest seq of 5000 takes the table, one of 6000 the hash map. Negative numbers
        // cannot index a table and lead to the map as well.
        bool dense = std::all_of(seqs.begin(), seqs.end(), [](int64_t q) { return q >= 0; }) &&
                     static_cast<uint64_t>(highest) <= 4 * seqs.size() + 1024;
        if (dense) {
            // Entries that no contact uses keep the number of contacts, one past the last place,
            // and so would sort behind the rest. The table has at least one entry even without
            // contacts, which is how orderOf tells it from the map.
            rankBySeq.assign(static_cast<size_t>(highest) + 1, seqs.size());
            for (size_t i = 0; i < seqs.size(); ++i) rankBySeq[static_cast<size_t>(seqs[i])] = i;
        } else {
            rank.reserve(seqs.size());
            for (size_t i = 0; i < seqs.size(); ++i) rank.emplace(seqs[i], i);
        }
    }
    // The position of a contact in the order; a contact the rank read did not
    // see (not possible inside the transaction) would come last.
    auto orderOf = [&](int64_t seq) -> size_t {
        // Without a name order the row number itself serves as the place, which matches the ORDER
        // BY c.seq of an unsorted contact read.
        if (!ranked) return static_cast<size_t>(seq);
        if (!rankBySeq.empty())
            return seq >= 0 && static_cast<size_t>(seq) < rankBySeq.size()
                       ? rankBySeq[static_cast<size_t>(seq)]
                       : rankBySeq.size();
        auto at = rank.find(seq);
        return at != rank.end() ? at->second : rank.size();
    };
    // Every membership of the container's groups whose contact exists, with
    // the contact's position in the store.
    if (s.prepare(impl_->db,
                  "SELECT m.group_id, m.contact_id, c.seq FROM contact_groups g JOIN memberships m "
                  "ON m.group_id = g.identifier JOIN contacts c ON c.identifier = m.contact_id "
                  "WHERE g.container = ?") != SQLITE_OK)
        return impl_->storageError(error, "members");
    s.bindNoCopy(1, containerIdentifier);
    struct Member {
        size_t order;
        int64_t rowId;
        std::string identifier;
    };
    // Has one list per entry of `result`, at the same index; the last loop relies on that.
    std::vector<std::vector<Member>> members(result.size());
    // The rows come group after group: the last group found is tried first.
    std::string groupId;
    size_t groupAt = result.size();
    while ((rc = s.step()) == SQLITE_ROW) {
        size_t size = 0;
        // The group identifier is compared as bytes in place, so a string is built when the group
        // changes and not for each row. The empty literal replaces a null pointer, which compare
        // and assign must not be given.
        const char* bytes = static_cast<const char*>(s.blob(0, size));
        if (!bytes) bytes = "";
        if (groupAt == result.size() || groupId.size() != size ||
            groupId.compare(0, size, bytes, size) != 0) {
            groupId.assign(bytes, size);
            auto found = position.find(groupId);
            groupAt = found == position.end() ? result.size() : found->second;
            // A group that is not in the list has its row skipped. groupAt stays at result.size(),
            // which makes the next row look its group up afresh instead of comparing with the
            // cleared identifier.
            if (groupAt == result.size()) {
                groupId.clear();
                continue;
            }
        }
        int64_t rowId = s.integer(2);
        members[groupAt].push_back(
            {orderOf(rowId), rowId, withIdentifiers ? s.text(1) : std::string()});
    }
    if (rc != SQLITE_DONE) return impl_->storageError(error, "members");
    for (size_t g = 0; g < result.size(); ++g) {
        std::vector<Member>& list = members[g];
        // Within a group the places differ, since a contact is in a group once and places are
        // ranks or row numbers. The order is therefore definite although std::sort does not keep
        // equal elements in sequence.
        std::sort(list.begin(), list.end(),
                  [](const Member& a, const Member& b) { return a.order < b.order; });
        std::vector<std::string>& ids = result[g].contactIdentifiers;
        std::vector<int64_t>& rowIds = result[g].contactRowIds;
        if (withIdentifiers) ids.reserve(list.size());
        rowIds.reserve(list.size());
        for (Member& member : list) {
            if (withIdentifiers) ids.push_back(std::move(member.identifier));
            rowIds.push_back(member.rowId);
        }
    }
    groups = std::move(result);
    return kDevContactsOk;
}

int32_t DevContactStore::countContacts(const DevContactPredicate& predicate, int64_t& count,
                                       DevContactError* error) {
    using Kind = DevContactPredicate::Kind;
    std::string where, arg;
    // Needs the lock and the checks behind it, which both paths below see to. The predicate is
    // tested here, so a malformed one is refused with the same message by either path.
    auto fromStore = [&]() -> int32_t {
        if (!predicateSql(predicate, where, arg))
            return fail(error, kDevContactsErrInvalidArgument,
                        "a predicate names one container or group");
        Statement s;
        if (s.prepare(impl_->db, "SELECT count(*)" + where) != SQLITE_OK)
            return impl_->storageError(error, "contacts");
        if (predicate.kind != DevContactPredicate::Kind::All) s.bind(1, arg);
        if (s.step() != SQLITE_ROW) return impl_->storageError(error, "contacts");
        count = s.integer(0);
        return kDevContactsOk;
    };
    // The held copy knows the total and the number per container; group and identifier predicates
    // need the rows. A container predicate without exactly one identifier goes the longer way too,
    // where fromStore refuses it, so that identifiers[0] below is known to exist.
    const bool ofBooks = predicate.kind == Kind::All ||
                         (predicate.kind == Kind::InContainer && predicate.identifiers.size() == 1);
    if (ofBooks)
        return answerCounts(
            [&](const Impl::HeldCounts& held) {
                if (predicate.kind == Kind::All) {
                    count = held.total;
                    return;
                }
                auto it = held.contacts.find(predicate.identifiers[0]);
                // A container without an entry counts as 0, the same answer the query gives for an
                // unknown container.
                count = it == held.contacts.end() ? 0 : it->second;
            },
            fromStore, error);
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    return fromStore();
}

// Returns 1 with the contact, 0 when no contact has the identifier and an error code otherwise, so
// 0 means "not found" here and not that a contact was read. `contact` is written in the first case
// alone.
int32_t DevContactStore::fetchContact(const std::string& identifier, DevFetchKeys keys,
                                      DevContact& contact, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    DEV_CHECK(&impl_->failFetch);
    Statement s;
    if (s.prepare(impl_->db, Impl::selectColumns(keys) +
                                 " FROM contacts c WHERE c.identifier = ?") != SQLITE_OK)
        return impl_->storageError(error, "contact");
    s.bind(1, identifier);
    int rc = s.step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return impl_->storageError(error, "contact");
    DevContact c;
    if (!impl_->readContact(s, keys, c)) return dev_damaged_record(error, identifier);
    // Looked up when the note was asked for and came out empty; a note with text does not need the
    // flag.
    if ((keys & kDevKeyNote) && c.note.empty()) c.noteKeptUnloaded = impl_->noteKeptInCard(identifier);
    contact = std::move(c);
    return 1;
}

// ---------------------------------------------------------------------------
// Saving

// One function per kind of save operation; each checks what it touches,
// writes its rows and records its change-history event through recordEvent.

int32_t DevContactStore::Impl::recordEvent(bool recordHistory, DevHistoryEventKind kind,
                                           const std::string& contact, const std::string& group,
                                           const std::string& container, DevContactError* error) {
    // The one place where recordHistory is looked at. With false, as seedForTesting passes it, an
    // operation writes its rows and leaves no event.
    return recordHistory ? record(kind, contact, group, container, error) : kDevContactsOk;
}

int32_t DevContactStore::Impl::applyAddContact(const DevSaveRequest::Operation& op,
                                               bool recordHistory, DevContactError* error) {
    int32_t rc;
    // An operation that names no container goes to the default one. The resolved identifier is
    // used for the row and for the event alike.
    std::string container =
        op.containerIdentifier.empty() ? defaultContainer : op.containerIdentifier;
    // A folder's read adds its cards (with their columns made) to the
    // container it has just bound.
    if (!madeColumns && !hasContainer(container))
        return fail(error, kDevContactsErrNotFound, "no container " + container);
    if ((rc = prepare(insertContact,
                      "INSERT INTO contacts(identifier, contact_type, name_prefix, "
                      "given_name, middle_name, family_name, previous_family_name, "
                      "name_suffix, nickname, organization_name, department_name, "
                      "job_title, phonetic_given_name, phonetic_middle_name, "
                      "phonetic_family_name, phonetic_organization_name, note, details, "
                      "sort_given, sort_family, container, image) "
                      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                      error)))
        return rc;
    insertContact.bind(1, op.identifier);
    bindContactColumns(insertContact, op.contact);
    // Container and photo are bound here and not in bindContactColumns, which the update shares:
    // an update leaves the container alone and writes the photo with a statement of its own.
    insertContact.bind(21, container);
    if (madeColumns)
        insertContact.bindBlobNoCopy(22, madeColumns->part(DevContactColumns::kImage));
    else
        insertContact.bindBlobNoCopy(22, op.contact.imageData);
    int step = insertContact.step();
    insertContact.reset();  // lets go of the bound photo
    // A repeated add runs into the UNIQUE identifier column. The result was kept in `step` because
    // the statement has been reset by now, so that the photo is released on failure as well.
    if (step == SQLITE_CONSTRAINT)
        return fail(error, kDevContactsErrInvalidArgument,
                    "contact " + op.identifier + " has been saved already");
    if (step != SQLITE_DONE) return storageError(error, "add contact");
    // Read before the event is recorded, because the insert into history would replace the
    // connection's last row id with its own.
    lastAddedRow = sqlite3_last_insert_rowid(db);
    return recordEvent(recordHistory, DevHistoryEventKind::AddContact, op.identifier, "", container,
                       error);
}

namespace {

// The properties of `keys` as a person reads them, for a message.
std::string propertyWords(DevFetchKeys keys) {
    // The words come in the order of this table, whatever was changed first: note and dates give
    // "note, dates". Keys without an entry, such as those of the photo, add nothing.
    static constexpr std::pair<DevFetchKeys, const char*> kWords[] = {
        {kDevKeyNames, "name"},
        {kDevKeyNote, "note"},
        {kDevKeyBirthdays, "birthday"},
        {kDevKeyPhoneNumbers, "phone numbers"},
        {kDevKeyEmailAddresses, "email addresses"},
        {kDevKeyPostalAddresses, "addresses"},
        {kDevKeyUrlAddresses, "web addresses"},
        {kDevKeyContactRelations, "related names"},
        {kDevKeySocialProfiles, "social profiles"},
        {kDevKeyInstantMessageAddresses, "instant messaging"},
        {kDevKeyDates, "dates"},
    };
    std::string words;
    for (const auto& [key, word] : kWords)
        if (keys & key) words += (words.empty() ? "" : ", ") + std::string(word);
    return words;
}

}  // namespace

// An edit that read the contact as `asRead` and changes the properties of
// its keys, checked against the contact as `stored` now: a property another
// writer changed meanwhile to a value other than the edit's refuses it.
int32_t DevContactStore::Impl::checkEditedMeanwhile(const DevSaveRequest::Operation& op,
                                                    const DevContact& stored,
                                                    DevContactError* error) {
    // An edit that came without its read cannot be compared and passes. executeSaveRequest
    // supplies the missing read through giveStoredAsRead before it repeats a save.
    if (!op.asRead) return kDevContactsOk;
    // A property has to be both read and edited to clash. The photo keys are masked out, because
    // `stored` was read without the photo.
    const DevFetchKeys checked =
        op.contact.keys & op.asRead->keys & (kDevKeyNames | kDevKeyNote | kDevDetailKeys);
    // A property clashes when the stored value differs from the one read and also from the one
    // being saved. Read 1, now stored 2: saving 3 is refused, while saving 2 passes, since both
    // writers agree. Still stored 1: saving 3 passes, as nobody else changed it.
    const DevFetchKeys clash = stored.keysDifferingFrom(*op.asRead, checked) &
                               stored.keysDifferingFrom(op.contact, checked);
    if (!clash) return kDevContactsOk;
    std::string name = DevContactFormatter::displayName(stored);
    if (name.empty()) name = op.identifier;
    return fail(error, kDevContactsErrChangedMeanwhile,
                "the contact " + name + " was changed by another program since it was read (its " +
                    propertyWords(clash) + "); nothing was saved");
}

// Reads the stored contact, checks it against the edit, lays the edit's properties over it and
// writes the row back as a whole. The full contact is needed because the details are one blob and
// the sort keys depend on several names: an edit that brings nothing but phone numbers must carry
// the stored names and addresses along. An event is recorded even when the new values equal the
// old ones.
int32_t DevContactStore::Impl::applyUpdateContact(const DevSaveRequest::Operation& op,
                                                  bool recordHistory, DevContactError* error) {
    int32_t rc;
    if ((rc = prepare(readForUpdate,
                      (selectColumns(kDevKeyNames | kDevKeyNote | kDevDetailKeys) +
                       ", c.container FROM contacts c WHERE c.identifier = ?")
                          .c_str(),
                      error)))
        return rc;
    readForUpdate.bind(1, op.identifier);
    int step = readForUpdate.step();
    if (step == SQLITE_DONE)
        return fail(error, kDevContactsErrNotFound, "no contact " + op.identifier);
    if (step != SQLITE_ROW) return storageError(error, "update contact");
    DevContact stored;
    if (!readContact(readForUpdate, kDevKeyNames | kDevKeyNote | kDevDetailKeys, stored)) {
        readForUpdate.reset();
        return dev_damaged_record(error, op.identifier);
    }
    std::string container = readForUpdate.text(kDevRowIdColumn + 1);  // after the row id
    // The values have been copied out, and the read is closed before the same row is written.
    readForUpdate.reset();
    if ((rc = checkEditedMeanwhile(op, stored, error))) return rc;
    stored.assignProperties(op.contact, op.contact.keys);
    if ((rc = prepare(updateContactRow,
                      "UPDATE contacts SET contact_type=?2, name_prefix=?3, given_name=?4, "
                      "middle_name=?5, family_name=?6, previous_family_name=?7, "
                      "name_suffix=?8, nickname=?9, organization_name=?10, "
                      "department_name=?11, job_title=?12, phonetic_given_name=?13, "
                      "phonetic_middle_name=?14, phonetic_family_name=?15, "
                      "phonetic_organization_name=?16, note=?17, details=?18, "
                      "sort_given=?19, sort_family=?20 WHERE identifier=?1",
                      error)))
        return rc;
    updateContactRow.bind(1, op.identifier);
    bindContactColumns(updateContactRow, stored);
    int updated = updateContactRow.step();
    updateContactRow.reset();
    if (updated != SQLITE_DONE) return storageError(error, "update contact");
    // The row update above does not name the photo, so an edit without the photo key leaves the
    // stored one in place. With the key set, an empty photo replaces the stored one.
    if (op.contact.keys & kDevKeyImageData) {
        if ((rc = prepare(updateImage, "UPDATE contacts SET image=? WHERE identifier=?", error)))
            return rc;
        updateImage.bindBlobNoCopy(1, op.contact.imageData);
        updateImage.bind(2, op.identifier);
        int stepped = updateImage.step();
        updateImage.reset();
        if (stepped != SQLITE_DONE) return storageError(error, "update contact");
    }
    return recordEvent(recordHistory, DevHistoryEventKind::UpdateContact, op.identifier, "",
                       container, error);
}

int32_t DevContactStore::Impl::applyDeleteContact(const DevSaveRequest::Operation& op,
                                                  bool recordHistory, DevContactError* error) {
    int32_t rc;
    // Asked before the delete, because the event names the container and the row is gone
    // afterwards. An empty answer is how a missing contact shows.
    std::string container = containerOfContact(op.identifier);
    if (container.empty())
        return fail(error, kDevContactsErrNotFound, "no contact " + op.identifier);
    if ((rc = prepare(deleteContactRow, "DELETE FROM contacts WHERE identifier = ?", error)) ||
        (rc = prepare(deleteContactMemberships, "DELETE FROM memberships WHERE contact_id = ?",
                      error)))
        return rc;
    deleteContactRow.bind(1, op.identifier);
    // The tables declare no foreign keys, so the memberships are removed by hand. They get no
    // events of their own: whoever follows the history has to take DeleteContact as the end of the
    // contact's memberships.
    deleteContactMemberships.bind(1, op.identifier);
    if (deleteContactRow.step() != SQLITE_DONE || deleteContactMemberships.step() != SQLITE_DONE)
        return storageError(error, "delete contact");
    return recordEvent(recordHistory, DevHistoryEventKind::DeleteContact, op.identifier, "",
                       container, error);
}

int32_t DevContactStore::Impl::applyAddGroup(const DevSaveRequest::Operation& op,
                                             bool recordHistory, DevContactError* error) {
    int32_t rc;
    std::string container =
        op.containerIdentifier.empty() ? defaultContainer : op.containerIdentifier;
    if (!hasContainer(container))
        return fail(error, kDevContactsErrNotFound, "no container " + container);
    // Asked beforehand to give a repeated identifier a clear message; the UNIQUE column would
    // refuse it as well, but that would come out as a storage error.
    if (!containerOfGroup(op.identifier).empty())
        return fail(error, kDevContactsErrInvalidArgument,
                    "group " + op.identifier + " has been saved already");
    if ((rc = prepare(insertGroup,
                      "INSERT INTO contact_groups(identifier, name, container) "
                      "VALUES(?,?,?)",
                      error)))
        return rc;
    insertGroup.bind(1, op.identifier);
    insertGroup.bind(2, op.group.name);
    insertGroup.bind(3, container);
    if (insertGroup.step() != SQLITE_DONE) return storageError(error, "add group");
    return recordEvent(recordHistory, DevHistoryEventKind::AddGroup, "", op.identifier, container,
                       error);
}

int32_t DevContactStore::Impl::applyUpdateGroup(const DevSaveRequest::Operation& op,
                                                bool recordHistory, DevContactError* error) {
    int32_t rc;
    std::string container = containerOfGroup(op.identifier);
    if (container.empty()) return fail(error, kDevContactsErrNotFound, "no group " + op.identifier);
    // The name is the one thing an update changes. op.containerIdentifier is not looked at, so a
    // group stays in its container.
    if ((rc = prepare(renameGroup, "UPDATE contact_groups SET name=? WHERE identifier=?", error)))
        return rc;
    renameGroup.bind(1, op.group.name);
    renameGroup.bind(2, op.identifier);
    if (renameGroup.step() != SQLITE_DONE) return storageError(error, "update group");
    return recordEvent(recordHistory, DevHistoryEventKind::UpdateGroup, "", op.identifier,
                       container, error);
}

int32_t DevContactStore::Impl::applyDeleteGroup(const DevSaveRequest::Operation& op,
                                                bool recordHistory, DevContactError* error) {
    int32_t rc;
    std::string container = containerOfGroup(op.identifier);
    if (container.empty()) return fail(error, kDevContactsErrNotFound, "no group " + op.identifier);
    if ((rc = prepare(deleteGroupRow, "DELETE FROM contact_groups WHERE identifier = ?", error)) ||
        (rc = prepare(deleteGroupMemberships, "DELETE FROM memberships WHERE group_id = ?", error)))
        return rc;
    deleteGroupRow.bind(1, op.identifier);
    // The contacts of the group stay; just their links to it go. As with a deleted contact, the
    // single DeleteGroup event stands for the removed memberships.
    deleteGroupMemberships.bind(1, op.identifier);
    if (deleteGroupRow.step() != SQLITE_DONE || deleteGroupMemberships.step() != SQLITE_DONE)
        return storageError(error, "delete group");
    return recordEvent(recordHistory, DevHistoryEventKind::DeleteGroup, "", op.identifier,
                       container, error);
}

int32_t DevContactStore::Impl::applyMembership(const DevSaveRequest::Operation& op,
                                               bool recordHistory, DevContactError* error) {
    bool add = op.kind == DevSaveRequest::Kind::AddMember;
    std::string contactContainerId = containerOfContact(op.identifier);
    if (contactContainerId.empty())
        return fail(error, kDevContactsErrNotFound, "no contact " + op.identifier);
    std::string groupContainerId = containerOfGroup(op.groupIdentifier);
    if (groupContainerId.empty())
        return fail(error, kDevContactsErrNotFound, "no group " + op.groupIdentifier);
    // A membership joins a contact and a group of one container. The test is made for additions; a
    // removal needs no more than that both exist.
    if (add && contactContainerId != groupContainerId)
        return fail(error, kDevContactsErrInvalidArgument,
                    "contact " + op.identifier + " and group " + op.groupIdentifier +
                        " belong to different containers");
    return writeMembership(add, op.identifier, op.groupIdentifier, groupContainerId,
                           recordHistory, error);
}

int32_t DevContactStore::Impl::writeMembership(bool add, const std::string& contact,
                                               const std::string& group,
                                               const std::string& container, bool recordHistory,
                                               DevContactError* error) {
    int32_t rc;
    // The two statements take the same parameters in the same order, group first, so the binding
    // below serves both. INSERT OR IGNORE lets an existing membership pass without an error.
    Statement& s = add ? insertMember : deleteMember;
    if ((rc = prepare(s,
                      add ? "INSERT OR IGNORE INTO memberships(group_id, contact_id) "
                            "VALUES(?,?)"
                          : "DELETE FROM memberships WHERE group_id = ? AND contact_id = ?",
                      error)))
        return rc;
    s.bind(1, group);
    s.bind(2, contact);
    if (s.step() != SQLITE_DONE) return storageError(error, "membership");
    // Adding a member twice or removing one who is not in the group succeeds but leaves no event.
    // The count belongs to the statement just stepped, so it has to be asked before another write
    // runs.
    if (sqlite3_changes(db) == 0) return kDevContactsOk;  // nothing changed
    return recordEvent(
        recordHistory,
        add ? DevHistoryEventKind::AddMemberToGroup : DevHistoryEventKind::RemoveMemberFromGroup,
        contact, group, container, error);
}

int32_t DevContactStore::Impl::applyOperation(const DevSaveRequest::Operation& op,
                                              bool recordHistory, DevContactError* error) {
    using Kind = DevSaveRequest::Kind;
    if (op.identifier.empty())
        return fail(error, kDevContactsErrInvalidArgument,
                    "a save operation without an identifier");
    switch (op.kind) {
        case Kind::AddContact:
            return applyAddContact(op, recordHistory, error);
        case Kind::UpdateContact:
            return applyUpdateContact(op, recordHistory, error);
        case Kind::DeleteContact:
            return applyDeleteContact(op, recordHistory, error);
        case Kind::AddGroup:
            return applyAddGroup(op, recordHistory, error);
        case Kind::UpdateGroup:
            return applyUpdateGroup(op, recordHistory, error);
        case Kind::DeleteGroup:
            return applyDeleteGroup(op, recordHistory, error);
        case Kind::AddMember:
        case Kind::RemoveMember:
            return applyMembership(op, recordHistory, error);
    }
    // Reached by a kind that none of the cases covers. A new kind needs a case above, or each
    // request that contains it fails here and is rolled back.
    return fail(error, kDevContactsErrInvalidArgument, "unknown save operation");
}

// Applies the operations in their given order within one transaction, so a later one may refer to
// a contact or group that an earlier one added. The first failure ends the loop and undoes the
// whole request; `error` keeps the text of that failure.
int32_t DevContactStore::Impl::applyRequest(const DevSaveRequest& request, bool recordHistory,
                                            DevContactError* error) {
    // Done before BEGIN, because the index build opens a transaction of its own.
    if (int32_t rc = makePendingIndexes(error)) return rc;
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return storageError(error, "save");
    int32_t rc = kDevContactsOk;
    for (const DevSaveRequest::Operation& op : request.operations()) {
        rc = applyOperation(op, recordHistory, error);
        if (rc != kDevContactsOk) break;
    }
    // Pruning belongs to the transaction: when COMMIT fails, the pruned events come back together
    // with the undone save.
    if (rc == kDevContactsOk && recordHistory) rc = pruneHistory(error);
    if (rc == kDevContactsOk && exec("COMMIT") != SQLITE_OK) rc = storageError(error, "save");
    if (rc != kDevContactsOk) {
        // An operation that failed may have returned with its statement in the middle of a step.
        // The kept statements are reset first, so that none is active when the rollback runs.
        resetStatements();
        exec("ROLLBACK");
        // The pruning (if any) was undone with the rest.
        historyFloor = std::atoll(meta("history_floor").c_str());
    }
    return rc;
}

// With a folder the request goes through its card files, without one straight to the tables. A
// failed check returns from inside the block, so nothing is posted then. An empty request can
// succeed, but as it changes nothing no notification follows.
int32_t DevContactStore::executeSaveRequest(const DevSaveRequest& request, DevContactError* error) {
    int32_t rc;
    {
        Lock lock(*this);
        ThreadCallWatch::note(true);
        DEV_CHECK(&impl_->failSave);
        rc = impl_->root.empty() ? impl_->applyRequest(request, true, error)
                                 : impl_->saveThroughFolder(request, error);
        // A card rewritten outside since it was read: its new values are
        // taken in, then the request is applied over them (once; a card
        // rewritten again in that instant fails the save).
        // An edit given without its read is checked against the contact as
        // the store held it before the rewrite was taken in.
        if (impl_->cardChangedMeanwhile) {
            // Cleared here and once more after the repeated save: the flag speaks of one attempt
            // and must not set off a second round for the next request.
            impl_->cardChangedMeanwhile = false;
            DevSaveRequest checked = request;
            impl_->giveStoredAsRead(checked);
            // The sync is forced, so that the rewritten card is taken in now, and it may not leave
            // its end pending, because the repeated save needs the finished rows.
            rc = impl_->syncForRead(true, error, false);
            if (rc == kDevContactsOk) rc = impl_->saveThroughFolder(checked, error);
            impl_->cardChangedMeanwhile = false;
        }
        // A failure set for the time after a save becomes that of the next fetch once a save has
        // succeeded. exchange empties its slot, so it strikes once; after a failed save it stays
        // and waits for the next one.
        if (rc == kDevContactsOk && impl_->failFetchAfterSave)
            impl_->failFetch = std::exchange(impl_->failFetchAfterSave, std::nullopt);
    }
    if (rc == kDevContactsOk && !request.empty()) postDidChange();
    return rc;
}

// Gives each update that came without its read the contact as the store holds it at this moment.
// It has to run before the sync takes the rewritten card in; afterwards the outside change would
// look like the value the edit started from and would be overwritten without a clash. An update
// whose contact cannot be read stays as it is and goes unchecked.
void DevContactStore::Impl::giveStoredAsRead(DevSaveRequest& request) {
    Statement s;
    if (s.prepare(db, selectColumns(kDevKeyNames | kDevKeyNote | kDevDetailKeys) +
                          " FROM contacts c WHERE c.identifier = ?") != SQLITE_OK)
        return;
    for (size_t i = 0; i < request.operations().size(); ++i) {
        const DevSaveRequest::Operation& op = request.operations()[i];
        if (op.kind != DevSaveRequest::Kind::UpdateContact || op.asRead) continue;
        s.reset();
        s.bind(1, op.identifier);
        DevContact stored;
        if (s.step() == SQLITE_ROW &&
            readContact(s, kDevKeyNames | kDevKeyNote | kDevDetailKeys, stored)) {
            stored.keys = kDevKeyNames | kDevKeyNote | kDevDetailKeys;
            request.setAsRead(i, std::move(stored));
        }
    }
}

// Writes straight to the tables: the access check, the folder, the history and the notification
// are left out. The rows still go through the same operations as a save, so a bad request fails
// and is rolled back as a whole.
int32_t DevContactStore::seedForTesting(const DevSaveRequest& request, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note(true);
    if (!impl_->db) return fail(error, kDevContactsErrStorage, "device store unavailable");
    return impl_->applyRequest(request, false, error);
}

// ---------------------------------------------------------------------------
// Change history

std::string DevContactStore::currentHistoryToken() {
    Lock lock(*this);
    ThreadCallWatch::note();
    // The empty token is also what fetchChangeHistory takes as a start from nothing, so a caller
    // that keeps it gets the full state once access is granted.
    if (!impl_->db || impl_->status != DevAuthorizationStatus::Authorized) return {};
    return impl_->token(impl_->lastHistorySeq());
}

// Without a token the present state is described as if built from nothing; with one, the events
// after it are given. In both cases the new token stands for the last event seen inside the
// transaction, so the next call continues right behind this answer. `events` and `currentToken`
// are written on success alone, and an expired token is answered by the caller starting over with
// an empty one.
int32_t DevContactStore::fetchChangeHistory(const std::string& startingToken,
                                            std::vector<DevHistoryEvent>& events,
                                            std::string& currentToken, DevContactError* error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    // Each history read compares the folder with its last snapshot.
    DEV_CHECK_SYNC(&impl_->failHistory, true, false);
    Impl& d = *impl_;
    std::vector<DevHistoryEvent> result;
    // A read transaction keeps the events and the token consistent.
    if (d.exec("BEGIN") != SQLITE_OK) return d.storageError(error, "history");
    struct Finish {
        Impl& d;
        ~Finish() { d.exec("COMMIT"); }
    } finish{d};
    int64_t last = d.lastHistorySeq();
    if (startingToken.empty()) {
        // Tells the reader to discard what it knows, since the events that follow describe the
        // whole state and not a difference.
        result.push_back({DevHistoryEventKind::DropEverything, "", "", ""});
        Statement s;
        // Groups and contacts come before memberships, so a reader that applies the events in
        // order already has both ends of a membership. Each query gives contact, group and
        // container in this sequence, with '' for what it lacks, and kinds[q] belongs to
        // queries[q].
        const char* queries[] = {
            "SELECT '', identifier, container FROM contact_groups ORDER BY seq",
            "SELECT identifier, '', container FROM contacts ORDER BY seq",
            ("SELECT m.contact_id, m.group_id, g.container FROM memberships m "
             "JOIN contact_groups g ON g.identifier = m.group_id ORDER BY g.seq, m.contact_id")};
        const DevHistoryEventKind kinds[] = {DevHistoryEventKind::AddGroup,
                                             DevHistoryEventKind::AddContact,
                                             DevHistoryEventKind::AddMemberToGroup};
        for (int q = 0; q < 3; ++q) {
            if (s.prepare(d.db, queries[q]) != SQLITE_OK) return d.storageError(error, "history");
            int rc;
            while ((rc = s.step()) == SQLITE_ROW)
                result.push_back({kinds[q], s.text(0), s.text(1), s.text(2)});
            if (rc != SQLITE_DONE) return d.storageError(error, "history");
        }
    } else {
        int64_t from = d.parseToken(startingToken);
        // A negative number or one beyond the newest event cannot have come from this history, so
        // it is refused instead of being answered with an empty list.
        if (from < 0 || from > last)
            return fail(error, kDevContactsErrHistoryTokenExpired,
                        "the change-history token is not known to this store");
        // The floor is the number up to which events may be gone, and a token equal to it still
        // works. With a floor of 40, token 40 gets the events from 41 on; token 39 would need
        // event 40 and has expired.
        if (from < d.historyFloor)
            return fail(error, kDevContactsErrHistoryTokenExpired,
                        "the change-history token has expired");
        Statement s;
        if (s.prepare(d.db,
                      "SELECT kind, contact, grp, container FROM history WHERE seq > ? "
                      "ORDER BY seq") != SQLITE_OK)
            return d.storageError(error, "history");
        s.bind(1, from);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            int64_t kind = s.integer(0);
            // The test relies on RemoveMemberFromGroup having the highest number of the enum. A
            // kind added behind it would be skipped here until the bound is moved.
            if (kind < 0 || kind > static_cast<int64_t>(DevHistoryEventKind::RemoveMemberFromGroup))
                continue;
            result.push_back(
                {static_cast<DevHistoryEventKind>(kind), s.text(1), s.text(2), s.text(3)});
        }
        if (rc != SQLITE_DONE) return d.storageError(error, "history");
    }
    events = std::move(result);
    currentToken = d.token(last);
    return kDevContactsOk;
}

// ---------------------------------------------------------------------------
// Test hooks

void DevContactStore::setAuthorizationStatusForTesting(DevAuthorizationStatus status) {
    setAuthorizationStatus(status);
}

// Decides what requestAccess answers when no prompt applies and the status is still undecided. A
// status that has been decided is not changed by it.
void DevContactStore::setAccessRequestAnswerForTesting(bool granted) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->accessAnswer = granted;
}

int32_t DevContactStore::addContainerForTesting(const DevContainer& container,
                                                std::string* identifier) {
    Lock lock(*this);
    ThreadCallWatch::note();
    if (!impl_->db) return kDevContactsErrStorage;
    std::string id =
        container.identifier.empty() ? DevSaveRequest::newIdentifier() : container.identifier;
    Statement s;
    if (s.prepare(impl_->db, "INSERT INTO containers(identifier, name, type) VALUES(?,?,?)") !=
        SQLITE_OK)
        return kDevContactsErrStorage;
    s.bind(1, id);
    s.bind(2, container.name);
    s.bind(3, static_cast<int64_t>(container.type));
    if (s.step() != SQLITE_DONE) return kDevContactsErrInvalidArgument;  // identifier taken
    // A store without a default container takes this one. The value in memory follows the
    // successful write, as elsewhere.
    if (impl_->defaultContainer.empty() && impl_->setMeta("default_container", id))
        impl_->defaultContainer = id;
    if (identifier) *identifier = id;
    return kDevContactsOk;
}

int32_t DevContactStore::removeContainerForTesting(const std::string& containerIdentifier) {
    Lock lock(*this);
    ThreadCallWatch::note();
    Impl& d = *impl_;
    if (!d.db) return kDevContactsErrStorage;
    if (!d.hasContainer(containerIdentifier)) return kDevContactsErrNotFound;
    // Deleting every group and contact through one request records their events.
    DevSaveRequest request;
    std::vector<DevGroup> groups;
    if (readGroups(d.db, "contact_groups g WHERE g.container = ?", &containerIdentifier, groups,
                   nullptr) != kDevContactsOk)
        return kDevContactsErrStorage;
    for (const DevGroup& g : groups) request.deleteGroup(g.identifier);
    Statement s;
    if (s.prepare(d.db, "SELECT identifier FROM contacts WHERE container = ? ORDER BY seq") !=
        SQLITE_OK)
        return kDevContactsErrStorage;
    s.bind(1, containerIdentifier);
    while (s.step() == SQLITE_ROW) request.deleteContact(s.text(0));
    // Runs with the history on and as one transaction, so the container is either emptied
    // completely or left as it was. The container's own row is deleted afterwards, in a separate
    // step.
    int32_t rc = d.applyRequest(request, true, nullptr);
    if (rc != kDevContactsOk) return rc;
    Statement del;
    if (del.prepare(d.db, "DELETE FROM containers WHERE identifier = ?") != SQLITE_OK)
        return kDevContactsErrStorage;
    del.bind(1, containerIdentifier);
    if (del.step() != SQLITE_DONE) return kDevContactsErrStorage;
    // The first container left, in row order, becomes the default. With none left the default is
    // empty until addContainerForTesting sets a new one.
    if (d.defaultContainer == containerIdentifier) {
        std::vector<DevContainer> rest;
        readContainers(d.db, "", nullptr, rest, nullptr);
        d.defaultContainer = rest.empty() ? std::string() : rest.front().identifier;
        d.setMeta("default_container", d.defaultContainer);
    }
    postDidChange();
    return kDevContactsOk;
}

// Waits until a fetch passes the open and access checks; checkAccess then reports and clears it.
// Setting another error before that replaces this one.
void DevContactStore::failNextFetchForTesting(const DevContactError& error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->failFetch = error;
}

void DevContactStore::failNextSaveForTesting(const DevContactError& error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->failSave = error;
}

// Has a slot of its own, so that fetches before the save are not affected. executeSaveRequest
// moves it to failFetch after a save that succeeded.
void DevContactStore::failFetchAfterNextSaveForTesting(const DevContactError& error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->failFetchAfterSave = error;
}

// History reads have a slot apart from other fetches, so the two kinds of failure can be set
// independently.
void DevContactStore::failNextHistoryRequestForTesting(const DevContactError& error) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->failHistory = error;
}

void DevContactStore::setHistoryLimitForTesting(int64_t limit) {
    Lock lock(*this);
    ThreadCallWatch::note();
    impl_->historyLimit = limit;
}

// Makes the store forget its past events, so that older tokens expire. The floor moves up to the
// last number given out, and AUTOINCREMENT goes on counting from there, so new events lie above
// it. The values in memory change after COMMIT has succeeded; on failure the file and the memory
// both keep the old history.
void DevContactStore::resetHistoryForTesting() {
    Lock lock(*this);
    ThreadCallWatch::note();
    Impl& d = *impl_;
    if (!d.db) return;
    std::string epoch = DevSaveRequest::newIdentifier();
    epoch.erase(std::remove(epoch.begin(), epoch.end(), '-'), epoch.end());
    if (d.exec("BEGIN IMMEDIATE") != SQLITE_OK) return;
    int64_t last = d.lastHistorySeq();
    if (d.exec("DELETE FROM history") == SQLITE_OK && d.setMeta("epoch", epoch) &&
        d.setMeta("history_floor", std::to_string(last)) && d.exec("COMMIT") == SQLITE_OK) {
        d.epoch = epoch;
        d.historyFloor = last;
    } else {
        d.exec("ROLLBACK");
    }
}
