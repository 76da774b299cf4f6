// The device store over an address-books folder, its card writes: the cards
// of a save request written to their files, all or none. A write runs in
// named steps, inside the save's transaction under the store's lock:
//   1. plan      (CardWriter::plan: each contact's file and new bytes, read
//                 against the card as the store last took it in)
//   2. write     (CardWriter::writeTemps: every card to a temporary file in
//                 its own folder; a failure removes them all)
//   3. put in place (CardWriter::putInPlace: renamed over the cards, the
//                 removed cards' files gone, the snapshots recorded)
//   4. sync      (the folders' entries written through to the disk)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactFolderFiles.h"
#include "platform/contacts/DevContactStoreImpl.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

using namespace devfolder;

namespace {

struct PlannedCard {
    std::string container, folderPath, file, contact;
    std::string bytes;
    std::string temp;  // its name in the folder
    int dirFd = -1;    // the folder (BookFolders), -1 when it is not one of the root's own
    bool remove = false;
    // The file keeps the other cards it holds, without the contact's: its
    // row goes, and the next read takes the card now first as a new one.
    bool forget = false;
};

void removeTemps(std::vector<PlannedCard>& plan) {
    for (PlannedCard& p : plan)
        if (!p.temp.empty()) {
            ::unlinkat(p.dirFd, p.temp.c_str(), 0);
            p.temp.clear();
        }
}

// A card's UID as one safe path component: letters, digits and "-_.@+="
// stay, every other byte becomes "_"; never empty, never "." or "..", never
// hidden, at most 120 bytes.
std::string fileStemFor(const std::string& uid) {
    std::string stem;
    for (unsigned char ch : uid) {
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.' || ch == '@' ||
                    ch == '+' || ch == '=';
        stem += keep ? static_cast<char>(ch) : '_';
        if (stem.size() >= 120) break;
    }
    while (!stem.empty() && stem[0] == '.') stem[0] = '_';
    if (stem.empty()) stem = "card";
    return stem;
}

// The address-book folders a save works in, each opened once (never through
// a symbolic link) and held until the save ends: every card file is read,
// made, renamed and removed relative to its folder's descriptor, so a folder
// swapped for a link after it was opened sends nothing elsewhere.
class BookFolders {
  public:
    // The folder's descriptor; -1 when it is no longer a folder of its own.
    int of(const std::string& folderPath) {
        auto it = folders_.find(folderPath);
        if (it == folders_.end())
            it = folders_.emplace(folderPath, std::make_unique<FolderFd>(folderPath)).first;
        return it->second->fd;
    }
    // Writes the folders' entries through to the disk.
    void sync() {
        for (auto& [path, folder] : folders_)
            if (folder->fd >= 0) ::fsync(folder->fd);
    }

