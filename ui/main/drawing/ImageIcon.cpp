/*
 * Paints a round picture in two layers on a transparent image: a full disc in the border colour,
 * then the photo clipped to a smaller circle.
 */
#include "ui/main/drawing/ImageIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

QImage ImageIcon::circleIconWithImage(const QImage& image, double diameter, double borderWidth,
                                      std::optional<QColor> borderColor, double borderAlpha,
                                      double scale) {
    // Written as a negation so that NaN is refused too.
    if (!(diameter > 0) || !std::isfinite(diameter)) return QImage();
    if (!(scale > 0)) {
        QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
        scale = screen ? screen->devicePixelRatio() : 1.0;
    }
    // Rounded up to whole pixels: 90 points at 1.25 gives 113. Once the ratio is set below, all
    // drawing is in points.
    const int side = static_cast<int>(std::ceil(diameter * scale));
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(scale);

    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = diameter / 2.0;
    QPainterPath outer;
    outer.addEllipse(QPointF(r, r), r, r);
    painter.setOpacity(borderAlpha);
    // The colour also lies under the photo. At alpha 0.4 an opaque photo over an opaque colour
    // reaches 0.4 + 0.6 * 0.4 = 0.64.
    painter.fillPath(outer, borderColor ? *borderColor : QColor(Qt::black));

    const double inner = r - borderWidth;
    // For 90 and 3 the inner radius is 42; a null image leaves the plain disc.
    if (inner > 0 && !image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(QPointF(r, r), inner, inner);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(borderWidth, borderWidth, 2 * inner, 2 * inner), image);
    }
    painter.end();
    return out;
}
