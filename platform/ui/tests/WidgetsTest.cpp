// What platform/ui adds to Qt for the screens: alerts and action sheets with
// ordered, styled actions; the progress overlay and the application's
// ignoring of input; the sectioned table with its index, row heights and
// swipeable rows; the search bar. Driven through the screen driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "platform/ui/tests/ShownWindowTest.h"

namespace {

// A table screen: sections of numbered rows, every third row 80 high, the
// rows of section 0 with "Edit" and "Delete" actions, a check box in each
// row. The rows are described to the table's model; `describes` counts them.
class RowTableWindow : public QWidget, public TableViewDataSource, public TableViewDelegate {
  public:
    explicit RowTableWindow(std::vector<int> rows) : rows_(std::move(rows)) {
        resize(360, 640);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        search = new SearchBar(this);
        table = new TableView(this);
        box->addWidget(search);
        box->addWidget(table, 1);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setSectionHeaderHeight(30);
        table->reloadData();
    }
    int numberOfSectionsInTableView(TableView*) override { return static_cast<int>(rows_.size()); }
    int numberOfRowsInSection(TableView*, int s) override { return rows_[static_cast<size_t>(s)]; }
    QString titleForHeaderInSection(TableView*, int s) override { return QString("Section %1").arg(s); }
    QStringList sectionIndexTitlesForTableView(TableView*) override {
        QStringList t;
        for (size_t i = 0; i < rows_.size(); ++i) t << QString(QChar('A' + static_cast<int>(i % 26)));
        return t;
    }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        ++describes;
        TableRow row;
        row.title = QString("Row %1.%2").arg(ip.section).arg(ip.row);
        row.detail = QString("detail %1").arg(ip.row);
        row.accessory = TableCellAccessoryType::None;
        row.checkable = true;
        row.checked = checked.count({ip.section, ip.row}) != 0;
        if (ip.section == 0) {
            row.actions.push_back({TableTextTone::Secondary, "Edit"});
            row.actions.push_back({TableTextTone::Destructive, "Delete"});
        }
        return row;
    }
    double heightForRowAtIndexPath(TableView*, IndexPath ip) override { return ip.row % 3 == 2 ? 80 : 44; }
    void didSelectRowAtIndexPath(TableView*, IndexPath ip) override { selected.push_back(ip); }
    void didTriggerRowAction(TableView*, IndexPath ip, int index) override { utility.emplace_back(ip, index); }
    void didToggleCheckForRowAtIndexPath(TableView* t, IndexPath ip, bool on) override {
        checks.emplace_back(ip, on);
        if (on)
            checked.insert({ip.section, ip.row});
        else
            checked.erase({ip.section, ip.row});
        t->reloadData();
    }

    SearchBar* search = nullptr;
    TableView* table = nullptr;
    std::vector<IndexPath> selected;
    std::vector<std::pair<IndexPath, int>> utility;
    std::vector<std::pair<IndexPath, bool>> checks;
    std::set<std::pair<int, int>> checked;
    size_t describes = 0;

  private:
    std::vector<int> rows_;
};

class WidgetsTest : public ShownWindowTest {};

