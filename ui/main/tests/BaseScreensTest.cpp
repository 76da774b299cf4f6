// The base screens: alerts, the progress overlay and toasts on the manual
// clock, the ignoring of input, the search state, the bar styles, and the
// restyling of screens and cells in both themes. Driven headless through the
// screen driver; each checked state is saved as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/model/QXContactObj.h"
#include "platform/ui/TableView.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/drawing/QXBottomNextButton.h"
#include "core/QXCContactSource.h"
#include "services/model/QXContactSource.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/tabs/QXContactSearchVC.h"
#include "ui/main/tabs/QXContactSettingsVC.h"
#include "ui/main/tabs/QXContactSourcesVC.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/base/QXTipViews.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/theme/QXThemeTextColors.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

// A search screen listing contacts in two sections and a settings-like
// section of title-detail rows; it records what its bases hand it.
class ContactsScreen : public QXBaseSearchViewController {
  public:
    // Each contact covers one case of the row's second line: Ann has a phone, Bob has just an
    // e-mail, Cid has neither. The order matters, since tests expect row 1 for Bob and row 2 for
    // Cid.
    ContactsScreen() {
        contacts = {makeTestContact("Ann", "Archer", "+1 555 0100"), makeTestContact("Bob", "Baker", "", "bob@example.com"),
                    makeTestContact("Cid", "", "")};
        setTitle("Contacts");
    }
    std::vector<std::shared_ptr<QXContactObj>> contacts;
    // The raw text of each change, with its spaces and tabs, so it can differ from searchText(),
    // which is trimmed.
    std::vector<QString> searched;
    // Pairs of row and action index: pressing Delete on Cid, the third contact, records {2, 0}.
    std::vector<std::pair<int, int>> utility;
    // Rows whose accessory button was tapped. The section is not kept, so a tap in Settings would
    // look the same as one in People.
    std::vector<int> groupsTaps;
    // Tests compare this with a value taken after loading, so that what counts is the growth
    // caused by a theme change.
    int navBuilds = 0;
    std::string highlight;  // a search whose hit the first row marks

    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int numberOfRowsInSection(TableView*, int s) override { return s == 0 ? static_cast<int>(contacts.size()) : 2; }
    QString titleForHeaderInSection(TableView*, int s) override { return s == 0 ? "People" : "Settings"; }
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    double heightForRowAtIndexPath(TableView*, IndexPath ip) override { return ip.section == 0 ? 68 : 44; }
    // Rows are described afresh from contacts and highlight on each call, so a test that changes
    // either field has to reload the table before the change can show.
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        if (ip.section == 0) {
            const auto& c = *contacts[static_cast<size_t>(ip.row)];
            TableRow row = QXContactRow(c, true, ip.row == 0, ip.row == 0 ? highlight : std::string());
            // Just the contact rows get a swipe action. It is the first one added here, and the
            // tests expect it reported as index 0; the Settings rows have none and so must not
            // slide open.
            row.actions.push_back({TableTextTone::Destructive, "Delete"});
            return row;
        }
        TableRow row;
        row.style = TableRowStyle::Value1;
        row.title = ip.row == 0 ? "Theme" : "Version";
        row.detail = ip.row == 0 ? "Night" : "1.0";
        row.accessory = TableCellAccessoryType::None;
        return row;
    }
    void accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath ip) override { groupsTaps.push_back(ip.row); }
    void didTriggerRowAction(TableView*, IndexPath ip, int index) override { utility.emplace_back(ip.row, index); }

  protected:
    // The bar is built here, after the base has loaded. As initNav is virtual, the call reaches a
    // further subclass's override too, which is how BarCounting sees it.
    void viewDidLoad() override {
        QXBaseSearchViewController::viewDidLoad();
        initNav();
    }
    void onSearchTextUpdated(const QString& text) override { searched.push_back(text); }
    // Runs on loading and again after a theme change, so it sets both items anew instead of adding
    // to what is there. The Add button's empty action makes it a harmless probe: tests tap it to
    // learn whether input gets through.
    void initNav() override {
        ++navBuilds;
        navigationItem().setLeftBarButtonItem(makeBackButtonItem());
        navigationItem().setRightBarButtonItem(makeAddButtonItem([] {}));
    }
};

// A screen that counts the builds of its bar's items.
template <class Counted>
class BarCounting : public Counted {
  public:
    // Public so that a test can keep a pointer to it; the counter lives inside the screen and is
    // gone when the screen is.
    int builds = 0;

  protected:
    // Counts first, then hands on to the real build, so the screen's bar stays what it would be
    // without the counting.
    void initNav() override {
        ++builds;
        Counted::initNav();
    }
};

