// The reading step of an old-version import: each layout is recognised and
// counted; archives are unpacked with the contact file search order; the
// password hand-shake (the stored password first, then the prompt, the wrong-
// password text, giving up); hostile and broken input ends in a message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/ImportArchive.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/export/ExportArchive.h"
#include "oldversion/ui/import/ImportFileReader.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "platform/native/util.h"

namespace {

using importfixture::python;
using importfixture::writeFile;

class ImportReaderTest : public OldImportTest {
  protected:
    ImportReadOutcome readFile(const std::string& name, const std::string& settingsPassword = "") {
        ImportReadRequest request{docs_, name, settingsPassword};
        OldJobState job;
        ZipPasswordExchange exchange;
        return ImportFileReader::read(
            request, job, exchange, [](const std::string&) { ADD_FAILURE() << "no prompt expected"; },
            [] {});
    }
    // Zips files of the documents folder with python's zipfile: entries
    // "name=path" (a path relative to the documents folder, or "@text" for
    // the text itself).
    void zipWithPython(const std::string& archive, const std::vector<std::string>& entries) {
        std::string out;
        std::vector<std::string> args{docs_ + archive};
        for (const std::string& e : entries) args.push_back(e);
        ASSERT_EQ(python(home(), R"(
import sys, zipfile, os
d = os.path.dirname(sys.argv[1]) + '/'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for e in sys.argv[2:]:
        name, src = e.split('=', 1)
        if src.startswith('@'):
            z.writestr(name, src[1:])
        else:
            z.write(d + src, name)
)",
                         args, &out),
                  0)
            << out;
    }
};

TEST_F(ImportReaderTest, EachLayoutIsRecognisedAndCounted) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    // Upper-case extensions are read as their kind, not as archives.
    ASSERT_EQ(std::rename((docs_ + "gmail.csv").c_str(), (docs_ + "GMAIL.CSV").c_str()), 0);
    ASSERT_EQ(std::rename((docs_ + "cards.vcf").c_str(), (docs_ + "CARDS.VCF").c_str()), 0);
    struct Case {
        const char* name;
        int32_t format;
        int32_t rows;
        const char* dataName;
        bool mapFields;
    };
    const Case cases[] = {
        {"own.xlsx", 0, 7, "contacts.xlsx", false}, {"own.xls", 0, 5, "contacts.xls", false},
        {"outlook.xls", 1, 3, "contacts.xls", false}, {"GMAIL.CSV", 2, 6, "contacts.csv", false},
        {"outlook.csv", 3, 4, "contacts.csv", false}, {"CARDS.VCF", 0, 4, "contacts.vcf", false},
        {"mapped.xlsx", -1, 0, "contacts.xlsx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportReadOutcome out = readFile(c.name);
        ASSERT_EQ(out.kind, ImportReadOutcome::kRead) << out.message;
        EXPECT_EQ(out.fileFormat, c.format);
        if (!c.mapFields) {
            EXPECT_EQ(out.importedRowNum, c.rows);
        }
        EXPECT_EQ(out.gotoMapFields, c.mapFields);
        // The copy lies in the reading's own working folder under the temporary folder.
        ASSERT_NE(out.workFolder, nullptr);
        EXPECT_EQ(out.workFolder->path().rfind(CommonUtilObject::temporaryFilePath() + "import-", 0), 0u);
        EXPECT_EQ(out.importedRootPath, out.workFolder->path() + "importfiles/");
        EXPECT_EQ(out.dataFilePath, out.importedRootPath + c.dataName);
        EXPECT_TRUE(out.unzipRootPath.empty());
    }
}

