#include "platform/ui/ContactCard.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevSaveRequest.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContactCardForm.h"
#include "platform/ui/ContactCardPhoto.h"
#include "platform/ui/ContactCardPicker.h"
#include "platform/ui/ContrastRatio.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/MnemonicText.h"
#include "platform/ui/WrappingLabel.h"

namespace {

// The notice line above the card's pages, in the palette's warning red
// (BrightText) where that reads on the window's ground. Qt's own palette and
// many desktop ones keep BrightText white, for texts on dark fills: there the
// notice takes the palette's plain text. Chosen again whenever the palette
// changes (a theme switch).
class NoticeLabel : public QLabel {
  public:
    explicit NoticeLabel(QWidget* parent) : QLabel(parent) { chooseColour(); }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) chooseColour();
        QLabel::changeEvent(event);
    }

  private:
    void chooseColour() {
        const QPalette& p = palette();
        const bool redReads = ContrastRatio(p.color(QPalette::BrightText), p.color(QPalette::Window)) >= 4.5;
        const QPalette::ColorRole role = redReads ? QPalette::BrightText : QPalette::WindowText;
        // Setting the role is itself a palette change: only a new one is set.
        if (foregroundRole() != role) setForegroundRole(role);
    }
};

// A value that acts when clicked (call, mail, open): its text left-aligned in
// the palette's link colour, with no frame. Painted here, since a style
// sheet would cut the widget off from its window's palette.
class ValueButton : public QPushButton {
  public:
    ValueButton(const QString& text, QWidget* parent) : QPushButton(parent) {
        setText(MnemonicText::escaped(text));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(MnemonicText::shown(text())), m.height() + 4};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor color = palette().color(QPalette::Link);
        if (isDown()) color.setAlpha(128);
        p.setPen(color);
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(MnemonicText::shown(text()), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// The page of the shown values, which rings the focused value or button
// (their own painting shows no focus).
class DetailsPage : public QWidget {
  public:
    DetailsPage() { FocusOutline::follow(this); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FocusOutline::paint(this, painter);
    }
};

QString text(const std::string& s) { return QString::fromStdString(s); }

// A label that shows its text as it is (contact values are never markup),
// wrapped to the page's width, inside words where a word is wider.
QLabel* plainLabel(const QString& value, QWidget* parent) {
    auto* label = new WrappingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(value);
    return label;
}

QString addressText(const DevPostalAddress& a) {
    QStringList lines;
    if (!a.street.empty()) lines << text(a.street);
    QStringList middle;
    for (const std::string* part : {&a.city, &a.state, &a.postalCode})
        if (!part->empty()) middle << text(*part);
    if (!middle.isEmpty()) lines << middle.join(' ');
    if (!a.country.empty()) lines << text(a.country);
    return lines.join('\n');
}

template <typename T>
bool containsValue(const std::vector<DevLabeledValue<T>>& list, const T& value) {
    for (const auto& v : list)
        if (v.value == value) return true;
    return false;
}

// Adds the values to a contact of the store, as "Add to Existing Contact"
// does: an empty field takes the value's, a labeled value the contact lacks
// is appended (a phone number compared by its digits). Nothing is removed.
void mergeValues(DevContact& target, const DevContact& values) {
    auto fill = [](std::string& field, const std::string& value) {
        if (field.empty()) field = value;
    };
    fill(target.namePrefix, values.namePrefix);
    fill(target.givenName, values.givenName);
    fill(target.middleName, values.middleName);
    fill(target.familyName, values.familyName);
    fill(target.nameSuffix, values.nameSuffix);
    fill(target.nickname, values.nickname);
    fill(target.phoneticGivenName, values.phoneticGivenName);
    fill(target.phoneticFamilyName, values.phoneticFamilyName);
    fill(target.organizationName, values.organizationName);
    fill(target.departmentName, values.departmentName);
    fill(target.jobTitle, values.jobTitle);
    if (target.note.empty()) target.note = values.note;
    else if (!values.note.empty() && target.note.find(values.note) == std::string::npos)
        target.note += "\n" + values.note;
    if (!target.birthday) target.birthday = values.birthday;
    for (const auto& v : values.phoneNumbers) {
        bool known = false;
        for (const auto& t : target.phoneNumbers) known = known || util_same_phone_digits(t.value, v.value);
        if (!known) target.phoneNumbers.push_back(v);
    }
    auto join = [](auto& into, const auto& from) {
        for (const auto& v : from)
            if (!containsValue(into, v.value)) into.push_back(v);
    };
    join(target.emailAddresses, values.emailAddresses);
    join(target.urlAddresses, values.urlAddresses);
    join(target.postalAddresses, values.postalAddresses);
    join(target.dates, values.dates);
}

}  // namespace

namespace {

// The refusal of a call the card's access left empty.
DevContactError noAccess() { return {kDevContactsErrStorage, "The contacts cannot be reached from this card."}; }

}  // namespace

ContactCard* ContactCard::forContact(const DevContact& contact, ContactCardAccess access,
                                     std::shared_ptr<DevContactStore> store) {
    auto* card = new ContactCard(Kind::Stored, contact, std::move(store));
    card->setAccess(std::move(access));
    return card;
}

ContactCard* ContactCard::forUnknownContact(const DevContact& values, ContactCardAccess access,
                                            std::shared_ptr<DevContactStore> store) {
    DevContact unknown = values;
    unknown.identifier.clear();
    auto* card = new ContactCard(Kind::Unknown, unknown, std::move(store));
    card->setAccess(std::move(access));
    return card;
}

ContactCard* ContactCard::forNewContact(const DevContact& values, ContactCardAccess access,
                                        std::shared_ptr<DevContactStore> store) {
    DevContact fresh = values;
    fresh.identifier.clear();
    auto* card = new ContactCard(Kind::New, fresh, std::move(store));
    card->setAccess(std::move(access));
    return card;
}

ContactCard::ContactCard(Kind kind, const DevContact& contact,
                         std::shared_ptr<DevContactStore> store)
    : kind_(kind), contact_(contact),
      store_(std::move(store)) {
    setObjectName("contactCard");
}

void ContactCard::setAccess(ContactCardAccess access) {
    access_ = std::move(access);
    if (!store_) store_ = access_.store;
}

ContactCard::~ContactCard() = default;

void ContactCard::setAllowsEditing(bool allows) {
    allowsEditing_ = allows;
    if (isViewLoaded() && mode_ == Mode::Showing) showDetails();
}

void ContactCard::setAllowsActions(bool allows) {
    allowsActions_ = allows;
    if (isViewLoaded() && mode_ == Mode::Showing) showDetails();
}

void ContactCard::setDelegate(ContactCardDelegate* delegate) { delegate_.set(delegate); }

QString ContactCard::notice() const { return notice_ ? notice_->text() : QString(); }

void ContactCard::viewDidLoad() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    notice_ = new NoticeLabel(this);
    notice_->setObjectName("cardNotice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setContentsMargins(16, 8, 16, 8);
    notice_->hide();
    column->addWidget(notice_);
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);

