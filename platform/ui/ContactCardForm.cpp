/*
 * Shows one contact as editable fields and turns the fields back into a contact. load() keeps a
 * copy in original_, fills the fixed lines and rebuilds the rows; read() starts from that copy and
 * overwrites what was edited, and changedKeys() compares against it. Phones, emails, web
 * addresses, postal addresses and dates share one row builder, addRow(), driven by the table in
 * info(). That table and sections_ are both indexed by ListKind, so their order has to match the
 * enum.
 */
#include "platform/ui/ContactCardForm.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/ContactCardPhoto.h"
#include "platform/ui/FocusOutline.h"

namespace {

QString trimmed(const QLineEdit* edit) { return edit->text().trimmed(); }

std::string utf8(const QString& text) { return text.toStdString(); }

QString localized(const char* key) { return QString::fromStdString(LocalizedStrings::main().localizedString(key)); }

}  // namespace

// One labeled value being edited: its label box and its value fields (one for
// most kinds, seven for a postal address).
struct ContactCardForm::Row {
    // Parent of the label box, the value fields and the remove button. Deleting it destroys them
    // too, so the Row has to leave entries along with it.
    QWidget* widget = nullptr;
    QComboBox* label = nullptr;
    std::string originalLabel;  // kept when the shown word is left as it was
    std::vector<QLineEdit*> values;
    // A postal address's parts the form does not show (sub-locality,
    // sub-administrative area, ISO country code) ride along unchanged.
    DevPostalAddress address;
};

// The rows of one kind of labeled value, under a heading, with its add button.
struct ContactCardForm::Section {
    ListKind kind;
    QVBoxLayout* rows = nullptr;
    QPushButton* add = nullptr;  // "add phone" and the like, below the rows
    std::vector<Row> entries;
};

namespace {

struct KindInfo {
    const char* name;         // object names: "phone", "phone.value.0", "add phone"
    const char* heading;      // the section's heading
    const char* defaultLabel; // the label of a new row
    const char* caption;      // what the card shows over a value without a label
    std::vector<const char*> labels;     // the choices offered
    // Their number decides how many fields addRow() creates: five for an address, one for the
    // other kinds. load() and read() rely on the same order.
    std::vector<const char*> fields;     // placeholders of the value fields
};

// Takes an int because ListKind is private to the form and cannot be named here. Phone is 0 and
// finds "phone", Date is 4 and finds "date". The index is not checked, so a new kind needs its
// entry at the matching place.
const KindInfo& info(int kind) {
    static const std::array<KindInfo, 5> kinds{{
        {"phone", "Phone", kDevLabelPhoneNumberMobile, ContactCard::kPhoneCaption,
         {kDevLabelPhoneNumberMobile, kDevLabelHome, kDevLabelWork, kDevLabelPhoneNumberiPhone,
          kDevLabelPhoneNumberMain, kDevLabelPhoneNumberHomeFax, kDevLabelPhoneNumberWorkFax,
          kDevLabelPhoneNumberPager, kDevLabelOther},
         {"Phone"}},
        {"email", "Email", kDevLabelHome, ContactCard::kEmailCaption,
         {kDevLabelHome, kDevLabelWork, kDevLabelEmailiCloud, kDevLabelSchool, kDevLabelOther},
         {"Email"}},
        {"url", "URL", kDevLabelURLAddressHomePage, ContactCard::kUrlCaption,
         {kDevLabelURLAddressHomePage, kDevLabelHome, kDevLabelWork, kDevLabelSchool,
          kDevLabelOther},
         {"URL"}},
        {"address", "Address", kDevLabelHome, ContactCard::kAddressCaption,
         {kDevLabelHome, kDevLabelWork, kDevLabelSchool, kDevLabelOther},
         {"Street", "City", "State", "ZIP", "Country"}},
        {"date", "Date", kDevLabelDateAnniversary, ContactCard::kDateCaption,
         {kDevLabelDateAnniversary, kDevLabelOther},
         {"YYYY-MM-DD"}},
    }};
    return kinds[static_cast<size_t>(kind)];
}

}  // namespace

