// Shared helpers of the .xls codec tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

// A fresh temporary folder removed with the object.
class XlsTempDir {
  public:
    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

  private:
    scratch::Folder folder_{"xlstest"};
};

// A file that cannot be opened gives an empty vector and no error, so callers that index into the
// result depend on the file being there.
inline std::vector<uint8_t> xlsReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Replaces whatever the file held before; a failed open or write is not reported.
inline void xlsWriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Runs a shell command and returns its standard output; status in *status.
inline std::string xlsRun(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The loop above drains the output first: closing the pipe earlier could end a command that is
    // still writing.
    int st = pclose(p);
    // A command ended by a signal has no exit code and gives -1, as a failed popen does; one the
    // shell cannot find gives 127.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// UTF-8 to UTF-16 code units (BMP and surrogate pairs).
inline std::u16string xlsU16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c >> 5) == 6)
            cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The size
        // check stops at the end of a string that cuts a sequence short.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: its upper ten bits (0x3D) give D83D, its lower ten
            // (0x200) give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// UTF-16 code units of a "unicode" value buffer (2-byte big-endian count first) to UTF-8.
inline std::string xlsUnicodeValue(const char* v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
    // Only the count is big-endian, the units after it are little-endian: 00 02 61 00 62 00 is
    // "ab".
    size_t n = (p[0] << 8) | p[1];
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = p[2 + 2 * i] | (p[3 + 2 * i] << 8);
        // A high surrogate takes the next unit with it; one that is the last unit has no partner
        // within the count and is encoded alone.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            uint32_t lo = p[4 + 2 * i] | (p[5 + 2 * i] << 8);
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        if (u < 0x80)
            out += static_cast<char>(u);
        else if (u < 0x800)
            out += static_cast<char>(0xC0 | (u >> 6)), out += static_cast<char>(0x80 | (u & 0x3F));
        else if (u < 0x10000)
            out += static_cast<char>(0xE0 | (u >> 12)),
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (u & 0x3F));
        else
            out += static_cast<char>(0xF0 | (u >> 18)),
                out += static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}
