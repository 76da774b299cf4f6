// The device store over an address-books folder (vdir layout), its read:
// binding subfolders to containers, then reading the changed cards into the
// store. A read runs in named steps, all inside one transaction under the
// store's lock:
//   1. list the folder       (listBooks: the bound address books and their card files)
//   2. plan the read         (planRead: a bulk load? counts answered early?)
//   3. take the snapshots    (snapshotBooks: each book's known files and groups)
//   4. read and parse cards  (the readers: readBookCards, a chunk at a time, on
//                             several threads, compared with their snapshots)
//   5. take them in          (the store's side: CardIntake, in file order)
//   6. settle                (settleRead, or an end left pending after the
//                             counts were answered early)
// Steps 4 and 5 run at once on two threads, handing chunks over through
// CardChunks. Also here: the file helpers of DevContactFolderFiles.h, and the
// public calls that open and read the folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactFolderFiles.h"
#include "platform/contacts/DevContactStoreImpl.h"
#include "platform/contacts/KeyedHash.h"
#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_native.h"
#include "platform/native/util_parallel.h"
#include "platform/native/util_writeback.h"

using namespace devfolder;

// ---------------------------------------------------------------------------
// Card files and folders (DevContactFolderFiles.h)

namespace devfolder {

void logSkip(const std::string& path, const std::string& reason) {
    util_log_native("device contact store: skipped " + path + ": " + reason);
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace devfolder

namespace {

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

std::string tooLargeReason(int64_t size, int64_t limit) {
    return "refused: " + std::to_string(size) + " bytes, over the limit of " +
           std::to_string(limit) + " bytes";
}

// The root may be a link the user made; the address books in it may not.
bool isBookDir(int rootFd, const std::string& name) {
    struct stat sb;
    return ::fstatat(rootFd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode);
}

// A name ending in ".vcf" in any case (ASCII: it runs over every file name).
bool isCardName(const std::string& name) {
    if (name.size() < 4) return false;
    const char* end = name.c_str() + name.size() - 4;
    return end[0] == '.' && (end[1] | 0x20) == 'v' && (end[2] | 0x20) == 'c' &&
           (end[3] | 0x20) == 'f';
}

// Opens `path` in `dirFd` for readFile: without touching its access time
// where the system lets it (the owner's files), else plainly. -1: errno set.
int openToRead(int dirFd, const std::string& path) {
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
    return fd;
}

// Closes `fd` and fails readFile with `err` (errno) and `reason`.
bool refuseRead(int fd, int err, std::string& reason, std::string why) {
    ::close(fd);
    reason = std::move(why);
    errno = err;
    return false;
}

// Reads the open file `fd` of `size` bytes into `bytes` (fewer when it
// shrank meanwhile); closes it.
bool readOpenFile(int fd, size_t size, std::string& bytes, std::string& reason) {
    bytes.resize(size);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            return refuseRead(fd, err, reason, "cannot read: " + errnoText(err));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return true;
}

}  // namespace

namespace devfolder {

bool statFile(const std::string& path, FileStat& st, bool& regular, bool& link, int dirFd) {
    struct stat sb;
    if (::fstatat(dirFd, path.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
    regular = S_ISREG(sb.st_mode);
    link = S_ISLNK(sb.st_mode);
    st = statOf(sb);
    return true;
}

bool readFile(const std::string& path, std::string& bytes, std::string& reason, int64_t maxBytes,
              int dirFd, FileStat* st, bool* opened, bool oneName) {
    if (opened) *opened = false;
    int fd = openToRead(dirFd, path);
    if (fd < 0) {
        reason = errno == ELOOP ? kLinkReason : "cannot open: " + errnoText(errno);
        return false;
    }
    if (opened) *opened = true;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) return refuseRead(fd, EINVAL, reason, "not a regular file");
    if (st) *st = statOf(sb);
    if (!S_ISREG(sb.st_mode)) return refuseRead(fd, EINVAL, reason, "not a regular file");
    if (sb.st_size > maxBytes)
        return refuseRead(fd, EFBIG, reason, tooLargeReason(sb.st_size, maxBytes));
    if (oneName && sb.st_nlink > 1) {
        ::close(fd);
        errno = EMLINK;
        return false;
    }
    return readOpenFile(fd, static_cast<size_t>(sb.st_size), bytes, reason);
}

std::vector<std::string> listDir(int dirFd, bool dirs, bool& ok) {
    std::vector<std::string> names;
    // A descriptor of its own, read from its start.
    const int own = dirFd < 0 ? -1 : ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = own < 0 ? nullptr : ::fdopendir(own);
    ok = d != nullptr;
    if (!d) {
        const int err = dirFd < 0 ? EBADF : errno;
        if (own >= 0) ::close(own);
        errno = err;
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;  // hidden, temporary and "." ".."
        if (dirs) {
            if (isBookDir(dirFd, name)) names.push_back(name);
        } else if (isCardName(name)) {
            names.push_back(name);
        }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace devfolder

// ---------------------------------------------------------------------------
// What the read compares and hands over

namespace {

constexpr const char* kDefaultFolderName = "contacts";

// The largest address-book name file: a larger one is refused before a byte
// of it is read.
constexpr int64_t kNameMaxBytes = 4096;

// Whether a card's UID can serve as the contact's identifier as well.
bool usableIdentifier(const std::string& uid) {
    if (uid.empty() || uid.size() > 200 || uid == "." || uid == "..") return false;
    for (unsigned char ch : uid)
        if (ch <= 0x20 || ch >= 0x7F || ch == '/' || ch == '\\') return false;
    return true;
}

// The name in the file "displayname" of the address book `folder` of the
// root open as `rootFd` (`rootPath` names it in messages).
std::string folderName(int rootFd, const std::string& rootPath, const std::string& folder,
                       const std::string& fallback) {
    const std::string folderPath = rootPath + "/" + folder;
    const FolderFd book(rootFd, folder);
    std::string bytes, reason;
    if (book.fd >= 0 && readFile("displayname", bytes, reason, kNameMaxBytes, book.fd)) {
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

// A file whose times are ahead of the clock (a copy from a device whose clock
// runs ahead, a restore) does not settle by time until the clock gets there.
// Read again with the bytes its snapshot has (the same fingerprint), it is
// settled by its content: trusted from then on until its size or times move.
// A file the kernel has just stamped from its fine clock is a little ahead of
// the coarse one and settles by time within a tick: only times seconds ahead
// count.
bool aheadOfClock(const FileStat& st, int64_t snapshotTime) {
    return std::max(st.mtime, st.ctime) > snapshotTime + 2000000000;
}

int64_t coarseTimeNow() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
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

// ---------------------------------------------------------------------------
// Step 4, one card: compared with its snapshot, read and parsed (on a
// reading thread; touches nothing but `scan` and the thread's buffer).

// A card the store knows (`known`): looked at, and read when its size or
// times moved. True when `bytes` holds new content to parse (`scan.read`
// set); else `scan` is final.
bool scanKnownCard(int dirFd, const std::string& name, const Snapshot& known,
                   int64_t snapshotTime, CardScan& scan, bool anyNames, std::string& bytes) {
    bool regular = false, link = false;
    if (!statFile(name, scan.stat, regular, link, dirFd)) {
        scan.state = CardScan::Gone;
        scan.reason = "cannot read: " + errnoText(errno);
        return false;
    }
    if (known.stat.size == scan.stat.size && known.stat.mtime == scan.stat.mtime &&
        known.stat.ctime == scan.stat.ctime)
        return false;  // unchanged since the last read
    scan.state = CardScan::Skipped;
    if (!regular) {
        scan.reason = link ? kLinkReason : "not a regular file";
        return false;
    }
    if (!anyNames && scan.stat.links > 1) {
        scan.state = CardScan::Named;
        return false;
    }
    const FileStat st = scan.stat;
    if (!settledAt(scan.stat, snapshotTime)) scan.stat.ctime = kUnsettled;
    if (!readFile(name, bytes, scan.reason, kCardMaxBytes, dirFd)) return false;
    scan.read = true;
    scan.hash = contentHashOf(bytes);
    if (known.hash == hashText(scan.hash)) {
        if (aheadOfClock(st, snapshotTime)) scan.stat = st;
        scan.state = CardScan::TimesOnly;
        return false;
    }
    return true;
}

// A card new to the store: read at once, its size and times those of the
// file opened (one look-up of its name fewer). True when `bytes` holds the
// card to parse (`scan.read` not set yet); else `scan` is final.
bool scanNewCard(int dirFd, const std::string& name, int64_t snapshotTime, CardScan& scan,
                 bool anyNames, std::string& bytes) {
    bool regular = false, link = false;
    bool opened = false;
    bool done = readFile(name, bytes, scan.reason, kCardMaxBytes, dirFd, &scan.stat, &opened,
                         !anyNames);
    const int readErrno = errno;  // EINVAL: not a regular file
    if (!done && readErrno == EMLINK) {
        scan.state = CardScan::Named;
        return false;
    }
    regular = true;
    if (!opened) {
        // Gone since the listing, or there but not to be opened (a link,
        // no permission): its times keep it from being tried again until
        // it changes.
        if (!statFile(name, scan.stat, regular, link, dirFd)) {
            scan.state = CardScan::Gone;
            scan.reason = "cannot read: " + errnoText(errno);
            return false;
        }
        if (!regular) scan.reason = link ? kLinkReason : "not a regular file";
    } else if (!done && readErrno == EINVAL) {
        regular = false;
    }
    scan.state = CardScan::Skipped;
    if (!regular) return false;
    if (!settledAt(scan.stat, snapshotTime)) scan.stat.ctime = kUnsettled;
    return done;
}

// Parses the card `bytes` of `name` into `scan` (Parsed; Skipped when it
// does not parse; Later when its chunk's bytes are spent).
void parseCard(const std::string& name, const Snapshot* known, CardScan& scan,
               const std::string& bytes, ChunkBytes* chunkBytes) {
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
    // One buffer a reading thread, reused from card to card; one that grew
    // for a large card is let go after it.
    thread_local std::string bytes;
    struct Release {
        ~Release() {
            if (bytes.capacity() > (size_t(1) << 20)) std::string().swap(bytes);
        }
    } release;
    const bool toParse =
        known ? scanKnownCard(dirFd, name, *known, snapshotTime, scan, anyNames, bytes)
              : scanNewCard(dirFd, name, snapshotTime, scan, anyNames, bytes);
    if (!toParse) return;
    if (!scan.read) {
        scan.read = true;
        scan.hash = contentHashOf(bytes);
    }
    parseCard(name, known, scan, bytes, chunkBytes);
}

// ---------------------------------------------------------------------------
// Between the steps: the chunks handed over, and the read's shared state

// At least this many cards in a full read make it a bulk load when the store
// holds few contacts yet.
constexpr int64_t kBulkLoadCards = 4096;

// The cards a read may hold parsed ahead of the store: a few chunks, or (a
// read whose counts are answered once every card is parsed) about 40 MB.
// The counts wait for the readers alone; the store thread takes each chunk
// in as it comes all the same, so that what is left of its side when the
// counts are answered (the whole process's end waits for it) is the chunks
// parsed last, not every card.
constexpr size_t kCardsAhead = 4096, kCardsAheadOfCounts = 131072;
// And the card bytes: the bytes one chunk's cards may hold (a chunk of large
// cards is cut there), and those of the chunks held ahead of the store.
constexpr int64_t kChunkBytes = int64_t(32) << 20, kBytesAhead = int64_t(128) << 20;
// The reading threads a core when the counts are answered early: they wait
// for the readers alone, so where the cores are short (fewer than the
// readers and the store thread) the readers take the larger share.
constexpr size_t kReadersPerCoreForCounts = 2;
// A read of no more card files than this reads and parses them all on the
// calling thread before the store takes them in: starting a reading thread
// cost more than such a read, and its cards (each at most kCardMaxBytes)
// are no more than the readers may hold ahead of the store anyway.
constexpr size_t kCardsOnCaller = size_t(kBytesAhead / kCardMaxBytes);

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
    explicit CardChunks(size_t limit) : limit_(limit) {}

    // False when the store has stopped taking chunks.
    bool push(Chunk&& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto hasRoom = [&] {
            return stopped_ || held_ == 0 || holdAll_ ||
                   (held_ + chunk.scans.size() <= limit_ &&
                    heldBytes_ + chunk.bytes <= kBytesAhead);
        };
        if (!hasRoom()) room_.wait(lock, hasRoom);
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
        ready_.wait(lock, [&] { return finished_ || !chunks_.empty(); });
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
    // The readers run before the store, on its thread: every chunk is held
    // until the store takes it in, none waits for room.
    void holdAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAll_ = true;
    }

  private:
    static constexpr size_t kReleaseEvery = 16;  // chunks freed by the store
    const size_t limit_;
    size_t freedHere_ = 0;  // chunks freed by the store since the heap was last given back
    std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<Chunk> chunks_;
    std::vector<Chunk> spent_;
    size_t held_ = 0;
    int64_t heldBytes_ = 0;
    bool finished_ = false, stopped_ = false, holdAll_ = false;
};

// What kind of read this is (step 2).
struct ReadPlan {
    // Many cards over few stored contacts (a first read, above all): the
    // contacts' secondary indexes are made once the contacts are in.
    bool bulk = false;
    bool storeWasEmpty = false;
    // The first read of a new cache: it records no event per contact, group
    // and membership (see planRead).
    bool firstFill = false;
    // The counts are answered once every card is parsed, the rest of the
    // read left pending (see planRead).
    bool early = false;
    // A bulk load's indexes are left pending after its commit (the caller
    // asked for it; never with `early`).
    bool indexesLater = false;
    // The first fill keeps the rows of the contacts it adds (the caller
    // asked for it; a read of every file, never with `early`).
    bool keepAdded = false;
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
    FolderRead(const ReadPlan& plan, int64_t total, bool partial, DevFolderReadStatements& q)
        : plan(plan),
          partial(partial),
          perCore(plan.early ? kReadersPerCoreForCounts : 1),
          chunks(plan.early ? kCardsAheadOfCounts : kCardsAhead),
          upsert(q.upsert),
          drop(q.drop),
          memberOf(q.memberOf),
          total(total) {}
    const ReadPlan plan;
    const bool partial;     // the watch's named files alone
    const size_t perCore;   // reading threads a core
    std::vector<Book> books;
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

    // The store's side (its statements are the store's).
    Statement &upsert, &drop, &memberOf;
    const int64_t total;
    int64_t looked = 0;
    bool filled = false;
    int32_t rc = kDevContactsOk;
    DevContactError error;
    // The side of the read the calling thread does not run: the store's, when
    // the counts are answered early, else the readers'.
    std::thread side;
};

// ---------------------------------------------------------------------------
// Steps 1 to 3 (the store's thread, under its lock, in the read's transaction)

// Step 1. The address books bound, in the order bound, and (a full read)
// each one's card files, sorted, listed before any card is read so that the
// progress can tell how many card files there are in all.
struct BookListing {
    std::vector<std::pair<std::string, std::string>> bound;  // folder, container
    std::vector<std::vector<std::string>> files;
    std::vector<int> errors;  // errno of a book that could not be listed; 0: listed
    int64_t total = 0;        // card files listed
    std::vector<std::unique_ptr<FolderFd>> fds;  // each book's folder
};

// ---------------------------------------------------------------------------
// Step 4, the readers: the files are looked at, read and decoded on several
// threads a chunk at a time, in file order, and handed to the store. They
// touch the readers' side of the read alone (and the books as snapshotted).

// Scans the cards of `chunk` in parallel; a chunk whose cards held enough
// bytes ends before the first card left for later (its first card is
// always taken), and `size` becomes its size.
void scanChunk(UtilParallelPool& readers, const FolderRead::Book& book, size_t perCore,
               int64_t snapshotTime, CardChunks::Chunk& chunk, size_t& size) {
    ChunkBytes chunkBytes{kChunkBytes};
    const size_t base = chunk.base;
    readers.run(chunk.scans.size(), [&](size_t k) {
        auto it = book.known.find(book.files[base + k]);
        scanCard(book.fd->fd, book.files[base + k], it == book.known.end() ? nullptr : &it->second,
                 snapshotTime, chunk.scans[k], false, k == 0 ? nullptr : &chunkBytes);
    }, perCore);
    for (size_t k = 1; k < chunk.scans.size(); ++k)
        if (chunk.scans[k].state == CardScan::Later) {
            chunk.scans.resize(k);
            size = k;
            break;
        }
}

// Files of several names in `chunk`, in file order: each is read under the
// first of its names, the others are listed as such.
void readSharedFiles(FolderRead& r, const FolderRead::Book& book, int64_t snapshotTime,
                     CardChunks::Chunk& chunk) {
    for (size_t k = 0; k < chunk.scans.size(); ++k) {
        CardScan& scan = chunk.scans[k];
        if (scan.state != CardScan::Named) continue;
        const std::string& file = book.files[chunk.base + k];
        if (r.partial) {
            // Which of its names comes first shows only in a read of every
            // file: it is left as it was for the next read, which looks at
            // every file.
            scan.state = CardScan::Unchanged;
            r.namesLeft = true;
            continue;
        }
        auto [first, added] = r.namesRead.emplace(std::make_pair(scan.stat.device, scan.stat.inode),
                                                  book.folder + "/" + file);
        if (!added) {
            scan.state = CardScan::Skipped;
            scan.reason = "not read again: another name of the card file " + first->second;
            continue;
        }
        auto it = book.known.find(file);
        scan = CardScan();
        scanCard(book.fd->fd, file, it == book.known.end() ? nullptr : &it->second, snapshotTime,
                 scan, true);
    }
}

// Counts the parsed cards of `chunk` and names the groups they make first.
// Group identifiers are made here, in the order the store adds the groups:
// the held counts name them before the store has added them. `groups`: the
// book's groups so far, by name.
void nameNewGroups(FolderRead& r, const FolderRead::Book& book,
                   std::map<std::string, std::string>& groups, CardChunks::Chunk& chunk) {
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
}

}  // namespace

// ---------------------------------------------------------------------------
// Step 5, the store's side: takes the chunks in, in file order, then per
// address book the cards whose files went away and the groups left without
// cards. Runs on the calling thread, or on a thread of its own when the
// counts are answered early (it touches the store, the books and the
// store's side of the read, never the caller's locals nor the readers'
// side). No other call uses the store meanwhile: the read's caller holds
// the store's lock, or (counts answered early) the first call to take it
// waits for this side to end first.
class DevContactStore::Impl::CardIntake {
  public:
    CardIntake(Impl& d, FolderRead& r, const FolderProgress& progress)
        : d_(d), r_(r), progress_(progress), error_(&r.error), recordEach_(!r.plan.firstFill),
          added_(r.plan.keepAdded ? &d.addedRows : nullptr), bookBase_(r.books.size() + 1, 0) {
        // The files of every book are numbered through the books in order.
        for (size_t b = 0; b < r.books.size(); ++b)
            bookBase_[b + 1] = bookBase_[b] + r.books[b].files.size();
    }
    // Takes in every book's cards; the error goes to the read's.
    int32_t run() {
        for (size_t b = 0; b < r_.books.size(); ++b)
            if (!r_.books[b].skipped)
                if (int32_t rc = takeBook(b)) return rc;
        return kDevContactsOk;
    }

  private:
    // Reported every so many cards looked at, and at the last one.
    static constexpr int64_t kProgressStep = 128;
    // Rows a batch of the kept rows holds at most.
    static constexpr size_t kAddedBatch = 256;

    int32_t takeBook(size_t b);
    int32_t takeCard(const std::string& file, CardScan& scan, size_t number);
    int32_t takeParsedCard(const std::string& file, const Snapshot* known, CardScan& scan,
                           size_t number);
    void nameNewContact(DevSaveRequest::Operation& op, const CardScan::Card& card,
                        const std::string& file, size_t number);
    void keepAdded(const DevSaveRequest::Operation& op, const DevContactColumns& columns);
    void keepGroup(const std::string& group, bool added);
    void stopKeeping();
    int32_t applyCategories(const std::string& contact, const std::vector<std::string>& categories,
                            DevSaveRequest::Kind kind);
    int32_t dropGoneCards();
    int32_t dropEmptyGroups();
    bool recordSnapshot(const std::string& file, const std::string& contact, const FileStat& st,
                        const std::string& hash, const std::string& reason = std::string());
    // The file of that number, named from the book being taken in.
    std::string fileOf(size_t n) const {
        const size_t b =
            size_t(std::upper_bound(bookBase_.begin(), bookBase_.end(), n) - bookBase_.begin()) - 1;
        const std::string& file = r_.books[b].files[n - bookBase_[b]];
        return b == b_ ? file : r_.books[b].dir + "/" + file;
    }

    Impl& d_;
    FolderRead& r_;
    const FolderProgress& progress_;
    DevContactError* const error_;
    const bool recordEach_;
    // The rows of the contacts added, kept for the caller (null: not kept),
    // and the book's part of them (its batches made at its first contact
    // kept) and of the order kept beside them, set as each book is taken in.
    DevContactStore::AddedRows* added_;
    DevContactStore::AddedBook* addedBook_ = nullptr;
    Impl::AddedOrder* addedOrder_ = nullptr;
    // UIDs of this sync's new cards, in every address book: a card copied
    // into two books is a contact of each.
    UidTable uids_;
    std::vector<size_t> bookBase_;
    // The book being taken in, the groups the readers named for it and
    // those that lost a member.
    size_t b_ = 0;
    FolderRead::Book* book_ = nullptr;
    std::map<std::string, std::string> plannedGroups_;
    std::set<std::string> touchedGroups_;
};

int32_t DevContactStore::Impl::CardIntake::takeBook(size_t b) {
    b_ = b;
    book_ = &r_.books[b];
    plannedGroups_.clear();
    touchedGroups_.clear();
    if (book_->known.empty()) uids_.reserve(book_->files.size());
    if (added_) {
        addedBook_ = nullptr;
        addedOrder_ = &d_.addedOrder[book_->container];
        // Room for a row of each card file, taken at once rather than in
        // doublings, each of them new memory the system zeroes.
        addedOrder_->rowIds.reserve(book_->files.size());
        addedOrder_->givenKeys.reserve(book_->files.size());
        addedOrder_->familyKeys.reserve(book_->files.size());
    }
    for (CardChunks::Chunk chunk; r_.chunks.next(b, chunk); r_.chunks.done(std::move(chunk))) {
        for (auto& [name, id] : chunk.newGroups) plannedGroups_.emplace(name, id);
        for (size_t k = 0; k < chunk.scans.size(); ++k) {
            const size_t n = chunk.base + k;
            if (int32_t rc = takeCard(book_->files[n], chunk.scans[k], bookBase_[b] + n)) return rc;
        }
        if (d_.storedChunkForTesting && !d_.storedChunkForTesting(r_.looked))
            return fail(error_, kDevContactsErrStorage, "sync: database or disk is full");
        // A new cache's first fill lets its pages go to the file as it goes
        // (kFillCacheSize): they start on their way to the disk now, so that
        // the commit's sync does not write them all at the end.
        const char* file = d_.walPending ? sqlite3_db_filename(d_.db, "main") : nullptr;
        if (file && *file) util_start_writeback(file);
    }
    if (int32_t rc = dropGoneCards()) return rc;
    return dropEmptyGroups();
}

// One card of the book as its scan found it; `number`: its file's number
// through the books.
int32_t DevContactStore::Impl::CardIntake::takeCard(const std::string& file, CardScan& scan,
                                                    size_t number) {
    auto it = book_->known.find(file);
    const Snapshot* known = it == book_->known.end() ? nullptr : &it->second;
    if (scan.read) ++d_.cardsRead;
    ++r_.looked;
    if (progress_ && r_.total > 0 && (r_.looked % kProgressStep == 0 || r_.looked == r_.total))
        progress_(r_.looked, r_.total);
    switch (scan.state) {
        case CardScan::Unchanged:
        case CardScan::Named:  // (each is read or skipped by then)
        case CardScan::Later:  // (cut off the chunk by then)
            return kDevContactsOk;
        case CardScan::Gone:
            // Listed, then gone or unreadable: a known card waits for the next sync.
            if (!known) {
                logSkip(book_->dir + "/" + file, scan.reason);
                recordSnapshot(file, "", FileStat{}, "", scan.reason);
            }
            return kDevContactsOk;
        case CardScan::TimesOnly:
            recordSnapshot(file, known->contact, scan.stat, hashText(scan.hash));
            return kDevContactsOk;
        case CardScan::Skipped:
            // A card that cannot be read is passed over until it changes
            // again; the contact it held (if any) stays as it was.
            logSkip(book_->dir + "/" + file, scan.reason);
            recordSnapshot(file, known ? known->contact : std::string(), scan.stat, "",
                           scan.reason);
            return kDevContactsOk;
        case CardScan::Parsed:
            break;
    }
    return takeParsedCard(file, known, scan, number);
}

// A parsed card: its contact updated or added, its memberships made to
// follow its categories, its snapshot recorded.
int32_t DevContactStore::Impl::CardIntake::takeParsedCard(const std::string& file,
                                                          const Snapshot* known, CardScan& scan,
                                                          size_t number) {
    CardScan::Card& card = *scan.card;
    DevSaveRequest::Operation op;
    // (A card has its contact when its snapshot names one.)
    if (card.contact && !d_.containerOfContact(known->contact).empty()) {
        op.contact = std::move(*card.contact);
        op.kind = DevSaveRequest::Kind::UpdateContact;
        op.identifier = known->contact;
    } else {
        nameNewContact(op, card, file, number);
    }
    op.contact.identifier = op.identifier;
    op.contact.keys = kDevKeysAll;
    if (op.kind == DevSaveRequest::Kind::AddContact) d_.madeColumns = &card.columns;
    int32_t applied = d_.applyOperation(op, recordEach_, error_);
    d_.madeColumns = nullptr;
    if (applied != kDevContactsOk) return applied;
    if (added_) keepAdded(op, card.columns);
    r_.filled = true;
    // A new contact has no groups yet; only its categories make some.
    if (op.kind == DevSaveRequest::Kind::UpdateContact || !card.categories.empty())
        if (int32_t rc = applyCategories(op.identifier, card.categories, op.kind)) return rc;
    if (!recordSnapshot(file, op.identifier, scan.stat, hashText(scan.hash)))
        return d_.storageError(error_, "sync");
    // Freed with its chunk on a reading thread, off this one.
    if (card.contact) *card.contact = std::move(op.contact);
    return kDevContactsOk;
}

// Keeps the row of the contact `op` has just added with `columns` as a read
// of its container gives it: in batches as such a read hands them out, in
// the order of their row ids. Anything else (a contact updated, a row id out
// of order) stops the keeping: only a read of the store gives the rows then.
void DevContactStore::Impl::CardIntake::keepAdded(const DevSaveRequest::Operation& op,
                                                  const DevContactColumns& columns) {
    Impl::AddedOrder& order = *addedOrder_;
    const int64_t row = d_.lastAddedRow;
    if (op.kind != DevSaveRequest::Kind::AddContact ||
        (!order.rowIds.empty() && !(row > order.rowIds.back()))) {
        stopKeeping();
        return;
    }
    if (!addedBook_) addedBook_ = &(*added_)[book_->container];
    std::vector<DevContactRows>& batches = addedBook_->rows;
    if (batches.empty() || batches.back().size() >= kAddedBatch ||
        batches.back().byteSize() >= DevContactStore::kRowBatchBytes)
        batches.emplace_back();
    DevContactStore::appendMadeRow(op.identifier, columns, row, batches.back());
    order.givenKeys.emplace_back(columns.part(DevContactColumns::kGivenKey));
    order.familyKeys.emplace_back(columns.part(DevContactColumns::kFamilyKey));
    order.rowIds.push_back(row);
}

// Keeps the group `op` has just added to the book, or the membership just
// written of the contact last kept in `group`.
void DevContactStore::Impl::CardIntake::keepGroup(const std::string& group, bool added) {
    Impl::AddedOrder& order = *addedOrder_;
    if (added) {
        order.groupAt.emplace(group, order.groups.size());
        order.groups.push_back(group);
        order.members.emplace_back();
        return;
    }
    auto at = order.groupAt.find(group);
    if (at == order.groupAt.end() || order.rowIds.empty()) return stopKeeping();
    order.members[at->second].push_back(order.rowIds.size() - 1);
}

void DevContactStore::Impl::CardIntake::stopKeeping() {
    added_->clear();
    d_.addedOrder.clear();
    added_ = nullptr;
    addedBook_ = nullptr;
    addedOrder_ = nullptr;
}

// Makes `op` add the card's contact to the book, under the card's UID when
// that is free.
void DevContactStore::Impl::CardIntake::nameNewContact(DevSaveRequest::Operation& op,
                                                       const CardScan::Card& card,
                                                       const std::string& file, size_t number) {
    op.kind = DevSaveRequest::Kind::AddContact;
    op.containerIdentifier = book_->container;
    // Group identifiers are made by the readers and never take a card's UID
    // form; a contact's is checked (against this read's new cards alone when
    // the store held no contact before it).
    bool seen = false;
    if (!card.uid.empty()) {
        const int64_t first =
            uids_.firstOrAdd(card.uid, card.uidHash, static_cast<uint32_t>(number));
        seen = first >= 0;
        if (seen)
            util_log_native("device contact store: " + book_->dir + "/" + file +
                            " has the UID of " + fileOf(size_t(first)) +
                            "; both are kept as contacts of their own");
    }
    bool taken = !usableIdentifier(card.uid) || seen ||
                 (!r_.plan.storeWasEmpty && !d_.containerOfContact(card.uid).empty());
    op.identifier = taken ? DevSaveRequest::newIdentifier() : card.uid;
}

// `reason`: why the file could not be read (then `hash` is empty).
bool DevContactStore::Impl::CardIntake::recordSnapshot(const std::string& file,
                                                       const std::string& contact,
                                                       const FileStat& st, const std::string& hash,
                                                       const std::string& reason) {
    Statement& upsert = r_.upsert;
    upsert.reset();
    upsert.bindNoCopy(1, book_->container);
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
}

// The memberships of a contact made to follow its categories; the groups
// it names that the book lacks are added (under the identifiers the readers
// made for them).
int32_t DevContactStore::Impl::CardIntake::applyCategories(const std::string& contact,
                                    const std::vector<std::string>& categories,
                                    DevSaveRequest::Kind kind) {
    std::set<std::string> wanted;
    for (const std::string& name : categories) {
        auto it = book_->groupByName.find(name);
        if (it == book_->groupByName.end()) {
            DevSaveRequest::Operation op;
            op.kind = DevSaveRequest::Kind::AddGroup;
            auto planned = plannedGroups_.find(name);
            op.identifier = planned != plannedGroups_.end() ? planned->second
                                                            : DevSaveRequest::newIdentifier();
            op.group.name = name;
            op.containerIdentifier = book_->container;
            if (int32_t rc = d_.applyOperation(op, recordEach_, error_)) return rc;
            if (added_) keepGroup(op.identifier, true);
            it = book_->groupByName.emplace(name, op.identifier).first;
        }
        wanted.insert(it->second);
    }
    std::set<std::string> have;
    if (kind == DevSaveRequest::Kind::UpdateContact) {
        r_.memberOf.reset();
        r_.memberOf.bind(1, contact);
        while (r_.memberOf.step() == SQLITE_ROW) have.insert(r_.memberOf.text(0));
        r_.memberOf.reset();
    }
    DevSaveRequest::Operation op;
    op.identifier = contact;
    for (const std::string& g : have)
        if (!wanted.count(g)) {
            op.kind = DevSaveRequest::Kind::RemoveMember;
            op.groupIdentifier = g;
            touchedGroups_.insert(g);
            if (int32_t rc = d_.applyOperation(op, recordEach_, error_)) return rc;
        }
    for (const std::string& g : wanted) {
        if (have.count(g)) continue;
        // A contact this read has just added to the book, and the book's
        // own groups: nothing for a look-up to check.
        if (kind == DevSaveRequest::Kind::AddContact) {
            if (int32_t rc =
                    d_.writeMembership(true, contact, g, book_->container, recordEach_, error_))
                return rc;
            if (added_) keepGroup(g, false);
            continue;
        }
        op.kind = DevSaveRequest::Kind::AddMember;
        op.groupIdentifier = g;
        if (int32_t rc = d_.applyOperation(op, recordEach_, error_)) return rc;
    }
    return kDevContactsOk;
}

// The book's cards whose files went away: their contacts and snapshots go.
int32_t DevContactStore::Impl::CardIntake::dropGoneCards() {
    const std::vector<std::string>& files = book_->files;
    for (const auto& [file, s] : book_->known) {
        // `files` is in name order: a sorted listing, or the watch's set.
        if (std::binary_search(files.begin(), files.end(), file)) continue;
        if (!s.contact.empty() && !d_.containerOfContact(s.contact).empty()) {
            if (added_) stopKeeping();
            r_.memberOf.reset();
            r_.memberOf.bind(1, s.contact);
            while (r_.memberOf.step() == SQLITE_ROW) touchedGroups_.insert(r_.memberOf.text(0));
            r_.memberOf.reset();
            DevSaveRequest::Operation op;
            op.kind = DevSaveRequest::Kind::DeleteContact;
            op.identifier = s.contact;
            if (int32_t rc = d_.applyOperation(op, recordEach_, error_)) return rc;
        }
        r_.drop.reset();
        r_.drop.bind(1, book_->container);
        r_.drop.bind(2, file);
        r_.drop.step();
        r_.drop.reset();
    }
    return kDevContactsOk;
}

// A group lives in its cards' categories: one that lost its last card goes.
int32_t DevContactStore::Impl::CardIntake::dropEmptyGroups() {
    Statement& left = d_.folderReads.groupLeft;
    for (const std::string& g : touchedGroups_) {
        if (d_.prepare(left, "SELECT 1 FROM memberships WHERE group_id = ? LIMIT 1", nullptr))
            return d_.storageError(error_, "sync");
        left.bind(1, g);
        const bool kept = left.step() == SQLITE_ROW;
        left.reset();
        if (kept || d_.containerOfGroup(g).empty()) continue;
        if (added_) stopKeeping();
        DevSaveRequest::Operation op;
        op.kind = DevSaveRequest::Kind::DeleteGroup;
        op.identifier = g;
        if (int32_t rc = d_.applyOperation(op, recordEach_, error_)) return rc;
    }
    return kDevContactsOk;
}

// The steps of a folder read and of the binding of its folders, each a
// function of its own; see the top of this file.
class DevContactStore::Impl::FolderReadSteps {
  public:
    // Step 1: fills `listing` (see BookListing).
    static int32_t listBooks(Impl& d, int rootFd, const Impl::FolderFiles* only,
                             BookListing& listing, DevContactError* error) {
        Statement& folders = d.folderReads.folders;
        if (d.prepare(folders, "SELECT folder, container FROM folder_containers ORDER BY rowid",
                      nullptr))
            return d.storageError(error, "sync");
        while (folders.step() == SQLITE_ROW)
            listing.bound.emplace_back(folders.text(0), folders.text(1));
        folders.reset();
        listing.files.resize(listing.bound.size());
        listing.errors.assign(listing.bound.size(), 0);
        // Each book opened in the root held, and listed and read through
        // that descriptor.
        for (size_t b = 0; b < listing.bound.size(); ++b) {
            listing.fds.push_back(std::make_unique<FolderFd>(rootFd, listing.bound[b].first));
            if (listing.fds[b]->fd < 0) listing.errors[b] = errno != 0 ? errno : EIO;
        }
        if (only) return kDevContactsOk;
        for (size_t b = 0; b < listing.bound.size(); ++b) {
            if (listing.errors[b] != 0) continue;
            bool ok = false;
            listing.files[b] = listDir(listing.fds[b]->fd, false, ok);
            if (!ok)
                listing.errors[b] = errno != 0 ? errno : EIO;
            else
                listing.total += int64_t(listing.files[b].size());
        }
        return kDevContactsOk;
    }

    // Step 2. What kind of read this is, from the cards listed (`total`) and the
    // contacts stored; a bulk load drops the contacts' secondary indexes here.
    // `before`: the last history event before the read.
    static int32_t planRead(Impl& d, const Impl::FolderFiles* only, int64_t total, bool mayDefer,
                            bool indexesLater, int64_t before, ReadPlan& plan,
                            DevContactError* error) {
        if (only) return kDevContactsOk;
        // Counted only as far as the answer needs.
        Statement& stored = d.folderReads.stored;
        if (d.prepare(stored, "SELECT count(*) FROM (SELECT 1 FROM contacts LIMIT ?)", nullptr))
            return d.storageError(error, "sync");
        stored.bind(1, total / 4 + 1);
        if (stored.step() != SQLITE_ROW) {
            stored.reset();
            return d.storageError(error, "sync");
        }
        plan.storeWasEmpty = stored.integer(0) == 0;
        plan.bulk = total >= kBulkLoadCards && stored.integer(0) * 4 < total;
        // Done with before the indexes go: an index is not dropped under a
        // statement still on a row.
        stored.reset();
        if (plan.bulk && !d.dropContactIndexes()) return d.storageError(error, "sync");
        // The first read of a new cache records no event per contact, group and
        // membership: it is marked by one event that becomes the history's floor,
        // so that a token handed out before it has expired (its reader starts
        // over from the whole store, as after any expiry) and every later token
        // reads the changes after it as before.
        plan.firstFill =
            plan.bulk && plan.storeWasEmpty && d.walPending && before == d.historyFloor;
        // A large read into an empty store, asked for its counts alone: every
        // card of an empty store is a new contact, so the counts are known once
        // every card is parsed. They are answered then; the store takes the
        // cards in on a thread of its own meanwhile, and the end (most of it the
        // index build and the commit of the whole file) runs after, before any
        // other call of the store. Only when watched: the counts stay true until
        // the watch sees a change, which waits for the end.
        plan.early = mayDefer && plan.bulk && plan.storeWasEmpty && d.watching;
        plan.indexesLater = indexesLater && plan.bulk && !plan.early;
        return kDevContactsOk;
    }

    // The files the watch named in `book`, those of them that are cards still
    // there, and their snapshots.
    static void listNamedFiles(const Impl::FolderFiles& only, FolderRead::Book& book,
                               Statement& snap) {
        auto named = only.find(book.folder);
        if (named == only.end()) {
            book.skipped = true;
            return;
        }
        for (const std::string& name : named->second) {
            struct stat sb;
            if (name.empty() || name[0] == '.' || !isCardName(name)) continue;
            if (::fstatat(book.fd->fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0)
                book.files.push_back(name);
            snap.reset();
            snap.bind(1, book.container);
            snap.bind(2, name);
            readSnapshots(snap, book.known);
        }
    }

    // Step 3 for the address book `b` of `listing`: its files (moved out of the
    // listing), snapshots and groups; its folder opened, or the book skipped.
    static void snapshotBook(const Impl::FolderFiles* only, BookListing& listing, size_t b,
                             DevFolderReadStatements& q, FolderRead::Book& book) {
        // Cards are opened relative to their folder: one look-up of a name each.
        book.fd = std::move(listing.fds[b]);
        if (only) {
            if (book.fd->fd < 0) {
                // Gone or no longer a folder of its own: the next read of
                // every book settles it; until then it keeps what it held.
                book.skipped = true;
                return;
            }
            listNamedFiles(*only, book, q.snap);
            if (book.skipped) return;
        } else {
            if (listing.errors[b] != 0) {
                // An address book that cannot be listed keeps what it held.
                logSkip(book.dir, "cannot list: " + errnoText(listing.errors[b]));
                book.skipped = true;
                return;
            }
            book.files = std::move(listing.files[b]);
            q.snapAll.reset();
            q.snapAll.bind(1, book.container);
            readSnapshots(q.snapAll, book.known);
        }
        q.snap.reset();
        q.snapAll.reset();
        if (book.fd->fd < 0 && !book.files.empty()) {
            // A folder that cannot be opened keeps what it held, as one that
            // cannot be listed.
            logSkip(book.dir, "cannot list: " + errnoText(listing.errors[b]));
            book.skipped = true;
            return;
        }
        q.groupsOf.reset();
        q.groupsOf.bind(1, book.container);
        while (q.groupsOf.step() == SQLITE_ROW)
            book.groupByName.emplace(q.groupsOf.text(1), q.groupsOf.text(0));
        q.groupsOf.reset();
    }

    // Step 3. Each address book's files, snapshots and groups, before any card
    // is read; prepares the statements of the store's side of `r` too.
    static int32_t snapshotBooks(Impl& d, const Impl::FolderFiles* only, BookListing& listing,
                                 FolderRead& r, DevContactError* error) {
        DevFolderReadStatements& q = d.folderReads;
        if (d.prepare(q.snapAll,
                      "SELECT file, contact, size, mtime, ctime, hash FROM folder_files "
                      "WHERE container = ?",
                      nullptr) ||
            d.prepare(q.snap,
                      "SELECT file, contact, size, mtime, ctime, hash FROM folder_files "
                      "WHERE container = ? AND file = ?",
                      nullptr) ||
            d.prepare(r.upsert,
                      "INSERT OR REPLACE INTO folder_files(container, file, contact, size, "
                      "mtime, ctime, hash, reason) VALUES(?,?,?,?,?,?,?,?)",
                      nullptr) ||
            d.prepare(r.drop, "DELETE FROM folder_files WHERE container = ? AND file = ?",
                      nullptr) ||
            d.prepare(q.groupsOf,
                      "SELECT g.identifier, g.name FROM contact_groups g WHERE g.container = ?",
                      nullptr) ||
            d.prepare(r.memberOf, "SELECT group_id FROM memberships WHERE contact_id = ?",
                      nullptr))
            return d.storageError(error, "sync");
        for (size_t b = 0; b < listing.bound.size(); ++b) {
            FolderRead::Book& book = r.books.emplace_back();
            book.folder = listing.bound[b].first;
            book.container = listing.bound[b].second;
            book.dir = d.root + "/" + book.folder;
            snapshotBook(only, listing, b, q, book);
        }
        return kDevContactsOk;
    }

    // The cards of the address book `b`, a chunk at a time. The first chunks are
    // smaller, so that the store starts taking cards in soon, and they grow to
    // kChunk. False when the store stopped taking them.
    static bool readBookCards(const Impl& d, FolderRead& r, size_t b, UtilParallelPool& readers) {
        constexpr size_t kChunk = 2048, kFirstChunk = 256;
        const FolderRead::Book& book = r.books[b];
        std::map<std::string, std::string> groups = book.groupByName;
        size_t size = kFirstChunk;
        for (size_t base = 0; base < book.files.size(); size = std::min(size * 2, kChunk)) {
            r.chunks.freeSpent();
            CardChunks::Chunk chunk;
            chunk.book = b;
            chunk.base = base;
            chunk.scans.resize(std::min(size, book.files.size() - base));
            const int64_t snapshotTime = d.snapshotClock();
            scanChunk(readers, book, r.perCore, snapshotTime, chunk, size);
            readSharedFiles(r, book, snapshotTime, chunk);
            nameNewGroups(r, book, groups, chunk);
            base += chunk.scans.size();
            if (!r.chunks.push(std::move(chunk))) return false;
        }
        return true;
    }

    // Every address book's cards, then the end of the chunks. The reading
    // threads are kept from chunk to chunk.
    static void readAllCards(const Impl& d, FolderRead& r) {
        UtilParallelPool readers;
        for (size_t b = 0; b < r.books.size(); ++b)
            if (!r.books[b].skipped && !readBookCards(d, r, b, readers)) break;
        r.chunks.finish();
    }

    // Steps 4 and 5: the readers on a thread of their own, the store's side on
    // the calling thread (a read of a few cards: one after the other, both on
    // the calling thread); both done on return (`r.rc` the store side's).
    static void readAndTakeIn(Impl& d, FolderRead& r, const FolderProgress& progress) {
        size_t cards = 0;
        for (const FolderRead::Book& book : r.books)
            if (!book.skipped) cards += book.files.size();
        if (cards <= kCardsOnCaller) {
            r.chunks.holdAll();
            readAllCards(d, r);
            r.rc = CardIntake(d, r, progress).run();
            return;
        }
        r.side = std::thread([&d, &r] { readAllCards(d, r); });
        r.rc = CardIntake(d, r, progress).run();
        r.chunks.stop();
        r.side.join();
    }

    // Steps 4 and 5 when the counts are answered early: the store's side on a
    // thread of its own, the readers on the calling thread. Once every card is
    // parsed, the counts (`counts`, the books as stored, and what the readers
    // found) are held for the counts calls and the rest of the read is left
    // pending (true). False when the store's side failed or no card was parsed:
    // both sides are done, and the read settles as any other.
    static bool answerCountsEarly(Impl& d, const std::shared_ptr<FolderRead>& read,
                                  Impl::HeldCounts& counts, const FolderProgress& progress) {
        FolderRead& r = *read;
        r.side = std::thread([&d, &r, progress] {
            r.rc = CardIntake(d, r, progress).run();
            if (r.rc) r.chunks.stop();
        });
        readAllCards(d, r);
        int64_t parsed = 0;
        for (const auto& entry : r.parsed) parsed += entry.second;
        if (r.chunks.stopped() || parsed == 0) {
            r.side.join();
            return false;
        }
        counts.contacts = r.parsed;
        counts.total = parsed;
        counts.groups.insert(counts.groups.end(), r.newGroups.begin(), r.newGroups.end());
        {
            std::lock_guard<std::mutex> lock(d.heldMutex);
            d.held = std::move(counts);
        }
        d.pendingEnd = [&d, read](DevContactError* error) {
            read->side.join();
            if (read->rc) {
                if (error) *error = read->error;
                return d.abortFolderRead(read->rc);
            }
            return d.endFolderRead(
                Impl::ReadEnd{read->plan.bulk, read->plan.firstFill && read->filled}, error);
        };
        d.callEnder();
        return true;
    }

    // Step 6: the read ends (committed) or, when its store side failed, rolls
    // back. `changed`: whether it recorded any event after `before`.
    static int32_t settleRead(Impl& d, FolderRead& r, int64_t before, bool& changed,
                              DevContactError* error) {
        if (r.rc) {
            if (error) *error = r.error;
            return d.abortFolderRead(r.rc);
        }
        if (int32_t rc = d.endFolderRead(Impl::ReadEnd{r.plan.bulk, r.plan.firstFill && r.filled,
                                                       r.plan.indexesLater},
                                         error))
            return rc;
        if (r.namesLeft) d.fullReadPending = true;
        changed = d.lastHistorySeq() != before;
        return kDevContactsOk;
    }

    // The folder -> container bindings of the folder as stored. A binding whose
    // container was taken away (not through its folder) is dropped: the folder
    // comes back as a new address book.
    static int32_t readBindings(Impl& d, std::map<std::string, std::string>& bound,
                                DevContactError* error) {
        {
            Statement& s = d.folderReads.bindings;
            if (d.prepare(s, "SELECT folder, container FROM folder_containers", nullptr))
                return d.storageError(error, "folders");
            while (s.step() == SQLITE_ROW) bound[s.text(0)] = s.text(1);
            s.reset();
        }
        for (auto it = bound.begin(); it != bound.end();) {
            if (d.hasContainer(it->second)) {
                ++it;
                continue;
            }
            Statement del;
            del.prepare(d.db, "DELETE FROM folder_files WHERE container = ?");
            del.bind(1, it->second);
            del.step();
            del.prepare(d.db, "DELETE FROM folder_containers WHERE folder = ?");
            del.bind(1, it->first);
            del.step();
            it = bound.erase(it);
        }
        return kDevContactsOk;
    }

    // Contacts the store held in the default container before it had a folder
    // are written out to it.
    static int32_t writeUnboundContacts(Impl& d, DevContactError* error) {
        Statement unbound;
        if (unbound.prepare(d.db,
                            "SELECT identifier FROM contacts WHERE container = ? AND "
                            "identifier NOT IN (SELECT contact FROM folder_files)") != SQLITE_OK)
            return d.storageError(error, "folders");
        unbound.bind(1, d.defaultContainer);
        std::vector<std::string> ids;
        while (unbound.step() == SQLITE_ROW) ids.push_back(unbound.text(0));
        unbound.reset();
        if (ids.empty()) return kDevContactsOk;
        return d.writeCards(ids, error);
    }

    // The default container (when no folder is bound to it) takes the first
    // folder not bound; an empty root gets one, made here.
    static int32_t bindDefaultBook(Impl& d, int rootFd, std::vector<std::string>& folders,
                                   std::map<std::string, std::string>& bound,
                                   DevContactError* error) {
        std::string target;
        for (const std::string& f : folders)
            if (!bound.count(f)) {
                target = f;
                break;
            }
        if (target.empty() && folders.empty()) {
            target = kDefaultFolderName;
            if (::mkdirat(rootFd, target.c_str(), 0700) != 0 && errno != EEXIST)
                return fail(error, kDevContactsErrStorage,
                            "cannot make the address book " + d.root + "/" + target + ": " +
                                errnoText(errno));
            folders.push_back(target);
        }
        if (target.empty()) return kDevContactsOk;
        Statement ins;
        if (ins.prepare(d.db, "INSERT INTO folder_containers(folder, container) VALUES(?,?)") !=
            SQLITE_OK)
            return d.storageError(error, "folders");
        ins.bind(1, target);
        ins.bind(2, d.defaultContainer);
        if (ins.step() != SQLITE_DONE) return d.storageError(error, "folders");
        bound[target] = d.defaultContainer;
        return writeUnboundContacts(d, error);
    }

    // The folder `f` as an address book: a new container bound to it, or the
    // bound one named as the folder is now.
    static int32_t bindBook(Impl& d, int rootFd, const std::string& f,
                            std::map<std::string, std::string>& bound, DevContactError* error) {
        std::string name = folderName(rootFd, d.root, f, f);
        if (bound.count(f)) {
            Statement& ren = d.folderReads.rename;
            if (d.prepare(ren, "UPDATE containers SET name = ? WHERE identifier = ? AND name <> ?",
                          nullptr))
                return d.storageError(error, "folders");
            ren.bind(1, name);
            ren.bind(2, bound[f]);
            ren.bind(3, name);
            ren.step();
            ren.reset();
            return kDevContactsOk;
        }
        std::string id = DevSaveRequest::newIdentifier();
        Statement ins, bind;
        if (ins.prepare(d.db, "INSERT INTO containers(identifier, name, type) VALUES(?,?,?)") !=
                SQLITE_OK ||
            bind.prepare(d.db, "INSERT INTO folder_containers(folder, container) VALUES(?,?)") !=
                SQLITE_OK)
            return d.storageError(error, "folders");
        ins.bind(1, id);
        ins.bind(2, name);
        ins.bind(3, static_cast<int64_t>(DevContainerType::CardDAV));
        bind.bind(1, f);
        bind.bind(2, id);
        if (ins.step() != SQLITE_DONE || bind.step() != SQLITE_DONE)
            return d.storageError(error, "folders");
        bound[f] = id;
        if (d.defaultContainer.empty() && d.setMeta("default_container", id))
            d.defaultContainer = id;
        return kDevContactsOk;
    }

    // The identifiers `sql` selects for `container`.
    static std::vector<std::string> identifiersIn(Impl& d, const char* sql,
                                                  const std::string& container) {
        std::vector<std::string> ids;
        Statement s;
        s.prepare(d.db, sql);
        s.bind(1, container);
        while (s.step() == SQLITE_ROW) ids.push_back(s.text(0));
        return ids;
    }

    // An address book whose folder went away leaves with its contacts and
    // groups; the default container moves to a book still `present`.
    static int32_t dropBook(Impl& d, const std::string& folder, const std::string& container,
                            const std::map<std::string, std::string>& bound,
                            const std::set<std::string>& present, DevContactError* error) {
        const std::vector<std::string> groups = identifiersIn(
            d, "SELECT identifier FROM contact_groups WHERE container = ?", container);
        const std::vector<std::string> contacts =
            identifiersIn(d, "SELECT identifier FROM contacts WHERE container = ?", container);
        DevSaveRequest::Operation op;
        for (const std::string& g : groups) {
            op.kind = DevSaveRequest::Kind::DeleteGroup;
            op.identifier = g;
            if (int32_t rc = d.applyOperation(op, true, error)) return rc;
        }
        for (const std::string& c : contacts) {
            op.kind = DevSaveRequest::Kind::DeleteContact;
            op.identifier = c;
            if (int32_t rc = d.applyOperation(op, true, error)) return rc;
        }
        Statement del;
        del.prepare(d.db, "DELETE FROM containers WHERE identifier = ?");
        del.bind(1, container);
        del.step();
        del.prepare(d.db, "DELETE FROM folder_containers WHERE folder = ?");
        del.bind(1, folder);
        del.step();
        del.prepare(d.db, "DELETE FROM folder_files WHERE container = ?");
        del.bind(1, container);
        del.step();
        if (d.defaultContainer == container) {
            d.defaultContainer.clear();
            for (auto& [f2, c2] : bound)
                if (present.count(f2)) {
                    d.defaultContainer = c2;
                    break;
                }
            d.setMeta("default_container", d.defaultContainer);
        }
        return kDevContactsOk;
    }
};

// ---------------------------------------------------------------------------
// Containers

std::vector<std::pair<std::string, std::string>> DevContactStore::Impl::linkedBooks() const {
    std::vector<std::pair<std::string, std::string>> books;
    if (root.empty()) return books;
    const FolderFd held(root, true);
    const int own = held.fd < 0 ? -1 : ::openat(held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = own < 0 ? nullptr : ::fdopendir(own);
    if (!d) {
        if (own >= 0) ::close(own);
        return books;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat sb;
        if (::fstatat(held.fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(sb.st_mode))
            continue;
        // What it names is only looked at: a link to a file is no address book.
        if (::fstatat(held.fd, name.c_str(), &sb, 0) == 0 && S_ISDIR(sb.st_mode))
            books.emplace_back(name, kLinkReason);
    }
    ::closedir(d);
    std::sort(books.begin(), books.end());
    return books;
}

int32_t DevContactStore::Impl::bindFolders(int rootFd, DevContactError* error) {
    bool ok = false;
    std::vector<std::string> folders = listDir(rootFd, true, ok);
    if (!ok)
        return fail(error, kDevContactsErrStorage,
                    "cannot read the address books folder " + root + ": " + errnoText(errno));
    std::map<std::string, std::string> bound;  // folder -> container
    if (int32_t rc = FolderReadSteps::readBindings(*this, bound, error)) return rc;
    bool defaultBound = false;
    for (auto& [folder, container] : bound) defaultBound |= container == defaultContainer;
    if (!defaultBound && !defaultContainer.empty())
        if (int32_t rc = FolderReadSteps::bindDefaultBook(*this, rootFd, folders, bound, error))
            return rc;
    std::set<std::string> present(folders.begin(), folders.end());
    for (const std::string& f : folders)
        if (int32_t rc = FolderReadSteps::bindBook(*this, rootFd, f, bound, error)) return rc;
    for (auto& [folder, container] : bound) {
        if (present.count(folder)) continue;
        if (int32_t rc = FolderReadSteps::dropBook(*this, folder, container, bound, present, error))
            return rc;
    }
    return kDevContactsOk;
}

// ---------------------------------------------------------------------------
// Reading the folder

int32_t DevContactStore::Impl::syncFolder(bool& changed, DevContactError* error,
                                          const FolderFiles* only,
                                          const FolderProgress& progress) {
    changed = false;
    folderDirty = false;
    if (!only) fullReadPending = false;
    const bool mayDefer = mayDeferEnd, indexesLater = mayDeferIndexes, keepAdded = mayKeepAdded;
    mayDeferEnd = false;
    mayDeferIndexes = false;
    mayKeepAdded = false;
    addedRows.clear();
    addedOrder.clear();
    const int64_t before = lastHistorySeq();
    // The root held open for the read: its address books are found, named,
    // made and opened through it, whatever its path names meanwhile.
    const FolderFd heldRoot(root, true);
    if (heldRoot.fd < 0) {
        folderDirty = true;
        if (!only) fullReadPending = true;
        return fail(error, kDevContactsErrStorage,
                    "the address books folder " + root + " does not exist or is not a folder");
    }
    if (cardFileStepForTesting) cardFileStepForTesting("read");
    if (int32_t rc = makePendingIndexes(error)) {
        folderDirty = true;
        if (!only) fullReadPending = true;
        return rc;
    }
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return storageError(error, "sync");
    if (!only)
        if (int32_t rc = bindFolders(heldRoot.fd, error)) return abortFolderRead(rc);
    BookListing listing;
    if (int32_t rc = FolderReadSteps::listBooks(*this, heldRoot.fd, only, listing, error))
        return abortFolderRead(rc);
    ReadPlan plan;
    if (int32_t rc =
            FolderReadSteps::planRead(*this, only, listing.total, mayDefer, indexesLater, before,
                                      plan, error))
        return abortFolderRead(rc);
    plan.keepAdded = keepAdded && plan.firstFill && !plan.early && !only;
    auto read = std::make_shared<FolderRead>(plan, listing.total, only != nullptr, folderReads);
    if (int32_t rc = FolderReadSteps::snapshotBooks(*this, only, listing, *read, error))
        return abortFolderRead(rc);
    if (plan.early) {
        // The counts answered early: the address books and the groups as
        // they are now, to which the read adds its own.
        HeldCounts counts;
        if (int32_t rc = readStoredBooks(counts, error)) return abortFolderRead(rc);
        if (FolderReadSteps::answerCountsEarly(*this, read, counts, progress)) {
            changed = true;
            return kDevContactsOk;
        }
    } else {
        FolderReadSteps::readAndTakeIn(*this, *read, progress);
    }
    const int32_t rc = FolderReadSteps::settleRead(*this, *read, before, changed, error);
    if (rc == kDevContactsOk && plan.keepAdded) {
        addedRowsChanges = sqlite3_total_changes64(db);
    } else {
        addedRows.clear();
        addedOrder.clear();
    }
    return rc;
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
    if (end.indexes && !end.indexesLater && !makeContactIndexes())
        return abortFolderRead(storageError(error, "sync"));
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
    if (end.indexes && end.indexesLater) indexesPending = true;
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

// Only a file larger than such a note can keep one: that file alone is
// read again, and its card parsed.
bool DevContactStore::Impl::noteKeptInCard(const std::string& id) {
    if (root.empty()) return false;
    Statement s;
    if (s.prepare(db, "SELECT f.file, f.size, b.folder FROM folder_files f JOIN "
                      "folder_containers b ON b.container = f.container WHERE f.contact = ?") !=
        SQLITE_OK)
        return false;
    s.bind(1, id);
    if (s.step() != SQLITE_ROW || s.integer(1) <= int64_t(kNoteMaxBytes)) return false;
    FolderFd book(root + "/" + s.text(2));
    std::string bytes, reason;
    if (book.fd < 0 || !readFile(s.text(0), bytes, reason, kCardMaxBytes, book.fd)) return false;
    DevContactCard card;
    return card.readContact(bytes, reason) && card.contact.note.size() > kNoteMaxBytes;
}

int32_t DevContactStore::Impl::syncForRead(bool force, DevContactError* error, bool mayDefer) {
    if (root.empty() || callDepth > 1) return kDevContactsOk;
    if (!force && watching && !folderDirty && !fullReadPending) return kDevContactsOk;
    bool changed = false;
    mayDeferEnd = mayDefer;
    return syncFolder(changed, error);
}

int64_t DevContactStore::Impl::snapshotClock() const {
    return snapshotTimeForTesting ? snapshotTimeForTesting : coarseTimeNow();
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

int32_t DevContactStore::syncFolder(DevContactError* error, const FolderProgress& progress,
                                    bool indexesLater, bool keepAdded) {
    bool changed = false;
    {
        Lock lock(*this);
        if (!impl_->db) return fail(error, kDevContactsErrStorage, "device store unavailable");
        if (impl_->root.empty()) return kDevContactsOk;
        impl_->mayDeferIndexes = indexesLater;
        impl_->mayKeepAdded = keepAdded;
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
