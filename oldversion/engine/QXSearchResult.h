// The result of one search of QXSearchIndex: its hits in the order the index
// returns them. Handed to the delegate on the main thread.
#pragma once

#include <memory>
#include <vector>

#include "oldversion/engine/QXSearchHit.h"

class QXSearchResult {
  public:
    std::vector<std::shared_ptr<QXSearchHit>> hits;
};