ContactCardForm::ContactCardForm(QWidget* parent) : QWidget(parent) {
    setObjectName("contactCardForm");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    photo_ = new QLabel(this);
    photo_->setObjectName("formPhoto");
    photo_->setAlignment(Qt::AlignCenter);
    column->addWidget(photo_);

    auto* names = new QFormLayout();
    prefix_ = addLine(names, "prefix", "Prefix");
    given_ = addLine(names, "given", "First name");
    middle_ = addLine(names, "middle", "Middle name");
    family_ = addLine(names, "family", "Last name");
    suffix_ = addLine(names, "suffix", "Suffix");
    nickname_ = addLine(names, "nickname", "Nickname");
    phoneticGiven_ = addLine(names, "phoneticGiven", "Phonetic first name");
    phoneticFamily_ = addLine(names, "phoneticFamily", "Phonetic last name");
    organization_ = addLine(names, "organization", "Company");
    department_ = addLine(names, "department", "Department");
    jobTitle_ = addLine(names, "jobTitle", "Job title");
    column->addLayout(names);

    // This list follows the enum's order, since each pass appends one section and section() uses
    // the kind as the index.
    for (ListKind kind : {ListKind::Phone, ListKind::Email, ListKind::Url, ListKind::Address,
                          ListKind::Date}) {
        const KindInfo& k = info(static_cast<int>(kind));
        auto* heading = new QLabel(k.heading, this);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column->addWidget(heading);
        Section s;
        s.kind = kind;
        s.rows = new QVBoxLayout();
        s.rows->setSpacing(4);
        column->addLayout(s.rows);
        auto* add = new QPushButton(QString("add ") + k.name, this);
        add->setObjectName(QString("add ") + k.name);
        add->setFlat(true);
        s.add = add;
        // Captures the kind and not the section: s is a local that is moved into sections_, and
        // the sections can move again as the vector grows.
        connect(add, &QPushButton::clicked, this, [this, kind] {
            addRow(kind, info(static_cast<int>(kind)).defaultLabel, {});
            // The new row's first field takes the focus, to be typed in.
            section(kind).entries.back().values.front()->setFocus(Qt::OtherFocusReason);
            // addRow() reports nothing itself, so the new row is announced here.
            notify();
        });
        column->addWidget(add, 0, Qt::AlignLeft);
        sections_.push_back(std::move(s));
    }

    auto* more = new QFormLayout();
    birthday_ = addLine(more, "birthday", "Birthday (YYYY-MM-DD or MM-DD)");
    column->addLayout(more);
    note_ = new QPlainTextEdit(this);
    note_->setObjectName("note");
    note_->setPlaceholderText("Note");
    note_->setFixedHeight(80);
    // Tab leaves the note for the next control instead of typing a tab.
    note_->setTabChangesFocus(true);
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { notify(); });
    column->addWidget(note_);
    column->addStretch(1);
    FocusOutline::follow(this);
}

// Defined here because destroying sections_ needs the full type of Section, which the header only
// declares.
ContactCardForm::~ContactCardForm() = default;

void ContactCardForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FocusOutline::paint(this, painter);
}

// Added without a label, the edit spans both form columns and its placeholder is its caption. The
// signal is connected before load() sets any text, so load() also triggers notify() for a line
// whose text changes.
QLineEdit* ContactCardForm::addLine(QFormLayout* form, const char* objectName,
                                    const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textChanged, this, [this] { notify(); });
    form->addRow(edit);
    return edit;
}

void ContactCardForm::notify() const {
    if (changed_) changed_();
}

ContactCardForm::Section& ContactCardForm::section(ListKind kind) {
    return sections_[static_cast<size_t>(kind)];
}

