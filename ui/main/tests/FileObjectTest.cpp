// File items: size texts, typed file names, extensions, the folders and the
// two orderings of a listing.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/main/global/QXFileObject.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

// Only the folder test needs this fixture, because it compares paths with home(). The tests
// written with plain TEST work on names, numbers and entries built in memory, so they need no home
// folder.
class FileObjectTest : public UiMainTest {};

TEST(FileObject, SizeTexts) {
    // The bytes are first cut to whole KiB, and larger units are worked out from that. 1572864
    // bytes are 1536 KiB, and 1536 / 1024 gives 1.50 MB. The unit is chosen before rounding, so
    // one byte below 1 GB still reads in MB, as 1024.00. UINT64_MAX gives 2^54 - 1 KiB, which
    // rounds up to 17179869184.00 GB without overflowing.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {1023, "0 KB"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.00 MB"},
        {1572864, "1.50 MB"},
        {1073741823, "1024.00 MB"},  // whole KiB first: 1048575.999 KiB -> 1048575 KiB
        {1073741824, "1.00 GB"},
        {5ULL * 1073741824 + 536870912, "5.50 GB"},
        {UINT64_MAX, "17179869184.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(QXFileObject::storage2String(c.bytes), c.text) << c.bytes;
}

TEST(FileObject, TypedFileNames) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"contacts", true},  {"   ", true},       {".hidden", true}, {"a b-c_d.xls", true},
        {"名前", true},       {"", false},         {"a/b", false},    {"a:b", false},
        {"a\\b", false},     {"a*b", false},      {"a?b", false},    {"a\"b", false},
        {"a<b", false},      {"a>b", false},      {"a|b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(QXFileObject::isValidFileName(c.name), c.valid) << c.name;
}

TEST(FileObject, Extensions) {
    // The extension is what follows the last dot of the whole string, in its own case. A name
    // without a dot comes back whole, and a dot in a folder name counts too: "/tmp/dir.d/noext"
    // gives "d/noext".
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"contacts.tar.gz", "gz"}, {"README", "README"},       {"book.XLSX", "XLSX"},
        {"/tmp/a.b/c.vcf", "vcf"}, {"ends.with.", ""},          {".profile", "profile"},
        {"", ""},                  {"/tmp/dir.d/noext", "d/noext"},
    };
    for (const auto& c : cases) EXPECT_EQ(QXFileObject::getFileExtension(c.name), c.ext) << c.name;
}

// Without a third argument the entry has no modification time, which is how the undated file below
// is made.
QXFileObject entry(const char* name, bool folder, std::optional<int64_t> modified = std::nullopt) {
    QXFileObject f;
    f.fileName = name;
    f.isFolder = folder;
    f.modified = modified;
    return f;
}

std::vector<std::string> names(const std::vector<QXFileObject>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.fileName);
    return out;
}

TEST(FileObject, ListingOrderFoldersByNameThenNewestFiles) {
    const int64_t monday = 1767571200, tuesday = monday + 86400;
    std::vector<QXFileObject> list = {entry("monday.xlsx", false, monday), entry("b", true),
                                      entry("undated.vcf", false), entry("tuesday.xls", false, tuesday),
                                      entry("A", true)};
    // The two folders come first by name, then the files from newest to oldest, and the file
    // without a time goes last.
    std::stable_sort(list.begin(), list.end(), QXFileObject::orderedByModified);
    EXPECT_EQ(names(list), (std::vector<std::string>{"A", "b", "tuesday.xls", "monday.xlsx", "undated.vcf"}));

    EXPECT_EQ(entry("A", true).compareModified(entry("b", true)), -1);
    EXPECT_EQ(entry("b", true).compareModified(entry("A", true)), 1);
    EXPECT_EQ(entry("a", true).compareModified(entry("A", true)), 0);
    EXPECT_EQ(entry("z", true).compareModified(entry("a", false, monday)), -1);
    EXPECT_EQ(entry("a", false, monday).compareModified(entry("z", true)), 1);
    // Files of the same time tie whatever their names, so a stable sort keeps them in the order
    // they came in.
    EXPECT_EQ(entry("x", false, monday).compareModified(entry("y", false, monday)), 0);
}

TEST(FileObject, NameOrderIgnoresCase) {
    std::vector<QXFileObject> list = {entry("beta", false), entry("Alpha", true), entry("alpha2", false),
                                      entry("Gamma", false)};
    std::stable_sort(list.begin(), list.end(), QXFileObject::orderedByFileName);
    // Plain byte order would put "Gamma" before "alpha2", since capitals sort before small
    // letters.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha", "alpha2", "beta", "Gamma"}));
    EXPECT_EQ(entry("abc", false).compareFileName(entry("ABC", false)), 0);
}

TEST_F(FileObjectTest, TheFoldersLieInTheHomeAndEndWithASlash) {
    // With the closing slash a caller can append a file name directly.
    EXPECT_EQ(QXFileObject::temporaryFilePath(), home() + "/tmp/");
    EXPECT_EQ(QXFileObject::documentFilePath(), home() + "/Documents/");
}

}  // namespace
