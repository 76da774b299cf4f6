#include "core/QXCSourceContainer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <mutex>
#include <utility>

#include "core/QXCSearchWords.h"
#include "core/QXCUtil.h"
#include "platform/native/search_fold.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_parallel.h"

namespace {

using IndexList = QXCSourceContainer::IndexList;

// Removes the first occurrence of `value`; true when there was one.
bool erase_first(IndexList& list, int32_t value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool contains(const IndexList& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The text without leading and trailing spaces (the space character only).
std::string_view trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(' ');
    return text.substr(begin, end - begin + 1);
}

// Prefetches of the parts of a contact that the rebuild reads.
void prefetch_record(const QXCContact& c) {
    __builtin_prefetch(&c.contactType);
    __builtin_prefetch(&c.firstName);
    __builtin_prefetch(&c.lastName);
    __builtin_prefetch(&c.organizationName);
    __builtin_prefetch(&c.phoneNumbers);
}

void prefetch_lists(const QXCContact& c) {
    if (!c.phoneNumbers.empty()) __builtin_prefetch(c.phoneNumbers.data());
    if (!c.emailAddresses.empty()) __builtin_prefetch(c.emailAddresses.data());
    __builtin_prefetch(c.firstName.data());
    __builtin_prefetch(c.lastName.data());
}

void prefetch_texts(const QXCContact& c) {
    for (const QXCLabeledString& e : c.phoneNumbers) __builtin_prefetch(e.value.data());
    for (const QXCLabeledString& e : c.emailAddresses) __builtin_prefetch(e.value.data());
}

// Storage for the bytes of computed keys: blocks that never move, so views
// into them stay valid, and no copying as it grows.
class KeyArena {
  public:
    std::string_view store(std::string_view text) {
        if (text.size() > capacity_ - used_) {
            size_t size = std::max(kBlockSize, text.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            capacity_ = size;
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }

  private:
    static constexpr size_t kBlockSize = size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// Groups contact indexes by key in linear time, in two steps that each stay
// within the processor's caches however many contacts there are:
// 1. add() hashes each key and appends a small record to one of 64
//    partitions chosen by the hash's top bits (sequential writes only, into
//    blocks that never move, so that nothing is copied or reserved ahead as
//    a partition grows; computed keys are first copied to an arena);
// 2. finish() groups each partition with a hash table of its own, small
//    enough to stay in cache, and keeps the keys that two or more contacts
//    share.
// A single table over all keys would do one random memory access per key into
// a table of hundreds of megabytes at a million contacts, which costs far more
// than the hashing. Keys must be offered in ascending contact order, all keys
// of one contact together; partitions keep that order.
class DupCollector {
  public:
    // Adds a key whose bytes stay in place until finish() (a view into a
    // contact's own text).
    void addStable(std::string_view key, int32_t contactIndex) {
        uint64_t hash = std::hash<std::string_view>{}(key);
        parts_[hash >> (64 - kPartBits)].push(
            Record{hash, key.data(), static_cast<uint32_t>(key.size()), contactIndex});
    }
    // Adds a key held in a temporary: its bytes are copied.
    void add(std::string_view key, int32_t contactIndex) {
        addStable(arena_.store(key), contactIndex);
    }

    // Moves the duplicate lists (two or more indexes each, ascending) into
    // `out`, which must be empty: of the keys added here and then, in turn,
    // of those added to each of `later`, whose contacts all come after these
    // (a walk in runs gives each run a collector of its own).
    void finish(std::map<std::string, IndexList>& out,
                const std::vector<DupCollector*>& later = {}) {
        std::vector<std::pair<std::string_view, IndexList>> dups;
        std::vector<int32_t> table;    // per slot: the key's entry in heads, or -1
        std::vector<Record> heads;     // per key of the partition: its first record
        std::vector<int32_t> dupSlot;  // per key of the partition: its entry in dups
        std::vector<Part*> chain;
        for (size_t p = 0; p < kParts; ++p) {
            chain.assign(1, &parts_[p]);
            size_t total = parts_[p].size();
            for (DupCollector* next : later) {
                chain.push_back(&next->parts_[p]);
                total += next->parts_[p].size();
            }
            if (total >= 2) {
                size_t capacity = 16;
                while (capacity < total * 2) capacity *= 2;
                table.assign(capacity, -1);
                heads.clear();
                dupSlot.clear();
                const size_t mask = capacity - 1;
                for (const Part* part : chain) {
                    for (size_t i = 0; i < part->size(); ++i) {
                        const Record& record = (*part)[i];
                        size_t at = static_cast<size_t>(record.hash) & mask;
                        for (;; at = (at + 1) & mask) {
                            if (table[at] < 0) {
                                table[at] = static_cast<int32_t>(heads.size());
                                heads.push_back(record);
                                dupSlot.push_back(-1);
                                break;
                            }
                            const size_t k = static_cast<size_t>(table[at]);
                            const Record& head = heads[k];
                            if (!sameKey(head, record)) continue;
                            int32_t& slot = dupSlot[k];
                            if (slot < 0) {
                                // The same contact repeating its key is no duplicate.
                                if (head.contactIndex == record.contactIndex) break;
                                slot = static_cast<int32_t>(dups.size());
                                dups.push_back(
                                    {keyOf(record), {head.contactIndex, record.contactIndex}});
                            } else {
                                IndexList& list = dups[static_cast<size_t>(slot)].second;
                                if (list.back() != record.contactIndex)
                                    list.push_back(record.contactIndex);
                            }
                            break;
                        }
                    }
                }
            }
            for (Part* part : chain) part->release();
        }
        std::sort(dups.begin(), dups.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, list] : dups) out.emplace_hint(out.end(), key, std::move(list));
    }

  private:
    static constexpr unsigned kPartBits = 6;
    static constexpr size_t kParts = size_t{1} << kPartBits;

    struct Record {
        uint64_t hash;
        const char* key;
        uint32_t size;
        int32_t contactIndex;
    };

    // The records of one partition, in order, in blocks of kBlockRecords.
    class Part {
      public:
        size_t size() const { return size_; }
        void push(const Record& record) {
            if (size_ % kBlockRecords == 0)
                blocks_.push_back(std::make_unique_for_overwrite<Record[]>(kBlockRecords));
            blocks_.back()[size_ % kBlockRecords] = record;
            ++size_;
        }
        const Record& operator[](size_t i) const {
            return blocks_[i / kBlockRecords][i % kBlockRecords];
        }
        void release() {
            std::vector<std::unique_ptr<Record[]>>().swap(blocks_);
            size_ = 0;
        }

      private:
        static constexpr size_t kBlockRecords = 256;
        std::vector<std::unique_ptr<Record[]>> blocks_;
        size_t size_ = 0;
    };

    static std::string_view keyOf(const Record& r) { return {r.key, r.size}; }
    static bool sameKey(const Record& a, const Record& b) {
        return a.hash == b.hash && a.size == b.size && std::memcmp(a.key, b.key, a.size) == 0;
    }

    KeyArena arena_;
    std::array<Part, kParts> parts_;
};

// What a walk over a run of contacts gives for the duplicate and
// missing-field lists, in index order.
struct ListsRun {
    DupCollector names, phones, emails;
    IndexList noName, noPhone, noGroup;

    // Adds the missing-field lists of the run that follows this one (its key
    // collectors are chained when they are grouped).
    void appendLists(const ListsRun& next) {
        noName.insert(noName.end(), next.noName.begin(), next.noName.end());
        noPhone.insert(noPhone.end(), next.noPhone.begin(), next.noPhone.end());
        noGroup.insert(noGroup.end(), next.noGroup.begin(), next.noGroup.end());
    }
};

// From this many contacts on, the lists are rebuilt on the cores the process
// may use, in at most kRebuildRunsMost runs.
constexpr size_t kParallelRebuildMinimum = 20000;
constexpr size_t kRebuildRunsMost = 4;

// From this many items on, addContacts and addGroupMembers take their
// one-pass forms; shorter lists are added item by item.
constexpr size_t kBulkMinimum = 64;

// A lookup key (a view of a contact's own text) with its contact index and
// the key's first bytes as a number, which orders most pairs of keys without
// reading the texts themselves.
struct KeyedIndex {
    uint64_t prefix;
    std::string_view key;
    int32_t index;

    KeyedIndex(std::string_view text, int32_t contactIndex) : key(text), index(contactIndex) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), 8));
        prefix = 0;
        for (unsigned char b : bytes) prefix = (prefix << 8) | b;
    }
    bool operator<(const KeyedIndex& other) const {
        if (prefix != other.prefix) return prefix < other.prefix;
        int order = key.compare(other.key);
        return order != 0 ? order < 0 : index < other.index;
    }
};

