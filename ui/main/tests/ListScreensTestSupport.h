// The fixture of the list screens' tests: a fresh home with the real local
// store, a device store of the test's own (authorized, shared by the
// process), a window with a navigation controller over a plain root screen
// from which the routes open the screen under test, and helpers that store a
// local address book or copy the device's account into a phone copy and load
// either as the working set the screens share.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/QXBaseTableViewController.h"
#include "ui/main/tests/UiMainTestSupport.h"

class QXContactObj;
class QXSourceContainer;

// One contact of a seeded book: names, phone, e-mail, organisation and the
// names of its groups.
struct SeedContact {
    std::string first;
    std::string last;
    std::string phone;
    std::string email;
    std::string organization;
    std::vector<std::string> groups;
};

class ListScreensTest : public UiMainTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Shows a phone-sized window whose navigation controller holds `screen`,
    // or (nullptr) a plain root screen from which the routes open the screen
    // under test.
    ScreenDriver show(Screen* screen = nullptr);
    // Lets Qt's events and the main queue's due tasks run.
    void settle(ScreenDriver& driver);
    template <class T>
    T* top() const {
        return dynamic_cast<T*>(nav->topViewController());
    }

    // A local address book stored with these contacts and groups (a group
    // named in no contact's list is made too), loaded back as a working set.
    std::shared_ptr<QXSourceContainer> storeLocalBook(const std::string& title,
                                                      const std::vector<SeedContact>& contacts,
                                                      const std::vector<std::string>& emptyGroups = {});
    // The same contacts and groups put in the device's account, copied into
    // a phone copy and loaded back.
    std::shared_ptr<QXSourceContainer> makePhoneCopy(const std::vector<SeedContact>& contacts,
                                                     const std::vector<std::string>& emptyGroups = {});
    // The same kept only in a working set (an import preview: not stored).
    static std::shared_ptr<QXSourceContainer> previewBook(const std::vector<SeedContact>& contacts,
                                                          const std::vector<std::string>& emptyGroups = {});
    // A reloaded copy of a stored book as the local store holds it now.
    static std::shared_ptr<QXSourceContainer> storedNow(const std::string& sourceId);

    // The texts of every row of the screen's table, joined with "|".
    static std::vector<std::string> rows(QXBaseTableViewController* screen);
    // Answers the shown prompt's text field with `text` and presses `button`.
    static void answerPrompt(ScreenDriver& driver, const QString& text, const QString& button);
    // Runs SQL on the local store's file through a connection of its own.
    void execOnStore(const std::string& sql);
    // Saves the window in the default and the night theme.
    void saveInBothThemes(ScreenDriver& driver, const std::string& name);

    // The device contacts and group names as the device store holds them now.
    std::vector<std::string> deviceGroupNames();
    std::vector<std::string> deviceGroupMembers(const std::string& groupName);
    int64_t deviceContactCount();

    std::shared_ptr<DevContactStore> device;
    std::string account;
    QXBaseTableViewController* root = nullptr;  // the plain root, when shown
    NavigationController* nav = nullptr;
    std::unique_ptr<AppWindow> window_;
};
