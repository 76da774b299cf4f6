// The item chooser through the driver: the tick by value (ignoring case)
// or by index, one section without custom labels, picks, typed labels
// (blank ones not reported), Delete's index past the add row, Cancel; and
// Map Columns' date-format road: the confirmed header of a date field opens
// the chooser on the field's format, the pick shows under the header, is
// stored by Done and shown again by the next Map Columns; Done stores the
// whole choice or nothing, and the later of two Dones wins.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include <memory>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "tests/support/OtherConnectionLock.h"
#include "oldversion/ui/ChooseAnItemViewController.h"
#include "oldversion/ui/export/MapColumnsViewController.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/NavigationController.h"

namespace {

// Records what the chooser reports.
class ChooserSpy : public ChooseAnItemViewControllerDelegate {
  public:
    void chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController&, int index) override {
        picked.push_back(index);
    }
    void chooseAnItemViewControllerSelectCustomItemIndex(ChooseAnItemViewController&, int index) override {
        pickedCustom.push_back(index);
    }
    void chooseAnItemViewControllerAddCustomItem(ChooseAnItemViewController&, const QString& text) override {
        added.push_back(text);
    }
    bool chooseAnItemViewControllerRemoveCustomItemIndex(ChooseAnItemViewController&, int index) override {
        removed.push_back(index);
        return true;
    }
    std::vector<int> picked, pickedCustom, removed;
    std::vector<QString> added;
};

class ChooseAnItemTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        installOldSettings();
    }
    // A chooser over a root screen, so that Cancel has somewhere to go back to.
    ChooseAnItemViewController* pushChooser(ScreenDriver& d, ChooseAnItemViewController* chooser) {
        chooser->setDelegate(&spy_);
        nav()->pushViewController(chooser, false);
        d.pump();
        return chooser;
    }
    NavigationController* nav() { return dynamic_cast<NavigationController*>(window_->rootViewController()); }
    static ChooseAnItemViewController* labels() {
        auto* chooser = new ChooseAnItemViewController();
        chooser->setTitle("Label");
        chooser->messageInHeader = "Please choose the label of the column.";
        chooser->messageInFooter = "Swipe a custom label to delete it.";
        chooser->items = {"Home", "Work", "Other"};
        chooser->localizedItems = {{"Home", "_$!<Home>!$_"}, {"Work", QString()}, {"Other", QString()}};
        chooser->itemInex = 0;
        chooser->itemValue = "work";
        chooser->customItems = std::vector<QString>{"Label1", "Label2", "Label3"};
        chooser->allowCustomAdd = true;
        chooser->allowCustomDelete = true;
        return chooser;
    }
    ChooserSpy spy_;
};

