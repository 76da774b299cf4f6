// Measures the contrast a window draws, on the picture of it (its grab):
// every visible text and control that nothing covers, in the colours they
// came out in, whatever palette, style sheet or painter drew them.
//
// A text's ground is the most common colour of its rectangle and its ink
// the drawn pixel there farthest in luminance from that ground; the pair is
// to reach 4.5:1 (3:1 for an avatar's initials, large bold text). Labels,
// buttons' titles, fields' texts and placeholders, and the visible rows of
// the tables (each text of a row on its own: the row's picture is cut into
// the blocks its texts make, so a quiet detail is not hidden by its bold
// title), their section headers and open swipe buttons are measured.
//
// A control's boundary (a field's outline or fill, a button's fill or
// frame, a check box's or switch's indicator, the focus ring or the current
// row's frame) is the drawn pixel of the band around its edge farthest from
// the ground just outside it, to reach 3:1. A button that draws no boundary
// at all (a text button) is told by its title, which is measured as text.
//
// Disabled controls and rows are not measured: WCAG's contrast criteria
// exempt the inactive parts of an interface.
//
// Main thread only (the widgets are read).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QWidget;

struct DrawnContrast {
    QString what;  // the widget or row part, with its text
    QRect rect;    // where it was measured, in the picture's pixels
    QColor ink;
    QColor ground;
    double ratio = 1;
    double needed = 4.5;
    bool passes() const { return ratio >= needed; }
    // "<what> at <ratio>:1 (<ink> on <ground>, needs <needed>:1)".
    QString describe() const;
};

namespace DrawnContrastMeter {

constexpr double kText = 4.5;
constexpr double kLargeText = 3.0;
constexpr double kControl = 3.0;

// The most common colour of the picture in the rectangle.
QColor groundIn(const QImage& picture, const QRect& rect);
// A text drawn in the rectangle, on the rectangle's most common colour
// (`ground` when given). Nothing drawn there (every pixel the ground) is
// ratio 1.
DrawnContrast text(const QImage& picture, const QRect& rect, const QString& what, double needed = kText,
                   const QColor& ground = QColor());
// A control's boundary: the pixel farthest from the ground outside the
// rectangle (3 to 8 px out, inside `within` when given: the control's
// parent) in the band from 3 px outside its edge to 3 px inside.
DrawnContrast boundary(const QImage& picture, const QRect& rect, const QString& what, const QRect& within = {});
// The blocks of ink in the rectangle on the ground: its lines of text, each
// cut where a gap wider than a word space runs through it.
std::vector<QRect> inkBlocks(const QImage& picture, const QRect& rect, const QColor& ground);

// Every text and control of the window measured on `picture` (the window's
// grab, at any device pixel ratio).
std::vector<DrawnContrast> measure(QWidget* window, const QImage& picture);
// The first of `all` whose description contains `part`; null when none does.
const DrawnContrast* find(const std::vector<DrawnContrast>& all, const QString& part);

}  // namespace DrawnContrastMeter
