// The field map between contact objects and device contacts, both ways, and
// the photo file of a device contact.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/contacts/DevContactLabels.h"
#include "services/device/QXDevContactMap.h"
#include "services/tests/dev_test_support.h"

namespace fs = std::filesystem;

namespace {

// Converts device contacts into contact objects and back, and checks which fields survive each
// direction. Reading copies the fields and puts the photo bytes into a file named after the
// contact's identifier; the object keeps only the path. Writing fills a device contact given by
// the caller, reading the photo back from that file, so the file must still exist by then. Fields
// that the map reads but does not write keep whatever the target already held. The tests cover a
// full round trip, writing over a filled contact, the special cases of birthdays, contact kinds
// and duplicate entries, and the naming of photo files.
constexpr char kPhotoBytes[] = "\x89PNG\r\n\x1a\n photo bytes \0 with a zero";
// The length is passed explicitly because a string built from the pointer alone would end at the
// zero byte in the middle. The 1 taken off is the literal's own terminator.
const std::string kPhoto(kPhotoBytes, sizeof kPhotoBytes - 1);

// A device contact with every property the map reads.
DevContact everyProperty() {
    DevContact d;
    // Holds only characters that need no escaping, so the photo's file name equals the identifier.
    d.identifier = "4F1D2C3B-0000-4000-8000-00000000ABCD";
    d.contactType = DevContactType::Person;
    d.namePrefix = "Dr.";
    d.givenName = "Anna";
    d.middleName = "Maria";
    d.familyName = "Schmidt";
    d.previousFamilyName = "Meyer";
    d.nameSuffix = "Jr.";
    d.nickname = "Anni";
    d.organizationName = "Acme";
    d.departmentName = "R&D";
    d.jobTitle = "Engineer";
    d.phoneticGivenName = "A-na";
    d.phoneticMiddleName = "Ma-ri-a";
    d.phoneticFamilyName = "Schmit";
    d.phoneticOrganizationName = "Ak-me";
    d.note = "first line\nsecond line";
    d.birthday = DevDateComponents(1980, 5, 17);
    d.nonGregorianBirthday = DevDateComponents(4677, 4, 2, "chinese");
    d.imageData = kPhoto;
    // One predefined label, one empty label and one custom label with spaces around it, to show
    // how each is turned into a key and a display text.
    d.phoneNumbers = {
        {kDevLabelPhoneNumberMobile, "+49 170 1234567"}, {"", "030 123"}, {"  Boat  ", "555"}};
    d.emailAddresses = {{kDevLabelWork, "anna@acme.example"}};
    // The parts in order: street, sub-locality, city, sub-administrative area, state, postal code,
    // country, ISO country code.
    d.postalAddresses = {
        {kDevLabelHome,
         {"Hauptstr. 1", "Mitte", "Berlin", "Bezirk", "BE", "10115", "Germany", "de"}}};
    d.urlAddresses = {{kDevLabelURLAddressHomePage, "https://acme.example"}};
    d.contactRelations = {{kDevLabelContactRelationSpouse, "Bernd"}};
    // The parts in order: URL, user name, user identifier, service.
    d.socialProfiles = {
        {kDevLabelOther,
         {"https://twitter.example/anna", "anna", "12345", kDevSocialProfileServiceTwitter}}};
    d.instantMessageAddresses = {{kDevLabelHome, {"anna.s", kDevInstantMessageServiceSkype}}};
    d.dates = {{kDevLabelDateAnniversary, DevDateComponents(2005, 6, 1)},
               {"Name day", DevDateComponents(kDevDateComponentUndefined, 12, 24)}};
    return d;
}

class DevContactMap : public DevBridgeTest {};

TEST_F(DevContactMap, ReadsEveryPropertyAndWritesBackTheWrittenOnes) {
    // The folder is created first because the map does not create it: with a missing folder the
    // contact would simply have no photo.
    std::string folder = dir.path() + "/photos/";
    fs::create_directories(folder);
    DevContact dev = everyProperty();
    auto c = QXDevContactMap::initWithCNContact(dev, folder);
    ASSERT_TRUE(c);
    // Converting a contact does not attach the device object. Its identifier is kept as the device
    // contact id, and the object's own identifier stays empty.
    EXPECT_EQ(c->devContact(), nullptr);
    EXPECT_EQ(c->devContactId(), dev.identifier);
    EXPECT_EQ(c->identifier(), "");
    EXPECT_EQ(c->contactType(), 0);
    EXPECT_EQ(c->nameOrder(), 1);
    EXPECT_EQ(c->namePrefix(), "Dr.");
    EXPECT_EQ(c->firstName(), "Anna");
    EXPECT_EQ(c->middleName(), "Maria");
    EXPECT_EQ(c->lastName(), "Schmidt");
    EXPECT_EQ(c->previousFamilyName(), "Meyer");
    EXPECT_EQ(c->nameSuffix(), "Jr.");
    EXPECT_EQ(c->nickName(), "Anni");
    EXPECT_EQ(c->organizationName(), "Acme");
    EXPECT_EQ(c->departmentName(), "R&D");
    EXPECT_EQ(c->jobTitle(), "Engineer");
    EXPECT_EQ(c->phoneticFirstName(), "A-na");
    EXPECT_EQ(c->phoneticMiddleName(), "Ma-ri-a");
    EXPECT_EQ(c->phoneticLastName(), "Schmit");
    EXPECT_EQ(c->phoneticOrganizationName(), "Ak-me");
    EXPECT_EQ(c->note(), "first line\nsecond line");
    EXPECT_EQ(c->birthday().year(), 1980);
    EXPECT_EQ(c->birthday().month(), 5);
    EXPECT_EQ(c->birthday().day(), 17);
    EXPECT_EQ(c->nonGregorianBirthday().year(), 4677);
    EXPECT_EQ(c->nonGregorianBirthday().month(), 4);
    EXPECT_EQ(c->nonGregorianBirthday().day(), 2);
    ASSERT_TRUE(c->hasImage());
    EXPECT_EQ(c->imageFilePath(), folder + dev.identifier);
    EXPECT_EQ(readBytes(c->imageFilePath()), kPhoto);

    auto phones = c->phoneNumbers();
    ASSERT_EQ(phones.size(), 3u);
    // The label type tells which kind of field the label belongs to, not what it says: 0 for
    // phones, 1 for emails, 2 for postal addresses, 3 for URLs, 4 for relations, 5 for social
    // profiles, 6 for message addresses, 7 for dates.
    EXPECT_EQ(phones[0].label().type(), 0);
    EXPECT_EQ(phones[0].label().key(), kDevLabelPhoneNumberMobile);
    EXPECT_EQ(phones[0].label().label(), "Mobile");
    EXPECT_EQ(phones[0].value(), "+49 170 1234567");
    EXPECT_EQ(phones[1].label().key(), "");
    EXPECT_EQ(phones[1].label().label(), "");
    // The key keeps the spaces so that the label can be written back unchanged; only the display
    // text is trimmed.
    EXPECT_EQ(phones[2].label().key(), "  Boat  ");
    EXPECT_EQ(phones[2].label().label(), "Boat");
    auto emails = c->emailAddresses();
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].label().type(), 1);
    EXPECT_EQ(emails[0].value(), "anna@acme.example");
    auto addresses = c->postalAddresses();
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].label().type(), 2);
    EXPECT_EQ(addresses[0].street(), "Hauptstr. 1");
    EXPECT_EQ(addresses[0].subLocality(), "Mitte");
    EXPECT_EQ(addresses[0].city(), "Berlin");
    EXPECT_EQ(addresses[0].subAdministrativeArea(), "Bezirk");
    EXPECT_EQ(addresses[0].state(), "BE");
    EXPECT_EQ(addresses[0].postalCode(), "10115");
    EXPECT_EQ(addresses[0].country(), "Germany");
    EXPECT_EQ(addresses[0].ISOCountryCode(), "de");
    auto urls = c->urlAddresses();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].label().type(), 3);
    EXPECT_EQ(urls[0].value(), "https://acme.example");
    auto relations = c->contactRelations();
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_EQ(relations[0].label().type(), 4);
    EXPECT_EQ(relations[0].label().key(), kDevLabelContactRelationSpouse);
    EXPECT_EQ(relations[0].value(), "Bernd");
    auto profiles = c->socialProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].label().type(), 5);
    EXPECT_EQ(profiles[0].username(), "anna");
    EXPECT_EQ(profiles[0].service(), kDevSocialProfileServiceTwitter);
    // Reading takes only the user name and the service of a social profile. The URL and user
    // identifier that the device contact had are left out, so writing back cannot restore them.
    EXPECT_EQ(profiles[0].urlString(), "");
    EXPECT_EQ(profiles[0].userIdentifier(), "");
    auto ims = c->imAddresses();
    ASSERT_EQ(ims.size(), 1u);
    EXPECT_EQ(ims[0].label().type(), 6);
    EXPECT_EQ(ims[0].username(), "anna.s");
    EXPECT_EQ(ims[0].service(), kDevInstantMessageServiceSkype);
    auto dates = c->associatedDates();
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0].label().type(), 7);
    EXPECT_EQ(dates[0].date().year(), 2005);
    EXPECT_EQ(dates[1].label().key(), "Name day");
    // A year that the device leaves undefined is held as -1 in the object.
    EXPECT_EQ(dates[1].date().year(), -1);
    EXPECT_EQ(dates[1].date().month(), 12);
    EXPECT_EQ(dates[1].date().day(), 24);

    // Written into a new device contact: the written fields carry over, the
    // read-only ones stay empty.
    DevContact back;
    QXDevContactMap::convert2CNContact(*c, back);
    // The identifier is not written, so filling a device contact does not change which record it
    // stands for.
    EXPECT_EQ(back.identifier, "");
    EXPECT_EQ(back.namePrefix, "Dr.");
    EXPECT_EQ(back.givenName, "Anna");
    EXPECT_EQ(back.middleName, "Maria");
    EXPECT_EQ(back.familyName, "Schmidt");
    EXPECT_EQ(back.nameSuffix, "Jr.");
    EXPECT_EQ(back.nickname, "Anni");
    EXPECT_EQ(back.organizationName, "Acme");
    EXPECT_EQ(back.departmentName, "R&D");
    EXPECT_EQ(back.jobTitle, "Engineer");
    EXPECT_EQ(back.phoneticGivenName, "A-na");
    EXPECT_EQ(back.phoneticMiddleName, "Ma-ri-a");
    EXPECT_EQ(back.phoneticFamilyName, "Schmit");
    EXPECT_EQ(back.note, dev.note);
    // This field, the phonetic organization name and the non-Gregorian birthday were read into the
    // object above, but writing leaves them alone.
    EXPECT_EQ(back.previousFamilyName, "");
    EXPECT_EQ(back.phoneticOrganizationName, "");
    EXPECT_FALSE(back.nonGregorianBirthday.has_value());
    ASSERT_TRUE(back.birthday.has_value());
    EXPECT_EQ(*back.birthday, DevDateComponents(1980, 5, 17));
    // The bytes come from the photo file, and the zero in the middle has to survive both the
    // writing and the reading.
    EXPECT_EQ(back.imageData, kPhoto);
    // Comparing whole lists also covers the order of the entries, the empty label and the spaces
    // around "Boat".
    EXPECT_EQ(back.phoneNumbers, dev.phoneNumbers);
    EXPECT_EQ(back.emailAddresses, dev.emailAddresses);
    EXPECT_EQ(back.postalAddresses, dev.postalAddresses);
    EXPECT_EQ(back.urlAddresses, dev.urlAddresses);
    EXPECT_EQ(back.contactRelations, dev.contactRelations);
    ASSERT_EQ(back.socialProfiles.size(), 1u);
    EXPECT_EQ(back.socialProfiles[0].label, kDevLabelOther);
    EXPECT_EQ(back.socialProfiles[0].value,
              (DevSocialProfile{"", "anna", "", kDevSocialProfileServiceTwitter}));
    EXPECT_EQ(back.instantMessageAddresses, dev.instantMessageAddresses);
    EXPECT_EQ(back.dates, dev.dates);

    // Through the store and back, nothing of the written fields changes.
    std::string id = addContact(back);
    auto again = QXDevContactMap::initWithCNContact(fetch(id), folder);
    DevContact twice;
    QXDevContactMap::convert2CNContact(*again, twice);
    // Sets the identifiers equal so that comparing the whole structs tests only the fields.
    twice.identifier = back.identifier;
    EXPECT_EQ(twice, back);
}

