/*
 * Turns device-contact operations into write objects that the book writer runs later, in turn, on
 * its worker. The factories refuse null arguments at once and capture what a job needs, so nothing
 * here touches the device before the job runs. Jobs that go through the device bridge build a
 * QXDevContactManager of their own, which keeps one job's recorded error apart from another's.
 * Results come back through shared holders passed in by the caller, to be read once the write has
 * ended. Phone-copy jobs also change the local store and report progress through a throttle given
 * the main queue.
 */
#include "services/book/service/QXDeviceWrites.h"

#include <string>
#include <utility>

#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactStore.h"
#include "services/book/service/QXBookWriter.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXPrefs.h"
#include "services/store/QXContactManager.h"

namespace {

// What the person is told when the store could not read a contact: the
// store's own reason, or its code where it gave none.
std::string unreadContactText(const DevContactError& error) {
    const std::string reason = error.text.empty() ? "error " + std::to_string(error.code) : error.text;
    return "The contact could not be read from the phone's contacts: " + reason;
}

}  // namespace

QXDeviceWrites::QXDeviceWrites(QXContactManager& local, MainQueue& main) : local_(local), main_(main) {}

// ---- Device contacts a card used ----

QXDeviceWrites::WritePtr QXDeviceWrites::makeTempContact(const ContactPtr& contact,
                                                       std::shared_ptr<std::shared_ptr<DevContact>> made) {
    // Checked before the job is made, because copying the record below dereferences the contact.
    if (!contact || !made) return QXBookWriter::refused();
    // The worker reads a record of its own.
    return QXBookWriter::make([values = QXBookWriter::copyOf(*contact), made] {
        QXDevContactManager device;
        // The mark has to be taken before the device call, so that it stands for the local store
        // as it was ahead of this job.
        const auto storeBefore = QXContactManager::shared().failureMark();
        *made = device.createTempContactFrom(*values);
        // Null also covers an unreadable or empty container list, which the manager logs without
        // recording a device error.
        return *made ? QXBookError() : QXBookError::fromDevice(device, storeBefore);
    });
}

QXDeviceWrites::WritePtr QXDeviceWrites::removeTempContact(std::shared_ptr<DevContact> temp) {
    if (!temp) return QXBookWriter::refused();
    return QXBookWriter::make([temp] {
        QXDevContactManager device;
        const auto storeBefore = QXContactManager::shared().failureMark();
        return device.deleteTempContact(temp) ? QXBookError() : QXBookError::fromDevice(device, storeBefore);
    });
}

// An identifier the store does not hold counts as success, since deleteContactWithDevId returns
// true for it; a failed lookup or a refused delete gives an error.
QXDeviceWrites::WritePtr QXDeviceWrites::removeDeviceContact(const std::string& devContactId) {
    return QXBookWriter::make([devContactId] {
        QXDevContactManager device;
        const auto storeBefore = QXContactManager::shared().failureMark();
        return device.deleteContactWithDevId(devContactId) ? QXBookError()
                                                           : QXBookError::fromDevice(device, storeBefore);
    });
}

QXDeviceWrites::WritePtr QXDeviceWrites::readDeviceContact(const std::string& devContactId,
                                                         std::shared_ptr<std::shared_ptr<DevContact>> found) {
    if (!found) return QXBookWriter::refused();
    return QXBookWriter::makeRead([devContactId, found] {
        QXDevContactManager device;
        const auto storeBefore = QXContactManager::shared().failureMark();
        // A contact the store does not hold and a store that could not be
        // read end apart: the second carries the store's own reason.
        auto contact = std::make_shared<DevContact>();
        DevContactError error;
        // The result is 1 for a contact found, 0 for none with that identifier and negative for a
        // failed read.
        const int32_t rc = device.contactStore().fetchContact(devContactId, kDevKeysAll, *contact, &error);
        if (rc == 1) {
            *found = std::move(contact);
            return QXBookError();
        }
        *found = nullptr;
        if (rc < 0) return QXBookError::fromText(QXBookError::Side::Device, rc, unreadContactText(error));
        // Reached with rc 0. The fetch reported into the local error rather than through the
        // manager, so the manager has no device error of its own here.
        return QXBookError::fromDevice(device, storeBefore);
    });
}

// ---- The contact card's store ----

