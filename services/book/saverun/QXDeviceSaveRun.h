// The save of a book's contacts into one account of the device, one contact
// at a time as jobs of the book service's writer (in turn with the other
// writes of the account), in the book's index order. Before the
// first contact the account may lose its groups, or its contacts and groups;
// a contact whose full name the account already holds is merged, overwritten
// or skipped as the way says ("merge", "overwrite", "skip").
//
// States (main thread):
//   idle --start()--> preparing --> saving contact n --> n+1 ... --> ended(completed)
//   saving n --refused--> waiting (failed(n)): retry() again, skip() n+1, stop()
//   saving n --merge with conflicting values--> waiting (conflict(n, model)):
//       resolve(contact, groups) saves the choice, skip() leaves n unsaved
//   resolving n --refused--> waiting (mergeFailed(n)): only stop() ends it
//   stop(): the contact in flight finishes; the run then ends before the
//       next one, or completes when that was the last contact. A run that
//       waits for an answer ends at once.
// - Every callback runs on the main queue; a run whose listener was dropped
//   (detach(), the screen going) calls nothing more, and stops at the next
//   contact.
// - The account's contents (`destination()`) are read and written by the
//   writer's jobs while the run goes; nobody else touches them then.
//   The book is only read.
// - A clear action the account refuses ends the run before any contact
//   (clearRefused()): what was not deleted stays, and nothing is saved
//   beside it.
// - So does an account that cannot be read whole (readRefused()): its
//   namesakes unread, a merge would add doubles of them.
// - The run counts what it did with each contact: saved (new, or a
//   namesake overwritten), merged into namesakes, skipped (a namesake the
//   "skip" way passed over, a merge page left unanswered) and failed (a
//   refused contact passed over with skip(), or the one a stop ended the
//   run on); apart from them what the account refused beside the contacts
//   (groups, memberships, merged duplicates it kept), with the reasons.
// - Each contact's step reads again the account's namesakes it writes over,
//   since other writes (a card, khard, a sync) run between two steps; a
//   merge chosen on values that changed meanwhile is proposed again.
//
// Main thread only (the work itself runs on the background queue). Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/book/service/QXBookError.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXMergedContact.h"
#include "services/model/QXSourceContainer.h"

class QXBookService;
class QXNamesakeIndex;

class QXDeviceSaveRun : public std::enable_shared_from_this<QXDeviceSaveRun> {
  public:
    using ContainerPtr = std::shared_ptr<QXSourceContainer>;
    using SourcePtr = std::shared_ptr<QXContactSource>;
    using MergedPtr = std::shared_ptr<QXMergedContact>;

    // What the account loses before the first contact.
    // The duplicate policies (the device bridge's texts).
    static constexpr const char* kWayMerge = QXDevContactManager::kWayMerge;
    static constexpr const char* kWayOverwrite = QXDevContactManager::kWayOverwrite;
    static constexpr const char* kWaySkip = QXDevContactManager::kWaySkip;
    enum ClearAction : int32_t { kClearNothing = -1, kClearContactsAndGroups = 0, kClearGroups = 1 };

    struct Listener {
        // Contact n (from 0) of `total` is about to be saved.
        std::function<void(int32_t n, int32_t total)> progress;
        // Contact n was refused: answer retry(), skip() or stop().
        std::function<void(int32_t n)> failed;
        // Contact n meets account contacts with conflicting values: answer
        // resolve() with the user's choice, or skip().
        std::function<void(int32_t n, MergedPtr merged)> conflict;
        // The user's choice for contact n was refused; the run waits for stop().
        std::function<void(int32_t n)> mergeFailed;
        // The run is over: `completed` when it went past the last contact.
        std::function<void(bool completed)> ended;
    };

    struct Options {
        ContainerPtr book;
        SourcePtr account;
        std::string way;  // kWayMerge, kWayOverwrite or kWaySkip
        int32_t clearAction = kClearNothing;
        // The account as loaded before (with its device contacts): kept when
        // it is this account and nothing is cleared, else loaded anew.
        ContainerPtr loaded;
    };

