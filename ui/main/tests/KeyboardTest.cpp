// The screens with the keyboard only: from the address books to a book, its
// contacts, a contact's card and a group's contacts with the arrows and
// Enter; a contact deleted with the Delete key and its question; a search
// started with Ctrl+F and ended with Escape; every way back with Escape.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXContactSourcesVC.h"
#include "ui/main/QXSourceContactsVC.h"
#include "ui/main/QXSourceGroupContactsVC.h"
#include "ui/main/QXSourceGroupsVC.h"
#include "ui/main/QXSourceMainVC.h"
#include "ui/main/tests/BookListsTestSupport.h"

namespace {

const std::vector<SeedContact> kKeyboardPeople = {
    {"Bob", "Ray", "555 0101", "", "", {"Family"}},
    {"Ann", "Lee", "555 0100", "", "", {"Family", "Friends"}},
    {"Cy", "Ng", "", "cy@example.com", "", {}},
};

class KeyboardTest : public BookListsTest {
  protected:
    // Moves the shown table's current row down to the first row showing the
    // text (from the top), with the arrow keys only.
    static bool arrowTo(ScreenDriver& driver, const QString& text) {
        TableView* table = driver.shownTable();
        if (table == nullptr) return false;
        driver.pressKey(Qt::Key_Home);
        for (int i = 0; i < 40; ++i) {
            if (i > 0) driver.pressKey(Qt::Key_Down);
            if (table->rowTexts(table->currentRow()).contains(text)) return true;
        }
        return false;
    }
    static void open(ScreenDriver& driver, const QString& text) {
        ASSERT_TRUE(arrowTo(driver, text)) << text.toStdString();
        driver.pressKey(Qt::Key_Return);
        settle(driver);
    }
    static std::vector<std::string> shownRows(ScreenDriver& driver) {
        std::vector<std::string> out;
        for (const QStringList& row : driver.visibleRowTexts()) out.push_back(row.join("|").toStdString());
        return out;
    }
};

TEST_F(KeyboardTest, ABookAContactAndAGroupOpenWithKeysOnly) {
    storeLocalBook("Club", kKeyboardPeople, {"Work"});
    UserDefaults::standard().setBool(QXSourceGroupsVC::kGuideShowedKey, true);
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);

    open(driver, "Club");
    auto* main = top<QXSourceMainVC>();
    ASSERT_NE(main, nullptr);
    open(driver, "Contacts");
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    driver.savePng("keyboard_contacts_light");

    // A contact's card, and Escape back to the list.
    open(driver, "Ann Lee");
    ASSERT_NE(top<ContactCard>(), nullptr);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);

    // Delete: the row's actions, then the question.
    ASSERT_TRUE(arrowTo(driver, "Bob Ray"));
    driver.pressKey(Qt::Key_Delete);
    ASSERT_NE(driver.shownAlert(), nullptr);
    driver.savePng("keyboard_contact_actions_light");
    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to delete this contact?");
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    settle(driver);
    EXPECT_FALSE(driver.showsText("Bob Ray"));
    EXPECT_EQ(list->container->getContactsCount(), 2);

    // Ctrl+F searches; Escape ends the search with every row back.
    driver.pressKey(Qt::Key_F, Qt::ControlModifier);
    SearchBar* search = driver.shownSearchBar();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(driver.focusWidget(), search->searchTextField());
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_Y}) driver.pressKey(key);
    driver.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
    settle(driver);
    EXPECT_EQ(search->text(), "cy");
    EXPECT_TRUE(driver.showsText("Cy Ng")) << "the marked span keeps the contact's own letters";
    EXPECT_FALSE(driver.showsText("Ann Lee"));
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_TRUE(driver.showsText("Ann Lee"));
    EXPECT_EQ(top<QXSourceContactsVC>(), list);

    // Escape leads back to the book; a group opens from there.
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_EQ(top<QXSourceMainVC>(), main);
    open(driver, "Groups");
    ASSERT_NE(top<QXSourceGroupsVC>(), nullptr);
    open(driver, "Family");
    ASSERT_NE(top<QXSourceGroupContactsVC>(), nullptr);
    EXPECT_TRUE(driver.showsText("Ann Lee"));
    driver.savePng("keyboard_group_contacts_light");
    driver.pressKey(Qt::Key_Left, Qt::AltModifier);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(top<QXSourceMainVC>(), main);
}

// Every control a keyboard or an assistive tool reaches says what it is:
// its text or its accessible name, on the book screens and the list.
TEST_F(KeyboardTest, EveryShownControlHasAName) {
    storeLocalBook("Club", kKeyboardPeople, {"Work"});
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);
    auto unnamed = [&] {
        QStringList out;
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (text.isEmpty() && w->accessibleName().isEmpty())
                out << QString::fromLatin1(typeid(*w).name()) + " " + w->objectName();
        }
        return out;
    };
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
    ASSERT_TRUE(driver.tapRow("Club"));
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
    ASSERT_TRUE(driver.tapRow("Contacts"));
    settle(driver);
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
}

}  // namespace
