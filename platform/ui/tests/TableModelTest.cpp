// The table's item model and the rows painted from its roles: Qt's model
// tester over a paged model as it fetches, the flat model the view lays
// out, rows that paint with no cell, taps on a row's parts and its actions,
// the section index beside the rows, and rows with a check box.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QImage>
#include <cstdio>
#include <QVBoxLayout>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "platform/ui/tests/ImageFolder.h"
#include "platform/ui/tests/ShownWindowTest.h"

namespace {

// Sections of given sizes; row r of section s is "Name s.r".
class NamesModel : public TableModel {
  public:
    explicit NamesModel(std::vector<int> sizes) : sizes_(std::move(sizes)) {}
    int sectionCount() const override { return static_cast<int>(sizes_.size()); }
    int rowCountInSection(int s) const override { return sizes_[static_cast<size_t>(s)]; }
    QString sectionTitle(int s) const override { return QString(QChar('A' + s)); }
    TableRow rowAt(IndexPath ip) const override {
        TableRow row;
        row.title = QString("Name %1.%2").arg(ip.section).arg(ip.row);
        row.detail = QString("555 %1").arg(ip.row);
        row.contactId = QString::number(ip.section * 1000 + ip.row);
        return row;
    }
    std::vector<int> sizes_;
};

TEST(TableModel, PagedRowsPassTheModelTesterAsTheyAreFetched) {
    NamesModel model({3, 0, 5, 4, 0});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setPageSize(4);
    model.reload();
    EXPECT_EQ(model.totalRows(), 12);
    EXPECT_EQ(model.fetchedRows(), 4);
    // Sections 0 and the empty 1 start before row 4; section 2 holds one fetched row.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 1);
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.fetchedRows(), 8);
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 5);
    EXPECT_EQ(model.rowCount(), 3) << "section 3 starts at the first row not fetched";
    model.fetchThrough(model.rowPosition({3, 3}));
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.rowCount(), 5) << "the empty last section shows once every row is";

    // Roles: a section answers its title, a row its texts and ids.
    const QModelIndex section = model.index(2, 0);
    EXPECT_EQ(model.data(section, Qt::DisplayRole).toString(), "C");
    EXPECT_TRUE(model.data(section, TableModel::HeaderRole).toBool());
    const QModelIndex row = model.index(1, 0, section);
    EXPECT_EQ(model.indexPathOf(row), (IndexPath{2, 1}));
    EXPECT_EQ(model.indexOf({2, 1}), row);
    EXPECT_EQ(model.data(row, Qt::DisplayRole).toString(), "Name 2.1");
    EXPECT_EQ(model.data(row, Qt::AccessibleTextRole).toString(), "Name 2.1, 555 1");
    EXPECT_EQ(model.data(row, TableModel::ContactIdRole).toString(), "2001");
    EXPECT_EQ(model.data(row, TableModel::DetailRole).toString(), "555 1");

    // A smaller reload starts again from the first block.
    model.sizes_ = {2};
    model.reload();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 2);
}

// A window filled by a table whose data source and delegate it is; the
// subclass reloads the table once it can answer.
class TableWindow : public QWidget, public TableViewDataSource, public TableViewDelegate {
  public:
    TableWindow() {
        resize(360, 640);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        table = new TableView(this);
        box->addWidget(table, 1);
        table->setDataSource(this);
        table->setDelegate(this);
    }
    TableView* table = nullptr;
};

// A screen that describes its rows: a trailing "groups" button, a "Delete"
// action on section 0, a disabled row at 1.1, and long titles.
class DescribedWindow : public TableWindow {
  public:
    explicit DescribedWindow(std::vector<int> rows, int pageSize = 0) : model_(std::move(rows)) {
        table->setSectionHeaderHeight(30);
        table->tableModel()->setPageSize(pageSize);
        table->reloadData();
    }
    int numberOfSectionsInTableView(TableView*) override { return model_.sectionCount(); }
    int numberOfRowsInSection(TableView*, int s) override { return model_.rowCountInSection(s); }
    QString titleForHeaderInSection(TableView*, int s) override { return model_.sectionTitle(s); }
    QStringList sectionIndexTitlesForTableView(TableView*) override {
        QStringList t;
        for (int s = 0; s < model_.sectionCount(); ++s) t << model_.sectionTitle(s);
        return t;
    }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        TableRow row = model_.rowAt(ip);
        row.style = TableRowStyle::Avatar;
        row.initials = "N";
        if (ip.row == 0) row.title = "Boris Иванович Константинопольский-Длиннофамильный";
        QPixmap icon(24, 24);
        icon.fill(Qt::darkGray);
        row.trailingIcon = QIcon(icon);
        row.trailingName = "groupsButton";
        row.enabled = ip != IndexPath{1, 1};
        if (ip.section == 0) row.actions = {UtilityButton{TableTextTone::Destructive, "Delete"}};
        return row;
    }
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return 68; }
    void didSelectRowAtIndexPath(TableView*, IndexPath ip) override { selected.push_back(ip); }
    void accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath ip) override { trailing.push_back(ip); }
    void didTriggerRowAction(TableView*, IndexPath ip, int index) override { actions.emplace_back(ip, index); }

    std::vector<IndexPath> selected;
    std::vector<IndexPath> trailing;
    std::vector<std::pair<IndexPath, int>> actions;

  private:
    NamesModel model_;
};