TEST_F(ImportReaderTest, ArchiveFindsTheNamedContactFileFirst) {
    writeSamples();
    if (HasFatalFailure() || IsSkipped()) return;
    zipWithPython("pack.zip", {"top.xlsx=own.xlsx", "sub/CONTACTS.XLS=own.xls", "sub/photo.jpg=@jpeg"});
    ImportReadOutcome out = readFile("pack.zip");
    ASSERT_EQ(out.kind, ImportReadOutcome::kRead) << out.message;
    ASSERT_NE(out.workFolder, nullptr);
    std::string unzip = out.workFolder->path() + "$$$unzip/";
    EXPECT_EQ(out.unzipRootPath, unzip);
    EXPECT_EQ(out.importedRootPath, unzip + "sub/");
    EXPECT_EQ(out.dataFilePath, unzip + "sub/CONTACTS.XLS");
    EXPECT_EQ(out.importedRowNum, 5);

    // Without a file of that name the first workbook, then CSV, then vCard.
    zipWithPython("other.zip", {"a/cards.vcf=cards.vcf", "b/list.csv=gmail.csv"});
    out = readFile("other.zip");
    ASSERT_EQ(out.kind, ImportReadOutcome::kRead) << out.message;
    unzip = out.workFolder->path() + "$$$unzip/";
    EXPECT_EQ(out.dataFilePath, unzip + "b/list.csv");
    EXPECT_EQ(out.fileFormat, 2);
}

TEST_F(ImportReaderTest, BrokenAndHostileInputEndsInAMessage) {
    REQUIRE_PYTHON_MODULES("zipfile");
    writeFile(docs_ + "empty.csv", "");
    writeFile(docs_ + "empty.xlsx", "");
    writeFile(docs_ + "junk.xls", std::string(3000, 'x'));
    writeFile(docs_ + "junk.xlsx", "PK\x03\x04 not really");
    writeFile(docs_ + "junk.zip", "PK\x03\x04 truncated");
    writeFile(docs_ + "empty.vcf", "");
    zipWithPython("nothing.zip", {"readme.txt=@hello"});
    zipWithPython("slip.zip", {"../escape.csv=@Name\nx\n"});
    zipWithPython("abs.zip", {"/etc/evil.csv=@Name\nx\n"});
    // A symbolic link entry, a "zip bomb" (far more than its budget) and
    // twelve one-byte entries 500 folders deep (6,000 folders from 25 KB).
    std::string out;
    ASSERT_EQ(python(home(), R"(
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + 'link.zip', 'w') as z:
    i = zipfile.ZipInfo('contacts.csv'); i.external_attr = (0o120777 << 16); i.create_system = 3
    z.writestr(i, '/etc/passwd')
with zipfile.ZipFile(d + 'bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('contacts.csv', b'0' * (64 << 20))
with zipfile.ZipFile(d + 'deep.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(12):
        z.writestr('d%d/%scontacts.csv' % (i, 'a/' * 500), b'x')
with zipfile.ZipFile(d + 'long.zip', 'w') as z:
    for c in range(20):
        z.writestr('/'.join(['%d' % c + 'n' * 250 for _ in range(32)]), b'x')
)",
                     {docs_}, &out),
              0)
        << out;
    struct Case {
        const char* name;
        const char* message;  // empty: any non-empty message
    };
    const Case cases[] = {
        {"empty.csv", ""},
        {"empty.xlsx", ""},
        {"junk.xls", ""},
        {"junk.xlsx", ""},
        {"junk.zip", "Unable to unzip 'junk.zip'."},
        {"nothing.zip", "The file '*.xlsx[xls,csv,vcf]' does not exist."},
        {"slip.zip",
         "'slip.zip' holds an entry whose name would be written outside its folder: ../escape.csv"},
        {"abs.zip",
         "'abs.zip' holds an entry whose name would be written outside its folder: /etc/evil.csv"},
        {"link.zip", "'link.zip' holds an entry that is a symbolic link: contacts.csv"},
        {"bomb.zip",
         "'bomb.zip' is too large to import: unpacked, it would pass the limit of 16 MB for a file "
         "of "
         "its size."},
        {"deep.zip", "'deep.zip' holds an entry more than 32 folders deep."},
        {"long.zip", "'long.zip' holds an entry whose name is longer than 1023 bytes."},
        {"gone.csv", ""},  // deleted between pick and read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportReadOutcome outcome = readFile(c.name);
        EXPECT_EQ(outcome.kind, ImportReadOutcome::kFailed);
        // A failed reading leaves no working copy (nor link) behind.
        EXPECT_EQ(outcome.workFolder, nullptr);
        EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{});
        if (*c.message) {
            EXPECT_EQ(outcome.message, c.message);
        } else {
            EXPECT_FALSE(outcome.message.empty());
        }
    }
    // Nothing escaped the work folder.
    struct stat st;
    EXPECT_NE(::stat((CommonUtilObject::temporaryFilePath() + "escape.csv").c_str(), &st), 0);
    // A card cut off before its END, and a CSV file whose third row has a
    // misplaced quote: read without harm.
    writeFile(docs_ + "cut.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jo;;;\nFN:Jo Doe\nTEL;type=CELL:12");
    ImportReadOutcome cut = readFile("cut.vcf");
    EXPECT_EQ(cut.kind, ImportReadOutcome::kRead);
    EXPECT_EQ(cut.importedRowNum, 1);
    writeFile(docs_ + "badrow.csv",
              "Name,Given Name,Family Name,Name Prefix,Name Suffix,Initials,Nickname,Group Membership,Notes\n"
              "A B,A,B,,,,,,\nC D,C,D,,,,,,\n\"E\"x,\"F\n");
    ImportReadOutcome badRow = readFile("badrow.csv");
    EXPECT_EQ(badRow.kind, ImportReadOutcome::kRead) << badRow.message;
    EXPECT_EQ(badRow.fileFormat, 2);
    // The bad row is counted here; the readers skip it (and say so) later.
    EXPECT_EQ(badRow.importedRowNum, 3);
    // An empty vCard file holds no contacts: it reads, and the preview says so.
    ImportReadOutcome empty = readFile("empty.vcf");
    EXPECT_EQ(empty.kind, ImportReadOutcome::kRead);
    EXPECT_EQ(empty.importedRowNum, 0);
}