    detailsScroll_ = new QScrollArea(pages_);
    detailsScroll_->setWidgetResizable(true);
    detailsScroll_->setFrameShape(QFrame::NoFrame);
    // The pages themselves take no focus, which they could not show: the
    // keyboard goes to their values and fields, which show it.
    detailsScroll_->setFocusPolicy(Qt::NoFocus);
    pages_->addWidget(detailsScroll_);

    formScroll_ = new QScrollArea(pages_);
    formScroll_->setWidgetResizable(true);
    formScroll_->setFrameShape(QFrame::NoFrame);
    formScroll_->setFocusPolicy(Qt::NoFocus);
    form_ = new ContactCardForm();
    form_->setChangeHandler([this] {
        if (mode_ == Mode::Editing && purpose_ == Purpose::Create) updateNavigation();
    });
    formScroll_->setWidget(form_);
    pages_->addWidget(formScroll_);

    picker_ = new ContactCardPicker(pages_);
    picker_->setPickHandler([this](const std::string& identifier) { picked(identifier); });
    pages_->addWidget(picker_);

    if (!access_.changeNotification.empty())
        storeChanges_ = NotificationCenter::defaultCenter().observe(
            access_.changeNotification, store_.get(), [this](const Notification&) { refreshFromStore(); });

    if (kind_ == Kind::New) {
        edit(Purpose::Create, contact_);
        return;
    }
    if (kind_ == Kind::Stored) refreshFromStore();
    showDetails();
}

void ContactCard::showDetails() {
    mode_ = Mode::Showing;
    if (pages_ == nullptr) return;
    rebuildDetails();
    pages_->setCurrentWidget(detailsScroll_);
    updateNavigation();
}

