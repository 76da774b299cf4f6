#include "services/book/search/QXListSearch.h"

#include <unordered_set>
#include <utility>

#include "services/book/service/QXBookService.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSearchIndex.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXText.h"

QXListSearch::QXListSearch(MainQueue& main, GlobalQueue& background) : jobs_(main, background) {}

void QXListSearch::setList(std::shared_ptr<QXSourceContainer> book, List list) {
    jobs_.cancel();
    book_ = std::move(book);
    list_ = std::make_shared<List>(std::move(list));
}

void QXListSearch::remove(const QXContactObj& contact) {
    removeWhere([&contact](const QXContactObj* listed) { return listed == &contact; });
}

void QXListSearch::remove(const List& gone) {
    std::unordered_set<const QXContactObj*> goneSet;
    for (const auto& contact : gone) goneSet.insert(contact.get());
    removeWhere([&goneSet](const QXContactObj* listed) { return goneSet.count(listed) != 0; });
}

void QXListSearch::removeWhere(const std::function<bool(const QXContactObj*)>& isGone) {
    // A search under way may hold the list before: the holes go into a copy,
    // and that search runs again.
    list_ = std::make_shared<List>(*list_);
    for (auto& listed : *list_)
        if (listed && isGone(listed.get())) listed.reset();
    if (jobs_.pending() && !text_.empty()) start();
}

void QXListSearch::valuesChanged() {
    // The hits shown or under way may be of the values before.
    if (!text_.empty() && book_) start();
}

QXListSearch::List QXListSearch::list() const {
    List listed;
    listed.reserve(list_->size());
    for (const auto& contact : *list_)
        if (contact) listed.push_back(contact);
    return listed;
}

void QXListSearch::setText(const std::string& text) {
    text_ = text;
    if (text.empty() || !book_) {
        jobs_.cancel();
        return;
    }
    jobs_.debounce(kDelaySeconds, [this] { start(); });
}

void QXListSearch::start() {
    // The book's words as the service keeps them, once they are folded; only
    // words it lacks (a contact edited or added since) are folded here.
    QXBookService::shared().searchWords(
        book_, jobs_.later<QXBookService::Words>([this](QXBookService::Words words) { search(std::move(words)); }));
}

void QXListSearch::search(std::shared_ptr<const QXContactSearchIndex::Snapshot> words) {
    // The book's words could not be folded (the log says why): the hits
    // stay as they are, and the next search folds them anew.
    if (!words) return;
    jobs_.run([this, text = text_, list = list_, words = std::move(words)]() -> QXLatestJob::Finish {
        // The book's hits, then the listed contacts among them in list order.
        std::unordered_set<const QXCContact*> found;
        for (const auto& record : words->holding(qx_text(text))) found.insert(record.get());
        List hits;
        for (const auto& contact : *list)
            if (contact && found.count(contact->getQXCContact()) != 0) hits.push_back(contact);
        return [this, text, hits = std::move(hits)]() mutable {
            if (onHits_) onHits_(text, std::move(hits));
        };
    });
}