// Entry names written with Windows separators climb no higher than those
// written with "/": each is refused before anything is written, plain or
// encrypted, and the reading step names the entry it refused.
TEST_F(ImportReaderTest, BackslashNamesStayInsideTheWorkFolder) {
    writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,A,B\n");
    const std::string names[] = {
        "..\\..\\..\\escape.csv",           // three folders up
        "sub\\deeper\\..\\..\\..\\..\\escape.csv",  // folders on the way, then up
        "sub/..\\..\\escape.csv",             // the two separators mixed
        "\\escape.csv",                         // absolute
        "ok/contacts.csv\\..\\..\\..\\escape.csv",
    };
    // The work folder sits three levels below a folder of the test's own.
    const std::string top = home() + "/climb/";
    const std::string work = top + "a/b/c/work/";
    for (const std::string& name : names) {
        for (const char* password : {"", "s3cret"}) {
            SCOPED_TRACE(name + (*password ? " (encrypted)" : " (plain)"));
            xlsx_remove_tree(top);
            ASSERT_TRUE(xlsx_make_dirs(work));
            util_remove_file(docs_ + "climb.zip");
            ExportArchive packer(docs_ + "climb.zip", password);
            ASSERT_EQ(packer.write({{"contacts.csv", docs_ + "plain.csv"}, {name, docs_ + "plain.csv"}}, 1,
                                   [](size_t, size_t) { return true; }),
                      ExportArchive::kOk);
            const ImportArchive::Result result = ImportArchive(docs_ + "climb.zip").extractTo(work, password);
            EXPECT_EQ(result, ImportArchive::kUnsafe);
            // Nothing written anywhere: not in the work folder, not above it.
            std::vector<std::string> written;
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (!it->is_directory()) written.push_back(it->path().string());
            EXPECT_EQ(written, std::vector<std::string>{});
            struct stat st;
            EXPECT_NE(::stat((home() + "/escape.csv").c_str(), &st), 0);

            if (result != ImportArchive::kUnsafe) continue;  // it would write above the home
            // The reading step refuses it naming the entry (its separators
            // as they are written out), also when the stored password opens it.
            ImportReadOutcome out = readFile("climb.zip", password);
            EXPECT_EQ(out.kind, ImportReadOutcome::kFailed);
            std::string shown = name;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            EXPECT_EQ(
                out.message,
                "'climb.zip' holds an entry whose name would be written outside its folder: " +
                    shown);
            EXPECT_NE(::stat((CommonUtilObject::temporaryFilePath() + "escape.csv").c_str(), &st), 0);
            EXPECT_NE(::stat((home() + "/escape.csv").c_str(), &st), 0);
        }
    }
}

