// The device store over an address-books folder (vdir layout): binding
// subfolders to containers, reading changed cards into the store, writing the
// cards of a save request atomically, and the file-system watch.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <string_view>
#include <unordered_map>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactStoreImpl.h"
#include "platform/contacts/KeyedHash.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/native/util.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_native.h"
#include "platform/native/util_parallel.h"

namespace {

constexpr const char* kDefaultFolderName = "contacts";

void logSkip(const std::string& path, const std::string& reason) {
    util_log_native("device contact store: skipped " + path + ": " + reason);
}

std::string errnoText(int err) { return std::strerror(err); }

// FNV-1a, 64 bits: tells a rewritten file from one whose times alone moved.
uint64_t contentHashOf(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : bytes) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return h;
}

// A content hash as stored: 16 lower-case hexadecimal digits.
std::string hashText(uint64_t h) {
    std::string text(16, '0');
    for (size_t i = 16; i-- > 0; h >>= 4) text[i] = "0123456789abcdef"[h & 15];
    return text;
}

std::string contentHash(std::string_view bytes) { return hashText(contentHashOf(bytes)); }

struct FileStat {
    int64_t size = 0;
    int64_t mtime = 0;  // nanoseconds
    int64_t ctime = 0;  // nanoseconds
    // The file itself and its number of names (not kept in a snapshot).
    uint64_t device = 0, inode = 0, links = 0;
};

// The largest card file read (as large as the longest line a vCard import
// takes), and the largest address-book name file: larger ones are refused
// before a byte of them is read.
constexpr int64_t kCardMaxBytes = int64_t(CONTENT_MAX_VALUE_BYTES);
constexpr int64_t kNameMaxBytes = 4096;
// The longest note a card's contact takes: a longer one (no note a person
// reads, and what a folder of large cards would fill the store with) stays
// in the file, unloaded, and a rewrite of the card keeps it as it is.
constexpr size_t kNoteMaxBytes = size_t(1) << 20;

const char* const kLinkReason = "cannot read: a symbolic link (links are not followed)";

std::string tooLargeReason(int64_t size, int64_t limit) {
    return "refused: " + std::to_string(size) + " bytes, over the limit of " +
           std::to_string(limit) + " bytes";
}

FileStat statOf(const struct stat& sb) {
    FileStat st;
    st.size = sb.st_size;
    st.mtime = int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
    st.ctime = int64_t(sb.st_ctim.tv_sec) * 1000000000 + sb.st_ctim.tv_nsec;
    st.device = sb.st_dev;
    st.inode = sb.st_ino;
    st.links = sb.st_nlink;
    return st;
}

// The file itself, never what a symbolic link names; `path` relative to the
// folder `dirFd` (AT_FDCWD: to the working folder, or absolute).
bool statFile(const std::string& path, FileStat& st, bool& regular, bool& link,
              int dirFd = AT_FDCWD) {
    struct stat sb;
    if (::fstatat(dirFd, path.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
    regular = S_ISREG(sb.st_mode);
    link = S_ISLNK(sb.st_mode);
    st = statOf(sb);
    return true;
}

// The root may be a link the user made; the address books in it may not.
bool isDir(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}
bool isBookDir(const std::string& path) {
    struct stat sb;
    return ::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Reads a whole regular file of at most `maxBytes`; never follows a symbolic
// link, never blocks on a pipe or device put in its place, and refuses a
// larger file before reading it. `path` is relative to the folder `dirFd`
// (as for statFile); `opened` tells whether the file could be opened, and
// `st` gets its size and times as it was opened. With `oneName`, a file of
// more than one name (hard links) is not read. On failure errno tells why
// (EINVAL: not a regular file; EFBIG: too large; EMLINK: more than one name).
bool readFile(const std::string& path, std::string& bytes, std::string& reason,
              int64_t maxBytes = kCardMaxBytes, int dirFd = AT_FDCWD, FileStat* st = nullptr,
              bool* opened = nullptr, bool oneName = false) {
    if (opened) *opened = false;
    // Reading leaves the file's access time as it was where the system lets
    // it (the owner's files): with relatime every file not read for a day,
    // or read for the first time since written, would otherwise have its
    // inode written back. Refused once (not the owner), it is not asked again.
    static std::atomic<bool> noAtime{true};
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = -1;
    if (noAtime.load(std::memory_order_relaxed)) {
        fd = ::openat(dirFd, path.c_str(), kFlags | O_NOATIME);
        if (fd < 0 && errno == EPERM) noAtime.store(false, std::memory_order_relaxed);
    }
    if (fd < 0 && !noAtime.load(std::memory_order_relaxed))
        fd = ::openat(dirFd, path.c_str(), kFlags);
    if (fd < 0) {
        reason = errno == ELOOP ? kLinkReason : "cannot open: " + errnoText(errno);
        return false;
    }
    if (opened) *opened = true;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        ::close(fd);
        reason = "not a regular file";
        errno = EINVAL;
        return false;
    }
    if (st) *st = statOf(sb);
    if (!S_ISREG(sb.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        errno = EINVAL;
        return false;
    }
    if (sb.st_size > maxBytes) {
        ::close(fd);
        reason = tooLargeReason(sb.st_size, maxBytes);
        errno = EFBIG;
        return false;
    }
    if (oneName && sb.st_nlink > 1) {
        ::close(fd);
        errno = EMLINK;
        return false;
    }
    bytes.resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            reason = "cannot read: " + errnoText(err);
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return true;
}

// A name ending in ".vcf" in any case (ASCII: it runs over every file name).
bool isCardName(const std::string& name) {
    if (name.size() < 4) return false;
    const char* end = name.c_str() + name.size() - 4;
    return end[0] == '.' && (end[1] | 0x20) == 'v' && (end[2] | 0x20) == 'c' &&
           (end[3] | 0x20) == 'f';
}

std::vector<std::string> listDir(const std::string& path, bool dirs, bool& ok) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    ok = d != nullptr;
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;  // hidden, temporary and "." ".."
        if (dirs) {
            if (isBookDir(path + "/" + name)) names.push_back(name);
        } else if (isCardName(name)) {
            names.push_back(name);
        }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A card's UID as one safe path component: letters, digits and "-_.@+="
// stay, every other byte becomes "_"; never empty, never "." or "..", never
// hidden, at most 120 bytes.
std::string fileStemFor(const std::string& uid) {
    std::string stem;
    for (unsigned char ch : uid) {
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                    ch == '-' || ch == '_' || ch == '.' || ch == '@' || ch == '+' || ch == '=';
        stem += keep ? static_cast<char>(ch) : '_';
        if (stem.size() >= 120) break;
    }
    while (!stem.empty() && stem[0] == '.') stem[0] = '_';
    if (stem.empty()) stem = "card";
    return stem;
}

// Whether a card's UID can serve as the contact's identifier as well.
bool usableIdentifier(const std::string& uid) {
    if (uid.empty() || uid.size() > 200 || uid == "." || uid == "..") return false;
    for (unsigned char ch : uid)
        if (ch <= 0x20 || ch >= 0x7F || ch == '/' || ch == '\\') return false;
    return true;
}

std::string folderName(const std::string& folderPath, const std::string& fallback) {
    std::string bytes, reason;
    if (readFile(folderPath + "/displayname", bytes, reason, kNameMaxBytes)) {
        size_t first = bytes.find_first_not_of(" \t\r\n");
        size_t last = bytes.find_last_not_of(" \t\r\n");
        bytes = first == std::string::npos ? std::string() : bytes.substr(first, last - first + 1);
        if (!bytes.empty() && util_is_utf8(bytes) && bytes.size() < 1024) return bytes;
    } else if (errno == EFBIG || errno == ELOOP) {
        logSkip(folderPath + "/displayname", reason);
    }
    return fallback;
}

struct Snapshot {
    std::string contact;  // empty: the file was skipped
    FileStat stat;
    std::string hash;
};

// Adds the snapshot rows a statement gives (file, contact, size, mtime, ctime, hash).
void readSnapshots(Statement& s, std::unordered_map<std::string, Snapshot>& known) {
    while (s.step() == SQLITE_ROW) {
        Snapshot snapshot;
        snapshot.contact = s.text(1);
        snapshot.stat.size = s.integer(2);
        snapshot.stat.mtime = s.integer(3);
        snapshot.stat.ctime = s.integer(4);
        snapshot.hash = s.text(5);
        known.emplace(s.text(0), std::move(snapshot));
    }
    s.reset();
}

// What one card file holds against its snapshot, found off the store's thread.
struct CardScan {
    // Named: a file of several names, not read yet (a sync reads it once,
    // under the first of its names it comes to).
    // Later: not read, its chunk held enough bytes (read in the next chunk).
    enum State { Unchanged, Gone, Skipped, TimesOnly, Parsed, Named, Later } state = Unchanged;
    bool read = false;  // its bytes were read
    FileStat stat;
    uint64_t hash = 0;  // of the bytes read (contentHashOf)
    std::string reason;
    // What the store takes of a parsed card (only a parsed card has it: a
    // read may hold many scans at once).
    struct Card {
        // The store's columns of the card's contact: the row of a new contact.
        DevContactColumns columns;
        // The contact itself, for a card whose contact the store may hold
        // already (to be merged with its stored row).
        std::unique_ptr<DevContact> contact;
        std::vector<std::string> categories;
        std::string uid;
        uint64_t uidHash = 0;  // of uid, for the read's table of UIDs
    };
    std::unique_ptr<Card> card;
};

// The UIDs of a read's new cards, each with the index of the first file that
// had it. A flat table of hashes probed in place, the UIDs kept in one block:
// at a million cards a table of a node per UID spent most of its time
// waiting for memory. The hashes are keyed (KeyedHash), so that no folder
// can be made whose UIDs share a hash or its low bits (each card would
// then be compared with every UID kept before it).
class UidTable {
  public:
    // The file that had `uid` (of hash `hash`) first, or -1 when none had it:
    // then it is kept for `file`.
    int64_t firstOrAdd(const std::string& uid, uint64_t hash, uint32_t file) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.uid == 0) {
                starts_.push_back(bytes_.size());
                bytes_ += uid;
                slot = {hash, static_cast<uint32_t>(starts_.size()), file};
                ++used_;
                return -1;
            }
            if (slot.hash == hash && kept(slot.uid) == uid) return slot.file;
        }
    }
    void reserve(size_t count) {
        while (slots_.size() < count * 2) grow();
    }

  private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t uid = 0;  // 1 + its index in starts_; 0: empty
        uint32_t file = 0;
    };
    std::string_view kept(uint32_t uid) const {
        const size_t start = starts_[uid - 1];
        const size_t end = uid < starts_.size() ? starts_[uid] : bytes_.size();
        return std::string_view(bytes_).substr(start, end - start);
    }
    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.uid == 0) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].uid != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    std::vector<Slot> slots_;
    std::vector<size_t> starts_;
    std::string bytes_;
    size_t used_ = 0;
};

