/*
 * Gives the screens built on it a shared look and shared feedback: a themed navigation bar,
 * alerts, and one progress overlay at a time. Loading subscribes to theme changes, and each change
 * restyles the bar and then has the subclass build its bar items again. Every alert form ends in
 * presentAlert(), and every spinner, progress bar and short message goes through showOverlay(),
 * which first stops the overlay before it. hud_ and the application-wide ignoring of input are the
 * shared state: a start that begins an ignoring relies on a later stopIndicator() to end it.
 */
#include "ui/main/base/QXBaseViewController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

// Styles outside 0 to 3 give nullptr, which showShortMessage() turns into a null image;
// toastMessageShort() passes 4 to get text alone.
const char* shortMessageImage(int style) {
    switch (style) {
        case 0: return "icn_shortmessage_success.png";
        case 1: return "icn_shortmessage_fail.png";
        case 2: return "icn_shortmessage_alert.png";
        case 3: return "icn_shortmessage_info.png";
        default: return nullptr;
    }
}

// The button is made without a parent; both callers hand it straight to a bar item as its custom
// view.
QPushButton* imageButton(const QImage& image, QSize size) {
    auto* button = new QPushButton();
    button->setFlat(true);
    button->setFixedSize(size);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(size);
    button->setStyleSheet("QPushButton { border: none; background: transparent; }");
    return button;
}

}  // namespace

// The name is resolved against the theme at the time of the call, so an image kept from before a
// theme change stays the old one until this is called again.
QImage QXThemedImage(const std::string& name) {
    return ImageLibrary::imageNamed(QXGlobal::shared().imageName(name));
}

QXBaseViewController::QXBaseViewController(QWidget* parent) : Screen(parent) {}

// The test of hud_ matters because stopIndicator() ends an ignoring even with no overlay: without
// it, a screen showing nothing could end one begun elsewhere.
QXBaseViewController::~QXBaseViewController() {
    // An overlay going with its screen ends the ignoring it may have started.
    if (hud_) stopIndicator();
}

void QXBaseViewController::applyStatusBarStyle() {
    statusBarStyle_ = QXGlobal::themeName() == QXThemeHelper::kThemeNight ? kStatusBarStyleLightContent
                                                                          : kStatusBarStyleDefault;
}

void QXBaseViewController::viewDidLoad() {
    // themeDidChanged() is virtual, so the one subscription reaches the subclass's override. A
    // subclass that skips this base call does not follow theme changes.
    themeObservation_ = NotificationCenter::defaultCenter().observe(
        kQXThemeChangedNotification, nullptr, [this](const Notification&) { themeDidChanged(); });
}

void QXBaseViewController::viewWillAppear(bool) {
    // A custom left item that grew wider than 100 (a back button with a long
    // title) is cut back to its image.
    const auto& left = navigationItem().leftBarButtonItem();
    QWidget* view = left ? left->customView() : nullptr;
    // A view exactly 100 wide is left alone; one of 120 becomes 20 x 20. Only buttons lose their
    // text, other views are just resized.
    if (view != nullptr && view->width() > 100) {
        if (auto* button = qobject_cast<QAbstractButton*>(view)) button->setText(QString());
        view->setFixedSize(20, 20);
        view->setGeometry(0, 0, 20, 20);
    }
}

void QXBaseViewController::viewDidAppear(bool) {
    // The bar belongs to the navigation stack, not to this screen, so a look set for a pushed card
    // would otherwise remain on return.
    setDefaultNavigationBar();
    if (NavigationController* nav = navigationController())
        if (nav->layout() != nullptr) nav->layout()->invalidate();
}

void QXBaseViewController::setTitle(const QString& title) {
    util_log_native("setTitle " + title.toStdString());
    auto* label = new QLabel(title);
    // Plain text keeps a title such as "<b>A</b>" literal; by default QLabel would detect the
    // markup and render it.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("titleLabel");
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(17);
    label->setFont(font);
    // Measured after the font is set, since the label's size depends on it.
    label->adjustSize();
    navigationItem().setTitleView(label);
    Screen::setTitle(title);
}