// try_emplace of each (key, index) in index order, done in key order: an
// existing entry stays, and of several new entries with one key the lowest
// index (the first added) wins.
void insert_first_of_each_key(std::map<std::string, int32_t>& lookup,
                              std::vector<KeyedIndex>& entries) {
    if (entries.empty()) return;
    std::sort(entries.begin(), entries.end());
    // With few keys against a large map, a search each beats a walk.
    const bool walk = lookup.size() <= 4 * entries.size();
    auto at = lookup.begin();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The keys lie in the contacts' own memory, in no useful order: ask
        // for the texts a few entries ahead so that the loads overlap.
        if (i + 8 < entries.size()) __builtin_prefetch(entries[i + 8].key.data());
        const KeyedIndex& entry = entries[i];
        if (i > 0 && entries[i - 1].key == entry.key) continue;
        if (walk) {
            while (at != lookup.end() && std::string_view(at->first) < entry.key) ++at;
        } else {
            at = lookup.lower_bound(std::string(entry.key));
        }
        if (at != lookup.end() && std::string_view(at->first) == entry.key) continue;
        at = lookup.emplace_hint(at, std::string(entry.key), entry.index);
    }
}

}  // namespace

QXCSourceContainer::QXCSourceContainer() : source(std::make_shared<QXCContactSource>()) {}

