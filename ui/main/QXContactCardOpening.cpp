/*
 * Builds the contact card for a contact and handles what surrounds it: the temporary phone contact
 * behind some cards, an in-memory store, and the permission reminder. QXMakeContactCard() picks
 * the card's source from the permission and the kind of book, and may leave a temporary contact in
 * the caller's pointer. The caller later passes that same pointer to QXRemoveTempContact().
 */
#include "ui/main/QXContactCardOpening.h"

#include "platform/foundation/UserDefaults.h"
#include "services/book/QXBookService.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXStrings.h"

namespace {
const char* const kPermissionText =
    "The permission to access contacts is disabled, the app can not edit the contact through the native "
    "Contacts app.";
}  // namespace

// Null comes back in three cases: a phone copy without permission and a vanished record, each
// after an alert, and a temporary contact that could not be made, with no alert.
ContactCard* QXMakeContactCard(QXBaseViewController* screen, QXDevContactManager& device, const QXContactObj& contact,
                               bool phoneCopy, bool allowEdit, std::shared_ptr<DevContact>& tempContact) {
    ContactCard* card = nullptr;
    if (QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts)) {
        if (phoneCopy) {
            screen->showAlertWithMessage(QXLocalizedString(kPermissionText), QString(), QXLocalizedString("OK"), [] {});
            return nullptr;
        }
        DevContact values;
        QXDevContactMap::convert2CNContact(contact, values);
        card = ContactCard::forUnknownContact(values);
        card->setAllowsEditing(false);
    } else if (phoneCopy) {
        // Looked up afresh by its device identifier, because the phone's record may have gone
        // since the copy was made.
        const auto stored = device.getContactWithDevIdentifier(contact.devContactId());
        if (!stored) {
            screen->showAlertWithMessage(QXLocalizedString(
                "Could not find the corresponding record in the phone contacts. Please try syncing your contacts."));
            return nullptr;
        }
        card = ContactCard::forContact(*stored);
        card->setAllowsEditing(allowEdit);
    } else {
        // Written straight into the caller's pointer, so a failure leaves that null as well.
        tempContact = device.createTempContactFrom(contact);
        if (!tempContact) return nullptr;
        card = ContactCard::forContact(*tempContact);
        card->setAllowsEditing(allowEdit);
    }
    card->setAllowsActions(true);
    return card;
}

std::shared_ptr<DevContactStore> QXCardOnlyStore() {
    std::shared_ptr<DevContactStore> store;
    if (DevContactStore::open(":memory:", store) != kDevContactsOk || !store) return nullptr;
    // Its own permission, asked of nobody: the default answer grants it.
    bool granted = false;
    // The lambda writes to a local that is read on the next line, so this relies on
    // requestAccess() calling back before it returns.
    store->requestAccess([&granted](bool allowed, const DevContactError&) { granted = allowed; });
    return granted ? store : nullptr;
}

void QXRemoveTempContact(std::shared_ptr<DevContact>& tempContact) {
    if (!tempContact) return;
    QXBookService& service = QXBookService::shared();
    // The removal is queued through the service's run() with no completion callback, so its result
    // is not reported here.
    service.run(service.removeTempContact(std::move(tempContact)), nullptr);
    // Leaves the caller's pointer null whatever the call above did with the moved reference, so a
    // second call returns at once.
    tempContact.reset();
}

void QXRemindContactsPermission(QXBaseViewController* screen, const char* dontRemindKey) {
    if (!QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts)) return;
    // Only the key's presence counts; the stored value is not read.
    if (UserDefaults::standard().hasKey(dontRemindKey)) return;
    // The button's callback may run after this function has returned, so it captures its own copy
    // of the key instead of the caller's pointer.
    const std::string key = dontRemindKey;
    screen->showAlertWithMessage(
        QXLocalizedString(kPermissionText), QString(), QXLocalizedString("OK"),
        QXLocalizedString("Do not remind me again"),
        [key] {
            UserDefaults& defaults = UserDefaults::standard();
            defaults.setString(key, "True");
            defaults.synchronize();
        },
        [] {});
}
