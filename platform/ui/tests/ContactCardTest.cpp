// The contact card over a real device store in a temporary folder: showing,
// editing, creating and adding to an existing contact, what the delegate is
// told, the actions, and a contact that vanishes or a store that refuses.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/ContactCardForm.h"
#include "platform/ui/ContactCardPicker.h"
#include "platform/ui/ContactCardPhoto.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/ContrastRatio.h"
#include "platform/ui/testing/DrawnContrast.h"
#include "platform/ui/testing/CardDriver.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "tests/support/TempFolder.h"

namespace {

// The folder handed to the ScreenDriver that show() makes. Outside a PNG pass savePng("x") writes
// x.png straight into it; in a pass just its last part is used, as the name of the set. The macro
// comes from the build, so the file does not compile without it.
const std::string kPngs = std::string(TABULON_SCREENSHOT_DIR);

// One completion as the delegate heard it. It holds a copy of the identifier and not the contact's
// pointer, so a test can read it long after the callback has returned.
struct Heard {
    ContactCardOutcome outcome;
    std::string identifier;  // "" for Left
};

// Writes down what the card tells it, in the order it is told, so a test checks both the content
// and the number of calls. As a member of the fixture it outlives the card, which goes with
// window_ in TearDown().
class RecordingDelegate : public ContactCardDelegate {
  public:
    std::vector<Heard> completions;
    std::vector<DevContactError> failures;
    std::vector<std::string> askedActions;
    // The answer to the card's question before it acts on a tapped value. With false the tap still
    // reaches the card, but no address is opened.
    bool allowActions = true;

