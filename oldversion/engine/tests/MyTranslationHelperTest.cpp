/*
 * Exercises the translation overlay: editing texts, writing them to an .xls sheet, reading the
 * sheet back, and looking texts up with the English text as the fallback. The tests share the
 * process-wide helper, which the fixture's SetUp turns off and empties, so a test that wants
 * overlay texts enables it itself. A typical test edits a text, exports the sheet, drops the
 * overlay from memory and imports again, so that a translation found afterwards comes from the
 * file. The last test holds file reads on a worker thread and checks that a look-up on another
 * thread still answers.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/SafeFormatter.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs a python script; its standard output is returned.
std::string runPython(const std::string& folder, const std::string& script) {
    std::string scriptPath = folder + "/script.py";
    std::string outPath = folder + "/out.txt";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the interpreter starts.
    std::ofstream(scriptPath) << script;
    // Only standard output is redirected, so a Python traceback appears in the test's own error
    // output. A failing script is a non-fatal failure: the caller still gets what was printed
    // before it stopped. Both file names are fixed, so a second call in the same folder replaces
    // the first one's files.
    int rc = std::system(("/usr/bin/python3 " + scriptPath + " > " + outPath).c_str());
    EXPECT_EQ(rc, 0);
    return readBytes(outPath);
}

class MyTranslationHelperTest : public OldEngineTest {
  protected:
    // One instance serves all tests, so what a test sets outlives it. SetUp resets the resources
    // path, the enabled state, the overlay and the modified flag; any further state a test changes
    // needs its own clean-up.
    MyTranslationHelper& texts = MyTranslationHelper::shared();
};

TEST_F(MyTranslationHelperTest, SheetHasOneRowPerKeyAndOpensInXlrd) {
    auto keys = texts.getTranslationKeys();
    ASSERT_TRUE(keys.has_value());
    // A lower bound only, so that a nearly empty key table cannot pass the row comparison below.
    ASSERT_GT(keys->size(), 20u);
    EXPECT_EQ(keys->front(), "My Translation");  // first in the key order
    EXPECT_EQ(texts.defaultFileName(), "localizable-en.xls");

    std::string path = documents() + texts.defaultFileName();
    ASSERT_TRUE(texts.exportToFile(path));
    EXPECT_FALSE(texts.isModified());
    // The count includes the header row, so 30 keys would give 31.
    EXPECT_EQ(texts.rowNum(), static_cast<int>(keys->size()) + 1);

    REQUIRE_PYTHON_MODULES("xlrd");
    // xlrd reads the file independently of the code that wrote it. With ensure_ascii off, letters
    // outside ASCII are printed as they are and can be compared with the keys' own bytes.
    std::string dump = runPython(home_,
                                 "import xlrd,json\n"
                                 "s=xlrd.open_workbook('" +
                                     path +
                                     "').sheet_by_index(0)\n"
                                     "print(json.dumps([s.row_values(r) for r in range(s.nrows)],"
                                     "ensure_ascii=False))\n");
    // The expected text follows json.dumps' default spacing, a comma and a blank between items,
    // and ends with the line feed that print adds.
    std::string expected = "[[\"Key\", \"English\", \"Translation\"]";
    for (const std::string& key : *keys) {
        std::string quoted;
        // Double quotes are the only characters escaped here. A key holding a backslash or a
        // control character would be escaped by json.dumps as well and would need the same
        // treatment in this loop.
        for (char c : key) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        // Nothing is translated in this test, so a row's key, English text and translation are one
        // and the same.
        expected += ", [\"" + quoted + "\", \"" + quoted + "\", \"" + quoted + "\"]";
    }
    expected += "]\n";
    EXPECT_EQ(dump, expected);
}

TEST_F(MyTranslationHelperTest, EditedSheetReadsBack) {
    std::string path = documents() + texts.defaultFileName();
    // The translation comes first and the key second, the reverse of the order in a Table entry.
    ASSERT_TRUE(texts.updateTranslation("Achtung", "Warning"));
    EXPECT_TRUE(texts.isModified());
    ASSERT_TRUE(texts.exportToFile(path));

    // A fresh run: no overlay; reading the sheet brings the edit back.
    texts.setTransalitonDictionary(std::nullopt);
    ASSERT_TRUE(texts.importFromFile(path));
    // Look-ups use the overlay only while the helper is enabled, and SetUp left it off.
    texts.setEnable(true);
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Achtung");
    EXPECT_TRUE(texts.isRevised());
    EXPECT_FALSE(texts.importFromFile(home_ + "/other-name.xls"));

    // An edit made elsewhere (xlwt writes the sheet the way a spreadsheet program would).
    REQUIRE_PYTHON_MODULES("xlwt");
    runPython(home_,
              "import xlwt\n"
              "b=xlwt.Workbook(); s=b.add_sheet('s')\n"
              "rows=[('',''),(' Key ','Translation'),('OK','D\\u2019accord'),"
              "('Export %d contacts','Exporter des contacts'),('',''),"
              "('Cancel','Annuler'),('Unknown key','Neu')]\n"
              "for r,(k,t) in enumerate(rows):\n"
              "  s.write(r,0,k); s.write(r,2,t)\n"
              "s.write(1,1,'English')\n"
              "b.save('" +
                  path + "')\n");
    texts.setTransalitonDictionary(std::nullopt);
    ASSERT_TRUE(texts.importFromFile(path));
    EXPECT_EQ(texts.localizedStringForKey("OK"), "D’accord");
    // "Cancel" stands below a blank row, so finding it shows that a blank row does not end the
    // reading.
    EXPECT_EQ(texts.localizedStringForKey("Cancel"), "Annuler");
    // A translation that loses "%d" is refused.
    EXPECT_EQ(texts.localizedStringForKey("Export %d contacts"), "Export %d contacts");
    // The new sheet has no row for this key and the overlay was dropped before the import, so the
    // earlier "Achtung" must not survive.
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Warning");
}

TEST_F(MyTranslationHelperTest, ExportKeepsTheUsersSheet) {
    // The user's sheet in the shared folder is read before it would be rewritten.
    std::string path = documents() + texts.defaultFileName();
    ASSERT_TRUE(texts.updateTranslation("Attention", "Warning"));
    ASSERT_TRUE(texts.exportToFile(path));
    texts.setTransalitonDictionary(std::nullopt);
    // With the overlay gone from memory, an export that wrote only what it holds would put plain
    // English over the user's sheet. The look-up below finds "Attention" only if the sheet's texts
    // were taken in first.
    ASSERT_TRUE(texts.exportToFile(path));
    texts.setEnable(true);
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Attention");
}

TEST_F(MyTranslationHelperTest, BadPlaceholdersFallBackToEnglish) {
    // Only the third text is usable. The first asks for two text values where there is one
    // integer, the second contains %n, and the last wants text where an integer is given. Each of
    // these falls back to the English format with the same values.
    texts.setTransalitonDictionary(
        MyTranslationHelper::Table{{"Export %d contacts", "Exporter %@ %@ contacts"},
                                   {"Invalid translation %@ for %@", "Traduction %n invalide %@"},
                                   {"Cell %@%d: %@", "Cellule %2$d%1$@ : %3$@"},
                                   {"Importing,%d,%d", "Import,%s,%d"}});
    texts.setEnable(true);
    EXPECT_EQ(texts.localizedFormat("Export %d contacts", {int64_t(5)}), "Export 5 contacts");
    EXPECT_EQ(texts.localizedFormat("Invalid translation %@ for %@", {"x", "y"}),
              "Invalid translation x for y");
    // Numbered placeholders let a translation reorder the values: %2$d takes 7 and %1$@ takes
    // "AB", which gives "7AB".
    EXPECT_EQ(texts.localizedFormat("Cell %@%d: %@", {"AB", int64_t(7), "bad"}),
              "Cellule 7AB : bad");
    EXPECT_EQ(texts.localizedFormat("Importing,%d,%d", {int64_t(1), int64_t(9)}), "Importing,1,9");
    // The English text itself lacking a value: the text as it stands.
    EXPECT_EQ(texts.localizedFormat("Export %d contacts", {}), "Export %d contacts");
    // The fallback needs fitting values too: "five" is no integer, so the English text comes back
    // with its %d unfilled.
    EXPECT_EQ(texts.localizedFormat("Export %d contacts", {"five"}), "Export %d contacts");

    // A format is usable only if each placeholder finds a value of its own kind. Refused are a
    // missing value, a position of 0 or past the end, a lone percent sign, %n, %p, a width taken
    // from the arguments and a huge width. 1.25 is exact in binary, so "%.1f" meets a true tie and
    // rounds to the even digit, giving 1.2.
    const struct {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;  // nullptr: unusable
    } cases[] = {{"%@ and %@", {"a", int64_t(2)}, "a and 2"},
                 {"%s", {int64_t(1)}, nullptr},
                 {"%d%%", {int64_t(50)}, "50%"},
                 {"%.1f MB", {1.25}, "1.2 MB"},
                 {"%5d|", {int64_t(42)}, "   42|"},
                 {"%ld", {int64_t(-3)}, "-3"},
                 {"%n", {int64_t(1)}, nullptr},
                 {"%p", {int64_t(1)}, nullptr},
                 {"%*d", {int64_t(1)}, nullptr},
                 {"%9999999d", {int64_t(1)}, nullptr},
                 {"%3$@", {"a"}, nullptr},
                 {"%0$@", {"a"}, nullptr},
                 {"trailing %", {}, nullptr},
                 {"%@", {}, nullptr}};
    for (const auto& c : cases) {
        std::string out;
        bool ok = SafeFormatter::format(c.format, c.args, out);
        EXPECT_EQ(ok, c.expected != nullptr) << c.format;
        // After a refusal only the return value is checked; nothing is promised here about the
        // content of out.
        if (c.expected) {
            EXPECT_EQ(out, c.expected) << c.format;
        }
    }
}

TEST_F(MyTranslationHelperTest, ParameterChecks) {
    // The check runs one way: each placeholder of the reference must occur in the translation in
    // the same spelling. So "%1$@" does not stand in for "%@", while a changed order or an
    // additional placeholder passes, and a reference without placeholders accepts any text.
    const struct {
        const char* reference;
        const char* translation;
        bool ok;
    } cases[] = {{"Hello %@", "Bonjour %@", true},        {"Hello %@", "Bonjour %1$@", false},
                 {"Hi %1$@", "Salut %1$@ %@", true},      {"Count %d", "Nombre", false},
                 {"Plain", "Anything at all", true},      {"", "x", true},
                 {"%2$d of %1$d", "%1$d sur %2$d", true}, {"%2$d of %1$d", "%1$d", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MyTranslationHelper::isParamsOK(c.reference, c.translation), c.ok)
            << c.reference << " / " << c.translation;
    }
    // An empty text and one that loses %d are both refused, and a refusal must leave the modified
    // flag as it was.
    EXPECT_FALSE(texts.updateTranslation("", "Warning"));
    EXPECT_FALSE(texts.updateTranslation("Exporter des contacts", "Export %d contacts"));
    EXPECT_FALSE(texts.isModified());
    ASSERT_TRUE(texts.updateTranslation("Exporter %d contacts", "Export %d contacts"));
    EXPECT_TRUE(texts.isModified());
    // Off: the application's own text, whatever the overlay holds.
    EXPECT_EQ(texts.localizedStringForKey("Export %d contacts"), "Export %d contacts");
    texts.setEnable(true);
    EXPECT_EQ(texts.localizedStringForKey("Export %d contacts"), "Exporter %d contacts");
    EXPECT_EQ(texts.localizedStringForKey("No such key"), "No such key");
    // Overlay texts equal to the key or empty are ignored.
    texts.setTransalitonDictionary(MyTranslationHelper::Table{{"OK", ""}, {"Cancel", "Cancel"}});
    EXPECT_EQ(texts.localizedStringForKey("OK"), "OK");
    // One entry is empty and the other equals its key, so a table with two rows still counts as
    // unrevised.
    EXPECT_FALSE(texts.isRevised());
}

TEST_F(MyTranslationHelperTest, RevisedSheetHoldsOnlyRealChanges) {
    // Texts are compared without the blanks around them: "  OK\t" is then just its key and
    // "Cancel" has no text, which leaves "Achtung " as the one real change.
    texts.setTransalitonDictionary(
        MyTranslationHelper::Table{{"OK", "  OK\t"}, {"Warning", "Achtung "}, {"Cancel", ""}});
    texts.setEnable(true);
    EXPECT_TRUE(texts.isRevised());
    std::string path = home_ + "/revised.xls";
    ASSERT_TRUE(texts.exportRevisedToFile(path));
    int firstRow = 0, rowEnd = 0;
    // rowEnd is one past the last row: the header in row 0 and the revised key in row 1 give 2. No
    // handle passes between the calls, so the reader keeps the open file itself and must be
    // closed.
    ASSERT_EQ(xls_read_open(path.c_str(), &firstRow, &rowEnd), 0);
    xls_read_close();
    EXPECT_EQ(rowEnd, 2);  // header and the one revised key
    texts.setTransalitonDictionary(std::nullopt);
    // Without an overlay there is nothing revised to write, and the export reports this as false
    // even though the path is writable.
    EXPECT_FALSE(texts.exportRevisedToFile(path));
    EXPECT_FALSE(texts.exportToFile(home_ + "/no/such/folder/x.xls"));
}

TEST_F(MyTranslationHelperTest, KeyOrderFilesInEveryEncoding) {
    const std::string lines =
        "/* comment */\n\"B\"\r\n  \"A \\\"quoted\\\"\"  \n\"C\\nD\"\n"
        "not a key\n\"\n\"B\"\n";
    // Positions count accepted keys, not lines: the comment, the unquoted line and the lone quote
    // take no number. "B" is met at 0 and again at 3, and the later position wins. Indentation,
    // trailing blanks and a carriage return do not matter, and the escapes for a quote and a line
    // feed are resolved.
    std::map<std::string, int64_t> expected = {{"B", 3}, {"A \"quoted\"", 1}, {"C\nD", 2}};
    std::u16string units;
    // The text is pure ASCII, so each byte is exactly one UTF-16 unit.
    for (unsigned char c : lines) units += static_cast<char16_t>(c);
    // The byte order mark comes first, then each unit with its low byte ahead: "B" becomes 42 00.
    std::string utf16le = "\xFF\xFE";
    for (char16_t unit : units) {
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
    }
    EXPECT_EQ(MyTranslationHelper::parseKeyOrder(lines), expected);
    EXPECT_EQ(MyTranslationHelper::parseKeyOrder("\xEF\xBB\xBF" + lines), expected);
    EXPECT_EQ(MyTranslationHelper::parseKeyOrder(utf16le), expected);
    // Input without a quoted line gives an empty map, not an error.
    EXPECT_TRUE(MyTranslationHelper::parseKeyOrder(std::string(1000, '\0')).empty());
    EXPECT_TRUE(MyTranslationHelper::parseKeyOrder("").empty());

    // Without an order file every key sorts as equal; without tables nothing is exported.
    std::string bare = makeTempFolder("bare");
    texts.setResourcesPath(bare);
    EXPECT_TRUE(texts.keyOrderDictionary().empty());
    EXPECT_EQ(texts.compareTranslationKey("Warning", "OK"), 0);
    EXPECT_FALSE(texts.getTranslationKeys().has_value());
    EXPECT_FALSE(texts.exportToFile(bare + "/x.xls"));
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Warning");
    // The shared helper still points at this folder after it is gone; the next test's SetUp sets
    // the path again.
    scratch::removeFolder(bare);
}

