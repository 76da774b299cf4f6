// OLE2 compound file (version 3, 512-byte sectors) around the Workbook stream.
//
// Writer: the stream lies in sectors 0..n-1, followed by the DIFAT sectors, the FAT
// sectors and one directory sector.  Reader: the Workbook stream's sector chain is
// resolved once at open (every FAT, DIFAT and mini FAT walk is bounded by the
// sectors the file has and by the stream's size, with cycle detection), so later
// reads address the stream by its byte position.  When the file holds every byte
// of the stream, the stream is read straight from the file's mapping: in one piece
// when its sectors follow one another, else run by run of consecutive sectors.
// Otherwise (a file shorter than its chain, or one that does not map) it is read
// in aligned 64 KiB blocks, a few of them kept, so that records, cells and shared
// strings read in turn cost one read call per block.  The reader state is per
// thread.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/xls/XlsState.h"

constinit thread_local XlsStreamCursor xls_cursor{};

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint32_t kMaxRegular = 0xFFFFFFFAu;
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

void writeDirEntry(uint8_t* e, const char* name, uint8_t type, uint32_t child, const uint8_t* clsid,
                   uint32_t start, uint32_t size) {
    std::memset(e, 0, 128);
    size_t n = std::strlen(name);
    for (size_t i = 0; i < n; ++i) xls_put16(e + 2 * i, static_cast<uint8_t>(name[i]));
    xls_put16(e + 64, static_cast<uint32_t>((n + 1) * 2));
    e[66] = type;
    e[67] = 1;  // black
    xls_put32(e + 68, kFree);
    xls_put32(e + 72, kFree);
    xls_put32(e + 76, child);
    if (clsid) std::memcpy(e + 80, clsid, 16);
    xls_put32(e + 116, start);
    xls_put32(e + 120, size);
}

// ---------------------------------------------------------------------------
// Reader state.
// The stream is read in aligned blocks of kBlockBytes, a few kept at a time, so that
// walking records, cells and shared strings in turn costs one read per block.
constexpr uint64_t kBlockBytes = 64 * 1024;
constexpr int kBlockSlots = 16;

struct CacheSlot {
    std::vector<uint8_t> data;
    uint64_t start = UINT64_MAX;
    uint64_t len = 0;
    uint64_t lastUse = 0;
};

struct Extent {
    uint32_t logical;  // first sector index in the stream
    uint32_t phys;     // its sector in the file
    uint32_t count;
};

// A mapped file that another program shrinks while it is read raises SIGBUS
// at the first page past its new end. Such a page of this thread's mapping is
// replaced with zeros and the stream marked changed, so that the read goes on
// to its end and the reader's entry points then report XLS_R_ERR_CHANGED; a
// SIGBUS anywhere else goes to the handler that was there before.
struct MapGuard {
    uintptr_t begin = 0;
    uintptr_t size = 0;
    volatile sig_atomic_t changed = 0;
};
constinit thread_local MapGuard tMapGuard{};
struct sigaction gPreviousBus;
uintptr_t gPageSize = 4096;

void onBus(int sig, siginfo_t* info, void* context) {
    MapGuard& g = tMapGuard;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (g.size > 0 && at >= g.begin && at - g.begin < g.size) {
        void* page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
        if (mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            g.changed = 1;
            return;
        }
    }
    if ((gPreviousBus.sa_flags & SA_SIGINFO) && gPreviousBus.sa_sigaction) {
        gPreviousBus.sa_sigaction(sig, info, context);
    } else if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
        gPreviousBus.sa_handler(sig);
    } else {
        // The default action, taken when the faulting access runs again.
        signal(SIGBUS, SIG_DFL);
    }
}

void guardMapping(const void* data, size_t size) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPreviousBus);
    });
    tMapGuard.size = 0;
    tMapGuard.begin = reinterpret_cast<uintptr_t>(data);
    tMapGuard.changed = 0;
    tMapGuard.size = size;
}

