/*
 * Checks that the named property ids agree with the key table in both directions. A local table
 * pairs each name with its key; the loop looks up every key, compares the id and collects the
 * keys, and the size of that set is then held against the whole key table. After that, the ids
 * without a key are looked up in reverse, and subtraction between address ids confirms that their
 * parts are evenly laid out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vocabulary/QXCLanguageHelper.h"
#include "vocabulary/QXCPropertyIds.h"

namespace {

// Every named id is the id its key has in the key table, and the names with
// no key are the three custom-label columns.
TEST(PropertyIds, NamesAreTheIdsOfTheirKeys) {
    struct Named {
        QXCPropertyId id;
        const char* key;
    };
    using namespace QXCProperty;
    // A key added to the key table needs a row here as well, or the size comparison after the loop
    // fails.
    const Named table[] = {
        {GroupName, "groupname"},
        {FirstName, "firstname"},
        {MiddleName, "middlename"},
        {LastName, "lastname"},
        {FirstNamePhonetic, "firstnamephonetic"},
        {MiddleNamePhonetic, "middlenamephonetic"},
        {LastNamePhonetic, "lastnamephonetic"},
        {Nickname, "nickname"},
        {Prefix, "prefix"},
        {Suffix, "suffix"},
        {Company, "company"},
        {Department, "department"},
        {JobTitle, "jobtitle"},
        {PhoneNumbers, "phonenumbers"},
        {PhoneNumber, "phonenumber"},
        {Mobile, "mobile"},
        {IPhone, "iphone"},
        {WorkPhone, "workphone"},
        {HomePhone, "homephone"},
        {WorkFax, "workfax"},
        {HomeFax, "homefax"},
        {OtherPhone, "otherphone"},
        {Pager, "pager"},
        {EmailAddresses, "emailaddresses"},
        {EmailAddress, "emailaddress"},
        {WorkEmailAddress, "workemailaddress"},
        {HomeEmailAddress, "homeemailaddress"},
        {OtherEmailAddress, "otheremailaddress"},
        {Addresses, "addresses"},
        {Address, "address"},
        {WorkAddress, "workaddress"},
        {HomeAddress, "homeaddress"},
        {OtherAddress, "otheraddress"},
        {WorkStreet, "workstreet"},
        {WorkCity, "workcity"},
        {WorkState, "workstate"},
        {WorkZip, "workzip"},
        {WorkCountry, "workcountry"},
        {HomeStreet, "homestreet"},
        {HomeCity, "homecity"},
        {HomeState, "homestate"},
        {HomeZip, "homezip"},
        {HomeCountry, "homecountry"},
        {OtherStreet, "otherstreet"},
        {OtherCity, "othercity"},
        {OtherState, "otherstate"},
        {OtherZip, "otherzip"},
        {OtherCountry, "othercountry"},
        {WebsiteUrls, "websiteurls"},
        {WebsiteUrl, "websiteurl"},
        {Birthday, "birthday"},
        {Note, "note"},
        {Image, "image"},
        {InstantMessageIds, "instantmessageids"},
        {InstantMessageId, "instantmessageid"},
        {SocialProfiles, "socialprofiles"},
        {SocialProfile, "socialprofile"},
        {AssociatedDates, "associateddates"},
        {AssociatedDate, "associateddate"},
        {RelatedNames, "relatednames"},
        {RelatedName, "relatedname"},
        {Created, "created"},
        {Modified, "modified"},
    };
    // A set ignores repeats, so a row entered twice cannot make up for a missing one in the count.
    std::set<std::string> keys;
    for (const Named& named : table) {
        // An unknown key yields 0, so a misspelled key shows up here as a mismatch with its
        // nonzero id.
        EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey(named.key), named.id) << named.key;
        keys.insert(named.key);
    }
    EXPECT_EQ(keys.size(), QXCLanguageHelper::propertyKeyIds().size()) << "every key is named";
    // None is looked up along with the three custom columns, as both cases answer with an empty
    // string.
    for (QXCPropertyId custom : {CustomPhone, CustomEmailAddress, CustomAddress, None})
        EXPECT_EQ(QXCLanguageHelper::keyOfPropertyId(custom), "") << custom;
    // The parts of each address follow its street in the same order.
    EXPECT_EQ(WorkCountry - WorkStreet, Country);
    EXPECT_EQ(HomeZip - HomeStreet, Zip);
    EXPECT_EQ(OtherCity - OtherStreet, City);
    // Code may move from one address to the next by adding kAddressPartCount to a part's id:
    // workzip is 40 and homezip is 45, a step of 5. A new id inserted inside one address block
    // would break this.
    EXPECT_EQ(HomeStreet - WorkStreet, kAddressPartCount);
}

}  // namespace
