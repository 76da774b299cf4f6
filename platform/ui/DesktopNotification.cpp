#include "platform/ui/DesktopNotification.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "platform/native/util_native.h"

namespace DesktopNotification {

void show(const std::string& appName, const std::string& body) {
    const QString sender = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
    if (sender.isEmpty()) {
        util_log_native("notification (no notification service): " + body);
        return;
    }
    const QString app = QString::fromStdString(appName);
    // "--" ends the options: a text beginning with "-" is the body, not an
    // option that would make notify-send show nothing.
    QProcess::startDetached(sender,
                            {QStringLiteral("--app-name"), app, QStringLiteral("--"), app, QString::fromStdString(body)});
}

}  // namespace DesktopNotification
