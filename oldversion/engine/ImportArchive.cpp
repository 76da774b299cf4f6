/*
 * Unpacks a zip archive through minizip in two passes over its directory: the first checks the
 * entries and writes no file, the second creates folders and files below one open descriptor of
 * the target folder. Plain entries are inflated and CRC-checked by minizip, while encrypted ones
 * are read raw and go through importDecryptEntry(), which decrypts, inflates and checks them
 * itself. Both kinds charge the same budget object before they write a chunk. Each public method
 * opens the archive anew, so none depends on an earlier call.
 */
#include "oldversion/engine/ImportArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/ZipTraditionalCipher.h"
#include "platform/native/util.h"

namespace {

constexpr size_t kImportNameBuffer = ImportArchive::kMaxNameBytes;
constexpr size_t kImportChunk = 1 << 16;

struct ImportUnzipCloser {
    void operator()(void* zf) const {
        if (zf) unzClose(zf);
    }
};
using ImportZip = std::unique_ptr<void, ImportUnzipCloser>;

ImportZip openImportZip(const std::string& path) { return ImportZip(unzOpen64(path.c_str())); }

// A mode in the high half of the entry's external attributes that says
// "symbolic link". Unix and macOS zippers put the file's mode there; others
// leave it 0, so the test is made whatever system the archive names.
bool importEntryIsLink(const unz_file_info64& info) {
    // A link made on Unix has attributes such as 0xA1FF0000: the shift gives 0xA1FF, and the
    // S_IFMT part of that, 0xA000, is S_IFLNK.
    const unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
    return (mode & S_IFMT) == S_IFLNK;
}

// The entry's name with its separators made "/": zippers on Windows write
// backslashes, and a name is checked in the form it is written out in.
std::string importEntryPath(const char* name, const unz_file_info64& info) {
    // The length comes from the directory record and not from a terminating zero, so the name must
    // have fitted its buffer. The first pass of extractTo() makes sure of that by refusing longer
    // names before it calls this.
    std::string entry(name, info.size_filename);
    for (char& c : entry)
        if (c == '\\') c = '/';
    return entry;
}

// Reads the current entry raw, decrypts and inflates it into `fd`, checking
// the password's check byte and the CRC. The entry is left closed.
ImportArchive::Result importDecryptEntry(void* zf, const unz_file_info64& info, const std::string& password,
                                         int fd, XlsxExtractBudget& budget,
                                         const std::function<bool()>& stopped) {
    int method = 0, level = 0;
    // The last argument asks for raw reading: minizip then hands out the stored bytes and neither
    // inflates them nor checks their CRC. `method` tells which of the two ways below applies.
    if (unzOpenCurrentFile2(zf, &method, &level, 1) != UNZ_OK) return ImportArchive::kBadPassword;
    // Entries are either stored (0) or deflated. Another method is a read failure and not a bad
    // password, as no password would help.
    if (method != 0 && method != Z_DEFLATED) {
        unzCloseCurrentFile(zf);
        return ImportArchive::kReadFailed;
    }
    // The cipher's state moves on with each byte it decrypts, so one object must see the entry's
    // bytes once each, in order, the header included.
    ZipTraditionalCipher cipher(password);
    std::vector<unsigned char> raw(kImportChunk), plain(kImportChunk), out(kImportChunk);
    z_stream z{};
    const bool deflated = method == Z_DEFLATED;
    // Negative window bits select a bare deflate stream, which is what a zip entry holds; with a
    // positive value zlib would expect its own header and fail.
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        unzCloseCurrentFile(zf);
        return ImportArchive::kReadFailed;
    }
    ImportArchive::Result result = ImportArchive::kOk;
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t header = 0;
    bool ended = false;
    // The way out for all plain bytes. The budget is charged before the write, so a chunk past the
    // limit does not reach the file. On false, `result` already holds the reason.
    auto deliver = [&](const unsigned char* data, size_t n) {
        if (n == 0) return true;
        if (stopped && stopped()) {
            result = ImportArchive::kStopped;
            return false;
        }
        if (!budget.take(n)) {
            result = ImportArchive::kTooLarge;
            return false;
        }
        crc = crc32(crc, data, static_cast<uInt>(n));
        if (!util_write_all(fd, reinterpret_cast<const char*>(data), n)) {
            result = ImportArchive::kWriteFailed;
            return false;
        }
        return true;
    };
    while (result == ImportArchive::kOk) {
        const int n = unzReadCurrentFile(zf, raw.data(), static_cast<unsigned>(raw.size()));
        if (n < 0) {
            result = ImportArchive::kReadFailed;
            break;
        }
        if (n == 0) break;
        // Counted apart from n because header bytes are dropped: a full first chunk of 65,536
        // bytes leaves 65,524 plain ones.
        size_t count = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned char p = cipher.decrypt(raw[static_cast<size_t>(i)]);
            // The 12 header bytes are decrypted to advance the cipher but are not part of the
            // file. `header` lives outside the read loop, so a header split over two chunks is
            // still counted right.
            if (header < 12) {
                // The last header byte is the check byte: the CRC's high byte,
                // or the time's high byte for an entry with a data descriptor.
                if (++header == 12 && p != ((info.crc >> 24) & 0xFF) && p != ((info.dosDate >> 8) & 0xFF)) {
                    result = ImportArchive::kBadPassword;
                    break;
                }
                continue;
            }
            plain[count++] = p;
        }
        // A failure ends the outer loop through its condition; a chunk that held header bytes
        // alone just leads to the next read.
        if (result != ImportArchive::kOk || count == 0) continue;
        if (!deflated) {
            deliver(plain.data(), count);
            continue;
        }
        z.next_in = plain.data();
        z.avail_in = static_cast<uInt>(count);
        // One chunk of input can inflate to many chunks of output, so the same input is offered
        // until it is used up or the stream ends.
        while (result == ImportArchive::kOk && z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR just says that no progress was possible. Other errors mean that the
            // bytes are no deflate stream, as a wrong password makes them.
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                result = ImportArchive::kBadPassword;
                break;
            }
            if (!deliver(out.data(), out.size() - z.avail_out)) break;
            if (r == Z_STREAM_END) ended = true;
            // No progress although there was room for output: trying again with the same input
            // would loop forever.
            if (r == Z_BUF_ERROR && z.avail_out != 0) break;
        }
    }
    // Output still held by the inflater.
    while (deflated && result == ImportArchive::kOk && !ended) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_FINISH);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            result = ImportArchive::kBadPassword;
            break;
        }
        // A round that produces nothing before the stream's end means the data stops short.
        // `ended` then stays false, and the last test below reports it.
        const size_t produced = out.size() - z.avail_out;
        if (!deliver(out.data(), produced)) break;
        if (r == Z_STREAM_END) ended = true;
        else if (produced == 0) break;
    }
    // Reached on every path after inflateInit2() succeeded, as the loops break and do not return;
    // a return inside them would leak the inflater.
    if (deflated) inflateEnd(&z);
    unzCloseCurrentFile(zf);
    // One check byte can match a wrong password by chance, so the CRC of the plain bytes decides.
    // A header cut short or a stream without its end counts as a bad password too, since damage
    // and a wrong key look alike here.
    if (result == ImportArchive::kOk && (header < 12 || (deflated && !ended) || crc != info.crc))
        result = ImportArchive::kBadPassword;
    return result;
}

}  // namespace

