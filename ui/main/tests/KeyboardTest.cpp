// The screens with the keyboard only: from the address books to a book, its
// contacts, a contact's card and a group's contacts with the arrows and
// Enter; a contact deleted with the Delete key and its question; a search
// started with Ctrl+F and ended with Escape; every way back with Escape.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <QString>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableIndexBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "services/book/search/QXBookSearch.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/store/QXContactManager.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/tabs/QXContactSearchVC.h"
#include "ui/main/tabs/QXContactSourcesVC.h"
#include "ui/main/tabs/QXMainVC.h"
#include "ui/main/theme/QXThemeTextColors.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/book/QXSourceContactsVC.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"
#include "ui/main/book/QXSourceGroupsVC.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/tests/BookListsTestSupport.h"
#include "ui/main/tests/HeldBookService.h"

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
    // The club's contacts list, reached from the address books by keys.
    ScreenDriver showClubContacts() {
        storeLocalBook("Club", kKeyboardPeople);
        EXPECT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
        ScreenDriver driver = show(new QXContactSourcesVC());
        settle(driver);
        open(driver, "Club");
        open(driver, "Contacts");
        return driver;
    }
    // Moves the focus with Tab until it reaches `target`.
    static bool tabTo(ScreenDriver& driver, const QWidget* target) {
        if (target == nullptr) return false;
        for (int i = 0; i < 80; ++i) {
            if (driver.focusWidget() == target) return true;
            driver.pressKey(Qt::Key_Tab);
        }
        return driver.focusWidget() == target;
    }
    // The shown back button of the navigation bar.
    QAbstractButton* backButton() const {
        const auto buttons = window_->findChildren<QAbstractButton*>();
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
            if ((*it)->isVisible() && (*it)->property(AppWindow::kBackButtonProperty).toBool()) return *it;
        return nullptr;
    }
    // The main window's tabs, the Contacts tab's navigation as `nav`.
    ScreenDriver showTabs() {
        window_ = std::make_unique<AppWindow>();
        window_->resize(414, 736);
        tabs = new QXMainVC();
        window_->setRootViewController(tabs);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        driver.pump();
        nav = dynamic_cast<NavigationController*>(tabs->selectedViewController());
        return driver;
    }
    // Types the text as keys to the widget with the focus.
    static void type(ScreenDriver& driver, const QString& text) {
        QTest::keyClicks(driver.focusWidget(), text);
        driver.pump();
    }
    QXMainVC* tabs = nullptr;
    static std::vector<std::string> shownRows(ScreenDriver& driver) {
        std::vector<std::string> out;
        for (const QStringList& row : driver.visibleRowTexts()) out.push_back(row.join("|").toStdString());
        return out;
    }
};

TEST_F(KeyboardTest, ABookAContactAndAGroupOpenWithKeysOnly) {
    storeLocalBook("Club", kKeyboardPeople, {"Work"});
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceGroupsVC::kGuideShowedKey, true), kPlatformOk);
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

    // Tab reaches the bar's image buttons, which show it as its other buttons do.
    auto focusName = [&driver] { return driver.focusWidget() ? driver.focusWidget()->objectName() : QString(); };
    for (int i = 0; i < 30 && focusName() != "navAddButton"; ++i) driver.pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusName(), "navAddButton");
    driver.savePng("keyboard_bar_add_button_focused");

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

