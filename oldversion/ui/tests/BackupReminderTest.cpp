// The backup reminder and the local notifications under it: 09:30 local on
// the day of now + 30 days (across daylight-saving changes), one reminder
// after two saves (also from two workers at once), 09:30 kept on the wall
// clock when the zone changes, delivery when due, the operations by
// identifier, the badge counter, and a store that cannot be read.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <filesystem>
#include <fstream>
#include <thread>

#include "oldversion/ui/LocalNotificationManager.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using LNM = LocalNotificationManager;

// Seconds since 1970 of a wall-clock time in a zone.
int64_t at(const char* zone, int y, int mo, int d, int h, int mi) {
    // Goes through the zone's offset on that very day: 12:00 on 2 May in Europe/Berlin is 10:00
    // UTC, so the same digits in another zone give another number.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone)).toSecsSinceEpoch();
}
// Prints the clock reading in the value's own zone without converting it, so a comparison checks
// the wall-clock digits and not the instant.
QString wall(const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss"); }

// Pins the device zone and catches every shown notification in memory, so that no result depends
// on the machine's zone or desktop.
class BackupReminderTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        LNM::setDeviceTimeZoneForTesting(QTimeZone("Europe/Berlin"));
        // The hook holds this fixture's address, so it must be taken out again before the fixture
        // dies.
        LNM::setDesktopShowForTesting([this](const LocalNotification& n) { shown_.push_back(n); });
    }
    void TearDown() override {
        // Both settings are static and outlive the test; left in place, the next test would
        // inherit this zone and a hook into a destroyed object.
        LNM::setDesktopShowForTesting({});
        LNM::setDeviceTimeZoneForTesting(QTimeZone());
        OldUiTest::TearDown();
    }
    // In order of delivery and never cleared within a test, so later counts include earlier
    // deliveries.
    std::vector<LocalNotification> shown_;
};