// A snapshot whose times are those of the file when it was taken is trusted
// only once the file's clock has moved on: a file rewritten in place within
// the same tick of the kernel's coarse clock keeps its size and times, so a
// snapshot taken then may describe bytes the file no longer holds. Such a
// snapshot is stored unsettled (a ctime no file has), and the next sync reads
// the file again.
constexpr int64_t kUnsettled = -1;

// How far apart two file times the kernel gives may be and still fall in one
// tick: the coarse clock's step, or two seconds for a file system that keeps
// whole seconds (or FAT's two).
int64_t timeTick(int64_t time) {
    static const int64_t coarse = [] {
        timespec r;
        if (::clock_getres(CLOCK_REALTIME_COARSE, &r) != 0) return int64_t(10000000);
        return std::max<int64_t>(int64_t(r.tv_sec) * 1000000000 + r.tv_nsec, 1000000);
    }();
    return time % 1000000000 == 0 ? int64_t(2000000000) : coarse;
}

bool settledAt(const FileStat& st, int64_t snapshotTime) {
    int64_t changed = std::max(st.mtime, st.ctime);
    return snapshotTime >= changed + timeTick(changed);
}

// A file whose times are ahead of the clock (a copy from a device whose clock
// runs ahead, a restore) does not settle by time until the clock gets there.
// Read again with the bytes its snapshot has (the same fingerprint), it is
// settled by its content: trusted from then on until its size or times move.
bool aheadOfClock(const FileStat& st, int64_t snapshotTime) {
    return std::max(st.mtime, st.ctime) > snapshotTime;
}

int64_t realTimeNow() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The card bytes the scans of one chunk may parse (a card alone may pass it):
// what a read holds parsed ahead of the store grows with its cards' bytes,
// and a chunk of large cards would otherwise hold them all at once.
struct ChunkBytes {
    const int64_t limit;
    std::atomic<int64_t> taken{0};
    bool full() const { return taken.load(std::memory_order_relaxed) >= limit; }
    bool take(int64_t bytes) { return taken.fetch_add(bytes) < limit; }
};

// `snapshotTime` is a time no later than the card's stat; `name` is relative
// to the address book's folder `dirFd`. A file of several names is left
// Named, unread, unless `anyNames`. With `chunkBytes`, a card past its limit
// is left Later, unparsed.
void scanCard(int dirFd, const std::string& name, const Snapshot* known, int64_t snapshotTime,
              CardScan& scan, bool anyNames = false, ChunkBytes* chunkBytes = nullptr) {
    if (chunkBytes && chunkBytes->full()) {
        scan.state = CardScan::Later;
        return;
    }
    bool regular = false, link = false;
    // One buffer a reading thread, reused from card to card; one that grew
    // for a large card is let go after it.
    thread_local std::string bytes;
    struct Release {
        ~Release() {
            if (bytes.capacity() > (size_t(1) << 20)) std::string().swap(bytes);
        }
    } release;
    if (known) {
        // A known card is read only when its size or times moved.
        if (!statFile(name, scan.stat, regular, link, dirFd)) {
            scan.state = CardScan::Gone;
            scan.reason = "cannot read: " + errnoText(errno);
            return;
        }
        if (known->stat.size == scan.stat.size && known->stat.mtime == scan.stat.mtime &&
            known->stat.ctime == scan.stat.ctime)
            return;  // unchanged since the last read
        scan.state = CardScan::Skipped;
        if (!regular) {
            scan.reason = link ? kLinkReason : "not a regular file";
            return;
        }
        if (!anyNames && scan.stat.links > 1) {
            scan.state = CardScan::Named;
            return;
        }
        const FileStat st = scan.stat;
        if (!settledAt(scan.stat, snapshotTime)) scan.stat.ctime = kUnsettled;
        if (!readFile(name, bytes, scan.reason, kCardMaxBytes, dirFd)) return;
        scan.read = true;
        scan.hash = contentHashOf(bytes);
        if (known->hash == hashText(scan.hash)) {
            if (aheadOfClock(st, snapshotTime)) scan.stat = st;
            scan.state = CardScan::TimesOnly;
            return;
        }
    } else {
        // A new card: its size and times are those of the file opened, one
        // look-up of its name fewer.
        bool opened = false;
        bool done = readFile(name, bytes, scan.reason, kCardMaxBytes, dirFd, &scan.stat, &opened,
                             !anyNames);
        const int readErrno = errno;  // EINVAL: not a regular file
        if (!done && readErrno == EMLINK) {
            scan.state = CardScan::Named;
            return;
        }
        regular = true;
        if (!opened) {
            // Gone since the listing, or there but not to be opened (a link,
            // no permission): its times keep it from being tried again until
            // it changes.
            if (!statFile(name, scan.stat, regular, link, dirFd)) {
                scan.state = CardScan::Gone;
                scan.reason = "cannot read: " + errnoText(errno);
                return;
            }
            if (!regular) scan.reason = link ? kLinkReason : "not a regular file";
        } else if (!done && readErrno == EINVAL) {
            regular = false;
        }
        scan.state = CardScan::Skipped;
        if (!regular) return;
        if (!settledAt(scan.stat, snapshotTime)) scan.stat.ctime = kUnsettled;
        if (!done) return;
    }
    if (!scan.read) {
        scan.read = true;
        scan.hash = contentHashOf(bytes);
    }
    if (chunkBytes && !chunkBytes->take(int64_t(bytes.size()))) {
        scan = CardScan();
        scan.state = CardScan::Later;
        return;
    }
    DevContactCard card;
    if (!card.readContact(bytes, scan.reason)) return;
    if (card.contact.note.size() > kNoteMaxBytes) {
        util_log_native("device contact store: the note of " + name + " is " +
                        std::to_string(card.contact.note.size()) + " bytes, over the limit of " +
                        std::to_string(kNoteMaxBytes) + ": kept in the file, not loaded");
        std::string().swap(card.contact.note);
    }
    scan.state = CardScan::Parsed;
    scan.card = std::make_unique<CardScan::Card>();
    CardScan::Card& taken = *scan.card;
    // A contact the card adds has this card's row, made here, off the
    // store's thread (a known card's contact is merged with its stored row).
    taken.columns.make(card.contact);
    if (known && !known->contact.empty())
        taken.contact = std::make_unique<DevContact>(std::move(card.contact));
    taken.categories = std::move(card.categories);
    taken.uid = std::move(card.uid);
    taken.uidHash = KeyedHash::of(taken.uid);
}

// An address book's folder held open (never through a symbolic link).
struct FolderFd {
    int fd;
    explicit FolderFd(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
};


}  // namespace

// ---------------------------------------------------------------------------
// Containers

std::vector<std::pair<std::string, std::string>> DevContactStore::Impl::linkedBooks() const {
    std::vector<std::pair<std::string, std::string>> books;
    if (root.empty()) return books;
    DIR* d = ::opendir(root.c_str());
    if (!d) return books;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string path = root + "/" + name;
        struct stat sb;
        if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) continue;
        // What it names is only looked at: a link to a file is no address book.
        if (::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) books.emplace_back(name, kLinkReason);
    }
    ::closedir(d);
    std::sort(books.begin(), books.end());
    return books;
}

