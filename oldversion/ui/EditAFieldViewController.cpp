/*
 * Edits the value of one field, with controls chosen by the field's kind: a list of options, a
 * None row and a picked-value row over a date or time picker, or a text entry. initView() builds
 * one of these three forms, and save() reads the same form back into field_->stringValue.
 * lastIndexPath_ holds the ticked row for the two forms with rows and decides what save() stores.
 * The static helpers convert between the stored text, the picker's moment and the text shown. Both
 * save() and cancel() finish through leave(), which pops the screen and reloads the opener's
 * table.
 */
#include "oldversion/ui/EditAFieldViewController.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstring>

#include "oldversion/ui/OldText.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kEditRowHeight = 44;
constexpr double kEditHeaderHeight = 40;

// The stored pattern of a date kind, and its length.
const char* storedPattern(int kind) {
    switch (kind) {
        case EditAFieldViewController::kDate: return "yyyyMMdd";
        case EditAFieldViewController::kTime: return "HHmmss";
        // Kinds that are not dates or times end up here too, so initView() and save() ask
        // isDateKind() before they use a pattern.
        default: return "HHmm";
    }
}

// The entries' text size.
void setEntryFont(QWidget* entry, int pixels) {
    QFont font = entry->font();
    font.setPixelSize(pixels);
    entry->setFont(font);
    entry->setMinimumHeight(pixels * 2);
}

// The moment now on the application's clock, in local time.
QDateTime nowOnTheClock() {
    return QDateTime::fromSecsSinceEpoch(Clock::current().wallSeconds());
}

}  // namespace

EditAFieldViewController::EditAFieldViewController() { setObjectName("EditAFieldViewController"); }

EditAFieldViewController::~EditAFieldViewController() = default;

// Tells the form with a picker from the others; initView(), save() and the row count must agree on
// it.
bool EditAFieldViewController::isDateKind() const {
    return kind() == kDate || kind() == kTime || kind() == kHoursMinutes;
}

// Turns the typed text into the text to store, or gives nullopt for a kind without a text entry,
// which makes save() leave the field alone. initView() also calls it with an empty entry, just to
// learn whether the kind is a known text kind.
std::optional<QString> EditAFieldViewController::storedText(int kind, const QString& entry) {
    switch (kind) {
        case kText: case kTextBlock: case kNumber: case kNumber2: case kUrl: case kEmail: case kPhone:
            return entry;
        case kDecimal: case kDecimal2: {
            bool ok = false;
            // Read by the user's locale but written with a point and two decimals: "1,234.5" in an
            // English locale is stored as "1234.50", and "1,5" in a German one as "1.50". Empty or
            // unreadable text is stored as "0.00".
            const double value = QLocale().toDouble(entry.trimmed(), &ok);
            return QString::asprintf("%.2f", ok ? value : 0.0);
        }
        default:
            return std::nullopt;
    }
}

// For 5 March 2024, 14:07:00, a date is stored as "20240305", a time as "140700" and hours with
// minutes as "1407".
QString EditAFieldViewController::storedMoment(int kind, const QDateTime& picked) {
    return picked.toString(QString::fromLatin1(storedPattern(kind)));
}

// Stored text is parsed only when its length equals the pattern's, and text that does not parse
// falls through to the default. "20240305" opens on that day at midnight, while "20241399" has no
// such month and opens on now. A time of day is placed on the date of now.
QDateTime EditAFieldViewController::pickerStart(int kind, const QString& stored, const QDateTime& now) {
    const QString pattern = QString::fromLatin1(storedPattern(kind));
    if (kind == kDate && stored.size() == pattern.size()) {
        const QDate day = QDate::fromString(stored, pattern);
        if (day.isValid()) return QDateTime(day, QTime(0, 0));
    } else if ((kind == kTime || kind == kHoursMinutes) && stored.size() == pattern.size()) {
        const QTime time = QTime::fromString(stored, pattern);
        if (time.isValid()) return QDateTime(now.date(), time);
    }
    // Hours and minutes start from midnight, the others from now.
    return kind == kHoursMinutes ? QDateTime(now.date(), QTime(0, 0)) : now;
}

// The wording for the picked-value row, kept apart from the stored form: 14:07:00 reads "2:07:00
// PM" as a time in English and "14:07" as hours and minutes.
QString EditAFieldViewController::shownMoment(int kind, const QDateTime& picked) {
    const QLocale locale;
    switch (kind) {
        case kDate: return OldMediumDate(picked.date());
        case kTime: return locale.toString(picked.time(), "h:mm:ss AP");
        default: return picked.toString("H:mm");
    }
}

void EditAFieldViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    // Escape cancels the field editor; Ctrl+Return presses Save.
    setCancelBarButton([this] { cancel(); });
    setDoneBarButton("Save", [this] { save(); });
}

// The choice and date forms return early, so the code after them serves the text kinds only.
// field_ may be null, in which case the controls start without a stored value.
void EditAFieldViewController::initView() {
    BaseTableViewController::initView();
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int k = kind();
    const QString placeholder = field_ ? field_->fieldName : QString();
    if (k == kChoice) {
        // The options, one ticked: the one whose value is the stored one, ignoring case.
        for (size_t i = 0; i < details_.size(); ++i)
            if (field_ && QString::fromStdString(details_[i].value).compare(field_->stringValue, Qt::CaseInsensitive) == 0) {
                // The first match wins if two options differ only in case.
                lastIndexPath_ = {0, static_cast<int>(i)};
                break;
            }
        tableView()->reloadData();
        return;
    }
    if (isDateKind()) {
        const QString stored = field_ ? field_->stringValue : QString();
        const int length = static_cast<int>(std::strlen(storedPattern(k)));
        // Row 0 is None and row 1 the picked value. Stored text shorter than the pattern, such as
        // an empty one, ticks None; "0930" has the four characters of HHmm and ticks row 1.
        lastIndexPath_ = {0, stored.size() >= length ? 1 : 0};
        // The casts give both branches of the conditional one common pointer type.
        auto* picker = k == kDate ? static_cast<QDateTimeEdit*>(new QDateEdit(this))
                                  : static_cast<QDateTimeEdit*>(new QTimeEdit(this));
        picker->setObjectName("dateField");
        picker->setDisplayFormat(k == kDate ? "MMM d, yyyy" : k == kTime ? "H:mm:ss" : "H:mm");
        picker->setCalendarPopup(k == kDate);
        setEntryFont(picker, 17);
        // Set before the change signal is connected below. Otherwise this starting value would
        // itself count as a pick, and dateChanged() would move the tick from None to row 1.
        picker->setDateTime(pickerStart(k, stored, nowOnTheClock()));
        picker->setAccessibleName(placeholder.isEmpty() ? title() : placeholder);
        dateField_ = picker;
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this] { dateChanged(); });
        // The two rows, then the picker under them.
        tableView()->setTableFooterHeight(0);
        // 40 for the header, two rows of 44 and 2 more make 130, so the list takes just its own
        // rows and the picker sits right under them.
        tableView()->setFixedHeight(static_cast<int>(kEditHeaderHeight + 2 * kEditRowHeight) + 2);
        column->setStretchFactor(tableView(), 0);
        auto* pickerRow = new QHBoxLayout();
        pickerRow->setContentsMargins(10, 10, 10, 10);
        pickerRow->addWidget(picker);
        column->addLayout(pickerRow);
        column->addStretch(1);
        tableView()->reloadData();
        return;
    }
    // The text kinds: an entry of their own, no rows.
    tableView()->hide();
    auto* box = new QVBoxLayout();
    // The top margin is 10 + 40 = 50, which leaves the space a section header takes in the date
    // form.
    box->setContentsMargins(10, 10 + static_cast<int>(kEditHeaderHeight), 10, 10);
    if (k == kTextBlock) {
        auto* view = new QPlainTextEdit(this);
        view->setObjectName("textView");
        view->setPlainText(field_ ? field_->stringValue : QString());
        setEntryFont(view, 16);
        view->setFixedHeight(150);
        FieldFrameStyle::frame(view);
        view->setAccessibleName(placeholder.isEmpty() ? title() : placeholder);
        textView_ = view;
        box->addWidget(view);
    } else {
        auto* line = new QLineEdit(this);
        line->setObjectName("textField");
        setEntryFont(line, 17);
        FieldFrameStyle::frame(line);
        if (k == kText) {
            line->setText(field_ ? field_->stringValue : QString());
        } else {
            line->setPlaceholderText(placeholder);
        }
        // The hints steer the input method and do not validate: a hardware keyboard can still
        // enter other characters, so storedText() has to cope with them.
        Qt::InputMethodHints hints = Qt::ImhNone;
        switch (k) {
            case kText: hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText; break;
            case kNumber: case kNumber2: hints = Qt::ImhDigitsOnly; break;
            case kDecimal: case kDecimal2: hints = Qt::ImhFormattedNumbersOnly; break;
            case kUrl: hints = Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText; break;
            case kEmail: hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText; break;
            case kPhone: hints = Qt::ImhDialableCharactersOnly; break;
            default: break;
        }
        line->setInputMethodHints(hints);
        // Every kind but the unknown ones offers to clear the line.
        line->setClearButtonEnabled(storedText(k, QString()).has_value());
        line->setAccessibleName(placeholder.isEmpty() ? title() : placeholder);
        // Return in the line saves, as the Save item does.
        connect(line, &QLineEdit::returnPressed, this, [this] { save(); });
        textField_ = line;
        box->addWidget(line);
    }
    // Put at the top of the column, ahead of the hidden list; the stretch added next takes up the
    // spare height below.
    column->insertLayout(0, box);
    column->addStretch(1);
    column->setStretchFactor(tableView(), 0);
}