QXCSourceContainer::QXCSourceContainer(const QXCContactSource& src)
    : source(std::make_shared<QXCContactSource>(src)) {}

// ---- Changes ----

namespace {

std::mutex heapTrimLock;
// Never destroyed: a worker may still drop a book while the process exits,
// after the static destructors ran.
QXCSourceContainer::HeapTrim& heapTrim() {
    static auto* trim = new QXCSourceContainer::HeapTrim();
    return *trim;
}

}  // namespace

QXCSourceContainer::HeapTrim QXCSourceContainer::setHeapTrim(HeapTrim trim) {
    std::lock_guard<std::mutex> lock(heapTrimLock);
    return std::exchange(heapTrim(), std::move(trim));
}

QXCSourceContainer::~QXCSourceContainer() {
    // Below this many contacts the heap keeps what they leave, for the next ones.
    constexpr size_t kReleaseMinimum = 10000;
    if (contacts.size() < kReleaseMinimum) return;
    clearAll();
    // Called under the lock, so that whoever set it cannot go meanwhile.
    std::lock_guard<std::mutex> lock(heapTrimLock);
    if (heapTrim())
        heapTrim()();
    else
        util_release_free_memory();
}

void QXCSourceContainer::clearAll() {
    nextGroupIndex = 0;
    nextContactIndex = 0;
    dataChanged = false;
    leftOutColumns.clear();
    passedOverCards = 0;
    groups.clear();
    contacts.clear();
    displayOrder.clear();
    displayHint_ = 0;
    displayMayRepeat_ = false;
    selectedFlags.clear();
    groupMembers.clear();
    contactGroups.clear();
    devContactIdToIndex.clear();
    contactIdToIndex.clear();
    dupNameContacts.clear();
    dupPhoneContacts.clear();
    dupEmailContacts.clear();
    noNameContacts.clear();
    noPhoneContacts.clear();
    noGroupContacts.clear();
}

int32_t QXCSourceContainer::addContactRecord(const ContactPtr& contact) {
    int32_t index = nextContactIndex++;
    contact->index = index;
    // Indexes only grow, so a new one goes after the last entry; an index
    // already taken is replaced.
    contacts.assign(index, contact);
    displayOrder.append(contact);
    return index;
}

void QXCSourceContainer::addContact(const ContactPtr& contact) {
    if (!contact) return;
    int32_t index = addContactRecord(contact);
    if (!contact->devContactId.empty())
        devContactIdToIndex.try_emplace(contact->devContactId, index);
    if (!contact->identifier.empty()) contactIdToIndex.try_emplace(contact->identifier, index);
}

void QXCSourceContainer::addContacts(const ContactList& list) {
    if (list.size() < kBulkMinimum) {
        for (const ContactPtr& contact : list) addContact(contact);
        return;
    }
    reserveContacts(list.size());
    std::vector<KeyedIndex> devIds, storeIds;
    devIds.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Ask for the records, then their ids' texts, a few contacts ahead.
        if (i + 8 < list.size() && list[i + 8]) __builtin_prefetch(list[i + 8].get());
        if (i + 4 < list.size() && list[i + 4]) {
            __builtin_prefetch(list[i + 4]->devContactId.data());
            __builtin_prefetch(list[i + 4]->identifier.data());
        }
        const ContactPtr& contact = list[i];
        if (!contact) continue;
        int32_t index = addContactRecord(contact);
        // The texts stay in place: the list holds the contacts until the end.
        if (!contact->devContactId.empty()) devIds.emplace_back(contact->devContactId, index);
        if (!contact->identifier.empty()) storeIds.emplace_back(contact->identifier, index);
    }
    insert_first_of_each_key(devContactIdToIndex, devIds);
    insert_first_of_each_key(contactIdToIndex, storeIds);
}

void QXCSourceContainer::rebuildContactIdLookup() {
    contactIdToIndex.clear();
    std::vector<KeyedIndex> ids;
    ids.reserve(contacts.size());
    for (const auto& [index, contact] : contacts)
        if (contact && !contact->identifier.empty()) ids.emplace_back(contact->identifier, index);
    insert_first_of_each_key(contactIdToIndex, ids);
}

