// A fresh, authorised device store in a temporary folder, and a contact that
// carries every property.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/native/util.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "tests/support/TempFolder.h"

// Gives each test its own folder and store file, so no test sees another's contacts. A fatal
// assertion in SetUp skips the test body but TearDown still runs, so TearDown has to cope with a
// store_ that was never opened.
class DevStoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = scratch::makeFolder("tabulon-devstore-");
        ASSERT_FALSE(folder_.empty());
        path_ = folder_ + "/" + DevContactStore::kFileName;
        ASSERT_EQ(DevContactStore::open(path_, store_), kDevContactsOk);
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    }
    void TearDown() override {
        // Drops the fixture's hold on the store before its folder is deleted from under it.
        store_.reset();
        scratch::removeFolder(folder_);
    }

    // Opens the same file again, so what a test reads next has come through the disk. Only the
    // fixture's own reference is dropped: a test that keeps a copy of store_ keeps the old store
    // alive. The authorization status is not set again here, as it is in SetUp.
    void reopen() {
        store_.reset();
        ASSERT_EQ(DevContactStore::open(path_, store_), kDevContactsOk);
    }

    // Saves one request and expects success.
    void save(const DevSaveRequest& request) {
        DevContactError error;
        ASSERT_EQ(store_->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }

    // The id comes from the request, before anything is saved. A failed save marks the test as
    // failed but returns only from save(), so the id is handed back even then.
    std::string addPerson(const std::string& given, const std::string& family,
                          const std::string& container = std::string()) {
        DevContact c;
        c.givenName = given;
        c.familyName = family;
        DevSaveRequest request;
        std::string id = request.addContact(c, container);
        save(request);
        return id;
    }

    // Starting from -1 keeps a failed count from passing for an empty store. EXPECT is used
    // because ASSERT needs a function returning void.
    int64_t count(const DevContactPredicate& predicate = DevContactPredicate::all()) {
        int64_t n = -1;
        EXPECT_EQ(store_->countContacts(predicate, n), kDevContactsOk);
        return n;
    }

    std::string folder_, path_;
    std::shared_ptr<DevContactStore> store_;
};

// The texts mix in what a writer must escape or encode: quotes, an ampersand, line breaks, a tab
// and letters beyond ASCII.
inline DevContact makeFullContact() {
    DevContact c;
    c.contactType = DevContactType::Person;
    c.namePrefix = "Dr.";
    c.givenName = "Zoë";
    c.middleName = "Ann";
    c.familyName = "Nowak-Łukasz";
    c.previousFamilyName = "Smith";
    c.nameSuffix = "Jr.";
    c.nickname = "Zo";
    c.organizationName = "Acme \"Tools\" Ltd";
    c.departmentName = "R&D";
    c.jobTitle = "Engineer";
    c.phoneticGivenName = "zo-ay";
    c.phoneticMiddleName = "ann";
    c.phoneticFamilyName = "no-vak";
    c.phoneticOrganizationName = "ak-mee";
    c.note = "line one\nline two\ttab \xE4\xB8\xAD";
    c.birthday = DevDateComponents(kDevDateComponentUndefined, 5, 17, kDevCalendarGregorian);
    c.nonGregorianBirthday = DevDateComponents(4721, 8, 15, "chinese");
    // The length is given because the bytes hold NULs: 8 up to the last line break, 3 NULs and 6
    // letters make 17. Without it the string would end at the first NUL, after 8 bytes.
    c.imageData = std::string("\x89PNG\r\n\x1a\n\0\0\0binary", 17);
    // Three kinds of label: a predefined one, none at all, and free text.
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+48 600 100 200"},
                      {"", "555-0100"},
                      {"Boat phone", "555-0101"}};
    c.emailAddresses = {{kDevLabelWork, "zoe@example.com"},
                        {kDevLabelEmailiCloud, "z@icloud.test"}};
    DevPostalAddress address{
        "1 Main St\nFlat 2", "Old Town", "Kraków", "Małopolska", "MP", "30-001", "Poland", "pl"};
    c.postalAddresses = {{kDevLabelHome, address}};
    c.urlAddresses = {{kDevLabelURLAddressHomePage, "https://example.com/~zoe"}};
    c.contactRelations = {{kDevLabelContactRelationSpouse, "Adam"},
                          {kDevLabelContactRelationManager, "Eve"}};
    c.socialProfiles = {{kDevSocialProfileServiceTwitter,
                         {"https://x.test/zoe", "zoe", "1234", kDevSocialProfileServiceTwitter}}};
    c.instantMessageAddresses = {{kDevLabelOther, {"zoe.s", kDevInstantMessageServiceSkype}}};
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2010, 6, 1)},
               {"First met", DevDateComponents(kDevDateComponentUndefined, 12, 24)}};
    return c;
}