class TableModelViewTest : public ShownWindowTest {};

TEST_F(TableModelViewTest, DescribedRowsPaintAndAnswerTapsAndActions) {
    auto* w = new DescribedWindow({3, 4});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    QAbstractItemModelTester flatTester(t->flatModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester treeTester(t->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    driver.savePng("table_described_rows");
    EXPECT_GT(t->rowPaintCount(), 0u);
    EXPECT_EQ(t->rowTexts({0, 1}), (QStringList{"N", "Name 0.1", "555 1"}));
    // The flat model reads as the rows do, for assistive tools.
    EXPECT_EQ(t->flatModel()->data(t->flatModel()->index(2, 0), Qt::AccessibleTextRole).toString(),
              "N, Name 0.1, 555 1");
    EXPECT_EQ(t->flatModel()->data(t->flatModel()->index(0, 0), Qt::DisplayRole).toString(), "A");

    // The rows leave room for the index, and the trailing button lies within the row.
    const QRect row = t->rectForRowAtIndexPath({0, 1});
    EXPECT_LT(row.right(), t->sectionIndexBar()->geometry().left());
    const QRect groups = t->rectForRowPart({0, 1}, "groupsButton");
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_TRUE(row.contains(groups));
    EXPECT_TRUE(t->rectForRowPart({0, 1}, "noSuchPart").isEmpty());

    ASSERT_TRUE(driver.tapInRow("Name 0.1", "groupsButton"));
    EXPECT_EQ(w->trailing, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_TRUE(w->selected.empty()) << "the button's tap selects no row";
    ASSERT_TRUE(driver.tapRow("Name 0.2"));
    EXPECT_EQ(w->selected, (std::vector<IndexPath>{{0, 2}}));
    ASSERT_TRUE(driver.tapRow("Name 1.1"));
    EXPECT_EQ(w->selected.size(), 1u) << "a disabled row does not open";
    // Nor does Enter open it, where it opens an enabled row.
    t->setFocus();
    driver.pump();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        t->setCurrentRow({1, 1});
        driver.pressKey(key);
        EXPECT_EQ(w->selected.size(), 1u) << "Enter on a disabled row";
    }
    t->setCurrentRow({1, 2});
    driver.pressKey(Qt::Key_Enter);
    EXPECT_EQ(w->selected, (std::vector<IndexPath>{{0, 2}, {1, 2}}));

    ASSERT_TRUE(driver.swipeRowLeft("Name 0.2"));
    EXPECT_EQ(t->openSwipeIndexPath(), (IndexPath{0, 2}));
    driver.savePng("table_described_row_open");
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    EXPECT_EQ(w->actions, (std::vector<std::pair<IndexPath, int>>{{{0, 2}, 0}}));
    ASSERT_TRUE(driver.swipeRowLeft("Name 1.2"));
    EXPECT_FALSE(t->openSwipeIndexPath().isValid()) << "a row without actions does not open";
}

// Two sections "A" and "B" of two rows, with header rows: fed by a model of
// the table's kind, or by the data source's callbacks.
class HeadersWindow : public TableWindow {
  public:
    explicit HeadersWindow(bool modelFed) : modelFed_(modelFed), model_({2, 2}) {
        table->setSectionHeaderHeight(30);
        if (modelFed) {
            table->setTableModel(&model_);
        } else {
            table->reloadData();
        }
    }
    int numberOfSectionsInTableView(TableView*) override { return model_.sectionCount(); }
    int numberOfRowsInSection(TableView*, int s) override { return model_.rowCountInSection(s); }
    // A model-fed table asks its model for titles, not its data source.
    QString titleForHeaderInSection(TableView*, int s) override { return modelFed_ ? QString() : model_.sectionTitle(s); }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override { return model_.rowAt(ip); }

  private:
    bool modelFed_;
    NamesModel model_;
};

// A header paints the title it announces, whichever way its rows are fed:
// the two tables' headers are the same pictures, with their titles on them.
TEST_F(TableModelViewTest, HeadersPaintTheTitlesTheyAnnounce) {
    std::vector<std::vector<QImage>> shots;
    for (const bool modelFed : {true, false}) {
        SCOPED_TRACE(modelFed ? "model" : "data source");
        auto* w = new HeadersWindow(modelFed);
        ScreenDriver driver = show(w);
        TableView* t = w->table;
        QAbstractItemModel* flat = t->flatModel();
        std::vector<QImage> headers;
        for (int s = 0; s < 2; ++s) {
            const QString title(QChar('A' + s));
            EXPECT_EQ(t->headerTitle(s), title);
            const int flatRow = s * 3;  // a header and two rows per section
            EXPECT_TRUE(flat->data(flat->index(flatRow, 0), TableModel::HeaderRole).toBool());
            EXPECT_EQ(flat->data(flat->index(flatRow, 0), Qt::AccessibleTextRole).toString(), title);
            const QRect r = t->rectForHeaderInSection(s);
            ASSERT_FALSE(r.isEmpty());
            const QImage shot = t->viewport()->grab(r).toImage();
            // Pixels other than the band's own colour: the title's.
            int ink = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) ink += shot.pixel(x, y) != shot.pixel(0, 0) ? 1 : 0;
            EXPECT_GT(ink, 20) << "header " << s << " shows its title";
            headers.push_back(shot);
        }
        if (modelFed) driver.savePng("table_model_headers");
        shots.push_back(headers);
    }
    ASSERT_EQ(shots.size(), 2u);
    for (size_t s = 0; s < 2; ++s) EXPECT_EQ(shots[0][s], shots[1][s]) << "header " << s;
    EXPECT_NE(shots[0][0], shots[0][1]) << "each header shows its own title";
}

// A Value 1 row whose detail is set a box of its own width (a column of
// counts, "selected/total"), with a count longer than that box: the box
// widens to the whole count rather than cutting it ("10000/10…").
class WideCountWindow : public TableWindow {
  public:
    WideCountWindow() { table->reloadData(); }
    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override { return 2; }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        TableRow row;
        row.title = ip.row == 0 ? "No group contacts" : "Friends";
        row.detail = ip.row == 0 ? "10000/10000" : "2/3";
        row.accessory = TableCellAccessoryType::None;
        row.detailWidth = kBox;
        return row;
    }
    static constexpr int kBox = 100;
};

