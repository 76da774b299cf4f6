// A sectioned table on Qt's model/view: sections with optional header rows,
// rows whose height the delegate gives, a section index at the right edge, a
// footer space, and rows that slide open to their right utility buttons
// (SwipeableTableCell).
//
// Rows are painted on demand. reloadData() asks the data source for the
// sections and row counts and the delegate for every height (plain numbers,
// cached), and resets a flat list model that a QListView lays out; painting a
// row fills the cell of its reuse identifier for that row
// (cellForRowAtIndexPath), lays it out and paints it. Only rows in view are
// filled, so 100,000 rows cost what 100 do, apart from their heights.
//
// Callback order for a row that paints: cellForRowAtIndexPath, then
// willDisplayCell. For a tap: the cell is filled for the row, a button under
// the tap gets the click; otherwise didSelectRowAtIndexPath. A tap while a
// row is open closes it, or (on a revealed button) reports that button to the
// cell's delegate. A header row paints with the look willDisplayHeaderView
// leaves in its TableHeaderLook.
//
// Keyboard: the table keeps a current row, drawn with a focus frame while the
// table has focus. Up and Down move it (skipping headers), Home and End go to
// the first and last row, Enter or Return selects it as a tap does, and
// Delete, the menu key or a right click offer the row's right utility
// buttons as an action sheet (plus a cancel action) whose choice reaches the
// cell's delegate as a tap on the revealed button does. Each row is
// readable by assistive tools: its accessible text is the texts its cell shows.
//
// Main thread only. The data source and delegate are not owned and must
// outlive the table's use of them (the screen that owns the table is both).
#pragma once

#include <QColor>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "platform/ui/SwipeableTableCell.h"
#include "platform/ui/TableCell.h"

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    virtual int numberOfRowsInSection(TableView* table, int section) = 0;
    // The cell for the row, filled: usually dequeueReusableCellWithIdentifier(),
    // or a new cell with that identifier the first time (the table adopts it).
    virtual TableCell* cellForRowAtIndexPath(TableView* table, IndexPath indexPath) = 0;
    virtual QString titleForHeaderInSection(TableView*, int) { return {}; }
    // The index at the right edge (none when empty).
    virtual QStringList sectionIndexTitlesForTableView(TableView*) { return {}; }
    // The section a tap on the index's title leads to.
    virtual int sectionForSectionIndexTitle(TableView*, const QString&, int index) { return index; }
};

// How a section header paints; the delegate may change it.
struct TableHeaderLook {
    QColor tintColor;   // background
    QColor textColor;
    QString text;
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // -1: the table's rowHeight(); -1 for a header: sectionHeaderHeight().
    virtual double heightForRowAtIndexPath(TableView*, IndexPath) { return -1; }
    virtual double heightForHeaderInSection(TableView*, int) { return -1; }
    virtual void willDisplayCell(TableView*, TableCell*, IndexPath) {}
    virtual void willDisplayHeaderView(TableView*, TableHeaderLook&, int) {}
    virtual void didSelectRowAtIndexPath(TableView*, IndexPath) {}
};

class TableView : public QListView {
  public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    TableViewDelegate* tableDelegate() const { return delegate_; }

    // Reads sections, counts and heights again and repaints.
    void reloadData();
    // The cell kept for the identifier, or nullptr before the first one was handed over.
    TableCell* dequeueReusableCellWithIdentifier(const QString& reuseIdentifier) const;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double height) { headerHeight_ = height; }
    // Empty room after the last row (the footer view's height).
    void setTableFooterHeight(int height);
    int tableFooterHeight() const { return footerHeight_; }
    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    QColor tableBackgroundColor() const { return background_; }
    void setTableBackgroundColor(const QColor& color);
    void setSectionIndexColor(const QColor& color);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    // Rows whose rectangle meets the viewport, top first.
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // The row's rectangle in viewport coordinates (empty for no such row).
    QRect rectForRowAtIndexPath(IndexPath indexPath) const;
    QRect rectForHeaderInSection(int section) const;
    IndexPath indexPathForRowAtPoint(const QPoint& viewportPoint) const;
    void scrollToRowAtIndexPath(IndexPath indexPath, bool atTop = false);
    void scrollToSection(int section);
    QString headerTitle(int section) const;
    QStringList sectionIndexTitles() const { return indexTitles_; }
    // The section index's widget (hidden when there are no titles) and the
    // rectangle of its i-th title in that widget.
    QWidget* sectionIndexBar() const;
    QRect sectionIndexTitleRect(int i) const;

    // Fills the row's cell and lays it out at the row's size (for reading
    // its texts or finding a button in it). nullptr for no such row.
    TableCell* cellForRowAtIndexPath(IndexPath indexPath);

    // The open row, its utility buttons' rectangles (viewport coordinates,
    // in the order added), and opening or closing it. A row whose cell has
    // no right utility buttons does not open.
    IndexPath openSwipeIndexPath() const { return openRow_; }
    bool openSwipeRow(IndexPath indexPath);
    void closeSwipeRow();
    std::vector<QRect> utilityButtonRects() const;
    const std::vector<UtilityButton>& openUtilityButtons() const { return openButtons_; }

    // The keyboard's row (invalid when none); setting it scrolls it into view.
    IndexPath currentRow() const { return currentRow_; }
    void setCurrentRow(IndexPath indexPath);
    // Offers the row's right utility buttons as an action sheet over the
    // window; false when the row has none.
    bool showRowActions(IndexPath indexPath);

    // How many times a row's cell was filled since the last reset (tests).
    size_t cellFillCount() const { return fills_; }
    void resetCellFillCount() { fills_ = 0; }

    // For the painting delegate.
    void paintFlatRow(QPainter* painter, const QRect& rect, int flatRow);
    int flatRowHeight(int flatRow) const;
    // What assistive tools read for a flat row: a header's title or the
    // texts the row's cell shows.
    QString flatRowText(int flatRow);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    class Model;
    class Painter;
    class IndexBar;
    struct Section {
        int firstFlat = 0;  // the header row, or the first row when there is none
        int rows = 0;
        bool header = false;
    };
    // A flat row: section, row within it (-1 for the header), or the footer.
    struct FlatRow {
        int section = -1;
        int row = -1;
        bool footer = false;
    };
    FlatRow flatToRow(int flat) const;
    int flatOf(IndexPath indexPath) const;
    int flatCount() const;
    TableCell* fill(IndexPath indexPath, const QSize& size);
    void layoutCell(TableCell* cell, const QSize& size);
    void handleTap(const QPoint& pos);
    void triggerUtilityButton(IndexPath indexPath, int index);
    // The row `step` rows from the current one (clamped), headers skipped.
    IndexPath stepRow(int step) const;
    int openOffset() const;
    void placeIndexBar();

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    Model* model_ = nullptr;
    Painter* painter_ = nullptr;
    IndexBar* indexBar_ = nullptr;
    std::vector<Section> sections_;
    std::vector<int> heights_;  // per flat row
    std::map<QString, QPointer<TableCell>> cells_;
    QStringList indexTitles_;
    double rowHeight_ = 44;
    double headerHeight_ = 0;
    int footerHeight_ = 0;
    QColor separatorColor_ = QColor(0xC8, 0xC7, 0xCC);
    QColor background_ = QColor(Qt::white);
    IndexPath openRow_;
    IndexPath currentRow_;
    std::vector<UtilityButton> openButtons_;
    QPoint pressPos_;
    bool pressed_ = false;
    bool swiping_ = false;
    size_t fills_ = 0;
    QImage rowImage_;  // the buffer a row's cell is rendered into
};
