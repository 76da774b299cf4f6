// The application's window: holds the root screen and, above it, every screen
// presented full screen, each filling the window. The root screen appears
// when the window is made visible.
//
// A desktop window: resizable down to a minimum at which every screen is
// whole, opening at a default size (no larger than its screen's free area)
// unless it remembers an earlier one (rememberGeometry). Its keys, whatever widget has focus:
//   Escape      the shown alert's cancel action, else ends a search being
//               edited, else goes back (the shown back button);
//   Alt+Left    goes back (so does a keyboard's Back key);
//   Ctrl+F      puts the focus in the shown search field;
//   Ctrl+Return presses the shown form's Done (kDoneButtonProperty);
//   Ctrl+1 to Ctrl+9 press the first to ninth tab of the tab bar of the top
//               screen, also while a screen pushed in a tab hides that bar;
//   Ctrl+Q      quits the application.
//
// In every window of the application, Return and Enter press the focused
// button, as Space does (a button that answers Return itself keeps it).
//
// Main thread only. The window owns its root screen and the presented screens.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/Screen.h"

class AppWindow : public QWidget {
  public:
    // The first size on a desktop: room for a list beside its bar, and
    // within a 1280x800 screen with its panels.
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 720;
    // The smallest size at which every screen shows whole: the widest fixed
    // text is the phone-copy row's description, which needs 400 across to
    // fit its 180-high row.
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 560;

    // The property that marks a button leading back (true on it); the
    // navigation bar's back button has it, and so does any screen's own.
    static constexpr const char* kBackButtonProperty = "leadsBack";
    // The property that marks the button that ends a form by saving it.
    static constexpr const char* kDoneButtonProperty = "completesForm";

    explicit AppWindow(QWidget* parent = nullptr);
    ~AppWindow() override;

    // The window a widget lies in, or nullptr.
    static AppWindow* of(const QWidget* widget);

    // The colour drawn behind the screens (the palette's Window colour until set).
    void setBackgroundColor(const QColor& color);
    // The palette of every application window, now and made later; their
    // widgets inherit it. The application's own palette stays the desktop's.
    static void setThemePalette(const QPalette& palette);
    // Replaces the root screen (the old one is deleted).
    void setRootViewController(Screen* root);
    Screen* rootViewController() const { return root_.data(); }
    // Shows the window; the root screen appears.
    void makeKeyAndVisible();

    // Restores the size and position kept under the user defaults key (when
    // they still fit a screen) and keeps them there whenever the window is
    // closed or destroyed.
    void rememberGeometry(const std::string& defaultsKey);
    // The actions behind the keys above; each says whether it did anything.
    bool goBack();
    bool escape();
    bool focusSearch();
    bool completeForm();
    bool selectTab(int index);
    // Gives the keyboard's focus to the top screen's first control that
    // takes it; false when it has none.
    bool focusTopScreen();

    // The screens presented over the root, bottom first.
    std::vector<Screen*> presentedScreens() const;

    // For Screen's presentation.
    void showPresented(Screen* screen);
    void removePresented(Screen* screen);

  protected:
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // The screen the keys act on: the last presented one shown, else the root.
    QWidget* topLayer() const;
    void saveGeometry();
    std::string geometryKey_;
    QColor background_;
    QPointer<Screen> root_;
    std::vector<QPointer<Screen>> presented_;
};
