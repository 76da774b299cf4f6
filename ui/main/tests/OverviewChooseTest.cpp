// The read-only overview of a phone account's working set (its counts, and
// each row opening its list without editing) and the choice of contacts by
// groups ("selected/total" per row, the check boxes changing the working
// set's selection flags), driven headless; checked states saved as PNGs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ContactCard.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/book/QXChooseContactsMainVC.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/book/QXSourceContactsVC.h"
#include "ui/main/book/QXViewContainerVC.h"
#include "ui/main/tests/ListScreensFixture.h"

namespace {

// Drives the overview and choose-contacts screens headless and compares what they show with the
// container behind them. The fixture reads a device account into a container, pushes a screen over
// a plain root and taps rows to see what opens. Two tests prepare an account in the device store
// and read it back, while the third fills a container in memory. Each test keeps its own pointer
// to the container it hands to the screen, so it can check counts and selection flags directly,
// even after the screen has been popped.
class OverviewChooseTest : public ListScreensTest {
  protected:
    // The device account `containerId` read afresh, as the save-to-phone screen reads it.
    std::shared_ptr<QXSourceContainer> readAccount(const std::string& containerId) {
        QXDevContactManager manager(device);
        for (const auto& source : manager.loadSources()) {
            if (source->devSourceId() != containerId) continue;
            std::shared_ptr<QXSourceContainer> container;
            // The container is an out parameter: it starts null and loadSource fills it, so the
            // tests assert on the returned pointer before using it.
            manager.loadSource(source, container, true);
            return container;
        }
        // ADD_FAILURE records the failure without leaving the function, and the ASSERT macros
        // cannot be used where a value is returned, so the null return has to follow explicitly.
        ADD_FAILURE() << "no such account";
        return nullptr;
    }
    // Shows `open` run on a plain root; gives the screen it pushed.
    template <class S>
    S* openOver(ScreenDriver& driver, const std::function<void(QXBaseViewController*)>& open) {
        auto* root = new QXBaseViewController();
        // The driver is a reference to the caller's, so the one made here for the new root is the
        // one the test goes on using.
        driver = show(root);
        open(root);
        driver.pump();
        // The cast gives null both when another kind of screen was pushed and when nothing was
        // pushed and the root is still on top, so one null check in the test covers both.
        return dynamic_cast<S*>(nav->topViewController());
    }
    // Taps the row and pops what it opened; gives the pushed screen's title.
    std::string openAndReturn(ScreenDriver& driver, const QString& row) {
        // The top screen is remembered by pointer, so a tap that pushes nothing is recognised by
        // finding the same object on top.
        Screen* before = nav->topViewController();
        if (!driver.tapRow(row)) return "(no row)";
        Screen* top = nav->topViewController();
        if (top == before) return "(nothing opened)";
        // The title is copied out before the pop, because the popped screen may no longer exist
        // afterwards.
        const std::string title = top->title().toStdString();
        nav->popViewControllerAnimated(false);
        driver.pump();
        return title;
    }
};

TEST_F(OverviewChooseTest, TheOverviewCountsAndOpensEveryListReadOnly) {
    addDeviceContact("Dana", "Phone", "555-0200");
    addDeviceContact("Dana", "Phone", "555-0201");
    const std::string member = addDeviceContact("Eve", "Member");
    DevSaveRequest group;
    DevGroup team;
    team.name = "Team";
    // The group's id is available before the request runs, which lets the same request also add
    // Eve to the group.
    const std::string teamId = group.addGroup(team, account);
    group.addMember(member, teamId);
    ASSERT_EQ(device->executeSaveRequest(group), kDevContactsOk);
    // The account is read only after the save has succeeded, so the container holds the new group
    // and its member.
    const auto container = readAccount(account);
    ASSERT_NE(container, nullptr);

    // This driver is only a placeholder with no screen behind it; openOver replaces it before the
    // first tap.
    ScreenDriver driver(nullptr, nullptr, "");
    auto* overview = openOver<QXViewContainerVC>(
        driver, [&](QXBaseViewController* root) { QXScreenRoutes::showViewContainer(root, container); });
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->title(), QString::fromStdString(container->source()->title()));
    // The two Danas share a name but not a number, so they give 1 duplicate name and 0 duplicate
    // numbers. Eve was added without a number and is the 1 missing phone; the Danas are the 2
    // contacts missing a group.
    EXPECT_EQ(describe(overview),
              (Rows{"## Basic info", "Contacts|3", "Groups|1", "## Duplicates", "Duplicate name|1",
                    "Duplicate phone number|0", "Duplicated email address|0", "## Incomplete Contacts",
                    "Missing name|0", "Missing phone number|1", "Missing group|2"}));
    EXPECT_EQ(overview->heightForHeaderInSection(overview->tableView(), 0), 30.0);
    saveInBothThemes(driver, "overview_phone_account");

