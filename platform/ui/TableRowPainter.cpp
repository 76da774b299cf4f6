/*
 * Paints one table row or section header from the roles of its index and its style option. paint()
 * sorts out headers, draws an open row's swipe buttons, then hands the shifted row to paintRow()
 * and finishes with the separator and the focus frame. paintRow() works inwards: paintTrailing()
 * and paintCheck() draw at the two ends and return the edges they leave free, and the texts go
 * between. Single lines pass through drawLine() and the shared cache lines_, which looks them up
 * by the painter's current font, so the font must be set before each such call.
 */
#include "platform/ui/TableRowPainter.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/TableModel.h"
#include "platform/ui/TableTextBlockPainter.h"

namespace {

// Reads back the points that TableModel packs, x as start and y as length. A role with no value
// gives an empty list, hence no marks.
TableTextMarks marksOf(const QVariant& value) {
    TableTextMarks marks;
    for (const QVariant& v : value.toList()) {
        const QPoint p = v.toPoint();
        marks.emplace_back(p.x(), p.y());
    }
    return marks;
}

// Draws one line of text in a box (left or right aligned), elided with an
// ellipsis when it does not fit, its marked spans in the mark colour, on the
// box's vertical centre line. The line is shaped once and kept in `lines`.
void drawLine(QPainter* p, TableLineCache& lines, const QRect& box, const QString& text, const TableTextMarks& marks,
              const QColor& color, const QColor& markColor, Qt::Alignment align = Qt::AlignLeft) {
    // Callers clamp their widths to 0 on a narrow row and rely on this to draw nothing.
    if (text.isEmpty() || box.width() <= 0) return;
    // The reference lasts until the next lookup in the cache, so the line is drawn before this
    // function returns and is not kept.
    const TableLineCache::Line& line = lines.line(*p, text, marks, box.width());
    // Centres the font's line height, not the glyphs, so texts in one font share a baseline
    // whatever their letters. In a box 44 high, a line of height 20 and ascent 16 has its baseline
    // 28 below the top.
    const int baseline = box.top() + (box.height() - line.height) / 2 + line.ascent;
    int x = box.left();
    // QRect::right() is the last pixel inside the box, hence the 1 added. The advance is that of
    // the shown text, so an elided line ends at the edge too.
    if (align & Qt::AlignRight) x = box.right() + 1 - TableLineCache::advance(*p, line);
    if (align & Qt::AlignHCenter) x = box.left() + (box.width() - TableLineCache::advance(*p, line)) / 2;
    TableLineCache::draw(*p, line, x, baseline, color, markColor);
}

// Sizes are in pixels because the rectangles around the texts are fixed in the same unit. The
// weight is set either way, so a bold base font does not make plain texts bold.
QFont pixelFont(const QFont& base, int pixels, bool bold = false) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}


}  // namespace

// Placed from the top, not centred: a row 68 high leaves the same 10 below the picture as above
// it.
QRect TableRowPainter::avatarRect(const QRect& row) { return QRect(row.left() + 10, row.top() + 10, 48, 48); }

QRect TableRowPainter::actionRect(const QRect& row) {
    return QRect(row.left() + 10, row.top() + 20, std::max(0, row.width() - 20), 40);
}

// Gives an empty rectangle when there is no box to draw, which also holds for a checkable row in
// the avatar style, whose picture stands in that place.
QRect TableRowPainter::checkRect(bool checkable, int rowStyle, const QRect& rect) {
    if (!checkable || rowStyle == static_cast<int>(TableRowStyle::Avatar)) return {};
    // 24 x 24, 10 from the row's left edge, centred.
    return QRect(rect.left() + 10, rect.top() + (rect.height() - 24) / 2, 24, 24);
}

QRect TableRowPainter::trailingRect(bool hasTrailingIcon, TableCellAccessoryType accessory, const QRect& rect) {
    if (!hasTrailingIcon) return {};
    int right = rect.right() + 1;
    // Steps over the arrow (11), its margin from the edge (12) and a gap (2), the same 25 that
    // paintTrailing() takes off. In a row 320 wide with an arrow, the edge moves to 295 and the
    // button starts at 267.
    if (accessory != TableCellAccessoryType::None) right -= 12 + 11 + 2;
    return QRect(right - 24 - 4, rect.top() + (rect.height() - 24) / 2, 24, 24);
}

// The size is the model's answer, not measured here; the style option plays no part.
QSize TableRowPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return index.data(Qt::SizeHintRole).toSize();
}

void TableRowPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant contentWidth = index.data(ContentWidthRole);
    if (!contentWidth.isValid()) return;  // the footer
    // The content can be narrower than the item, which leaves room for the section index at the
    // right.
    const QRect rect(option.rect.left(), option.rect.top(), contentWidth.toInt(), option.rect.height());
    // The steps below change the pen, brush, font and render hints freely; both ways out from here
    // must restore them for the next item.
    painter->save();
    if (index.data(HeaderRole).toBool()) {
        paintHeader(painter, option, index, rect);
        painter->restore();
        return;
    }
    const TableTones tones = tonesFor(option.palette);
    int shift = 0;
    const QVariantList buttons = index.data(SwipeButtonsRole).toList();
    if (!buttons.isEmpty()) {
        painter->setFont(pixelFont(option.font, 15));
        for (const QVariant& b : buttons) {
            const QVariantList parts = b.toList();
            // Button rectangles are given within the row, so they are moved to where the row
            // stands. Their widths add up to the distance the row slides left: two buttons of 80
            // shift it by 160.
            const QRect r = parts.value(0).toRect().translated(rect.topLeft());
            shift += r.width();
            painter->fillRect(r, tones.tone(static_cast<TableTextTone>(parts.value(2).toInt())).text);
            painter->setPen(tones.buttonTitle);
            painter->drawText(r, Qt::AlignCenter, parts.value(1).toString());
        }
    }
    const QRect cellRect = rect.translated(-shift, 0);
    // Counts rows only, as headers have returned by now.
    ++painted_;
    paintRow(painter, option, index, cellRect, tones);
    // Drawn after the row, whose background would otherwise cover it, on the last pixel line
    // inside the rectangle. It slides with the row when the buttons are open.
    painter->fillRect(QRect(cellRect.left(), rect.bottom(), cellRect.width(), 1),
                      index.data(SeparatorColorRole).value<QColor>());
    if (index.data(FocusFrameRole).toBool()) {
        // The keyboard's current row: a frame in the Link colour, which
        // stands out from the row's background (3:1 and more).
        painter->setPen(QPen(option.palette.color(QPalette::Link), 2));
        painter->setBrush(Qt::NoBrush);
        // Uses the unshifted rectangle, so the frame surrounds the open row's buttons too. A pen 2
        // wide reaches 1 to each side of its path; the inset of 1 keeps the whole stroke inside
        // the row, where a repaint of this row covers it.
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

void TableRowPainter::paintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QRect& rect) const {
    // The band fills the item's full width, past the content, while the title keeps to the
    // content's width.
    p->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    // One font serves both the painter and the metrics that elide the title; with different ones
    // the cut would not match the width drawn.
    const QFont font = pixelFont(option.font, 14, true);
    p->setFont(font);
    // A title longer than the band (an address book's long name) ends with
    // an ellipsis inside the margin instead of running out of the band.
    const QRect text = rect.adjusted(15, 0, -15, 0);
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(font).elidedText(index.data(TitleRole).toString(), Qt::ElideRight, text.width()));
}

// A row's texts as the painter draws them: what each says, its marks, and
// the colours their tones give in the row's palette (faded on a disabled row).
struct TableRowPainter::Texts {
    QString title;
    QString detail;
    TableTextMarks titleMarks;
    TableTextMarks detailMarks;
    QColor titleColor;
    QColor detailColor;
    QColor markColor;
};

