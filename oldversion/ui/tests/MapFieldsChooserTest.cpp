// Map Fields' questions in the shared chooser: the prompt and the current
// answer; a label typed in the chooser maps the column and is kept as a
// custom label; a kept label is offered, picked and deleted through it.
// The rows show an associated date's label or value kind with its date
// format; a mapping is stored off the main thread, and the columns that
// follow it, and Done, wait for it. The labels' store is read and written
// off the main thread too, and the store work asked outlives the screen.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/FieldsMapProcess.h"
#include "oldversion/ui/ChooseAnItemViewController.h"
#include "oldversion/ui/import/MapFieldsViewController.h"
#include "tests/support/OtherConnectionLock.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace map_fields_chooser {

class MapFieldsChooserTest : public OldImportTest {
  protected:
    // Map Fields listing one column whose headers no layout knows.
    MapFieldsViewController* open(ScreenDriver& d) {
        auto* map = new MapFieldsViewController();
        d = show(map);
        settle();  // the (empty) file's reading ends first
        map->readColumnHeadersFinish({ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string("Zqx Tel"))},
                                     {"1111"});
        return map;
    }
    ChooseAnItemViewController* chooser(MapFieldsViewController* map) const {
        return dynamic_cast<ChooseAnItemViewController*>(map->navigationController()->topViewController());
    }
    // The column as a phone number (or another field with a label): up to the
    // label question. Its custom labels are still being read then.
    ChooseAnItemViewController* toLabelQuestion(ScreenDriver& d, MapFieldsViewController* map, int row = 0,
                                                int field = 14) {
        map->selectRow(row);
        d.pump();
        ChooseAnItemViewController* c = chooser(map);
        if (c == nullptr) return nullptr;
        const ColumnHeaderMapField& column = map->columnHeaders()[static_cast<size_t>(row)];
        EXPECT_EQ(c->title().toStdString(), column.columnHeader.value_or(""));
        EXPECT_EQ(c->messageInHeader, "Please choose the map type.");
        // The current answer is ticked: none at first, a field once mapped.
        EXPECT_TRUE(c->isChecked({0, column.mapType}));
        c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 1);  // a field
        d.pump();
        c = chooser(map);
        if (c == nullptr) return nullptr;
        c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, field);
        d.pump();
        c = chooser(map);
        if (c != nullptr) {
            EXPECT_EQ(c->messageInHeader, "Please choose the label.");
        }
        return c;
    }
};

TEST_F(MapFieldsChooserTest, CustomLabelsAreTypedPickedAndDeletedInTheSharedChooser) {
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    ChooseAnItemViewController* c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    settle();
    ASSERT_TRUE(c->customItems.has_value());
    ASSERT_NE(c->customTextField(), nullptr);
    savePngs(d, "map-fields-label-question");
    QLineEdit* line = c->customTextField();
    line->setFocus();
    line->setText("  Satellite ");
    d.pressKey(Qt::Key_Return);
    d.pump();
    // Answered: the chooser is gone and the column maps to the typed label.
    EXPECT_EQ(map->navigationController()->topViewController(), map);
    ASSERT_EQ(map->columnHeaders().size(), 1u);
    EXPECT_EQ(map->columnHeaders()[0].mapToField, 14);
    EXPECT_EQ(map->columnHeaders()[0].fieldLabel, std::optional<std::string>("Satellite"));
    EXPECT_TRUE(map->doneEnabled());

    // Asked again: the kept label is offered and ticked, and picking it answers.
    c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    settle();
    ASSERT_TRUE(c->customItems.has_value());
    ASSERT_EQ(*c->customItems, std::vector<QString>{"Satellite"});
    EXPECT_TRUE(d.showsText("Satellite"));
    ASSERT_TRUE(d.tapRow("Satellite"));
    d.pump();
    EXPECT_EQ(map->navigationController()->topViewController(), map);
    EXPECT_EQ(map->columnHeaders()[0].fieldLabel, std::optional<std::string>("Satellite"));

    // Deleting it in the chooser removes the kept label.
    c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    settle();
    ASSERT_TRUE(d.swipeRowLeft("Satellite"));
    ASSERT_TRUE(d.tapUtilityButton("Delete"));
    EXPECT_TRUE(c->customItems->empty());
    EXPECT_FALSE(d.showsText("Satellite"));
    EXPECT_EQ(chooser(map), c);
    settle();
    const int type = FieldsMapProcess::customLabelTypeOfStatus(map->currentProcess()->status);
    EXPECT_TRUE(CustomLabelsDB::shared().getAllLabelsWithType(type).empty());
    ASSERT_TRUE(d.tap("Cancel"));
    d.pump();
    EXPECT_EQ(map->navigationController()->topViewController(), map);
}

