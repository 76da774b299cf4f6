// A map from short texts to values, for the per-thread caches that an import
// asks once or more per cell (the label words of a workbook, the shared label
// texts a thread has found): a lookup hashes the text a word at a time and
// probes an open-addressed table of a power-of-two size, where a general
// hash map would hash it byte-mixed, divide for the bucket and follow a node.
// Keys are held as copies. Not thread-safe: each thread keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The hash of a text: every byte counts, eight at a time (the last, partial
// word read as overlapping whole words, so that no byte loop is needed).
inline uint64_t qxc_short_text_hash(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(n) * 0xFF51AFD7ED558CCDull);
    const auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    uint64_t word = 0;
    uint32_t half = 0, other = 0;
    if (n >= 8) {
        while (n > 8) {
            std::memcpy(&word, p, 8);
            mix(word);
            p += 8;
            n -= 8;
        }
        // The last 8 bytes of the text, some of them hashed already.
        std::memcpy(&word, p + n - 8, 8);
        mix(word);
    } else if (n >= 4) {
        std::memcpy(&half, p, 4);
        std::memcpy(&other, p + n - 4, 4);
        mix((static_cast<uint64_t>(half) << 32) | other);
    } else if (n > 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        mix((static_cast<uint64_t>(b[0]) << 16) | (static_cast<uint64_t>(b[n / 2]) << 8) | b[n - 1]);
    }
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

template <typename Value>
class QXCShortTextMap {
  public:
    // The value of `key`, or null.
    Value* find(std::string_view key) {
        if (count_ == 0) return nullptr;
        const uint64_t hash = qxc_short_text_hash(key);
        const size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used) return nullptr;
            if (slot.hash == hash && slot.key == key) return &slot.value;
        }
    }

    // Adds `key` (which the map does not hold) with its value; the reference
    // stays valid until the next insert or clear.
    Value& insert(std::string_view key, Value value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const uint64_t hash = qxc_short_text_hash(key);
        Slot& slot = freeSlot(hash);
        slot.used = true;
        slot.hash = hash;
        slot.key.assign(key);
        slot.value = std::move(value);
        ++count_;
        return slot.value;
    }

    size_t size() const { return count_; }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

  private:
    struct Slot {
        bool used = false;
        uint64_t hash = 0;
        std::string key;
        Value value{};
    };

    Slot& freeSlot(uint64_t hash) {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>(hash) & mask;
        while (slots_[i].used) i = (i + 1) & mask;
        return slots_[i];
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
        for (Slot& slot : old)
            if (slot.used) freeSlot(slot.hash) = std::move(slot);
    }

    std::vector<Slot> slots_;  // a power of two of them, at most half used
    size_t count_ = 0;
};
