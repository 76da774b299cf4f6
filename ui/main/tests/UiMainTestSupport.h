// The ui/main tests' shared fixture: a fresh home for every test (user
// defaults, local store, analytics log), the application's built resources,
// a manual clock on which the main queue's delays run, a light desktop, and
// the process-wide interface state put back to a first launch's. After each
// test, once its windows are gone, no top-level widget or table cell is left.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

class UiMainTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the desktop's style through the application palette, as a
    // platform theme does.
    static void setDesktopDark(bool dark);
    // Runs Qt's events and the main queue's due tasks.
    void pump();
    // Switches the theme as the settings do (colours reloaded, the change
    // posted to every screen), then pump()s.
    void switchTheme(const std::string& name);
    // The theme of a first launch (no stored theme), whatever theme the PNG
    // pass started in: the tests of the theme switch itself start from it.
    // Call before the test's first screen shows.
    void startInTheFirstLaunchTheme();
    // Records every post of a notification name (delivered on the main queue).
    std::shared_ptr<std::vector<Notification>> record(const std::string& name);

    const std::string& home() const { return home_; }
    std::string libraryPath() const { return home_ + "/Library"; }

    ManualClock clock_;

  private:
    std::string home_;
    std::vector<NotificationCenter::Registration> registrations_;
};

class QXContactObj;
// A contact with a first and last name, and a phone and an e-mail when not empty.
std::shared_ptr<QXContactObj> makeTestContact(const std::string& first, const std::string& last,
                                              const std::string& phone, const std::string& email = "");

// The texts under `root` that do not show whole: a visible label or button
// narrower than its text (a wrapped label: lower than its lines), or lying
// partly outside `root`. One line each, empty when all are whole.
QStringList cutTexts(QWidget* root);

// The folder the PNGs of checked screen states go to.
std::string screenshotFolder();