// Ctrl+1 to Ctrl+3 pick a tab from wherever the person is: a book, its list,
// a card, whose tab keeps its bar hidden when it shows again. The Search tab
// takes the typed keys in its field, finds what a book's own search finds
// (without case or accents) and says when nothing is found.
TEST_F(KeyboardTest, CtrlAndADigitPickATabFromAnywhereAndTheSearchTabTakesTheKeys) {
    storeLocalBook("Club", {{"Zacharias", "M\xC3\xBCll\xC3\xA9r\xC3\xA0" "ccent", "555 0102", "", "", {}},
                            {"Ewa", "Now\xC3\xA5k", "555 0103", "", "", {}},
                            {"Ann", "Lee", "555 0100", "", "", {}}});
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    ScreenDriver driver = showTabs();
    settle(driver);
    open(driver, "Club");
    open(driver, "Contacts");
    ASSERT_NE(top<QXSourceContactsVC>(), nullptr);
    ASSERT_TRUE(tabs->tabBar()->isHidden()) << "a book hides the bar";

    driver.pressKey(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(tabs->selectedIndex(), 1) << "from a book's list";
    settle(driver);
    auto* searchNav = dynamic_cast<NavigationController*>(tabs->selectedViewController());
    ASSERT_NE(searchNav, nullptr);
    auto* search = dynamic_cast<QXContactSearchVC*>(searchNav->topViewController());
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(driver.focusWidget(), search->searchTextField()) << "the typed keys go to the search";
    // Every tab's title reads on the bar as drawn (its strongest pixel at
    // 4.5:1 on the bar), the titles of the tabs not shown too, in both themes.
    for (const char* theme : {"light", "night"}) {
        switchTheme(theme);
        for (int i = 0; i < 3; ++i) {
            QWidget* button = tabs->tabBar()->buttonAt(i);
            // As the window shows it, over the bar.
            const QImage drawn =
                window_->grab(QRect(button->mapTo(window_.get(), QPoint()), button->size())).toImage();
            const QColor bar = QXGlobal::color(QXThemeColor::tabbar_bg);
            double best = 1;
            // The title: the lowest third of the button, under the picture.
            for (int y = drawn.height() * 2 / 3; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    best = std::max(best, QXContrastRatio(drawn.pixelColor(x, y), bar));
            EXPECT_GE(best, 4.5) << "tab " << i << " in " << theme;
        }
    }
    switchTheme("light");

    struct Case {
        const char* typed;
        const char* found;  // nullptr: nothing
    };
    const Case cases[] = {
        {"mulleraccent", "Zacharias M\xC3\xBCll\xC3\xA9r\xC3\xA0" "ccent"},
        {"nowak", "Ewa Now\xC3\xA5k"},
        {"NOW\xC3\x85K", "Ewa Now\xC3\xA5k"},
        {"zzzz", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        driver.pressKey(Qt::Key_A, Qt::ControlModifier);
        type(driver, QString::fromUtf8(c.typed));
        driver.advanceSeconds(QXBookSearch::kDebounceSeconds);
        settle(driver);
        if (c.found != nullptr) {
            EXPECT_EQ(search->tableView()->numberOfRowsInSection(0), 1);
            EXPECT_TRUE(driver.showsText(QString::fromUtf8(c.found)));
            EXPECT_FALSE(driver.showsText("No results"));
        } else {
            EXPECT_EQ(search->tableView()->numberOfSections(), 0);
            EXPECT_TRUE(driver.showsText("No results"));
        }
    }
    saveInBothThemes(driver, "keyboard_search_tab_no_results");

    // Back to the book's list, whose bar stays hidden; on to Settings from it.
    driver.pressKey(Qt::Key_1, Qt::ControlModifier);
    settle(driver);
    ASSERT_EQ(tabs->selectedIndex(), 0);
    ASSERT_NE(top<QXSourceContactsVC>(), nullptr);
    EXPECT_TRUE(tabs->tabBar()->isHidden()) << "the book's tab keeps its bar hidden";
    driver.pressKey(Qt::Key_3, Qt::ControlModifier);
    settle(driver);
    EXPECT_EQ(tabs->selectedIndex(), 2);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    driver.pressKey(Qt::Key_1, Qt::ControlModifier);
    settle(driver);

    // From a card, and back to it.
    open(driver, "Ann Lee");
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    driver.pressKey(Qt::Key_2, Qt::ControlModifier);
    settle(driver);
    EXPECT_EQ(tabs->selectedIndex(), 1) << "from a card";
    EXPECT_EQ(driver.focusWidget(), search->searchTextField());
    driver.pressKey(Qt::Key_1, Qt::ControlModifier);
    settle(driver);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(top<ContactCard>(), card);
}

// The swipe tip that shows as a list first opens takes none of the keys the
// person types meanwhile: Ctrl+F and the letters after it reach the search,
// the tip steps aside, and it shows again another time as not yet seen.
TEST_F(KeyboardTest, TheSwipeTipStepsAsideForTheTypedKeys) {
    storeLocalBook("Club", kKeyboardPeople);
    ASSERT_EQ(UserDefaults::standard().removeObject(QXSourceContactsVC::kGuideShowedKey), kPlatformOk);
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);
    open(driver, "Club");
    open(driver, "Contacts");
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    driver.advanceSeconds(1);
    ASSERT_NE(list->guideView(), nullptr);
    saveInBothThemes(driver, "keyboard_swipe_tip_shown");

    driver.pressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(list->guideView(), nullptr) << "Ctrl+F puts the tip away";
    EXPECT_FALSE(list->tableView()->openSwipeIndexPath().isValid());
    SearchBar* search = driver.shownSearchBar();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(driver.focusWidget(), search->searchTextField()) << "and reaches the search";
    type(driver, "cy");
    EXPECT_EQ(search->text(), "cy");
    driver.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
    settle(driver);
    EXPECT_TRUE(driver.showsText("Cy Ng"));
    EXPECT_FALSE(driver.showsText("Got it"));
    saveInBothThemes(driver, "keyboard_swipe_tip_stepped_aside");
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QXSourceContactsVC::kGuideShowedKey)) << "not seen";

    // Shown again later, a letter typed on the list goes to the list alike.
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    open(driver, "Contacts");
    list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    driver.advanceSeconds(1);
    ASSERT_NE(list->guideView(), nullptr);
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(list->guideView(), nullptr) << "Down is the list's";
    EXPECT_EQ(driver.focusWidget(), list->tableView());
    // The guide's own keys stay its own.
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    open(driver, "Contacts");
    list = top<QXSourceContactsVC>();
    driver.advanceSeconds(1);
    ASSERT_NE(list->guideView(), nullptr);
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(list->guideView(), nullptr);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QXSourceContactsVC::kGuideShowedKey));
    EXPECT_NE(top<QXSourceContactsVC>(), nullptr) << "Return pressed Got it, not the row";
}

