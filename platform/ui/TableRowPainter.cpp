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
    if (text.isEmpty() || box.width() <= 0) return;
    const TableLineCache::Line& line = lines.line(*p, text, marks, box.width());
    const int baseline = box.top() + (box.height() - line.height) / 2 + line.ascent;
    int x = box.left();
    if (align & Qt::AlignRight) x = box.right() + 1 - TableLineCache::advance(*p, line);
    if (align & Qt::AlignHCenter) x = box.left() + (box.width() - TableLineCache::advance(*p, line)) / 2;
    TableLineCache::draw(*p, line, x, baseline, color, markColor);
}

QFont pixelFont(const QFont& base, int pixels, bool bold = false) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}


}  // namespace

QRect TableRowPainter::avatarRect(const QRect& row) { return QRect(row.left() + 10, row.top() + 10, 48, 48); }

QRect TableRowPainter::actionRect(const QRect& row) {
    return QRect(row.left() + 10, row.top() + 20, std::max(0, row.width() - 20), 40);
}

QRect TableRowPainter::checkRect(bool checkable, int rowStyle, const QRect& rect) {
    if (!checkable || rowStyle == static_cast<int>(TableRowStyle::Avatar)) return {};
    // 24 x 24, 10 from the row's left edge, centred.
    return QRect(rect.left() + 10, rect.top() + (rect.height() - 24) / 2, 24, 24);
}

QRect TableRowPainter::trailingRect(bool hasTrailingIcon, TableCellAccessoryType accessory, const QRect& rect) {
    if (!hasTrailingIcon) return {};
    int right = rect.right() + 1;
    if (accessory != TableCellAccessoryType::None) right -= 12 + 11 + 2;
    return QRect(right - 24 - 4, rect.top() + (rect.height() - 24) / 2, 24, 24);
}

QSize TableRowPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return index.data(Qt::SizeHintRole).toSize();
}

void TableRowPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant contentWidth = index.data(ContentWidthRole);
    if (!contentWidth.isValid()) return;  // the footer
    const QRect rect(option.rect.left(), option.rect.top(), contentWidth.toInt(), option.rect.height());
    painter->save();
    if (index.data(HeaderRole).toBool()) {
        paintHeader(painter, option, index, rect);
        painter->restore();
        return;
    }
    int shift = 0;
    const QVariantList buttons = index.data(SwipeButtonsRole).toList();
    if (!buttons.isEmpty()) {
        painter->setFont(pixelFont(option.font, 15));
        for (const QVariant& b : buttons) {
            const QVariantList parts = b.toList();
            const QRect r = parts.value(0).toRect().translated(rect.topLeft());
            shift += r.width();
            painter->fillRect(r, parts.value(2).value<QColor>());
            painter->setPen(Qt::white);
            painter->drawText(r, Qt::AlignCenter, parts.value(1).toString());
        }
    }
    const QRect cellRect = rect.translated(-shift, 0);
    ++painted_;
    paintRow(painter, option, index, cellRect);
    painter->fillRect(QRect(cellRect.left(), rect.bottom(), cellRect.width(), 1),
                      index.data(SeparatorColorRole).value<QColor>());
    if (index.data(FocusFrameRole).toBool()) {
        // The keyboard's current row: a frame in the Link colour, which
        // stands out from the row's background (3:1 and more).
        painter->setPen(QPen(option.palette.color(QPalette::Link), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

void TableRowPainter::paintHeader(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QRect& rect) const {
    p->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QFont font = pixelFont(option.font, 14, true);
    p->setFont(font);
    // A title longer than the band (an address book's long name) ends with
    // an ellipsis inside the margin instead of running out of the band.
    const QRect text = rect.adjusted(15, 0, -15, 0);
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(font).elidedText(index.data(TitleRole).toString(), Qt::ElideRight, text.width()));
}

void TableRowPainter::paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QRect& rect) const {
    const QPalette& pal = option.palette;
    const QFont& font = option.font;
    p->fillRect(rect, pal.color(index.data(ShownSelectedRole).toBool() ? QPalette::Highlight : QPalette::Base));
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    switch (static_cast<TableRowStyle>(index.data(RowStyleRole).toInt())) {
        case TableRowStyle::Paragraph:
            TableTextBlockPainter::paintParagraph(p, option, index, rect);
            return;
        case TableRowStyle::Sheet:
            TableTextBlockPainter::paintSheetRow(p, option, index, rect);
            return;
        default:
            break;
    }
    const bool enabled = index.data(EnabledRole).toBool();
    QColor title = toneColor(pal, index.data(TitleToneRole));
    QColor detail = toneColor(pal, index.data(DetailToneRole));
    if (!enabled) {
        title.setAlphaF(title.alphaF() * 0.4f);
        detail.setAlphaF(detail.alphaF() * 0.4f);
    }
    const QColor mark = toneColor(pal, index.data(MarkToneRole));
    const auto accessory = static_cast<TableCellAccessoryType>(index.data(AccessoryRole).toInt());
    const int style = index.data(RowStyleRole).toInt();
    const QString titleText = index.data(TitleRole).toString();
    const QString detailText = index.data(DetailRole).toString();
    const TableTextMarks titleMarks = marksOf(index.data(TitleMarksRole));
    const TableTextMarks detailMarks = marksOf(index.data(DetailMarksRole));
    int right = rect.right() + 1;
    if (accessory == TableCellAccessoryType::DisclosureIndicator) {
        // The arrow, 11 x 22, 12 from the row's right edge, centred.
        const QRect arrow(right - 12 - 11, rect.top() + (rect.height() - 22) / 2, 11, 22);
        const QPixmap image = index.data(AccessoryImageRole).value<QPixmap>();
        if (!image.isNull()) {
            p->drawPixmap(arrow, image);
        } else {
            p->setPen(QPen(pal.color(QPalette::PlaceholderText), 2));
            const QPoint c = arrow.center();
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
    if (style == static_cast<int>(TableRowStyle::Action)) {
        const QRect band = actionRect(rect);
        p->setFont(pixelFont(font, 17));
        drawLine(p, lines_, band, titleText, titleMarks, title, mark, Qt::AlignCenter);
        p->setFont(pixelFont(font, 15));
        p->setPen(detail);
        const QRect below(rect.left() + 10, band.bottom() + 1 + 10, std::max(0, rect.width() - 20),
                          std::max(0, rect.bottom() - 10 - band.bottom() - 10));
        p->drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, detailText);
        return;
    }
    if (style == static_cast<int>(TableRowStyle::Avatar)) {
        const QRect a = avatarRect(rect);
        const QPixmap avatar = index.data(AvatarRole).value<QPixmap>();
        const QString initials = index.data(InitialsRole).toString();
        if (!avatar.isNull()) {
            p->drawPixmap(a, avatar);
        } else if (!initials.isEmpty()) {
            p->setPen(Qt::NoPen);
            const int seed = index.data(InitialsSeedRole).toInt();
            p->setBrush(seed >= 0 && !avatarColors_.isEmpty() ? avatarColors_.at(seed % avatarColors_.size())
                                                              : pal.color(QPalette::Link));
            p->drawEllipse(a);
            p->setFont(pixelFont(font, 20, true));
            p->setPen(Qt::white);
            p->drawText(a, Qt::AlignCenter, initials);
        }
        const int x = a.right() + 1 + 10;
        const QRect textBox(x, rect.top() + 10, std::max(0, right - 2 - x), 24);
        p->setFont(pixelFont(font, 17));
        if (detailText.isEmpty()) {
            // A single line sits on the row's centre.
            drawLine(p, lines_, QRect(x, rect.top(), textBox.width(), rect.height()), titleText, titleMarks, title, mark);
            return;
        }
        drawLine(p, lines_, textBox, titleText, titleMarks, title, mark);
        p->setFont(pixelFont(font, 14));
        drawLine(p, lines_, textBox.translated(0, 24), detailText, detailMarks, detail, mark);
        return;
    }
    int left = rect.left() + 15;
    const QVariant checkState = index.data(Qt::CheckStateRole);
    if (checkState.isValid()) {
        const bool checked = checkState.toInt() == Qt::Checked;
        const bool radio = index.data(RadioRole).toBool();
        const QRect box = checkRect(true, style, rect);
        const QPixmap image = index.data(CheckImageRole).value<QPixmap>();
        if (!image.isNull()) {
            p->drawPixmap(box, image);
        } else if (radio) {
            // A ring, with a dot when chosen.
            const QColor tint = pal.color(QPalette::Highlight);
            p->setPen(QPen(checked ? tint : pal.color(QPalette::PlaceholderText), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5));
            if (checked) {
                p->setPen(Qt::NoPen);
                p->setBrush(tint);
                p->drawEllipse(QRectF(box).adjusted(8, 8, -8, -8));
            }
        } else {
            // A rounded box, filled and ticked when checked.
            const QColor tint = pal.color(QPalette::Highlight);
            p->setPen(QPen(checked ? tint : pal.color(QPalette::PlaceholderText), 1.5));
            p->setBrush(checked ? QBrush(tint) : QBrush(Qt::NoBrush));
            p->drawRoundedRect(QRectF(box).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
            if (checked) {
                p->setPen(QPen(Qt::white, 2));
                const QPointF o = box.topLeft();
                p->drawPolyline(QPolygonF({o + QPointF(7, 12.5), o + QPointF(10.5, 16), o + QPointF(17, 8.5)}));
            }
        }
        left = box.right() + 1 + 10;
    }
    const int width = std::max(0, right - 15 - left + (accessory == TableCellAccessoryType::None ? 0 : 15));
    const QRect box(left, rect.top(), width, rect.height());
    const QFont titleFont = pixelFont(font, 17);
    const QFont detailFont = pixelFont(font, 16);
    switch (static_cast<TableRowStyle>(style)) {
        case TableRowStyle::Subtitle: {
            if (detailText.isEmpty()) {
                p->setFont(titleFont);
                drawLine(p, lines_, box, titleText, titleMarks, title, mark);
                return;
            }
            const int h = QFontMetrics(titleFont).height() + 2 + QFontMetrics(detailFont).height();
            const int top = rect.top() + (rect.height() - h) / 2;
            p->setFont(titleFont);
            drawLine(p, lines_, QRect(left, top, width, QFontMetrics(titleFont).height()), titleText, titleMarks, title, mark);
            p->setFont(detailFont);
            drawLine(p, lines_, QRect(left, top + QFontMetrics(titleFont).height() + 2, width, QFontMetrics(detailFont).height()),
                     detailText, detailMarks, detail, mark);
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
            const int own = std::min(width / 2, p->fontMetrics().horizontalAdvance(detailText) + 1);
            const int dw = std::min(width, std::max(detailWidth, own));
            drawLine(p, lines_, QRect(box.right() + 1 - dw, box.top(), dw, box.height()), detailText, detailMarks, detail, mark,
                     Qt::AlignRight);
            p->setFont(titleFont);
            drawLine(p, lines_, QRect(left, box.top(), std::max(0, width - dw - (dw > 0 ? 8 : 0)), box.height()), titleText,
                     titleMarks, title, mark);
            return;
        }
        case TableRowStyle::Value2: {
            p->setFont(titleFont);
            drawLine(p, lines_, QRect(left, box.top(), 90, box.height()), titleText, titleMarks, title, mark, Qt::AlignRight);
            p->setFont(detailFont);
            drawLine(p, lines_, QRect(left + 98, box.top(), std::max(0, width - 98), box.height()), detailText, detailMarks,
                     detail, mark);
            return;
        }
        default:
            p->setFont(titleFont);
            if (index.data(WrapsTitleRole).toBool() && p->fontMetrics().horizontalAdvance(titleText) > box.width()) {
                p->setPen(title);
                p->drawText(box.adjusted(0, 10, 0, -10), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, titleText);
                return;
            }
            drawLine(p, lines_, box, titleText, titleMarks, title, mark);
            return;
    }
}

QColor TableRowPainter::toneColor(const QPalette& pal, const QVariant& tone) {
    switch (static_cast<TableTextTone>(tone.toInt())) {
        case TableTextTone::Secondary:
            return pal.color(QPalette::PlaceholderText);
        case TableTextTone::Accent:
            return pal.color(QPalette::Link);
        case TableTextTone::Destructive:
            return pal.color(QPalette::BrightText);
        case TableTextTone::Count:
            return pal.color(QPalette::LinkVisited);
        case TableTextTone::Match:
            return pal.color(QPalette::HighlightedText);
        case TableTextTone::Dimmed:
            // WindowText: tables set their Text in every group.
            return pal.color(QPalette::Disabled, QPalette::WindowText);
        case TableTextTone::Normal:
            break;
    }
    return pal.color(QPalette::Text);
}