// A link entry is refused whichever system the archive says made it.
TEST_F(ImportReaderTest, LinkEntriesAreRefusedFromAnySystem) {
    REQUIRE_PYTHON_MODULES("zipfile");
    std::string out;
    ASSERT_EQ(python(home(), R"(
import sys, zipfile
d = sys.argv[1]
for system in (0, 3, 19):
    with zipfile.ZipFile(d + 'link%d.zip' % system, 'w') as z:
        z.writestr('contacts.csv', 'Name\nA\n')
        i = zipfile.ZipInfo('other.csv'); i.external_attr = (0o120777 << 16); i.create_system = system
        z.writestr(i, '/etc/passwd')
)",
                     {docs_}, &out),
              0)
        << out;
    for (int system : {0, 3, 19}) {
        SCOPED_TRACE(system);
        const std::string work = home() + "/links/";
        xlsx_remove_tree(work);
        EXPECT_EQ(ImportArchive(docs_ + "link" + std::to_string(system) + ".zip").extractTo(work, ""),
                  ImportArchive::kUnsafe);
        struct stat st;
        EXPECT_NE(::lstat((work + "other.csv").c_str(), &st), 0);
    }
}

// The files (not folders) below a folder, relative to it.
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory()) files.push_back(it->path().string().substr(root.size()));
    return files;
}

// Names deeper than the bound are refused before anything is written, plain
// or encrypted (a chain of hundreds of folders once took minutes to make and
// to remove); the bound itself unpacks.
TEST_F(ImportReaderTest, DeepEntryChainsAreRefusedBeforeAnythingIsWritten) {
    writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,A,B\n");
    const auto chain = [](size_t components) {
        std::string name;
        for (size_t i = 1; i < components; ++i) name += i % 2 ? "a/" : "b\\";
        return name + "contacts.csv";
    };
    const struct {
        size_t depth;
        ImportArchive::Result result;
    } cases[] = {
        {XlsxExtractBudget::kMaxDepth, ImportArchive::kOk},
        {XlsxExtractBudget::kMaxDepth + 1, ImportArchive::kTooDeep},
        {500, ImportArchive::kTooDeep},
    };
    const std::string work = home() + "/deep/";
    for (const auto& c : cases) {
        for (const char* password : {"", "s3cret"}) {
            SCOPED_TRACE(std::to_string(c.depth) + (*password ? " (encrypted)" : " (plain)"));
            util_remove_file(docs_ + "deep.zip");
            ExportArchive packer(docs_ + "deep.zip", password);
            ASSERT_EQ(packer.write({{"first.csv", docs_ + "plain.csv"}, {chain(c.depth), docs_ + "plain.csv"}}, 1,
                                   [](size_t, size_t) { return true; }),
                      ExportArchive::kOk);
            xlsx_remove_tree(work);
            EXPECT_EQ(ImportArchive(docs_ + "deep.zip").extractTo(work, password), c.result);
            std::vector<std::string> expected;
            if (c.result == ImportArchive::kOk) {
                std::string name = chain(c.depth);
                std::replace(name.begin(), name.end(), '\\', '/');
                expected = {name, "first.csv"};  // sorted
            }
            std::vector<std::string> written = filesBelow(work);
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, expected);
            // Not a single folder of the chain was made.
            struct stat st;
            if (c.result != ImportArchive::kOk) {
                EXPECT_NE(::lstat((work + "a").c_str(), &st), 0);
            }
        }
    }
    EXPECT_EQ(xlsx_remove_tree(work), 0);
}

