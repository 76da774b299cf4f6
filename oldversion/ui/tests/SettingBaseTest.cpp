// The old settings-table base: its sections and rows (out-of-range look-ups
// safe), switch rows read from their values, a refused switch snapping back,
// disabled rows, taps and keys reaching the hooks, and the screens' margins.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <map>

#include "oldversion/ui/SettingBaseViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/TableView.h"

namespace {

// A settings screen over a little store of its own: "Yes"/"No" switches and
// one value; the switch numbered 3 refuses every change.
class ProbeSettingsScreen : public SettingBaseViewController {
  public:
    // These ids tie the parts together: each is the key into the store and the number the hooks
    // get back. Help and the disabled row have no store entry.
    enum { kAutoBackup = 1, kMerge = 2, kLocked = 3, kFileName = 4, kHelp = 5, kDisabled = 6 };
    std::map<int, QString> store{{kAutoBackup, "Yes"}, {kMerge, "No"}, {kLocked, "No"}, {kFileName, "contacts"}};
    std::vector<int> clicked;
    std::vector<std::pair<int, bool>> switched;
    int reloads = 0;

    void onReloadRow(SettingItemObject& row) override {
        ++reloads;
        // The count check matters because operator[] would insert an empty string for an unknown
        // id. That would wipe the "Yes" the disabled row was built with, and the row would then
        // read as off.
        if (store.count(row.itemId) != 0) row.subTitle = store[row.itemId];
    }
    void onSwitchRow(SettingItemObject& row, bool on) override {
        switched.emplace_back(row.itemId, on);
        // A refused change is still recorded above but leaves the store alone, so the next refresh
        // of the row writes the old "No" back into it.
        if (row.itemId != kLocked) store[row.itemId] = on ? "Yes" : "No";
    }
    void onRowClicked(SettingItemObject& row) override { clicked.push_back(row.itemId); }

  protected:
    void viewDidLoad() override {
        SettingBaseViewController::viewDidLoad();
        setTitle("Probe");
        clearRows();
        // A row added without an index joins the section added last, so each addSection has to
        // come before its own rows.
        addSection("Export");
        addRow(SettingItemObject::itemWithType(1, "Back up first", "", kAutoBackup, false));
        // The last argument asks for the disclosure indicator. It is true here on a switch row to
        // show that the switch wins over it.
        addRow(SettingItemObject::itemWithType(1, "Merge duplicates", "", kMerge, true));
        addRow(SettingItemObject::itemWithType(1, "Locked switch", "", kLocked, false));
        addSection("Files");
        addRow(SettingItemObject::itemWithType(2, "File name", "", kFileName, true));
        addRow(SettingItemObject::itemWithType(0, "Help", "ignored", kHelp, true));
        // Rows start out enabled, so the flag is cleared before the row goes in.
        auto disabled = SettingItemObject::itemWithType(1, "Not now", "Yes", kDisabled, false);
        disabled->enabled = false;
        addRow(disabled);
        tableView()->reloadData();
    }
};

class SettingBaseTest : public OldUiTest {};

TEST_F(SettingBaseTest, SectionsAndRowsAndLookUpsOutOfRange) {
    ProbeSettingsScreen screen;
    // Before any section a row goes nowhere.
    screen.addRow(SettingItemObject::itemWithType(0, "Lost", "", 9, false));
    EXPECT_TRUE(screen.sections().empty());
    EXPECT_TRUE(screen.rows().empty());
    screen.addSection("A");
    screen.addSection("B");
    // The index 0 puts this row in "A" although "B" is the newest section; the next call, without
    // an index, lands in "B".
    screen.addRow(SettingItemObject::itemWithType(0, "a0", "", 10, false), 0);
    screen.addRow(SettingItemObject::itemWithType(0, "b0", "", 11, false));
    // With two sections the valid indexes are 0 and 1, so 2 is one past the end and the row is
    // dropped.
    screen.addRow(SettingItemObject::itemWithType(0, "nowhere", "", 12, false), 2);
    screen.addRow(nullptr);
    // The map is keyed by the section index written as text. Exactly two keys means that neither
    // the dropped row nor the null one made an entry.
    ASSERT_EQ(screen.rows().size(), 2u);
    EXPECT_EQ(screen.rows().at("0").size(), 1u);
    EXPECT_EQ(screen.rows().at("1").size(), 1u);
    // The row comes first and the section second here, the reverse of the {section, row} order the
    // table uses below.
    EXPECT_EQ(screen.getRowAt(0, 1)->title, "b0");
    EXPECT_TRUE(screen.getRowAt(0, 1)->enabled);
    // Each section holds one row, so row 1 is just past the end; the others try a negative row, a
    // section past the end and a negative one.
    for (auto [row, section] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 2}, {0, -1}})
        EXPECT_EQ(screen.getRowAt(row, section), nullptr) << row << "," << section;
    EXPECT_EQ(screen.getRowWithId(11)->title, "b0");
    EXPECT_EQ(screen.getRowWithId(12), nullptr);
    screen.clearRows();
    EXPECT_TRUE(screen.sections().empty());
    EXPECT_EQ(screen.getRowWithId(10), nullptr);
}

TEST_F(SettingBaseTest, SwitchValuesReadAsBooleans) {
    // A leading space, a sign or zeros do not settle the value: "-05" is true because of its 5,
    // while "000" has no other digit and is false.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Yes", true}, {"yes", true}, {"true", true}, {"1", true}, {" 7", true}, {"-05", true},
        {"No", false}, {"", false}, {"0", false}, {"000", false}, {"false", false}, {"x", false},
    };
    for (const auto& [text, on] : cases) EXPECT_EQ(SettingItemObject::boolValueOf(text), on) << text;
}

