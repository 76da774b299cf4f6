// The old version's engine over the phone's contact store (the device store of
// platform/contacts). It loads every phone contact and group when it is made,
// turns phone contacts into ContactsObject records and back, hands records to
// the file writers in a chosen sort order, writes records to the phone with
// their group memberships, and lists sources and groups for the pickers.
// The file layouts (own workbook, Outlook, vCard, Gmail and Outlook CSV) are
// driven through the row protocol below and keep their state here.
//
// Threads: an engine is made and used by one thread (a worker for exports,
// imports and previews, the main thread for counts and pickers); it is never
// shared and takes no lock. Every store operation goes to the device store,
// which any thread may call.
//
// Results: 0 for success, negative codes for failures (import codes below);
// store failures are written to the diagnostic log and otherwise give 0.
// Out-of-range positions give absent results (std::nullopt), 0 or the empty
// text, never an error.
//
// Row protocol of the file layouts: an exporter is driven by Begin (sorts the
// working set with genSortedContacts, sets rowNum to getCount and rowNo to 0,
// opens the file and writes the header), ARow (-1 once rowNo reaches rowNum,
// else writes getASortedContact(rowNo), gives the display name and advances
// rowNo), ARow with a given record (written without moving rowNo) and End
// (closes and resets the counters); an importer by Begin (opens, maps the
// header, counts the rows; 0 or an import code with an ImportErrorObject),
// AContact (1 a record, 0 nothing from this row, or an import code) and End.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/xlsx/XLSXFunc.h"
#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/ImportErrorObject.h"
#include "oldversion/engine/KeyIndexesObject.h"
#include "oldversion/engine/PropertyObject.h"
#include "oldversion/engine/SourcesAndGroups.h"
#include "oldversion/engine/UnsavedGroupMember.h"
#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevGroup.h"

class ContactsUtilObject {
  public:
    // Import codes of every file layout (ImportErrorObject::errorCode and results).
    static constexpr int32_t kImportFileInvalid = -101;   // missing, or not of the layout
    static constexpr int32_t kImportFileEmpty = -102;     // the file is empty
    static constexpr int32_t kImportBadHeaders = -103;    // invalid column headers
    static constexpr int32_t kImportBadProperty = -104;   // invalid property name in a header
    static constexpr int32_t kImportBadCell = -105;       // a cell value cannot be read
    static constexpr int32_t kImportOutputFailed = -106;  // the output cannot be created

    // Label kinds of wrapPropertyLabel.
    enum LabelKind : int32_t {
        kLabelPhone = 1,
        kLabelEmail = 2,
        kLabelAddress = 3,
        kLabelInstantMessage = 4,
        kLabelSocialProfile = 5,
        kLabelDate = 6,
        kLabelURL = 7,
        kLabelRelation = 8,
    };

    // The contact keys every load fetches (all 28 the engine reads).
    static constexpr DevFetchKeys kContactKeys = kDevKeysAll;
    // A contact with this many e-mail addresses or more is read without any.
    static constexpr size_t kMaxEmailAddresses = 30;
    // Photo bytes after which long runs reload the engine to let go of memory.
    static constexpr int64_t kImagesSizeLimit = 20479999;

    // Makes the engine over the process's device store (DevContactStore::shared())
    // or the given one, asks for access without waiting, and loads everything.
    ContactsUtilObject();
    explicit ContactsUtilObject(std::shared_ptr<DevContactStore> store);
    ContactsUtilObject(const ContactsUtilObject&) = delete;
    ContactsUtilObject& operator=(const ContactsUtilObject&) = delete;

    static bool canAccessContacts();

    // Loading ----------------------------------------------------------------
    int32_t loadAllContact();
    void loadAllGroups();
    void loadGroupsOnly();
    void reloadAddressBook();

    // Groups -----------------------------------------------------------------
    int32_t getCount() const { return static_cast<int32_t>(peoples.size()); }
    std::optional<std::string> getGroupName(int32_t index) const;
    bool groupNameIsExist(const std::string& name) const;
    int32_t getGroupIndex(const std::string& name) const;
    std::string contactGroupNameFromRecord(const DevContact& contact) const;
    std::string contactGroupName(int32_t index) const;
    int32_t contactGroupCountFromRecord(const DevContact& contact) const;

    // Labels -----------------------------------------------------------------
    static std::string unwrapPropertyLabel(const std::string& label);
    static std::string wrapPropertyLabel(int32_t kind, const std::string& label);

    // Imported-field flags ---------------------------------------------------
    // fieldImported[0..19] say which kinds of fields the file being imported
    // carries (0 groups, 1 names, 2 phonetic names, 3 nickname, 4 prefix,
    // 5 suffix, 6 company, 7 department, 8 job title, 9 phones, 10 e-mails,
    // 11 addresses, 12 instant messages, 13 URLs, 14 dates, 15 related names,
    // 16 social profiles, 17 birthday, 18 note, 19 photo); a duplicate update
    // changes only those kinds on an existing contact.
    void importClearImportedFields();
    // Sets the flags of the fields a column map imports; set flags stay set.
    void importAddImportedFields(const std::vector<ColumnHeaderMapField>& mapFields);

