// The bridge between the application and the device contact store: reading
// accounts (containers), groups, contacts and members into the application's
// objects; single writes of contacts, groups and memberships, each in one
// save request; the temporary contact shown in the system contact card; the
// export of one contact of an address book into a phone account under a
// duplicate policy; and the phone copy (one local source of type 1 per
// account) kept in step with the store's change history.
//
// - A process-wide instance (shared()) serves the screens on the main
//   thread; every background job makes and drops an instance of its own, so
//   a store handle and a last error are never shared between threads. No lock.
// - Reads report nothing: a failed fetch gives what it obtained (empty lists,
//   0, null) and leaves `error` alone.
// - Writes give true on success; a failed save (or the lookup before it)
//   records the store's error, which errorMessage() then shows. A later
//   success leaves the last error in place.
// - The phone-copy operations give 0, -1 (kErrDeviceStore) when the device
//   store failed (its error recorded), or the local store's negative code.
//   The change-history token is kept in the preferences as Base64 text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXMergedContact.h"
#include "services/model/QXSourceContainer.h"

class QXNamesakeIndex;

class QXDevContactManager {
  public:
    using ContactObjPtr = std::shared_ptr<QXContactObj>;
    using GroupObjPtr = std::shared_ptr<QXContactGroup>;
    using SourcePtr = std::shared_ptr<QXContactSource>;
    using ContainerPtr = std::shared_ptr<QXSourceContainer>;
    using MergedContactPtr = std::shared_ptr<QXMergedContact>;
    using DevContactPtr = std::shared_ptr<DevContact>;
    using DevGroupPtr = std::shared_ptr<DevGroup>;

    // User-defaults key of the temporary contact's identifier.
    static constexpr const char* kTempContactIdentifierKey = "__cnTempContact.identifier__";
    // Duplicate policies of the export (compared without regard to case).
    static constexpr const char* kWaySkip = "skip";
    static constexpr const char* kWayOverwrite = "overwrite";
    static constexpr const char* kWayMerge = "merge";
    // What the export of one contact did with it (true results only).
    enum class SaveOutcome {
        Added,        // a new contact of the account
        Overwritten,  // its namesake took its values
        Merged,       // merged with its namesakes
        Skipped,      // passed over: the account holds a namesake ("skip")
        Conflict,     // nothing written yet: the merge model waits for a choice
    };
    // What the export of one contact could not do beside the contact itself
    // (the contact stands): groups the account refused to make, memberships
    // it refused, merged duplicates it refused to delete (they stay), with
    // the account's reason for the first refusal.
    struct SaveShortfall {
        int32_t groupsRefused = 0;
        int32_t membershipsRefused = 0;
        int32_t duplicatesKept = 0;
        std::string reason;
        bool any() const { return groupsRefused + membershipsRefused + duplicatesKept > 0; }
        // Adds the other's counts; the first reason stays.
        void add(const SaveShortfall& other);
    };
    // Up to this many pending events the phone copy is synchronised event by
    // event; from one more on it is rebuilt.
    static constexpr int kMaxIncrementalSyncEvents = 100;
    // Result of a phone-copy operation that the device store failed.
    static constexpr int kErrDeviceStore = -1;

    // The instance of the screens, made on the first call.
    static QXDevContactManager& shared();

    // A bridge over the device store of the process (DevContactStore::shared()).
    QXDevContactManager();
    // A bridge over the given store (a null store: the store of the process).
    explicit QXDevContactManager(std::shared_ptr<DevContactStore> store);
    QXDevContactManager(const QXDevContactManager&) = delete;
    QXDevContactManager& operator=(const QXDevContactManager&) = delete;

    DevContactStore& contactStore() const { return *store; }
    const std::optional<DevContactError>& error() const { return error_; }
    void setError(const DevContactError& error) { error_ = error; }
    // The text of the recorded device-store error; else the localized message
    // of the local store's last error; else nothing.
    std::optional<std::string> errorMessage() const;

