// The in-memory working set of one address book: its source record, its
// contacts and groups under indexes handed out here, the memberships in both
// directions, the display order, the selection flags, the id lookups, and the
// duplicate and missing-field lists rebuilt by regenDupNoContacts.
//
// Contacts, groups and the source record are shared objects: a change made
// through any holder is seen by all. The container has no lock; one thread
// uses it at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "core/QXCContactTable.h"
#include "core/QXCDisplayOrder.h"
#include "core/QXCContactSource.h"

// Selects a duplicate map; any other value selects the name map.
enum QXCDupType : int32_t {
    QXCDupTypeName = 0,
    QXCDupTypePhone = 1,
    QXCDupTypeEmail = 2,
};

// Selects a missing-field list; any other value selects the no-name list.
enum QXCNoFieldType : int32_t {
    QXCNoFieldTypeName = 0,
    QXCNoFieldTypePhone = 1,
    QXCNoFieldTypeGroup = 2,
};

// A column of a file read into a container that no contact property takes
// (its header is not one the import knows): its header, or its letter when
// the header is blank, and how many of its cells held a value.
struct QXCLeftOutColumn {
    std::string name;
    int64_t values = 0;
};

class QXCSourceContainer {
  public:
    using ContactPtr = std::shared_ptr<QXCContact>;
    using GroupPtr = std::shared_ptr<QXCContactGroup>;
    using ContactList = std::vector<ContactPtr>;
    using GroupList = std::vector<GroupPtr>;
    using IndexList = std::vector<int32_t>;

    int32_t nextGroupIndex = 0;                // index the next added group receives
    int32_t nextContactIndex = 0;              // index the next added contact receives
    bool dataChanged = false;                  // the owner's reload flag; never set here
    std::shared_ptr<QXCContactSource> source;  // never null
    std::map<int32_t, GroupPtr> groups;
    QXCContactTable contacts;                    // contact index to contact, in index order
    QXCDisplayOrder displayOrder;                // display position to contact
    std::map<int32_t, bool> selectedFlags;       // contact index to flag
    std::map<int32_t, IndexList> groupMembers;   // group index to member indexes
    std::map<int32_t, IndexList> contactGroups;  // contact index to group indexes
    std::map<std::string, int32_t> devContactIdToIndex;
    std::map<std::string, int32_t> contactIdToIndex;  // local store id to index
    // Duplicate sets and missing-field lists as of the last regenDupNoContacts.
    std::map<std::string, IndexList> dupNameContacts;
    std::map<std::string, IndexList> dupPhoneContacts;
    std::map<std::string, IndexList> dupEmailContacts;
    IndexList noNameContacts;
    IndexList noPhoneContacts;
    IndexList noGroupContacts;
    // What the import that filled the container left out of its file, in the
    // file's column order (columns without a value are not named).
    std::vector<QXCLeftOutColumn> leftOutColumns;
    // The cards of a vCard file read into the container that gave no contact
    // (nothing to import in them, or cut off by the end of the file).
    int64_t passedOverCards = 0;

    // A new default source record, nothing else.
    QXCSourceContainer();
    // Keeps its own copy of `source`.
    explicit QXCSourceContainer(const QXCContactSource& source);
    // Member by member: the copy shares the source record, groups and contacts.
    QXCSourceContainer(const QXCSourceContainer&) = default;
    QXCSourceContainer& operator=(const QXCSourceContainer&) = default;
    // A large container hands the memory its contacts leave back to the
    // system once they are gone (see setHeapTrim).
    ~QXCSourceContainer();
    // What a large container's destructor calls, once its own contacts are
    // let go, to have the heap's free pages handed back to the system: the
    // call must not block, and runs util_release_free_memory where and when
    // it chooses (a program with a background queue runs it there, after
    // whatever else still holds the contacts let go). None set: the trim runs
    // at once on the thread that drops the container. Returns the one
    // replaced. Any thread.
    using HeapTrim = std::function<void()>;
    static HeapTrim setHeapTrim(HeapTrim trim);

    // ---- Changes ----
    // Empties everything but the source record; indexes start again from 0.
    void clearAll();
    // Gives the contact the next index, registers its non-empty device id and
    // store id (the first contact with an id keeps the lookup), and appends it
    // to the display order. A null pointer is ignored.
    void addContact(const ContactPtr& contact);
    // The same for each contact in turn; a long list is added in one pass
    // (the id lookups are filled in key order instead of one search each).
    void addContacts(const ContactList& contacts);
    // Makes the lookup by local store id anew from the contacts' ids (a save
    // gives them new ones); of contacts with the same id the first keeps it.
    void rebuildContactIdLookup();
    // Makes room for `count` more contacts in the contact table and the
    // display order, so that adding them one by one grows neither step by step.
    // Changes nothing else.
    void reserveContacts(size_t count);
    // Gives the group the next group index and returns it (-1 for null).
    int32_t addGroup(const GroupPtr& group);
    void addGroups(const GroupList& groups);
    // Records the membership both ways, each side at most once; indexes are
    // taken as given.
    void addGroupMember(int32_t groupIndex, int32_t contactIndex);
    // addGroupMember for each (group index, contact index) pair in turn; a
    // long list is recorded in one pass over the contacts in index order.
    void addGroupMembers(const std::vector<std::pair<int32_t, int32_t>>& memberships);
    void deleteGroupMember(int32_t groupIndex, int32_t contactIndex);
    // Removes the contact, its lookups, memberships, display entry and
    // selection flag. The duplicate and missing-field lists wait for a rebuild.
    void deleteContact(int32_t contactIndex);
    // Removes the group and all its memberships; the members stay contacts.
    void deleteGroup(int32_t groupIndex);
    // Appends copies of the other's displayed contacts, joins each of its
    // groups with the first group of the same non-empty name here (else adds a
    // copy) and re-creates the memberships. Importing a container into itself
    // works from a snapshot taken first.
    void importFrom(const QXCSourceContainer& other);
    // The display order becomes the contacts of the given store ids; nothing
    // changes when one id is unknown.
    void reorderContactsByContactId(const std::vector<std::string>& contactIds);
    // The display order becomes the contacts of the given indexes; nothing
    // changes when one index is unknown.
    void reorderContactsByContactIndex(const IndexList& contactIndexes);

