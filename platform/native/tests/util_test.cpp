#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/native/FileListing.h"
#include "platform/native/util.h"
#include "platform/native/util_log.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_native.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"

namespace {

using Strings = std::vector<std::string>;

// The heap is given back from several threads at once, the first time in a
// process among them (a book dropped while another is trimmed): no call may
// see the C library's heap half made by another.
TEST(UtilMemory, TheHeapIsReleasedFromManyThreadsAtOnce) {
    for (int round = 0; round < 24; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&ready] {
                    ready.fetch_add(1);
                    while (ready.load() < 8) {
                    }
                    util_release_free_memory();
                });
            for (std::thread& t : threads) t.join();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", status " << status;
    }
}

// The log is quiet unless turned on; turned on, each line goes to standard
// error whole.
TEST(UtilLog, QuietUntilTurnedOn) {
    unsetenv("TABULON_LOG");
    testing::internal::CaptureStderr();
    util_log_native("setTitle Contacts");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(util_log_enabled());
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    util_log_native("searchText = ann");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "searchText = ann\n");
    util_log_set_enabled(false);
    testing::internal::CaptureStderr();
    util_log_native("file copied");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(UtilText, Trim) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a b  ", "a b"}, {"\ta ", "\ta"}, {"   ", ""}, {"", ""}, {"\xC2\xA0x", "\xC2\xA0x"}};
    for (auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(util_trim(s), c.out) << c.in;
    }
}

