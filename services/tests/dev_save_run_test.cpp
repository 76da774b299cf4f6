// The save of a book into a device account, contact by contact off the main
// thread: the duplicate ways, the clear actions, a contact refused at n with
// each answer, a conflict and its answers, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/service/QXBookService.h"
#include "services/tests/dev_test_support.h"

namespace {

using RunPtr = std::shared_ptr<QXDeviceSaveRun>;

class DevSaveRun : public DevBridgeTest {
  protected:
    void SetUp() override {
        DevBridgeTest::SetUp();
        book = std::make_shared<QXSourceContainer>();
        // The account already holds Bob Smith (in "Friends") and Carl Lee (in "Old").
        bob = addContact(devPerson("Bob", "Smith", "111"));
        carl = addContact(devPerson("Carl", "Lee", "333"));
        addGroup("Friends", {bob});
        addGroup("Old", {carl});
    }
    void TearDown() override {
        GlobalQueue::shared().waitIdle();
        MainQueue::main().runUntilIdle();
        onProgress = nullptr;
        QXDevContactManager::setSaveHookForTesting(nullptr);
        QXDeviceSaveRun::setJobHookForTesting(nullptr);
        DevBridgeTest::TearDown();
    }

    std::shared_ptr<QXContactObj> inBook(const std::string& first, const std::string& last, const std::string& phone,
                                         const std::string& organization = std::string(),
                                         const std::string& group = std::string()) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(first);
        c->setLastName(last);
        c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
        if (!organization.empty()) c->setOrganizationName(organization);
        book->addContact(c);
        if (!group.empty()) {
            std::vector<std::shared_ptr<QXContactGroup>> found;
            book->getGroupsByName(group, found);
            auto g = found.empty() ? QXContactGroup::initWithName(group) : found.front();
            if (found.empty()) book->addGroup(g);
            book->addGroupMember(g->index(), c->index());
        }
        return c;
    }

    std::shared_ptr<QXContactSource> accountSource() {
        QXDevContactManager bridge;
        for (const auto& s : bridge.loadSources())
            if (s->devSourceId() == account) return s;
        return nullptr;
    }

    // A run over the book with every callback recorded; `onProgress` may act
    // before contact n goes to the worker.
    RunPtr makeRun(const std::string& way, int32_t clear = QXDeviceSaveRun::kClearNothing,
                   QXDeviceSaveRun::ContainerPtr loaded = nullptr) {
        QXDeviceSaveRun::Listener listener;
        listener.progress = [this](int32_t n, int32_t total) {
            EXPECT_EQ(std::this_thread::get_id(), testThread);
            events.push_back("progress " + std::to_string(n) + "/" + std::to_string(total));
            if (onProgress) onProgress(n);
        };
        listener.failed = [this](int32_t n) { events.push_back("failed " + std::to_string(n)); };
        listener.conflict = [this](int32_t n, QXDeviceSaveRun::MergedPtr model) {
            events.push_back("conflict " + std::to_string(n));
            merged = std::move(model);
        };
        listener.mergeFailed = [this](int32_t n) { events.push_back("mergeFailed " + std::to_string(n)); };
        listener.ended = [this](bool completed) {
            EXPECT_EQ(std::this_thread::get_id(), testThread);
            ended = completed;
        };
        QXDeviceSaveRun::Options options{book, accountSource(), way, clear, std::move(loaded)};
        return QXDeviceSaveRun::make(QXBookService::shared(), std::move(options), std::move(listener));
    }

    // Runs until the run ends or waits with `waiting` as its latest event.
    void runUntil(const std::string& waiting = std::string()) {
        ASSERT_TRUE(pumpMainQueueUntil([&] {
            return ended.has_value() || (!waiting.empty() && !events.empty() && events.back() == waiting);
        }));
        GlobalQueue::shared().waitIdle();
        MainQueue::main().runUntilIdle();
    }