TEST_F(ChooseAnItemTest, TickByValueOrIndexAndTheSections) {
    struct Case {
        const char* name;
        std::optional<QString> value;
        int index;
        bool withItems;
        int tickedRow;  // -1: none in the first section
    };
    const Case cases[] = {
        {"value ignoring case", QString("work"), 0, true, 1},
        {"no value: the index", std::nullopt, 2, true, 2},
        {"value of no item", QString("Nothing"), 0, true, -1},
        {"no values: the index", QString("work"), 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* chooser = new ChooseAnItemViewController();
        chooser->localizedItems = {{"Home", {}}, {"Work", {}}, {"Other", {}}};
        if (c.withItems) chooser->items = {"Home", "Work", "Other"};
        chooser->itemValue = c.value;
        chooser->itemInex = c.index;
        chooser->allowCustomAdd = true;  // no custom labels: no second section anyway
        ScreenDriver d = show(chooser);
        EXPECT_EQ(chooser->numberOfSectionsInTableView(nullptr), 1);
        EXPECT_EQ(chooser->customTextField(), nullptr);
        for (int row = 0; row < 3; ++row) EXPECT_EQ(chooser->isChecked({0, row}), row == c.tickedRow) << row;
    }

    // Custom labels: a second section with the add row first; the custom
    // label equal to the value (any case) is ticked.
    auto* chooser = labels();
    chooser->itemValue = "LABEL2";
    ScreenDriver d = show(chooser);
    EXPECT_EQ(chooser->numberOfSectionsInTableView(nullptr), 2);
    EXPECT_EQ(chooser->numberOfRowsInSection(nullptr, 1), 4);
    EXPECT_TRUE(chooser->isChecked({1, 2}));
    EXPECT_FALSE(chooser->isChecked({1, 1}));
    EXPECT_FALSE(chooser->isChecked({0, 1}));
    ASSERT_NE(chooser->customTextField(), nullptr);
    EXPECT_TRUE(chooser->customTextField()->isVisible());
    EXPECT_TRUE(d.showsText("Please choose the label of the column."));
    EXPECT_TRUE(d.showsText("Swipe a custom label to delete it."));
}

TEST_F(ChooseAnItemTest, PicksTypedLabelsDeleteAndCancel) {
    ScreenDriver d = show(new ChooseAnItemViewController());
    ChooseAnItemViewController* chooser = pushChooser(d, labels());
    EXPECT_TRUE(chooser->isChecked({0, 1}));
    savePngs(d, "choose-an-item-labels");

    ASSERT_TRUE(d.tapRow("Other"));
    ASSERT_TRUE(d.tapRow("Label3"));
    EXPECT_EQ(spy_.picked, std::vector<int>{2});
    EXPECT_EQ(spy_.pickedCustom, std::vector<int>{2});
    // The chooser leaves closing to its delegate.
    EXPECT_EQ(nav()->topViewController(), chooser);

    // A blank label is not reported; a typed one is, trimmed.
    QLineEdit* line = chooser->customTextField();
    ASSERT_NE(line, nullptr);
    line->setFocus();
    line->setText("   ");
    d.pressKey(Qt::Key_Return);
    EXPECT_TRUE(spy_.added.empty());
    line->setFocus();
    line->setText("  Cottage  ");
    d.pressKey(Qt::Key_Return);
    EXPECT_EQ(spy_.added, std::vector<QString>{"Cottage"});

    // Deleting the second label (row 2, after the add row) reports index 1.
    ASSERT_TRUE(d.swipeRowLeft("Label2"));
    ASSERT_TRUE(d.tapUtilityButton("Delete"));
    EXPECT_EQ(spy_.removed, std::vector<int>{1});
    EXPECT_EQ(*chooser->customItems, (std::vector<QString>{"Label1", "Label3"}));
    EXPECT_FALSE(d.showsText("Label2"));

    // Cancel goes back, with the bar hidden again when asked.
    chooser->hideNavigationBar = true;
    ASSERT_TRUE(d.tap("Cancel"));
    d.pump();
    EXPECT_EQ(nav()->viewControllers().size(), 1u);
    EXPECT_TRUE(nav()->isNavigationBarHidden());
}

TEST_F(ChooseAnItemTest, ADelegateWithoutCustomLabelsDeletesNothing) {
    class OnlyPicks : public ChooseAnItemViewControllerDelegate {
      public:
        void chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController&, int) override {}
    } onlyPicks;
    ScreenDriver d = show(new ChooseAnItemViewController());
    ChooseAnItemViewController* chooser = pushChooser(d, labels());
    chooser->setDelegate(&onlyPicks);
    ASSERT_TRUE(d.swipeRowLeft("Label2"));
    ASSERT_TRUE(d.tapUtilityButton("Delete"));
    EXPECT_EQ(chooser->customItems->size(), 3u);
    EXPECT_TRUE(d.showsText("Label2"));
}

class MapColumnsDateFormatTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        DevContact c;
        c.givenName = "Ada";
        c.familyName = "Lovelace";
        c.birthday = DevDateComponents();
        c.birthday->year = 1815;
        c.birthday->month = 12;
        c.birthday->day = 10;
        DevSaveRequest request;
        request.addContact(c, std::string());
        ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    MapColumnsViewController* openMapColumns(ScreenDriver*& driver) {
        auto* map = new MapColumnsViewController();
        driver_ = std::make_unique<ScreenDriver>(show(map));
        driver = driver_.get();
        settle();
        EXPECT_TRUE(map->ready());
        return map;
    }
    static int birthdayRow(const MapColumnsViewController& map) {
        for (size_t i = 0; i < map.fields().size(); ++i)
            if (map.fields()[i].mapToField == 13) return static_cast<int>(i);
        return -1;
    }
    // Edits the row's header through its alert.
    static void enterHeader(ScreenDriver& d, MapColumnsViewController& map, int row, const QString& text) {
        map.editHeaderAt(row);
        d.pump();
        ASSERT_NE(d.shownAlert(), nullptr);
        d.shownAlert()->textFields().front()->setText(text);
        ASSERT_TRUE(d.pressAlertButton("Enter"));
        d.pump();
    }
    std::unique_ptr<ScreenDriver> driver_;
};

