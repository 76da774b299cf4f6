// The rows' shaped lines: drawn from the cache they are the same pixels as
// the shown line drawn whole by QPainter::drawText (elision, scripts, fonts),
// marks change only the colour of the marked characters' glyphs (never where
// or in which order the text is drawn, right to left included), a line is
// shaped once however often it is drawn, and the cache keeps at most its
// capacity.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/TableLineCache.h"
#include "platform/ui/testing/OffscreenApplication.h"

namespace {

struct LineCase {
    const char* name;
    QString text;
    TableTextMarks marks;
    int width;
    int pixels;
    bool bold;
};

QImage blank() {
    QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void prepare(QPainter& p, const LineCase& c) {
    QFont font = p.font();
    font.setPixelSize(c.pixels);
    font.setBold(c.bold);
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

// The shown line (elided as the cache elides it) drawn whole by QPainter::drawText.
QImage drawnByDrawText(const LineCase& c, int baseline) {
    QImage image = blank();
    QPainter p(&image);
    prepare(p, c);
    p.setPen(Qt::black);
    p.drawText(QPoint(4, baseline), p.fontMetrics().elidedText(c.text, Qt::ElideRight, c.width));
    return image;
}

// The horizontal pixel spans the marked characters of the shown line cover,
// laid out as a whole line (so in visual order), from x = 4.
std::vector<std::pair<qreal, qreal>> markedSpans(const LineCase& c) {
    QImage image = blank();
    QPainter p(&image);
    prepare(p, c);
    const QString shown = p.fontMetrics().elidedText(c.text, Qt::ElideRight, c.width);
    const int keep = shown == c.text ? static_cast<int>(shown.size()) : static_cast<int>(shown.size()) - 1;
    QTextLayout layout(shown, p.font(), p.device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    std::vector<std::pair<qreal, qreal>> spans;
    for (const auto& [start, length] : c.marks) {
        for (int i = std::max(0, start); i < std::min(keep, start + length); ++i) {
            const qreal a = line.cursorToX(i), b = line.cursorToX(i + 1);
            spans.emplace_back(4 + std::min(a, b), 4 + std::max(a, b));
        }
    }
    return spans;
}

QImage drawnFromCache(TableLineCache& cache, const LineCase& c, int baseline, QColor markColor = Qt::red) {
    QImage image = blank();
    QPainter p(&image);
    prepare(p, c);
    const TableLineCache::Line& line = cache.line(p, c.text, c.marks, c.width);
    TableLineCache::draw(p, line, 4, baseline, Qt::black, markColor);
    return image;
}

TEST(TableLineCache, DrawsTheLineAsDrawTextDoesAndColoursOnlyTheMarkedCharacters) {
    OffscreenApplication::ensure();
    const std::vector<LineCase> cases = {
        {"whole", "Anna Maria Lee", {}, 400, 17, false},
        {"marked in the middle, a run ending in a space", "Anna Maria Lee", {{5, 2}}, 400, 17, false},
        {"marks at both ends", "Maria Lee-Ma", {{0, 2}, {10, 2}}, 400, 14, false},
        {"elided", "Boris Konstantinopolsky-Longsurname of the Far Hills", {{6, 5}}, 150, 17, false},
        {"a mark running past the ellipsis", "Alexandra Konstantinopolskaya", {{2, 40}}, 120, 17, false},
        {"cyrillic", QString::fromUtf8("Борис Иванович Константинопольский"), {{6, 3}}, 230, 17, false},
        {"right to left", QString::fromUtf8("مريم الحسن Maryam"), {{0, 4}}, 400, 17, false},
        {"right to left, the second word marked", QString::fromUtf8("דוד כהן"), {{4, 3}}, 400, 17, false},
        {"arabic letters joined across a mark", QString::fromUtf8("محمد العلي"), {{5, 3}}, 400, 17, false},
        {"combining accents", QString::fromUtf8("Zoe\u0308 Ame\u0301lie"), {{4, 3}}, 400, 17, false},
        {"han", QString::fromUtf8("王小明 Wang"), {{0, 1}}, 400, 17, false},
        {"bold initials", "AM", {}, 48, 20, true},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TableLineCache cache;
        const int baseline = 28;
        const QImage expected = drawnByDrawText(c, baseline);
        ASSERT_FALSE(expected == blank()) << "the text is drawn";
        // Marks in the text's own colour: the very pixels of the whole line.
        EXPECT_TRUE(drawnFromCache(cache, c, baseline, Qt::black) == expected);
        // In the mark colour: only glyphs of marked characters turn red, and
        // every pixel drawn is drawn where the whole line draws it.
        const QImage coloured = drawnFromCache(cache, c, baseline);
        const auto spans = markedSpans(c);
        int red = 0, redOutside = 0, elsewhere = 0;
        for (int y = 0; y < coloured.height(); ++y) {
            for (int x = 0; x < coloured.width(); ++x) {
                const QColor px = coloured.pixelColor(x, y);
                if ((px == Qt::white) != (expected.pixelColor(x, y) == Qt::white)) ++elsewhere;
                if (px.red() < 200 || px.green() > 60) continue;
                ++red;
                const bool inMark = std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
                    return x >= std::floor(s.first) - 2 && x <= std::ceil(s.second) + 2;
                });
                if (!inMark) ++redOutside;
            }
        }
        EXPECT_EQ(elsewhere, 0) << "pixels drawn where the whole line draws none, or the reverse";
        EXPECT_EQ(redOutside, 0) << "red pixels outside every marked character";
        EXPECT_EQ(red > 0, !spans.empty());
        // Drawn again from what is kept, at another place: the same pixels moved.
        QImage moved = drawnFromCache(cache, c, baseline - 3);
        EXPECT_TRUE(moved.copy(0, 0, 420, 37) == coloured.copy(0, 3, 420, 37));
        EXPECT_EQ(cache.made(), 1);
    }
}

TEST(TableLineCache, ALineIsShapedOnceAndTheCacheKeepsItsCapacity) {
    OffscreenApplication::ensure();
    TableLineCache cache(4);
    QImage image = blank();
    QPainter p(&image);
    const TableLineCache::Line& first = cache.line(p, "Maria Lee", {{0, 2}}, 200);
    EXPECT_EQ(first.runs.size(), 2u);
    const TableLineCache::Line* kept = &first;
    EXPECT_EQ(&cache.line(p, "Maria Lee", {{0, 2}}, 200), kept);
    EXPECT_EQ(cache.made(), 1);
    // Another mark, width or font is another line.
    (void)cache.line(p, "Maria Lee", {{0, 3}}, 200);
    (void)cache.line(p, "Maria Lee", {{0, 2}}, 60);
    QFont font = p.font();
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 3 : 30);
    p.setFont(font);
    (void)cache.line(p, "Maria Lee", {{0, 2}}, 200);
    EXPECT_EQ(cache.made(), 4);
    for (int i = 0; i < 10; ++i) (void)cache.line(p, QString("Name %1").arg(i), {}, 200);
    EXPECT_LE(cache.size(), 4);
    EXPECT_EQ(cache.made(), 14);
    // The most recent lines stay; the oldest is shaped anew.
    (void)cache.line(p, "Name 9", {}, 200);
    EXPECT_EQ(cache.made(), 14);
    (void)cache.line(p, "Name 0", {}, 200);
    EXPECT_EQ(cache.made(), 15);
}

}  // namespace
