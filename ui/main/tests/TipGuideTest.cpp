// The tip bubble's path and size rule, the progress button, and the swipe
// guide's cut-out at the highlighted row.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <memory>

#include "platform/ui/AppWindow.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/base/QXTipViews.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

class TipGuideTest : public UiMainTest {};

TEST_F(TipGuideTest, TheBubblesArrowAndTheTipsLabel) {
    DrawArrowView bubble;
    bubble.arrowHeight = 10;
    bubble.arrowWidth = 10;
    bubble.arrowIsCenter = true;
    bubble.strokeWidth = 1;
    bubble.direction = 0;
    // The tip comes first in the path, then the arrow's base. With the arrow centred in a width of
    // 200 the tip is at x = 100, and the base starts half an arrow width to its left: 100 - 10 / 2
    // = 95, at y = 10, the arrow's height.
    const QPainterPath top = bubble.bubblePath(200, 60);
    EXPECT_EQ(top.elementAt(0).x, 100.0);
    EXPECT_EQ(top.elementAt(0).y, 1.0) << "the tip at the stroke width from the top";
    EXPECT_EQ(QPointF(top.elementAt(1)), QPointF(95, 10));
    // The stroke width of 1 is kept free on each side, so 200 x 60 leaves 198 x 58.
    EXPECT_EQ(top.boundingRect(), QRectF(1, 1, 198, 58));
    bubble.direction = 3;  // right: the arrow on the right edge, body from x = 1 to 190
    bubble.arrowIsCenter = false;
    bubble.arrowLocation = 24;
    const QPainterPath right = bubble.bubblePath(200, 60);
    // Uncentred, the tip takes arrowLocation along its edge, here y = 24, and stays one stroke
    // width inside the right edge: 200 - 1 = 199.
    EXPECT_EQ(QPointF(right.elementAt(0)), QPointF(199, 24));
    // A direction past the known ones gives an empty path, not a default arrow.
    bubble.direction = 4;
    EXPECT_TRUE(bubble.bubblePath(200, 60).isEmpty());

    QXTipArrowView tip("Swipe left and a delete button will appear.");
    tip.setupView();
    tip.show();
    tip.resize(300, 80);
    // The margins are 10 at the sides and bottom, and 20 at the top, where the arrow takes 10
    // more: 300 - 20 = 280 wide, 80 - 30 = 50 high.
    EXPECT_EQ(tip.messageLabel()->geometry(), QRect(10, 20, 280, 50));
    EXPECT_TRUE(tip.arrowView()->arrowIsCenter);
    EXPECT_EQ(tip.arrowView()->radius, 6);
}

TEST_F(TipGuideTest, TheTipsSizeRule) {
    QFont f;
    f.setPixelSize(17);
    const QFontMetrics fm(f);
    QXTipArrowView one("Got it");
    const QSizeF s = one.getViewSizeWithMaxWidth(300);
    // Measured at the width the label gets, 300 - 20 = 280, with a height no text reaches, so only
    // the width limits the wrapping.
    const QRect text = fm.boundingRect(QRect(0, 0, 280, 100000), Qt::TextWordWrap, "Got it");
    EXPECT_EQ(s, QSizeF(text.width() + 20, text.height() + 30));
    EXPECT_EQ(text.height(), fm.height()) << "one line";

    QXTipArrowView longTip(QString("Swipe left and a delete button will appear. ").repeated(4));
    const QSizeF l = longTip.getViewSizeWithMaxWidth(200);
    EXPECT_LE(l.width(), 200);
    EXPECT_GT(l.height(), 3 * fm.height());
    longTip.direction = 2;  // sideways: the arrow's height goes to the width
    const QSizeF side = longTip.getViewSizeWithMaxWidth(200);
    EXPECT_LE(side.width(), 200);
    // Sideways, the height loses the arrow's 10, while the narrower text can only wrap into as
    // many lines or more. Hence the lower bound.
    EXPECT_GE(side.height(), l.height() - 10);
}

TEST_F(TipGuideTest, TheProgressButtonFillsItsLeftPart) {
    // grab() renders the button without showing it; y = 20 lies inside its height of 44.
    auto pixel = [](ArcButton& b, int x) { return b.grab().toImage().pixelColor(x, 20); };
    ArcButton button("Got it");
    button.resize(120, 44);
    button.backgroundColor = QColor(0, 0, 255);
    button.progressColor = QColor(255, 0, 0);
    button.progress = 0;
    button.setArcButton();
    EXPECT_EQ(pixel(button, 20), QColor(0, 0, 255));
    button.progress = 0.5;
    button.setArcButton();
    // Half of 120 puts the boundary at x = 60, so x = 20 is filled and x = 100 is not.
    EXPECT_EQ(pixel(button, 20), QColor(255, 0, 0));
    EXPECT_EQ(pixel(button, 100), QColor(0, 0, 255));
}

TEST_F(TipGuideTest, TheGuideLeavesTheRowUncoveredAndGoesOnGotIt) {
    AppWindow window;
    window.resize(414, 736);
    window.makeKeyAndVisible();
    ScreenDriver driver(&window, &clock_, screenshotFolder());
    auto* guide = new QXSwipeLeftGuideView();
    guide->tipMessage = "Swipe left and a delete button will appear.";
    // The window's own size: a PNG pass may have given it another one.
    const int w = window.width(), h = window.height();
    const QRect row(0, 100, w, 68);
    guide->highlightRect = row;
    int known = 0;
    guide->showView(&window, [&] { ++known; });
    driver.pump();
    // Qt draws a widget only inside its mask, so a point the mask lacks shows the window beneath.
    const QRegion mask = guide->mask();
    EXPECT_FALSE(mask.contains(QPoint(200, 130))) << "the row shows through";
    EXPECT_FALSE(mask.contains(QPoint(3, 103)));
    EXPECT_TRUE(mask.contains(QPoint(0, 100))) << "the rounded corner stays covered";
    EXPECT_TRUE(mask.contains(QPoint(200, 90)));
    EXPECT_TRUE(mask.contains(QPoint(200, 300)));
    // QRect::bottom() is top + height - 1, here 167, so the + 1 gives the first line under the row
    // and the image starts 20 below that, at 188.
    EXPECT_EQ(guide->swipeImageView()->geometry(), QRect((w - 140) / 2, row.bottom() + 1 + 20, 140, 15));
    EXPECT_EQ(guide->tipView->y(), guide->swipeImageView()->y() + 20);
    EXPECT_EQ(guide->knownButton()->geometry(), QRect((w - 120) / 2, h - 84, 120, 44));
    driver.savePng("swipe_guide");

    // It follows the window's size: it covers the window, the row stays
    // uncovered at its new width, and "Got it" keeps its place at the bottom.
    window.resize(960, 720);
    driver.pump();
    EXPECT_EQ(guide->geometry(), window.rect());
    // x = 900 lies beyond a window 414 wide, so it is uncovered only if the cut-out was made again
    // for the new width.
    EXPECT_FALSE(guide->mask().contains(QPoint(900, 130))) << "the wider row shows through";
    EXPECT_TRUE(guide->mask().contains(QPoint(900, 300)));
    EXPECT_EQ(guide->knownButton()->geometry(), QRect((960 - 120) / 2, 720 - 84, 120, 44));
    EXPECT_EQ(guide->swipeImageView()->x(), (960 - 140) / 2);
    driver.savePng("swipe_guide_resized");
    ASSERT_TRUE(driver.tap("Got it"));
    EXPECT_EQ(known, 1);
    EXPECT_FALSE(driver.showsText("Got it"));
}

}  // namespace
