// Background job: reads every card of a vCard file into new contacts of a
// source container; the cards' categories become groups (found by exact name
// or created) with memberships; then the container's duplicate and
// missing-field lists are rebuilt. Results: 0, -1 stopped, -106 the file does
// not open, -110 a line or value passes the reader's bound (the error record
// names the card and the bound), or a reader code. Photos go to
// "<work root>__vcf_images__/".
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

    // The cards read that added no contact: cards without a property this
    // import takes (a bare BEGIN line, a card of unknown lines only) and a
    // card cut off by the end of the file. Read after the job has ended.
    int64_t getPassedOverCards() const { return passedOverCards; }

    // Failure site of -110.
    static constexpr int32_t kTooLongSite = 434;

  protected:
    void run() override;

  private:
    std::string importFilePath;
    std::string readFilePath;
    std::string workRootPath;
    int64_t passedOverCards = 0;
};