TEST_F(WidgetsTest, AlertsKeepTheirActionsInOrderAndActInCallbacks) {
    auto* w = new QWidget();
    w->resize(360, 640);
    auto* below = new QPushButton("Below", w);
    below->move(20, 300);
    int belowTaps = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++belowTaps; });
    ScreenDriver driver = show(w);

    std::vector<std::string> log;
    auto* alert = new AlertController("Delete?", "It cannot be undone.", AlertControllerStyle::Alert);
    alert->addAction("Cancel", AlertActionStyle::Cancel, [&] { log.push_back("cancel"); });
    alert->addAction("Delete", AlertActionStyle::Destructive, [&] {
        log.push_back("delete");
        // A handler may show the next alert at once.
        auto* next = new AlertController("Done", "", AlertControllerStyle::Alert);
        next->addTextFieldWithConfigurationHandler([](QLineEdit* f) { f->setPlaceholderText("Name"); });
        next->addAction("OK", AlertActionStyle::Default);
        next->show(w);
    });
    alert->show(below);  // any widget of the window
    driver.pump();
    ASSERT_EQ(driver.shownAlert(), alert);
    EXPECT_EQ(driver.alertTitle(), "Delete?");
    EXPECT_EQ(driver.alertMessage(), "It cannot be undone.");
    using B = std::vector<std::pair<QString, AlertActionStyle>>;
    EXPECT_EQ(driver.alertButtons(), (B{{"Cancel", AlertActionStyle::Cancel}, {"Delete", AlertActionStyle::Destructive}}));
    driver.savePng("alert_two_actions");
    EXPECT_FALSE(driver.tap("Below")) << "the alert covers the window";
    EXPECT_EQ(belowTaps, 0);

    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    EXPECT_EQ(log, (std::vector<std::string>{"delete"}));
    ASSERT_NE(driver.shownAlert(), nullptr);
    EXPECT_EQ(driver.alertTitle(), "Done");
    ASSERT_EQ(driver.shownAlert()->textFields().size(), 1u);
    EXPECT_EQ(driver.shownAlert()->textFields()[0]->placeholderText(), "Name");
    driver.savePng("alert_with_text_field");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertTitle().toStdString();
    EXPECT_TRUE(driver.tap("Below"));

    // An action sheet lists its actions in order; its cancel stands apart at the bottom.
    auto* sheet = new AlertController("", "", AlertControllerStyle::ActionSheet);
    sheet->addAction("Cancel", AlertActionStyle::Cancel);
    sheet->addAction("Name", AlertActionStyle::Destructive);
    sheet->addAction("Phone", AlertActionStyle::Default);
    sheet->show(w);
    driver.pump();
    EXPECT_EQ(driver.alertButtons(), (B{{"Cancel", AlertActionStyle::Cancel}, {"Name", AlertActionStyle::Destructive},
                                        {"Phone", AlertActionStyle::Default}}));
    auto buttons = sheet->findChildren<QPushButton*>("alertAction");
    ASSERT_EQ(buttons.size(), 3);
    int cancelY = 0, otherY = 0;
    for (QPushButton* b : buttons) (b->text() == "Cancel" ? cancelY : otherY) = std::max(b->mapTo(w, QPoint()).y(), b->text() == "Cancel" ? cancelY : otherY);
    EXPECT_GT(cancelY, otherY);
    driver.savePng("action_sheet");
    EXPECT_FALSE(sheet->pressAction(7));
    ASSERT_TRUE(driver.pressAlertButton("Phone"));
    EXPECT_EQ(driver.shownAlert(), nullptr);
}

