#include "oldversion/ui/LocalNotificationManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <memory>
#include <mutex>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DesktopNotification.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"

namespace {

constexpr const char* kWallClockPattern = "yyyyMMddHHmmss";
constexpr int64_t kBackupReminderSeconds = 2592000;  // 30 x 24 hours

// A wall-clock time: its date and time are those of the clock on the wall,
// held without a zone (as UTC, so that no local rule moves or refuses it).
QDateTime wallTime(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }

QDateTime parseWall(const QString& text) {
    if (text.size() != 14) return {};
    return wallTime(QDate::fromString(text.left(8), "yyyyMMdd"), QTime::fromString(text.mid(8), "HHmmss"));
}

std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

QTimeZone& testZone() {
    static QTimeZone zone;
    return zone;
}

std::string storePath() {
    return AppHome::current().libraryPath() + "/" + LocalNotificationManager::kStoreFileName;
}

// The store as it is on disk; none when it is missing or cannot be read.
std::vector<LocalNotification> readStore() {
    std::vector<LocalNotification> out;
    QFile file(QString::fromStdString(storePath()));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20));
    for (const QJsonValue& value : doc.object().value("notifications").toArray()) {
        const QJsonObject item = value.toObject();
        LocalNotification n;
        n.identifier = item.value("key").toString();
        n.fireDate = parseWall(item.value("fireDate").toString());
        n.alertBody = item.value("alertBody").toString();
        n.badge = item.value("badge").toInt(1);
        // A damaged entry is left out rather than firing at a made-up time.
        if (!n.fireDate.isValid()) continue;
        out.push_back(std::move(n));
    }
    return out;
}

void writeStore(const std::vector<LocalNotification>& notifications) {
    QJsonArray list;
    for (const LocalNotification& n : notifications)
        list.append(QJsonObject{{"key", n.identifier},
                                {"fireDate", n.fireDate.toString(kWallClockPattern)},
                                {"alertBody", n.alertBody},
                                {"badge", n.badge}});
    QSaveFile file(QString::fromStdString(storePath()));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{"notifications", list}}).toJson()) < 0 || !file.commit())
        util_log_native("local notifications: cannot write " + storePath());
}

// The wall-clock time of a moment in the device's zone, without the zone.
QDateTime wallClock(const QDateTime& moment) {
    const QDateTime local = moment.toTimeZone(LocalNotificationManager::deviceTimeZone());
    return wallTime(local.date(), local.time());
}

void showOnDesktop(const LocalNotification& n) {
    DesktopNotification::show(CommonUtilObject::appName(), n.alertBody.toStdString());
}

LocalNotificationManager::Show& showForTesting() {
    static LocalNotificationManager::Show show;
    return show;
}

MainQueue::TimerId& deliveryTimer() {
    static MainQueue::TimerId id = 0;
    return id;
}

}  // namespace

QTimeZone LocalNotificationManager::deviceTimeZone() {
    return testZone().isValid() ? testZone() : QTimeZone::systemTimeZone();
}

void LocalNotificationManager::setDeviceTimeZoneForTesting(const QTimeZone& zone) { testZone() = zone; }

void LocalNotificationManager::setDesktopShowForTesting(Show show) { showForTesting() = std::move(show); }

QDateTime LocalNotificationManager::backupFireDate(int64_t nowSeconds, const QTimeZone& zone) {
    const QDateTime later = QDateTime::fromSecsSinceEpoch(nowSeconds + kBackupReminderSeconds, zone);
    // The day of that moment in the zone, at 09:30:00.
    const QString text = later.toString(kWallClockPattern).left(8) + "093000";
    return parseWall(text);
}

void LocalNotificationManager::saveBackupNotification() {
    const QDateTime fire = backupFireDate(Clock::current().wallSeconds(), deviceTimeZone());
    const QString text = OldFormat("You have not backed up your contacts in the past %d days.",
                                   {static_cast<int64_t>(kBackupReminderDays)});
    // The old reminder cancelled and the new one scheduled under one lock, so
    // two workers ending at once still leave one reminder.
    const std::lock_guard<std::mutex> guard(storeLock());
    std::vector<LocalNotification> all = readStore();
    const auto old = std::find_if(all.begin(), all.end(),
                                  [](const LocalNotification& n) { return n.identifier == kBackupIdentifier; });
    if (old != all.end()) all.erase(old);
    all.push_back(LocalNotification{kBackupIdentifier, fire, text, 1});
    writeStore(all);
}

void LocalNotificationManager::addALocalNotification(const QString& identifier, const QDateTime& fireDate,
                                                     const QString& alertBody) {
    if (!fireDate.isValid()) return;
    const std::lock_guard<std::mutex> guard(storeLock());
    std::vector<LocalNotification> all = readStore();
    all.push_back(LocalNotification{identifier, wallClock(fireDate), alertBody, 1});
    writeStore(all);
}

bool LocalNotificationManager::deleteALocalNotification(const QString& identifier) {
    const std::lock_guard<std::mutex> guard(storeLock());
    std::vector<LocalNotification> all = readStore();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->identifier != identifier) continue;
        all.erase(it);
        writeStore(all);
        return true;
    }
    return false;
}