// A chooser opens with its checked answer as the current row: a column
// mapped to "Firstname" by keys, then asked again, keeps its answer under
// Return, where the first row of each list (no mapping, then "Groupname")
// was where the keys started before.
TEST_F(MapFieldsChooserTest, AChooserOpensOnItsCheckedAnswerThatReturnKeeps) {
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    settle();
    auto table = [&] { return d.shownTable(); };
    // Moves to the first row showing the text, from the top, by the arrows.
    auto arrowTo = [&](const QString& text) {
        if (table() == nullptr) return false;
        d.pressKey(Qt::Key_Home);
        for (int i = 0; i < 60; ++i) {
            if (i > 0) d.pressKey(Qt::Key_Down);
            if (table()->rowTexts(table()->currentRow()).contains(text)) return true;
        }
        return false;
    };
    auto press = [&](Qt::Key key) {
        d.pressKey(key);
        settle();
        d.pump();
    };
    // The column to "Firstname", by the keys: Tab into the list, Return
    // on the column, the arrows in the choosers.
    for (int i = 0; i < 20 && d.focusWidget() != table(); ++i) d.pressKey(Qt::Key_Tab);
    ASSERT_EQ(d.focusWidget(), table());
    press(Qt::Key_Return);
    ChooseAnItemViewController* c = chooser(map);
    ASSERT_NE(c, nullptr);
    ASSERT_GE(c->localizedItems.size(), 2u);
    ASSERT_TRUE(arrowTo(c->localizedItems[1].title));
    press(Qt::Key_Return);
    c = chooser(map);
    ASSERT_NE(c, nullptr);
    // The column had no field: the field chooser opens with none checked,
    // and Return alone maps the column to nothing.
    for (int row = 0; row < static_cast<int>(c->localizedItems.size()); ++row)
        EXPECT_FALSE(c->isChecked({0, row})) << c->localizedItems[static_cast<size_t>(row)].title.toStdString();
    d.savePng("map-fields-field-chooser-none-checked");
    press(Qt::Key_Return);
    ASSERT_EQ(chooser(map), c) << "Return with nothing chosen leaves the question open";
    EXPECT_EQ(map->columnHeaders()[0].mapType, 0);
    ASSERT_TRUE(arrowTo("Firstname"));
    press(Qt::Key_Return);
    ASSERT_EQ(map->navigationController()->topViewController(), map);
    const ColumnHeaderMapField mapped = map->columnHeaders()[0];
    ASSERT_EQ(mapped.mapType, 1);

    // Asked again: each chooser opens on its checked answer, which Return
    // keeps; the arrows go on from there.
    d.pressKey(Qt::Key_Return);
    settle();
    c = chooser(map);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tableView()->currentRow(), (IndexPath{0, 1})) << "opens on its checked row";
    d.savePng("map-fields-chooser-opens-on-its-answer");
    press(Qt::Key_Return);
    c = chooser(map);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->tableView()->rowTexts(c->tableView()->currentRow()).contains("Firstname"));
    d.savePng("map-fields-field-chooser-on-its-answer");
    press(Qt::Key_Down);
    EXPECT_TRUE(c->tableView()->rowTexts(c->tableView()->currentRow()).contains("Middlename"));
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    ASSERT_EQ(map->navigationController()->topViewController(), map);
    EXPECT_EQ(map->columnHeaders()[0].mapType, 1);
    EXPECT_EQ(map->columnHeaders()[0].mapToField, mapped.mapToField) << "not the first field of the list";
}

