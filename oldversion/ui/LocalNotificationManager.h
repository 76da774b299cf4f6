// The old version's local notifications, of which there is one in practice:
// the backup reminder ("BackupIdentifier"), moved to 09:30 local time on the
// day 30 days ahead each time an export or an import run ends, so that it
// fires only after 30 days without either.
//
// A scheduled notification has a fire time on the local wall clock (kept as
// "yyyyMMddHHmmss" without a zone, so 09:30 stays 09:30 when the device's
// time zone changes), an alert text, the badge number 1, and its identifier
// (the "key" of its user information), by which every operation finds it
// again, the first match in scheduling order. They are kept in
// Library/LocalNotifications.json of the application's home, written
// atomically; a store that cannot be read starts with none.
// deliverDueNotifications() hands each one whose time has come to the
// desktop's notification service and drops it; the application calls it at
// start-up and whenever the next one falls due (scheduleDelivery()).
//
// The badge counter lives in the user defaults under
// "applicationIconBadgeNumber"; a value that is not an integer reads as 0.
//
// Any thread: the export and import workers call saveBackupNotification()
// as they end, off the main thread; the store is guarded by one lock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LocalNotification {
    QString identifier;
    // The fire time on the local wall clock: its date and time are the
    // clock's, whatever the zone (held as UTC, so no local rule moves it).
    QDateTime fireDate;
    QString alertBody;
    int badge = 1;
};

class LocalNotificationManager {
  public:
    static constexpr const char* kBackupIdentifier = "BackupIdentifier";
    static constexpr const char* kBadgeKey = "applicationIconBadgeNumber";
    static constexpr const char* kStoreFileName = "LocalNotifications.json";
    static constexpr int kBackupReminderDays = 30;

    static void saveBackupNotification();
    // The reminder's fire time for an export at `nowSeconds` (since 1970 UTC):
    // 09:30 on the zone's calendar day of the moment 30 x 24 hours later, on
    // the wall clock (as fireDate holds it).
    static QDateTime backupFireDate(int64_t nowSeconds, const QTimeZone& zone);

    // `fireDate` is taken on the device's wall clock.
    static void addALocalNotification(const QString& identifier, const QDateTime& fireDate, const QString& alertBody);
    static bool deleteALocalNotification(const QString& identifier);
    static bool modifyALocalNotification(const QString& identifier, const QDateTime& fireDate,
                                         const QString& alertBody);
    static bool modifyALocalNotification(const QString& identifier, const QString& newIdentifier,
                                         const QDateTime& fireDate, const QString& alertBody);
    static bool modifyALocalNotificationIdentifier(const QString& identifier, const QString& newIdentifier);
    static void deleteAllLocalNotifications();
    // What is scheduled, in scheduling order.
    static std::vector<LocalNotification> scheduledLocalNotifications();

    // The stored badge number plus 1 (1 when nothing or no integer is stored).
    static int64_t applicationIconBadgeNumber();
    static void setApplicationIconBadgeNumber(int64_t number);

    // Hands every notification due at `nowSeconds` (on the device's wall
    // clock) to `show` and drops it; gives how many. Without `show`, the
    // desktop's notification service shows them.
    using Show = std::function<void(const LocalNotification&)>;
    static int deliverDueNotifications(int64_t nowSeconds, const Show& show = {});
    // Delivers what is due now, then again on the main queue when the next
    // one falls due (main thread; replaces an earlier schedule). The store is
    // read on the background queue: what is due shows on a later pass of the
    // main queue.
    static void scheduleDelivery();

    // The device's time zone (tests set another; an invalid one: the system's again).
    static QTimeZone deviceTimeZone();
    static void setDeviceTimeZoneForTesting(const QTimeZone& zone);
    // What stands for the desktop's notification service (empty: the service).
    static void setDesktopShowForTesting(Show show);

  private:
    static bool modify(const QString& identifier, const std::optional<QString>& newIdentifier,
                       const std::optional<QDateTime>& fireDate, const std::optional<QString>& alertBody);
};