int32_t DevContactStore::Impl::bindFolders(DevContactError* error) {
    if (!isDir(root))
        return fail(error, kDevContactsErrStorage,
                    "the address books folder " + root + " does not exist or is not a folder");
    bool ok = false;
    std::vector<std::string> folders = listDir(root, true, ok);
    if (!ok)
        return fail(error, kDevContactsErrStorage,
                    "cannot read the address books folder " + root + ": " + errnoText(errno));
    std::map<std::string, std::string> bound;  // folder -> container
    {
        Statement s;
        if (s.prepare(db, "SELECT folder, container FROM folder_containers") != SQLITE_OK)
            return storageError(error, "folders");
        while (s.step() == SQLITE_ROW) bound[s.text(0)] = s.text(1);
    }
    // A binding whose container was taken away (not through its folder) is
    // dropped: the folder comes back as a new address book.
    for (auto it = bound.begin(); it != bound.end();) {
        if (hasContainer(it->second)) {
            ++it;
            continue;
        }
        Statement del;
        del.prepare(db, "DELETE FROM folder_files WHERE container = ?");
        del.bind(1, it->second);
        del.step();
        del.prepare(db, "DELETE FROM folder_containers WHERE folder = ?");
        del.bind(1, it->first);
        del.step();
        it = bound.erase(it);
    }
    bool defaultBound = false;
    for (auto& [folder, container] : bound) defaultBound |= container == defaultContainer;
    // The default container takes the first folder; an empty root gets one.
    if (!defaultBound && !defaultContainer.empty()) {
        std::string target;
        for (const std::string& f : folders)
            if (!bound.count(f)) {
                target = f;
                break;
            }
        if (target.empty() && folders.empty()) {
            target = kDefaultFolderName;
            if (::mkdir((root + "/" + target).c_str(), 0700) != 0 && errno != EEXIST)
                return fail(error, kDevContactsErrStorage,
                            "cannot make the address book " + root + "/" + target + ": " +
                                errnoText(errno));
            folders.push_back(target);
        }
        if (!target.empty()) {
            Statement ins;
            if (ins.prepare(db, "INSERT INTO folder_containers(folder, container) VALUES(?,?)") !=
                SQLITE_OK)
                return storageError(error, "folders");
            ins.bind(1, target);
            ins.bind(2, defaultContainer);
            if (ins.step() != SQLITE_DONE) return storageError(error, "folders");
            bound[target] = defaultContainer;
            // Contacts the store held before it had a folder are written out.
            Statement unbound;
            if (unbound.prepare(db,
                                "SELECT identifier FROM contacts WHERE container = ? AND "
                                "identifier NOT IN (SELECT contact FROM folder_files)") != SQLITE_OK)
                return storageError(error, "folders");
            unbound.bind(1, defaultContainer);
            std::vector<std::string> ids;
            while (unbound.step() == SQLITE_ROW) ids.push_back(unbound.text(0));
            unbound.reset();
            if (!ids.empty()) {
                int32_t rc = writeCards(ids, error);
                if (rc) return rc;
            }
        }
    }
    std::set<std::string> present(folders.begin(), folders.end());
    for (const std::string& f : folders) {
        std::string name = folderName(root + "/" + f, f);
        if (!bound.count(f)) {
            std::string id = DevSaveRequest::newIdentifier();
            Statement ins, bind;
            if (ins.prepare(db, "INSERT INTO containers(identifier, name, type) VALUES(?,?,?)") !=
                    SQLITE_OK ||
                bind.prepare(db, "INSERT INTO folder_containers(folder, container) VALUES(?,?)") !=
                    SQLITE_OK)
                return storageError(error, "folders");
            ins.bind(1, id);
            ins.bind(2, name);
            ins.bind(3, static_cast<int64_t>(DevContainerType::CardDAV));
            bind.bind(1, f);
            bind.bind(2, id);
            if (ins.step() != SQLITE_DONE || bind.step() != SQLITE_DONE)
                return storageError(error, "folders");
            bound[f] = id;
            if (defaultContainer.empty() && setMeta("default_container", id)) defaultContainer = id;
        } else {
            Statement ren;
            if (ren.prepare(db, "UPDATE containers SET name = ? WHERE identifier = ? AND name <> ?") !=
                SQLITE_OK)
                return storageError(error, "folders");
            ren.bind(1, name);
            ren.bind(2, bound[f]);
            ren.bind(3, name);
            ren.step();
        }
    }
    // An address book whose folder went away leaves with its contacts and groups.
    for (auto& [folder, container] : bound) {
        if (present.count(folder)) continue;
        DevSaveRequest::Operation op;
        Statement s;
        s.prepare(db, "SELECT identifier FROM contact_groups WHERE container = ?");
        s.bind(1, container);
        std::vector<std::string> groups, contacts;
        while (s.step() == SQLITE_ROW) groups.push_back(s.text(0));
        s.prepare(db, "SELECT identifier FROM contacts WHERE container = ?");
        s.bind(1, container);
        while (s.step() == SQLITE_ROW) contacts.push_back(s.text(0));
        s.reset();
        for (const std::string& g : groups) {
            op.kind = DevSaveRequest::Kind::DeleteGroup;
            op.identifier = g;
            if (int32_t rc = applyOperation(op, true, error)) return rc;
        }
        for (const std::string& c : contacts) {
            op.kind = DevSaveRequest::Kind::DeleteContact;
            op.identifier = c;
            if (int32_t rc = applyOperation(op, true, error)) return rc;
        }
        Statement del;
        del.prepare(db, "DELETE FROM containers WHERE identifier = ?");
        del.bind(1, container);
        del.step();
        del.prepare(db, "DELETE FROM folder_containers WHERE folder = ?");
        del.bind(1, folder);
        del.step();
        del.prepare(db, "DELETE FROM folder_files WHERE container = ?");
        del.bind(1, container);
        del.step();
        if (defaultContainer == container) {
            defaultContainer.clear();
            for (auto& [f2, c2] : bound)
                if (present.count(f2)) {
                    defaultContainer = c2;
                    break;
                }
            setMeta("default_container", defaultContainer);
        }
    }
    return kDevContactsOk;
}

// ---------------------------------------------------------------------------
// Reading the folder

namespace {

// At least this many cards in a full read make it a bulk load when the store
// holds few contacts yet.
constexpr int64_t kBulkLoadCards = 4096;

// The cards a read may hold parsed ahead of the store: a few chunks, or (a
// read whose counts are answered once every card is parsed) about 40 MB.
// The counts wait for the readers alone: in such a read of at most this
// many cards the store thread starts once the readers are done, and gives
// the cards' memory back as it takes them in.
constexpr size_t kCardsAhead = 4096, kCardsAheadOfCounts = 131072;
// And the card bytes: the bytes one chunk's cards may hold (a chunk of large
// cards is cut there), and those of the chunks held ahead of the store.
constexpr int64_t kChunkBytes = int64_t(32) << 20, kBytesAhead = int64_t(128) << 20;
// The reading threads a core when the counts are answered early: they wait
// for the readers alone, so where the cores are short (fewer than the
// readers and the store thread) the readers take the larger share.
constexpr size_t kReadersPerCoreForCounts = 2;

// Chunks of cards read and parsed ahead of the store, in file order: the
// readers add them while the store thread takes them in, at most `limit`
// cards and kBytesAhead of their bytes held at once (the readers wait beyond
// that; a chunk alone may be larger). The chunks taken in go back to the
// readers to be freed, off the store's thread, until the readers are done.
class CardChunks {
  public:
    struct Chunk {
        size_t book = 0, base = 0;
        std::vector<CardScan> scans;
        int64_t bytes = 0;  // of the cards parsed
        // The groups the cards of this chunk name first: name, identifier.
        std::vector<std::pair<std::string, std::string>> newGroups;
    };
    // `yieldToReaders`: the store takes no chunk until the readers are done
    // or first wait for room, so that until then they have the cores to
    // themselves (from then on both sides run).
    CardChunks(size_t limit, bool yieldToReaders)
        : limit_(limit), yieldToReaders_(yieldToReaders) {}

