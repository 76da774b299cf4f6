// Draws the application's images at build time, each in its light and its
// "_night" form, into the folder given as the only argument:
//   tab bar icons (inactive outline, active filled), navigation bar back and
//   add buttons, the table cells' arrow, the default avatar, the swipe
//   guide's picture, the old version's tab bar icons, and (in one form) the
//   short-message symbols, group marks, check boxes and radio buttons, and
//   the application icon.
// Images are drawn at twice their size in points ("name@2x.png").
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Shapes are described once as fractions of a canvas measured in points, and save() turns a shape
// into a PNG by running a drawing callback on a painter scaled by kScale. main() walks the light
// and night palettes, then the images that have one form, and passes save() lambdas that call the
// shape helpers with a colour. The helpers keep no state of their own, but they leave pens and
// brushes set on the painter they are given, which is harmless because save() makes a fresh
// painter for each image. Results are gathered in one flag that becomes the exit status, so one
// failed write does not stop the rest. The application icon goes round save() and is drawn
// straight in pixels.
constexpr double kScale = 2.0;

struct Palette {
    QColor active, inactive, navText, arrow;
};
// The values follow the field order of Palette: active, inactive, navText, arrow. Reordering the
// fields would silently swap colours here and in kNight.
const Palette kLight{QColor(0x1F, 0x6F, 0xD1), QColor(0x8E, 0x8E, 0x93), QColor(0xFF, 0xFF, 0xFF),
                     QColor(0xC7, 0xC7, 0xCC)};
const Palette kNight{QColor(0x40, 0x9C, 0xFF), QColor(0x98, 0x98, 0x9F), QColor(0xF2, 0xF2, 0xF7),
                     QColor(0x5A, 0x5A, 0x5F)};

using Draw = std::function<void(QPainter&, double w, double h)>;