TEST_F(DevContactMap, WritesSocialProfilesWithAllFourPartsAndKeepsUnwrittenFields) {
    QXContactObj c;
    c.setLastName("New");
    c.setPreviousFamilyName("Changed");
    c.setPhoneticOrganizationName("Changed");
    QXLabeledSocialProfile profile(QXLabel::initWithTypeLabel(5, "work"), "anna", "twitter");
    // Reading never fills these two parts, but once they are set on the object they are written
    // out.
    profile.setUrlString("https://twitter.example/anna");
    profile.setUserIdentifier("777");
    c.setSocialProfiles({profile});
    // An element that has only a label text is written with the key it stands for.
    c.setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "iPhone"), "1")});

    // Every field set here differs from the object's, so each check below shows whether writing
    // replaced, cleared or kept it.
    DevContact phone = devPerson("Old", "Old");
    phone.previousFamilyName = "Kept";
    phone.phoneticOrganizationName = "Kept too";
    phone.contactType = DevContactType::Organization;
    phone.nonGregorianBirthday = DevDateComponents(1, 2, 3, "hebrew");
    phone.birthday = DevDateComponents(1990, 1, 1);
    phone.imageData = "old photo";
    QXDevContactMap::convert2CNContact(c, phone);
    EXPECT_EQ(phone.familyName, "New");
    // The object has no first name, and that empties the old one: writing replaces the fields it
    // covers instead of merging them.
    EXPECT_EQ(phone.givenName, "");
    EXPECT_EQ(phone.previousFamilyName, "Kept");
    EXPECT_EQ(phone.phoneticOrganizationName, "Kept too");
    EXPECT_EQ(phone.contactType, DevContactType::Organization);
    // The two birthdays behave differently: the non-Gregorian one is not written and stays, while
    // the ordinary one is cleared below.
    ASSERT_TRUE(phone.nonGregorianBirthday.has_value());
    EXPECT_FALSE(phone.birthday.has_value()) << "an empty birthday clears the phone's";
    EXPECT_EQ(phone.imageData, "") << "no photo in the object: none on the phone";
    ASSERT_EQ(phone.socialProfiles.size(), 1u);
    EXPECT_EQ(phone.socialProfiles[0].label, kDevLabelWork);
    EXPECT_EQ(phone.socialProfiles[0].value,
              (DevSocialProfile{"https://twitter.example/anna", "anna", "777", "twitter"}));
    ASSERT_EQ(phone.phoneNumbers.size(), 1u);
    // The display text "iPhone" was turned back into the predefined device key; the text itself is
    // not stored as a custom label.
    EXPECT_EQ(phone.phoneNumbers[0].label, kDevLabelPhoneNumberiPhone);
}