  private:
    std::map<std::string, std::unique_ptr<FolderFd>> folders_;
};

// Makes a new hidden file ".card-XXXXXXXXXX.tmp" in the folder `dirFd`, as
// mkstemp does in a path, and gives its name in `temp`; -1 (errno set) when
// it cannot be made. The name is short whatever the card's (a card's name may
// take every byte a file name has). It has the rights of the card `name` it
// is to replace (a private card stays private), or for a new card those the
// umask leaves.
int makeTempAt(int dirFd, const std::string& name, std::string& temp) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = ".card-";
        for (int i = 0; i < 10; ++i) temp += kChars[random() % (sizeof kChars - 1)];
        temp += ".tmp";
        int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
        if (fd < 0 && errno == EEXIST) continue;
        struct stat kept;
        if (fd >= 0 && ::fstatat(dirFd, name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(kept.st_mode) && ::fchmod(fd, kept.st_mode & 07777) != 0) {
            int err = errno;
            ::close(fd);
            ::unlinkat(dirFd, temp.c_str(), 0);
            errno = err;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// What a rewritten card is made from: the card as its file holds it now
// (another program's values kept), its UID, and what the file holds around
// it (other cards among them), kept as it is.
struct CardBase {
    DevContactCard card;
    std::string uid;
    std::string old;  // the file's bytes; empty for a new file
    std::string before, after;
};

// Writes the cards of a save's contacts (see the steps above). Made, used
// and dropped within one writeCards call, on the store's thread under its
// lock; the folders it opened are closed with it.
}  // namespace

class DevContactStore::Impl::CardWriter {
  public:
    CardWriter(Impl& d, DevContactError* error)
        : d_(d),
          error_(error),
          fileOf_(d.cardWrites.fileOf),
          folderOf_(d.cardWrites.folderOf),
          read_(d.cardWrites.read),
          groups_(d.cardWrites.groups) {}
    // Prepares the statements the plan reads with.
    int32_t prepare();
    // Step 1 for the contact `id`: its card planned, or nothing when its
    // card would not change. Fails (nothing written yet) when the card
    // cannot be made or was changed by another program meanwhile.
    int32_t plan(const std::string& id);
    // Step 2. On failure no temporary file is left.
    int32_t writeTemps();
    // Step 3.
    int32_t putInPlace();
    // Step 4.
    void syncFolders() { books_.sync(); }

  private:
    std::string folderPathOf(const std::string& container);
    int32_t planRemoval(PlannedCard& p, const std::string& readHash);
    int32_t planRewrite(PlannedCard& p, const std::string& container, const std::string& readHash);
    int32_t readStoredContact(const std::string& id, DevContact& contact,
                              std::vector<std::string>& categories);
    int32_t readCardBase(const PlannedCard& p, const std::string& readHash, DevContact& contact,
                         CardBase& base);
    void chooseFileName(PlannedCard& p);
    int32_t changedMeanwhile(const std::string& path);
    int32_t severalNames(const std::string& path);
    int32_t removeCardFile(const PlannedCard& p, Statement& drop);
    static void dropSnapshot(const PlannedCard& p, Statement& drop);
    bool recordWritten(const PlannedCard& p, Statement& upsert);

    Impl& d_;
    DevContactError* const error_;
    Statement &fileOf_, &folderOf_, &read_, &groups_;  // the store's
    BookFolders books_;
    std::vector<PlannedCard> plan_;
    std::set<std::string> takenNames_;
};

int32_t DevContactStore::Impl::CardWriter::prepare() {
    if (d_.prepare(fileOf_, "SELECT container, file, hash FROM folder_files WHERE contact = ?",
                   nullptr) ||
        d_.prepare(folderOf_, "SELECT folder FROM folder_containers WHERE container = ?",
                   nullptr) ||
        (!read_.prepared() &&
         read_.prepare(d_.db, d_.selectColumns(kDevKeysAll) +
                                  " FROM contacts c WHERE c.identifier = ?") != SQLITE_OK) ||
        d_.prepare(groups_,
                   "SELECT g.name FROM memberships m JOIN contact_groups g ON "
                   "g.identifier = m.group_id WHERE m.contact_id = ? ORDER BY g.seq",
                   nullptr))
        return d_.storageError(error_, "save");
    return kDevContactsOk;
}

std::string DevContactStore::Impl::CardWriter::folderPathOf(const std::string& container) {
    folderOf_.reset();
    folderOf_.bind(1, container);
    std::string f = folderOf_.step() == SQLITE_ROW ? folderOf_.text(0) : std::string();
    folderOf_.reset();
    return f.empty() ? std::string() : d_.root + "/" + f;
}

// A card another program rewrote since the store read it: its values are
// not in the store yet, and writing the store's would undo them. The folder
// is read first.
int32_t DevContactStore::Impl::CardWriter::changedMeanwhile(const std::string& path) {
    d_.cardChangedMeanwhile = true;
    return fail(
        error_, kDevContactsErrStorage,
        "the card " + path + " was changed by another program meanwhile; nothing was changed");
}

// A card file of several names (hard links): a card written anew takes the
// place of one name alone, and one removed loses one name; the old card would
// stay under the others, a second contact at the next read. Refused: which
// names the file has elsewhere cannot be known from here.
int32_t DevContactStore::Impl::CardWriter::severalNames(const std::string& path) {
    return fail(error_, kDevContactsErrStorage,
                "the card " + path +
                    " has other names (hard links), which would keep the old card; give it one "
                    "name to change it. Nothing was changed");
}

int32_t DevContactStore::Impl::CardWriter::plan(const std::string& id) {
    PlannedCard p;
    p.contact = id;
    std::string readHash;  // of the card as the store last took it in
    fileOf_.reset();
    fileOf_.bind(1, id);
    if (fileOf_.step() == SQLITE_ROW) {
        p.container = fileOf_.text(0);
        p.file = fileOf_.text(1);
        readHash = fileOf_.text(2);
    }
    fileOf_.reset();
    std::string container = d_.containerOfContact(id);
    if (!container.empty()) return planRewrite(p, container, readHash);
    if (p.file.empty()) return kDevContactsOk;  // added and deleted in one request
    return planRemoval(p, readHash);
}

// A deleted contact's card. A file of several cards loses the contact's
// card alone (the first, the one read); the file goes with its last card.
int32_t DevContactStore::Impl::CardWriter::planRemoval(PlannedCard& p,
                                                       const std::string& readHash) {
    p.remove = true;
    p.folderPath = folderPathOf(p.container);
    if (p.folderPath.empty()) return kDevContactsOk;
    p.dirFd = books_.of(p.folderPath);
    std::string old, reason;
    const std::string path = p.folderPath + "/" + p.file;
    size_t begin = 0, end = 0, nextBegin = 0, nextEnd = 0;
    const bool read = p.dirFd >= 0 && readFile(p.file, old, reason, kCardMaxBytes, p.dirFd,
                                               nullptr, nullptr, true);
    if (!read && p.dirFd >= 0 && errno == EMLINK) return severalNames(path);
    if (read && DevContactCard::span(old, begin, end)) {
        std::string rest = old.substr(0, begin) + old.substr(end);
        if (DevContactCard::span(rest, nextBegin, nextEnd)) {
            if (!readHash.empty() && contentHash(old) != readHash) return changedMeanwhile(path);
            p.remove = false;
            p.forget = true;
            p.bytes = std::move(rest);
        }
    }
    plan_.push_back(std::move(p));
    return kDevContactsOk;
}

// The stored contact `id` and the names of its groups.
int32_t DevContactStore::Impl::CardWriter::readStoredContact(const std::string& id,
                                                             DevContact& contact,
                                                             std::vector<std::string>& categories) {
    read_.reset();
    read_.bind(1, id);
    if (read_.step() != SQLITE_ROW || !d_.readContact(read_, kDevKeysAll, contact)) {
        read_.reset();
        return dev_damaged_record(error_, id);
    }
    read_.reset();
    groups_.reset();
    groups_.bind(1, id);
    while (groups_.step() == SQLITE_ROW) categories.push_back(groups_.text(0));
    groups_.reset();
    return kDevContactsOk;
}

// The card file `p` names as it is now, as the base of its rewrite. A file
// gone meanwhile leaves `base` empty.
int32_t DevContactStore::Impl::CardWriter::readCardBase(const PlannedCard& p,
                                                        const std::string& readHash,
                                                        DevContact& contact, CardBase& base) {
    std::string reason;
    std::string path = p.folderPath + "/" + p.file;
    if (!readFile(p.file, base.old, reason, kCardMaxBytes, p.dirFd, nullptr, nullptr, true)) {
        if (errno == ENOENT) return kDevContactsOk;
        if (errno == EMLINK) return severalNames(path);
        return fail(error_, kDevContactsErrStorage, "cannot read " + path + ": " + reason);
    }
    if (!readHash.empty() && contentHash(base.old) != readHash) return changedMeanwhile(path);
    // The card as it is now is the base: what another program wrote to it
    // since and this request does not touch stays.
    if (!base.card.read(base.old, reason))
        return fail(error_, kDevContactsErrStorage,
                    "the card " + path + " can no longer be read (" + reason +
                        "); it was left as it is");
    if (!base.card.uid.empty()) base.uid = base.card.uid;
    // A note too long to be loaded stays as the file has it.
    if (base.card.contact.note.size() > kNoteMaxBytes && contact.note.empty())
        contact.note = base.card.contact.note;
    size_t begin = 0, end = 0;
    if (DevContactCard::span(base.old, begin, end)) {
        base.before = base.old.substr(0, begin);
        base.after = base.old.substr(end);
    }
    return kDevContactsOk;
}

// A new card's file: named after its contact, numbered past the names taken.
void DevContactStore::Impl::CardWriter::chooseFileName(PlannedCard& p) {
    std::string stem = fileStemFor(p.contact);
    for (int n = 1;; ++n) {
        std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".vcf";
        struct stat sb;
        if (!takenNames_.count(p.folderPath + "/" + name) &&
            ::fstatat(p.dirFd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
            p.file = name;
            return;
        }
    }
}

// A contact's card written anew in `container`'s address book (its own file
// when it has one).
int32_t DevContactStore::Impl::CardWriter::planRewrite(PlannedCard& p, const std::string& container,
                                const std::string& readHash) {
    const std::string& id = p.contact;
    if (p.file.empty()) p.container = container;
    p.folderPath = folderPathOf(p.container);
    if (p.folderPath.empty())
        return fail(error_, kDevContactsErrInvalidArgument,
                    "the container of contact " + id + " has no address book folder");
    // Cards are written only in address books that are folders of the
    // root themselves, never through a link to somewhere else.
    p.dirFd = books_.of(p.folderPath);
    if (p.dirFd < 0)
        return fail(error_, kDevContactsErrStorage,
                    "the address book " + p.folderPath +
                        " is no longer a folder (or is a symbolic link); nothing was changed");
    DevContact contact;
    std::vector<std::string> categories;
    if (int32_t rc = readStoredContact(id, contact, categories)) return rc;
    CardBase base;
    base.uid = id;
    if (!p.file.empty()) {
        if (int32_t rc = readCardBase(p, readHash, contact, base)) return rc;
    } else {
        chooseFileName(p);
    }
    takenNames_.insert(p.folderPath + "/" + p.file);
    p.bytes = base.before + base.card.write(contact, categories, base.uid) + base.after;
    if (p.bytes == base.old) return kDevContactsOk;  // nothing of the card changed
    // A file larger than a read takes would drop out of the folder's
    // contacts at the next read: refused while the old one still reads.
    if (int64_t(p.bytes.size()) > kCardMaxBytes)
        return fail(error_, kDevContactsErrStorage,
                    "the card " + p.folderPath + "/" + p.file + " would be " +
                        std::to_string(p.bytes.size()) + " bytes, over the limit of " +
                        std::to_string(kCardMaxBytes) +
                        " bytes a card file is read to; nothing was changed");
    plan_.push_back(std::move(p));
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::CardWriter::writeTemps() {
    int index = 0;
    for (PlannedCard& p : plan_) {
        if (p.remove) continue;
        if (d_.cardFileStepForTesting) d_.cardFileStepForTesting("write");
        std::string temp;
        int fd = makeTempAt(p.dirFd, p.file, temp);
        int err = errno;
        bool ok = fd >= 0;
        if (ok) {
            p.temp = temp;
            ok = index != d_.failFolderWriteAt && util_write_all(fd, p.bytes) &&
                 ::fsync(fd) == 0;
            err = index == d_.failFolderWriteAt ? ENOSPC : errno;
            if (::close(fd) != 0 && ok) {
                ok = false;
                err = errno;
            }
        }
        ++index;
        if (!ok) {
            d_.failFolderWriteAt = -1;
            removeTemps(plan_);
            return fail(error_, kDevContactsErrStorage,
                        "cannot write the card " + p.file + " in " + p.folderPath + ": " +
                            errnoText(err) + "; nothing was changed");
        }
    }
    d_.failFolderWriteAt = -1;
    return kDevContactsOk;
}

void DevContactStore::Impl::CardWriter::dropSnapshot(const PlannedCard& p, Statement& drop) {
    drop.reset();
    drop.bind(1, p.container);
    drop.bind(2, p.file);
    drop.step();
}

// A deleted contact's file goes: only a card file itself, not a link, nor
// anything in a folder that became a link. A file the folder refuses to let
// go (a book the person cannot write, a read-only mount) fails the save.
int32_t DevContactStore::Impl::CardWriter::removeCardFile(const PlannedCard& p, Statement& drop) {
    const std::string path = p.folderPath + "/" + p.file;
    FileStat st;
    bool regular = false, link = false;
    bool present = p.dirFd >= 0 && statFile(p.file, st, regular, link, p.dirFd);
    if (d_.cardFileStepForTesting) d_.cardFileStepForTesting("remove");
    if (p.dirFd < 0 || (present && !regular)) {
        util_log_native("device contact store: left " + path +
                        ": not a card file of the address book");
    } else if (present && ::unlinkat(p.dirFd, p.file.c_str(), 0) != 0 && errno != ENOENT) {
        return fail(error_, kDevContactsErrStorage,
                    "cannot remove the card " + path + ": " + errnoText(errno));
    }
    dropSnapshot(p, drop);
    return kDevContactsOk;
}

// The snapshot of a card file just put in place (unsettled while its times
// may still move within their tick).
bool DevContactStore::Impl::CardWriter::recordWritten(const PlannedCard& p, Statement& upsert) {
    FileStat st;
    bool regular = false, link = false;
    const int64_t snapshotTime = d_.snapshotClock();
    statFile(p.file, st, regular, link, p.dirFd);
    if (!settledAt(st, snapshotTime)) st.ctime = kUnsettled;
    upsert.reset();
    upsert.bind(1, p.container);
    upsert.bind(2, p.file);
    upsert.bind(3, p.contact);
    upsert.bind(4, st.size);
    upsert.bind(5, st.mtime);
    upsert.bind(6, st.ctime);
    upsert.bind(7, contentHash(p.bytes));
    return upsert.step() == SQLITE_DONE;
}

int32_t DevContactStore::Impl::CardWriter::putInPlace() {
    Statement& upsert = d_.cardWrites.upsert;
    Statement& drop = d_.cardWrites.drop;
    if (d_.prepare(upsert,
                   "INSERT OR REPLACE INTO folder_files(container, file, contact, size, mtime, "
                   "ctime, hash) VALUES(?,?,?,?,?,?,?)",
                   nullptr) ||
        d_.prepare(drop, "DELETE FROM folder_files WHERE container = ? AND file = ?", nullptr)) {
        removeTemps(plan_);
        return d_.storageError(error_, "save");
    }
    // The removals first: one the folder refuses fails the save before a
    // card of it is put in place.
    for (PlannedCard& p : plan_)
        if (p.remove)
            if (int32_t rc = removeCardFile(p, drop)) {
                removeTemps(plan_);
                return rc;
            }
    for (PlannedCard& p : plan_) {
        if (p.remove) continue;
        if (d_.cardFileStepForTesting) d_.cardFileStepForTesting("rename");
        if (::renameat(p.dirFd, p.temp.c_str(), p.dirFd, p.file.c_str()) != 0) {
            int err = errno;
            removeTemps(plan_);
            return fail(error_, kDevContactsErrStorage,
                        "cannot put the card " + p.folderPath + "/" + p.file +
                            " in place: " + errnoText(err));
        }
        p.temp.clear();
        if (p.forget) {
            dropSnapshot(p, drop);
            continue;
        }
        if (!recordWritten(p, upsert)) return d_.storageError(error_, "save");
    }
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::writeCards(const std::vector<std::string>& contactIds,
                                          DevContactError* error) {
    CardWriter writer(*this, error);
    if (int32_t rc = writer.prepare()) return rc;
    for (const std::string& id : contactIds)
        if (int32_t rc = writer.plan(id)) return rc;
    if (int32_t rc = writer.writeTemps()) return rc;
    if (int32_t rc = writer.putInPlace()) return rc;
    writer.syncFolders();
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::saveThroughFolder(const DevSaveRequest& request,
                                                 DevContactError* error) {
    using Kind = DevSaveRequest::Kind;
    // The caller has taken in the folder's changes already.
    if (int32_t rc = makePendingIndexes(error)) return rc;
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return storageError(error, "save");
    std::vector<std::string> affected;
    std::set<std::string> seen;
    auto touch = [&](const std::string& id) {
        if (seen.insert(id).second) affected.push_back(id);
    };
    int32_t rc = kDevContactsOk;
    for (const DevSaveRequest::Operation& op : request.operations()) {
        if (op.kind == Kind::UpdateGroup || op.kind == Kind::DeleteGroup) {
            // Every member's card carries the group's name.
            Statement members;
            members.prepare(db, "SELECT contact_id FROM memberships WHERE group_id = ?");
            members.bind(1, op.identifier);
            while (members.step() == SQLITE_ROW) touch(members.text(0));
        }
        rc = applyOperation(op, true, error);
        if (rc != kDevContactsOk) break;
        if (op.kind != Kind::AddGroup && op.kind != Kind::UpdateGroup &&
            op.kind != Kind::DeleteGroup)
            touch(op.identifier);
    }
    if (rc == kDevContactsOk) rc = pruneHistory(error);
    if (rc == kDevContactsOk) rc = writeCards(affected, error);
    if (rc == kDevContactsOk && exec("COMMIT") != SQLITE_OK) rc = storageError(error, "save");
    if (rc != kDevContactsOk) {
        resetStatements();
        exec("ROLLBACK");
        historyFloor = std::atoll(meta("history_floor").c_str());
        folderDirty = true;  // a card renamed before a failure is read back
    }
    return rc;
}

void DevContactStore::setCardFileStepForTesting(std::function<void(const std::string&)> step) {
    Lock lock(*this);
    impl_->cardFileStepForTesting = std::move(step);
}

void DevContactStore::failCardWriteForTesting(int index) {
    Lock lock(*this);
    impl_->failFolderWriteAt = index;
}
