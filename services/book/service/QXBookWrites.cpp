#include "services/book/service/QXBookWrites.h"

#include <cstdio>
#include <utility>

#include "core/QXCContact.h"
#include "platform/contacts/DevContactStore.h"
#include "services/book/service/QXBookWords.h"
#include "services/book/service/QXBookWriter.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXDevContactMap.h"
#include "services/store/QXContactManager.h"

namespace {

std::vector<std::string> groupIdsOf(const QXSourceContainer& book, int32_t contactIndex) {
    std::vector<std::string> ids;
    for (const auto& group : book.getContactGroups(contactIndex)) ids.push_back(group->identifier());
    return ids;
}

// A contact that a merge or a deletion of several deletes, with what a
// refusal needs to write it back.
struct Gone {
    std::shared_ptr<QXContactObj> restored;  // written back after a refusal, under a new identifier
    std::string contactId, devContactId;
    std::vector<std::string> groupIds;
    int32_t index = -1;  // in the working set
};

Gone goneOf(const QXSourceContainer& book, const QXContactObj& contact) {
    return Gone{QXBookWriter::copyOf(contact), contact.identifier(), contact.devContactId(),
                groupIdsOf(book, contact.index()), contact.index()};
}

std::vector<std::string> goneIdsOf(const std::vector<Gone>& gone) {
    std::vector<std::string> ids;
    for (const Gone& each : gone) ids.push_back(each.contactId);
    return ids;
}

// The records and groups that write the gone contacts back to the store.
void restoredOf(const std::vector<Gone>& gone, std::vector<std::shared_ptr<QXContactObj>>& restored,
                std::vector<std::vector<std::string>>& restoredGroupIds) {
    for (const Gone& each : gone) {
        restored.push_back(each.restored);
        restoredGroupIds.push_back(each.groupIds);
    }
}

// The account's deletions of the gone contacts it still holds, added to `request`.
void deleteInAccount(QXDevContactManager& device, const std::vector<Gone>& gone, DevSaveRequest& request) {
    for (const Gone& each : gone)
        if (!each.devContactId.empty() && device.getContactWithDevIdentifier(each.devContactId))
            request.deleteContact(each.devContactId);
}

// After a refusal the shown record names the row the store holds now, and
// that row's photo file.
void renameShown(QXContactObj& shown, const QXContactObj& restored) {
    shown.getQXCContact()->identifier = restored.getQXCContact()->identifier;
    shown.getQXCContact()->imageFilePath = restored.getQXCContact()->imageFilePath;
}

void renameShown(QXSourceContainer& book, const std::vector<Gone>& gone) {
    for (const Gone& each : gone)
        if (each.restored->identifier() != each.contactId) {
            QXBookService::ContactPtr shown;
            if (book.getContactByIndex(each.index, shown) == 1) renameShown(*shown, *each.restored);
        }
}

// The photo files the store's part of a deletion or a merge held back go
// once the whole write stands: the store's part alone on a local book, the
// account's part too on a phone copy. After a refusal they stay, where the
// rows written back find their photos.
QXBookError removingHeldPhotos(QXContactManager& local, QXBookError result,
                               const std::vector<std::string>& photos) {
    if (!result.failed()) local.removePhotoFiles(photos);
    return result;
}

// The contact `identifier` as the executed `request` leaves it: `contact`
// (what it held before) with what the request wrote over it.
DevContact writtenBy(const DevSaveRequest& request, const std::string& identifier, DevContact contact) {
    for (const DevSaveRequest::Operation& op : request.operations()) {
        if (op.identifier != identifier) continue;
        if (op.kind == DevSaveRequest::Kind::AddContact)
            contact = op.contact;
        else if (op.kind == DevSaveRequest::Kind::UpdateContact)
            contact.assignProperties(op.contact, op.contact.keys);
    }
    contact.identifier = identifier;
    contact.keys = kDevKeysAll;
    return contact;
}

}  // namespace

QXBookWrites::QXBookWrites(QXContactManager& local, QXBookWords& words) : local_(local), words_(words) {}

// ---- Contacts ----