    // ---- Reading ----
    // One source per container of the store, in the store's order.
    std::vector<SourcePtr> loadSources();
    [[nodiscard]] uint64_t getContactsCountFromSource(const QXContactSource& source);
    [[nodiscard]] uint64_t getGroupsCountFromSource(const QXContactSource& source);
    // The groups of the source's container; with the flag each carries its
    // device group.
    std::vector<GroupObjPtr> loadGroupsFromSource(const QXContactSource& source,
                                                  bool includeDevGroup);
    // The contacts of the source's container (photos written to the source's
    // imageFolder); with the flag each carries its device contact.
    std::vector<ContactObjPtr> loadContactsFromSource(const QXContactSource& source,
                                                      bool includeDevContact);
    // The identifiers of the group's members in the user's sort order.
    std::vector<std::string> loadGroupDevContactIds(const QXContactGroup& group);
    // The contact with every property, or null.
    DevContactPtr getContactWithDevIdentifier(const std::string& identifier);
    // A new container for the source's account: its contacts, groups and
    // memberships, duplicate lists built, not sorted.
    void loadSource(const SourcePtr& source, ContainerPtr& container, bool includeDevContact);
    // The same, giving the first failed read (contacts, groups, members) as
    // a phone-copy result, its error recorded; the container holds what
    // could be read either way.
    [[nodiscard]] int loadAccount(const SourcePtr& source, ContainerPtr& container, bool includeDevContact);

    // ---- Single writes ----
    // Cleans the contact and adds it to the container; on success the object
    // gets the new identifier and the saved device contact.
    [[nodiscard]] bool addContact(const ContactObjPtr& contact, const std::string& containerIdentifier);
    [[nodiscard]] bool updateContact(const DevContact& contact);
    // No device contact: true without a request.
    [[nodiscard]] bool deleteContact(const QXContactObj& contact);
    // No such contact: true without a request.
    [[nodiscard]] bool deleteContactWithDevId(const std::string& identifier);
    // On success the object gets the new group's identifier and the group.
    [[nodiscard]] bool addGroup(const GroupObjPtr& group, const std::string& containerIdentifier);
    [[nodiscard]] bool updateGroupWithIdentifier(const std::string& identifier, const std::string& newName);
    [[nodiscard]] bool deleteGroupWithIdentifier(const std::string& identifier);
    [[nodiscard]] bool addGroupMember(const DevGroup& group, const DevContact& member);
    [[nodiscard]] bool addGroupMemberWithDevId(const std::string& groupIdentifier,
                                 const std::string& contactIdentifier);
    [[nodiscard]] bool removeGroupMemberWithDevId(const std::string& groupIdentifier,
                                    const std::string& contactIdentifier);
    // The group's members become exactly the listed contacts that exist.
    [[nodiscard]] bool setGroupMembersWithDevId(const std::string& groupIdentifier,
                                  const std::vector<std::string>& members);
    // The contact becomes a member of exactly the listed groups.
    [[nodiscard]] bool setContactGroupsWithDevId(const std::string& contactIdentifier,
                                   const std::vector<std::string>& groups);
    // Delete every contact, or every group, of a container in one request
    // (a failure is logged, not recorded).
    [[nodiscard]] bool deleteAllContactsFromSource(const std::string& containerIdentifier);
    [[nodiscard]] bool deleteAllGroupsFromSource(const std::string& containerIdentifier);

    // ---- Temporary contact ----
    // Saves the contact into the local (or "Card") container, after removing a
    // temporary contact left from before; null when there is no container or
    // the save fails.
    DevContactPtr createTempContactFrom(const QXContactObj& contact);
    // Removes it (and its record, when it is the one recorded); false when
    // the store refused, with the error recorded.
    [[nodiscard]] bool deleteTempContact(const DevContactPtr& contact);

    // ---- Export of one contact into a phone account ----
    // Exports the contact of `source` at `index` into the account loaded in
    // `destination` (with its device objects) under the way "skip",
    // "overwrite" or "merge". A merge whose candidates conflict writes nothing,
    // gives true and hands the merge model out in `mergedContact`. False only
    // when adding or updating the contact itself failed. The destination takes
    // copies of the source's contact and groups; the source is not changed.
    // A run that saves many contacts into one destination passes the
    // destination's namesake index: the lookup then does not read the whole
    // destination, and the index is told of every change made here.
    // `outcome` (when given) says what a true result did.
    [[nodiscard]] bool saveContactFromContainer(const ContainerPtr& source, int32_t index,
                                  const ContainerPtr& destination, const std::string& way,
                                  MergedContactPtr& mergedContact,
                                  QXNamesakeIndex* namesakes = nullptr,
                                  SaveOutcome* outcome = nullptr);
    // Completes a merge resolved by the user: the first duplicate takes the
    // result contact, the other duplicates go, the result groups are joined.
    // When a duplicate changed in the account (or left it) since the merge
    // model was made, the choice was made on values that are gone: nothing
    // is written, the result is true and `changedMeanwhile` (when given) is
    // set, so that the contact is proposed again.
    [[nodiscard]] bool saveContactFromContainer(const ContainerPtr& source, int32_t index,
                                  const ContainerPtr& destination,
                                  const MergedContactPtr& mergedContact,
                                  const ContactObjPtr& resultContact,
                                  const std::vector<GroupObjPtr>& resultGroups,
                                  QXNamesakeIndex* namesakes = nullptr,
                                  bool* changedMeanwhile = nullptr);
    // What the last export of one contact (either call above) could not do
    // beside the contact.
    const SaveShortfall& shortfall() const { return shortfall_; }