// Appends one row to the kind's section. Label and values are set before their signals are
// connected, so building a row calls no change handler. Fields beyond the end of values stay
// blank.
void ContactCardForm::addRow(ListKind kind, const std::string& label,
                             const std::vector<QString>& values) {
    const KindInfo& k = info(static_cast<int>(kind));
    Section& s = section(kind);
    const size_t n = s.entries.size();
    Row row;
    row.widget = new QWidget(this);
    row.widget->setObjectName(QString("%1.%2").arg(k.name).arg(n));
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    row.label = new QComboBox(row.widget);
    row.label->setObjectName(QString("%1.label.%2").arg(k.name).arg(n));
    row.label->setEditable(true);
    for (const char* choice : k.labels) row.label->addItem(labelTitle(choice));
    // Adding the first choice to an empty box also selects it, so the wanted text is set after the
    // choices. A label of "" blanks the box again and lets the placeholder show.
    row.label->setCurrentText(labelTitle(label));
    // A value stored without a label keeps none unless one is chosen; its box
    // shows, greyed, the word the card shows over it instead of standing empty.
    row.label->lineEdit()->setPlaceholderText(QString::fromUtf8(k.caption));
    row.originalLabel = label;
    row.label->setFixedWidth(110);
    connect(row.label, &QComboBox::currentTextChanged, this, [this] { notify(); });
    line->addWidget(row.label, 0, Qt::AlignTop);
    auto* fields = new QVBoxLayout();
    for (size_t f = 0; f < k.fields.size(); ++f) {
        auto* edit = new QLineEdit(row.widget);
        edit->setObjectName(QString("%1.value.%2.%3").arg(k.name).arg(n).arg(f));
        edit->setPlaceholderText(k.fields[f]);
        if (f < values.size()) edit->setText(values[f]);
        connect(edit, &QLineEdit::textChanged, this, [this] { notify(); });
        fields->addWidget(edit);
        row.values.push_back(edit);
    }
    line->addLayout(fields, 1);
    auto* remove = new QToolButton(row.widget);
    remove->setObjectName(QString("%1.remove.%2").arg(k.name).arg(n));
    remove->setText(QString::fromUtf8("\u2212"));
    // Heard as "Remove Phone 1": the section's word and the row's place in it.
    remove->setAccessibleName(localized("Remove %1 %2").arg(localized(k.heading)).arg(n + 1));
    // The row is found later by its widget, not its position: removing an earlier row shifts
    // positions and growing entries moves the Row objects, while the widget's address stays the
    // same.
    QWidget* rowWidget = row.widget;
    connect(remove, &QToolButton::clicked, this, [this, kind, rowWidget] {
        removeRow(kind, rowWidget);
        notify();
    });
    line->addWidget(remove, 0, Qt::AlignTop);
    s.rows->addWidget(row.widget);
    if (s.add != nullptr) {
        // Tab visits the row where it shows: after the section's rows before
        // it, before the section's "add" button.
        QWidget* before = s.add->previousInFocusChain();
        // Each call puts its second widget right after its first. An address row ends up as label
        // box, five fields, remove button, then "add address".
        QWidget::setTabOrder(before, row.label);
        QWidget* last = row.label;
        for (QLineEdit* edit : row.values) {
            QWidget::setTabOrder(last, edit);
            last = edit;
        }
        QWidget::setTabOrder(last, remove);
        QWidget::setTabOrder(remove, s.add);
    }
    s.entries.push_back(std::move(row));
}

// Runs inside the clicked signal of a button belonging to this row, so the widget is hidden now
// and deleted later; deleting it at once would destroy the sender during its own signal. The Row
// leaves entries immediately, so a read() straight afterwards no longer sees it.
void ContactCardForm::removeRow(ListKind kind, QWidget* rowWidget) {
    Section& s = section(kind);
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->widget != rowWidget) continue;
        it->widget->hide();
        it->widget->deleteLater();
        s.entries.erase(it);
        return;
    }
}

// Deletes the widgets at once, unlike removeRow(), so it must not be reached from a signal sent
// inside a row. A change handler that called load() would do just that.
void ContactCardForm::clearRows() {
    for (Section& s : sections_) {
        for (Row& r : s.entries) delete r.widget;
        s.entries.clear();
    }
}

