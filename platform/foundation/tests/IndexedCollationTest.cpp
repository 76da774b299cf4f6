/*
 * Checks the ordering of names by language and their division into titled sections. The same order
 * can be had from a comparison, from byte-wise sort keys, from a list of positions and from
 * sorting in place, and the tests hold these against one another. Sections are asked for by title
 * and by index, which must agree. Text that does not decode runs through most of the tests, as it
 * must still find a place.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/IndexedCollation.h"

namespace {

// Reduces a comparison to -1, 0 or 1, since only its sign has a meaning: 7 gives 1 - 0, -3 gives 0
// - 1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(IndexedCollationTest, ComparesNamesByLettersThenAccentsIgnoringCase) {
    struct Case {
        const char* locale;
        const char* a;
        const char* b;
        int expected;
    };
    // Accents count only when the letters tie: "émile" falls between "Eli" and "Emma" as if
    // written with e, yet comes after "emile". Swedish sorts Å after Z, English with A. "Müller"
    // follows "Mueller" because ü counts as u and l comes after e. Spaces and hyphens count too:
    // without them "annas" would follow "annal".
    const Case cases[] = {
        {"en", "Eli", "émile", -1},
        {"en", "émile", "Emma", -1},
        {"en", "bob", "Bob", 0},
        {"en", "ÉMILE", "émile", 0},
        {"en", "emile", "émile", -1},
        {"en", "Zoë", "zoe", 1},
        {"en", "Åsa", "Zed", -1},
        {"sv", "Åsa", "Zed", 1},
        {"de", "Müller", "Mueller", 1},
        {"en", "", "a", -1},
        {"en", "Anna Smith", "Anna-Lee", -1},
        {"fr", "cote", "côte", -1},
    };
    for (const Case& c : cases) {
        IndexedCollation collation(c.locale);
        SCOPED_TRACE(std::string(c.locale) + ": " + c.a + " / " + c.b);
        EXPECT_EQ(sign(collation.compare(c.a, c.b)), c.expected);
        // The keys are compared as plain bytes and must give the same sign as compare(), including
        // 0 for "bob" and "Bob", whose keys must therefore be equal.
        std::string keyA = collation.sortKey(c.a);
        std::string keyB = collation.sortKey(c.b);
        EXPECT_EQ(sign(keyA.compare(keyB)), c.expected);
    }
}

TEST(IndexedCollationTest, SortsMixedNamesStably) {
    IndexedCollation collation("en");
    std::vector<std::string> names = {"Emma", "zoë",       "bob",  "émile", "Zack", "Eli",
                                      "Bob",  "42 Street", "Ádám", "adam",  "Иван"};
    // Taken before the sort in place, as it holds positions in the list as it was given.
    std::vector<size_t> order = collation.sortedOrder(names);
    collation.sortStrings(names);
    EXPECT_EQ(names, (std::vector<std::string>{"42 Street", "adam", "Ádám", "bob", "Bob", "Eli",
                                               "émile", "Emma", "Zack", "zoë", "Иван"}));
    // "bob" and "Bob" rank equal and keep their input order (positions 2 and 6).
    EXPECT_EQ(order[3], 2u);
    EXPECT_EQ(order[4], 6u);
}

// A long list is sorted as a stable sort of the names' keys would sort it:
// names whose keys share their first bytes or the whole key (case, equal
// names), empty and undecodable ones, in locales with and without a collator.
TEST(IndexedCollationTest, ALongListSortsAsAStableSortOfItsKeys) {
    std::vector<std::string> names;
    const char* const stems[] = {"Alexander", "Alexandra", "alexander", "Alexander ", "Al", "",
                                 "Élodie",   "elodie",    "Zoë Åberg", "42",         "\xff",
                                 "Alexandria Smith-Jones the Second"};
    // Twelve stems repeat over 400 names and every fifth name gets a digit: i = 10 gives "\xff3",
    // while i = 12 and i = 24 both give "Alexander". Such equal names show whether the sort is
    // stable.
    for (int i = 0; i < 400; ++i) {
        std::string name = stems[i % 12];
        if (i % 5 == 0) name += std::to_string(i % 7);
        names.push_back(name);
    }
    for (const char* locale : {"en", "sv", ""}) {
        SCOPED_TRACE(locale);
        IndexedCollation collation(locale);
        std::vector<std::string> keys;
        for (const std::string& name : names) keys.push_back(collation.sortKey(name));
        std::vector<size_t> expected(names.size());
        // Starts as 0, 1, 2 and so on, so that the stable sort leaves names with equal keys in
        // input order.
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
        EXPECT_EQ(collation.sortedOrder(names), expected);
    }
}

TEST(IndexedCollationTest, SectionTitlesFollowTheLocale) {
    std::vector<std::string> english;
    // Builds a string of one copy of the letter.
    for (char letter = 'A'; letter <= 'Z'; ++letter) english.emplace_back(1, letter);
    english.push_back("#");
    EXPECT_EQ(IndexedCollation("en").sectionIndexTitles(), english);
    // An empty or unknown locale gets the English sections instead of none.
    EXPECT_EQ(IndexedCollation("").sectionIndexTitles(), english);
    EXPECT_EQ(IndexedCollation("no-such-locale!").sectionIndexTitles(), english);

    struct Case {
        const char* locale;
        const char* name;
        const char* title;
    };
    // A name goes under its letter in the given locale: "Ångström" under A in English but under Å
    // in Swedish. What has no section there goes to "#", as "Иван" does in English but not in
    // Russian, which keeps Latin sections as well ("John" under J).
    const Case cases[] = {
        {"en", "émile", "E"},   {"en", "zoë", "Z"},      {"en", "Ångström", "A"},
        {"en", "123", "#"},     {"en", "", "#"},         {"en", "\xF0\x9F\x98\x80", "#"},
        {"en", "Иван", "#"},    {"sv", "Ångström", "Å"}, {"ru", "Иван", "И"},
        {"ru", "John", "J"},    {"ja", "やまだ", "や"},  {"ja", "Yamada", "Y"},
        {"zh-CN", "张伟", "Z"}, {"en", "\xff\xfe", "#"},
    };
    for (const Case& c : cases) {
        IndexedCollation collation(c.locale);
        SCOPED_TRACE(std::string(c.locale) + ": " + c.name);
        EXPECT_EQ(collation.sectionTitleForString(c.name), c.title);
        // The index is a position in the list of titles, so it must lead to the title given for
        // the same name.
        EXPECT_EQ(collation.sectionIndexTitles()[collation.sectionForString(c.name)], c.title);
        EXPECT_EQ(collation.sectionIndexTitles().back(), "#");
    }
}

TEST(IndexedCollationTest, BadTextNeitherCrashesNorBreaksTheOrder) {
    IndexedCollation collation("en");
    // The length is passed because a literal alone would end at its zero byte and give just "a".
    std::vector<std::string> texts = {"b", "\xff\xfe", "a", std::string("a\0b", 3), "\xc3"};
    collation.sortStrings(texts);
    // Where undecodable texts end up is left open; what matters is that none is lost.
    EXPECT_EQ(texts.size(), 5u);
    EXPECT_LT(collation.compare("a", "b"), 0);
    EXPECT_FALSE(collation.sortKey("\xff").empty());
}

}  // namespace

// The sections are made on first use: threads asking at once, after a sort
// or before one, all get what a collation asked for sections alone gives.
TEST(IndexedCollationTest, SectionsMadeOnFirstUseAnswerTheSameFromEveryThread) {
    const std::vector<std::string> names = {"Åsa", "Zed", "émile", "Öberg", "42", "", "Иван", "bob"};
    IndexedCollation reference("sv-SE");
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(reference.sectionTitleForString(name));
    ASSERT_EQ(reference.sectionIndexTitles().back(), "#");

    IndexedCollation shared("sv-SE");
    // Here the sort comes before any question about sections, while the reference was asked for
    // its sections first. Both orders of use must give the same answers.
    EXPECT_EQ(shared.sortedOrder(names), reference.sortedOrder(names));
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        // Each thread writes to its own element, bound when the lambda is made, so t is not
        // captured and no lock is needed. The outer vector has its full size by now and does not
        // move its elements.
        threads.emplace_back([&shared, &names, &out = seen[t]] {
            for (const std::string& name : names) out.push_back(shared.sectionTitleForString(name));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& out : seen) EXPECT_EQ(out, expected);
    EXPECT_EQ(shared.sectionIndexTitles(), reference.sectionIndexTitles());
}
