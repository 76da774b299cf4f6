// The book service's calls that hand the screens what they need of the
// stores without naming them: the local store's opening, the device's
// store with its change notice, the card's store of its own and the card's
// read of one contact.
#include <utility>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/book/QXBookService.h"
#include "services/store/QXContactManager.h"

QXBookError QXBookService::openStore() {
    const int rc = local_.openStore();
    return rc == 0 ? QXBookError() : QXBookError::fromStore(local_, rc);
}

std::shared_ptr<DevContactStore> QXBookService::deviceStore() const { return DevContactStore::shared(); }

std::shared_ptr<DevContactStore> QXBookService::makeCardOnlyStore() const {
    std::shared_ptr<DevContactStore> store;
    if (DevContactStore::open(":memory:", store) != kDevContactsOk || !store) return nullptr;
    // Its own permission, asked of nobody: the default answer grants it.
    bool granted = false;
    store->requestAccess([&granted](bool allowed, const DevContactError&) { granted = allowed; });
    return granted ? store : nullptr;
}

void QXBookService::loadCardContact(
    std::shared_ptr<DevContactStore> store, std::string identifier,
    std::function<void(bool found, const DevContact& contact, const QXBookError& error)> done) {
    MainQueue& main = main_;
    background_.dispatchAsync([&main, store = std::move(store), identifier = std::move(identifier),
                               done = std::move(done)]() mutable {
        auto contact = std::make_shared<DevContact>();
        QXBookError error;
        bool found = false;
        if (!store) {
            error = QXBookError{QXBookError::Side::Device, -1, QXBookError::genericMessage()};
        } else {
            DevContactError refused;
            const int32_t rc = store->fetchContact(identifier, kDevKeysAll, *contact, &refused);
            found = rc == 1;
            if (rc != 1 && rc != 0) error = QXBookError::fromDeviceError(refused);
        }
        main.post([done = std::move(done), found, contact, error] { done(found, *contact, error); });
    });
}
