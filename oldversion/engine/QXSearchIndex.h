// A small full-text index over objects of the old engine (QXSearchIndexable),
// kept in an SQLite file of its own ("<library>/qxindex2_<name>.sqlite") with
// an FTS4 table. Every word is indexed together with all of its suffixes, so
// typing any part of a word finds it.
//
// Calling order: make the index (initWithName; every index starts empty);
// setEntry for each object on one thread; publishChanges once; then
// asyncSearch as often as needed from the main thread. Entries are not
// visible to searches before publishChanges.
//
// Searching: each search runs on a thread of its own; a new search first stops
// the running one and waits for its thread. The result is delivered through
// the main queue to the delegate (held weakly), only when no newer search has
// been started meanwhile, so a burst of searches delivers the last one only.
// The objects of the first 50 hits are loaded before delivery, the others
// afterwards on the search thread (QXSearchHit::userData).
//
// A search text is split at blanks and at every character that is no letter
// or digit; the words must all be found, each as the start of an indexed word
// (so "jo sm" finds "John Smith"); quotes and FTS operators in the text are
// plain characters.
//
// SQL failures are written to the diagnostic log ("error=<message>") and
// otherwise ignored: the index then finds less; a failed commit, a file that
// did not open and a failed insert are also reported by publishChanges. Owned through std::shared_ptr; destroying it
// stops and waits for a running search.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oldversion/engine/QXSearchIndexDelegate.h"
#include "oldversion/engine/QXSearchIndexable.h"
#include "oldversion/engine/QXSearchResult.h"

class MainQueue;
struct sqlite3;

class QXSearchIndex : public std::enable_shared_from_this<QXSearchIndex> {
  public:
    // Words are cut to this many characters; an object's words text stops
    // growing past kMaxWordsLength characters.
    static constexpr size_t kMaxWordLength = 24;
    static constexpr size_t kMaxWordsLength = 1048576;
    // Hits whose objects are loaded before the result is delivered.
    static constexpr size_t kHitsLoadedFirst = 50;

    // A new, empty index, or null when the name is empty after trimming blanks
    // or holds "/". Results go to `queue` (the main queue when null). The file
    // lies in `folder` (ending in "/"; the library folder when empty) and is
    // made owner-only before anything is written to it: an index holds
    // whatever it was given in the clear.
    static std::shared_ptr<QXSearchIndex> initWithName(
        const std::string& name, std::weak_ptr<QXSearchIndexDelegate> delegate,
        QXSearchUserDataClass userDataClass, MainQueue* queue = nullptr, const std::string& folder = {});
    // Empties the index file of that name and removes the earlier generation's file.
    static void deleteIndex(const std::string& name);
    // Removes the files of the index of that name in the library folder (both
    // generations, with SQLite's journal files), which earlier runs kept there.
    static void removeLibraryFiles(const std::string& name);
    // The library folder, ending in "/".
    static std::string libraryFilePath();

    ~QXSearchIndex();
    QXSearchIndex(const QXSearchIndex&) = delete;
    QXSearchIndex& operator=(const QXSearchIndex&) = delete;

    void setEntry(const QXSearchIndexable& object);
    // Commits the entries set since the last publish. False when the commit
    // fails: the failure is logged and the entries are dropped, so the index
    // stays as it was. False too when an entry since the last publish could
    // not be written (the file did not open, an insert failed); the entries
    // that were written are kept.
    bool publishChanges();
    void asyncSearch(const std::string& text);
    // Synchronous look-up of one object; null when the uid is not indexed.
    std::shared_ptr<QXSearchIndexable> getUserDataWithUid(const std::string& uid) const;
    // Waits for a running search to end, letting it finish (tests).
    void waitForSearch();
    // Stops a running search and waits for its thread; it delivers nothing.
    void stopSearch();

    bool transactionStarted() const { return transactionStarted_.load(); }
    bool queryWorking() const { return queryWorking_.load(); }
    const std::string& indexName() const { return indexName_; }
    const std::string& indexDbPath() const { return indexDbPath_; }
    // The search text of the last results delivered.
    std::string queryString() const;
    void setIndexDelegate(std::weak_ptr<QXSearchIndexDelegate> delegate);

    // The index words of an object's texts, separated by blanks.
    static std::string wordsText(const std::vector<std::string>& texts);
    // The FTS4 query of a search text; empty when it has nothing to search for.
    static std::string queryText(const std::string& searchText);

  private:
    QXSearchIndex() = default;
    void search(std::string text, uint64_t generation);
    std::shared_ptr<QXSearchIndexable> loadUserData(sqlite3* db, const std::string& uid) const;

    std::atomic<bool> transactionStarted_{false};
    std::atomic<bool> queryWorking_{false};
    std::atomic<bool> stopQuery_{false};
    std::weak_ptr<QXSearchIndexDelegate> indexDelegate_;
    std::string indexName_;
    std::string indexDbPath_;
    QXSearchUserDataClass userDataClass_;
    sqlite3* database_ = nullptr;  // the writing connection while a transaction is open
    bool entryFailed_ = false;     // an entry since the last publish was not written (writer thread)
    MainQueue* queue_ = nullptr;

    mutable std::mutex mutex_;  // guards queryString_ and indexDelegate_
    std::string queryString_;
    std::thread searchThread_;
    // Counts the searches started; a result is delivered only while its
    // search is the latest (read on the main thread).
    std::atomic<uint64_t> generation_{0};
};