TEST_F(BackupReminderTest, NineThirtyOnTheDayOfNowPlusThirtyDays) {
    struct Case {
        const char* zone;
        int64_t now;
        const char* fire;
    };
    // The fire date is 09:30 on the day reached, even if that is earlier than the full 30 days: 1
    // March 23:59 UTC leads to 31 March 23:59, and the reminder comes more than 14 hours before
    // that.
    const Case cases[] = {
        {"UTC", at("UTC", 2026, 3, 1, 23, 59), "2026-03-31 09:30:00"},
        {"Europe/Berlin", at("Europe/Berlin", 2026, 3, 1, 10, 0), "2026-03-31 09:30:00"},
        // Summer time begins on 29 March: 30 x 24 hours later it is past midnight.
        {"Europe/Berlin", at("Europe/Berlin", 2026, 3, 1, 23, 59), "2026-04-01 09:30:00"},
        // Summer time ends on 1 November: 30 x 24 hours later it is still the evening before.
        {"America/New_York", at("America/New_York", 2026, 10, 20, 23, 30), "2026-11-19 09:30:00"},
        {"Asia/Kolkata", at("Asia/Kolkata", 2026, 12, 31, 0, 0), "2027-01-30 09:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(wall(LNM::backupFireDate(c.now, QTimeZone(c.zone))), c.fire);
    }
}

TEST_F(BackupReminderTest, TwoSavesLeaveOneReminderAtTheSecondsDate) {
    clock_.setWallSeconds(at("Europe/Berlin", 2026, 3, 1, 23, 59));
    // An unrelated notification, to show that saving the reminder again replaces only the
    // reminder.
    LNM::addALocalNotification("Other", QDateTime(QDate(2026, 6, 1), QTime(8, 0), QTimeZone("Europe/Berlin")), "x");
    LNM::saveBackupNotification();
    clock_.setWallSeconds(at("Europe/Berlin", 2026, 3, 5, 7, 0));
    LNM::saveBackupNotification();
    const std::vector<LocalNotification> all = LNM::scheduledLocalNotifications();
    ASSERT_EQ(all.size(), 2u);
    // The list is not sorted by fire date: this one is due on 1 June, yet stands before the
    // reminder of 4 April.
    EXPECT_EQ(all[0].identifier, "Other");
    EXPECT_EQ(all[1].identifier, LNM::kBackupIdentifier);
    // Counted from the second save, 5 March; the first one alone would have given 1 April.
    EXPECT_EQ(wall(all[1].fireDate), "2026-04-04 09:30:00");
    EXPECT_EQ(all[1].alertBody, "You have not backed up your contacts in the past 30 days.");
    EXPECT_EQ(all[1].badge, 1);

    // Two workers ending at once.
    std::thread a([] { LNM::saveBackupNotification(); });
    std::thread b([] { LNM::saveBackupNotification(); });
    a.join();
    b.join();
    // Removing the old reminder and adding the new one must be one step: if both workers removed
    // first and then both added, there would be three.
    EXPECT_EQ(LNM::scheduledLocalNotifications().size(), 2u);
}

TEST_F(BackupReminderTest, TheWallClockTimeStaysWhenTheZoneChangesAndFiresWhenDue) {
    clock_.setWallSeconds(at("Europe/Berlin", 2026, 5, 2, 12, 0));
    LNM::saveBackupNotification();
    LNM::setDeviceTimeZoneForTesting(QTimeZone("America/New_York"));
    ASSERT_EQ(LNM::scheduledLocalNotifications().size(), 1u);
    // Were the instant kept instead, 09:30 in Berlin would read 03:30 in New York.
    EXPECT_EQ(wall(LNM::scheduledLocalNotifications()[0].fireDate), "2026-06-01 09:30:00");
    // The time passed in decides what is due, although the test clock still stands at 2 May; the
    // limit is inclusive, so 09:29 delivers nothing and 09:30 delivers one.
    EXPECT_EQ(LNM::deliverDueNotifications(at("America/New_York", 2026, 6, 1, 9, 29)), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(LNM::deliverDueNotifications(at("America/New_York", 2026, 6, 1, 9, 30)), 1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].identifier, LNM::kBackupIdentifier);
    EXPECT_TRUE(LNM::scheduledLocalNotifications().empty()) << "a delivered notification is gone";

    // On the main queue: what is due at once, the rest when its time comes.
    LNM::setDeviceTimeZoneForTesting(QTimeZone("UTC"));
    clock_.setWallSeconds(at("UTC", 2026, 7, 1, 12, 0));
    LNM::addALocalNotification("past", QDateTime(QDate(2026, 7, 1), QTime(11, 0), QTimeZone("UTC")), "a");
    LNM::addALocalNotification("soon", QDateTime(QDate(2026, 7, 1), QTime(12, 1), QTimeZone("UTC")), "b");
    LNM::scheduleDelivery();
    // The one counted here is the reminder delivered above.
    EXPECT_EQ(shown_.size(), 1u) << "the store is read off the main thread";
    settle();
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].identifier, "past");
    // "soon" is due 60 seconds after the clock's 12:00, so 59 must not show it and one more must.
    clock_.advanceSeconds(59);
    settle();
    EXPECT_EQ(shown_.size(), 2u);
    clock_.advanceSeconds(1);
    settle();  // the timer fires: the store is read on the background queue
    settle();
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[2].identifier, "soon");
}