ImportArchive::ImportArchive(std::string archivePath) : path_(std::move(archivePath)) {}

bool ImportArchive::canOpen() const { return openImportZip(path_) != nullptr; }

bool ImportArchive::isEncrypted() const {
    ImportZip zf = openImportZip(path_);
    if (!zf) return false;
    // Bit 0 of an entry's flags marks it as encrypted, and the first such entry settles the
    // answer. False is also the result when the archive does not open or a record cannot be read.
    for (int r = unzGoToFirstFile(zf.get()); r == UNZ_OK; r = unzGoToNextFile(zf.get())) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zf.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.flag & 1) return true;
    }
    return false;
}

ImportArchive::Result ImportArchive::extractTo(const std::string& folder,
                                               const std::string& password,
                                               const std::function<bool()>& stopped,
                                               UnsafeEntry* unsafe) const {
    ImportZip zf = openImportZip(path_);
    if (!zf) return kCannotOpen;
    if (!xlsx_make_dirs(folder)) return kWriteFailed;
    // Closes the folder's descriptor on each of the many returns below.
    struct FolderFd {
        int fd;
        ~FolderFd() {
            if (fd >= 0) ::close(fd);
        }
    } root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (root.fd < 0) return kWriteFailed;
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(path_);
    std::vector<char> buffer(kImportChunk);

    // Every name is checked before anything is written, so a hostile archive
    // leaves no file at all.
    int r = unzGoToFirstFile(zf.get());
    // The end of the list at the first entry counts as success: there is nothing to extract, and
    // the folder made above stays.
    if (r == UNZ_END_OF_LIST_OF_FILE) return kOk;
    uint64_t listed = 0;
    for (; r == UNZ_OK; r = unzGoToNextFile(zf.get())) {
        if (stopped && stopped()) return kStopped;
        // Counted before the comparison, so an archive with exactly maxEntries() entries passes
        // and one more is refused.
        if (++listed > XlsxExtractBudget::maxEntries()) return kTooManyEntries;
        char name[kImportNameBuffer] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zf.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return kCannotOpen;
        // The terminating zero needs a byte too: 1,023 bytes is the longest name taken, and one of
        // 1,024 is refused rather than checked in a cut form.
        if (info.size_filename >= sizeof name) return kNameTooLong;
        const std::string entry = importEntryPath(name, info);
        const bool link = importEntryIsLink(info);
        if (!xlsx_is_safe_entry_name(entry) || link) {
            if (unsafe) *unsafe = UnsafeEntry{entry, link};
            return kUnsafe;
        }
        if (!XlsxExtractBudget::withinDepth(entry)) return kTooDeep;
    }
    // The loop also ends on a damaged directory. Only the end of the list proves that every name
    // was checked, so the second pass must not start otherwise.
    if (r != UNZ_END_OF_LIST_OF_FILE) return kCannotOpen;

    for (r = unzGoToFirstFile(zf.get()); r == UNZ_OK; r = unzGoToNextFile(zf.get())) {
        char name[kImportNameBuffer] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zf.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return kCannotOpen;
        if (stopped && stopped()) return kStopped;
        const std::string entry = importEntryPath(name, info);
        // The budget names its reason for refusing an entry; whatever is neither depth nor count
        // is reported as too large.
        if (!budget.takeEntry(entry)) {
            if (budget.refusal == XlsxExtractBudget::Refusal::kDepth) return kTooDeep;
            if (budget.refusal == XlsxExtractBudget::Refusal::kEntries) return kTooManyEntries;
            return kTooLarge;
        }
        // Folder entries end in a slash, and as separators are already converted, "docs\" is one
        // as well. The descriptor of the folder made is not needed further.
        if (entry.back() == '/') {
            const int made = xlsx_open_dirs_at(root.fd, entry);
            if (made < 0) return kWriteFailed;
            ::close(made);
            continue;
        }
        const bool encrypted = (info.flag & 1) != 0;
        const Result damaged = encrypted ? kBadPassword : kReadFailed;
        const int fd = xlsx_create_file_at(root.fd, entry);
        if (fd < 0) return kWriteFailed;
        if (encrypted) {
            Result result = importDecryptEntry(zf.get(), info, password, fd, budget, stopped);
            // Closing can bring up a late write error, such as a full disk. It counts only if
            // nothing failed before, so the first cause is the one reported.
            if (::close(fd) != 0 && result == kOk) result = kWriteFailed;
            if (result != kOk) return result;
            continue;
        }
        if (unzOpenCurrentFile(zf.get()) != UNZ_OK) {
            ::close(fd);
            return damaged;
        }
        Result result = kOk;
        // Each chunk passes the same steps as in importDecryptEntry(): stop request, budget, then
        // write. Reading 0 bytes is the normal end of the entry.
        while (result == kOk) {
            const int n = unzReadCurrentFile(zf.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n < 0) {
                result = damaged;
            } else if (n == 0) {
                break;
            } else if (stopped && stopped()) {
                result = kStopped;
            } else if (!budget.take(static_cast<uint64_t>(n))) {
                result = kTooLarge;
            } else if (!util_write_all(fd, buffer.data(), static_cast<size_t>(n))) {
                result = kWriteFailed;
            }
        }
        if (::close(fd) != 0 && result == kOk) result = kWriteFailed;
        // Closing the entry checks its CRC: a wrong password or damage shows here.
        if (unzCloseCurrentFile(zf.get()) != UNZ_OK && result == kOk) result = damaged;
        if (result != kOk) return result;
    }
    return r == UNZ_END_OF_LIST_OF_FILE ? kOk : kCannotOpen;
}