// Alerts answer the keyboard alone: the focus starts on the cancel action,
// arrows and Tab move it within the alert, Return presses the focused button,
// Escape cancels, and Return in a text field presses the other action.
TEST_F(WidgetsTest, AlertsAnswerTheKeyboard) {
    auto* w = new QWidget();
    w->resize(360, 640);
    ScreenDriver driver = show(w);
    std::vector<std::string> log;
    auto ask = [&](bool field) {
        auto* alert = new AlertController("Delete?", "", AlertControllerStyle::Alert);
        if (field) alert->addTextFieldWithConfigurationHandler();
        alert->addAction("No", AlertActionStyle::Cancel, [&] { log.push_back("no"); });
        alert->addAction("Yes", AlertActionStyle::Destructive, [&] { log.push_back("yes"); });
        alert->show(w);
        driver.pump();
        return alert;
    };
    const struct {
        bool field;
        std::vector<Qt::Key> keys;
        const char* answer;
    } cases[] = {
        {false, {Qt::Key_Return}, "no"},
        {false, {Qt::Key_Escape}, "no"},
        {false, {Qt::Key_Right, Qt::Key_Return}, "yes"},
        {false, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, "no"},
        {false, {Qt::Key_Left, Qt::Key_Space}, "yes"},
        {true, {Qt::Key_Return}, "yes"},
        {true, {Qt::Key_Escape}, "no"},
        {true, {Qt::Key_Tab, Qt::Key_Return}, "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.field ? " with a field" : ""));
        log.clear();
        AlertController* alert = ask(c.field);
        if (c.field) {
            EXPECT_EQ(driver.focusWidget(), alert->textFields().front());
        }
        for (Qt::Key key : c.keys) driver.pressKey(key);
        EXPECT_EQ(log, std::vector<std::string>{c.answer});
        EXPECT_EQ(driver.shownAlert(), nullptr);
    }
}

// A closed alert gives the keyboard back to what had it before it showed:
// an alert shown over another gives it to that one's button, which gives
// it back to the window's control, so keys go on where they were.
TEST_F(WidgetsTest, AClosedAlertGivesTheKeyboardBackWhereItWas) {
    auto* w = new QWidget();
    w->resize(360, 640);
    new QPushButton("One", w);
    auto* two = new QPushButton("Two", w);
    two->move(0, 60);
    ScreenDriver driver = show(w);
    for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(close);
        two->setFocus(Qt::OtherFocusReason);
        driver.pump();
        auto* first = new AlertController("First", "", AlertControllerStyle::Alert);
        first->addAction("No", AlertActionStyle::Cancel);
        first->addAction("Yes", AlertActionStyle::Default);
        first->show(w);
        driver.pressKey(Qt::Key_Right);  // onto Yes
        QWidget* yes = driver.focusWidget();
        ASSERT_NE(yes, nullptr);
        auto* second = new AlertController("Second", "", AlertControllerStyle::ActionSheet);
        second->addAction("Cancel", AlertActionStyle::Cancel);
        second->show(w);
        driver.pump();
        driver.pressKey(close);
        ASSERT_EQ(driver.shownAlert(), first);
        EXPECT_EQ(driver.focusWidget(), yes) << "back on the first alert's button";
        driver.pressKey(Qt::Key_Escape);
        EXPECT_EQ(driver.shownAlert(), nullptr);
        EXPECT_EQ(driver.focusWidget(), two) << "back on the window's control";
    }
}

// Two actions share a row when both titles fit in half the alert; a long
// title stacks them, each whole, in the order added.
TEST_F(WidgetsTest, TwoActionsStackWhenATitleIsTooLongForHalfTheAlert) {
    auto* w = new QWidget();
    w->resize(360, 640);
    ScreenDriver driver = show(w);
    for (const bool longTitle : {false, true}) {
        auto* alert = new AlertController("", "Remind me?", AlertControllerStyle::Alert);
        alert->addAction(longTitle ? "Do not remind me again" : "No", AlertActionStyle::Cancel);
        alert->addAction("OK", AlertActionStyle::Default);
        alert->show(w);
        driver.pump();
        auto buttons = alert->findChildren<QPushButton*>("alertAction");
        ASSERT_EQ(buttons.size(), 2);
        const QRect first(buttons[0]->mapTo(w, QPoint()), buttons[0]->size());
        const QRect second(buttons[1]->mapTo(w, QPoint()), buttons[1]->size());
        if (longTitle) {
            EXPECT_LT(first.bottom(), second.top()) << "stacked, the first on top";
            EXPECT_GE(first.width(), buttons[0]->fontMetrics().horizontalAdvance(buttons[0]->text()));
            driver.savePng("alert_two_stacked_actions");
        } else {
            EXPECT_EQ(first.top(), second.top()) << "side by side";
            EXPECT_LT(first.left(), second.left());
        }
        ASSERT_TRUE(driver.pressAlertButton("OK"));
    }
}

