// One hit of a search of QXSearchIndex: the words searched for, the uid of
// the object found and, once loaded, the object itself. The search thread may
// still be loading the object while the main thread reads the hit, so the
// object is set and read under a lock: a reader sees no object or the loaded
// one, never a half-made one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oldversion/engine/QXSearchIndexable.h"

class QXSearchHit {
  public:
    QXSearchHit(std::shared_ptr<const std::vector<std::string>> words, std::string uid)
        : matchedWords_(std::move(words)), userDataUid_(std::move(uid)) {}

    // The search text split at blanks (one list shared by every hit of a search).
    const std::vector<std::string>& matchedWords() const { return *matchedWords_; }
    const std::string& userDataUid() const { return userDataUid_; }

    // Null until loaded (QXSearchIndex::getUserDataWithUid fetches it at once).
    std::shared_ptr<QXSearchIndexable> userData() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return userData_;
    }
    void setUserData(std::shared_ptr<QXSearchIndexable> data) {
        std::lock_guard<std::mutex> lock(mutex_);
        userData_ = std::move(data);
    }

  private:
    std::shared_ptr<const std::vector<std::string>> matchedWords_;
    std::string userDataUid_;
    mutable std::mutex mutex_;
    std::shared_ptr<QXSearchIndexable> userData_;
};