// Holds the window that the shown screen lives in, and puts the process-wide state back after each
// test so that one test's overlay cannot block the next one's taps.
class BaseScreensTest : public UiMainTest {
  protected:
    // The order matters: the window and its screens go first, so that they can end their own
    // ignoring of input, then queued work runs, and only then is any ignoring still counted ended.
    // The count can be above one, hence the loop.
    void TearDown() override {
        window_.reset();
        pump();
        while (InteractionBlocker::isIgnoringInteractionEvents()) InteractionBlocker::endIgnoringInteractionEvents();
        UiMainTest::TearDown();
    }
    // Shows the screen as the root of a navigation stack in a window.
    ScreenDriver show(QXBaseViewController* screen) {
        // A test may call this repeatedly. The new window is made before the old one is destroyed
        // by the assignment, and screens of the old window must not be used afterwards.
        window_ = std::make_unique<AppWindow>();
        // A fixed size keeps pixel checks and hand-set geometry repeatable: a button at x 40 and
        // 334 wide leaves 40 on the right as well, since 40 + 334 + 40 = 414.
        window_->resize(414, 736);
        window_->setRootViewController(new NavigationController(screen));
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        // Runs the pending work of showing, so that a test starts from a screen that is loaded and
        // laid out.
        driver.pump();
        return driver;
    }
    // The driver gets a plain pointer to this window, so after a reset the old driver has to be
    // replaced before it is used again.
    std::unique_ptr<AppWindow> window_;
};

using Buttons = std::vector<std::pair<QString, AlertActionStyle>>;

// Goes through the forms of showAlertWithMessage by their number of arguments. Each alert is
// closed by a button press before the next one is shown, so the driver reads one alert at a time.
TEST_F(BaseScreensTest, AlertsShowTheirButtonsInOrderAndRunTheirBlocks) {
    auto* screen = new QXBaseViewController();
    ScreenDriver driver = show(screen);

    // An empty message shows nothing, in every form.
    int runs = 0;
    screen->showAlertWithMessage("");
    screen->showAlertWithMessage("", "Title");
    screen->showAlertWithMessage("", "Title", "Go", [&] { ++runs; });
    screen->showAlertWithMessage("", "Title", "Go", "Stop", [&] { ++runs; });
    screen->showAlertWithMessage("", "Title", "Go", "Stop", [&] { ++runs; }, [&] { ++runs; });
    driver.pump();
    // A title, button titles or blocks do not make up for an empty message. The runs counter is
    // looked at again at the end of the test, in case one of these blocks ran later.
    EXPECT_EQ(driver.shownAlert(), nullptr);

    screen->showAlertWithMessage("Saved.");
    driver.pump();
    // With no title given the alert has an empty one rather than a default such as the
    // application's name.
    EXPECT_EQ(driver.alertTitle(), "");
    EXPECT_EQ(driver.alertMessage(), "Saved.");
    // The form without button titles falls back to a single OK button.
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"OK", AlertActionStyle::Default}}));
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    screen->showAlertWithMessage("Import failed.", "Error");
    driver.pump();
    EXPECT_EQ(driver.alertTitle(), "Error");
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    std::vector<std::string> log;
    // The one block of this form belongs to the first button title, Delete; the second title,
    // Cancel, merely closes the alert.
    screen->showAlertWithMessage("Delete 3 contacts?", "Delete", "Delete", "Cancel", [&] { log.push_back("ok"); });
    driver.pump();
    // The call names Delete first and Cancel second, yet the cancel button is listed first. The
    // style, not the order of the arguments, tells the two apart.
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"Cancel", AlertActionStyle::Cancel}, {"Delete", AlertActionStyle::Default}}));
    driver.savePng("base_alert_cancel_first");
    ASSERT_TRUE(driver.pressAlertButton("Cancel"));
    EXPECT_TRUE(log.empty()) << "the cancel button of this form has no action";

    // Mind the order: the titles come as action then cancel, but the blocks come as cancel then
    // action. Here the first block goes with Stay and the second with Leave, so swapping the
    // blocks would run the wrong one without a compile error.
    screen->showAlertWithMessage("Leave?", "", "Leave", "Stay", [&] { log.push_back("cancel"); },
                                 [&] { log.push_back("ok"); });
    driver.pump();
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"Stay", AlertActionStyle::Cancel}, {"Leave", AlertActionStyle::Default}}));
    ASSERT_TRUE(driver.pressAlertButton("Stay"));
    screen->showAlertWithMessage("Leave?", "", "Leave", "Stay", [&] { log.push_back("cancel"); },
                                 [&] { log.push_back("ok"); });
    driver.pump();
    ASSERT_TRUE(driver.pressAlertButton("Leave"));
    screen->showAlertWithMessage("Go on?", "", "Go", [&] { log.push_back("go"); });
    driver.pump();
    EXPECT_EQ(driver.alertButtons(), (Buttons{{"Go", AlertActionStyle::Default}}));
    ASSERT_TRUE(driver.pressAlertButton("Go"));
    // The trace of the presses: Cancel in the form with one block adds nothing, Stay adds
    // "cancel", Leave adds "ok" and Go adds "go".
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "ok", "go"}));
    EXPECT_EQ(runs, 0);
}

