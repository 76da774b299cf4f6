// The old version's editor of one value (a FieldObject), pushed by its
// opener and popped by Save or Cancel. What it edits depends on the field's
// kind:
//
//   1        a line of text, showing the current value
//   2        a block of text, showing the current value
//   3, 4, 5  a date, a time, hours and minutes: a "None" row and a row with
//            the picked value, ticked one or the other, and a picker below;
//            stored "yyyyMMdd", "HHmmss", "HHmm", or empty for "None"
//   6, 11    a number (digits), 8 an address, 9 an e-mail address, 10 a
//            phone number: an empty line with the name as placeholder,
//            stored as typed
//   7, 12    a decimal: an empty line, stored as the number read in the
//            current locale written "%.2lf" ("0.00" when it is not one)
//   100      one of the options in `details`, ticked by a tap; stored as
//            the ticked option's value (the first option's when none was)
//   other    an empty line whose text is never stored
//
// Entries are real line and text editors (the text kinds show no table); the
// rows ("None" and the picked value, or the options) are radio rows of the
// table's item model, keyboard-driven like every table (arrows, Enter or Space
// ticks; a click on the radio ticks as a click on the row),
// and the picker of the date kinds sits under them. Nothing is stored
// before Save; Save and Cancel return to the opener and reload its table.
// Main thread only; owned by its navigation controller.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "oldversion/engine/SelectionObject.h"
#include "oldversion/ui/BaseTableViewController.h"
#include "oldversion/ui/FieldObject.h"

class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;

class EditAFieldViewController : public BaseTableViewController {
  public:
    // The kinds of value.
    enum Kind {
        kText = 1, kTextBlock = 2, kDate = 3, kTime = 4, kHoursMinutes = 5, kNumber = 6, kDecimal = 7, kUrl = 8,
        kEmail = 9, kPhone = 10, kNumber2 = 11, kDecimal2 = 12, kChoice = 100,
    };

    EditAFieldViewController();
    ~EditAFieldViewController() override;

    // Set before the editor shows.
    void setField(std::shared_ptr<FieldObject> field) { field_ = std::move(field); }
    const std::shared_ptr<FieldObject>& field() const { return field_; }
    void setDetails(std::vector<SelectionObject> details) { details_ = std::move(details); }
    const std::vector<SelectionObject>& details() const { return details_; }

    void save();
    void cancel();
    // The picker's value changed: the picked-value row shows it and is ticked.
    void dateChanged();

    // The ticked row (row -1 when none) and the entries (nullptr when the kind has none).
    IndexPath lastIndexPath() const { return lastIndexPath_; }
    QLineEdit* textField() const { return textField_.data(); }
    QPlainTextEdit* textView() const { return textView_.data(); }
    QDateTimeEdit* dateField() const { return dateField_.data(); }

    // The value of a kind as stored, from an entry's text (kinds 1, 2, 6 to
    // 12) or a picked moment (kinds 3 to 5); nothing for a kind that stores none.
    static std::optional<QString> storedText(int kind, const QString& entry);
    static QString storedMoment(int kind, const QDateTime& picked);
    // What the picker starts from for a stored value of a date kind.
    static QDateTime pickerStart(int kind, const QString& stored, const QDateTime& now);
    // The picked-value row's text.
    static QString shownMoment(int kind, const QDateTime& picked);

    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView*, int) override;
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) override;

  protected:
    void viewDidLoad() override;
    void initView() override;
    void viewDidAppear(bool animated) override;

  private:
    bool isDateKind() const;
    int kind() const { return field_ ? field_->fieldType : 0; }
    void tick(IndexPath indexPath);
    void leave();
    std::shared_ptr<FieldObject> field_;
    std::vector<SelectionObject> details_;
    IndexPath lastIndexPath_;
    QPointer<QLineEdit> textField_;
    QPointer<QPlainTextEdit> textView_;
    QPointer<QDateTimeEdit> dateField_;
};
