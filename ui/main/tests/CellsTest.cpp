// The cells and rows: the highlight mark-up (also broken and odd texts), the
// contact rows' texts, avatars and search hits, the source row's initial and count,
// the title-detail rows' heights, indicator and check box.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <filesystem>

#include "platform/ui/testing/ScreenDriver.h"

#include "core/QXCContactSource.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "platform/foundation/ImageUtil.h"
#include "ui/main/drawing/ContactPhotoCache.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/drawing/QXHighlightLabel.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

class CellsTest : public UiMainTest {};

using Ranges = std::vector<std::pair<int, int>>;

struct HighlightCase {
    QString text;
    QString shown;
    Ranges ranges;
};

TEST_F(CellsTest, HighlightMarksBecomeRangesAndBrokenMarkUpStaysAsWritten) {
    const HighlightCase cases[] = {
        {"", "", {}},
        {"A", "A", {}},
        {"<", "<", {}},
        {"Ann Archer", "Ann Archer", {}},
        {"<em>Ann</em> Archer", "Ann Archer", {{0, 3}}},
        {"x<em>an</em>y <EM>AN</EM>d", "xany ANd", {{1, 2}, {5, 2}}},
        {"<Em>a</eM>", "a", {{0, 1}}},
        {"<em>open only", "<em>open only", {}},
        {"a <em>b</em> c <em>d", "a b c <em>d", {{2, 1}}},
        {"</em>close first<em>x</em>", "</em>close firstx", {{16, 1}}},
        {"<em></em>", "", {{0, 0}}},
        {"<b>bold</b> & <em>hit</em>", "<b>bold</b> & hit", {{14, 3}}},
        {QString::fromUtf8("<em>😀</em>é"), QString::fromUtf8("😀é"), {{0, 2}}},
    };
    for (const HighlightCase& c : cases) {
        QXHighlightLabel label;
        label.setText(c.text);
        EXPECT_EQ(label.plainText(), c.shown) << c.text.toStdString();
        EXPECT_EQ(label.highlightRanges(), c.ranges) << c.text.toStdString();
        EXPECT_EQ(label.textFormat(), c.ranges.empty() ? Qt::PlainText : Qt::RichText) << c.text.toStdString();
    }
    // The highlighted span is drawn in text_highlight, the rest is escaped, not read.
    QXHighlightLabel label;
    label.setText("<b>x</b> <em>hit</em>");
    EXPECT_TRUE(label.text().contains(QXGlobal::color(QXThemeColor::text_highlight).name(QColor::HexArgb)));
    EXPECT_TRUE(label.text().contains("&lt;b&gt;x&lt;/b&gt;"));

    // A long text with many marks: every span is found, in order.
    QString longText;
    for (int i = 0; i < 2000; ++i) longText += "ab<em>c</em>";
    label.setText(longText);
    EXPECT_EQ(label.plainText().size(), 6000);
    ASSERT_EQ(label.highlightRanges().size(), 2000u);
    EXPECT_EQ(label.highlightRanges().back(), (std::pair<int, int>{5999, 1}));
}

std::shared_ptr<QXContactObj> contact(const std::string& first, const std::string& phone, const std::string& email) {
    return makeTestContact(first, "", phone, email);
}