    // Every list opens (the groups, duplicates and incomplete screens have
    // their own tests); the contacts list is read-only.
    for (const char* row : {"Groups", "Duplicate name", "Duplicate phone number", "Duplicated email address",
                            "Missing name", "Missing phone number", "Missing group"})
        EXPECT_NE(openAndReturn(driver, row), "(nothing opened)") << row;
    // Tapped directly rather than through openAndReturn, because the list has to stay on top for
    // the checks that follow.
    ASSERT_TRUE(driver.tapRow("Contacts"));
    auto* list = dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->allowEdit);
    EXPECT_EQ(driver.findButton("Add"), nullptr);
    EXPECT_TRUE(list->tableView()->rowAt({0, 0}).actions.empty());
    driver.swipeRowLeft("Eve Member");
    EXPECT_FALSE(list->tableView()->openSwipeIndexPath().isValid()) << "rows do not slide";
    // Time is moved on first, so that a guide shown with a short delay would be caught too.
    driver.advanceSeconds(1);
    EXPECT_EQ(list->guideView(), nullptr) << "no guide, whatever the user defaults";
    saveInBothThemes(driver, "overview_contacts_read_only");

    // The groups icon of a contact in no group does nothing; of a member it opens the groups.
    Screen* top = nav->topViewController();
    ASSERT_TRUE(driver.tapInRow("Dana Phone", "groupsButton"));
    EXPECT_EQ(nav->topViewController(), top);
    ASSERT_TRUE(driver.tapInRow("Eve Member", "groupsButton"));
    EXPECT_NE(nav->topViewController(), top);
    // Back to the contacts list, since the next tap looks for Eve's row there.
    nav->popViewControllerAnimated(false);
    driver.pump();

    // A contact opens in the card without editing.
    ASSERT_TRUE(driver.tapRow("Eve Member"));
    settle(driver);
    auto* card = dynamic_cast<ContactCard*>(nav->topViewController());
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->allowsEditing());
    EXPECT_EQ(driver.findButton("Edit"), nullptr);
    EXPECT_EQ(container->getContactsCount(), 3) << "nothing changed the working set";
    EXPECT_FALSE(container->dataChanged());
}

TEST_F(OverviewChooseTest, AnEmptyAccountShowsNothingButZeros) {
    DevContainer other;
    other.name = "Empty";
    other.type = DevContainerType::CardDAV;
    std::string otherId;
    ASSERT_EQ(device->addContainerForTesting(other, &otherId), kDevContactsOk);
    // The fixture's own account is in the store as well, so the new account is picked by the id
    // just handed back.
    const auto container = readAccount(otherId);
    ASSERT_NE(container, nullptr);
    ScreenDriver driver(nullptr, nullptr, "");
    auto* overview = openOver<QXViewContainerVC>(
        driver, [&](QXBaseViewController* root) { QXScreenRoutes::showViewContainer(root, container); });
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->title(), "Empty");
    EXPECT_EQ(describe(overview),
              (Rows{"## Basic info", "Contacts|0", "Groups|0", "## Duplicates", "Duplicate name|0",
                    "Duplicate phone number|0", "Duplicated email address|0", "## Incomplete Contacts",
                    "Missing name|0", "Missing phone number|0", "Missing group|0"}));
    ASSERT_TRUE(driver.tapRow("Contacts"));
    auto* list = dynamic_cast<QXSourceContactsVC*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    // With no contacts there are no sections to name, so both the titles and the side index must
    // be empty.
    EXPECT_TRUE(list->sectionTitleArray().isEmpty());
    EXPECT_TRUE(list->tableView()->sectionIndexTitles().isEmpty());
    driver.savePng("overview_empty_contacts_light");
}

