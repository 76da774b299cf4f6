/*
 * Builds a zip archive from a list of files and folder names and puts it under its final name only
 * once it is complete. ExportArchive::write opens a working file through minizip, hands each entry
 * to addArchiveEntry and decides what an unreadable one means. Without a password minizip deflates
 * the data itself; with one, writeEncrypted deflates and encrypts here and passes finished bytes
 * into a raw entry. The archive's file access goes through an ArchiveIo, whose write function can
 * be made to run out of space. A failure other than an unreadable optional entry ends the loop and
 * the working file is removed.
 */
#include "oldversion/ui/export/ExportArchive.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "oldversion/engine/ZipTraditionalCipher.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

// Read once when write() starts an archive, so a change made during packing reaches only the next
// one. Negative means no limit.
std::atomic<int64_t> gArchiveWriteLimit{-1};

constexpr size_t kArchiveBlock = 1 << 16;
// An entry this large needs Zip64 records (sizes no longer fit 32 bits).
constexpr uint64_t kZip64Size = 0xFFFFFFFFull;

// The file functions of one archive: the standard ones, with the test's
// byte budget applied to writes.
struct ArchiveIo {
    zlib_filefunc64_def base{};
    // Bytes that may still be written; negative switches the limit off.
    int64_t budget = -1;
};

// Charges each write to the budget before forwarding it. With a budget of 100, a write of 60
// leaves 40; a following write of 50 is refused whole and sets the budget to 0, so later writes
// fail too, as on a disk that stays full.
uLong ZCALLBACK limitedWrite(voidpf opaque, voidpf stream, const void* buf, uLong size) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    if (io->budget >= 0) {
        if (static_cast<int64_t>(size) > io->budget) {
            io->budget = 0;
            return 0;  // nothing written: the caller sees a short write
        }
        io->budget -= static_cast<int64_t>(size);
    }
    return io->base.zwrite_file(io->base.opaque, stream, buf, size);
}

// minizip passes functions.opaque, which is the ArchiveIo, to each callback. The forwarders must
// swap it for base.opaque, the value the standard functions were set up with.
voidpf ZCALLBACK forwardOpen(voidpf opaque, const void* name, int mode) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.zopen64_file(io->base.opaque, name, mode);
}
uLong ZCALLBACK forwardRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.zread_file(io->base.opaque, stream, buf, size);
}
ZPOS64_T ZCALLBACK forwardTell(voidpf opaque, voidpf stream) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.ztell64_file(io->base.opaque, stream);
}
long ZCALLBACK forwardSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.zseek64_file(io->base.opaque, stream, offset, origin);
}
int ZCALLBACK forwardClose(voidpf opaque, voidpf stream) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.zclose_file(io->base.opaque, stream);
}
int ZCALLBACK forwardError(voidpf opaque, voidpf stream) {
    auto* io = static_cast<ArchiveIo*>(opaque);
    return io->base.zerror_file(io->base.opaque, stream);
}

struct ArchiveFileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using ArchiveInputFile = std::unique_ptr<std::FILE, ArchiveFileCloser>;

