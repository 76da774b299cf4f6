#include "ui/main/base/QXTipViews.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

// DrawArrowView --------------------------------------------------------------

DrawArrowView::DrawArrowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath DrawArrowView::bubblePath(double W, double H) const {
    QPainterPath path;
    if (direction < 0 || direction > 3) return path;
    const double sw = strokeWidth, ah = arrowHeight, aw = arrowWidth, r = radius;
    const bool vertical = direction == 0 || direction == 1;  // the arrow on top or bottom
    const double c = arrowIsCenter ? (vertical ? W / 2 : H / 2) : arrowLocation;
    // The figure for the arrow on top, in (u along the side, v away from it)
    // coordinates; the other directions map it by turning or mirroring.
    const double len = vertical ? W : H, depth = vertical ? H : W;
    auto at = [&](double u, double v) -> QPointF {
        switch (direction) {
            case 0: return {u, v};
            case 1: return {u, depth - v};
            case 2: return {v, u};
            default: return {depth - v, u};
        }
    };
    const double near = ah, far = depth - sw, lo = sw, hi = len - sw;
    path.moveTo(at(c, sw));
    path.lineTo(at(c - aw / 2, near));
    // Corners in order: arrow side near c - aw/2, far side at that end, far
    // side's other end, arrow side's other end; each rounded with r.
    auto arcTo = [&](QPointF from, QPointF cornerPt, QPointF to) {
        if (r <= 0) {
            path.lineTo(cornerPt);
            return;
        }
        // Straight to the start of the rounding, then a quadratic curve round the corner.
        const QPointF d1 = from - cornerPt, d2 = to - cornerPt;
        const double l1 = std::hypot(d1.x(), d1.y()), l2 = std::hypot(d2.x(), d2.y());
        const double k1 = l1 > 0 ? std::min(r, l1 / 2) / l1 : 0, k2 = l2 > 0 ? std::min(r, l2 / 2) / l2 : 0;
        path.lineTo(cornerPt + d1 * k1);
        path.quadTo(cornerPt, cornerPt + d2 * k2);
    };
    const QPointF base1 = at(c - aw / 2, near), c1 = at(lo, near), c2 = at(lo, far), c3 = at(hi, far),
                  c4 = at(hi, near), base2 = at(c + aw / 2, near);
    arcTo(base1, c1, c2);
    arcTo(c1, c2, c3);
    arcTo(c2, c3, c4);
    arcTo(c3, c4, base2);
    path.lineTo(base2);
    path.closeSubpath();
    return path;
}

void DrawArrowView::paintEvent(QPaintEvent*) {
    const QPainterPath path = bubblePath(width(), height());
    if (path.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fillColor.isValid() ? fillColor : QColor(Qt::transparent));
    if (strokeWidth > 0 && strokeColor.isValid())
        p.setPen(QPen(strokeColor, strokeWidth));
    else
        p.setPen(Qt::NoPen);
    p.drawPath(path);
}

// QXTipArrowView -------------------------------------------------------------

namespace {
QFont tipFont() {
    QFont f;
    f.setPixelSize(17);
    return f;
}
}  // namespace

