// How the list screens of a working set open one of its contacts in the
// contact card, and remind of a denied contacts permission (the contacts list
// and the incomplete contacts screen):
//
// - Permission denied: a contact of a phone copy does not open (the
//   permission alert shows); any other opens in a card over a store of its
//   own (QXCardOnlyStore) holding its values, editable as `allowEdit` says
//   (read-only as values when that store cannot be made).
// - Otherwise a phone copy's contact opens as the phone's own contact, read
//   on the book service's worker (a vanished record: the alert asking to
//   synchronise, nothing opens), any other through a temporary phone contact
//   made from it on that worker (replacing the last one; none made: nothing
//   opens); editing as `allowEdit` says.
//
// `open` gets the card with its actions on and no delegate, for the screen
// to push, and the temporary contact made for it (null for the others), on
// the main thread: at once with the permission denied, else once the worker
// is done (touches are ignored meanwhile; a screen gone by then gets nothing,
// and a temporary contact made is removed). Nothing opens: `open` is not
// called. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/contacts/DevContact.h"
#include "platform/ui/ContactCard.h"

class QXBaseViewController;
class QXContactObj;
class QXSourceContainer;

void QXOpenContactCard(QXBaseViewController* screen, const std::shared_ptr<QXContactObj>& contact, bool phoneCopy,
                       bool allowEdit, std::function<void(ContactCard* card, std::shared_ptr<DevContact> temp)> open);

// How a list screen opens one of its contacts: the first time, the person is
// asked for access to the contacts and `again` runs once the answer is in
// (while the screen lives); otherwise the card opens as QXOpenContactCard
// says, with `delegate`, the temporary contact made for it kept in
// `tempContact` (a member of the screen), and is pushed on the screen's
// navigation controller in the card's bar look (the list's comes back when
// it shows again), with `access` when it has a save (else QXCardAccess).
// No navigation controller: the card goes.
void QXPushContactCard(QXBaseViewController* screen, ContactCardDelegate* delegate,
                       const std::shared_ptr<QXContactObj>& contact, bool phoneCopy, bool allowEdit,
                       std::shared_ptr<DevContact>& tempContact, std::function<void()> again,
                       ContactCardAccess access = {});

// How the screens' cards reach the store: through the book service, which
// saves and reads the names on its worker in turn with the book's writes
// and answers on the main thread.
ContactCardAccess QXCardAccess();
// The same for a card that edits `listed` of `book`: its save is one write of
// the service (the card's contact, the store's row and the working set, each
// put back when a later one refuses), so that the edit reaches the book even
// when the screen that opened the card has gone meanwhile.
ContactCardAccess QXCardAccessForContact(std::shared_ptr<QXSourceContainer> book,
                                         std::shared_ptr<QXContactObj> listed);

// A contact store of a card's own, in memory, for a new contact of a book
// that keeps its contacts itself while access to the device's contacts is
// denied: the card saves there and the book takes the values, without the
// device's contacts. Null when it cannot be made.
std::shared_ptr<DevContactStore> QXCardOnlyStore();

// Hands the temporary contact (if any) to the book service, which removes it
// from the device's contacts on its worker, in turn with the book's writes,
// and forgets it here. A refusal leaves it for the next one made to remove.
void QXRemoveTempContact(std::shared_ptr<DevContact>& tempContact);

// For a phone copy's screen, with the contacts permission denied and nothing
// stored under `dontRemindKey`: the permission alert with "Do not remind me
// again" (stores "True" there, on the book service's worker) and "OK". A book
// that keeps its contacts itself is not reminded: its contacts open and edit
// without the device's contacts.
void QXRemindContactsPermission(QXBaseViewController* screen, const std::shared_ptr<QXSourceContainer>& book,
                                const char* dontRemindKey);