    // ---- Phone copy ----
    // Events pending since the stored token (0 when the request fails; more
    // than kMaxIncrementalSyncEvents when the token has expired, since the
    // changes since it can then only be caught up by a rebuild).
    [[nodiscard]] int getContactsChangeHistoryEventCount();
    // Applies the contact events since the stored token to the copies and
    // stores the new token.
    [[nodiscard]] int updateContactsAfterLastSync();
    // Groups, accounts, contacts (the events) and memberships.
    [[nodiscard]] int syncPhoneContacts();
    // Deletes every copy and copies every account anew; stores the token
    // taken before the copy.
    [[nodiscard]] int recreatePhoneContactsCopy();
    // Deletes every copy; the token stays.
    [[nodiscard]] int deletePhoneContactsCopy();
    // Synchronises with up to kMaxIncrementalSyncEvents pending events, else
    // rebuilds; `rebuilt` tells which was done.
    [[nodiscard]] int updatePhoneContactsCopy(bool* rebuilt = nullptr);

    // What a phone-copy run is doing, for a progress display: the card files
    // of the address-books folder being read (the first read takes them all
    // in), then the contacts of the accounts being copied into the copies.
    enum class CopyStep { ReadingCards, CopyingContacts };
    using CopyProgress = std::function<void(CopyStep step, int64_t done, int64_t total)>;
    // Told, on the run's thread, how far the phone-copy operations of this
    // bridge have come (null: nobody).
    void setCopyProgress(CopyProgress progress) { copyProgress = std::move(progress); }

    // Base64 (standard alphabet, no line breaks) of the token bytes, and back
    // (false for text that is not Base64).
    static std::string encodeToken(const std::string& bytes);
    [[nodiscard]] static bool decodeToken(const std::string& text, std::string& bytes);

    // Runs before each single write of a bridge (a contact, group or
    // membership added, updated or deleted) goes to the store, with its
    // request, on the writing thread (tests: a refusal armed for one kind of
    // write; null: none).
    static void setSaveHookForTesting(std::function<void(const DevSaveRequest& request)> hook);

    // Runs between the storing of the new copies and the storing of the
    // token in recreatePhoneContactsCopy (tests: a change made meanwhile).
    void setRebuildHookForTesting(std::function<void()> hook) { rebuildHook = std::move(hook); }

  private:
    bool changeGroupMemberWithDevId(const std::string& groupIdentifier,
                                    const std::string& contactIdentifier, bool add);
    struct HistoryBatch;
    class ContactConversion;