TEST_F(TableModelViewTest, ADetailLongerThanItsSetBoxIsShownWhole) {
    auto* w = new WideCountWindow();
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    // Ink between the title's end and the set box: only a detail drawn wider
    // than its box puts any there.
    auto inkLeftOfTheBox = [&](int row) {
        const QRect r = t->rectForRowAtIndexPath({0, row});
        const QImage shot = t->viewport()->grab(r).toImage();
        // Clear of the list's focus frame at the top and the separator below.
        const QRgb ground = shot.pixel(shot.width() / 2, 6);
        const int boxLeft = shot.width() - 15 - WideCountWindow::kBox;
        int ink = 0;
        for (int y = 6; y < shot.height() - 6; ++y)
            for (int x = boxLeft - 40; x < boxLeft - 2; ++x) ink += shot.pixel(x, y) != ground ? 1 : 0;
        return ink;
    };
    EXPECT_GT(inkLeftOfTheBox(0), 0) << "the long count is cut to its box";
    EXPECT_EQ(inkLeftOfTheBox(1), 0) << "a short count keeps to its box";
    driver.savePng("table_model_wide_count");
}

// A header whose title is longer than its band, a long address book's name
// over its search results, ends with an ellipsis inside the band's margin
// rather than being cut off mid-letter at it.
class LongHeaderWindow : public TableWindow {
  public:
    LongHeaderWindow() : model_({1}) {
        table->setSectionHeaderHeight(30);
        table->reloadData();
    }
    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override { return 1; }
    QString titleForHeaderInSection(TableView*, int) override {
        return "Quarterly imports from the regional sales office in Northern Westphalia 2026 (archive)";
    }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override { return model_.rowAt(ip); }

  private:
    NamesModel model_;
};

