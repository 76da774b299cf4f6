// The contact card: one contact of the device contact store shown on a
// screen of its own, with its editor. Three kinds, made by the factories:
//
//   forContact()        a contact of the store (its identifier set). With
//                       editing allowed, "Edit" opens the form; "Done" writes
//                       the change (Updated), "Cancel" drops it (Left).
//   forUnknownContact() values that are no contact of the store (a contact of
//                       an address book shown through the card). With editing
//                       allowed it offers "Create New Contact" (the form,
//                       prefilled; "Done" adds it: Created) and "Add to
//                       Existing Contact" (a list of the store's contacts; the
//                       values join the chosen one in the form; "Done"
//                       writes it: Updated). "Cancel" in either: Left.
//   forNewContact()     an empty form; "Done" adds the contact (Created),
//                       "Cancel": Left, after asking whether to discard
//                       the typing when a field holds text. "Done" waits
//                       until a field holds text.
//
// After Created or Updated the card shows the saved contact as a contact of
// the store. The delegate hears every "Done" that saved and every "Cancel",
// once each, with the outcome and the saved contact; so a screen can tell a
// contact the card created (and may delete again) from one it updated.
// Closing the card is the delegate's business (the card never pops itself).
// A delegate that removes the saved contact from the store while it is told
// (it kept the values elsewhere, the store's contact was a temporary one)
// leaves the card showing those values read-only, with no warning.
//
// Actions (allowsActions): phone numbers, e-mail and web addresses show as
// buttons that open them (tel:, mailto:, the browser) through UrlOpener,
// after the delegate agreed. Without actions they are plain text.
//
// Failures are never silent. A save the store refuses keeps the form and its
// text, shows the store's message on the card and is reported to the
// delegate (contactCardDidFail). A stored contact that vanishes while the
// card shows it (deleted by another screen or device change; the card
// follows the store's change notice) is said on the card, and editing ends
// there; a save that finds it gone is reported like any refused save.
//
// Reaching the store: the card's opener hands it a ContactCardAccess, whose
// save applies "Done"'s request and reads the contact back, and whose names
// read the list of "Add to Existing Contact", both off the main thread; the
// card waits for their answer (its "Done" and "Cancel" do nothing
// meanwhile). A card given none does both itself, at once, on the main
// thread. Its fetch reads the shown contact again (when the store's change
// notice comes, before "Edit") and the picked one, off the main thread too;
// without it the card reads them itself. The opener also names the store
// the card shows (when its factory was given none) and the notice that
// store posts when its contacts change, which the card follows.
//
// Main thread only; every callback runs on it. The card is owned by its container (a navigation
// controller). It holds its delegate weakly when the delegate is a QObject
// (a screen): once that is gone, nothing is called; any other delegate must
// outlive the card.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ContactCardPicker.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WeakDelegate.h"

class ContactCard;
class ContactCardForm;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// How a card's editor ended.
enum class ContactCardOutcome {
    Left,     // cancelled: the store is as it was
    Created,  // a new contact was added to the store by the card
    Updated,  // a contact that was in the store before was changed
};

// A value the card offers an action for.
struct ContactCardProperty {
    enum class Kind { Phone, Email, Url };
    Kind kind = Kind::Phone;
    std::string label;
    std::string value;
};

class ContactCardDelegate {
  public:
    virtual ~ContactCardDelegate() = default;
    // The editor ended. `contact` is the saved contact (identifier set, every
    // key) for Created and Updated, nullptr for Left.
    virtual void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome,
                                        const DevContact* contact) = 0;
    // The store refused a read or a save (the card still shows, with its form).
    virtual void contactCardDidFail(ContactCard& card, const DevContactError& error) {
        (void)card, (void)error;
    }
    // Before an action opens a value; true lets it go ahead.
    virtual bool contactCardShouldPerformDefaultAction(ContactCard& card,
                                                       const ContactCardProperty& property) {
        (void)card, (void)property;
        return true;
    }
};

// How a card reaches the store through its opener. Each call runs its
// work off the main thread and calls `done` once, on the main thread. Every
// card is made with one: the card never touches the store on the main
// thread itself, and a call left empty is refused.
struct ContactCardAccess {
    // The result of a save: kDevContactsOk or the store's code with its
    // error, and the saved contact read back with every key (identifier
    // empty when it could not be read back).
    using SaveDone = std::function<void(int32_t rc, const DevContactError& error, const DevContact& saved)>;
    // Applies `request` to `store`, then reads the contact `identifier` back.
    std::function<void(std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                       SaveDone done)>
        save;
    // The store's names for "Add to Existing Contact" (ContactCardPicker::readNames).
    using NamesDone =
        std::function<void(int32_t rc, const DevContactError& error, std::vector<ContactCardName> names)>;
    std::function<void(std::shared_ptr<DevContactStore> store, NamesDone done)> names;
    // Reads the contact `identifier` with every key: rc 1 found, 0 no such
    // contact, else the store's code with its error.
    using FetchDone = std::function<void(int32_t rc, const DevContactError& error, const DevContact& contact)>;
    std::function<void(std::shared_ptr<DevContactStore> store, std::string identifier, FetchDone done)> fetch;
    // The store a card made without one shows.
    std::shared_ptr<DevContactStore> store;
    // The notice the store posts when its contacts changed ("": none followed).
    std::string changeNotification;
};

class ContactCard : public Screen {
  public:
    enum class Kind { Stored, Unknown, New };
    enum class Mode { Showing, Editing, Picking };