void ContactCard::rebuildDetails() {
    if (detailsScroll_ == nullptr) return;
    // A value of the page being replaced that holds the keyboard focus hands
    // it to the value in the same place of the new page, so that a reread of
    // the contact (after a save, or a change elsewhere) leaves a keyboard
    // user where they were.
    // The values of a page that can take the focus, in their order.
    const auto focusable = [](QWidget* page) {
        QList<QWidget*> values = page->findChildren<QWidget*>();
        values.removeIf([](QWidget* w) { return w->focusPolicy() == Qt::NoFocus; });
        return values;
    };
    const qsizetype focusedAt =
        details_ != nullptr ? focusable(details_).indexOf(QApplication::focusWidget()) : qsizetype(-1);
    details_ = new DetailsPage();
    details_->setObjectName("cardDetails");
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);

    auto* photo = new QLabel(details_);
    photo->setObjectName("cardPhoto");
    photo->setPixmap(ContactCardPhoto::pixmap(contact_, 96));
    photo->setAlignment(Qt::AlignCenter);
    column->addWidget(photo);
    QString name = text(DevContactFormatter::displayName(contact_));
    if (name.trimmed().isEmpty()) name = "No Name";
    QLabel* title = plainLabel(name, details_);
    title->setObjectName("cardName");
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    QStringList work;
    for (const std::string* part : {&contact_.jobTitle, &contact_.departmentName})
        if (!part->empty()) work << text(*part);
    if (!contact_.organizationName.empty() &&
        text(contact_.organizationName) != name)
        work << text(contact_.organizationName);
    if (!work.isEmpty()) {
        QLabel* sub = plainLabel(work.join(QString::fromUtf8(" \u00b7 ")), details_);
        sub->setAlignment(Qt::AlignCenter);
        column->addWidget(sub);
    }
    if (!contact_.nickname.empty()) {
        QLabel* nick = plainLabel("\u201c" + text(contact_.nickname) + "\u201d", details_);
        nick->setAlignment(Qt::AlignCenter);
        column->addWidget(nick);
    }

    // A value without a label is captioned by its kind, in the card's own
    // lower-case words ("birthday", "note"), so no value stands bare.
    auto orKind = [](const QString& caption, const char* kind) {
        return caption.trimmed().isEmpty() ? QString::fromUtf8(kind) : caption;
    };
    auto captionOf = [&](const std::string& label, const char* kind) {
        return orKind(ContactCardForm::labelTitle(label), kind);
    };
    // Every value is a stop of the keyboard, those that only show (an
    // address, a day, the note) as well as those that act: Tab reaches it
    // and the page scrolls it into view, so a card taller than the window is
    // read to its end without the mouse.
    auto field = [&](const QString& label, QWidget* value) {
        value->setFocusPolicy(Qt::StrongFocus);
        QLabel* caption = plainLabel(label, details_);
        caption->setForegroundRole(QPalette::PlaceholderText);  // the palette's quieter text
        column->addSpacing(6);
        column->addWidget(caption);
        column->addWidget(value);
    };
    auto valueRow = [&](ContactCardProperty::Kind kind, const std::string& label,
                        const std::string& value) {
        const QString shown = text(value);
        const char* kindWord = kind == ContactCardProperty::Kind::Phone   ? kPhoneCaption
                               : kind == ContactCardProperty::Kind::Email ? kEmailCaption
                                                                          : kUrlCaption;
        if (!allowsActions_) {
            field(captionOf(label, kindWord), plainLabel(shown, details_));
            return;
        }
        auto* button = new ValueButton(shown, details_);
        ContactCardProperty property{kind, label, value};
        connect(button, &QPushButton::clicked, this, [this, property] { performAction(property); });
        field(captionOf(label, kindWord), button);
    };
    for (const auto& v : contact_.phoneNumbers)
        valueRow(ContactCardProperty::Kind::Phone, v.label, v.value);
    for (const auto& v : contact_.emailAddresses)
        valueRow(ContactCardProperty::Kind::Email, v.label, v.value);
    for (const auto& v : contact_.urlAddresses)
        valueRow(ContactCardProperty::Kind::Url, v.label, v.value);
    for (const auto& v : contact_.postalAddresses)
        field(captionOf(v.label, kAddressCaption), plainLabel(addressText(v.value), details_));
    if (contact_.birthday) field("birthday", plainLabel(ContactCardForm::dayText(*contact_.birthday), details_));
    for (const auto& v : contact_.dates)
        field(captionOf(v.label, kDateCaption), plainLabel(ContactCardForm::dayText(v.value), details_));
    for (const auto& v : contact_.contactRelations)
        field(captionOf(v.label, kRelationCaption), plainLabel(text(v.value), details_));
    for (const auto& v : contact_.socialProfiles)
        field(orKind(text(v.value.service), kProfileCaption),
              plainLabel(text(v.value.username.empty() ? v.value.urlString : v.value.username), details_));
    for (const auto& v : contact_.instantMessageAddresses)
        field(orKind(text(v.value.service), kMessagingCaption), plainLabel(text(v.value.username), details_));
    if (!contact_.note.empty())
        field("note", plainLabel(text(contact_.note), details_));
    else if (contact_.noteKeptUnloaded)
        field("note", plainLabel(kLongNoteKept, details_));

    if (kind_ == Kind::Unknown && allowsEditing_) {
        column->addSpacing(16);
        for (const char* title : {kCreateNewContact, kAddToExistingContact}) {
            auto* button = new QPushButton(title, details_);
            button->setObjectName(title);
            column->addWidget(button);
            if (std::string(title) == kCreateNewContact)
                connect(button, &QPushButton::clicked, this, [this] { edit(Purpose::Create, contact_); });
            else
                connect(button, &QPushButton::clicked, this, [this] { pickExisting(); });
        }
    }
    column->addStretch(1);
    detailsScroll_->setWidget(details_);  // deletes the previous details
    if (focusedAt < 0) return;
    // The same place, or the last value where the page is now shorter.
    const QList<QWidget*> values = focusable(details_);
    if (!values.isEmpty()) values[std::min(focusedAt, values.size() - 1)]->setFocus(Qt::OtherFocusReason);
}