TEST_F(MyTranslationHelperTest, EmptyLanguageListUsesEnglish) {
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{});
    EXPECT_EQ(texts.currentLanguage(), "en");
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Warning");
    EXPECT_EQ(texts.localizedStringForKey("Warning", "xx"), "Warning");
    // A language without a table, even one spelled like a relative path, just gives the key's own
    // text.
    EXPECT_EQ(texts.localizedStringForKey("Warning", "../../etc"), "Warning");
}

}  // namespace

namespace {

TEST_F(MyTranslationHelperTest, SettingTurnsTheUsersSheetOn) {
    std::string path = documents() + texts.defaultFileName();
    ASSERT_TRUE(texts.updateTranslation("Vorsicht", "Warning"));
    ASSERT_TRUE(texts.exportToFile(path));
    texts.setTransalitonDictionary(std::nullopt);  // as at the next start
    ASSERT_TRUE(texts.applySetting(false));
    // The sheet exists, but switching the setting off succeeds without loading it.
    EXPECT_FALSE(texts.hasOverlay());
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Warning");
    // Switching on both loads the sheet and enables the look-ups; no setEnable call is needed.
    ASSERT_TRUE(texts.applySetting(true));
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Vorsicht");

    // A damaged sheet is reported and leaves no overlay behind.
    texts.setTransalitonDictionary(std::nullopt);
    ASSERT_EQ(foundation_write_file_atomically(path, "not a workbook"), 0);
    EXPECT_FALSE(texts.applySetting(true));
    EXPECT_FALSE(texts.hasOverlay());
    EXPECT_FALSE(texts.importFromFile(path));
}

}  // namespace

