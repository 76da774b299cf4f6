// Map Fields' questions in the shared chooser: the prompt and the current
// answer; a label typed in the chooser maps the column and is kept as a
// custom label; a kept label is offered, picked and deleted through it.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/FieldsMapProcess.h"
#include "oldversion/ui/ChooseAnItemViewController.h"
#include "oldversion/ui/import/MapFieldsViewController.h"
#include "oldversion/ui/tests/ImportFixture.h"
#include "platform/ui/NavigationController.h"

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
    // Column 0 as a phone number: up to the label question.
    ChooseAnItemViewController* toLabelQuestion(ScreenDriver& d, MapFieldsViewController* map) {
        map->selectRow(0);
        d.pump();
        ChooseAnItemViewController* c = chooser(map);
        if (c == nullptr) return nullptr;
        EXPECT_EQ(c->title(), "Zqx Tel");
        EXPECT_EQ(c->messageInHeader, "Please choose the map type.");
        // The current answer is ticked: none at first, a field once mapped.
        EXPECT_TRUE(c->isChecked({0, map->columnHeaders()[0].mapType}));
        c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 1);  // a field
        d.pump();
        c = chooser(map);
        if (c == nullptr) return nullptr;
        c->delegate()->chooseAnItemViewControllerSelectItemIndex(*c, 14);  // phone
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
    ASSERT_TRUE(d.swipeRowLeft("Satellite"));
    ASSERT_TRUE(d.tapUtilityButton("Delete"));
    EXPECT_TRUE(c->customItems->empty());
    EXPECT_FALSE(d.showsText("Satellite"));
    EXPECT_EQ(chooser(map), c);
    const int type = FieldsMapProcess::customLabelTypeOfStatus(map->currentProcess()->status);
    EXPECT_TRUE(CustomLabelsDB::shared().getAllLabelsWithType(type).empty());
    ASSERT_TRUE(d.tap("Cancel"));
    d.pump();
    EXPECT_EQ(map->navigationController()->topViewController(), map);
}

}  // namespace map_fields_chooser