// Follows one screen through a chain of overlays without closing them in between, and checks after
// each step which overlay is there and how many times input is being ignored. Tapping Add in the
// bar shows whether input really gets through.
TEST_F(BaseScreensTest, TheOverlayReplacesTheOneShownAndInputFollowsTheParts) {
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    int cancels = 0;

    // The determinate overlay with its Cancel button leaves the application usable.
    screen->startProgressIndicatorWithMessage("Exporting", [&] { ++cancels; });
    screen->setProgressIndicatorWithProgress(0.5f);
    driver.pump();
    ASSERT_NE(screen->hud(), nullptr);
    EXPECT_EQ(screen->hud()->mode(), ProgressOverlay::Mode::Determinate);
    // An exact comparison is fine, as 0.5 has an exact float value and is not computed on the way.
    EXPECT_EQ(screen->hud()->progress(), 0.5f);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    driver.savePng("base_progress_overlay_with_cancel");
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(driver.tap("Add")) << "the bar stays usable";

    // A spinner replaces it, and input is ignored until stopIndicator.
    screen->startIndicatorWithMessage("Loading", [&] { ++cancels; });
    driver.pump();
    // This pointer is good only until the next start call, which replaces the overlay; later
    // checks ask the screen for its overlay again.
    ProgressOverlay* spinner = screen->hud();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->mode(), ProgressOverlay::Mode::Indeterminate);
    EXPECT_EQ(driver.overlayText(), "Loading");
    // Looks for the overlay widgets by object name: one left means that the determinate overlay
    // was taken out of the screen, not just covered by the spinner.
    EXPECT_EQ(screen->findChildren<QWidget*>("progressOverlay").size(), 1);
    EXPECT_TRUE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_FALSE(driver.tap("Add"));
    driver.savePng("base_spinner_ignoring_input");
    // Started without stopping the first spinner. Had the replaced one kept its share, the count
    // would be 2, and the single stopIndicator below would leave the application ignoring input.
    screen->startIndicatorWithMessage("Still loading", true, {});
    EXPECT_EQ(InteractionBlocker::ignoringCount(), 1) << "the replaced spinner's ignoring ended";
    screen->stopIndicator();
    driver.pump();
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_TRUE(driver.tap("Add"));
    // The one call counted is the press of Cancel on the determinate overlay; the callback given
    // to the spinner adds nothing to it.
    EXPECT_EQ(cancels, 1) << "the spinner's callback is never called";

    // Short messages: the style's image, or none.
    screen->showShortMessage("Done", 0);
    // Style 0 comes with an image, while 9 stands for a style without one. The second message
    // replaces the first, so the count stays at 1 and one cancelIndicator brings it to 0.
    EXPECT_FALSE(screen->hud()->customImage().isNull());
    screen->showShortMessage("Note", 9);
    EXPECT_TRUE(screen->hud()->customImage().isNull());
    EXPECT_EQ(InteractionBlocker::ignoringCount(), 1);
    screen->cancelIndicator();
    EXPECT_EQ(InteractionBlocker::ignoringCount(), 0);
}

// Splits the toast's life into steps: still there at 2.4 seconds, due at 2.5, gone after the
// second main-queue turn. Time comes from the manual clock, so the test does not really wait.
TEST_F(BaseScreensTest, AToastGoesAfterTwoAndAHalfSecondsAndOneMoreTurn) {
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    screen->toastMessageShort("Copied to the clipboard");
    driver.pump();
    EXPECT_EQ(driver.overlayText(), "Copied to the clipboard");
    EXPECT_EQ(screen->hud()->mode(), ProgressOverlay::Mode::CustomView);
    EXPECT_FALSE(driver.tap("Add")) << "input is ignored while the toast shows";
    driver.savePng("base_toast");

    driver.advanceSeconds(2.4);
    EXPECT_NE(driver.shownOverlay(), nullptr);
    // A spinner started meanwhile goes with the toast's stop.
    screen->startIndicatorWithMessage("Working", false, {});
    // 2.4 + 0.1 reaches the toast's 2.5 seconds. The clock is moved directly here, and the main
    // queue is then run one turn at a time so that the two turns can be told apart.
    clock_.advanceSeconds(0.1);
    driver.runMainQueueOnce();
    EXPECT_NE(driver.shownOverlay(), nullptr) << "the stop waits one more main-queue turn";
    driver.runMainQueueOnce();
    // The toast's stop ends whatever overlay the screen has at that moment, so the spinner goes
    // too. Code that starts a spinner while a toast shows must expect this.
    EXPECT_EQ(screen->hud(), nullptr);
    driver.pump();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    EXPECT_TRUE(driver.tap("Add"));

    // A screen that goes before its toast's stop ends the ignoring itself.
    screen->toastMessageShort("Bye");
    EXPECT_TRUE(InteractionBlocker::isIgnoringInteractionEvents());
    // Destroys the screen while its stop is still pending, and with it the toast that made the
    // application ignore input.
    window_.reset();
    // The old driver points to the destroyed window, so a driver without a window takes over, just
    // to move the clock.
    driver = ScreenDriver(nullptr, &clock_, "");
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
    // Three seconds take the clock past the 2.5 at which the stop falls due. It must neither touch
    // the destroyed screen nor upset the count of ignoring.
    driver.advanceSeconds(3);
    EXPECT_FALSE(InteractionBlocker::isIgnoringInteractionEvents());
}