    void record(const DevContactError& error) { error_ = error; }
    // Applies the request to the store; a failure is recorded. true on success.
    bool executeOrRecord(const DevSaveRequest& request);
    // Reads the device contact's identifier: 1 when the store holds it, 0 when
    // it does not (nothing to change), -1 when the read failed (recorded).
    int findContactOrFail(const std::string& identifier, DevContact& contact);
    // The same for a device group.
    int findGroupOrFail(const std::string& identifier, DevGroup& group);
    int fail(const char* format, const DevContactError& error);
    // loadAccount; without `lists` the duplicate and no-group lists are not
    // built (a phone copy being stored needs only contacts, groups and
    // memberships).
    // With `added`, the rows of the account's contacts and the members of
    // its groups the store kept from the folder read that filled it
    // (DevContactStore::takeAddedRows) are used instead of reads of the
    // store (they are used up).
    [[nodiscard]] int readAccount(const SourcePtr& source, ContainerPtr& container,
                                  bool includeDevContact, bool lists,
                                  DevContactStore::AddedBook* added = nullptr);
    int loadContainers(std::vector<DevContainer>& containers);
    // The same for a read, which logs the failure without recording it.
    [[nodiscard]] bool readContainersOrLog(std::vector<DevContainer>& containers);
    int loadGroups(const QXContactSource& source, bool includeDevGroup,
                   std::vector<GroupObjPtr>& groups);
    int loadContacts(const QXContactSource& source, bool includeDevContact,
                     std::vector<ContactObjPtr>& contacts);
    int loadMemberIds(const std::string& groupIdentifier, std::vector<std::string>& ids);
    int loadAllMemberIds(const std::string& containerIdentifier,
                         std::vector<DevContactStore::GroupMembers>& groups);
    // The source's groups, the store's error left in `error` (not recorded).
    int fetchGroups(const QXContactSource& source, bool includeDevGroup,
                    std::vector<GroupObjPtr>& groups, DevContactError& error);
    // Reads the source's contact rows into the conversion (which makes the
    // objects); the store's result, its error left in `error` (not recorded).
    int readContacts(const QXContactSource& source, ContactConversion& conversion,
                     DevContactError& error);
    // Ends the conversion; the result of the whole read: a damaged row found
    // by the conversion, else `readRc` (with `error` to match).
    // With `wellFormed`: whether every stored identifier read was well-formed.
    int finishContacts(ContactConversion& conversion, int readRc, DevContactError& error,
                       bool* wellFormed = nullptr);
    // The (group index, contact index) pairs of the members of the groups,
    // group after group, the objects being the container's contacts in
    // index order and `rowIdOf` the store's row id of each.
    static std::vector<std::pair<int32_t, int32_t>> membershipsOf(
        const std::vector<GroupObjPtr>& groups,
        const std::vector<DevContactStore::GroupMembers>& members,
        const std::vector<ContactObjPtr>& objects, const std::vector<int64_t>& rowIdOf,
        bool wellFormedIds);
    std::string storedToken() const;
    // With a progress to tell, takes in the address-books folder first, so
    // that its cards are read with the count told (once per bridge), unless
    // the store's watch keeps it up to date (nothing is read then);
    // `justRead` (when given) is set when this call read the folder in.
    // With `indexesLater`, a large first read leaves the store's contact
    // indexes pending (DevContactStore::syncFolder), for the caller to have
    // them made.
    // With `keepAdded`, a read that fills a new cache keeps the rows of the
    // contacts it adds (DevContactStore::syncFolder).
    int readFolderTellingProgress(bool* justRead, bool indexesLater = false,
                                  bool keepAdded = false);
    int fetchHistory(const std::string& startingToken, HistoryBatch& batch,
                     bool startOverWhenExpired);
    int applyContactEvents(const HistoryBatch& batch);
    int syncGroups(const std::vector<SourcePtr>& sources);
    int syncAccounts(const std::vector<DevContainer>& containers,
                     const std::vector<SourcePtr>& sources);
    int syncMemberships();

    DevContactPtr mutableDevContactOf(const QXContactObj& contact);
    // Other writes run between two contacts of a save run (a card, khard, a
    // sync), so the account's namesakes are read again right before they are
    // written over: each takes the values, device contact and groups the
    // account holds now; one gone from the account leaves the destination,
    // and one renamed meanwhile is no namesake any more. Either way it leaves
    // `matches`. False when a read failed (recorded).
    bool rereadNamesakes(std::vector<ContactObjPtr>& matches, const std::string& fullName,
                         const ContainerPtr& destination, QXNamesakeIndex* namesakes);
    // Whether the account still holds each of the device contacts as the
    // contacts carry them: 1 yes, 0 one changed or went, -1 the read failed
    // (recorded).
    int unchangedSinceRead(const std::vector<ContactObjPtr>& contacts);
    bool overwriteContact(const ContactObjPtr& target, const std::shared_ptr<QXCContact>& values,
                          const ContainerPtr& destination);
    // Makes the groups the account lacks and the member join each; what the
    // account refuses is counted in the shortfall.
    void joinGroups(const std::vector<GroupObjPtr>& groups, const ContactObjPtr& member,
                    const ContainerPtr& destination);
    // Deletes the merged duplicates (all but the first); one the account
    // keeps stays in the destination too and is counted in the shortfall.
    void deleteMergedDuplicates(const std::vector<ContactObjPtr>& contacts,
                                const ContainerPtr& destination, QXNamesakeIndex* namesakes);
    // Counts a refusal in the shortfall, keeping the first reason.
    void shortfallReason();

    std::shared_ptr<DevContactStore> store;
    std::optional<DevContactError> error_;
    std::function<void()> rebuildHook;
    CopyProgress copyProgress;
    bool folderRead = false;
    SaveShortfall shortfall_;
};