    // The contact may be nullptr, as when the card is left without a save; that becomes an empty
    // identifier, so tests need not look at the pointer.
    void contactCardDidComplete(ContactCard&, ContactCardOutcome outcome,
                                const DevContact* contact) override {
        completions.push_back({outcome, contact ? contact->identifier : std::string()});
    }
    void contactCardDidFail(ContactCard&, const DevContactError& error) override {
        failures.push_back(error);
    }
    // The value is noted before the answer is given, so a refused action is counted as well as one
    // that goes ahead.
    bool contactCardShouldPerformDefaultAction(ContactCard&, const ContactCardProperty& p) override {
        askedActions.push_back(p.value);
        return allowActions;
    }
};

// A test adds contacts to the store, makes a card with access(), puts it on screen with show() and
// then taps and types through the ScreenDriver and CardDriver. The result is read in three places:
// what delegate_ recorded, what a new fetch() gives from the store, and what the window shows. The
// store, the folder and the clock are new for each test, so no test sees another's contacts.
class ContactCardTest : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test's body, but GoogleTest still runs TearDown(), which
    // therefore has to cope with a store_ and a window_ that were never made.
    void SetUp() override {
        // Comes before the store is opened, so that whatever asks for the current clock from here
        // on gets the one the driver moves.
        Clock::setCurrent(&clock_);
        folder_ = scratch::makeFolder("tabulon-card-");
        ASSERT_FALSE(folder_.empty());
        ASSERT_EQ(DevContactStore::open(folder_ + "/" + DevContactStore::kFileName, store_),
                  kDevContactsOk);
        // The status belongs to this store object. A test that opens another store has to set it
        // again, as the one with the long note does.
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        // Catches the addresses the card opens, so a test can compare them and nothing leaves the
        // process. The handler holds `this`, which is why TearDown() takes it out before the
        // fixture is destroyed.
        UrlOpener::setHandlerForTesting([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
    }
    // The order matters. The window goes first, because the card in it holds the store and points
    // at delegate_; then the store, and after it the folder its file lies in. The clock is taken
    // out last, before clock_ itself is destroyed as a member.
    void TearDown() override {
        window_.reset();
        // Objects given to deleteLater() wait for an event loop to delete them, and none runs
        // here. This delivers those deletions now, for all receivers, so no part of the card is
        // left when the store and the handler go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UrlOpener::setHandlerForTesting({});
        store_.reset();
        scratch::removeFolder(folder_);
        Clock::setCurrent(nullptr);
    }

    // The card's way to the store, as an opener gives it: here each call
    // answers at once, on the test's thread (the screens' openers answer from
    // their worker), and the store's change notice is followed.
    static ContactCardAccess access() {
        // Each function gives the card the same three things a worker would: the return code, the
        // error and the data. A test that needs another behaviour copies this object and replaces
        // single functions, as TheReadAfterASaveGoesThroughTheAccess does.
        ContactCardAccess access;
        access.save = [](std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                         ContactCardAccess::SaveDone done) {
            DevContactError error;
            DevContact back;
            const int32_t rc = store->executeSaveRequest(request, &error);
            // The contact is read back just after a save that worked. fetchContact() gives 1 when
            // it finds the contact; with another result `back` is emptied, so the card gets a
            // successful save together with an empty contact and not half-read values.
            if (rc == kDevContactsOk && store->fetchContact(identifier, kDevKeysAll, back) != 1) back = DevContact();
            // Runs before save() returns, so the card finishes its save inside its own call. This
            // is why tests can look at the delegate's records directly after tapping "Done".
            done(rc, error, back);
        };
        access.names = [](std::shared_ptr<DevContactStore> store, ContactCardAccess::NamesDone done) {
            std::vector<ContactCardName> names;
            DevContactError error;
            const int32_t rc = ContactCardPicker::readNames(*store, names, error);
            done(rc, error, std::move(names));
        };
        access.fetch = [](std::shared_ptr<DevContactStore> store, std::string identifier,
                          ContactCardAccess::FetchDone done) {
            DevContact contact;
            DevContactError error;
            // The code is handed on as it is: 1 for a contact found, 0 with an empty error for one
            // that is not there, which differs from a read that failed.
            const int32_t rc = store->fetchContact(identifier, kDevKeysAll, contact, &error);
            done(rc, error, contact);
        };
        // Names the notice the card follows to learn of changes made by others. The tests that
        // delete or change a contact behind the card's back and then just pump() depend on it.
        access.changeNotification = DevContactStore::kDidChangeNotification;
        return access;
    }

    // Shows the card pushed over a plain root screen.
    ScreenDriver show(ContactCard* card) {
        // Set before the card is pushed, so nothing it tells early is lost. It also means that a
        // test with a delegate of its own must call setDelegate() after show(), or this line would
        // replace it.
        card->setDelegate(&delegate_);
        auto* root = new Screen();
        root->setTitle("Contacts");
        nav_ = new NavigationController(root);
        window_ = std::make_unique<AppWindow>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        nav_->pushViewController(card, false);
        // The driver borrows window_, so it must not be used once the test has reset window_. A
        // test that shows a second card takes the new driver that show() returns.
        ScreenDriver driver(window_.get(), &clock_, kPngs);
        driver.pump();
        return driver;
    }

    // Gives the identifier the request assigned. The check inside does not stop the test, so after
    // a refused save the identifier is returned all the same and the failure is reported here.
    std::string add(const DevContact& contact) {
        DevSaveRequest request;
        std::string id = request.addContact(contact, "");
        EXPECT_EQ(store_->executeSaveRequest(request), kDevContactsOk);
        return id;
    }
    // Reads from the store with all keys, past the card, to see what was really saved. A contact
    // not found is reported with its identifier, and the test goes on with an empty one.
    DevContact fetch(const std::string& id) {
        DevContact c;
        EXPECT_EQ(store_->fetchContact(id, kDevKeysAll, c), 1) << id;
        return c;
    }
    int64_t count() {
        // Starts at -1, which no store can hold, so a failed count is not mistaken for an empty
        // store.
        int64_t n = -1;
        EXPECT_EQ(store_->countContacts(DevContactPredicate::all(), n), kDevContactsOk);
        return n;
    }

    // The sample most tests start from. It has one value of nearly every kind, chosen for their
    // edge cases: a phone number with brackets and spaces, a web address without a scheme, a day
    // without a year, an empty second street line and a note with markup in it.
    static DevContact ann() {
        DevContact c;
        c.givenName = "Ann";
        c.familyName = "Lee";
        c.organizationName = "Acme";
        c.jobTitle = "Engineer";
        c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+1 (555) 0100"}};
        c.emailAddresses = {{kDevLabelWork, "ann@example.com"}};
        c.urlAddresses = {{kDevLabelURLAddressHomePage, "example.com/ann"}};
        c.postalAddresses = {{kDevLabelHome, {"1 Main St", "", "Springfield", "", "IL", "62701", "USA", "us"}}};
        c.birthday = DevDateComponents(1990, 4, 12);
        // An undefined year makes this a day that returns each year: the card shows it as "06-01",
        // while the birthday above, which has its year, shows as "1990-04-12".
        c.dates = {{kDevLabelDateAnniversary, DevDateComponents(kDevDateComponentUndefined, 6, 1)}};
        c.contactRelations = {{kDevLabelContactRelationSister, "Bea Lee"}};
        c.socialProfiles = {{"", {"", "annlee", "", "twitter"}}};
        c.note = "Met at <b>the</b> conference";
        return c;
    }

    ManualClock clock_;
    std::string folder_;
    std::shared_ptr<DevContactStore> store_;
    RecordingDelegate delegate_;
    std::vector<std::string> opened_;
    NavigationController* nav_ = nullptr;
    // Declared last, so that it would also be destroyed first: the card inside refers to the store
    // and the delegate above.
    std::unique_ptr<AppWindow> window_;
};

// The card's photo: a picture within the pixel bound is drawn, one past it
// (a decompression bomb) is not decoded and the initials show, as they do for
// bytes that are no image.
TEST(ContactCardPhotoTest, APicturePastThePixelBoundIsNotDecoded) {
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&png, "PNG"));
    const QColor disc(0xa5, 0xaa, 0xb4);
    // The picture has 40 x 40 = 1600 pixels. A bound of 1600 still lets it through and 1599 does
    // not, so the pair checks that the bound itself is allowed. The third row has a PNG signature
    // followed by 10 bytes of plain text, 18 in all, and must fall back to the disc as well.
    const struct {
        const char* what;
        std::string bytes;
        int64_t bound;
        QColor shown;
    } cases[] = {
        {"within the bound", png.data().toStdString(), 40 * 40, Qt::red},
        {"past the bound", png.data().toStdString(), 40 * 40 - 1, disc},
        {"no image", std::string("\x89PNG\r\n\x1a\nnot really", 18), 0, disc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DevContact contact;
        contact.givenName = "Ann";
        contact.imageData.assign(c.bytes.begin(), c.bytes.end());
        ImageUtil::setMaxPixels(c.bound);
        const QImage drawn = ContactCardPhoto::pixmap(contact, 32).toImage();
        // The bound is a static setting, so it is put back at once, before the check, and neither
        // the next row nor a later test draws under it.
        ImageUtil::setMaxPixels(0);
        // In a picture 32 wide the disc's centre is at (16, 16). The point (16, 4) lies 12 above
        // it, inside the radius of 16 but over the initials, so it shows the photo's red or the
        // disc's plain colour and no letter.
        EXPECT_EQ(drawn.pixelColor(16, 4).name().toStdString(), c.shown.name().toStdString());
    }
}

// The disc's initials follow the order the name is shown in: family name
// first for a name written so, given name first otherwise.
TEST(ContactCardPhotoTest, TheInitialsFollowTheOrderOfTheNameShown) {
    // In the first row just the given name is Chinese and the family's letter is still expected
    // first, so one such part is enough. "ann" and "lee" give capitals, and an empty given name
    // leaves a single letter rather than a gap.
    const struct {
        const char* given;
        const char* family;
        const char* initials;
    } cases[] = {
        {"\u674e", "\u00c5berg", "\u00c5\u674e"},
        {"\u5c0f\u660e", "\u738b", "\u738b\u5c0f"},
        {"ann", "lee", "AL"},
        {"", "Lee", "L"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initials);
        DevContact contact;
        contact.givenName = c.given;
        contact.familyName = c.family;
        EXPECT_EQ(ContactCardPhoto::initials(contact).toStdString(), c.initials);
    }
}

// A card whose opener gave it no way to save, read or list refuses each of
// them and says so: it never reaches the store on the main thread itself.
TEST_F(ContactCardTest, ACardWithoutAWayToTheStoreRefusesAndNeverTouchesItItself) {
    const std::string id = add(ann());
    // The access is default-made, so its save, names and fetch functions are all empty. The card
    // does hold the store, which is what makes it possible to see that it does not use it
    // directly.
    ContactCard* card = ContactCard::forContact(fetch(id), ContactCardAccess{}, store_);
    ScreenDriver driver = show(card);
    // The watch covers the steps of the card alone. The fetch() calls before and after it reach
    // the store on this same thread and would be counted too if it ran longer.
    ThreadCallWatch::watch(std::this_thread::get_id());
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Annie"));
    ASSERT_TRUE(driver.tap("Done"));
    ThreadCallWatch::stop();
    EXPECT_EQ(ThreadCallWatch::count(), 0);
    // The refusal leaves the form open, so the typed "Annie" is not lost, while the store keeps
    // "Ann" as the last check shows.
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(card->notice(), "The contact could not be saved: The contacts cannot be reached from this card.");
    EXPECT_TRUE(delegate_.completions.empty());
    EXPECT_FALSE(delegate_.failures.empty());
    driver.savePng("contact_card_no_access");
    EXPECT_EQ(fetch(id).givenName, "Ann");
}

// The notice line is drawn in the palette's warning red (BrightText) where
// that reads on the window's ground, and in its plain text otherwise: Qt's
// own palette, like many desktop ones, keeps BrightText white for dark fills.
TEST_F(ContactCardTest, TheNoticeReadsInThePaletteItIsDrawnIn) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), ContactCardAccess{}, store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    // Nothing was typed, but without an access the save is refused all the same. That leaves the
    // notice on screen, where the loop below draws it once with each palette.
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_FALSE(card->notice().isEmpty());
    QPalette red = window_->palette();
    red.setColor(QPalette::BrightText, QColor(0xC4, 0x1E, 0x14));
    // The first row keeps the window's own palette and expects the plain text colour. The second
    // changes BrightText alone, to a dark red, and expects that red, so the two together show that
    // the choice depends on the colour and not on the notice.
    const struct {
        const char* state;
        QPalette palette;
        QColor ink;  // the notice's colour
    } cases[] = {
        {"contact_card_notice_qt_palette", window_->palette(), window_->palette().color(QPalette::WindowText)},
        {"contact_card_notice_red", red, red.color(QPalette::BrightText)},
    };
    for (const auto& c : cases) {
        // The palette changes under a notice that is already shown, so the card has to choose its
        // ink again; pump() lets it do so before the picture is taken.
        window_->setPalette(c.palette);
        driver.pump();
        driver.savePng(c.state);
        const std::vector<DrawnContrast> all = DrawnContrastMeter::measure(window_.get(), window_->grab().toImage());
        const DrawnContrast* notice = DrawnContrastMeter::find(all, "cardNotice");
        ASSERT_NE(notice, nullptr) << c.state;
        EXPECT_TRUE(notice->passes()) << c.state << ": " << notice->describe().toStdString();
        // Two equal colours have a contrast ratio of 1, so a value below 1.2 means the measured
        // ink is close to the expected one. The check before it asks something else: whether that
        // ink can be read on its ground.
        EXPECT_LT(ContrastRatio(notice->ink, c.ink), 1.2) << c.state << ": " << notice->describe().toStdString();
    }
}

