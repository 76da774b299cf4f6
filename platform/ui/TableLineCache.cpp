#include "platform/ui/TableLineCache.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <utility>

size_t qHash(const TableLineCache::Key& key, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.text);
    seed = combine(seed, key.font);
    seed = combine(seed, key.width);
    seed = combine(seed, key.dpi);
    for (const auto& [start, length] : key.marks) {
        seed = combine(seed, start);
        seed = combine(seed, length);
    }
    return seed;
}

TableLineCache::Line TableLineCache::make(const QPainter& painter, const QString& text, const TableTextMarks& marks,
                                          int width) {
    Line line;
    const QFontMetrics fm = painter.fontMetrics();
    line.shown = fm.elidedText(text, Qt::ElideRight, width);
    line.height = fm.height();
    line.ascent = fm.ascent();
    const QString& shown = line.shown;
    // The whole line is laid out and shaped as QPainter::drawText does it
    // (the painter's font and direction, one line), so that a mark never
    // changes where a glyph goes: right-to-left words keep their order, and
    // letters joined across a mark's edge stay joined.
    QTextLayout layout(shown, painter.font(), painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(painter.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine shaped = layout.createLine();
    if (shaped.isValid()) shaped.setPosition(QPointF(0, 0));
    layout.endLayout();
    if (!shaped.isValid()) return line;
    // Marks count in the whole text; an elided text shows them up to its
    // ellipsis. A mark's edge inside a character cluster (a letter and its
    // combining accents) moves to the cluster's end, so no glyph is in two runs.
    const int keep = shown == text ? static_cast<int>(shown.size()) : static_cast<int>(shown.size()) - 1;
    std::vector<bool> marked(static_cast<size_t>(shown.size()), false);
    for (const auto& [start, length] : marks)
        for (int i = std::max(0, start); i < std::min(keep, start + length); ++i) marked[static_cast<size_t>(i)] = true;
    for (int i = 1; i < shown.size(); ++i)
        if (!layout.isValidCursorPosition(i)) marked[static_cast<size_t>(i)] = marked[static_cast<size_t>(i - 1)];
    const qreal ascent = shaped.ascent();
    int i = 0;
    while (i < shown.size()) {
        const bool m = marked[static_cast<size_t>(i)];
        int j = i + 1;
        while (j < shown.size() && marked[static_cast<size_t>(j)] == m) ++j;
        // The glyphs of characters [i, j) where the whole line places them,
        // moved so that the baseline is at y = 0.
        QList<QGlyphRun> runs = shaped.glyphRuns(i, j - i);
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& at : positions) at.ry() -= ascent;
            run.setPositions(positions);
        }
        line.runs.push_back(Run{std::move(runs), m});
        i = j;
    }
    return line;
}

const TableLineCache::Line& TableLineCache::line(const QPainter& painter, const QString& text,
                                                 const TableTextMarks& marks, int width) {
    const QPaintDevice* device = painter.device();
    Key key{text, marks, painter.font(), width, device != nullptr ? device->logicalDpiY() : 0,
            device != nullptr ? device->devicePixelRatio() : 1.0};
    if (const Line* kept = lines_.object(key)) return *kept;
    auto* made = new Line(make(painter, text, marks, width));
    ++made_;
    // Inserting may drop the least recently used lines, never the one inserted.
    lines_.insert(key, made);
    return *made;
}

int TableLineCache::advance(const QPainter& painter, const Line& line) {
    if (line.advance < 0) line.advance = painter.fontMetrics().horizontalAdvance(line.shown);
    return line.advance;
}

void TableLineCache::draw(QPainter& painter, const Line& line, int x, int baseline, const QColor& color,
                          const QColor& markColor) {
    for (const Run& run : line.runs) {
        painter.setPen(run.marked ? markColor : color);
        for (const QGlyphRun& glyphs : run.glyphs) painter.drawGlyphRun(QPointF(x, baseline), glyphs);
    }
}
