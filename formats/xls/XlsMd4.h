// MD4 message digest (RFC 1320): the 16-byte identifier of an embedded picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct XlsMd4Context {
    uint32_t state[4];
    uint64_t count;  // bytes processed
    uint8_t buffer[64];
};

void md4_init(XlsMd4Context* ctx);
void md4_update(XlsMd4Context* ctx, const void* data, size_t length);
void md4_final(XlsMd4Context* ctx, uint8_t digest[16]);
