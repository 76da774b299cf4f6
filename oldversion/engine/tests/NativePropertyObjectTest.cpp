/*
 * Checks the tables that turn a column header or label of one of ten languages into a property ID
 * or an English label, and back. The first test fixes the tables' shape, which the second relies
 * on when it pairs headers, IDs and labels by position and sends each one there and back. The
 * third pins single rules: letter case, fallback to English, trailing numbers and phone columns
 * with a custom label. Small helpers fill the outputs with marker values first, so a test can tell
 * an output that was written from one left alone.
 */
#include <set>

#include "oldversion/engine/NativePropertyObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"

namespace {

const NativePropertyObject& vocabulary() {
    return NativePropertyObject::shared();
}

struct HeaderResult {
    int rc;
    int id;
    std::string custom;
    int seq;
};

HeaderResult headerToID(const std::string& header, const std::string& language) {
    // The markers cannot be taken for answers: an empty custom label and a number of 0 are both
    // real results, as "Phone" shows, while "unset" and -7 are not.
    HeaderResult r{0, -7, "unset", -7};
    r.rc = vocabulary().nativeProperty(header, language, r.id, r.custom, r.seq);
    return r;
}

// The number is appended only from 2 up: for ID 21 in English, 0 and 1 give "Mobile" and 3 gives
// "Mobile3".
std::string idToHeader(int id, const std::string& language, const std::string& custom = "",
                       int seq = 0) {
    std::string header = "unset";
    if (vocabulary().propertyNameID(id, language, header, custom, seq) != 0) return "<none>";
    return header;
}

TEST(NativePropertyObjectTest, TablesHaveTheirShape) {
    // There is one ID more than a language has headers (58). The round trip walks the header
    // positions, so it never reaches the last ID.
    EXPECT_EQ(vocabulary().propertyNameIDs().size(), 59u);
    EXPECT_EQ(vocabulary().nativeProperties().size(), 10u);
    EXPECT_EQ(vocabulary().nativeLabels().size(), 10u);
    EXPECT_EQ(vocabulary().nativePhoneSuffixes().size(), 10u);
    for (const auto& [language, headers] : vocabulary().nativeProperties()) {
        EXPECT_EQ(headers.size(), 58u) << language;
        // This word is the same in each language, which makes it a fixed point: a header added or
        // lost before it would shift it away from position 27.
        EXPECT_EQ(headers[27], "iPhone") << language;
        // No two headers of a language may collide once normalised.
        std::set<std::string> seen;
        for (const std::string& header : headers) {
            EXPECT_TRUE(seen.insert(NativePropertyObject::fold(
                                        NativePropertyObject::normalizeHeader(header)))
                            .second)
                << language << ": " << header;
            // Trailing digits are read as a column number, so a header that itself ended in a
            // digit could not be told from a numbered one.
            EXPECT_FALSE(header.back() >= '0' && header.back() <= '9') << header;
        }
    }
    for (const auto& [language, labels] : vocabulary().nativeLabels()) {
        EXPECT_EQ(labels.size(), 29u) << language;
        std::set<std::string> seen;
        for (const std::string& label : labels) {
            // Look-ups of labels ignore letter case, so two labels differing only in case would be
            // ambiguous on the way back to English.
            EXPECT_TRUE(seen.insert(NativePropertyObject::fold(label)).second)
                << language << ": " << label;
        }
    }
}

TEST(NativePropertyObjectTest, EveryHeaderAndLabelRoundTripsInEveryLanguage) {
    const auto& ids = vocabulary().propertyNameIDs();
    for (const auto& [language, headers] : vocabulary().nativeProperties()) {
        for (size_t position = 0; position < headers.size(); ++position) {
            SCOPED_TRACE(language + ": " + headers[position]);
            HeaderResult r =
                headerToID(NativePropertyObject::normalizeHeader(headers[position]), language);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.id, ids[position]);
            EXPECT_EQ(r.seq, 0);
            // ID -> header: the first position of the ID (ID 30 is written as position 34).
            std::string written = idToHeader(ids[position], language, "", 3);
            // Positions 34 and 37 share ID 30, so the header at 37 is understood but not written.
            // In English, "EmailAddress" reads as 30, while 30 is written as "WorkEmailAddress".
            EXPECT_EQ(written, (position == 37 ? headers[34] : headers[position]) + "3");
            HeaderResult back =
                headerToID(NativePropertyObject::normalizeHeader(written), language);
            EXPECT_EQ(back.id, ids[position]);
            EXPECT_EQ(back.seq, 3);
        }
        // Custom phone columns.
        std::string car = idToHeader(29, language, "Car", 2);
        HeaderResult r = headerToID(car, language);
        EXPECT_EQ(r.rc, 0) << car;
        EXPECT_EQ(r.id, 29);
        EXPECT_EQ(r.custom, "Car");
        EXPECT_EQ(r.seq, 2);
    }
    for (const auto& [language, labels] : vocabulary().nativeLabels()) {
        // Labels are paired by index: the same position means the same label in each language.
        const auto& english = vocabulary().nativeLabels().at("en");
        for (size_t i = 0; i < labels.size(); ++i) {
            std::string native, back;
            EXPECT_EQ(vocabulary().englishLabel(english[i], language, native), 0);
            EXPECT_EQ(native, labels[i]);
            EXPECT_EQ(vocabulary().nativeLabel(native, language, back), 0);
            EXPECT_EQ(back, english[i]) << language;
        }
    }
}

