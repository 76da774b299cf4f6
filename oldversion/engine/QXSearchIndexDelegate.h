// Receives the results of QXSearchIndex searches, on the main thread. The
// index holds its delegate weakly: a result that arrives after the delegate
// has gone is dropped.
#pragma once

#include <memory>
#include <string>

class QXSearchIndex;
class QXSearchResult;

class QXSearchIndexDelegate {
  public:
    virtual ~QXSearchIndexDelegate() = default;
    virtual void didSearch(QXSearchIndex& index, const std::shared_ptr<QXSearchResult>& result,
                           const std::string& query) = 0;
};
