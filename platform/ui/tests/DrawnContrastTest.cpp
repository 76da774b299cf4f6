// The drawn-contrast meter of the screen tests: what it takes as a text's
// ink and ground, and as a control's boundary, on real widgets drawn in
// known colours; what it leaves out (disabled, covered, a text button's
// missing frame); and a row's texts measured one by one.
#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "platform/ui/ContrastRatio.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableTones.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/DrawnContrast.h"
#include "platform/ui/tests/ShownWindowTest.h"

namespace {

class DrawnContrastTest : public ShownWindowTest {
  protected:
    // A white 300 x 200 window.
    QWidget* window() {
        auto* w = new QWidget;
        w->resize(300, 200);
        w->setStyleSheet("QWidget { background: #FFFFFF; }");
        return w;
    }
    std::vector<DrawnContrast> measured(QWidget* w) {
        show(w);
        return DrawnContrastMeter::measure(w, w->grab().toImage());
    }
};

QLabel* label(QWidget* parent, const QString& text, const char* colour, const QPoint& at) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(22);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QString("color: %1; background: #FFFFFF;").arg(colour));
    l->move(at);
    l->adjustSize();
    return l;
}

// A label's ink is its text colour and its ground the window's, so the
// ratio is the colours' own; one a shade off the ground fails.
TEST_F(DrawnContrastTest, ALabelStandsAtItsColoursRatio) {
    const struct {
        const char* colour;
        bool passes;
    } cases[] = {{"#1C1C1E", true}, {"#767676", true}, {"#8E8E93", false}, {"#EEEEEE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        QWidget* w = window();
        label(w, "Contacts", c.colour, {20, 20});
        const auto all = measured(w);
        const DrawnContrast* d = DrawnContrastMeter::find(all, "\"Contacts\"");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ground, QColor("#FFFFFF"));
        EXPECT_EQ(d->ink, QColor(c.colour));
        EXPECT_NEAR(d->ratio, ContrastRatio(QColor(c.colour), Qt::white), 1e-9);
        EXPECT_EQ(d->passes(), c.passes) << d->describe().toStdString();
    }
}

// Disabled widgets are exempt, and a widget under another (an alert, an
// overlay) is not what the window shows.
TEST_F(DrawnContrastTest, DisabledAndCoveredWidgetsAreNotMeasured) {
    QWidget* w = window();
    label(w, "Disabled", "#EEEEEE", {20, 20})->setEnabled(false);
    label(w, "Covered", "#EEEEEE", {20, 80});
    auto* cover = new QWidget(w);
    cover->setGeometry(0, 70, 300, 60);
    cover->setStyleSheet("background: #333333;");
    label(w, "Shown", "#1C1C1E", {20, 150});
    const auto all = measured(w);
    EXPECT_EQ(DrawnContrastMeter::find(all, "Disabled"), nullptr);
    EXPECT_EQ(DrawnContrastMeter::find(all, "Covered"), nullptr);
    EXPECT_NE(DrawnContrastMeter::find(all, "Shown"), nullptr);
}

// A field's outline is its boundary: a faint one fails 3:1, a dark one
// passes; a text button that draws no frame is measured by its title alone.
TEST_F(DrawnContrastTest, AFieldsOutlineAndATextButton) {
    const struct {
        const char* outline;
        bool passes;
    } cases[] = {{"#CCCCCC", false}, {"#8A8A8A", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outline);
        QWidget* w = window();
        auto* field = new QLineEdit(w);
        field->setGeometry(20, 20, 200, 30);
        field->setStyleSheet(QString("QLineEdit { border: 1px solid %1; background: #FFFFFF; }").arg(c.outline));
        auto* button = new QPushButton("Done", w);
        button->setGeometry(20, 100, 100, 30);
        button->setStyleSheet("QPushButton { border: none; color: #0060C0; background: #FFFFFF; }");
        const auto all = measured(w);
        const DrawnContrast* edge = DrawnContrastMeter::find(all, "QLineEdit boundary");
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(edge->ink, QColor(c.outline));
        EXPECT_EQ(edge->passes(), c.passes) << edge->describe().toStdString();
        EXPECT_EQ(DrawnContrastMeter::find(all, "QPushButton boundary"), nullptr);
        const DrawnContrast* title = DrawnContrastMeter::find(all, "QPushButton \"Done\"");
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->passes()) << title->describe().toStdString();
    }
}

