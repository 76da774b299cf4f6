// The root screen of the sources list: the address books and the copies of the phone's contacts. For now it shows its title
// only; its content comes with its own screen's work.
// Main thread only; owned by its navigation controller.
#pragma once

#include <string>

#include "ui/main/QXBaseViewController.h"

class QXContactSourcesVC : public QXBaseViewController {
  public:
    explicit QXContactSourcesVC(QWidget* parent = nullptr);

  protected:
    void viewDidLoad() override;
};