// A Stop reaches the extraction: it is asked before each entry and each
// chunk, and the extraction ends as soon as it says so.
TEST_F(ImportReaderTest, AStopReachesTheExtraction) {
    writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,A,B\n");
    constexpr int kEntries = 40;
    std::vector<ExportArchive::Entry> entries;
    for (int i = 0; i < kEntries; ++i) entries.push_back({"c" + std::to_string(i) + ".csv", docs_ + "plain.csv"});
    const std::string work = home() + "/stopped/";
    for (const char* password : {"", "s3cret"}) {
        SCOPED_TRACE(*password ? "encrypted" : "plain");
        util_remove_file(docs_ + "many.zip");
        ExportArchive packer(docs_ + "many.zip", password);
        ASSERT_EQ(packer.write(entries, 1, [](size_t, size_t) { return true; }), ExportArchive::kOk);
        xlsx_remove_tree(work);
        int asked = 0;
        EXPECT_EQ(ImportArchive(docs_ + "many.zip").extractTo(work, password, [&asked] { return ++asked >= 5; }),
                  ImportArchive::kStopped);
        EXPECT_EQ(asked, 5);
        EXPECT_LT(filesBelow(work).size(), 5u);
        // Not stopped: every entry.
        xlsx_remove_tree(work);
        EXPECT_EQ(ImportArchive(docs_ + "many.zip").extractTo(work, password, [] { return false; }),
                  ImportArchive::kOk);
        EXPECT_EQ(filesBelow(work).size(), static_cast<size_t>(kEntries));
    }
    EXPECT_EQ(xlsx_remove_tree(work), 0);
}

// A wide archive (the entry bound made small here) is refused before
// anything is written and says why; one within the bound is walked once to
// find its contact file and its pictures.
TEST_F(ImportReaderTest, AWideArchiveIsRefusedAndAnArchiveIsWalkedOnce) {
    REQUIRE_PYTHON_MODULES("zipfile");
    XlsxExtractBudget::setMaxEntriesForTesting(40);
    std::vector<std::string> entries;
    for (int i = 0; i < 30; ++i) entries.push_back("e" + std::to_string(i) + "/=@");
    entries.push_back("e29/photo.jpg=@jpeg");
    entries.push_back("e29/list.csv=@Name,Given Name,Family Name\nA B,A,B\n");
    zipWithPython("fits.zip", entries);
    for (int i = 30; i < 60; ++i) entries.push_back("e" + std::to_string(i) + "/=@");
    zipWithPython("wide.zip", entries);

    ImportReadOutcome wide = readFile("wide.zip");
    EXPECT_EQ(wide.kind, ImportReadOutcome::kFailed);
    EXPECT_EQ(wide.message, "'wide.zip' holds more than 40 entries.");
    EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{});

    const int64_t listedBefore = CommonUtilObject::foldersListedForTesting();
    ImportReadOutcome fits = readFile("fits.zip");
    const int64_t listed = CommonUtilObject::foldersListedForTesting() - listedBefore;
    XlsxExtractBudget::setMaxEntriesForTesting(0);
    ASSERT_EQ(fits.kind, ImportReadOutcome::kRead) << fits.message;
    const std::string unzip = fits.workFolder->path() + "$$$unzip/";
    EXPECT_EQ(fits.dataFilePath, unzip + "e29/list.csv");
    EXPECT_EQ(fits.importedRowNum, 1);
    EXPECT_EQ(listed, 31);  // the unpacked folder and its 30 folders, once each
}