// Three states are kept apart here: the raw text handed to the screen, the trimmed searchText(),
// and isSearching(), which follows the trimmed text. The top view goes by the raw text instead.
TEST_F(BaseScreensTest, EveryChangeOfTheSearchTextReachesTheScreen) {
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    EXPECT_FALSE(screen->isSearching());
    EXPECT_FALSE(screen->topView()->isVisible());

    ASSERT_TRUE(driver.typeIntoSearchField("  "));
    // Each key typed is a change of its own, so two spaces give two entries, the second holding
    // both.
    EXPECT_EQ(screen->searched, (std::vector<QString>{" ", "  "}));
    EXPECT_FALSE(screen->isSearching()) << "spaces are no search";
    EXPECT_EQ(screen->searchText(), "");
    // The field is not empty, so the top view shows although no search is running.
    EXPECT_TRUE(screen->topView()->isVisible());

    // The field still held two spaces; the text expected next is " An" and not "   An", so this
    // typing replaces what was there.
    ASSERT_TRUE(driver.typeIntoSearchField(" An", true));
    EXPECT_EQ(screen->searched.back(), " An");
    screen->searchController()->setText(" An\t");  // a change that was not typed reaches it too
    EXPECT_EQ(screen->searched.back(), " An\t");
    EXPECT_EQ(screen->searchText(), "An");
    EXPECT_TRUE(screen->isSearching());
    // The highlight has to be set before the reload, since the first row's description reads it at
    // that time.
    screen->highlight = "An";
    screen->tableView()->reloadData();
    driver.pump();
    driver.savePng("base_search_typing_light");

    // Cancel empties the field and not just the search state, so no old text is left for the next
    // search.
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_FALSE(screen->isSearching());
    EXPECT_FALSE(screen->topView()->isVisible());
    EXPECT_EQ(screen->searchTextField()->text(), "");
}

TEST_F(BaseScreensTest, RowsOfTheBaseTableTapSwipeAndReport) {
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    EXPECT_TRUE(driver.showsText("Ann Archer"));
    EXPECT_TRUE(driver.showsText("+1 555 0100"));
    EXPECT_TRUE(driver.showsText("bob@example.com")) << "no phone: the first e-mail";
    // The table must take its row and header heights from the screen's overrides: 68 for a contact
    // and 30 for a header.
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath({0, 0}).height(), 68);
    EXPECT_EQ(screen->tableView()->rectForHeaderInSection(1).height(), 30);

    ASSERT_TRUE(driver.tapInRow("Bob Baker", "groupsButton"));
    EXPECT_EQ(screen->groupsTaps, (std::vector<int>{1}));
    ASSERT_TRUE(driver.swipeRowLeft("Cid"));
    driver.savePng("base_contact_row_swiped_open");
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    EXPECT_EQ(screen->utility, (std::vector<std::pair<int, int>>{{2, 0}}));
    // The gesture itself succeeds, hence the assertion on it, but the Theme row has no actions and
    // so nothing opens.
    ASSERT_TRUE(driver.swipeRowLeft("Theme"));
    EXPECT_FALSE(screen->tableView()->openSwipeIndexPath().isValid()) << "a plain row does not slide";
}