bool LocalNotificationManager::modify(const QString& identifier, const std::optional<QString>& newIdentifier,
                                      const std::optional<QDateTime>& fireDate,
                                      const std::optional<QString>& alertBody) {
    if (fireDate && !fireDate->isValid()) return false;
    const std::lock_guard<std::mutex> guard(storeLock());
    std::vector<LocalNotification> all = readStore();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->identifier != identifier) continue;
        // Cancelled and scheduled again: it moves to the end of the order.
        LocalNotification n = *it;
        all.erase(it);
        if (newIdentifier) n.identifier = *newIdentifier;
        if (fireDate) n.fireDate = wallClock(*fireDate);
        if (alertBody) n.alertBody = *alertBody;
        all.push_back(std::move(n));
        writeStore(all);
        return true;
    }
    return false;
}

bool LocalNotificationManager::modifyALocalNotification(const QString& identifier, const QDateTime& fireDate,
                                                        const QString& alertBody) {
    return modify(identifier, std::nullopt, fireDate, alertBody);
}

bool LocalNotificationManager::modifyALocalNotification(const QString& identifier, const QString& newIdentifier,
                                                        const QDateTime& fireDate, const QString& alertBody) {
    return modify(identifier, newIdentifier, fireDate, alertBody);
}

bool LocalNotificationManager::modifyALocalNotificationIdentifier(const QString& identifier,
                                                                  const QString& newIdentifier) {
    return modify(identifier, newIdentifier, std::nullopt, std::nullopt);
}

void LocalNotificationManager::deleteAllLocalNotifications() {
    const std::lock_guard<std::mutex> guard(storeLock());
    writeStore({});
}

std::vector<LocalNotification> LocalNotificationManager::scheduledLocalNotifications() {
    const std::lock_guard<std::mutex> guard(storeLock());
    return readStore();
}

int64_t LocalNotificationManager::applicationIconBadgeNumber() {
    return UserDefaults::standard().integerForKey(kBadgeKey) + 1;
}

void LocalNotificationManager::setApplicationIconBadgeNumber(int64_t number) {
    // Kept in memory when the file cannot take it (written with the next change).
    if (UserDefaults::standard().setInteger(kBadgeKey, number) != kPlatformOk)
        util_log_native("LocalNotificationManager: the badge number could not be written");
}

namespace {

// The notifications taken out of the store as due at `nowSeconds`, and when
// the earliest of those left falls due (seconds since 1970 on `zone`).
struct TakenDue {
    std::vector<LocalNotification> due;
    std::optional<int64_t> next;
};

TakenDue takeDue(int64_t nowSeconds, const QTimeZone& zone) {
    const std::lock_guard<std::mutex> guard(storeLock());
    std::vector<LocalNotification> all = readStore();
    const QDateTime now = wallClock(QDateTime::fromSecsSinceEpoch(nowSeconds));
    TakenDue taken;
    std::vector<LocalNotification> later;
    for (LocalNotification& n : all) (n.fireDate <= now ? taken.due : later).push_back(std::move(n));
    if (!taken.due.empty()) writeStore(later);
    for (const LocalNotification& n : later) {
        const int64_t at = QDateTime(n.fireDate.date(), n.fireDate.time(), zone).toSecsSinceEpoch();
        if (!taken.next || at < *taken.next) taken.next = at;
    }
    return taken;
}

void showAll(const std::vector<LocalNotification>& due, const LocalNotificationManager::Show& show) {
    const LocalNotificationManager::Show& shown = show ? show : showForTesting();
    for (const LocalNotification& n : due) shown ? shown(n) : showOnDesktop(n);
}

// Counts scheduleDelivery() calls, so that only the latest one sets the timer.
uint64_t& deliveryRound() {
    static uint64_t round = 0;
    return round;
}

}  // namespace

int LocalNotificationManager::deliverDueNotifications(int64_t nowSeconds, const Show& show) {
    const TakenDue taken = takeDue(nowSeconds, deviceTimeZone());
    showAll(taken.due, show);
    return static_cast<int>(taken.due.size());
}

void LocalNotificationManager::scheduleDelivery() {
    MainQueue& main = MainQueue::main();
    if (deliveryTimer() != 0) main.cancel(deliveryTimer());
    deliveryTimer() = 0;
    const uint64_t round = ++deliveryRound();
    const int64_t now = Clock::current().wallSeconds();
    const QTimeZone zone = deviceTimeZone();
    // The store is a file: it is read and rewritten on the background queue;
    // the due ones show, and the next delivery is timed, on the main queue.
    GlobalQueue::shared().dispatchAsync([now, zone, round] {
        auto taken = std::make_shared<TakenDue>(takeDue(now, zone));
        MainQueue::main().post([taken, now, round] {
            // Taken out of the store, so shown even when a later call replaced this one.
            showAll(taken->due, {});
            if (round != deliveryRound() || !taken->next) return;
            deliveryTimer() = MainQueue::main().postAfterSeconds(
                static_cast<double>(std::max<int64_t>(1, *taken->next - now)), [] { scheduleDelivery(); });
        });
    });
}