TEST_F(WidgetsTest, TheOverlayAndIgnoredInput) {
    auto* w = new QWidget();
    w->resize(360, 640);
    auto* content = new QWidget(w);
    content->setGeometry(0, 0, 360, 500);
    auto* inside = new QPushButton("Inside", content);
    inside->move(20, 20);
    auto* outside = new QPushButton("Outside", w);
    outside->move(20, 560);
    ScreenDriver driver = show(w);

    ProgressOverlay* overlay = ProgressOverlay::showIn(content, true);
    overlay->setMode(ProgressOverlay::Mode::Determinate);
    overlay->setLabelText("Importing");
    overlay->setProgress(0.4f);
    int cancels = 0;
    overlay->setCancelButton("Cancel", [&] { ++cancels; });
    driver.pump();
    EXPECT_EQ(driver.shownOverlay(), overlay);
    EXPECT_EQ(driver.overlayText(), "Importing");
    EXPECT_FALSE(driver.tap("Inside")) << "the overlay covers its view";
    EXPECT_TRUE(driver.tap("Outside")) << "the rest stays usable";
    // The keyboard's place shows on the Cancel button, and the button keeps its size.
    auto* cancel = overlay->findChild<QPushButton*>("progressOverlayCancel");
    ASSERT_NE(cancel, nullptr);
    outside->setFocus(Qt::TabFocusReason);
    driver.pump();
    const QImage unfocused = cancel->grab().toImage();
    const QSize size = cancel->size();
    cancel->setFocus(Qt::TabFocusReason);
    driver.pump();
    ASSERT_TRUE(cancel->hasFocus());
    EXPECT_NE(cancel->grab().toImage(), unfocused) << "a focused Cancel looks as an unfocused one";
    EXPECT_EQ(cancel->size(), size);
    driver.savePng("overlay_cancel_focused");
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_EQ(cancels, 1);
    overlay->setProgress(7.0f);
    EXPECT_EQ(overlay->progress(), 1.0f);
    driver.savePng("overlay_determinate_with_cancel");
    overlay->hide(true);
    driver.pump();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_TRUE(driver.tap("Inside"));

    // Ignored input reaches nothing; the counter never goes below zero.
    InteractionBlocker::beginIgnoringInteractionEvents();
    InteractionBlocker::beginIgnoringInteractionEvents();
    EXPECT_FALSE(driver.tap("Outside"));
    InteractionBlocker::endIgnoringInteractionEvents();
    EXPECT_FALSE(driver.tap("Outside"));
    InteractionBlocker::endIgnoringInteractionEvents();
    InteractionBlocker::endIgnoringInteractionEvents();
    EXPECT_EQ(InteractionBlocker::ignoringCount(), 0);
    EXPECT_TRUE(driver.tap("Outside"));
}

// Counts the paint events a widget gets and the area they cover.
struct RepaintCounter : QObject {
    int paints = 0;
    QRect lastRect;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastRect = static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
};

TEST_F(WidgetsTest, AProgressStepRepaintsThePieAloneAndOnlyWhenItMoves) {
    auto* w = new QWidget();
    w->resize(360, 640);
    ScreenDriver driver = show(w);
    ProgressOverlay* overlay = ProgressOverlay::showIn(w, true);
    overlay->setMode(ProgressOverlay::Mode::Determinate);
    overlay->setLabelText("Uploading");
    driver.pump();
    RepaintCounter counter;
    overlay->installEventFilter(&counter);

    // A step that moves the pie repaints it, not the window under the overlay.
    overlay->setProgress(0.5f);
    driver.pump();
    ASSERT_EQ(counter.paints, 1);
    EXPECT_FALSE(counter.lastRect.isEmpty());
    EXPECT_LT(counter.lastRect.width() * counter.lastRect.height(), overlay->width() * overlay->height() / 20);
    EXPECT_NEAR(counter.lastRect.center().x(), overlay->rect().center().x(), 2) << "the pie is centred in the box";
    driver.savePng("overlay_progress_half");  // the picture is painted whole: not counted
    counter.paints = 0;

    // A step too small to move the pie paints nothing; the value is kept.
    overlay->setProgress(0.5f + 1e-7f);
    driver.pump();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_GT(overlay->progress(), 0.5f);
    overlay->setProgress(1.0f);
    driver.pump();
    EXPECT_EQ(counter.paints, 1);
    overlay->removeEventFilter(&counter);
}