// Keys typed while a write holds the screens (its overlay up) are not lost:
// they reach the screen, in order, when the write ends: Ctrl+F, then the
// letters of a search.
TEST_F(KeyboardTest, KeysTypedWhileAWriteRunsReachTheScreenWhenItEnds) {
    ScreenDriver driver = showClubContacts();
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    auto held = std::make_unique<HeldBookService>();
    QXBookService& service = QXBookService::shared();
    runBookWrite(list, service.setSetting(QXSourceContactsVC::kGuideShowedKey, true), nullptr, nullptr, nullptr);
    driver.pressKey(Qt::Key_F, Qt::ControlModifier);
    type(driver, "cy");
    driver.advanceSeconds(kBookWriteIndicatorSeconds + 0.1);
    ASSERT_NE(driver.shownOverlay(), nullptr);
    SearchBar* search = driver.shownSearchBar();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->text().isEmpty()) << "nothing acts while the write runs";
    saveInBothThemes(driver, "keyboard_keys_typed_while_writing");

    held.reset();  // the write ends; the screens' service is the shared one again
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.focusWidget(), search->searchTextField());
    EXPECT_EQ(search->text(), "cy");
    driver.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
    settle(driver);
    EXPECT_TRUE(driver.showsText("Cy Ng"));
    EXPECT_FALSE(driver.showsText("Ann Lee")) << driver.visibleTexts().join("|").toStdString();
    saveInBothThemes(driver, "keyboard_keys_typed_while_writing_taken");
}

