// The merge of several duplicate contacts into one, field by field: distinct
// candidates for each single-value field with the chosen one's index, the
// union of every list of labeled values with one selection per entry, and the
// groups the merged contact may belong to with one selection each.
//
// The owner reads the candidates and writes the indexes and selections
// directly, then asks for the merged contact and groups as often as it likes.
// The duplicates are shared with the caller and never changed here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCBirthday.h"
#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "core/QXCContactName.h"
#include "core/QXCLabeledDay.h"
#include "core/QXCLabeledIMAddress.h"
#include "core/QXCLabeledPostalAddress.h"
#include "core/QXCLabeledSocialProfile.h"
#include "core/QXCLabeledString.h"
#include "core/QXCPhoneticName.h"

class QXCMergedContact {
  public:
    std::vector<std::shared_ptr<QXCContact>> contacts;  // the duplicates, caller's order
    int32_t contactType = 1;  // 1 organisation only when no duplicate is a person
    int32_t nameOrder = 0;    // 1 when more duplicates put the given name first
    // Single-value fields: candidates in the order of the duplicates, each
    // with the index of the chosen one (0 at first). An index outside its
    // list leaves the field of the merged contact as the caller had it.
    std::vector<QXCContactName> fullNames;
    int32_t fullNameSelIdx = 0;
    std::vector<std::string> nickNames;
    int32_t nickNameSelIdx = 0;
    std::vector<std::string> previousFamilyNames;
    int32_t previousFamilyNameSelIdx = 0;
    std::vector<std::string> organizationNames;
    int32_t organizationNameSelIdx = 0;
    std::vector<std::string> departmentNames;
    int32_t departmentNameSelIdx = 0;
    std::vector<std::string> jobTitles;
    int32_t jobTitleSelIdx = 0;
    std::vector<QXCPhoneticName> phoneticFullNames;  // each part trimmed
    int32_t phoneticFullNameSelIdx = 0;
    std::vector<std::string> phoneticOrganizationNames;
    int32_t phoneticOrganizationNameSelIdx = 0;
    std::vector<std::string> notes;
    int32_t noteSelIdx = 0;
    std::vector<std::string> imageFilePaths;  // photo files that exist, distinct by content
    int32_t imageSelIdx = 0;
    // Lists of labeled values: the union of the duplicates' entries, each
    // entry with a selection (all selected at first). An entry and its
    // selection are added together; callers change selections in place only.
    std::unique_ptr<std::vector<QXCLabeledString>> phoneNumbers;
    std::vector<bool> phoneNumberSelections;
    std::unique_ptr<std::vector<QXCLabeledString>> emailAddresses;
    std::vector<bool> emailAddressSelections;
    std::unique_ptr<std::vector<QXCLabeledPostalAddress>> postalAddresses;
    std::vector<bool> postalAddressSelections;
    std::unique_ptr<std::vector<QXCLabeledString>> urlAddresses;
    std::vector<bool> urlAddressSelections;
    std::unique_ptr<std::vector<QXCLabeledString>> contactRelations;
    std::vector<bool> contactRelationSelections;
    std::unique_ptr<std::vector<QXCLabeledSocialProfile>> socialProfiles;
    std::vector<bool> socialProfileSelections;
    std::unique_ptr<std::vector<QXCLabeledIMAddress>> imAddresses;
    std::vector<bool> imAddressSelections;
    std::vector<QXCBirthday> birthdays;
    int32_t birthdaySelIdx = 0;
    std::vector<QXCBirthday> nonGregorianBirthdays;
    int32_t nonGregorianBirthdaySelIdx = 0;
    std::unique_ptr<std::vector<QXCLabeledDay>> dates;
    std::vector<int32_t> dateSelections;  // 1 selected, 0 not (any non-zero counts as selected)
    std::unique_ptr<std::vector<QXCContactGroup>> groups;  // copies of the given groups
    std::vector<bool> groupSelections;

    // Collects the candidates and unions of `contacts` (null entries are left
    // out) and copies the groups, everything selected.
    QXCMergedContact(const std::vector<std::shared_ptr<QXCContact>>& contacts,
                     const std::vector<std::shared_ptr<QXCContactGroup>>& groups);
    QXCMergedContact(const QXCMergedContact&) = delete;
    QXCMergedContact& operator=(const QXCMergedContact&) = delete;
    ~QXCMergedContact() = default;

    // Fills `target` (normally a fresh contact) from the current choices: the
    // first duplicate's index and device contact id, the merged kind and name
    // order, each chosen single value, the selected entries of every union
    // (the target's lists replaced); then drops empty and repeated values and
    // settles kind and name order. Returns false, with `target` untouched,
    // when the model has no duplicates; true otherwise.
    bool getMergedContact(QXCContact& target) const;
    // Copies of the selected groups, in their order (`out` emptied first).
    void getMergedGroups(std::vector<QXCContactGroup>& out) const;
    // True when a name, nickname, organisation, department, job title, note
    // or photo has two or more candidates, so that the user has to choose.
    // Birthdays, the previous family name and the phonetic names, which the
    // merge screen offers no choice for, take their first candidate.
    bool hasConflict() const;

  private:
    void collectKind();
    void collectNameOrder();
    void collectNames();
    // The distinct trimmed non-empty texts of one field (std::string or sparse).
    template <typename Text>
    void collectTexts(std::vector<std::string>& out, Text QXCContact::*field);
    void collectPhoneticNames();
    // Birthdays and non-Gregorian birthdays.
    void collectBirthdays();
    void collectPhotos();
};