// A read-only mapping of the whole file, released with its owner.
struct FileMap {
    const uint8_t* data = nullptr;
    size_t size = 0;
    FileMap() = default;
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;
    FileMap(FileMap&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr; }
    FileMap& operator=(FileMap&& o) noexcept {
        if (this != &o) {
            release();
            data = o.data;
            size = o.size;
            o.data = nullptr;
        }
        return *this;
    }
    ~FileMap() { release(); }
    void release() {
        if (data) {
            if (tMapGuard.begin == reinterpret_cast<uintptr_t>(data)) {
                tMapGuard.size = 0;
                tMapGuard.changed = 0;
            }
            munmap(const_cast<uint8_t*>(data), size);
        }
        data = nullptr;
    }
};

struct CfbReader {
    int fd = -1;
    uint64_t fileSize = 0;
    uint32_t fileSectors = 0;
    uint32_t difat[109] = {};
    uint32_t firstDifat = kEndOfChain;
    uint32_t numDifat = 0;
    uint32_t firstDir = kEndOfChain;
    uint32_t miniCutoff = 4096;
    uint32_t firstMiniFat = kEndOfChain;
    uint32_t numMiniFat = 0;
    std::vector<uint32_t> difatChain;  // DIFAT sector numbers discovered so far
    bool difatBroken = false;
    // FAT cache: entries of FAT sectors fatFirstK .. fatFirstK + fatCount - 1.
    int64_t fatFirstK = -1;
    uint32_t fatCount = 0;
    std::vector<uint32_t> fatCache;
    std::vector<uint8_t> fatBuf;
    // The DIFAT sector read last.
    int64_t difatCachedJ = -1;
    uint32_t difatCache[127] = {};
    // The Workbook stream: its sectors as runs of consecutive sectors (regular
    // stream), or its bytes (stream kept in the mini stream).
    std::vector<Extent> extents;
    uint32_t chainSectors = 0;
    uint32_t lastSector = 0;
    std::vector<uint8_t> inMemory;  // its bytes (stream kept in the mini stream)
    bool memoryMode = false;
    FileMap map;  // the file, when the stream is read from it in place
    CacheSlot slots[kBlockSlots];
    CacheSlot* last = nullptr;
    uint64_t useClock = 0;
};

// Each thread reads its own workbook: the reader state is per thread.  The plain
// pointer keeps the hot paths to one thread-local load; the owner frees the state
// when the thread ends.
thread_local CfbReader* t_cfb = nullptr;
thread_local std::unique_ptr<CfbReader> t_cfbOwner;

[[gnu::noinline]] CfbReader* makeCfb() {
    t_cfbOwner = std::make_unique<CfbReader>();
    t_cfb = t_cfbOwner.get();
    return t_cfb;
}

inline CfbReader& cfb() {
    CfbReader* c = t_cfb;
    return c ? *c : *makeCfb();
}

