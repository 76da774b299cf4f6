// Package helpers of the .xlsx reader: safe extraction of the zip package into
// a work folder, resolution of relationship targets inside that folder, and
// reading and removing files there without following symbolic links.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "formats/xlsx/XlsxFileMap.h"
#include "formats/xlsx/XlsxPartStream.h"

// Result of xlsx_extract_package.
enum XlsxExtractResult : int32_t {
    kXlsxExtractOk = 0,
    kXlsxExtractNotZip = -1,      // the archive cannot be opened or listed
    kXlsxExtractUnsafeName = -2,  // an entry name is absolute or has a ".." part
    kXlsxExtractReadError = -3,   // an entry cannot be read (corrupt, truncated, bad CRC)
    kXlsxExtractWriteError = -4,  // an output file or folder cannot be created or written
    kXlsxExtractTooLarge = -5,    // the entries would write more than XlsxExtractBudget allows
    kXlsxExtractTooDeep = -6,     // an entry has more than XlsxExtractBudget::kMaxDepth components
    kXlsxExtractTooManyEntries = -7,  // the archive lists more than XlsxExtractBudget::maxEntries()
    kXlsxExtractStopped = -8,     // the stop check said so
};

// How much an archive may write when extracted, so that a small hostile
// archive (a "zip bomb") cannot fill the disk: at most kRatio times the
// archive's own size (but kFloor bytes in any case, for small archives of
// repetitive text), and never more than kMax bytes. Real workbooks compress
// their XML about 5 to 20 times; entries are counted as they are written, so
// the sizes the archive declares are not trusted. What counts is the disk an
// extraction takes, so each entry is also charged the blocks its file and the
// folders above it take, however few bytes they hold (takeEntry).
struct XlsxExtractBudget {
    static constexpr uint64_t kRatio = 100;
    static constexpr uint64_t kFloor = uint64_t(16) << 20;  // 16 MiB
    static constexpr uint64_t kMax = uint64_t(1) << 30;     // 1 GiB
    // The least a file or folder takes on the disk: one block of the usual
    // file systems (ext4, xfs, btrfs), even when it holds a single byte.
    static constexpr uint64_t kBlock = 4096;
    // The most components (folders and the file) an entry's name may have.
    // Real packages and exports nest a few folders; a chain of hundreds, each
    // made and later removed, only costs time.
    static constexpr size_t kMaxDepth = 32;
    // The most entries an archive may list: the classic zip directory's own
    // bound. Every entry, an empty folder too, is made and later removed one
    // by one: 200,000 empty folders in 18 MB once took a minute each way.
    static constexpr uint64_t kMaxEntries = 65535;
    // The entry bound in force: kMaxEntries, or what a test set (0 puts
    // kMaxEntries back).
    static uint64_t maxEntries();
    static void setMaxEntriesForTesting(uint64_t bound);

    // Why take() or takeEntry() last said no.
    enum class Refusal { kNone, kBytes, kDepth, kEntries };

    // The budget of an archive of archiveSize bytes.
    static XlsxExtractBudget forArchive(uint64_t archiveSize);
    // The budget of the archive file at path (its size from the file system;
    // kFloor when it cannot be read).
    static XlsxExtractBudget forArchive(const std::string& path);

    // Counts bytes about to be written; false (nothing counted) when they
    // would go past the limit.
    bool take(uint64_t bytes);
    // Counts, before an entry is written, one block for each component of its
    // name ('/' or '\\' separated) that writing it may create: the file
    // itself, and each folder above it (or the folder it names) not charged
    // by an earlier entry. Without it 200,000 one-byte entries counted 200 KB
    // and took 789 MB, and a few names nested 500 folders deep took megabytes
    // each; a folder shared by many entries (20,000 photos in one) takes its
    // block once. A file's block holds its first bytes: the next take()s
    // count only what goes past it. false (nothing counted) when the blocks
    // would go past the limit, the name has more than kMaxDepth components,
    // or it is an entry past maxEntries().
    bool takeEntry(const std::string& name);
    // Whether the name ('/' or '\\' separated) has at most kMaxDepth components.
    static bool withinDepth(const std::string& name);

