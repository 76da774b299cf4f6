// Background job: writes the selected contacts of a source container, each
// with the names of its groups, into one vCard file in the application's
// temporary export folder (emptied first, or created). Results: 0, -1 stopped
// or the file cannot be created (isStopped tells them apart), -109 (record
// site 433) for any other folder, or a writer code.
#pragma once

#include <string>

#include "formats/tasks/QXCTask.h"

class QXCExportToVCFTask : public QXCTask {
  public:
    // The folder gets a final "/". Nothing is touched on disk.
    QXCExportToVCFTask(const std::string& folder, const std::string& fileName);
    ~QXCExportToVCFTask() override;

    // Starts the job on its own thread; 0 or the thread-creation error.
    int exportFromContainer(QXCSourceContainer* source) { return start(source); }
    // The written file's path after success; empty otherwise. Read it after
    // waitTillFinish or stop.
    std::string exportedFilePath() const { return exportedFilePath_; }

    static constexpr int32_t kFolderSite = 433;

  protected:
    void run() override;

  private:
    std::string exportFolderPath;
    std::string fileName;
    std::string exportedFilePath_;
};