// After a save the card asks whether its contact is still there through its
// access (off the main thread), never of the store on the main thread; a
// contact gone by then is let go.
TEST_F(ContactCardTest, TheReadAfterASaveGoesThroughTheAccess) {
    const std::string id = add(ann());
    ContactCardAccess through = access();
    DevSaveRequest pendingRequest;
    ContactCardAccess::SaveDone pendingDone;
    // Keeps the request and the callback instead of saving, which cuts the save in two: the test
    // writes to the store itself while no watch runs, and then answers the card while it is
    // watched.
    through.save = [&](std::shared_ptr<DevContactStore>, DevSaveRequest request, std::string,
                       ContactCardAccess::SaveDone done) {
        pendingRequest = std::move(request);
        pendingDone = std::move(done);
    };
    std::vector<std::pair<std::string, ContactCardAccess::FetchDone>> asked;
    // Reads are collected and not answered, so the test decides when, and with what, the card
    // hears about its contact.
    through.fetch = [&asked](std::shared_ptr<DevContactStore>, std::string identifier,
                             ContactCardAccess::FetchDone done) { asked.emplace_back(identifier, std::move(done)); };
    ContactCard* card = ContactCard::forContact(fetch(id), through, store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Annie"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(pendingDone);
    // The test's own write, on the watched thread, so it has to come before watch() below.
    ASSERT_EQ(store_->executeSaveRequest(pendingRequest), kDevContactsOk);
    const DevContact saved = fetch(id);
    // Drops the reads asked for up to here, so those left in the list were asked for after the
    // save was answered.
    asked.clear();
    ThreadCallWatch::watch(std::this_thread::get_id());
    // The card is told of the save with the contact as stored. From here to stop() it may ask
    // through `through.fetch`, but a call of its own to the store on this thread would raise the
    // count.
    pendingDone(kDevContactsOk, DevContactError(), saved);
    driver.pump();
    ThreadCallWatch::stop();
    EXPECT_EQ(ThreadCallWatch::count(), 0);
    ASSERT_EQ(delegate_.completions.size(), 1u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().first, id);
    // Gone meanwhile: the card lets it go.
    for (auto& [identifier, done] : asked) done(0, DevContactError(), DevContact());
    // The reads were answered with 0 and an empty error, which means there is no such contact. The
    // card then no longer counts as one for a stored contact.
    EXPECT_NE(card->kind(), ContactCard::Kind::Stored);
}

// Goes through one whole edit: a changed name, an added phone and a removed email in the same
// save, then a second edit that is cancelled. The properties that were not touched are compared
// with ann() again, since a form that wrote back all it knows could lose them.
TEST_F(ContactCardTest, AStoredContactIsShownEditedAndReportedAsUpdated) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    EXPECT_TRUE(driver.showsText("Ann Lee"));
    EXPECT_TRUE(driver.showsText("+1 (555) 0100"));
    EXPECT_TRUE(driver.showsText("mobile"));
    EXPECT_TRUE(driver.showsText("1990-04-12"));
    EXPECT_TRUE(driver.showsText("06-01"));
    EXPECT_TRUE(driver.showsText("Met at <b>the</b> conference")) << "values are plain text";
    driver.savePng("contact_card_stored");

    ASSERT_TRUE(driver.tap("Edit"));
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(CardDriver::textOf(card, "given"), "Ann");
    // The fields are found by object name. The first number is the row, counted from 0, so the
    // phone added below is typed into "phone.value.1.0".
    EXPECT_EQ(CardDriver::textOf(card, "phone.value.0.0"), "+1 (555) 0100");
    ASSERT_TRUE(CardDriver::type(card, "given", "Annie"));
    ASSERT_TRUE(CardDriver::tapIn(card, "add phone"));
    // Lets the form lay out the new row before the test types into it.
    driver.pump();
    ASSERT_TRUE(CardDriver::type(card, "phone.value.1.0", "+44 20 7946 0000"));
    // The button is found by the name assistive tools hear, which counts from 1: "Remove Email 1"
    // is the row 0 of the object names.
    ASSERT_TRUE(CardDriver::tapIn(card, "Remove Email 1"));
    driver.pump();
    driver.savePng("contact_card_editing");
    ASSERT_TRUE(driver.tap("Done"));

    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(delegate_.completions[0].outcome, ContactCardOutcome::Updated);
    EXPECT_EQ(delegate_.completions[0].identifier, id);
    const DevContact saved = fetch(id);
    EXPECT_EQ(saved.givenName, "Annie");
    ASSERT_EQ(saved.phoneNumbers.size(), 2u);
    EXPECT_EQ(saved.phoneNumbers[1].value, "+44 20 7946 0000");
    // The test chose no label; a phone row added in the form starts as "mobile".
    EXPECT_EQ(saved.phoneNumbers[1].label, kDevLabelPhoneNumberMobile);
    EXPECT_TRUE(saved.emailAddresses.empty());
    // What the form does not edit stays as stored.
    EXPECT_EQ(saved.contactRelations, ann().contactRelations);
    EXPECT_EQ(saved.socialProfiles, ann().socialProfiles);
    EXPECT_EQ(saved.birthday, ann().birthday);
    EXPECT_EQ(saved.postalAddresses, ann().postalAddresses);
    EXPECT_EQ(card->mode(), ContactCard::Mode::Showing);
    EXPECT_TRUE(driver.showsText("Annie Lee"));

    // Cancel drops the edit and says so.
    ASSERT_TRUE(driver.tap("Edit"));
    // Cancelling the edit of a stored contact leaves the form at once, without the question a new
    // contact gets, and the delegate is told Left.
    CardDriver::type(card, "family", "Changed");
    ASSERT_TRUE(driver.tap("Cancel"));
    ASSERT_EQ(delegate_.completions.size(), 2u);
    EXPECT_EQ(delegate_.completions[1].outcome, ContactCardOutcome::Left);
    EXPECT_EQ(fetch(id).familyName, "Lee");
}

