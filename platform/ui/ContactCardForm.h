// The editor of the contact card: a form over the fields of one device
// contact that a person edits by hand. Names (prefix, given, middle, family,
// suffix, nickname, phonetic given and family), organisation, department and
// job title, labeled phone numbers, e-mail addresses, web addresses, postal
// addresses and dates, the birthday and the note; the photo is shown, not
// edited.
//
// load() fills the form from a contact; read() gives that contact with the
// form's values in place. Properties the form does not edit (related names,
// social profiles, instant-message addresses, the photo, the other-calendar
// birthday, the phonetic middle and organisation names, the previous family
// name) pass through read() unchanged, and a save of the form writes only
// kEditedKeys, so an edit never drops what the form does not show.
//
// Dates are typed as "YYYY-MM-DD", or "MM-DD" for a day without a year.
// Rows whose value is left empty are dropped. Every value is plain text: the
// form never interprets markup.
//
// Its fields are outlined and the focused field or button ringed in the
// palette's colours (FocusOutline), drawn by the form around them.
//
// Main thread only; owned by its parent widget (the card).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/contacts/DevContact.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

class ContactCardForm : public QWidget {
  public:
    // The properties a save of the form writes.
    static constexpr DevFetchKeys kEditedKeys =
        kDevKeyNames | kDevKeyNote | kDevKeyBirthdays | kDevKeyPhoneNumbers |
        kDevKeyEmailAddresses | kDevKeyPostalAddresses | kDevKeyUrlAddresses | kDevKeyDates;

    explicit ContactCardForm(QWidget* parent = nullptr);
    ~ContactCardForm() override;

    void load(const DevContact& contact);
    // The loaded contact with the form's values. False, with a sentence for
    // the person in `problem`, when a typed date is not a day.
    bool read(DevContact& contact, std::string& problem) const;
    // The properties of kEditedKeys in which `edited` (as read() gave it)
    // differs from the contact the form was loaded with: what the person
    // changed, so that a save leaves the rest as the store has it now.
    DevFetchKeys changedKeys(const DevContact& edited) const;
    // True when any field holds text (a new contact needs something).
    bool hasContent() const;
    // Called after every edit.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // How a label shows: a standard one by its word ("_$!<Mobile>!$_" ->
    // "mobile"), a custom one as typed, none as "".
    static QString labelTitle(const std::string& label);
    // The stored form of a label chosen or typed in the form: a shown
    // standard word maps back to its standard label, any other text is custom.
    static std::string labelFromTitle(const QString& title);
    // "YYYY-MM-DD", or "MM-DD" without a year; "" for an unset day.
    static QString dayText(const DevDateComponents& day);
    // The reverse; false when the text is not a day of the calendar.
    static bool parseDay(const QString& text, DevDateComponents& day);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class ListKind { Phone, Email, Url, Address, Date };
    struct Row;
    struct Section;

    QLineEdit* addLine(QFormLayout* form, const char* objectName, const QString& placeholder);
    Section& section(ListKind kind);
    void addRow(ListKind kind, const std::string& label, const std::vector<QString>& values);
    void removeRow(ListKind kind, QWidget* row);
    void clearRows();
    void notify() const;

    DevContact original_;
    QLabel* photo_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* given_ = nullptr;
    QLineEdit* middle_ = nullptr;
    QLineEdit* family_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    QLineEdit* nickname_ = nullptr;
    QLineEdit* phoneticGiven_ = nullptr;
    QLineEdit* phoneticFamily_ = nullptr;
    QLineEdit* organization_ = nullptr;
    QLineEdit* department_ = nullptr;
    QLineEdit* jobTitle_ = nullptr;
    QLineEdit* birthday_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    std::vector<Section> sections_;
    std::function<void()> changed_;
};