bool archiveNameIsAscii(const std::string& s) {
    // The bytes are read as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative and pass as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The CRC-32 of a whole file, read in blocks; false when it cannot be read.
bool archiveCrcOfFile(std::FILE* in, uLong& crc) {
    std::vector<unsigned char> buffer(kArchiveBlock);
    crc = crc32(0L, Z_NULL, 0);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    if (std::ferror(in)) return false;
    // Back to the start, because writeEncrypted reads the same open file a second time to deflate
    // it.
    std::rewind(in);
    return true;
}

// Fills the entry's date in local time, since the zip date field carries no zone. If the
// conversion fails, the date stays as the caller zeroed it.
void stampWithModificationTime(const struct stat& st, zip_fileinfo& info) {
    const time_t when = st.st_mtime;
    struct tm local {};
    if (!localtime_r(&when, &local)) return;
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    // The month stays 0-based, as minizip expects, while the year is made a full one: tm_year 124
    // becomes 2024.
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

// Deflates the open file (none: no data) and writes it encrypted into the open raw entry.
int32_t writeEncrypted(zipFile zf, std::FILE* in, const std::string& password, uLong crc) {
    ZipTraditionalCipher cipher(password);
    // The 12-byte header: random bytes, then the CRC's two high bytes, which
    // readers check the password against.
    std::random_device random;
    unsigned char header[12];
    // The CRC goes into this header ahead of the data, which is why the caller has to read the
    // whole file once before this call. For a CRC of 0xA1B2C3D4, byte 10 is 0xB2 and byte 11 is
    // 0xA1.
    for (int i = 0; i < 10; ++i) header[i] = static_cast<unsigned char>(random() & 0xFF);
    header[10] = static_cast<unsigned char>((crc >> 16) & 0xFF);
    header[11] = static_cast<unsigned char>((crc >> 24) & 0xFF);
    // The cipher's keys move on with each byte, so header and data must pass through the same
    // cipher object, once each and in file order.
    for (unsigned char& b : header) b = cipher.encrypt(b);
    if (zipWriteInFileInZip(zf, header, sizeof header) != ZIP_OK) return ExportArchive::kWriteFailed;

    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib's own header and trailer, the
    // form a zip entry holds.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return ExportArchive::kWriteFailed;
    }
    std::vector<unsigned char> input(kArchiveBlock), output(kArchiveBlock);
    int32_t result = ExportArchive::kOk;
    int flush = Z_NO_FLUSH;
    while (result == ExportArchive::kOk && flush != Z_FINISH) {
        const size_t n = in ? std::fread(input.data(), 1, input.size(), in) : 0;
        if (in && std::ferror(in)) {
            result = ExportArchive::kCannotRead;
            break;
        }
        // A short read marks the end. A file of exactly 65536 bytes fills the first read, so the
        // second reads 0 bytes and finishes the stream; with no file, the first round does so.
        flush = n < input.size() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(n);
        // A full output block means deflate may hold more, so it is called again before new input
        // replaces the old.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            // Z_BUF_ERROR is not a failure here: it only says that no progress was possible, as
            // when the last call had exactly filled the block.
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                result = ExportArchive::kWriteFailed;
                break;
            }
            const size_t produced = output.size() - stream.avail_out;
            for (size_t i = 0; i < produced; ++i) output[i] = cipher.encrypt(output[i]);
            if (produced > 0 &&
                zipWriteInFileInZip(zf, output.data(), static_cast<unsigned>(produced)) != ZIP_OK) {
                result = ExportArchive::kWriteFailed;
                break;
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return result;
}

// Adds one entry. kOk, kCannotRead (nothing added) or kWriteFailed.
int32_t addArchiveEntry(zipFile zf, const ExportArchive::Entry& entry, const std::string& password) {
    zip_fileinfo info{};
    ArchiveInputFile in;
    uint64_t size = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!entry.path.empty()) {
        struct stat st {};
        in.reset(std::fopen(entry.path.c_str(), "rb"));
        // A directory can be opened for reading on some systems, so the type is checked too. fstat
        // looks at the open file, so type, size and date belong to what will be read.
        if (!in || fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode))
            return ExportArchive::kCannotRead;
        size = static_cast<uint64_t>(st.st_size);
        stampWithModificationTime(st, info);
        if (!password.empty() && !archiveCrcOfFile(in.get(), crc)) return ExportArchive::kCannotRead;
    } else {
        struct stat st {};
        st.st_mtime = std::time(nullptr);
        stampWithModificationTime(st, info);
    }
    // Bit 11: the entry's name is UTF-8; bit 0: encrypted.
    const bool encrypted = !password.empty();
    // A name with an accented letter plus a password gives 0x801; a plain ASCII name without one
    // gives 0.
    const uLong flags = (archiveNameIsAscii(entry.name) ? 0 : 0x800) | (encrypted ? 1 : 0);
    const int zip64 = size >= kZip64Size ? 1 : 0;
    // With a password the entry is opened raw: minizip stores the bytes as they come and is given
    // no password, so it doesn't deflate or encrypt them again. The Zip64 choice must be made now
    // because the local header is written before the data.
    int rc = zipOpenNewFileInZip4_64(zf, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, encrypted ? 1 : 0,
                                     -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                     flags, zip64);
    if (rc != ZIP_OK) return ExportArchive::kWriteFailed;
    int32_t result = ExportArchive::kOk;
    if (encrypted) {
        // A folder entry (no file) gets the header and an empty deflate stream.
        result = writeEncrypted(zf, in.get(), password, crc);
        // The entry is already open, so part of it may be in the archive. Reported as kCannotRead,
        // an optional file would be skipped and the packing would go on with a broken entry
        // inside.
        if (result == ExportArchive::kCannotRead) result = ExportArchive::kWriteFailed;
        // A raw entry's size and CRC are supplied by the caller, and the size is that before
        // deflating. The close comes first in the condition so that it runs after a failure too.
        if (zipCloseFileInZipRaw64(zf, size, crc) != ZIP_OK && result == ExportArchive::kOk)
            result = ExportArchive::kWriteFailed;
        return result;
    }
    if (in) {
        std::vector<char> buffer(kArchiveBlock);
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
            if (zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                result = ExportArchive::kWriteFailed;
                break;
            }
        }
        // As in the encrypted case, a read error after the entry was opened must not look like a
        // file that can be left out.
        if (result == ExportArchive::kOk && std::ferror(in.get())) result = ExportArchive::kWriteFailed;
    }
    if (zipCloseFileInZip(zf) != ZIP_OK && result == ExportArchive::kOk)
        result = ExportArchive::kWriteFailed;
    return result;
}

}  // namespace

