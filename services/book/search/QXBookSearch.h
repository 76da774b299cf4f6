// The search of the search tab over every stored book, off the main thread.
//
// refresh() loads every book on the background queue and folds each
// contact's search words once, as a book's own search folds them
// (QXContactSearchWords: without case or accents, "nowak" finding "Nowåk";
// the text trimmed). setText() waits kDebounceSeconds of the main queue's clock for
// the next change; then the search runs on the background queue over the
// folded words, and the result goes to the result handler on the main queue,
// for the latest text only. Until the first load ends, the hits of the books
// read so far go to the handler as the load goes on. A result holds its contacts ready to draw, so
// that a screen reads no store row while painting; its contacts are not
// written by anyone after the load.
//
// Main thread only (the jobs share nothing but their immutable index). A
// pending result of a search object that is gone is dropped (QXLatestJob).
//
//   refresh()  -> load job -> (main) index taken, search() of the current text
//   setText()  -> debounce timer -> search() -> search job -> (main) result
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "services/book/jobs/QXLatestJob.h"
#include "services/book/service/QXBookError.h"
#include "services/model/QXContactObj.h"

class GlobalQueue;
class QXContactManager;

class QXBookSearch {
  public:
    // How long the text must rest before it is searched; short enough that
    // the result follows the last key within the 150 ms of the search bench.
    static constexpr double kDebounceSeconds = QXLatestJob::kTextRestSeconds;

    struct Section {
        std::string sourceId;
        std::string title;
        std::vector<std::shared_ptr<QXContactObj>> contacts;
    };
    using Result = std::vector<Section>;
    // The result is the handler's to keep (moved, not copied, on the main thread).
    using OnResult = std::function<void(Result result, const QXBookError& error)>;

    // The shared manager and queues of the process.
    QXBookSearch();
    // All three borrowed; they must outlive the search object.
    QXBookSearch(QXContactManager& local, MainQueue& main, GlobalQueue& background);
    ~QXBookSearch();
    QXBookSearch(const QXBookSearch&) = delete;
    QXBookSearch& operator=(const QXBookSearch&) = delete;

    // Receives every result (and a failed load, with no sections).
    void setOnResult(OnResult onResult) { onResult_ = std::move(onResult); }
    // Loads every book anew, then searches the current text at once.
    void refresh();
    // The same when the store changed since the last load that succeeded,
    // loading again only the books whose own count of changes moved (and
    // those new); otherwise searches the current text over the books already
    // loaded.
    void refreshIfChanged();
    // A load, or a search, whose last result has not arrived yet (a first
    // load shows the books read so far before its whole result).
    bool pending() const { return loads_.pending() || searches_.pending(); }
    // How many books the loads read from the store so far.
    uint64_t booksLoaded() const { return booksLoaded_; }
    // A new text: searched once it has rested kDebounceSeconds.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }

    // Lets a result the screen no longer shows go on the background queue.
    void release(Result shown) const { searches_.release(std::move(shown)); }

    struct Index;

  private:
    void search();
    // Loads the books, taking from `kept` those that did not change since.
    void load(std::shared_ptr<const Index> kept);

    QXContactManager& local_;
    OnResult onResult_;
    std::string text_;
    std::shared_ptr<const Index> index_;
    // The store's change count read before the load that gave index_, when it succeeded.
    std::optional<uint64_t> loadedAt_;
    uint64_t booksLoaded_ = 0;
    // A result is taken only for the latest of its kind; one of an object gone is dropped.
    QXLatestJob loads_;
    QXLatestJob searches_;
};