bool readPhysical(uint64_t offset, void* buf, size_t n) {
    CfbReader& cf = cfb();
    if (cf.fd < 0) return false;
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(cf.fd, static_cast<uint8_t*>(buf) + done, n - done,
                          static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool readSector(uint32_t sector, uint8_t* buf) {
    CfbReader& cf = cfb();
    if (sector >= cf.fileSectors) return false;
    return readPhysical(512 + 512ull * sector, buf, 512);
}

// Follows the DIFAT chain (bounded by its declared count and by the file) until
// entry j is known.
bool difatSector(uint32_t j, uint32_t* out) {
    CfbReader& cf = cfb();
    while (cf.difatChain.size() <= j) {
        if (cf.difatBroken) return false;
        uint32_t next;
        if (cf.difatChain.empty()) {
            next = cf.firstDifat;
        } else {
            uint8_t buf[512];
            if (!readSector(cf.difatChain.back(), buf)) {
                cf.difatBroken = true;
                return false;
            }
            next = xls_get32(buf + 508);
        }
        if (next >= kMaxRegular || next >= cf.fileSectors ||
            cf.difatChain.size() >= cf.numDifat ||
            cf.difatChain.size() >= cf.fileSectors ||
            std::find(cf.difatChain.begin(), cf.difatChain.end(), next) !=
                cf.difatChain.end()) {
            cf.difatBroken = true;
            return false;
        }
        cf.difatChain.push_back(next);
    }
    *out = cf.difatChain[j];
    return true;
}

// FAT entry of sector.  FAT sectors that lie one after the other in the file are
// read together, up to 64 at a time.
int fatLookup(uint32_t sector, uint32_t* next) {
    CfbReader& cf = cfb();
    uint32_t k = sector / 128;
    if (!(cf.fatFirstK >= 0 && k >= cf.fatFirstK && k < cf.fatFirstK + cf.fatCount)) {
        int64_t fs = xls_fat_entry(k);
        if (fs < 0) return -1;
        uint32_t count = 1;
        while (count < 64) {
            int64_t nx = xls_fat_entry(k + count);
            if (nx != fs + count) break;
            ++count;
        }
        std::vector<uint8_t>& buf = cf.fatBuf;
        buf.resize(512ull * count);
        if (static_cast<uint64_t>(fs) + count > cf.fileSectors ||
            !readPhysical(512 + 512ull * static_cast<uint64_t>(fs), buf.data(), buf.size())) {
            // Fall back to the one sector.
            count = 1;
            buf.resize(512);
            if (!readSector(static_cast<uint32_t>(fs), buf.data())) return -1;
        }
        cf.fatCache.resize(128ull * count);
        for (size_t i = 0; i < 128ull * count; ++i)
            cf.fatCache[i] = xls_get32(buf.data() + 4 * i);
        cf.fatFirstK = k;
        cf.fatCount = count;
    }
    *next = cf.fatCache[128ull * (k - cf.fatFirstK) + sector % 128];
    return 0;
}

// Walks the chain from start, at most maxSectors long, stopping at its end, at a
// sector the file does not have, at a broken FAT or at a sector met before (cycle);
// each sector is handed to add.
template <typename Add>
void walkChain(uint32_t start, uint64_t maxSectors, Add add) {
    CfbReader& cf = cfb();
    if (cf.fileSectors == 0) return;
    maxSectors = std::min<uint64_t>(maxSectors, cf.fileSectors);
    std::vector<bool> seen(cf.fileSectors, false);
    uint32_t s = start;
    for (uint64_t n = 0; n < maxSectors;) {
        if (s >= kMaxRegular || s >= cf.fileSectors || seen[s]) break;
        seen[s] = true;
        add(s);
        if (++n == maxSectors) break;
        uint32_t nx;
        const uint64_t k = s / 128;
        if (cf.fatFirstK >= 0 && k >= static_cast<uint64_t>(cf.fatFirstK) &&
            k < static_cast<uint64_t>(cf.fatFirstK) + cf.fatCount) {
            nx =
                cf.fatCache[128 * (k - cf.fatFirstK) + s % 128];  // the FAT sectors read last
        } else if (fatLookup(s, &nx) != 0) {
            break;
        }
        s = nx;
    }
}

std::vector<uint32_t> buildChain(uint32_t start, uint64_t maxSectors) {
    std::vector<uint32_t> out;
    walkChain(start, maxSectors, [&](uint32_t s) { out.push_back(s); });
    return out;
}

// The physical sector of stream sector i (i below chainSectors).
const Extent& extentOf(uint32_t i) {
    CfbReader& cf = cfb();
    auto it = std::upper_bound(cf.extents.begin(), cf.extents.end(), i,
                               [](uint32_t v, const Extent& e) { return v < e.logical; });
    return *std::prev(it);
}

// Clears the reader state, keeping the block buffers for the next workbook.
void resetReader() {
    CfbReader& cf = cfb();
    std::vector<uint8_t> slotData[kBlockSlots];
    for (int i = 0; i < kBlockSlots; ++i) slotData[i] = std::move(cf.slots[i].data);
    std::vector<uint32_t> fatCache = std::move(cf.fatCache);
    std::vector<uint8_t> fatBuf = std::move(cf.fatBuf);
    cf = CfbReader();
    xls_cursor = XlsStreamCursor{};
    for (int i = 0; i < kBlockSlots; ++i) cf.slots[i].data = std::move(slotData[i]);
    cf.fatCache = std::move(fatCache);
    cf.fatBuf = std::move(fatBuf);
}

// The file's mapping, so that reads copy from memory, when the file holds every
// byte of the stream: the window onto it is then the whole stream when its
// sectors follow one another, else the run of consecutive sectors read last.
// Left as it is (reads go through blocks) when the file does not hold every byte
// or does not map.  Files up to kPopulateMax bytes have their pages mapped in at
// once.
constexpr uint64_t kPopulateMax = 256ull << 20;

void flattenStream(CfbReader& cf) {
    if (cf.extents.empty() || xls_cursor.size == 0 || cf.fileSize > SIZE_MAX) return;
    for (const Extent& e : cf.extents) {
        const uint64_t first = 512ull * e.logical;
        if (first >= xls_cursor.size) break;
        const uint64_t bytes =
            std::min<uint64_t>(xls_cursor.size, 512ull * (e.logical + e.count)) - first;
        if (512 + 512ull * e.phys + bytes > cf.fileSize) return;
    }
    // One fault per page would cost more than the reading.
    const int populate = cf.fileSize <= kPopulateMax ? MAP_POPULATE : 0;
    const Extent& first = cf.extents.front();
    void* p = mmap(nullptr, static_cast<size_t>(cf.fileSize), PROT_READ, MAP_PRIVATE | populate,
                   cf.fd, 0);
    if (p == MAP_FAILED) return;
    guardMapping(p, static_cast<size_t>(cf.fileSize));
    cf.map.data = static_cast<const uint8_t*>(p);
    cf.map.size = static_cast<size_t>(cf.fileSize);
    if (512ull * (first.logical + first.count) >= xls_cursor.size) {
        xls_cursor.win = cf.map.data + 512 + 512ull * first.phys;
        xls_cursor.lasting = true;
        xls_cursor.winStart = 0;
        xls_cursor.winEnd = xls_cursor.size;
    }
}

// Points the window at the run of consecutive sectors holding stream position pos
// (below the stream's size), in the file's mapping.
void windowOnRun(CfbReader& cf, uint64_t pos) {
    const Extent& e = extentOf(static_cast<uint32_t>(pos / 512));
    xls_cursor.win = cf.map.data + 512 + 512ull * e.phys;
    xls_cursor.lasting = true;
    xls_cursor.winStart = 512ull * e.logical;
    xls_cursor.winEnd = std::min<uint64_t>(xls_cursor.size, 512ull * (e.logical + e.count));
}

// The cache block holding stream position pos, read when it is not held: the
// aligned kBlockBytes around pos, one read per run of consecutive sectors.  The
// least recently used block gives way.  Null when pos lies beyond what the file holds.
CacheSlot* loadBlock(CfbReader& cf, uint64_t pos) {
    const uint64_t start = pos - pos % kBlockBytes;
    CacheSlot* slot = &cf.slots[0];
    for (CacheSlot& c : cf.slots) {
        if (c.start == start && c.len > 0) {
            if (pos < c.start + c.len) return &c;
            slot = &c;  // a short block: read it again
            break;
        }
        if (c.lastUse < slot->lastUse) slot = &c;
    }
    const uint64_t want = std::min<uint64_t>(kBlockBytes, xls_cursor.size - start);
    if (slot->data.size() < want) slot->data.resize(static_cast<size_t>(want));
    uint64_t done = 0;
    while (done < want) {
        const uint64_t at = start + done;
        const uint32_t i = static_cast<uint32_t>(at / 512);
        if (i >= cf.chainSectors) break;
        const Extent& e = extentOf(i);
        const uint64_t inRun = 512ull * (e.logical + e.count - i) - at % 512;
        const uint64_t k = std::min<uint64_t>(want - done, inRun);
        const uint64_t phys = 512 + 512ull * (e.phys + (i - e.logical)) + at % 512;
        uint64_t got = 0;
        while (got < k) {
            ssize_t r = pread(cf.fd, slot->data.data() + done + got, static_cast<size_t>(k - got),
                              static_cast<off_t>(phys + got));
            if (r <= 0) break;
            got += static_cast<uint64_t>(r);
        }
        done += got;
        if (got < k) break;
    }
    slot->start = start;
    slot->len = done;
    slot->lastUse = ++cf.useClock;
    if (pos >= start + done) {
        slot->len = 0;
        slot->start = UINT64_MAX;
        return nullptr;
    }
    return slot;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer side.

uint32_t xls_count_fat_sectors(uint32_t n) {
    uint64_t c = std::max<uint64_t>(1, (static_cast<uint64_t>(n) + 1) / 128);
    for (;; ++c) {
        uint64_t d = c <= 109 ? 0 : (c - 109 + 126) / 127;
        if (128 * c >= static_cast<uint64_t>(n) + c + d + 1) return static_cast<uint32_t>(c);
    }
}

void xls_cfb_placeholder_header(uint8_t h[512]) {
    std::memset(h, 0, 512);
    std::memcpy(h, kSignature, 8);
    xls_put16(h + 24, 0x003E);
    xls_put16(h + 26, 3);
    xls_put16(h + 28, 0xFFFE);
    xls_put16(h + 30, 9);
    xls_put16(h + 32, 6);
    xls_put32(h + 44, 0);  // FAT sectors, set at close
    xls_put32(h + 48, 0);  // first directory sector, set at close
    xls_put32(h + 56, 4096);
    xls_put32(h + 60, kEndOfChain);
    xls_put32(h + 64, 0);
    xls_put32(h + 68, kEndOfChain);
    xls_put32(h + 72, 0);
    for (int i = 0; i < 109; ++i) xls_put32(h + 76 + 4 * i, kFree);
}

int xls_cfb_assemble(FILE* f) {
    std::fflush(f);
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(f);
    if (end < 512) return -1;
    uint64_t p = static_cast<uint64_t>(end) - 512;
    uint64_t pad = 0;
    if (p <= 4095)
        pad = 4096 - p;
    else if (p % 512 != 0)
        pad = 512 - p % 512;
    // A version 3 container holds a stream of at most 4 GiB (32-bit size).
    if (p + pad > 0xFFFFFE00ull) return -1;
    const uint32_t n = static_cast<uint32_t>((p + pad) / 512);
    static const uint8_t zeros[512] = {};
    while (pad > 0) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(pad, 512));
        std::fwrite(zeros, 1, k, f);
        pad -= k;
    }
    uint32_t c = xls_count_fat_sectors(n);
    uint32_t d = c <= 109 ? 0 : (c - 110) / 127 + 1;
    uint8_t sec[512];
    // DIFAT sectors.
    for (uint32_t j = 0; j < d; ++j) {
        for (uint32_t i = 0; i < 127; ++i) {
            uint64_t k = 109ull + 127ull * j + i;
            xls_put32(sec + 4 * i, k < c ? static_cast<uint32_t>(n + d + k) : kFree);
        }
        xls_put32(sec + 508, j + 1 < d ? n + j + 1 : kEndOfChain);
        std::fwrite(sec, 1, 512, f);
    }
    // FAT sectors.
    uint64_t total = static_cast<uint64_t>(c) * 128;
    for (uint64_t s = 0; s < total; s += 128) {
        for (uint32_t i = 0; i < 128; ++i) {
            uint64_t e = s + i;
            uint32_t v;
            if (e + 1 < n)
                v = static_cast<uint32_t>(e + 1);
            else if (e + 1 == n)
                v = kEndOfChain;
            else if (e < static_cast<uint64_t>(n) + d)
                v = kDifSect;
            else if (e < static_cast<uint64_t>(n) + d + c)
                v = kFatSect;
            else if (e == static_cast<uint64_t>(n) + d + c)
                v = kEndOfChain;
            else
                v = kFree;
            xls_put32(sec + 4 * i, v);
        }
        std::fwrite(sec, 1, 512, f);
    }
    // Directory.
    static const uint8_t kRootClsid[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    uint8_t dir[512];
    writeDirEntry(dir, "Root Entry", 5, 1, kRootClsid, kEndOfChain, 0);
    writeDirEntry(dir + 128, "Workbook", 2, kFree, nullptr, 0, n * 512);
    std::memset(dir + 256, 0, 256);
    std::fwrite(dir, 1, 512, f);
    // Header fields.
    uint8_t h[512];
    xls_cfb_placeholder_header(h);
    xls_put32(h + 44, c);
    xls_put32(h + 48, n + d + c);
    xls_put32(h + 68, d > 0 ? n : kEndOfChain);
    xls_put32(h + 72, d);
    for (uint32_t i = 0; i < 109; ++i) xls_put32(h + 76 + 4 * i, i < c ? n + d + i : kFree);
    std::fflush(f);
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
    std::fwrite(h, 1, 512, f);
    std::fflush(f);
    return 0;
}

// ---------------------------------------------------------------------------
// Reader side.

void xls_cfb_close() {
    resetReader();
}

int64_t xls_fat_entry(uint32_t k) {
    CfbReader& cf = cfb();
    uint32_t s;
    if (k < 109) {
        s = cf.difat[k];
    } else {
        uint32_t j = (k - 109) / 127;
        if (cf.difatCachedJ != static_cast<int64_t>(j)) {
            uint32_t ds;
            if (!difatSector(j, &ds)) return -2;
            uint8_t buf[512];
            if (!readSector(ds, buf)) return -2;
            for (int i = 0; i < 127; ++i) cf.difatCache[i] = xls_get32(buf + 4 * i);
            cf.difatCachedJ = j;
        }
        s = cf.difatCache[(k - 109) % 127];
    }
    if (s >= kMaxRegular || s >= cf.fileSectors) return -2;
    return s;
}

int xls_fat_next(uint32_t sector, uint32_t steps, uint32_t* out) {
    CfbReader& cf = cfb();
    uint32_t s = sector;
    // A chain can never be longer than the file's sector count.
    if (steps >= cf.fileSectors) return -1;
    for (uint32_t i = 0; i <= steps; ++i) {
        if (s >= kMaxRegular || s >= cf.fileSectors) return -1;
        if (fatLookup(s, &s) != 0) return -1;
    }
    *out = s;
    return 0;
}

int xls_read_header(FILE* f) {
    resetReader();
    CfbReader& cf = cfb();
    cf.fd = fileno(f);
    uint8_t h[512];
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(f);
    if (end < 512) return -1;
    cf.fileSize = static_cast<uint64_t>(end);
    uint64_t secs = (cf.fileSize - 512 + 511) / 512;
    cf.fileSectors = static_cast<uint32_t>(std::min<uint64_t>(secs, kMaxRegular));
    if (!readPhysical(0, h, 512)) return -1;
    if (std::memcmp(h, kSignature, 8) != 0) return -1;
    if (xls_get16(h + 26) != 3 || xls_get16(h + 28) != 0xFFFE || xls_get16(h + 30) != 9) return -2;
    cf.firstDir = xls_get32(h + 48);
    cf.miniCutoff = xls_get32(h + 56);
    cf.firstMiniFat = xls_get32(h + 60);
    cf.numMiniFat = xls_get32(h + 64);
    cf.firstDifat = xls_get32(h + 68);
    cf.numDifat = xls_get32(h + 72);
    for (int i = 0; i < 109; ++i) cf.difat[i] = xls_get32(h + 76 + 4 * i);

    // Directory: walk its chain for the root entry and the Workbook stream.
    std::vector<uint32_t> dirChain = buildChain(cf.firstDir, cf.fileSectors);
    if (dirChain.empty()) return -3;
    uint32_t rootStart = kEndOfChain;
    uint64_t rootSize = 0;
    bool found = false;
    uint32_t wbStart = 0;
    uint64_t wbSize = 0;
    for (size_t si = 0; si < dirChain.size() && !found; ++si) {
        uint8_t sec[512];
        if (!readSector(dirChain[si], sec)) break;
        for (int e = 0; e < 4; ++e) {
            const uint8_t* ent = sec + 128 * e;
            if (si == 0 && e == 0) {
                rootStart = xls_get32(ent + 116);
                rootSize = xls_get32(ent + 120);
                continue;
            }
            static const char kName[] = "Workbook";
            bool match = ent[66] == 2;
            for (int i = 0; i < 8 && match; ++i)
                match = xls_get16(ent + 2 * i) == static_cast<uint8_t>(kName[i]);
            if (match) {
                found = true;
                wbStart = xls_get32(ent + 116);
                wbSize = xls_get32(ent + 120);
                break;
            }
        }
    }
    if (!found) return -3;

    if (wbSize < cf.miniCutoff) {
        // The stream lives in the mini stream: 64-byte mini sectors inside the root
        // entry's container, chained by the mini FAT.
        std::vector<uint32_t> container = buildChain(rootStart, (rootSize + 511) / 512);
        std::vector<uint32_t> miniFatChain = buildChain(cf.firstMiniFat, cf.numMiniFat);
        std::vector<uint32_t> miniFat;
        miniFat.reserve(miniFatChain.size() * 128);
        for (uint32_t s : miniFatChain) {
            uint8_t sec[512];
            if (!readSector(s, sec)) break;
            for (int i = 0; i < 128; ++i) miniFat.push_back(xls_get32(sec + 4 * i));
        }
        uint64_t containerBytes = std::min<uint64_t>(rootSize, container.size() * 512ull);
        uint64_t miniSectors = containerBytes / 64;
        std::vector<bool> seen(static_cast<size_t>(miniSectors), false);
        uint32_t ms = wbStart;
        while (cf.inMemory.size() < wbSize) {
            if (ms >= miniSectors || seen[ms]) break;
            seen[ms] = true;
            uint64_t off = static_cast<uint64_t>(ms) * 64;
            uint8_t piece[64];
            if (!readPhysical(512 + 512ull * container[off / 512] + off % 512, piece, 64)) break;
            size_t take =
                static_cast<size_t>(std::min<uint64_t>(64, wbSize - cf.inMemory.size()));
            cf.inMemory.insert(cf.inMemory.end(), piece, piece + take);
            if (ms >= miniFat.size()) break;
            ms = miniFat[ms];
        }
        cf.memoryMode = true;
        xls_cursor.size = cf.inMemory.size();
    } else {
        walkChain(wbStart, (wbSize + 511) / 512, [&cf](uint32_t s) {
            std::vector<Extent>& x = cf.extents;
            if (!x.empty() && x.back().phys + x.back().count == s)
                ++x.back().count;
            else
                x.push_back({cf.chainSectors, s, 1});
            ++cf.chainSectors;
            cf.lastSector = s;
        });
        xls_cursor.size = std::min<uint64_t>(wbSize, cf.chainSectors * 512ull);
        // Bytes the file does not hold are not part of the stream either.
        if (cf.chainSectors > 0) {
            uint64_t lastEnd = 512 + 512ull * cf.lastSector + 512;
            if (lastEnd > cf.fileSize) {
                uint64_t missing = lastEnd - cf.fileSize;
                if (missing < 512 &&
                    xls_cursor.size > (cf.chainSectors - 1) * 512ull + (512 - missing))
                    xls_cursor.size = (cf.chainSectors - 1) * 512ull + (512 - missing);
            }
        }
    }
    if (cf.memoryMode) {
        xls_cursor.win = cf.inMemory.data();
        xls_cursor.lasting = true;
        xls_cursor.winStart = 0;
        xls_cursor.winEnd = xls_cursor.size;
    } else {
        flattenStream(cf);
    }
    xls_cursor.pos = 0;
    return 0;
}

int xls_read_bytes_in_blocks(void* buffer, size_t n) {
    CfbReader& cf = cfb();
    if (xls_cursor.pos > xls_cursor.size || n > xls_cursor.size - xls_cursor.pos) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    XlsStreamCursor& w = xls_cursor;
    if (cf.map.data) {
        // Run by run through the mapping; every run ends within the file.
        while (n > 0) {
            if (!(w.pos >= w.winStart && w.pos < w.winEnd)) windowOnRun(cf, w.pos);
            const size_t k = static_cast<size_t>(std::min<uint64_t>(n, w.winEnd - w.pos));
            std::memcpy(out, w.win + (w.pos - w.winStart), k);
            out += k;
            n -= k;
            w.pos += k;
        }
        return 0;
    }
    // A block may be read anew or given up below: the window is set again once
    // a block holds the position.
    w.win = nullptr;
    w.winStart = w.winEnd = 0;
    w.lasting = false;
    while (n > 0) {
        CacheSlot* c = cf.last;
        if (!(c && xls_cursor.pos >= c->start && xls_cursor.pos < c->start + c->len)) {
            c = loadBlock(cf, xls_cursor.pos);
            if (!c) return -1;
            cf.last = c;
        }
        c->lastUse = ++cf.useClock;
        // Later reads inside this block copy from it inline.
        w.win = c->data.data();
        w.winStart = c->start;
        w.winEnd = c->start + c->len;
        size_t off = static_cast<size_t>(xls_cursor.pos - c->start);
        size_t k = std::min<size_t>(n, static_cast<size_t>(c->len) - off);
        std::memcpy(out, c->data.data() + off, k);
        out += k;
        n -= k;
        xls_cursor.pos += k;
    }
    return 0;
}

bool xls_stream_changed() {
    return tMapGuard.changed != 0;
}