void EditAFieldViewController::viewDidAppear(bool animated) {
    BaseTableViewController::viewDidAppear(animated);
    // At most one of the two entries exists, and the choice and date forms have neither.
    if (textField_) textField_->setFocus(Qt::OtherFocusReason);
    if (textView_) textView_->setFocus(Qt::OtherFocusReason);
}

int EditAFieldViewController::numberOfRowsInSection(TableView*, int section) {
    if (section != 0) return 0;
    if (kind() == kChoice) return static_cast<int>(details_.size());
    return isDateKind() ? 2 : 0;
}

TableRow EditAFieldViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    row.style = TableRowStyle::Default;
    row.accessory = TableCellAccessoryType::None;
    row.checkable = true;
    row.radio = true;
    // The tick is derived from lastIndexPath_ at each call, so moving it takes a reload of the
    // list and no change to the rows themselves.
    row.checked = indexPath == lastIndexPath_;
    if (kind() == kChoice) {
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(details_.size()))
            row.title = QString::fromStdString(details_[static_cast<size_t>(indexPath.row)].valueForDisplay);
    } else if (indexPath.row == 0) {
        row.title = OldText("None");
    } else if (dateField_) {
        // Read live from the picker, so a reload is enough to show a new value.
        row.title = shownMoment(kind(), dateField_->dateTime());
    }
    return row;
}

double EditAFieldViewController::heightForHeaderInSection(TableView*, int) {
    // The fixed list height in initView() counts on this header height for the date form.
    return kind() == kChoice ? 0 : kEditHeaderHeight;
}

// Moves the single tick. The row already ticked and rows out of range are ignored without a
// reload.
void EditAFieldViewController::tick(IndexPath indexPath) {
    if (indexPath == lastIndexPath_ || indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(nullptr, 0))
        return;
    lastIndexPath_ = indexPath;
    tableView()->reloadData();
}

void EditAFieldViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) { tick(indexPath); }

// Space on a row, or a click on its radio, ticks it as Enter does: one
// choice among the rows, so a ticked row stays ticked.
void EditAFieldViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    tick(indexPath);
}

void EditAFieldViewController::dateChanged() {
    // Changing the picker also selects the picked value, so None does not stay ticked. tick()
    // returns early when row 1 is already ticked, so the reload after it is still needed.
    tick({0, 1});
    // The picked-value row shows the new value.
    tableView()->reloadData();
}

void EditAFieldViewController::save() {
    if (field_) {
        const int k = kind();
        if (k == kChoice) {
            // With no row ticked the first option is taken. With no options at all the bound check
            // fails and the field keeps its text.
            const int row = lastIndexPath_.isValid() ? lastIndexPath_.row : 0;
            if (row < static_cast<int>(details_.size()))
                field_->stringValue = QString::fromStdString(details_[static_cast<size_t>(row)].value);
        } else if (isDateKind()) {
            // With None ticked an empty text is stored, whatever the picker shows.
            field_->stringValue =
                lastIndexPath_.row == 1 && dateField_ ? storedMoment(k, dateField_->dateTime()) : QString();
        } else if (const auto text = storedText(k, textField_ ? textField_->text()
                                                   : textView_ ? textView_->toPlainText() : QString())) {
            field_->stringValue = *text;
        }
    }
    leave();
}

void EditAFieldViewController::cancel() {
    // A zero fieldNo is the only mark a cancel leaves on the field: its text stays as it was, and
    // save() never changes fieldNo.
    if (field_) field_->fieldNo = 0;
    leave();
}

void EditAFieldViewController::leave() {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    // The stack is copied before the pop, while this screen is still on it. The opener is then the
    // last entry but one: index 1 in a stack of three. The code after the pop works on this local
    // copy and uses no members of the screen that was just popped.
    const std::vector<Screen*> stack = nav->viewControllers();
    nav->popViewControllerAnimated(true);
    // The opener's table shows what it applies.
    if (stack.size() >= 2)
        if (auto* opener = dynamic_cast<QXBaseTableViewController*>(stack[stack.size() - 2]))
            if (opener->tableView() != nullptr) opener->tableView()->reloadData();
}