TEST_F(TableModelViewTest, ALongHeaderTitleEndsWithAnEllipsisInsideItsMargin) {
    auto* w = new LongHeaderWindow();
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    const QRect r = t->rectForHeaderInSection(0);
    ASSERT_FALSE(r.isEmpty());
    const QImage shot = t->viewport()->grab(r).toImage();
    // Inside the frame (its ring and the line of ground outside it) a
    // focused list draws along its edges.
    const int frame = FocusOutline::kRingWidth + 1;
    const QRgb band = shot.pixel(frame, frame);
    auto inkIn = [&](int fromX, int toX) {
        int ink = 0;
        for (int y = frame; y < shot.height() - 1; ++y)
            for (int x = fromX; x < toX; ++x) ink += shot.pixel(x, y) != band ? 1 : 0;
        return ink;
    };
    EXPECT_GT(inkIn(frame, shot.width() - frame), 20) << "the title shows";
    EXPECT_EQ(inkIn(shot.width() - 15, shot.width() - frame), 0) << "the title runs into the right margin";
    // Cut at the margin, a glyph would be sliced at the title's last column;
    // an ellipsis ends it whole, short of that column.
    EXPECT_EQ(inkIn(shot.width() - 17, shot.width() - 15), 0) << "the title is cut mid-letter";
    driver.savePng("table_model_long_header");
}

// A model that counts the rows it describes and the data asked of it.
class CountingModel : public NamesModel {
  public:
    CountingModel() : NamesModel({3000}) {}
    TableRow rowAt(IndexPath ip) const override {
        ++builds;
        return NamesModel::rowAt(ip);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        ++asked;
        return NamesModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        ++flagged;
        return NamesModel::flags(index);
    }
    mutable int builds = 0;
    mutable int asked = 0;
    mutable int flagged = 0;
};

// Painting a screenful of rows describes each row once, whatever number of
// roles the painter reads from it.
TEST_F(TableModelViewTest, APaintDescribesEachRowInViewOnce) {
    struct ModelWindow : TableWindow {
        int numberOfRowsInSection(TableView*, int) override { return 0; }
    };
    CountingModel model;
    auto* w = new ModelWindow();
    w->table->setTableModel(&model);
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    const int rows = static_cast<int>(t->indexPathsForVisibleRows().size());
    ASSERT_GT(rows, 10);
    // On screen and into an image, twice each: data() and flags() are asked
    // a small number of times per row in view, however many rows the model has.
    QImage image(t->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        model.builds = 0;
        model.asked = 0;
        model.flagged = 0;
        if (pass < 2)
            t->viewport()->repaint();
        else
            t->viewport()->render(&image);
        EXPECT_GE(model.builds, rows) << "a paint describes its rows afresh";
        EXPECT_LE(model.builds, rows + 2);
        EXPECT_LE(model.asked, rows * 30);
        EXPECT_LE(model.flagged, rows * 2);
        std::printf("paint of %d rows: %d data(), %d flags(), %d row builds\n", rows, model.asked, model.flagged,
                    model.builds);
    }
    w->table->setTableModel(nullptr);
}

// The section index reads as a list of its titles; a title pressed by an
// assistive tool, or reached with the keys, scrolls to its section.
TEST_F(TableModelViewTest, TheSectionIndexIsAListOfItsTitlesForAssistiveToolsAndKeys) {
    auto* w = new DescribedWindow({30, 30, 30, 30});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    QWidget* bar = t->sectionIndexBar();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());
    ASSERT_EQ(list->childCount(), 4);
    QStringList titles;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* title = list->child(i);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->role(), QAccessible::ListItem);
        EXPECT_EQ(title->parent(), list);
        EXPECT_EQ(list->indexOfChild(title), i);
        titles << title->text(QAccessible::Name);
        // Where the bar draws it, and found there.
        const QRect drawn = t->sectionIndexTitleRect(i);
        EXPECT_EQ(title->rect(), QRect(bar->mapToGlobal(drawn.topLeft()), drawn.size()));
        EXPECT_EQ(list->childAt(title->rect().center().x(), title->rect().center().y()), title);
    }
    EXPECT_EQ(titles, (QStringList{"A", "B", "C", "D"}));
    auto firstSection = [&] {
        const auto rows = t->indexPathsForVisibleRows();
        return rows.empty() ? -1 : rows.front().section;
    };

    QAccessibleActionInterface* press = list->child(2)->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    driver.pump();
    EXPECT_EQ(firstSection(), 2);
    EXPECT_EQ(list->text(QAccessible::Value), "C");

    // The keys, once the bar has the focus.
    bar->setFocus();
    driver.pump();
    ASSERT_TRUE(bar->hasFocus());
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(firstSection(), 3);
    driver.pressKey(Qt::Key_Home);
    EXPECT_EQ(firstSection(), 0);
    EXPECT_EQ(list->focusChild(), list->child(0));
    driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(firstSection(), 2);
    EXPECT_EQ(list->text(QAccessible::Value), "C");
    driver.savePng("table_section_index_focus");
}

