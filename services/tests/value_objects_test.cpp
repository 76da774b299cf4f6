/*
 * Checks the value types that carry labels, labelled contact values, birthdays, skeleton sources
 * and errors. The tests build an object from plain values or wrap a shared record, then read the
 * result back through the accessors, so they pin both the derived text and who owns the data.
 * Expected label keys come from the platform's constants, and the message tests compare whole
 * English strings. One test points the process-wide string table at a French folder and has to put
 * it back, since the others expect English.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/LocalizedStrings.h"
#include "services/model/QXBirthday.h"
#include "services/model/QXError.h"
#include "services/model/QXLabel.h"
#include "services/model/QXLabeledDay.h"
#include "services/model/QXLabeledIMAddress.h"
#include "services/model/QXLabeledPostalAddress.h"
#include "services/model/QXLabeledSocialProfile.h"
#include "services/model/QXLabeledString.h"
#include "services/model/QXSkeletonSource.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

// The expected label is the text between the opening and closing marks, with whatever stands
// outside them dropped: "x_$!<Home>!$_y" gives "Home". A key with two marked parts is ambiguous
// and comes back whole; a key without marks only loses its surrounding white space.
TEST(QXLabel, Key2LabelCases) {
    struct Case {
        std::string key;
        std::string label;
    } cases[] = {
        {"_$!<Home>!$_", "Home"},
        {"  Home \n", "Home"},
        {"x_$!<Home>!$_y", "Home"},
        {"_$!<Home>!$__$!<Home>!$_", "_$!<Home>!$__$!<Home>!$_"},
        {"", ""},
        {"_$!<Mobile>!$_", "Mobile"},
        {"_$!<Work", "Work"},  // no closing mark: the rest of the key
    };
    for (const Case& c : cases) {
        QXLabel label = QXLabel::initWithTypeCnLabel(QXLabelTypePhone, c.key);
        EXPECT_EQ(label.label(), c.label) << c.key;
        // The key has to stay exactly as given, even where the label was trimmed or cut out of it.
        EXPECT_EQ(label.key(), c.key);
        EXPECT_EQ(label.type(), QXLabelTypePhone);
    }
}

// The lookup ignores case and surrounding white space, so "Work", " work " and "WORK" share one
// key. A label that matches nothing becomes its own key, trimmed: "  My Label\t" gives "My Label".
TEST(QXLabel, Label2KeyCases) {
    struct Case {
        std::string label;
        std::string key;
    } cases[] = {
        {"iPhone", kDevLabelPhoneNumberiPhone},
        {" skype ", kDevInstantMessageServiceSkype},
        {"Work", kDevLabelWork},
        {" work ", kDevLabelWork},
        {"WORK", kDevLabelWork},
        {"Home Fax", "Home Fax"},
        {"  My Label\t", "My Label"},
        {"", ""},
        {"facebook", kDevSocialProfileServiceFacebook},
    };
    for (const Case& c : cases) {
        // Each case uses the email type, yet phone, messaging and social keys are expected, so the
        // lookup must not be narrowed by type.
        QXLabel label = QXLabel::initWithTypeLabel(QXLabelTypeEmail, c.label);
        EXPECT_EQ(label.key(), c.key) << c.label;
        EXPECT_EQ(label.label(), c.label) << "the label text is not changed";
    }
    // Pins the size of the table: adding or removing a known label means changing this number too.
    EXPECT_EQ(kLabelKeyTable().size(), 43u);
}

// Wrapping a record whose key is empty derives the key from the label and writes it into the
// shared record itself. A key already present wins, even when the label "home" has a known key of
// its own.
TEST(QXLabel, SharingConstructorKeysOnlyAnEmptyKey) {
    auto record = std::make_shared<QXCLabel>(QXLabelTypePhone, "", "home");
    QXLabel keyed(record);
    EXPECT_EQ(record->key, kDevLabelHome);

    auto withKey = std::make_shared<QXCLabel>(QXLabelTypePhone, "custom", "home");
    QXLabel kept(withKey);
    EXPECT_EQ(kept.key(), "custom");
    EXPECT_EQ(kept.label(), "home");

    // Sharing: a change through the object is seen in the record and by a copy.
    QXLabel copy = kept;
    copy.setLabel("Changed");
    EXPECT_EQ(withKey->label, "Changed");
    EXPECT_EQ(kept.label(), "Changed");
    EXPECT_EQ(kept.key(), "custom") << "setting the label leaves the key";
}

TEST(QXLabel, LocalizedLabel) {
    EXPECT_EQ(QXLabel::initWithTypeCnLabel(0, kDevLabelPhoneNumberMobile).localizedLabel(),
              "mobile");
    EXPECT_EQ(QXLabel::initWithTypeCnLabel(0, kDevLabelPhoneNumberHomeFax).localizedLabel(),
              "home fax");
    EXPECT_EQ(QXLabel::initWithTypeLabel(0, "Pool house").localizedLabel(), "Pool house");
    // Key and label are both empty here, so the constructor has nothing to derive a key from.
    // Setting the label afterwards leaves the key empty, which is the only way this test reaches
    // the fallback to the stored label.
    QXLabel keyless(std::make_shared<QXCLabel>(0, "", ""));
    keyless.setLabel("shown");
    EXPECT_EQ(keyless.localizedLabel(), "shown") << "no key: the stored label";
}

TEST(QXLabeledValues, LabelAndDateAreCopies) {
    QXLabel work = QXLabel::initWithTypeLabel(QXLabelTypePhone, "work");
    QXLabeledString phone(work, "555 1234");
    // Unlike a plain copy of a QXLabel, which shares its record, the label handed out here has a
    // record of its own.
    QXLabel handedOut = phone.label();
    handedOut.setLabel("Changed");
    EXPECT_EQ(phone.label().label(), "work") << "unchanged until setLabel";
    phone.setLabel(handedOut);
    EXPECT_EQ(phone.label().label(), "Changed");
    work.setLabel("other");
    EXPECT_EQ(phone.label().label(), "Changed") << "setLabel copied, it does not share";

    QXLabeledDay day(QXLabel::initWithTypeLabel(QXLabelTypeDate, "anniversary"),
                     QXBirthday(2001, 2, 3));
    QXBirthday date = day.date();
    date.setYear(1999);
    EXPECT_EQ(day.date().year(), 2001);
    day.setDate(date);
    EXPECT_EQ(day.date().year(), 1999);
    EXPECT_EQ(day.label().key(), kDevLabelDateAnniversary);
}

TEST(QXLabeledValues, SharingConstructorsShareTheRecord) {
    auto record = std::make_shared<QXCLabeledIMAddress>();
    QXLabeledIMAddress a(record);
    QXLabeledIMAddress b(record);
    a.setUsername("joe");
    EXPECT_EQ(b.username(), "joe");
    EXPECT_EQ(record->username, "joe");
}

TEST(QXLabeledValues, SocialProfileAndAddressDefaults) {
    QXLabeledSocialProfile profile(QXLabel::initWithTypeLabel(5, "twitter"), "joe", "twitter");
    EXPECT_EQ(profile.urlString(), "");
    EXPECT_EQ(profile.userIdentifier(), "");
    EXPECT_EQ(profile.username(), "joe");

    QXLabeledPostalAddress address(QXLabel::initWithTypeLabel(2, "home"), "1 Main St",
                                   "Springfield", "IL", "62701");
    EXPECT_EQ(address.country(), "");
    // City, state and postal code share one line, and an empty country adds neither a line nor a
    // trailing line break.
    EXPECT_EQ(address.localizedAddress(), "1 Main St\nSpringfield IL 62701");
    address.setCountry("USA");
    EXPECT_EQ(address.localizedAddress(), "1 Main St\nSpringfield IL 62701\nUSA");
}

TEST(QXBirthday, EmptyDay) {
    QXBirthday empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.getDate().has_value());
    EXPECT_FALSE(empty.getDateComponents().has_value());
    EXPECT_EQ(empty.localizedDate(), "00-00");
}

TEST(QXBirthday, DayWithoutYear) {
    QXBirthday day(-1, 5, 17);
    EXPECT_TRUE(day.yearIgnored());
    EXPECT_EQ(day.localizedDate(), "05-17");
    auto parts = day.getDateComponents();
    ASSERT_TRUE(parts.has_value());
    EXPECT_FALSE(parts->year.has_value());
    EXPECT_EQ(parts->month, 5);
    EXPECT_EQ(parts->day, 17);
    // A day built without a year stores 0, while the day above was given -1; both stand for no
    // year.
    EXPECT_EQ(QXBirthday::initWithMonth(12, 1).year(), 0);
}

TEST(QXBirthday, FullDayIsLocalMidnight) {
    QXBirthday day(1990, 7, 5);
    EXPECT_EQ(day.localizedDate(), "1990-07-05");
    auto seconds = day.getDate();
    ASSERT_TRUE(seconds.has_value());
    std::time_t t = static_cast<std::time_t>(*seconds);
    std::tm local{};
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    // Reading the seconds back through localtime_r keeps the test independent of the machine's
    // time zone. tm_year counts from 1900 and tm_mon from 0, so 90 and 6 mean July 1990.
    EXPECT_EQ(local.tm_year, 90);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 5);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);
    auto parts = day.getDateComponents();
    ASSERT_TRUE(parts && parts->year);
    EXPECT_EQ(*parts->year, 1990);
}

// C's mktime would quietly turn 29 February 2023 into 1 March; here such a day must give no date
// at all. The list covers a wrong leap day, months 13 and 0, a 31st in a 30-day month and a year
// too large.
TEST(QXBirthday, DaysThatAreNoCalendarDayGiveNoDate) {
    for (QXBirthday day :
         {QXBirthday(2023, 2, 29), QXBirthday(2023, 13, 1), QXBirthday(2023, 4, 31),
          QXBirthday(2023, 0, 10), QXBirthday(99999, 1, 1)}) {
        EXPECT_FALSE(day.getDate().has_value()) << day.localizedDate();
        EXPECT_FALSE(day.getDateComponents().has_value());
    }
    EXPECT_TRUE(QXBirthday(2024, 2, 29).getDate().has_value());
    EXPECT_TRUE(QXBirthday(0, 2, 29).getDate().has_value()) << "a day without a year may be Feb 29";
}

TEST(QXSkeletonSource, OutOfRangePositionsGiveEmptyText) {
    auto record = std::make_shared<QXCSkeletonSource>();
    record->identifier = "7";
    record->title = "Friends";
    record->contactIds = {"1", "2"};
    QXSkeletonSource source(record);
    EXPECT_EQ(source.identifier(), "7");
    EXPECT_EQ(source.title(), "Friends");
    EXPECT_EQ(source.getContactsCount(), 2);
    EXPECT_EQ(source.getContactId(1), "2");
    // Positions count from 0, so with two contacts 2 is the first one past the end. The negative
    // positions need a check of their own, as a test against the count alone would let them
    // through.
    EXPECT_EQ(source.getContactId(-1), "");
    EXPECT_EQ(source.getContactId(2), "");
    EXPECT_EQ(source.getContactId(INT32_MIN), "");
}

// The message is put together in a fixed order: the base text for the return code, the code when
// it is not 0, the extra number in brackets when it is not 0, then the detail on a new line when
// there is one. So -105 with site -390 and extra 3 ends in "(code: 390) [3]".
TEST(QXError, MessagesInEnglish) {
    struct Case {
        int32_t retCode;
        int32_t site;
        int32_t extra;
        std::string detail;
        std::string expected;
    } cases[] = {
        {-101, 0, 0, "", "The app failed with an internal error."},
        {-101, 268, 0, "disk I/O error",
         "The app failed with an internal error. (code: 268)\ndisk I/O error"},
        {-107, 438, 0, "", "Too many custom labels to display in the column headers. (code: 438)"},
        {-105, -390, 3, "", "The app failed with a generic error. (code: 390) [3]"},
        {-1, 0, 0, "", "The app failed with a generic error."},
    };
    for (const Case& c : cases) {
        auto record = std::make_shared<QXCError>(c.retCode, c.site);
        record->extra = c.extra;
        record->detail = c.detail;
        QXError error(record);
        EXPECT_EQ(error.localizedMessage(), c.expected);
        EXPECT_EQ(error.retCode(), c.retCode);
        // Only the message drops the sign; the accessor still returns -390.
        EXPECT_EQ(error.errorCode(), c.site);
    }
}

TEST(QXError, AFileTooLargeNamesTheLimitItPassed) {
    auto record = std::make_shared<QXCError>(QXC_ERR_TOO_LARGE, 352);
    // The argument fills a place in the base text itself, not in the detail.
    record->args = {"1024"};
    EXPECT_EQ(QXError(record).localizedMessage(),
              "The file is too large to import: unpacked, it would pass the limit of 1024 MB for "
              "a file of its size. (code: 352)");
}

TEST(QXError, ArgumentsAreReplacedAsPlainText) {
    auto record = std::make_shared<QXCError>(-101, 0);
    record->detail = "table %1$s, row %2$s";
    // The second argument looks like a format itself. It must appear unchanged, so inserted text
    // may not be scanned again or handed to a printf-style function.
    record->args = {"qx_contacts", "%s%n"};
    EXPECT_EQ(QXError(record).localizedMessage(),
              "The app failed with an internal error.\ntable qx_contacts, row %s%n");
}

TEST(QXError, BaseTextComesFromTheStringTable) {
    ScopedTempDir resources;
    std::filesystem::create_directories(resources / "strings/fr");
    writeBytes(resources / "strings/fr/Localizable.json",
               R"json({"The app failed with an internal error.": "L'application a échoué (%1$s).",
                       "Local": "Local (fr)"})json");
    LocalizedStrings& strings = LocalizedStrings::main();
    // Taken as a copy before the reset below replaces the path.
    std::string savedPath = strings.resourcesPath();
    strings.reset(resources.path(), {"fr"});

    auto record = std::make_shared<QXCError>(-101, 12);
    record->args = {"x"};
    // The English text is the lookup key, and arguments are filled in after translation, so a
    // translation may contain a placeholder that the English text lacks.
    EXPECT_EQ(QXError(record).localizedMessage(), "L'application a échoué (x). (code: 12)");
    auto generic = std::make_shared<QXCError>(-106, 0);
    EXPECT_EQ(QXError(generic).localizedMessage(), "The app failed with a generic error.")
        << "a text without translation stands for itself";

    // The table outlives this test, so it must be restored here. EXPECT checks do not leave the
    // test when they fail, so this line is still reached.
    strings.reset(savedPath, {"en"});
}

TEST(QXError, NullRecordAndInvalidUtf8) {
    QXError none(nullptr);
    EXPECT_EQ(none.retCode(), -1);
    EXPECT_FALSE(none.localizedMessage().empty());

    auto record = std::make_shared<QXCError>(-101, 0);
    record->detail = std::string("bad \xff\xfe bytes");
    std::string message = QXError(record).localizedMessage();
    // Each invalid byte becomes one replacement character, U+FFFD, written EF BF BD in UTF-8: two
    // bad bytes give two of them, and the text around them stays. The search is for a part because
    // the base text comes first.
    EXPECT_NE(message.find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), std::string::npos);
}

}  // namespace
