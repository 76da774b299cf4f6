// The group and incomplete-contacts tests' additions to the list screens'
// fixture: a plain root screen from which the routes open the screen under
// test, books seeded with groups (stored, as a phone copy of the device's
// default account, or kept only in a working set like an import preview),
// the rows of a one-section table, prompt answers, and what the device store
// holds of the account's groups.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/tests/ListScreensFixture.h"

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

class BookListsTest : public ListScreensTest {
  protected:
    // Shows a window whose navigation controller holds a plain root screen.
    ScreenDriver showRoot();
    template <class T>
    T* top() const {
        return dynamic_cast<T*>(nav->topViewController());
    }

    // A local address book stored with these contacts and groups (the empty
    // groups made too), loaded back as a working set.
    std::shared_ptr<QXSourceContainer> storeLocalBook(const std::string& title,
                                                      const std::vector<SeedContact>& contacts,
                                                      const std::vector<std::string>& emptyGroups = {});
    // The same put in the device's default account, copied into a phone copy
    // and loaded back.
    std::shared_ptr<QXSourceContainer> seedPhoneCopy(const std::vector<SeedContact>& contacts,
                                                     const std::vector<std::string>& emptyGroups = {});
    // The same kept only in a working set (an import preview: not stored).
    static std::shared_ptr<QXSourceContainer> previewBook(const std::vector<SeedContact>& contacts,
                                                          const std::vector<std::string>& emptyGroups = {});
    // A stored book as the local store holds it now.
    static std::shared_ptr<QXSourceContainer> storedNow(const std::string& sourceId);

    // The texts of every row of the screen's table, joined with "|".
    static Rows rows(QXBaseTableViewController* screen);
    // Answers the shown prompt's text field with `text` and presses `button`.
    static void answerPrompt(ScreenDriver& driver, const QString& text, const QString& button);

    // The default account's group names (sorted), a group's members' names
    // (sorted), and the number of device contacts.
    std::vector<std::string> deviceGroupNames();
    std::vector<std::string> deviceGroupMembers(const std::string& groupName);
    int64_t deviceContactCount();

    QXBaseTableViewController* root = nullptr;
};
