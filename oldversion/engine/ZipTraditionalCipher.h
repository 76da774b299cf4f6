// The zip format's traditional encryption ("ZipCrypto"): three keys driven by
// the password and by every plain byte. minizip's own cannot be used: the
// build of it that Debian 12 ships reads zlib's 32-bit CRC table as 64-bit
// entries, so it writes archives that no reader can open and cannot read
// what others wrote. The export's packer encrypts entries with it and hands
// them to minizip raw; the import's reader reads them raw and decrypts them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

class ZipTraditionalCipher {
  public:
    explicit ZipTraditionalCipher(const std::string& password) : table_(get_crc_table()) {
        for (unsigned char c : password) update(c);
    }
    unsigned char encrypt(unsigned char plain) {
        const unsigned char mask = streamByte();
        update(plain);
        return plain ^ mask;
    }
    unsigned char decrypt(unsigned char cipher) {
        const unsigned char plain = cipher ^ streamByte();
        update(plain);
        return plain;
    }

  private:
    unsigned char streamByte() const {
        const uint32_t t = (keys_[2] & 0xFFFF) | 2;
        return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
    }
    uint32_t crcByte(uint32_t crc, unsigned char c) const {
        return static_cast<uint32_t>(table_[(crc ^ c) & 0xFF]) ^ (crc >> 8);
    }
    void update(unsigned char c) {
        keys_[0] = crcByte(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crcByte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    const z_crc_t* table_;
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};