void TableRowPainter::paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                               const QRect& rect, const TableTones& tones) const {
    const bool selected = index.data(ShownSelectedRole).toBool();
    // The selected look follows the model's role, not the view's selection state in the option.
    p->fillRect(rect, selected ? tones.selectedBackground : tones.rowBackground);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const auto style = static_cast<TableRowStyle>(index.data(RowStyleRole).toInt());
    // Paragraph and sheet rows take the whole rectangle and return before anything else is drawn,
    // so they show no accessory, trailing button or check box.
    switch (style) {
        case TableRowStyle::Paragraph:
            TableTextBlockPainter::paintParagraph(p, option, index, rect, textsOf(tones, index).titleColor);
            return;
        case TableRowStyle::Sheet:
            TableTextBlockPainter::paintSheetRow(p, option, index, rect, textsOf(tones, index).titleColor);
            return;
        default:
            break;
    }
    const Texts texts = textsOf(tones, index);
    // Drawn for action rows as well, but the edge it returns is not used there: their title is
    // centred on the full row.
    const int right = paintTrailing(p, option.palette, index, rect);
    switch (style) {
        case TableRowStyle::Action:
            paintActionTexts(p, option.font, texts, rect);
            return;
        case TableRowStyle::Avatar:
            paintAvatarAndTexts(p, option, index, texts, rect, right);
            return;
        default:
            break;
    }
    // Reached by the title-and-detail styles alone, as the avatar and action styles have returned.
    const int left = paintCheck(p, option.palette, index, rect);
    const auto accessory = static_cast<TableCellAccessoryType>(index.data(AccessoryRole).toInt());
    // Without an accessory the texts stop 15 before the right edge; with one, paintTrailing() has
    // already left a gap and the 15 is given back. In a row 320 wide without a check box, where
    // texts start at 15, that makes 290 without an accessory and 280 with an arrow.
    const int width = std::max(0, right - 15 - left + (accessory == TableCellAccessoryType::None ? 0 : 15));
    paintTitleAndDetail(p, option.font, index, texts, QRect(left, rect.top(), width, rect.height()));
}

TableRowPainter::Texts TableRowPainter::textsOf(const TableTones& tones, const QModelIndex& index) {
    const bool selected = index.data(ShownSelectedRole).toBool();
    // A role without a value reads as 0, the Normal tone. The same tone can give another colour on
    // the selected background, so the selection goes into the lookup.
    auto color = [&](int role) { return tones.textColor(static_cast<TableTextTone>(index.data(role).toInt()), selected); };
    Texts texts;
    texts.title = index.data(TitleRole).toString();
    texts.detail = index.data(DetailRole).toString();
    texts.titleMarks = marksOf(index.data(TitleMarksRole));
    texts.detailMarks = marksOf(index.data(DetailMarksRole));
    texts.titleColor = color(TitleToneRole);
    texts.detailColor = color(DetailToneRole);
    if (!index.data(EnabledRole).toBool()) {
        // Multiplies the alpha the tone already has instead of replacing it: a colour at 0.5
        // becomes 0.2.
        texts.titleColor.setAlphaF(texts.titleColor.alphaF() * 0.4f);
        texts.detailColor.setAlphaF(texts.detailColor.alphaF() * 0.4f);
    }
    texts.markColor = color(MarkToneRole);
    return texts;
}

// Returns the x where the free space ends, one past its last pixel. With nothing at the right this
// is the row's own edge; an arrow takes 25 off, and a trailing button moves it to 4 before the
// button.
int TableRowPainter::paintTrailing(QPainter* p, const QPalette& pal, const QModelIndex& index, const QRect& rect) {
    int right = rect.right() + 1;
    const auto accessory = static_cast<TableCellAccessoryType>(index.data(AccessoryRole).toInt());
    if (accessory == TableCellAccessoryType::DisclosureIndicator) {
        // The arrow, 11 x 22, 12 from the row's right edge, centred.
        const QRect arrow(right - 12 - 11, rect.top() + (rect.height() - 22) / 2, 11, 22);
        const QPixmap image = index.data(AccessoryImageRole).value<QPixmap>();
        if (!image.isNull()) {
            p->drawPixmap(arrow, image);
        } else {
            p->setPen(QPen(pal.color(QPalette::PlaceholderText), 2));
            const QPoint c = arrow.center();
            // Without an image the arrow is two strokes, 6 wide and 12 high, around the centre of
            // the same rectangle, so the texts beside it do not move.
            p->drawPolyline(QPolygon({QPoint(c.x() - 3, c.y() - 6), QPoint(c.x() + 3, c.y()), QPoint(c.x() - 3, c.y() + 6)}));
        }
        right -= 12 + 11 + 2;
    }
    const QIcon trailing = index.data(TrailingIconRole).value<QIcon>();
    if (!trailing.isNull()) {
        const QRect t = trailingRect(true, accessory, rect);
        trailing.paint(p, t);
        right = t.left() - 4;
    }
    return right;
}

