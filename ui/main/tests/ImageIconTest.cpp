// The round avatar: its pixels for the usual arguments, no border, and no
// border colour. Each drawn icon is saved as a PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "ui/main/drawing/ImageIcon.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

QImage solid(const QColor& color, int side = 40) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

void save(const QImage& image, const char* name) {
    QDir().mkpath(QString::fromStdString(screenshotFolder()));
    image.save(QString::fromStdString(screenshotFolder() + "/" + name + ".png"));
}

// A pixel as straight (not premultiplied) colour, at point coordinates.
QColor at(const QImage& image, double x, double y) {
    const double s = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * s), static_cast<int>(y * s));
}

void expectNear(const QColor& got, const QColor& want, const char* where) {
    EXPECT_NEAR(got.red(), want.red(), 3) << where;
    EXPECT_NEAR(got.green(), want.green(), 3) << where;
    EXPECT_NEAR(got.blue(), want.blue(), 3) << where;
    EXPECT_NEAR(got.alpha(), want.alpha(), 3) << where;
}

// Colour `top` drawn at alpha `a` over `under` drawn at alpha `a` on a clear
// image: what the avatar shows where the photo lies over the border disc.
QColor over(const QColor& top, const QColor& under, double a) {
    const double outA = a + a * (1 - a);
    auto mix = [&](int t, int u) { return static_cast<int>((t * a + u * a * (1 - a)) / outA + 0.5); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()),
                  static_cast<int>(outA * 255 + 0.5));
}

class ImageIconTest : public UiMainTest {};

TEST_F(ImageIconTest, TheUsualAvatarAtScaleOneAndTwo) {
    for (double scale : {1.0, 2.0}) {
        const QImage icon = ImageIcon::circleIconWithImage(solid(QColor(200, 30, 30)), 90, 3,
                                                           QColor(255, 255, 255), 0.4, scale);
        ASSERT_EQ(icon.width(), static_cast<int>(90 * scale));
        ASSERT_EQ(icon.height(), static_cast<int>(90 * scale));
        EXPECT_EQ(icon.devicePixelRatio(), scale);
        const int a = static_cast<int>(0.4 * 255 + 0.5);
        const struct {
            const char* where;
            double x, y;
            QColor want;
        } probes[] = {
            {"centre", 45, 45, over(QColor(200, 30, 30), Qt::white, 0.4)},
            {"inside the border", 5, 45, over(QColor(200, 30, 30), Qt::white, 0.4)},
            {"the border, left", 1.5, 45, QColor(255, 255, 255, a)},
            {"the border, top", 45, 1.5, QColor(255, 255, 255, a)},
            {"a corner, outside the disc", 2, 2, QColor(0, 0, 0, 0)},
            {"the far corner", 88.5, 88.5, QColor(0, 0, 0, 0)},
        };
        for (const auto& p : probes) {
            const QColor got = at(icon, p.x, p.y);
            if (p.want.alpha() == 0) {
                EXPECT_EQ(got.alpha(), 0) << p.where;
            } else {
                expectNear(got, p.want, p.where);
            }
        }
        save(icon, scale == 1.0 ? "circle_icon_usual_scale1" : "circle_icon_usual_scale2");
    }
}

TEST_F(ImageIconTest, WithoutABorderTheImageFillsTheDiscAtTheBorderAlpha) {
    const QImage icon =
        ImageIcon::circleIconWithImage(solid(QColor(20, 120, 220)), 90, 0, QColor(255, 255, 255), 0.4, 1);
    // No ring of the border colour: the photo reaches the disc's edge, and the
    // disc shows through it as much as the alpha lets it.
    const QColor inside = over(QColor(20, 120, 220), Qt::white, 0.4);
    expectNear(at(icon, 1.5, 45), inside, "edge");
    expectNear(at(icon, 45, 45), inside, "centre");
    save(icon, "circle_icon_no_border");
}

TEST_F(ImageIconTest, WithoutABorderColourTheDiscIsBlack) {
    const QImage icon = ImageIcon::circleIconWithImage(solid(QColor(20, 200, 20)), 90, 6, std::nullopt, 1.0, 1);
    expectNear(at(icon, 2.5, 45), QColor(0, 0, 0, 255), "border");
    expectNear(at(icon, 45, 45), QColor(20, 200, 20, 255), "centre");
    save(icon, "circle_icon_black_border");
}

TEST_F(ImageIconTest, DegenerateArguments) {
    EXPECT_TRUE(ImageIcon::circleIconWithImage(solid(Qt::red), 0, 3, Qt::white, 0.4, 1).isNull());
    EXPECT_TRUE(ImageIcon::circleIconWithImage(solid(Qt::red), -5, 3, Qt::white, 0.4, 1).isNull());
    // A border wider than the radius leaves only the border disc.
    const QImage allBorder = ImageIcon::circleIconWithImage(solid(Qt::red), 20, 15, QColor(0, 0, 255), 1.0, 1);
    expectNear(at(allBorder, 10, 10), QColor(0, 0, 255, 255), "centre");
    // A null image: the border disc alone.
    const QImage noImage = ImageIcon::circleIconWithImage(QImage(), 20, 2, QColor(0, 0, 255), 1.0, 1);
    expectNear(at(noImage, 10, 10), QColor(0, 0, 255, 255), "centre");
}

}  // namespace