TEST_F(WidgetsTest, TheTableHasSectionsAnIndexAndTheRowsHeights) {
    auto* w = new RowTableWindow({5, 0, 4, 30});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    EXPECT_EQ(t->numberOfSections(), 4);
    EXPECT_EQ(t->numberOfRowsInSection(3), 30);
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}).height(), 44);
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 2}).height(), 80);
    EXPECT_EQ(t->rectForHeaderInSection(0).height(), 30);
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}).top(), 30) << "under its header";
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 1}).top(), 74);
    EXPECT_TRUE(t->rectForRowAtIndexPath({1, 0}).isEmpty());
    EXPECT_TRUE(t->rectForRowAtIndexPath({9, 0}).isEmpty());
    const auto rows = driver.visibleRowTexts();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (QStringList{"Row 0.0", "detail 0"}));
    driver.savePng("table_sections_and_index");

    ASSERT_TRUE(driver.tapRow("Row 2.1"));
    ASSERT_EQ(w->selected.size(), 1u);
    EXPECT_EQ(w->selected[0], (IndexPath{2, 1}));

    // The index leads to the section's header.
    ASSERT_TRUE(driver.tapSectionIndex("D"));
    EXPECT_EQ(t->rectForHeaderInSection(3).top(), 0);
    ASSERT_TRUE(driver.tapRow("Row 3.29"));
    EXPECT_EQ(w->selected.back(), (IndexPath{3, 29}));

    // A row's check box gets the tap, for that row.
    ASSERT_TRUE(driver.tapInRow("Row 3.28", TableView::kCheckBoxPart));
    ASSERT_EQ(w->checks.size(), 1u);
    EXPECT_EQ(w->checks[0], (std::make_pair(IndexPath{3, 28}, true)));
    EXPECT_EQ(w->selected.size(), 2u) << "not a row selection";
    ASSERT_TRUE(driver.tapInRow("Row 3.28", TableView::kCheckBoxPart));
    EXPECT_EQ(w->checks.back(), (std::make_pair(IndexPath{3, 28}, false))) << "the box shows the state it was given";
}

TEST_F(WidgetsTest, RowsSlideOpenToTheirUtilityButtons) {
    auto* w = new RowTableWindow({3, 3});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    ASSERT_TRUE(driver.swipeRowLeft("Row 0.1"));
    EXPECT_EQ(t->openSwipeIndexPath(), (IndexPath{0, 1}));
    ASSERT_EQ(t->utilityButtonRects().size(), 2u);
    EXPECT_LT(t->utilityButtonRects()[0].left(), t->utilityButtonRects()[1].left()) << "in the order added";
    // The row, and so its buttons, end where the section index begins.
    EXPECT_EQ(t->utilityButtonRects()[1].right(), t->rectForRowAtIndexPath({0, 1}).right());
    EXPECT_LT(t->utilityButtonRects()[1].right(), t->sectionIndexBar()->geometry().left());
    driver.savePng("table_row_swiped_open");
    ASSERT_TRUE(driver.tapUtilityButton("Delete"));
    ASSERT_EQ(w->utility.size(), 1u);
    EXPECT_EQ(w->utility[0], (std::make_pair(IndexPath{0, 1}, 1)));
    ASSERT_TRUE(driver.tapUtilityButton("Edit"));
    EXPECT_EQ(w->utility[1].second, 0);

    // A tap elsewhere closes the row without selecting anything.
    ASSERT_TRUE(driver.tapRow("Row 0.0"));
    EXPECT_FALSE(t->openSwipeIndexPath().isValid());
    EXPECT_TRUE(w->selected.empty());

    // A row without buttons does not slide.
    ASSERT_TRUE(driver.swipeRowLeft("Row 1.0"));
    EXPECT_FALSE(t->openSwipeIndexPath().isValid());
    EXPECT_FALSE(t->openSwipeRow({1, 0}));

    // Opened and closed on request through the table.
    EXPECT_TRUE(t->openSwipeRow({0, 2}));
    EXPECT_EQ(t->openSwipeIndexPath(), (IndexPath{0, 2}));
    EXPECT_EQ(t->utilityButtonRects().size(), 2u);
    t->closeSwipeRow();
    EXPECT_FALSE(t->openSwipeIndexPath().isValid());
    EXPECT_TRUE(t->utilityButtonRects().empty());
}

