// The group screens driven headless on a stored local book, a phone copy of
// a seeded device account and an import preview: the group list (counts,
// collation order, search, add, rename, delete, names of spaces and names in
// use, refusals of either store, the once-only swipe guide, read-only), a
// group's contacts (sorted, searched, the card that creates a phone contact
// or adds to an existing one) and a contact's group check list. Each checked
// state is saved as a PNG.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/CardDriver.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "ui/main/book/QXContactGroupsVC.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"
#include "ui/main/book/QXSourceGroupsVC.h"
#include "ui/main/base/QXTipViews.h"
#include "ui/main/tests/BookListsTestSupport.h"

namespace {


// Bob is in one group, Ann in two and Cy in none. That gives the counts Family 2 and Friends 1
// from which the tests start, and lets the deletion of one group leave Bob without a group while
// Ann keeps one. Cy has a mail address but no phone number.
const std::vector<SeedContact> kPeople = {
    {"Bob", "Ray", "555 0101", "", "", {"Family"}},
    {"Ann", "Lee", "555 0100", "", "", {"Family", "Friends"}},
    {"Cy", "Ng", "", "cy@example.com", "", {}},
};
// A group without members cannot follow from the people's own group lists, so it is named
// separately.
const std::vector<std::string> kEmptyGroups = {"Work"};

// The helpers here open a screen, act on it through the driver and read the outcome from three
// places: the rows and boxes on screen, the working set in the container, and the store. The tests
// compare these with each other after each change.
class GroupScreensTest : public BookListsTest {
  protected:
    // The group list of the working set, the guide already seen unless asked.
    QXSourceGroupsVC* openGroups(ScreenDriver& driver, const std::shared_ptr<QXSourceContainer>& container,
                                 bool allowEdit = true, bool guideSeen = true) {
        // The flag sits in the shared defaults. Setting it keeps the guide from opening the first
        // row's buttons in tests that are about something else. With guideSeen false the flag is
        // left as it is, not cleared, and the guide test depends on that.
        if (guideSeen) {
            EXPECT_EQ(UserDefaults::standard().setBool(QXSourceGroupsVC::kGuideShowedKey, true), kPlatformOk);
        }
        QXScreenRoutes::showSourceGroups(root, container, allowEdit);
        // Opening the screen queues work, so the queues are settled before the top screen is read.
        // Callers check the returned pointer before using it.
        settle(driver);
        return top<QXSourceGroupsVC>();
    }
    QXContactGroupsVC* openContactGroups(ScreenDriver& driver, const std::shared_ptr<QXSourceContainer>& container,
                                         const std::string& fullName, bool allowEdit) {
        std::vector<std::shared_ptr<QXContactObj>> found;
        // The full name must match exactly one contact. No match fails the test and returns null;
        // several matches fail it too, but the first one is still opened.
        container->getContactsByFullName(fullName, found);
        EXPECT_EQ(found.size(), 1u) << fullName;
        if (found.empty()) return nullptr;
        QXScreenRoutes::showContactGroups(root, container, found[0], allowEdit);
        settle(driver);
        return top<QXContactGroupsVC>();
    }
    static std::vector<std::string> storedGroupNames(const std::string& sourceId) {
        // This reads the store and not the working set, so a change that reached only the screen
        // shows up as a difference. The names are sorted so that the order of the read does not
        // matter.
        std::vector<std::shared_ptr<QXContactGroup>> groups;
        EXPECT_EQ(QXContactManager::shared().getAllContactGroups(sourceId, groups), 0);
        std::vector<std::string> names;
        for (const auto& g : groups) names.push_back(g->name());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The names of the groups the contact of that full name belongs to in the set.
    static std::vector<std::string> groupsOf(const std::shared_ptr<QXSourceContainer>& container,
                                             const std::string& fullName) {
        std::vector<std::shared_ptr<QXContactObj>> found;
        container->getContactsByFullName(fullName, found);
        std::vector<std::string> names;
        // A name that matches nobody gives an empty list, just like a contact in no group. A test
        // that expects an empty list should therefore also check that the contact is still there.
        if (found.empty()) return names;
        for (const auto& g : container->getContactGroups(found[0]->index())) names.push_back(g->name());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Each row's check state as the table's model answers it.
    static std::vector<bool> checks(QXContactGroupsVC* screen) {
        // The states are asked of the table's model row by row, so the result has the same order
        // as the rows on screen.
        std::vector<bool> out;
        TableModel* model = screen->tableView()->tableModel();
        for (int r = 0; r < screen->numberOfRowsInSection(screen->tableView(), 0); ++r) {
            const QVariant state = model->data(model->indexOf({0, r}), Qt::CheckStateRole);
            // An invalid value would turn into 0, which is the same as unchecked, so a row without
            // any box would pass for an unchecked one.
            EXPECT_TRUE(state.isValid()) << "row " << r << " can be checked";
            out.push_back(state.toInt() == Qt::Checked);
        }
        return out;
    }
    void addGroup(ScreenDriver& driver, const QString& name) {
        // A failed ASSERT in a helper leaves only the helper. The calling test goes on, and its
        // next checks may then fail as a consequence.
        ASSERT_TRUE(driver.tap("Add"));
        answerPrompt(driver, name, "OK");
    }
    void swipeAndTap(ScreenDriver& driver, const QString& row, const QString& button) {
        // The row is found by a text it shows. When several rows share a name, another text such
        // as the count has to be used to pick one.
        ASSERT_TRUE(driver.swipeRowLeft(row)) << row.toStdString();
        ASSERT_TRUE(driver.tapUtilityButton(button)) << button.toStdString();
    }
};

TEST_F(GroupScreensTest, ALocalBooksGroupsAreAddedRenamedDeletedAndSearched) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    // The identifier is kept so that the store can be read again, independently of the container
    // the screen works on.
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "Club");
    // Each row reads as the group's name, a bar and its number of members.
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1", "Work|0"}));
    saveInBothThemes(driver, "groups_local");

