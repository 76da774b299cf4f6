// The base of every screen of the current interface, and the one place where
// the screens get their theme, alerts, progress overlay and toasts:
//
// - Theme: the background and texts come from the window's palette (the
//   theme's, see QXThemePalette), the navigation bar is nav_bg / nav_text.
//   When kQXThemeChangedNotification arrives (delivered on the main queue)
//   themeDidChanged() sets the bar's look again: the base first, then each
//   subclass what the palette does not carry (an override calls the base
//   first), and last initNav() builds the bar's items again with the new
//   images (an override does not build them again).
// - Navigation bar: initNav() (empty here) builds a screen's items; each
//   screen calls it once in its viewDidLoad(), when what the items show is
//   known (the base does not: its call would build them a second time). The
//   helpers make the themed back button (sending onClickBack()) and add
//   button. viewDidAppear() puts the default bar look back;
//   setNavigationBarWhiteBlack() is the look around the contact card.
// - Alerts: the five showAlertWithMessage() forms. An empty message shows
//   nothing. Buttons keep the order below; the two-button forms list the
//   cancel title first, in the cancel style. Alerts never block: the
//   callbacks run when a button is pressed, after the alert has gone.
// - Progress overlay (hud()): at most one per screen; every start and every
//   short message replaces the one shown. The spinner may make the whole
//   application ignore input (InteractionBlocker) until stopIndicator();
//   the determinate one has a "Cancel" button and leaves the application
//   usable. Each stop or cancel ends one ignoring.
// - Toast: toastMessageShort() shows a short message (input ignored), and
//   2.5 s later on the clock plus one more main-queue turn it is stopped
//   (with whatever overlay shows then), and then `afterStop` runs (a screen
//   puts back there an overlay the message stood in for). A screen deleted
//   before that ends its overlay's ignoring itself; the late stop is then
//   dropped.
//
// Subclasses build their views in viewDidLoad() (base first).
// Main thread only; owned by its container.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Screen.h"

class QXBaseViewController : public Screen {
  public:
    using Callback = std::function<void()>;

    // How long a short message (toastMessageShort) shows, on the clock.
    static constexpr double kToastSeconds = 2.5;

    // The status bar styles: dark text (default) and light text.
    enum StatusBarStyle { kStatusBarStyleDefault = 0, kStatusBarStyleLightContent = 1 };

    explicit QXBaseViewController(QWidget* parent = nullptr);
    ~QXBaseViewController() override;

    // Shows the title in a centred bold 17 px label as the navigation item's
    // title view (the bar gives it its title colour), then sets it as usual.
    void setTitle(const QString& title) override;

    // The bar's look: opaque nav_bg with a nav_text title and items, no shadow line.
    void setDefaultNavigationBar();
    // Black on white, or text_dark on bg1 in "night", over a transparent bar.
    void setNavigationBarWhiteBlack();
    // Restyles this screen for the current theme (see above).
    virtual void themeDidChanged();
    int preferredStatusBarStyle() const { return statusBarStyle_; }

    // Alerts (nothing shows for an empty message).
    void showAlertWithMessage(const QString& message);
    void showAlertWithMessage(const QString& message, const QString& title);
    void showAlertWithMessage(const QString& message, const QString& title, const QString& okTitle,
                              Callback onClickedOkButton);
    void showAlertWithMessage(const QString& message, const QString& title, const QString& okTitle,
                              const QString& cancelTitle, Callback onClickedOkButton);
    void showAlertWithMessage(const QString& message, const QString& title, const QString& okTitle,
                              const QString& cancelTitle, Callback onClickCancelButton,
                              Callback onClickedOkButton);

    // The overlay shown now, or nullptr.
    ProgressOverlay* hud() const { return hud_.data(); }
    // A spinner with the message; the callback is kept for the callers' sake
    // and never called (the spinner has no cancel button).
    void startIndicatorWithMessage(const QString& message, bool ignoreInteractionEvents, Callback cancelCallBack);
    void startIndicatorWithMessage(const QString& message, Callback cancelCallBack);
    // A determinate overlay with a "Cancel" button running cancelAction.
    void startProgressIndicatorWithMessage(const QString& message, Callback cancelAction);
    void setProgressIndicatorWithProgress(float progress);
    void stopIndicator();
    void cancelIndicator();
    // Styles: 0 success, 1 fail, 2 alert, 3 info images; any other, no image.
    void showShortMessage(const QString& message, int style);
    void toastMessageShort(const QString& message, Callback afterStop = {});

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Builds the navigation bar's items; a screen calls it once from its own
    // viewDidLoad(), and the base again after every theme restyle. Empty here.
    virtual void initNav() {}
    // The themed back button's action: pops this screen, or dismisses it
    // when it is the root of a presented stack.
    virtual void onClickBack();
    // A 15 x 30 button with the themed "icn_nav_back" sending onClickBack().
    std::shared_ptr<BarButtonItem> makeBackButtonItem();
    // A 30 x 30 button with the themed "icn_nav_add" running the action.
    std::shared_ptr<BarButtonItem> makeAddButtonItem(Callback action);

  private:
    void applyStatusBarStyle();
    void presentAlert(const QString& message, const QString& title, const QString& okTitle,
                      const QString& cancelTitle, bool withCancel, Callback onCancel, Callback onOk);
    void showOverlay(ProgressOverlay::Mode mode, const QString& message);
    NotificationCenter::Registration themeObservation_;
    QPointer<ProgressOverlay> hud_;
    int statusBarStyle_ = kStatusBarStyleDefault;
};

// The image of a themed name (QXGlobal::imageName), or a null image.
QImage QXThemedImage(const std::string& name);