// "Done" comes and goes with the content of the form: it is not there for an empty form, appears
// with a typed phone number, goes when that row is removed, and the contact is at last created
// from a company and an email without a person's name.
TEST_F(ContactCardTest, ANewContactIsCreatedOnlyFromSomethingTyped) {
    // Counts are compared with this one, so the test does not depend on what a new store holds.
    const int64_t before = count();
    ContactCard* card = ContactCard::forNewContact(DevContact(), access(), store_);
    ScreenDriver driver = show(card);
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(driver.findButton("Done"), nullptr) << "Done waits for some text";
    driver.savePng("contact_card_new_empty");
    ASSERT_TRUE(CardDriver::tapIn(card, "add phone"));
    driver.pump();
    ASSERT_TRUE(CardDriver::type(card, "phone.value.0.0", "123"));
    driver.pump();
    EXPECT_NE(driver.findButton("Done"), nullptr);
    // Assistive tools hear the remove button by the section's word and the
    // row's place, never by a format or an object name.
    for (QAbstractButton* b : card->findChildren<QAbstractButton*>()) {
        // Picks the remove buttons by the middle part of their object name, as in
        // "phone.remove.0".
        if (!b->objectName().contains(".remove.")) continue;
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(heard, nullptr);
        const QString name = heard->text(QAccessible::Name);
        // A percent sign would be a place in a format that was not filled in, and a dot a sign of
        // the object name, which is what would be read aloud if the button had no proper name.
        EXPECT_FALSE(name.contains('%') || name.contains('.') || name == b->objectName()) << name.toStdString();
    }
    // The same button under both its names: row 0 in the object name, "Phone 1" for the listener.
    QAccessibleInterface* remove = QAccessible::queryAccessibleInterface(card->findChild<QWidget*>("phone.remove.0"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(QAccessible::Name), "Remove Phone 1");
    ASSERT_TRUE(CardDriver::tapIn(card, "Remove Phone 1"));
    driver.pump();
    EXPECT_EQ(driver.findButton("Done"), nullptr) << "a removed row counts no more";
    ASSERT_TRUE(CardDriver::type(card, "organization", "Bakery"));
    // type() gives false when the field does not exist, so this shows that the row was taken away
    // and not merely emptied.
    EXPECT_FALSE(CardDriver::type(card, "phone.value.0.0", "x")) << "the row is gone";
    ASSERT_TRUE(CardDriver::tapIn(card, "add email"));
    driver.pump();
    ASSERT_TRUE(CardDriver::type(card, "email.value.0.0", "shop@example.com"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(delegate_.completions[0].outcome, ContactCardOutcome::Created);
    ASSERT_FALSE(delegate_.completions[0].identifier.empty());
    EXPECT_EQ(count(), before + 1);
    const DevContact made = fetch(delegate_.completions[0].identifier);
    EXPECT_EQ(made.organizationName, "Bakery");
    ASSERT_EQ(made.emailAddresses.size(), 1u);
    // An email row added in the form starts with the label for home, where a phone row starts with
    // mobile.
    EXPECT_EQ(made.emailAddresses[0].label, kDevLabelHome);
    // After the save the same card stands for the new contact, so it can be edited again without
    // being opened anew.
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    EXPECT_NE(driver.findButton("Edit"), nullptr);
}

// "Cancel" on a new contact with typing asks first: "Keep Editing" keeps the
// form and its text, "Discard Changes" leaves; an empty form leaves at once.
TEST_F(ContactCardTest, CancellingANewContactAsksBeforeDroppingTheTyping) {
    const int64_t before = count();
    ContactCard* card = ContactCard::forNewContact(DevContact(), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(CardDriver::type(card, "given", "Nobody"));
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_TRUE(delegate_.completions.empty());
    using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;
    // The order is checked as well as the styles: the choice that drops the typing comes first and
    // is marked destructive, the one that keeps it takes the cancel role.
    EXPECT_EQ(driver.alertButtons(), (Buttons{{ContactCard::kDiscardChanges, AlertActionStyle::Destructive},
                                              {ContactCard::kKeepEditing, AlertActionStyle::Cancel}}));
    driver.savePng("contact_card_discard_question");
    ASSERT_TRUE(driver.pressAlertButton(ContactCard::kKeepEditing));
    EXPECT_TRUE(delegate_.completions.empty());
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(CardDriver::textOf(card, "given"), "Nobody");
    ASSERT_TRUE(driver.tap("Cancel"));
    ASSERT_TRUE(driver.pressAlertButton(ContactCard::kDiscardChanges));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(delegate_.completions[0].outcome, ContactCardOutcome::Left);
    EXPECT_EQ(count(), before);

    // The first card has to be gone before the second is shown, and its completion is cleared, so
    // that the single completion expected at the end can come from the second card alone.
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate_.completions.clear();
    ContactCard* empty = ContactCard::forNewContact(DevContact(), access(), store_);
    ScreenDriver again = show(empty);
    ASSERT_TRUE(again.tap("Cancel"));
    EXPECT_EQ(again.shownAlert(), nullptr);
    EXPECT_EQ(delegate_.completions.size(), 1u);
}

// Takes the same unknown values down both ways a card offers for them. The first creates a contact
// for Bo; the second merges them into Ann's, where her name stays and just what she lacks is
// added.
TEST_F(ContactCardTest, AnUnknownContactIsCreatedOrAddedToAnExistingOne) {
    const std::string annId = add(ann());
    DevContact values;
    values.givenName = "Bo";
    values.familyName = "Brown";
    values.phoneNumbers = {{kDevLabelWork, "+1 555 0100"}};  // Ann's number, other separators
    values.emailAddresses = {{kDevLabelHome, "bo@example.com"}};
    values.identifier = "IGNORED";  // an unknown contact has none

    ContactCard* card = ContactCard::forUnknownContact(values, access(), store_);
    ScreenDriver driver = show(card);
    // An unknown contact is not in the store, so there is nothing to edit in place; the card
    // offers to create it or to add it to another contact.
    EXPECT_EQ(driver.findButton("Edit"), nullptr);
    driver.savePng("contact_card_unknown");
    ASSERT_TRUE(driver.tap(ContactCard::kCreateNewContact));
    EXPECT_EQ(CardDriver::textOf(card, "given"), "Bo");
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(delegate_.completions[0].outcome, ContactCardOutcome::Created);
    const std::string boId = delegate_.completions[0].identifier;
    ASSERT_FALSE(boId.empty());
    EXPECT_NE(boId, annId);
    EXPECT_NE(boId, "IGNORED");
    EXPECT_EQ(fetch(boId).emailAddresses, values.emailAddresses);

    // Adding to an existing contact updates that one and creates nothing.
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate_.completions.clear();
    // Counted after Bo was created, so the check that nothing was added concerns the second card
    // alone.
    const int64_t before = count();
    ContactCard* second = ContactCard::forUnknownContact(values, access(), store_);
    ScreenDriver driver2 = show(second);
    ASSERT_TRUE(driver2.tap(ContactCard::kAddToExistingContact));
    EXPECT_EQ(second->mode(), ContactCard::Mode::Picking);
    driver2.savePng("contact_card_add_to_existing_list");
    // The list is filled through access().names, which answers at once, so the row is there to be
    // clicked without waiting for a worker.
    ASSERT_TRUE(CardDriver::clickRow(second->findChild<QListView*>("pickerList"), "Ann Lee"));
    driver2.pump();
    ASSERT_EQ(second->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(CardDriver::textOf(second, "given"), "Ann") << "her own name is kept";
    driver2.savePng("contact_card_add_to_existing_form");
    ASSERT_TRUE(driver2.tap("Done"));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(delegate_.completions[0].outcome, ContactCardOutcome::Updated);
    EXPECT_EQ(delegate_.completions[0].identifier, annId);
    EXPECT_EQ(count(), before);
    const DevContact merged = fetch(annId);
    // "+1 (555) 0100" and "+1 555 0100" both come down to the digits 15550100, so Ann keeps her
    // one number. The email is not among hers and is put after it.
    EXPECT_EQ(merged.phoneNumbers.size(), 1u) << "the same number by its digits is not added twice";
    ASSERT_EQ(merged.emailAddresses.size(), 2u);
    EXPECT_EQ(merged.emailAddresses[1].value, "bo@example.com");
}

// Editing decides whether "Edit" or, for an unknown contact, "Create New Contact" is offered.
// Actions decide how a value is drawn: as a button with them, as plain text without, but its text
// shows in both cases.
TEST_F(ContactCardTest, EditingAndActionsCanBeSwitchedOff) {
    const std::string id = add(ann());
    struct Case {
        bool editing, actions, unknown;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true}}) {
        // Prints the three switches as digits, so a failure under "011" belongs to the case
        // without editing, with actions, for an unknown contact.
        SCOPED_TRACE(testing::Message() << c.editing << c.actions << c.unknown);
        ContactCard* card = c.unknown ? ContactCard::forUnknownContact(fetch(id), access(), store_)
                                      : ContactCard::forContact(fetch(id), access(), store_);
        card->setAllowsEditing(c.editing);
        card->setAllowsActions(c.actions);
        ScreenDriver driver = show(card);
        EXPECT_EQ(driver.findButton("Edit") != nullptr, c.editing && !c.unknown);
        EXPECT_EQ(driver.findButton(ContactCard::kCreateNewContact) != nullptr, c.editing && c.unknown);
        EXPECT_EQ(driver.findButton("+1 (555) 0100") != nullptr, c.actions);
        EXPECT_TRUE(driver.showsText("+1 (555) 0100"));
        if (!c.editing && !c.actions && !c.unknown) driver.savePng("contact_card_read_only");
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every value stands under a caption: its label's word, or, without a label,
// its kind's word, with actions on (value buttons) and off (plain texts).
TEST_F(ContactCardTest, EveryValueHasACaptionAboveItLabelledOrNot) {
    // Phone and email come once without a label and once with one, so both sources of a caption
    // stand side by side on one card. The other kinds have no label and must fall back to the word
    // for their kind.
    DevContact c;
    c.givenName = "Ada";
    c.phoneNumbers = {{"", "555 000000"}, {kDevLabelPhoneNumberMobile, "555 111111"}};
    c.emailAddresses = {{"", "p0@example.org"}, {kDevLabelWork, "ada@work.example"}};
    c.urlAddresses = {{"", "example.org/ada"}};
    c.postalAddresses = {{"", {"1 Main St", "", "Springfield", "", "", "", "", ""}}};
    c.dates = {{"", DevDateComponents(2001, 2, 3)}};
    c.contactRelations = {{"", "Bea"}};
    c.socialProfiles = {{"", {"", "ada", "", ""}}};
    c.instantMessageAddresses = {{"", {"ada.im", ""}}};
    const std::string id = add(c);
    const std::vector<std::pair<QString, QString>> captions = {
        {"phone", "555 000000"},    {"mobile", "555 111111"},       {"email", "p0@example.org"},
        {"work", "ada@work.example"}, {"url", "example.org/ada"},    {"related name", "Bea"},
        {"date", "2001-02-03"},     {"social profile", "ada"},      {"instant message", "ada.im"}};
    for (const bool actions : {true, false}) {
        SCOPED_TRACE(actions ? "actions" : "no actions");
        ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
        card->setAllowsActions(actions);
        ScreenDriver driver = show(card);
        // The shown label or button with the text, in window coordinates.
        auto placeOf = [&](const QString& text) {
            // Takes the first visible label or button with exactly this text. Without a match the
            // result is an empty QRect, whose isValid() is false, which the checks below report as
            // no caption.
            for (QWidget* w : window_->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                const auto* label = qobject_cast<QLabel*>(w);
                const auto* button = qobject_cast<QAbstractButton*>(w);
                if ((label != nullptr && label->text() == text) || (button != nullptr && button->text() == text))
                    return QRect(w->mapTo(window_.get(), QPoint()), w->size());
            }
            return QRect();
        };
        for (const auto& [caption, value] : captions) {
            SCOPED_TRACE(value.toStdString());
            const QRect over = placeOf(caption), under = placeOf(value);
            ASSERT_TRUE(over.isValid()) << "no caption " << caption.toStdString();
            ASSERT_TRUE(under.isValid());
            // QRect::bottom() is the last row inside the rectangle. A caption at top 100 with a
            // height of 20 has its bottom at 119, so a value that follows directly starts at 120,
            // a gap of 1. Gaps up to 12 pass, which keeps a caption from belonging to a value
            // further down.
            EXPECT_LE(over.bottom(), under.top()) << "the caption stands above its value";
            EXPECT_LE(under.top() - over.bottom(), 12) << "right above it";
        }
        const QStringList texts = driver.visibleTexts();
        // The address is drawn over several lines, so it is not in the table above and just its
        // caption is looked for.
        EXPECT_TRUE(texts.contains("address"));
        if (actions) driver.savePng("contact_card_unlabelled_values");
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With the keyboard alone, every value of a card taller than the window is
// reached: Tab stops at each one, the page scrolls it into view, and the
// focused value is ringed. Values that act (phone, email, url) and those
// that only show (address, days, relation, profile, note) alike, with the
// card's actions on and off.
TEST_F(ContactCardTest, TabReachesEveryValueOfALongCardAndScrollsItIntoView) {
    // The second address makes the card longer, and the smallest window size below makes sure that
    // it has to scroll.
    DevContact c = ann();
    c.postalAddresses.push_back({kDevLabelWork, {"9 Far Rd", "", "Shelbyville", "", "IL", "62565", "USA", "us"}});
    const std::string id = add(c);
    // The texts as the card draws them, in its order. An empty second street line leaves no blank
    // line, the city, state and postal code share one, and the country code "us" does not appear.
    const QStringList wanted = {"+1 (555) 0100", "ann@example.com", "example.com/ann",
                                "1 Main St\nSpringfield IL 62701\nUSA", "9 Far Rd\nShelbyville IL 62565\nUSA",
                                "1990-04-12", "06-01", "Bea Lee", "annlee", "Met at <b>the</b> conference"};
    for (const bool actions : {true, false}) {
        SCOPED_TRACE(actions ? "actions" : "no actions");
        ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
        card->setAllowsActions(actions);
        ScreenDriver driver = show(card);
        window_->resize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight);
        driver.pump();
        QStringList reached;
        // There are ten values, but Tab also stops at other controls and starts over after the
        // last. Forty presses leave room for that, and a value that cannot be reached gives a
        // failure instead of an endless loop.
        for (int i = 0; i < 40; ++i) {
            driver.pressKey(Qt::Key_Tab);
            QWidget* w = driver.focusWidget();
            ASSERT_NE(w, nullptr);
            QString shown;
            if (const auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
            // Qt marks a button's shortcut letter with an ampersand in its text, so it is taken
            // out before the text is compared with the plain value.
            if (const auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text().remove('&');
            // Skips the stops that are not values and those met before, so `reached` holds each
            // wanted text at most once and comparing the sizes at the end is enough.
            if (!wanted.contains(shown) || reached.contains(shown)) continue;
            reached << shown;
            const QRect place(w->mapTo(window_.get(), QPoint()), w->size());
            EXPECT_TRUE(window_->rect().contains(place)) << shown.toStdString() << " lies out of the window";
            // The check of the rectangle alone would not do: a widget can lie within the window's
            // bounds and still be cut off by the scroll area. Then its visible region is empty.
            EXPECT_FALSE(w->visibleRegion().isEmpty()) << shown.toStdString() << " is scrolled out of view";
            if (shown == wanted.back() && actions) driver.savePng("contact_card_note_by_tab");
        }
        EXPECT_EQ(reached.size(), wanted.size()) << reached.join(" | ").toStdString();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Values without spaces wider than the window (a family name, a company, a
// note) wrap inside their words: the page keeps the window's width with no
// sideways scroll, the photo and the name stay in view, and each label is
// tall enough for its whole text.
TEST_F(ContactCardTest, ValuesWithoutSpacesWiderThanTheWindowWrapAndTheCardKeepsItsWidth) {
    // None of the long values has a place to break between words: the family name has 303 letters,
    // the company 500 and the note 3000. The short phone number stands beside them as an ordinary
    // value.
    DevContact c;
    c.givenName = "Long";
    c.familyName = "L" + std::string(300, 'o') + "ng";
    c.organizationName = std::string(500, 'C');
    c.note = std::string(3000, 'N');
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "555 0104"}};
    const std::string id = add(c);
    ScreenDriver driver = show(ContactCard::forContact(fetch(id), access(), store_));
    window_->resize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight);
    driver.pump();
    auto* page = window_->findChild<QWidget*>("cardDetails");
    ASSERT_NE(page, nullptr);
    QScrollArea* scroll = nullptr;
    // Climbs from the page to the nearest scroll area, since a QScrollArea puts its viewport
    // between itself and its content and the direct parent would be that viewport.
    for (QWidget* w = page; w != nullptr && scroll == nullptr; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(page->width(), scroll->viewport()->width());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (const char* name : {"cardPhoto", "cardName"}) {
        auto* w = page->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        const QRect place(w->mapTo(window_.get(), QPoint()), w->size());
        EXPECT_TRUE(window_->rect().contains(place)) << name << " lies out of the window";
    }
    for (const std::string& value : {c.familyName, c.organizationName, c.note}) {
        QLabel* shown = nullptr;
        // Looks for a label that contains the value and not one that equals it, because the family
        // name is shown together with the given name.
        for (auto* label : page->findChildren<QLabel*>())
            if (label->text().contains(QString::fromStdString(value))) shown = label;
        ASSERT_NE(shown, nullptr) << value.size();
        EXPECT_LE(shown->width(), page->width());
        // As many lines as the text's width needs at the label's width.
        const QFontMetrics metrics(shown->font());
        // The division rounds down, so this is a lower bound: a text 1000 wide in a label 300 wide
        // gives 3 and asks for the height of three lines, though a fourth is needed for the rest.
        // The max() keeps a label of width 0 from dividing by zero.
        const int lines = metrics.horizontalAdvance(shown->text()) / std::max(1, shown->width());
        EXPECT_GE(shown->height(), lines * metrics.lineSpacing()) << value.size();
    }
    driver.savePng("contact_card_values_without_spaces");
}

// In the form, the label box of a value stored without a label shows the word
// the card shows over it, greyed, and a save that leaves the box alone keeps
// the value without a label.
TEST_F(ContactCardTest, TheFormsLabelBoxOfAnUnlabelledValueShowsTheCardsCaption) {
    DevContact c;
    c.givenName = "Ada";
    c.phoneNumbers = {{"", "555 000000"}, {kDevLabelPhoneNumberMobile, "555 111111"}};
    c.emailAddresses = {{"", "p0@example.org"}};
    c.urlAddresses = {{"", "example.org/ada"}};
    c.postalAddresses = {{"", {"1 Main St", "", "Springfield", "", "", "", "", ""}}};
    c.dates = {{"", DevDateComponents(2001, 2, 3)}};
    const std::string id = add(c);
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    driver.pump();
    // For each label box its object name, the text it holds and the greyed word it shows while it
    // holds none.
    struct Box {
        const char* name;
        QString text, placeholder;
    };
    // The row "phone.label.1" has a stored label, so its text is "mobile", yet its placeholder is
    // still the word for the kind. The others hold an empty text, which is what keeps the greyed
    // word from being saved as a label.
    const std::vector<Box> boxes = {{"phone.label.0", "", "phone"},   {"phone.label.1", "mobile", "phone"},
                                    {"email.label.0", "", "email"},   {"url.label.0", "", "url"},
                                    {"address.label.0", "", "address"}, {"date.label.0", "", "date"}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        auto* box = card->findChild<QComboBox*>(b.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText(), b.text);
        // A combo box has a line edit just when its text can be typed, so this has to hold before
        // the placeholder is read from it.
        ASSERT_NE(box->lineEdit(), nullptr);
        EXPECT_EQ(box->lineEdit()->placeholderText(), b.placeholder);
    }
    driver.savePng("contact_card_form_unlabelled_values");
    // Another field is changed, so the save really writes something and the labels are compared
    // after a round through the store.
    ASSERT_TRUE(CardDriver::type(card, "given", "Adah"));
    ASSERT_TRUE(driver.tap("Done"));
    const DevContact saved = fetch(id);
    EXPECT_EQ(saved.givenName, "Adah");
    EXPECT_EQ(saved.phoneNumbers, c.phoneNumbers) << "the labels stay as stored";
    EXPECT_EQ(saved.emailAddresses, c.emailAddresses);
    EXPECT_EQ(saved.urlAddresses, c.urlAddresses);
    EXPECT_EQ(saved.postalAddresses, c.postalAddresses);
    EXPECT_EQ(saved.dates, c.dates);
}

// All five values are drawn as buttons and can be tapped, and the delegate is asked about all
// five, but three addresses are opened. The file and javascript ones end after the question.
TEST_F(ContactCardTest, ActionsOpenOnlySafeAddressesAndAskTheDelegateFirst) {
    DevContact c = ann();
    c.urlAddresses.push_back({kDevLabelOther, "file:///etc/passwd"});
    c.urlAddresses.push_back({kDevLabelOther, "javascript:alert(1)"});
    const std::string id = add(c);
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    for (const char* value : {"+1 (555) 0100", "ann@example.com", "example.com/ann",
                              "file:///etc/passwd", "javascript:alert(1)"})
        ASSERT_TRUE(driver.tap(value)) << value;
    EXPECT_EQ(opened_, (std::vector<std::string>{"tel:+15550100", "mailto:ann@example.com",
                                                 "http://example.com/ann"}));
    EXPECT_EQ(delegate_.askedActions.size(), 5u);
    delegate_.allowActions = false;
    opened_.clear();
    // An email opened above is tapped again, so the delegate's refusal is the only thing that can
    // keep it from opening now.
    ASSERT_TRUE(driver.tap("ann@example.com"));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(ContactCardTest, AContactThatVanishesWhileShownIsSaidAndNotEdited) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_NE(driver.findButton("Edit"), nullptr);
    DevSaveRequest remove;
    remove.deleteContact(id);
    ASSERT_EQ(store_->executeSaveRequest(remove), kDevContactsOk);
    driver.pump();  // the store's change notice
    EXPECT_TRUE(card->contactVanished());
    EXPECT_TRUE(driver.showsText(ContactCard::kVanishedNotice));
    // An edit could not be saved any more, so the button goes, while the values already read stay
    // on the card.
    EXPECT_EQ(driver.findButton("Edit"), nullptr);
    EXPECT_TRUE(driver.showsText("Ann Lee")) << "the last values stay readable";
    driver.savePng("contact_card_vanished");
    // Nothing the person asked for has failed, so the card says it on screen and does not report a
    // failure to the delegate.
    EXPECT_TRUE(delegate_.failures.empty());
}

// A delegate that keeps the saved values elsewhere and removes the card's
// (temporary) contact while it is told: no warning, the values stay shown
// read-only. A removal after that, by anyone, is no business of the card.
TEST_F(ContactCardTest, ADelegateRemovingTheSavedContactGivesNoWarning) {
    // Records the completion first and then deletes the contact from inside the callback, while
    // the card is still finishing its save. A completion without a contact has nothing to delete.
    struct Removing : RecordingDelegate {
        std::shared_ptr<DevContactStore> store;
        void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override {
            RecordingDelegate::contactCardDidComplete(card, outcome, contact);
            if (contact == nullptr) return;
            DevSaveRequest remove;
            remove.deleteContact(contact->identifier);
            EXPECT_EQ(store->executeSaveRequest(remove), kDevContactsOk);
        }
    };
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create);
        // Lives for one round of the loop. The window is reset at the end of the round, so the
        // card is gone before the delegate it points to.
        Removing removing;
        removing.store = store_;
        ContactCard* card = create ? ContactCard::forNewContact(DevContact(), access(), store_)
                                   : ContactCard::forContact(fetch(add(ann())), access(), store_);
        ScreenDriver driver = show(card);
        // After show(), which has just set the fixture's delegate.
        card->setDelegate(&removing);
        if (!create) {
            ASSERT_TRUE(driver.tap("Edit"));
        }
        ASSERT_TRUE(CardDriver::type(card, "given", "Saved"));
        driver.pump();
        ASSERT_TRUE(driver.tap("Done"));
        driver.pump();
        ASSERT_EQ(removing.completions.size(), 1u);
        EXPECT_FALSE(card->contactVanished());
        EXPECT_TRUE(card->notice().isEmpty()) << card->notice().toStdString();
        EXPECT_FALSE(driver.showsText(ContactCard::kVanishedNotice));
        // The stored contact keeps Ann's family name beside the new given name; the new contact
        // has the typed name alone.
        EXPECT_TRUE(driver.showsText(create ? "Saved" : "Saved Lee"));
        // The card turns into one for a contact that is not in the store. That is why it offers no
        // "Edit" and why the deletion brings no notice.
        EXPECT_EQ(card->kind(), ContactCard::Kind::Unknown);
        EXPECT_EQ(driver.findButton("Edit"), nullptr);
        if (create) driver.savePng("contact_card_saved_elsewhere");
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ContactCardTest, AContactThatVanishesDuringAnEditFailsTheSaveAloud) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    CardDriver::type(card, "given", "Late");
    DevSaveRequest remove;
    remove.deleteContact(id);
    // No pump() follows, unlike in the test where the contact vanishes while shown, so the card
    // goes into the save without a turn of the main queue and the store's answer is what tells it.
    ASSERT_EQ(store_->executeSaveRequest(remove), kDevContactsOk);
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.failures.size(), 1u);
    EXPECT_EQ(delegate_.failures[0].code, kDevContactsErrNotFound);
    EXPECT_TRUE(delegate_.completions.empty());
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    // Just the beginning is compared, as the notice may go on after the sentence about the
    // vanished contact.
    EXPECT_TRUE(card->notice().startsWith(ContactCard::kVanishedNotice));
}

// A sync that changes the card while it is being edited: the save writes
// what the person changed and keeps what the other side changed meanwhile.
TEST_F(ContactCardTest, AnEditKeepsWhatChangedElsewhereWhileTheFormWasOpen) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "prefix", "Dr."));
    ASSERT_TRUE(CardDriver::type(card, "phone.value.0.0", "+1 (555) 0199"));

    DevContact elsewhere = fetch(id);
    elsewhere.note = "Changed on the server";
    elsewhere.emailAddresses.push_back({kDevLabelHome, "ann@home.example"});
    // Limits the update to the note and the emails. Without it the sync would write the other
    // properties too, and the test could not tell a kept phone number from one written over.
    elsewhere.keys = kDevKeyNote | kDevKeyEmailAddresses;
    DevSaveRequest sync;
    sync.updateContact(elsewhere);
    ASSERT_EQ(store_->executeSaveRequest(sync), kDevContactsOk);
    // Lets the card hear of the change while its form is open. The typed prefix and phone number
    // have to survive that.
    driver.pump();
    driver.savePng("contact_card_edit_over_a_sync");
    ASSERT_TRUE(driver.tap("Done"));

    ASSERT_EQ(delegate_.completions.size(), 1u);
    // Both sides are found in the result: the prefix and phone from the form, the note and second
    // email from the sync. That works because the two touched different properties; the next test
    // has them meet in one.
    const DevContact saved = fetch(id);
    EXPECT_EQ(saved.namePrefix, "Dr.");
    ASSERT_EQ(saved.phoneNumbers.size(), 1u);
    EXPECT_EQ(saved.phoneNumbers[0].value, "+1 (555) 0199");
    EXPECT_EQ(saved.note, "Changed on the server");
    ASSERT_EQ(saved.emailAddresses.size(), 2u);
    EXPECT_EQ(saved.emailAddresses[1].value, "ann@home.example");
    EXPECT_TRUE(driver.showsText("Changed on the server"));
    driver.savePng("contact_card_saved_over_a_sync");
}

// Another writer changed the very property the person edits: the save is
// refused, naming the contact, and the card shows the contact as it now is.
TEST_F(ContactCardTest, AnEditOfAPropertyChangedElsewhereIsRefusedAndTheCardShowsItNow) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "phone.value.0.0", "+1 (555) 0199"));
    DevContact elsewhere = fetch(id);
    elsewhere.phoneNumbers[0].value = "+1 (555) 0777";
    // The other writer changes the phone numbers, the same property that was typed into above, and
    // nothing else.
    elsewhere.keys = kDevKeyPhoneNumbers;
    DevSaveRequest sync;
    sync.updateContact(elsewhere);
    ASSERT_EQ(store_->executeSaveRequest(sync), kDevContactsOk);
    ASSERT_TRUE(driver.tap("Done"));
    driver.pump();

    ASSERT_EQ(delegate_.failures.size(), 1u);
    // Unlike other refused saves, this one closes the form: the card goes back to showing, with
    // the other writer's number, and the typed one is given up.
    EXPECT_EQ(delegate_.failures[0].code, kDevContactsErrChangedMeanwhile);
    EXPECT_TRUE(delegate_.completions.empty());
    EXPECT_TRUE(card->notice().contains("Ann Lee")) << card->notice().toStdString();
    EXPECT_EQ(card->mode(), ContactCard::Mode::Showing);
    EXPECT_TRUE(driver.showsText("+1 (555) 0777"));
    EXPECT_FALSE(driver.showsText("+1 (555) 0199"));
    driver.savePng("contact_card_edit_refused_changed_elsewhere");
    EXPECT_EQ(fetch(id).phoneNumbers.at(0).value, "+1 (555) 0777");
}