QXBookWrites::WritePtr QXBookWrites::addContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    // The contact is new: no screen shows it before the write ends.
    return QXBookWriter::make(
        [this, kind, contact] {
            return QXBookWriter::accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.addContact(contact, kind.devSourceId); },
                [&](QXDevContactManager& device) { return device.deleteContactWithDevId(contact->devContactId()); },
                [&] { return local_.addContact(kind.identifier, contact); });
        },
        [book, contact](const QXBookError& error) {
            if (error.failed()) return;
            book->addContact(contact);
            book->sortContacts();
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::updateContact(const BookPtr& book, const ContactPtr& listed,
                                                     const ContactPtr& edited) {
    if (!book || !listed || !edited) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    // The listed record keeps its index and identifiers; the store gets a
    // copy with the edited values, and the values before go back to the
    // account when the store refuses the new ones.
    const auto before = QXBookWriter::copyOf(*listed);
    const auto staged = QXBookWriter::copyOf(*listed);
    staged->copyFrom(edited->getPtrQXCContact());
    return QXBookWriter::make(
        [this, kind, before, staged] {
            return QXBookWriter::accountThenStore(
                local_, kind, [](QXDevContactManager&) { return true; },  // the card wrote the account already
                [&](QXDevContactManager& device) {
                    // The account takes the stored values back.
                    const auto current = device.getContactWithDevIdentifier(before->devContactId());
                    if (!current) return false;
                    DevContact restored = *current;
                    QXDevContactMap::convert2CNContact(*before, restored);
                    return device.updateContact(restored);
                },
                [&] { return local_.updateContact(kind.identifier, staged); },
                {before->identifier(), before->devContactId(), {}, {}});
        },
        [this, book, listed, staged](const QXBookError& error) {
            if (error.failed()) return;
            listed->copyFrom(staged->getPtrQXCContact());
            words_.forget(book, *listed);
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::saveCardOfContact(const BookPtr& book, const ContactPtr& listed,
                                                        std::shared_ptr<DevContactStore> store, DevSaveRequest request,
                                                        std::string identifier, std::shared_ptr<DevContact> saved) {
    if (!book || !listed || !store || !saved) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    // The listed record keeps its index and identifiers; the store gets a
    // copy with the values the card's contact holds once saved.
    const auto staged = QXBookWriter::copyOf(*listed);
    const QXBookWriter::Expected expected{listed->identifier(), listed->devContactId(), {}, {}};
    const std::string imageFolder = book->source() ? book->source()->imageFolder() : std::string();
    return QXBookWriter::make(
        [this, kind, staged, expected, imageFolder, store = std::move(store), request = std::move(request),
         identifier = std::move(identifier), saved] {
            // A book replaced meanwhile keeps what it holds, and so does the card's contact.
            if (QXBookError gone = QXBookWriter::whenGone(local_, kind, expected); gone.failed()) return gone;
            // What the card's contact holds before, which a refusal of the
            // store puts back. When it cannot be read, nothing is written: a
            // refusal then could not be taken back from the account.
            DevContact before;
            DevContactError unread;
            const int32_t read = store->fetchContact(identifier, kDevKeysAll, before, &unread);
            if (read < 0) return QXBookError::fromDeviceError(unread);
            const bool had = read == 1;
            DevContactError error;
            if (store->executeSaveRequest(request, &error) != kDevContactsOk) return QXBookError::fromDeviceError(error);
            const int32_t readBack = store->fetchContact(identifier, kDevKeysAll, *saved);
            if (readBack == 0) {
                // Gone with the save (or meanwhile): nothing left to copy.
                *saved = DevContact();
                return QXBookError();
            }
            // Saved, but not readable back at once: the save happened all the
            // same, and the account holds what the request wrote over what was
            // read before. The copy and the card take that, so that the list,
            // the store and the account agree.
            if (readBack < 0) *saved = writtenBy(request, identifier, before);
            staged->copyFrom(QXDevContactMap::initWithCNContact(*saved, imageFolder)->getPtrQXCContact());
            if (!kind.stored) return QXBookError();
            const int rc = local_.updateContact(kind.identifier, staged);
            if (rc == 0) return QXBookError();
            // The card's contact takes its values back, so that the account and its copy agree.
            if (had) {
                DevSaveRequest back;
                back.updateContact(before);
                QXBookWriter::accountUndoRefused(store->executeSaveRequest(back) == kDevContactsOk,
                                                 "a card's contact");
            }
            *saved = DevContact();
            return QXBookError::fromStore(local_, rc);
        },
        [this, book, listed, staged, saved](const QXBookError& error) {
            if (error.failed() || saved->identifier.empty()) return;
            listed->copyFrom(staged->getPtrQXCContact());
            words_.forget(book, *listed);
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::deleteContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    const std::vector<std::string> groupIds = groupIdsOf(*book, contact->index());
    const std::string contactId = contact->identifier(), devContactId = contact->devContactId();
    // The row written back after a refusal, under a new identifier.
    const auto restored = QXBookWriter::copyOf(*contact);
    return QXBookWriter::make(
        [this, kind, groupIds, contactId, devContactId, restored] {
            std::vector<std::string> photos;
            return removingHeldPhotos(
                local_,
                QXBookWriter::storeThenAccount(
                    local_, kind,
                    [&] { return local_.deleteContact(kind.identifier, contactId, &photos); },
                    [&](QXDevContactManager& device) {
                        return device.deleteContactWithDevId(devContactId);
                    },
                    [&] {
                        // The row comes back with its groups, so the copy holds the account's
                        // contact.
                        const int rc = local_.addContact(kind.identifier, restored);
                        QXBookWriter::undoRefused(rc, "a deleted contact");
                        if (rc == 0 && !groupIds.empty())
                            QXBookWriter::undoRefused(
                                local_.updateContactGroups(kind.identifier, restored->identifier(),
                                                           groupIds),
                                "a deleted contact's groups");
                    },
                    {contactId, devContactId, {}, {}}),
                photos);
        },
        [book, contact, contactId, restored](const QXBookError& error) {
            if (error.failed()) {
                // The shown record names the row the store holds now.
                if (restored->identifier() != contactId) renameShown(*contact, *restored);
                return;
            }
            book->deleteContact(contact->index());
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::mergeContacts(const BookPtr& book, const std::vector<ContactPtr>& duplicates,
                                                     const ContactPtr& merged, const std::vector<GroupPtr>& groups) {
    if (!book || !merged || duplicates.empty() || !duplicates.front()) return QXBookWriter::refused();
    for (const auto& duplicate : duplicates)
        if (!duplicate) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    const ContactPtr first = duplicates.front();
    // What the worker writes: the first contact with the merged values, and
    // for the undo its values and groups before; the others with their groups.
    struct Plan {
        std::shared_ptr<QXContactObj> before, staged;
        std::vector<std::string> groupIdsBefore, devGroupIdsBefore, groupIds, devGroupIds;
        std::vector<Gone> gone;
    };
    auto plan = std::make_shared<Plan>();
    plan->before = QXBookWriter::copyOf(*first);
    plan->staged = QXBookWriter::copyOf(*first);
    plan->staged->copyFrom(merged->getPtrQXCContact());
    // The merged values come in a contact made just now; the one that stays
    // keeps the time it was created, as its stored row does.
    plan->staged->getPtrQXCContact()->created = first->getPtrQXCContact()->created;
    for (const auto& group : book->getContactGroups(first->index())) {
        plan->groupIdsBefore.push_back(group->identifier());
        plan->devGroupIdsBefore.push_back(group->devGroupId());
    }
    for (const auto& group : groups) {
        if (!group) continue;
        plan->groupIds.push_back(group->identifier());
        plan->devGroupIds.push_back(group->devGroupId());
    }
    for (size_t at = 1; at < duplicates.size(); ++at) plan->gone.push_back(goneOf(*book, *duplicates[at]));
    std::vector<int32_t> groupIndexes;
    for (const auto& group : groups)
        if (group) groupIndexes.push_back(group->index());

    return QXBookWriter::make(
        [this, kind, plan] {
            if (!kind.stored) return QXBookError();
            if (QXBookError gone = QXBookWriter::whenGone(
                    local_, kind, {plan->before->identifier(), plan->before->devContactId(), {}, {}});
                gone.failed())
                return gone;
            const std::string& sourceId = kind.identifier;
            // The first contact's photo as it was: the store's part puts the
            // merged contact's photo in the same file. The account's part
            // compares with it, and an undo puts it back.
            DevContact photoBefore;
            if (kind.phoneCopy) QXDevContactMap::convert2CNContact(*plan->before, photoBefore);
            // The store's part in one transaction: all of it or none.
            std::vector<std::string> photos;
            const int rc = local_.mergeContacts(sourceId, plan->staged, goneIdsOf(plan->gone),
                                                plan->groupIds, &photos);
            if (rc != 0) return QXBookError::fromStore(local_, rc);
            // Undoes it, in one transaction too, when the phone's account refuses its part.
            auto putBack = [&] {
                std::vector<std::shared_ptr<QXContactObj>> restored;
                std::vector<std::vector<std::string>> restoredGroupIds;
                restoredOf(plan->gone, restored, restoredGroupIds);
                // The photo comes back from a copy beside its file, which the
                // store moves into place.
                const std::string photoFile = plan->before->imageFilePath();
                const std::string aside = photoFile + ".before";
                if (plan->before->hasImage() && !photoBefore.imageData.empty() &&
                    QXDevContactMap::writeFileAtomically(aside, photoBefore.imageData))
                    plan->before->setImageFilePath(aside);
                QXBookWriter::undoRefused(
                    local_.unmergeContacts(sourceId, plan->before, plan->groupIdsBefore, restored, restoredGroupIds),
                    "merged contacts");
                if (plan->before->imageFilePath() == aside) {
                    std::remove(aside.c_str());
                    plan->before->setImageFilePath(photoFile);
                }
            };
            if (!kind.phoneCopy) return removingHeldPhotos(local_, QXBookError(), photos);

            QXDevContactManager device;
            const auto storeBefore = QXContactManager::shared().failureMark();
            const std::string& devId = plan->staged->devContactId();
            if (!devId.empty() && !device.setContactGroupsWithDevId(devId, plan->devGroupIds)) {
                const QXBookError error = QXBookError::fromDevice(device, storeBefore);
                putBack();
                return error;
            }
            // The values and the deletions in one request: all of them or none.
            DevSaveRequest request;
            if (const auto current = devId.empty() ? nullptr : device.getContactWithDevIdentifier(devId)) {
                DevContact updated = *current;
                QXDevContactMap::convert2CNContact(*plan->staged, updated);
                // Only what the merge changed is written: a sync may have
                // changed the phone's contact since the copy was read, and
                // the values the merge kept would undo that.
                DevContact started = *current;
                QXDevContactMap::convert2CNContact(*plan->before, started);
                started.assignProperties(photoBefore, kDevKeyImageData);
                updated.keys = started.keysDifferingFrom(updated, kDevKeysAll);
                request.updateContact(updated);
            }
            deleteInAccount(device, plan->gone, request);
            DevContactError refusal;
            if (device.contactStore().executeSaveRequest(request, &refusal) != kDevContactsOk) {
                device.setError(refusal);
                const QXBookError error = QXBookError::fromDevice(device, storeBefore);
                if (!devId.empty())
                    QXBookWriter::accountUndoRefused(device.setContactGroupsWithDevId(devId, plan->devGroupIdsBefore),
                                                     "a merged contact's groups");
                putBack();
                return error;
            }
            return removingHeldPhotos(local_, QXBookError(), photos);
        },
        [book, first, plan, groupIndexes](const QXBookError& error) {
            if (error.failed()) {
                renameShown(*book, plan->gone);
                return;
            }
            first->copyFrom(plan->staged->getPtrQXCContact());
            for (const Gone& gone : plan->gone) book->deleteContact(gone.index);
            for (const auto& group : book->getContactGroups(first->index()))
                book->deleteGroupMember(group->index(), first->index());
            for (int32_t groupIndex : groupIndexes) book->addGroupMember(groupIndex, first->index());
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::deleteContacts(const BookPtr& book, const std::vector<ContactPtr>& contacts) {
    if (!book) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    auto gone = std::make_shared<std::vector<Gone>>();
    for (const auto& contact : contacts) {
        if (!contact) return QXBookWriter::refused();
        gone->push_back(goneOf(*book, *contact));
    }
    return QXBookWriter::make(
        [this, kind, gone] {
            if (!kind.stored || gone->empty()) return QXBookError();
            if (QXBookError whenGone = QXBookWriter::whenGone(local_, kind); whenGone.failed()) return whenGone;
            const std::string& sourceId = kind.identifier;
            // The store's part in one transaction: all of it or none.
            std::vector<std::string> photos;
            const int rc = local_.deleteContacts(sourceId, goneIdsOf(*gone), &photos);
            if (rc != 0) return QXBookError::fromStore(local_, rc);
            if (!kind.phoneCopy) return removingHeldPhotos(local_, QXBookError(), photos);

            // The account's part in one request: all of it or none; a
            // refusal has the store's rows written back in one transaction.
            QXDevContactManager device;
            const auto storeBefore = QXContactManager::shared().failureMark();
            DevSaveRequest request;
            deleteInAccount(device, *gone, request);
            DevContactError refusal;
            if (device.contactStore().executeSaveRequest(request, &refusal) == kDevContactsOk)
                return removingHeldPhotos(local_, QXBookError(), photos);
            device.setError(refusal);
            const QXBookError error = QXBookError::fromDevice(device, storeBefore);
            std::vector<std::shared_ptr<QXContactObj>> restored;
            std::vector<std::vector<std::string>> restoredGroupIds;
            restoredOf(*gone, restored, restoredGroupIds);
            QXBookWriter::undoRefused(local_.restoreContacts(sourceId, restored, restoredGroupIds),
                                      "deleted contacts");
            return error;
        },
        [book, gone](const QXBookError& error) {
            if (error.failed()) {
                renameShown(*book, *gone);
                return;
            }
            for (const Gone& each : *gone) book->deleteContact(each.index);
            if (!gone->empty()) book->setDataChanged(true);
        });
}

// ---- Groups ----

QXBookWrites::WritePtr QXBookWrites::addGroup(const BookPtr& book, const std::string& name, GroupPtr* made) {
    if (!book) return QXBookWriter::refused();
    const auto group = QXContactGroup::initWithName(name);
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    return QXBookWriter::make(
        [this, kind, group] {
            return QXBookWriter::accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.addGroup(group, kind.devSourceId); },
                [&](QXDevContactManager& device) { return device.deleteGroupWithIdentifier(group->devGroupId()); },
                [&] { return local_.addContactGroup(kind.identifier, group); });
        },
        [book, group, made](const QXBookError& error) {
            if (error.failed()) return;
            book->addGroup(group);
            book->setDataChanged(true);
            if (made != nullptr) *made = group;
        });
}

QXBookWrites::WritePtr QXBookWrites::renameGroup(const BookPtr& book, const GroupPtr& group,
                                                   const std::string& name) {
    if (!book || !group) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    const std::string oldName = group->name(), devGroupId = group->devGroupId();
    // The store reads the new name from a copy; the shown group takes it once every place has it.
    const auto staged = QXBookWriter::copyOf(*group);
    staged->setName(name);
    return QXBookWriter::make(
        [this, kind, staged, name, oldName, devGroupId] {
            return QXBookWriter::accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.updateGroupWithIdentifier(devGroupId, name); },
                [&](QXDevContactManager& device) { return device.updateGroupWithIdentifier(devGroupId, oldName); },
                [&] { return local_.updateContactGroup(kind.identifier, staged); },
                {{}, {}, staged->identifier(), devGroupId});
        },
        [book, group, name](const QXBookError& error) {
            if (error.failed()) return;
            group->setName(name);
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::deleteGroup(const BookPtr& book, const GroupPtr& group) {
    if (!book || !group) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    std::vector<std::string> memberIds;
    for (const auto& member : book->getAllGroupContacts(group->index(), "")) memberIds.push_back(member->identifier());
    const std::string groupId = group->identifier(), devGroupId = group->devGroupId();
    // The group written back after a refusal, under a new identifier.
    const auto restored = QXBookWriter::copyOf(*group);
    return QXBookWriter::make(
        [this, kind, memberIds, groupId, devGroupId, restored] {
            return QXBookWriter::storeThenAccount(
                local_, kind, [&] { return local_.deleteContactGroup(kind.identifier, groupId); },
                [&](QXDevContactManager& device) { return device.deleteGroupWithIdentifier(devGroupId); },
                [&] {
                    // The group comes back into the store with its members.
                    const int rc = local_.addContactGroup(kind.identifier, restored);
                    QXBookWriter::undoRefused(rc, "a deleted group");
                    if (rc == 0)
                        for (const std::string& member : memberIds)
                            QXBookWriter::undoRefused(local_.addContactGroupMember(kind.identifier, restored->identifier(), member),
                                        "a deleted group's member");
                },
                {{}, {}, groupId, devGroupId});
        },
        [book, group, groupId, restored](const QXBookError& error) {
            if (error.failed()) {
                if (restored->identifier() != groupId)
                    group->getQXCGroup()->identifier = restored->getQXCGroup()->identifier;
                return;
            }
            book->deleteGroup(group->index());
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::setMember(const BookPtr& book, const GroupPtr& group,
                                                 const ContactPtr& contact, bool member) {
    if (!book || !group || !contact) return QXBookWriter::refused();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    const std::string devGroupId = group->devGroupId(), devContactId = contact->devContactId();
    const std::string contactId = contact->identifier(), groupId = group->identifier();
    // The contact's groups after the change, for the stored memberships.
    std::vector<std::string> groupIds;
    for (const auto& current : book->getContactGroups(contact->index()))
        if (current->index() != group->index()) groupIds.push_back(current->identifier());
    if (member) groupIds.push_back(group->identifier());
    return QXBookWriter::make(
        [this, kind, devGroupId, devContactId, contactId, groupId, groupIds, member] {
            auto change = [&](QXDevContactManager& device, bool join) {
                return join ? device.addGroupMemberWithDevId(devGroupId, devContactId)
                            : device.removeGroupMemberWithDevId(devGroupId, devContactId);
            };
            return QXBookWriter::accountThenStore(
                local_, kind, [&](QXDevContactManager& device) { return change(device, member); },
                [&](QXDevContactManager& device) { return change(device, !member); },
                [&] { return local_.updateContactGroups(kind.identifier, contactId, groupIds); },
                {contactId, devContactId, groupId, devGroupId});
        },
        [book, group, contact, member](const QXBookError& error) {
            if (error.failed()) return;
            if (member)
                book->addGroupMember(group->index(), contact->index());
            else
                book->deleteGroupMember(group->index(), contact->index());
            book->setDataChanged(true);
        });
}

// ---- The book ----

QXBookWrites::WritePtr QXBookWrites::addBook(const std::string& title) {
    auto book = std::make_shared<QXSourceContainer>();
    book->source()->setTitle(title);
    return addBookFrom(book);
}

QXBookWrites::WritePtr QXBookWrites::addBookFrom(const BookPtr& book) {
    if (!book) return QXBookWriter::refused();
    return QXBookWriter::make([this, book] {
        const int rc = local_.addSourceContainer(book);
        return rc != 0 ? QXBookError::fromStore(local_, rc) : QXBookError();
    });
}

QXBookWrites::WritePtr QXBookWrites::renameBook(const BookPtr& book, const std::string& title) {
    const auto source = book ? book->source() : nullptr;
    if (!source) return QXBookWriter::refused();
    const std::string sourceId = source->identifier();
    const QXBookWriter::BookKind kind = QXBookWriter::kindOf(book);
    // The working set takes the name only once the store has it. A book
    // deleted meanwhile has no row to take it: the store would update
    // nothing and call that success.
    return QXBookWriter::make(
        [this, kind, sourceId, title] {
            if (QXBookError gone = QXBookWriter::whenGone(local_, kind, {}); gone.failed()) return gone;
            const int rc = local_.updateContactSourceTitle(sourceId, title);
            return rc != 0 ? QXBookError::fromStore(local_, rc) : QXBookError();
        },
        [book, source, title](const QXBookError& error) {
            if (error.failed()) return;
            source->setTitle(title);
            book->setDataChanged(true);
        });
}

QXBookWrites::WritePtr QXBookWrites::deleteBook(const std::shared_ptr<QXContactSource>& source) {
    if (!source) return QXBookWriter::refused();
    // The store reads its own copy of the source.
    const auto copy = std::make_shared<QXContactSource>(std::make_shared<QXCContactSource>(*source->getQXCSource()));
    return QXBookWriter::make([this, copy] {
        const int rc = local_.deleteContactSource(copy);
        return rc != 0 ? QXBookError::fromStore(local_, rc) : QXBookError();
    });
}