void ContactCard::updateNavigation() {
    NavigationItem& item = navigationItem();
    if (mode_ == Mode::Showing) {
        item.setLeftBarButtonItem(nullptr);
        if (kind_ == Kind::Stored && allowsEditing_ && !vanished_) {
            const MainQueueContext main(this);
            item.setRightBarButtonItem(BarButtonItem::withTitle(kEdit, [this, main] {
                // The shown contact follows the store's change notice: a
                // contact gone meanwhile is found by the save.
                if (main.alive() && !waiting_ && !vanished_) edit(Purpose::Update, contact_);
            }));
        } else {
            item.setRightBarButtonItem(nullptr);
        }
        return;
    }
    const MainQueueContext main(this);
    auto cancel = BarButtonItem::withTitle(kCancel, [this, main] {
        if (main.alive() && !waiting_) askCancel();
    });
    // Escape and Alt+Left press Cancel, as they press Back on other screens.
    cancel->setLeadsBack(true);
    item.setLeftBarButtonItem(cancel);
    if (mode_ == Mode::Picking) {
        item.setRightBarButtonItem(nullptr);
        return;
    }
    auto done = BarButtonItem::withTitle(kDone, [this, main] {
        if (main.alive()) this->done();
    });
    done->setEnabled(!waiting_ && (purpose_ != Purpose::Create || form_->hasContent()));
    done->setCompletesForm(true);
    item.setRightBarButtonItem(done);
}

void ContactCard::setNotice(const QString& message) {
    if (notice_ == nullptr) return;
    notice_->setText(message);
    notice_->setVisible(!message.isEmpty());
}

