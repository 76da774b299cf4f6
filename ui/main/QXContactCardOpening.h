// How the list screens of a working set open one of its contacts in the
// contact card, and remind of a denied contacts permission (the contacts list
// and the incomplete contacts screen):
//
// - Permission denied: a contact of a phone copy does not open (the
//   permission alert shows); any other opens as values, read-only.
// - Otherwise a phone copy's contact opens as the phone's own contact (a
//   vanished record: the alert asking to synchronise, nothing opens), any
//   other through a temporary phone contact made from it (replacing the last
//   one, kept in `tempContact`; none made: nothing opens); editing as
//   `allowEdit` says.
//
// The card comes back with its actions on and no delegate, for the screen to
// push; nullptr when nothing opens. Main thread only.
#pragma once

#include <memory>

#include "platform/contacts/DevContact.h"
#include "platform/ui/ContactCard.h"

class QXBaseViewController;
class QXContactObj;
class QXDevContactManager;

ContactCard* QXMakeContactCard(QXBaseViewController* screen, QXDevContactManager& device, const QXContactObj& contact,
                               bool phoneCopy, bool allowEdit, std::shared_ptr<DevContact>& tempContact);

// A contact store of a card's own, in memory, for a new contact of a book
// that keeps its contacts itself while access to the device's contacts is
// denied: the card saves there and the book takes the values, without the
// device's contacts. Null when it cannot be made.
std::shared_ptr<DevContactStore> QXCardOnlyStore();

// Hands the temporary contact (if any) to the book service, which removes it
// from the device's contacts on its worker, in turn with the book's writes,
// and forgets it here. A refusal leaves it for the next one made to remove.
void QXRemoveTempContact(std::shared_ptr<DevContact>& tempContact);

// With the contacts permission denied and nothing stored under `dontRemindKey`:
// the permission alert with "Do not remind me again" (stores "True" there) and "OK".
void QXRemindContactsPermission(QXBaseViewController* screen, const char* dontRemindKey);
