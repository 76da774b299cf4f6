// One row's look in a TableView: a widget that is never shown on its own. The
// table keeps one cell per reuse identifier, fills it for a row through its
// data source, lays it out at the row's size and paints it into the row; so a
// table of 100,000 rows holds a handful of cells, whatever its length.
//
// A cell has a content view (subclasses put their own views there, with a
// layout), an accessory at its right edge (none, the disclosure chevron, or a
// view of the cell's own) and, for the four standard styles, a text label and
// a detail label made on first use (default: text only; value 1: detail at
// the right; value 2: a right-aligned text then the detail; subtitle: detail
// under the text). The background colour fills the row under the cell.
//
// Buttons inside a cell work: a tap on a row first lets the table fill the
// cell for that row, then clicks the button under the tap (with the cell's
// indexPath() being that row). What a button changes in the cell lasts until
// the cell is filled for another row, so screens keep such state in their data.
//
// Main thread only. The table owns the cells its data source hands it.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class TableView;

// A row of a sectioned table: its section and its place in the section.
struct IndexPath {
    int section = -1;
    int row = -1;
    bool isValid() const { return section >= 0 && row >= 0; }
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator!=(const IndexPath& o) const { return !(*this == o); }
};

enum class TableCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableCellAccessoryType { None = 0, DisclosureIndicator = 1 };

class TableCell : public QWidget {
    Q_OBJECT

  public:
    TableCell(TableCellStyle style, const QString& reuseIdentifier);
    ~TableCell() override;

    TableCellStyle style() const { return style_; }
    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    QWidget* contentView() const { return content_; }

    // The standard labels, made on first use (nullptr for a detail label
    // that the default style does not have).
    QLabel* textLabel();
    QLabel* detailTextLabel();

    TableCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableCellAccessoryType type);
    // A view shown as the accessory (owned by the cell); nullptr removes it
    // (the accessory type then decides what shows).
    QWidget* accessoryView() const { return accessoryView_.data(); }
    void setAccessoryView(QWidget* view);

    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color) { background_ = color; }
    void setSelectedBackgroundColor(const QColor& color) { selectedBackground_ = color; }

    // The table that last filled this cell and the row it was filled for.
    TableView* tableView() const;
    IndexPath currentIndexPath() const { return indexPath_; }

    // The texts this cell shows now (its labels and buttons that are not
    // hidden), in widget-tree order.
    QStringList shownTexts() const;

    // How many cells exist now (a check that closed screens leave none).
    static int liveCount() { return live_; }

  private:
    static int live_;
    friend class TableView;
    void rebuildAccessory();
    TableCellStyle style_;
    QString reuseIdentifier_;
    QWidget* content_ = nullptr;
    QWidget* accessoryHolder_ = nullptr;
    QPointer<QWidget> accessoryView_;
    QLabel* chevron_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* detail_ = nullptr;
    TableCellAccessoryType accessoryType_ = TableCellAccessoryType::None;
    QColor background_;
    QColor selectedBackground_;
    QPointer<QWidget> table_;  // a TableView
    IndexPath indexPath_;
};
