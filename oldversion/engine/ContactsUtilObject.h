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
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/xlsx/XLSXFunc.h"
#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/CsvRefusedRows.h"
#include "oldversion/engine/FileNameIndex.h"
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
    // 0, or -1 when the phone refused the deletion (nothing of it is kept
    // back from the log).
    [[nodiscard]] int32_t removeAllContacts();
    [[nodiscard]] int32_t removeAllGroups();
    // 0 when the group is there (made now or before), -1 when the phone refused it.
    int32_t addAGroup(const std::string& name);
    int32_t addContact(const std::string& contactId, int32_t groupIndex);
    // Makes the pending groups and memberships; false when the phone refused
    // any of them (the others are saved).
    [[nodiscard]] bool saveToAddressBook();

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
    // records were neither updated nor added), with the phone's reason for
    // the first; the import's end says them.
    int32_t failedDuplicateUpdates = 0;
    std::string failedDuplicateReason;

    // Sources and groups for the pickers -------------------------------------
    SourcesAndGroups getAllSourcesAndGroups();
    int32_t getCheckedCountFromSourcesAndGroups(const SourcesAndGroups* structure) const;
    std::vector<DevContact> getPersonsFromSourcesAndGroups(const SourcesAndGroups* structure) const;
    std::optional<std::string> getContactCompositeNameFromRecordID(const std::string& id);
    static std::optional<DevContact> getContactFromRecordID(const std::string& id);
    static std::optional<DevContact> getContactFromRecordID(DevContactStore& store,
                                                            const std::string& id);

    // Interchange layouts: vCard, Gmail CSV, Outlook CSV and the Outlook
    // workbook ---------------------------------------------------------------
    // Each follows the row protocol above. Export Begin takes the path, the
    // sort order, and the count and group arguments that the caller's
    // selection already applied (maxCount sizes the Outlook workbook only).
    // Import AContact leaves `record` absent when there is nothing more to
    // read, and hands out a new record otherwise, also when it returns 0.

    // The PRODID of every card written, and the photo folder of a vCard run
    // below the temporary folder.
    static constexpr const char* kVcfProductId = "-//Quorvane//Tabulon 2.5//EN";
    static constexpr const char* kVcfPhotoFolder = "imagestmp/";
    int32_t exportVCF(const std::string& path, const std::string& sortType, int32_t maxCount,
                      bool inAGroup, int32_t groupIndex);
    int32_t exportVCFAContact(const ContactsObject& record);
    int32_t exportVCFARow(std::string& displayName);
    int32_t exportVCFARow(std::string& displayName, const ContactsObject& record);
    int32_t exportVCFEnd();
    int32_t importVCFBegin(const std::string& path, ImportErrorObject& error);
    int32_t importVCFAContact(std::optional<ContactsObject>& record, ImportErrorObject& error);
    int32_t importVCFEnd(bool removePhotos);
    int32_t importVCFEnd() { return importVCFEnd(true); }

    // Gmail CSV.
    std::vector<std::string> getGmailProperties();
    int32_t exportGmailCSVBegin(const std::string& path, const std::string& sortType,
                                int32_t maxCount, bool inAGroup, int32_t groupIndex);
    static std::string wrapStringForCSV(const std::string& text);
    int32_t exportGmailCSVAContact(const ContactsObject& record);
    int32_t exportGmailCSVARow(std::string& displayName);
    int32_t exportGmailCSVARow(std::string& displayName, const ContactsObject& record);
    int32_t exportGmailCSVEnd();
    // 0 and the number when the title is prefix + number + suffix, else -1.
    static int32_t compareProperty(const std::string& title, const std::string& headerPrefix,
                                   const std::string& headerSuffix, int32_t& seqNo);
    int32_t importGmailCSVBegin(const std::string& path, ImportErrorObject& error);
    int32_t importGmailCSVAContact(std::optional<ContactsObject>& record, ImportErrorObject& error);
    int32_t importGmailCSVEnd();

    // Outlook CSV, and the test that tells the two CSV layouts apart: 3
    // Outlook CSV, 2 Gmail CSV, -1 neither (or missing, empty, unreadable).
    int32_t importCSVFileFormat(const std::string& path);
    std::vector<std::string> getOutlookProperties();
    int32_t exportOutlookCSVBegin(const std::string& path, const std::string& sortType,
                                  int32_t maxCount, bool inAGroup, int32_t groupIndex);
    int32_t exportOutlookCSVAContact(const ContactsObject& record);
    int32_t exportOutlookCSVARow(std::string& displayName);
    int32_t exportOutlookCSVARow(std::string& displayName, const ContactsObject& record);
    int32_t exportOutlookCSVEnd();
    int32_t importOutlookCSVBegin(const std::string& path, ImportErrorObject& error);
    int32_t importOutlookCSVAContact(std::optional<ContactsObject>& record,
                                     ImportErrorObject& error);
    int32_t importOutlookCSVEnd();

    // Outlook workbook (.xls written, .xls read); ended by exportExcelEnd and
    // importExcelEnd of the own workbook layouts.
    int32_t exportOutlookExcelBegin(const std::string& path, const std::string& sortType,
                                    int32_t maxCount, bool inAGroup, int32_t groupIndex);
    int32_t exportOutlookExcelAContact(const ContactsObject& record);
    int32_t exportOutlookExcelARow(std::string& displayName);
    int32_t exportOutlookExcelARow(std::string& displayName, const ContactsObject& record);
    int32_t importOutlookExcelBegin(const std::string& path, ImportErrorObject& error);
    int32_t importOutlookExcelAContact(std::optional<ContactsObject>& record,
                                       ImportErrorObject& error);

    // Rows of a CSV import that could not be read (a misplaced quote, a row
    // past the reader's limits): skipped, counted here from Begin on, with
    // their reasons for the import's result.
    int32_t csvSkippedRowCount = 0;
    CsvRefusedRows csvRefusedRows;
    // What the result of a Gmail or Outlook CSV import says about the rows it
    // skipped (translated; empty when every row was read). Kept after End.
    std::string importCSVSkippedRowsMessage() const;

    // Column sets of the own workbook layouts ------------------------------
    // Layouts of getProperties: one column per property (multi-line cells; the
    // Mixed and Backup styles) or one column per label and occurrence (Separate).
    static constexpr int32_t kLayoutMixed = 1;
    static constexpr int32_t kLayoutSeparate = 2;
    // Distinct custom phone labels a Separate column set can carry.
    static constexpr int32_t kMaxCustomPhoneLabels = 188;
    // Most "Phonenumbers" columns one contact may need in the Mixed layout.
    static constexpr int32_t kMaxPhoneColumns = 150;
    static constexpr int32_t kDefaultPhoneNumbersPerColumn = 50;
    // Phone numbers per "Phonenumbers" column: process-wide, set by the last
    // column computation and read by the own-layout exporter of any engine.
    static int32_t phoneNumbersPerColumn();
    static void setPhoneNumbersPerColumn(int32_t count);
    // A phone label as the column sets count it: unwrapped, trimmed of
    // blanks, "Other" when empty.
    static std::string columnLabel(const std::string& label);
    // The columns of an export from every loaded phone contact, or nullopt
    // with errorMessage set (too many custom phone labels). includeSample has
    // no effect.
    std::optional<std::vector<PropertyObject>> getProperties(int32_t layout, bool includeSample,
                                                             bool includeAll, bool includePhotos,
                                                             bool embeddingPhotos,
                                                             std::string& errorMessage);
    // The fields the Custom export offers, sorted by field and label; progress
    // gets the number of loaded contacts and the 1-based number of the contact
    // about to be examined.
    std::vector<ColumnHeaderMapField> getAllFieldsWithProgressReport(
        const std::function<void(int32_t total, int32_t done)>& progress);

    // Own-layout workbook export (.xls) ---------------------------------------
    // The workbook's columns are `properties` (from getProperties); the header
    // row is in the Excel_Language setting's language. Photos go into
    // imageRootPath as files named by genImageFileName, or into the workbook
    // as pictures. Begin returns 0 or the .xls writer's open code; the row
    // steps 0 or the first failing cell's code (-1 after the last contact).
    int32_t exportExcelBegin(const std::string& path, const std::string& imageRootPath,
                             bool includeSample, const std::vector<PropertyObject>& properties,
                             bool embeddingPhotos, const std::string& sortType, int32_t maxCount,
                             bool inAGroup, int32_t groupIndex);
    int32_t exportExcelAContact(const ContactsObject& record);
    int32_t exportExcelARow(std::string& displayName);
    int32_t exportExcelARow(std::string& displayName, const ContactsObject& record);
    int32_t exportExcelEnd();
    // "<indexInPeoples>(<name>).jpg", or "<indexInPeoples>.jpg" for a name
    // that is not plain ASCII.
    static std::string genImageFileName(const ContactsObject& record);
    std::optional<std::string> currentExportContactName();
    // The settings an own-layout export or import reads, taken at Begin.
    std::string ownLayoutLanguage = "en";
    std::string ownLayoutDateFormat = "default";

    // Own-layout workbook import (.xls and .xlsx) -------------------------------
    // 0 own layout, 1 Outlook layout, -1 missing, unreadable or neither.
    int32_t importExcelFileFormat(const std::string& path);
    // Opens the workbook, maps its header row to `properties` and marks
    // fieldImported. 0, or -101, -102 or -104 with importError filled.
    int32_t importExcelBegin(const std::string& path, const std::string& imageRootPath,
                             bool extractImages, ImportErrorObject& importError);
    // 1 a new record, 0 nothing from this row (record absent past the last
    // row), -105 with importError filled when a cell cannot be read.
    int32_t importExcelAContact(std::optional<ContactsObject>& record,
                                ImportErrorObject& importError);
    // Closes the reader; with removeFiles also the extracted files. 0.
    int32_t importExcelEnd(bool removeFiles);
    int32_t importExcelEnd() { return importExcelEnd(true); }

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
    // last loaded with members, in the user's sort order; members saved by
    // saveToAddressBook since are appended in the order they were saved.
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
    // The folder (ending in "/") that holds the readers' and writers' working
    // files ("_xlsx_work/", "imagestmp/"): the job's own working folder when
    // the caller has one; empty: the temporary folder.
    std::string workFolderPath;
    std::string workRoot() const;
    std::vector<PropertyObject> properties;
    std::vector<std::string> outlookProperties;
    std::map<std::string, std::vector<std::string>> outlookPropertiesForLanguage;
    std::array<int32_t, 51> gmailPropertyUsedCount{};
    std::array<int32_t, 56> outlookPropertyUsedCount{};
    std::array<bool, 100> fieldImported{};
    std::vector<std::string> lastRowValues;
    std::array<int32_t, 255> outlookPropertyID{};
    // The CSV file being written (Gmail and Outlook CSV exports).
    struct CsvFileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, CsvFileCloser> csvFileHandle;
    int32_t csvFileEncoding = 0;
    std::string csvFileName;  // last path component of the CSV file read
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
    // Own-layout workbook export and import ------------------------------------
    void readOwnLayoutSettings();
    bool defaultDateFormat() const;
    // The date in the Export_Date_Format pattern ("yyyy-MM-dd" for "default"), in GMT.
    std::string formatDay(const OldDate& date) const;
    // An English label word in the workbook's language (other words unchanged).
    std::string nativeLabelOf(const std::string& label) const;
    int32_t exportCell(const ContactsObject& record, const PropertyObject& column);
    static int32_t phoneColumnKind(const std::string& label);
    // The k-th number of the column's label kind (the kinds of the row's
    // numbers are found once per row, in rowPhoneKinds_).
    std::string phoneByLabel(const ContactsObject& record, const PropertyObject& column);
    std::vector<int32_t> rowPhoneKinds_;
    std::string exportCountryCode(const LabelValueObject& address, bool regionWhenUnknown);
    void addressBlock(const LabelValueObject& address, std::string& lines);
    std::string addressPart(const ContactsObject& record, int32_t id);
    int32_t dateCell(const OldDate& date);
    int32_t photoCell(const ContactsObject& record);
    // One cell of a data row: its text, its raw value (serial day numbers),
    // whether that is a number, and the file of a picture anchored at it.
    struct CellValue {
        std::string text;
        std::string raw;
        std::string picture;
        bool serial = false;
    };
    bool openOwnWorkbook(const std::string& path);
    void closeOwnWorkbook(bool removeFiles);
    int32_t positionOnRow(int32_t row);
    char* cellBuffer();
    void importCell(ContactsObject& record, const PropertyObject& property,
                    const std::string& text, const CellValue& cell,
                    std::array<LabelValueObject, 3>& separate);
    std::string englishLabelOf(const std::string& word) const;
    // The lower-case code of a country column or line: a region code as the
    // export writes it, else a country's name looked up (countryCodeOfName),
    // else the device's region. When the text is no code, it goes to
    // `countryName` (when given) so that the address keeps it.
    std::string importCountryCode(const std::string& value, std::string* countryName = nullptr);
    static void finishAddress(ContactsObject& record, LabelValueObject address);
    void importAddressBlocks(ContactsObject& record, const std::string& text);
    void importInstantMessageBlocks(ContactsObject& record, const std::string& text);
    OldDate serialDate(const std::string& raw) const;
    OldDate textDate(const std::string& text) const;
    OldDate importDate(const std::string& text, const CellValue& cell) const;
    void importDates(ContactsObject& record, const std::string& text, const CellValue& cell);
    std::string photoFileNamed(const std::string& name) const;
    // The file a photo cell names, before the check that it stays inside the import folders.
    std::string findPhotoFileNamed(const std::string& name) const;
    void importPhoto(ContactsObject& record, const std::string& name, const CellValue& cell);
    // The names below fileRootPath, walked at the first photo looked up
    // there during one import.
    mutable std::shared_ptr<FileNameIndex> fileRootIndex_;
    // The photo folders' names (sorted) and the numbered photos found in
    // them ("<folder><n>(" -> path, "" for none) during one import.
    mutable std::unordered_map<std::string, std::vector<std::string>> photoFolderNames_;
    mutable std::unordered_map<std::string, std::string> numberedPhotos_;
    bool excelReaderOpen_ = false;
    std::vector<char> cellBuffer_;
    // Country names and codes looked up during one export or import.
    std::unordered_map<std::string, std::string> countryCodes_;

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
    // Reads the phone contact at that position of peoples again, as the
    // phone holds it now, and keeps it there: 1 when it still carries the
    // key, 0 when it is gone or no longer carries it, -1 when the read
    // failed (its reason kept in failedDuplicateReason when the first).
    int32_t rereadPhoneContact(int32_t position, const std::string& key);

    std::unordered_map<std::string, std::vector<int32_t>> memberGroups_;
    // The identifiers of the groups that groupMembers was read for (the
    // positions of `groups` at that read).
    std::vector<std::string> memberListGroups_;
    // Saves one membership; whether the store took it.
    bool saveMembership(const std::string& contactId, int32_t groupIndex);
    // After a save: the memberships just saved joined to groupMembers and the
    // per-contact index without reading every group's members again (a batch
    // costs its own size, not the store's). Falls back to loadAllGroups when
    // `groups` no longer starts with the groups the lists were read for.
    void noteSavedMemberships(const std::vector<std::pair<std::string, int32_t>>& saved);

    // Interchange layouts: the next sorted contact written by `write` (-1
    // after the last), and shared steps of the CSV writers and readers.
    int32_t exportNextSortedRow(std::string& displayName,
                                int32_t (ContactsUtilObject::*write)(const ContactsObject&));
    int32_t exportCSVBegin(const std::string& path, const std::string& sortType,
                           const std::vector<std::string>& titles);
    int32_t exportCSVLine(const std::string& line);
    int32_t exportCSVEnd();
    int32_t importCSVOpen(const std::string& path, ImportErrorObject& error,
                          std::vector<std::string>& titles);
    // The next row's fields as UTF-8; false when the row cannot be read.
    bool importCSVRow(std::vector<std::string>& fields);
    int32_t importCSVEnd();
    // The lower-case country code of a country cell (see the layouts).
    std::string countryCodeOfCell(const std::string& text);
    // The lower-case code of the country of this name in the device's
    // language ("Denmark" -> "dk"; "United States of America" -> "us"),
    // without regard to case; empty when no country has that name. Every
    // reader of a country's name goes through it (the names are looked up
    // once per import).
    std::string countryCodeOfName(const std::string& name);
    // Lower-case country names and their codes met during one import.
    std::unordered_map<std::string, std::string> cellCountryCodes_;

    // Positions in peoples by identifier, built on demand for the load
    // numbered peoplesLoad_ (each load of the contacts counts one up).
    std::unordered_map<std::string, int32_t> peoplePositions_;
    uint64_t peoplesLoad_ = 0;
    uint64_t peoplePositionsLoad_ = 0;
};
