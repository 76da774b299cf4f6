#include "ui/main/base/QXContactCardOpening.h"

#include <algorithm>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevSaveRequest.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/MainQueueContext.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/QXStrings.h"

namespace {
const char* const kPermissionText =
    "The permission to access contacts is disabled, the app can not edit the contact through the native "
    "Contacts app.";

// The store's code the card hears for the service's result: any failure is
// a failure, also one whose code is 0 (a book replaced meanwhile).
int32_t cardCode(const QXBookError& error) { return error.failed() ? std::min(error.code, -1) : kDevContactsOk; }

// The card as the lists open it: its actions on, editing as asked.
ContactCard* withActions(ContactCard* card, bool allowEdit) {
    card->setAllowsEditing(allowEdit);
    card->setAllowsActions(true);
    return card;
}

}  // namespace

void QXOpenContactCard(QXBaseViewController* screen, const std::shared_ptr<QXContactObj>& contact, bool phoneCopy,
                       bool allowEdit, std::function<void(ContactCard* card, std::shared_ptr<DevContact> temp)> open) {
    if (!contact) return;
    // A book that keeps its contacts itself opens the card in a store of its
    // own also while access was never asked: no question is raised for it.
    if (QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts) ||
        (!phoneCopy && ContactsAccess::status() == DevAuthorizationStatus::NotDetermined)) {
        if (phoneCopy) {
            screen->showAlertWithMessage(QXLocalizedString(kPermissionText), QString(), QXLocalizedString("OK"), [] {});
            return;
        }
        DevContact values;
        QXDevContactMap::convert2CNContact(*contact, values);
        // A book that keeps its contacts itself needs no device contact to
        // show or edit one: the card works on a store of its own holding the
        // contact's values, and the book takes the values it saves.
        if (allowEdit)
            if (const std::shared_ptr<DevContactStore> own = QXCardOnlyStore()) {
                values.identifier.clear();
                DevSaveRequest request;
                values.identifier = request.addContact(values, std::string());
                if (own->executeSaveRequest(request) == kDevContactsOk) {
                    open(withActions(ContactCard::forContact(values, QXCardAccess(), own), true), nullptr);
                    return;
                }
            }
        open(withActions(ContactCard::forUnknownContact(values, QXCardAccess()), false), nullptr);
        return;
    }
    // The phone's contact is read, or the temporary one written, on the
    // service's worker in turn with the book's writes; touches wait for it.
    QXBookService& service = QXBookService::shared();
    auto made = std::make_shared<std::shared_ptr<DevContact>>();
    InteractionBlocker::beginIgnoringInteractionEvents();
    const MainQueueContext main(screen);
    service.run(phoneCopy ? service.readDeviceContact(contact->devContactId(), made)
                          : service.makeTempContact(contact, made),
                [screen, main, made, phoneCopy, allowEdit, open = std::move(open)](const QXBookError& error) {
                    InteractionBlocker::endIgnoringInteractionEvents();
                    std::shared_ptr<DevContact> shown = std::move(*made);
                    if (phoneCopy) {
                        if (!main.alive()) return;
                        if (!shown && error.failed() && error.message != QXBookError::genericMessage()) {
                            // The read failed (not a record gone): say what failed.
                            showFailure(screen, error);
                            return;
                        }
                        if (!shown) {
                            screen->showAlertWithMessage(
                                QXLocalizedString("Could not find the corresponding record in the phone contacts. "
                                                  "Please try syncing your contacts."));
                            return;
                        }
                        open(withActions(ContactCard::forContact(*shown, QXCardAccess()), allowEdit), nullptr);
                        return;
                    }
                    if (error.failed() || !shown) {
                        // The card cannot show the contact: say why.
                        if (main.alive())
                            showFailure(screen, error.failed() ? error
                                                               : QXBookError::fromText(QXBookError::Side::Device, -1,
                                                                                       std::string()));
                        return;
                    }
                    if (!main.alive()) {
                        QXRemoveTempContact(shown);
                        return;
                    }
                    ContactCard* card = withActions(ContactCard::forContact(*shown, QXCardAccess()), allowEdit);
                    open(card, std::move(shown));
                });
}