QXTipArrowView::QXTipArrowView(const QString& message, QWidget* parent) : QWidget(parent), tipMessage(message) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void QXTipArrowView::setupView() {
    if (arrowView_ != nullptr) return;
    arrowView_ = new DrawArrowView(this);
    arrowView_->direction = direction;
    arrowView_->arrowHeight = arrowHeight;
    arrowView_->arrowWidth = arrowWidth;
    arrowView_->arrowLocation = arrowLocation;
    arrowView_->arrowIsCenter = arrowIsCenter;
    arrowView_->radius = 6;
    arrowView_->strokeWidth = 1;
    arrowView_->strokeColor = QXGlobal::color(QXThemeColor::dark_blue);
    arrowView_->fillColor = QXGlobal::color(QXThemeColor::dark_blue);
    label_ = new QLabel(tipMessage, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setObjectName("tipMessage");
    label_->setFont(tipFont());
    label_->setWordWrap(true);
    label_->setForegroundRole(QPalette::ToolTipText);  // white on the tip's blue
    placeChildren();
}

void QXTipArrowView::placeChildren() {
    if (arrowView_ == nullptr) return;
    arrowView_->setGeometry(rect());
    const int a = static_cast<int>(std::ceil(arrowHeight));
    QMargins m(10, 10, 10, 10);
    switch (direction) {
        case 0: m.setTop(10 + a); break;
        case 1: m.setBottom(10 + a); break;
        case 2: m.setLeft(10 + a); break;
        case 3: m.setRight(10 + a); break;
        default: break;
    }
    label_->setGeometry(rect().marginsRemoved(m));
}

void QXTipArrowView::resizeEvent(QResizeEvent*) { placeChildren(); }

QSizeF QXTipArrowView::getViewSizeWithMaxWidth(double maxWidth) const {
    const bool vertical = direction == 0 || direction == 1;
    const double extraW = vertical ? 20 : arrowHeight + 20;
    const double extraH = vertical ? arrowHeight + 20 : 20;
    const int room = std::max(1, static_cast<int>(maxWidth - extraW));
    const QRect r = QFontMetrics(tipFont()).boundingRect(QRect(0, 0, room, 1 << 20),
                                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, tipMessage);
    return QSizeF(extraW + std::ceil(r.width()), extraH + std::ceil(r.height()));
}

// ArcButton -------------------------------------------------------------------

ArcButton::ArcButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
}

void ArcButton::setArcButton() {
    // The button paints itself from these properties: the former background
    // right of the progress position, progressColor left of it.
    if (progressView != nullptr) {
        delete progressView;
        progressView = nullptr;
    }
    update();
}

void ArcButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    p.setClipPath(shape);
    if (backgroundColor.isValid()) p.fillRect(rect(), backgroundColor);
    const double split = std::clamp(progress, 0.0, 1.0) * width();
    if (progress > 0 && progressColor.isValid()) p.fillRect(QRectF(0, 0, split, height()), progressColor);
    p.setClipping(false);
    if (borderWidth > 0 && borderColor.isValid()) {
        p.setPen(QPen(borderColor, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        // The keyboard's focus: a second ring inside the border.
        if (hasFocus()) {
            const double inset = borderWidth + 2;
            p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), std::max(0.0, cornerRadius - 2),
                              std::max(0.0, cornerRadius - 2));
        }
    }
    p.setPen(isDown() ? QXGlobal::color(QXThemeColor::text_light) : palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// QXSwipeLeftGuideView ---------------------------------------------------------

QXSwipeLeftGuideView::QXSwipeLeftGuideView() {
    setObjectName("swipeLeftGuide");
    setAttribute(Qt::WA_NoSystemBackground);
}

void QXSwipeLeftGuideView::showView(QWidget* window, std::function<void()> onKnown,
                                    std::function<void()> onSteppedAside) {
    if (window == nullptr) return;
    onKnownClickedCallBack_ = std::move(onKnown);
    onSteppedAside_ = std::move(onSteppedAside);
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == window->window()) focusBefore_ = focus;
    setParent(window->window());
    setGeometry(window->window()->rect());
    build();
    window->window()->installEventFilter(this);
    raise();
    show();
    known_->setFocus(Qt::OtherFocusReason);
}

namespace {

// The keys the guide answers itself: "Got it" (Escape, Return, Enter,
// Space) and Tab, which stays on it.
bool isGuideKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier) return false;
    switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;
        default:
            return false;
    }
}

}  // namespace

void QXSwipeLeftGuideView::stepAside() {
    if (!isVisible()) return;
    auto aside = std::move(onSteppedAside_);
    onKnownClickedCallBack_ = nullptr;
    passTo_ = focusBefore_;
    // A key already under way to "Got it" passes it by, to the guide.
    if (known_ != nullptr) known_->setEnabled(false);
    hidenView();
    if (aside) aside();
}

bool QXSwipeLeftGuideView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Quit) || key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Q))
            return QWidget::event(event);
        if (isGuideKey(key)) {
            key->accept();
            return true;
        }
        // The person types (a search, a shortcut): the guide steps aside and
        // the keys go where they were going.
        stepAside();
        return QWidget::event(event);
    }
    return QWidget::event(event);
}