void QXBaseViewController::setDefaultNavigationBar() {
    // Done before the test for a navigation controller, so a screen outside any stack still gets
    // its status bar style.
    applyStatusBarStyle();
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

void QXBaseViewController::setNavigationBarWhiteBlack() {
    const bool night = QXGlobal::themeName() == QXThemeHelper::kThemeNight;
    const QColor text = night ? QXGlobal::color(QXThemeColor::text_dark) : QColor(Qt::black);
    const QColor barColor = night ? QXGlobal::color(QXThemeColor::bg1) : QColor(Qt::white);
    statusBarStyle_ = kStatusBarStyleDefault;
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    NavigationBar* bar = nav->navigationBar();
    NavigationBarAppearance look;
    // With no opaque background in the look, the bar's colour is given through setBarTintColor()
    // below.
    look.opaqueBackground = false;
    look.titleTextColor = text;
    look.shadowColor = QColor(Qt::transparent);
    bar->setStandardAppearance(look);
    bar->setScrollEdgeAppearance(look);
    bar->setBarTintColor(barColor);
    bar->setTintColor(text);
    bar->setTranslucent(false);
}

void QXBaseViewController::themeDidChanged() {
    // The background and the texts follow the windows' palette by
    // themselves; the bar's look and the themed images are set again.
    setDefaultNavigationBar();
    // setDefaultNavigationBar() leaves the bar tint alone, so one set by
    // setNavigationBarWhiteBlack() is replaced here.
    if (NavigationController* nav = navigationController())
        nav->navigationBar()->setBarTintColor(QXGlobal::color(QXThemeColor::nav_bg));
    applyStatusBarStyle();
    // The items hold images of the former theme, so they are built anew. This runs inside the base
    // call, before the rest of an override that calls the base first; initNav() must not depend on
    // what that override sets afterwards.
    initNav();
    update();
}

void QXBaseViewController::onClickBack() {
    NavigationController* nav = navigationController();
    // The stack's depth is tested first: in a presented stack of two screens, back pops to the
    // first, and only from there does it dismiss the whole stack. With nothing to pop or dismiss,
    // the click does nothing.
    if (nav != nullptr && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(true);
        return;
    }
    if (nav != nullptr && nav->presentingViewController() != nullptr) {
        nav->dismissViewController(true);
        return;
    }
    if (presentingViewController() != nullptr) dismissViewController(true);
}

std::shared_ptr<BarButtonItem> QXBaseViewController::makeBackButtonItem() {
    QPushButton* button = imageButton(QXThemedImage("icn_nav_back"), QSize(15, 30));
    button->setObjectName("navBackButton");
    button->setAccessibleName(QXLocalizedString("Back"));
    button->setProperty(AppWindow::kBackButtonProperty, true);
    // With the screen as context, Qt drops the connection when the screen is destroyed, even if
    // the button outlives it.
    QObject::connect(button, &QPushButton::clicked, this, [this] { onClickBack(); });
    return BarButtonItem::withCustomView(button);
}

std::shared_ptr<BarButtonItem> QXBaseViewController::makeAddButtonItem(Callback action) {
    QPushButton* button = imageButton(QXThemedImage("icn_nav_add"), QSize(30, 30));
    button->setObjectName("navAddButton");
    button->setAccessibleName(QXLocalizedString("Add"));
    // Here the context is the button itself, so whatever the action captures must stay valid as
    // long as the button can be clicked.
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
    return BarButtonItem::withCustomView(button);
}

// Alerts ------------------------------------------------------------------

void QXBaseViewController::presentAlert(const QString& message, const QString& title, const QString& okTitle,
                                        const QString& cancelTitle, bool withCancel, Callback onCancel,
                                        Callback onOk) {
    // Neither callback runs in this case, so a caller must not rely on one to continue when its
    // message may be empty.
    if (message.isEmpty()) return;
    auto* alert = new AlertController(title, message, AlertControllerStyle::Alert);
    if (withCancel) alert->addAction(cancelTitle, AlertActionStyle::Cancel, std::move(onCancel));
    alert->addAction(okTitle, AlertActionStyle::Default, std::move(onOk));
    alert->show(this);
}

void QXBaseViewController::showAlertWithMessage(const QString& message) {
    presentAlert(message, QString(), QXLocalizedString("OK"), QString(), false, {}, {});
}

void QXBaseViewController::showAlertWithMessage(const QString& message, const QString& title) {
    presentAlert(message, title, QXLocalizedString("OK"), QString(), false, {}, {});
}

void QXBaseViewController::showAlertWithMessage(const QString& message, const QString& title,
                                                const QString& okTitle, Callback onClickedOkButton) {
    presentAlert(message, title, okTitle, QString(), false, {}, std::move(onClickedOkButton));
}

// Pressing the cancel button tells the caller nothing in this form; use the one with two callbacks
// to hear of it.
void QXBaseViewController::showAlertWithMessage(const QString& message, const QString& title,
                                                const QString& okTitle, const QString& cancelTitle,
                                                Callback onClickedOkButton) {
    presentAlert(message, title, okTitle, cancelTitle, true, {}, std::move(onClickedOkButton));
}

// The cancel callback comes before the OK one, matching the buttons' order.
// QXRemindContactsPermission() depends on this: its "Do not remind me again" is the cancel button,
// so the first callback stores the answer.
void QXBaseViewController::showAlertWithMessage(const QString& message, const QString& title,
                                                const QString& okTitle, const QString& cancelTitle,
                                                Callback onClickCancelButton, Callback onClickedOkButton) {
    presentAlert(message, title, okTitle, cancelTitle, true, std::move(onClickCancelButton),
                 std::move(onClickedOkButton));
}

// Progress overlay --------------------------------------------------------

void QXBaseViewController::showOverlay(ProgressOverlay::Mode mode, const QString& message) {
    // Stopping the old overlay also ends its ignoring, which keeps the count level: two blocking
    // spinners in a row go begin (1), end (0), begin (1), and one stop then frees the input.
    if (hud_) cancelIndicator();
    hud_ = ProgressOverlay::showIn(this, true);
    hud_->setMode(mode);
    hud_->setLabelText(message);
}

void QXBaseViewController::startIndicatorWithMessage(const QString& message, bool ignoreInteractionEvents,
                                                     Callback) {
    showOverlay(ProgressOverlay::Mode::Indeterminate, message);
    // Must follow showOverlay(), whose stop of an earlier overlay would otherwise end the ignoring
    // just begun.
    if (ignoreInteractionEvents) InteractionBlocker::beginIgnoringInteractionEvents();
}

void QXBaseViewController::startIndicatorWithMessage(const QString& message, Callback cancelCallBack) {
    startIndicatorWithMessage(message, true, std::move(cancelCallBack));
}

void QXBaseViewController::startProgressIndicatorWithMessage(const QString& message, Callback cancelAction) {
    showOverlay(ProgressOverlay::Mode::Determinate, message);
    // No ignoring is begun here, as the Cancel button has to receive clicks.
    hud_->setCancelButton(QXLocalizedString("Cancel"), std::move(cancelAction));
}

void QXBaseViewController::setProgressIndicatorWithProgress(float progress) {
    // Progress reported after the overlay has been stopped is dropped.
    if (hud_) hud_->setProgress(progress);
}

void QXBaseViewController::stopIndicator() {
    if (hud_) hud_->hide(true);
    // Cleared at once, without waiting for the hiding to finish, so the next showOverlay() does
    // not stop the same overlay again and end a second ignoring.
    hud_ = nullptr;
    InteractionBlocker::endIgnoringInteractionEvents();
}

void QXBaseViewController::cancelIndicator() { stopIndicator(); }

// Sets no timer: the caller must stop the message itself, or input stays ignored.
// toastMessageShort() adds the timed stop.
void QXBaseViewController::showShortMessage(const QString& message, int style) {
    showOverlay(ProgressOverlay::Mode::CustomView, message);
    const char* image = shortMessageImage(style);
    hud_->setCustomImage(image != nullptr ? ImageLibrary::imageNamed(image) : QImage());
    InteractionBlocker::beginIgnoringInteractionEvents();
}

void QXBaseViewController::toastMessageShort(const QString& message, Callback afterStop) {
    showShortMessage(message, 4);
    const MainQueueContext main(this);
    // The stop comes before afterStop, so an overlay that afterStop starts is not taken down with
    // the message. If the screen is gone by then, afterStop does not run either, so it should hold
    // no work that must happen regardless.
    main.postAfterSeconds(kToastSeconds, [this, main, afterStop = std::move(afterStop)] {
        main.post([this, afterStop] {
            stopIndicator();
            if (afterStop) afterStop();
        });
    });
}