TEST(UtilText, SplitAndLines) {
    struct Case {
        std::string in;
        bool lines;
        Strings out;
    } cases[] = {
        {"a,,b,", false, {"a", "", "b", ""}},   {"", false, {""}},        {"abc", false, {"abc"}},
        {"a\r\nb\rc\n", true, {"a", "b", "c"}}, {"\n\n", true, {"", ""}}, {"", true, {""}},
        {"x\n\ry", true, {"x", "", "y"}},
    };
    for (auto& c : cases) {
        Strings out{"kept"};
        if (c.lines)
            util_split_lines(c.in, out);
        else
            util_split(c.in, ',', out);
        Strings want{"kept"};
        want.insert(want.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(out, want) << c.in;
    }
}

TEST(UtilText, ReplaceAll) {
    struct Case {
        std::string text, from, to, out;
    } cases[] = {{"aaa", "aa", "b", "ba"},
                 {"a", "a", "aa", "aa"},
                 {"(1) 2-3", "-", "", "(1) 23"},
                 {"x", "y", "z", "x"}};
    for (auto& c : cases) {
        std::string s = c.text;
        util_replace_all(s, c.from, c.to);
        EXPECT_EQ(s, c.out);
    }
}

TEST(UtilText, CaseInsensitiveUnicode) {
    EXPECT_TRUE(util_equals_ignore_case("ÉCOLE", "école"));
    EXPECT_TRUE(util_equals_ignore_case("Straße", "STRASSE"));
    EXPECT_TRUE(util_equals_ignore_case("e\xCC\x81", "\xC3\x89"));  // e + combining acute vs É
    EXPECT_TRUE(util_equals_ignore_case("ПРИВЕТ", "привет"));
    EXPECT_FALSE(util_equals_ignore_case("abc", "abd"));
    EXPECT_FALSE(util_equals_ignore_case("a\xFF", "a\xFF"));  // not UTF-8

    EXPECT_EQ(util_to_lower("ÀÉÎ ΣΑΣ Ωmega İ"), "àéî σας ωmega i\xCC\x87");

    EXPECT_TRUE(util_has_suffix_ignore_case("Book.XLSX", ".xlsx"));
    EXPECT_FALSE(util_has_suffix_ignore_case("x", ".xlsx"));
    EXPECT_TRUE(util_has_suffix_ignore_case("anything", ""));
    EXPECT_TRUE(util_has_suffix_ignore_case("名簿.XLS", ".xls"));
}

TEST(UtilText, FindIgnoreCase) {
    struct Case {
        std::string text;
        int64_t pos;
        std::string needle;
        int64_t want;
    } cases[] = {
        {"Hello", 0, "LL", 2},
        {"Hello", 0, "", -1},
        {"abc", 3, "c", -1},
        {"", 0, "a", -1},
        {"abcabc", 1, "A", 2},             // counted from pos
        {"日本語テキスト", 0, "テキ", 3},  // UTF-16 units
        {"\xF0\x9F\x98\x80x", 0, "X", 2},  // an emoji is two UTF-16 units
        {"Ärger", 0, "ä", 0},
        {"abc", -1, "a", -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(util_find_ignore_case(c.text, c.pos, c.needle), c.want) << c.text;
}

// Searching the foldings finds what util_find_ignore_case finds, also for
// letters whose full folding differs, other scripts and ill-formed bytes.
TEST(UtilText, FoldCaseSimpleSearchesLikeFindIgnoreCase) {
    const std::string texts[] = {"Hello World", "STRASSE Stra\xC3\x9F" "e", "\xC3\x84rger \xC3\xA4RGER",
                                 "\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "a\xFF\xFE" "b", "\xF0\x9F\x98\x80X", ""};
    const std::string needles[] = {"o w", "SS", "\xC3\x9F", "\xE1\xBA\x9E", "\xC3\xA4r", "\xCF\x83",
                                   "\xCF\x82", "\xE6\x9C\xAC", "\xFF", "x", "b", "zz"};
    for (const std::string& text : texts) {
        const std::string folded = util_fold_case_simple(text);
        EXPECT_TRUE(util_is_utf8(folded)) << text;
        for (const std::string& needle : needles) {
            const bool found = util_find_ignore_case(text, 0, needle) >= 0;
            EXPECT_EQ(folded.find(util_fold_case_simple(needle)) != std::string::npos, found)
                << text << " / " << needle;
        }
    }
    EXPECT_EQ(util_fold_case_simple("ABC \xC3\x9F"), "abc \xC3\x9F") << "simple folding keeps the sharp s";
}

TEST(UtilText, ReplaceAllIgnoreCase) {
    std::string out = "stale";
    EXPECT_TRUE(util_replace_all_ignore_case("Anna", "an", "[", "]", out));
    EXPECT_EQ(out, "[an]na");
    EXPECT_TRUE(util_replace_all_ignore_case("banana", "AN", "<", ">", out));
    EXPECT_EQ(out, "b<AN><AN>a");
    EXPECT_TRUE(util_replace_all_ignore_case("Émile émile", "émile", "*", "*", out));
    EXPECT_EQ(out, "*émile* *émile*");
    EXPECT_FALSE(util_replace_all_ignore_case("Bob", "x", "[", "]", out));
    EXPECT_EQ(out, "");
}

TEST(UtilText, MarkAllIgnoreCaseKeepsTheTextsLetters) {
    struct Case {
        const char* text;
        const char* needle;
        const char* marked;  // nullptr: no occurrence
    } cases[] = {
        {"Ann Lee", "lee", "Ann <Lee>"},
        {"banana", "AN", "b<an><an>a"},
        {"\xC3\x89mile \xC3\xA9MILE", "\xC3\xA9mile", "<\xC3\x89mile> <\xC3\xA9MILE>"},
        {"\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xAF",
         "<\xCE\xA3\xCE\xAF>\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82"},
        {"a\xFF" "b", "B", "a\xFF<b>"},
        {"Bob", "x", nullptr},
        {"Bob", "", nullptr},
        // Combining accents (NFD) and precomposed letters (NFC) match each
        // other; a mark takes an accented letter whole, with its accent.
        {"Rene\xCC\x81" "e", "\xC3\xA9", "Ren<e\xCC\x81>e"},
        {"Ren\xC3\xA9" "e", "e\xCC\x81", "Ren<\xC3\xA9>e"},
        {"Go\xCC\x88" "del go\xCC\x88" "del", "G\xC3\x96", "<Go\xCC\x88>del <go\xCC\x88>del"},
        // An unaccented letter is not found inside an accented one.
        {"Rene\xCC\x81" "e", "ne", nullptr},
        {"e\xCC\x81" "e", "e", "e\xCC\x81<e>"},
        // A lone accent is not found inside a precomposed letter, as the
        // search does not find it there.
        {"Ren\xC3\xA9" "e", "\xCC\x81", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(util_mark_all_ignore_case(c.text, c.needle, "<", ">", out), c.marked != nullptr)
            << c.text;
        EXPECT_EQ(out, c.marked ? c.marked : "") << c.text;
    }
}

TEST(UtilText, ToUtf8) {
    std::string valid = "Zoë 名簿";
    EXPECT_EQ(util_to_utf8(valid.c_str(), static_cast<int32_t>(valid.size())), valid);
    // "中文" in GB 18030 (the same bytes as GBK).
    const char gb[] = "\xD6\xD0\xCE\xC4";
    EXPECT_EQ(util_to_utf8(gb, 4), "中文");
    // A lone lead byte at the end is neither UTF-8 nor GB 18030.
    const char bad[] = "\x81";
    EXPECT_EQ(util_to_utf8(bad, 1), "");
    EXPECT_EQ(util_to_utf8("", 0), "");
}

// A charset named by a file being read decodes its bytes; a name that is no
// charset name (a path ICU would load a converter file from, options after a
// comma) is refused, the bytes left alone.
TEST(UtilText, CharsetNamedByAFile) {
    const struct {
        const char* charset;
        const char* bytes;
        const char* decoded;  // nullptr: refused
    } cases[] = {
        {"ISO-8859-1", "M\xFCller", "Müller"},
        {"windows-1252", "\x80 5", "€ 5"},
        {"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
        {"/usr/share/icu/x", "M\xFCller", nullptr},
        {"../../tmp/x", "M\xFCller", nullptr},
        {"ISO-8859-1,swaplfnl", "M\xFCller", nullptr},
        {"no-such-charset", "M\xFCller", nullptr},
        {"", "M\xFCller", nullptr},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(util_charset_to_utf8(c.charset, c.bytes, out), c.decoded != nullptr) << c.charset;
        EXPECT_EQ(out, c.decoded ? c.decoded : "untouched") << c.charset;
    }
}

// Long runs of ASCII are checked a word at a time: a sequence that is or is
// not UTF-8 is found so wherever it lies against those words.
TEST(UtilText, Utf8CheckWhereverASequenceLies) {
    const struct {
        const char* bytes;
        bool utf8;
    } cases[] = {
        {"\xC3\xA4", true},          {"\xE6\x97\xA5", true},     {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},              {"\xC0\x80", false},         {"\xED\xA0\x80", false},
        {"\xE6\x97", false},         {"\x80", false},              {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases)
        for (size_t before = 0; before < 18; ++before)
            for (size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
                EXPECT_EQ(util_is_utf8(text), c.utf8) << before << " + " << c.bytes << " + " << after;
            }
    EXPECT_TRUE(util_is_utf8(std::string(40, 'a')));
}

TEST(UtilPath, Names) {
    struct Case {
        std::string path, file, base;
    } cases[] = {
        {"a/b/", "", ""},
        {"dir.old/file.tar.gz", "file.tar.gz", "file.tar"},
        {"C:\\x\\y.txt", "y.txt", "y"},
        {".profile", ".profile", ""},
        {"notes", "notes", "notes"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(util_file_name(c.path), c.file) << c.path;
        EXPECT_EQ(util_base_name_without_ext(c.path), c.base) << c.path;
    }
}

class UtilFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root = scratch::makeFolder("tabulon-util-");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { scratch::removeFolder(root); }
    void write(const std::string& rel, const std::string& bytes) {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    void mkdir(const std::string& rel) { ASSERT_EQ(::mkdir((root + "/" + rel).c_str(), 0777), 0); }
    std::string root;
};

TEST_F(UtilFiles, ExistsAndListing) {
    mkdir("sub");
    mkdir(".hidden");
    write("sub/Book.XLSX", "x");
    write(".hidden/other.xlsx", "x");
    write("top.xlsx", "x");
    write("top.xls", "x");

    EXPECT_TRUE(util_file_exists(root));
    EXPECT_FALSE(util_dir_exists(root + "/top.xls"));
    EXPECT_TRUE(util_dir_exists(root + "/sub"));
    EXPECT_FALSE(util_file_exists(root + "/missing"));

    auto files = util_list_files_recursive(root, ".xlsx");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Strings{root + "/sub/Book.XLSX", root + "/top.xlsx"}));
    EXPECT_EQ(util_list_files_recursive(root + "/", ".xls"), Strings{root + "/top.xls"});

    EXPECT_EQ(util_find_file_recursive(root, "book.xlsx"), root + "/sub/Book.XLSX");
    EXPECT_EQ(util_find_file_recursive(root, "other.xlsx"), "");
    EXPECT_EQ(util_find_file_recursive(root + "/missing", "x"), "");
}

// A listing made once answers every look-up as the walks of the folder do,
// for names that differ in case, in normalisation, in UTF-16 length under
// folding, and for bytes that are not UTF-8.
// Whether a file is there is asked without opening it: a FIFO answers at
// once (an open would wait for a writer) and a device is not touched. Both
// are no file to read; regular files and folders answer as an open did.
TEST_F(UtilFiles, ExistsAsksWithoutOpening) {
    write("plain.txt", "x");
    mkdir("folder");
    write("locked.txt", "x");
    ASSERT_EQ(::chmod((root + "/locked.txt").c_str(), 0), 0);
    ASSERT_EQ(::symlink("plain.txt", (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (root + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    const bool privileged = ::geteuid() == 0;  // opens anything it may read
    const struct {
        std::string path;
        bool exists;
    } cases[] = {{root + "/plain.txt", true},  {root + "/folder", true},    {root + "/link", true},
                 {root + "/missing", false},   {root + "/dangling", false}, {root + "/locked.txt", privileged},
                 {root + "/fifo", false},      {"/dev/null", false}};
    for (const auto& c : cases) {
        auto answer = std::async(std::launch::async, [&c] { return util_file_exists(c.path); });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << ": no answer (opened and waited)";
            // A writer lets the waiting open go, so that the test can end.
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            answer.wait();
            if (writer >= 0) ::close(writer);
            continue;
        }
        EXPECT_EQ(answer.get(), c.exists) << c.path;
    }
}

TEST_F(UtilFiles, ListingAnswersAsTheWalks) {
    mkdir("a");
    mkdir("a/b");
    mkdir("c");
    write("a/Photo (12).JPG", "x");
    write("a/b/photo (12).jpg", "x");
    write("c/Stra\xC3\x9F" "e (3).png", "x");
    write("c/e\xCC\x81" "cole (4).png", "x");
    write("c/bad\xFF (5).png", "x");
    write("c/___3-7.png", "x");
    write("top (1).jpg", "x");
    const UtilFileListing listing(root);
    const Strings names = {"photo (12).jpg", "PHOTO (12).JPG", "___3-7.png", "___3-8.png",
                           "STRASSE (3).png", "stra\xC3\x9F" "e (3).png", "\xC3\x89" "cole (4).png",
                           "bad\xFF (5).png", "top (1).jpg", "", "a", "b"};
    for (const std::string& name : names)
        EXPECT_EQ(listing.find(name), util_find_file_recursive(root, name)) << name;
    const Strings suffixes = {"(12).jpg", "(12).JPG", "(3).png", "(3).PNG", "E (3).png",
                              "SSE (3).png", "\xC3\x9F" "e (3).png", "(4).png", "\xC3\x89" "cole (4).png",
                              "(5).png", "\xFF (5).png", ".png", "", "(9).jpg", "7.png"};
    for (const std::string& suffix : suffixes) {
        const Strings files = util_list_files_recursive(root, suffix);
        EXPECT_EQ(listing.firstWithSuffix(suffix), files.empty() ? std::string() : files.front())
            << suffix;
    }
    // The folder as it was at the first look-up.
    write("late.jpg", "x");
    EXPECT_EQ(listing.find("late.jpg"), "");
    EXPECT_EQ(UtilFileListing(root + "/missing").find("x"), "");
}

TEST_F(UtilFiles, LinkCycleIsWalkedOnce) {
    mkdir("a");
    write("a/f.vcf", "x");
    ASSERT_EQ(symlink("..", (root + "/a/up").c_str()), 0);
    auto files = util_list_files_recursive(root, ".vcf");
    EXPECT_EQ(files, Strings{root + "/a/f.vcf"});
    EXPECT_EQ(util_find_file_recursive(root, "none.vcf"), "");
}

TEST_F(UtilFiles, RemovalNeverFollowsLinks) {
    const scratch::Folder outsideFolder("tabulon-outside-");
    const std::string& outside = outsideFolder.path();
    ASSERT_FALSE(outside.empty());
    std::ofstream(outside + "/keep.txt") << "precious";

    mkdir("work");
    mkdir("work/deep");
    write("work/deep/f", "x");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/work/link").c_str()), 0);
    EXPECT_EQ(util_remove_dir_contents(root + "/work"), 0);
    EXPECT_TRUE(util_file_exists(outside + "/keep.txt"));
    EXPECT_FALSE(util_file_exists(root + "/work/deep"));

    EXPECT_EQ(util_remove_dir_contents(root + "/missing"), 0);
    mkdir("h");
    write("h/.hidden", "x");
    write("h/visible", "x");
    EXPECT_EQ(util_remove_dir(root + "/h"), -1);
    EXPECT_FALSE(util_file_exists(root + "/h/visible"));
    EXPECT_TRUE(util_file_exists(root + "/h/.hidden"));
}

TEST_F(UtilFiles, LongPaths) {
    // Paths far beyond a kilobyte are walked and removed whole.
    std::string rel;
    for (int i = 0; i < 30; ++i) {
        rel += (rel.empty() ? "" : "/") + std::string(60, static_cast<char>('a' + i % 26));
        mkdir(rel);
    }
    write(rel + "/deep.xlsx", "x");
    EXPECT_GT(rel.size(), 1024u);
    EXPECT_EQ(util_find_file_recursive(root, "DEEP.xlsx"), root + "/" + rel + "/deep.xlsx");
    EXPECT_EQ(util_remove_dir_contents(root), 0);
    EXPECT_TRUE(util_list_files_recursive(root, "").empty());
}

TEST_F(UtilFiles, CopyRemoveCompare) {
    write("src", "hello");
    write("dst", "old");
    util_copy_file(root + "/src", root + "/src");
    util_copy_file(root + "/missing", root + "/dst");
    EXPECT_TRUE(util_is_same_file(root + "/dst", root + "/dst"));
    EXPECT_FALSE(util_is_same_file(root + "/src", root + "/dst"));
    ASSERT_EQ(::chmod((root + "/dst").c_str(), 0600), 0);
    util_copy_file(root + "/src", root + "/dst");
    EXPECT_TRUE(util_is_same_file(root + "/src", root + "/dst"));
    struct stat copied {};
    ASSERT_EQ(::stat((root + "/dst").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0600u);  // a private file copied over stays private

    // A copy that cannot be written whole (a full disk) leaves the file it
    // was to replace as it was, or none where there was none, and nothing
    // else beside it.
    write("big", std::string(200000, 'b'));
    write("old", "old");
    for (const uint64_t room : {uint64_t{0}, uint64_t{100000}, uint64_t{199999}}) {
        SCOPED_TRACE(room);
        write("kept", "old");
        {
            scratch::FullDisk full(room);
            ASSERT_TRUE(full.applied());
            util_copy_file(root + "/big", root + "/kept");
            util_copy_file(root + "/big", root + "/new");
        }
        EXPECT_TRUE(util_is_same_file(root + "/kept", root + "/old"));
        EXPECT_FALSE(util_file_exists(root + "/new"));
        EXPECT_EQ(util_list_files_recursive(root, "").size(), 5u);  // src, dst, big, old, kept
    }
    util_copy_file(root + "/big", root + "/kept");
    EXPECT_TRUE(util_is_same_file(root + "/big", root + "/kept"));
    for (const char* name : {"big", "old", "kept"}) util_remove_file(root + "/" + name);

    write("e1", "");
    write("e2", "");
    EXPECT_TRUE(util_is_same_file(root + "/e1", root + "/e2"));
    write("b1", std::string(600, 'x') + "a");
    write("b2", std::string(600, 'x') + "b");
    EXPECT_FALSE(util_is_same_file(root + "/b1", root + "/b2"));
    EXPECT_FALSE(util_is_same_file(root + "/m1", root + "/m2"));

    util_remove_file(root + "/src");
    EXPECT_FALSE(util_file_exists(root + "/src"));
    mkdir("empty");
    util_remove_file(root + "/empty");
    EXPECT_FALSE(util_dir_exists(root + "/empty"));
}

TEST(UtilDate, ParseAndFormat) {
    int32_t y = -7, m = -7, d = -7;
    EXPECT_TRUE(util_parse_ymd("yyyyMMdd", "20210305", y, m, d));
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2021, 3, 5}));
    y = m = d = -7;
    EXPECT_FALSE(util_parse_ymd("yyyy-MM-dd", "2021-02-30", y, m, d));
    EXPECT_FALSE(util_parse_ymd("yyyy-MM-dd", "2021-02-01x", y, m, d));
    EXPECT_FALSE(util_parse_ymd("yyyy-MM-dd", "\xFF", y, m, d));
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({-7, -7, -7}));
    EXPECT_TRUE(util_parse_ymd("yyyy年M月d日", "2020年2月29日", y, m, d));
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2020, 2, 29}));
    EXPECT_FALSE(util_parse_ymd("yyyy-MM-dd", "12345-01-01", y, m, d));  // year above 9999

    EXPECT_TRUE(util_parse_md("MM-dd", "02-29", m, d));  // leap day without a year reads
    EXPECT_EQ(std::vector<int>({m, d}), std::vector<int>({2, 29}));
    EXPECT_TRUE(util_parse_md("d.M.", "7.5.", m, d));
    EXPECT_EQ(std::vector<int>({m, d}), std::vector<int>({5, 7}));
    EXPECT_FALSE(util_parse_md("MM-dd", "02-30", m, d));

    struct Case {
        std::string pattern;
        int y, m, d;
        std::string out;
    } cases[] = {
        {"dd.MM.yyyy", 2020, 2, 29, "29.02.2020"},
        {"dd.MM.yyyy", 2021, 2, 29, ""},
        {"yyyy-MM-dd", 2021, 13, 1, ""},
        {"yyyy-MM-dd", 2021, 1, 0, ""},
        {"yyyy年M月d日", 1999, 12, 31, "1999年12月31日"},
        {"M/d/yyyy", 1900, 1, 1, "1/1/1900"},
        {"yyyy-MM-dd", 0, 1, 1, ""},
        {"yyyy-MM-dd", 2147483647, 1, 1, ""},
    };
    for (auto& c : cases) EXPECT_EQ(util_format_ymd(c.pattern, c.y, c.m, c.d), c.out) << c.pattern;
    EXPECT_EQ(util_format_md("MM-dd", 2, 29), "02-29");
    EXPECT_EQ(util_format_md("d. M.", 12, 3), "3. 12.");
    EXPECT_EQ(util_format_md("MM-dd", 0, 0), "");
    EXPECT_EQ(util_format_md("MM-dd", 4, 31), "");
}

TEST(UtilName, FamilyNameFirst) {
    EXPECT_TRUE(util_is_family_name_first("太郎", "", "山田"));
    EXPECT_TRUE(util_is_family_name_first("", "", "김"));
    EXPECT_FALSE(util_is_family_name_first("John", "", "Smith"));
    EXPECT_FALSE(util_is_family_name_first("Иван", "", "Петров"));
}

// ICU's answer for every character of the name, ASCII included: the order
// the names must be given whichever characters are looked at.
bool familyFirstByIcu(const std::string& name) {
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(name.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(name.data(), i, len, c);
        if (c < 0) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode sc = uscript_getScript(c, &status);
        if (U_SUCCESS(status) && (sc == USCRIPT_HAN || sc == USCRIPT_HIRAGANA ||
                                  sc == USCRIPT_KATAKANA || sc == USCRIPT_HANGUL ||
                                  sc == USCRIPT_BOPOMOFO))
            return true;
    }
    return false;
}

TEST(UtilName, FamilyNameFirstAnswersAsIcuDoes) {
    std::vector<std::string> names;
    for (int c = 0; c < 0x80; ++c) names.push_back(std::string(1, static_cast<char>(c)) + "x");
    for (const char* name :
         {"John Smith", "O'Neil-Smith 3rd", "Zoë", "José Müller", "Łukasz", "Ærø", "Иван",
          "Γιάννης", "محمد", "דוד", "สมชาย", "山田", "太郎", "やまだ", "ヤマダ", "ｶﾀｶﾅ", "김민준",
          "ㄅㄆ", "〇", "々", "ー", "John 山田", "Kim 김", "Smith\xE5\xB1", "\xE5\xB1\xB1x",
          "\xFF\xFE" "abc", "a\xC3", "Tanaka (田中)", "ｱﾙﾌｧ 1", "Ａｂｃ", "A\0B"}) {
        names.push_back(name);
    }
    names.push_back(std::string("A\0\xE5\xB1\xB1", 5));
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        const bool expected = familyFirstByIcu(name);
        EXPECT_EQ(util_is_family_name_first(name, "", ""), expected);
        EXPECT_EQ(util_is_family_name_first("", name, ""), expected);
        EXPECT_EQ(util_is_family_name_first("Ann", "", name), expected);
    }
}

}  // namespace

namespace {

TEST(UtilCalendar, CivilDaysRoundTrip) {
    struct Case {
        int64_t y, m, d, days;
    } cases[] = {{1970, 1, 1, 0},       {2000, 2, 29, 11016},  {1899, 12, 30, -25569},
                 {1600, 3, 1, -135080}, {-1, 12, 31, -719529}, {9999, 12, 31, 2932896}};
    for (auto& c : cases) {
        EXPECT_EQ(util_days_from_civil(c.y, c.m, c.d), c.days) << c.y;
        int64_t y, m, d;
        util_civil_from_days(c.days, y, m, d);
        EXPECT_EQ(std::vector<int64_t>({y, m, d}), std::vector<int64_t>({c.y, c.m, c.d}));
    }
    std::string s;
    for (uint32_t cp : {0x41u, 0xE9u, 0x65E5u, 0x1F600u}) util_append_utf8(s, cp);
    EXPECT_EQ(s, "Aé日\xF0\x9F\x98\x80");
}

}  // namespace

namespace {

TEST(UtilDate, ManyPatternsOnOneThread) {
    // More patterns than the formatter cache holds, interleaved: every result
    // stays right while formatters are made and dropped.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            std::string pattern = "yyyy-MM-dd 'v" + std::to_string(i) + "'";
            EXPECT_EQ(util_format_ymd(pattern, 2020, 2, 29), "2020-02-29 v" + std::to_string(i));
            int32_t y = 0, m = 0, d = 0;
            EXPECT_TRUE(util_parse_ymd(pattern, "2021-03-05 v" + std::to_string(i), y, m, d));
            EXPECT_EQ(y * 10000 + m * 100 + d, 20210305);
        }
    }
}

}  // namespace