void QXSwipeLeftGuideView::keyPressEvent(QKeyEvent* event) {
    if (isGuideKey(event) && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        if (known_ != nullptr && isVisible()) {
            clickKnownButton();
            return;
        }
    } else if (!isGuideKey(event)) {
        // A key sent on to the guide's button after it stepped aside goes to
        // the widget that had the focus before it.
        stepAside();
        if (QWidget* to = passTo_.data(); to != nullptr && to->isVisible()) {
            passTo_ = nullptr;
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                           static_cast<quint16>(event->count()));
            QCoreApplication::sendEvent(to, &copy);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool QXSwipeLeftGuideView::focusNextPrevChild(bool) {
    if (known_ != nullptr) known_->setFocus(Qt::TabFocusReason);
    return true;
}

bool QXSwipeLeftGuideView::eventFilter(QObject* watched, QEvent* event) {
    // The guide covers its window at every size: the highlighted row spans
    // the list's width, so it widens and narrows with the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize && known_ != nullptr) {
        const int grown = parentWidget()->width() - width();
        highlightRect.setWidth(std::max(0, highlightRect.width() + grown));
        setGeometry(parentWidget()->rect());
        place();
    }
    return false;
}

void QXSwipeLeftGuideView::build() {
    image_ = new QLabel(this);
    image_->setObjectName("swipeImage");
    image_->setScaledContents(true);
    image_->setPixmap(QPixmap::fromImage(QXThemedImage("img_swipe_left")));
    tipView = new QXTipArrowView(tipMessage, this);
    tipView->setupView();
    known_ = new ArcButton(QXLocalizedString("Got it"), this);
    known_->setObjectName("gotItButton");
    QFont f = known_->font();
    f.setPixelSize(17);
    known_->setFont(f);
    QPalette pal = known_->palette();
    pal.setColor(QPalette::ButtonText, QXGlobal::color(QXThemeColor::white));
    known_->setPalette(pal);
    known_->cornerRadius = 10;
    known_->borderWidth = 1;
    known_->borderColor = QXGlobal::color(QXThemeColor::white);
    known_->progress = 0;
    known_->progressColor = QColor(Qt::gray);
    known_->setArcButton();
    QObject::connect(known_, &QPushButton::clicked, this, [this] { clickKnownButton(); });
    place();
    image_->show();
    tipView->show();
    known_->show();
}

void QXSwipeLeftGuideView::place() {
    const int w = width();
    // The swipe picture, 140 x 15, centred, 20 below the highlighted row.
    const int imageTop = highlightRect.bottom() + 1 + 20;
    image_->setGeometry((w - 140) / 2, imageTop, 140, 15);
    // The tip, 20 below the picture's top, centred, at the size it needs.
    const QSizeF size = tipView->getViewSizeWithMaxWidth(w);
    const int tw = static_cast<int>(std::ceil(size.width())), th = static_cast<int>(std::ceil(size.height()));
    tipView->setGeometry((w - tw) / 2, imageTop + 20, tw, th);
    // "Got it", 120 x 44, 40 above the bottom.
    known_->setGeometry((w - 120) / 2, height() - 40 - 44, 120, 44);
    // The cover leaves the highlighted row uncovered, with rounded corners of 5.
    QPainterPath whole;
    whole.addRect(rect());
    QPainterPath hole;
    hole.addRoundedRect(QRectF(highlightRect), 5, 5);
    setMask(QRegion(whole.subtracted(hole).toFillPolygon().toPolygon()));
}

void QXSwipeLeftGuideView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A grey dark enough that the white "Got it" and tip read on it at 4.5:1
    // over any ground (#757575 over white, darker over the night ground).
    QColor cover(0x66, 0x66, 0x66);
    cover.setAlphaF(0.9f);
    p.fillRect(rect(), cover);
}

void QXSwipeLeftGuideView::hidenView() {
    hide();
    if (!focusBefore_.isNull() && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
    focusBefore_ = nullptr;
    deleteLater();
}

void QXSwipeLeftGuideView::clickKnownButton() {
    auto callback = std::move(onKnownClickedCallBack_);
    hidenView();
    if (callback) callback();
}
