/*
 * Builds the spreadsheet export job from the screen's settings and runs it through the start and
 * watch code shared by the fronts. The factory puts the front under shared ownership, which
 * exportFromContainer relies on to keep it alive until the last message. Three small callables fit
 * the shared code to this job: one starts it, the other two turn progress and result into delegate
 * calls.
 */
#include "services/tasks/QXExportToExcelFileTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"

std::shared_ptr<QXExportToExcelFileTask> QXExportToExcelFileTask::initWithExportFolderPath(
    const std::string& folderPath, const std::string& fileName, const std::string& languageCode,
    const QXDateFormatter& dateFormatter, int32_t exportedExcelFormat, bool imageEmbedded) {
    // make_shared calls the constructor from outside the class, so it has to be public; the
    // private Key type keeps other code from naming its first argument.
    return std::make_shared<QXExportToExcelFileTask>(Key{}, folderPath, fileName, languageCode,
                                                     dateFormatter, exportedExcelFormat,
                                                     imageEmbedded);
}

namespace {

// A formatter object without a pair stands for the default pair.
QXCDateFormatter formatterOf(const QXDateFormatter& formatter) {
    const QXCDateFormatter* pair = formatter.getQXCDateFormatter();
    return pair ? *pair : QXCDateFormatter();
}

}  // namespace

QXExportToExcelFileTask::QXExportToExcelFileTask(Key, const std::string& folderPath,
                                                 const std::string& fileName,
                                                 const std::string& languageCode,
                                                 const QXDateFormatter& dateFormatter,
                                                 int32_t exportedExcelFormat, bool imageEmbedded)
    : QXTaskFront(std::make_unique<QXCExportToExcelFileTask>(
          qx_text(folderPath), qx_text(fileName), qx_text(languageCode), formatterOf(dateFormatter),
          exportedExcelFormat, imageEmbedded)) {}

QXExportToExcelFileTask::~QXExportToExcelFileTask() = default;

int QXExportToExcelFileTask::exportFromContainer(
    const std::shared_ptr<QXSourceContainer>& container) {
    return startJob(
        shared_from_this(), container,
        [](auto& job, QXCSourceContainer* core) { return job.exportFromContainer(core); },
        [this](auto& delegate, int64_t total, int64_t progress) {
            // Capturing the bare this is enough, because the posted step also holds the shared
            // pointer passed to startJob.
            delegate.exportToExcelFileTask(*this, total, progress);
        },
        [this](auto& delegate, int32_t ret) { delegate.exportToExcelFileTask(*this, ret); });
}