TEST_F(BackupReminderTest, OperationsByIdentifier) {
    const QTimeZone zone("Europe/Berlin");
    const QDateTime t1(QDate(2026, 1, 2), QTime(10, 0), zone);
    const QDateTime t2(QDate(2026, 2, 3), QTime(11, 30), zone);
    EXPECT_FALSE(LNM::deleteALocalNotification("none"));
    LNM::addALocalNotification("a", t1, "first a");
    LNM::addALocalNotification("b", t1, "b");
    // Adding does not replace: two entries may share an identifier, unlike the backup reminder.
    LNM::addALocalNotification("a", t1, "second a");
    EXPECT_FALSE(LNM::deleteALocalNotification("A")) << "identifiers compare exactly";
    EXPECT_FALSE(LNM::modifyALocalNotification("zz", t2, "no"));
    EXPECT_EQ(LNM::scheduledLocalNotifications().size(), 3u);
    // A changed entry moves to the end: "first a", b, "second a" becomes b, "second a", "moved".
    ASSERT_TRUE(LNM::modifyALocalNotification("a", t2, "moved"));
    auto all = LNM::scheduledLocalNotifications();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].identifier, "b");
    EXPECT_EQ(all[1].alertBody, "second a") << "only the first match changes";
    EXPECT_EQ(all[2].alertBody, "moved");
    EXPECT_EQ(wall(all[2].fireDate), "2026-02-03 11:30:00");
    ASSERT_TRUE(LNM::modifyALocalNotification("b", "c", t2, "renamed"));
    // The first "a" is by now the one with the body "second a", since the moved one went behind
    // it; only the identifier changes, and the entry goes to the end again.
    ASSERT_TRUE(LNM::modifyALocalNotificationIdentifier("a", "d"));
    all = LNM::scheduledLocalNotifications();
    EXPECT_EQ(all.back().identifier, "d");
    EXPECT_EQ(all.back().alertBody, "second a");
    EXPECT_TRUE(LNM::deleteALocalNotification("c"));
    EXPECT_EQ(LNM::scheduledLocalNotifications().size(), 2u);
    LNM::deleteAllLocalNotifications();
    EXPECT_TRUE(LNM::scheduledLocalNotifications().empty());
}

TEST_F(BackupReminderTest, BadgeCounterInTheUserDefaults) {
    // Reads as the stored number plus one, with nothing stored counting as zero.
    EXPECT_EQ(LNM::applicationIconBadgeNumber(), 1);
    LNM::setApplicationIconBadgeNumber(4);
    EXPECT_EQ(LNM::applicationIconBadgeNumber(), 5);
    EXPECT_EQ(UserDefaults::standard().integerForKey(LNM::kBadgeKey), 4);
    // A value that is not an integer counts as none.
    ASSERT_EQ(UserDefaults::standard().setString(LNM::kBadgeKey, "many"), kPlatformOk);
    EXPECT_EQ(LNM::applicationIconBadgeNumber(), 1);
    ASSERT_EQ(UserDefaults::standard().setBool(LNM::kBadgeKey, true), kPlatformOk);
    // A stored true counts as the integer 1, so the result is 2, unlike the text above.
    EXPECT_EQ(LNM::applicationIconBadgeNumber(), 2);
}

TEST_F(BackupReminderTest, AStoreThatCannotBeReadStartsWithNone) {
    const std::string path = AppHome::current().libraryPath() + "/" + LNM::kStoreFileName;
    // In turn: JSON cut off in the middle, bytes that are not JSON, an entry with an incomplete
    // fire date, and valid JSON with an array at the top.
    for (const char* bytes : {"{\"notifications\": [ {\"key\": \"Backup", "\x89PNG\r\n\x1a\n",
                              "{\"notifications\": [{\"key\": \"x\", \"fireDate\": \"2026\"}]}",
                              "[1, 2, 3]"}) {
        SCOPED_TRACE(bytes);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the next read; opening it also discards the store saved by the previous round.
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_TRUE(LNM::scheduledLocalNotifications().empty());
        EXPECT_FALSE(LNM::deleteALocalNotification(LNM::kBackupIdentifier));
        LNM::saveBackupNotification();
        // An unreadable store does not block saving: the reminder is written and can be read back.
        EXPECT_EQ(LNM::scheduledLocalNotifications().size(), 1u);
    }
}

}  // namespace
