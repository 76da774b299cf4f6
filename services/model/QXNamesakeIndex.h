// The contacts of one container found by full name, as
// QXSourceContainer::getContactsByFullName finds them (the displayed
// contacts whose full name is exactly the text, in display order), without
// reading the whole container for each lookup. A save into an account looks
// up the namesakes of every contact it writes while the account grows, so a
// scan per lookup made that save quadratic.
//
// The index is built from the container at the first lookup. Whoever changes
// the container's contacts while the index lives tells it: a contact added
// (appended to the display order), one whose names may have changed in
// place, one deleted. Every lookup checks its candidates against the
// container, so a contact deleted behind the index's back is never returned.
// One thread at a time, as the container itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/model/QXSourceContainer.h"

class QXNamesakeIndex {
  public:
    using ContactObjPtr = QXSourceContainer::ContactObjPtr;
    using ContactObjList = QXSourceContainer::ContactObjList;

    explicit QXNamesakeIndex(std::shared_ptr<QXSourceContainer> container);

    // The displayed contacts named `fullName`, in display order; none for an
    // empty name.
    void find(const std::string& fullName, ContactObjList& contacts);

    void added(const ContactObjPtr& contact);
    void renamed(const ContactObjPtr& contact);
    void removed(int32_t index);

  private:
    struct Entry {
        std::string name;
        uint64_t position = 0;  // grows with the display order
    };
    void build();
    void insert(int32_t index, std::string name, uint64_t position);
    void erase(int32_t index);

    std::shared_ptr<QXSourceContainer> container_;
    bool built_ = false;
    uint64_t nextPosition_ = 0;
    std::unordered_map<std::string, std::vector<int32_t>> byName_;
    std::unordered_map<int32_t, Entry> entries_;
};