    // Add: an empty name asks again; names are kept as typed, in use or of spaces.
    ASSERT_TRUE(driver.tap("Add"));
    EXPECT_EQ(driver.alertTitle(), "Please enter the group name");
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "");
    // The empty answer brings up a message, and confirming it brings the prompt back, so the next
    // answer goes into that second prompt.
    answerPrompt(driver, "", "OK");
    EXPECT_EQ(driver.alertMessage(), "Please enter the group name");
    confirm(driver, "OK");
    answerPrompt(driver, "Neighbours", "OK");
    addGroup(driver, "Family");
    addGroup(driver, "   ");
    // The name of spaces sorts to the front. The second Family is a group of its own with no
    // members and stands after the first one.
    EXPECT_EQ(rows(screen), (Rows{"   |0", "Family|2", "Family|0", "Friends|1", "Neighbours|0", "Work|0"}));
    EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{"   ", "Family", "Family", "Friends", "Neighbours", "Work"}));
    EXPECT_TRUE(container->dataChanged());
    driver.savePng("groups_local_added_light");

    // The group of spaces is a usable group: renamed, then deleted like any other.
    swipeAndTap(driver, "   ", "Update");
    // The three spaces come back untrimmed.
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "   ");
    answerPrompt(driver, "Spare", "OK");
    swipeAndTap(driver, "Spare", "Delete");
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete this group?");
    using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"Cancel", AlertActionStyle::Cancel}, {"OK", AlertActionStyle::Default}}));
    confirm(driver, "OK");

    // Rename: the prompt holds the name; an empty answer asks again, empty
    // as it was answered.
    swipeAndTap(driver, "Friends", "Update");
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "Friends");
    // The answer is empty, so the old name is not changed yet. After the message the prompt comes
    // back with the empty text and does not restore "Friends".
    answerPrompt(driver, "", "OK");
    confirm(driver, "OK");
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->text(), "");
    answerPrompt(driver, " Pals ", "OK");
    // The spaces around the name are kept and decide its place at the top. The count stays 1, as a
    // rename does not touch the memberships.
    EXPECT_EQ(rows(screen), (Rows{" Pals |1", "Family|2", "Family|0", "Neighbours|0", "Work|0"}));

    // Delete keeps the contacts; Bob is then in no group.
    swipeAndTap(driver, "Family", "Delete");
    // Cancelling leaves all five groups in place.
    confirm(driver, "Cancel");
    EXPECT_EQ(rows(screen).size(), 5u);
    // Two rows are named Family now, so the row is picked by its count. Only the one with members
    // shows "2".
    ASSERT_TRUE(driver.swipeRowLeft("2"));
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    confirm(driver, "OK");
    EXPECT_EQ(rows(screen), (Rows{" Pals |1", "Family|0", "Neighbours|0", "Work|0"}));
    EXPECT_EQ(container->getContactsCount(), 3);
    // Bob was only in the deleted group, while Ann keeps her other one. The contact count checked
    // just before shows that Bob's empty list does not mean he is gone.
    EXPECT_EQ(groupsOf(container, "Bob Ray"), std::vector<std::string>{});
    EXPECT_EQ(groupsOf(container, "Ann Lee"), std::vector<std::string>{" Pals "});
    // The book is read afresh from the store, so the checks on it do not lean on the working set.
    const auto stored = storedNow(id);
    EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{" Pals ", "Family", "Neighbours", "Work"}));
    EXPECT_EQ(stored->getContactsCount(), 3);
    EXPECT_EQ(stored->getMissingFieldContactsCount(2), 2) << "Bob and Cy are in no group";

    // Search by name, any case, in collation order; spaces filter as typed.
    ASSERT_TRUE(driver.typeIntoSearchField("A"));
    // The letter is found anywhere in the name and in either case: it matches the small "a" in "
    // Pals " and in "Family", while Neighbours and Work have none.
    EXPECT_EQ(rows(screen), (Rows{" Pals |1", "Family|0"}));
    driver.savePng("groups_local_search_light");
    ASSERT_TRUE(driver.typeIntoSearchField("  "));
    // Text made only of spaces filters the rows but does not count as a search. " Pals " has one
    // space at each end, never two in a row, so nothing is left.
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(rows(screen), Rows{}) << "no name holds two spaces";
    ASSERT_TRUE(driver.typeIntoSearchField(""));
    EXPECT_EQ(rows(screen).size(), 4u);
}

