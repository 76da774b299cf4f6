// The group manager and its editor over a seeded contact store: the lists by
// group and A..Z, moves to and from "None Group" reaching the store, groups
// added, renamed and removed (names refused ignoring case, blank names
// ignored, contacts kept), and refusals of the store bringing the lists back
// to what it holds; the wait overlay only for a load of a second or more,
// the edited contact's row shown selected, and the detail button's contact
// card, whose edit loads the lists again.
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <future>
#include <thread>

#include "oldversion/engine/GroupContactsUtilObject.h"
#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/settings/GroupsManageViewController.h"
#include "oldversion/ui/settings/SelectEditAGroupViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/CardDriver.h"
#include "services/book/service/QXBookService.h"

namespace {

class GroupsManageTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        ASSERT_EQ(DevContactStore::open(home() + "/Library/" + DevContactStore::kFileName, store_), kDevContactsOk);
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        ASSERT_EQ(store_->setUserSortOrder(DevSortOrder::GivenName), kDevContactsOk);
        DevContactStore::setSharedForTesting(store_);
        const std::string john = person("John", "Smith");
        const std::string anna = person("Anna", "Zed");
        bob_ = person("Bob", "Brown");
        group("Friends", {john, anna});
        group("Work", {john});
    }
    void TearDown() override {
        OldUiTest::TearDown();
        DevContactStore::setSharedForTesting(nullptr);
        store_.reset();
    }
    std::string person(const std::string& given, const std::string& family) {
        DevContact c;
        c.givenName = given;
        c.familyName = family;
        DevSaveRequest request;
        const std::string id = request.addContact(c, std::string());
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
        return id;
    }
    void group(const std::string& name, const std::vector<std::string>& members) {
        DevSaveRequest request;
        DevGroup g;
        g.name = name;
        const std::string id = request.addGroup(g, std::string());
        for (const std::string& member : members) request.addMember(member, id);
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    // What the store holds: "group: members" lines, "None Group" last, members by first name.
    std::vector<std::string> stored() {
        GroupContactsUtilObject model(store_);
        std::vector<std::string> lines;
        for (size_t g = 0; g < model.groups.size(); ++g) {
            std::vector<std::string> names;
            for (int i = 0; i < model.getCount(); ++i) {
                const std::vector<std::string> of = model.contactGroupNames(i);
                if (std::find(of.begin(), of.end(), model.groups[g].name) != of.end())
                    names.push_back(model.peoples[static_cast<size_t>(i)].givenName);
            }
            std::sort(names.begin(), names.end());
            std::string line = model.groups[g].name + ":";
            for (const std::string& n : names) line += " " + n;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    ScreenDriver open() {
        screen_ = new GroupsManageViewController();
        ScreenDriver driver = show(screen_);
        settle();
        return driver;
    }
    SelectEditAGroupViewController* editor() {
        return dynamic_cast<SelectEditAGroupViewController*>(screen_->navigationController()->topViewController());
    }
    // Opens the editor of a contact from the group view.
    void editContact(ScreenDriver& driver, const QString& name) {
        ASSERT_TRUE(driver.tapRow(name));
        pump();
        ASSERT_NE(editor(), nullptr);
    }
    std::vector<std::string> checks() {
        std::vector<std::string> out;
        TableView* table = editor()->tableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
            const TableRow row = table->rowAt({0, r});
            out.push_back((row.checked ? "[x] " : "[ ] ") + row.title.toStdString());
        }
        return out;
    }
    // Types a name into the field editor pushed over the group editor and saves it.
    void enterName(ScreenDriver& driver, const QString& name) {
        auto* field = dynamic_cast<EditAFieldViewController*>(screen_->navigationController()->topViewController());
        ASSERT_NE(field, nullptr);
        field->textField()->setFocus();
        field->textField()->selectAll();
        QTest::keyClick(field->textField(), Qt::Key_Backspace);
        QTest::keyClicks(field->textField(), name);
        ASSERT_TRUE(driver.tap("Save"));
        pump();
    }

    std::shared_ptr<DevContactStore> store_;
    GroupsManageViewController* screen_ = nullptr;
    std::string bob_;
};

TEST_F(GroupsManageTest, ListsByGroupAndAlphabetically) {
    ScreenDriver driver = open();
    EXPECT_EQ(screen_->title(), "Manage Groups");
    EXPECT_EQ(ScreenDriver::describeTable(screen_->tableView()),
              (std::vector<std::string>{"## None Group", "Bob Brown", "## Friends", "Anna Zed", "John Smith",
                                        "## Work", "John Smith"}));
    savePngs(driver, "old-groups-by-group");
    ASSERT_TRUE(driver.tap("A..Z"));
    EXPECT_TRUE(screen_->showAZ());
    EXPECT_EQ(ScreenDriver::describeTable(screen_->tableView()),
              (std::vector<std::string>{"## A", "Anna Zed|Friends", "## B", "Bob Brown", "## J",
                                        "John Smith|Friends,Work"}));
    EXPECT_EQ(screen_->tableView()->sectionIndexTitles(), QStringList({"A", "B", "J"}));
    savePngs(driver, "old-groups-az");
    ASSERT_TRUE(driver.tap("Groups"));
    EXPECT_FALSE(screen_->showAZ());
}

TEST_F(GroupsManageTest, MovesToAndFromNoneGroupReachTheStore) {
    ScreenDriver driver = open();
    // A contact in no group: checking a named group takes it out of "None Group".
    editContact(driver, "Bob Brown");
    EXPECT_EQ(checks(), (std::vector<std::string>{"[x] None Group", "[ ] Friends", "[ ] Work"}));
    savePngs(driver, "old-groups-editor");
    ASSERT_TRUE(driver.tapRow("Work"));
    EXPECT_EQ(checks(), (std::vector<std::string>{"[ ] None Group", "[ ] Friends", "[x] Work"}));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    EXPECT_EQ(screen_->entryNames(""), std::vector<std::string>{});
    EXPECT_EQ(screen_->entryNames("Work"), (std::vector<std::string>{"Bob Brown", "John Smith"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends: Anna John", "Work: Bob John"}));

    // A contact in two groups: checking "None Group" takes it out of both.
    editContact(driver, "John Smith");
    ASSERT_TRUE(driver.tapRow("None Group"));
    EXPECT_EQ(checks(), (std::vector<std::string>{"[x] None Group", "[ ] Friends", "[ ] Work"}));
    // Unchecking "None Group" changes nothing but its mark.
    ASSERT_TRUE(driver.tapRow("None Group"));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    EXPECT_EQ(screen_->entryNames(""), std::vector<std::string>{"John Smith"});
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends: Anna", "Work: Bob"}));

    // Unchecking the last group puts the contact under "None Group".
    editContact(driver, "Anna Zed");
    ASSERT_TRUE(driver.tapInRow("Friends", TableView::kCheckBoxPart));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    EXPECT_EQ(screen_->entryNames(""), (std::vector<std::string>{"Anna Zed", "John Smith"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends:", "Work: Bob"}));
    EXPECT_EQ(ScreenDriver::describeTable(screen_->tableView()),
              (std::vector<std::string>{"## None Group", "Anna Zed", "John Smith", "## Friends", "## Work",
                                        "Bob Brown"}));
}

TEST_F(GroupsManageTest, AddRenameAndRemoveGroups) {
    ScreenDriver driver = open();
    editContact(driver, "Anna Zed");
    ASSERT_TRUE(driver.tap("Edit"));
    EXPECT_TRUE(editor()->isEditing());
    EXPECT_EQ(editor()->title(), "Groups");
    // Names that exist in any letter case are refused; blank ones ignored.
    struct Case {
        const char* row;
        QString name;
        const char* alert;  // nullptr: none
    };
    const Case cases[] = {
        {"Add new group", "FRIENDS", "Group FRIENDS already exists"},
        {"Add new group", "   ", nullptr},
        {"Work", "work", "Group work already exists"},
        {"Work", "", nullptr},
        {"Add new group", "  Band ", nullptr},
        {"Work", "Office", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(driver.tapRow(c.row));
        enterName(driver, c.name);
        ASSERT_NE(editor(), nullptr);
        if (c.alert != nullptr) {
            EXPECT_EQ(driver.alertMessage(), c.alert);
            EXPECT_TRUE(driver.alertTitle().isEmpty());
            if (QString(c.alert).startsWith("Group FRIENDS")) savePngs(driver, "old-groups-exists");
            ASSERT_TRUE(driver.pressAlertButton("OK"));
        } else {
            EXPECT_EQ(driver.shownAlert(), nullptr);
        }
    }
    settle();
    EXPECT_EQ(stored(), (std::vector<std::string>{"Band:", "Friends: Anna John", "Office: John"}));
    EXPECT_EQ(checks(), (std::vector<std::string>{"[ ] None Group", "[ ] Band", "[ ] Friends", "[ ] Office"}));

    // "None Group" cannot be removed; "Friends" can, its contacts stay.
    EXPECT_FALSE(driver.swipeRowLeft("None Group") && driver.tapUtilityButton("Delete"));
    ASSERT_TRUE(driver.swipeRowLeft("Friends"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to remove group Friends? All contacts in this group still remain.");
    savePngs(driver, "old-groups-remove");
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    settle();
    EXPECT_EQ(stored(), (std::vector<std::string>{"Band:", "Office: John"}));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    EXPECT_EQ(ScreenDriver::describeTable(screen_->tableView()),
              (std::vector<std::string>{"## None Group", "Anna Zed", "Bob Brown", "## Band", "## Office",
                                        "John Smith"}));
    GroupContactsUtilObject model(store_);
    EXPECT_EQ(model.getCount(), 3) << "removing a group keeps its contacts";
}

// The name editor's Cancel is the screen's way back: Escape and Alt+Left
// leave it with nothing stored, and the group list has the keyboard again.
TEST_F(GroupsManageTest, EscapeAndAltLeftCancelTheNameEditor) {
    ScreenDriver driver = open();
    editContact(driver, "Anna Zed");
    ASSERT_TRUE(driver.tap("Edit"));
    Screen* groups = screen_->navigationController()->topViewController();
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "Escape" : "Alt+Left");
        ASSERT_TRUE(driver.tapRow("Add new group"));
        auto* field = dynamic_cast<EditAFieldViewController*>(screen_->navigationController()->topViewController());
        ASSERT_NE(field, nullptr);
        field->textField()->setFocus();
        QTest::keyClicks(field->textField(), "Band");
        driver.pressKey(modifiers == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_Left, modifiers);
        settle();
        EXPECT_EQ(screen_->navigationController()->topViewController(), groups) << "the editor is left";
        EXPECT_NE(driver.focusWidget(), nullptr);
    }
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends: Anna John", "Work: John"})) << "nothing stored";
}

// A change the store refuses: the lists come back to what it holds.
TEST_F(GroupsManageTest, RefusedChangesBringTheListsBack) {
    ScreenDriver driver = open();
    editContact(driver, "Bob Brown");
    DevContactError injected;
    injected.code = kDevContactsErrStorage;
    injected.text = "disk full";
    store_->failNextSaveForTesting(injected);
    ASSERT_TRUE(driver.tapRow("Friends"));
    settle();
    settle();
    EXPECT_EQ(checks(), (std::vector<std::string>{"[x] None Group", "[ ] Friends", "[ ] Work"}));
    EXPECT_EQ(screen_->entryNames(""), std::vector<std::string>{"Bob Brown"});
    EXPECT_EQ(screen_->entryNames("Friends"), (std::vector<std::string>{"Anna Zed", "John Smith"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends: Anna John", "Work: John"}));

    // A refused new group is gone again too.
    ASSERT_TRUE(driver.tap("Edit"));
    store_->failNextSaveForTesting(injected);
    ASSERT_TRUE(driver.tapRow("Add new group"));
    enterName(driver, "Band");
    settle();
    settle();
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_FALSE(editor()->isEditing());
    EXPECT_EQ(checks(), (std::vector<std::string>{"[x] None Group", "[ ] Friends", "[ ] Work"}));
}

TEST_F(GroupsManageTest, TheWaitOverlayShowsOnlyForALoadOfASecondOrMore) {
    // A quick load: no overlay, not even when its second has passed.
    ScreenDriver driver = open();
    EXPECT_FALSE(screen_->loading());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    driver.advanceSeconds(GroupsManageViewController::kWaitOverlayDelaySeconds);
    EXPECT_EQ(driver.shownOverlay(), nullptr);

    // A load held past its second shows "Please waiting..." until it ends.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    GroupsManageViewController::setLoadGateForTesting([gate] { gate.wait(); });
    screen_->refresh();
    GroupsManageViewController::setLoadGateForTesting({});
    driver.advanceSeconds(0.9);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_TRUE(screen_->loading());
    driver.advanceSeconds(0.1);
    ASSERT_NE(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.overlayText(), "Please waiting...");
    savePngs(driver, "old-groups-waiting");
    release.set_value();
    settle();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(screen_->loading());
    EXPECT_TRUE(driver.tap("A..Z"));
}

TEST_F(GroupsManageTest, TheEditedContactShowsSelectedAndTheDetailButtonOpensItsCard) {
    ScreenDriver driver = open();
    auto selectedRows = [&] {
        std::vector<std::string> rows;
        TableView* table = screen_->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                const TableRow row = table->rowAt({s, r});
                if (row.shownSelected) rows.push_back(row.title.toStdString());
            }
        return rows;
    };
    EXPECT_TRUE(selectedRows().empty());
    // Both rows of a contact in two groups show selected, in either view.
    editContact(driver, "John Smith");
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    EXPECT_EQ(selectedRows(), (std::vector<std::string>{"John Smith", "John Smith"}));
    savePngs(driver, "old-groups-selected");
    ASSERT_TRUE(driver.tap("A..Z"));
    EXPECT_EQ(selectedRows(), std::vector<std::string>{"John Smith"});
    ASSERT_TRUE(driver.tap("Groups"));

    // The detail button: the phone's contact on its card.
    ASSERT_TRUE(driver.tapInRow("Bob Brown", GroupsManageViewController::kDetailButton));
    settle();
    auto* card = dynamic_cast<ContactCard*>(screen_->navigationController()->topViewController());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Stored);
    EXPECT_EQ(card->contact().givenName, "Bob");
    EXPECT_TRUE(card->allowsEditing());
    EXPECT_TRUE(card->allowsActions());
    savePngs(driver, "old-groups-contact-card");
    // An edit on the card loads the lists again.
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Bobby"));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    screen_->navigationController()->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(screen_->entryNames(""), std::vector<std::string>{"Bobby Brown"});
    EXPECT_TRUE(driver.showsText("Bobby Brown"));
}

// The detail button of a contact that cannot be read says why, and one gone
// from the phone's contacts since the lists were loaded says so and leaves
// the lists as the store now has them; no card opens either way.
TEST_F(GroupsManageTest, TheDetailButtonOfAContactThatCannotBeReadSaysWhy) {
    struct Case {
        bool gone;
        const char* said;
    };
    for (const Case& c : {Case{false, "the store is refused"}, Case{true, GroupsManageViewController::kContactGoneText}}) {
        SCOPED_TRACE(c.said);
        ScreenDriver driver = open();
        if (c.gone) {
            DevSaveRequest request;
            request.deleteContact(bob_);
            ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
        } else {
            store_->failNextFetchForTesting({kDevContactsErrStorage, c.said});
        }
        ASSERT_TRUE(driver.tapInRow("Bob Brown", GroupsManageViewController::kDetailButton));
        settle();
        EXPECT_EQ(driver.alertMessage(), QString(c.said));
        EXPECT_EQ(screen_->navigationController()->topViewController(), screen_) << "no card opens";
        savePngs(driver, c.gone ? "old-groups-contact-gone" : "old-groups-contact-unreadable");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        settle();
        EXPECT_EQ(driver.showsText("Bob Brown"), !c.gone);
    }
}

// The group manager leaves the stores to its workers: loading the lists,
// moving a contact between groups and adding a group make no call of the
// device's store or the local store on the thread of the event loop.
TEST_F(GroupsManageTest, TheGroupManagerCallsNoStoreOnTheMainThread) {
    ThreadCallWatch::watch(std::this_thread::get_id());
    ScreenDriver driver = open();
    editContact(driver, "Bob Brown");
    ASSERT_TRUE(driver.tapRow("Work"));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    ThreadCallWatch::stop();
    EXPECT_EQ(screen_->entryNames("Work"), (std::vector<std::string>{"Bob Brown", "John Smith"}));
    EXPECT_EQ(ThreadCallWatch::count(), 0);
}

// The detail button's contact card saves through the book service, in turn
// with its other device writes: no write of a store on the thread of the
// event loop. (The card still reads the shown contact there when it
// refreshes it.)
TEST_F(GroupsManageTest, TheContactCardSavesOffTheMainThread) {
    ScreenDriver driver = open();
    ASSERT_TRUE(driver.tapInRow("Bob Brown", GroupsManageViewController::kDetailButton));
    settle();
    auto* card = dynamic_cast<ContactCard*>(screen_->navigationController()->topViewController());
    ASSERT_NE(card, nullptr);
    ThreadCallWatch::watch(std::this_thread::get_id());
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(CardDriver::type(card, "given", "Bobby"));
    ASSERT_TRUE(driver.tap("Done"));
    settle();
    ThreadCallWatch::stop();
    EXPECT_EQ(ThreadCallWatch::writes(), 0);
    screen_->navigationController()->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(screen_->entryNames(""), std::vector<std::string>{"Bobby Brown"});
}

// A move waits for the book service's write under way (here a device job
// held open) and reaches the store after it: the group manager and the
// service never write the device's store at once.
TEST_F(GroupsManageTest, AMoveWaitsForTheBookServicesWriteUnderWay) {
    ScreenDriver driver = open();
    editContact(driver, "Bob Brown");
    const std::vector<std::string> before = stored();

    QXBookService& service = QXBookService::shared();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Let go however the test ends, so no worker stays blocked.
    struct Release {
        std::promise<void>& promise;
        bool armed = true;
        ~Release() {
            if (armed) promise.set_value();
        }
    } releaseOnExit{release};
    auto holding = std::make_shared<std::promise<void>>();
    auto heldDone = std::make_shared<bool>(false);
    service.run(service.deviceJob([released, holding] {
        holding->set_value();
        released.wait();
        return QXBookError();
    }),
                [heldDone](const QXBookError&) { *heldDone = true; });
    ASSERT_EQ(holding->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    ASSERT_TRUE(driver.tapRow("Work"));
    ASSERT_TRUE(driver.tap("Done"));
    // Time enough for a move that did not wait to reach the store.
    bool reached = false;
    for (int turn = 0; turn < 50 && !reached; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        driver.pump();
        reached = stored() != before;
    }
    EXPECT_FALSE(reached) << "the move wrote the store while the service's write was under way";
    EXPECT_FALSE(*heldDone);
    release.set_value();
    releaseOnExit.armed = false;
    settle();
    EXPECT_TRUE(*heldDone);
    EXPECT_EQ(stored(), (std::vector<std::string>{"Friends: Anna John", "Work: Bob John"}));
    EXPECT_EQ(screen_->entryNames("Work"), (std::vector<std::string>{"Bob Brown", "John Smith"}));
}

}  // namespace
