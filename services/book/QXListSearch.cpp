#include "services/book/QXListSearch.h"

#include <utility>

#include "platform/foundation/GlobalQueue.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSearchWords.h"

QXListSearch::QXListSearch(MainQueue& main, GlobalQueue& background) : jobs_(main, background) {}

void QXListSearch::setList(List list) {
    jobs_.cancel();
    list_ = std::make_shared<List>(std::move(list));
    auto promise = std::make_shared<std::promise<std::shared_ptr<const QXContactSearchWords>>>();
    words_ = promise->get_future().share();
    // The job holds its own shares of the contacts; a search waits for it
    // on the background queue (it went there first).
    jobs_.background().dispatchAsync([promise, contacts = *list_] {
        promise->set_value(std::make_shared<const QXContactSearchWords>(contacts));
    });
}

void QXListSearch::remove(const QXContactObj& contact) {
    // A search under way may hold the list before: the hole goes into a copy,
    // and that search runs again.
    list_ = std::make_shared<List>(*list_);
    for (auto& listed : *list_)
        if (listed.get() == &contact) listed.reset();
    if (jobs_.pending() && !text_.empty()) start();
}

QXListSearch::List QXListSearch::list() const {
    List listed;
    listed.reserve(list_->size());
    for (const auto& contact : *list_)
        if (contact) listed.push_back(contact);
    return listed;
}

void QXListSearch::waitFolded() const {
    if (words_.valid()) words_.wait();
}

void QXListSearch::setText(const std::string& text) {
    text_ = text;
    if (text.empty() || !words_.valid()) {
        jobs_.cancel();
        return;
    }
    jobs_.debounce(kDelaySeconds, [this] { start(); });
}

void QXListSearch::start() {
    jobs_.run([this, text = text_, list = list_, words = words_]() -> QXLatestJob::Finish {
        List hits;
        for (size_t position : words.get()->filter(text))
            if ((*list)[position]) hits.push_back((*list)[position]);
        return [this, text, hits = std::move(hits)]() mutable {
            if (onHits_) onHits_(text, std::move(hits));
        };
    });
}