// Runs the same checks in the light theme, in the night theme and in light again. The last pass
// catches colours that stay behind from the night theme.
TEST_F(BaseScreensTest, EveryBaseAndCellRestylesInBothThemes) {
    // Has to come before the screen is made, as the first pass expects the light theme's colours
    // from loading and not from a switch.
    startInTheFirstLaunchTheme();
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    auto* button = new QXBottomNextButton("Next", screen);
    button->setGeometry(40, 600, 334, 50);
    // A child added to a parent that is already visible stays hidden in Qt until it is shown
    // itself.
    button->show();
    const int builds = screen->navBuilds;
    auto* nav = screen->navigationController();
    // Colours are looked up in QXGlobal on each run, so the same lambda serves both themes. An
    // ASSERT inside it returns from the lambda alone; the test then goes on with its next step.
    auto check = [&](const char* theme) {
        SCOPED_TRACE(theme);
        EXPECT_EQ(screen->palette().color(QPalette::Window), QXGlobal::color(QXThemeColor::bg1));
        EXPECT_EQ(nav->navigationBar()->effectiveBackgroundColor(), QXGlobal::color(QXThemeColor::nav_bg));
        EXPECT_EQ(nav->navigationBar()->effectiveTintColor(), QXGlobal::color(QXThemeColor::nav_text));
        // The rows paint in the theme's colours: titles in the palette's
        // Text, the row's ground and a detail in the table's row colours
        // (flat rows: People's header, its 3 rows, Settings' header, Theme).
        TableView* t = screen->tableView();
        EXPECT_EQ(t->palette().color(QPalette::Text), QXGlobal::color(QXThemeColor::text_dark));
        // Ties the row number to its content, so that the pixel checks further down cannot pass on
        // a different row if the rows are ever reordered.
        EXPECT_EQ(t->model()->index(5, 0).data(Qt::AccessibleTextRole).toString(), "Theme, Night");
        const QImage rows = t->viewport()->grab().toImage();
        const QRect people = t->visualRect(t->model()->index(2, 0));
        // Sampled 3 px under the row's top edge and not at its centre, to keep clear of the
        // contact's text.
        EXPECT_EQ(rows.pixelColor(people.center().x(), people.top() + 3), QXGlobal::color(QXThemeColor::table_bg))
            << "a row's ground";
        // The detail "Night" is drawn in the table's secondary colour.
        const QRect themeRow = t->visualRect(t->model()->index(5, 0));
        // Searches the right half of the row, where the detail is drawn. Smoothed letter edges
        // blend with the ground, so a single pixel of exactly the wanted colour is enough, and the
        // loops stop there.
        bool detailInk = false;
        for (int x = themeRow.center().x(); x < themeRow.right() && !detailInk; ++x)
            for (int y = themeRow.top(); y <= themeRow.bottom() && !detailInk; ++y)
                detailInk = rows.pixelColor(x, y) == QXGlobal::color(QXThemeColor::text_light);
        EXPECT_TRUE(detailInk) << "the detail in the theme's light text";
        // HexArgb writes the alpha as well, as #AARRGGBB, so the style sheet has to carry the
        // colour in that form; a plain #RRGGBB would not match.
        EXPECT_TRUE(screen->searchController()->styleSheet().contains(QXGlobal::color(QXThemeColor::nav_bg).name(QColor::HexArgb)));
        // The search field is drawn on bg1 in either theme, never on the desktop's white.
        const QImage field = screen->searchTextField()->grab().toImage();
        EXPECT_EQ(field.pixelColor(field.width() / 2, field.height() / 2), QXGlobal::color(QXThemeColor::bg1))
            << "the search field's ground";
        // The button carries its ground and text colours in the palette's tooltip roles, so these
        // are the roles to read here.
        EXPECT_EQ(button->palette().color(QPalette::ToolTipBase), QXGlobal::color(QXThemeColor::dark_blue));
        EXPECT_EQ(button->palette().color(QPalette::ToolTipText), QXGlobal::color(QXThemeColor::white));
        // The list holds the keyboard with no current row: its Link frame is
        // set off all round by a line of the list's ground, so that its top
        // edge stands apart from the bar above it (Link-blue in the light theme).
        ASSERT_TRUE(t->hasFocus());
        ASSERT_FALSE(t->currentRow().isValid());
        // A picture of the whole screen, not of the viewport, because the pixel just above the
        // list belongs to the bar. The viewport's corner is mapped into the same coordinates.
        const QImage shot = screen->grab().toImage();
        const QRect view(t->viewport()->mapTo(screen, QPoint(0, 0)), t->viewport()->size());
        // Compares colours by name, so that a failure prints readable values such as #ffffff.
        auto at = [&](QPoint p) { return shot.pixelColor(p).name(); };
        const QString ground = screen->palette().color(QPalette::Window).name();
        const QString link = t->palette().color(QPalette::Link).name();
        const QString bar = at({view.center().x(), view.top() - 1});
        EXPECT_NE(bar, ground) << "the bar ends right above the list";
        struct Edge {
            const char* name;
            QPoint outer;
            QPoint inward;
        };
        // Each edge has its outermost pixel and a step towards the middle. QRect's bottom() and
        // right() are the last pixels inside, so no correction by one is needed. At the top, y =
        // top is ground, and the lines from top + 1 to top + kRingWidth have the link colour.
        for (const Edge& e : {Edge{"top", {view.center().x(), view.top()}, {0, 1}},
                              Edge{"bottom", {view.center().x(), view.bottom()}, {0, -1}},
                              Edge{"left", {view.left(), view.center().y()}, {1, 0}},
                              Edge{"right", {view.right(), view.center().y()}, {-1, 0}}}) {
            EXPECT_EQ(at(e.outer), ground) << e.name << ": the list's ground outside the frame";
            for (int i = 1; i <= FocusOutline::kRingWidth; ++i)
                EXPECT_EQ(at(e.outer + i * e.inward), link) << e.name << ": the frame, line " << i;
        }
    };
    check("light");
    EXPECT_EQ(screen->preferredStatusBarStyle(), QXBaseViewController::kStatusBarStyleDefault);
    driver.savePng("base_table_light");

    switchTheme("night");
    driver.pump();
    EXPECT_EQ(QXGlobal::themeName(), "night");
    check("night");
    EXPECT_EQ(screen->preferredStatusBarStyle(), QXBaseViewController::kStatusBarStyleLightContent);
    // The number was taken after loading, so one switch must add exactly one build; a larger rise
    // would mean that the restyle runs more than once.
    EXPECT_EQ(screen->navBuilds, builds + 1) << "initNav runs again after the restyle";
    driver.savePng("base_table_night");

    // The white-and-black bar: text_dark on bg1 in the night theme, default status bar.
    screen->setNavigationBarWhiteBlack();
    EXPECT_EQ(nav->navigationBar()->effectiveTitleColor(), QXGlobal::color(QXThemeColor::text_dark));
    EXPECT_EQ(nav->navigationBar()->barTintColor(), QXGlobal::color(QXThemeColor::bg1));
    EXPECT_EQ(screen->preferredStatusBarStyle(), QXBaseViewController::kStatusBarStyleDefault);
    // Goes back to the default bar before the last pass, because check expects the bar in nav_bg
    // and not in bg1.
    screen->setDefaultNavigationBar();

    switchTheme("light");
    check("light again");
}

// The custom view starts 180 px wide with a long title; once its screen is pushed, the text is
// gone and the button measures 20 by 20.
TEST_F(BaseScreensTest, AWideCustomBackButtonIsCutToItsImage) {
    auto* root = new QXBaseViewController();
    ScreenDriver driver = show(root);
    auto* next = new QXBaseViewController();
    auto* wide = new QPushButton("A very long title for a back button");
    wide->setFixedWidth(180);
    next->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(wide));
    root->navigationController()->pushViewController(next, false);
    driver.pump();
    EXPECT_EQ(wide->text(), "");
    EXPECT_EQ(wide->size(), QSize(20, 20));
}

