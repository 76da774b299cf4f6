// The root screen of the settings list. For now it shows its title
// only; its content comes with its own screen's work.
// Main thread only; owned by its navigation controller.
#pragma once

#include <string>

#include "ui/main/QXBaseViewController.h"

class QXContactSettingsVC : public QXBaseViewController {
  public:
    explicit QXContactSettingsVC(QWidget* parent = nullptr);

  protected:
    void viewDidLoad() override;
};
