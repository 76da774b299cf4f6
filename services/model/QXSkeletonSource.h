// One source of a search over all sources, as the search screen walks it:
// the source's id and title and the ids of its matching contacts. Shares the
// core record it is made on; copies share it too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/QXCSkeletonSource.h"

class QXSkeletonSource {
  public:
    // Shares the record; a null pointer gets a new empty record.
    explicit QXSkeletonSource(std::shared_ptr<QXCSkeletonSource> record);

    std::string identifier() const;
    std::string title() const;
    int32_t getContactsCount() const { return wrapper->getContactsCount(); }
    // The id at the position; the empty text when the position is negative or
    // not below the count.
    std::string getContactId(int32_t index) const;

  private:
    std::shared_ptr<QXCSkeletonSource> wrapper;
};