    // Records ----------------------------------------------------------------
    ContactsObject getAContactFromRecord(const DevContact& contact);
    std::optional<ContactsObject> getAContact(int32_t index);
    ContactsObject getAContactRecord(const DevContact& contact);
    static std::string getAContactNameFromRecord(const DevContact& contact);
    void selectPersons(std::vector<DevContact> persons);
    void clearSelectedPersons() { specifiedPersons.reset(); }

    // Sorting: "default", "lastName", "firstName", "groupAndLastName",
    // "groupAndFirstName" (any case); other words keep the working set's order.
    void genSortedContacts(const std::string& order, bool reGenerate);
    void genSortedContacts(const std::string& order) { genSortedContacts(order, true); }
    std::optional<ContactsObject> getASortedContact(int32_t n);
    std::optional<std::string> getASortedContactName(int32_t n);

    // Writing to the phone ---------------------------------------------------
    static DevContact abRecordFromAContact(const ContactsObject& record);
    int32_t addAContact(const ContactsObject& record);
    int32_t removeAllContacts();
    int32_t removeAllGroups();
    int32_t addAGroup(const std::string& name);
    int32_t addContact(const std::string& contactId, int32_t groupIndex);
    bool saveToAddressBook();

    // Duplicate detection and merge -------------------------------------------
    // An import looks each record up among the phone contacts by one key
    // ("fullName", "mobile" or "emailAddress", any case; other words build no
    // keys) and, by duplicatesMergeOption, merges it into the match (0),
    // overwrites the match's fields (1), adds it anyway (2) or skips it (3).
    // Only the field kinds marked in fieldImported are changed on a match.
    // The n-th record with a key updates the n-th phone contact with it; the
    // matches are held by identifier, so a reload of the phone contacts
    // during the import never sends a record to another contact.
    static constexpr int32_t kMergeOptionMerge = 0;
    static constexpr int32_t kMergeOptionOverwrite = 1;
    static constexpr int32_t kMergeOptionNew = 2;
    static constexpr int32_t kMergeOptionSkip = 3;
    // The field kinds of fieldImported.
    enum ImportedField : size_t {
        kImportedGroups = 0,
        kImportedNames = 1,
        kImportedPhoneticNames = 2,
        kImportedNickname = 3,
        kImportedPrefix = 4,
        kImportedSuffix = 5,
        kImportedCompany = 6,
        kImportedDepartment = 7,
        kImportedJobTitle = 8,
        kImportedPhoneNumbers = 9,
        kImportedEmailAddresses = 10,
        kImportedAddresses = 11,
        kImportedInstantMessages = 12,
        kImportedWebsiteURLs = 13,
        kImportedAssociatedDates = 14,
        kImportedRelatedNames = 15,
        kImportedSocialProfiles = 16,
        kImportedBirthday = 17,
        kImportedNote = 18,
        kImportedPhoto = 19,
    };

    // Rebuilds keyContacts from peoples for the key type; a contact whose key
    // parts are all empty (no name, a number of separators only, an empty
    // address) gets no key. Starts the count of failed updates over.
    void initKeyContacts(const std::string& keyType);
    // True when the record was handled as a duplicate (updated or skipped),
    // false when it is to be added as a new contact. The answer stays true
    // when the update's save failed: that is logged and counted in
    // failedDuplicateUpdates. includeEntireLabels changes nothing.
    bool updateDuplicateRecord(const ContactsObject& record);
    bool updateDuplicateRecord(const ContactsObject& record, bool includeEntireLabels);
    // Writes the record into the phone contact at that position of peoples
    // by the merge option; saves only when something changed and queues the
    // record's groups. Returns 0 (a failed save is logged and counted).
    int32_t updateAContact(const ContactsObject& record, int32_t sourceIndex);
    int32_t updateAContact(const ContactsObject& record, int32_t sourceIndex,
                           bool includeEntireLabels);
    // True when record b holds nothing that record a does not (names equal,
    // b's other fields, lists and photo contained in a's; groups not compared).
    static bool contactContainsContact(const ContactsObject& a, const ContactsObject& b);