ContactCardAccess QXCardAccess() {
    ContactCardAccess access;
    access.save = [](std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                     ContactCardAccess::SaveDone done) {
        QXBookService& service = QXBookService::shared();
        auto saved = std::make_shared<DevContact>();
        service.run(service.saveCard(std::move(store), std::move(request), std::move(identifier), saved),
                    [saved, done = std::move(done)](const QXBookError& error) {
                        done(cardCode(error), DevContactError{error.code, error.message}, *saved);
                    });
    };
    access.names = [](std::shared_ptr<DevContactStore> store, ContactCardAccess::NamesDone done) {
        QXBookService& service = QXBookService::shared();
        auto names = std::make_shared<std::vector<QXBookService::CardName>>();
        service.run(service.readCardNames(std::move(store), names),
                    [names, done = std::move(done)](const QXBookError& error) {
                        std::vector<ContactCardName> shown;
                        shown.reserve(names->size());
                        for (QXBookService::CardName& name : *names)
                            shown.push_back({std::move(name.identifier), std::move(name.name)});
                        done(cardCode(error), DevContactError{error.code, error.message}, std::move(shown));
                    });
    };
    access.fetch = [](std::shared_ptr<DevContactStore> store, std::string identifier,
                      ContactCardAccess::FetchDone done) {
        QXBookService::shared().loadCardContact(
            std::move(store), std::move(identifier),
            [done = std::move(done)](bool found, const DevContact& contact, const QXBookError& error) {
                done(error.failed() ? std::min(error.code, -1) : (found ? 1 : 0), DevContactError{error.code, error.message},
                     contact);
            });
    };
    access.store = QXBookService::shared().deviceStore();
    access.changeNotification = QXBookService::kDeviceChangedNotification;
    return access;
}

ContactCardAccess QXCardAccessForContact(std::shared_ptr<QXSourceContainer> book,
                                         std::shared_ptr<QXContactObj> listed) {
    ContactCardAccess access = QXCardAccess();
    access.save = [book = std::move(book), listed = std::move(listed)](
                      std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                      ContactCardAccess::SaveDone done) {
        QXBookService& service = QXBookService::shared();
        auto saved = std::make_shared<DevContact>();
        service.run(service.saveCardOfContact(book, listed, std::move(store), std::move(request),
                                              std::move(identifier), saved),
                    [saved, done = std::move(done)](const QXBookError& error) {
                        done(cardCode(error), DevContactError{error.code, error.message}, *saved);
                    });
    };
    return access;
}

std::shared_ptr<DevContactStore> QXCardOnlyStore() { return QXBookService::shared().makeCardOnlyStore(); }

void QXRemoveTempContact(std::shared_ptr<DevContact>& tempContact) {
    if (!tempContact) return;
    QXBookService& service = QXBookService::shared();
    service.run(service.removeTempContact(std::move(tempContact)), nullptr);
    tempContact.reset();
}

void QXRemindContactsPermission(QXBaseViewController* screen, const std::shared_ptr<QXSourceContainer>& book,
                                const char* dontRemindKey) {
    // Only a phone copy's contacts go through the device's contacts; any
    // other book opens and edits its contacts whatever the permission.
    const auto source = book ? book->source() : nullptr;
    if (!source || !source->isPhoneCopy()) return;
    if (!QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts)) return;
    if (UserDefaults::standard().hasKey(dontRemindKey)) return;
    const std::string key = dontRemindKey;
    screen->showAlertWithMessage(
        QXLocalizedString(kPermissionText), QString(), QXLocalizedString("OK"),
        QXLocalizedString("Do not remind me again"),
        [key] {
            // The defaults write their file: on the service's worker.
            QXBookService& service = QXBookService::shared();
            // Staged: the service writes the file once.
            service.run(service.changeSettings([key](UserDefaults& defaults) {
                if (defaults.stageObject(key, std::string("True")) != kPlatformOk)
                    util_log_native("the reminder's answer was refused");
            }),
                        nullptr);
        },
        [] {});
}

void QXPushContactCard(QXBaseViewController* screen, ContactCardDelegate* delegate,
                       const std::shared_ptr<QXContactObj>& contact, bool phoneCopy, bool allowEdit,
                       std::shared_ptr<DevContact>& tempContact, std::function<void()> again,
                       ContactCardAccess access) {
    const MainQueueContext main(screen);
    // Only a phone copy's card reads the device's contacts: another book's
    // card opens in a store of its own, whatever the answer would be.
    if (phoneCopy && ContactsAccess::askFirst(screen, [main, again = std::move(again)] {
            if (main.alive()) again();
        }))
        return;
    // `open` is called only while the screen lives, so its member is there.
    QXOpenContactCard(screen, contact, phoneCopy, allowEdit,
                      [screen, delegate, &tempContact, access = std::move(access)](ContactCard* card,
                                                                                   std::shared_ptr<DevContact> temp) {
                          if (temp) tempContact = std::move(temp);
                          if (access.save) card->setAccess(access);
                          card->setDelegate(delegate);
                          NavigationController* nav = screen->navigationController();
                          if (nav == nullptr) {
                              delete card;
                              return;
                          }
                          nav->pushViewController(card, true);
                          screen->setNavigationBarWhiteBlack();
                      });
}