namespace {

TEST(UtilText, Base64) {
    // The test vectors of RFC 4648, and bytes above 0x7F.
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (auto& c : cases) EXPECT_EQ(util_base64_encode(c.in), c.out) << c.out;
}

TEST(UtilText, PercentEncoding) {
    // Unreserved bytes stay, every other byte is escaped (UTF-8 byte by byte);
    // decoding takes either case and leaves a broken escape as it is.
    EXPECT_EQ(util_percent_encode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(util_percent_encode(std::string("a b/+%\x00\xC3\xBC", 9)), "a%20b%2F%2B%25%00%C3%BC");
    struct Case {
        std::string in;
        bool plusIsSpace;
        std::string out;
    } cases[] = {{"a%20b%2f%2B", false, "a b/+"},
                 {"a+b%2B", false, "a+b+"},
                 {"a+b%2B", true, "a b+"},
                 {"100%", false, "100%"},
                 {"%zz%4", false, "%zz%4"},
                 {"%4", true, "%4"},
                 {"%C3%BC", false, "\xC3\xBC"}};
    for (auto& c : cases) EXPECT_EQ(util_percent_decode(c.in, c.plusIsSpace), c.out) << c.in;
}

}  // namespace

namespace {

// A photo goes out as JPEG: a PNG (here 1 x 1, fully transparent) is
// converted, white where it was transparent; JPEG bytes, bytes that are no
// picture and nothing at all come back as they are.
TEST(PhotoAsJpeg, ConvertsOtherPicturesAndKeepsTheRest) {
    const std::string png(
        "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
        "\x00\x00\x00\x1F\x15\xC4\x89\x00\x00\x00\x0D\x49\x44\x41\x54\x78\xDA\x63\xFC\xCF\xC0\x50\x0F\x00\x04\x85"
        "\x01\x80\x84\xA9\x8C\x21\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
        70);
    const std::string jpeg = util_photo_as_jpeg(png);
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(util_photo_as_jpeg(jpeg), jpeg) << "a JPEG is not encoded again";
    for (const std::string& kept : {std::string("\xFF\xD8\xFF\xE0 not really a jpeg"), std::string("plain text"),
                                    png.substr(0, 40), std::string()})
        EXPECT_EQ(util_photo_as_jpeg(kept), kept);

    const scratch::Folder dir("tabulon-photo-");
    const std::string from = dir.path() + "/p.png", to = dir.path() + "/1.jpg";
    std::ofstream(from, std::ios::binary) << png;
    util_copy_photo_as_jpeg(from, to);
    std::string copied;
    ASSERT_TRUE(util_read_photo_as_jpeg(to, copied));
    EXPECT_EQ(copied, jpeg);
    EXPECT_FALSE(util_read_photo_as_jpeg(dir.path() + "/missing.png", copied));
}

}  // namespace
