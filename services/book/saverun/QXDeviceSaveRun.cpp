#include "services/book/saverun/QXDeviceSaveRun.h"

#include <algorithm>
#include <utility>

#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXNamesakeIndex.h"
#include "services/store/QXContactManager.h"

namespace {

std::function<void(int32_t)>& stepHook() {
    static std::function<void(int32_t)> hook;
    return hook;
}

std::function<void(int32_t)>& jobHook() {
    static std::function<void(int32_t)> hook;
    return hook;
}

// How one contact's save on the writer ended: saved or not, what the
// account refused beside it, and the account's reason when it was refused.
struct SaveEnd {
    bool saved = false;
    QXDevContactManager::SaveShortfall shortfall;
    QXBookError error;
};

// Runs one contact's save with a bridge of its own (a job of the writer).
void saveOnWriter(int32_t n, SaveEnd& end, const std::function<bool(QXDevContactManager& device)>& save) {
    if (jobHook()) jobHook()(n);
    QXDevContactManager device;
    const auto storeBefore = QXContactManager::shared().failureMark();
    end.saved = save(device);
    end.shortfall = device.shortfall();
    if (!end.saved) end.error = QXBookError::fromDevice(device, storeBefore);
}

}  // namespace

void QXDeviceSaveRun::setStepHookForTesting(std::function<void(int32_t n)> hook) { stepHook() = std::move(hook); }

void QXDeviceSaveRun::setJobHookForTesting(std::function<void(int32_t n)> hook) { jobHook() = std::move(hook); }

std::shared_ptr<QXDeviceSaveRun> QXDeviceSaveRun::make(QXBookService& service, Options options, Listener listener) {
    return std::make_shared<QXDeviceSaveRun>(Key{}, service, std::move(options), std::move(listener));
}

QXDeviceSaveRun::QXDeviceSaveRun(Key, QXBookService& service, Options options, Listener listener)
    : service_(service), options_(std::move(options)), listener_(std::move(listener)) {}

void QXDeviceSaveRun::offMain(std::function<void()> work, std::function<void(const QXBookError&)> then) {
    // Each step is a job of the service's writer, in turn with every other
    // write of the account, so that a card's save, a phone-copy sync or a
    // rebuild runs between two contacts and never beside one. The blocks
    // keep the run alive while they go; what the listener sees is decided on
    // the main queue, whatever the job's end.
    service_.run(service_.deviceJob([work = std::move(work)] {
                     work();
                     return QXBookError();
                 }),
                 [self = shared_from_this(), then = std::move(then)](const QXBookError& error) { then(error); });
}

bool QXDeviceSaveRun::start() {
    if (state_ != State::Idle || !options_.book || !options_.account) return false;
    state_ = State::Working;
    total_ = options_.book->getContactsCount();
    const std::string accountId = options_.account->devSourceId();
    const bool reuse = options_.clearAction == kClearNothing && options_.loaded && options_.loaded->source() &&
                       options_.loaded->source()->devSourceId() == accountId;
    if (reuse) destination_ = options_.loaded;
    options_.loaded.reset();
    auto destination = std::make_shared<ContainerPtr>(destination_);
    struct Refused {
        bool clear = false, read = false;
    };
    auto refused = std::make_shared<Refused>();
    auto readError = std::make_shared<QXBookError>();
    offMain(
        [account = options_.account, clear = options_.clearAction, accountId, destination, refused, readError] {
            if (jobHook()) jobHook()(-1);
            QXDevContactManager device;
            const auto storeBefore = QXContactManager::shared().failureMark();
            // A clear the account refuses ends the run before any contact:
            // saving beside the contacts that stayed would make doubles of them.
            if (clear == kClearContactsAndGroups && !device.deleteAllContactsFromSource(accountId)) {
                refused->clear = true;
                return;
            }
            if ((clear == kClearContactsAndGroups || clear == kClearGroups) &&
                !device.deleteAllGroupsFromSource(accountId)) {
                refused->clear = true;
                return;
            }
            // So does an account read only in part: the namesakes it did not
            // read would have the book's contacts added beside them.
            if (!*destination && device.loadAccount(account, *destination, true) != 0) {
                destination->reset();
                refused->read = true;
                *readError = QXBookError::fromDevice(device, storeBefore);
            }
        },
        [this, destination, refused, readError](const QXBookError& error) {
            // A job that threw ends the run with its error: nothing was
            // saved, and nobody stopped it.
            if (error.failed() || refused->clear || refused->read) {
                clearRefused_ = refused->clear;
                readRefused_ = refused->read;
                error_ = error.failed() ? error : *readError;
                return end(false);
            }
            destination_ = *destination;
            if (destination_) {
                namesakes_ = std::make_shared<QXNamesakeIndex>(destination_);
                groupsBefore_ = destination_->getGroupsCount();
            }
            step();
        });
    return true;
}