void TableRowPainter::paintActionTexts(QPainter* p, const QFont& font, const Texts& texts, const QRect& rect) const {
    const QRect band = actionRect(rect);
    p->setFont(pixelFont(font, 17));
    drawLine(p, lines_, band, texts.title, texts.titleMarks, texts.titleColor, texts.markColor, Qt::AlignCenter);
    p->setFont(pixelFont(font, 15));
    p->setPen(texts.detailColor);
    // Starts 10 under the band and ends 10 above the row's bottom. In a row 120 high the band
    // covers 20 to 59 and the detail gets 70 to 109, 40 high; a row too short for it gives height
    // 0, not a negative one.
    const QRect below(rect.left() + 10, band.bottom() + 1 + 10, std::max(0, rect.width() - 20),
                      std::max(0, rect.bottom() - 10 - band.bottom() - 10));
    // Painted directly, as the line cache holds single elided lines and this text wraps.
    p->drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, texts.detail);
}

void TableRowPainter::paintAvatarAndTexts(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                          const Texts& texts, const QRect& rect, int right) const {
    const QRect a = avatarRect(rect);
    const QPixmap avatar = index.data(AvatarRole).value<QPixmap>();
    const QString initials = index.data(InitialsRole).toString();
    if (!avatar.isNull()) {
        p->drawPixmap(a, avatar);
    } else if (!initials.isEmpty()) {
        p->setPen(Qt::NoPen);
        const int seed = index.data(InitialsSeedRole).toInt();
        // Colours repeat when the seed passes their number: seed 9 among 4 colours takes the one
        // at 1. The test for an empty list also guards the remainder from dividing by zero.
        p->setBrush(seed >= 0 && !avatarColors_.isEmpty() ? avatarColors_.at(seed % avatarColors_.size())
                                                          : option.palette.color(QPalette::Link));
        p->drawEllipse(a);
        p->setFont(pixelFont(option.font, 20, true));
        p->setPen(Qt::white);
        p->drawText(a, Qt::AlignCenter, initials);
    }
    // Texts start 68 from the row's left whether or not a picture or initials were drawn, so
    // titles line up from row to row.
    const int x = a.right() + 1 + 10;
    const QRect textBox(x, rect.top() + 10, std::max(0, right - 2 - x), 24);
    p->setFont(pixelFont(option.font, 17));
    if (texts.detail.isEmpty()) {
        // A single line sits on the row's centre.
        drawLine(p, lines_, QRect(x, rect.top(), textBox.width(), rect.height()), texts.title, texts.titleMarks,
                 texts.titleColor, texts.markColor);
        return;
    }
    drawLine(p, lines_, textBox, texts.title, texts.titleMarks, texts.titleColor, texts.markColor);
    p->setFont(pixelFont(option.font, 14));
    // The title and detail boxes, 24 each, together span the avatar's 48.
    drawLine(p, lines_, textBox.translated(0, 24), texts.detail, texts.detailMarks, texts.detailColor, texts.markColor);
}

// Returns the x where the texts begin, from the row's left: 15 without a check box, or 44 with one
// (a margin of 10, the box of 24 and a gap of 10).
int TableRowPainter::paintCheck(QPainter* p, const QPalette& pal, const QModelIndex& index, const QRect& rect) {
    const QVariant checkState = index.data(Qt::CheckStateRole);
    if (!checkState.isValid()) return rect.left() + 15;
    const bool checked = checkState.toInt() == Qt::Checked;
    const QRect box = checkRect(true, index.data(RowStyleRole).toInt(), rect);
    const QPixmap image = index.data(CheckImageRole).value<QPixmap>();
    const QColor tint = pal.color(QPalette::Highlight);
    if (!image.isNull()) {
        p->drawPixmap(box, image);
    } else if (index.data(RadioRole).toBool()) {
        // A ring, with a dot when chosen.
        p->setPen(QPen(checked ? tint : pal.color(QPalette::PlaceholderText), 1.5));
        p->setBrush(Qt::NoBrush);
        // Inset by 3.5 on each side, the ring is 17 across in the box of 24; the dot below, inset
        // by 8, is 8 across and shares its centre.
        p->drawEllipse(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5));
        if (checked) {
            p->setPen(Qt::NoPen);
            p->setBrush(tint);
            p->drawEllipse(QRectF(box).adjusted(8, 8, -8, -8));
        }
    } else {
        // A rounded box, filled and ticked when checked.
        p->setPen(QPen(checked ? tint : pal.color(QPalette::PlaceholderText), 1.5));
        p->setBrush(checked ? QBrush(tint) : QBrush(Qt::NoBrush));
        p->drawRoundedRect(QRectF(box).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
        if (checked) {
            p->setPen(QPen(Qt::white, 2));
            const QPointF o = box.topLeft();
            // The tick's points are measured from the corner of the 24 x 24 box, so they must be
            // changed along with its size in checkRect().
            p->drawPolyline(QPolygonF({o + QPointF(7, 12.5), o + QPointF(10.5, 16), o + QPointF(17, 8.5)}));
        }
    }
    return box.right() + 1 + 10;
}