// A write runs on the service's worker: until its result arrives on the main
// queue the screen takes no second submission, shows the working indicator
// once the write runs long, and the working set is unchanged; afterwards the
// screen, the working set and the store agree.
TEST_F(GroupScreensTest, AWriteRunsOffTheMainThreadAndTheScreenFollowsItsResult) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container);
    ASSERT_NE(screen, nullptr);
    // The write waits behind a job on the service's one worker.
    HeldBookService held;

    ASSERT_TRUE(driver.tap("Add"));
    ASSERT_NE(driver.shownAlert(), nullptr);
    // The prompt is answered step by step here, so that the checks below see the moment right
    // after OK, while the write is still waiting.
    driver.shownAlert()->textFields()[0]->setText("Pals");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    // Input is blocked as soon as the write is submitted; the indicator follows only after its
    // delay. The two are separate, so a short write blocks taps without a flicker on screen.
    EXPECT_TRUE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_EQ(driver.shownOverlay(), nullptr) << "a short write shows no indicator";
    // The result of the tap is ignored on purpose. What counts is that no new prompt opens.
    driver.tap("Add");
    EXPECT_EQ(driver.shownAlert(), nullptr) << "no second submission";
    driver.advanceSeconds(kBookWriteIndicatorSeconds);
    EXPECT_NE(driver.shownOverlay(), nullptr);
    driver.savePng("groups_write_running_light");
    // Neither the rows nor the container take the new group ahead of the result, so there is
    // nothing to undo if the write fails.
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1", "Work|0"}));
    EXPECT_EQ(container->getGroupsCount(), 3);

    // The write can run only once the worker is free, so the release has to come before settling.
    held.release();
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1", "Pals|0", "Work|0"}));
    EXPECT_TRUE(container->dataChanged());
    EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{"Family", "Friends", "Pals", "Work"}));
}

TEST_F(GroupScreensTest, ARefusingLocalStoreLeavesTheWorkingSetAsItWas) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container);
    ASSERT_NE(screen, nullptr);
    // The triggers are created after the book is stored, because they would stop its own groups
    // from being written. RAISE(ABORT) makes SQLite fail the statement and undo what it changed.
    // Reading is not affected, so the store can still be compared at the end.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        execOnStore(std::string("CREATE TRIGGER refuse_") + op + " BEFORE " + op +
                    " ON qx_groups BEGIN SELECT RAISE(ABORT, 'no'); END");
    // After each refusal the message is closed, and the rows, the number of groups and the change
    // flag must be as they were at the start. Since nothing may have changed, the next operation
    // can start from the same state.
    auto refused = [&](const char* what) {
        EXPECT_FALSE(driver.alertMessage().isEmpty()) << what;
        confirm(driver, "OK");
        EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1", "Work|0"})) << what;
        EXPECT_EQ(container->getGroupsCount(), 3) << what;
        EXPECT_FALSE(container->dataChanged()) << what;
    };
    addGroup(driver, "New");
    refused("add");
    swipeAndTap(driver, "Friends", "Update");
    answerPrompt(driver, "Renamed", "OK");
    refused("rename");
    // The rename is also checked through a member, so a new name that stayed behind in the working
    // set would be noticed.
    EXPECT_EQ(groupsOf(container, "Ann Lee"), (std::vector<std::string>{"Family", "Friends"}));
    swipeAndTap(driver, "Work", "Delete");
    confirm(driver, "OK");
    refused("delete");
    EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{"Family", "Friends", "Work"}));
}