// The table kit's classes carry their meta-objects: a cast through QObject
// finds them and each names itself.
TEST_F(TableModelViewTest, TheKitsClassesNameThemselves) {
    auto* w = new DescribedWindow({2});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    QObject* table = t;
    EXPECT_EQ(qobject_cast<TableView*>(table), t);
    QObject* model = t->tableModel();
    EXPECT_EQ(qobject_cast<TableModel*>(model), t->tableModel());
    const std::vector<std::pair<const QObject*, const char*>> named = {
        {t, "TableView"},
        {t->tableModel(), "TableSourceModel"},
        {t->flatModel(), "TableFlatModel"},
        {t->itemDelegate(), "TableRowPainter"},
        {t->sectionIndexBar(), "TableIndexBar"},
    };
    for (const auto& [object, name] : named) EXPECT_STREQ(object->metaObject()->className(), name);
    NamesModel names({1});
    EXPECT_TRUE(names.inherits("TableModel"));
}

// A paged list of 20,000 rows lays out one block, and fetches through what
// scrolling, the index and the keyboard reach.
TEST_F(TableModelViewTest, APagedListFetchesThroughWhatIsReached) {
    auto* w = new DescribedWindow({5000, 5000, 5000, 5000}, 1000);
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    QAbstractItemModelTester flatTester(t->flatModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TableModel* m = t->tableModel();
    EXPECT_LT(m->fetchedRows(), 20000);
    EXPECT_EQ(t->numberOfRowsInSection(3), 5000) << "counts are the list's, fetched or not";
    EXPECT_EQ(driver.findRow("Name 3.4999"), (IndexPath{3, 4999}));

    t->scrollToSection(2);
    driver.pump();
    EXPECT_GE(m->fetchedRows(), 10001);
    EXPECT_FALSE(t->rectForHeaderInSection(2).isEmpty());
    const auto visible = t->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().section, 2);

    t->setFocus();
    driver.pump();
    driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_End);
    EXPECT_EQ(t->currentRow(), (IndexPath{3, 4999}));
    EXPECT_EQ(m->fetchedRows(), 20000);
    EXPECT_FALSE(t->rectForRowAtIndexPath({3, 4999}).isEmpty());
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// A reload shows in one frame: the frame after it paints the rows once and
// the next frame, with nothing changed, paints nothing (the layout left for
// the paint to run asked for a second whole repaint of the list), whether
// the table is opaque or shows its screen's background, paged or not.
TEST_F(TableModelViewTest, AReloadPaintsTheRowsInOneFrame) {
    const struct {
        QColor background;
        int pageSize;
    } cases[] = {{QColor(Qt::white), 0}, {QColor(Qt::transparent), 0}, {QColor(Qt::transparent), 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background.alpha());
        SCOPED_TRACE(c.pageSize);
        auto* w = new DescribedWindow({1200, 900}, c.pageSize);
        w->table->setTableBackgroundColor(c.background);
        ScreenDriver driver = show(w);
        PaintCounter counter(w->table->viewport());
        for (int reload = 0; reload < 3; ++reload) {
            SCOPED_TRACE(reload);
            w->table->reloadData();
            if (reload == 2) w->table->scrollToTop();
            counter.paints = 0;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            EXPECT_EQ(counter.paints, 1);
            counter.paints = 0;
            driver.pump();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            EXPECT_EQ(counter.paints, 0) << "a frame with nothing changed repainted the list";
        }
        EXPECT_EQ(w->table->indexPathsForVisibleRows().front(), (IndexPath{0, 0}));
    }
}

// A check list: row 0 and 2 can be checked (2 is disabled), row 1 cannot;
// a toggle is applied to the list's own states and the table reloaded.
class CheckWindow : public TableWindow {
  public:
    CheckWindow() { table->reloadData(); }
    int numberOfRowsInSection(TableView*, int) override { return 3; }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        TableRow row;
        row.title = QString("Group %1").arg(ip.row);
        row.detail = QString::number(ip.row * 10);
        row.checkable = checkable && ip.row != 1;
        row.checked = checked[static_cast<size_t>(ip.row)];
        row.enabled = ip.row != 2;
        return row;
    }
    void didSelectRowAtIndexPath(TableView*, IndexPath ip) override { selected.push_back(ip); }
    void didToggleCheckForRowAtIndexPath(TableView* t, IndexPath ip, bool on) override {
        toggles.emplace_back(ip.row, on);
        checked[static_cast<size_t>(ip.row)] = on;
        t->reloadData();
    }
    Qt::CheckState stateOf(int r) const {
        const QVariant v = table->tableModel()->data(table->tableModel()->indexOf({0, r}), Qt::CheckStateRole);
        return v.isValid() ? static_cast<Qt::CheckState>(v.toInt()) : Qt::PartiallyChecked;  // none: "partly"
    }

    std::vector<bool> checked{false, false, true};
    bool checkable = true;
    std::vector<IndexPath> selected;
    std::vector<std::pair<int, bool>> toggles;
};

