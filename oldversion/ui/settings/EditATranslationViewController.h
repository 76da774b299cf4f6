// The editor of one text of "My Translation": the current text in an
// editable field, the key below it. When the field loses the focus (or the
// editor is left) a changed text, trimmed of blanks, is offered to the
// translation; one that drops a placeholder of the text ("%@", "%d") or
// cannot be stored is refused with "Missing argument(%d or %@). Your change
// has been discarded.", once per editor. Main thread only; owned by its
// navigation controller.
#pragma once

#include <QPointer>
#include <string>

#include "oldversion/ui/BaseTableViewController.h"

#include <QPlainTextEdit>

class EditATranslationViewController : public BaseTableViewController {
  public:
    EditATranslationViewController(std::string key, std::string english);

    const std::string& key() const { return key_; }
    bool alertShowed() const { return alertShowed_; }
    QPlainTextEdit* textView() const { return textView_.data(); }
    // Offers the field's text to the translation (see above).
    void textViewDidEndEditing();

    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int numberOfRowsInSection(TableView*, int) override { return 1; }
    double heightForRowAtIndexPath(TableView*, IndexPath indexPath) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void styleTable() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::string key_;
    std::string english_;
    bool alertShowed_ = false;
    QPointer<QPlainTextEdit> textView_;
};
