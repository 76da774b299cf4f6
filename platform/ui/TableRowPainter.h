// The item delegate of a TableView: paints each row and section header of
// the table's flat model from the index's roles (TableRoles.h) and the style
// option (its rect, palette and font), with no call back into the table.
// Rows name tones, not colours; their colours are the painter's tone table
// (TableTones: each tone's colour on a row and on a row shown selected),
// the one the table hands it or, without one, the palette's own pairs
// (TableTones::fromPalette). A row's background is the table's row
// background, or its selected background for a row shown selected. A
// swipe button is filled with its tone's colour, its title in the table's
// button title colour.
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
#include <optional>

#include "platform/ui/TableIndexPath.h"
#include "platform/ui/TableLineCache.h"
#include "platform/ui/TableRoles.h"
#include "platform/ui/TableTones.h"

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

    // The tone table rows are painted from (none: the palette's own).
    void setTones(std::optional<TableTones> tones) { tones_ = std::move(tones); }
    // The tone table in force for a row painted with this palette.
    TableTones tonesFor(const QPalette& pal) const { return tones_ ? *tones_ : TableTones::fromPalette(pal); }
    static QRect trailingRect(bool hasTrailingIcon, TableCellAccessoryType accessory, const QRect& rowRect);
    static QRect avatarRect(const QRect& rowRect);
    static QRect actionRect(const QRect& rowRect);
    // A row's parts in its rectangle (empty when it has none).
    static QRect checkRect(bool checkable, int rowStyle, const QRect& rowRect);

  private:
    void paintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& rect) const;
    // A row: its background, then by its style a paragraph or sheet row
    // (TableTextBlockPainter), or its trailing parts (the arrow, a trailing
    // button) and then an action's texts, an avatar and its texts, or a
    // check box and the texts of a title-and-detail style.
    void paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& rect,
                  const TableTones& tones) const;
    struct Texts;
    static Texts textsOf(const TableTones& tones, const QModelIndex& index);
    // The arrow and the trailing button at the row's right; gives where the
    // texts must end.
    static int paintTrailing(QPainter* p, const QPalette& pal, const QModelIndex& index, const QRect& rect);
    void paintActionTexts(QPainter* p, const QFont& font, const Texts& texts, const QRect& rect) const;
    void paintAvatarAndTexts(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                             const Texts& texts, const QRect& rect, int right) const;
    // A row's check box or radio button, when it has one; gives where the
    // texts begin.
    static int paintCheck(QPainter* p, const QPalette& pal, const QModelIndex& index, const QRect& rect);
    // The title and detail laid out by the style in `box`.
    void paintTitleAndDetail(QPainter* p, const QFont& font, const QModelIndex& index, const Texts& texts,
                             const QRect& box) const;
    QList<QColor> avatarColors_;
    std::optional<TableTones> tones_;
    // The rows' lines as last shaped: painting is const, keeping them is not.
    mutable TableLineCache lines_;
    mutable size_t painted_ = 0;
};