TEST_F(CellsTest, ContactRowsShowTheNameTheFirstNumberOrMailAndSearchHits) {
    struct Case {
        std::shared_ptr<QXContactObj> contact;
        std::string search;
        QString title;
        Ranges titleMarks;
        QString detail;
        Ranges detailMarks;
    };
    const Case cases[] = {
        {contact("Ann", "+1 555", "ann@example.com"), "", "Ann", {}, "+1 555", {}},
        {contact("Bob", "", "bob@example.com"), "", "Bob", {}, "bob@example.com", {}},
        {contact("Cid", "", ""), "", "Cid", {}, "", {}},
        // A hit in the name marks the name; a hit elsewhere replaces the detail; no hit leaves the plain row.
        {contact("Ann", "+1 555", ""), "An", "Ann", {{0, 2}}, "+1 555", {}},
        {contact("Ann", "+1 555", "ann@example.com"), "example", "Ann", {}, "ann@example.com", {{4, 7}}},
        {contact("Ann", "+1 555", ""), "zzz", "Ann", {}, "+1 555", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " / " + c.search);
        const TableRow row = QXContactRow(*c.contact, false, false, c.search);
        EXPECT_EQ(row.style, TableRowStyle::Avatar);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.titleMarks, c.titleMarks);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.detailMarks, c.detailMarks);
        EXPECT_TRUE(row.trailingName.isEmpty()) << "no groups button unless asked";
    }

    // Avatars: the default one without a photo; a missing photo file gives an empty disc.
    auto ann = contact("Ann", "+1 555", "");
    const QImage defaultAvatar = QXContactRow(*ann, false, false, "").avatar.toImage();
    EXPECT_FALSE(defaultAvatar.isNull());
    ann->setHasImage(true);
    ann->setImageFilePath(home() + "/no-such-photo.jpg");
    QXContactRow(*ann, false, false, "");  // asks for the photo in the background
    ASSERT_TRUE(ScreenDriver(nullptr, &clock_, screenshotFolder()).settle());
    const TableRow missing = QXContactRow(*ann, false, false, "");
    EXPECT_NE(defaultAvatar, missing.avatar.toImage());
    EXPECT_TRUE(missing.initials.isEmpty());

    // With the groups button, its icon tells whether the contact has groups.
    const TableRow with = QXContactRow(*ann, true, true, "");
    const TableRow without = QXContactRow(*ann, true, false, "");
    EXPECT_EQ(with.trailingName, "groupsButton");
    ASSERT_FALSE(with.trailingIcon.isNull());
    ASSERT_FALSE(without.trailingIcon.isNull());
    EXPECT_NE(with.trailingIcon.pixmap(24, 24).toImage(), without.trailingIcon.pixmap(24, 24).toImage());
}

// A list paints its rows from rows described anew at every paint: all of them
// show one icon per groups state, so that its copy scaled to the row's size
// is made once, not at every paint of every row.
TEST_F(CellsTest, DescribedContactRowsShareTheGroupsIcons) {
    const auto ann = contact("Ann", "+1 555", "");
    const auto bob = contact("Bob", "", "bob@example.com");
    const TableRow withGroups = QXContactRow(*ann, true, true, "");
    const TableRow without = QXContactRow(*bob, true, false, "");
    ASSERT_FALSE(withGroups.trailingIcon.isNull());
    ASSERT_FALSE(without.trailingIcon.isNull());
    EXPECT_EQ(QXContactRow(*bob, true, true, "an").trailingIcon.cacheKey(), withGroups.trailingIcon.cacheKey());
    EXPECT_EQ(QXContactRow(*ann, true, false, "").trailingIcon.cacheKey(), without.trailingIcon.cacheKey());
    EXPECT_NE(withGroups.trailingIcon.cacheKey(), without.trailingIcon.cacheKey());
    EXPECT_TRUE(QXContactRow(*ann, false, true, "").trailingIcon.isNull());
}

// Rows are built at every paint, on the main thread: a row never reads its
// contact's photo file there. It shows the default avatar until the photo
// has been read and drawn in the background, then the photo.
TEST_F(CellsTest, ContactRowsShowTheirPhotoOnceReadInTheBackground) {
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    const auto writePhoto = [](const std::string& path, Qt::GlobalColor colour) {
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(colour);
        ASSERT_TRUE(photo.save(QString::fromStdString(path), "PNG"));
    };
    const std::string path = home() + "/ann-photo";
    writePhoto(path, Qt::red);
    const auto ann = contact("Ann", "+1 555", "");
    ann->setHasImage(true);
    ann->setImageFilePath(path);
    const QImage placeholder = QXContactRow(*contact("Bob", "", ""), false, false, "").avatar.toImage();
    const auto centre = [](const TableRow& row) {
        const QImage image = row.avatar.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };

    EXPECT_EQ(QXContactRow(*ann, false, false, "").avatar.toImage(), placeholder);
    EXPECT_EQ(ContactPhotoCache::shared().pendingReads(), 1u);
    ASSERT_TRUE(driver.settle());
    // The disc is drawn translucent: the photo's colour leads in its middle.
    const auto reddish = [](const QColor& c) { return c.red() > c.blue() + 60 && c.red() > c.green() + 60; };
    const auto bluish = [](const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; };
    EXPECT_TRUE(reddish(centre(QXContactRow(*ann, false, false, ""))));

    // A photo replaced at the same path shows once it is checked again.
    writePhoto(path, Qt::blue);
    clock_.advanceSeconds(ContactPhotoCache::kRecheckSeconds + 1);
    EXPECT_TRUE(reddish(centre(QXContactRow(*ann, false, false, ""))));
    ASSERT_TRUE(driver.settle());
    EXPECT_TRUE(bluish(centre(QXContactRow(*ann, false, false, ""))));

    // A file that is no image gives the empty disc, not the placeholder.
    const std::string junk = home() + "/junk-photo";
    ASSERT_TRUE(QFile(QString::fromStdString(junk)).open(QIODevice::WriteOnly));
    ann->setImageFilePath(junk);
    QXContactRow(*ann, false, false, "");
    ASSERT_TRUE(driver.settle());
    const QImage empty = QXContactRow(*ann, false, false, "").avatar.toImage();
    EXPECT_NE(empty, placeholder);
    EXPECT_FALSE(empty.isNull());

    // A photo past the pixel bound (a decompression bomb) is not decoded: the
    // empty disc, as for a file that is no image.
    const std::string huge = home() + "/huge-photo";
    writePhoto(huge, Qt::red);
    ImageUtil::setMaxPixels(400 * 300 - 1);
    ann->setImageFilePath(huge);
    QXContactRow(*ann, false, false, "");
    ASSERT_TRUE(driver.settle());
    ImageUtil::setMaxPixels(0);
    EXPECT_EQ(QXContactRow(*ann, false, false, "").avatar.toImage(), empty);
}