// A book imported from a file opens its cards without asking for the
// device's contacts (the answer would change nothing there). The question,
// where it is asked, draws in bold the button Return presses: "Allow".
TEST_F(KeyboardTest, TheAccessQuestionIsAskedOnlyWhereItMattersWithItsDefaultInBold) {
    device->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
    ASSERT_EQ(UserDefaults::standard().removeObject(ContactsAccess::kDecisionKey), kPlatformOk);
    ScreenDriver driver = showClubContacts();
    ASSERT_EQ(ContactsAccess::status(), DevAuthorizationStatus::NotDetermined);
    open(driver, "Ann Lee");
    EXPECT_EQ(driver.shownAlert(), nullptr) << "no question for a book of a file: " << driver.alertTitle().toStdString()
                                            << driver.alertMessage().toStdString();
    EXPECT_NE(top<ContactCard>(), nullptr) << "the card opens at once";
    driver.pressKey(Qt::Key_Escape);
    settle(driver);

    ContactsAccess::requestAccess(window_.get(), {});
    driver.pump();
    AlertController* question = driver.shownAlert();
    ASSERT_NE(question, nullptr);
    auto* focused = qobject_cast<QAbstractButton*>(driver.focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), ContactsAccess::kAllow);
    for (QAbstractButton* button : question->findChildren<QAbstractButton*>("alertAction"))
        EXPECT_EQ(button->styleSheet().contains("font-weight: bold"), button->text() == ContactsAccess::kAllow)
            << button->text().toStdString();
    // Inside its focus frame the button shows its ground alone: no inner
    // focus rectangle of the style (a light box with rules at its sides),
    // also once the keys have moved the focus.
    driver.pressKey(Qt::Key_Tab);
    driver.pressKey(Qt::Key_Backtab);
    ASSERT_EQ(driver.focusWidget(), focused);
    const QImage drawn = focused->grab().toImage();
    const QColor ground = drawn.pixelColor(drawn.width() / 2, 4);
    int marked = 0;
    for (int x = 4; x < drawn.width() - 4; ++x)
        for (const int y : {4, 5, 6, drawn.height() - 7, drawn.height() - 6, drawn.height() - 5})
            if (drawn.pixelColor(x, y) != ground) ++marked;
    for (int y = 4; y < drawn.height() - 4; ++y)
        for (const int x : {4, 5, 6, drawn.width() - 7, drawn.width() - 6, drawn.width() - 5})
            if (drawn.pixelColor(x, y) != ground) ++marked;
    EXPECT_EQ(marked, 0) << "something drawn inside the focus frame";
    saveInBothThemes(driver, "keyboard_access_question_default_bold");
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
}

// A given name in Han characters after a family name in Latin letters: the
// card opened from the list writes the name as the list does.
TEST_F(KeyboardTest, TheCardWritesTheNameAsTheListDoes) {
    // Stored as an import stores it, its name order taken from the name.
    auto source = QXContactSource::initWithFileName("club.vcf", "");
    source->setTitle("Club");
    ASSERT_EQ(QXContactManager::shared().addContactSource(source), 0);
    auto person = std::make_shared<QXContactObj>();
    person->setFirstName("\xE6\x9D\x8E");
    person->setLastName("\xC3\x85" "berg");
    person->updateContactTypeAndNameOrder();
    ASSERT_EQ(QXContactManager::shared().addContact(source->identifier(), person), 0);
    ASSERT_EQ(UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true), kPlatformOk);
    ScreenDriver driver = show(new QXContactSourcesVC());
    settle(driver);
    open(driver, "Club");
    open(driver, "Contacts");
    const QString name = QString::fromUtf8("\xC3\x85" "berg \xE6\x9D\x8E");
    ASSERT_TRUE(driver.showsText(name)) << "the list: " << driver.visibleTexts().join("|").toStdString();
    open(driver, name);
    ASSERT_NE(top<ContactCard>(), nullptr);
    EXPECT_TRUE(driver.showsText(name)) << "the card's title";
    EXPECT_FALSE(driver.showsText(QString::fromUtf8("\xC3\x85" "berg\xE6\x9D\x8E")));
    saveInBothThemes(driver, "keyboard_card_name_as_listed");
}

// A bar with two items on its right, as the stoppable merge page has (Stop,
// then Done, shown "Done  Stop"): Tab goes through the bar in the order it
// shows, from left to right.
TEST_F(KeyboardTest, TheBarIsTabbedInTheOrderItShows) {
    ScreenDriver driver = showRoot();
    root->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("Cancel", [] {}));
    root->navigationItem().setRightBarButtonItems(
        {BarButtonItem::withTitle("Stop", [] {}), BarButtonItem::withTitle("Done", [] {})});
    driver.pump();
    std::vector<std::pair<QString, int>> bar;
    for (int i = 0; i < 20; ++i) {
        driver.pressKey(Qt::Key_Tab);
        auto* button = qobject_cast<QAbstractButton*>(driver.focusWidget());
        if (button == nullptr || button->mapTo(window_.get(), QPoint()).y() >= 64) continue;
        if (!bar.empty() && bar.front().first == button->text()) break;
        bar.emplace_back(button->text(), button->mapTo(window_.get(), QPoint()).x());
    }
    QStringList names;
    for (const auto& stop : bar) names << stop.first;
    EXPECT_EQ(names, QStringList({"Cancel", "Done", "Stop"}));
    for (size_t i = 1; i < bar.size(); ++i)
        EXPECT_LT(bar[i - 1].second, bar[i].second) << names.join(", ").toStdString() << ": not left to right";
    saveInBothThemes(driver, "keyboard_bar_tab_order");
}