    // "Given Family phones | groups" of each device contact of the account, sorted.
    std::vector<std::string> accountLines() {
        std::vector<std::string> lines;
        for (const DevContact& c : deviceContacts()) {
            std::string line = c.givenName + " " + c.familyName + " " + c.organizationName + "|";
            for (const auto& p : c.phoneNumbers) line += " " + p.value;
            std::vector<DevGroup> groups;
            EXPECT_EQ(store->fetchGroupsOfContact(c.identifier, groups), kDevContactsOk);
            std::vector<std::string> names;
            for (const auto& g : groups) names.push_back(g.name);
            std::sort(names.begin(), names.end());
            line += " |";
            for (const auto& n : names) line += " " + n;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<std::string> groupNames() {
        std::vector<DevGroup> groups;
        EXPECT_EQ(store->fetchGroupsInContainer(account, groups), kDevContactsOk);
        std::vector<std::string> names;
        for (const auto& g : groups) names.push_back(g.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // A second Bob Smith in the account whose organization differs from the book's.
    void addConflictingBob() {
        DevContact other = devPerson("Bob", "Smith", "555");
        other.organizationName = "Other";
        addContact(other);
    }
    void failNextSave() { store->failNextSaveForTesting({kDevContactsErrStorage, "refused"}); }

    std::shared_ptr<QXSourceContainer> book;
    std::string bob, carl;
    std::vector<std::string> events;
    std::optional<bool> ended;
    QXDeviceSaveRun::MergedPtr merged;
    std::function<void(int32_t)> onProgress;
    // Every callback runs on the thread that runs the main queue: this one.
    std::thread::id testThread = std::this_thread::get_id();
};

struct SaveWayCase {
    const char* way;
    const char* bob;  // Bob Smith in the account after the run
};

class DevSaveRunWay : public DevSaveRun, public ::testing::WithParamInterface<SaveWayCase> {};

TEST_P(DevSaveRunWay, TreatsTheAccountsNamesakeAsItSays) {
    inBook("Bob", "Smith", "222", "", "Family");
    inBook("Anna", "Young", "444");
    RunPtr run = makeRun(GetParam().way);
    ASSERT_TRUE(run->start());
    EXPECT_FALSE(run->start());
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(true));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 0/2", "progress 1/2"}));
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 444 |", GetParam().bob, "Carl Lee | 333 | Old"}));
    // The run's account contents follow the saves.
    EXPECT_EQ(run->destination()->getContactsCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Ways, DevSaveRunWay,
                         ::testing::Values(SaveWayCase{"skip", "Bob Smith | 111 | Friends"},
                                           SaveWayCase{"overwrite", "Bob Smith | 222 | Family Friends"},
                                           // No conflicting value: merged without asking.
                                           SaveWayCase{"merge", "Bob Smith | 111 222 | Family Friends"}));

class DevSaveRunConflict : public DevSaveRun, public ::testing::WithParamInterface<bool> {};

TEST_P(DevSaveRunConflict, WaitsForTheChoiceOrIsLeftUnsaved) {
    const bool choose = GetParam();
    inBook("Anna", "Young", "444");
    inBook("Bob", "Smith", "222", "Acme");
    addConflictingBob();
    RunPtr run = makeRun("merge");
    ASSERT_TRUE(run->start());
    runUntil("conflict 1");
    ASSERT_TRUE(merged);
    EXPECT_TRUE(run->running());
    if (choose) {
        const auto names = merged->organizationNames();
        const auto acme = std::find(names.begin(), names.end(), "Acme");
        ASSERT_NE(acme, names.end());
        merged->setOrganizationNameSelIdx(static_cast<int32_t>(acme - names.begin()));
        run->resolve(merged->getMergedContact(), merged->getMergedGroups());
    } else {
        run->skip();
    }
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(true));
    if (choose) {
        // One Bob Smith holding the chosen organization and every phone.
        EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 444 |", "Bob Smith Acme| 111 555 222 | Friends",
                                                             "Carl Lee | 333 | Old"}));
    } else {
        EXPECT_EQ(accountLines(), (std::vector<std::string>{"Anna Young | 444 |", "Bob Smith Other| 555 |",
                                                             "Bob Smith | 111 | Friends", "Carl Lee | 333 | Old"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DevSaveRunConflict, ::testing::Bool());

TEST_F(DevSaveRun, ARefusedChoiceWaitsUntilStopped) {
    inBook("Bob", "Smith", "222", "Acme");
    inBook("Anna", "Young", "444");
    addConflictingBob();
    RunPtr run = makeRun("merge");
    ASSERT_TRUE(run->start());
    runUntil("conflict 0");
    failNextSave();
    run->resolve(merged->getMergedContact(), merged->getMergedGroups());
    runUntil("mergeFailed 0");
    EXPECT_TRUE(run->running());
    run->retry();
    run->skip();
    GlobalQueue::shared().waitIdle();
    MainQueue::main().runUntilIdle();
    EXPECT_FALSE(ended.has_value());
    run->stop();
    EXPECT_EQ(ended, std::optional<bool>(false));
    EXPECT_EQ(accountLines().size(), 3u);  // Anna was never saved
    // The refused choice counts as failed, with the account's reason.
    EXPECT_EQ(run->failed(), 1);
    EXPECT_EQ(run->failure().message, "refused");
}

struct SaveClearCase {
    int32_t clear;
    std::vector<std::string> contacts;
};

class DevSaveRunClear : public DevSaveRun, public ::testing::WithParamInterface<SaveClearCase> {};

TEST_P(DevSaveRunClear, EmptiesTheAccountFirst) {
    inBook("Bob", "Smith", "222", "", "Family");
    // The account as loaded before the clearing must not serve the run.
    std::shared_ptr<QXSourceContainer> before;
    QXDevContactManager bridge;
    bridge.loadSource(accountSource(), before, true);
    RunPtr run = makeRun("overwrite", GetParam().clear, before);
    ASSERT_TRUE(run->start());
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(true));
    EXPECT_EQ(accountLines(), GetParam().contacts);
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Family"});
    EXPECT_NE(run->destination(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, DevSaveRunClear,
    ::testing::Values(SaveClearCase{QXDeviceSaveRun::kClearContactsAndGroups, {"Bob Smith | 222 | Family"}},
                      SaveClearCase{QXDeviceSaveRun::kClearGroups,
                                    {"Bob Smith | 222 | Family", "Carl Lee | 333 |"}}));

// An account that cannot be read whole is not saved into: its namesakes
// unread, a merge would add the book's contacts beside them. The run ends
// before any contact and says why; the account stays as it was.
TEST_F(DevSaveRun, AnAccountReadOnlyInPartIsRefused) {
    inBook("Bob", "Smith", "222");
    inBook("Anna", "Young", "444");
    const std::vector<std::string> before = accountLines();
    RunPtr run = makeRun("merge");
    store->failNextFetchForTesting({kDevContactsErrStorage, "read stopped"});
    ASSERT_TRUE(run->start());
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(false));
    EXPECT_TRUE(run->readRefused());
    EXPECT_FALSE(run->clearRefused());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(run->saved() + run->merged() + run->skipped() + run->failed(), 0);
    EXPECT_EQ(accountLines(), before);
}

// What the account refuses beside a contact it takes (a group to make, a
// membership, a merged duplicate to delete) is counted, with the account's
// reason; the contact itself counts as saved or merged and the run goes on.
struct SaveShortfallCase {
    const char* name;
    DevSaveRequest::Kind refused;
    const char* group;  // the book contact's group
    int32_t groups, memberships, duplicates;
};

class DevSaveRunShortfall : public DevSaveRun, public ::testing::WithParamInterface<SaveShortfallCase> {};

TEST_P(DevSaveRunShortfall, IsCountedWithTheAccountsReason) {
    const SaveShortfallCase& c = GetParam();
    inBook("Anna", "Young", "444", "", c.group);
    // A second Bob Smith without conflicting values: merged into the first, then deleted.
    addContact(devPerson("Bob", "Smith", "555"));
    inBook("Bob", "Smith", "222");
    auto armed = std::make_shared<std::atomic<bool>>(false);
    QXDevContactManager::setSaveHookForTesting([this, armed, kind = c.refused](const DevSaveRequest& request) {
        if (!request.empty() && request.operations().front().kind == kind && !armed->exchange(true))
            store->failNextSaveForTesting({kDevContactsErrStorage, "refused by the account"});
    });
    RunPtr run = makeRun("merge");
    ASSERT_TRUE(run->start());
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(true));
    EXPECT_TRUE(armed->load());
    EXPECT_EQ(run->saved(), 1);
    EXPECT_EQ(run->merged(), 1);
    EXPECT_EQ(run->failed(), 0);
    const auto& shortfall = run->shortfall();
    EXPECT_EQ(shortfall.groupsRefused, c.groups);
    EXPECT_EQ(shortfall.membershipsRefused, c.memberships);
    EXPECT_EQ(shortfall.duplicatesKept, c.duplicates);
    EXPECT_EQ(shortfall.reason, "refused by the account");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DevSaveRunShortfall,
    ::testing::Values(SaveShortfallCase{"group", DevSaveRequest::Kind::AddGroup, "Family", 1, 0, 0},
                      SaveShortfallCase{"membership", DevSaveRequest::Kind::AddMember, "Friends", 0, 1, 0},
                      SaveShortfallCase{"duplicate", DevSaveRequest::Kind::DeleteContact, "", 0, 0, 1}),
    [](const ::testing::TestParamInfo<SaveShortfallCase>& info) { return std::string(info.param.name); });

// A job that throws in the run's first read ends the run before any contact
// with the job's error: nothing was saved and nobody stopped it.
TEST_F(DevSaveRun, AFirstReadThatThrowsEndsTheRunWithItsError) {
    inBook("Anna", "Young", "444");
    const std::vector<std::string> before = accountLines();
    QXDeviceSaveRun::setJobHookForTesting([](int32_t n) {
        if (n < 0) throw std::runtime_error("the read gave way");
    });
    RunPtr run = makeRun("merge");
    ASSERT_TRUE(run->start());
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(false));
    EXPECT_TRUE(run->error().failed());
    EXPECT_FALSE(run->error().message.empty());
    EXPECT_FALSE(run->readRefused());
    EXPECT_FALSE(run->stopping());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(accountLines(), before);
}

struct SaveFailCase {
    const char* answer;
    std::vector<std::string> saved;  // the book's contacts in the account after the run
    bool completed;
};

class DevSaveRunFailure : public DevSaveRun, public ::testing::WithParamInterface<SaveFailCase> {};

TEST_P(DevSaveRunFailure, WaitsForRetryContinueOrStop) {
    inBook("A", "One", "1");
    inBook("B", "Two", "2");
    inBook("C", "Three", "3");
    // Contact 1 is refused the first time only.
    onProgress = [this](int32_t n) {
        if (n == 1 && events.size() == 2) failNextSave();
    };
    RunPtr run = makeRun("merge");
    ASSERT_TRUE(run->start());
    runUntil("failed 1");
    EXPECT_EQ(run->current(), 1);
    const std::string answer = GetParam().answer;
    if (answer == "retry") run->retry();
    if (answer == "continue") run->skip();
    if (answer == "stop") run->stop();
    runUntil();
    EXPECT_EQ(ended, std::optional<bool>(GetParam().completed));
    // The refused contact counts as failed unless a retry saved it.
    EXPECT_EQ(run->failed(), answer == "retry" ? 0 : 1);
    std::vector<std::string> saved;
    for (const DevContact& d : deviceContacts())
        if (d.identifier != bob && d.identifier != carl) saved.push_back(d.givenName + " " + d.familyName);
    EXPECT_EQ(saved, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Answers, DevSaveRunFailure,
                         ::testing::Values(SaveFailCase{"retry", {"A One", "B Two", "C Three"}, true},
                                           SaveFailCase{"continue", {"A One", "C Three"}, true},
                                           SaveFailCase{"stop", {"A One"}, false}));

class DevSaveRunStop : public DevSaveRun, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DevSaveRunStop, LetsTheContactInFlightFinishAndTheLastOneCompletes) {
    const int32_t stopAt = GetParam();
    inBook("A", "One", "1");
    inBook("B", "Two", "2");
    inBook("C", "Three", "3");
    RunPtr run = makeRun("merge");
    onProgress = [&](int32_t n) {
        if (n == stopAt) run->stop();
    };
    ASSERT_TRUE(run->start());
    runUntil();
    // Stopped during the last contact: the run still went past it.
    EXPECT_EQ(ended, std::optional<bool>(stopAt == 2));
    EXPECT_EQ(deviceContacts().size(), static_cast<size_t>(2 + stopAt + 1));
}

INSTANTIATE_TEST_SUITE_P(Contacts, DevSaveRunStop, ::testing::Values(1, 2));

TEST_F(DevSaveRun, ADetachedRunCallsNothingAndStopsAtTheNextContact) {
    inBook("A", "One", "1");
    inBook("B", "Two", "2");
    RunPtr run = makeRun("merge");
    onProgress = [&](int32_t) { run->detach(); };
    ASSERT_TRUE(run->start());
    GlobalQueue::shared().waitIdle();
    MainQueue::main().runUntilIdle();
    GlobalQueue::shared().waitIdle();
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"progress 0/2"}));
    EXPECT_FALSE(ended.has_value());
    EXPECT_FALSE(run->running());
    EXPECT_EQ(deviceContacts().size(), 3u);
}

}  // namespace