TEST_F(GroupScreensTest, APhoneCopysGroupsChangeInThePhoneFirst) {
    auto container = seedPhoneCopy(kPeople, kEmptyGroups);
    ASSERT_NE(container, nullptr);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1", "Work|0"}));
    saveInBothThemes(driver, "groups_phone_copy");

    // One group is added, one renamed and one deleted, so the phone, the store and the rows must
    // all end up with the same three names.
    addGroup(driver, "Neighbours");
    swipeAndTap(driver, "Work", "Update");
    answerPrompt(driver, "Office", "OK");
    swipeAndTap(driver, "Friends", "Delete");
    confirm(driver, "OK");
    EXPECT_EQ(deviceGroupNames(), (std::vector<std::string>{"Family", "Neighbours", "Office"}));
    EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{"Family", "Neighbours", "Office"}));
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Neighbours|0", "Office|0"}));
    // The id ties a group to its counterpart in the phone. The group just added must have received
    // one as well, not only those read from the phone.
    for (const auto& group : container->getAllGroups(""))
        EXPECT_FALSE(group->devGroupId().empty()) << group->name();

    // A phone that refuses: its message, and nothing changes anywhere.
    const Rows before = rows(screen);
    // The phone's own text must reach the alert. After that the screen, the phone and the store
    // are compared, so a change made in only one of them is found.
    auto refused = [&](const char* what) {
        EXPECT_NE(driver.alertMessage().toStdString().find("disk full"), std::string::npos) << what;
        confirm(driver, "OK");
        EXPECT_EQ(rows(screen), before) << what;
        EXPECT_EQ(deviceGroupNames(), (std::vector<std::string>{"Family", "Neighbours", "Office"})) << what;
        EXPECT_EQ(storedGroupNames(id), (std::vector<std::string>{"Family", "Neighbours", "Office"})) << what;
    };
    const DevContactError full{kDevContactsErrStorage, "disk full"};
    // The failure applies to the next save only, so it is set again before each of the three
    // operations.
    device->failNextSaveForTesting(full);
    addGroup(driver, "Later");
    refused("add");
    device->failNextSaveForTesting(full);
    swipeAndTap(driver, "Office", "Update");
    answerPrompt(driver, "Work again", "OK");
    refused("rename");
    device->failNextSaveForTesting(full);
    swipeAndTap(driver, "Neighbours", "Delete");
    confirm(driver, "OK");
    refused("delete");

    // With the permission taken back the phone refuses every change.
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    // Here the cause is the permission and not a failed save, so the test asks only for some
    // message and not for a certain text.
    addGroup(driver, "Denied");
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("groups_phone_copy_denied_light");
    confirm(driver, "OK");
    EXPECT_EQ(rows(screen), before);

    // The phone takes a name of spaces and a name in use as the book does.
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    addGroup(driver, "   ");
    addGroup(driver, "Family");
    EXPECT_EQ(deviceGroupNames(), (std::vector<std::string>{"   ", "Family", "Family", "Neighbours", "Office"}));
    // Both lists come back sorted, so they can be compared directly, including the two groups
    // named Family.
    EXPECT_EQ(storedGroupNames(id), deviceGroupNames());
}

TEST_F(GroupScreensTest, AnImportPreviewChangesOnlyTheWorkingSet) {
    // Every write to the local store's groups would fail: none is made.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        execOnStore(std::string("CREATE TRIGGER refuse_") + op + " BEFORE " + op +
                    " ON qx_groups BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The triggers are already in place when the preview is built, so building it must not write
    // any groups either.
    auto container = previewBook(kPeople, kEmptyGroups);
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container);
    ASSERT_NE(screen, nullptr);
    addGroup(driver, "New");
    swipeAndTap(driver, "Work", "Update");
    answerPrompt(driver, "Office", "OK");
    swipeAndTap(driver, "Family", "Delete");
    confirm(driver, "OK");
    // A write to the groups table would have been refused and reported, so the absence of an alert
    // shows that none was tried.
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(rows(screen), (Rows{"Friends|1", "New|0", "Office|0"}));
    std::vector<std::shared_ptr<QXContactSource>> sources;
    ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    // The preview is not in the list of stored books either, so its changes live only in the
    // container.
    EXPECT_TRUE(sources.empty());
}