TEST_F(TableModelViewTest, CheckRowsAnswerTheirStateAndToggleByTapOrSpace) {
    auto* w = new CheckWindow();
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    QAbstractItemModelTester treeTester(t->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TableModel* m = t->tableModel();
    EXPECT_EQ(w->stateOf(0), Qt::Unchecked);
    EXPECT_EQ(w->stateOf(1), Qt::PartiallyChecked) << "a row without a box answers no check state";
    EXPECT_EQ(w->stateOf(2), Qt::Checked);
    EXPECT_TRUE(m->flags(m->indexOf({0, 0})) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->flags(m->indexOf({0, 1})) & Qt::ItemIsUserCheckable);
    // The list the view lays out says the same of each row, with its state.
    QAbstractItemModel* flat = t->flatModel();
    std::vector<std::pair<bool, QVariant>> flatChecks;
    for (int r = 0; r < flat->rowCount(); ++r) {
        const QModelIndex i = flat->index(r, 0);
        if (flat->data(i, Qt::DisplayRole).toString().startsWith("Group"))
            flatChecks.emplace_back(bool(flat->flags(i) & Qt::ItemIsUserCheckable), flat->data(i, Qt::CheckStateRole));
    }
    ASSERT_EQ(flatChecks.size(), 3u);
    EXPECT_EQ(flatChecks[0], std::make_pair(true, QVariant(static_cast<int>(Qt::Unchecked))));
    EXPECT_EQ(flatChecks[1], std::make_pair(false, QVariant()));
    EXPECT_EQ(flatChecks[2], std::make_pair(true, QVariant(static_cast<int>(Qt::Checked))));
    EXPECT_TRUE(t->rectForRowPart({0, 1}, TableView::kCheckBoxPart).isEmpty());
    const QRect box = t->rectForRowPart({0, 0}, TableView::kCheckBoxPart);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(t->rectForRowAtIndexPath({0, 0}).contains(box));
    driver.savePng("table_check_rows");

    // A tap on the box flips it and opens nothing; a tap beside it opens the row.
    ASSERT_TRUE(driver.tapInRow("Group 0", TableView::kCheckBoxPart));
    EXPECT_EQ(w->toggles, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(w->stateOf(0), Qt::Checked);
    EXPECT_TRUE(w->selected.empty());
    ASSERT_TRUE(driver.tapRow("Group 0"));
    EXPECT_EQ(w->selected, (std::vector<IndexPath>{{0, 0}}));
    ASSERT_TRUE(driver.tapInRow("Group 2", TableView::kCheckBoxPart));
    EXPECT_EQ(w->toggles.size(), 1u) << "a disabled row's box does not flip";

    // Space flips the current row's box; on a row without one it does nothing.
    t->setFocus();
    driver.pump();
    driver.pressKey(Qt::Key_Home);
    ASSERT_EQ(t->currentRow(), (IndexPath{0, 0}));
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(w->stateOf(0), Qt::Unchecked);
    driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(w->toggles, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
    EXPECT_EQ(w->selected.size(), 1u) << "Space opens nothing";
}

// Check box pictures given by name are read when a check row first shows,
// not when the list is made: a list without such rows never reads them.
TEST_F(TableModelViewTest, CheckPicturesGivenByNameAreReadWhenACheckRowFirstShows) {
    ImageFolder images;
    ASSERT_TRUE(images.write("box.png", Qt::black));
    ASSERT_TRUE(images.write("box_on.png", Qt::black));
    auto* w = new CheckWindow();
    w->table->setCheckImagesNamed("box.png", "box_on.png");
    // Made and shown as a list whose rows have no box yet.
    w->checkable = false;
    w->table->reloadData();
    ScreenDriver driver = show(w);
    ASSERT_TRUE(images.write("box.png", QColor(0, 160, 0)));
    ASSERT_TRUE(images.write("box_on.png", QColor(160, 0, 0)));
    w->checkable = true;
    w->table->reloadData();
    driver.pump();
    QAbstractItemModel* flat = w->table->flatModel();
    std::vector<QColor> shown;
    for (int r = 0; r < flat->rowCount(); ++r) {
        const QImage box = flat->data(flat->index(r, 0), CheckImageRole).value<QPixmap>().toImage();
        if (!box.isNull()) shown.push_back(box.pixelColor(box.width() / 2, box.height() / 2));
    }
    EXPECT_EQ(shown, (std::vector<QColor>{QColor(0, 160, 0), QColor(160, 0, 0)}));
    // Space on the first row checks it with the picture read then.
    w->table->setFocus();
    driver.pump();
    driver.pressKey(Qt::Key_Home);
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(w->stateOf(0), Qt::Checked);
    driver.savePng("table_check_pictures_read_when_shown");
}

}  // namespace

// Rows that name a tone each (title and detail), then the same tones on
// rows shown selected, then two with initials on seeded avatar colours; a
// section header above them, and the first row's swipe buttons open.
class ToneWindow : public TableWindow {
  public:
    static std::vector<TableTextTone> tones() { return {kTableTextTones.begin(), kTableTextTones.end()}; }
    static int toneCount() { return static_cast<int>(kTableTextTones.size()); }
    ToneWindow() {
        table->setSectionHeaderHeight(30);
        table->reloadData();
    }
    int numberOfRowsInSection(TableView*, int) override { return 2 * toneCount() + 2; }
    QString titleForHeaderInSection(TableView*, int) override { return "WWWWWWWW"; }
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return 40; }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        TableRow row;
        row.accessory = TableCellAccessoryType::None;
        if (ip.row < 2 * toneCount()) {
            row.style = TableRowStyle::Value1;
            row.title = "WWWWWWWW";
            row.detail = "WWWWWWWW";
            row.titleTone = row.detailTone = tones()[static_cast<size_t>(ip.row % toneCount())];
            row.shownSelected = ip.row >= toneCount();
            if (ip.row == 0) row.actions = {{TableTextTone::Secondary, "Edit"}, {TableTextTone::Destructive, "Delete"}};
            return row;
        }
        row.style = TableRowStyle::Avatar;
        row.title = "Ann";
        row.initials = "A";
        row.initialsSeed = ip.row == 2 * toneCount() ? 4 : 12;  // the fifth colour, the sixth after a turn
        return row;
    }
};

