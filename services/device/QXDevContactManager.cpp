#include "services/device/QXDevContactManager.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/QXCUtil.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/OrderedPipeline.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_native.h"
#include "services/device/QXDevContactMap.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXNamesakeIndex.h"
#include "services/model/QXText.h"
#include "services/store/QXContactManager.h"

namespace {

// Writes a diagnostic line: each "%@" of the format takes the next argument.
void logLine(const std::string& format, std::initializer_list<std::string> args) {
    std::string line;
    auto next = args.begin();
    size_t from = 0;
    for (;;) {
        size_t at = format.find("%@", from);
        if (at == std::string::npos || next == args.end()) break;
        line.append(format, from, at - from);
        line += *next++;
        from = at + 2;
    }
    line.append(format, from, std::string::npos);
    util_log_native(line);
}

// Keeps the change-history token the copies have reached. A file that does
// not take it keeps it in memory (the next write of the defaults tries again)
// and is written to the log: the copies stand, and a later start whose token
// is older only reads those changes once more.
void keepSyncToken(const std::string& encoded) {
    if (const int32_t rc = QXPrefs::setPhoneContactsLastSyncToken(encoded); rc != 0)
        logLine("the change-history token could not be written (%@)", {std::to_string(rc)});
}

DevContactError notFoundError(const std::string& what) {
    DevContactError error;
    error.code = kDevContactsErrNotFound;
    error.text = what;
    return error;
}

// A new group object over a copy of the group's record, without device group.
std::shared_ptr<QXContactGroup> copyOfGroup(const QXContactGroup& group) {
    return std::make_shared<QXContactGroup>(
        std::make_shared<QXCContactGroup>(*group.getQXCGroup()));
}

// The accounts' copies, once stored, are freed on a background worker: a
// copy of 100,000 contacts takes a noticeable part of a second to free, which
// the person waiting for the stored copy need not wait for.
void freeInBackground(std::vector<std::shared_ptr<QXSourceContainer>> copies) {
    if (copies.empty()) return;
    auto held = std::make_shared<std::vector<std::shared_ptr<QXSourceContainer>>>(std::move(copies));
    GlobalQueue::shared().dispatchAsync([held]() mutable { held.reset(); });
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Turns the stored rows of a contact read into contact objects (decoding,
// fields, labels, the photo file and the clean-up) on a few worker threads
// while the store is still being read, and hands the objects to a sink batch
// by batch in the order the contacts were read, on the reading thread (an
// ordered pipeline). The reading thread only copies row bytes (its lock on
// the store is held no longer than that); each contact is decoded and
// converted on its own, so the result does not depend on which thread
// converted it. Workers never call the store. A damaged row ends the result:
// the contacts before it are handed out, none after it.
class QXDevContactManager::ContactConversion {
  public:
    // Takes the objects of a batch, with the store's row id of each.
    using Sink = std::function<void(std::vector<ContactObjPtr>& objects,
                                    const std::vector<int64_t>& rowIds)>;

    // Rows per hand-over; a read of one batch is converted on the calling
    // thread alone.
    static constexpr size_t kBatchSize = 256;
    static constexpr unsigned kMaxWorkers = 5;

    ContactConversion(std::string imageFolder, bool keepDevContact, Sink sink)
        : folder(std::move(imageFolder)),
          keepDev(keepDevContact),
          sink(std::move(sink)),
          pipeline(
              {Pipeline::workersFor(kMaxWorkers), 0},
              [this](DevContactRows& rows, Converted& out, unsigned) { return convert(rows, out); },
              [this](DevContactRows& rows, Converted& out, size_t) { deliver(rows, out); }) {}
    ContactConversion(const ContactConversion&) = delete;
    ContactConversion& operator=(const ContactConversion&) = delete;

    // Takes the batch's rows; `rows` is left empty, with the memory of a
    // delivered batch when there is one, so that the reader reuses it. False
    // once a damaged row has been found: the rows after it are not used, and
    // the reader stops.
    bool add(DevContactRows& rows) {
        if (rows.empty()) return true;
        DevContactRows batch;
        if (!spare.empty()) {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        batch.swap(rows);
        return pipeline.push(std::move(batch));
    }

    // Converts what is left alongside the workers, waits for them and hands
    // the last objects to the sink. Gives the identifier of the first damaged
    // row, if any (`found` set), and whether every stored identifier of the
    // objects handed out was well-formed UTF-8 (each is then its object's
    // devContactId).
    void finish(bool& found, std::string& damagedIdentifier, bool& wellFormedIds) {
        pipeline.finish();
        found = damagedFound;
        damagedIdentifier = damagedId;
        wellFormedIds = allWellFormed;
    }

  private:
    struct Converted {
        std::vector<ContactObjPtr> objects;
        std::vector<int64_t> rowIds;  // of each object
        bool wellFormedIds = true;
        bool damaged = false;  // `objects` ends before the damaged row
        std::string damagedId;
    };
    using Pipeline = OrderedPipeline<DevContactRows, Converted>;

    // On a worker or the reading thread: false at a damaged row.
    bool convert(DevContactRows& rows, Converted& out) const {
        const size_t count = rows.size();
        out.objects.reserve(count);
        out.rowIds.reserve(count);
        DevContact contact;
        for (size_t i = 0; i < count; ++i) {
            contact = DevContact();
            if (!rows.decode(i, contact)) {
                out.damaged = true;
                out.damagedId = std::string(rows.identifier(i));
                return false;
            }
            if (out.wellFormedIds && !util_is_utf8(contact.identifier))
                out.wellFormedIds = false;
            if (keepDev) {
                ContactObjPtr object = QXDevContactMap::initWithCNContact(contact, folder);
                object->setDevContact(std::make_shared<DevContact>(std::move(contact)));
                out.objects.push_back(std::move(object));
            } else {
                out.objects.push_back(
                    QXDevContactMap::initWithCNContact(std::move(contact), folder));
            }
            out.rowIds.push_back(rows.rowId(i));
        }
        return true;
    }

    // On the reading thread, in reading order.
    void deliver(DevContactRows& rows, Converted& out) {
        if (sink) sink(out.objects, out.rowIds);
        if (!out.wellFormedIds) allWellFormed = false;
        if (out.damaged) {
            damagedFound = true;
            damagedId = std::move(out.damagedId);
        }
        rows.clear();
        spare.push_back(std::move(rows));
    }

    const std::string folder;
    const bool keepDev;
    const Sink sink;
    // Reading thread only.
    std::vector<DevContactRows> spare;  // emptied row batches, for the reader
    bool damagedFound = false;          // a delivered batch ended at a damaged row
    bool allWellFormed = true;          // no delivered batch had an ill-formed identifier
    std::string damagedId;
    Pipeline pipeline;  // last: joins its workers before the fields above go
};

// The events and the token of one change-history request.
struct QXDevContactManager::HistoryBatch {
    std::vector<DevHistoryEvent> events;
    std::string token;
};

// ---------------------------------------------------------------------------
// The bridge object

QXDevContactManager& QXDevContactManager::shared() {
    // Never destroyed: background work may still use the store at exit.
    static QXDevContactManager* instance = new QXDevContactManager();
    return *instance;
}

QXDevContactManager::QXDevContactManager() : store(DevContactStore::shared()) {}

QXDevContactManager::QXDevContactManager(std::shared_ptr<DevContactStore> deviceStore)
    : store(deviceStore ? std::move(deviceStore) : DevContactStore::shared()) {}

std::optional<std::string> QXDevContactManager::errorMessage() const {
    if (error_) return error_->localizedDescription();
    std::optional<QXError> local = QXContactManager::shared().qxError();
    if (local) return local->localizedMessage();
    return std::nullopt;
}

int QXDevContactManager::fail(const char* format, const DevContactError& error) {
    logLine(format, {error.text});
    record(error);
    return kErrDeviceStore;
}

std::string QXDevContactManager::encodeToken(const std::string& bytes) {
    return util_base64_encode(bytes);
}

bool QXDevContactManager::decodeToken(const std::string& text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t n = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            uint32_t v;
            if (c == '=') {
                // Padding only at the end, at most two characters.
                if (i + 4 != text.size() || k < 2) return false;
                ++padding;
                v = 0;
            } else {
                if (padding > 0) return false;
                const char* at = std::char_traits<char>::find(kBase64Alphabet, 64, c);
                if (at == nullptr) return false;
                v = static_cast<uint32_t>(at - kBase64Alphabet);
            }
            n = (n << 6) | v;
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    bytes = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

bool QXDevContactManager::readContainersOrLog(std::vector<DevContainer>& containers) {
    DevContactError error;
    if (store->fetchContainers(containers, &error) == kDevContactsOk) return true;
    containers.clear();
    logLine("Error fetching containers: %@", {error.text});
    return false;
}

int QXDevContactManager::loadContainers(std::vector<DevContainer>& containers) {
    DevContactError error;
    int rc = store->fetchContainers(containers, &error);
    if (rc != kDevContactsOk) {
        containers.clear();
        return fail("Error fetching containers: %@", error);
    }
    return 0;
}

int QXDevContactManager::fetchGroups(const QXContactSource& source, bool includeDevGroup,
                                     std::vector<GroupObjPtr>& groups, DevContactError& error) {
    std::vector<DevGroup> found;
    int rc = store->fetchGroupsInContainer(source.devSourceId(), found, &error);
    if (rc != kDevContactsOk) return rc;
    groups.reserve(groups.size() + found.size());
    for (const DevGroup& group : found) {
        GroupObjPtr object = QXContactGroup::initWithCNGroup(group);
        if (includeDevGroup) object->setDevGroup(std::make_shared<DevGroup>(group));
        groups.push_back(std::move(object));
    }
    return kDevContactsOk;
}

int QXDevContactManager::loadGroups(const QXContactSource& source, bool includeDevGroup,
                                    std::vector<GroupObjPtr>& groups) {
    DevContactError error;
    if (fetchGroups(source, includeDevGroup, groups, error) != kDevContactsOk)
        return fail("Error fetching groups: %@", error);
    return 0;
}

int QXDevContactManager::readContacts(const QXContactSource& source, ContactConversion& conversion,
                                      DevContactError& error) {
    DevFetchRequest request;
    request.predicate = DevContactPredicate::inContainer(source.devSourceId());
    request.keys = kDevKeysAll;
    return store->enumerateContactRows(
        request, ContactConversion::kBatchSize,
        [&](DevContactRows& rows, bool& stop) {
            // Rows after a damaged one are not used.
            stop = !conversion.add(rows);
        },
        &error);
}

int QXDevContactManager::finishContacts(ContactConversion& conversion, int readRc,
                                        DevContactError& error, bool* wellFormed) {
    bool damaged = false, wellFormedIds = true;
    std::string damagedId;
    conversion.finish(damaged, damagedId, wellFormedIds);
    if (wellFormed) *wellFormed = wellFormedIds;
    // A damaged row comes before whatever ended the read after it.
    if (damaged) return dev_damaged_record(&error, damagedId);
    return readRc;
}

int QXDevContactManager::loadContacts(const QXContactSource& source, bool includeDevContact,
                                      std::vector<ContactObjPtr>& contacts) {
    ContactConversion conversion(
        source.imageFolder(), includeDevContact,
        [&](std::vector<ContactObjPtr>& objects, const std::vector<int64_t>&) {
            for (ContactObjPtr& object : objects) contacts.push_back(std::move(object));
        });
    DevContactError error;
    int rc = readContacts(source, conversion, error);
    // What was read before a failure is still handed out.
    rc = finishContacts(conversion, rc, error);
    if (rc != kDevContactsOk) return fail("Error fetching contacts: %@", error);
    return 0;
}

int QXDevContactManager::loadMemberIds(const std::string& groupIdentifier,
                                       std::vector<std::string>& ids) {
    DevFetchRequest request;
    request.predicate = DevContactPredicate::inGroup(groupIdentifier);
    request.keys = kDevKeyIdentifierOnly;
    request.sortOrder = DevSortOrder::UserDefault;
    std::vector<std::string> found;
    DevContactError error;
    int rc = store->enumerateContacts(
        request, [&](const DevContact& contact, bool&) { found.push_back(contact.identifier); },
        &error);
    if (rc != kDevContactsOk) return fail("Error fetching contacts for group: %@", error);
    ids = std::move(found);
    return 0;
}

int QXDevContactManager::loadAllMemberIds(const std::string& containerIdentifier,
                                          std::vector<DevContactStore::GroupMembers>& groups) {
    DevContactError error;
    int rc = store->fetchGroupMembersInContainer(containerIdentifier, DevSortOrder::UserDefault,
                                                 groups, &error);
    if (rc != kDevContactsOk) return fail("Error fetching contacts for group: %@", error);
    return 0;
}

int QXDevContactManager::loadAccount(const SourcePtr& source, ContainerPtr& container,
                                     bool includeDevContact) {
    return readAccount(source, container, includeDevContact, true);
}

int QXDevContactManager::readAccount(const SourcePtr& source, ContainerPtr& container,
                                     bool includeDevContact, bool lists,
                                     DevContactStore::AddedBook* added) {
    auto result = std::make_shared<QXSourceContainer>(source);
    container = result;
    if (!source) return 0;
    // The converted contacts are gathered in reading order while the store
    // is still being read, with the row id of each, and go into the (new,
    // empty) container in one addContacts at the end, so that each receives
    // its position as its index.
    std::vector<ContactObjPtr> objects;
    std::vector<int64_t> rowIdOf;
    ContactConversion conversion(
        source->imageFolder(), includeDevContact,
        [&](std::vector<ContactObjPtr>& batch, const std::vector<int64_t>& rowIds) {
            for (ContactObjPtr& object : batch) objects.push_back(std::move(object));
            rowIdOf.insert(rowIdOf.end(), rowIds.begin(), rowIds.end());
        });
    // Every step runs even after a failed fetch, so that the readers that
    // ignore failures get what could be read; the first failure is reported
    // (contacts, then groups, then members), and each is logged and recorded
    // in that order.
    DevContactError contactsError, groupsError, membersError;
    int contactsRc = kDevContactsOk;
    if (added) {
        // The rows a read of the account gives, as the store kept them.
        for (DevContactRows& rows : added->rows)
            if (!conversion.add(rows)) break;  // (rows after a damaged one are not used)
        std::vector<DevContactRows>().swap(added->rows);
    } else {
        contactsRc = readContacts(*source, conversion, contactsError);
    }
    // The groups, and the members of every group of the account in one read
    // (each group's in the user's order, as a fetch per group gives them),
    // are read on a thread of their own, after the contacts as before, while
    // this one converts the last contacts and fills the container. Neither
    // side touches what the other fills until the join.
    std::vector<GroupObjPtr> groups;
    std::vector<DevContactStore::GroupMembers> members, addedMembers;
    if (added) addedMembers = std::move(added->members);
    int groupsRc = kDevContactsOk, membersRc = kDevContactsOk;
    auto readGroups = [&] {
        groupsRc = fetchGroups(*source, includeDevContact, groups, groupsError);
        if (groups.empty()) return;
        if (added)
            members = std::move(addedMembers);
        else
            membersRc = store->fetchGroupMemberRowIdsInContainer(
                source->devSourceId(), DevSortOrder::UserDefault, members, &membersError);
    };
    std::thread groupReader;
    struct JoinOnExit {
        std::thread& thread;
        ~JoinOnExit() {
            if (thread.joinable()) thread.join();
        }
    } joinOnExit{groupReader};
    try {
        groupReader = std::thread(readGroups);
    } catch (const std::system_error&) {
        readGroups();  // no thread to be had: read them here
    }

    bool wellFormedIds = true;
    contactsRc = finishContacts(conversion, contactsRc, contactsError, &wellFormedIds);
    QXCSourceContainer& core = *result->getQXCSourceContainer();
    {
        QXCSourceContainer::ContactList records;
        records.reserve(objects.size());
        for (const ContactObjPtr& object : objects) records.push_back(object->getPtrQXCContact());
        core.addContacts(records);
    }
    if (includeDevContact) {
        for (const ContactObjPtr& object : objects) {
            if (object->devContact())
                result->updateDevContactByIndex(object->index(), object->devContact());
        }
    }
    // The duplicate lists do not depend on the memberships added below.
    if (lists) core.regenDupContacts();
    if (groupReader.joinable()) groupReader.join();

    if (contactsRc != kDevContactsOk)
        contactsRc = fail("Error fetching contacts: %@", contactsError);
    if (groupsRc != kDevContactsOk) groupsRc = fail("Error fetching groups: %@", groupsError);
    if (membersRc != kDevContactsOk) {
        members.clear();
        membersRc = fail("Error fetching contacts for group: %@", membersError);
    }
    result->addGroups(groups);
    core.addGroupMembers(membershipsOf(groups, members, objects, rowIdOf, wellFormedIds));
    if (lists) core.regenNoGroupContacts();
    if (contactsRc != 0) return contactsRc;
    return groupsRc != 0 ? groupsRc : membersRc;
}

std::vector<std::pair<int32_t, int32_t>> QXDevContactManager::membershipsOf(
    const std::vector<GroupObjPtr>& groups,
    const std::vector<DevContactStore::GroupMembers>& members,
    const std::vector<ContactObjPtr>& objects, const std::vector<int64_t>& rowIdOf,
    bool wellFormedIds) {
    // A member is the contact its identifier finds in the container
    // (getIndexByDevContactId: the first contact with the identifier as
    // well-formed text). The store names each member's row too, which finds
    // the same contact without comparing texts: the object at the position
    // of that row, when it has an identifier, is the first with it unless an
    // ill-formed identifier made two texts equal; only then are the texts
    // compared, to find the first.
    std::vector<int32_t> denseIndex;
    std::unordered_map<int64_t, int32_t> sparseIndex;
    int64_t lowest = 0, highest = -1;
    for (int64_t rowId : rowIdOf) {
        lowest = std::min(lowest, rowId);
        highest = std::max(highest, rowId);
    }
    const bool dense =
        lowest >= 0 && static_cast<uint64_t>(highest) <= 4 * uint64_t{rowIdOf.size()} + 1024;
    if (dense) {
        denseIndex.assign(static_cast<size_t>(highest + 1), -1);
        for (size_t i = 0; i < rowIdOf.size(); ++i)
            denseIndex[static_cast<size_t>(rowIdOf[i])] = static_cast<int32_t>(i);
    } else {
        sparseIndex.reserve(rowIdOf.size());
        for (size_t i = 0; i < rowIdOf.size(); ++i)
            sparseIndex.emplace(rowIdOf[i], static_cast<int32_t>(i));
    }
    std::unordered_map<std::string_view, int32_t> firstWithText;
    if (!wellFormedIds) {
        firstWithText.reserve(objects.size());
        for (const ContactObjPtr& object : objects) {
            const QXCContact& record = *object->getQXCContact();
            if (!record.devContactId.empty())
                firstWithText.try_emplace(record.devContactId, record.index);
        }
    }
    auto contactOfRow = [&](int64_t rowId) -> int32_t {
        int32_t at = -1;
        if (dense) {
            if (rowId >= 0 && rowId <= highest) at = denseIndex[static_cast<size_t>(rowId)];
        } else {
            auto found = sparseIndex.find(rowId);
            if (found != sparseIndex.end()) at = found->second;
        }
        if (at < 0) return -1;
        const QXCContact& record = *objects[static_cast<size_t>(at)]->getQXCContact();
        if (record.devContactId.empty()) return -1;
        if (wellFormedIds) return record.index;
        return firstWithText.at(record.devContactId);
    };

    std::unordered_map<std::string_view, const DevContactStore::GroupMembers*> membersOf;
    membersOf.reserve(members.size());
    size_t count = 0;
    for (const DevContactStore::GroupMembers& group : members) {
        membersOf.emplace(group.groupIdentifier, &group);
        count += group.contactRowIds.size();
    }
    std::vector<std::pair<int32_t, int32_t>> memberships;
    memberships.reserve(count);
    for (const GroupObjPtr& group : groups) {
        auto found = membersOf.find(group->devGroupId());
        if (found == membersOf.end()) continue;
        int32_t groupIndex = group->index();
        for (int64_t rowId : found->second->contactRowIds) {
            int32_t contactIndex = contactOfRow(rowId);
            if (contactIndex >= 0) memberships.emplace_back(groupIndex, contactIndex);
        }
    }
    return memberships;
}

std::vector<QXDevContactManager::SourcePtr> QXDevContactManager::loadSources() {
    // An unreadable container list gives no sources and is logged; a read
    // leaves the recorded error alone.
    std::vector<DevContainer> containers;
    if (!readContainersOrLog(containers)) return {};
    std::vector<SourcePtr> sources;
    sources.reserve(containers.size());
    for (const DevContainer& container : containers)
        sources.push_back(QXContactSource::initWithCNContainer(container, QXContactManager::shared()));
    return sources;
}

uint64_t QXDevContactManager::getContactsCountFromSource(const QXContactSource& source) {
    int64_t count = 0;
    if (store->countContacts(DevContactPredicate::inContainer(source.devSourceId()), count,
                             nullptr) != kDevContactsOk)
        return 0;
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

uint64_t QXDevContactManager::getGroupsCountFromSource(const QXContactSource& source) {
    std::vector<DevGroup> groups;
    if (store->fetchGroupsInContainer(source.devSourceId(), groups, nullptr) != kDevContactsOk)
        return 0;
    return groups.size();
}

std::vector<QXDevContactManager::GroupObjPtr> QXDevContactManager::loadGroupsFromSource(
    const QXContactSource& source, bool includeDevGroup) {
    std::optional<DevContactError> kept = error_;
    std::vector<GroupObjPtr> groups;
    loadGroups(source, includeDevGroup, groups);
    error_ = kept;  // reads never change the last error
    return groups;
}

std::vector<QXDevContactManager::ContactObjPtr> QXDevContactManager::loadContactsFromSource(
    const QXContactSource& source, bool includeDevContact) {
    std::optional<DevContactError> kept = error_;
    std::vector<ContactObjPtr> contacts;
    loadContacts(source, includeDevContact, contacts);
    error_ = kept;
    return contacts;
}

std::vector<std::string> QXDevContactManager::loadGroupDevContactIds(const QXContactGroup& group) {
    std::optional<DevContactError> kept = error_;
    std::vector<std::string> ids;
    loadMemberIds(group.devGroupId(), ids);
    error_ = kept;
    return ids;
}

QXDevContactManager::DevContactPtr QXDevContactManager::getContactWithDevIdentifier(
    const std::string& identifier) {
    auto contact = std::make_shared<DevContact>();
    if (store->fetchContact(identifier, kDevKeysAll, *contact, nullptr) != 1) return nullptr;
    return contact;
}

void QXDevContactManager::loadSource(const SourcePtr& source, ContainerPtr& container,
                                     bool includeDevContact) {
    std::optional<DevContactError> kept = error_;
    // The caller goes on with what was read (a null container when nothing
    // was); the refusal is logged instead of becoming the manager's error.
    if (loadAccount(source, container, includeDevContact) != 0)
        util_log_native("QXDevContactManager: an account could not be read whole");
    error_ = kept;
}

// ---------------------------------------------------------------------------
// Single writes

bool QXDevContactManager::addContact(const ContactObjPtr& contact,
                                     const std::string& containerIdentifier) {
    if (!contact) return false;
    contact->clearEmptyAndDupValues();
    auto dev = std::make_shared<DevContact>();
    QXDevContactMap::convert2CNContact(*contact, *dev);
    DevSaveRequest request;
    std::string identifier = request.addContact(*dev, containerIdentifier);
    if (!executeOrRecord(request)) return false;
    dev->identifier = identifier;
    contact->setDevContactId(identifier);
    contact->setDevContact(dev);
    return true;
}

namespace {

std::function<void(const DevSaveRequest&)>& saveHook() {
    static std::function<void(const DevSaveRequest&)> hook;
    return hook;
}

}  // namespace

void QXDevContactManager::setSaveHookForTesting(std::function<void(const DevSaveRequest& request)> hook) {
    saveHook() = std::move(hook);
}

bool QXDevContactManager::executeOrRecord(const DevSaveRequest& request) {
    if (saveHook()) saveHook()(request);
    DevContactError error;
    if (store->executeSaveRequest(request, &error) == kDevContactsOk) return true;
    record(error);
    return false;
}

int QXDevContactManager::findContactOrFail(const std::string& identifier, DevContact& contact) {
    DevContactError error;
    int rc = store->fetchContact(identifier, kDevKeyIdentifierOnly, contact, &error);
    if (rc < 0) {
        fail("Error fetching contact: %@", error);
        return -1;
    }
    return rc == 0 ? 0 : 1;
}

int QXDevContactManager::findGroupOrFail(const std::string& identifier, DevGroup& group) {
    std::vector<DevGroup> groups;
    DevContactError error;
    if (store->fetchGroupsWithIdentifiers({identifier}, groups, &error) != kDevContactsOk) {
        fail("Error fetching group: %@", error);
        return -1;
    }
    if (groups.empty()) return 0;
    group = groups.front();
    return 1;
}

bool QXDevContactManager::updateContact(const DevContact& contact) {
    DevSaveRequest request;
    request.updateContact(contact);
    return executeOrRecord(request);
}

bool QXDevContactManager::deleteContact(const QXContactObj& contact) {
    if (!contact.devContact()) return true;
    DevSaveRequest request;
    request.deleteContact(contact.devContact()->identifier);
    return executeOrRecord(request);
}

bool QXDevContactManager::deleteContactWithDevId(const std::string& identifier) {
    DevContact contact;
    int found = findContactOrFail(identifier, contact);
    if (found <= 0) return found == 0;
    DevContactError error;
    DevSaveRequest request;
    request.deleteContact(contact.identifier);
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail("Error deleting contact: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::addGroup(const GroupObjPtr& group,
                                   const std::string& containerIdentifier) {
    if (!group) return false;
    DevGroup dev;
    dev.name = group->name();
    DevSaveRequest request;
    std::string identifier = request.addGroup(dev, containerIdentifier);
    if (!executeOrRecord(request)) return false;
    dev.identifier = identifier;
    dev.containerIdentifier =
        containerIdentifier.empty() ? store->defaultContainerIdentifier() : containerIdentifier;
    group->setDevGroupId(identifier);
    group->setDevGroup(std::make_shared<DevGroup>(dev));
    return true;
}

bool QXDevContactManager::updateGroupWithIdentifier(const std::string& identifier,
                                                    const std::string& newName) {
    DevGroup devGroup;
    if (int rc = findGroupOrFail(identifier, devGroup); rc <= 0) return rc == 0;
    DevContactError error;
    DevGroup renamed = devGroup;
    renamed.name = newName;
    DevSaveRequest request;
    request.updateGroup(renamed);
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail("updateGroup error: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::deleteGroupWithIdentifier(const std::string& identifier) {
    DevGroup devGroup;
    if (int rc = findGroupOrFail(identifier, devGroup); rc <= 0) return rc == 0;
    DevContactError error;
    DevSaveRequest request;
    request.deleteGroup(devGroup.identifier);
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail("deleteGroup error: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::addGroupMember(const DevGroup& group, const DevContact& member) {
    DevSaveRequest request;
    request.addMember(member.identifier, group.identifier);
    return executeOrRecord(request);
}

bool QXDevContactManager::addGroupMemberWithDevId(const std::string& groupIdentifier,
                                                  const std::string& contactIdentifier) {
    return changeGroupMemberWithDevId(groupIdentifier, contactIdentifier, true);
}

bool QXDevContactManager::removeGroupMemberWithDevId(const std::string& groupIdentifier,
                                                     const std::string& contactIdentifier) {
    return changeGroupMemberWithDevId(groupIdentifier, contactIdentifier, false);
}

// Adds or removes one membership given by identifiers; a group or contact the
// store does not hold is no failure and changes nothing.
bool QXDevContactManager::changeGroupMemberWithDevId(const std::string& groupIdentifier,
                                                     const std::string& contactIdentifier,
                                                     bool add) {
    DevGroup devGroup;
    if (int rc = findGroupOrFail(groupIdentifier, devGroup); rc <= 0) return rc == 0;
    DevContactError error;
    DevContact contact;
    int found = findContactOrFail(contactIdentifier, contact);
    if (found <= 0) return found == 0;
    DevSaveRequest request;
    if (add)
        request.addMember(contact.identifier, devGroup.identifier);
    else
        request.removeMember(contact.identifier, devGroup.identifier);
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail(add ? "addGroupMember error: %@" : "removeGroupMember error: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::setGroupMembersWithDevId(const std::string& groupIdentifier,
                                                   const std::vector<std::string>& members) {
    DevGroup devGroup;
    if (int rc = findGroupOrFail(groupIdentifier, devGroup); rc <= 0) return rc == 0;
    DevContactError error;
    const std::string& group = devGroup.identifier;
    std::vector<std::string> current;
    if (loadMemberIds(group, current) != 0) return false;
    DevSaveRequest request;
    for (const std::string& id : current) request.removeMember(id, group);
    for (const std::string& id : members) {
        DevContact contact;
        DevContactError lookup;
        int rc = store->fetchContact(id, kDevKeyIdentifierOnly, contact, &lookup);
        if (rc != 1) {
            logLine("Error fetching contact with identifier: %@, %@",
                    {id, rc == 0 ? std::string("not found") : lookup.text});
            continue;
        }
        request.addMember(contact.identifier, group);
    }
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail("setGroupMembers error: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::setContactGroupsWithDevId(const std::string& contactIdentifier,
                                                    const std::vector<std::string>& groups) {
    DevContact contact;
    int found = findContactOrFail(contactIdentifier, contact);
    if (found <= 0) return found == 0;
    DevContactError error;
    std::vector<DevGroup> all;
    if (store->fetchGroups(all, &error) != kDevContactsOk) {
        fail("Error fetching groups: %@", error);
        return false;
    }
    if (all.empty()) return true;
    DevSaveRequest request;
    for (const DevGroup& group : all) {
        DevFetchRequest members;
        members.predicate = DevContactPredicate::inGroup(group.identifier);
        members.keys = kDevKeyIdentifierOnly;
        bool isMember = false;
        if (store->enumerateContacts(
                members,
                [&](const DevContact& member, bool& stop) {
                    if (member.identifier == contact.identifier) isMember = stop = true;
                },
                &error) != kDevContactsOk) {
            logLine("Error fetching contacts for group %@: %@", {group.identifier, error.text});
            record(error);
            return false;
        }
        if (isMember) request.removeMember(contact.identifier, group.identifier);
    }
    for (const std::string& id : groups) {
        std::vector<DevGroup> found;
        if (store->fetchGroupsWithIdentifiers({id}, found, &error) != kDevContactsOk) {
            logLine("Error fetching group with identifier %@: %@", {id, error.text});
            record(error);
            return false;
        }
        if (!found.empty()) request.addMember(contact.identifier, found.front().identifier);
    }
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        fail("setGroupsForContact error: %@", error);
        return false;
    }
    return true;
}

bool QXDevContactManager::deleteAllContactsFromSource(const std::string& containerIdentifier) {
    DevFetchRequest fetch;
    fetch.predicate = DevContactPredicate::inContainer(containerIdentifier);
    fetch.keys = kDevKeyIdentifierOnly;
    DevSaveRequest request;
    DevContactError error;
    if (store->enumerateContacts(
            fetch,
            [&](const DevContact& contact, bool&) { request.deleteContact(contact.identifier); },
            &error) != kDevContactsOk ||
        store->executeSaveRequest(request, &error) != kDevContactsOk) {
        logLine("removeAllContacts fail, %@", {error.text});
        return false;
    }
    return true;
}

bool QXDevContactManager::deleteAllGroupsFromSource(const std::string& containerIdentifier) {
    std::vector<DevGroup> groups;
    DevSaveRequest request;
    DevContactError error;
    bool ok = store->fetchGroupsInContainer(containerIdentifier, groups, &error) == kDevContactsOk;
    if (ok) {
        for (const DevGroup& group : groups) request.deleteGroup(group.identifier);
        ok = store->executeSaveRequest(request, &error) == kDevContactsOk;
    }
    if (!ok) {
        logLine("removeAllGroups fail, %@", {error.text});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Temporary contact

QXDevContactManager::DevContactPtr QXDevContactManager::createTempContactFrom(
    const QXContactObj& contact) {
    std::vector<DevContainer> containers;
    if (!readContainersOrLog(containers) || containers.empty()) return nullptr;
    const DevContainer* chosen = &containers.front();
    for (const DevContainer& container : containers) {
        if (container.type == DevContainerType::Local ||
            (container.type == DevContainerType::CardDAV &&
             util_equals_ignore_case(container.name, "Card"))) {
            chosen = &container;
            break;
        }
    }
    UserDefaults& defaults = UserDefaults::standard();
    std::string previous = defaults.stringForKey(kTempContactIdentifierKey);
    // A temporary contact left behind stays in the account; the new one is made all the same.
    if (!previous.empty() && !deleteContactWithDevId(previous))
        util_log_native("QXDevContactManager: the previous temporary contact could not be deleted");

    auto dev = std::make_shared<DevContact>();
    QXDevContactMap::convert2CNContact(contact, *dev);
    DevSaveRequest request;
    std::string identifier = request.addContact(*dev, chosen->identifier);
    // The contact is noted before it is made, so that one left by a crash is
    // found and deleted at the next opening; without the note none is made.
    if (defaults.setString(kTempContactIdentifierKey, identifier) != kPlatformOk) {
        record({kDevContactsErrStorage, "The settings file could not be written."});
        return nullptr;
    }
    DevContactError error;
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        // The account's own refusal is what the person is told.
        record(error);
        if (defaults.removeObject(kTempContactIdentifierKey) != kPlatformOk)
            util_log_native("QXDevContactManager: the note of a temporary contact not made stays");
        return nullptr;
    }
    dev->identifier = identifier;
    return dev;
}

bool QXDevContactManager::deleteTempContact(const DevContactPtr& contact) {
    if (!contact) return true;
    DevSaveRequest request;
    request.deleteContact(contact->identifier);
    if (!executeOrRecord(request)) return false;
    // A newer temporary contact made meanwhile keeps its record.
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.stringForKey(kTempContactIdentifierKey) != contact->identifier) return true;
    // A note left on disk names a contact gone: the next opening's delete of
    // it finds nothing, which is logged and harmless.
    if (defaults.removeObject(kTempContactIdentifierKey) != kPlatformOk)
        util_log_native("QXDevContactManager: the note of a deleted temporary contact stays");
    return true;
}

// ---------------------------------------------------------------------------
// Export of one contact

QXDevContactManager::DevContactPtr QXDevContactManager::mutableDevContactOf(
    const QXContactObj& contact) {
    if (contact.devContact()) return std::make_shared<DevContact>(*contact.devContact());
    if (contact.devContactId().empty()) return nullptr;
    return getContactWithDevIdentifier(contact.devContactId());
}

bool QXDevContactManager::rereadNamesakes(std::vector<ContactObjPtr>& matches,
                                          const std::string& fullName,
                                          const ContainerPtr& destination,
                                          QXNamesakeIndex* namesakes) {
    std::vector<ContactObjPtr> current;
    for (const ContactObjPtr& match : matches) {
        const std::string identifier = match->devContactId();
        auto dev = std::make_shared<DevContact>();
        DevContactError error;
        const int32_t rc = identifier.empty() ? 0 : store->fetchContact(identifier, kDevKeysAll, *dev, &error);
        if (rc < 0) {
            fail("Error fetching contact: %@", error);
            return false;
        }
        if (rc == 0) {
            // Deleted meanwhile: nothing left to write over.
            destination->deleteContact(match->index());
            if (namesakes) namesakes->removed(match->index());
            continue;
        }
        std::vector<DevGroup> groups;
        if (store->fetchGroupsOfContact(identifier, groups, &error) != kDevContactsOk) {
            fail("Error fetching groups: %@", error);
            return false;
        }
        auto fresh = QXDevContactMap::initWithCNContact(*dev, destination->source()->imageFolder());
        match->copyFrom(fresh->getPtrQXCContact());
        match->setDevContact(dev);
        destination->updateDevContactByIndex(match->index(), dev);
        // Its memberships as the account holds them now, among the groups
        // the destination knows.
        std::vector<std::string> now;
        for (const DevGroup& group : groups) now.push_back(group.identifier);
        for (const GroupObjPtr& group : destination->getContactGroups(match->index()))
            if (std::find(now.begin(), now.end(), group->devGroupId()) == now.end())
                destination->deleteGroupMember(group->index(), match->index());
        for (const GroupObjPtr& group : destination->getAllGroups(""))
            if (std::find(now.begin(), now.end(), group->devGroupId()) != now.end())
                destination->addGroupMember(group->index(), match->index());
        if (namesakes) namesakes->renamed(match);
        if (match->fullName() == fullName) current.push_back(match);
    }
    matches = std::move(current);
    return true;
}

int QXDevContactManager::unchangedSinceRead(const std::vector<ContactObjPtr>& contacts) {
    for (const ContactObjPtr& contact : contacts) {
        if (!contact || !contact->devContact()) continue;
        DevContact now;
        DevContactError error;
        const int32_t rc = store->fetchContact(contact->devContactId(), kDevKeysAll, now, &error);
        if (rc < 0) {
            fail("Error fetching contact: %@", error);
            return -1;
        }
        if (rc == 0 || !(now == *contact->devContact())) return 0;
    }
    return 1;
}

// The target takes the values, cleaned, on the phone first and then in the
// destination: when the phone refuses the update, neither changes.
bool QXDevContactManager::overwriteContact(const ContactObjPtr& target,
                                           const std::shared_ptr<QXCContact>& values,
                                           const ContainerPtr& destination) {
    DevContactPtr dev = mutableDevContactOf(*target);
    if (!dev) {
        record(notFoundError("the contact is no longer in the phone's contacts"));
        return false;
    }
    auto scratch =
        std::make_shared<QXContactObj>(std::make_shared<QXCContact>(*target->getQXCContact()));
    scratch->copyFrom(values);
    scratch->clearEmptyAndDupValues();
    QXDevContactMap::convert2CNContact(*scratch, *dev);
    if (!updateContact(*dev)) return false;
    target->copyFrom(scratch->getPtrQXCContact());
    target->setDevContact(dev);
    destination->updateDevContactByIndex(target->index(), dev);
    return true;
}

void QXDevContactManager::SaveShortfall::add(const SaveShortfall& other) {
    groupsRefused += other.groupsRefused;
    membershipsRefused += other.membershipsRefused;
    duplicatesKept += other.duplicatesKept;
    if (reason.empty()) reason = other.reason;
}

void QXDevContactManager::shortfallReason() {
    if (!shortfall_.reason.empty()) return;
    if (error_) shortfall_.reason = error_->localizedDescription();
    if (shortfall_.reason.empty()) shortfall_.reason = "the phone's contacts refused the change";
}

void QXDevContactManager::joinGroups(const std::vector<GroupObjPtr>& groups,
                                     const ContactObjPtr& member, const ContainerPtr& destination) {
    std::string account = destination->source()->devSourceId();
    for (const GroupObjPtr& group : groups) {
        if (!group) continue;
        if (!group->devGroup()) {
            // A group the account lacks: made on the phone, then recorded in
            // the destination. When the phone refuses it, the destination
            // does not get it either and the membership is passed over.
            if (!addGroup(group, account)) {
                ++shortfall_.groupsRefused;
                shortfallReason();
                continue;
            }
            destination->addGroup(group);
        }
        if (!member->devContact()) continue;
        if (addGroupMember(*group->devGroup(), *member->devContact())) {
            destination->addGroupMember(group->index(), member->index());
        } else {
            ++shortfall_.membershipsRefused;
            shortfallReason();
        }
    }
}

void QXDevContactManager::deleteMergedDuplicates(const std::vector<ContactObjPtr>& contacts,
                                                 const ContainerPtr& destination,
                                                 QXNamesakeIndex* namesakes) {
    for (size_t i = 1; i < contacts.size(); ++i) {
        if (!contacts[i] || !contacts[i]->devContact()) continue;
        // A duplicate the account keeps stays in the working set too.
        if (!deleteContact(*contacts[i])) {
            util_log_native("QXDevContactManager: a merged duplicate could not be deleted");
            ++shortfall_.duplicatesKept;
            shortfallReason();
            continue;
        }
        destination->deleteContact(contacts[i]->index());
        if (namesakes) namesakes->removed(contacts[i]->index());
    }
}

bool QXDevContactManager::saveContactFromContainer(const ContainerPtr& source, int32_t index,
                                                   const ContainerPtr& destination,
                                                   const std::string& way,
                                                   MergedContactPtr& mergedContact,
                                                   QXNamesakeIndex* namesakes, SaveOutcome* outcome) {
    SaveOutcome ignored = SaveOutcome::Added;
    SaveOutcome& how = outcome ? *outcome : ignored;
    shortfall_ = {};
    if (!source || !destination) return false;
    ContactObjPtr contact;
    if (source->getContactByIndex(index, contact) != 1) return false;
    // The source's contact as the merge sees it: its values only, never a
    // device contact of the source (which the merge would otherwise delete).
    auto sourceContact = std::make_shared<QXContactObj>(contact->getPtrQXCContact());
    std::vector<GroupObjPtr> sourceGroups = source->getContactGroups(index);

    std::vector<ContactObjPtr> matches;
    std::string fullName = contact->fullName();
    if (namesakes)
        namesakes->find(fullName, matches);
    else if (!fullName.empty())
        destination->getContactsByFullName(fullName, matches);
    bool skip = util_equals_ignore_case(way, kWaySkip);
    bool overwrite = util_equals_ignore_case(way, kWayOverwrite);
    // What is written over is the namesakes as they are now, not as the
    // destination was read.
    if (!matches.empty() && !skip && !rereadNamesakes(matches, fullName, destination, namesakes))
        return false;

    if (!matches.empty() && skip) {
        how = SaveOutcome::Skipped;
        return true;
    }

    // The groups to join: entries taken from the destination are compared by
    // their index there; groups still to be made on the phone are copies of
    // the source's groups and never stand for a destination group.
    std::vector<GroupObjPtr> targets;
    std::vector<int32_t> targetIndexes;  // destination index, or -1 for a group to make
    if (!matches.empty() && !overwrite) {
        for (const GroupObjPtr& group : destination->getContactsGroups(matches)) {
            targets.push_back(group);
            targetIndexes.push_back(group->index());
        }
    }
    for (const GroupObjPtr& group : sourceGroups) {
        std::vector<GroupObjPtr> named;
        destination->getGroupsByName(group->name(), named);
        if (named.empty()) {
            targets.push_back(copyOfGroup(*group));
            targetIndexes.push_back(-1);
            continue;
        }
        const GroupObjPtr& existing = named.front();
        if (std::find(targetIndexes.begin(), targetIndexes.end(), existing->index()) ==
            targetIndexes.end()) {
            targets.push_back(existing);
            targetIndexes.push_back(existing->index());
        }
    }

    if (matches.empty()) {
        // The destination takes a copy; the source keeps its own record.
        auto copy =
            std::make_shared<QXContactObj>(std::make_shared<QXCContact>(*contact->getQXCContact()));
        if (!addContact(copy, destination->source()->devSourceId())) return false;
        destination->addContact(copy);
        if (namesakes) namesakes->added(copy);
        joinGroups(targets, copy, destination);
        how = SaveOutcome::Added;
        return true;
    }

    const ContactObjPtr& first = matches.front();
    if (overwrite) {
        if (!overwriteContact(first, contact->getPtrQXCContact(), destination)) return false;
        if (namesakes) namesakes->renamed(first);
        joinGroups(targets, first, destination);
        how = SaveOutcome::Overwritten;
        return true;
    }

    // Merge.
    std::vector<ContactObjPtr> candidates = matches;
    candidates.push_back(sourceContact);
    auto model = std::make_shared<QXMergedContact>(candidates, targets);
    if (model->hasConflict()) {
        mergedContact = model;
        how = SaveOutcome::Conflict;
        return true;
    }
    ContactObjPtr merged = model->getMergedContact();
    std::vector<GroupObjPtr> mergedGroups = model->getMergedGroups();
    if (!overwriteContact(first, merged->getPtrQXCContact(), destination)) return false;
    if (namesakes) namesakes->renamed(first);
    deleteMergedDuplicates(matches, destination, namesakes);
    joinGroups(mergedGroups, first, destination);
    how = SaveOutcome::Merged;
    return true;
}

bool QXDevContactManager::saveContactFromContainer(const ContainerPtr& /*source*/,
                                                   int32_t /*index*/,
                                                   const ContainerPtr& destination,
                                                   const MergedContactPtr& mergedContact,
                                                   const ContactObjPtr& resultContact,
                                                   const std::vector<GroupObjPtr>& resultGroups,
                                                   QXNamesakeIndex* namesakes, bool* changedMeanwhile) {
    shortfall_ = {};
    if (changedMeanwhile) *changedMeanwhile = false;
    if (!destination || !mergedContact || !resultContact) return false;
    const std::vector<ContactObjPtr>& contacts = mergedContact->getOrigContacts();
    if (contacts.size() < 2) return true;
    // The person chose among the values the namesakes had when they were
    // proposed; other writes may have run while the choice was made.
    const int unchanged = unchangedSinceRead(contacts);
    if (unchanged < 0) return false;
    if (unchanged == 0) {
        if (changedMeanwhile) *changedMeanwhile = true;
        return true;
    }
    const ContactObjPtr& first = contacts.front();
    if (!overwriteContact(first, resultContact->getPtrQXCContact(), destination)) return false;
    if (namesakes) namesakes->renamed(first);
    deleteMergedDuplicates(contacts, destination, namesakes);
    joinGroups(resultGroups, first, destination);
    return true;
}

// ---------------------------------------------------------------------------
// Phone copy

std::string QXDevContactManager::storedToken() const {
    std::optional<std::string> text = QXPrefs::getPhoneContactsLastSyncToken();
    std::string bytes;
    if (!text || text->empty() || !decodeToken(*text, bytes)) return std::string();
    return bytes;
}

int QXDevContactManager::fetchHistory(const std::string& startingToken, HistoryBatch& batch,
                                      bool startOverWhenExpired) {
    DevContactError error;
    int rc = store->fetchChangeHistory(startingToken, batch.events, batch.token, &error);
    if (rc == kDevContactsErrHistoryTokenExpired && startOverWhenExpired &&
        !startingToken.empty()) {
        rc = store->fetchChangeHistory(std::string(), batch.events, batch.token, &error);
    }
    if (rc != kDevContactsOk) {
        batch.events.clear();
        batch.token.clear();
        return fail("Error fetching change history events: %@", error);
    }
    return 0;
}

int QXDevContactManager::getContactsChangeHistoryEventCount() {
    HistoryBatch batch;
    DevContactError error;
    int rc = store->fetchChangeHistory(storedToken(), batch.events, batch.token, &error);
    // The changes since an expired token are lost; only a rebuild catches up.
    if (rc == kDevContactsErrHistoryTokenExpired) return kMaxIncrementalSyncEvents + 1;
    if (rc != kDevContactsOk) return 0;
    return static_cast<int>(batch.events.size());
}

int QXDevContactManager::updateContactsAfterLastSync() {
    HistoryBatch batch;
    int rc = fetchHistory(storedToken(), batch, false);
    if (rc != 0) return rc;
    return applyContactEvents(batch);
}

int QXDevContactManager::applyContactEvents(const HistoryBatch& batch) {
    QXContactManager& manager = QXContactManager::shared();
    std::vector<SourcePtr> sources;
    int rc = manager.getAllContactSources(sources);
    if (rc != 0) return rc;
    std::map<std::string, SourcePtr> byId;
    for (const SourcePtr& source : sources) byId.emplace(source->identifier(), source);

    for (const DevHistoryEvent& event : batch.events) {
        const std::string& id = event.contactIdentifier;
        if (event.kind == DevHistoryEventKind::AddContact ||
            event.kind == DevHistoryEventKind::UpdateContact) {
            DevContact dev;
            DevContactError error;
            int found = store->fetchContact(id, kDevKeysAll, dev, &error);
            // A failed lookup ends the run before the token moves on, so the
            // event is applied by the next run instead of being lost.
            if (found < 0) return fail("Error fetching contact: %@", error);
            if (found == 0) continue;  // gone again since the event
            std::vector<std::string> contactIds, sourceIds;
            rc = manager.findContactIdWithDevContactId(id, contactIds, sourceIds);
            if (rc != 0) return rc;
            if (!contactIds.empty()) {
                for (size_t k = 0; k < contactIds.size() && k < sourceIds.size(); ++k) {
                    auto source = byId.find(sourceIds[k]);
                    if (source == byId.end()) continue;
                    ContactObjPtr fresh =
                        QXDevContactMap::initWithCNContact(dev, source->second->imageFolder());
                    std::shared_ptr<QXContactObj> stored;
                    std::string storedSource;
                    rc = manager.getContact(contactIds[k], storedSource, stored);
                    if (rc == 0) continue;
                    if (rc != 1) return rc;
                    stored->copyFrom(fresh->getPtrQXCContact());
                    rc = manager.updateContact(source->second->identifier(), stored);
                    if (rc != 0) return rc;
                }
            } else {
                // Copied into the phone copy of the contact's own account.
                std::vector<DevContainer> containers;
                if (store->fetchContainersOfContact(id, containers, &error) != kDevContactsOk)
                    return fail("Error fetching containers: %@", error);
                for (const SourcePtr& source : sources) {
                    if (!source->isPhoneCopy()) continue;
                    bool inAccount = std::any_of(containers.begin(), containers.end(),
                                                 [&](const DevContainer& c) {
                                                     return c.identifier == source->devSourceId();
                                                 });
                    if (!inAccount) continue;
                    ContactObjPtr fresh =
                        QXDevContactMap::initWithCNContact(dev, source->imageFolder());
                    rc = manager.addContact(source->identifier(), fresh);
                    if (rc != 0) return rc;
                }
            }
        } else if (event.kind == DevHistoryEventKind::DeleteContact) {
            std::vector<std::string> contactIds, sourceIds;
            rc = manager.findContactIdWithDevContactId(id, contactIds, sourceIds);
            if (rc != 0) return rc;
            for (size_t k = 0; k < contactIds.size() && k < sourceIds.size(); ++k) {
                rc = manager.deleteContact(sourceIds[k], contactIds[k]);
                if (rc != 0) return rc;
            }
        }
    }
    if (!batch.token.empty()) keepSyncToken(encodeToken(batch.token));
    return 0;
}

int QXDevContactManager::syncGroups(const std::vector<SourcePtr>& sources) {
    QXContactManager& manager = QXContactManager::shared();
    for (const SourcePtr& source : sources) {
        if (!source->isPhoneCopy()) continue;
        std::vector<GroupObjPtr> deviceGroups;
        int rc = loadGroups(*source, false, deviceGroups);
        if (rc != 0) return rc;
        std::vector<GroupObjPtr> storedGroups;
        rc = manager.getAllContactGroups(source->identifier(), storedGroups);
        if (rc != 0) return rc;
        for (const GroupObjPtr& stored : storedGroups) {
            for (const GroupObjPtr& device : deviceGroups) {
                if (device->devGroupId() != stored->devGroupId()) continue;
                stored->setTouched(true);
                device->setTouched(true);
                if (stored->name() != device->name()) {
                    stored->setName(device->name());
                    rc = manager.updateContactGroup(source->identifier(), stored);
                    if (rc != 0) return rc;
                }
                break;
            }
        }
        for (const GroupObjPtr& device : deviceGroups) {
            if (device->touched()) continue;
            rc = manager.addContactGroup(source->identifier(), device);
            if (rc != 0) return rc;
        }
        for (const GroupObjPtr& stored : storedGroups) {
            if (stored->touched()) continue;
            rc = manager.deleteContactGroup(source->identifier(), stored->identifier());
            if (rc != 0) return rc;
        }
    }
    return 0;
}

int QXDevContactManager::syncAccounts(const std::vector<DevContainer>& containers,
                                      const std::vector<SourcePtr>& sources) {
    QXContactManager& manager = QXContactManager::shared();
    std::vector<SourcePtr> added;
    for (const DevContainer& container : containers) {
        auto copy = std::find_if(sources.begin(), sources.end(), [&](const SourcePtr& source) {
            return source->isPhoneCopy() && source->devSourceId() == container.identifier;
        });
        if (copy != sources.end()) {
            (*copy)->setTouched(true);
        } else {
            added.push_back(QXContactSource::initWithCNContainer(container, manager));
        }
    }
    for (const SourcePtr& source : added) {
        source->setSourceType(QXCSourceTypeDevice);
        ContainerPtr container;
        int rc = readAccount(source, container, false, false);
        if (rc != 0) return rc;
        // Sorted by name first, and stored with that order in one write.
        container->sortContacts();
        rc = manager.addSourceContainer(container, {}, true);
        if (rc != 0) return rc;
    }
    for (const SourcePtr& source : sources) {
        if (!source->isPhoneCopy() || source->touched()) continue;
        int rc = manager.deleteContactSource(source);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXDevContactManager::syncMemberships() {
    QXContactManager& manager = QXContactManager::shared();
    std::vector<DevGroup> groups;
    // An unreadable group list leaves the memberships as they were: the sync
    // says it failed rather than report them brought up to date.
    DevContactError error;
    if (store->fetchGroups(groups, &error) != kDevContactsOk)
        return fail("Error fetching groups: %@", error);
    std::map<std::string, std::map<std::string, std::vector<std::string>>> membersByAccount;
    for (const DevGroup& group : groups) {
        std::string groupId, sourceId;
        int rc = manager.findGroupIdWithDevGroupId(group.identifier, groupId, sourceId);
        if (rc == 0) continue;
        if (rc != 1) return rc;
        // The members of every group of the group's account are read at once,
        // on the first group of that account that has a copy. An unreadable
        // member list would empty the copy's group: the run ends.
        auto account = membersByAccount.find(group.containerIdentifier);
        if (account == membersByAccount.end()) {
            std::vector<DevContactStore::GroupMembers> read;
            rc = loadAllMemberIds(group.containerIdentifier, read);
            if (rc != 0) return rc;
            std::map<std::string, std::vector<std::string>> byGroup;
            for (DevContactStore::GroupMembers& entry : read)
                byGroup.emplace(std::move(entry.groupIdentifier),
                                std::move(entry.contactIdentifiers));
            account = membersByAccount.emplace(group.containerIdentifier, std::move(byGroup)).first;
        }
        auto listed = account->second.find(group.identifier);
        std::vector<std::string> deviceMembers;
        if (listed != account->second.end()) {
            deviceMembers = std::move(listed->second);
        } else {
            // A group made since the account's members were read.
            rc = loadMemberIds(group.identifier, deviceMembers);
            if (rc != 0) return rc;
        }
        std::vector<std::string> storedMembers;
        rc = manager.getGroupContactDevIds(groupId, storedMembers);
        if (rc != 0) return rc;
        std::vector<std::string> a = deviceMembers;
        std::sort(a.begin(), a.end());
        std::sort(storedMembers.begin(), storedMembers.end());
        if (a == storedMembers) continue;
        rc = manager.updateGroupContactsWithDevId(sourceId, groupId, deviceMembers);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXDevContactManager::syncPhoneContacts() {
    // The events are taken first, so that a failing history request ends the
    // run before anything is written; changes made after this point come
    // with the next run.
    HistoryBatch batch;
    int rc = fetchHistory(storedToken(), batch, false);
    if (rc != 0) return rc;
    // An unreadable container list would look like every account gone.
    std::vector<DevContainer> containers;
    rc = loadContainers(containers);
    if (rc != 0) return rc;
    std::vector<SourcePtr> sources;
    rc = QXContactManager::shared().getAllContactSources(sources);
    if (rc != 0) return rc;
    rc = syncGroups(sources);
    if (rc != 0) return rc;
    rc = syncAccounts(containers, sources);
    if (rc != 0) return rc;
    rc = applyContactEvents(batch);
    if (rc != 0) return rc;
    return syncMemberships();
}

int QXDevContactManager::readFolderTellingProgress(bool* justRead, bool indexesLater,
                                                   bool keepAdded) {
    if (!copyProgress || folderRead) return 0;
    folderRead = true;
    // A folder the store's watch keeps up to date is not read again: what
    // changed in it (the application's own writes, or another program's,
    // taken in by the watch) is in the store already, and the history gives it.
    if (!store->folderReadDue()) return 0;
    DevContactError error;
    if (store->syncFolder(
            &error,
            [this](int64_t done, int64_t total) {
                copyProgress(CopyStep::ReadingCards, done, total);
            },
            indexesLater, keepAdded) != kDevContactsOk)
        return fail("Error reading the address books: %@", error);
    if (justRead) *justRead = true;
    return 0;
}

int QXDevContactManager::recreatePhoneContactsCopy() {
    // The run frees parsed cards, rows read and converted contacts batch by
    // batch while it makes the next ones: the pages it frees stay with it
    // until it ends, rather than go back to the system midway and come in
    // again zeroed.
    struct HoldFreedPages {
        HoldFreedPages() { util_hold_freed_pages(); }
        ~HoldFreedPages() { util_end_holding_freed_pages(); }
        HoldFreedPages(const HoldFreedPages&) = delete;
        HoldFreedPages& operator=(const HoldFreedPages&) = delete;
    } holdFreedPages;
    // A large first read of the folder commits before the store's contact
    // indexes are made: they are made on a thread of their own while the
    // contacts go into the local store (which leaves the store alone), and
    // waited for before the run ends. The store's reads below give the same
    // rows without them; a run that fails before they are started leaves
    // them to the store's next folder read or save. Only a read made here
    // leaves any.
    std::jthread indexMaker;  // joined when the run ends, however it ends
    auto makeIndexes = [store = store] {
        DevContactError error;
        if (store->makePendingIndexes(&error) != kDevContactsOk)
            logLine("Error indexing the address books: %@", {error.text});
    };
    bool justRead = false;
    int rc = readFolderTellingProgress(&justRead, true, true);
    if (rc != 0) return rc;
    // The token of the moment before the copy: whatever changes while the
    // accounts are read comes with the next synchronisation. An expired
    // stored token does not stop a rebuild, which is what it calls for.
    // Only the present point of the history is wanted, not its events.
    // Right after this run has read the address-books folder in, that is the
    // store's present token: a history request would compare every card
    // file with the folder's snapshot once more. Otherwise the request
    // starts from the store's own present token, so that it lists only what
    // the folder's check brings in, not every contact and membership (which
    // is what the first copy, with no stored token, would be given); the
    // stored token is asked only when the store has none to give.
    std::string token = store->currentHistoryToken();
    // The contacts this run's read has just added to a new cache, and the
    // members of their groups, are taken from what the read kept rather than
    // read back from the store: the same rows in the same order (anything
    // written since, and every later rebuild, reads the store). Taken after
    // the token, never before: a change the folder's watch writes in between
    // makes the store refuse them (the accounts are then read with the
    // change, which the next synchronisation applies once more, to no
    // effect), while one written after the token is the next
    // synchronisation's. Taken now, so that a run that ends early leaves
    // nothing held by the store; with no token, the store is read.
    DevContactStore::AddedRows keptRows;
    if (justRead && (!store->takeAddedRows(keptRows) || token.empty())) keptRows.clear();
    if (!justRead || token.empty()) {
        HistoryBatch batch;
        rc = fetchHistory(token.empty() ? storedToken() : token, batch, true);
        if (rc != 0) return rc;
        token = std::move(batch.token);
    }

    // Every account is read before the old copies go, so that a failing read
    // leaves the old copies in place.
    std::vector<DevContainer> containers;
    rc = loadContainers(containers);
    if (rc != 0) return rc;
    QXContactManager& manager = QXContactManager::shared();
    std::vector<ContainerPtr> copies;
    for (const DevContainer& container : containers) {
        SourcePtr source = QXContactSource::initWithCNContainer(container, manager);
        source->setSourceType(QXCSourceTypeDevice);
        ContainerPtr copy;
        auto kept = keptRows.find(container.identifier);
        rc = readAccount(source, copy, false, false,
                         kept == keptRows.end() ? nullptr : &kept->second);
        if (rc != 0) break;
        copies.push_back(std::move(copy));
    }
    if (justRead) {
        try {
            indexMaker = std::jthread(makeIndexes);
        } catch (const std::system_error&) {
            makeIndexes();  // no thread to be had: made here
        }
    }
    if (rc != 0) return rc;

    rc = deletePhoneContactsCopy();
    if (rc != 0) return rc;
    int64_t total = 0, copied = 0;
    for (const ContainerPtr& copy : copies) total += copy->getContactsCount();
    if (copyProgress) copyProgress(CopyStep::CopyingContacts, 0, total);
    std::function<void(int64_t)> added;
    if (copyProgress)
        added = [this, &copied, total](int64_t inThisCopy) {
            copyProgress(CopyStep::CopyingContacts, copied + inThisCopy, total);
        };
    for (const ContainerPtr& copy : copies) {
        // Each copy is stored in the name order it is shown in, written with
        // its rows: one transaction, no second pass over the stored rows.
        copy->sortContacts();
        rc = manager.addSourceContainer(copy, added, true);
        if (rc != 0) return rc;
        copied += copy->getContactsCount();
    }
    if (rebuildHook) rebuildHook();
    if (!token.empty()) keepSyncToken(encodeToken(token));
    freeInBackground(std::move(copies));
    return 0;
}

int QXDevContactManager::deletePhoneContactsCopy() {
    QXContactManager& manager = QXContactManager::shared();
    std::vector<SourcePtr> sources;
    int rc = manager.getAllContactSources(sources);
    if (rc != 0) return rc;
    for (const SourcePtr& source : sources) {
        if (!source->isPhoneCopy()) continue;
        rc = manager.deleteContactSource(source);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXDevContactManager::updatePhoneContactsCopy(bool* rebuilt) {
    if (int rc = readFolderTellingProgress(nullptr); rc != 0) return rc;
    int count = getContactsChangeHistoryEventCount();
    bool rebuild = count > kMaxIncrementalSyncEvents;
    if (rebuilt) *rebuilt = rebuild;
    return rebuild ? recreatePhoneContactsCopy() : syncPhoneContacts();
}
