// OLE2 compound file (version 3, 512-byte sectors) around the Workbook stream.
//
// Writer: the stream lies in sectors 0..n-1, followed by the DIFAT sectors, the FAT
// sectors and one directory sector.  Reader: the Workbook stream's sector chain is
// resolved once at open (every FAT, DIFAT and mini FAT walk is bounded by the
// sectors the file has and by the stream's size, with cycle detection), so later
// reads address the stream by its byte position.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/xls/XlsState.h"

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
struct CacheSlot {
    std::vector<uint8_t> data;
    uint64_t start = 0;
    uint64_t len = 0;
    uint64_t lastUse = 0;
};

struct Extent {
    uint32_t logical;  // first sector index in the stream
    uint32_t phys;     // its sector in the file
    uint32_t count;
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
    uint64_t size = 0;
    uint64_t pos = 0;
    CacheSlot slots[4];
    CacheSlot* last = nullptr;
    uint64_t useClock = 0;
};

CfbReader g_cfb;

bool readPhysical(uint64_t offset, void* buf, size_t n) {
    if (g_cfb.fd < 0) return false;
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(g_cfb.fd, static_cast<uint8_t*>(buf) + done, n - done,
                          static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool readSector(uint32_t sector, uint8_t* buf) {
    if (sector >= g_cfb.fileSectors) return false;
    return readPhysical(512 + 512ull * sector, buf, 512);
}

// Follows the DIFAT chain (bounded by its declared count and by the file) until
// entry j is known.
bool difatSector(uint32_t j, uint32_t* out) {
    while (g_cfb.difatChain.size() <= j) {
        if (g_cfb.difatBroken) return false;
        uint32_t next;
        if (g_cfb.difatChain.empty()) {
            next = g_cfb.firstDifat;
        } else {
            uint8_t buf[512];
            if (!readSector(g_cfb.difatChain.back(), buf)) {
                g_cfb.difatBroken = true;
                return false;
            }
            next = xls_get32(buf + 508);
        }
        if (next >= kMaxRegular || next >= g_cfb.fileSectors ||
            g_cfb.difatChain.size() >= g_cfb.numDifat ||
            g_cfb.difatChain.size() >= g_cfb.fileSectors ||
            std::find(g_cfb.difatChain.begin(), g_cfb.difatChain.end(), next) !=
                g_cfb.difatChain.end()) {
            g_cfb.difatBroken = true;
            return false;
        }
        g_cfb.difatChain.push_back(next);
    }
    *out = g_cfb.difatChain[j];
    return true;
}

// FAT entry of sector.  FAT sectors that lie one after the other in the file are
// read together, up to 64 at a time.
int fatLookup(uint32_t sector, uint32_t* next) {
    uint32_t k = sector / 128;
    if (!(g_cfb.fatFirstK >= 0 && k >= g_cfb.fatFirstK && k < g_cfb.fatFirstK + g_cfb.fatCount)) {
        int64_t fs = xls_fat_entry(k);
        if (fs < 0) return -1;
        uint32_t count = 1;
        while (count < 64) {
            int64_t nx = xls_fat_entry(k + count);
            if (nx != fs + count) break;
            ++count;
        }
        std::vector<uint8_t>& buf = g_cfb.fatBuf;
        buf.resize(512ull * count);
        if (static_cast<uint64_t>(fs) + count > g_cfb.fileSectors ||
            !readPhysical(512 + 512ull * static_cast<uint64_t>(fs), buf.data(), buf.size())) {
            // Fall back to the one sector.
            count = 1;
            buf.resize(512);
            if (!readSector(static_cast<uint32_t>(fs), buf.data())) return -1;
        }
        g_cfb.fatCache.resize(128ull * count);
        for (size_t i = 0; i < 128ull * count; ++i)
            g_cfb.fatCache[i] = xls_get32(buf.data() + 4 * i);
        g_cfb.fatFirstK = k;
        g_cfb.fatCount = count;
    }
    *next = g_cfb.fatCache[128ull * (k - g_cfb.fatFirstK) + sector % 128];
    return 0;
}

// Walks the chain from start, at most maxSectors long, stopping at its end, at a
// sector the file does not have, at a broken FAT or at a sector met before (cycle);
// each sector is handed to add.
template <typename Add>
void walkChain(uint32_t start, uint64_t maxSectors, Add add) {
    if (g_cfb.fileSectors == 0) return;
    maxSectors = std::min<uint64_t>(maxSectors, g_cfb.fileSectors);
    std::vector<bool> seen(g_cfb.fileSectors, false);
    uint32_t s = start;
    for (uint64_t n = 0; n < maxSectors;) {
        if (s >= kMaxRegular || s >= g_cfb.fileSectors || seen[s]) break;
        seen[s] = true;
        add(s);
        if (++n == maxSectors) break;
        uint32_t nx;
        const uint64_t k = s / 128;
        if (g_cfb.fatFirstK >= 0 && k >= static_cast<uint64_t>(g_cfb.fatFirstK) &&
            k < static_cast<uint64_t>(g_cfb.fatFirstK) + g_cfb.fatCount) {
            nx =
                g_cfb.fatCache[128 * (k - g_cfb.fatFirstK) + s % 128];  // the FAT sectors read last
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
    auto it = std::upper_bound(g_cfb.extents.begin(), g_cfb.extents.end(), i,
                               [](uint32_t v, const Extent& e) { return v < e.logical; });
    return *std::prev(it);
}

// Clears the reader state, keeping the larger buffers for the next workbook.
void resetReader() {
    std::vector<uint8_t> slotData[4];
    for (int i = 0; i < 4; ++i) slotData[i] = std::move(g_cfb.slots[i].data);
    std::vector<uint32_t> fatCache = std::move(g_cfb.fatCache);
    std::vector<uint8_t> fatBuf = std::move(g_cfb.fatBuf);
    g_cfb = CfbReader();
    for (int i = 0; i < 4; ++i) g_cfb.slots[i].data = std::move(slotData[i]);
    g_cfb.fatCache = std::move(fatCache);
    g_cfb.fatBuf = std::move(fatBuf);
}

// Loads the sectors around pos into a cache slot: a run of up to 64 KiB of contiguous
// sectors when reading goes on from where a slot ends, a single sector for a jump
// (such as a walk over record headers) so that far jumps do not read what lies
// between.  Several slots let the cell records and the shared strings be read in
// turn without evicting each other.
CacheSlot* loadRun(uint64_t pos) {
    if (pos / 512 >= g_cfb.chainSectors) return nullptr;
    const uint32_t i = static_cast<uint32_t>(pos / 512);
    const Extent& e = extentOf(i);
    CacheSlot* slot = nullptr;
    for (CacheSlot& c : g_cfb.slots)
        if (c.len > 0 && pos >= c.start && pos < c.start + c.len + 2048) slot = &c;
    const bool onward = slot != nullptr;
    if (!slot) {
        slot = &g_cfb.slots[0];
        for (CacheSlot& c : g_cfb.slots)
            if (c.lastUse < slot->lastUse) slot = &c;
    }
    const size_t maxRun = onward ? 128 : 1;
    const size_t k = std::min<size_t>(maxRun, e.logical + e.count - i);
    if (slot->data.size() < k * 512) slot->data.resize(k * 512);
    uint64_t phys = 512 + 512ull * (e.phys + (i - e.logical));
    size_t want = k * 512;
    size_t done = 0;
    while (done < want) {
        ssize_t r =
            pread(g_cfb.fd, slot->data.data() + done, want - done, static_cast<off_t>(phys + done));
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    slot->start = static_cast<uint64_t>(i) * 512;
    slot->len = done;
    if (!(pos >= slot->start && pos < slot->start + slot->len)) {
        slot->len = 0;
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
    uint32_t s;
    if (k < 109) {
        s = g_cfb.difat[k];
    } else {
        uint32_t j = (k - 109) / 127;
        if (g_cfb.difatCachedJ != static_cast<int64_t>(j)) {
            uint32_t ds;
            if (!difatSector(j, &ds)) return -2;
            uint8_t buf[512];
            if (!readSector(ds, buf)) return -2;
            for (int i = 0; i < 127; ++i) g_cfb.difatCache[i] = xls_get32(buf + 4 * i);
            g_cfb.difatCachedJ = j;
        }
        s = g_cfb.difatCache[(k - 109) % 127];
    }
    if (s >= kMaxRegular || s >= g_cfb.fileSectors) return -2;
    return s;
}

int xls_fat_next(uint32_t sector, uint32_t steps, uint32_t* out) {
    uint32_t s = sector;
    // A chain can never be longer than the file's sector count.
    if (steps >= g_cfb.fileSectors) return -1;
    for (uint32_t i = 0; i <= steps; ++i) {
        if (s >= kMaxRegular || s >= g_cfb.fileSectors) return -1;
        if (fatLookup(s, &s) != 0) return -1;
    }
    *out = s;
    return 0;
}

int xls_read_header(FILE* f) {
    resetReader();
    g_cfb.fd = fileno(f);
    uint8_t h[512];
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(f);
    if (end < 512) return -1;
    g_cfb.fileSize = static_cast<uint64_t>(end);
    uint64_t secs = (g_cfb.fileSize - 512 + 511) / 512;
    g_cfb.fileSectors = static_cast<uint32_t>(std::min<uint64_t>(secs, kMaxRegular));
    if (!readPhysical(0, h, 512)) return -1;
    if (std::memcmp(h, kSignature, 8) != 0) return -1;
    if (xls_get16(h + 26) != 3 || xls_get16(h + 28) != 0xFFFE || xls_get16(h + 30) != 9) return -2;
    g_cfb.firstDir = xls_get32(h + 48);
    g_cfb.miniCutoff = xls_get32(h + 56);
    g_cfb.firstMiniFat = xls_get32(h + 60);
    g_cfb.numMiniFat = xls_get32(h + 64);
    g_cfb.firstDifat = xls_get32(h + 68);
    g_cfb.numDifat = xls_get32(h + 72);
    for (int i = 0; i < 109; ++i) g_cfb.difat[i] = xls_get32(h + 76 + 4 * i);

    // Directory: walk its chain for the root entry and the Workbook stream.
    std::vector<uint32_t> dirChain = buildChain(g_cfb.firstDir, g_cfb.fileSectors);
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

    if (wbSize < g_cfb.miniCutoff) {
        // The stream lives in the mini stream: 64-byte mini sectors inside the root
        // entry's container, chained by the mini FAT.
        std::vector<uint32_t> container = buildChain(rootStart, (rootSize + 511) / 512);
        std::vector<uint32_t> miniFatChain = buildChain(g_cfb.firstMiniFat, g_cfb.numMiniFat);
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
        while (g_cfb.inMemory.size() < wbSize) {
            if (ms >= miniSectors || seen[ms]) break;
            seen[ms] = true;
            uint64_t off = static_cast<uint64_t>(ms) * 64;
            uint8_t piece[64];
            if (!readPhysical(512 + 512ull * container[off / 512] + off % 512, piece, 64)) break;
            size_t take =
                static_cast<size_t>(std::min<uint64_t>(64, wbSize - g_cfb.inMemory.size()));
            g_cfb.inMemory.insert(g_cfb.inMemory.end(), piece, piece + take);
            if (ms >= miniFat.size()) break;
            ms = miniFat[ms];
        }
        g_cfb.memoryMode = true;
        g_cfb.size = g_cfb.inMemory.size();
    } else {
        walkChain(wbStart, (wbSize + 511) / 512, [](uint32_t s) {
            std::vector<Extent>& x = g_cfb.extents;
            if (!x.empty() && x.back().phys + x.back().count == s)
                ++x.back().count;
            else
                x.push_back({g_cfb.chainSectors, s, 1});
            ++g_cfb.chainSectors;
            g_cfb.lastSector = s;
        });
        g_cfb.size = std::min<uint64_t>(wbSize, g_cfb.chainSectors * 512ull);
        // Bytes the file does not hold are not part of the stream either.
        if (g_cfb.chainSectors > 0) {
            uint64_t lastEnd = 512 + 512ull * g_cfb.lastSector + 512;
            if (lastEnd > g_cfb.fileSize) {
                uint64_t missing = lastEnd - g_cfb.fileSize;
                if (missing < 512 &&
                    g_cfb.size > (g_cfb.chainSectors - 1) * 512ull + (512 - missing))
                    g_cfb.size = (g_cfb.chainSectors - 1) * 512ull + (512 - missing);
            }
        }
    }
    g_cfb.pos = 0;
    return 0;
}

uint64_t xls_stream_size() {
    return g_cfb.size;
}
uint64_t xls_tell() {
    return g_cfb.pos;
}
void xls_seek_stream_start() {
    g_cfb.pos = 0;
}
void xls_seek_raw(uint64_t position) {
    g_cfb.pos = position;
}

int xls_read_bytes(void* buffer, size_t n) {
    if (g_cfb.pos > g_cfb.size || n > g_cfb.size - g_cfb.pos) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (g_cfb.memoryMode) {
        if (n) std::memcpy(out, g_cfb.inMemory.data() + g_cfb.pos, n);
        g_cfb.pos += n;
        return 0;
    }
    while (n > 0) {
        CacheSlot* c = g_cfb.last;
        if (!(c && g_cfb.pos >= c->start && g_cfb.pos < c->start + c->len)) {
            c = nullptr;
            for (CacheSlot& s : g_cfb.slots)
                if (s.len > 0 && g_cfb.pos >= s.start && g_cfb.pos < s.start + s.len) c = &s;
            if (!c) c = loadRun(g_cfb.pos);
            if (!c) return -1;
            c->lastUse = ++g_cfb.useClock;
            g_cfb.last = c;
        }
        size_t off = static_cast<size_t>(g_cfb.pos - c->start);
        size_t k = std::min<size_t>(n, static_cast<size_t>(c->len) - off);
        std::memcpy(out, c->data.data() + off, k);
        out += k;
        n -= k;
        g_cfb.pos += k;
    }
    return 0;
}

int xls_skip(uint64_t n) {
    if (g_cfb.pos > g_cfb.size || n > g_cfb.size - g_cfb.pos) return -1;
    g_cfb.pos += n;
    return 0;
}