// Pixels of exactly one colour in a rectangle of the table's viewport (the
// texts' stems are solid).
static int countColor(TableView* t, const QRect& r, const QColor& color) {
    const QImage shot = t->viewport()->grab(r).toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
    return n;
}

// The painter takes every colour from the tone table the table is handed:
// each tone its colour on a row and its own colour on a row shown selected,
// the rows' and the selection's backgrounds, the header's band and title,
// a swipe button's fill (its tone's colour) and title; initials the table's
// avatar colours by seed. A theme hands a new table: the same rows repaint
// in the new colours.
TEST_F(TableModelViewTest, RowsNameTonesAndThePainterColoursThemFromItsToneTable) {
    auto* w = new ToneWindow();
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    const auto tones = ToneWindow::tones();
    const QList<QColor> avatars = {Qt::black, QColor(1, 1, 1), QColor(2, 2, 2), QColor(3, 3, 3),
                                   QColor(200, 120, 0), QColor(0, 120, 200), QColor(6, 6, 6)};
    t->setAvatarColors(avatars);
    // Without the keyboard, so that no focus frame lies over the rows' tones.
    t->clearFocus();
    for (const int theme : {0, 1}) {
        SCOPED_TRACE(theme == 0 ? "first table" : "second table");
        TableTones table;
        table.rowBackground = theme == 0 ? QColor(Qt::white) : QColor(20, 20, 20);
        table.selectedBackground = theme == 0 ? QColor(230, 240, 250) : QColor(40, 40, 50);
        table.headerBackground = theme == 0 ? QColor(240, 240, 245) : QColor(30, 30, 32);
        table.headerText = theme == 0 ? QColor(10, 10, 90) : QColor(250, 250, 160);
        table.buttonTitle = theme == 0 ? QColor(255, 255, 254) : QColor(254, 255, 255);
        std::vector<QColor> plain, chosen;
        for (size_t i = 0; i < tones.size(); ++i) {
            const int v = static_cast<int>(i) * 30 + (theme == 0 ? 0 : 5);
            plain.emplace_back(v, 255 - v, theme == 0 ? 60 : 160);
            chosen.emplace_back(255 - v, v, theme == 0 ? 100 : 200);
            table.setTone(tones[i], {plain.back(), chosen.back()});
        }
        t->setTones(table);
        driver.pump();
        for (int r = 0; r < 2 * ToneWindow::toneCount(); ++r) {
            const bool selected = r >= ToneWindow::toneCount();
            const size_t i = static_cast<size_t>(r % ToneWindow::toneCount());
            const QRect rect = t->rectForRowAtIndexPath({0, r});
            SCOPED_TRACE(testing::Message() << "tone " << i << (selected ? " selected" : ""));
            EXPECT_GT(countColor(t, rect, selected ? table.selectedBackground : table.rowBackground), 1000);
            for (size_t j = 0; j < tones.size(); ++j) {
                const int own = countColor(t, rect, (selected ? chosen : plain)[j]);
                if (i == j)
                    EXPECT_GT(own, 40) << "in its colour";
                else
                    EXPECT_EQ(own, 0) << "shows tone " << j << "'s colour";
                EXPECT_EQ(countColor(t, rect, (selected ? plain : chosen)[j]), 0)
                    << (selected ? "a plain row's colour on the selection" : "a selected row's colour");
            }
        }
        const QRect header = t->rectForHeaderInSection(0);
        EXPECT_GT(countColor(t, header, table.headerBackground), 1000) << "the header's band";
        EXPECT_GT(countColor(t, header, table.headerText), 20) << "the header's title";
        t->openSwipeRow({0, 0});
        driver.pump();
        const auto buttons = t->utilityButtonRects();
        ASSERT_EQ(buttons.size(), 2u);
        const size_t secondary = 1, destructive = 3;
        EXPECT_GT(countColor(t, buttons[0], plain[secondary]), 500) << "Edit in its tone";
        EXPECT_GT(countColor(t, buttons[1], plain[destructive]), 500) << "Delete in its tone";
        EXPECT_GT(countColor(t, buttons[1], table.buttonTitle), 10) << "the button's title";
        t->closeSwipeRow();
        driver.pump();
        const int firstAvatar = 2 * ToneWindow::toneCount();
        EXPECT_GT(countColor(t, t->rectForRowAtIndexPath({0, firstAvatar}), avatars[4]), 500) << "seed 4";
        EXPECT_GT(countColor(t, t->rectForRowAtIndexPath({0, firstAvatar + 1}), avatars[5]), 500)
            << "seed 12, one turn on";
        driver.savePng(theme == 0 ? "table_row_tones_first" : "table_row_tones_second");
    }
}

