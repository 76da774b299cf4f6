/*
 * Builds contact books for tests of list screens and reads back what the screens and the device
 * then hold. Seed data takes one of three paths: it stays in an in-memory container, goes into the
 * contact store as a local book, or is saved to the test device and copied from there into the
 * store. Both stored paths end by loading the book again, so a test receives what the store
 * returns and not the object it was built from. The remaining helpers drive a screen or its prompt
 * and query the device directly, sharing the fixture's device and account.
 */
#include "ui/main/tests/BookListsTestSupport.h"

#include <QLineEdit>
#include <map>
#include <algorithm>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevSaveRequest.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"

// Each call points the fixture's root at a new controller. The driver is settled before it is
// returned, so callers start from a screen with no pending work from being shown.
ScreenDriver BookListsTest::showRoot() {
    root = new QXBaseTableViewController();
    root->setTitle("Root");
    ScreenDriver driver = show(root);
    settle(driver);
    return driver;
}

namespace {

std::shared_ptr<QXContactObj> seedObject(const SeedContact& seed) {
    auto contact = makeTestContact(seed.first, seed.last, seed.phone, seed.email);
    contact->setOrganizationName(seed.organization);
    return contact;
}

// Adds the contacts and their groups to the working set, groups by name.
void fill(QXSourceContainer& container, const std::vector<SeedContact>& contacts,
          const std::vector<std::string>& emptyGroups) {
    std::map<std::string, int32_t> groups;
    // Returns the index for a group name, creating the group on first use. With emptyGroups {"A"}
    // and a contact in {"A", "B"}, A is made first and reused for the contact, while B is made
    // when the contact is reached. A repeated name therefore never yields a second group.
    auto groupIndex = [&](const std::string& name) {
        auto found = groups.find(name);
        if (found != groups.end()) return found->second;
        auto group = QXContactGroup::initWithName(name);
        container.addGroup(group);
        groups[name] = group->index();
        return group->index();
    };
    for (const auto& name : emptyGroups) groupIndex(name);
    for (const auto& seed : contacts) {
        auto contact = seedObject(seed);
        container.addContact(contact);
        for (const auto& name : seed.groups) container.addGroupMember(groupIndex(name), contact->index());
    }
    // Both passes run once, after the last add, so that they cover the whole set.
    container.sortContacts();
    container.regenDupNoContacts();
}

}  // namespace

std::shared_ptr<QXSourceContainer> BookListsTest::previewBook(const std::vector<SeedContact>& contacts,
                                                               const std::vector<std::string>& emptyGroups) {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Preview");
    fill(*container, contacts, emptyGroups);
    return container;
}

// A successful load returns 1 here, unlike the other manager calls in these helpers, which return
// 0. EXPECT_EQ does not stop the test, so after a failed load the caller can receive a null
// pointer.
std::shared_ptr<QXSourceContainer> BookListsTest::storedNow(const std::string& sourceId) {
    std::shared_ptr<QXSourceContainer> loaded;
    EXPECT_EQ(QXContactManager::shared().loadSourceContainer(sourceId, loaded), 1);
    return loaded;
}

std::shared_ptr<QXSourceContainer> BookListsTest::storeLocalBook(const std::string& title,
                                                                  const std::vector<SeedContact>& contacts,
                                                                  const std::vector<std::string>& emptyGroups) {
    auto container = previewBook(contacts, emptyGroups);
    // Replaces the "Preview" title before the add, so the book is handed to the store under the
    // requested name.
    container->source()->setTitle(title);
    EXPECT_EQ(QXContactManager::shared().addSourceContainer(container), 0);
    return storedNow(container->source()->identifier());
}