    // ---- Queries (out vectors are emptied first) ----
    int32_t getContactsCount() const;
    int32_t getGroupsCount() const;
    int32_t getGroupContactsCount(int32_t groupIndex) const;
    // Contact at a display position.
    bool getContactByNo(int32_t no, ContactPtr& contact) const;
    bool getContactByIndex(int32_t contactIndex, ContactPtr& contact) const;
    int32_t getIndexByDevContactId(const std::string& devContactId) const;  // -1 when unknown
    int32_t getIndexByContactId(const std::string& contactId) const;        // -1 when unknown
    // Displayed contacts whose search words contain `searchText` (any case);
    // an empty text lets all pass.
    void getAllContacts(ContactList& contacts, const std::string& searchText) const;
    // Displayed contacts whose fullName equals `name` byte for byte.
    void getContactsByFullName(ContactList& contacts, const std::string& name) const;
    // Groups, in index order, named exactly `name`; an empty name gives none.
    void getGroupsByName(GroupList& groups, const std::string& name) const;
    // Groups, in index order, whose name contains `searchText` (any case).
    void getAllGroups(GroupList& groups, const std::string& searchText) const;
    void getContactGroups(int32_t contactIndex, GroupList& groups) const;
    bool contactHasGroups(int32_t contactIndex) const;
    // Union of the groups of the given contacts, each group once.
    void getContactsGroups(const IndexList& contactIndexes, GroupList& groups) const;
    // Members of the group, in membership order, that pass the search filter.
    void getAllGroupContacts(int32_t groupIndex, ContactList& contacts,
                             const std::string& searchText) const;

    // ---- Selection ----
    bool isContactSelected(int32_t contactIndex) const;
    void setContactSelected(int32_t contactIndex, bool selected);
    void setAllContactsSelected(bool selected);
    void setAllGroupContactsSelected(int32_t groupIndex, bool selected);
    void setAllNoGroupContactsSelected(bool selected);
    // Selected contacts in index order.
    void getSelectedContacts(ContactList& contacts) const;
    // The counts below count only flags of contacts the container holds, so
    // each equals the number of contacts the matching list hands out.
    int32_t getSelectedContactsCount() const;
    int32_t getSelectedGroupContactsCount(int32_t groupIndex) const;
    int32_t getSelectedNoGroupContactsCount() const;

    // ---- Duplicate and missing-field lists ----
    // Rebuilds the three duplicate maps (by trimmed full name; by trimmed phone
    // number without "-", " ", "(" and ")"; by trimmed e-mail, case kept; keys
    // of a single contact dropped) and the no-name, no-phone and no-group lists.
    void regenDupNoContacts();
    // The two parts of regenDupNoContacts, for a filler that adds the
    // memberships in between: the duplicate maps and the no-name and
    // no-phone lists (which memberships do not change), and the no-group list.
    void regenDupContacts();
    void regenNoGroupContacts();
    int32_t getDupContactsCount(int32_t dupType) const;
    // One title and one contact list per key, in key order; a non-empty search
    // text keeps the keys that contain it (any case).
    void getDupContacts(int32_t dupType, std::vector<std::string>& titles,
                        std::vector<ContactList>& contactLists,
                        const std::string& searchText) const;
    int32_t getMissingFieldContactsCount(int32_t noFieldType) const;
    void getMissingFieldContacts(int32_t noFieldType, ContactList& contacts,
                                 const std::string& searchText) const;

  private:
    // Where in the display order the last deleted contact stood: deletions
    // come in runs of neighbours (the others of a merged set, one after the
    // other), so the next one is looked for around it first.
    size_t displayHint_ = 0;
    // Set once a reorder has listed a contact twice: the display order may
    // then show it twice, and a deletion takes its first entry, found from
    // the start. Nothing else puts a contact in the display order twice.
    bool displayMayRepeat_ = false;
    void noteRepeats(const IndexList& indexes);

    void rebuildLists(bool duplicates, bool noGroup);
    // One contact of addContact without its id lookups.
    int32_t addContactRecord(const ContactPtr& contact);
    bool passesSearch(const QXCContact& contact, const std::string& searchText) const;
    const std::map<std::string, IndexList>& dupMap(int32_t dupType) const;
    const IndexList& noFieldList(int32_t noFieldType) const;
    bool hasContact(int32_t contactIndex) const;
};