    // Lists of labelled values: equal (same size, every entry of a found in
    // b) and contained (every entry of a found in b). Entries match by label
    // (any case) and value; phone numbers may compare without blanks, "-",
    // "(" and ")"; a dictionary of a also matches one of b holding all its parts
    // when testing containment.
    static bool mutilValueAEqualToB(const std::vector<LabelValueObject>& a,
                                    const std::vector<LabelValueObject>& b, bool isPhoneNumber);
    static bool mutilValueAInB(const std::vector<LabelValueObject>& a,
                               const std::vector<LabelValueObject>& b, bool isPhoneNumber);
    static bool mutilValueACompareB(const std::vector<LabelValueObject>& a,
                                    const std::vector<LabelValueObject>& b, bool containMode,
                                    bool isPhoneNumber);
    static bool mutilValueACompareB(const std::vector<LabelValueObject>& a,
                                    const std::vector<LabelValueObject>& b, bool containMode);
    // a empty, or both equal after trimming blanks (exact case).
    static bool stringValueAInB(const std::string& a, const std::string& b);
    // a absent, or both on the same day (dates of day precision, read in GMT).
    static bool dateValueAInB(const OldDate& a, const OldDate& b);
    // Postal addresses by street (any case); instant messages and social
    // profiles by "service" and "username" (any case).
    static bool contactAddress(const LabelValueObject& a, const LabelValueObject& b);
    static bool contactIMID(const LabelValueObject& a, const LabelValueObject& b);
    static bool contactSocialProfile(const LabelValueObject& a, const LabelValueObject& b);

    // How many duplicate updates since initKeyContacts failed to save (their
    // records were neither updated nor added); the import screen shows it.
    int32_t failedDuplicateUpdates = 0;

    // Sources and groups for the pickers -------------------------------------
    SourcesAndGroups getAllSourcesAndGroups();
    int32_t getCheckedCountFromSourcesAndGroups(const SourcesAndGroups* structure) const;
    std::vector<DevContact> getPersonsFromSourcesAndGroups(const SourcesAndGroups* structure) const;
    std::optional<std::string> getContactCompositeNameFromRecordID(const std::string& id);
    static std::optional<DevContact> getContactFromRecordID(const std::string& id);
    static std::optional<DevContact> getContactFromRecordID(DevContactStore& store,
                                                            const std::string& id);

    // The device store this engine works on.
    DevContactStore& deviceStore() const { return *store; }

    // State ------------------------------------------------------------------
    std::shared_ptr<DevContactStore> store;
    std::vector<DevContact> peoples;
    std::optional<std::vector<BriefContactObject>> sortedContacts;
    std::map<std::string, KeyIndexesObject> keyContacts;
    std::string keyType;
    std::vector<DevGroup> groups;
    // The member identifiers of each group, at the positions of `groups` as
    // last loaded with members, in the user's sort order.
    std::vector<std::vector<std::string>> groupMembers;
    std::vector<std::string> allProperties;
    std::vector<std::string> allDetailedProperties;
    int32_t rowNum = 0;
    int32_t rowNo = 0;
    int32_t colNum = 0;
    int32_t colNo = 0;
    int32_t exportRowNo = 0;
    std::string imageRootPath;
    std::string excelImageRootPath;
    std::vector<PropertyObject> properties;
    std::vector<std::string> outlookProperties;
    std::map<std::string, std::vector<std::string>> outlookPropertiesForLanguage;
    std::array<int32_t, 51> gmailPropertyUsedCount{};
    std::array<int32_t, 56> outlookPropertyUsedCount{};
    std::array<bool, 100> fieldImported{};
    std::vector<std::string> lastRowValues;
    std::array<int32_t, 255> outlookPropertyID{};
    int32_t csvFileEncoding = 0;
    int32_t unSavedCount = 0;
    std::vector<UnsavedGroupMember> unsavedGroupMembers;
    int64_t unSavedImagesSize = 0;
    int64_t accessedImagesSize = 0;
    bool loadFullImage = true;
    bool saveThumbnail = false;
    int32_t duplicatesMergeOption = 0;
    std::string fileRootPath;
    int32_t mGroupIndex = 0;
    bool mEmbeddingPhotos = false;
    XLSXFunc xlsxfunc;
    bool isXlsx = false;
    std::optional<std::vector<DevContact>> specifiedPersons;

  private:
    void init();
    void buildPropertyTables();
    void indexGroupMembers();
    const std::vector<DevContact>& workingSet() const {
        return specifiedPersons ? *specifiedPersons : peoples;
    }
    // Group positions of a contact, in `groups` order.
    const std::vector<int32_t>* groupsOfContact(const std::string& identifier) const;
    // Every e-mail address of a phone contact as records hold them (no cap).
    static std::vector<LabelValueObject> emailAddressesOf(const DevContact& contact);
    // Queues a membership for each line of groupName (trimmed, empty lines
    // skipped); the number queued.
    size_t queueGroupMembers(const std::string& groupName, const std::string& contactId);
    // The position in peoples of a phone contact held by identifier (the
    // position it had when the key was built tried first); -1 when it is gone.
    int32_t positionOfContact(const std::string& identifier, int32_t hint);

    std::unordered_map<std::string, std::vector<int32_t>> memberGroups_;
    // Positions in peoples by identifier, built on demand for the load
    // numbered peoplesLoad_ (each load of the contacts counts one up).
    std::unordered_map<std::string, int32_t> peoplePositions_;
    uint64_t peoplesLoad_ = 0;
    uint64_t peoplePositionsLoad_ = 0;
};