// Every other row kind on one table screen: sources, groups, choices.
class CellGallery : public QXBaseTableViewController {
  public:
    CellGallery() { setTitle("Cells"); }
    // One entry for each toggle reported to the screen, so a report caused by merely describing
    // rows would show up as an extra entry.
    std::vector<std::pair<int, bool>> reported;
    // The state behind the three Choose rows. Rows are drawn from it, so a toggle lasts only if it
    // is written back here.
    std::vector<bool> checked = {true, false, true};

    int numberOfSectionsInTableView(TableView*) override { return 3; }
    int numberOfRowsInSection(TableView*, int s) override { return s == 0 ? 3 : s == 1 ? 2 : 3; }
    QString titleForHeaderInSection(TableView*, int s) override {
        return QStringList{"Sources", "Groups", "Choose"}[s];
    }
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    // The long group name depends on the viewport's width, so its height is worked out on each
    // call; the other rows have fixed heights.
    double heightForRowAtIndexPath(TableView* t, IndexPath ip) override {
        // Heights come from the row's data, never from a widget made to measure it.
        if (ip.section == 1 && ip.row == 0)
            return wrappedTitleHeight(groupName(ip.row), t->viewport()->width());
        return ip.section == 0 ? 68 : 44;
    }
    // The row's height for its title wrapped at the row's width less its
    // margins (17 px text, at least 44).
    static double wrappedTitleHeight(const QString& title, int rowWidth) {
        // Starts from the font the application uses for labels, so that the measured lines match
        // the family in use and only the size is set here.
        QFont font = QApplication::font("QLabel");
        font.setPixelSize(17);
        // With a row 414 wide the text wraps at 394. The lower bound of 1 keeps the rectangle
        // valid for a row of 20 px or less, as a table not yet laid out could give.
        const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, rowWidth - 20), 200),
                                                        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
        return std::max(44, r.height() + 20);
    }
    static QString groupName(int row) {
        return row == 0 ? QString("A group whose name is long enough to need more than one line of this row")
                        : QString("Colleagues");
    }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        if (ip.section == 0) {
            auto record = std::make_shared<QXCContactSource>();
            // The escaped bytes are the UTF-8 form of one emoji, U+1F600, written so that the
            // source file stays plain ASCII. It checks that a title outside the basic plane
            // reaches the row whole.
            record->title = std::vector<std::string>{"Work", "\xF0\x9F\x98\x80 Friends", "Family"}[ip.row];
            record->contactsCount = std::vector<int>{1, 250, 12}[ip.row];
            return QXContactSourceRow(QXContactSource(record), ip.row);
        }
        TableRow row;
        if (ip.section == 1) {
            row.style = ip.row == 0 ? TableRowStyle::Default : TableRowStyle::Value1;
            // Must agree with the height override: the first group row is both the one that wraps
            // and the one measured for wrapping.
            row.wrapsTitle = ip.row == 0;
            row.title = groupName(ip.row);
            row.detail = "12";
            return row;
        }
        row.accessory = TableCellAccessoryType::None;
        row.title = QStringList{"Family", "Friends", "Only this one"}[ip.row];
        row.checkable = true;
        // The last choice is a radio button and the two before it are checkboxes; all three take
        // their state from checked.
        row.radio = ip.row == 2;
        row.checked = checked[static_cast<size_t>(ip.row)];
        return row;
    }
    // Stores the new state before reloading, as the rows are described from checked; a reload
    // first could draw the old state. The section is not looked at, because the Choose rows alone
    // are checkable.
    void didToggleCheckForRowAtIndexPath(TableView* t, IndexPath ip, bool on) override {
        reported.emplace_back(ip.row, on);
        checked[static_cast<size_t>(ip.row)] = on;
        t->reloadData();
    }
};

