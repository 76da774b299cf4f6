// One bucket of duplicate detection: the positions, in the engine's loaded
// phone contacts, of the contacts that share one duplicate key, and how many
// of them the import has already updated.
#pragma once

#include <cstdint>
#include <vector>

class KeyIndexesObject {
  public:
    std::vector<int32_t> indexes;
    int32_t updatedCount = 0;
};
