/*
 * Carries a write in two halves: its places run first, then its settle takes the outcome into the
 * working set. run() does the places off the main thread, writes through one serial queue and
 * reads straight on the background queue, then posts the outcome to the main queue, where words_
 * may hold it until the folds and listings under way have ended. runNow() does both halves at once
 * on the calling thread. The helpers further down change the store and, for a phone copy, the
 * device account too, taking back the first change when the second fails.
 */
#include "services/book/service/QXBookWriter.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/QXCContact.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"
#include "services/book/service/QXBookWords.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXPrefs.h"
#include "services/store/QXContactManager.h"

QXBookWriter::QXBookWriter(MainQueue& main, GlobalQueue& background, QXBookWords& words)
    : main_(main), background_(background), words_(words), writes_(SerialQueue::make(background)) {}

QXBookWriter::~QXBookWriter() = default;

// Only stores the two halves; nothing runs until run() or runNow(). An empty places throws when
// called, which guarded() turns into invalid().
QXBookWriter::WritePtr QXBookWriter::make(std::function<QXBookError()> places,
                                          std::function<void(const QXBookError&)> settle) {
    auto write = std::make_shared<QXBookService::Write>();
    write->places = std::move(places);
    write->settle = std::move(settle);
    return write;
}

// A read has no settle, so settleOf() hands the outcome of its places to done unchanged.
QXBookWriter::WritePtr QXBookWriter::makeRead(std::function<QXBookError()> places) {
    auto read = make(std::move(places));
    read->read = true;
    return read;
}

QXBookError QXBookWriter::invalid() {
    return QXBookError{QXBookError::Side::Store, -1, QXBookError::genericMessage()};
}

// Stands in for a null write in run(): its places fail at once, so the failure reaches done by the
// usual path.
QXBookWriter::WritePtr QXBookWriter::refused() {
    return make([] { return invalid(); });
}

namespace {

// Runs one half of a write. A half that throws (a store's allocation, a
// bridge's parse, a working-set step) fails the write like any other
// failure, so that its caller's done still runs and the writes behind it
// go on; the throw is written to the log.
QXBookError guarded(const std::function<QXBookError()>& half) {
    try {
        return half();
    } catch (const std::exception& thrown) {
        util_log_native(std::string("QXBookService: a write failed: ") + thrown.what());
    } catch (...) {
        util_log_native("QXBookService: a write failed");
    }
    // Both catches end here, so a throw reaches the caller as code -1 with the generic message;
    // its own text is only in the log.
    return QXBookWriter::invalid();
}

}  // namespace

QXBookError QXBookWriter::placesOf(const WritePtr& write) {
    return guarded([&write] { return write->places(); });
}

// The settle half is called after failed places too, with their error as its argument. If places
// succeeded but settle throws, the result is invalid(), although what places did stays done.
QXBookError QXBookWriter::settleOf(const WritePtr& write, const QXBookError& error) {
    if (!write->settle) return error;
    // The places' outcome stands unless the working set could not take it.
    return guarded([&] {
        write->settle(error);
        return error;
    });
}

// Bypasses the serial queue, the unsettled count and the hold in words_, so it keeps no order with
// writes already queued by run().
QXBookError QXBookWriter::runNow(const WritePtr& write) {
    if (!write) return invalid();
    return settleOf(write, placesOf(write));
}

void QXBookWriter::run(WritePtr write, QXBookService::Done done) {
    if (!write) write = refused();
    // The writes run one after another in the order they were asked for,
    // a read beside them; each one's result settles on the main queue.
    const bool read = write->read;
    // Counted until it settles (a read is not counted).
    std::shared_ptr<std::atomic<int>> unsettled = read ? nullptr : unsettled_;
    // Raised before the job is queued, so a write counts from the moment it is asked for. The job
    // shares ownership of the counter, which therefore outlives this object if need be.
    if (unsettled) ++*unsettled;
    auto job = [this, write = std::move(write), done = std::move(done), unsettled = std::move(unsettled)] {
        QXBookError error = placesOf(write);
        // The weak alive_ is tested on the main queue before words_ is used. With this object gone
        // the step runs directly, so done is still called.
        main_.post([this, alive = std::weak_ptr<int>(alive_), write, done, unsettled, error = std::move(error)] {
            auto settle = [write, done, unsettled, error] {
                const QXBookError result = settleOf(write, error);
                // Lowered before done runs, so a done that looks at the count no longer finds this
                // write in it, and one that throws cannot leave it raised.
                if (unsettled) --*unsettled;
                if (done) done(result);
            };
            // No record changes while a fold reads the records.
            if (!alive.expired())
                words_.settle(std::move(settle));
            else
                settle();
        });
    };
    if (read)
        background_.dispatchAsync(std::move(job));
    else
        writes_->post(std::move(job));
}

// Copies the record itself into a new wrapper instead of sharing the pointer, so that the two
// objects do not hold the same record.
std::shared_ptr<QXContactObj> QXBookWriter::copyOf(const QXContactObj& contact) {
    return std::make_shared<QXContactObj>(std::make_shared<QXCContact>(*contact.getQXCContact()));
}

std::shared_ptr<QXContactGroup> QXBookWriter::copyOf(const QXContactGroup& group) {
    return std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>(*group.getQXCGroup()));
}

