/*
 * Hands settings and access decisions to the book service to be stored, and turns cloud errors
 * into the service's error type. The cloud switch picks a key and passes it to the general
 * settings save, which shows a failure if the screen is still there. The contacts access keeper
 * has no screen: it joins two runs of the service into one answer for its caller.
 */
#include "ui/main/base/QXSaveSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevContactTypes.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/MainQueueContext.h"
#include "services/book/service/QXBookError.h"
#include "services/device/QXPrefs.h"
#include "transfer/cloud/CloudType.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/base/QXNamePrompt.h"

// Unlike runBookWrite, this blocks no input and shows no indicator: the person can go on while the
// write runs.
void QXSaveSettings(QXBaseViewController* screen, std::vector<QXBookService::Setting> settings) {
    if (settings.empty()) return;
    QXBookService& service = QXBookService::shared();
    const MainQueueContext main(screen);
    service.run(service.setSettings(std::move(settings)), [screen, main](const QXBookError& error) {
        if (error.failed() && main.alive()) showFailure(screen, error);
    });
}

void QXSaveCloudConnected(QXBaseViewController* screen, int32_t cloudType, bool connected) {
    const char* key = nullptr;
    bool now = false;
    switch (cloudType) {
        case kCloudTypeDropbox:
            key = QXPrefs::kDropboxConnectedKey;
            now = QXPrefs::getDropboxConnected();
            break;
        case kCloudTypeBox:
            key = QXPrefs::kBoxConnectedKey;
            now = QXPrefs::getBoxConnected();
            break;
        case kCloudTypeGoogleDrive:
            key = QXPrefs::kGoogleDriveConnectedKey;
            now = QXPrefs::getGoogleDriveConnected();
            break;
        default: return;
    }
    // A state already stored causes no write.
    if (now == connected) return;
    QXSaveSettings(screen, {{key, connected}});
}

void QXInstallContactsAccessKeeper() {
    ContactsAccess::setKeeper([](DevAuthorizationStatus decision, std::function<void(std::string failure)> done) {
        QXBookService& service = QXBookService::shared();
        auto first = std::make_shared<QXBookError>();
        // The decision's user default is in memory already: the file follows it.
        service.run(service.changeSettings([](UserDefaults&) {}), [first](const QXBookError& error) { *first = error; });
        // Handed over whatever becomes of the first write. Its completion reads `first`, so it
        // relies on the service finishing the two in the order given.
        service.run(service.deviceJob([decision, store = DevContactStore::shared()] {
            const int32_t rc = store->setAuthorizationStatus(decision);
            return rc == kDevContactsOk ? QXBookError() : QXBookError::fromText(QXBookError::Side::Device, rc, std::string());
        }),
                    [first, done = std::move(done)](const QXBookError& error) {
                        // The earlier failure wins: when both fail, the caller gets the text of
                        // the settings write.
                        const QXBookError& said = first->failed() ? *first : error;
                        done(said.failed() ? said.message : std::string());
                    });
    });
}

// A null error counts as a network failure, with kCloudErrNetwork as its code and an empty text.
QXBookError QXCloudFailure(const CloudErrorPtr& error) {
    return QXBookError::fromText(QXBookError::Side::Server, error ? error->code : kCloudErrNetwork,
                                 error ? error->localizedDescription() : std::string());
}