// The keyboard reaches everything a tap or a swipe does: arrows move the
// current row over headers and empty sections, Enter selects it, Delete and
// the context menu offer its utility buttons (none for a row without), and
// Escape takes the offer back.
TEST_F(WidgetsTest, TheKeyboardMovesSelectsAndOffersARowsActions) {
    auto* w = new RowTableWindow({3, 0, 2});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    t->setFocus();
    driver.pump();
    ASSERT_EQ(driver.focusWidget(), t);

    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(t->currentRow(), (IndexPath{0, 0})) << "the first key picks the first row in view";
    for (int i = 0; i < 3; ++i) driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(t->currentRow(), (IndexPath{2, 0})) << "over a header and an empty section";
    driver.pressKey(Qt::Key_End);
    EXPECT_EQ(t->currentRow(), (IndexPath{2, 1}));
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(t->currentRow(), (IndexPath{2, 1})) << "stays on the last row";
    driver.pressKey(Qt::Key_Return);
    ASSERT_EQ(w->selected.size(), 1u);
    EXPECT_EQ(w->selected[0], (IndexPath{2, 1}));
    driver.savePng("table_keyboard_current_row");

    driver.pressKey(Qt::Key_Delete);
    EXPECT_EQ(driver.shownAlert(), nullptr) << "a row without buttons offers nothing";

    driver.pressKey(Qt::Key_Home);
    driver.pressKey(Qt::Key_Down);
    EXPECT_EQ(t->currentRow(), (IndexPath{0, 1}));
    driver.pressKey(Qt::Key_Delete);
    using B = std::vector<std::pair<QString, AlertActionStyle>>;
    ASSERT_NE(driver.shownAlert(), nullptr);
    EXPECT_EQ(driver.alertButtons(), (B{{"Edit", AlertActionStyle::Default},
                                        {"Delete", AlertActionStyle::Default},
                                        {"Cancel", AlertActionStyle::Cancel}}));
    driver.savePng("table_keyboard_row_actions");
    ASSERT_TRUE(driver.pressAlertButton("Delete"));
    ASSERT_EQ(w->utility.size(), 1u);
    EXPECT_EQ(w->utility[0], (std::make_pair(IndexPath{0, 1}, 1)));

    // The context menu (a right click) offers the row under the pointer.
    const QPoint at = t->rectForRowAtIndexPath({0, 2}).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
    QApplication::sendEvent(t->viewport(), &menu);
    driver.pump();
    ASSERT_NE(driver.shownAlert(), nullptr);
    ASSERT_TRUE(driver.pressAlertButton("Edit"));
    EXPECT_EQ(w->utility.back(), (std::make_pair(IndexPath{0, 2}, 0)));

    // Each row reads out as the texts it shows.
    EXPECT_EQ(t->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), "Row 0.0, detail 0");
}

// Home and End go to the ends of the whole list, also before any row is
// current (the list scrolled somewhere in its middle).
TEST_F(WidgetsTest, HomeAndEndWithoutACurrentRowGoToTheListsEnds) {
    struct Case {
        const char* name;
        Qt::Key key;
        IndexPath expected;
    };
    for (const Case& c : {Case{"End", Qt::Key_End, {1, 199}}, Case{"Home", Qt::Key_Home, {0, 0}}}) {
        auto* w = new RowTableWindow({20, 200});
        ScreenDriver driver = show(w);
        TableView* t = w->table;
        t->scrollToRowAtIndexPath({1, 100});
        t->setFocus();
        driver.pump();
        ASSERT_FALSE(t->currentRow().isValid());
        driver.pressKey(c.key);
        EXPECT_EQ(t->currentRow(), c.expected) << c.name;
        driver.savePng(std::string("table_") + c.name + "_without_current_row");
    }
}

