// The book service's reads: stored books, their sources, the device's
// accounts and the unreadable cards of its folder, read on the background
// queue and handed to the main queue. A loaded book comes with its search
// words folded and its contacts list made on the worker, while no other
// thread holds it; the words cache keeps them. Part of QXBookService, which
// owns it; the calls are those of the service of the same names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/book/service/QXBookService.h"

class GlobalQueue;
class MainQueue;
class QXBookHeap;
class QXBookWords;
class QXContactManager;

class QXBookLoads {
  public:
    using BookPtr = QXBookService::BookPtr;
    using Loaded = std::function<void(BookPtr book, const QXBookError& error)>;

    // All borrowed; they must outlive the object.
    QXBookLoads(QXContactManager& local, MainQueue& main, GlobalQueue& background, QXBookWords& words,
                QXBookHeap& heap);
    QXBookLoads(const QXBookLoads&) = delete;
    QXBookLoads& operator=(const QXBookLoads&) = delete;

    void loadBook(const std::string& sourceId, Loaded done, QXBookService::OnProgress progress);
    BookPtr loadBookNow(const std::string& sourceId, QXBookError& error,
                        const std::function<void(int64_t read)>& read = {});
    void reloadBook(BookPtr book, Loaded done);
    void importIntoBook(const std::string& sourceId, BookPtr read, bool clearFirst, Loaded done);
    void rebuildLists(BookPtr book, std::function<void()> done);
    void loadSources(std::function<void(QXBookService::Sources sources, const QXBookError& error)> done);
    void loadAccounts(std::function<void(std::vector<QXBookService::AccountSummary> accounts)> done);
    void loadAccount(const std::shared_ptr<QXContactSource>& source, bool withDevContacts, Loaded done);
    void loadUnreadableCards(
        std::function<void(QXBookService::UnreadableCards cards, const QXBookError& error)> done);

    [[nodiscard]] QXBookError openStore();
    void openStoreInBackground(std::function<void(const QXBookError& error)> failed);
    void loadCardContact(std::shared_ptr<DevContactStore> store, std::string identifier,
                         std::function<void(bool found, const DevContact& contact, const QXBookError& error)> done);
    // Passed on the background queue at the start of each load's read (tests; empty: none).
    static void setLoadGate(std::function<void()> gate);

  private:
    // Runs `job` on the background queue and hands its result to `done` on the main queue.
    void deliver(std::function<BookPtr(QXBookError&)> job, Loaded done);

    QXContactManager& local_;
    MainQueue& main_;
    GlobalQueue& background_;
    QXBookWords& words_;
    QXBookHeap& heap_;
};
