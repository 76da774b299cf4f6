// The application's window: holds the root screen and, above it, every screen
// presented full screen, each filling the window. The root screen appears
// when the window is made visible.
//
// Main thread only. The window owns its root screen and the presented screens.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <vector>

class Screen;

class AppWindow : public QWidget {
  public:
    // A window of the size a phone-shaped layout needs on a desktop.
    static constexpr int kDefaultWidth = 414;
    static constexpr int kDefaultHeight = 800;

    explicit AppWindow(QWidget* parent = nullptr);
    ~AppWindow() override;

    // The window a widget lies in, or nullptr.
    static AppWindow* of(const QWidget* widget);

    void setBackgroundColor(const QColor& color);
    // Replaces the root screen (the old one is deleted).
    void setRootViewController(Screen* root);
    Screen* rootViewController() const { return root_.data(); }
    // Shows the window; the root screen appears.
    void makeKeyAndVisible();

    // The screens presented over the root, bottom first.
    std::vector<Screen*> presentedScreens() const;

    // For Screen's presentation.
    void showPresented(Screen* screen);
    void removePresented(Screen* screen);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QPointer<Screen> root_;
    std::vector<QPointer<Screen>> presented_;
};
