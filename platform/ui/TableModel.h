// The item model under a TableView: sections as top-level items, each with
// its rows as children (one column). A row is described by a TableRow
// (title, detail, avatar, index letter, contact id, accessory, style,
// enabled, check box, swipe actions); the view's delegate paints it from the
// model's roles, so no widget is made per row. Qt::DisplayRole answers a
// row's title or a section's header title, Qt::AccessibleTextRole what
// assistive tools read (the row's shown texts joined), Qt::CheckStateRole
// Qt::Checked or Qt::Unchecked for a row that can be checked (nothing for
// one that cannot).
//
// A list that pages sets a page size: the model then shows its rows in
// blocks of that many (canFetchMore / fetchMore at the root), in order, so
// that opening a list of 100,000 rows measures a block, not the list.
// Sections whose first row is not fetched yet are not shown.
//
// A subclass answers the counts, titles and rows; reload() tells the views
// that all of it changed. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

#include "platform/ui/TableIndexPath.h"
#include "platform/ui/TableRoles.h"

// How a row lays out its texts: the four title-and-detail styles, an avatar
// (a 48 x 48 picture or coloured initials) before a title over a detail, or
// an action: its title centred in a 40-high band 20 from the top (the part
// named `trailingName`, in the title colour), its detail wrapped below it.
// A paragraph: its title wrapped from the top in the table's font and,
// when it has a detail, the detail wrapped below it on the palette's
// AlternateBase ground. A sheet row: one row of a miniature spreadsheet, its
// title (the row's number) then its columns side by side, ruled in the
// palette's Mid colour. Both take the height their screen gives them.
enum class TableRowStyle {
    Default = 0,
    Value1 = 1,
    Value2 = 2,
    Subtitle = 3,
    Avatar = 4,
    Action = 5,
    Paragraph = 6,
    Sheet = 7
};

// One column of a sheet row: a text, centred and wrapped, or a picture
// (named for assistive tools) centred in the column.
struct TableSheetColumn {
    QString text;
    QPixmap picture;
    QString pictureName;
};

// What a row's text is to the reader; the row painter takes its colour from
// the table's palette (TableRowPainter.h), so a row says what, never how.
enum class TableTextTone {
    Normal = 0,      // the row's plain text
    Secondary = 1,   // quieter: a detail, or a row shown dimmed
    Accent = 2,      // a link-like title or a mark that stands out
    Destructive = 3, // an action that removes something
    Count = 4,       // a count beside its title
    Match = 5,       // the matched part of a search hit
    Dimmed = 6,      // a row that is greyed yet still answers a tap
};
// Every tone, in the order of their values (0 up).
inline constexpr std::array<TableTextTone, 7> kTableTextTones = {
    TableTextTone::Normal, TableTextTone::Secondary, TableTextTone::Accent, TableTextTone::Destructive,
    TableTextTone::Count,  TableTextTone::Match,     TableTextTone::Dimmed};

// One of a row's swipe actions: the button revealed at the row's right edge
// (its tone, which the painter fills it in, and its title), reported by its
// place among the row's actions.
struct UtilityButton {
    TableTextTone tone = TableTextTone::Destructive;
    QString title;
};

// Spans of a text shown marked (start, length in UTF-16 units).
using TableTextMarks = std::vector<std::pair<int, int>>;