    // The service is borrowed: it must outlive the run.
    static std::shared_ptr<QXDeviceSaveRun> make(QXBookService& service, Options options, Listener listener);
    QXDeviceSaveRun(const QXDeviceSaveRun&) = delete;
    QXDeviceSaveRun& operator=(const QXDeviceSaveRun&) = delete;

    // Starts the run; false (nothing happens) when it ran already or there
    // is no book or account.
    bool start();
    // The answers to a waiting run.
    void retry();
    void skip();
    void resolve(std::shared_ptr<QXContactObj> contact, std::vector<std::shared_ptr<QXContactGroup>> groups);
    // Ends the run at the next contact (at once while it waits).
    void stop();
    // Drops the listener and stops: nothing is called any more.
    void detach();

    bool running() const { return state_ != State::Idle && state_ != State::Ended; }
    bool stopping() const { return stopping_; }
    int32_t current() const { return n_; }
    int32_t total() const { return total_; }
    // What the run did so far, each contact counted once (see above).
    int32_t saved() const { return saved_; }
    int32_t merged() const { return merged_; }
    int32_t skipped() const { return skipped_; }
    int32_t failed() const { return failed_; }
    // The groups the run made in the account (read once the run has ended).
    int32_t groupsMade() const { return groupsMade_; }
    // The account refused the clear action: the run ended before any contact.
    bool clearRefused() const { return clearRefused_; }
    // The account could not be read whole: the run ended before any contact.
    bool readRefused() const { return readRefused_; }
    // Why the run ended before any contact when the account could not be
    // read or its first job failed (then neither refusal above is set); no
    // failure otherwise.
    const QXBookError& error() const { return error_; }
    // Why the last contact refused was refused (the account's reason).
    const QXBookError& failure() const { return failure_; }
    // What the account refused beside the contacts it took, summed over the
    // run, with the first reason.
    const QXDevContactManager::SaveShortfall& shortfall() const { return shortfall_; }
    // The account's contents; read it only once the run has ended.
    const ContainerPtr& destination() const { return destination_; }

    // Runs on the main thread before each contact goes to the background
    // queue (after `progress`), with its index (tests only; null: none).
    static void setStepHookForTesting(std::function<void(int32_t n)> hook);
    // Runs inside each of the run's jobs on the writer before its work, with
    // the contact's index (-1: the first job, which clears and reads the
    // account) (tests only; null: none).
    static void setJobHookForTesting(std::function<void(int32_t n)> hook);

  private:
    enum class State { Idle, Working, Waiting, WaitingForStop, Ended };
    struct Key {};

  public:
    QXDeviceSaveRun(Key, QXBookService& service, Options options, Listener listener);

  private:
    void step();
    void next();
    void end(bool completed);
    // Counts a contact the device side took.
    void count(QXDevContactManager::SaveOutcome how);
    // Counts the contact a stopped run waited on, when it was refused.
    void countWaitingFailure();
    // Runs `work` as a job of the service's writer, then `then` on the main
    // queue with the job's end (a failure when the work threw).
    void offMain(std::function<void()> work, std::function<void(const QXBookError&)> then);

    QXBookService& service_;
    Options options_;
    Listener listener_;
    ContainerPtr destination_;
    // The destination's contacts by full name, kept by the steps as they
    // write (only ever used on the background queue, one step at a time).
    std::shared_ptr<QXNamesakeIndex> namesakes_;
    // The merge model of the conflict waiting for its answer.
    MergedPtr pending_;
    State state_ = State::Idle;
    bool stopping_ = false;
    int32_t n_ = 0;
    int32_t total_ = 0;
    int32_t saved_ = 0;
    int32_t merged_ = 0;
    int32_t skipped_ = 0;
    int32_t failed_ = 0;
    int32_t groupsBefore_ = 0;
    int32_t groupsMade_ = 0;
    bool clearRefused_ = false;
    bool readRefused_ = false;
    QXBookError error_;
    QXBookError failure_;
    QXDevContactManager::SaveShortfall shortfall_;
};
