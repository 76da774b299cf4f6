// The picker of one file in the temporary folder: a file uploaded through
// the Wi-Fi page or downloaded from a cloud drive. It shows no list buttons
// and reads the file at once (readImportFile), then goes on to Map Fields or
// the preview like every picker; on an error, closing the alert leaves it.
//
// Entry point for other screens: make it with the file's path in the
// temporary folder (or with the folder and the name), push it, and call
// readImportFile().
// Main thread only; owned by its navigation controller.
#pragma once

#include <string>

#include "oldversion/ui/import/SelectFileFromViewController.h"

class SelectFileFromTempViewController : public SelectFileFromViewController {
  public:
    // The file is `filePath` (its folder and name are split at the last "/").
    explicit SelectFileFromTempViewController(const std::string& filePath);
    SelectFileFromTempViewController(const std::string& folder, const std::string& fileName);

    // Starts reading the file.
    void readImportFile();

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
};
