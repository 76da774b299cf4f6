/*
 * Paints paragraph and sheet rows straight from the index's roles. Both measure from the row's own
 * rectangle, and paragraphs wrap at the public paragraphWidth, so other code can measure with the
 * same width.
 */
#include "platform/ui/TableTextBlockPainter.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "platform/ui/TableRoles.h"

namespace {

constexpr int kTextLeft = 10;
constexpr int kTextTop = 7;
// Room kept below a paragraph's title before its detail, and around the
// detail's text on its ground.
constexpr int kDetailGap = 15;
constexpr int kDetailPadding = 25;

// A sheet row: the row's number in a 40-wide column, a rule, then its
// columns from 53, each starting 8 before its rule.
constexpr int kNumberLeft = 5;
constexpr int kNumberWidth = 40;
constexpr int kFirstColumn = 53;
constexpr int kColumnInset = 8;

}  // namespace

// A row 320 wide wraps at 295; one of 110 would give 85 and is held at 100.
int TableTextBlockPainter::paragraphWidth(int rowWidth) { return std::max(100, rowWidth - 25); }

void TableTextBlockPainter::paintParagraph(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                           const QRect& rect, const QColor& ink) {
    const QPalette& pal = option.palette;
    // Only the left and right bits are kept, because each drawText below adds its own vertical
    // alignment.
    const auto align = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt()) &
                       (Qt::AlignLeft | Qt::AlignRight);
    const int width = paragraphWidth(rect.width());
    p->setFont(option.font);
    const QFontMetrics fm(option.font);
    const QString title = index.data(TitleRole).toString();
    // The height is measured with the font, width and wrapping used for drawing; the detail's
    // place depends on it.
    const int titleHeight = fm.boundingRect(QRect(0, 0, width, rect.height()), Qt::TextWordWrap, title).height();
    // A title 20 high gets a box of 25 from 7 down, ending at 32; a row only 30 high cuts it to
    // 23.
    const QRect titleBox(rect.left() + kTextLeft, rect.top() + kTextTop, width,
                         std::min(titleHeight + 5, std::max(0, rect.height() - kTextTop)));
    p->setPen(ink);
    p->drawText(titleBox, static_cast<int>(align | Qt::AlignTop) | Qt::TextWordWrap, title);
    const QString detail = index.data(DetailRole).toString();
    if (detail.isEmpty()) return;
    const int detailHeight = fm.boundingRect(QRect(0, 0, width, rect.height()), Qt::TextWordWrap, detail).height();
    // For the same title the detail starts at 35, which leaves 3 clear under the title's box.
    const int top = rect.top() + titleHeight + kDetailGap;
    // QRect's bottom() is the last line inside, hence the + 1. A row that ends above `top` gives
    // height 0, not a negative one.
    const QRect ground(rect.left() + kTextLeft, top, width,
                       std::min(detailHeight + kDetailPadding, std::max(0, rect.bottom() + 1 - top)));
    p->fillRect(ground, pal.color(QPalette::AlternateBase));
    p->setPen(pal.color(QPalette::Text));
    p->drawText(ground, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextWordWrap, detail);
}

void TableTextBlockPainter::paintSheetRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                          const QRect& rect, const QColor& ink) {
    const QPalette& pal = option.palette;
    const QColor rule = pal.color(QPalette::Mid);
    QFont small = option.font;
    // A 17 point row font gives 14 points here.
    small.setPointSizeF(small.pointSizeF() * 14.0 / 17.0);
    p->setFont(small);
    p->setPen(ink);
    const int h = rect.height();
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    auto textBox = [&](int x, int width) { return QRect(rect.left() + x, rect.top() + kTextTop, width, std::max(1, h - kTextTop)); };
    p->drawText(textBox(kNumberLeft, kNumberWidth), flags, index.data(TitleRole).toString());
    p->fillRect(QRect(rect.left() + kNumberLeft + kNumberWidth, rect.top(), 1, h), rule);
    const QVariantList columns = index.data(SheetColumnsRole).toList();
    // A missing width reads as 0 and is raised to 1, so the columns still advance.
    const int w = std::max(1, index.data(SheetColumnWidthRole).toInt());
    for (int i = 0; i < columns.size(); ++i) {
        // With w = 100 the rules stand at 53, 153 and 253 and the boxes start at 45, 145 and 245.
        // The first column draws no rule because the number's own, at 45, already bounds it.
        const int x = kFirstColumn + i * w;
        if (i > 0) p->fillRect(QRect(rect.left() + x, rect.top(), 2, h), rule);
        const QVariantList column = columns[i].toList();
        // A column is a list of text, then picture; value(1) of a shorter list is an empty
        // variant, so the picture is null and the text is drawn.
        const QPixmap picture = column.value(1).value<QPixmap>();
        if (picture.isNull()) {
            p->setPen(ink);
            p->drawText(textBox(x - kColumnInset, w), flags, column.value(0).toString());
            continue;
        }
        // The size is in device independent units: a picture of 80 pixels at ratio 2 is centred as
        // 40 wide.
        const QSize size = picture.deviceIndependentSize().toSize();
        p->drawPixmap(QRect(QPoint(rect.left() + x - kColumnInset + (w - size.width()) / 2,
                                   rect.top() + (h - size.height()) / 2),
                            size),
                      picture);
    }
}
