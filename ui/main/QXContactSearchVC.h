// The root screen of the search over every stored address book. For now it shows its title
// only; its content comes with its own screen's work.
// Main thread only; owned by its navigation controller.
#pragma once

#include <string>

#include "ui/main/QXBaseViewController.h"

class QXContactSearchVC : public QXBaseViewController {
  public:
    explicit QXContactSearchVC(QWidget* parent = nullptr);

  protected:
    void viewDidLoad() override;
};