void ContactCard::edit(Purpose purpose, const DevContact& start) {
    purpose_ = purpose;
    mode_ = Mode::Editing;
    editedFrom_ = start;
    form_->load(start);
    // The note field starts empty: typing one replaces the long note.
    if (!vanished_) setNotice(start.noteKeptUnloaded && start.note.empty() ? kLongNoteEditing : QString());
    pages_->setCurrentWidget(formScroll_);
    formScroll_->ensureVisible(0, 0);
    updateNavigation();
    // The keyboard starts at the form's first field, not wherever the
    // replaced Edit button's focus happened to fall.
    if (!isVisible()) return;
    for (QWidget* w = form_->nextInFocusChain(); w != form_ && form_->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void ContactCard::pickExisting() {
    if (waiting_) return;
    if (!access_.names) {
        namesRead(kDevContactsErrStorage, noAccess(), {});
        return;
    }
    waiting_ = true;
    const MainQueueContext main(this);
    access_.names(store_, [this, main](int32_t rc, const DevContactError& error, std::vector<ContactCardName> names) {
        if (!main.alive()) return;
        waiting_ = false;
        namesRead(rc, error, std::move(names));
    });
}

void ContactCard::namesRead(int32_t rc, const DevContactError& error, std::vector<ContactCardName> names) {
    if (rc != kDevContactsOk) {
        fail(error, "The contacts could not be read: ");
        return;
    }
    picker_->showNames(std::move(names));
    mode_ = Mode::Picking;
    setNotice(QString());
    pages_->setCurrentWidget(picker_);
    updateNavigation();
}

void ContactCard::fetch(const std::string& identifier, bool wait, ContactCardAccess::FetchDone done) {
    if (!access_.fetch) {
        done(kDevContactsErrStorage, noAccess(), DevContact());
        return;
    }
    // Read off the main thread; when asked, "Done", "Cancel" and "Edit" wait for it.
    waiting_ = waiting_ || wait;
    const MainQueueContext main(this);
    access_.fetch(store_, identifier,
                  [this, main, wait, done = std::move(done)](int32_t rc, const DevContactError& error,
                                                             const DevContact& contact) {
                      if (!main.alive()) return;
                      if (wait) waiting_ = false;
                      done(rc, error, contact);
                  });
}

void ContactCard::picked(const std::string& identifier) {
    if (waiting_) return;
    fetch(identifier, true, [this, identifier](int32_t rc, const DevContactError& error, const DevContact& existing) {
        pickedRead(identifier, rc, error, existing);
    });
}

void ContactCard::pickedRead(const std::string& identifier, int32_t rc, DevContactError error, DevContact existing) {
    if (mode_ != Mode::Picking) return;  // cancelled meanwhile
    if (rc != 1) {
        if (rc == 0) error = {kDevContactsErrNotFound, "no contact " + identifier};
        fail(error, rc == 0 ? QString(kVanishedNotice) + " " : "The contact could not be read: ");
        return;
    }
    mergePhoto_ = existing.imageData.empty() && !contact_.imageData.empty();
    mergeValues(existing, contact_);
    if (mergePhoto_) existing.imageData = contact_.imageData;
    edit(Purpose::Merge, existing);
}

void ContactCard::done() {
    if (waiting_) return;
    DevContact edited;
    std::string problem;
    if (!form_->read(edited, problem)) {
        setNotice(text(problem));  // the person's typing, not the store: nothing to report
        return;
    }
    if (purpose_ == Purpose::Create && !form_->hasContent()) return;
    DevSaveRequest request;
    if (purpose_ == Purpose::Create) {
        edited.identifier.clear();
        edited.keys = kDevKeysAll;
        edited.identifier = request.addContact(edited, "");
    } else {
        // An edit writes only what the person changed: a sync may have changed
        // the contact's other properties since the form was opened. A merge
        // writes the whole form, which holds values the store does not yet.
        edited.keys = purpose_ == Purpose::Update ? form_->changedKeys(edited) : ContactCardForm::kEditedKeys;
        if (purpose_ == Purpose::Merge && mergePhoto_) edited.keys |= kDevKeyImageData;
        // An edit is checked against what it read: a property another
        // program changed meanwhile refuses it rather than be overwritten.
        if (purpose_ == Purpose::Update)
            request.updateContact(edited, editedFrom_);
        else
            request.updateContact(edited);
    }
    if (!access_.save) {
        saved(edited, kDevContactsErrStorage, noAccess(), DevContact());
        return;
    }
    // The opener saves off the main thread; "Done" and "Cancel" wait for it.
    waiting_ = true;
    updateNavigation();
    const MainQueueContext main(this);
    access_.save(store_, std::move(request), edited.identifier,
                 [this, main, edited](int32_t rc, const DevContactError& error, const DevContact& back) {
                     if (!main.alive()) return;
                     waiting_ = false;
                     saved(edited, rc, error, back);
                 });
}

void ContactCard::saved(const DevContact& edited, int32_t rc, const DevContactError& error, const DevContact& back) {
    if (rc != kDevContactsOk) {
        updateNavigation();
        if (error.code == kDevContactsErrNotFound && purpose_ != Purpose::Create) {
            vanished_ = true;
            fail(error, QString(kVanishedNotice) + " ");
        } else if (error.code == kDevContactsErrChangedMeanwhile) {
            // Changed elsewhere since the form was opened: said, and the
            // contact shown as it now is.
            fail(error, "The contact could not be saved: ");
            const std::string id = contact_.identifier;
            fetch(id, true, [this, id](int32_t read, const DevContactError& readError, const DevContact& now) {
                if (mode_ != Mode::Editing || contact_.identifier != id) return;
                if (read != 1) return fail(readError, "The contact could not be read: ");
                contact_ = now;
                showDetails();
            });
        } else {
            fail(error, "The contact could not be saved: ");
        }
        return;
    }
    DevContact shown = back;
    if (shown.identifier.empty()) {
        // Saved, but not readable back at once: show what was written.
        shown = edited;
        shown.keys = kDevKeysAll;
    }
    const ContactCardOutcome outcome =
        purpose_ == Purpose::Create ? ContactCardOutcome::Created : ContactCardOutcome::Updated;
    kind_ = Kind::Stored;
    contact_ = std::move(shown);
    vanished_ = false;
    mergePhoto_ = false;
    setNotice(QString());
    showDetails();
    finish(outcome, &contact_);
}

void ContactCard::askCancel() {
    // A new contact whose form holds typing is not dropped without asking.
    if (mode_ != Mode::Editing || kind_ != Kind::New || form_ == nullptr || !form_->hasContent())
        return cancel();
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    sheet->setObjectName("discardQuestion");
    const MainQueueContext main(this);
    sheet->addAction(kDiscardChanges, AlertActionStyle::Destructive, [this, main] {
        if (main.alive()) cancel();
    });
    sheet->addAction(kKeepEditing, AlertActionStyle::Cancel);
    sheet->show(this);
}

void ContactCard::cancel() {
    mergePhoto_ = false;
    if (!vanished_) setNotice(QString());
    showDetails();
    finish(ContactCardOutcome::Left, nullptr);
}

void ContactCard::refreshFromStore() {
    if (kind_ != Kind::Stored || contact_.identifier.empty()) return;
    const std::string asked = contact_.identifier;
    const uint64_t read = ++refreshes_;
    fetch(asked, false, [this, asked, read](int32_t rc, const DevContactError& error, const DevContact& fresh) {
        // Only the latest read counts, and only while the card shows that
        // contact of the store and saves nothing (a save reads it back).
        if (read != refreshes_ || waiting_ || kind_ != Kind::Stored || contact_.identifier != asked) return;
        refreshed(rc, error, fresh);
    });
}

void ContactCard::refreshed(int32_t rc, const DevContactError& error, const DevContact& fresh) {
    if (rc == 1) {
        const bool wasVanished = vanished_;
        vanished_ = false;
        contact_ = fresh;
        if (wasVanished) setNotice(QString());
        if (mode_ == Mode::Showing) showDetails();
        return;
    }
    if (rc == 0) {
        vanished_ = true;
        setNotice(kVanishedNotice);
        if (mode_ == Mode::Showing) updateNavigation();
        return;
    }
    fail(error, "The contact could not be read: ");
}

void ContactCard::fail(const DevContactError& error, const QString& what) {
    setNotice(what + text(error.text));
    if (ContactCardDelegate* d = delegate()) d->contactCardDidFail(*this, error);
}

void ContactCard::finish(ContactCardOutcome outcome, const DevContact* contact) {
    ContactCardDelegate* d = delegate();
    if (d == nullptr) return;
    QPointer<ContactCard> self(this);
    d->contactCardDidComplete(*this, outcome, contact);
    if (self.isNull() || kind_ != Kind::Stored || contact_.identifier.empty()) return;
    // The delegate may have removed the temporary contact at once: asked
    // through the access, off the main thread, like the card's other reads.
    const std::string shown = contact_.identifier;
    fetch(shown, false, [this, shown](int32_t rc, const DevContactError&, const DevContact&) {
        if (rc == 0 && kind_ == Kind::Stored && contact_.identifier == shown) releaseShownContact();
    });
}

void ContactCard::releaseShownContact() {
    if (kind_ != Kind::Stored) return;
    kind_ = Kind::Unknown;
    contact_.identifier.clear();
    allowsEditing_ = false;
    vanished_ = false;
    setNotice(QString());
    if (mode_ == Mode::Showing) showDetails();
}

void ContactCard::performAction(const ContactCardProperty& property) {
    if (ContactCardDelegate* d = delegate())
        if (!d->contactCardShouldPerformDefaultAction(*this, property)) return;
    QUrl url;
    switch (property.kind) {
        case ContactCardProperty::Kind::Phone: {
            QString dial;
            for (QChar c : text(property.value))
                if (c.isDigit() || c == '+' || c == '*' || c == '#') dial += c;
            url = QUrl("tel:" + dial);
            break;
        }
        case ContactCardProperty::Kind::Email:
            url.setScheme("mailto");
            url.setPath(text(property.value).trimmed());
            break;
        case ContactCardProperty::Kind::Url:
            url = QUrl::fromUserInput(text(property.value).trimmed());
            break;
    }
    UrlOpener::openUrl(url);
}