// However many contacts a list scrolls through, the photos kept and the
// reads waiting stay within the cache's capacity.
TEST_F(CellsTest, ThePhotoCacheKeepsAtMostItsCapacity) {
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(Qt::green);
    ContactPhotoCache cache(4);
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(home() + "/p" + std::to_string(i));
        ASSERT_TRUE(photo.save(QString::fromStdString(paths.back()), "PNG"));
    }
    int arrivals = 0;
    const auto registration = NotificationCenter::defaultCenter().observe(
        kQXContactPhotosArrivedNotification, &cache, [&arrivals](const Notification&) { ++arrivals; });
    for (const std::string& path : paths) EXPECT_TRUE(cache.find(path, Qt::white).isNull());
    EXPECT_EQ(cache.pendingReads(), 4u);
    ASSERT_TRUE(driver.settle());
    EXPECT_EQ(arrivals, 4);
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache.pendingReads(), 0u);
    // The rest are read when asked again; the oldest drawn give way.
    for (const std::string& path : paths) cache.find(path, Qt::white);
    ASSERT_TRUE(driver.settle());
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_FALSE(cache.find(paths[7], Qt::white).isNull());
    EXPECT_TRUE(cache.find(paths[0], Qt::white).isNull());
    // Another border colour (a theme switch) draws every photo anew.
    EXPECT_TRUE(cache.find(paths[7], Qt::black).isNull());
    ASSERT_TRUE(driver.settle());
    EXPECT_FALSE(cache.find(paths[7], Qt::black).isNull());
}

TEST_F(CellsTest, TheSourceRowsInitialIsTheFirstWholeCharacter) {
    struct Case {
        const char* title;
        const char* initial;
    } cases[] = {
        {"Work", "W"},
        {"", ""},
        {"😀 Friends", "😀"},                    // outside the BMP: both halves of the pair
        {"𝒜lpha", "𝒜"},
        {"👍🏽 Team", "👍🏽"},                    // an emoji with its skin-tone modifier
        {"🇫🇷 Paris", "🇫🇷"},                     // a flag: two regional indicators
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81"},     // a letter with a combining accent
        {"日本", "日"},
    };
    for (const Case& c : cases) {
        auto record = std::make_shared<QXCContactSource>();
        record->title = c.title;
        record->contactsCount = 1;
        const TableRow row = QXContactSourceRow(QXContactSource(record), 8);
        EXPECT_EQ(row.initials, QString::fromUtf8(c.initial)) << c.title;
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        for (QChar ch : row.initials) EXPECT_FALSE(row.initials.endsWith(ch) && ch.isHighSurrogate()) << c.title;
        EXPECT_EQ(row.initialsSeed, 8) << "the disc in the row's thumbnail colour";
    }
    // The count: "%d contacts" filled with 1, the 1 marked in the accent tone.
    auto record = std::make_shared<QXCContactSource>();
    record->title = "Work";
    record->contactsCount = 1250;
    const TableRow row = QXContactSourceRow(QXContactSource(record), 0);
    EXPECT_TRUE(row.detail.endsWith(" contacts")) << row.detail.toStdString();
    ASSERT_EQ(row.detailMarks.size(), 1u);
    EXPECT_EQ(row.detail.mid(row.detailMarks[0].first, row.detailMarks[0].second), "1250");
    EXPECT_EQ(row.markTone, TableTextTone::Accent);
}

}  // namespace