// `box` is already clear of the check box and whatever stands at the right, so each style only
// divides it between title and detail.
void TableRowPainter::paintTitleAndDetail(QPainter* p, const QFont& font, const QModelIndex& index, const Texts& texts,
                                          const QRect& box) const {
    const int left = box.left();
    const int width = box.width();
    const QFont titleFont = pixelFont(font, 17);
    const QFont detailFont = pixelFont(font, 16);
    switch (static_cast<TableRowStyle>(index.data(RowStyleRole).toInt())) {
        case TableRowStyle::Subtitle: {
            if (texts.detail.isEmpty()) {
                p->setFont(titleFont);
                drawLine(p, lines_, box, texts.title, texts.titleMarks, texts.titleColor, texts.markColor);
                return;
            }
            const int titleHeight = QFontMetrics(titleFont).height();
            const int h = titleHeight + 2 + QFontMetrics(detailFont).height();
            // Centres the two lines as one block. With a title 20 high and a detail 19, the block
            // is 41 with its gap of 2, and in a box 61 high it starts 10 down.
            const int top = box.top() + (box.height() - h) / 2;
            p->setFont(titleFont);
            drawLine(p, lines_, QRect(left, top, width, titleHeight), texts.title, texts.titleMarks, texts.titleColor,
                     texts.markColor);
            p->setFont(detailFont);
            drawLine(p, lines_, QRect(left, top + titleHeight + 2, width, QFontMetrics(detailFont).height()),
                     texts.detail, texts.detailMarks, texts.detailColor, texts.markColor);
            return;
        }
        case TableRowStyle::Value1: {
            // The detail at the right, whole; the title takes what is left.
            // A set width is the box's least (a column of counts lines up);
            // a longer detail widens it, as an unset one, to half the row.
            p->setFont(detailFont);
            const int detailWidth = index.data(DetailWidthRole).toInt();
            // Measured as the painter draws (its device's metrics), with a
            // point for rounding, so a short detail is never elided.
            const int own = std::min(width / 2, p->fontMetrics().horizontalAdvance(texts.detail) + 1);
            // In a width of 280, a detail measuring 50 with its extra point takes 50, or 70 when
            // the set width is 70; one of 200 is held to half, 140. The outer limit keeps a large
            // set width from passing the box. The title then gets the rest less a gap of 8: 222,
            // 202 or 132.
            const int dw = std::min(width, std::max(detailWidth, own));
            drawLine(p, lines_, QRect(box.right() + 1 - dw, box.top(), dw, box.height()), texts.detail,
                     texts.detailMarks, texts.detailColor, texts.markColor, Qt::AlignRight);
            p->setFont(titleFont);
            drawLine(p, lines_, QRect(left, box.top(), std::max(0, width - dw - (dw > 0 ? 8 : 0)), box.height()),
                     texts.title, texts.titleMarks, texts.titleColor, texts.markColor);
            return;
        }
        case TableRowStyle::Value2: {
            p->setFont(titleFont);
            // The title's column is 90 whatever its text, with a gap of 8 after it, so the details
            // of neighbouring rows start at the same place.
            drawLine(p, lines_, QRect(left, box.top(), 90, box.height()), texts.title, texts.titleMarks,
                     texts.titleColor, texts.markColor, Qt::AlignRight);
            p->setFont(detailFont);
            drawLine(p, lines_, QRect(left + 98, box.top(), std::max(0, width - 98), box.height()), texts.detail,
                     texts.detailMarks, texts.detailColor, texts.markColor);
            return;
        }
        default:
            p->setFont(titleFont);
            // Only a title wider than its box wraps; a shorter one takes the cached path below.
            // The wrapped title is drawn in one colour, without its marks, and this style draws no
            // detail.
            if (index.data(WrapsTitleRole).toBool() && p->fontMetrics().horizontalAdvance(texts.title) > box.width()) {
                p->setPen(texts.titleColor);
                p->drawText(box.adjusted(0, 10, 0, -10), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                            texts.title);
                return;
            }
            drawLine(p, lines_, box, texts.title, texts.titleMarks, texts.titleColor, texts.markColor);
            return;
    }
}
