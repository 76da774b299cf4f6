/*
 * Works on a shared core container and hands out its records as new objects, each given back the
 * device contact or group held here for its index. Reads fetch records from the core and pass them
 * through wrap or wrapAll; adding and deleting change the core first, then the device map. Text
 * arguments go through qx_text before the core sees them. The contact map may be shared with a
 * reader, so it is changed only through ownDevContacts, while the group map is changed in place.
 * Sorting hands the core a whole reordered list of its own records.
 */
#include "services/model/QXSourceContainer.h"

#include <utility>

#include "core/QXCUnshared.h"
#include "platform/foundation/IndexedCollation.h"
#include "services/model/QXText.h"
#include "services/model/QXSourceStore.h"

namespace {

// Both device maps use this key, so entries are found only by the same decimal form. As text "10"
// sorts before "2", so walking a map does not follow the index order.
std::string indexKey(int32_t index) {
    return std::to_string(index);
}

}  // namespace

QXSourceContainer::QXSourceContainer() : core(std::make_shared<QXCSourceContainer>()) {}

QXSourceContainer::QXSourceContainer(const std::shared_ptr<QXContactSource>& source)
    : core(source ? std::make_shared<QXCSourceContainer>(*source->getQXCSource())
                  : std::make_shared<QXCSourceContainer>()) {}

QXSourceContainer::QXSourceContainer(std::shared_ptr<QXCSourceContainer> container)
    : core(container ? std::move(container) : std::make_shared<QXCSourceContainer>()) {}

std::shared_ptr<QXContactSource> QXSourceContainer::source() const {
    return std::make_shared<QXContactSource>(core->source);
}

// Only core data is taken over. The other container's device maps are not read, so objects handed
// out afterwards get device objects from this container's maps alone.
void QXSourceContainer::importFrom(const QXSourceContainer& other) {
    core->importFrom(*other.core);
}

QXSourceContainer::ContactObjPtr QXSourceContainer::wrap(
    const std::shared_ptr<QXCContact>& contact) const {
    auto object = std::make_shared<QXContactObj>(contact);
    // With an empty map the object keeps what its constructor gave it. Otherwise the device
    // contact is set in either case, to null when the index has no entry.
    if (!cnContacts_->empty()) {
        auto found = cnContacts_->find(indexKey(contact->index));
        object->setDevContact(found != cnContacts_->end() ? found->second : nullptr);
    }
    return object;
}

QXSourceContainer::GroupObjPtr QXSourceContainer::wrap(
    const std::shared_ptr<QXCContactGroup>& group) const {
    auto object = std::make_shared<QXContactGroup>(group);
    if (!cnGroups_.empty()) {
        auto found = cnGroups_.find(indexKey(group->index));
        object->setDevGroup(found != cnGroups_.end() ? found->second : nullptr);
    }
    return object;
}

QXSourceContainer::ContactObjList QXSourceContainer::wrapAll(
    const QXCSourceContainer::ContactList& contacts) const {
    ContactObjList objects;
    objects.reserve(contacts.size());
    for (const auto& contact : contacts) {
        // Null records are left out, so the result can be shorter than the core's list, and a
        // position in one need not match the other.
        if (contact) objects.push_back(wrap(contact));
    }
    return objects;
}

QXSourceContainer::GroupObjList QXSourceContainer::wrapAll(
    const QXCSourceContainer::GroupList& groups) const {
    GroupObjList objects;
    objects.reserve(groups.size());
    for (const auto& group : groups) {
        if (group) objects.push_back(wrap(group));
    }
    return objects;
}

// ---- Contacts ----

void QXSourceContainer::addContact(const ContactObjPtr& contact) {
    if (!contact) return;
    // The core comes first because the contact gets its index there, and the device contact below
    // is filed under that index. A contact without a device contact leaves the map as it is.
    core->addContact(contact->getPtrQXCContact());
    if (contact->devContact()) ownDevContacts()[indexKey(contact->index())] = contact->devContact();
}

void QXSourceContainer::addContacts(const ContactObjList& contacts) {
    for (const auto& contact : contacts) addContact(contact);
}

void QXSourceContainer::deleteContact(int32_t index) {
    core->deleteContact(index);
    const std::string key = indexKey(index);
    // The check spares a copy of a shared map when there is nothing to erase, and keeps the
    // pointer given by devContactsNow the same when nothing changed.
    if (cnContacts_->count(key) != 0) ownDevContacts().erase(key);
}

int32_t QXSourceContainer::getIndexByDevContactId(const std::string& devContactId) const {
    return core->getIndexByDevContactId(qx_text(devContactId));
}

int32_t QXSourceContainer::getIndexByContactId(const std::string& contactId) const {
    return core->getIndexByContactId(qx_text(contactId));
}

QXSourceContainer::ContactObjList QXSourceContainer::getAllContacts(
    const std::string& searchText) const {
    QXCSourceContainer::ContactList contacts;
    core->getAllContacts(contacts, qx_text(searchText));
    return wrapAll(contacts);
}

