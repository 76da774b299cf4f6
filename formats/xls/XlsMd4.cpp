// MD4 message digest (RFC 1320).
#include "formats/xls/XlsMd4.h"

#include <cstring>

namespace {

// Computes a 16-byte digest of input fed in pieces of any size. md4_init sets the starting state,
// md4_update runs transform on each full 64-byte block and keeps the leftover bytes in the
// context, and md4_final pads, hashes what is left and writes the state out. They share one
// context and must run in that order; md4_final alters it, so a new message needs md4_init first.
inline uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (x & z) | (y & z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}

void transform(uint32_t st[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[4 * i]) |
               (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(block[4 * i + 2]) << 16) |
               (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    static const int r1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + F(b, c, d) + x[i];
        t = rotl(t, r1[i % 4]);
        // The registers change roles at each step; after 16 steps each is back in its own place.
        a = d, d = c, c = b, b = t;
    }
    static const int r2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Takes every fourth word: i = 0 to 4 gives k = 0, 4, 8, 12, 1.
        int k = (i % 4) * 4 + i / 4;
        uint32_t t = a + G(b, c, d) + x[k] + 0x5A827999u;
        t = rotl(t, r2[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    static const int r3[4] = {3, 9, 11, 15};
    static const int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + H(b, c, d) + x[order3[i]] + 0x6ED9EBA1u;
        t = rotl(t, r3[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

}  // namespace

void md4_init(XlsMd4Context* ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->count = 0;
}

void md4_update(XlsMd4Context* ctx, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t have = static_cast<size_t>(ctx->count % 64);
    ctx->count += length;
    if (have) {
        size_t take = 64 - have < length ? 64 - have : length;
        std::memcpy(ctx->buffer + have, p, take);
        p += take;
        length -= take;
        // Still no full block: the bytes wait in the buffer for the next call.
        if (have + take < 64) return;
        transform(ctx->state, ctx->buffer);
    }
    while (length >= 64) {
        transform(ctx->state, p);
        p += 64;
        length -= 64;
    }
    if (length) std::memcpy(ctx->buffer, p, length);
}

void md4_final(XlsMd4Context* ctx, uint8_t digest[16]) {
    // Must be taken before the padding, since md4_update adds that to count too.
    uint64_t bits = ctx->count * 8;
    uint8_t pad[72] = {0x80};
    size_t have = static_cast<size_t>(ctx->count % 64);
    // Leaves 8 bytes of a block for the length: have = 3 pads 53 (64 in all), have = 60 pads 60
    // (128, a second block).
    size_t padLen = have < 56 ? 56 - have : 120 - have;
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
    md4_update(ctx, pad, padLen);
    md4_update(ctx, len, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
}
