// The titled-rows base: described sections shown without cells, heights
// from the styles, taps and Enter running actions (not on a disabled row),
// and a refresh that repaints the changed row only.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "platform/ui/TableIndexPath.h"
#include "platform/ui/TableView.h"
#include "ui/main/base/QXTitledRowsViewController.h"
#include "ui/main/tests/ListScreensFixture.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// Hands out whatever `shown` holds at the time of the call, so a test changes the screen by
// editing `shown` and then asking for a refresh or a reload.
class RowsScreen : public QXTitledRowsViewController {
  public:
    std::vector<QXTitledSection> titledSections() override { return shown; }
    std::vector<QXTitledSection> shown;
};

class TitledRowsTest : public ListScreensTest {};

QXTitledRow row(const QString& title, const QString& detail = {}, QXRowStyle style = QXRowStyle::Value) {
    QXTitledRow r;
    r.title = title;
    r.detail = detail;
    r.style = style;
    return r;
}

TEST_F(TitledRowsTest, DescribedRowsShowRunAndRepaintOneByOne) {
    int opened = 0;
    int deleted = 0;
    // Called once per state, so two descriptions differ only in the Contacts detail. The actions
    // refer to the test's own counters, which outlive this lambda's call; they must not use
    // `count`, which does not.
    auto sections = [&](const QString& count) {
        QXTitledRow name = row("Name", "Club");
        name.indicator = false;
        name.strongDetail = true;
        QXTitledRow contacts = row("Contacts", count);
        contacts.action = [&] { ++opened; };
        QXTitledRow erase = row("Delete", "", QXRowStyle::Destructive);
        erase.accessibleName = "Delete the book";
        erase.action = [&] { ++deleted; };
        QXTitledRow locked = row("Locked");
        locked.enabled = false;
        // Has an action although disabled, so that a wrongly accepted tap would show in `opened`.
        locked.action = [&] { ++opened; };
        return std::vector<QXTitledSection>{{"Basic info", {name, contacts}},
                                            {"Accounts", {row("Work", "3 contacts, 1 groups", QXRowStyle::Subtitle)}},
                                            {"", {erase, locked}}};
    };
    auto* screen = new RowsScreen();
    screen->shown = sections("");
    ScreenDriver driver = show(screen);
    TableView* table = screen->tableView();
    // The testers check each model's consistency again on every change it signals and abort on a
    // violation, so they must live through all the refreshes below.
    QAbstractItemModelTester tree(table->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester flat(table->flatModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // A header reads "## " and its title, a row its title and, when not empty, "|" and its detail.
    // An untitled section still gives a "## " line.
    EXPECT_EQ(describe(screen), (Rows{"## Basic info", "Name|Club", "Contacts", "## Accounts",
                                      "Work|3 contacts, 1 groups", "## ", "Delete", "Locked"}));
    // Index paths are {section, row}: {0, 1} is Contacts, a Value row of 44, and {1, 0} is Work, a
    // Subtitle row of 66.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 44);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 66);
    EXPECT_EQ(table->rectForHeaderInSection(1).height(), 30);
    const TableRow name = table->rowAt({0, 0});
    EXPECT_EQ(name.accessory, TableCellAccessoryType::None);
    EXPECT_EQ(name.detailTone, TableTextTone::Normal);
    EXPECT_EQ(table->rowAt({0, 1}).accessory, TableCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(table->rowAt({0, 1}).detailTone, TableTextTone::Secondary) << "a count in the table's detail colour";
    EXPECT_EQ(table->rowAt({2, 0}).titleTone, TableTextTone::Destructive);
    TableModel* model = table->tableModel();
    // A row's accessibleName replaces the spoken text; without one it is the title and the detail
    // joined by a comma.
    EXPECT_EQ(model->data(model->indexOf({2, 0}), Qt::AccessibleTextRole).toString(), "Delete the book");
    EXPECT_EQ(model->data(model->indexOf({1, 0}), Qt::AccessibleTextRole).toString(), "Work, 3 contacts, 1 groups");
    driver.savePng("titled_rows");

    ASSERT_TRUE(driver.tapRow("Contacts"));
    // The tap itself succeeds on a disabled row; what must not happen is its action, so `opened`
    // stays at 1.
    ASSERT_TRUE(driver.tapRow("Locked"));
    EXPECT_EQ(opened, 1) << "a disabled row runs nothing";
    // The key goes to the focused table and acts on its current row, so both are set before Return
    // is pressed.
    table->setFocus();
    table->setCurrentRow({2, 0});
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(deleted, 1);

    // A count filling in: that row changes, nothing is reset.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    QSignalSpy flatChanges(table->flatModel(), &QAbstractItemModel::dataChanged);
    screen->shown = sections("12");
    screen->refreshRows();
    EXPECT_EQ(resets.count(), 0);
    // Asserted, since the next check reads the first recorded signal. Its argument 0 is the top
    // left index of the changed range, which must be the Contacts row and no other.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(model->indexPathOf(changes[0][0].toModelIndex()), (IndexPath{0, 1}));
    EXPECT_EQ(flatChanges.count(), 1);
    // Entry 2, after the first section's header and the Name row.
    EXPECT_EQ(describe(screen)[2], "Contacts|12");
    ASSERT_TRUE(driver.tapRow("Contacts"));
    EXPECT_EQ(opened, 2) << "the new description's action";

    // Another layout reloads; so does a reload of the table (a theme change).
    screen->shown[2].rows.pop_back();
    screen->refreshRows();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(describe(screen).back(), "Delete");
    // No refreshRows() here: reloadData() alone has to fetch the sections again.
    screen->shown[0].title = "Book";
    table->reloadData();
    EXPECT_EQ(describe(screen)[0], "## Book");
}

}  // namespace

// A destructive row names its tone, not a colour: on a theme change the
// table's new palette repaints it in the new theme's red, though the screen
// does nothing of its own on the change.
TEST_F(TitledRowsTest, ADestructiveRowTakesTheNewThemesRed) {
    switchTheme("light");  // whatever theme the run started in
    QXTitledRow erase = row("Delete the address book", "", QXRowStyle::Destructive);
    erase.indicator = false;
    auto* screen = new RowsScreen();
    screen->shown = {{"", {erase}}};
    ScreenDriver driver = show(screen);
    TableView* table = screen->tableView();
    // Counts the row's pixels of exactly this colour. Smoothed glyph edges blend with the
    // background and do not count, so the checks ask for more than 20 pixels and not for an exact
    // number.
    auto count = [&](const QColor& color) {
        const QImage shot = table->viewport()->grab(table->rectForRowAtIndexPath({0, 0})).toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
        return n;
    };
    // Kept as a copy: color() returns a reference into the cache, which the theme switch below
    // refills, so a reference would then read the night red.
    const QColor lightRed = QXGlobal::color(QXThemeColor::red);
    EXPECT_GT(count(lightRed), 20);
    switchTheme("night");
    const QColor nightRed = QXGlobal::color(QXThemeColor::red);
    // With equal reds the two counts below could not tell a repainted row from a stale one.
    ASSERT_NE(nightRed, lightRed);
    EXPECT_GT(count(nightRed), 20) << "the night theme's red";
    EXPECT_EQ(count(lightRed), 0);
    driver.savePng("titled_rows_destructive_night");
    switchTheme("light");
}