// The callback runs before save() returns, so the lambdas in main() may capture their locals by
// reference. It gets the size in points and never has to know the scale: 30 by 30 points becomes a
// 60 by 60 pixel image. Returns false, after a line on stderr, when the file cannot be written;
// the folder must already exist.
bool save(const QString& folder, const QString& name, double wPt, double hPt, const Draw& draw) {
    // The cast cuts off fractions, so a size should come to whole pixels once doubled: 15 points
    // give 30 pixels, while 12.3 would give 24.
    QImage image(static_cast<int>(wPt * kScale), static_cast<int>(hPt * kScale),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill the parts no shape covers would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    draw(p, wPt, hPt);
    // Painting has to be finished before the image is written out.
    p.end();
    const QString path = folder + "/" + name + "@2x.png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "tabulon_icongen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Round caps carry a stroke half its width past its end points, which shapes near an edge must
// leave room for. They also make a single drawn point come out as a round dot, which the
// short-message symbols use.
QPen strokePen(const QColor& c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Both head radii are taken from the width, so the head stays a circle on a canvas that is not
// square, as in appIcon(). The outline form sets only the pen and relies on the painter having no
// brush; with one set, the shapes would be filled as well.
void person(QPainter& p, double w, double h, const QColor& c, bool filled) {
    QPainterPath head;
    head.addEllipse(QPointF(w / 2, h * 0.33), w * 0.17, w * 0.17);
    QPainterPath body;
    // Only the upper half of this ellipse is used, and its lower part lies below the canvas. At 30
    // points it spans 17.4 to 35.4, so the shoulders peak at 17.4, a little under the head, which
    // ends at 15.
    const QRectF shoulders(w * 0.18, h * 0.58, w * 0.64, h * 0.6);
    body.moveTo(shoulders.left(), h * 0.86);
    // Qt counts angles counter-clockwise from three o'clock, so starting at 180 and sweeping -180
    // goes from the left side over the top to the right. A positive sweep would draw the lower
    // half instead.
    body.arcTo(shoulders, 180, -180);
    body.lineTo(shoulders.right(), h * 0.86);
    body.closeSubpath();
    if (filled) {
        p.fillPath(head, c);
        p.fillPath(body, c);
    } else {
        p.setPen(strokePen(c, 1.8));
        p.drawPath(head);
        p.drawPath(body);
    }
}

void magnifier(QPainter& p, double w, double h, const QColor& c, bool filled) {
    const QPointF centre(w * 0.43, h * 0.43);
    const double r = w * 0.25;
    if (filled) {
        QColor fill = c;
        // The active form tints the lens at a quarter of the colour's strength and thickens the
        // strokes, rather than filling it solid, so the ring still stands out.
        fill.setAlphaF(0.25f);
        p.setBrush(fill);
    }
    p.setPen(strokePen(c, filled ? 3.0 : 2.2));
    p.drawEllipse(centre, r, r);
    p.setBrush(Qt::NoBrush);
    // The handle starts on the ring at 45 degrees, where both offsets are r divided by the square
    // root of 2. At 30 points r is 7.5 and d about 5.3, so it runs from about 18.2 to 25.2 on both
    // axes.
    const double d = r / std::sqrt(2.0);
    p.setPen(strokePen(c, filled ? 3.6 : 2.8));
    p.drawLine(QPointF(centre.x() + d, centre.y() + d), QPointF(w * 0.84, h * 0.84));
}

// Builds one merged outline, so that gear() can either fill it or stroke it without lines showing
// where the teeth meet the disc.
QPainterPath gearPath(double w, double h) {
    const QPointF centre(w / 2, h / 2);
    QPainterPath gear;
    gear.addEllipse(centre, w * 0.30, w * 0.30);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // The tooth is laid out around the origin, pointing up. It reaches from 0.42 down to 0.26
        // of the width, inside the disc's radius of 0.30; that overlap is what lets united() fuse
        // the two.
        tooth.addRoundedRect(QRectF(-w * 0.07, -w * 0.42, w * 0.14, w * 0.16), 1.2, 1.2);
        QTransform t;
        // QTransform applies the call made last to the points first: the tooth is turned about the
        // origin and only then moved to the centre. Swapping the two calls would swing the centre
        // itself around the canvas corner.
        t.translate(centre.x(), centre.y());
        t.rotate(i * 45.0);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, w * 0.12, w * 0.12);
    return gear.subtracted(hole);
}

void gear(QPainter& p, double w, double h, const QColor& c, bool filled) {
    const QPainterPath path = gearPath(w, h);
    if (filled) {
        p.fillPath(path, c);
    } else {
        p.setPen(strokePen(c, 1.6));
        p.drawPath(path);
    }
}

// The path is left open at the top, for the arrow to pass through. It counts on no brush being
// set, since drawPath() would fill an open path too.
void tray(QPainter& p, double w, double h, const QColor& c, double width) {
    p.setPen(strokePen(c, width));
    QPainterPath t;
    t.moveTo(w * 0.18, h * 0.58);
    t.lineTo(w * 0.18, h * 0.84);
    t.lineTo(w * 0.82, h * 0.84);
    t.lineTo(w * 0.82, h * 0.58);
    p.drawPath(t);
}

void arrow(QPainter& p, double w, double h, const QColor& c, bool up, double width) {
    p.setPen(strokePen(c, width));
    const double top = h * 0.14, bottom = h * 0.66;
    p.drawLine(QPointF(w / 2, top), QPointF(w / 2, bottom));
    // The barbs run back from the tip along the shaft, so their direction flips with the arrow's.
    // At 30 points an up arrow has its tip at 4.2 and barb ends at 9.3; a down arrow has them at
    // 19.8 and 14.7.
    const double tip = up ? top : bottom, dir = up ? 1 : -1;
    p.drawLine(QPointF(w / 2, tip), QPointF(w / 2 - w * 0.17, tip + dir * h * 0.17));
    p.drawLine(QPointF(w / 2, tip), QPointF(w / 2 + w * 0.17, tip + dir * h * 0.17));
}

void appIcon(QPainter& p, double w, double h) {
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x3A, 0x8D, 0xF0));
    g.setColorAt(1, QColor(0x1F, 0x5F, 0xC0));
    QPainterPath bg;
    bg.addRoundedRect(QRectF(w * 0.06, h * 0.06, w * 0.88, h * 0.88), w * 0.2, w * 0.2);
    p.fillPath(bg, g);
    // A card with a person and the rows of a sheet.
    const QRectF card(w * 0.2, h * 0.24, w * 0.6, h * 0.52);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, w * 0.05, w * 0.05);
    p.fillPath(cardPath, QColor(0xFF, 0xFF, 0xFF));
    // The shift applies to the person alone; without the restore, the row lines below would move
    // with it.
    p.save();
    p.translate(card.left() + w * 0.02, card.top() + h * 0.08);
    person(p, w * 0.24, h * 0.3, QColor(0x1F, 0x6F, 0xD1), true);
    p.restore();
    p.setPen(strokePen(QColor(0x8E, 0xB8, 0xEC), w * 0.03));
    for (int i = 0; i < 3; ++i) {
        // With a 256 pixel icon the card's top is at 61.44, so the three rows lie at 97.28, 128
        // and 158.72. They start at 0.3 of the width from the card's left edge, clear of the
        // person's box, which ends at 0.26.
        const double y = card.top() + h * (0.14 + 0.12 * i);
        p.drawLine(QPointF(card.left() + w * 0.3, y), QPointF(card.right() - w * 0.06, y));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tabulon_icongen <folder>\n");
        return 2;
    }
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. It lets the tool run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "tabulon_icongen: cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const auto& [suffix, pal] : {std::pair<QString, Palette>{"", kLight}, {"_night", kNight}}) {
        // Before C++20 a lambda cannot capture a structured binding, so the lambdas below capture
        // this plain copy.
        const Palette c = pal;
        const struct {
            const char* name;
            // A shape can join this table only if it has the signature shared by person(),
            // magnifier() and gear().
            void (*draw)(QPainter&, double, double, const QColor&, bool);
        } tabs[] = {{"contact", person}, {"search", magnifier}, {"setting", gear}};
        for (const auto& t : tabs) {
            ok &= save(folder, QString("icn_tab_%1_inactive%2").arg(t.name, suffix), 30, 30,
                       [&](QPainter& p, double w, double h) { t.draw(p, w, h, c.inactive, false); });
            ok &= save(folder, QString("icn_tab_%1_active%2").arg(t.name, suffix), 30, 30,
                       [&](QPainter& p, double w, double h) { t.draw(p, w, h, c.active, true); });
        }
        ok &= save(folder, "icn_nav_back" + suffix, 15, 30, [&](QPainter& p, double w, double h) {
            p.setPen(strokePen(c.navText, 2.4));
            p.drawPolyline(QPolygonF({QPointF(w * 0.8, h * 0.25), QPointF(w * 0.25, h * 0.5),
                                      QPointF(w * 0.8, h * 0.75)}));
        });
        ok &= save(folder, "icn_nav_add" + suffix, 30, 30, [&](QPainter& p, double w, double h) {
            p.setPen(strokePen(c.navText, 2.4));
            p.drawLine(QPointF(w / 2, h * 0.2), QPointF(w / 2, h * 0.8));
            p.drawLine(QPointF(w * 0.2, h / 2), QPointF(w * 0.8, h / 2));
        });
        // The import result page's mark: a check in a ring of the theme's active colour.
        ok &= save(folder, "icn_import_success" + suffix, 70, 70, [&](QPainter& p, double w, double h) {
            p.setPen(strokePen(c.active, 3.0));
            // The inset of 2 leaves room for the half of the 3 point pen that falls outside the
            // ring.
            p.drawEllipse(QRectF(2, 2, w - 4, h - 4));
            p.setPen(strokePen(c.active, 4.0));
            p.drawPolyline(QPolygonF({QPointF(w * 0.28, h * 0.52), QPointF(w * 0.44, h * 0.68),
                                      QPointF(w * 0.74, h * 0.34)}));
        });
        ok &= save(folder, "table_cell_arrow" + suffix, 12, 20, [&](QPainter& p, double w, double h) {
            p.setPen(strokePen(c.arrow, 2.0));
            p.drawPolyline(QPolygonF({QPointF(w * 0.3, h * 0.2), QPointF(w * 0.72, h * 0.5),
                                      QPointF(w * 0.3, h * 0.8)}));
        });
        // The contact cells' default avatar and the swipe guide's picture.
        ok &= save(folder, "icn_avatar_default" + suffix, 45, 45, [&](QPainter& p, double w, double h) {
            p.fillRect(QRectF(0, 0, w, h), c.inactive);
            person(p, w, h, QColor(0xFF, 0xFF, 0xFF), true);
        });
        // No palette colour is used here, so the light and night files hold the same picture.
        ok &= save(folder, "img_swipe_left" + suffix, 140, 15, [&](QPainter& p, double w, double h) {
            p.setPen(strokePen(QColor(0xFF, 0xFF, 0xFF), 2.0));
            p.drawLine(QPointF(w * 0.15, h / 2), QPointF(w * 0.85, h / 2));
            // The head's length is a fixed 8 points, as a share of the 140 point width would not
            // suit the 15 point height.
            p.drawPolyline(QPolygonF({QPointF(w * 0.15 + 8, h * 0.15), QPointF(w * 0.15, h / 2),
                                      QPointF(w * 0.15 + 8, h * 0.85)}));
            p.setBrush(QColor(0xFF, 0xFF, 0xFF));
            p.drawEllipse(QPointF(w * 0.85, h / 2), h * 0.3, h * 0.3);
        });
        // The old version's tab bar: export, import, setting.
        for (bool selected : {false, true}) {
            // The tray and arrow show selection by colour alone; the gear below also changes from
            // outline to filled.
            const QColor col = selected ? c.active : c.inactive;
            const QString sel = selected ? "-selected" : "";
            ok &= save(folder, "tabbar-export" + sel + suffix, 30, 30, [&](QPainter& p, double w, double h) {
                tray(p, w, h, col, 2.2);
                arrow(p, w, h, col, true, 2.2);
            });
            ok &= save(folder, "tabbar-import" + sel + suffix, 30, 30, [&](QPainter& p, double w, double h) {
                tray(p, w, h, col, 2.2);
                arrow(p, w, h, col, false, 2.2);
            });
            ok &= save(folder, "tabbar-setting" + sel + suffix, 30, 30,
                       [&](QPainter& p, double w, double h) { gear(p, w, h, col, selected); });
        }
    }
    // Images with no night form: short-message symbols, group marks, check boxes.
    const QColor blue(0x1F, 0x6F, 0xD1), grey(0x8E, 0x8E, 0x93), white(0xFF, 0xFF, 0xFF);
    const struct {
        const char* name;
        QColor color;
        const char* symbol;
    } marks[] = {{"icn_shortmessage_success", QColor(0x34, 0xC7, 0x59), "check"},
                 {"icn_shortmessage_fail", QColor(0xFF, 0x3B, 0x30), "cross"},
                 {"icn_shortmessage_alert", QColor(0xFF, 0x95, 0x00), "bang"},
                 {"icn_shortmessage_info", blue, "info"}};
    for (const auto& m : marks) {
        ok &= save(folder, m.name, 37, 37, [&](QPainter& p, double w, double h) {
            p.setBrush(m.color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
            p.setPen(strokePen(white, 3.0));
            const QString sym = m.symbol;
            if (sym == "check") {
                p.drawPolyline(QPolygonF({QPointF(w * 0.28, h * 0.52), QPointF(w * 0.44, h * 0.68),
                                          QPointF(w * 0.74, h * 0.34)}));
            } else if (sym == "cross") {
                p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
                p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
            } else {
                // The last branch draws both remaining symbols, one being the other upside down:
                // at 37 points the bang has its stroke from about 8.9 to 21.5 and its dot at 28.1,
                // the info sign its dot at 9.6 and its stroke from 16.3 to 28.1. A new symbol name
                // without a branch of its own would come out as the info sign.
                const bool bang = sym == "bang";
                p.drawLine(QPointF(w / 2, h * (bang ? 0.24 : 0.44)), QPointF(w / 2, h * (bang ? 0.58 : 0.76)));
                p.drawPoint(QPointF(w / 2, h * (bang ? 0.76 : 0.26)));
            }
        });
    }
    for (bool has : {true, false}) {
        ok &= save(folder, has ? "icn_contact_has_groups" : "icn_contact_hasnot_groups", 24, 24,
                   [&](QPainter& p, double w, double h) {
                       const QColor col = has ? blue : grey;
                       p.setPen(strokePen(col, 1.6));
                       // Without groups the two circles are bare outlines, told apart by shape as
                       // well as by colour.
                       p.setBrush(has ? col : QColor(Qt::transparent));
                       p.drawEllipse(QPointF(w * 0.38, h * 0.42), w * 0.16, w * 0.16);
                       p.drawEllipse(QPointF(w * 0.64, h * 0.58), w * 0.16, w * 0.16);
                   });
    }
    for (bool radio : {false, true}) {
        for (bool checked : {false, true}) {
            const QString name = QString(radio ? "icn_radio" : "icn_checkbox") + (checked ? "_checked" : "");
            ok &= save(folder, name, 24, 24, [&](QPainter& p, double w, double h) {
                // The box's edge lies at 2 points, so the 2 point pen of the unchecked form covers
                // 1 to 3 points, which is device pixels 2 to 6 exactly.
                const QRectF box(2, 2, w - 4, h - 4);
                // An empty box's edge is all that shows it: 2 px on whole
                // pixels, in a grey at 3:1 and more on the light and the
                // night ground alike (the lighter grey, smoothed at 1.6 px,
                // stood at 2.6:1 on white).
                p.setPen(checked ? strokePen(blue, 1.6) : strokePen(QColor(0x7D, 0x7D, 0x84), 2.0));
                p.setBrush(checked ? blue : QColor(Qt::transparent));
                if (radio)
                    p.drawEllipse(box);
                else
                    p.drawRoundedRect(box, 4, 4);
                // This leaves only the drawing callback; save() still writes the empty box.
                if (!checked) return;
                if (radio) {
                    p.setBrush(white);
                    p.setPen(Qt::NoPen);
                    p.drawEllipse(box.center(), w * 0.16, w * 0.16);
                } else {
                    p.setPen(strokePen(white, 2.2));
                    p.drawPolyline(QPolygonF({QPointF(w * 0.28, h * 0.52), QPointF(w * 0.44, h * 0.68),
                                              QPointF(w * 0.74, h * 0.34)}));
                }
            });
        }
    }
    // The application icon for the desktop (one size, both themes alike).
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the icon is saved.
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        appIcon(p, 256, 256);
    }
    ok &= icon.save(folder + "/tabulon.png", "PNG");
    return ok ? 0 : 1;
}
