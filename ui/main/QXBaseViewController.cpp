/*
 * Colours a screen's background and navigation bar from the current theme. Loading the screen sets
 * the background and subscribes to theme changes, appearing styles the bar, and a theme
 * notification runs both again through themeDidChanged() and rebuilds the title label. The bar
 * belongs to the navigation controller, so without one its styling is skipped.
 */
#include "ui/main/QXBaseViewController.h"

#include <QLabel>

#include "platform/native/util_native.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXNotificationNames.h"

QXBaseViewController::QXBaseViewController(QWidget* parent) : Screen(parent) {}

QXBaseViewController::~QXBaseViewController() = default;

void QXBaseViewController::applyBackground() {
    QPalette p = palette();
    p.setColor(QPalette::Window, QXGlobal::color(QXThemeColor::bg1));
    setPalette(p);
}

void QXBaseViewController::viewDidLoad() {
    applyBackground();
    // The callback captures this, so the registration must not outlive the screen; the member
    // holds it. themeDidChanged() is virtual, so a subclass's override runs.
    themeObservation_ = NotificationCenter::defaultCenter().observe(
        kQXThemeChangedNotification, nullptr, [this](const Notification&) { themeDidChanged(); });
}

void QXBaseViewController::viewDidAppear(bool) {
    setDefaultNavigationBar();
}

void QXBaseViewController::setTitle(const QString& title) {
    util_log_native("setTitle " + title.toStdString());
    auto* label = new QLabel(title);
    label->setObjectName("titleLabel");
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(17);
    label->setFont(font);
    // HexArgb keeps the colour's alpha (#AARRGGBB) in the style sheet. The colour is fixed as text
    // here and does not follow the palette.
    label->setStyleSheet(QString("color: %1; background: transparent;")
                             .arg(QXGlobal::color(QXThemeColor::nav_text).name(QColor::HexArgb)));
    label->adjustSize();
    navigationItem().setTitleView(label);
    // The qualified call reaches the base's version, where an unqualified one would recurse.
    // themeDidChanged() reads title() back to rebuild the label.
    Screen::setTitle(title);
}

void QXBaseViewController::setDefaultNavigationBar() {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    NavigationBar* bar = nav->navigationBar();
    NavigationBarAppearance look;
    look.opaqueBackground = true;
    look.backgroundColor = QXGlobal::color(QXThemeColor::nav_bg);
    look.titleTextColor = QXGlobal::color(QXThemeColor::nav_text);
    look.shadowColor = QColor(Qt::transparent);
    bar->setStandardAppearance(look);
    bar->setScrollEdgeAppearance(look);
    bar->setTintColor(QXGlobal::color(QXThemeColor::nav_text));
    bar->setTranslucent(false);
}

void QXBaseViewController::themeDidChanged() {
    applyBackground();
    setDefaultNavigationBar();
    NavigationController* nav = navigationController();
    if (nav != nullptr) nav->navigationBar()->setBarTintColor(QXGlobal::color(QXThemeColor::nav_bg));
    // The title label carries its colour: build it again.
    if (!title().isEmpty() && navigationItem().titleView() != nullptr) setTitle(title());
    update();
}
