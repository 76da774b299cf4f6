// The base of the old version's ordinary screens: the current interface's
// base screen (theme, bar, alerts, overlay) with the old screens' margins,
// white background and portrait-only answer (OldScreenMetrics). The bar takes
// its default look each time the screen is about to show, so a screen that
// switched to the white-black look around a contact card gets it back.
// The bar colours are the theme's, as every screen of the application has
// them, rather than a blue of the old version's own.
// Main thread only; owned by its container.
#pragma once

#include "oldversion/ui/OldScreenMetrics.h"
#include "ui/main/QXBaseViewController.h"

class BaseViewController : public QXBaseViewController, public OldScreenMetrics {
  public:
    explicit BaseViewController(QWidget* parent = nullptr);

    // The default bar look (white-black comes from the base).
    void setNavigationBarDefault() { setDefaultNavigationBar(); }

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return kOrientations; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
};