TEST_F(WidgetsTest, AHundredThousandRowsBuildOnlyTheRowsInView) {
    auto* w = new RowTableWindow({100000});
    ScreenDriver driver = show(w);
    TableView* t = w->table;
    w->describes = 0;
    t->viewport()->repaint();
    const size_t firstPaint = w->describes;
    EXPECT_GT(firstPaint, 0u);
    EXPECT_LT(firstPaint, 40u);
    w->describes = 0;
    t->scrollToRowAtIndexPath({0, 99999});
    t->viewport()->repaint();
    EXPECT_GT(w->describes, 0u);
    EXPECT_LT(w->describes, 40u);
    EXPECT_EQ(driver.findRow("Row 0.99999"), (IndexPath{0, 99999}));
}

TEST_F(WidgetsTest, TheSearchBarReportsEveryChange) {
    auto* w = new RowTableWindow({1});
    ScreenDriver driver = show(w);
    std::vector<QString> changes;
    int begins = 0, cancels = 0;
    w->search->onBeginEditing = [&] { ++begins; };
    w->search->onTextChanged = [&](const QString& t) { changes.push_back(t); };
    w->search->onCancel = [&] { ++cancels; };
    ASSERT_TRUE(driver.typeIntoSearchField("ab "));
    EXPECT_EQ(changes, (std::vector<QString>{"a", "ab", "ab "}));
    EXPECT_EQ(begins, 1);
    EXPECT_TRUE(w->search->isEditing());
    driver.savePng("search_bar_typing");
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_EQ(changes.back(), "");
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(w->search->isEditing());
}

// Qt's own animations run on the injected clock: the search field's clear
// button fades in as the clock moves, never while only real time passes,
// so the same steps always save the same picture.
TEST_F(WidgetsTest, TheClearButtonFadesInOnlyAsTheClockMoves) {
    auto* w = new RowTableWindow({1});
    ScreenDriver driver = show(w);
    ASSERT_TRUE(driver.typeIntoSearchField("ab"));
    QToolButton* clear = nullptr;
    for (QToolButton* b : w->search->searchTextField()->findChildren<QToolButton*>())
        if (b->property("opacity").isValid()) clear = b;
    ASSERT_NE(clear, nullptr);
    const auto opacity = [&] { return clear->property("opacity").toDouble(); };

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    driver.pump();
    EXPECT_EQ(opacity(), 0.0) << "faded on the wall clock";
    driver.savePng("search_clear_button_before_fade");

    driver.advanceSeconds(0.08);
    EXPECT_GT(opacity(), 0.2);
    EXPECT_LT(opacity(), 0.8);
    driver.savePng("search_clear_button_half_faded");

    driver.advanceSeconds(1);
    EXPECT_EQ(opacity(), 1.0);
    driver.savePng("search_clear_button_shown");
}

// The first window keeps its default size where the screen has room for it
// and opens no larger than the screen's free area where it has not (the
// offscreen platform's screen is 800 by 800: narrower than the default).
TEST_F(WidgetsTest, TheFirstWindowOpensWithinItsScreen) {
    auto* w = new AppWindow();
    const QRect available = w->screen()->availableGeometry();
    EXPECT_EQ(w->size(), QSize(AppWindow::kDefaultWidth, AppWindow::kDefaultHeight).boundedTo(available.size()));
    ScreenDriver driver = show(w);
    EXPECT_LE(w->width(), available.width());
    EXPECT_LE(w->height(), available.height());
    driver.savePng("first_window_within_screen");
}

}  // namespace