namespace {

// 1 when the store holds the book and the rows the write expects, 0 when
// not, negative when it could not be read.
int holdsExpected(QXContactManager& local, const QXBookWriter::BookKind& kind,
                  const QXBookWriter::Expected& expected) {
    std::shared_ptr<QXContactSource> source;
    int rc = local.getContactSource(kind.identifier, source);
    if (rc != 1) return rc;
    // An empty id means that the write expects no such row, and the check is skipped. A contact
    // must still be in this book and have the same device id: one found with "d2" where "d1" is
    // expected gives 0.
    if (!expected.contactId.empty()) {
        std::string sourceId;
        std::shared_ptr<QXContactObj> contact;
        rc = local.getContact(expected.contactId, sourceId, contact);
        if (rc != 1) return rc;
        if (sourceId != kind.identifier || !contact || contact->devContactId() != expected.devContactId) return 0;
    }
    if (!expected.groupId.empty()) {
        std::vector<std::shared_ptr<QXContactGroup>> groups;
        // Only a negative result stops here; a book without groups goes on to the search and gives
        // 0 because nothing is found.
        rc = local.getAllContactGroups(kind.identifier, groups);
        if (rc < 0) return rc;
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            return group && group->identifier() == expected.groupId;
        });
        if (found == groups.end() || (*found)->devGroupId() != expected.devGroupId) return 0;
    }
    return 1;
}

}  // namespace

// Checks before a write that its rows are still there. A book that is not stored has nothing to
// check and passes. Rows that are gone give code 0, while a failed read keeps the store's own
// negative code.
QXBookError QXBookWriter::whenGone(QXContactManager& local, const BookKind& kind, const Expected& expected) {
    if (!kind.stored) return QXBookError();
    const int rc = holdsExpected(local, kind, expected);
    if (rc == 1) return QXBookError();
    if (rc < 0) return QXBookError::fromStore(local, rc);
    // The rows of a book that is gone would be written nowhere (or as
    // orphans), and a phone copy's account would lose what its new copy keeps.
    if (kind.phoneCopy && !QXPrefs::getHidePhoneContactsCopy()) {
        QXDevContactManager device;
        // A failed update is only logged; the write is refused either way.
        if (const int synced = device.updatePhoneContactsCopy(); synced != 0)
            util_log_native("QXBookService: the phone copies could not follow the account (" +
                            std::to_string(synced) + ")");
    }
    return QXBookError{QXBookError::Side::Store, 0, QXBookError::genericMessage()};
}

// Only logs: the caller of the write gets the first failure, not that of the undo.
void QXBookWriter::accountUndoRefused(bool done, const char* what) {
    if (!done) util_log_native(std::string("QXBookService: the account could not put back ") + what);
}

void QXBookWriter::undoRefused(int rc, const char* what) {
    if (rc != 0) util_log_native(std::string("QXBookService: the store could not put back ") + what + " (" +
                                 std::to_string(rc) + ")");
}

// Account first, then store. If the account refuses, the store is never touched; if the store
// fails, undoInAccount takes the account change back. For a book that is not a phone copy neither
// account function is called.
QXBookError QXBookWriter::accountThenStore(QXContactManager& local, const BookKind& kind,
                                           const std::function<bool(QXDevContactManager&)>& toAccount,
                                           const std::function<bool(QXDevContactManager&)>& undoInAccount,
                                           const std::function<int()>& toStore, const Expected& expected) {
    if (!kind.stored) return QXBookError();
    if (QXBookError gone = whenGone(local, kind, expected); gone.failed()) return gone;
    QXDevContactManager device;
    // Marked before the account is tried, so that fromDevice() gets the store's failure state from
    // before that step.
    const auto storeBefore = QXContactManager::shared().failureMark();
    if (kind.phoneCopy && !toAccount(device)) return QXBookError::fromDevice(device, storeBefore);
    const int rc = toStore();
    if (rc == 0) return QXBookError();
    // Built before the undo runs, so that it describes the store's failure and not something the
    // undo caused.
    const QXBookError error = QXBookError::fromStore(local, rc);
    if (kind.phoneCopy) accountUndoRefused(undoInAccount(device), "a change of the account");
    return error;
}

// The mirror of accountThenStore(): the store changes first, and undoInStore runs only when the
// account refuses. That undo returns nothing, so it has to report its own failure, as
// undoRefused() does for a nonzero rc.
QXBookError QXBookWriter::storeThenAccount(QXContactManager& local, const BookKind& kind,
                                           const std::function<int()>& toStore,
                                           const std::function<bool(QXDevContactManager&)>& toAccount,
                                           const std::function<void()>& undoInStore, const Expected& expected) {
    if (!kind.stored) return QXBookError();
    if (QXBookError gone = whenGone(local, kind, expected); gone.failed()) return gone;
    const int rc = toStore();
    if (rc != 0) return QXBookError::fromStore(local, rc);
    QXDevContactManager device;
    const auto storeBefore = QXContactManager::shared().failureMark();
    // Without a phone copy the store's success is the whole result, and toAccount is not called.
    if (!kind.phoneCopy || toAccount(device)) return QXBookError();
    const QXBookError error = QXBookError::fromDevice(device, storeBefore);
    undoInStore();
    return error;
}