    // False when the store has stopped taking chunks.
    bool push(Chunk&& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto hasRoom = [&] {
            return stopped_ || held_ == 0 ||
                   (held_ + chunk.scans.size() <= limit_ && heldBytes_ + chunk.bytes <= kBytesAhead);
        };
        if (!hasRoom()) {
            full_ = true;
            ready_.notify_one();
            room_.wait(lock, hasRoom);
        }
        if (stopped_) return false;
        held_ += chunk.scans.size();
        heldBytes_ += chunk.bytes;
        chunks_.push_back(std::move(chunk));
        ready_.notify_one();
        return true;
    }
    // The next chunk when it is of `book`; false when the next is of a later
    // book or there are no more.
    bool next(size_t book, Chunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] {
            return finished_ || (!chunks_.empty() && (!yieldToReaders_ || full_));
        });
        if (chunks_.empty() || chunks_.front().book != book) return false;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return true;
    }
    // A chunk taken in.
    void done(Chunk&& chunk) {
        Chunk spent = std::move(chunk);
        std::unique_lock<std::mutex> lock(mutex_);
        held_ -= spent.scans.size();
        heldBytes_ -= spent.bytes;
        const bool here = finished_;
        if (!here) spent_.push_back(std::move(spent));
        room_.notify_one();
        lock.unlock();
        if (!here) return;
        // Freed here when the readers are done. The cards held for the
        // store go back to the system as it takes them in, not only after
        // the heap's own delay: the store's pages grow meanwhile.
        spent = Chunk();
        if (++freedHere_ >= kReleaseEvery) {
            freedHere_ = 0;
            util_release_free_memory();
        }
    }
    // Frees the chunks taken in (on a reading thread).
    void freeSpent() {
        std::vector<Chunk> spent;
        std::lock_guard<std::mutex> lock(mutex_);
        spent.swap(spent_);
    }
    void finish() {
        std::vector<Chunk> spent;
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        spent.swap(spent_);
        ready_.notify_all();
    }
    // The store takes no more chunks (it failed): the readers stop.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

  private:
    static constexpr size_t kReleaseEvery = 16;  // chunks freed by the store
    const size_t limit_;
    const bool yieldToReaders_;
    bool full_ = false;  // the readers have waited for room
    size_t freedHere_ = 0;  // chunks freed by the store since the heap was last given back
    std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<Chunk> chunks_;
    std::vector<Chunk> spent_;
    size_t held_ = 0;
    int64_t heldBytes_ = 0;
    bool finished_ = false, stopped_ = false;
};

// One folder read: its address books as listed and snapshotted before any
// card is read, the chunks between its readers and its store thread, and
// what each side found.
struct FolderRead {
    struct Book {
        std::string folder, container, dir;
        std::vector<std::string> files;
        std::unordered_map<std::string, Snapshot> known;
        std::unique_ptr<FolderFd> fd;
        bool skipped = false;  // cannot be listed or opened: it keeps what it held
        std::map<std::string, std::string> groupByName;  // its groups as stored
    };
    std::vector<Book> books;
    FolderRead(size_t limit, bool yieldToReaders) : chunks(limit, yieldToReaders) {}
    CardChunks chunks;

    // The readers' side: the cards parsed by address book, and the groups
    // their categories make, in the order the store adds them.
    std::map<std::string, int64_t> parsed;
    std::vector<DevGroup> newGroups;
    // The files of several names read so far (device, inode), with the name
    // each was read under: one is read once a sync, the others are named
    // as its other names.
    std::map<std::pair<uint64_t, uint64_t>, std::string> namesRead;
    bool namesLeft = false;  // such files left to a read of every file

    // The store's side.
    Statement upsert, drop, memberOf;
    int64_t total = 0, looked = 0;
    bool recordEach = true, storeWasEmpty = false, filled = false;
    int32_t rc = kDevContactsOk;
    DevContactError error;
    // The side of the read the calling thread does not run: the store's, when
    // the counts are answered early, else the readers'.
    std::thread side;
};

}  // namespace