// A line's texts far apart are blocks of their own (a row's title and its
// detail), words of one text are one block, and a rule is none.
TEST_F(DrawnContrastTest, InkBlocksAreTheTextsOfALine) {
    QImage picture(300, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        QFont f = p.font();
        f.setPixelSize(18);
        p.setFont(f);
        p.setPen(QColor("#1C1C1E"));
        p.drawText(QPoint(10, 30), "Anna Berg");
        p.setPen(QColor("#C7C7CC"));
        p.drawText(QPoint(200, 30), "Home");
        p.fillRect(0, 58, 300, 1, QColor("#E0E0E5"));
    }
    const auto blocks = DrawnContrastMeter::inkBlocks(picture, picture.rect(), Qt::white);
    ASSERT_EQ(blocks.size(), 2u);
    const DrawnContrast title = DrawnContrastMeter::text(picture, blocks[0], "title", 4.5, Qt::white);
    const DrawnContrast detail = DrawnContrastMeter::text(picture, blocks[1], "detail", 4.5, Qt::white);
    EXPECT_LT(blocks[0].right(), 150);
    EXPECT_GT(blocks[1].left(), 190);
    EXPECT_TRUE(title.passes()) << title.describe().toStdString();
    EXPECT_FALSE(detail.passes()) << detail.describe().toStdString();
}

// One section of rows titled as given.
class TitlesModel : public TableModel {
  public:
    explicit TitlesModel(QStringList titles) : titles_(std::move(titles)) {}
    int sectionCount() const override { return 1; }
    int rowCountInSection(int) const override { return static_cast<int>(titles_.size()); }
    TableRow rowAt(IndexPath ip) const override {
        TableRow row;
        row.title = titles_.at(ip.row);
        return row;
    }
    QStringList titles_;
};

// A table on its own opaque ground (its viewport covers it whole) is
// measured, and a row whose text is drawn too near its ground to leave any
// ink (the night theme's light text on a white list) fails, where a readable
// one passes.
TEST_F(DrawnContrastTest, AnOpaqueTablesFaintRowFails) {
    const struct {
        const char* text;
        bool passes;
    } cases[] = {{"#1C1C1E", true}, {"#F2F2F7", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget* w = window();
        auto* table = new TableView(w);
        table->resize(300, 200);
        table->setFocusPolicy(Qt::NoFocus);  // no current row's frame in the row
        TableTones tones = TableTones::fromPalette(table->palette());
        tones.rowBackground = Qt::white;
        tones.setTone(TableTextTone::Normal, {QColor(c.text), Qt::white});
        table->setTones(tones);
        auto* model = new TitlesModel({"Dee Phone"});
        model->setParent(table);
        table->setTableModel(model);
        const auto all = measured(w);
        const DrawnContrast* d = DrawnContrastMeter::find(all, "\"Dee Phone\"");
        ASSERT_NE(d, nullptr) << "the row is measured";
        EXPECT_EQ(d->passes(), c.passes) << d->describe().toStdString();
    }
}

}  // namespace

// A button with a divider along its top only, at the bottom corner of a
// rounded card on a dimmed ground (an alert's button), is a text button: the
// dimmed ground showing through the card's corner is no frame.
TEST_F(DrawnContrastTest, ACardsCornerIsNoFrameOfItsButton) {
    auto* w = new QWidget;
    w->resize(300, 200);
    w->setStyleSheet("QWidget#dimmed { background: #999999; }");
    w->setObjectName("dimmed");
    auto* card = new QWidget(w);
    card->setObjectName("card");
    card->setGeometry(20, 20, 260, 160);
    card->setStyleSheet("QWidget#card { background: #FFFFFF; border-radius: 12px; }");
    auto* button = new QPushButton("OK", card);
    button->setGeometry(0, 116, 260, 44);
    button->setStyleSheet("QPushButton { color: #0060C0; background: transparent; border: none;"
                          " border-top: 1px solid #E0E0E5; }");
    const auto all = measured(w);
    EXPECT_EQ(DrawnContrastMeter::find(all, "QPushButton boundary"), nullptr);
    ASSERT_NE(DrawnContrastMeter::find(all, "QPushButton \"OK\""), nullptr);
}