int QXSourceContainer::getContactByIndex(int32_t index, ContactObjPtr& contact) const {
    std::shared_ptr<QXCContact> found;
    // The result goes to a local pointer first, so the caller's object is replaced only once a
    // record is really there.
    if (!core->getContactByIndex(index, found) || !found) return 0;
    contact = wrap(found);
    return 1;
}

int QXSourceContainer::getContactByNo(int32_t no, ContactObjPtr& contact) const {
    std::shared_ptr<QXCContact> found;
    if (!core->getContactByNo(no, found) || !found) return 0;
    contact = wrap(found);
    return 1;
}

void QXSourceContainer::getContactsByFullName(const std::string& fullName,
                                              ContactObjList& contacts) const {
    QXCSourceContainer::ContactList found;
    core->getContactsByFullName(found, qx_text(fullName));
    contacts = wrapAll(found);
}

void QXSourceContainer::getSelectedContacts(ContactObjList& contacts) const {
    QXCSourceContainer::ContactList found;
    core->getSelectedContacts(found);
    contacts = wrapAll(found);
}

void QXSourceContainer::updateDevContactByIndex(int32_t index,
                                                std::shared_ptr<DevContact> devContact) {
    // A null pointer is ignored, so this call cannot clear an entry; deleting the contact does
    // that.
    if (devContact) ownDevContacts()[indexKey(index)] = std::move(devContact);
}

// Changes to the contact map go through here, so a map handed out by devContactsNow stays as it
// was: one taken with 3 entries still has 3 after a fourth is added. Use the reference at once and
// do not keep it, because a later devContactsNow shares the same map again.
QXSourceContainer::DevContactMap& QXSourceContainer::ownDevContacts() { return qxc_unshared(cnContacts_); }

// ---- Groups ----

void QXSourceContainer::addGroup(const GroupObjPtr& group) {
    if (!group) return;
    int32_t index = core->addGroup(group->getPtrQXCGroup());
    // The key is the index the core returns. A negative one means there is no index to file under,
    // so the device group is not kept.
    if (index >= 0 && group->devGroup()) cnGroups_[indexKey(index)] = group->devGroup();
}

void QXSourceContainer::addGroups(const GroupObjList& groups) {
    for (const auto& group : groups) addGroup(group);
}

void QXSourceContainer::deleteGroup(int32_t index) {
    core->deleteGroup(index);
    // This map is never shared as the contact map is, so it can be erased from directly.
    if (!cnGroups_.empty()) cnGroups_.erase(indexKey(index));
}

QXSourceContainer::GroupObjList QXSourceContainer::getAllGroups(
    const std::string& searchText) const {
    QXCSourceContainer::GroupList groups;
    core->getAllGroups(groups, qx_text(searchText));
    return wrapAll(groups);
}

void QXSourceContainer::getGroupsByName(const std::string& name, GroupObjList& groups) const {
    QXCSourceContainer::GroupList found;
    core->getGroupsByName(found, qx_text(name));
    groups = wrapAll(found);
}

int32_t QXSourceContainer::getGroupContactsCount(int32_t groupIndex) const {
    return core->getGroupContactsCount(groupIndex);
}

QXSourceContainer::ContactObjList QXSourceContainer::getAllGroupContacts(
    int32_t groupIndex, const std::string& searchText) const {
    QXCSourceContainer::ContactList contacts;
    core->getAllGroupContacts(groupIndex, contacts, qx_text(searchText));
    return wrapAll(contacts);
}

void QXSourceContainer::addGroupMember(int32_t groupIndex, int32_t contactIndex) {
    core->addGroupMember(groupIndex, contactIndex);
}

void QXSourceContainer::deleteGroupMember(int32_t groupIndex, int32_t contactIndex) {
    core->deleteGroupMember(groupIndex, contactIndex);
}

QXSourceContainer::GroupObjList QXSourceContainer::getContactGroups(int32_t contactIndex) const {
    QXCSourceContainer::GroupList groups;
    core->getContactGroups(contactIndex, groups);
    return wrapAll(groups);
}

bool QXSourceContainer::contactHasGroups(int32_t contactIndex) const {
    return core->contactHasGroups(contactIndex);
}

QXSourceContainer::GroupObjList QXSourceContainer::getContactsGroups(
    const ContactObjList& contacts) const {
    QXCSourceContainer::IndexList indexes;
    indexes.reserve(contacts.size());
    for (const auto& contact : contacts) {
        // Null objects are passed over, so the core gets indexes of real contacts only.
        if (contact) indexes.push_back(contact->index());
    }
    QXCSourceContainer::GroupList groups;
    core->getContactsGroups(indexes, groups);
    return wrapAll(groups);
}

// ---- Duplicates, missing fields, selection ----

int32_t QXSourceContainer::getDupContactsCount(int32_t dupType) const {
    return core->getDupContactsCount(dupType);
}

