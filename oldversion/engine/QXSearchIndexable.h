// What the search index (QXSearchIndex) needs of an object it indexes: its
// identifier within the index, the texts it can be found by, and its archive,
// which the index stores and hands back to the object's unarchiver (the
// index's user-data class) when a search loads it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QXSearchIndexable {
  public:
    virtual ~QXSearchIndexable() = default;

    virtual std::string getUID() const = 0;
    virtual std::vector<std::string> textToIndex() const = 0;
    // The object as bytes that its unarchiver reads back.
    virtual std::string archive() const = 0;
};

// Turns an archive back into an object; null for bytes that are no archive.
using QXSearchUserDataClass =
    std::function<std::shared_ptr<QXSearchIndexable>(const std::string& bytes)>;
