// The root screen of the import of a file opened from another application. For now it shows its title
// only; its content comes with its own screen's work.
// Main thread only; owned by its navigation controller.
#pragma once

#include <string>

#include "ui/main/QXBaseViewController.h"

class QXImportOtherFileVC : public QXBaseViewController {
  public:
    explicit QXImportOtherFileVC(QWidget* parent = nullptr);

    // The full path of the file to import.
    const std::string& filePath() const { return filePath_; }
    void setFilePath(const std::string& path) { filePath_ = path; }

  protected:
    void viewDidLoad() override;

  private:
    std::string filePath_;
};