TEST_F(GroupScreensTest, TheSwipeGuideShowsOnceOverTheFirstRow) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    ScreenDriver driver = showRoot();
    // Editing is allowed and the flag is not set by the helper, so the guide is free to appear.
    QXSourceGroupsVC* screen = openGroups(driver, container, true, false);
    ASSERT_NE(screen, nullptr);
    // The guide is due half a second after the screen opens: it is not there at 0.4 seconds and is
    // there after another 0.1.
    driver.advanceSeconds(0.4);
    EXPECT_EQ(screen->guideView(), nullptr);
    driver.advanceSeconds(0.1);
    QXSwipeLeftGuideView* guide = screen->guideView();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->tipMessage, QXSwipeLeftGuideView::kDeleteRowTip);
    TableView* table = screen->tableView();
    EXPECT_EQ(table->openSwipeIndexPath(), (IndexPath{0, 0})) << "the first row shows its buttons";
    const QRect row = table->rectForRowAtIndexPath({0, 0});
    // The table gives the row's rectangle in its viewport's coordinates, while the guide covers
    // the window. The corner is therefore mapped to the window and the size is kept.
    EXPECT_EQ(guide->highlightRect, QRect(table->viewport()->mapTo(screen->window(), row.topLeft()), row.size()));
    saveInBothThemes(driver, "groups_guide");
    auto held = std::make_unique<HeldBookService>();  // the defaults' file is written on its worker
    ASSERT_TRUE(driver.tap("Got it"));
    EXPECT_EQ(screen->guideView(), nullptr);
    EXPECT_FALSE(table->openSwipeIndexPath().isValid());
    // The flag can be read from memory at once. A second UserDefaults object on the same file sees
    // only what is on disk, and that must wait until the held worker is let go.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QXSourceGroupsVC::kGuideShowedKey));
    EXPECT_FALSE(UserDefaults(UserDefaults::standard().filePath()).hasKey(QXSourceGroupsVC::kGuideShowedKey)) << "not on the main thread";
    held.reset();
    EXPECT_TRUE(UserDefaults(UserDefaults::standard().filePath()).boolForKey(QXSourceGroupsVC::kGuideShowedKey));

    // Not again, neither on this screen nor on a new one.
    nav->popViewControllerAnimated(false);
    // The helper leaves the flag alone again, so the guide stays away only because "Got it"
    // recorded it.
    screen = openGroups(driver, container, true, false);
    // Two seconds are four times the guide's delay, so a guide that was coming would be there by
    // now.
    driver.advanceSeconds(2);
    EXPECT_EQ(screen->guideView(), nullptr);

    // No guide without editing or without groups.
    ASSERT_EQ(UserDefaults::standard().removeObject(QXSourceGroupsVC::kGuideShowedKey), 0);
    nav->popViewControllerAnimated(false);
    // The flag has just been removed, so it cannot be what holds the guide back. Here editing is
    // off.
    screen = openGroups(driver, container, false, false);
    driver.advanceSeconds(2);
    EXPECT_EQ(screen->guideView(), nullptr);
    nav->popViewControllerAnimated(false);
    // This book allows editing but has no groups, so there is no first row to point at.
    screen = openGroups(driver, previewBook({}, {}), true, false);
    driver.advanceSeconds(2);
    EXPECT_EQ(screen->guideView(), nullptr);

    // A guide shown while the window changes size is shown again over the row.
    nav->popViewControllerAnimated(false);
    // No guide has been closed since the flag was removed, so this screen may show one.
    screen = openGroups(driver, container, true, false);
    driver.advanceSeconds(0.5);
    ASSERT_NE(screen->guideView(), nullptr);
    // The resize moves the row, so the guide's highlight would no longer lie over it. The guide is
    // taken down at once and comes back after the same half second, as wide as the new window.
    window_->resize(736, 414);
    driver.pump();
    EXPECT_EQ(screen->guideView(), nullptr);
    driver.advanceSeconds(0.5);
    ASSERT_NE(screen->guideView(), nullptr);
    EXPECT_EQ(screen->guideView()->width(), 736);
    ASSERT_TRUE(driver.tap("Got it"));
}

TEST_F(GroupScreensTest, ReadOnlyGroupsOfferNoChanges) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* screen = openGroups(driver, container, false);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver.findButton("Add"), nullptr);
    // The result of the swipe is not checked. What matters is that no row stands open afterwards.
    driver.swipeRowLeft("Family");
    EXPECT_FALSE(screen->tableView()->openSwipeIndexPath().isValid()) << "rows do not slide";
    saveInBothThemes(driver, "groups_read_only");
    // A group can still be opened when the list is read-only; only changes are withheld.
    ASSERT_TRUE(driver.tapRow("Family"));
    auto* members = top<QXSourceGroupContactsVC>();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->title(), "Family");
}