    uint64_t limit = 0;
    uint64_t used = 0;
    uint64_t entries = 0;  // the entries taken
    Refusal refusal = Refusal::kNone;

private:
    // The bytes of the current file its block, charged by takeEntry, still holds.
    uint64_t prepaid_ = 0;
    // The folders charged so far, each as (its parent's number, its name) ->
    // its number; 0 is the extraction's own folder. Holds no more than the
    // names the archive lists.
    std::map<std::pair<uint64_t, std::string>, uint64_t> folders_;
};

// The large XML parts left in the archive, by normalised entry name (as
// xlsx_resolve_target gives part names): where each lies, to be inflated as
// a stream when it is read (XlsxPartStream). No file is written for them in
// the work folder, and nothing of them is held in memory.
using XlsxPartTexts = std::map<std::string, XlsxPartEntry>;

// Extracts every entry of the zip archive at zipPath below workPath (which
// ends in "/" and exists). Entry names that are absolute or hold a ".."
// component fail the extraction (the name goes to unsafeName when given);
// no symbolic link is created or followed.
// Large deflated entries are inflated in one pass (their sizes and CRC
// checked against the archive's directory); when kept is given, those whose
// names end in ".xml" are left in the archive instead (their declared sizes
// counted against the budget, which their streams then hold them to: see
// XlsxPartStream) and are checked when they are read. The extraction stops
// with kXlsxExtractTooLarge as soon as the archive's XlsxExtractBudget is spent,
// and with kXlsxExtractTooDeep or kXlsxExtractTooManyEntries at the first entry
// past the budget's depth or entry bound. `stopped`, when given, is asked
// before each entry: true ends the extraction with kXlsxExtractStopped.
int32_t xlsx_extract_package(const std::string& zipPath, const std::string& workPath,
                             XlsxPartTexts* kept = nullptr, std::string* unsafeName = nullptr,
                             const std::function<bool()>& stopped = {});

// True when an archive entry name stays inside the folder it is extracted to.
bool xlsx_is_safe_entry_name(const std::string& name);

// An archive entry's name as a message may show it: bytes that are not UTF-8
// and control characters as "\xNN", characters that reorder or hide text
// (bidirectional and invisible format characters) as "\uNNNN", and a name
// longer than 200 bytes cut on a character boundary and ended with "…".
std::string xlsx_entry_name_shown(const std::string& name);

// Resolves a relationship target against a base folder; both relative to the
// work folder (base is "" or ends in "/"). A target beginning with "/" is
// taken from the package root. Gives the normalised relative part name and
// true, or false when the target is empty or climbs above the package root.
bool xlsx_resolve_target(const std::string& baseFolder, const std::string& target,
                         std::string& part);

// Folder of a relative part name: everything up to and including the last "/".
std::string xlsx_folder_of(const std::string& part);

// File name of a path: the text after the last "/" or "\".
std::string xlsx_file_name_of(const std::string& path);

// Reads a regular file whole, refusing symbolic links. false when it cannot
// be opened for reading.
bool xlsx_read_file(const std::string& path, std::string& data);

// True when a regular file (not a symbolic link) can be opened for reading.
bool xlsx_part_exists(const std::string& path);

// Removes a folder with everything in it; a symbolic link is removed itself,
// never what it points to. A folder that does not exist counts as removed.
int32_t xlsx_remove_tree(const std::string& path);

// Opens the folder `relative` ('/'-separated) below the folder open at dirFd,
// creating each missing component (mode 0777) relative to its parent's
// descriptor. A component that exists must be a folder, not a link, and none
// may be "..". The new descriptor (the caller closes it), or -1.
int xlsx_open_dirs_at(int dirFd, const std::string& relative);

// Creates (or truncates) the file `name` ('/'-separated) below the folder
// open at dirFd, with the folders above it (xlsx_open_dirs_at); never
// through a link. A descriptor open for writing, or -1.
int xlsx_create_file_at(int dirFd, const std::string& name);

// Creates the folder and every missing parent (mode 0777). false when a
// component exists and is not a folder, or cannot be created. (Entries of an
// archive get their folders created without following any link.)
bool xlsx_make_dirs(const std::string& path);