void QXCSourceContainer::reserveContacts(size_t count) {
    contacts.reserve(contacts.entries().size() + count);
    displayOrder.reserve(displayOrder.size() + count);
}

int32_t QXCSourceContainer::addGroup(const GroupPtr& group) {
    if (!group) return -1;
    int32_t index = nextGroupIndex++;
    group->index = index;
    groups[index] = group;
    return index;
}

void QXCSourceContainer::addGroups(const GroupList& list) {
    for (const GroupPtr& group : list) addGroup(group);
}

void QXCSourceContainer::addGroupMember(int32_t groupIndex, int32_t contactIndex) {
    // Every change keeps the two directions in step, so the contact's own
    // (short) group list tells whether the membership exists; a group's member
    // list may be long and is not searched.
    IndexList& ofContact = contactGroups[contactIndex];
    if (contains(ofContact, groupIndex)) return;
    ofContact.push_back(groupIndex);
    groupMembers[groupIndex].push_back(contactIndex);
}

void QXCSourceContainer::addGroupMembers(
    const std::vector<std::pair<int32_t, int32_t>>& memberships) {
    const size_t count = memberships.size();
    if (count < kBulkMinimum) {
        for (const auto& [groupIndex, contactIndex] : memberships)
            addGroupMember(groupIndex, contactIndex);
        return;
    }
    // The pairs by contact index, each contact's in list order: the contact
    // side is then filled contact after contact in map order. Whether a pair
    // adds a membership depends only on the pairs of its contact before it,
    // so it is decided here as addGroupMember would decide it.
    std::vector<uint64_t> byContact(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t key = static_cast<uint32_t>(memberships[i].second) ^ 0x80000000u;
        byContact[i] = (uint64_t{key} << 32) | static_cast<uint32_t>(i);
    }
    std::sort(byContact.begin(), byContact.end());
    std::vector<char> added(count, 0);
    size_t distinct = 0;
    for (size_t i = 0; i < count; ++i)
        if (i == 0 || (byContact[i] >> 32) != (byContact[i - 1] >> 32)) ++distinct;
    // With few contacts against a large map, a search each beats a walk.
    const bool walk = contactGroups.size() <= 4 * distinct;
    auto at = contactGroups.begin();
    for (size_t i = 0; i < count;) {
        const int32_t contactIndex = memberships[static_cast<uint32_t>(byContact[i])].second;
        if (walk) {
            while (at != contactGroups.end() && at->first < contactIndex) ++at;
        } else {
            at = contactGroups.lower_bound(contactIndex);
        }
        if (at == contactGroups.end() || at->first != contactIndex)
            at = contactGroups.emplace_hint(at, contactIndex, IndexList());
        IndexList& ofContact = at->second;
        for (; i < count && memberships[static_cast<uint32_t>(byContact[i])].second == contactIndex;
             ++i) {
            const size_t pair = static_cast<uint32_t>(byContact[i]);
            const int32_t groupIndex = memberships[pair].first;
            if (contains(ofContact, groupIndex)) continue;
            ofContact.push_back(groupIndex);
            added[pair] = 1;
        }
    }
    // The group side in list order.
    IndexList* members = nullptr;
    int32_t membersOf = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!added[i]) continue;
        const auto& [groupIndex, contactIndex] = memberships[i];
        if (members == nullptr || membersOf != groupIndex) {
            members = &groupMembers[groupIndex];
            membersOf = groupIndex;
        }
        members->push_back(contactIndex);
    }
}

void QXCSourceContainer::deleteGroupMember(int32_t groupIndex, int32_t contactIndex) {
    auto members = groupMembers.find(groupIndex);
    if (members != groupMembers.end()) erase_first(members->second, contactIndex);
    auto ofContact = contactGroups.find(contactIndex);
    if (ofContact != contactGroups.end()) {
        erase_first(ofContact->second, groupIndex);
        if (ofContact->second.empty()) contactGroups.erase(ofContact);
    }
}

namespace {

// Where `entry` stands in `order` (end() when absent), looked for outwards
// from `hint`: deletions one after another are usually neighbours.
template <class Order, class Entry>
typename Order::const_iterator findNear(const Order& order, const Entry& entry, size_t hint) {
    const size_t count = order.size();
    hint = std::min(hint, count);
    for (size_t d = 0; d <= std::max(hint, count - hint); ++d) {
        if (hint + d < count && order[hint + d] == entry) return order.begin() + static_cast<std::ptrdiff_t>(hint + d);
        if (d > 0 && d <= hint && order[hint - d] == entry) return order.begin() + static_cast<std::ptrdiff_t>(hint - d);
    }
    return order.end();
}

}  // namespace

