// What the old version adds to either base screen of the current interface
// (QXBaseViewController or QXBaseTableViewController): the margins worked
// out at load and at every resize, the default bar look each time the screen
// is about to show, and the portrait-only answer. BaseViewController and
// BaseTableViewController are this over the two bases.
// Main thread only.
#pragma once

#include <QResizeEvent>

#include "oldversion/ui/OldScreenMetrics.h"

template <class CurrentBase>
class OldScreenBase : public CurrentBase, public OldScreenMetrics {
  public:
    explicit OldScreenBase(QWidget* parent = nullptr) : CurrentBase(parent) {}

    // The default bar look (the white-black one comes from the base).
    void setNavigationBarDefault() { this->setDefaultNavigationBar(); }

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return kOrientations; }

  protected:
    void viewDidLoad() override {
        CurrentBase::viewDidLoad();
        updateMargins(safeAreaOf(this));
    }
    void viewWillAppear(bool animated) override {
        CurrentBase::viewWillAppear(animated);
        setNavigationBarDefault();
    }
    void resizeEvent(QResizeEvent* event) override {
        CurrentBase::resizeEvent(event);
        updateMargins(safeAreaOf(this));
    }
};
