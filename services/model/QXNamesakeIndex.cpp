/*
 * Keeps two maps in step: the indexes filed under each name, and for each index the name it was
 * filed under with its display position. The first lookup that gets past the empty name check
 * fills both, and later ones read a single bucket, check its candidates against the container and
 * sort them by position. Until then the three notifications do nothing, since the build reads the
 * container as it stands.
 */
#include "services/model/QXNamesakeIndex.h"

#include <algorithm>
#include <utility>

#include "services/model/QXText.h"

QXNamesakeIndex::QXNamesakeIndex(std::shared_ptr<QXSourceContainer> container)
    : container_(std::move(container)) {}

void QXNamesakeIndex::build() {
    built_ = true;
    if (!container_) return;
    for (const ContactObjPtr& contact : container_->getAllContacts(""))
        insert(contact->index(), contact->getQXCContact()->fullName(), nextPosition_++);
}

// Erasing first keeps an index in one bucket only. The bucket is filled before the name is moved
// into the entry, since the move leaves the name unspecified.
void QXNamesakeIndex::insert(int32_t index, std::string name, uint64_t position) {
    erase(index);
    byName_[name].push_back(index);
    entries_[index] = Entry{std::move(name), position};
}

void QXNamesakeIndex::erase(int32_t index) {
    auto entry = entries_.find(index);
    if (entry == entries_.end()) return;
    // The stored name leads to the bucket, because the contact itself may already carry a new one.
    auto bucket = byName_.find(entry->second.name);
    if (bucket != byName_.end()) {
        auto& indexes = bucket->second;
        indexes.erase(std::remove(indexes.begin(), indexes.end(), index), indexes.end());
        if (indexes.empty()) byName_.erase(bucket);
    }
    entries_.erase(entry);
}

void QXNamesakeIndex::find(const std::string& fullName, ContactObjList& contacts) {
    contacts.clear();
    if (fullName.empty() || !container_) return;
    if (!built_) build();
    const std::string name = qx_text(fullName);
    auto bucket = byName_.find(name);
    if (bucket == byName_.end()) return;
    std::vector<std::pair<uint64_t, ContactObjPtr>> found;
    for (int32_t index : bucket->second) {
        ContactObjPtr contact;
        if (container_->getContactByIndex(index, contact) != 1) continue;
        if (!contact->getQXCContact()->hasFullName(name)) continue;
        found.emplace_back(entries_[index].position, std::move(contact));
    }
    // A renamed contact joins the end of its new bucket with its old position, so a bucket holding
    // positions 0, 2, 1 must be put back to 0, 1, 2.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, contact] : found) contacts.push_back(std::move(contact));
}

void QXNamesakeIndex::added(const ContactObjPtr& contact) {
    if (!built_ || !contact) return;  // the first lookup reads it from the container
    insert(contact->index(), contact->getQXCContact()->fullName(), nextPosition_++);
}

void QXNamesakeIndex::renamed(const ContactObjPtr& contact) {
    if (!built_ || !contact) return;
    auto entry = entries_.find(contact->index());
    if (entry == entries_.end()) return;
    const uint64_t position = entry->second.position;  // its place in the display stays
    insert(contact->index(), contact->getQXCContact()->fullName(), position);
}

void QXNamesakeIndex::removed(int32_t index) {
    if (built_) erase(index);
}