// An associated date keeps its label (as a field) or its value kind (as the
// value of a field) beside its date format on the row; other mappings show
// as before.
TEST_F(MapFieldsChooserTest, RowsShowTheLabelAndDateFormatOfAnAssociatedDate) {
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    auto column = [](const char* header, int type, int field, std::optional<std::string> label,
                     std::optional<std::string> format, int valueKind = 0) {
        ColumnHeaderMapField f = ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string(header));
        f.mapType = type;
        f.mapToField = field;
        f.fieldLabel = std::move(label);
        f.dateFieldFormat = std::move(format);
        f.mapToFieldValue = valueKind;
        return f;
    };
    const QString date = QString::fromStdString(ColumnHeaderMapField::localizedTitleOfField(20));
    const QString kind = QString::fromStdString(ColumnHeaderMapField::localizedTitleOfFieldValue(6));
    const QString anniversary = QString::fromStdString(ColumnHeaderMapField::localizedFieldLabel("Anniversary"));
    struct Case {
        ColumnHeaderMapField field;
        QString title, detail;
    };
    const std::vector<Case> cases = {
        {column("Wedding", 1, 20, "Anniversary", "dd.MM.yyyy"), "Wedding  \u2192  " + date,
         "2001-02-03  \u2192  " + anniversary + "  (dd.MM.yyyy)"},
        {column("Met", 1, 20, "Anniversary", std::nullopt), "Met  \u2192  " + date, "2001-02-03  \u2192  " + anniversary},
        {column("When", 3, 0, std::nullopt, "MM/dd/yyyy", 6), "When  \u2192  Field Value",
         "2001-02-03  \u2192  " + kind + "  (MM/dd/yyyy)"},
        {column("Born", 1, 13, std::nullopt, "yyyy-MM-dd"), "Born  \u2192  " +
             QString::fromStdString(ColumnHeaderMapField::localizedTitleOfField(13)), "2001-02-03  \u2192  yyyy-MM-dd"},
        {column("Tel", 1, 14, "Mobile", std::nullopt), "Tel  \u2192  " +
             QString::fromStdString(ColumnHeaderMapField::localizedTitleOfField(14)),
         "2001-02-03  \u2192  " + QString::fromStdString(ColumnHeaderMapField::localizedFieldLabel("Mobile"))},
    };
    std::vector<ColumnHeaderMapField> headers;
    for (const Case& c : cases) headers.push_back(c.field);
    map->readColumnHeadersFinish(headers, std::vector<std::string>(cases.size(), "2001-02-03"));
    d.pump();
    auto* table = window_->findChild<TableView*>("myTableView");
    ASSERT_NE(table, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const TableRow row = table->rowAt({0, static_cast<int>(i)});
        EXPECT_EQ(row.title, cases[i].title);
        EXPECT_EQ(row.detail, cases[i].detail);
    }
    savePngs(d, "map-fields-associated-dates");
}

struct DoneRecorder : MapFieldsViewControllerDelegate {
    void mapFieldsViewControllerDoCancel(MapFieldsViewController&) override {}
    void mapFieldsViewControllerDoneWithMapFields(MapFieldsViewController&,
                                                  std::vector<ColumnHeaderMapField> fields) override {
        done.push_back(std::move(fields));
    }
    std::vector<std::vector<ColumnHeaderMapField>> done;
};

// Holds Map Fields' mapping writes on the background queue until released,
// at the latest when it goes. The state is shared with the writes, which may
// hold the gate a moment longer.
class HeldMappingWrites {
  public:
    HeldMappingWrites() {
        MapFieldsViewController::setStoreGateForTesting([state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->writer = std::this_thread::get_id();
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldMappingWrites() {
        release();
        MapFieldsViewController::setStoreGateForTesting({});
    }
    HeldMappingWrites(const HeldMappingWrites&) = delete;
    HeldMappingWrites& operator=(const HeldMappingWrites&) = delete;
    // Whether a write reached the gate (waiting for it, bounded).
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(30), [this] { return state_->held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    std::thread::id writer() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->writer;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, released = false;
        std::thread::id writer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Mapping a column stores it on the background queue: the main thread goes
// on while the store's write is held, the column that follows it ("Zqx Tel"
// then "Zqx Tel 2") takes the mapping once it is stored, and a Done pressed
// meanwhile hands over both columns then.
TEST_F(MapFieldsChooserTest, AMappingIsStoredOffTheMainThreadAndDoneWaitsForIt) {
    HeldMappingWrites writes;
    DoneRecorder recorder;
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    map->setDelegate(&recorder);
    map->readColumnHeadersFinish({ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string("Zqx Tel")),
                                  ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string("Zqx Tel 2"))},
                                 {"1111", "2222"});
    ChooseAnItemViewController* c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 0);
    ASSERT_TRUE(writes.waitHeld());
    d.pump();
    EXPECT_NE(writes.writer(), std::this_thread::get_id());
    EXPECT_TRUE(map->savingMappings());
    EXPECT_EQ(map->columnHeaders()[0].mapToField, 14);
    EXPECT_EQ(map->columnHeaders()[1].mapType, 0) << "follows only once stored";
    EXPECT_FALSE(CustomMapFieldsDB::shared().getMapFieldWithColumnHeader("Zqx Tel").has_value());
    map->doneAction();
    d.pump();
    EXPECT_TRUE(recorder.done.empty());

    writes.release();
    ASSERT_TRUE(d.settle([&] { return !recorder.done.empty(); }));
    EXPECT_FALSE(map->savingMappings());
    ASSERT_TRUE(CustomMapFieldsDB::shared().getMapFieldWithColumnHeader("Zqx Tel").has_value());
    ASSERT_EQ(recorder.done.size(), 1u);
    ASSERT_EQ(recorder.done[0].size(), 2u);
    EXPECT_EQ(recorder.done[0][0].mapToField, 14);
    EXPECT_EQ(recorder.done[0][1].mapToField, 14);
    EXPECT_EQ(recorder.done[0][1].columnHeader, std::optional<std::string>("Zqx Tel 2"));
}

// The store work asked of Map Fields outlives the screen: while the first
// mapping's write is held, a second column is mapped and a stored one set
// back to none, and the screen closes; once let go, all three are stored.
TEST_F(MapFieldsChooserTest, WritesAskedBeforeTheScreenClosesAreAllDone) {
    CustomMapFieldsDB& maps = CustomMapFieldsDB::shared();
    const ColumnHeaderMapField fax =
        ColumnHeaderMapField::initWithColumnHeader(std::string("Zqx Fax"), 14, std::string("HomeFax"));
    maps.addMapField(fax, false, false);
    HeldMappingWrites writes;
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    map->readColumnHeadersFinish({ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string("Zqx Tel")),
                                  ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string("Zqx Mail")), fax},
                                 {"1111", "a@b.c", "2222"});
    ChooseAnItemViewController* c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 0);
    ASSERT_TRUE(writes.waitHeld());
    c = toLabelQuestion(d, map, 1, 15);  // e-mail
    ASSERT_NE(c, nullptr);
    c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 0);
    d.pump();
    map->selectRow(2);
    d.pump();
    c = chooser(map);
    ASSERT_NE(c, nullptr);
    c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 0);  // map none
    d.pump();
    EXPECT_EQ(map->columnHeaders()[1].mapToField, 15);
    EXPECT_EQ(map->columnHeaders()[2].mapType, 0);

    QPointer<MapFieldsViewController> screen(map);
    window_.reset();
    pump();
    ASSERT_TRUE(screen.isNull());
    writes.release();
    settle();
    const std::optional<ColumnHeaderMapField> tel = maps.getMapFieldWithColumnHeader("Zqx Tel");
    ASSERT_TRUE(tel.has_value());
    EXPECT_EQ(tel->mapToField, 14);
    const std::optional<ColumnHeaderMapField> mail = maps.getMapFieldWithColumnHeader("Zqx Mail");
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->mapToField, 15);
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader("Zqx Fax").has_value());
}