TEST_F(GroupScreensTest, AGroupsContactsAreSortedSearchedAndOpenedAsValues) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    // A phone contact to add values to, and the phone's count before.
    DevContact dee;
    dee.givenName = "Dee";
    dee.familyName = "Phone";
    DevSaveRequest request;
    // The request hands out the new contact's id before it is executed. The id is kept so that
    // this very contact can be fetched again near the end.
    const std::string deeId = request.addContact(dee, account);
    ASSERT_EQ(device->executeSaveRequest(request), kDevContactsOk);
    ScreenDriver driver = showRoot();
    QXSourceGroupsVC* groups = openGroups(driver, container);
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(driver.tapRow("Family"));
    auto* screen = top<QXSourceGroupContactsVC>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "Family");
    // Ann comes before Bob although Bob was seeded first, so the screen sorts the members and does
    // not show them as stored.
    EXPECT_EQ(rows(screen), (Rows{"Ann Lee|555 0100", "Bob Ray|555 0101"}));
    saveInBothThemes(driver, "group_contacts");
    // The address of the member list is remembered. After the searches it shows whether the same
    // list is back or a copy of it.
    const auto* members = screen->contactsArray().data();

    // A search keystroke: the hit marked; spaces filter without marks.
    searchFor(driver, "Bo");
    EXPECT_EQ(rows(screen), (Rows{"Bob Ray|555 0101"}));
    // A mark is a start and a length: the two letters of "Bo" begin at position 0 of "Bob Ray".
    EXPECT_EQ(screen->tableView()->rowAt({0, 0}).titleMarks, (TableTextMarks{{0, 2}}));
    driver.savePng("group_contacts_search_light");
    searchFor(driver, " ");
    EXPECT_FALSE(screen->isSearching());
    EXPECT_TRUE(screen->tableView()->rowAt({0, 0}).titleMarks.empty());
    // The single space still goes through the container's own filter, so the screen must show as
    // many contacts as the container finds.
    EXPECT_EQ(screen->contactsArray().size(),
              container->getAllGroupContacts(screen->group->index(), " ").size());
    searchFor(driver, "");
    EXPECT_EQ(rows(screen).size(), 2u);
    // Clearing the search shows the sorted members themselves again: a large
    // group's references are not copied on the main thread.
    EXPECT_EQ(screen->contactsArray().data(), members);

    // "Create New Contact": the card's new phone contact goes again.
    const int64_t phoneCount = deviceContactCount();
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::Unknown);
    driver.savePng("group_contacts_card_light");
    ASSERT_TRUE(driver.tap(ContactCard::kCreateNewContact));
    ASSERT_TRUE(driver.tap("Done"));
    // One round of settling may not be enough, as the result of the save leads to further work:
    // the card closes and the new phone contact is removed again.
    settle(driver);
    settle(driver);
    EXPECT_EQ(nav->topViewController(), screen) << "the card closes";
    // "Done" saved a contact to the phone, so an unchanged count means that it was taken out again
    // afterwards.
    EXPECT_EQ(deviceContactCount(), phoneCount);

    // "Add to Existing Contact": the existing phone contact keeps the values added.
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(driver.tap(ContactCard::kAddToExistingContact));
    settle(driver);  // the names are read on the book service's worker
    ASSERT_TRUE(CardDriver::clickRow(card->findChild<QListView*>("pickerList"), "Dee Phone"));
    settle(driver);  // the picked contact is read on the book service's worker
    ASSERT_TRUE(driver.tap("Done"));
    settle(driver);
    settle(driver);
    EXPECT_EQ(nav->topViewController(), screen);
    // Bob's number goes into Dee's entry, so the count stays the same here because nothing was
    // created.
    EXPECT_EQ(deviceContactCount(), phoneCount);
    DevContact kept;
    ASSERT_EQ(device->fetchContact(deeId, kDevKeysAll, kept), 1) << "an updated phone contact is not deleted";
    // Dee was created without a phone number, so the single number found must be the one added
    // from Bob.
    ASSERT_EQ(kept.phoneNumbers.size(), 1u);
    EXPECT_EQ(kept.phoneNumbers[0].value, "555 0101");

    // Cancelled: nothing in the phone; the set and the store never change.
    ASSERT_TRUE(driver.tapRow("Ann Lee"));
    ASSERT_TRUE(driver.tap(ContactCard::kCreateNewContact));
    ASSERT_TRUE(driver.tap("Cancel"));
    settle(driver);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(deviceContactCount(), phoneCount);
    // This holds for everything done above: neither the created contact, the updated one nor the
    // cancelled card marks the book as changed.
    EXPECT_FALSE(container->dataChanged());
    EXPECT_EQ(storedNow(container->source()->identifier())->getContactsCount(), 3);

    // An empty group: count 0 and an empty list.
    nav->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_TRUE(driver.tapRow("Work"));
    screen = top<QXSourceGroupContactsVC>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(rows(screen), Rows{});
}