void ContactCardForm::load(const DevContact& contact) {
    // Stored before the fields are touched: setting a line can run the change handler while load()
    // is still working, and read() and changedKeys() both build on this copy.
    original_ = contact;
    auto set = [](QLineEdit* edit, const std::string& text) {
        edit->setText(QString::fromStdString(text));
    };
    set(prefix_, contact.namePrefix);
    set(given_, contact.givenName);
    set(middle_, contact.middleName);
    set(family_, contact.familyName);
    set(suffix_, contact.nameSuffix);
    set(nickname_, contact.nickname);
    set(phoneticGiven_, contact.phoneticGivenName);
    set(phoneticFamily_, contact.phoneticFamilyName);
    set(organization_, contact.organizationName);
    set(department_, contact.departmentName);
    set(jobTitle_, contact.jobTitle);
    birthday_->setText(contact.birthday ? dayText(*contact.birthday) : QString());
    note_->setPlainText(QString::fromStdString(contact.note));
    clearRows();
    for (const auto& v : contact.phoneNumbers)
        addRow(ListKind::Phone, v.label, {QString::fromStdString(v.value)});
    for (const auto& v : contact.emailAddresses)
        addRow(ListKind::Email, v.label, {QString::fromStdString(v.value)});
    for (const auto& v : contact.urlAddresses)
        addRow(ListKind::Url, v.label, {QString::fromStdString(v.value)});
    for (const auto& v : contact.postalAddresses) {
        const DevPostalAddress& a = v.value;
        addRow(ListKind::Address, v.label,
               {QString::fromStdString(a.street), QString::fromStdString(a.city),
                QString::fromStdString(a.state), QString::fromStdString(a.postalCode),
                QString::fromStdString(a.country)});
        // addRow() has just appended this row, so back() is the right one. The whole stored
        // address is kept so that read() can carry over the parts that have no field.
        section(ListKind::Address).entries.back().address = a;
    }
    for (const auto& v : contact.dates) addRow(ListKind::Date, v.label, {dayText(v.value)});
    photo_->setPixmap(ContactCardPhoto::pixmap(contact, 72));
}

DevFetchKeys ContactCardForm::changedKeys(const DevContact& edited) const {
    // original_ is set by load() alone, so the result is relative to the last load however often
    // read() runs.
    return original_.keysDifferingFrom(edited, kEditedKeys);
}

// Works on a copy of the loaded contact and hands it over at the very end, so a return of false
// leaves contact as the caller gave it.
bool ContactCardForm::read(DevContact& contact, std::string& problem) const {
    DevContact out = original_;
    out.namePrefix = utf8(trimmed(prefix_));
    out.givenName = utf8(trimmed(given_));
    out.middleName = utf8(trimmed(middle_));
    out.familyName = utf8(trimmed(family_));
    out.nameSuffix = utf8(trimmed(suffix_));
    out.nickname = utf8(trimmed(nickname_));
    out.phoneticGivenName = utf8(trimmed(phoneticGiven_));
    out.phoneticFamilyName = utf8(trimmed(phoneticFamily_));
    out.organizationName = utf8(trimmed(organization_));
    out.departmentName = utf8(trimmed(department_));
    out.jobTitle = utf8(trimmed(jobTitle_));
    out.note = utf8(note_->toPlainText());
    // Cleared first, so that a blank line removes the stored birthday.
    out.birthday.reset();
    if (!trimmed(birthday_).isEmpty()) {
        DevDateComponents day;
        if (!parseDay(trimmed(birthday_), day)) {
            problem = "The birthday is not a valid date.";
            return false;
        }
        out.birthday = day;
    }
    out.phoneNumbers.clear();
    out.emailAddresses.clear();
    out.urlAddresses.clear();
    out.postalAddresses.clear();
    out.dates.clear();
    for (const Section& s : sections_) {
        for (const Row& r : s.entries) {
            // A label left as shown keeps its stored form, because the way back from the word can
            // lose something. If "_$!<Foo>!$_" is not a standard label it shows as "foo", and
            // labelFromTitle() would turn that into a plain custom "foo".
            const std::string label = r.label->currentText() == labelTitle(r.originalLabel)
                                          ? r.originalLabel
                                          : labelFromTitle(r.label->currentText());
            // Each kind has at least one field, so values[0] exists. In the one-field kinds an
            // empty value drops the row whatever its label says.
            const std::string first = utf8(trimmed(r.values[0]));
            switch (s.kind) {
                case ListKind::Phone:
                    if (!first.empty()) out.phoneNumbers.push_back({label, first});
                    break;
                case ListKind::Email:
                    if (!first.empty()) out.emailAddresses.push_back({label, first});
                    break;
                case ListKind::Url:
                    if (!first.empty()) out.urlAddresses.push_back({label, first});
                    break;
                case ListKind::Address: {
                    DevPostalAddress a = r.address;
                    a.street = first;
                    a.city = utf8(trimmed(r.values[1]));
                    a.state = utf8(trimmed(r.values[2]));
                    a.postalCode = utf8(trimmed(r.values[3]));
                    a.country = utf8(trimmed(r.values[4]));
                    // An empty street alone does not drop the address: a row with just the city
                    // "Oslo" differs from a default address and is kept.
                    if (a != DevPostalAddress()) out.postalAddresses.push_back({label, a});
                    break;
                }
                case ListKind::Date: {
                    if (first.empty()) break;
                    DevDateComponents day;
                    // One bad date fails the whole read instead of losing its row silently, and
                    // the sentence quotes what was typed.
                    if (!parseDay(trimmed(r.values[0]), day)) {
                        problem = "The date \"" + first + "\" is not a valid date.";
                        return false;
                    }
                    out.dates.push_back({label, day});
                    break;
                }
            }
        }
    }
    contact = std::move(out);
    return true;
}

