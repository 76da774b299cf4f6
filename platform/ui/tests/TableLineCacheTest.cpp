// The rows' shaped lines: drawn from the cache they are the same pixels as
// each run drawn by QPainter::drawText (elision, marks, scripts, fonts), a
// line is shaped once however often it is drawn, and the cache keeps at
// most its capacity.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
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

// Each run shaped and drawn by QPainter::drawText where the cache draws it.
QImage drawnByDrawText(const LineCase& c, int baseline) {
    QImage image = blank();
    QPainter p(&image);
    prepare(p, c);
    const QFontMetrics fm = p.fontMetrics();
    const QString shown = fm.elidedText(c.text, Qt::ElideRight, c.width);
    const int keep = shown == c.text ? static_cast<int>(shown.size()) : static_cast<int>(shown.size()) - 1;
    int x = 4;
    for (int i = 0; i < shown.size();) {
        const auto marked = [&](int at) {
            return std::any_of(c.marks.begin(), c.marks.end(),
                               [&](const auto& m) { return at < keep && at >= m.first && at < m.first + m.second; });
        };
        int j = i + 1;
        while (j < shown.size() && marked(j) == marked(i)) ++j;
        p.setPen(marked(i) ? Qt::red : Qt::black);
        p.drawText(QPoint(x, baseline), shown.mid(i, j - i));
        x += fm.horizontalAdvance(shown.mid(i, j - i));
        i = j;
    }
    return image;
}

QImage drawnFromCache(TableLineCache& cache, const LineCase& c, int baseline) {
    QImage image = blank();
    QPainter p(&image);
    prepare(p, c);
    const TableLineCache::Line& line = cache.line(p, c.text, c.marks, c.width);
    TableLineCache::draw(p, line, 4, baseline, Qt::black, Qt::red);
    return image;
}

TEST(TableLineCache, DrawsTheSamePixelsAsDrawTextForEachRun) {
    OffscreenApplication::ensure();
    const std::vector<LineCase> cases = {
        {"whole", "Anna Maria Lee", {}, 400, 17, false},
        {"marked in the middle, a run ending in a space", "Anna Maria Lee", {{5, 2}}, 400, 17, false},
        {"marks at both ends", "Maria Lee-Ma", {{0, 2}, {10, 2}}, 400, 14, false},
        {"elided", "Boris Konstantinopolsky-Longsurname of the Far Hills", {{6, 5}}, 150, 17, false},
        {"a mark running past the ellipsis", "Alexandra Konstantinopolskaya", {{2, 40}}, 120, 17, false},
        {"cyrillic", QString::fromUtf8("Борис Иванович Константинопольский"), {{6, 3}}, 230, 17, false},
        {"right to left", QString::fromUtf8("مريم الحسن Maryam"), {{0, 4}}, 400, 17, false},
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
        EXPECT_TRUE(drawnFromCache(cache, c, baseline) == expected);
        // Drawn again from what is kept, at another place: the same pixels moved.
        QImage moved = drawnFromCache(cache, c, baseline - 3);
        EXPECT_TRUE(moved.copy(0, 0, 420, 37) == expected.copy(0, 3, 420, 37));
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