// Every control a keyboard or an assistive tool reaches says what it is:
// its text or its accessible name, on the book screens and the list; and
// Tab stops only where something can be done.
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
    // Tab stops only at what can act: an enabled button, a field, a list
    // with rows or its letter index; never at nothing.
    auto idleTabStops = [&] {
        QStringList out;
        for (int i = 0; i < 12; ++i) {
            driver.pressKey(Qt::Key_Tab);
            QWidget* w = driver.focusWidget();
            if (w == nullptr) {
                out << "no focus";
                continue;
            }
            bool acts = w->isEnabled() && w->isVisible();
            if (auto* list = qobject_cast<QAbstractItemView*>(w))
                acts = acts && list->model() != nullptr && list->model()->rowCount() > 0;
            else
                acts = acts && (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr ||
                                qobject_cast<TableIndexBar*>(w) != nullptr);
            if (!acts) out << QString::fromLatin1(typeid(*w).name()) + " " + w->objectName();
        }
        return out;
    };
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
    EXPECT_TRUE(idleTabStops().isEmpty()) << idleTabStops().join(", ").toStdString();
    ASSERT_TRUE(driver.tapRow("Club"));
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
    EXPECT_TRUE(idleTabStops().isEmpty()) << idleTabStops().join(", ").toStdString();
    ASSERT_TRUE(driver.tapRow("Contacts"));
    settle(driver);
    EXPECT_TRUE(unnamed().isEmpty()) << unnamed().join(", ").toStdString();
    EXPECT_TRUE(idleTabStops().isEmpty()) << idleTabStops().join(", ").toStdString();
}

// Return presses the focused bar button ("+", back) as Space does; a new
// contact and an edit are saved with Ctrl+Return; the card's Edit is reached
// with Tab.
TEST_F(KeyboardTest, ReturnPressesBarButtonsAndCtrlReturnSavesTheForms) {
    ScreenDriver driver = showClubContacts();
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);

    ASSERT_TRUE(tabTo(driver, driver.findButton("Add")));
    driver.savePng("keyboard_add_focused_light");
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ContactCard::Kind::New);
    ASSERT_TRUE(tabTo(driver, card->findChild<QWidget*>("given")));
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_E, Qt::Key_D}) driver.pressKey(key);
    // "add email" gives its new field the focus; Tab goes on from there.
    ASSERT_TRUE(tabTo(driver, card->findChild<QWidget*>("add email")));
    driver.pressKey(Qt::Key_Return);
    QWidget* email = card->findChild<QWidget*>("email.value.0.0");
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(driver.focusWidget(), email);
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_At, Qt::Key_X}) driver.pressKey(key);
    driver.pressKey(Qt::Key_Tab);
    EXPECT_EQ(driver.focusWidget(), card->findChild<QWidget*>("email.remove.0"));
    driver.pressKey(Qt::Key_Tab);
    EXPECT_EQ(driver.focusWidget(), card->findChild<QWidget*>("add email"));
    driver.savePng("keyboard_new_contact_email_light");
    driver.pressKey(Qt::Key_Return, Qt::ControlModifier);
    settle(driver);
    EXPECT_EQ(list->container->getContactsCount(), 4);
    EXPECT_NE(card->mode(), ContactCard::Mode::Editing);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);

    // A contact's card: Edit with Tab and Return, then Ctrl+Enter saves.
    open(driver, "Ann Lee");
    card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(tabTo(driver, driver.findButton(ContactCard::kEdit)));
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    ASSERT_TRUE(tabTo(driver, card->findChild<QWidget*>("family")));
    driver.pressKey(Qt::Key_End);
    for (const Qt::Key key : {Qt::Key_O, Qt::Key_X}) driver.pressKey(key);
    driver.savePng("keyboard_card_editing_light");
    driver.pressKey(Qt::Key_Enter, Qt::ControlModifier);
    settle(driver);
    EXPECT_EQ(card->mode(), ContactCard::Mode::Showing);
    EXPECT_TRUE(driver.showsText("Ann Leeox"));

    // Back, with Return on the focused back button.
    ASSERT_TRUE(tabTo(driver, backButton()));
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);
    EXPECT_TRUE(driver.showsText("Ann Leeox"));
}