TEST_F(MapColumnsDateFormatTest, TheConfirmedHeaderOfADateFieldChoosesItsFormat) {
    ScreenDriver* d = nullptr;
    MapColumnsViewController* map = openMapColumns(d);
    auto* nav = dynamic_cast<NavigationController*>(window_->rootViewController());
    const int row = birthdayRow(*map);
    ASSERT_GE(row, 0);
    EXPECT_EQ(map->fields()[static_cast<size_t>(row)].dateFieldFormat.value_or(""),
              ColumnHeaderMapField::defaultDateFormat());

    // A header of spaces clears header and format; no chooser opens.
    enterHeader(*d, *map, row, "   ");
    EXPECT_EQ(nav->topViewController(), map);
    EXPECT_FALSE(map->fields()[static_cast<size_t>(row)].dateFieldFormat.has_value());

    // A real header opens the chooser with the five formats, titled with it.
    enterHeader(*d, *map, row, " Born ");
    auto* chooser = dynamic_cast<ChooseAnItemViewController*>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->title(), "Born");
    EXPECT_EQ(chooser->localizedItems.size(), ColumnHeaderMapField::allDateFormats().size());
    EXPECT_TRUE(d->showsText("Please choose the date format."));
    EXPECT_FALSE(nav->isNavigationBarHidden());
    savePngs(*d, "export-map-columns-date-format");
    ASSERT_TRUE(d->tapRow("dd.MM.yyyy"));
    d->pump();
    EXPECT_EQ(nav->topViewController(), map);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(map->fields()[static_cast<size_t>(row)].columnHeader.value_or(""), "Born");
    EXPECT_EQ(map->fields()[static_cast<size_t>(row)].dateFieldFormat.value_or(""), "dd.MM.yyyy");
    EXPECT_TRUE(d->showsText("dd.MM.yyyy") || d->visibleTexts().join("|").contains("dd.MM.yyyy"));

    // The next chooser ticks the field's format; Cancel keeps it.
    enterHeader(*d, *map, row, "Born");
    chooser = dynamic_cast<ChooseAnItemViewController*>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isChecked({0, 2}));
    EXPECT_FALSE(chooser->isChecked({0, 0}));
    ASSERT_TRUE(d->tap("Cancel"));
    d->pump();
    EXPECT_EQ(nav->topViewController(), map);
    EXPECT_EQ(map->fields()[static_cast<size_t>(row)].dateFieldFormat.value_or(""), "dd.MM.yyyy");

    // Done stores the choice; the next Map Columns shows it again.
    class Done : public MapColumnsViewControllerDelegate {
      public:
        void mapColumnsViewControllerDoneWithMapFields(MapColumnsViewController&,
                                                       std::vector<ColumnHeaderMapField>) override { done = true; }
        void mapColumnsViewControllerDoCancel(MapColumnsViewController&) override {}
        bool done = false;
    } done;
    map->setDelegate(&done);
    map->doneAction();
    EXPECT_TRUE(done.done);
    GlobalQueue::shared().waitIdle();
    map->setDelegate(nullptr);
    MapColumnsViewController* again = openMapColumns(d);
    const int againRow = birthdayRow(*again);
    ASSERT_GE(againRow, 0);
    EXPECT_EQ(again->fields()[static_cast<size_t>(againRow)].columnHeader.value_or(""), "Born");
    EXPECT_EQ(again->fields()[static_cast<size_t>(againRow)].dateFieldFormat.value_or(""), "dd.MM.yyyy");
}

class MapColumnsStoreTest : public MapColumnsDateFormatTest {
  protected:
    // The header stored for the Custom export column of a field (none: "-").
    static std::string storedHeader(const ColumnHeaderMapField& f) {
        const std::optional<ColumnHeaderMapField> stored =
            CustomMapFieldsDB::shared().getMapFieldWithFieldId(f.mapToField, f.fieldLabel);
        return stored ? stored->columnHeader.value_or("") : "-";
    }
    static void execOnStore(const char* sql) {
        EXPECT_EQ(scratch::execOnOtherConnection(CustomMapFieldsDB::shared().dbPath(), sql), "");
    }
};

// Done stores the whole choice as one transaction, in turn with the other
// mapping writes: a store that refuses one of its columns keeps the choice
// stored before, every column of it, and nothing new is shown; of two Dones
// made while another connection holds the file, the later one's choice is
// what is stored once it is free.
TEST_F(MapColumnsStoreTest, DoneStoresTheWholeChoiceOrNothing) {
    ScreenDriver* d = nullptr;
    MapColumnsViewController* map = openMapColumns(d);
    const int birthday = birthdayRow(*map);
    ASSERT_GE(birthday, 0);
    const int other = birthday == 0 ? 1 : 0;
    ASSERT_GT(map->fields().size(), 2u);
    enterHeader(*d, *map, other, "Surname");
    map->doneAction();
    settle();
    const ColumnHeaderMapField otherField = map->fields()[static_cast<size_t>(other)];
    const ColumnHeaderMapField birthdayField = map->fields()[static_cast<size_t>(birthday)];
    ASSERT_EQ(storedHeader(otherField), "Surname");
    ASSERT_EQ(storedHeader(birthdayField), birthdayField.columnHeader.value_or(""));

    execOnStore("CREATE TRIGGER refuse_birthday BEFORE INSERT ON custom_mapfields WHEN NEW.fieldid = 13 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    enterHeader(*d, *map, other, "Family");
    map->doneAction();
    settle();
    EXPECT_EQ(storedHeader(otherField), "Surname");
    EXPECT_EQ(storedHeader(birthdayField), birthdayField.columnHeader.value_or(""));
    EXPECT_EQ(d->shownAlert(), nullptr);
    EXPECT_EQ(map->navigationController()->topViewController(), map);
    execOnStore("DROP TRIGGER refuse_birthday;");

    auto held = std::make_unique<scratch::OtherConnectionLock>(CustomMapFieldsDB::shared().dbPath(), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(held->ok()) << held->error();
    enterHeader(*d, *map, other, "One");
    map->doneAction();
    enterHeader(*d, *map, other, "Two");
    map->doneAction();
    held->release();
    settle();
    EXPECT_EQ(storedHeader(otherField), "Two");
    for (const ColumnHeaderMapField& f : map->fields()) EXPECT_EQ(storedHeader(f), f.columnHeader.value_or(""));
}

}  // namespace