TEST_F(SettingBaseTest, SwitchesTapsAndKeysThroughTheTable) {
    auto* screen = new ProbeSettingsScreen();
    ScreenDriver driver = show(screen);
    // In Fatal mode a broken model rule aborts the whole test program, and the tester keeps
    // watching through the flips and reloads below.
    QAbstractItemModelTester tester(screen->rowsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TableView* table = screen->tableView();
    EXPECT_EQ(ScreenDriver::describeTable(table),
              (std::vector<std::string>{"## Export", "Back up first", "Merge duplicates", "Locked switch", "## Files",
                                        "File name|contacts", "Help", "Not now"}));
    auto checked = [&](int section, int row) { return table->rowAt({section, row}).checked; };
    EXPECT_TRUE(checked(0, 0));
    EXPECT_FALSE(checked(0, 1));
    EXPECT_TRUE(checked(1, 2)) << "a disabled switch still shows its value";
    EXPECT_EQ(table->rowAt({0, 1}).accessory, TableCellAccessoryType::None) << "a switch takes the indicator's place";
    EXPECT_EQ(table->rowAt({1, 0}).accessory, TableCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(table->rowAt({1, 1}).detail, "") << "a plain row shows no value";
    savePngs(driver, "old-settings-base");

    // An accepted switch stores and stays; the refused one snaps back.
    ASSERT_TRUE(driver.tapInRow("Merge duplicates", TableView::kCheckBoxPart));
    EXPECT_EQ(screen->store[ProbeSettingsScreen::kMerge], "Yes");
    EXPECT_TRUE(checked(0, 1));
    ASSERT_TRUE(driver.tapInRow("Locked switch", TableView::kCheckBoxPart));
    // The hook did get the request to turn on. The cast to int gives the pair the same type as the
    // recorded ones, which the comparison needs.
    EXPECT_EQ(screen->switched.back(), std::make_pair(int(ProbeSettingsScreen::kLocked), true));
    EXPECT_EQ(screen->store[ProbeSettingsScreen::kLocked], "No");
    EXPECT_FALSE(checked(0, 2)) << "the refused switch returns to the stored state";
    // A disabled row: its switch does not flip, a tap still reaches the screen.
    const size_t flips = screen->switched.size();
    driver.tapInRow("Not now", TableView::kCheckBoxPart);
    EXPECT_EQ(screen->switched.size(), flips);
    EXPECT_TRUE(checked(1, 2));
    ASSERT_TRUE(driver.tapRow("Not now"));
    ASSERT_TRUE(driver.tapRow("File name"));
    // Exactly two entries also shows that the earlier taps on check boxes did not count as row
    // taps.
    EXPECT_EQ(screen->clicked, (std::vector<int>{ProbeSettingsScreen::kDisabled, ProbeSettingsScreen::kFileName}));

    // The value is refreshed from the store when the screen reloads its
    // rows; painting them reads no setting.
    screen->store[ProbeSettingsScreen::kFileName] = "backup";
    const int reloadsBefore = screen->reloads;
    // repaint() paints before it returns, where update() would only schedule it, so the counter
    // can be compared right away.
    table->viewport()->repaint();
    EXPECT_EQ(screen->reloads, reloadsBefore) << "a paint asks no row to reload";
    table->reloadData();
    // Six is three rows in each of the two sections; the hook counts before it looks in the store,
    // so rows without an entry are included.
    EXPECT_EQ(screen->reloads, reloadsBefore + 6) << "a reload refreshes each row once";
    pump();
    EXPECT_TRUE(driver.showsText("backup"));

    // Keyboard: Space flips the current row's switch, Enter taps the row.
    table->setFocus();
    table->setCurrentRow({0, 0});
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(screen->store[ProbeSettingsScreen::kAutoBackup], "No");
    table->setCurrentRow({1, 1});
    driver.pressKey(Qt::Key_Return);
    EXPECT_EQ(screen->clicked.back(), ProbeSettingsScreen::kHelp);

    // What assistive tools read.
    TableModel* model = screen->rowsModel();
    EXPECT_EQ(model->data(model->indexOf({0, 0}), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model->data(model->indexOf({1, 2}), Qt::AccessibleTextRole).toString().contains("Not now"));
    EXPECT_FALSE(model->data(model->indexOf({1, 0}), Qt::AccessibleTextRole).toString().isEmpty());
    savePngs(driver, "old-settings-base-changed");
}

TEST_F(SettingBaseTest, MarginsFromTheSafeArea) {
    struct Case {
        QMargins insets;
        float top, bottom, margin;
    };
    // QMargins takes left, top, right, bottom. A top inset of 47 gives 44 + 47 = 91, while 0 and
    // 20 both give 64. A bottom inset of 34 gives a margin of 34 - 49 = -15, and -5 counts as 0.
    for (const Case& c : {Case{{0, 0, 0, 0}, 64, 0, -49}, Case{{0, 47, 0, 34}, 91, 34, -15},
                          Case{{0, 20, 0, -5}, 64, 0, -49}}) {
        OldScreenMetrics metrics;
        metrics.updateMargins(c.insets);
        EXPECT_EQ(metrics.topHeight(), c.top);
        EXPECT_EQ(metrics.bottomHeight(), c.bottom);
        EXPECT_EQ(metrics.bottomMargin(), c.margin);
    }
    QWidget view;
    view.setGeometry(10, 20, 100, 50);
    OldScreenMetrics::moveView(&view, 15);
    OldScreenMetrics::extendView(&view, 30);
    // Moving adds 15 to y, 20 to 35, and extending adds 30 to the height, 50 to 80; neither
    // touches the other value.
    EXPECT_EQ(view.geometry(), QRect(10, 35, 100, 80));
}

}  // namespace
