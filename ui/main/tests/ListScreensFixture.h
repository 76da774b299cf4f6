// The fixture of the list screens' tests: the ui/main test home with the
// real local store opened, a device contact store of the test's own (allowed,
// and the process's shared one), English collation, and helpers to store an
// address book, make the phone copy of the device's default account, show a
// screen in a phone-sized window, describe a table and read the analytics log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/tests/UiMainTestSupport.h"

#include "ui/main/tests/HeldBookService.h"

class QXBaseTableViewController;
class QXContactObj;
class QXContactSource;
class QXSourceContainer;

class ListScreensTest : public UiMainTest {
  protected:
    using Rows = std::vector<std::string>;

    void SetUp() override;
    void TearDown() override;

    // Shows `root` in a 414 x 736 window inside a navigation controller.
    ScreenDriver show(Screen* root);
    // Lets a job on the global queue finish and its main-queue part run.
    static void settle(ScreenDriver& driver);
    // Types the text into the search field, lets it rest and the search it
    // starts on the background queue end.
    static void searchFor(ScreenDriver& driver, const QString& text);
    // Presses the shown alert's button and lets the write it started end.
    static void confirm(ScreenDriver& driver, const QString& button);

    // Each section as "## title" followed by its rows' texts joined with "|".
    static Rows describe(QXBaseTableViewController* screen);

    // Stores a local book of the contacts (first, last, phone, email each).
    std::shared_ptr<QXContactSource> storeBook(const std::string& title,
                                               const std::vector<std::vector<std::string>>& contacts);
    // Adds a device contact to the container (default: the default account); its id.
    std::string addDeviceContact(const std::string& given, const std::string& family,
                                 const std::string& phone = "", const std::string& container = "");
    // The phone copy of the default account, made from the device store now.
    std::shared_ptr<QXContactSource> makePhoneCopy();
    // The stored book read into a new working set, sorted as its main screen shows it.
    static std::shared_ptr<QXSourceContainer> load(const std::shared_ptr<QXContactSource>& source);
    // The device contacts whose given name is `given`.
    std::vector<DevContact> deviceContactsNamed(const std::string& given);
    // The names of the events in the analytics log.
    std::vector<std::string> analyticsEvents() const;
    // Runs SQL on the local store's file through a connection of its own.
    void execOnStore(const std::string& sql);
    // Saves the state as "<name>_<theme>" in the theme it is drawn in; the
    // night PNG pass saves it in the other theme. The theme is not switched
    // here: a switch reloads the lists and would move what later steps see.
    void saveInBothThemes(ScreenDriver& driver, const std::string& name);

    std::shared_ptr<DevContactStore> device;
    std::string account;
    NavigationController* nav = nullptr;
    std::unique_ptr<AppWindow> window_;
};