TEST_F(BaseScreensTest, SourceGroupAndChoiceRowsInBothThemes) {
    auto* screen = new CellGallery();
    ScreenDriver driver = show(screen);
    TableView* t = screen->tableView();
    EXPECT_TRUE(driver.showsText(QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_GT(t->rectForRowAtIndexPath({1, 0}).height(), 44) << "the long group name grows its row";
    EXPECT_EQ(t->rectForRowAtIndexPath({1, 1}).height(), 44);
    ASSERT_TRUE(driver.tapInRow("Friends", "checkboxButton"));
    // Friends is row 1 and starts unchecked, so one tap reports it as turned on.
    EXPECT_EQ(screen->reported, (std::vector<std::pair<int, bool>>{{1, true}}));
    // A second reload describes the checked rows again. If setting a row's check were taken for a
    // user's toggle, the list of reports would grow here.
    t->reloadData();
    driver.pump();
    EXPECT_EQ(screen->reported.size(), 1u) << "describing rows reports nothing";
    driver.savePng("base_source_group_choice_rows_light");
    switchTheme("night");
    driver.pump();
    EXPECT_EQ(t->palette().color(QPalette::Text), QXGlobal::color(QXThemeColor::text_dark)) << "the titles' colour";
    driver.savePng("base_source_group_choice_rows_night");
}

TEST_F(BaseScreensTest, TheSwipeGuideOpensTheFirstRowAndClosesIt) {
    auto* screen = new ContactsScreen();
    ScreenDriver driver = show(screen);
    TableView* t = screen->tableView();
    // The row is opened first, so that the guide is shown over a visible Delete button.
    ASSERT_TRUE(t->openSwipeRow({0, 0}));
    auto* guide = new QXSwipeLeftGuideView();
    guide->tipMessage = "Swipe left and a delete button will appear.";
    const QRect row = t->rectForRowAtIndexPath({0, 0});
    // The row's rectangle is in the viewport's coordinates, while the guide works in the window's,
    // so the corner is mapped and the size kept.
    guide->highlightRect = QRect(t->viewport()->mapTo(window_.get(), row.topLeft()), row.size());
    bool dismissed = false;
    // Closing the row is left to this block: the guide reports the press and knows nothing of the
    // table.
    guide->showView(screen, [&] {
        dismissed = true;
        t->closeSwipeRow();
    });
    driver.pump();
    // The mask leaves out the highlighted row, so the row shows through the guide there.
    EXPECT_FALSE(guide->mask().contains(guide->highlightRect.center()));
    driver.savePng("base_swipe_guide_over_first_row");
    ASSERT_TRUE(driver.tap("Got it"));
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(t->openSwipeIndexPath().isValid());
}

// The guide is left with the keyboard alone: "Got it" holds the focus, and
// Escape, Enter or Space closes the guide without the window's Escape going
// back under it; the focus returns to the list.
TEST_F(BaseScreensTest, TheSwipeGuideClosesFromTheKeyboardAndGivesTheFocusBack) {
    // Two screens are stacked on purpose. If Escape got past the guide, the upper one would be
    // popped and the count of two would fail.
    auto* root = new ContactsScreen();
    ScreenDriver driver = show(root);
    auto* screen = new ContactsScreen();
    root->navigationController()->pushViewController(screen, false);
    driver.pump();
    TableView* t = screen->tableView();
    // The list has to hold the focus before the guide opens, or there would be nothing to give it
    // back to.
    t->setFocus(Qt::OtherFocusReason);
    driver.pump();
    ASSERT_EQ(driver.focusWidget(), t);
    // A new guide for each key, as the press closes it. The later rounds also rely on the focus
    // having returned to the list.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        auto* guide = new QXSwipeLeftGuideView();
        guide->tipMessage = QString::fromUtf8(QXSwipeLeftGuideView::kDeleteRowTip);
        const QRect row = t->rectForRowAtIndexPath({0, 0});
        guide->highlightRect = QRect(t->viewport()->mapTo(window_.get(), row.topLeft()), row.size());
        int known = 0;
        guide->showView(screen, [&] { ++known; });
        driver.pump();
        EXPECT_EQ(driver.focusWidget(), guide->knownButton()) << "\"Got it\" takes the keyboard";
        if (key == Qt::Key_Escape) driver.savePng("base_swipe_guide_keyboard");
        driver.pressKey(Qt::Key_Tab);
        // "Got it" keeps the focus after Tab, so the key pressed next goes to the guide and not to
        // the list under it.
        EXPECT_EQ(driver.focusWidget(), guide->knownButton()) << "Tab stays in the guide";
        driver.pressKey(key);
        // Exactly one call: a key handled both by the button and by the guide would count twice.
        EXPECT_EQ(known, 1);
        EXPECT_FALSE(driver.showsText("Got it"));
        EXPECT_EQ(root->navigationController()->viewControllers().size(), 2u) << "the screen under it stays";
        EXPECT_EQ(driver.focusWidget(), t) << "the focus is back on the list";
    }
}

// Each screen builds its bar's items once as it loads, when what they show
// is known, and once more for each theme change; the bar and the list show
// what they showed when the items were built twice.
TEST_F(BaseScreensTest, EachScreenBuildsItsBarOnceAsItLoadsAndOnceAThemeChange) {
    struct Case {
        const char* name;
        // Gives the counter's address beside the screen, as the counter cannot be reached through
        // the base class. A function and not a ready screen, so that each screen is made when its
        // turn comes.
        std::function<std::pair<QXBaseViewController*, const int*>()> make;
        QString title;       // shown on the bar ("" for none)
        QString listName;    // the list's accessible name ("" for a screen without one)
        QStringList buttons; // the bar's buttons by accessible name or text
    };
    // Works for any BarCounting screen. The pointer leads into the screen itself, so it is good
    // for as long as that screen lives.
    const auto counted = [](auto* screen) {
        return std::pair<QXBaseViewController*, const int*>(screen, &screen->builds);
    };
    const std::vector<Case> cases = {
        {"a search screen", [&] { return counted(new BarCounting<ContactsScreen>()); }, "Contacts", "Contacts",
         {"Back"}},
        {"address books", [&] { return counted(new BarCounting<QXContactSourcesVC>()); }, "Contacts", "Contacts", {}},
        {"search", [&] { return counted(new BarCounting<QXContactSearchVC>()); }, "Search", "Search", {}},
        {"settings", [&] { return counted(new BarCounting<QXContactSettingsVC>()); }, "Setting", "Setting", {}},
        {"a book's page", [&] { return counted(new BarCounting<QXSourceMainVC>()); }, "", "List", {"Back"}},
        {"merge", [&] { return counted(new BarCounting<QXMergeDuplicatesVC>()); }, "", "", {"Cancel", "Done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [screen, builds] = c.make();
        // Showing this case's screen also destroys the window of the case before, so that case's
        // counter is no longer read.
        ScreenDriver driver = show(screen);
        // Waits for the screen to finish loading; a second build made late in the load would
        // otherwise be missed by the count.
        EXPECT_TRUE(driver.settle());
        EXPECT_EQ(*builds, 1) << "the bar's items are built once as the screen loads";
        EXPECT_EQ(screen->title(), c.title);
        if (!c.title.isEmpty()) {
            EXPECT_TRUE(driver.showsText(c.title));
        }
        for (const QString& button : c.buttons) EXPECT_NE(driver.findButton(button), nullptr) << button.toStdString();
        // Screens that are not tables skip this check, so their empty listName is not compared
        // with anything.
        if (auto* table = dynamic_cast<QXBaseTableViewController*>(screen)) {
            EXPECT_EQ(table->tableView()->accessibleName(), c.listName);
        }
        switchTheme("night");
        driver.pump();
        EXPECT_EQ(*builds, 2) << "and once more for a theme change";
        // Expected counts are 1 after loading, 2 after night and 3 after light. Ending in light
        // also gives the next case a real change when it switches to night.
        switchTheme("light");
        driver.pump();
        EXPECT_EQ(*builds, 3);
    }
}

}  // namespace

namespace {

// A table screen with a section header over a row of each tone, then the
// same tones on rows shown selected.
class TonesScreen : public QXBaseTableViewController {
  public:
    static std::vector<TableTextTone> tones() { return {kTableTextTones.begin(), kTableTextTones.end()}; }
    static int toneCount() { return static_cast<int>(kTableTextTones.size()); }
    // Twice the number of tones: the first half are plain rows, the second half the same tones
    // shown selected.
    int numberOfRowsInSection(TableView*, int) override { return 2 * toneCount(); }
    QString titleForHeaderInSection(TableView*, int) override { return "Section"; }
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        TableRow row;
        row.style = TableRowStyle::Value1;
        row.title = "Title";
        row.detail = "Detail";
        row.accessory = TableCellAccessoryType::None;
        // The remainder picks the tone, so with n tones the rows r and n + r share one and differ
        // just in the selection. Title and detail get the same tone, so a row's contrast measures
        // that tone alone.
        row.titleTone = row.detailTone = tones()[static_cast<size_t>(ip.row % toneCount())];
        row.shownSelected = ip.row >= toneCount();
        return row;
    }
};

// The drawn contrast of a text in a rectangle of the window: its ground is
// the rectangle's most common colour, the text the drawn pixel farthest in
// luminance from it.
double drawnContrast(const QImage& shot, const QRect& r) {
    // Counts each colour in the rectangle, which must lie inside the picture. This works as long
    // as the ground covers more pixels than any single text colour does.
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    // A ratio of 1 means equal colours, so a rectangle without any drawn text returns 1 and fails
    // a limit of 4.5. Smoothed letter edges lie between ground and text and so do not raise the
    // result.
    double best = 1;
    for (const auto& [rgb, n] : counts) best = std::max(best, QXContrastRatio(QColor(rgb), QColor(ground)));
    return best;
}

}  // namespace

// Every tone reads at 4.5:1 on a plain row and on a row shown selected, and
// the section header's title on its band, in both themes; the dark theme's
// header is a dark band. A screen built in the light theme follows a switch.
TEST_F(BaseScreensTest, TonesHeadersAndSelectedRowsReadAt45InBothThemes) {
    auto* screen = new TonesScreen();
    ScreenDriver driver = show(screen);
    TableView* table = screen->tableView();
    // The frame's link colour would count as drawn pixels and could lend a faint text a contrast
    // it does not have.
    table->clearFocus();  // no focus frame over the rows
    for (const char* theme : {"light", "night"}) {
        SCOPED_TRACE(theme);
        switchTheme(theme);
        // Cleared again after the switch, in case the restyle gave the focus back to the list.
        table->clearFocus();
        driver.pump();
        const QImage shot = table->viewport()->grab().toImage();
        const QRect header = table->rectForHeaderInSection(0);
        EXPECT_GE(drawnContrast(shot, header), 4.5) << "the section header";
        // Taken 2 px in from the corner, to meet the band itself and not the title.
        EXPECT_EQ(QColor(shot.pixel(header.left() + 2, header.top() + 2)),
                  QXGlobal::color(QXThemeColor::table_section_bg))
            << "the header's band";
        for (int r = 0; r < 2 * TonesScreen::toneCount(); ++r) {
            // The separator's colour could be farther from the ground than the text and would then
            // be measured in its place, so the bottom line is cut off.
            const QRect row = table->rectForRowAtIndexPath({0, r}).adjusted(0, 0, 0, -1);  // less the separator
            EXPECT_GE(drawnContrast(shot, row), 4.5)
                << "tone " << r % TonesScreen::toneCount() << (r >= TonesScreen::toneCount() ? " selected" : "");
        }
        driver.savePng(std::string("table_tones_") + theme);
    }
    // Leaves the light theme set, so that the switch to night does not carry over.
    switchTheme("light");
}