TEST_F(DevContactMap, BirthdaysKindsAndCleaning) {
    // A birthday without a year reads as year -1 and goes back without one.
    DevContact dev = devPerson("A", "B");
    dev.birthday = DevDateComponents(kDevDateComponentUndefined, 5, 17);
    auto c = QXDevContactMap::initWithCNContact(dev, dir.path() + "/");
    EXPECT_EQ(c->birthday().year(), -1);
    EXPECT_EQ(c->birthday().month(), 5);
    EXPECT_EQ(c->birthday().day(), 17);
    DevContact back;
    QXDevContactMap::convert2CNContact(*c, back);
    ASSERT_TRUE(back.birthday.has_value());
    // The -1 must become an undefined year again, not a date in year -1.
    EXPECT_FALSE(back.birthday->hasYear());
    EXPECT_EQ(back.birthday->month, 5);
    EXPECT_EQ(back.birthday->day, 17);

    // No birthday: empty, and none written back.
    auto none = QXDevContactMap::initWithCNContact(devPerson("A", "B"), dir.path() + "/");
    EXPECT_TRUE(none->birthday().isEmpty());
    DevContact noneBack;
    // Filled beforehand, so the check shows that an empty birthday is actively removed.
    noneBack.birthday = DevDateComponents(2000, 1, 1);
    QXDevContactMap::convert2CNContact(*none, noneBack);
    EXPECT_FALSE(noneBack.birthday.has_value());

    // An organisation without a name stays one; a person with only an
    // organisation name becomes one.
    DevContact org;
    org.contactType = DevContactType::Organization;
    EXPECT_EQ(QXDevContactMap::initWithCNContact(org, "")->contactType(), 1);
    DevContact onlyOrg;
    onlyOrg.organizationName = "Acme";
    // The type is worked out from the names here, since only the organization name was set. Above,
    // the type came from the device contact, which had no names at all.
    EXPECT_EQ(QXDevContactMap::initWithCNContact(onlyOrg, "")->contactType(), 1);

    // Equal entries collapse to one; empty ones go.
    DevContact twice = devPerson("A", "B");
    // Three entries become one: the second equals the first, and the third is dropped because its
    // value is empty, even though it has a label.
    twice.phoneNumbers = {{kDevLabelHome, "123"}, {kDevLabelHome, "123"}, {kDevLabelHome, ""}};
    EXPECT_EQ(QXDevContactMap::initWithCNContact(twice, "")->phoneNumbers().size(), 1u);
}