std::shared_ptr<QXSourceContainer> BookListsTest::seedPhoneCopy(const std::vector<SeedContact>& contacts,
                                                                 const std::vector<std::string>& emptyGroups) {
    DevSaveRequest request;
    std::map<std::string, std::string> groups;
    // Maps a name to the identifier that the request hands out when the group is added. That
    // identifier is usable before the save runs, which lets groups, contacts and memberships
    // travel in one request.
    auto groupId = [&](const std::string& name) {
        auto found = groups.find(name);
        if (found != groups.end()) return found->second;
        DevGroup group;
        group.name = name;
        return groups[name] = request.addGroup(group, account);
    };
    for (const auto& name : emptyGroups) groupId(name);
    for (const auto& seed : contacts) {
        DevContact c;
        c.givenName = seed.first;
        c.familyName = seed.last;
        c.organizationName = seed.organization;
        // An empty seed value leaves the list empty instead of adding a labelled entry with no
        // content.
        if (!seed.phone.empty()) c.phoneNumbers = {{kDevLabelPhoneNumberMobile, seed.phone}};
        if (!seed.email.empty()) c.emailAddresses = {{kDevLabelHome, seed.email}};
        const std::string id = request.addContact(c, account);
        for (const auto& name : seed.groups) request.addMember(id, groupId(name));
    }
    DevContactError error;
    EXPECT_EQ(device->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    // The copy is made after the save has run, so the seeded contacts are already on the device.
    QXDevContactManager bridge(device);
    EXPECT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    // The store may hold other books too, so the copy is found by its flag; the first match is
    // returned.
    for (const auto& source : sources)
        if (source->isPhoneCopy()) return storedNow(source->identifier());
    ADD_FAILURE() << "no phone copy";
    return nullptr;
}

// Flattens the table into one string per row, in section order and without section marks. Sections
// of two and one rows give three strings, and a row showing "Ann" and "123" becomes "Ann|123".
BookListsTest::Rows BookListsTest::rows(QXBaseTableViewController* screen) {
    std::vector<std::string> out;
    TableView* table = screen->tableView();
    for (int s = 0; s < screen->numberOfSectionsInTableView(table); ++s)
        for (int r = 0; r < screen->numberOfRowsInSection(table, s); ++r)
            out.push_back(table->rowTexts({s, r}).join("|").toStdString());
    return out;
}

// A failed ASSERT leaves only this helper, not the calling test, which runs on unless it checks
// for fatal failures. The ASSERT macros also require the void return type.
void BookListsTest::answerPrompt(ScreenDriver& driver, const QString& text, const QString& button) {
    AlertController* alert = driver.shownAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->textFields().size(), 1u);
    alert->textFields()[0]->setText(text);
    ASSERT_TRUE(driver.pressAlertButton(button));
    settle(driver);  // the write the answer started ends
}

std::vector<std::string> BookListsTest::deviceGroupNames() {
    std::vector<DevGroup> groups;
    EXPECT_EQ(device->fetchGroupsInContainer(account, groups), kDevContactsOk);
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g.name);
    // Sorted so that expectations do not depend on the order of the fetch.
    std::sort(names.begin(), names.end());
    return names;
}

// Members of all groups sharing the name are merged, so a contact in two such groups is listed
// twice. An unknown name gives an empty list, just as a group without members does.
std::vector<std::string> BookListsTest::deviceGroupMembers(const std::string& groupName) {
    std::vector<DevGroup> groups;
    EXPECT_EQ(device->fetchGroupsInContainer(account, groups), kDevContactsOk);
    std::vector<std::string> names;
    for (const auto& g : groups) {
        if (g.name != groupName) continue;
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inGroup(g.identifier);
        std::vector<DevContact> contacts;
        EXPECT_EQ(device->fetchContacts(request, contacts), kDevContactsOk);
        // The space is added even when one part is empty: a contact with only the given name "Ann"
        // is listed as "Ann " with a trailing space.
        for (const auto& c : contacts) names.push_back(c.givenName + " " + c.familyName);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int64_t BookListsTest::deviceContactCount() {
    // Starts at -1 so that a failed count that leaves it untouched cannot pass for an empty
    // device.
    int64_t n = -1;
    EXPECT_EQ(device->countContacts(DevContactPredicate::all(), n), kDevContactsOk);
    return n;
}
