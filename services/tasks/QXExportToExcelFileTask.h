// The front through which a screen exports the selected contacts of a
// working set to an .xls workbook (alone, or zipped with its photos): it owns the background job,
// starts it, watches it once a second from the global queue and reports progress and the final
// result to its delegate on the main queue.
//
// Fronts are made by initWithExportFolderPath and held by std::shared_ptr; a
// started front keeps itself alive until its final message has been
// delivered. The delegate is held weakly: once the screen behind it is gone,
// the front's messages are dropped. A front serves one job: a second start
// is refused with EBUSY.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "formats/sheet/QXCExportToExcelFileTask.h"
#include "services/model/QXError.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXExportToExcelFileDelegate.h"
#include "services/tasks/QXTaskFront.h"
#include "vocabulary/QXDateFormatter.h"

class QXExportToExcelFileTask
    : public QXTaskFront<QXCExportToExcelFileTask, QXExportToExcelFileDelegate>,
      public std::enable_shared_from_this<QXExportToExcelFileTask> {
  public:
    // Makes the job; the folder is not touched here (the job empties or
    // makes it).
    // The date formatter's patterns are copied (the default pair when it holds
    // none); exportedExcelFormat 1 gives labeled headers, any other value the
    // simple ones; imageEmbedded puts the photos into the workbook, else
    // beside it in a zip.
    static std::shared_ptr<QXExportToExcelFileTask> initWithExportFolderPath(
        const std::string& folderPath, const std::string& fileName, const std::string& languageCode,
        const QXDateFormatter& dateFormatter, int32_t exportedExcelFormat, bool imageEmbedded);
    ~QXExportToExcelFileTask();

    // Starts the job on the container's selected contacts and, when it
    // started, the watch. 0; EBUSY for a second start; EINVAL without a
    // container; else the thread-creation error (nothing is posted then).
    int exportFromContainer(const std::shared_ptr<QXSourceContainer>& container);

    // A new error object over a copy of the job's error record; nothing
    // while the job runs or when it recorded none.
    std::optional<QXError> qxError() const { return jobError(); }
    // The written file after a successful export; the empty text before the
    // job's end and after a failure.
    std::string exportedFilePath() const { return jobExportedFilePath(); }

  private:
    struct Key {};

  public:
    QXExportToExcelFileTask(Key, const std::string& folderPath, const std::string& fileName,
                            const std::string& languageCode, const QXDateFormatter& dateFormatter,
                            int32_t exportedExcelFormat, bool imageEmbedded);
};
