// The merge of duplicate contacts as the merge screens and the export to the
// phone see it, over a core merge model (QXCMergedContact): candidate values
// with a chosen index per single-value field, the union of every list with a
// flag per entry, the groups with a flag each, the conflict test, and the
// merged contact and groups. The duplicates' core contacts are shared, not
// copied. Index and flag setters ignore positions outside their lists (the
// photo index excepted: any photo index is stored, one outside the list
// gives the merged contact no photo).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCMergedContact.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXLabeledDay.h"
#include "services/model/QXLabeledIMAddress.h"
#include "services/model/QXLabeledPostalAddress.h"
#include "services/model/QXLabeledSocialProfile.h"
#include "services/model/QXLabeledString.h"

class QXMergedContact {
  public:
    using ContactObjPtr = std::shared_ptr<QXContactObj>;
    using GroupObjPtr = std::shared_ptr<QXContactGroup>;

    // The duplicates in the given order (null entries are left out) and the
    // groups they belong to; everything starts selected, every index at 0.
    QXMergedContact(const std::vector<ContactObjPtr>& contacts,
                    const std::vector<GroupObjPtr>& groups);
    QXMergedContact(const QXMergedContact&) = delete;
    QXMergedContact& operator=(const QXMergedContact&) = delete;

    const std::vector<ContactObjPtr>& getOrigContacts() const { return contacts; }
    bool hasConflict() const { return model->hasConflict(); }
    // A new contact filled from the current choices, carrying the first
    // duplicate's device contact; an empty new contact when there is no
    // duplicate at all.
    ContactObjPtr getMergedContact() const;
    // New group objects over copies of the selected groups, each with its
    // device group by devGroupId.
    std::vector<GroupObjPtr> getMergedGroups() const;

    // ---- Single-value fields ----
    std::vector<std::string> imageFilePaths() const;
    int32_t imageSelIdx() const { return model->imageSelIdx; }
    void setImageSelIdx(int32_t index) { model->imageSelIdx = index; }
    // Names composed in the merged name order (prefix, given, middle, family
    // or family, middle, given; no suffix).
    std::vector<std::string> fullNames() const;
    int32_t fullNameSelIdx() const { return model->fullNameSelIdx; }
    void setFullNameSelIdx(int32_t index);
    std::vector<std::string> nickNames() const;
    int32_t nickNameSelIdx() const { return model->nickNameSelIdx; }
    void setNickNameSelIdx(int32_t index);
    std::vector<std::string> organizationNames() const;
    int32_t organizationNameSelIdx() const { return model->organizationNameSelIdx; }
    void setOrganizationNameSelIdx(int32_t index);
    std::vector<std::string> departmentNames() const;
    int32_t departmentNameSelIdx() const { return model->departmentNameSelIdx; }
    void setDepartmentNameSelIdx(int32_t index);
    std::vector<std::string> jobTitles() const;
    int32_t jobTitleSelIdx() const { return model->jobTitleSelIdx; }
    void setJobTitleSelIdx(int32_t index);
    std::vector<std::string> notes() const;
    int32_t noteSelIdx() const { return model->noteSelIdx; }
    void setNoteSelIdx(int32_t index);
    // The localizedDate text of each candidate birthday.
    std::vector<std::string> birthdays() const;
    int32_t birthdaySelIdx() const { return model->birthdaySelIdx; }
    void setBirthdaySelIdx(int32_t index);

    // ---- Lists: new objects over copies of the union entries ----
    std::vector<QXLabeledString> phoneNumbers() const;
    void setPhoneNumberSelected(bool selected, int32_t at);
    bool getPhoneNumberSelectedAt(int32_t at) const;
    std::vector<QXLabeledString> emailAddresses() const;
    void setEmailAddressSelected(bool selected, int32_t at);
    bool getEmailAddressSelectedAt(int32_t at) const;
    std::vector<QXLabeledPostalAddress> postalAddresses() const;
    void setPostalAddressSelected(bool selected, int32_t at);
    bool getPostalAddressSelectedAt(int32_t at) const;
    std::vector<QXLabeledString> urlAddresses() const;
    void setUrlAddressSelected(bool selected, int32_t at);
    bool getUrlAddressSelectedAt(int32_t at) const;
    std::vector<QXLabeledString> contactRelations() const;
    void setContactRelationSelected(bool selected, int32_t at);
    bool getContactRelationSelectedAt(int32_t at) const;
    std::vector<QXLabeledIMAddress> imAddresses() const;
    void setIMAddressSelected(bool selected, int32_t at);
    bool getIMAddressSelectedAt(int32_t at) const;
    std::vector<QXLabeledSocialProfile> socialProfiles() const;
    void setSocialProfileSelected(bool selected, int32_t at);
    bool getSocialProfileSelectedAt(int32_t at) const;
    std::vector<QXLabeledDay> dates() const;
    void setDateSelected(bool selected, int32_t at);
    bool getDateSelectedAt(int32_t at) const;
    // Groups without their device group.
    std::vector<GroupObjPtr> groups() const;
    void setGroupSelected(bool selected, int32_t at);
    bool getGroupSelectedAt(int32_t at) const;

  private:
    std::shared_ptr<QXCMergedContact> model;
    std::vector<ContactObjPtr> contacts;
    std::map<std::string, std::shared_ptr<DevGroup>> cnGroups;
};