QXDeviceWrites::WritePtr QXDeviceWrites::saveCard(std::shared_ptr<DevContactStore> store, DevSaveRequest request,
                                                std::string identifier, std::shared_ptr<DevContact> saved) {
    if (!store || !saved) return QXBookWriter::refused();
    return QXBookWriter::make([store = std::move(store), request = std::move(request), identifier = std::move(identifier),
                      saved] {
        DevContactError error;
        // A refused save returns before the holder is touched, so it keeps what the caller put in
        // it.
        if (store->executeSaveRequest(request, &error) != kDevContactsOk) return QXBookError::fromDeviceError(error);
        // The save already stands, so a failed read back is not reported as a failed save; the
        // holder is emptied instead.
        if (store->fetchContact(identifier, kDevKeysAll, *saved) != 1) *saved = DevContact();
        return QXBookError();
    });
}

QXDeviceWrites::WritePtr QXDeviceWrites::readCardNames(std::shared_ptr<DevContactStore> store,
                                                     std::shared_ptr<std::vector<CardName>> names) {
    if (!store || !names) return QXBookWriter::refused();
    return QXBookWriter::makeRead([store = std::move(store), names] {
        DevFetchRequest request{DevContactPredicate::all(), DevContactFormatter::kRequiredKeys,
                                DevSortOrder::UserDefault};
        DevContactError error;
        // The callback leaves its stop flag alone, so the list runs to the end in the user's
        // order.
        const int32_t rc = store->enumerateContacts(
            request,
            [&](const DevContact& c, bool&) { names->push_back({c.identifier, DevContactFormatter::displayName(c)}); },
            &error);
        if (rc == kDevContactsOk) return QXBookError();
        // Names gathered before the failure are dropped, so a partial list is not taken for the
        // whole.
        names->clear();
        return QXBookError::fromDeviceError(error);
    });
}

QXDeviceWrites::WritePtr QXDeviceWrites::deviceJob(std::function<QXBookError()> job) {
    // Calling an empty std::function would throw on the worker.
    if (!job) return QXBookWriter::refused();
    return QXBookWriter::make(std::move(job));
}

// ---- Phone copies ----

namespace {

// A phone-copy operation's result as the one error value: the device side
// when the device store failed, else the local store's code.
QXBookError phoneCopyResult(QXContactManager& local, QXDevContactManager& device,
                            const std::shared_ptr<const void>& storeBefore, int rc) {
    if (rc == 0) return QXBookError();
    if (rc == QXDevContactManager::kErrDeviceStore) return QXBookError::fromDevice(device, storeBefore);
    return QXBookError::fromStore(local, rc);
}

// The device bridge's progress handed to the screen through the throttle.
void followProgress(QXDevContactManager& device, const std::shared_ptr<QXProgressThrottle>& throttle) {
    // Without a callback the manager also skips its separate folder read, so a rebuild then starts
    // from a history request.
    if (!throttle->wanted()) return;
    device.setCopyProgress([throttle](QXDevContactManager::CopyStep step, int64_t done, int64_t total) {
        using Step = QXBookService::Progress::Step;
        throttle->report({step == QXDevContactManager::CopyStep::ReadingCards ? Step::ReadingCards
                                                                             : Step::CopyingContacts,
                          done, total});
    });
}

}  // namespace

QXDeviceWrites::WritePtr QXDeviceWrites::syncPhoneCopy(OnProgress progress) {
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    return QXBookWriter::make([this, throttle] {
        QXDevContactManager device;
        const auto storeBefore = QXContactManager::shared().failureMark();
        followProgress(device, throttle);
        // The update runs while the arguments are evaluated, so its error is in the manager when
        // the result is built. Too many changes, or an expired token, turn it into a full rebuild.
        return phoneCopyResult(local_, device, storeBefore, device.updatePhoneContactsCopy());
    });
}

QXDeviceWrites::WritePtr QXDeviceWrites::rebuildPhoneCopy(OnProgress progress) {
    return replacePhoneCopy(false, std::move(progress));
}

QXDeviceWrites::WritePtr QXDeviceWrites::hidePhoneCopy() { return replacePhoneCopy(true); }

QXDeviceWrites::WritePtr QXDeviceWrites::replacePhoneCopy(bool hide, OnProgress progress) {
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    return QXBookWriter::make([this, hide, throttle] {
        QXDevContactManager device;
        const auto storeBefore = QXContactManager::shared().failureMark();
        followProgress(device, throttle);
        // A rebuild reads every account before deleting the old copies, so a failed read leaves
        // them in place. Hiding deletes copies one by one and stops at the first failure.
        const int rc = hide ? device.deletePhoneContactsCopy() : device.recreatePhoneContactsCopy();
        // The choice is kept only after the copies have changed; if it cannot be written, they
        // stay changed and the write still fails.
        if (rc == 0 && QXPrefs::setHidePhoneContactsCopy(hide) != 0)
            return QXBookError{QXBookError::Side::Store, -1, QXBookError::genericMessage()};
        return phoneCopyResult(local_, device, storeBefore, rc);
    });
}

