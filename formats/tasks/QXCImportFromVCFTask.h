// Background job: reads every card of a vCard file into new contacts of a
// source container; the cards' categories become groups (found by exact name
// or created) with memberships; then the container's duplicate and
// missing-field lists are rebuilt. Results: 0, -1 stopped, -106 the file does
// not open, or a reader code. Photos go to "<work root>__vcf_images__/".
#pragma once

#include <string>

#include "formats/tasks/QXCTask.h"

class QXCImportFromVCFTask : public QXCTask {
  public:
    // The work root gets a final "/". Nothing is touched on disk.
    QXCImportFromVCFTask(const std::string& filePath, const std::string& workRoot);
    ~QXCImportFromVCFTask() override;

    // Starts the job on its own thread; 0 or the thread-creation error.
    int importToContainer(QXCSourceContainer* target) { return start(target); }

  protected:
    void run() override;

  private:
    std::string importFilePath;
    std::string readFilePath;
    std::string workRootPath;
};
