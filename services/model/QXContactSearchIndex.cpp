#include "services/model/QXContactSearchIndex.h"

#include <algorithm>
#include <unordered_map>

#include "platform/native/util.h"
#include "services/model/QXContactSearchWords.h"

void QXContactSearchIndex::clear() {
    entries_.clear();
    folded_.clear();
    ends_.clear();
}

void QXContactSearchIndex::forget(const QXContactObj& contact) {
    for (std::shared_ptr<QXCContact>& entry : entries_)
        if (entry.get() == contact.getQXCContact()) entry.reset();
}

void QXContactSearchIndex::follow(const QXCSourceContainer& core) {
    const auto& shown = core.displayOrder;
    if (shown == entries_ && std::find(shown.begin(), shown.end(), nullptr) == shown.end()) return;
    // The foldings kept for records still shown are copied over; the others are made.
    std::unordered_map<const QXCContact*, size_t> kept;
    kept.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]) kept.emplace(entries_[i].get(), i);
    std::vector<std::shared_ptr<QXCContact>> entries;
    std::vector<size_t> ends;
    entries.reserve(shown.size());
    ends.reserve(shown.size());
    // Room for what was kept, or a first guess of 64 bytes a contact.
    std::string folded;
    folded.reserve(std::max(folded_.size(), shown.size() * 64));
    std::string words;
    for (const std::shared_ptr<QXCContact>& contact : shown) {
        if (!contact) continue;
        const auto found = kept.find(contact.get());
        if (found != kept.end()) {
            const size_t begin = beginOf(found->second);
            folded.append(folded_, begin, ends_[found->second] - begin);
        } else {
            contact->getSearchText(words);
            folded += util_fold_case_simple(words);
        }
        entries.push_back(contact);
        ends.push_back(folded.size());
    }
    entries_ = std::move(entries);
    ends_ = std::move(ends);
    folded_ = std::move(folded);
}

QXSourceContainer::ContactObjList QXContactSearchIndex::search(QXSourceContainer& container,
                                                               const std::string& text) {
    if (text.empty()) return container.getAllContacts(text);
    follow(*container.getQXCSourceContainer());
    QXSourceContainer::ContactObjList hits;
    // Each hit as the container hands its contacts out: an object on the
    // record, with the record's device contact when the container keeps them.
    QXSourceContainer::DevContactMap& devContacts = container.cnContacts();
    for (size_t entry : QXContactSearchWords::entriesHolding(folded_, ends_, util_fold_case_simple(text))) {
        auto object = std::make_shared<QXContactObj>(entries_[entry]);
        if (!devContacts.empty()) {
            const auto found = devContacts.find(std::to_string(entries_[entry]->index));
            object->setDevContact(found != devContacts.end() ? found->second : nullptr);
        }
        hits.push_back(std::move(object));
    }
    return hits;
}
