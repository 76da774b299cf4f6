// What the old version adds to either base screen of the current interface
// (QXBaseViewController or QXBaseTableViewController): the margins worked
// out at load and at every resize, the default bar look each time the screen
// is about to show, the portrait-only answer, and the bar items of its
// forms (a Cancel that Escape presses, a Done that Ctrl+Return presses).
// BaseViewController and BaseTableViewController are this over the two bases.
// Main thread only.
#pragma once

#include <QResizeEvent>
#include <functional>
#include <memory>

#include "oldversion/ui/OldScreenMetrics.h"
#include "oldversion/ui/OldText.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationItem.h"

template <class CurrentBase>
class OldScreenBase : public CurrentBase, public OldScreenMetrics {
  public:
    explicit OldScreenBase(QWidget* parent = nullptr) : CurrentBase(parent) {}

    // The default bar look (the white-black one comes from the base).
    void setNavigationBarDefault() { this->setDefaultNavigationBar(); }

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return kOrientations; }

  protected:
    // "Cancel" on the left of the bar, running `cancel` while the screen
    // lives: the window's Escape (its back key) presses it.
    void setCancelBarButton(std::function<void()> cancel) {
        auto item = BarButtonItem::withTitle(OldText("Cancel"), whileAlive(std::move(cancel)));
        item->setLeadsBack(true);
        this->navigationItem().setLeftBarButtonItem(std::move(item));
    }
    // The form's Done on the right of the bar, titled `title` ("Done",
    // "Save"), running `done` while the screen lives: Ctrl+Return presses
    // it while it is enabled, as it completes every form. The item is
    // returned for the screen to enable and disable.
    std::shared_ptr<BarButtonItem> setDoneBarButton(const std::string& title, std::function<void()> done) {
        auto item = BarButtonItem::withTitle(OldText(title), whileAlive(std::move(done)));
        item->setCompletesForm(true);
        this->navigationItem().setRightBarButtonItem(item);
        return item;
    }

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

  private:
    // A bar item outlives nothing: a press after the screen is gone is dropped.
    std::function<void()> whileAlive(std::function<void()> action) {
        const MainQueueContext screen(this);
        return [screen, action = std::move(action)] {
            if (screen.alive()) action();
        };
    }
};
