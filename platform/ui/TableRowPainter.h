// The item delegate of a TableView: paints each row and section header of
// the table's flat model from the index's roles (TableRoles.h) and the style
// option (its rect, palette and font), with no call back into the table.
// Rows name tones, not colours; their colours are the palette's:
//   Normal Text, Secondary PlaceholderText, Accent Link,
//   Destructive BrightText, Count LinkVisited, Match HighlightedText,
//   Dimmed the disabled group's WindowText;
//   the row's background Base, or Highlight for a row shown selected.
// An avatar's initials sit on one of the painter's avatar colours, picked by
// the row's seed (the Link colour without a seed or colours). A
// header is its title on its band colour; a row is laid out by its style
// (TableRowStyle). The open row slides left over its swipe buttons and the
// keyboard's current row has a focus frame.
//
// The rectangles of a row's parts are public: the table hit-tests
// taps against the same places the painter draws them.
//
// Taps and keys on a row are the table's: the delegate edits nothing.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "platform/ui/TableIndexPath.h"
#include "platform/ui/TableLineCache.h"
#include "platform/ui/TableRoles.h"

struct TableRow;

class TableRowPainter : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit TableRowPainter(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
        return false;
    }

    // The round colours of avatars' initials, taken in turn by a row's seed.
    void setAvatarColors(const QList<QColor>& colors) { avatarColors_ = colors; }

    // How many rows (not headers) were painted since the last reset.
    size_t paintedRows() const { return painted_; }
    void resetPaintedRows() { painted_ = 0; }

    // A text tone's (TableTextTone) colour in the palette the table hands
    // its rows.
    static QColor toneColor(const QPalette& pal, const QVariant& tone);
    static QRect trailingRect(bool hasTrailingIcon, TableCellAccessoryType accessory, const QRect& rowRect);
    static QRect avatarRect(const QRect& rowRect);
    static QRect actionRect(const QRect& rowRect);
    // A row's parts in its rectangle (empty when it has none).
    static QRect checkRect(bool checkable, int rowStyle, const QRect& rowRect);

  private:
    void paintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& rect) const;
    void paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                        const QRect& rect) const;
    QList<QColor> avatarColors_;
    // The rows' lines as last shaped: painting is const, keeping them is not.
    mutable TableLineCache lines_;
    mutable size_t painted_ = 0;
};