// A search's hits are reached from the field with Down (the first hit
// becomes the current row) or with Tab, and Return opens the hit.
TEST_F(KeyboardTest, ASearchHitIsReachedWithDownOrTab) {
    ScreenDriver driver = showClubContacts();
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    for (const Qt::Key leave : {Qt::Key_Down, Qt::Key_Tab}) {
        SCOPED_TRACE(leave == Qt::Key_Down ? "Down" : "Tab");
        driver.pressKey(Qt::Key_F, Qt::ControlModifier);
        SearchBar* search = driver.shownSearchBar();
        ASSERT_NE(search, nullptr);
        for (const Qt::Key key : {Qt::Key_L, Qt::Key_E, Qt::Key_E}) driver.pressKey(key);
        driver.advanceSeconds(QXSourceContactsVC::kSearchDelaySeconds);
        settle(driver);
        ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
        driver.pressKey(leave);
        if (leave == Qt::Key_Tab && driver.focusWidget() != list->tableView()) {
            ASSERT_TRUE(tabTo(driver, list->tableView()));
        }
        EXPECT_EQ(driver.focusWidget(), list->tableView());
        ASSERT_TRUE(list->tableView()->currentRow().isValid());
        EXPECT_TRUE(list->tableView()->rowTexts(list->tableView()->currentRow()).contains("Ann Lee"));
        driver.savePng(leave == Qt::Key_Down ? "keyboard_search_hit_down_light" : "keyboard_search_hit_tab_light");
        driver.pressKey(Qt::Key_Return);
        settle(driver);
        ASSERT_NE(top<ContactCard>(), nullptr);
        driver.pressKey(Qt::Key_Escape);
        settle(driver);
        ASSERT_EQ(top<QXSourceContactsVC>(), list);
        // Escape ends the search (from the field once it has the focus).
        search->setText(QString());
        settle(driver);
    }
}


// The list keeps the keyboard through its alerts and removed rows: a list
// opened with Return shows its focus on a row; Escape on a row's actions
// gives the focus back to the row, so Delete opens them again; a deleted
// row's place is taken by the next one, the last row's by the one before,
// and the arrows and Return go on from there.
TEST_F(KeyboardTest, TheListKeepsTheFocusThroughItsAlertsAndRemovedRows) {
    ScreenDriver driver = showClubContacts();
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    TableView* table = list->tableView();
    auto current = [&] {
        if (driver.focusWidget() != table) return std::string("(the focus is not on the list)");
        return table->rowTexts(table->currentRow()).join("|").toStdString();
    };
    // The list opened by keys holds the keyboard with no row picked yet: a
    // frame around it in the Link colour shows where the keys go, until the
    // first arrow picks the first row.
    ASSERT_EQ(driver.focusWidget(), table);
    EXPECT_FALSE(table->currentRow().isValid());
    auto framed = [&] {
        const QImage shot = table->viewport()->grab().toImage();
        const QRgb link = table->palette().color(QPalette::Link).rgb();
        return shot.pixelColor(1, shot.height() / 2).rgb() == link &&
               shot.pixelColor(shot.width() - 2, shot.height() - 2).rgb() == link;
    };
    EXPECT_TRUE(framed()) << "the list shows that it holds the keyboard";
    driver.savePng("keyboard_list_opened_light");
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(current(), "Ann Lee|555 0100");
    EXPECT_FALSE(framed()) << "the current row shows the focus now";

    ASSERT_TRUE(arrowTo(driver, "Bob Ray"));
    driver.pressKey(Qt::Key_Delete);
    ASSERT_NE(driver.shownAlert(), nullptr);
    driver.pressKey(Qt::Key_Escape);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(current(), "Bob Ray|555 0101") << "Escape gives the focus back to the row";
    driver.savePng("keyboard_actions_escaped_light");

    // Delete, Delete, then Yes (the question's focus starts on No).
    auto deleteCurrentRow = [&] {
        driver.pressKey(Qt::Key_Delete);
        ASSERT_NE(driver.shownAlert(), nullptr) << "Delete opens the row's actions";
        ASSERT_TRUE(driver.pressAlertButton("Delete"));
        ASSERT_EQ(driver.alertMessage(), "Do you want to delete this contact?");
        driver.pressKey(Qt::Key_Right);
        driver.pressKey(Qt::Key_Return);
        settle(driver);
        EXPECT_EQ(driver.shownAlert(), nullptr);
    };
    deleteCurrentRow();
    EXPECT_FALSE(driver.showsText("Bob Ray"));
    EXPECT_EQ(current(), "Cy Ng|cy@example.com") << "the next row takes the deleted row's place";
    driver.savePng("keyboard_row_deleted_light");
    deleteCurrentRow();
    EXPECT_FALSE(driver.showsText("Cy Ng"));
    EXPECT_EQ(current(), "Ann Lee|555 0100") << "the last row's place goes to the row before";
    EXPECT_EQ(list->container->getContactsCount(), 1);

    driver.pressKey(Qt::Key_Return);
    settle(driver);
    ASSERT_NE(top<ContactCard>(), nullptr) << "Return opens the row the focus stands on";
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);
    EXPECT_EQ(current(), "Ann Lee|555 0100");
}


