// The file import run every import screen shares: one local spreadsheet
// (.xlsx, .xls, or a .zip holding one) or vCard file read in the background
// into a new, unsaved file source, behind the screen's determinate
// "Importing" overlay with its "Cancel" button and progress.
//
// States:
//   idle --start()--> running --finish callback--> idle (finished(error) runs)
//                        |
//                        +--cancel()--> idle (the task is stopped; nothing more runs)
// - start() refuses a second run while one runs.
// - Every failure (a task that did not start, a run that failed) comes as one
//   QXBookError whose text is the sentence the screen shows.
// - The task's callbacks are taken only from the current task while it runs;
//   a late one (after cancel(), or from a task a later run replaced) is dropped.
// - The screen owns its run by std::shared_ptr and the task holds it weakly:
//   once the screen goes, the run's destructor stops a running task (waiting
//   for its thread) and the screen is never called back.
// - A copy made for the run (a picked file placed in the temporary folder)
//   is removed when the run ends, however it ends.
// - While the task runs the machine is kept awake (IdleTimer).
//
// Main thread only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/book/service/QXBookError.h"
#include "services/model/QXError.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXImportFromExcelFileTask.h"
#include "services/tasks/QXImportFromVCFTask.h"

class QXBaseViewController;

class QXFileImportRun : public QXImportFromExcelFileDelegate,
                        public QXImportFromVCFDelegate,
                        public std::enable_shared_from_this<QXFileImportRun> {
  public:
    // The result of a run that was not cancelled: success, or the task's
    // failure (failureMessage()'s text). Runs after the overlay has gone.
    // After a vCard run the read contacts carry the count of the cards that
    // gave no contact (QXSourceContainer::passedOverCards), which the
    // confirmation and result pages say.
    using Finished = std::function<void(const QXBookError& error)>;

    // A run over the screen's overlay; the screen owns the run.
    static std::shared_ptr<QXFileImportRun> make(QXBaseViewController* screen);
    ~QXFileImportRun() override;
    QXFileImportRun(const QXFileImportRun&) = delete;
    QXFileImportRun& operator=(const QXFileImportRun&) = delete;

    // The work folder of every run: the temporary folder's "unzip/".
    static std::string workFolder();
    // What earlier processes left in the work folder goes: a run's working
    // copies (the unpacked archive or workbook, the photos) stay there after
    // the run until the next run's task empties the folder, and a process
    // ended or killed meanwhile leaves them behind. Called once at start,
    // before any run: the folder is renamed aside at once, so that a run
    // started right after makes a fresh one, and what was set aside (also
    // by an earlier start that ended before removing it) is removed on the
    // background queue. Nothing is cleared while another process that runs
    // imports on the same home lives (the home's "imports.lock" in the
    // temporary folder, held by each such process).
    static void clearLeftoverWork();

    // Reads the file at `path` (shown as `fileName`): a name whose extension
    // is "vcf" in any letter case goes to the vCard task, any other to the
    // spreadsheet task. `removeWhenDone` (may be empty) is deleted when the
    // run ends. Success when the task started (the overlay shows); else the
    // failure (code EBUSY while a run is under way, else the task's start
    // code, with the sentence to show), nothing shows and `removeWhenDone`
    // is already gone (not so while another run is under way).
    [[nodiscard]] QXBookError start(const std::string& path, const std::string& fileName,
                                    const std::string& removeWhenDone, Finished finished);
    // The overlay's "Cancel": stops the task (returns once its thread has
    // ended), then the overlay goes. Nothing when no run is under way.
    void cancel();

    // Shows the run's overlay again, with the latest progress, where a short
    // message has stood in its place. Nothing when no run is under way.
    void showOverlay();
    // Says a short message in the overlay's place of "Importing" for a short
    // message's time (QXBaseViewController::kToastSeconds), the overlay
    // keeping its progress and its Cancel, which a toast would cover and
    // take the input from; a later message takes its place and its time.
    // Nothing when no run is under way.
    void say(const QString& message);

    bool isRunning() const { return running_; }
    const std::string& fileName() const { return fileName_; }
    // The contacts read by the latest run (null before the first), with what
    // the file held that they leave out.
    const std::shared_ptr<QXSourceContainer>& fromContainer() const { return fromContainer_; }
    // The tasks of the latest spreadsheet and vCard runs.
    const std::shared_ptr<QXImportFromExcelFileTask>& importTask() const { return importTask_; }
    const std::shared_ptr<QXImportFromVCFTask>& importVCFTask() const { return importVCFTask_; }

    void importFromExcelFileTask(QXImportFromExcelFileTask& task, int64_t total, int64_t progress) override;
    void importFromExcelFileTask(QXImportFromExcelFileTask& task, int32_t finishedWithRet) override;
    void importFromVCFTask(QXImportFromVCFTask& task, int64_t total, int64_t progress) override;
    void importFromVCFTask(QXImportFromVCFTask& task, int32_t finishedWithRet) override;

  private:
    struct Key {};

  public:
    QXFileImportRun(Key, QXBaseViewController* screen);

  private:
    bool isCurrent(const void* task) const;
    void showProgress(int64_t total, int64_t progress);
    void finish(int32_t result, bool stopped);
    // What a run that failed says: "Failed to import file <name>.", and on a
    // second line the task's own message when it recorded one.
    QString failureMessage() const;
    // The run's failure with `code` as the one error value.
    QXBookError failure(int32_t code) const;
    // Leaves the running state: keeps the machine's idle timer again and
    // removes the run's copy.
    void end();
    // Deletes the run's copy, if it has one.
    void removeCopy();

    QPointer<QXBaseViewController> screen_;
    std::shared_ptr<QXImportFromExcelFileTask> importTask_;
    std::shared_ptr<QXImportFromVCFTask> importVCFTask_;
    std::shared_ptr<QXSourceContainer> fromContainer_;
    std::string fileName_;
    std::string removeWhenDone_;
    Finished finished_;
    bool vcf_ = false;
    bool running_ = false;
    // The fraction the run's overlay shows last (none before the first report).
    std::optional<float> progress_;
    // Each say() has its number; only the latest one's time puts "Importing" back.
    uint64_t said_ = 0;
};