TEST_F(OverviewChooseTest, TheChoiceByGroupsEditsTheSelectionFlags) {
    // a and b in G1, b and c in G2, G3 empty, d in no group.
    auto container = std::make_shared<QXSourceContainer>();
    // Contacts are addressed by position in the order added: Ann 0, Bob 1, Cid 2, Dee 3. The
    // membership calls and the final flag checks rely on this order.
    for (const char* name : {"Ann", "Bob", "Cid", "Dee"}) container->addContact(makeTestContact(name, "X", "1"));
    std::vector<std::shared_ptr<QXContactGroup>> groups;
    for (const char* name : {"G1", "G2", "G3"}) {
        auto g = QXContactGroup::initWithName(name);
        container->addGroup(g);
        groups.push_back(g);
    }
    container->addGroupMember(groups[0]->index(), 0);
    container->addGroupMember(groups[0]->index(), 1);
    container->addGroupMember(groups[1]->index(), 1);
    container->addGroupMember(groups[1]->index(), 2);
    container->regenDupNoContacts();

    ScreenDriver driver(nullptr, nullptr, "");
    auto* choose = openOver<QXChooseContactsMainVC>(
        driver, [&](QXBaseViewController* root) { QXScreenRoutes::showChooseContacts(root, container); });
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->title(), "Choose Contacts");
    // Each row's check state as the table's model answers it, and its texts.
    auto checks = [&] {
        std::string out;
        TableView* table = choose->tableView();
        for (int r = 0; r < choose->numberOfRowsInSection(table, 0); ++r) {
            const QVariant state = table->tableModel()->data(table->tableModel()->indexOf({0, r}), Qt::CheckStateRole);
            // An invalid value means the row offers no check box at all, which is kept apart from
            // a box that is merely unchecked.
            out += state.isValid() ? (state.toInt() == Qt::Checked ? "[x] " : "[ ] ") : "(no box) ";
            out += table->rowTexts({0, r}).join(" ").toStdString() + "\n";
        }
        return out;
    };
    // A box is checked when selected equals total, so the empty G3 shows 0/0 as checked although
    // nothing is selected yet.
    EXPECT_EQ(checks(), "[ ] No group contacts 0/1\n[ ] G1 0/2\n[ ] G2 0/2\n[x] G3 0/0\n");
    // Row 0 is the row for contacts without a group, so the groups start at row 1.
    const TableRow g1 = choose->tableView()->rowAt({0, 1});
    EXPECT_EQ(g1.accessory, TableCellAccessoryType::None);
    EXPECT_EQ(g1.detailWidth, 100);

    // Selects Ann and Bob. Bob is also in G2, which moves to 1/2 and stays unchecked because Cid
    // is still missing.
    ASSERT_TRUE(driver.tapInRow("G1", "checkboxButton"));
    EXPECT_EQ(checks(), "[ ] No group contacts 0/1\n[x] G1 2/2\n[ ] G2 1/2\n[x] G3 0/0\n")
        << "a member of both raises the other group's count";
    // A partly selected group is completed by a tap, not cleared: G2 goes from 1/2 to 2/2 by
    // adding Cid.
    ASSERT_TRUE(driver.tapInRow("G2", "checkboxButton"));
    ASSERT_TRUE(driver.tapInRow("No group contacts", "checkboxButton"));
    EXPECT_EQ(checks(), "[x] No group contacts 1/1\n[x] G1 2/2\n[x] G2 2/2\n[x] G3 0/0\n");
    saveInBothThemes(driver, "choose_contacts");
    // G1 is full, so this tap clears Ann and Bob. Losing Bob takes G2 back to 1/2, with Cid still
    // selected.
    ASSERT_TRUE(driver.tapInRow("G1", "checkboxButton"));
    EXPECT_EQ(checks(), "[x] No group contacts 1/1\n[ ] G1 0/2\n[ ] G2 1/2\n[x] G3 0/0\n")
        << "unchecking clears members counted under another group too";
    // Tapping a row itself changes nothing; leaving keeps the flags.
    ASSERT_TRUE(driver.tapRow("G2"));
    // Cid and Dee are the two left. The flags are kept in the container, not in the screen, so
    // they can still be read after the pop.
    EXPECT_EQ(container->getSelectedContactsCount(), 2);
    nav->popViewControllerAnimated(false);
    driver.pump();
    EXPECT_TRUE(container->isContactSelected(2));
    EXPECT_TRUE(container->isContactSelected(3));
    EXPECT_FALSE(container->isContactSelected(0));

    // Without groups: the one row, checked when every contact is in a group.
    auto plain = std::make_shared<QXSourceContainer>();
    // The checks lambda captured this variable by reference, so reassigning it makes the lambda
    // read the new screen's table.
    choose = openOver<QXChooseContactsMainVC>(
        driver, [&](QXBaseViewController* root) { QXScreenRoutes::showChooseContacts(root, plain); });
    ASSERT_NE(choose, nullptr);
    // The container has no contacts either, so the single row is 0/0 and checked by the same rule
    // as the empty G3.
    EXPECT_EQ(checks(), "[x] No group contacts 0/0\n");
}

}  // namespace
