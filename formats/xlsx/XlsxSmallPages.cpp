#include "formats/xlsx/XlsxSmallPages.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// What the kept mappings hold at most: the two buffers of a sheet's text
// window (a little over 1 MB each), a row window and a few row blocks.
constexpr size_t kKeptBytesMost = size_t(4) << 20;

struct Kept {
    std::mutex mutex;
    std::vector<std::pair<void*, size_t>> mappings;  // address, bytes
    size_t bytes = 0;
};

Kept& kept() {
    // Never destroyed: a buffer may be freed while the process ends.
    static Kept* const all = new Kept;
    return *all;
}

}  // namespace

void* xlsx_small_pages_take(size_t bytes) {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (size_t i = k.mappings.size(); i-- > 0;) {
        if (k.mappings[i].second != bytes) continue;
        void* p = k.mappings[i].first;
        k.mappings.erase(k.mappings.begin() + static_cast<std::ptrdiff_t>(i));
        k.bytes -= bytes;
        return p;
    }
    return nullptr;
}

bool xlsx_small_pages_keep(void* p, size_t bytes) {
    if (bytes > kKeptBytesMost) return false;
    // The mappings kept longest make room: the buffers freed last are the
    // likeliest to be asked for again.
    std::vector<std::pair<void*, size_t>> dropped;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        size_t drop = 0;
        size_t held = k.bytes;
        while (held + bytes > kKeptBytesMost) held -= k.mappings[drop++].second;
        try {
            dropped.assign(k.mappings.begin(), k.mappings.begin() + static_cast<std::ptrdiff_t>(drop));
            k.mappings.erase(k.mappings.begin(), k.mappings.begin() + static_cast<std::ptrdiff_t>(drop));
            k.mappings.emplace_back(p, bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        k.bytes = held + bytes;
    }
    for (const auto& [address, size] : dropped) ::munmap(address, size);
    return true;
}

size_t xlsx_small_pages_kept_bytes() {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.bytes;
}