int32_t DevContactStore::Impl::syncFolder(bool& changed, DevContactError* error,
                                          const FolderFiles* only,
                                          const FolderProgress& progress) {
    changed = false;
    folderDirty = false;
    if (!only) fullReadPending = false;
    const bool mayDefer = mayDeferEnd;
    mayDeferEnd = false;
    int64_t before = lastHistorySeq();
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return storageError(error, "sync");
    auto abort = [&](int32_t rc) { return abortFolderRead(rc); };
    if (!only)
        if (int32_t rc = bindFolders(error)) return abort(rc);

    Statement folders;
    if (folders.prepare(db, "SELECT folder, container FROM folder_containers ORDER BY rowid") !=
        SQLITE_OK)
        return abort(storageError(error, "sync"));
    std::vector<std::pair<std::string, std::string>> bound;
    while (folders.step() == SQLITE_ROW) bound.emplace_back(folders.text(0), folders.text(1));
    folders.reset();

    // Every address book is listed before any card is read, so that the
    // progress can tell how many card files there are in all.
    std::vector<std::vector<std::string>> listings(bound.size());
    std::vector<int> listErrors(bound.size(), 0);
    int64_t total = 0;
    if (!only)
        for (size_t b = 0; b < bound.size(); ++b) {
            bool ok = false;
            listings[b] = listDir(root + "/" + bound[b].first, false, ok);
            if (!ok)
                listErrors[b] = errno != 0 ? errno : EIO;
            else
                total += int64_t(listings[b].size());
        }
    // Many cards over few stored contacts (a first read, above all): the
    // contacts' secondary indexes are made once the contacts are in.
    bool bulk = false, storeWasEmpty = false;
    if (!only) {
        // Counted only as far as the answer needs.
        Statement stored;
        if (stored.prepare(db, "SELECT count(*) FROM (SELECT 1 FROM contacts LIMIT ?)") !=
            SQLITE_OK)
            return abort(storageError(error, "sync"));
        stored.bind(1, total / 4 + 1);
        if (stored.step() != SQLITE_ROW) return abort(storageError(error, "sync"));
        storeWasEmpty = stored.integer(0) == 0;
        bulk = total >= kBulkLoadCards && stored.integer(0) * 4 < total;
    }
    if (bulk && !dropContactIndexes()) return abort(storageError(error, "sync"));
    // The first read of a new cache records no event per contact, group and
    // membership: it is marked by one event that becomes the history's floor,
    // so that a token handed out before it has expired (its reader starts
    // over from the whole store, as after any expiry) and every later token
    // reads the changes after it as before.
    const bool firstFill = bulk && storeWasEmpty && walPending && before == historyFloor;
    // A large read into an empty store, asked for its counts alone: every
    // card of an empty store is a new contact, so the counts are known once
    // every card is parsed. They are answered then; the store takes the
    // cards in on a thread of its own meanwhile, and the end (most of it the
    // index build and the commit of the whole file) runs after, before any
    // other call of the store. Only when watched: the counts stay true until
    // the watch sees a change, which waits for the end.
    const bool early = mayDefer && bulk && storeWasEmpty && watching && !only;

    // Only a read whose cards may all be held waits for its readers: in a
    // larger one the counts wait for the store anyway.
    auto read = std::make_shared<FolderRead>(early ? kCardsAheadOfCounts : kCardsAhead,
                                             early && total <= int64_t(kCardsAheadOfCounts));
    FolderRead& r = *read;
    r.total = total;
    r.recordEach = !firstFill;
    r.storeWasEmpty = storeWasEmpty;
    Statement snap, snapAll, groupsOf;
    if (snapAll.prepare(db,
                        "SELECT file, contact, size, mtime, ctime, hash FROM folder_files "
                        "WHERE container = ?") != SQLITE_OK ||
        snap.prepare(db,
                     "SELECT file, contact, size, mtime, ctime, hash FROM folder_files "
                     "WHERE container = ? AND file = ?") != SQLITE_OK ||
        r.upsert.prepare(db,
                         "INSERT OR REPLACE INTO folder_files(container, file, contact, size, "
                         "mtime, ctime, hash, reason) VALUES(?,?,?,?,?,?,?,?)") != SQLITE_OK ||
        r.drop.prepare(db, "DELETE FROM folder_files WHERE container = ? AND file = ?") !=
            SQLITE_OK ||
        groupsOf.prepare(db,
                         "SELECT g.identifier, g.name FROM contact_groups g WHERE "
                         "g.container = ?") != SQLITE_OK ||
        r.memberOf.prepare(db, "SELECT group_id FROM memberships WHERE contact_id = ?") !=
            SQLITE_OK)
        return abort(storageError(error, "sync"));

    // Each address book's files, snapshots and groups, before any card is read.
    for (size_t b = 0; b < bound.size(); ++b) {
        FolderRead::Book& book = r.books.emplace_back();
        book.folder = bound[b].first;
        book.container = bound[b].second;
        book.dir = root + "/" + book.folder;
        if (only) {
            // The files the watch named, those of them that are cards still there.
            auto named = only->find(book.folder);
            if (named == only->end()) {
                book.skipped = true;
                continue;
            }
            for (const std::string& name : named->second) {
                struct stat sb;
                if (name.empty() || name[0] == '.' || !isCardName(name)) continue;
                if (::lstat((book.dir + "/" + name).c_str(), &sb) == 0) book.files.push_back(name);
                snap.reset();
                snap.bind(1, book.container);
                snap.bind(2, name);
                readSnapshots(snap, book.known);
            }
        } else {
            if (listErrors[b] != 0) {
                // An address book that cannot be listed keeps what it held.
                logSkip(book.dir, "cannot list: " + errnoText(listErrors[b]));
                book.skipped = true;
                continue;
            }
            book.files = std::move(listings[b]);
            snapAll.reset();
            snapAll.bind(1, book.container);
            readSnapshots(snapAll, book.known);
        }
        snap.reset();
        snapAll.reset();
        // Cards are opened relative to their folder: one look-up of a name each.
        book.fd = std::make_unique<FolderFd>(book.dir);
        if (book.fd->fd < 0 && !book.files.empty()) {
            // A folder that cannot be opened keeps what it held, as one that
            // cannot be listed.
            logSkip(book.dir, "cannot list: " + errnoText(errno));
            book.skipped = true;
            continue;
        }
        groupsOf.reset();
        groupsOf.bind(1, book.container);
        while (groupsOf.step() == SQLITE_ROW)
            book.groupByName.emplace(groupsOf.text(1), groupsOf.text(0));
        groupsOf.reset();
    }
    // The counts answered early: the address books and the groups as they
    // are now, to which the read adds its own.
    HeldCounts counts;
    if (early)
        if (int32_t rc = readStoredBooks(counts, error)) return abort(rc);

    // The readers: the files are looked at, read and decoded on several
    // threads a chunk at a time, in file order, and handed to the store.
    // The first chunks are smaller, so that the store starts taking cards in
    // soon, and they grow to kChunk.
    const size_t perCore = early ? kReadersPerCoreForCounts : 1;
    const bool partial = only != nullptr;
    auto readCards = [this, &r, perCore, partial] {
        constexpr size_t kChunk = 2048, kFirstChunk = 256;
        for (size_t b = 0; b < r.books.size(); ++b) {
            FolderRead::Book& book = r.books[b];
            if (book.skipped) continue;
            std::map<std::string, std::string> groups = book.groupByName;
            size_t size = kFirstChunk;
            for (size_t base = 0; base < book.files.size(); size = std::min(size * 2, kChunk)) {
                r.chunks.freeSpent();
                CardChunks::Chunk chunk;
                chunk.book = b;
                chunk.base = base;
                chunk.scans.resize(std::min(size, book.files.size() - base));
                const int64_t snapshotTime = snapshotClock();
                ChunkBytes chunkBytes{kChunkBytes};
                util_parallel_for(chunk.scans.size(), [&](size_t k) {
                    auto it = book.known.find(book.files[base + k]);
                    scanCard(book.fd->fd, book.files[base + k],
                             it == book.known.end() ? nullptr : &it->second, snapshotTime,
                             chunk.scans[k], false, k == 0 ? nullptr : &chunkBytes);
                }, perCore);
                // A chunk whose cards held enough bytes ends before the first
                // card left for later (its first card is always taken).
                for (size_t k = 1; k < chunk.scans.size(); ++k)
                    if (chunk.scans[k].state == CardScan::Later) {
                        chunk.scans.resize(k);
                        size = k;
                        break;
                    }
                // Files of several names, in file order: each is read under
                // the first of its names, the others are listed as such.
                for (size_t k = 0; k < chunk.scans.size(); ++k) {
                    CardScan& scan = chunk.scans[k];
                    if (scan.state != CardScan::Named) continue;
                    const std::string& file = book.files[base + k];
                    if (partial) {
                        // Which of its names comes first shows only in a
                        // read of every file: it is left as it was for
                        // the next read, which looks at every file.
                        scan.state = CardScan::Unchanged;
                        r.namesLeft = true;
                        continue;
                    }
                    auto [first, added] = r.namesRead.emplace(
                        std::make_pair(scan.stat.device, scan.stat.inode), book.folder + "/" + file);
                    if (!added) {
                        scan.state = CardScan::Skipped;
                        scan.reason = "not read again: another name of the card file " + first->second;
                        continue;
                    }
                    auto it = book.known.find(file);
                    scan = CardScan();
                    scanCard(book.fd->fd, file, it == book.known.end() ? nullptr : &it->second,
                             snapshotTime, scan, true);
                }
                // Group identifiers are made here, in the order the store
                // adds the groups: the held counts name them before the
                // store has added them.
                for (const CardScan& scan : chunk.scans) {
                    if (scan.state != CardScan::Parsed) continue;
                    chunk.bytes += scan.stat.size;
                    ++r.parsed[book.container];
                    for (const std::string& name : scan.card->categories) {
                        auto [it, added] = groups.emplace(name, std::string());
                        if (!added) continue;
                        it->second = DevSaveRequest::newIdentifier();
                        chunk.newGroups.emplace_back(name, it->second);
                        r.newGroups.push_back({it->second, name, book.container});
                    }
                }
                base += chunk.scans.size();
                if (!r.chunks.push(std::move(chunk))) return;
            }
        }
    };
    // The store's side: takes the chunks in, in file order, then per address
    // book the cards whose files went away and the groups left without cards.
    // Runs on the calling thread, or on a thread of its own when the counts
    // are answered early (it touches neither the caller's locals nor the
    // readers' side of `r`).
    auto storeCards = [this](FolderRead& r, const FolderProgress& progress) -> int32_t {
        DevContactError* error = &r.error;
        const bool recordEach = r.recordEach;
        // Reported every so many cards looked at, and at the last one.
        constexpr int64_t kProgressStep = 128;
        // UIDs of this sync's new cards, in every address book: a card copied
        // into two books is a contact of each. Their files are numbered
        // through the books in order.
        UidTable uids;
        std::vector<size_t> bookBase(r.books.size() + 1, 0);
        for (size_t b = 0; b < r.books.size(); ++b)
            bookBase[b + 1] = bookBase[b] + r.books[b].files.size();
        // The file of that number, named from the book `from`.
        auto fileOf = [&](size_t n, size_t from) {
            const size_t b =
                size_t(std::upper_bound(bookBase.begin(), bookBase.end(), n) - bookBase.begin()) - 1;
            const std::string& file = r.books[b].files[n - bookBase[b]];
            return b == from ? file : r.books[b].dir + "/" + file;
        };
        for (size_t b = 0; b < r.books.size(); ++b) {
            FolderRead::Book& book = r.books[b];
            if (book.skipped) continue;
            const std::string& container = book.container;
            const std::vector<std::string>& files = book.files;
            const auto& known = book.known;
            std::map<std::string, std::string>& groupByName = book.groupByName;
            std::map<std::string, std::string> plannedGroups;  // named by the readers
            std::set<std::string> touchedGroups;

            // `reason`: why the file could not be read (then `hash` is empty).
            auto recordSnapshot = [&](const std::string& file, const std::string& contact,
                                      const FileStat& st, const std::string& hash,
                                      const std::string& reason = std::string()) {
                Statement& upsert = r.upsert;
                upsert.reset();
                upsert.bindNoCopy(1, container);
                upsert.bindNoCopy(2, file);
                upsert.bindNoCopy(3, contact);
                upsert.bind(4, st.size);
                upsert.bind(5, st.mtime);
                upsert.bind(6, st.ctime);
                upsert.bindNoCopy(7, hash);
                upsert.bindNoCopy(8, reason);
                bool done = upsert.step() == SQLITE_DONE;
                upsert.reset();
                return done;
            };
            // The memberships of a contact made to follow its categories.
            auto applyCategories = [&](const std::string& contact,
                                       const std::vector<std::string>& categories,
                                       DevSaveRequest::Kind kind) -> int32_t {
                std::set<std::string> wanted;
                for (const std::string& name : categories) {
                    auto it = groupByName.find(name);
                    if (it == groupByName.end()) {
                        DevSaveRequest::Operation op;
                        op.kind = DevSaveRequest::Kind::AddGroup;
                        auto planned = plannedGroups.find(name);
                        op.identifier = planned != plannedGroups.end()
                                            ? planned->second
                                            : DevSaveRequest::newIdentifier();
                        op.group.name = name;
                        op.containerIdentifier = container;
                        if (int32_t rc = applyOperation(op, recordEach, error)) return rc;
                        it = groupByName.emplace(name, op.identifier).first;
                    }
                    wanted.insert(it->second);
                }
                std::set<std::string> have;
                if (kind == DevSaveRequest::Kind::UpdateContact) {
                    r.memberOf.reset();
                    r.memberOf.bind(1, contact);
                    while (r.memberOf.step() == SQLITE_ROW) have.insert(r.memberOf.text(0));
                    r.memberOf.reset();
                }
                DevSaveRequest::Operation op;
                op.identifier = contact;
                for (const std::string& g : have)
                    if (!wanted.count(g)) {
                        op.kind = DevSaveRequest::Kind::RemoveMember;
                        op.groupIdentifier = g;
                        touchedGroups.insert(g);
                        if (int32_t rc = applyOperation(op, recordEach, error)) return rc;
                    }
                for (const std::string& g : wanted) {
                    if (have.count(g)) continue;
                    // A contact this read has just added to the book, and the
                    // book's own groups: nothing for a look-up to check.
                    if (kind == DevSaveRequest::Kind::AddContact) {
                        if (int32_t rc = writeMembership(true, contact, g, container, recordEach,
                                                         error))
                            return rc;
                        continue;
                    }
                    op.kind = DevSaveRequest::Kind::AddMember;
                    op.groupIdentifier = g;
                    if (int32_t rc = applyOperation(op, recordEach, error)) return rc;
                }
                return kDevContactsOk;
            };

            if (known.empty()) uids.reserve(files.size());
            for (CardChunks::Chunk chunk; r.chunks.next(b, chunk); r.chunks.done(std::move(chunk))) {
                for (auto& [name, id] : chunk.newGroups) plannedGroups.emplace(name, id);
                const size_t base = chunk.base;
                for (size_t k = 0; k < chunk.scans.size(); ++k) {
                    const std::string& file = files[base + k];
                    CardScan& scan = chunk.scans[k];
                    auto path = [&] { return book.dir + "/" + file; };  // for the log alone
                    auto it = known.find(file);
                    if (scan.read) ++cardsRead;
                    ++r.looked;
                    if (progress && r.total > 0 &&
                        (r.looked % kProgressStep == 0 || r.looked == r.total))
                        progress(r.looked, r.total);
                    switch (scan.state) {
                        case CardScan::Unchanged:
                        case CardScan::Named:  // (each is read or skipped by then)
                        case CardScan::Later:  // (cut off the chunk by then)
                            continue;
                        case CardScan::Gone:
                            // Listed, then gone or unreadable: a known card waits for the next sync.
                            if (it == known.end()) {
                                logSkip(path(), scan.reason);
                                recordSnapshot(file, "", FileStat{}, "", scan.reason);
                            }
                            continue;
                        case CardScan::TimesOnly:
                            recordSnapshot(file, it->second.contact, scan.stat, hashText(scan.hash));
                            continue;
                        case CardScan::Skipped:
                            // A card that cannot be read is passed over until it changes
                            // again; the contact it held (if any) stays as it was.
                            logSkip(path(), scan.reason);
                            recordSnapshot(file,
                                           it != known.end() ? it->second.contact : std::string(),
                                           scan.stat, "", scan.reason);
                            continue;
                        case CardScan::Parsed:
                            break;
                    }
                    CardScan::Card& card = *scan.card;
                    DevSaveRequest::Operation op;
                    // (A card has its contact when its snapshot names one.)
                    if (card.contact && !containerOfContact(it->second.contact).empty()) {
                        op.contact = std::move(*card.contact);
                        op.kind = DevSaveRequest::Kind::UpdateContact;
                        op.identifier = it->second.contact;
                    } else {
                        op.kind = DevSaveRequest::Kind::AddContact;
                        op.containerIdentifier = container;
                        // Group identifiers are made by the readers and never
                        // take a card's UID form; a contact's is checked
                        // (against this read's new cards alone when the store
                        // held no contact before it).
                        bool seen = false;
                        if (!card.uid.empty()) {
                            const int64_t first = uids.firstOrAdd(
                                card.uid, card.uidHash, static_cast<uint32_t>(bookBase[b] + base + k));
                            seen = first >= 0;
                            if (seen)
                                util_log_native("device contact store: " + path() +
                                                " has the UID of " + fileOf(size_t(first), b) +
                                                "; both are kept as contacts of their own");
                        }
                        bool taken = !usableIdentifier(card.uid) || seen ||
                                     (!r.storeWasEmpty && !containerOfContact(card.uid).empty());
                        op.identifier = taken ? DevSaveRequest::newIdentifier() : card.uid;
                    }
                    op.contact.identifier = op.identifier;
                    op.contact.keys = kDevKeysAll;
                    if (op.kind == DevSaveRequest::Kind::AddContact) madeColumns = &card.columns;
                    int32_t applied = applyOperation(op, recordEach, error);
                    madeColumns = nullptr;
                    if (applied != kDevContactsOk) return applied;
                    r.filled = true;
                    // A new contact has no groups yet; only its categories make some.
                    if (op.kind == DevSaveRequest::Kind::UpdateContact || !card.categories.empty())
                        if (int32_t rc = applyCategories(op.identifier, card.categories, op.kind))
                            return rc;
                    if (!recordSnapshot(file, op.identifier, scan.stat, hashText(scan.hash)))
                        return storageError(error, "sync");
                    // Freed with its chunk on a reading thread, off this one.
                    if (card.contact) *card.contact = std::move(op.contact);
                }
                if (storedChunkForTesting && !storedChunkForTesting(r.looked))
                    return fail(error, kDevContactsErrStorage, "sync: database or disk is full");
            }
            // Cards whose files went away.
            for (const auto& [file, s] : known) {
                // `files` is in name order: a sorted listing, or the watch's set.
                if (std::binary_search(files.begin(), files.end(), file)) continue;
                if (!s.contact.empty() && !containerOfContact(s.contact).empty()) {
                    r.memberOf.reset();
                    r.memberOf.bind(1, s.contact);
                    while (r.memberOf.step() == SQLITE_ROW) touchedGroups.insert(r.memberOf.text(0));
                    r.memberOf.reset();
                    DevSaveRequest::Operation op;
                    op.kind = DevSaveRequest::Kind::DeleteContact;
                    op.identifier = s.contact;
                    if (int32_t rc = applyOperation(op, recordEach, error)) return rc;
                }
                r.drop.reset();
                r.drop.bind(1, container);
                r.drop.bind(2, file);
                r.drop.step();
                r.drop.reset();
            }
            // A group lives in its cards' categories: one that lost its last card goes.
            for (const std::string& g : touchedGroups) {
                Statement left;
                left.prepare(db, "SELECT 1 FROM memberships WHERE group_id = ? LIMIT 1");
                left.bind(1, g);
                if (left.step() == SQLITE_ROW || containerOfGroup(g).empty()) continue;
                left.reset();
                DevSaveRequest::Operation op;
                op.kind = DevSaveRequest::Kind::DeleteGroup;
                op.identifier = g;
                if (int32_t rc = applyOperation(op, recordEach, error)) return rc;
            }
        }
        return kDevContactsOk;
    };

    auto readAll = [&r, readCards] {
        readCards();
        r.chunks.finish();
    };

    if (early) {
        r.side = std::thread([&r, progress, storeCards] {
            r.rc = storeCards(r, progress);
            if (r.rc) r.chunks.stop();
        });
        readAll();
        int64_t parsed = 0;
        for (const auto& entry : r.parsed) parsed += entry.second;
        if (!r.chunks.stopped() && parsed > 0) {
            counts.contacts = r.parsed;
            counts.total = parsed;
            counts.groups.insert(counts.groups.end(), r.newGroups.begin(), r.newGroups.end());
            {
                std::lock_guard<std::mutex> lock(heldMutex);
                held = std::move(counts);
            }
            pendingEnd = [this, read, bulk, firstFill](DevContactError* error) {
                read->side.join();
                if (read->rc) {
                    if (error) *error = read->error;
                    return abortFolderRead(read->rc);
                }
                return endFolderRead(ReadEnd{bulk, firstFill && read->filled}, error);
            };
            callEnder();
            changed = true;
            return kDevContactsOk;
        }
        r.side.join();
    } else {
        r.side = std::thread(readAll);
        r.rc = storeCards(r, progress);
        r.chunks.stop();
        r.side.join();
    }
    if (r.rc) {
        if (error) *error = r.error;
        return abort(r.rc);
    }
    if (int32_t rc = endFolderRead(ReadEnd{bulk, firstFill && r.filled}, error)) return rc;
    if (r.namesLeft) fullReadPending = true;
    changed = lastHistorySeq() != before;
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::endFolderRead(const ReadEnd& end, DevContactError* error) {
    auto failedForTesting = [&](ReadEndFailure at) {
        if (failReadEnd != at) return false;
        failReadEnd = ReadEndFailure::None;
        return true;
    };
    if (failedForTesting(ReadEndFailure::BeforeIndexes))
        return abortFolderRead(
            fail(error, kDevContactsErrStorage, "sync: database or disk is full"));
    if (end.indexes && !makeContactIndexes()) return abortFolderRead(storageError(error, "sync"));
    if (end.mark) {
        if (int32_t rc = record(DevHistoryEventKind::DropEverything, "", "", "", error))
            return abortFolderRead(rc);
        const int64_t floor = lastHistorySeq();
        if (!setMeta("history_floor", std::to_string(floor)))
            return abortFolderRead(storageError(error, "sync"));
        historyFloor = floor;
    }
    if (int32_t rc = pruneHistory(error)) return abortFolderRead(rc);
    if (!setMeta("folder_root", root)) return abortFolderRead(storageError(error, "sync"));
    if (failedForTesting(ReadEndFailure::Commit))
        return abortFolderRead(
            fail(error, kDevContactsErrStorage, "sync: database or disk is full"));
    if (exec("COMMIT") != SQLITE_OK) return abortFolderRead(storageError(error, "sync"));
    enterWal();
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::abortFolderRead(int32_t rc) {
    resetStatements();
    exec("ROLLBACK");
    folderDirty = true;
    fullReadPending = true;
    historyFloor = std::atoll(meta("history_floor").c_str());
    return rc;
}

int32_t DevContactStore::Impl::syncForRead(bool force, DevContactError* error, bool mayDefer) {
    if (root.empty() || callDepth > 1) return kDevContactsOk;
    if (!force && watching && !folderDirty && !fullReadPending) return kDevContactsOk;
    bool changed = false;
    mayDeferEnd = mayDefer;
    return syncFolder(changed, error);
}

// ---------------------------------------------------------------------------
// Writing cards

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

// Makes a new hidden file ".<name>.tmp-XXXXXX" in the folder `dirFd`, as
// mkstemp does in a path, and gives its name in `temp`; -1 (errno set) when
// it cannot be made.
int makeTempAt(int dirFd, const std::string& name, std::string& temp) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = "." + name + ".tmp-";
        for (int i = 0; i < 6; ++i) temp += kChars[random() % (sizeof kChars - 1)];
        int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int32_t DevContactStore::Impl::writeCards(const std::vector<std::string>& contactIds,
                                          DevContactError* error) {
    Statement fileOf, folderOf, read, groups;
    if (fileOf.prepare(db, "SELECT container, file, hash FROM folder_files WHERE contact = ?") !=
            SQLITE_OK ||
        folderOf.prepare(db, "SELECT folder FROM folder_containers WHERE container = ?") !=
            SQLITE_OK ||
        read.prepare(db, selectColumns(kDevKeysAll) + " FROM contacts c WHERE c.identifier = ?") !=
            SQLITE_OK ||
        groups.prepare(db,
                       "SELECT g.name FROM memberships m JOIN contact_groups g ON "
                       "g.identifier = m.group_id WHERE m.contact_id = ? ORDER BY g.seq") !=
            SQLITE_OK)
        return storageError(error, "save");
    auto folderPathOf = [&](const std::string& container) {
        folderOf.reset();
        folderOf.bind(1, container);
        std::string f = folderOf.step() == SQLITE_ROW ? folderOf.text(0) : std::string();
        folderOf.reset();
        return f.empty() ? std::string() : root + "/" + f;
    };

    BookFolders books;
    std::vector<PlannedCard> plan;
    std::set<std::string> takenNames;
    for (const std::string& id : contactIds) {
        PlannedCard p;
        p.contact = id;
        std::string readHash;  // of the card as the store last took it in
        fileOf.reset();
        fileOf.bind(1, id);
        if (fileOf.step() == SQLITE_ROW) {
            p.container = fileOf.text(0);
            p.file = fileOf.text(1);
            readHash = fileOf.text(2);
        }
        fileOf.reset();
        std::string container = containerOfContact(id);
        if (container.empty()) {
            if (p.file.empty()) continue;  // added and deleted in one request
            p.remove = true;
            p.folderPath = folderPathOf(p.container);
            if (p.folderPath.empty()) continue;
            p.dirFd = books.of(p.folderPath);
            // A file of several cards loses the contact's card alone (the
            // first, the one read); the file goes with its last card.
            std::string old, reason;
            const std::string path = p.folderPath + "/" + p.file;
            size_t begin = 0, end = 0, nextBegin = 0, nextEnd = 0;
            if (p.dirFd >= 0 && readFile(p.file, old, reason, kCardMaxBytes, p.dirFd) &&
                DevContactCard::span(old, begin, end)) {
                std::string rest = old.substr(0, begin) + old.substr(end);
                if (DevContactCard::span(rest, nextBegin, nextEnd)) {
                    if (!readHash.empty() && contentHash(old) != readHash) {
                        cardChangedMeanwhile = true;
                        return fail(error, kDevContactsErrStorage,
                                    "the card " + path +
                                        " was changed by another program meanwhile; nothing was changed");
                    }
                    p.remove = false;
                    p.forget = true;
                    p.bytes = std::move(rest);
                }
            }
            plan.push_back(std::move(p));
            continue;
        }
        if (p.file.empty()) p.container = container;
        p.folderPath = folderPathOf(p.container);
        if (p.folderPath.empty())
            return fail(error, kDevContactsErrInvalidArgument,
                        "the container of contact " + id + " has no address book folder");
        // Cards are written only in address books that are folders of the
        // root themselves, never through a link to somewhere else.
        p.dirFd = books.of(p.folderPath);
        if (p.dirFd < 0)
            return fail(error, kDevContactsErrStorage,
                        "the address book " + p.folderPath +
                            " is no longer a folder (or is a symbolic link); nothing was changed");
        DevContact contact;
        read.reset();
        read.bind(1, id);
        if (read.step() != SQLITE_ROW || !readContact(read, kDevKeysAll, contact)) {
            read.reset();
            return dev_damaged_record(error, id);
        }
        read.reset();
        std::vector<std::string> categories;
        groups.reset();
        groups.bind(1, id);
        while (groups.step() == SQLITE_ROW) categories.push_back(groups.text(0));
        groups.reset();

        DevContactCard card;
        std::string uid = id;
        std::string old;
        // What the file holds around the card (other cards among them),
        // kept as it is.
        std::string before, after;
        if (!p.file.empty()) {
            std::string reason;
            std::string path = p.folderPath + "/" + p.file;
            if (readFile(p.file, old, reason, kCardMaxBytes, p.dirFd)) {
                // A card another program rewrote since the store read it:
                // its values are not in the store yet, and writing the
                // store's would undo them. The folder is read first.
                if (!readHash.empty() && contentHash(old) != readHash) {
                    cardChangedMeanwhile = true;
                    return fail(error, kDevContactsErrStorage,
                                "the card " + path +
                                    " was changed by another program meanwhile; nothing was changed");
                }
                // The card as it is now is the base: what another program
                // wrote to it since and this request does not touch stays.
                if (!card.read(old, reason))
                    return fail(error, kDevContactsErrStorage,
                                "the card " + path + " can no longer be read (" + reason +
                                    "); it was left as it is");
                if (!card.uid.empty()) uid = card.uid;
                // A note too long to be loaded stays as the file has it.
                if (card.contact.note.size() > kNoteMaxBytes && contact.note.empty())
                    contact.note = card.contact.note;
                size_t begin = 0, end = 0;
                if (DevContactCard::span(old, begin, end)) {
                    before = old.substr(0, begin);
                    after = old.substr(end);
                }
            } else if (errno != ENOENT) {
                return fail(error, kDevContactsErrStorage, "cannot read " + path + ": " + reason);
            }
        } else {
            std::string stem = fileStemFor(id);
            for (int n = 1;; ++n) {
                std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".vcf";
                struct stat sb;
                if (!takenNames.count(p.folderPath + "/" + name) &&
                    ::fstatat(p.dirFd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
                    p.file = name;
                    break;
                }
            }
        }
        takenNames.insert(p.folderPath + "/" + p.file);
        p.bytes = before + card.write(contact, categories, uid) + after;
        if (p.bytes == old) continue;  // nothing of the card changed
        // A file larger than a read takes would drop out of the folder's
        // contacts at the next read: refused while the old one still reads.
        if (int64_t(p.bytes.size()) > kCardMaxBytes)
            return fail(error, kDevContactsErrStorage,
                        "the card " + p.folderPath + "/" + p.file + " would be " +
                            std::to_string(p.bytes.size()) + " bytes, over the limit of " +
                            std::to_string(kCardMaxBytes) +
                            " bytes a card file is read to; nothing was changed");
        plan.push_back(std::move(p));
    }

    // Every card goes to a temporary file in its own folder first.
    int index = 0;
    for (PlannedCard& p : plan) {
        if (p.remove) continue;
        if (cardFileStepForTesting) cardFileStepForTesting("write");
        std::string temp;
        int fd = makeTempAt(p.dirFd, p.file, temp);
        int err = errno;
        bool ok = fd >= 0;
        if (ok) {
            p.temp = temp;
            ok = index != failFolderWriteAt && util_write_all(fd, p.bytes) && ::fsync(fd) == 0 &&
                 ::fchmod(fd, 0644) == 0;
            err = index == failFolderWriteAt ? ENOSPC : errno;
            if (::close(fd) != 0 && ok) {
                ok = false;
                err = errno;
            }
        }
        ++index;
        if (!ok) {
            failFolderWriteAt = -1;
            removeTemps(plan);
            return fail(error, kDevContactsErrStorage,
                        "cannot write the card " + p.file + " in " + p.folderPath + ": " +
                            errnoText(err) + "; nothing was changed");
        }
    }
    failFolderWriteAt = -1;
    Statement upsert, drop;
    if (upsert.prepare(db,
                       "INSERT OR REPLACE INTO folder_files(container, file, contact, size, mtime, "
                       "ctime, hash) VALUES(?,?,?,?,?,?,?)") != SQLITE_OK ||
        drop.prepare(db, "DELETE FROM folder_files WHERE container = ? AND file = ?") != SQLITE_OK) {
        removeTemps(plan);
        return storageError(error, "save");
    }
    // Then they are renamed into place, and the removed ones go.
    for (PlannedCard& p : plan) {
        std::string path = p.folderPath + "/" + p.file;
        if (p.remove) {
            // Only a card file itself goes: not a link, nor anything in a
            // folder that became a link.
            FileStat st;
            bool regular = false, link = false;
            bool present = p.dirFd >= 0 && statFile(p.file, st, regular, link, p.dirFd);
            if (cardFileStepForTesting) cardFileStepForTesting("remove");
            if (p.dirFd < 0 || (present && !regular)) {
                util_log_native("device contact store: left " + path +
                                ": not a card file of the address book");
            } else if (present && ::unlinkat(p.dirFd, p.file.c_str(), 0) != 0 && errno != ENOENT) {
                util_log_native("device contact store: cannot remove " + path + ": " + errnoText(errno));
            }
            drop.reset();
            drop.bind(1, p.container);
            drop.bind(2, p.file);
            drop.step();
            continue;
        }
        if (cardFileStepForTesting) cardFileStepForTesting("rename");
        if (::renameat(p.dirFd, p.temp.c_str(), p.dirFd, p.file.c_str()) != 0) {
            int err = errno;
            removeTemps(plan);
            return fail(error, kDevContactsErrStorage,
                        "cannot put the card " + path + " in place: " + errnoText(err));
        }
        p.temp.clear();
        if (p.forget) {
            drop.reset();
            drop.bind(1, p.container);
            drop.bind(2, p.file);
            drop.step();
            continue;
        }
        FileStat st;
        bool regular = false, link = false;
        const int64_t snapshotTime = snapshotClock();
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
        if (upsert.step() != SQLITE_DONE) return storageError(error, "save");
    }
    books.sync();
    return kDevContactsOk;
}

int32_t DevContactStore::Impl::saveThroughFolder(const DevSaveRequest& request,
                                                 DevContactError* error) {
    using Kind = DevSaveRequest::Kind;
    // The caller has taken in the folder's changes already.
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

// ---------------------------------------------------------------------------
// The watch

class DevFolderWatch {
  public:
    using Folders = std::map<int, std::string>;  // watch -> address book folder ("" the root)

    DevFolderWatch(DevContactStore& store, int inotifyFd, int wakeFd[2], Folders folders)
        : store_(store), fd_(inotifyFd), folders_(std::move(folders)) {
        wake_[0] = wakeFd[0];
        wake_[1] = wakeFd[1];
        thread_ = std::thread([this] { run(); });
    }
    ~DevFolderWatch() {
        char b = 1;
        (void)!::write(wake_[1], &b, 1);
        thread_.join();
        ::close(fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // Watches the root and each address book in it (again after a change, so
    // new folders are watched too; a folder watched already keeps its watch).
    static void addWatches(int fd, const std::string& root, Folders& folders) {
        int wd = ::inotify_add_watch(fd, root.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_ONLYDIR);
        if (wd >= 0) folders[wd] = "";
        bool ok = false;
        for (const std::string& f : listDir(root, true, ok)) {
            // A card written in place is read once written and closed. A
            // name made for a file written already (link(), as khard and
            // vdirsyncer add a card) sends no event but its creation, so a
            // created name is read too; a file created to be written there
            // and then is read again at its close (its size or times moved,
            // or its snapshot, taken within their tick, is not trusted).
            wd = ::inotify_add_watch(fd, (root + "/" + f).c_str(),
                                     IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW);
            if (wd >= 0) folders[wd] = f;
        }
    }

  private:
    void run() {
        alignas(inotify_event) char buf[16384];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Drain what is queued: one sync serves a burst of changes. The
            // card files named are all it reads, unless the events were too
            // many to queue or the root itself changed (then every file is
            // compared with its snapshot).
            bool everything = false;
            DevContactStore::Impl::FolderFiles named;
            for (;;) {
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                for (char* p = buf; p < buf + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(p);
                    p += sizeof(inotify_event) + ev->len;
                    auto folder = folders_.find(ev->wd);
                    if ((ev->mask & (IN_Q_OVERFLOW | IN_IGNORED)) || folder == folders_.end() ||
                        folder->second.empty()) {
                        everything = true;
                        continue;
                    }
                    // Our own temporary files are hidden; their renames show as the card's.
                    if (ev->len > 0 && ev->name[0] != '.') named[folder->second].insert(ev->name);
                }
            }
            if (!everything && named.empty()) continue;
            while (store_.impl_->watchHeldForTesting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool changed = false;
            {
                DevContactStore::Lock lock(store_);
                DevContactStore::Impl& d = *store_.impl_;
                d.folderDirty = true;
                // New folders are watched before they are read, so nothing
                // written to them meanwhile goes unseen.
                if (everything) addWatches(fd_, d.root, folders_);
                DevContactError error;
                if (d.db && d.syncFolder(changed, &error, everything ? nullptr : &named) !=
                                kDevContactsOk)
                    util_log_native("device contact store: " + error.text);
            }
            if (changed) store_.postDidChange();
        }
    }

    DevContactStore& store_;
    int fd_;
    int wake_[2];
    Folders folders_;
    std::thread thread_;
};

DevContactStore::Impl::Impl() = default;
DevContactStore::Impl::~Impl() { watch.reset(); }

void DevContactStore::Impl::stopWatch() {
    watch.reset();
    watching = false;
}

// ---------------------------------------------------------------------------
// Public entry points

int32_t DevContactStore::openFolder(const std::string& path, const std::string& root,
                                    bool createRoot, std::shared_ptr<DevContactStore>& store,
                                    DevContactError* error) {
    if (root.empty()) return fail(error, kDevContactsErrInvalidArgument, "empty folder path");
    if (createRoot && AppHome::makeFolders(root, 0700) != 0)
        return fail(error, kDevContactsErrStorage,
                    "cannot make the address books folder " + root + ": " + errnoText(errno));
    std::shared_ptr<DevContactStore> s;
    if (int32_t rc = openStore(path, true, s, error)) return rc;
    {
        Lock lock(*s);
        Impl& d = *s->impl_;
        std::string previous = d.meta("folder_root");
        if (!previous.empty() && previous != root) {
            // Another root: the cache of the old one is dropped (its cards stay
            // in their folders) and every history token expires.
            if (d.exec("BEGIN IMMEDIATE") != SQLITE_OK ||
                d.exec("DELETE FROM contacts WHERE container IN (SELECT container FROM "
                       "folder_containers); DELETE FROM contact_groups WHERE container IN "
                       "(SELECT container FROM folder_containers); DELETE FROM memberships "
                       "WHERE group_id NOT IN (SELECT identifier FROM contact_groups); "
                       "DELETE FROM containers WHERE identifier IN (SELECT container FROM "
                       "folder_containers) AND identifier <> (SELECT value FROM meta WHERE "
                       "key = 'default_container'); DELETE FROM folder_containers; "
                       "DELETE FROM folder_files; DELETE FROM history;") != SQLITE_OK ||
                !d.setMeta("folder_root", root) || d.exec("COMMIT") != SQLITE_OK) {
                d.exec("ROLLBACK");
                return d.storageError(error, "cannot open");
            }
            s->resetHistoryForTesting();
        }
        d.root = root;
    }
    store = std::move(s);
    return kDevContactsOk;
}

std::string DevContactStore::rootFolder() {
    Lock lock(*this);
    return impl_->root;
}

int32_t DevContactStore::syncFolder(DevContactError* error, const FolderProgress& progress) {
    bool changed = false;
    {
        Lock lock(*this);
        if (!impl_->db) return fail(error, kDevContactsErrStorage, "device store unavailable");
        if (impl_->root.empty()) return kDevContactsOk;
        if (int32_t rc = impl_->syncFolder(changed, error, nullptr, progress)) return rc;
    }
    if (changed) postDidChange();
    return kDevContactsOk;
}

bool DevContactStore::folderReadDue() {
    Lock lock(*this);
    const Impl& d = *impl_;
    return !d.root.empty() && (!d.watching || d.folderDirty || d.fullReadPending);
}

int32_t DevContactStore::startWatchingFolder(DevContactError* error) {
    Lock lock(*this);
    Impl& d = *impl_;
    if (d.root.empty() || d.watch) return kDevContactsOk;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int wake[2];
    if (fd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        return fail(error, kDevContactsErrStorage,
                    "cannot watch the address books folder: " + errnoText(err));
    }
    DevFolderWatch::Folders folders;
    DevFolderWatch::addWatches(fd, d.root, folders);
    d.watch = std::make_unique<DevFolderWatch>(*this, fd, wake, std::move(folders));
    d.watching = true;
    return kDevContactsOk;
}

void DevContactStore::setCardFileStepForTesting(std::function<void(const std::string&)> step) {
    Lock lock(*this);
    impl_->cardFileStepForTesting = std::move(step);
}

void DevContactStore::holdFolderWatchForTesting(bool held) { impl_->watchHeldForTesting = held; }

void DevContactStore::failCardWriteForTesting(int index) {
    Lock lock(*this);
    impl_->failFolderWriteAt = index;
}

int64_t DevContactStore::Impl::snapshotClock() const {
    return snapshotTimeForTesting ? snapshotTimeForTesting : realTimeNow();
}

void DevContactStore::setSnapshotTimeForTesting(int64_t nanoseconds) {
    Lock lock(*this);
    impl_->snapshotTimeForTesting = nanoseconds;
}

void DevContactStore::setFolderReadStepForTesting(std::function<bool(int64_t)> step) {
    Lock lock(*this);
    impl_->storedChunkForTesting = std::move(step);
}

int64_t DevContactStore::cardsReadForTesting() {
    Lock lock(*this);
    return impl_->cardsRead;
}
