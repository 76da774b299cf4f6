// A sectioned table on Qt's model/view: sections with optional header rows,
// rows whose height the delegate gives, a section index beside the rows (the
// rows leave room for it), a footer space, and rows that slide open to their
// swipe actions.
//
// The table sits on a TableModel (sections as top-level items, rows as their
// children): by default one that reads the data source, or one set with
// setTableModel(). A flat model over it (a header row per section that has a
// header height, then the section's rows, then the footer) is what the list
// view lays out; heights are plain numbers from the delegate, cached. Each
// row the model describes (TableRow, from rowForIndexPath) is painted from the
// model's roles by the table's item delegate, with no widget per row; the
// model is the one source of what a row shows.
// A change of one row's data (the model's dataChanged) repaints that row,
// its height kept; counts or heights that change need a reload.
//
// A model with a page size shows its rows in blocks: the view fetches the
// next block when scrolled to the end, and scrolling to a row, a section, or
// to the end fetches through it.
//
// A tap on a row's trailing button calls
// accessoryButtonTappedForRowWithIndexPath, on its check box
// didToggleCheckForRowAtIndexPath (not for a disabled row), elsewhere
// didSelectRowAtIndexPath (not for a disabled row). A tap while a row is open
// closes it, or (on a revealed button) reports that button to
// didTriggerRowAction. A header row paints with the look willDisplayHeaderView leaves in its
// TableHeaderLook, its title the model's section title (what assistive
// tools and headerTitle() read).
//
// Keyboard: the table keeps a current row, drawn with a focus frame while the
// table has focus. Up and Down move it (skipping headers), Home and End go to
// the first and last row, Enter or Return selects it as a tap does, Space
// toggles its check box as a tap on the box does, and
// Delete, the menu key or a right click offer the row's swipe actions as an
// action sheet (plus a cancel action) whose choice is reported as a tap on
// the revealed button is. Each row is readable by assistive tools: its
// accessible text is the texts it shows.
//
// The kit's parts: the data source's model (TableSourceModel), the flat
// model (TableFlatModel), the row painter (TableRowPainter), the section
// index (TableIndexBar) and the scroll bar's look (TableScrollBarStyle);
// this class keeps the layout, the keys and the swipe actions.
//
// Main thread only. The data source and delegate are not owned and must
// outlive the table's use of them (the screen that owns the table is both).
#pragma once

#include <QColor>
#include <QListView>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableModel.h"
#include "platform/ui/TableRowPainter.h"

class QLabel;
class TableFlatModel;
class TableIndexBar;
class TableSourceModel;
class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    virtual int numberOfRowsInSection(TableView* table, int section) = 0;
    // The row described for painting from roles (not asked when the table
    // shows a model of its own, setTableModel()).
    virtual TableRow rowForIndexPath(TableView*, IndexPath) { return {}; }
    virtual QString titleForHeaderInSection(TableView*, int) { return {}; }
    // The index at the right edge (none when empty).
    virtual QStringList sectionIndexTitlesForTableView(TableView*) { return {}; }
    // The section a tap on the index's title leads to.
    virtual int sectionForSectionIndexTitle(TableView*, const QString&, int index) { return index; }
};

// The colours a section header paints in (its title is the model's
// section title): the table's tones' header colours, which the delegate may
// change.
struct TableHeaderLook {
    QColor tintColor;   // background
    QColor textColor;
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // -1: the table's rowHeight(); -1 for a header: sectionHeaderHeight().
    virtual double heightForRowAtIndexPath(TableView*, IndexPath) { return -1; }
    virtual double heightForHeaderInSection(TableView*, int) { return -1; }
    virtual void willDisplayHeaderView(TableView*, TableHeaderLook&, int) {}
    virtual void didSelectRowAtIndexPath(TableView*, IndexPath) {}
    // A row's trailing button, and its swipe action `index` (from 0).
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath) {}
    virtual void didTriggerRowAction(TableView*, IndexPath, int) {}
    // A row's check box was tapped: `checked` is the state asked
    // for (the row's state flipped); the row shows what the model says next.
    virtual void didToggleCheckForRowAtIndexPath(TableView*, IndexPath, bool /*checked*/) {}
};

