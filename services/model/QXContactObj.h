// One contact as the screens see it: a shared core contact (QXCContact) and
// the device store's contact it came from or was matched with (`devContact`,
// attached by its owners: the source container, the device bridge, the merge).
//
// Objects are held by std::shared_ptr. The constructor over a core contact
// shares it, so a change through the object is a change of whoever else
// holds the contact (a source container); the default constructor makes a
// new contact. Birthdays and list elements live inside the contact: getters
// hand out new objects over copies, setters copy the given values in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "platform/contacts/DevContact.h"
#include "services/model/QXBirthday.h"
#include "services/model/QXLabeledDay.h"
#include "services/model/QXLabeledIMAddress.h"
#include "services/model/QXLabeledPostalAddress.h"
#include "services/model/QXLabeledSocialProfile.h"
#include "services/model/QXLabeledString.h"

class QXContactObj {
  public:
    using DevContactPtr = std::shared_ptr<DevContact>;

    // A new core contact (empty texts, a person, given name first, no photo,
    // empty lists and birthdays, both times now).
    QXContactObj();
    // Shares the contact (no copy); a null pointer gets a new contact.
    explicit QXContactObj(std::shared_ptr<QXCContact> contact);
    QXContactObj(const QXContactObj&) = delete;
    QXContactObj& operator=(const QXContactObj&) = delete;

    // The contact itself, no share taken; valid while this object lives.
    QXCContact* getQXCContact() const { return wrapper.get(); }
    std::shared_ptr<QXCContact> getPtrQXCContact() const { return wrapper; }
    // Deep copy of the other contact's values into this one; index,
    // identifier, devContactId, devVersion and devContact stay. A null
    // pointer changes nothing.
    void copyFrom(const std::shared_ptr<QXCContact>& other);

    const DevContactPtr& devContact() const { return devContact_; }
    void setDevContact(DevContactPtr contact) { devContact_ = std::move(contact); }

    int32_t index() const { return wrapper->index; }
    std::string identifier() const;
    int32_t contactType() const { return wrapper->contactType; }
    int32_t nameOrder() const { return wrapper->nameOrder; }

    std::string devContactId() const;
    void setDevContactId(const std::string& value);
    std::string devVersion() const;
    void setDevVersion(const std::string& value);
    std::string namePrefix() const;
    void setNamePrefix(const std::string& value);
    std::string firstName() const;
    void setFirstName(const std::string& value);
    std::string middleName() const;
    void setMiddleName(const std::string& value);
    std::string lastName() const;
    void setLastName(const std::string& value);
    std::string previousFamilyName() const;
    void setPreviousFamilyName(const std::string& value);
    std::string nameSuffix() const;
    void setNameSuffix(const std::string& value);
    std::string nickName() const;
    void setNickname(const std::string& value);
    std::string organizationName() const;
    void setOrganizationName(const std::string& value);
    std::string departmentName() const;
    void setDepartmentName(const std::string& value);
    std::string jobTitle() const;
    void setJobTitle(const std::string& value);
    std::string phoneticFirstName() const;
    void setPhoneticFirstName(const std::string& value);
    std::string phoneticMiddleName() const;
    void setPhoneticMiddleName(const std::string& value);
    std::string phoneticLastName() const;
    void setPhoneticLastName(const std::string& value);
    std::string phoneticOrganizationName() const;
    void setPhoneticOrganizationName(const std::string& value);
    std::string note() const;
    void setNote(const std::string& value);
    std::string imageFilePath() const;
    void setImageFilePath(const std::string& value);
    bool hasImage() const { return wrapper->hasImage; }
    void setHasImage(bool value) { wrapper->hasImage = value; }

    QXBirthday birthday() const;
    void setBirthday(const QXBirthday& value);
    QXBirthday nonGregorianBirthday() const;
    void setNonGregorianBirthday(const QXBirthday& value);

    // Each list getter gives new objects over copies of the elements, in
    // order; each setter empties the list and appends copies in order.
    std::vector<QXLabeledString> phoneNumbers() const;
    void setPhoneNumbers(const std::vector<QXLabeledString>& values);
    std::vector<QXLabeledString> emailAddresses() const;
    void setEmailAddresses(const std::vector<QXLabeledString>& values);
    std::vector<QXLabeledPostalAddress> postalAddresses() const;
    void setPostalAddresses(const std::vector<QXLabeledPostalAddress>& values);
    std::vector<QXLabeledString> urlAddresses() const;
    void setUrlAddresses(const std::vector<QXLabeledString>& values);
    std::vector<QXLabeledString> contactRelations() const;
    void setContactRelations(const std::vector<QXLabeledString>& values);
    std::vector<QXLabeledSocialProfile> socialProfiles() const;
    void setSocialProfiles(const std::vector<QXLabeledSocialProfile>& values);
    std::vector<QXLabeledIMAddress> imAddresses() const;
    void setImAddresses(const std::vector<QXLabeledIMAddress>& values);
    std::vector<QXLabeledDay> associatedDates() const;
    void setAssociatedDates(const std::vector<QXLabeledDay>& values);

    std::string fullName() const;
    std::string fullNameKey() const;
    std::string displayName() const;

    void clearEmptyAndDupValues() { wrapper->clearEmptyAndDupValues(); }
    void updateContactTypeAndNameOrder() { wrapper->updateContactTypeAndNameOrder(); }
    // The first field holding the keyword (any case): `fieldName` always gets
    // its code (0 for none); only when a field was found do `labelKey` and
    // `highlightedValue` get its label key and its text with the keyword
    // marked by "<em>" and "</em>".
    void getHighlightedField(const std::string& keyword, int32_t& fieldName, std::string& labelKey,
                             std::string& highlightedValue) const;

  private:
    std::shared_ptr<QXCContact> wrapper;
    DevContactPtr devContact_;
};