// The card a group's contact opens reads the phone's names for "Add to
// Existing Contact" and saves on the book service's worker, in turn with the
// book's writes: nothing is read or written while the worker is held.
TEST_F(GroupScreensTest, ACardsNamesAndSaveGoThroughTheBookService) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    const std::string deeId = addDeviceContact("Dee", "Phone");
    ScreenDriver driver = showRoot();
    ASSERT_NE(openGroups(driver, container), nullptr);
    ASSERT_TRUE(driver.tapRow("Family"));
    auto* screen = top<QXSourceGroupContactsVC>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(driver.tapRow("Bob Ray"));
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);

    // The hold is kept in a pointer because it is taken and released three times: for reading the
    // names, for reading the picked contact and for saving. Each time the card must stay in its
    // mode until the worker is free.
    auto held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tap(ContactCard::kAddToExistingContact));
    // Pumping handles the waiting events of the main thread while the worker is still held, so a
    // read made directly by the card would already show here.
    driver.pump();
    EXPECT_EQ(card->mode(), ContactCard::Mode::Showing) << "the names are not read on the main thread";
    held.reset();
    settle(driver);
    ASSERT_EQ(card->mode(), ContactCard::Mode::Picking);
    auto* list = card->findChild<TableView*>("pickerList");
    ASSERT_NE(list, nullptr) << "the names show in the kit's table";
    // The line "## " is a section header without text. It stays when the search matches nobody, so
    // an empty result is that line alone and not an empty list.
    EXPECT_EQ(ScreenDriver::describeTable(list), (Rows{"## ", "Dee Phone"}));
    ASSERT_TRUE(CardDriver::type(card, "pickerSearch", "zz"));
    EXPECT_EQ(ScreenDriver::describeTable(list), Rows{"## "});
    // The search text is in small letters and still finds "Dee".
    ASSERT_TRUE(CardDriver::type(card, "pickerSearch", "dee"));
    EXPECT_EQ(ScreenDriver::describeTable(list), (Rows{"## ", "Dee Phone"}));
    driver.pump();
    driver.savePng("group_contacts_card_add_to_existing_light");
    held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(CardDriver::clickRow(list, "Dee Phone"));
    driver.pump();
    EXPECT_EQ(card->mode(), ContactCard::Mode::Picking) << "the picked contact is not read on the main thread";
    held.reset();
    settle(driver);
    ASSERT_EQ(card->mode(), ContactCard::Mode::Editing);

    held = std::make_unique<HeldBookService>();
    ASSERT_TRUE(driver.tap("Done"));
    driver.pump();
    DevContact before;
    // The test asks the device directly and not through the service, so it can look while the
    // worker is held. Dee having no number yet shows that the save is still waiting.
    ASSERT_EQ(device->fetchContact(deeId, kDevKeysAll, before), 1);
    EXPECT_TRUE(before.phoneNumbers.empty()) << "the save waits for the service's worker";
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    // The tap itself has to fail, which keeps the values from being added twice while the first
    // save is pending.
    EXPECT_FALSE(driver.tap("Done")) << "a second save is not asked for meanwhile";
    held.reset();
    settle(driver);
    settle(driver);
    EXPECT_EQ(nav->topViewController(), screen) << "the card closes once saved";
    DevContact kept;
    ASSERT_EQ(device->fetchContact(deeId, kDevKeysAll, kept), 1);
    ASSERT_EQ(kept.phoneNumbers.size(), 1u);
    EXPECT_EQ(kept.phoneNumbers[0].value, "555 0101");
}

