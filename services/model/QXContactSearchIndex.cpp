/*
 * Searches contacts by scanning one folded text, and keeps that text in step with a display order.
 * A search first runs follow(), which compares generations and, when they differ, builds a new
 * Snapshot from kept foldings and newly made ones; holding() then scans it, objectsFor() wraps the
 * hits and attachDevContacts() gives them their device contacts. follow(), forget() and clear()
 * put another Snapshot in data_ instead of editing the one there, so a reader holding the old one
 * is undisturbed.
 */
#include "services/model/QXContactSearchIndex.h"

#include <algorithm>
#include <unordered_map>

#include "core/QXCSearchWords.h"
#include "platform/native/search_fold.h"
#include "platform/native/util.h"
#include "services/model/QXContactSearchWords.h"

std::vector<std::shared_ptr<QXCContact>> QXContactSearchIndex::Snapshot::holding(const std::string& text) const {
    std::vector<std::shared_ptr<QXCContact>> hits;
    // The text is folded by the same function as the words in follow(), since the scan compares
    // plain bytes.
    for (size_t entry : QXContactSearchWords::entriesHolding(folded, ends, search_fold(text)))
        hits.push_back(entries[entry]);
    return hits;
}

namespace {

// No display order has this generation (they are counted up from 1).
constexpr uint64_t kFollowedNone = UINT64_MAX;

}  // namespace

void QXContactSearchIndex::clear() { data_ = std::make_shared<Snapshot>(); }

void QXContactSearchIndex::forget(const QXContactObj& contact) {
    // A snapshot that is out keeps its words: the index takes a copy of its own.
    data_ = std::make_shared<Snapshot>(*data_);
    // Only the pointer is dropped: the foldings and ends stay, so the offsets of later entries
    // still hold.
    for (std::shared_ptr<QXCContact>& entry : data_->entries)
        if (entry.get() == contact.getQXCContact()) entry.reset();
    // The display order's own generation has not moved, so without this follow() would return
    // early and keep the null entry.
    data_->followed = kFollowedNone;
}

std::shared_ptr<const QXContactSearchIndex::Snapshot> QXContactSearchIndex::snapshot(
    const QXSourceContainer& container) {
    follow(container.getQXCSourceContainer()->displayOrder);
    return data_;
}

void QXContactSearchIndex::follow(const QXCDisplayOrder& shown) {
    const Snapshot& old = *data_;
    if (shown.generation() == old.followed) return;
    // The foldings kept for records still shown are copied over; the others are made.
    std::unordered_map<const QXCContact*, size_t> kept;
    kept.reserve(old.entries.size());
    // A forgotten entry is null and stays out of the map, so its words are built anew below.
    for (size_t i = 0; i < old.entries.size(); ++i)
        if (old.entries[i]) kept.emplace(old.entries[i].get(), i);
    auto made = std::make_shared<Snapshot>();
    made->entries.reserve(shown.size());
    made->ends.reserve(shown.size());
    // Room for what was kept, or a first guess of 64 bytes a contact.
    made->folded.reserve(std::max(old.folded.size(), shown.size() * 64));
    std::string words;
    for (const std::shared_ptr<QXCContact>& contact : shown) {
        if (!contact) continue;
        const auto found = kept.find(contact.get());
        if (found != kept.end()) {
            // With ends {5, 9, 14}, entry 1 begins at 5 and takes 9 - 5 = 4 bytes.
            const size_t begin = found->second == 0 ? 0 : old.ends[found->second - 1];
            made->folded.append(old.folded, begin, old.ends[found->second] - begin);
        } else {
            qxc_contact_search_words(*contact, words);
            made->folded += search_fold(words);
        }
        made->entries.push_back(contact);
        made->ends.push_back(made->folded.size());
    }
    made->followed = shown.generation();
    // `old` refers to the Snapshot let go here, so it must not be read after this line.
    data_ = std::move(made);
}

QXSourceContainer::ContactObjList QXContactSearchIndex::objectsFor(
    const std::vector<std::shared_ptr<QXCContact>>& records) {
    QXSourceContainer::ContactObjList objects;
    objects.reserve(records.size());
    for (const std::shared_ptr<QXCContact>& record : records) objects.push_back(std::make_shared<QXContactObj>(record));
    return objects;
}

void QXContactSearchIndex::attachDevContacts(const QXSourceContainer& container,
                                             QXSourceContainer::ContactObjList& objects) {
    attachDevContacts(container.cnContacts(), objects);
}

void QXContactSearchIndex::attachChanged(const QXSourceContainer& container,
                                         const std::shared_ptr<const QXSourceContainer::DevContactMap>& attached,
                                         QXSourceContainer::ContactObjList& objects) {
    if (container.devContactsNow() == attached) return;
    // attachDevContacts() leaves the objects alone when the map is empty, so device contacts
    // attached earlier have to be taken off here.
    if (container.cnContacts().empty())
        for (const auto& object : objects) object->setDevContact(nullptr);
    attachDevContacts(container, objects);
}

void QXContactSearchIndex::attachDevContacts(const QXSourceContainer::DevContactMap& devContacts,
                                             QXSourceContainer::ContactObjList& objects) {
    if (devContacts.empty()) return;
    for (const auto& object : objects) {
        // The map's keys are the contact's index in decimal text: index 42 is looked up as "42".
        const auto found = devContacts.find(std::to_string(object->getQXCContact()->index));
        object->setDevContact(found != devContacts.end() ? found->second : nullptr);
    }
}

QXSourceContainer::ContactObjList QXContactSearchIndex::search(QXSourceContainer& container,
                                                               const std::string& text) {
    // The scan needs a non-empty needle, so an empty text goes to the container.
    if (text.empty()) return container.getAllContacts(text);
    auto hits = objectsFor(snapshot(container)->holding(text));
    attachDevContacts(container, hits);
    return hits;
}
