// The base of the old version's screens that are a table and nothing else:
// the current interface's table screen (TableView, theme, keyboard) with the
// old screens' margins and portrait-only answer (OldScreenBase), and a
// one-button alert. Table data defaults to no rows; every subclass answers
// its own.
// Main thread only; owned by its container.
#pragma once

#include <QString>

#include "oldversion/ui/OldScreenBase.h"
#include "ui/main/base/QXBaseTableViewController.h"

class BaseTableViewController : public OldScreenBase<QXBaseTableViewController> {
  public:
    explicit BaseTableViewController(QWidget* parent = nullptr) : OldScreenBase(parent) {}

    // An alert with the title, the message and one "OK" button that only closes it.
    void showAlert(const QString& title, const QString& message);
    // A mail composer presented by this screen finished (MailComposeResult as
    // an int: 2 sent, 3 failed, else nothing to say): it is dismissed, then a
    // sent or failed mail is told in an alert with that title.
    void mailFinished(int result, const QString& alertTitle);
};