// A card opened with Return puts the focus on something that shows it (its
// first value, ringed), never on the page around the values; Edit starts the
// keyboard at the form's first field; Escape leaves the form as Cancel does,
// asking first when a new contact holds typing.
TEST_F(KeyboardTest, TheCardsFocusShowsAndEscapeLeavesItsForm) {
    ScreenDriver driver = showClubContacts();
    auto* list = top<QXSourceContactsVC>();
    ASSERT_NE(list, nullptr);
    open(driver, "Ann Lee");
    auto* card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    // Every Tab stop of the card is a button or a field, the first a value.
    auto* firstStop = qobject_cast<QAbstractButton*>(driver.focusWidget());
    ASSERT_NE(firstStop, nullptr) << "the card's first stop is one of its values";
    EXPECT_EQ(firstStop->text(), "555 0100");
    driver.savePng("keyboard_card_opened_light");
    for (int i = 0; i < 4; ++i) {
        driver.pressKey(Qt::Key_Tab);
        QWidget* w = driver.focusWidget();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr)
            << "a Tab stop that shows no focus: " << typeid(*w).name();
    }

    // Edit: the first field has the keyboard; Escape cancels the edit.
    ASSERT_TRUE(tabTo(driver, driver.findButton(ContactCard::kEdit)));
    driver.pressKey(Qt::Key_Return);
    ASSERT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(driver.focusWidget(), card->findChild<QWidget*>("prefix")) << "the form's first field";
    driver.savePng("keyboard_card_edit_started_light");
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_EQ(card->mode(), ContactCard::Mode::Showing) << "Escape presses Cancel";
    ASSERT_EQ(top<ContactCard>(), card);
    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);

    // A new contact with typing: Escape asks before dropping it.
    ASSERT_TRUE(tabTo(driver, driver.findButton("Add")));
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    card = top<ContactCard>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(tabTo(driver, card->findChild<QWidget*>("given")));
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_E, Qt::Key_D}) driver.pressKey(key);
    driver.pressKey(Qt::Key_Escape);
    ASSERT_NE(driver.shownAlert(), nullptr) << "typing is not dropped without asking";
    driver.pressKey(Qt::Key_Escape);  // Keep Editing
    EXPECT_EQ(card->mode(), ContactCard::Mode::Editing);
    EXPECT_EQ(driver.focusWidget(), card->findChild<QWidget*>("given")) << "back where the typing was";
    driver.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(driver.pressAlertButton(ContactCard::kDiscardChanges));
    settle(driver);
    ASSERT_EQ(top<QXSourceContactsVC>(), list);
    EXPECT_EQ(list->container->getContactsCount(), 3);
}

}  // namespace
