/*
 * Feeds the input to a four-word state in 8-byte words, mixes it after each word and folds the
 * state into 64 bits. The overload without a key draws one on its first call and keeps it, so its
 * results agree within a process but must not be stored or sent to another.
 */
#include "platform/contacts/KeyedHash.h"

#include <cstring>
#include <random>

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // One compression round a word, three at the end (SipHash-1-3).
    void word(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// n may be 0 to 8; shifting byte by byte gives the same word on every byte order.
uint64_t littleEndian(const unsigned char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= uint64_t(p[i]) << (8 * i);
    return m;
}

}  // namespace

uint64_t KeyedHash::of(std::string_view bytes, uint64_t key0, uint64_t key1) {
    SipState s{key0 ^ 0x736f6d6570736575ull, key1 ^ 0x646f72616e646f6dull,
               key0 ^ 0x6c7967656e657261ull, key1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const size_t whole = n - n % 8;
    for (size_t i = 0; i < whole; i += 8) s.word(littleEndian(p + i, 8));
    // Runs for empty input too. With 11 bytes, whole is 8, the last three fill the low bytes and
    // 11 goes in the top one.
    s.word(littleEndian(p + whole, n - whole) | (uint64_t(n) << 56));
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t KeyedHash::of(std::string_view bytes) {
    static const struct Key {
        uint64_t k0, k1;
    } key = [] {
        std::random_device random;
        auto draw = [&] { return (uint64_t(random()) << 32) ^ random(); };
        return Key{draw(), draw()};
    }();
    return of(bytes, key.k0, key.k1);
}