void QXCSourceContainer::deleteContact(int32_t contactIndex) {
    auto found = contacts.find(contactIndex);
    if (found == contacts.end()) return;
    const QXCContact& contact = *found->second;
    // A lookup entry goes only when it points at this contact: another contact
    // added earlier with the same id keeps its entry.
    if (!contact.devContactId.empty()) {
        auto it = devContactIdToIndex.find(contact.devContactId);
        if (it != devContactIdToIndex.end() && it->second == contactIndex)
            devContactIdToIndex.erase(it);
    }
    if (!contact.identifier.empty()) {
        auto it = contactIdToIndex.find(contact.identifier);
        if (it != contactIdToIndex.end() && it->second == contactIndex) contactIdToIndex.erase(it);
    }
    auto ofContact = contactGroups.find(contactIndex);
    if (ofContact != contactGroups.end()) {
        for (int32_t groupIndex : ofContact->second) {
            auto members = groupMembers.find(groupIndex);
            if (members != groupMembers.end()) erase_first(members->second, contactIndex);
        }
        contactGroups.erase(ofContact);
    }
    // The display entry is the same shared object as the map's. When the
    // display may show the contact twice its first entry goes.
    auto shown = displayMayRepeat_ ? std::find(displayOrder.begin(), displayOrder.end(), found->second)
                                   : findNear(displayOrder, found->second, displayHint_);
    contacts.erase(found);  // `contact` may be gone from here on
    if (shown != displayOrder.end()) {
        displayHint_ = static_cast<size_t>(shown - displayOrder.begin());
        displayOrder.erase(shown);
    }
    // A flag left behind would be counted as selected with no contact to show.
    selectedFlags.erase(contactIndex);
}

void QXCSourceContainer::deleteGroup(int32_t groupIndex) {
    auto group = groups.find(groupIndex);
    if (group == groups.end()) return;
    auto members = groupMembers.find(groupIndex);
    if (members != groupMembers.end()) {
        // Every membership of the group goes: drop the group from each
        // member's list, then the member list as a whole (removing members
        // one by one from the front would be quadratic in a large group).
        for (int32_t contactIndex : members->second) {
            auto ofContact = contactGroups.find(contactIndex);
            if (ofContact == contactGroups.end()) continue;
            erase_first(ofContact->second, groupIndex);
            if (ofContact->second.empty()) contactGroups.erase(ofContact);
        }
        groupMembers.erase(members);
    }
    groups.erase(group);
}

void QXCSourceContainer::importFrom(const QXCSourceContainer& other) {
    if (&other == this) {
        // Adding to the lists being walked would never end (and would move
        // them under the walk); import from a snapshot instead.
        QXCSourceContainer snapshot(other);
        importFrom(snapshot);
        return;
    }
    std::unordered_map<int32_t, int32_t> newIndexOf;
    newIndexOf.reserve(other.displayOrder.size());
    for (const ContactPtr& contact : other.displayOrder) {
        auto copy = std::make_shared<QXCContact>(*contact);
        addContact(copy);
        newIndexOf.try_emplace(contact->index, copy->index);
    }
    // First group of each non-empty name here, in index order.
    std::unordered_map<std::string, int32_t> groupByName;
    for (const auto& [index, group] : groups) {
        if (!group->name.empty()) groupByName.try_emplace(group->name, index);
    }
    for (const auto& [otherIndex, group] : other.groups) {
        int32_t target;
        auto named = group->name.empty() ? groupByName.end() : groupByName.find(group->name);
        if (named != groupByName.end()) {
            target = named->second;
        } else {
            target = addGroup(std::make_shared<QXCContactGroup>(*group));
            if (!group->name.empty()) groupByName.emplace(group->name, target);
        }
        auto members = other.groupMembers.find(otherIndex);
        if (members == other.groupMembers.end()) continue;
        for (int32_t member : members->second) {
            auto mapped = newIndexOf.find(member);
            if (mapped != newIndexOf.end()) addGroupMember(target, mapped->second);
        }
    }
}

void QXCSourceContainer::reorderContactsByContactId(const std::vector<std::string>& contactIds) {
    IndexList indexes;
    indexes.reserve(contactIds.size());
    for (const std::string& id : contactIds) {
        auto it = contactIdToIndex.find(id);
        if (it == contactIdToIndex.end()) return;
        indexes.push_back(it->second);
    }
    noteRepeats(indexes);
    ContactList order;
    order.reserve(indexes.size());
    for (int32_t index : indexes) {
        auto it = contacts.find(index);
        if (it != contacts.end()) order.push_back(it->second);
    }
    displayOrder.assign(std::move(order));
}