    // `store` null: the one `access` names.
    static ContactCard* forContact(const DevContact& contact, ContactCardAccess access,
                                   std::shared_ptr<DevContactStore> store = nullptr);
    static ContactCard* forUnknownContact(const DevContact& values, ContactCardAccess access,
                                          std::shared_ptr<DevContactStore> store = nullptr);
    static ContactCard* forNewContact(const DevContact& values, ContactCardAccess access,
                                      std::shared_ptr<DevContactStore> store = nullptr);
    ~ContactCard() override;

    // Both default to true; set before the card shows.
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows);
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool allows);

    void setDelegate(ContactCardDelegate* delegate);
    // Replaces how the card saves and reads (its later calls go there); a
    // call left empty is refused.
    void setAccess(ContactCardAccess access);
    // A save or a read of the names is under way.
    bool waiting() const { return waiting_; }

    Kind kind() const { return kind_; }
    Mode mode() const { return mode_; }
    // What the card shows: the stored contact (identifier set) or the values.
    const DevContact& contact() const { return contact_; }
    // True once a shown stored contact is no longer in the store.
    bool contactVanished() const { return vanished_; }
    // The message shown on the card ("" when none).
    QString notice() const;
    // The delegate kept the shown values elsewhere and removes (or has
    // removed) the store's contact the card showed them through, a temporary
    // one: the card keeps showing the values, as values now, no longer offers
    // to edit them, and the store's change notice that follows is no news to it.
    void releaseShownContact();

    // The texts of the card's own buttons and messages.
    static constexpr const char* kEdit = "Edit";
    static constexpr const char* kDone = "Done";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kCreateNewContact = "Create New Contact";
    static constexpr const char* kAddToExistingContact = "Add to Existing Contact";
    static constexpr const char* kVanishedNotice = "This contact is no longer in your contacts.";
    static constexpr const char* kDiscardChanges = "Discard Changes";
    // A note too long to show, kept in the contact's card file.
    static constexpr const char* kLongNoteKept = "A note too long to show is kept with this contact.";
    static constexpr const char* kLongNoteEditing =
        "A note too long to show is kept with this contact; a note typed here replaces it.";
    // Captions of values that carry no label of their own, by kind.
    static constexpr const char* kPhoneCaption = "phone";
    static constexpr const char* kEmailCaption = "email";
    static constexpr const char* kUrlCaption = "url";
    static constexpr const char* kAddressCaption = "address";
    static constexpr const char* kDateCaption = "date";
    static constexpr const char* kRelationCaption = "related name";
    static constexpr const char* kProfileCaption = "social profile";
    static constexpr const char* kMessagingCaption = "instant message";
    static constexpr const char* kKeepEditing = "Keep Editing";

  protected:
    void viewDidLoad() override;

  private:
    // What "Done" does with the form.
    enum class Purpose { Update, Create, Merge };

    ContactCard(Kind kind, const DevContact& contact, std::shared_ptr<DevContactStore> store);
    void showDetails();
    void rebuildDetails();
    void edit(Purpose purpose, const DevContact& start);
    void pickExisting();
    void picked(const std::string& identifier);
    void done();
    // The answer of "Done"'s save.
    void saved(const DevContact& edited, int32_t rc, const DevContactError& error, const DevContact& saved);
    // The answer of the names' read.
    void namesRead(int32_t rc, const DevContactError& error, std::vector<ContactCardName> names);
    // "Cancel": asks first when a new contact's form holds text (an action
    // sheet, "Discard Changes" / "Keep Editing"), then cancel().
    void askCancel();
    void cancel();
    // Reads the shown contact again (through the access's fetch when it has
    // one) and shows it.
    void refreshFromStore();
    // The answer of that read.
    void refreshed(int32_t rc, const DevContactError& error, const DevContact& fresh);
    // Reads the contact `identifier` through the access (`wait`: the card's
    // buttons wait for it), or at once.
    void fetch(const std::string& identifier, bool wait, ContactCardAccess::FetchDone done);
    // The answer of the picked contact's read.
    void pickedRead(const std::string& identifier, int32_t rc, DevContactError error, DevContact existing);
    void updateNavigation();
    void setNotice(const QString& text);
    void finish(ContactCardOutcome outcome, const DevContact* contact);
    void fail(const DevContactError& error, const QString& what);
    void performAction(const ContactCardProperty& property);
    ContactCardDelegate* delegate() const { return delegate_.get(); }

    Kind kind_;
    Mode mode_ = Mode::Showing;
    Purpose purpose_ = Purpose::Update;
    DevContact contact_;
    std::shared_ptr<DevContactStore> store_;
    bool allowsEditing_ = true;
    bool allowsActions_ = true;
    bool vanished_ = false;
    bool mergePhoto_ = false;  // a merge gives the chosen contact the values' photo
    DevContact editedFrom_;    // the contact as the form was loaded with it
    bool waiting_ = false;     // a save or a read the buttons wait for is under way
    uint64_t refreshes_ = 0;   // reads of the shown contact asked for so far
    ContactCardAccess access_;
    WeakDelegate<ContactCardDelegate> delegate_;

    QLabel* notice_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* detailsScroll_ = nullptr;
    QWidget* details_ = nullptr;
    QScrollArea* formScroll_ = nullptr;
    ContactCardForm* form_ = nullptr;
    ContactCardPicker* picker_ = nullptr;
    NotificationCenter::Registration storeChanges_;
};