TEST(NativePropertyObjectTest, LookUpRules) {
    // Trailing digits are split off first: "Mobile02" gives 2, and a number too large for an int
    // stops at 2147483647. "12345" leaves no header, yet its number is still reported along with
    // the failure. A header missing from the language's own table is tried in English, so
    // "Firstname" works for "de" and for "en-GB", which has no table.
    const struct {
        const char* header;
        const char* language;
        int rc, id;
        const char* custom;
        int seq;
    } cases[] = {
        {"Mobile", "en", 0, 21, "unset", 0},
        {"Mobile3", "en", 0, 21, "unset", 3},
        {"Mobile02", "en", 0, 21, "unset", 2},
        {"EmailAddress", "en", 0, 30, "unset", 0},
        {"CarPhone2", "en", 0, 29, "Car", 2},
        {"Phone", "en", 0, 29, "", 0},
        {"WorkPhone", "en", 0, 23, "unset", 0},
        {"mobile", "en", 0, 21, "unset", 0},
        {"Vorname", "de", 0, 1, "unset", 0},
        {"Firstname", "de", 0, 1, "unset", 0},
        {"Firstname2", "de", 0, 1, "unset", 2},
        {"Firstname", "en-GB", 0, 1, "unset", 0},
        {"ProilSocail", "fr", 0, 54, "unset", 0},
        {"AutreFax", "fr", 0, 27, "unset", 0},
        {"ProilSocail", "de", -1, -7, "unset", 0},
        {"Telefono", "it", 0, 13, "unset", 0},
        {"Телефон", "ru", 0, 13, "unset", 0},
        {"AutoTelefono", "it", 0, 29, "Auto", 0},
        {"NomDeFamille", "fr", 0, 3, "unset", 0},
        {"NomDeFamille", "FR", -1, -7, "unset", 0},  // tables are keyed exactly
        {"Unknown", "en", -1, -7, "unset", 0},
        {"12345", "en", -1, -7, "unset", 12345},
        {"Mobile99999999999999999999", "en", 0, 21, "unset", 2147483647},
    };
    for (const auto& c : cases) {
        // A full table entry wins over a custom phone label: "WorkPhone" is ID 23 and leaves
        // custom unset, whereas "CarPhone2" is split into a label and ID 29.
        HeaderResult r = headerToID(c.header, c.language);
        EXPECT_EQ(r.rc, c.rc) << c.header << " " << c.language;
        EXPECT_EQ(r.id, c.id) << c.header;
        EXPECT_EQ(r.custom, c.custom) << c.header;
        EXPECT_EQ(r.seq, c.seq) << c.header;
    }
    // An empty header leaves every output alone.
    HeaderResult empty = headerToID("", "en");
    EXPECT_EQ(empty.rc, -1);
    EXPECT_EQ(empty.seq, -7);

    EXPECT_EQ(idToHeader(21, "en", "", 1), "Mobile");
    EXPECT_EQ(idToHeader(21, "en", "", 3), "Mobile3");
    EXPECT_EQ(idToHeader(30, "en"), "WorkEmailAddress");
    EXPECT_EQ(idToHeader(29, "en", "Car", 1), "CarPhone");
    // Writing and reading are not symmetric here: a custom "Work" under ID 29 yields a header that
    // belongs to ID 23.
    EXPECT_EQ(idToHeader(29, "en", "Work", 0), "WorkPhone");
    EXPECT_EQ(headerToID("WorkPhone", "en").id, 23);
    EXPECT_EQ(idToHeader(1, "xx"), "Firstname");
    EXPECT_EQ(idToHeader(0, "zh-Hans"), "群组");
    // These IDs have no header to write, and the call must fail instead of indexing past a table.
    for (int id : {33, 34, 35, 61, -1, 1000}) EXPECT_EQ(idToHeader(id, "en"), "<none>") << id;

    std::string out;
    // The first argument is the English label and the result is in the given language; nativeLabel
    // goes the other way.
    EXPECT_EQ(vocabulary().englishLabel("Work", "fr", out), 0);
    EXPECT_EQ(out, "Bureau");
    // An unknown label is copied to the output even though the call fails. With "en-GB", a
    // language without a table, the same label passes through as a success.
    EXPECT_EQ(vocabulary().englishLabel("Gym", "fr", out), -1);
    EXPECT_EQ(out, "Gym");
    EXPECT_EQ(vocabulary().englishLabel("Gym", "en-GB", out), 0);
    EXPECT_EQ(out, "Gym");
    EXPECT_EQ(vocabulary().nativeLabel("DOMICILE", "fr", out), 0);
    EXPECT_EQ(out, "Home");
    EXPECT_EQ(vocabulary().nativeLabel("", "de", out), -1);
    EXPECT_EQ(out, "");
}

}  // namespace