ExportArchive::ExportArchive(std::string target, std::string password)
    : target_(std::move(target)), password_(std::move(password)) {}

void ExportArchive::setWriteLimitForTesting(int64_t bytes) { gArchiveWriteLimit.store(bytes); }

int32_t ExportArchive::write(const std::vector<Entry>& entries, size_t firstReported,
                             const std::function<bool(size_t, size_t)>& beforeEntry) {
    skipped_.clear();
    const std::string working = target_ + ".part";
    util_remove_file(working);

    ArchiveIo io;
    fill_fopen64_filefunc(&io.base);
    io.budget = gArchiveWriteLimit.load();
    zlib_filefunc64_def functions{};
    functions.zopen64_file = forwardOpen;
    functions.zread_file = forwardRead;
    functions.zwrite_file = limitedWrite;
    functions.ztell64_file = forwardTell;
    functions.zseek64_file = forwardSeek;
    functions.zclose_file = forwardClose;
    functions.zerror_file = forwardError;
    // minizip calls back with this pointer until zipClose, so io has to stay in scope until then.
    functions.opaque = &io;

    zipFile zf = zipOpen2_64(working.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (zf == nullptr) {
        util_log_native("export archive " + working + " cannot be created");
        return kCannotCreate;
    }
    int32_t result = kOk;
    // With 5 entries and firstReported 3, the count is 3, and indexes 2 to 4 are announced as 1 to
    // 3. The comparison keeps the unsigned subtraction from wrapping when firstReported lies
    // beyond the end.
    const size_t reported = entries.size() >= firstReported ? entries.size() - firstReported + 1 : 0;
    for (size_t i = 0; i < entries.size() && result == kOk; ++i) {
        if (i + 1 >= firstReported && beforeEntry &&
            !beforeEntry(i + 2 - firstReported, reported)) {
            result = kStopped;
            break;
        }
        result = addArchiveEntry(zf, entries[i], password_);
        if (result == kCannotRead && entries[i].optional) {
            util_log_native("export archive: " + entries[i].path + " cannot be read, left out");
            skipped_.push_back(entries[i].name);
            result = kOk;
        }
    }
    // Closed after a failure too, to release the handle and the file. Its result counts only if
    // nothing failed earlier, so the first cause is the one returned.
    const int closed = zipClose(zf, nullptr);
    if (result == kOk && closed != ZIP_OK) result = kWriteFailed;
    // The rename has to follow the close, which writes the central directory. Both names are in
    // the same folder, so no data is copied.
    if (result == kOk && std::rename(working.c_str(), target_.c_str()) != 0) result = kWriteFailed;
    if (result != kOk) {
        util_log_native("export archive " + target_ + " not written (" + std::to_string(result) + ")");
        util_remove_file(working);
    }
    return result;
}