struct TableRow {
    TableRowStyle style = TableRowStyle::Value1;
    QString title;
    QString detail;
    TableTextMarks titleMarks;
    TableTextMarks detailMarks;
    TableTextTone titleTone = TableTextTone::Normal;
    TableTextTone detailTone = TableTextTone::Secondary;
    TableTextTone markTone = TableTextTone::Match;
    // Drawn on the selection's background (a current choice), not selected.
    bool shownSelected = false;
    // The avatar style's picture, else its initials on a round colour: the
    // table's avatar colours taken in turn by this number (negative: the
    // accent colour).
    QPixmap avatar;
    QString initials;
    int initialsSeed = -1;
    QString indexLetter;
    QString contactId;
    TableCellAccessoryType accessory = TableCellAccessoryType::DisclosureIndicator;
    // A small button before the accessory (named, for taps and tests); none without an icon.
    QIcon trailingIcon;
    QString trailingName;
    bool enabled = true;
    // A check box before the texts, and whether it is checked.
    bool checkable = false;
    bool checked = false;
    // The check box drawn as a radio button (one choice among its section's rows).
    bool radio = false;
    // Default style: a long title wraps onto further lines instead of being
    // cut (the row's height must leave room for them).
    bool wrapsTitle = false;
    // Value 1: the least width of the detail's box at the right; a detail
    // longer than that takes its own width, at most half the row (0: always
    // its own width).
    int detailWidth = 0;
    // Paragraph and sheet: the texts aligned right (a right-to-left page).
    bool alignsRight = false;
    // Sheet: the columns after the row's number, each `sheetColumnWidth` wide.
    std::vector<TableSheetColumn> columns;
    int sheetColumnWidth = 0;
    std::vector<UtilityButton> actions;
    // What assistive tools read (empty: the texts the row shows).
    QString accessibleName;

    // The texts the row shows, in reading order.
    QStringList shownTexts() const;
};

class TableModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    // The roles (TableRoles.h) as TableModel::TitleRole and so on.
    using enum TableRole;

    explicit TableModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

    virtual int sectionCount() const = 0;
    virtual int rowCountInSection(int section) const = 0;
    virtual QString sectionTitle(int) const { return {}; }
    virtual TableRow rowAt(IndexPath indexPath) const = 0;
    // The section index beside the rows (none when empty), and the section
    // a pick of its i-th title leads to.
    virtual QStringList sectionIndexTitles() const { return {}; }
    virtual int sectionForIndexTitle(const QString&, int i) const { return i; }

    // Rows shown per block (0: all at once).
    int pageSize() const { return pageSize_; }
    void setPageSize(int rows) { pageSize_ = std::max(0, rows); }
    // Rows of all sections shown now, and in all.
    int fetchedRows() const { return fetched_; }
    int totalRows() const { return total_; }
    // Fetches blocks until the row (flat position among rows) is shown.
    void fetchThrough(int rowPosition);
    // The position of a row among all rows, sections in order (-1: none).
    int rowPosition(IndexPath indexPath) const;
    // Sections shown now (those with a fetched row, or all once every row is).
    int shownSections() const;
    int shownRowsInSection(int section) const;

    // Counts, titles and rows all changed: views forget what they showed.
    void reload();
    // One row's (or a section header's) shown data changed, its height not:
    // views repaint that row only.
    void rowChanged(IndexPath indexPath);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QHash<int, QByteArray> roleNames() const override;

    // data() and flags() build a row once for all the roles asked of it in
    // a row and keep it until another row is asked for, a reload, a
    // rowChanged() or this call (the view makes it before each paint).
    void forgetCachedRow() const { cachedPath_ = IndexPath{}; }

    // The row of an index (invalid for a section item or none).
    IndexPath indexPathOf(const QModelIndex& index) const;
    QModelIndex indexOf(IndexPath indexPath) const;

  protected:
    // Called first by reload(): a model that keeps its rows takes them anew here.
    virtual void willReload() {}
    // The row rowAt() describes, kept (see forgetCachedRow()).
    const TableRow& cachedRow(IndexPath indexPath) const;

  private:
    void recount();
    void fetchTo(int rows);
    int pageSize_ = 0;
    int fetched_ = 0;
    int total_ = 0;
    bool complete_ = true;  // every section shown
    bool announcing_ = false;  // a change is being announced
    std::vector<int> starts_;  // each section's first row position
    mutable IndexPath cachedPath_;
    mutable TableRow cachedRow_;
};
