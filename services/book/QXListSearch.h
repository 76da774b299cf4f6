// The search of a fixed list of contacts that a screen shows (a group's
// members, the contacts that lack a field), off the main thread: the
// contacts' words are folded once on the background queue when the list is
// set, and a text is searched there over them once it has rested kDelaySeconds
// of the main queue's clock. The hits, in list order, come to the handler on
// the main queue, for the latest text only. A hit passes exactly when
// QXContactSearchWords lets it pass (the container's filters).
//
// Main thread only. The folding job reads the listed contacts' values: call
// waitFolded() before a listed contact's values change.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "services/book/QXLatestJob.h"

class QXContactObj;
class QXContactSearchWords;

class QXListSearch {
  public:
    static constexpr double kDelaySeconds = QXLatestJob::kTextRestSeconds;
    using List = std::vector<std::shared_ptr<QXContactObj>>;
    using OnHits = std::function<void(const std::string& text, List hits)>;

    // The process's main queue and shared background queue.
    QXListSearch() = default;
    // Both borrowed; they must outlive the object.
    QXListSearch(MainQueue& main, GlobalQueue& background);

    void setOnHits(OnHits onHits) { onHits_ = std::move(onHits); }
    // The list searched from now on; its words are folded on the background queue.
    void setList(List list);
    // A listed contact went: no later search gives it (one under way runs again).
    void remove(const QXContactObj& contact);
    // The list less the contacts gone.
    List list() const;
    // Folds the words again (a listed contact's values changed).
    void refold() { setList(list()); }
    // Waits until the words are folded (the contacts' values may change then).
    void waitFolded() const;
    // A new text, searched once it has rested. An empty one is not searched
    // (the whole list passes it) and drops the search under way.
    void setText(const std::string& text);
    const QXLatestJob& jobs() const { return jobs_; }

  private:
    // Searches text_ on the background queue now.
    void start();

    QXLatestJob jobs_;
    OnHits onHits_;
    std::string text_;
    // The list with a hole for each contact gone, and its words.
    std::shared_ptr<List> list_ = std::make_shared<List>();
    std::shared_future<std::shared_ptr<const QXContactSearchWords>> words_;
};