TEST_F(GroupScreensTest, AContactsGroupsAreCheckedAndUnchecked) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXContactGroupsVC* screen = openContactGroups(driver, container, "Ann Lee", true);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "Ann Lee");
    // Work, the group Ann is not in, stands before her own two, unlike in the group list. The
    // order does not follow the boxes while the screen is open: Work is still in row 0 after the
    // taps below.
    EXPECT_EQ(rows(screen), (Rows{"Work|0", "Family|2", "Friends|1"}));
    EXPECT_EQ(checks(screen), (std::vector<bool>{false, true, true}));
    saveInBothThemes(driver, "contact_groups");

    ASSERT_TRUE(driver.tapInRow("Work", "checkboxButton"));

    // The first write has to finish before the second tap, because the screen takes no input while
    // a write is running.
    settle(driver);
    ASSERT_TRUE(driver.tapInRow("Family", "checkboxButton"));
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    // Work is now checked and Family is not, with each box in its old row.
    EXPECT_EQ(checks(screen), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(groupsOf(container, "Ann Lee"), (std::vector<std::string>{"Friends", "Work"}));
    EXPECT_TRUE(container->dataChanged());
    EXPECT_EQ(groupsOf(storedNow(id), "Ann Lee"), (std::vector<std::string>{"Friends", "Work"}));

    // A row opens the group's contacts; back again the counts are new.
    ASSERT_TRUE(driver.tapRow("Work"));
    auto* members = top<QXSourceGroupContactsVC>();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(rows(members), (Rows{"Ann Lee|555 0100"}));
    nav->popViewControllerAnimated(false);
    settle(driver);
    // Ann has moved from Family to Work, so Family drops from 2 to 1 and Work rises from 0 to 1.
    // The rows keep their places.
    EXPECT_EQ(rows(screen), (Rows{"Work|1", "Family|1", "Friends|1"}));

    // From the keyboard: Space flips the current row's box as a tap on it does.
    driver.pressKey(Qt::Key_Home);
    // Row 0 is Work, so both presses of Space below act on that group, taking Ann out and putting
    // her back in.
    ASSERT_EQ(screen->tableView()->currentRow(), (IndexPath{0, 0}));
    driver.pressKey(Qt::Key_Space);
    settle(driver);
    EXPECT_EQ(checks(screen), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(groupsOf(storedNow(id), "Ann Lee"), (std::vector<std::string>{"Friends"}));
    driver.pressKey(Qt::Key_Space);
    settle(driver);
    EXPECT_EQ(checks(screen), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(groupsOf(container, "Ann Lee"), (std::vector<std::string>{"Friends", "Work"}));

    // A refusing store: its message, the box and the set as they were.
    execOnStore("CREATE TRIGGER refuse BEFORE INSERT ON qx_group_contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The earlier changes have set the flag, so it is cleared first. Only then does finding it
    // false at the end show that the refused change did not touch it.
    container->setDataChanged(false);
    // The trigger stops only inserts. Family is unchecked at this point, so checking it has to
    // insert a membership and meets the trigger; unchecking a group would not.
    ASSERT_TRUE(driver.tapInRow("Family", "checkboxButton"));
    settle(driver);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("contact_groups_refused_light");
    confirm(driver, "OK");
    EXPECT_EQ(checks(screen), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(groupsOf(container, "Ann Lee"), (std::vector<std::string>{"Friends", "Work"}));
    EXPECT_FALSE(container->dataChanged());
}

TEST_F(GroupScreensTest, AReadOnlyCheckListShowsOnlyTheContactsGroups) {
    auto container = storeLocalBook("Club", kPeople, kEmptyGroups);
    ScreenDriver driver = showRoot();
    QXContactGroupsVC* screen = openContactGroups(driver, container, "Ann Lee", false);
    ASSERT_NE(screen, nullptr);
    // Work is left out because Ann is not in it, so each row shown here has its box checked.
    EXPECT_EQ(rows(screen), (Rows{"Family|2", "Friends|1"}));
    EXPECT_EQ(checks(screen), (std::vector<bool>{true, true}));
    // The box is there and takes the tap, but the membership must not change on screen or in the
    // container.
    ASSERT_TRUE(driver.tapInRow("Family", "checkboxButton"));
    settle(driver);
    EXPECT_EQ(checks(screen), (std::vector<bool>{true, true})) << "the box shows the membership as it is";
    EXPECT_EQ(groupsOf(container, "Ann Lee"), (std::vector<std::string>{"Family", "Friends"}));
    EXPECT_FALSE(container->dataChanged());
    driver.savePng("contact_groups_read_only_light");
}

TEST_F(GroupScreensTest, APhoneCopysMembershipsChangeInThePhoneFirst) {
    auto container = seedPhoneCopy(kPeople, kEmptyGroups);
    ASSERT_NE(container, nullptr);
    const std::string id = container->source()->identifier();
    ScreenDriver driver = showRoot();
    QXContactGroupsVC* screen = openContactGroups(driver, container, "Cy Ng", true);
    ASSERT_NE(screen, nullptr);
    // Cy is in no group, so the first tap can only add a membership.
    EXPECT_EQ(checks(screen), (std::vector<bool>{false, false, false}));
    ASSERT_TRUE(driver.tapInRow("Work", "checkboxButton"));
    settle(driver);
    // The same membership is looked for in the phone, in the store read afresh and in the working
    // set.
    EXPECT_EQ(deviceGroupMembers("Work"), (std::vector<std::string>{"Cy Ng"}));
    EXPECT_EQ(groupsOf(storedNow(id), "Cy Ng"), (std::vector<std::string>{"Work"}));
    EXPECT_EQ(groupsOf(container, "Cy Ng"), (std::vector<std::string>{"Work"}));

    // Work is checked now, so the next tap asks the phone to remove Cy, and that is the save that
    // fails.
    device->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    ASSERT_TRUE(driver.tapInRow("Work", "checkboxButton"));
    settle(driver);
    EXPECT_NE(driver.alertMessage().toStdString().find("disk full"), std::string::npos);
    confirm(driver, "OK");
    // Row 0 is still Work. Its box must be checked again, or still be checked, because the phone
    // kept the member.
    EXPECT_EQ(checks(screen)[0], true);
    EXPECT_EQ(deviceGroupMembers("Work"), (std::vector<std::string>{"Cy Ng"}));
    EXPECT_EQ(groupsOf(container, "Cy Ng"), (std::vector<std::string>{"Work"}));
}

}  // namespace
