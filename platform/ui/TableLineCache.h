// The shaped lines of a table's rows, kept between paints: a row's title or
// detail, elided to its box with an ellipsis, is measured and shaped once as
// a whole line, its glyphs cut into runs at the edges of its marked spans,
// and then drawn from its glyphs at every paint, so repainting rows already
// seen (a scroll back, a window that repaints while a search runs) shapes no
// text again.
//
// A line is known by its text, its marks, its box's width and the painter's
// font and device (resolution and pixel ratio); colours are the painter's
// pen at draw time, so a theme change needs nothing forgotten. At most
// `capacity` lines are kept, the least recently drawn going first.
//
// Draws exactly what QPainter::drawText draws for the shown line, the glyphs
// of marked characters in the mark colour: the same elision, the same order
// (right to left included), the same glyphs.
// Main thread only (it belongs to one row painter).
#pragma once

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <vector>

#include "platform/ui/TableModel.h"

class QPainter;

class TableLineCache {
  public:
    struct Run {
        QList<QGlyphRun> glyphs;  // placed in the whole line, its baseline at y = 0
        bool marked = false;
    };
    struct Line {
        QString shown;  // the text as drawn (elided or whole)
        std::vector<Run> runs;
        mutable int advance = -1;  // the shown text's width, measured when first asked (advance())
        int height = 0;   // the font's line height and ascent, in whole pixels
        int ascent = 0;
    };

    explicit TableLineCache(int capacity = 1024) : lines_(capacity) {}

    // The line for `text` in a box `width` wide, in the painter's font on its
    // device; measured and shaped now when not kept. Valid until the next call.
    const Line& line(const QPainter& painter, const QString& text, const TableTextMarks& marks, int width);

    // The shown text's width in the painter's font (the line's own font).
    static int advance(const QPainter& painter, const Line& line);

    // Draws a line with its baseline at (x, baseline), its runs in `color`
    // and its marked runs in `markColor`.
    static void draw(QPainter& painter, const Line& line, int x, int baseline, const QColor& color,
                     const QColor& markColor);

    int size() const { return static_cast<int>(lines_.size()); }
    // Lines measured and shaped so far (each time one was not kept).
    int made() const { return made_; }
    void clear() { lines_.clear(); }

  private:
    struct Key {
        QString text;
        TableTextMarks marks;
        QFont font;
        int width = 0;
        int dpi = 0;
        qreal pixelRatio = 1;
        bool operator==(const Key& other) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept;

    static Line make(const QPainter& painter, const QString& text, const TableTextMarks& marks, int width);

    QCache<Key, Line> lines_;
    int made_ = 0;
};
