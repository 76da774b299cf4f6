// The base of the old version's screens that are a table and nothing else:
// the current interface's table screen (TableView, theme, keyboard) with the
// old screens' margins and portrait-only answer (OldScreenMetrics), the
// default bar look each time it is about to show, and a one-button alert.
// Table data defaults to no sections' rows; every subclass answers its own.
// Main thread only; owned by its container.
#pragma once

#include <QString>

#include "oldversion/ui/OldScreenMetrics.h"
#include "ui/main/QXBaseTableViewController.h"

class BaseTableViewController : public QXBaseTableViewController, public OldScreenMetrics {
  public:
    explicit BaseTableViewController(QWidget* parent = nullptr);

    void setNavigationBarDefault() { setDefaultNavigationBar(); }
    // An alert with the title, the message and one "OK" button that only closes it.
    void showAlert(const QString& title, const QString& message);

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return kOrientations; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
};
