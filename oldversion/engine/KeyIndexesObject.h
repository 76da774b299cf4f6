// One bucket of duplicate detection: the phone contacts that share one
// duplicate key, by their positions in the engine's loaded phone contacts when
// the key was built and by their identifiers (what an update goes by, since
// a reload may move the positions), and how many of them the import has
// already updated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KeyIndexesObject {
  public:
    std::vector<int32_t> indexes;
    std::vector<std::string> identifiers;  // at the places of `indexes`
    int32_t updatedCount = 0;
};
