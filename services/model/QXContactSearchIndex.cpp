#include "services/model/QXContactSearchIndex.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/native/util.h"

void QXContactSearchIndex::clear() {
    entries_.clear();
    folded_.clear();
}

void QXContactSearchIndex::forget(const QXContactObj& contact) {
    for (Entry& entry : entries_)
        if (entry.contact.get() == contact.getQXCContact()) entry.contact.reset();
}

void QXContactSearchIndex::follow(const QXCSourceContainer& core) {
    const auto& shown = core.displayOrder;
    const bool same = shown.size() == entries_.size() &&
                      std::equal(shown.begin(), shown.end(), entries_.begin(),
                                 [](const std::shared_ptr<QXCContact>& c, const Entry& e) {
                                     return c && c == e.contact;
                                 });
    if (same) return;
    // The foldings kept for records still shown are copied over; the others are made.
    std::unordered_map<const QXCContact*, const Entry*> kept;
    kept.reserve(entries_.size());
    for (const Entry& entry : entries_)
        if (entry.contact) kept.emplace(entry.contact.get(), &entry);
    std::vector<Entry> entries;
    entries.reserve(shown.size());
    // Room for what was kept, or a first guess of 64 bytes a contact.
    std::string folded;
    folded.reserve(std::max(folded_.size(), shown.size() * 64));
    std::string words;
    for (const std::shared_ptr<QXCContact>& contact : shown) {
        if (!contact) continue;
        Entry entry;
        entry.contact = contact;
        entry.begin = folded.size();
        const auto found = kept.find(contact.get());
        if (found != kept.end()) {
            folded.append(folded_, found->second->begin, found->second->end - found->second->begin);
        } else {
            contact->getSearchText(words);
            folded += util_fold_case_simple(words);
        }
        entry.end = folded.size();
        folded.push_back('\0');
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
    folded_ = std::move(folded);
}

QXSourceContainer::ContactObjList QXContactSearchIndex::search(QXSourceContainer& container,
                                                               const std::string& text) {
    if (text.empty()) return container.getAllContacts(text);
    follow(*container.getQXCSourceContainer());
    const std::string needle = util_fold_case_simple(text);
    QXSourceContainer::ContactObjList hits;
    // Each hit as the container hands its contacts out: an object on the
    // record, with the record's device contact when the container keeps them.
    QXSourceContainer::DevContactMap& devContacts = container.cnContacts();
    auto take = [&](const Entry& entry) {
        auto object = std::make_shared<QXContactObj>(entry.contact);
        if (!devContacts.empty()) {
            const auto found = devContacts.find(std::to_string(entry.contact->index));
            object->setDevContact(found != devContacts.end() ? found->second : nullptr);
        }
        hits.push_back(std::move(object));
    };
    const std::string_view all(folded_);
    if (needle.find('\0') != std::string::npos) {
        // A needle holding the separator: entry by entry.
        for (const Entry& entry : entries_)
            if (all.substr(entry.begin, entry.end - entry.begin).find(needle) != std::string_view::npos) take(entry);
        return hits;
    }
    // One scan of the whole text; a hit never spans a separator.
    size_t at = all.find(needle);
    while (at != std::string_view::npos) {
        const auto entry = std::upper_bound(entries_.begin(), entries_.end(), at,
                                            [](size_t offset, const Entry& e) { return offset < e.begin; }) -
                           1;
        take(*entry);
        at = all.find(needle, entry->end + 1);
    }
    return hits;
}