// A Stop pressed while the unpacked archive is searched for its contact file
// ends the reading there, as cancelled: the search lists no further folder,
// nothing stays in the temporary folder, and the person's archive is left as
// it was.
TEST_F(ImportReaderTest, AStopDuringTheWalkEndsAsCancelledAndLeavesNothing) {
    REQUIRE_PYTHON_MODULES("zipfile");
    std::vector<std::string> entries;
    for (int i = 0; i < 300; ++i) entries.push_back("e" + std::to_string(i) + "/=@");
    entries.push_back("e299/list.csv=@Name,Given Name,Family Name\nA B,A,B\n");
    zipWithPython("wide.zip", entries);
    const std::string archived = importfixture::readFile(docs_ + "wide.zip");
    const auto modified = std::filesystem::last_write_time(docs_ + "wide.zip");

    ImportReadRequest request{docs_, "wide.zip", ""};
    OldJobState job;
    ZipPasswordExchange exchange;
    // Stop is pressed as the search lists its 100th folder.
    int listed = 0;
    ImportFileReader::setWalkHookForTesting([&] {
        if (++listed == 100) job.cancel();
    });
    ImportReadOutcome outcome = ImportFileReader::read(
        request, job, exchange, [](const std::string&) { ADD_FAILURE() << "no prompt expected"; },
        [] {});
    ImportFileReader::setWalkHookForTesting(nullptr);
    EXPECT_EQ(outcome.kind, ImportReadOutcome::kCancelled);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.workFolder, nullptr);
    EXPECT_EQ(listed, 100);
    EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{});
    // Nor a folder: the reading's working folder went whole.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(CommonUtilObject::temporaryFilePath(), ec))
        EXPECT_NE(entry.path().filename().string().rfind(OldWorkFolder::kImport, 0), 0u)
            << entry.path();
    EXPECT_EQ(importfixture::readFile(docs_ + "wide.zip"), archived);
    EXPECT_EQ(std::filesystem::last_write_time(docs_ + "wide.zip"), modified);
}

class ImportPasswordTest : public ImportReaderTest {
  protected:
    void SetUp() override {
        ImportReaderTest::SetUp();
        writeFile(docs_ + "plain.csv", "Name,Given Name,Family Name\nA B,A,B\nC D,C,D\n");
        ExportArchive archive(docs_ + "locked.zip", "s3cret");
        ASSERT_EQ(archive.write({{"contacts.csv", docs_ + "plain.csv"}}, 1,
                                [](size_t, size_t) { return true; }),
                  ExportArchive::kOk);
        ASSERT_TRUE(ImportArchive(docs_ + "locked.zip").isEncrypted());
    }
    // Reads on a thread of its own; `answers` are given in turn (nullopt: give up).
    ImportReadOutcome readAnswering(const std::vector<std::optional<std::string>>& answers,
                                    std::vector<std::string>& asked, const std::string& stored = "") {
        ImportReadRequest request{docs_, "locked.zip", stored};
        OldJobState job;
        ZipPasswordExchange exchange;
        ImportReadOutcome outcome;
        std::thread worker([&] {
            outcome = ImportFileReader::read(request, job, exchange, [](const std::string&) {}, [] {});
        });
        for (size_t i = 0; i < answers.size(); ++i) {
            asked.push_back(exchange.waitForQuestion(static_cast<int>(i) + 1));
            if (answers[i])
                exchange.answer(*answers[i]);
            else
                exchange.giveUp();
        }
        worker.join();
        return outcome;
    }
};

TEST_F(ImportPasswordTest, StoredPasswordOpensWithoutAPrompt) {
    ImportReadOutcome out = readFile("locked.zip", "s3cret");
    ASSERT_EQ(out.kind, ImportReadOutcome::kRead) << out.message;
    EXPECT_EQ(out.importedRowNum, 2);
}

TEST_F(ImportPasswordTest, PromptThenWrongPasswordsThenTheRightOne) {
    std::vector<std::string> asked;
    std::vector<std::optional<std::string>> answers;
    for (int i = 0; i < 6; ++i) answers.emplace_back("wrong" + std::to_string(i));
    answers.emplace_back("s3cret");
    ImportReadOutcome out = readAnswering(answers, asked, "not-it");
    ASSERT_EQ(out.kind, ImportReadOutcome::kRead) << out.message;
    ASSERT_EQ(asked.size(), 7u);
    EXPECT_EQ(asked[0], "locked.zip is encrypted.");
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], "The password is incorrect.");
    EXPECT_EQ(out.importedRowNum, 2);
}

TEST_F(ImportPasswordTest, GivingUpEndsSilently) {
    std::vector<std::string> asked;
    ImportReadOutcome out = readAnswering({std::string("nope"), std::nullopt}, asked);
    EXPECT_EQ(out.kind, ImportReadOutcome::kCancelled);
    EXPECT_TRUE(out.message.empty());
    EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