// A table handed no tone table paints from its palette's own pairs: a dark
// palette gives a dark section header, its title readable on it, and a
// selected row's texts readable on the selection (Highlight, HighlightedText).
TEST_F(TableModelViewTest, WithoutAToneTableADarkPaletteGivesDarkReadableHeadersAndSelections) {
    auto* w = new ToneWindow();
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    t->clearFocus();
    QPalette p = t->palette();
    const struct {
        QPalette::ColorRole role;
        QColor color;
    } dark[] = {{QPalette::Window, QColor(18, 18, 20)},      {QPalette::WindowText, QColor(242, 242, 247)},
                {QPalette::Base, QColor(18, 18, 20)},        {QPalette::AlternateBase, QColor(28, 28, 30)},
                {QPalette::Text, QColor(242, 242, 247)},     {QPalette::PlaceholderText, QColor(152, 152, 159)},
                {QPalette::Link, QColor(10, 132, 255)},      {QPalette::LinkVisited, QColor(100, 210, 255)},
                {QPalette::BrightText, QColor(255, 69, 58)}, {QPalette::Highlight, QColor(38, 38, 42)},
                {QPalette::HighlightedText, QColor(242, 242, 247)}};
    for (const auto& d : dark) p.setColor(d.role, d.color);
    t->setPalette(p);
    driver.pump();
    const TableTones tones = t->tones();
    EXPECT_EQ(tones.headerBackground, p.color(QPalette::AlternateBase));
    EXPECT_EQ(tones.headerText, p.color(QPalette::WindowText));
    const QRect header = t->rectForHeaderInSection(0);
    EXPECT_GT(countColor(t, header, p.color(QPalette::AlternateBase)), 1000) << "a dark band";
    EXPECT_GT(countColor(t, header, p.color(QPalette::WindowText)), 20) << "its title";
    for (int r = ToneWindow::toneCount(); r < 2 * ToneWindow::toneCount(); ++r) {
        const QRect rect = t->rectForRowAtIndexPath({0, r});
        EXPECT_GT(countColor(t, rect, p.color(QPalette::Highlight)), 1000) << r;
        EXPECT_GT(countColor(t, rect, p.color(QPalette::HighlightedText)), 40) << r;
    }
    driver.savePng("table_row_tones_palette_dark");
}