// A label question leaves the labels' store to the background queue: while
// another connection holds the file, the main thread calls no store and the
// chooser offers no labels yet; they show once the file is free. A label
// deleted and one typed while it is held again are both kept.
TEST_F(MapFieldsChooserTest, LabelsAreReadAndWrittenOffTheMainThread) {
    CustomLabelsDB& labels = CustomLabelsDB::shared();
    labels.addCustomLabel("Boat", CustomLabelsDB::kPhone);
    clock_.advance(std::chrono::seconds(5));
    labels.addCustomLabel("Cabin", CustomLabelsDB::kPhone);
    ScreenDriver d(nullptr, nullptr, "");
    MapFieldsViewController* map = open(d);
    ThreadCallWatch::watch(std::this_thread::get_id());
    std::shared_ptr<void> stopWatch(nullptr, [](void*) { ThreadCallWatch::stop(); });

    auto held = std::make_unique<scratch::OtherConnectionLock>(labels.dbPath(), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(held->ok()) << held->error();
    ChooseAnItemViewController* c = toLabelQuestion(d, map);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->customItems.has_value());
    EXPECT_TRUE(c->customItems->empty()) << "read while the file is held";
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "store calls on the main thread";
    held->release();
    settle();
    ASSERT_EQ(*c->customItems, (std::vector<QString>{"Cabin", "Boat"}));
    EXPECT_TRUE(d.showsText("Cabin"));
    EXPECT_TRUE(d.showsText("Boat"));
    savePngs(d, "map-fields-label-question-custom-labels");

    held = std::make_unique<scratch::OtherConnectionLock>(labels.dbPath(), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(held->ok()) << held->error();
    ASSERT_TRUE(d.swipeRowLeft("Boat"));
    ASSERT_TRUE(d.tapUtilityButton("Delete"));
    EXPECT_FALSE(d.showsText("Boat"));
    clock_.advance(std::chrono::seconds(5));
    QLineEdit* line = c->customTextField();
    ASSERT_NE(line, nullptr);
    line->setFocus();
    line->setText("Gym");
    d.pressKey(Qt::Key_Return);
    d.pump();
    EXPECT_EQ(map->columnHeaders()[0].fieldLabel, std::optional<std::string>("Gym"));
    held->release();
    settle();
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "store calls on the main thread";
    ThreadCallWatch::stop();
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone), (std::vector<std::string>{"Gym", "Cabin"}));
}

}  // namespace map_fields_chooser