void QXDeviceSaveRun::step() {
    if (n_ >= total_) return end(true);
    if (stopping_ || !destination_) return end(false);
    state_ = State::Working;
    // Copies: a callback may detach the run, which drops the listener.
    if (auto progress = listener_.progress) progress(n_, total_);
    if (stepHook()) stepHook()(n_);
    struct Outcome : SaveEnd {
        MergedPtr merged;
        QXDevContactManager::SaveOutcome how = QXDevContactManager::SaveOutcome::Added;
    };
    auto outcome = std::make_shared<Outcome>();
    offMain(
        [book = options_.book, destination = destination_, namesakes = namesakes_, way = options_.way, n = n_,
         outcome] {
            saveOnWriter(n, *outcome, [&](QXDevContactManager& device) {
                return device.saveContactFromContainer(book, n, destination, way, outcome->merged, namesakes.get(),
                                                       &outcome->how);
            });
        },
        [this, outcome](const QXBookError& error) {
            shortfall_.add(outcome->shortfall);
            if (error.failed()) outcome->saved = false;
            if (outcome->saved && !outcome->merged) {
                count(outcome->how);
                return next();
            }
            if (!outcome->saved) failure_ = error.failed() ? error : outcome->error;
            // A stopped run does not ask about the contact in flight; one
            // that was refused counts as failed.
            if (stopping_) {
                if (!outcome->saved) ++failed_;
                return end(false);
            }
            state_ = State::Waiting;
            if (!outcome->saved) {
                if (auto failed = listener_.failed) failed(n_);
            } else {
                pending_ = outcome->merged;
                if (auto conflict = listener_.conflict) conflict(n_, pending_);
            }
        });
}

void QXDeviceSaveRun::next() {
    ++n_;
    step();
}

void QXDeviceSaveRun::count(QXDevContactManager::SaveOutcome how) {
    using How = QXDevContactManager::SaveOutcome;
    switch (how) {
        case How::Added:
        case How::Overwritten: ++saved_; break;
        case How::Merged: ++merged_; break;
        case How::Skipped: ++skipped_; break;
        case How::Conflict: break;
    }
}

void QXDeviceSaveRun::retry() {
    if (state_ == State::Waiting && !pending_) step();
}

void QXDeviceSaveRun::skip() {
    if (state_ != State::Waiting) return;
    // A refused contact passed over failed; a merge left unanswered was skipped.
    if (pending_)
        ++skipped_;
    else
        ++failed_;
    pending_.reset();
    next();
}

void QXDeviceSaveRun::countWaitingFailure() {
    // The contact refused (or whose merge was refused) that the run waited
    // on when it was stopped was not saved.
    if ((state_ == State::Waiting && !pending_) || state_ == State::WaitingForStop) ++failed_;
}

void QXDeviceSaveRun::resolve(std::shared_ptr<QXContactObj> contact,
                              std::vector<std::shared_ptr<QXContactGroup>> groups) {
    if (state_ != State::Waiting || !pending_) return;
    if (stopping_) return end(false);
    state_ = State::Working;
    struct Outcome : SaveEnd {
        bool changedMeanwhile = false;
    };
    auto outcome = std::make_shared<Outcome>();
    offMain(
        [book = options_.book, destination = destination_, namesakes = namesakes_, n = n_,
         merged = std::move(pending_), contact = std::move(contact), groups = std::move(groups), outcome] {
            saveOnWriter(n, *outcome, [&](QXDevContactManager& device) {
                return device.saveContactFromContainer(book, n, destination, merged, contact, groups,
                                                       namesakes.get(), &outcome->changedMeanwhile);
            });
        },
        [this, outcome](const QXBookError& error) {
            shortfall_.add(outcome->shortfall);
            if (error.failed()) outcome->saved = false;
            // The namesakes changed while the choice was made: the contact
            // is proposed again over them as they are now.
            if (outcome->saved && outcome->changedMeanwhile) return step();
            if (outcome->saved) {
                ++merged_;
                return next();
            }
            failure_ = error.failed() ? error : outcome->error;
            if (stopping_) {
                ++failed_;
                return end(false);
            }
            state_ = State::WaitingForStop;
            if (auto mergeFailed = listener_.mergeFailed) mergeFailed(n_);
        });
}

void QXDeviceSaveRun::stop() {
    if (!running()) return;
    stopping_ = true;
    // A run in flight ends when its contact is done; a waiting one now.
    if (state_ == State::Waiting || state_ == State::WaitingForStop) {
        countWaitingFailure();
        end(false);
    }
}

void QXDeviceSaveRun::detach() {
    listener_ = {};
    stop();
}

void QXDeviceSaveRun::end(bool completed) {
    state_ = State::Ended;
    if (destination_) groupsMade_ = std::max(0, destination_->getGroupsCount() - groupsBefore_);
    pending_.reset();
    // The listener may drop the run; take the callback out first.
    auto ended = std::move(listener_.ended);
    listener_ = {};
    if (ended) ended(completed);
}