bool ContactCardForm::hasContent() const {
    // Label boxes hold a word from the start, and a removed row waits hidden
    // for its deletion: neither counts.
    for (const QLineEdit* e : findChildren<QLineEdit*>())
        if (!e->text().trimmed().isEmpty() && e->isVisibleTo(this) &&
            qobject_cast<QComboBox*>(e->parentWidget()) == nullptr)
            return true;
    return !note_->toPlainText().trimmed().isEmpty();
}

// Standard words come first, then the wrapper of four characters at each end is stripped.
// "_$!<Foo>!$_" has 11 characters, more than 4 + 4, and the 3 in the middle give "foo". With
// nothing inside, the length is just 8 and the label is shown unchanged.
QString ContactCardForm::labelTitle(const std::string& label) {
    if (const char* word = dev_standard_label_text(label)) return QString::fromUtf8(word);
    static const std::string open = "_$!<", close = ">!$_";
    if (label.size() > open.size() + close.size() && label.starts_with(open) &&
        label.ends_with(close))
        return QString::fromStdString(
                   label.substr(open.size(), label.size() - open.size() - close.size()))
            .toLower();
    return QString::fromStdString(label);
}

std::string ContactCardForm::labelFromTitle(const QString& title) {
    const std::string t = title.trimmed().toStdString();
    if (const char* label = dev_standard_label_for_text(t)) return label;
    return t;
}

QString ContactCardForm::dayText(const DevDateComponents& day) {
    if (day.month == kDevDateComponentUndefined || day.day == kDevDateComponentUndefined)
        return QString();
    // The zero padding matches what parseDay() reads: 9 March of the year 5 gives "0005-03-09",
    // and without a year "03-09".
    if (!day.hasYear()) return QString::asprintf("%02d-%02d", day.month, day.day);
    return QString::asprintf("%04d-%02d-%02d", day.year, day.month, day.day);
}

// Writes day on success alone. The patterns check the shape and QDate the calendar, so
// "2023-02-29" fits the first pattern but is refused, as 2023 is no leap year. The second pattern
// also accepts up to two leading dashes, so "--02-29" reads like "02-29".
bool ContactCardForm::parseDay(const QString& text, DevDateComponents& day) {
    static const QRegularExpression full("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})$");
    static const QRegularExpression noYear("^-{0,2}(\\d{1,2})-(\\d{1,2})$");
    const QString t = text.trimmed();
    if (auto m = full.match(t); m.hasMatch()) {
        const int y = m.captured(1).toInt(), mo = m.captured(2).toInt(), d = m.captured(3).toInt();
        if (y < 1 || !QDate(y, mo, d).isValid()) return false;
        day = DevDateComponents(y, mo, d);
        return true;
    }
    if (auto m = noYear.match(t); m.hasMatch()) {
        const int mo = m.captured(1).toInt(), d = m.captured(2).toInt();
        // 2000 is a leap year, so 02-29 is a day without a year.
        if (!QDate(2000, mo, d).isValid()) return false;
        day = DevDateComponents(kDevDateComponentUndefined, mo, d);
        return true;
    }
    return false;
}