namespace {

TEST_F(MyTranslationHelperTest, SheetWithAnEmptyFirstColumnEnds) {
    std::string path = documents() + texts.defaultFileName();
    // The first column stays empty and the second holds only "Translation", so no row offers a
    // "Key" title or a key. The import has to come to an end and report failure, not go on looking
    // for a filled first cell.
    ASSERT_EQ(xls_write_open(path.c_str(), 2000, 2), 0);
    const char16_t empty[] = u"";
    const char16_t text[] = u"Translation";
    for (int row = 0; row < 2000; ++row) {
        // The fourth argument is the text's length in UTF-16 units: 0 here, 11 for "Translation".
        ASSERT_EQ(xls_write_cell_simple(2, 0, "unicode", 0, empty), 0);
        ASSERT_EQ(xls_write_cell_simple(2, 1, "unicode", 11, text), 0);
    }
    ASSERT_EQ(xls_write_close(), 0);
    EXPECT_FALSE(texts.importFromFile(path));
    EXPECT_FALSE(texts.hasOverlay());
}

}  // namespace

namespace {

TEST_F(MyTranslationHelperTest, ADamagedSheetIsKeptAsideBeforeASave) {
    // The user's sheet cannot be read: the overlay comes from the bundle's
    // texts, and the save that follows writes a whole new sheet at its path.
    const std::string path = documents() + texts.defaultFileName();
    // The two parts are separate strings because "c" is a hex digit: written in one literal, it
    // would be taken into the last escape.
    const std::string damaged = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "cut short";
    ASSERT_EQ(foundation_write_file_atomically(path, damaged), 0);
    EXPECT_FALSE(texts.applySetting(true));
    ASSERT_TRUE(texts.updateTranslation("Achtung", "Warning"));
    ASSERT_TRUE(texts.exportToFile(path));

    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(documents())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix, so the new sheet itself, which lacks the
        // ".corrupt-" part, is not counted.
        if (name.rfind(texts.defaultFileName() + ".corrupt-", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u) << "the damaged sheet is kept beside the new one";
    EXPECT_EQ(readBytes(documents() + aside.front()), damaged);
    texts.setTransalitonDictionary(std::nullopt);
    ASSERT_TRUE(texts.importFromFile(path)) << "the new sheet reads";
    texts.setEnable(true);
    EXPECT_EQ(texts.localizedStringForKey("Warning"), "Achtung");
}

}  // namespace

namespace {

// The file work of a sheet operation, and the reads of the string tables for
// the translation list, run outside the look-ups' lock: while its first file
// read is held, a look-up on another thread answers at once.
TEST_F(MyTranslationHelperTest, ALookUpDoesNotWaitForASheetsFiles) {
    const std::string sheet = documents() + texts.defaultFileName();
    ASSERT_TRUE(texts.updateTranslation("Vorsicht", "Warning"));
    ASSERT_TRUE(texts.exportToFile(sheet));
    // The look-up below runs on its own thread, where the gate would hold any file read, so the
    // tables must be in memory beforehand.
    texts.loadTables();  // a look-up reads nothing
    const MyTranslationHelper::Table edited = {{"Warning", "Vorsicht"}};
    // Operations that start without an overlay must bring "Vorsicht" in from the sheet; the others
    // start with it. That is why the closing look-up expects the same text for each case.
    const struct {
        const char* operation;
        std::optional<MyTranslationHelper::Table> overlay;
        std::function<bool()> run;
    } cases[] = {
        {"importFromFile", std::nullopt, [&] { return texts.importFromFile(sheet); }},
        {"applySetting", std::nullopt, [&] { return texts.applySetting(true); }},
        {"prepareOverlay", std::nullopt, [&] { return texts.prepareOverlay(); }},
        {"exportToFile", std::nullopt, [&] { return texts.exportToFile(sheet); }},
        {"exportRevisedToFile", edited,
         [&] { return texts.exportRevisedToFile(home_ + "/revised.xls"); }},
        // The string tables the translation list reads.
        {"getTranslationKeys", edited, [&] { return texts.getTranslationKeys().has_value(); }},
        {"translationTexts", edited, [&] { return texts.translationTexts("en").has_value(); }},
        {"localizedStringForKey in English", edited,
         [&] { return texts.localizedStringForKey("Warning", "en") == "Warning"; }},
    };
    // The gate is static and would outlast this test, so the destructor clears it however the test
    // is left.
    struct NoGate {
        ~NoGate() { MyTranslationHelper::setReadGateForTesting({}); }
    } noGate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        texts.setTransalitonDictionary(c.overlay);
        texts.setEnable(true);
        std::promise<void> letGo;
        // The gate may be entered several times, and the callable that holds the future must be
        // copyable, hence a shared_future. The counter is shared for the same reason: the copies
        // held by the gate keep it alive.
        const std::shared_future<void> released = letGo.get_future().share();
        auto held = std::make_shared<std::atomic<int>>(0);
        const std::thread::id testThread = std::this_thread::get_id();
        MyTranslationHelper::setReadGateForTesting([released, held, testThread] {
            // Reads on the test's own thread pass, or the test would block itself before it could
            // release the worker.
            if (std::this_thread::get_id() == testThread) return;
            ++*held;
            // The time limit lets the operation go on if no release comes. Once released, later
            // reads pass at once.
            released.wait_for(std::chrono::seconds(20));
        });
        bool done = false;
        std::thread worker([&] { done = c.run(); });
        // Waits up to 2000 times 10 ms, 20 seconds, for the worker to reach its first file read.
        // Starting the look-up earlier would prove nothing.
        for (int i = 0; i < 2000 && *held == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(*held, 0) << "no file read was held";
        std::future<std::string> lookUp =
            std::async(std::launch::async, [&] { return texts.localizedStringForKey("Warning"); });
        // Five seconds is well below the gate's twenty, so a look-up stuck on a lock times out
        // here while the read is still held.
        EXPECT_EQ(lookUp.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the look-up waited for the sheet's file work";
        // The release must come before the join, since the worker is standing in the gate. The
        // look-up is collected after that, because one that did wait for the lock can finish only
        // then; done is read after the join, so without a race.
        letGo.set_value();
        worker.join();
        lookUp.get();
        MyTranslationHelper::setReadGateForTesting({});
        EXPECT_TRUE(done);
        EXPECT_EQ(texts.localizedStringForKey("Warning"), "Vorsicht");
    }
}

}  // namespace
