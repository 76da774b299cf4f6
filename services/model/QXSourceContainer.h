// The working set of one source as the screens see it: a shared core
// container (QXCSourceContainer) plus the device store's contact and group of
// each index. Contacts, groups and the source are handed out as new objects
// that share the container's own records, with their device objects put
// back; the display order is sorted by the current collation of full names.
//
// Held by std::shared_ptr and shared among the screens that show the source
// and the task that fills or reads it. No lock: one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCSourceContainer.h"
#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevGroup.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"

class QXSourceStore;

class QXSourceContainer {
  public:
    using ContactObjPtr = std::shared_ptr<QXContactObj>;
    using GroupObjPtr = std::shared_ptr<QXContactGroup>;
    using ContactObjList = std::vector<ContactObjPtr>;
    using GroupObjList = std::vector<GroupObjPtr>;
    using DevContactMap = std::map<std::string, std::shared_ptr<DevContact>>;
    using DevGroupMap = std::map<std::string, std::shared_ptr<DevGroup>>;

    // An empty container with a new default source.
    QXSourceContainer();
    // An empty container with a copy of the source's record taken now (later
    // changes on either side stay apart). A null source gives a default one.
    explicit QXSourceContainer(const std::shared_ptr<QXContactSource>& source);
    // Shares the core container; a null pointer gives a new empty one.
    explicit QXSourceContainer(std::shared_ptr<QXCSourceContainer> container);
    QXSourceContainer(const QXSourceContainer&) = delete;
    QXSourceContainer& operator=(const QXSourceContainer&) = delete;

    // The core container itself, no share taken (the form the tasks and the
    // manager take); valid while this object lives.
    QXCSourceContainer* getQXCSourceContainer() const { return core.get(); }
    std::shared_ptr<QXCSourceContainer> getPtrQXCSourceContainer() const { return core; }

    // A new object on every call, all sharing the container's source record.
    std::shared_ptr<QXContactSource> source() const;
    bool dataChanged() const { return core->dataChanged; }
    void setDataChanged(bool value) { core->dataChanged = value; }
    // The columns of the file read into the container that were left out.
    const std::vector<QXCLeftOutColumn>& leftOutColumns() const { return core->leftOutColumns; }
    // The cards of the vCard file read into the container that gave no contact.
    int64_t passedOverCards() const { return core->passedOverCards; }
    void setPassedOverCards(int64_t cards) { core->passedOverCards = cards; }

    // Device objects by the decimal text of an index ("0", "17").
    const DevContactMap& cnContacts() const { return *cnContacts_; }
    // The device contacts as they are now, shared: another thread may read
    // them while this container changes its own (a change takes a map of
    // its own first while they are shared). A later call gives the same
    // pointer only when nothing changed in between.
    std::shared_ptr<const DevContactMap> devContactsNow() const { return cnContacts_; }
    DevGroupMap& cnGroups() { return cnGroups_; }

    // The device objects stay as they are in the three below.
    void clearAll() { core->clearAll(); }
    void importFrom(const QXSourceContainer& other);
    void regenDupNoContacts() { core->regenDupNoContacts(); }

    // ---- Contacts ----
    // Puts the object's own contact into the container (a share, not a copy)
    // under the next index; its devContact, when set, is kept for that index.
    // A null object is ignored.
    void addContact(const ContactObjPtr& contact);
    void addContacts(const ContactObjList& contacts);
    void deleteContact(int32_t index);
    int32_t getIndexByDevContactId(const std::string& devContactId) const;
    int32_t getIndexByContactId(const std::string& contactId) const;
    int32_t getContactsCount() const { return core->getContactsCount(); }
    // The displayed contacts passing the search text, in display order.
    ContactObjList getAllContacts(const std::string& searchText) const;
    // 1 and `contact` set, or 0 with `contact` untouched.
    int getContactByIndex(int32_t index, ContactObjPtr& contact) const;
    // By display position (from 0); as getContactByIndex.
    int getContactByNo(int32_t no, ContactObjPtr& contact) const;
    void getContactsByFullName(const std::string& fullName, ContactObjList& contacts) const;
    void getSelectedContacts(ContactObjList& contacts) const;
    // A non-null device contact replaces the entry of the index.
    void updateDevContactByIndex(int32_t index, std::shared_ptr<DevContact> devContact);

    // ---- Groups and memberships ----
    void addGroup(const GroupObjPtr& group);
    void addGroups(const GroupObjList& groups);
    void deleteGroup(int32_t index);
    int32_t getGroupsCount() const { return core->getGroupsCount(); }
    GroupObjList getAllGroups(const std::string& searchText) const;
    void getGroupsByName(const std::string& name, GroupObjList& groups) const;
    int32_t getGroupContactsCount(int32_t groupIndex) const;
    ContactObjList getAllGroupContacts(int32_t groupIndex, const std::string& searchText) const;
    void addGroupMember(int32_t groupIndex, int32_t contactIndex);
    void deleteGroupMember(int32_t groupIndex, int32_t contactIndex);
    GroupObjList getContactGroups(int32_t contactIndex) const;
    bool contactHasGroups(int32_t contactIndex) const;
    GroupObjList getContactsGroups(const ContactObjList& contacts) const;

    // ---- Duplicates, missing fields, selection ----
    int32_t getDupContactsCount(int32_t dupType) const;
    void getDupContacts(int32_t dupType, std::vector<std::string>& titles,
                        std::vector<ContactObjList>& contacts, const std::string& searchText) const;
    int32_t getMissingFieldContactsCount(int32_t noFieldType) const;
    void getMissingFieldContacts(int32_t noFieldType, ContactObjList& contacts,
                                 const std::string& searchText) const;
    bool isContactSelected(int32_t index) const { return core->isContactSelected(index); }
    void setContactSelected(int32_t index, bool selected);
    void setAllContactsSelected(bool selected) { core->setAllContactsSelected(selected); }
    void setAllGroupContactsSelected(int32_t groupIndex, bool selected);
    void setAllNoGroupContactsSelected(bool selected);
    int32_t getSelectedContactsCount() const { return core->getSelectedContactsCount(); }
    int32_t getSelectedGroupContactsCount(int32_t groupIndex) const;
    int32_t getSelectedNoGroupContactsCount() const;

    // ---- Display order ----
    void reorderContactsByContactId(const std::vector<std::string>& contactIds);
    void reorderContactsByContactIndex(const std::vector<int32_t>& indexes);
    // Orders the display by the current collation of full names (stable).
    void sortContacts();
    // The same by identifiers; then, for a stored source, the order is
    // stored in `store` (the store that holds the source): 0, or the store's
    // negative code.
    [[nodiscard]] int32_t sortContactsAndSave(QXSourceStore& store);

  private:
    ContactObjPtr wrap(const std::shared_ptr<QXCContact>& contact) const;
    GroupObjPtr wrap(const std::shared_ptr<QXCContactGroup>& group) const;
    ContactObjList wrapAll(const QXCSourceContainer::ContactList& contacts) const;
    GroupObjList wrapAll(const QXCSourceContainer::GroupList& groups) const;
    std::vector<std::shared_ptr<QXCContact>> sortedDisplay() const;

    // The device contacts to change in place (a copy of their own while shared).
    DevContactMap& ownDevContacts();

    std::shared_ptr<QXCSourceContainer> core;
    std::shared_ptr<DevContactMap> cnContacts_ = std::make_shared<DevContactMap>();
    DevGroupMap cnGroups_;
};
