// The search of a list of a book's contacts that a screen shows (a group's
// members, the contacts that lack a field), off the main thread, over the
// book's folded search words that the book service keeps for every list of
// the book (QXBookService::searchWords, folded on the worker that loaded the
// book, or on the background queue for a book read elsewhere, the search
// waiting for them): a text that has rested kDelaySeconds of the main
// queue's clock is searched on the background queue over a snapshot of
// those words, and the
// hits are the listed contacts that the book's search finds, in list order,
// exactly those that the container's filters let pass. They come to the
// handler on the main queue, for the latest text only.
//
// Nothing waits for the search: a snapshot holds folded words and the
// records' addresses, never their values, so a listed contact may change
// while a search runs (the book service has its words folded again at the
// next search; valuesChanged() searches the text again).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/book/jobs/QXLatestJob.h"
#include "services/model/QXContactSearchIndex.h"

class QXContactObj;
class QXSourceContainer;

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
    // The list searched from now on: contacts of `book`, whose words are searched.
    void setList(std::shared_ptr<QXSourceContainer> book, List list);
    // A listed contact went: no later search gives it (one under way runs again).
    void remove(const QXContactObj& contact);
    // The same for several contacts at once (the list is copied once).
    void remove(const List& gone);
    // The list less the contacts gone.
    List list() const;
    // A listed contact's values changed (through the book service, which had
    // the book's words forget it): the text is searched again at once.
    void valuesChanged();
    // A new text, searched once it has rested. An empty one is not searched
    // (the whole list passes it) and drops the search under way.
    void setText(const std::string& text);
    // `shown` (a screen's rows) becomes `list`, taken over as it is; the list
    // it held is let go on the background queue: a few thousand hits, or a
    // whole large group, would stall the main thread while destroyed.
    void replaceShown(List& shown, List list) const { jobs_.release(std::exchange(shown, std::move(list))); }
    // The same for rows held shared (a screen that shows its whole list
    // again without copying it).
    void replaceShown(std::shared_ptr<const List>& shown, std::shared_ptr<const List> list) const {
        jobs_.release(std::exchange(shown, std::move(list)));
    }
    const QXLatestJob& jobs() const { return jobs_; }

  private:
    // Searches text_ on the background queue once the book's words are folded.
    void start();
    void search(std::shared_ptr<const QXContactSearchIndex::Snapshot> words);
    // Leaves a hole for each listed contact that `isGone` names.
    void removeWhere(const std::function<bool(const QXContactObj*)>& isGone);

    QXLatestJob jobs_;
    OnHits onHits_;
    std::string text_;
    std::shared_ptr<QXSourceContainer> book_;
    // The list with a hole for each contact gone.
    std::shared_ptr<List> list_ = std::make_shared<List>();
};
