// What a source record or a container asks of the local store it is kept
// in: the stored order of a source's contacts, and the folder of a phone
// container's pictures. The store (QXContactManager) implements it, so that
// the model sits below the store and never includes it.
#pragma once

#include <string>
#include <vector>

class QXSourceStore {
  public:
    virtual ~QXSourceStore() = default;
    // Stores the order of a source's contacts, by identifier: 0 or a
    // negative code.
    [[nodiscard]] virtual int updateContactsOrderNo(const std::string& sourceId,
                                                    const std::vector<std::string>& contactIds) = 0;
    // The folder of the pictures of a phone container's contacts.
    virtual std::string devContactsImageFolder(const std::string& devSourceId) = 0;
};