TEST_F(ContactCardTest, ARefusedSaveKeepsTheFormAndIsReported) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    ASSERT_TRUE(driver.tap("Edit"));
    CardDriver::type(card, "given", "Kept");
    // Makes a single save fail. The second "Done" below goes to the store as usual, with the same
    // form and nothing typed again.
    store_->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.failures.size(), 1u);
    EXPECT_EQ(delegate_.failures[0].code, kDevContactsErrStorage);
    EXPECT_TRUE(delegate_.completions.empty());
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    // The form keeps the typed name and the store keeps the old one, so the person can try again
    // or cancel without anything being half saved.
    EXPECT_EQ(CardDriver::textOf(card, "given"), "Kept");
    EXPECT_TRUE(driver.showsText("The contact could not be saved: disk full"));
    driver.savePng("contact_card_save_refused");
    EXPECT_EQ(fetch(id).givenName, "Ann");
    // The next try goes through.
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(fetch(id).givenName, "Kept");
}

// A card whose file keeps a note too long to show: the card says so, an
// edit of another field keeps it, and only a note typed in its place (the
// form says it replaces it) does not.
TEST_F(ContactCardTest, ANoteTooLongToShowIsSaidAndKeptThroughAnEdit) {
    const std::string book = folder_ + "/books/contacts";
    ASSERT_EQ(AppHome::makeFolders(book, 0700), 0);
    // 3 x 1048576 / 2 = 1572864 bytes, one and a half mebibytes, in a single line.
    const std::string note((size_t(3) << 20) / 2, 'n');
    {
        std::ofstream out(book + "/long.vcf", std::ios::binary);
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:long\r\nFN:Lee Long\r\nN:Long;Lee;;;\r\nNOTE:"
            << note << "\r\nEND:VCARD\r\n";
    }
    // The fixture's store is let go first; this test needs one that keeps its contacts as files in
    // a folder, so that the file itself can be looked at.
    store_.reset();
    ASSERT_EQ(DevContactStore::openFolder(folder_ + "/folder.db", folder_ + "/books", false, store_),
              kDevContactsOk);
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    std::vector<DevContact> all;
    ASSERT_EQ(store_->fetchContacts(DevFetchRequest(), all), kDevContactsOk);
    ASSERT_EQ(all.size(), 1u);
    const std::string id = all[0].identifier;
    // Reads the file and not the store, since a fetched contact would not tell whether the long
    // note is still kept. The whole line from "NOTE:" to its line end has to be there, so a
    // shortened note counts as lost.
    const auto fileKeepsNote = [&] {
        std::ifstream in(book + "/long.vcf", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str().find("NOTE:" + note + "\r\n") != std::string::npos;
    };

    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    EXPECT_TRUE(driver.showsText(ContactCard::kLongNoteKept));
    driver.savePng("contact_card_long_note");
    ASSERT_TRUE(driver.tap("Edit"));
    // The warning stands as soon as the form opens, before anything is typed, because the empty
    // note field could be taken for a contact without a note.
    EXPECT_EQ(card->notice(), ContactCard::kLongNoteEditing);
    driver.savePng("contact_card_long_note_editing");
    ASSERT_TRUE(CardDriver::type(card, "given", "Leo"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(delegate_.completions.size(), 1u);
    EXPECT_EQ(fetch(id).givenName, "Leo");
    EXPECT_TRUE(fileKeepsNote());
    EXPECT_TRUE(driver.showsText(ContactCard::kLongNoteKept));

    ASSERT_TRUE(driver.tap("Edit"));
    // Typing into the note is the one thing that replaces the long one: afterwards the store gives
    // the short note, the file no longer has the old line and the card stops mentioning it.
    ASSERT_TRUE(CardDriver::type(card, "note", "short"));
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(fetch(id).note, "short");
    EXPECT_FALSE(fileKeepsNote());
    EXPECT_FALSE(driver.showsText(ContactCard::kLongNoteKept));
}

TEST_F(ContactCardTest, ABadDateIsSaidWithoutTouchingTheStore) {
    const std::string id = add(ann());
    ContactCard* card = ContactCard::forContact(fetch(id), access(), store_);
    ScreenDriver driver = show(card);
    // A day its month does not have, a month 13, a word and the year 0. Each is refused by the
    // form itself, so the delegate hears neither of a completion nor of a failure.
    for (const char* bad : {"2023-02-30", "13-01", "soon", "0000-01-01"}) {
        // In the first round "Edit" opens the form. A refused date leaves it open, so in later
        // rounds there is no such button to tap and the second half of the condition holds
        // instead.
        ASSERT_TRUE(driver.tap("Edit") || card->mode() == ContactCard::Mode::Editing);
        CardDriver::type(card, "birthday", bad);
        ASSERT_TRUE(driver.tap("Done"));
        EXPECT_EQ(card->notice(), "The birthday is not a valid date.") << bad;
        EXPECT_TRUE(delegate_.completions.empty());
        EXPECT_TRUE(delegate_.failures.empty());
    }
    // Without a year there is nothing to say that the 29th of February does not exist, so it is
    // accepted and stored as month 2, day 29 and no year.
    CardDriver::type(card, "birthday", "02-29");
    ASSERT_TRUE(driver.tap("Done"));
    const DevContact saved = fetch(id);
    ASSERT_TRUE(saved.birthday.has_value());
    EXPECT_FALSE(saved.birthday->hasYear());
    EXPECT_EQ(saved.birthday->month, 2);
    EXPECT_EQ(saved.birthday->day, 29);
}

// A screen that adopts the delegate's interface and goes away before the card.
class ScreenLikeDelegate : public QObject, public ContactCardDelegate {
  public:
    // Points at the test's counter, because the object itself may be deleted before the count is
    // read.
    int* calls;
    explicit ScreenLikeDelegate(int* c) : calls(c) {}
    void contactCardDidComplete(ContactCard&, ContactCardOutcome, const DevContact*) override { ++*calls; }
};

TEST_F(ContactCardTest, ADelegateThatIsGoneIsNotCalled) {
    int calls = 0;
    // The first round shows that a living delegate is called when the card is left; the second
    // deletes it beforehand. The expected total of 1 therefore needs both a call in the first
    // round and none in the second.
    for (bool gone : {false, true}) {
        ContactCard* card = ContactCard::forNewContact(DevContact(), access(), store_);
        ScreenDriver driver = show(card);
        auto* screen = new ScreenLikeDelegate(&calls);
        card->setDelegate(screen);
        if (gone) delete screen;
        ASSERT_TRUE(driver.tap("Cancel"));
        // Deleted while the card still exists, so the card is also taken down with its delegate
        // already gone.
        if (!gone) delete screen;
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(calls, 1);
}

// Labels are turned into the words people see and back again. That includes a person's own word,
// "Cottage", and the empty label, which must not come back as some default.
TEST(ContactCardForm, LabelsAndDaysReadBackAsWritten) {
    for (const char* label : {kDevLabelHome, kDevLabelPhoneNumberMobile, kDevLabelPhoneNumberWorkFax,
                              kDevLabelDateAnniversary, "Cottage", ""})
        EXPECT_EQ(ContactCardForm::labelFromTitle(ContactCardForm::labelTitle(label)), label);
    // A label in the built-in form that has no word of its own is shown by its inner part in small
    // letters, and not with its marks.
    EXPECT_EQ(ContactCardForm::labelTitle("_$!<Unheard>!$_"), "unheard");
    DevDateComponents day;
    ASSERT_TRUE(ContactCardForm::parseDay("2024-02-29", day));
    EXPECT_EQ(ContactCardForm::dayText(day), "2024-02-29");
    // Two leading hyphens are the vCard way to write a day without a year. It is read like
    // "12-31", which is also how it is written back.
    ASSERT_TRUE(ContactCardForm::parseDay("--12-31", day));
    EXPECT_EQ(ContactCardForm::dayText(day), "12-31");
    EXPECT_FALSE(ContactCardForm::parseDay("2023-02-29", day));

    // A label the form offers no word for survives an edit untouched.
    ContactCardForm form;
    DevContact c;
    c.phoneNumbers = {{"_$!<Unheard>!$_", "1"}, {"Cottage", "2"}, {kDevLabelWork, "3"}};
    form.load(c);
    DevContact back;
    std::string problem;
    // Loads and reads the form without a change in between. The unknown label has to come back
    // with its marks, although the form shows it as a plain word, so it cannot be rebuilt from
    // what is shown.
    ASSERT_TRUE(form.read(back, problem)) << problem;
    EXPECT_EQ(back.phoneNumbers, c.phoneNumbers);
}

}  // namespace