void QXCSourceContainer::noteRepeats(const IndexList& indexes) {
    if (displayMayRepeat_) return;
    IndexList sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    displayMayRepeat_ = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

void QXCSourceContainer::reorderContactsByContactIndex(const IndexList& contactIndexes) {
    ContactList order;
    order.reserve(contactIndexes.size());
    for (int32_t index : contactIndexes) {
        auto it = contacts.find(index);
        if (it == contacts.end()) return;
        order.push_back(it->second);
    }
    noteRepeats(contactIndexes);
    displayOrder.assign(std::move(order));
}

// ---- Queries ----

bool QXCSourceContainer::hasContact(int32_t contactIndex) const {
    return contacts.find(contactIndex) != contacts.end();
}

bool QXCSourceContainer::passesSearch(const QXCContact& contact,
                                      const std::string& searchText) const {
    if (searchText.empty()) return true;
    // Compared as the book's search index compares: without case or accents.
    std::string words;
    qxc_contact_search_words(contact, words);
    return search_fold(words).find(search_fold(searchText)) != std::string::npos;
}

int32_t QXCSourceContainer::getContactsCount() const {
    return static_cast<int32_t>(contacts.size());
}

int32_t QXCSourceContainer::getGroupsCount() const {
    return static_cast<int32_t>(groups.size());
}

int32_t QXCSourceContainer::getGroupContactsCount(int32_t groupIndex) const {
    auto it = groupMembers.find(groupIndex);
    return it == groupMembers.end() ? 0 : static_cast<int32_t>(it->second.size());
}

bool QXCSourceContainer::getContactByNo(int32_t no, ContactPtr& contact) const {
    if (no < 0 || static_cast<size_t>(no) >= displayOrder.size()) return false;
    contact = displayOrder[static_cast<size_t>(no)];
    return true;
}

bool QXCSourceContainer::getContactByIndex(int32_t contactIndex, ContactPtr& contact) const {
    auto it = contacts.find(contactIndex);
    if (it == contacts.end()) return false;
    contact = it->second;
    return true;
}

int32_t QXCSourceContainer::getIndexByDevContactId(const std::string& devContactId) const {
    auto it = devContactIdToIndex.find(devContactId);
    return it == devContactIdToIndex.end() ? -1 : it->second;
}

int32_t QXCSourceContainer::getIndexByContactId(const std::string& contactId) const {
    auto it = contactIdToIndex.find(contactId);
    return it == contactIdToIndex.end() ? -1 : it->second;
}

void QXCSourceContainer::getAllContacts(ContactList& out, const std::string& searchText) const {
    out.clear();
    for (const ContactPtr& contact : displayOrder) {
        if (passesSearch(*contact, searchText)) out.push_back(contact);
    }
}

void QXCSourceContainer::getContactsByFullName(ContactList& out, const std::string& name) const {
    out.clear();
    if (name.empty()) return;
    for (const ContactPtr& contact : displayOrder) {
        if (contact->hasFullName(name)) out.push_back(contact);
    }
}

void QXCSourceContainer::getGroupsByName(GroupList& out, const std::string& name) const {
    out.clear();
    if (name.empty()) return;
    for (const auto& [index, group] : groups) {
        if (group->name == name) out.push_back(group);
    }
}

void QXCSourceContainer::getAllGroups(GroupList& out, const std::string& searchText) const {
    out.clear();
    for (const auto& [index, group] : groups) {
        if (searchText.empty() || util_find_ignore_case(group->name, 0, searchText) >= 0)
            out.push_back(group);
    }
}

void QXCSourceContainer::getContactGroups(int32_t contactIndex, GroupList& out) const {
    out.clear();
    auto it = contactGroups.find(contactIndex);
    if (it == contactGroups.end()) return;
    for (int32_t groupIndex : it->second) {
        auto group = groups.find(groupIndex);
        if (group != groups.end()) out.push_back(group->second);
    }
}

bool QXCSourceContainer::contactHasGroups(int32_t contactIndex) const {
    return contactGroups.find(contactIndex) != contactGroups.end();
}

void QXCSourceContainer::getContactsGroups(const IndexList& contactIndexes, GroupList& out) const {
    out.clear();
    std::unordered_set<int32_t> taken;
    for (int32_t contactIndex : contactIndexes) {
        auto it = contactGroups.find(contactIndex);
        if (it == contactGroups.end()) continue;
        for (int32_t groupIndex : it->second) {
            auto group = groups.find(groupIndex);
            if (group != groups.end() && taken.insert(groupIndex).second)
                out.push_back(group->second);
        }
    }
}

void QXCSourceContainer::getAllGroupContacts(int32_t groupIndex, ContactList& out,
                                             const std::string& searchText) const {
    out.clear();
    auto members = groupMembers.find(groupIndex);
    if (members == groupMembers.end()) return;
    for (int32_t contactIndex : members->second) {
        auto it = contacts.find(contactIndex);
        if (it != contacts.end() && passesSearch(*it->second, searchText))
            out.push_back(it->second);
    }
}

// ---- Selection ----

bool QXCSourceContainer::isContactSelected(int32_t contactIndex) const {
    auto it = selectedFlags.find(contactIndex);
    return it != selectedFlags.end() && it->second;
}

void QXCSourceContainer::setContactSelected(int32_t contactIndex, bool selected) {
    selectedFlags[contactIndex] = selected;
}

void QXCSourceContainer::setAllContactsSelected(bool selected) {
    selectedFlags.clear();
    for (const auto& [index, contact] : contacts)
        selectedFlags.emplace_hint(selectedFlags.end(), index, selected);
}

void QXCSourceContainer::setAllGroupContactsSelected(int32_t groupIndex, bool selected) {
    auto members = groupMembers.find(groupIndex);
    if (members == groupMembers.end()) return;
    for (int32_t contactIndex : members->second) setContactSelected(contactIndex, selected);
}

void QXCSourceContainer::setAllNoGroupContactsSelected(bool selected) {
    for (int32_t contactIndex : noGroupContacts) setContactSelected(contactIndex, selected);
}

void QXCSourceContainer::getSelectedContacts(ContactList& out) const {
    out.clear();
    for (const auto& [index, selected] : selectedFlags) {
        if (!selected) continue;
        auto it = contacts.find(index);
        if (it != contacts.end()) out.push_back(it->second);
    }
}

int32_t QXCSourceContainer::getSelectedContactsCount() const {
    int32_t count = 0;
    for (const auto& [index, selected] : selectedFlags) {
        if (selected && hasContact(index)) ++count;
    }
    return count;
}

int32_t QXCSourceContainer::getSelectedGroupContactsCount(int32_t groupIndex) const {
    auto members = groupMembers.find(groupIndex);
    if (members == groupMembers.end()) return 0;
    int32_t count = 0;
    for (int32_t contactIndex : members->second) {
        if (isContactSelected(contactIndex) && hasContact(contactIndex)) ++count;
    }
    return count;
}

int32_t QXCSourceContainer::getSelectedNoGroupContactsCount() const {
    int32_t count = 0;
    for (int32_t contactIndex : noGroupContacts) {
        if (isContactSelected(contactIndex) && hasContact(contactIndex)) ++count;
    }
    return count;
}

// ---- Duplicate and missing-field lists ----

void QXCSourceContainer::regenDupNoContacts() {
    rebuildLists(true, true);
}

void QXCSourceContainer::regenDupContacts() {
    rebuildLists(true, false);
}

void QXCSourceContainer::regenNoGroupContacts() {
    rebuildLists(false, true);
}

namespace {

// The lists a walk over a run of a container's contacts (entries from .. to,
// in index order) feeds: the rebuild of the whole container's lists.
void walkForLists(const std::vector<QXCContactTable::value_type>& entries,
                  const std::map<int32_t, IndexList>& contactGroups, size_t from, size_t to,
                  bool duplicates, bool noGroup, ListsRun& run) {
    std::string phone;
    // contactGroups is ordered by index too: walked alongside from the run's
    // first contact.
    auto withGroups = contactGroups.end();
    if (noGroup && from < to) withGroups = contactGroups.lower_bound(entries[from].first);
    for (size_t at = from; at < to; ++at) {
        const QXCContact* contact = entries[at].second.get();
        if (!contact) continue;  // a deleted contact's slot
        const int32_t index = entries[at].first;
        if (duplicates) {
            // The walk is bound by memory latency: ask for the records a few
            // contacts ahead, then their lists, then the texts in them, so
            // that those loads overlap instead of waiting one after the other.
            if (at + 8 < to && entries[at + 8].second) prefetch_record(*entries[at + 8].second);
            if (at + 4 < to && entries[at + 4].second) prefetch_lists(*entries[at + 4].second);
            if (at + 2 < to && entries[at + 2].second) prefetch_texts(*entries[at + 2].second);
            std::string fullName = contact->fullName();
            std::string_view nameKey = trimmed(fullName);
            if (nameKey.empty())
                run.noName.push_back(index);
            else
                run.names.add(nameKey, index);

            if (contact->phoneNumbers.empty()) run.noPhone.push_back(index);
            for (const QXCLabeledString& entry : contact->phoneNumbers) {
                // The key is the number without its separators; trimming
                // first would remove spaces only, which this removes anyway.
                phone.clear();
                util_append_phone_digits(entry.value, phone);
                if (!phone.empty()) run.phones.add(phone, index);
            }

            for (const QXCLabeledString& entry : contact->emailAddresses) {
                std::string_view emailKey = trimmed(entry.value);
                if (!emailKey.empty()) run.emails.addStable(emailKey, index);
            }
        }
        if (noGroup) {
            while (withGroups != contactGroups.end() && withGroups->first < index) ++withGroups;
            if (withGroups == contactGroups.end() || withGroups->first != index)
                run.noGroup.push_back(index);
        }
    }
}

}  // namespace

void QXCSourceContainer::rebuildLists(bool duplicates, bool noGroup) {
    if (duplicates) {
        dupNameContacts.clear();
        dupPhoneContacts.clear();
        dupEmailContacts.clear();
        noNameContacts.clear();
        noPhoneContacts.clear();
    }
    if (noGroup) noGroupContacts.clear();

    // One walk over the contacts, in index order, feeds all the lists:
    // reading the contacts' records, lists and texts is what a rebuild of a
    // large container costs most, so each contact is visited once. A large
    // container is walked in consecutive runs of contacts on the cores the
    // process may use, each run into lists of its own, which are then joined
    // in run order: the lists come out as one walk makes them.
    // The empty slots of deleted contacts go first when they are the most.
    contacts.compact();
    const auto& entries = contacts.entries();
    const size_t count = entries.size();
    const size_t runs =
        count < kParallelRebuildMinimum ? 1 : std::min<size_t>(util_usable_cores(), kRebuildRunsMost);
    std::vector<ListsRun> parts(runs);
    util_parallel_for(
        runs,
        [&](size_t k) {
            walkForLists(entries, contactGroups, count * k / runs, count * (k + 1) / runs, duplicates,
                         noGroup, parts[k]);
        },
        1, 1);
    ListsRun& all = parts.front();
    for (size_t k = 1; k < runs; ++k) all.appendLists(parts[k]);
    if (duplicates) {
        noNameContacts = std::move(all.noName);
        noPhoneContacts = std::move(all.noPhone);
        // The three key kinds are grouped independently of each other, each
        // over its collectors of the runs in order.
        std::map<std::string, IndexList>* outs[] = {&dupNameContacts, &dupPhoneContacts,
                                                    &dupEmailContacts};
        DupCollector ListsRun::*kinds[] = {&ListsRun::names, &ListsRun::phones, &ListsRun::emails};
        auto group = [&](size_t i) {
            std::vector<DupCollector*> later;
            for (size_t k = 1; k < runs; ++k) later.push_back(&(parts[k].*kinds[i]));
            (all.*kinds[i]).finish(*outs[i], later);
        };
        if (runs == 1) {
            for (size_t i = 0; i < 3; ++i) group(i);
        } else {
            util_parallel_for(3, group, 1, 1);
        }
    }
    if (noGroup) noGroupContacts = std::move(all.noGroup);
}

const std::map<std::string, IndexList>& QXCSourceContainer::dupMap(int32_t dupType) const {
    switch (dupType) {
        case QXCDupTypePhone:
            return dupPhoneContacts;
        case QXCDupTypeEmail:
            return dupEmailContacts;
        default:
            return dupNameContacts;
    }
}

const IndexList& QXCSourceContainer::noFieldList(int32_t noFieldType) const {
    switch (noFieldType) {
        case QXCNoFieldTypePhone:
            return noPhoneContacts;
        case QXCNoFieldTypeGroup:
            return noGroupContacts;
        default:
            return noNameContacts;
    }
}

int32_t QXCSourceContainer::getDupContactsCount(int32_t dupType) const {
    return static_cast<int32_t>(dupMap(dupType).size());
}

void QXCSourceContainer::getDupContacts(int32_t dupType, std::vector<std::string>& titles,
                                        std::vector<ContactList>& contactLists,
                                        const std::string& searchText) const {
    titles.clear();
    contactLists.clear();
    for (const auto& [key, indexes] : dupMap(dupType)) {
        if (!searchText.empty() && util_find_ignore_case(key, 0, searchText) < 0) continue;
        ContactList list;
        for (int32_t contactIndex : indexes) {
            auto it = contacts.find(contactIndex);
            if (it != contacts.end()) list.push_back(it->second);
        }
        titles.push_back(key);
        contactLists.push_back(std::move(list));
    }
}

int32_t QXCSourceContainer::getMissingFieldContactsCount(int32_t noFieldType) const {
    return static_cast<int32_t>(noFieldList(noFieldType).size());
}

void QXCSourceContainer::getMissingFieldContacts(int32_t noFieldType, ContactList& out,
                                                 const std::string& searchText) const {
    out.clear();
    for (int32_t contactIndex : noFieldList(noFieldType)) {
        auto it = contacts.find(contactIndex);
        if (it != contacts.end() && passesSearch(*it->second, searchText))
            out.push_back(it->second);
    }
}