class TableView : public QListView {
    Q_OBJECT

  public:
    // The name of a row's check box among its parts (rectForRowPart).
    static constexpr const char* kCheckBoxPart = "checkboxButton";

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    // A model of the table's own kind instead of the data source's counts
    // and rows (not owned; nullptr: the data source again).
    void setTableModel(TableModel* model);
    // The model the table shows, and the flat model its list view lays out.
    TableModel* tableModel() const;
    QAbstractItemModel* flatModel() const;
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    TableViewDelegate* tableDelegate() const { return delegate_; }

    // Reads sections, counts and heights again and repaints.
    void reloadData();

    void setRowHeight(double height) { rowHeight_ = height; }
    void setSectionHeaderHeight(double height) { headerHeight_ = height; }
    // Empty room after the last row (the footer view's height). Rows that
    // fit the viewport are given only the room left below them, so a list
    // that fits never scrolls.
    void setTableFooterHeight(int height);
    int tableFooterHeight() const { return footerHeight_; }
    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    void setTableBackgroundColor(const QColor& color);
    void setSectionIndexColor(const QColor& color);
    // The line shown, in the palette's text colour, while the table has no
    // row at all ("No contacts"); empty: nothing shown.
    void setEmptyText(const QString& text);
    // The colours of the rows' tones, their backgrounds, the section
    // headers and the swipe buttons (TableTones); none: the palette's own
    // pairs (TableTones::fromPalette of the table's palette). An application
    // with a theme hands its tables the theme's, again at every change.
    void setTones(std::optional<TableTones> tones);
    TableTones tones() const;
    // The round colours behind avatars' initials, taken in turn by the
    // rows' seeds (none: the palette's Link).
    void setAvatarColors(const QList<QColor>& colors);
    // The disclosure arrow (none: a drawn chevron).
    void setDisclosureImage(const QPixmap& image);
    // The radio button of a row that is one choice among its section's,
    // unchecked and checked (null: a drawn ring and dot).
    void setRadioImages(const QPixmap& unchecked, const QPixmap& checked);
    // The check box of a row that can be checked, and the radio button, by
    // their names in the application's images (null: a drawn box and tick,
    // ring and dot): read when a row first shows one (most lists never do).
    void setCheckImagesNamed(const std::string& unchecked, const std::string& checked);
    void setRadioImagesNamed(const std::string& unchecked, const std::string& checked);

    // Every section and row, fetched or not.
    int numberOfSections() const;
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

    // The row as the model describes it.
    TableRow rowAt(IndexPath indexPath) const;
    // The texts the row shows.
    QStringList rowTexts(IndexPath indexPath);
    // The rectangle (viewport coordinates) of a named part of a row in view:
    // its trailing button (by its name), "iconButton" (its avatar) or
    // kCheckBoxPart. Empty when the row has no such part.
    QRect rectForRowPart(IndexPath indexPath, const QString& objectName);

    // A live widget over a row (an editor its row leaves room
    // for), inset by the margins: a child of the viewport, placed on the
    // row whenever the rows are laid out or scroll, hidden while there is no
    // such row. The table owns it; another widget for the row, or nullptr,
    // deletes the one before.
    void setRowWidget(IndexPath indexPath, QWidget* widget, const QMargins& margins = {});
    QWidget* rowWidget(IndexPath indexPath) const;

    // The open row, its utility buttons' rectangles (viewport coordinates,
    // in the order added), and opening or closing it. A row without swipe
    // actions does not open.
    IndexPath openSwipeIndexPath() const { return openRow_; }
    bool openSwipeRow(IndexPath indexPath);
    void closeSwipeRow();
    std::vector<QRect> utilityButtonRects() const;
    const std::vector<UtilityButton>& openUtilityButtons() const { return openButtons_; }