void QXSourceContainer::getDupContacts(int32_t dupType, std::vector<std::string>& titles,
                                       std::vector<ContactObjList>& contacts,
                                       const std::string& searchText) const {
    std::vector<std::string> coreTitles;
    std::vector<QXCSourceContainer::ContactList> lists;
    core->getDupContacts(dupType, coreTitles, lists, qx_text(searchText));
    titles.clear();
    contacts.clear();
    // Titles and lists are paired by position, and the loop ends with the shorter of the two: 3
    // titles with 2 lists give 2 entries. Both outputs therefore always have the same length.
    for (size_t i = 0; i < coreTitles.size() && i < lists.size(); ++i) {
        titles.push_back(qx_text(coreTitles[i]));
        contacts.push_back(wrapAll(lists[i]));
    }
}

int32_t QXSourceContainer::getMissingFieldContactsCount(int32_t noFieldType) const {
    return core->getMissingFieldContactsCount(noFieldType);
}

void QXSourceContainer::getMissingFieldContacts(int32_t noFieldType, ContactObjList& contacts,
                                                const std::string& searchText) const {
    QXCSourceContainer::ContactList found;
    core->getMissingFieldContacts(noFieldType, found, qx_text(searchText));
    contacts = wrapAll(found);
}

void QXSourceContainer::setContactSelected(int32_t index, bool selected) {
    core->setContactSelected(index, selected);
}

void QXSourceContainer::setAllGroupContactsSelected(int32_t groupIndex, bool selected) {
    core->setAllGroupContactsSelected(groupIndex, selected);
}

void QXSourceContainer::setAllNoGroupContactsSelected(bool selected) {
    core->setAllNoGroupContactsSelected(selected);
}

int32_t QXSourceContainer::getSelectedGroupContactsCount(int32_t groupIndex) const {
    return core->getSelectedGroupContactsCount(groupIndex);
}

int32_t QXSourceContainer::getSelectedNoGroupContactsCount() const {
    return core->getSelectedNoGroupContactsCount();
}

// ---- Display order ----

void QXSourceContainer::reorderContactsByContactId(const std::vector<std::string>& contactIds) {
    std::vector<std::string> ids;
    ids.reserve(contactIds.size());
    // The ids take the same qx_text form as those given to getIndexByContactId, and keep the
    // caller's order, which is the order wanted for the display.
    for (const std::string& id : contactIds) ids.push_back(qx_text(id));
    core->reorderContactsByContactId(ids);
}

void QXSourceContainer::reorderContactsByContactIndex(const std::vector<int32_t>& indexes) {
    core->reorderContactsByContactIndex(indexes);
}

// Builds the sorted list without touching the display order, so sortContactsAndSave can still give
// up after looking at it.
std::vector<std::shared_ptr<QXCContact>> QXSourceContainer::sortedDisplay() const {
    QXCSourceContainer::ContactList contacts;
    core->getAllContacts(contacts, std::string());
    std::vector<std::string> names;
    names.reserve(contacts.size());
    // Each name stands at its contact's position, which lets the positions returned by the sort
    // pick contacts directly. For the names "Cy", "Al", "Al" the order is 1, 2, 0: the two equal
    // names stay as they were and "Cy" goes last.
    for (const auto& contact : contacts) names.push_back(contact->fullName());
    // The whole list at once, by the collation's sort keys; equal names keep
    // their display order.
    std::vector<size_t> order = IndexedCollation::current().sortedOrder(names);
    std::vector<std::shared_ptr<QXCContact>> sorted;
    sorted.reserve(order.size());
    for (size_t position : order) sorted.push_back(contacts[position]);
    return sorted;
}

void QXSourceContainer::sortContacts() {
    // The sorted list is a permutation of the display order itself, so it is
    // what reorderContactsByContactIndex would build from its indexes; taking
    // it as it is spares one map lookup per contact.
    core->displayOrder.assign(sortedDisplay());
}

// The identifiers are all gathered before anything changes, so one contact without an identifier
// leaves both orders untouched. After that the display is reordered first and the store second;
// when the store returns a negative code, the new display order stays in place.
int32_t QXSourceContainer::sortContactsAndSave(QXSourceStore& store) {
    std::vector<std::shared_ptr<QXCContact>> sorted = sortedDisplay();
    std::vector<std::string> ids;
    ids.reserve(sorted.size());
    for (const auto& contact : sorted) {
        // A contact not stored yet has no identifier: then neither the shown
        // nor the stored order changes.
        if (contact->identifier.empty()) return 0;
        // Collected before the sorted list is moved into the display order below, which leaves
        // that list unusable.
        ids.push_back(contact->identifier);
    }
    // Applied as it is, not through the identifiers: the container's
    // identifier lookup is filled when a contact is added, so contacts stored
    // afterwards (a new source stored whole) are not in it, and an order by
    // identifiers would be dropped. The list is a permutation of the display
    // order itself.
    core->displayOrder.assign(std::move(sorted));
    const std::string& sourceId = core->source->identifier;
    // A source without an identifier is not stored, so only the display is sorted and the result
    // is 0. A 0 thus does not prove that an order was written: it also comes back when a contact
    // had no identifier.
    return sourceId.empty() ? 0 : store.updateContactsOrderNo(sourceId, ids);
}
