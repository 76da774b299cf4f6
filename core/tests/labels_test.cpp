/*
 * Checks labels and the labelled records built on them, mainly through isEmpty, isEqual and
 * isSameValue. Two rules recur: records with empty values are equal whatever their labels, and
 * isEqual looks at value and label while isSameValue leaves the label out. Phone strings drop
 * their separators before they are compared. The last two tests turn to QXCLabelText, which keeps
 * a short text as one shared copy, and a long one, or a new one once the table is full, in the
 * label itself; they compare addresses as well as contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/QXCBirthday.h"
#include "core/QXCLabel.h"
#include "core/QXCLabeledDay.h"
#include "core/QXCLabeledIMAddress.h"
#include "core/QXCLabeledPostalAddress.h"
#include "core/QXCLabeledSocialProfile.h"
#include "core/QXCLabeledString.h"
#include "core/QXCLabelText.h"

namespace {

// Key and label text come from the same word, home giving _$!<home>!$_, so two records built here
// differ in both or in neither.
QXCLabeledString ls(int32_t type, const std::string& label, const std::string& value) {
    return QXCLabeledString(QXCLabel(type, "_$!<" + label + ">!$_", label), value);
}

TEST(Labels, DefaultsAndCopies) {
    QXCLabeledPostalAddress a;
    EXPECT_TRUE(a.label.key.empty());
    EXPECT_TRUE(a.label.label.empty());
    EXPECT_FALSE(a.label.reserved);
    EXPECT_TRUE(a.isEmpty());
    QXCLabeledDay d;
    // The parts are plain integers, with no defined value unless the type sets them; later tests
    // rely on a default date being 0/0/0.
    EXPECT_EQ(d.date.year, 0);
    EXPECT_EQ(d.date.month, 0);
    EXPECT_EQ(d.date.day, 0);

    QXCLabeledString s = ls(QXLabelTypeEmail, "work", "a@b.c");
    s.label.reserved = true;
    QXCLabeledString copy(s);
    // Changes the source after copying, so the checks below fail if the two share a value.
    s.value = "changed";
    s.label.label = "home";
    EXPECT_EQ(copy.label.type, QXLabelTypeEmail);
    EXPECT_EQ(copy.label.key, "_$!<work>!$_");
    EXPECT_EQ(copy.label.label, "work");
    EXPECT_TRUE(copy.label.reserved);
    EXPECT_EQ(copy.value, "a@b.c");
}

TEST(Labels, LabelIsEmptyLooksAtTextOnly) {
    EXPECT_TRUE(QXCLabel(QXLabelTypePhone, "_$!<Home>!$_", "").isEmpty());
    EXPECT_FALSE(QXCLabel(QXLabelTypePhone, "", "home").isEmpty());
}

TEST(Labels, LabeledStringEquality) {
    // Phone values lose blanks, parentheses and hyphens first: "(555) 010-01 00" becomes
    // 5550100100. The rule that empty values are equal under any label looks at the raw text, so
    // "( )" and "" do not fall under it: stripped, they are equal under the same label but differ
    // under home and work.
    struct Case {
        QXCLabeledString a, b;
        bool equal;
        const char* why;
    } cases[] = {
        {ls(0, "home", "(555) 010-01 00"), ls(0, "home", "5550100100"), true, "phone separators"},
        {ls(0, "mobile", "555"), ls(0, "Mobile", "555"), false, "label case counts"},
        {ls(0, "home", "+555"), ls(0, "home", "555"), false, "plus stays"},
        {ls(0, "home", "555.1"), ls(0, "home", "5551"), false, "dot stays"},
        {ls(0, "home", "555/1"), ls(0, "home", "5551"), false, "slash stays"},
        {ls(1, "home", "A@b.c"), ls(1, "home", "a@b.c"), false, "e-mail case counts"},
        {ls(1, "home", "a-b@c"), ls(1, "home", "ab@c"), false, "no phone rule for e-mail"},
        {ls(4, "home", "Ann"), ls(4, "home", "ann"), false, "related name case counts"},
        {ls(0, "home", ""), ls(0, "work", ""), true, "both empty, labels differ"},
        {ls(1, "home", ""), ls(1, "home", "x"), false, "empty vs non-empty"},
        {ls(0, "home", "( )"), ls(0, "home", ""), true, "separators only equal empty"},
        {ls(0, "home", "( )"), ls(0, "home", "--"), true, "separators only"},
        {ls(0, "home", "( )"), ls(0, "work", ""), false, "separators only, other label"},
        {ls(0, " home", "1"), ls(0, "home", "1"), false, "blank in label counts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.isEqual(c.b), c.equal) << c.why;
    }
    // The kind of the record called decides the phone rule.
    EXPECT_TRUE(ls(0, "x", "1-2").isEqual(ls(1, "x", "12")));
    // Called on the e-mail record, so 1-2 and 12 are compared as they stand. Between records of
    // different kinds, the side isEqual is called on matters.
    EXPECT_FALSE(ls(1, "x", "1-2").isEqual(ls(0, "x", "12")));
    // Separators only is not empty.
    EXPECT_FALSE(ls(0, "home", "( )").isEmpty());
}

TEST(Labels, PostalAddress) {
    QXCLabeledPostalAddress a;
    a.label = QXCLabel(QXLabelTypePostalAddress, "", "home");
    // The country code alone leaves the address empty, and the loop below shows that it plays no
    // part in either comparison.
    a.ISOCountryCode = "de";
    EXPECT_TRUE(a.isEmpty());
    using Part = void (*)(QXCLabeledPostalAddress&, const char*);
    // Lambdas without captures convert to plain function pointers, so one loop can fill the seven
    // parts in turn, each alone enough to make the address non-empty.
    const Part parts[] = {
        [](QXCLabeledPostalAddress& b, const char* t) { b.street = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.subLocality = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.city = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.subAdministrativeArea = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.state = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.postalCode = t; },
        [](QXCLabeledPostalAddress& b, const char* t) { b.country = t; }};
    for (Part part : parts) {
        QXCLabeledPostalAddress b = a;
        part(b, "x");
        EXPECT_FALSE(b.isEmpty());
        QXCLabeledPostalAddress c = b;
        EXPECT_TRUE(b.isEqual(c));
        // Changes pile up on c: first the country code, which neither comparison notices, then the
        // label, which only isEqual notices, and last the part itself, where x against X shows
        // that case counts.
        c.ISOCountryCode = "fr";
        EXPECT_TRUE(b.isEqual(c));
        EXPECT_TRUE(b.isSameValue(c));
        c.label.label = "work";
        EXPECT_FALSE(b.isEqual(c));
        EXPECT_TRUE(b.isSameValue(c));
        part(c, "X");
        EXPECT_FALSE(b.isSameValue(c));
    }
    QXCLabeledPostalAddress e1, e2;
    e2.label.label = "other";
    EXPECT_TRUE(e1.isEqual(e2));
}

TEST(Labels, SocialProfileAndIM) {
    QXCLabeledSocialProfile p;
    p.urlString = "http://x";
    EXPECT_FALSE(p.isEmpty());
    QXCLabeledSocialProfile q = p;
    q.username = "ann";
    p.username = "ann";
    p.service = "Twitter";
    // URL and user name agree at this point, so the service alone decides; further down only the
    // label differs.
    q.service = "Facebook";
    EXPECT_FALSE(p.isEqual(q));
    EXPECT_FALSE(p.isSameValue(q));
    q.service = "Twitter";
    q.label.label = "other";
    EXPECT_FALSE(p.isEqual(q));
    EXPECT_TRUE(p.isSameValue(q));

    QXCLabeledIMAddress m, n;
    EXPECT_TRUE(m.isEmpty());
    m.service = "Skype";
    EXPECT_FALSE(m.isEmpty());
    n.service = "Skype";
    EXPECT_TRUE(m.isEqual(n));
    n.username = "a";
    EXPECT_FALSE(m.isEqual(n));
    EXPECT_FALSE(m.isSameValue(n));
}

TEST(Labels, BirthdayAndDates) {
    // A date is empty when no part is above 0, and its year is ignored when it is 0 or less: 0/5/7
    // is a date without a year, 1/0/0 a year without month or day. Nothing is checked against the
    // calendar, as 99/99 shows.
    struct Case {
        int32_t y, m, d;
        bool empty, yearIgnored;
    } cases[] = {
        {0, 0, 0, true, true},         {0, 5, 7, false, true},
        {1, 0, 0, false, false},       {-1, 0, 0, true, true},
        {-5, -1, -2, true, true},      {1990, 3, 15, false, false},
        {INT32_MIN, 0, 0, true, true}, {INT32_MAX, 99, 99, false, false},
    };
    for (const Case& c : cases) {
        QXCBirthday b(c.y, c.m, c.d);
        EXPECT_EQ(b.isEmpty(), c.empty) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(b.yearIgnored(), c.yearIgnored) << c.y;
    }
    EXPECT_TRUE(QXCBirthday(0, 0, 0).isEqual(QXCBirthday()));
    EXPECT_FALSE(QXCBirthday(-1, 0, 0).isEqual(QXCBirthday()));  // no rule for empty dates

    // The dates differ in their numbers, 0 and -1 in the year, but both are empty, and that makes
    // the records equal in spite of their labels.
    QXCLabeledDay a(QXCLabel(QXLabelTypeDate, "", "anniversary"), QXCBirthday());
    QXCLabeledDay b(QXCLabel(QXLabelTypeDate, "", "other"), QXCBirthday(-1, 0, 0));
    EXPECT_TRUE(a.isEqual(b));
    a.date = QXCBirthday(2000, 1, 2);
    b.date = QXCBirthday(2000, 1, 2);
    EXPECT_FALSE(a.isEqual(b));
    b.label.label = "anniversary";
    EXPECT_TRUE(a.isEqual(b));
}

// Label texts are shared between labels: whatever the text (empty, repeated,
// long, with bytes that differ only in case or after a NUL), a label reads
// back exactly what it was given, copies and moves keep it, and equality
// follows the bytes.
TEST(Labels, LabelTextsKeepEveryValue) {
    const std::string longText(200, 'x');
    const std::string texts[] = {"",        "_$!<Mobile>!$_", "Mobile", "mobile",
                                 "Home\n",  std::string("a\0b", 3), std::string("a\0c", 3),
                                 "Ärzte",   longText,         longText + "y"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        QXCLabelText t(text);
        EXPECT_EQ(t.str(), text);
        EXPECT_EQ(t.empty(), text.empty());
        QXCLabelText copy(t);
        QXCLabelText assigned;
        assigned = t;
        EXPECT_EQ(copy, t);
        EXPECT_EQ(assigned.str(), text);
        QXCLabelText moved(std::move(copy));
        EXPECT_EQ(moved.str(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a move leaves it empty
        for (const std::string& other : texts) EXPECT_EQ(QXCLabelText(other) == t, other == text) << other;
        t.clear();
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(assigned.str(), text);  // the copy does not follow
    }
    // A short text is one shared copy, a long one is held by each label.
    EXPECT_EQ(&QXCLabelText("Mobile").str(), &QXCLabelText(std::string("Mobile")).str());
    // Both labels live until the end of the statement, so the two addresses cannot coincide
    // through reused memory.
    EXPECT_NE(&QXCLabelText(longText).str(), &QXCLabelText(longText).str());
}

// Threads reading labels at the same time find one shared copy of each text;
// once the table is full, new texts are held by their labels and still read
// back right, and texts shared before stay shared.
TEST(Labels, SharedLabelTextsAcrossThreadsAndBeyondTheTable) {
    // One list per thread, sized before the threads start: a thread writes only to its own, so no
    // lock is needed here.
    std::vector<std::vector<const std::string*>> found(4);
    std::vector<std::thread> threads;
    for (auto& out : found)
        threads.emplace_back([&out] {
            // The label is gone after this statement; its address is kept only to be compared, not
            // read through.
            for (int i = 0; i < 200; ++i) out.push_back(&QXCLabelText("thread label " + std::to_string(i)).str());
        });
    for (std::thread& t : threads) t.join();
    for (const auto& out : found) EXPECT_EQ(out, found[0]);
    EXPECT_TRUE(QXCLabelText("thread label 7").isShared());

    // About 40 bytes a text: 60,000 new texts are more than the table takes.
    std::vector<QXCLabelText> many;
    for (int i = 0; i < 60000; ++i) many.emplace_back("custom label " + std::to_string(i));
    for (int i = 0; i < 60000; i += 997) EXPECT_EQ(many[i].str(), "custom label " + std::to_string(i));
    EXPECT_FALSE(many.back().isShared());
    // Both sides hold their own copy, so equality must come from the bytes and not from a common
    // address.
    EXPECT_EQ(many.back(), QXCLabelText("custom label 59999"));
    EXPECT_TRUE(QXCLabelText("thread label 7").isShared());
}

}  // namespace