    // The keyboard's row (invalid when none); setting it scrolls it into view.
    IndexPath currentRow() const { return currentRow_; }
    void setCurrentRow(IndexPath indexPath);
    // Takes the keyboard focus with the first row in view as the current row
    // (a search field's Down leads here).
    void focusFirstRow();
    // Offers the row's right utility buttons as an action sheet over the
    // window; false when the row has none.
    bool showRowActions(IndexPath indexPath);

    // How many rows were painted since the last reset (tests and
    // benchmarks: a paint reads only the rows in view).
    size_t rowPaintCount() const;
    void resetRowPaintCount();

    int flatRowHeight(int flatRow) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Reached with Tab and no current row yet: the first row in view becomes
    // the current one, so the focus shows on a row. Reached otherwise (a
    // screen shown, a click beside the rows), the list shows its focus by a
    // frame around itself until an arrow picks a row. A list of choices
    // (radio rows) reached without a current row makes its checked choice
    // current, however the focus came: the arrows go on from it, and Return
    // picks it again.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool showsListFocusFrame() const;
    // The colour the list shows where no row is drawn.
    QColor groundColor() const;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class TableFlatModel;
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
    // The checked radio row: among the rows in view, else, when rows in view
    // are radio rows (a list of choices) and the list is short enough for
    // one (kChoiceRowsSearched rows at most), among all; invalid when there
    // is none.
    IndexPath checkedChoice() const;
    static constexpr int kChoiceRowsSearched = 500;
    // The footer row's height now: the whole footer once the rows fill the
    // viewport, else at most the room left under them.
    int footerShownHeight() const;
    // The rows' width: the viewport's, less the section index's room.
    int rowWidth() const;
    // The rectangles of a row's parts in a row rectangle.
    QRect trailingRect(const TableRow& row, const QRect& rowRect) const;
    QRect checkRect(const TableRow& row, const QRect& rowRect) const;
    // Asks the delegate to flip a row's check box (false: the row
    // cannot be checked now).
    bool toggleCheck(IndexPath indexPath);
    // What the flat model answers for a row and a header beyond the table
    // model's roles: the table's colours and images, the open row's
    // buttons, the focus frame.
    QVariant rowData(IndexPath indexPath, const QModelIndex& index, int role) const;
    TableHeaderLook headerLook(int section) const;
    std::vector<UtilityButton> rowActions(IndexPath indexPath);
    // Fetches the model's rows through the row (a paging model).
    void fetchThrough(IndexPath indexPath);
    void rebuildFlat(bool appended);
    // After the rows changed: a current row that went is let go; while the
    // list has the keyboard it keeps a current row to show the focus on:
    // the row now in its place, else the nearest one before (`oldFlat`,
    // where it stood; -1 when there was none).
    void keepCurrentRow(int oldFlat);
    void connectModel(TableModel* model);
    void handleTap(const QPoint& pos);
    void triggerUtilityButton(IndexPath indexPath, int index);
    // The row `step` rows from the current one (clamped), headers skipped.
    IndexPath stepRow(int step) const;
    void placeIndexBar();
    void placeRowWidgets();

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    TableSourceModel* sourceModel_ = nullptr;
    TableModel* external_ = nullptr;
    TableFlatModel* model_ = nullptr;
    TableRowPainter* painter_ = nullptr;
    TableIndexBar* indexBar_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    void placeEmptyLabel();
    std::vector<Section> sections_;
    std::vector<int> heights_;  // per flat row
    int rowsHeight_ = 0;        // of every flat row but the footer
    struct RowWidget {
        IndexPath indexPath;
        QPointer<QWidget> widget;
        QMargins margins;
    };
    std::vector<RowWidget> rowWidgets_;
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
    std::optional<TableTones> tones_;
    QPixmap disclosure_;
    // A row's check box pictures, unchecked and checked; given by name, they
    // are read at their first use (the names then cleared).
    struct CheckImages {
        QPixmap unchecked;
        QPixmap checked;
        std::string uncheckedName;
        std::string checkedName;
        const QPixmap& shown(bool on);
    };
    mutable CheckImages check_;
    mutable CheckImages radio_;
};