TEST_F(DevContactMap, PhotoFilesStayInsideTheFolder) {
    ScopedTempDir root;
    // The folder lies two levels below the root, so an unescaped "../../escape" would land
    // directly in the root, where the search below would find it.
    std::string folder = root.path() + "/store/photos";
    fs::create_directories(folder);
    struct Case {
        std::string identifier;
        std::string fileName;
    };
    // Slash, backslash and percent sign become "%" and two hex digits. Dots are escaped only when
    // the whole name is "." or "..": in "../../escape" they stay, because without its slashes the
    // name is no longer a path. Escaping "%" itself keeps names distinct: an identifier "a%2Fb"
    // would become "a%252Fb" and not share a file with "a/b".
    const Case cases[] = {
        {"ABC-1", "ABC-1"}, {"a/b", "a%2Fb"}, {"../../escape", "..%2F..%2Fescape"}, {".", "%2E"},
        {"..", "%2E%2E"},   {"50%", "50%25"}, {"back\\slash", "back%5Cslash"},
    };
    for (const Case& c : cases) {
        DevContact dev = devPerson("P", "Q");
        dev.identifier = c.identifier;
        dev.imageData = kPhoto;
        // The folder is given once with and once without its final "/".
        for (const std::string& given : {folder + "/", folder}) {
            // The second pass writes to the same path as the first, so each case leaves a single
            // file.
            auto object = QXDevContactMap::initWithCNContact(dev, given);
            ASSERT_TRUE(object->hasImage()) << c.identifier;
            EXPECT_EQ(object->imageFilePath(), folder + "/" + c.fileName) << c.identifier;
            EXPECT_EQ(fs::path(object->imageFilePath()).parent_path(), fs::path(folder));
            EXPECT_EQ(readBytes(object->imageFilePath()), kPhoto);
        }
    }
    // Nothing landed beside or above the folder, and no temporary file is left.
    size_t entries = 0;
    // Starts at the root and not at the photo folder, so that files written outside the folder are
    // seen as well.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), fs::path(folder)) << entry.path();
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
            ++entries;
        }
    }
    // Seven identifiers, each written twice, leave seven files: no two identifiers share a name,
    // and both spellings of the folder lead to the same file.
    EXPECT_EQ(entries, std::size(cases));

    // A folder that does not exist, no folder, no identifier: no photo.
    DevContact dev = devPerson("P", "Q");
    dev.identifier = "X";
    dev.imageData = kPhoto;
    // Identifier and photo are in order here, so the folder alone is the reason for the missing
    // photo. The last of the three cases turns this around, with a valid folder and no identifier.
    EXPECT_FALSE(QXDevContactMap::initWithCNContact(dev, root.path() + "/missing/")->hasImage());
    EXPECT_FALSE(QXDevContactMap::initWithCNContact(dev, "")->hasImage());
    dev.identifier.clear();
    EXPECT_FALSE(QXDevContactMap::initWithCNContact(dev, folder + "/")->hasImage());

    // A photo replaced in place; one that cannot be read back gives none.
    dev.identifier = "X";
    dev.imageData = "first";
    QXDevContactMap::initWithCNContact(dev, folder);
    dev.imageData = "second";
    auto replaced = QXDevContactMap::initWithCNContact(dev, folder);
    EXPECT_EQ(readBytes(replaced->imageFilePath()), "second");
    // Removed after the object was made, so the object still holds a path, but there is no file
    // behind it.
    fs::remove(replaced->imageFilePath());
    DevContact back;
    // Shows that a photo file that cannot be read clears the target's photo instead of leaving the
    // old one in place.
    back.imageData = "stale";
    QXDevContactMap::convert2CNContact(*replaced, back);
    EXPECT_EQ(back.imageData, "");
}

}  // namespace
