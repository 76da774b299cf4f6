#include "ui/main/QXBottomNextButton.h"

#include "ui/main/QXGlobal.h"
#include "ui/main/QXNotificationNames.h"

QXBottomNextButton::QXBottomNextButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setObjectName("bottomNextButton");
    initStyle();
    themeObservation_ = NotificationCenter::defaultCenter().observe(kQXThemeChangedNotification, nullptr,
                                                                    [this](const Notification&) { initStyle(); });
}

void QXBottomNextButton::initStyle() {
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setStyleSheet(QString("QPushButton { border-radius: 10px; background: %1; color: %2; padding: 8px 16px; }")
                      .arg(QXGlobal::color(QXThemeColor::dark_blue).name(QColor::HexArgb),
                           QXGlobal::color(QXThemeColor::white).name(QColor::HexArgb)));
}
