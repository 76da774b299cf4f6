/*
 * Covers a view with a dark rounded box that holds an indicator, an optional label and an optional
 * cancel button. boxRect() measures the box from the current mode, image, label and button, and
 * indicatorRect() is derived from it; relayout() and paintEvent() both work from these two. A
 * setter that can change the box's size therefore ends in relayout(). An event filter on the view
 * keeps the overlay as large as the view until hide() ends it and schedules its deletion.
 */
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/MnemonicText.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr int kIndicator = 37;
constexpr int kMargin = 20;
constexpr int kMinBox = 110;
constexpr int kMaxLabelWidth = 260;

}  // namespace

// The view becomes the parent and so owns the overlay; raise() puts it above the children already
// there. The pointer returned must not be used once hide() has run and the event loop has deleted
// the overlay.
ProgressOverlay* ProgressOverlay::showIn(QWidget* view, bool animated) {
    (void)animated;
    if (view == nullptr) return nullptr;
    auto* overlay = new ProgressOverlay(view);
    overlay->QWidget::show();
    overlay->raise();
    return overlay;
}

ProgressOverlay::ProgressOverlay(QWidget* view) : QWidget(view) {
    setObjectName("progressOverlay");
    setAttribute(Qt::WA_NoSystemBackground);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setObjectName("progressOverlayLabel");
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setStyleSheet("color: white; background: transparent;");
    QFont f = label_->font();
    f.setBold(true);
    f.setPixelSize(16);
    label_->setFont(f);
    label_->hide();
    // The overlay sits in no layout, so it has to watch the view to follow its size.
    view->installEventFilter(this);
    setGeometry(view->rect());
    relayout();
}

void ProgressOverlay::setMode(Mode mode) {
    mode_ = mode;
    relayout();
}

void ProgressOverlay::setLabelText(const QString& text) {
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
    relayout();
}

void ProgressOverlay::setProgress(float progress) {
    // std::clamp() would let a NaN through, since every comparison with it is false, and
    // pieAngle() would then convert it to int.
    if (std::isnan(progress)) progress = 0;
    progress = std::clamp(progress, 0.0f, 1.0f);
    const bool redraw = pieAngle(progress) != pieAngle(progress_);
    progress_ = progress;
    // Only the pie moves: repainting the indicator alone spares the window
    // under the overlay a full repaint at every step of a transfer.
    if (redraw && mode_ == Mode::Determinate) update(indicatorRect());
}

// Qt counts angles in sixteenths of a degree, counterclockwise, so the minus sign fills the pie
// clockwise: 0.25 gives -1440, a quarter turn. A full circle has 5760 steps, and setProgress()
// skips the repaint when a change stays within one step.
int ProgressOverlay::pieAngle(float progress) { return -static_cast<int>(progress * 360 * 16); }

void ProgressOverlay::setCustomImage(const QImage& image) {
    image_ = image;
    relayout();
}

void ProgressOverlay::setCancelButton(const QString& title, std::function<void()> handler) {
    // Made and connected on the first call only; later calls replace the title and the handler, so
    // one click never runs two handlers.
    if (cancel_ == nullptr) {
        cancel_ = new QPushButton(this);
        cancel_->setObjectName("progressOverlayCancel");
        // Focused, the frame thickens and the ground lightens, so the keyboard's
        // place shows on the dark box (one pixel less padding keeps the size).
        cancel_->setStyleSheet("QPushButton { color: white; background: transparent; border: 1px solid white;"
                               " border-radius: 6px; padding: 4px 14px; font-size: 15px; }"
                               " QPushButton:focus { border: 2px solid white; padding: 3px 13px;"
                               " background: rgba(255, 255, 255, 56); }");
        QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
            if (cancelHandler_) {
                auto handler = cancelHandler_;  // the handler may hide (and so delete) this overlay
                handler();
            }
        });
    }
    // A QPushButton reads & in its text as a mnemonic marker, hence the escaping.
    cancel_->setText(MnemonicText::escaped(title));
    cancelHandler_ = std::move(handler);
    cancel_->show();
    relayout();
}

void ProgressOverlay::hide(bool animated) {
    (void)animated;
    // A second call does nothing. Deletion waits for the event loop because the call may come from
    // the cancel button's own click, while that button is still on the call stack.
    if (finished_) return;
    finished_ = true;
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    QWidget::hide();
    deleteLater();
}

QRect ProgressOverlay::indicatorRect() const {
    const QRect box = boxRect();
    if (mode_ == Mode::CustomView) {
        // Without an image the rectangle is empty, and relayout() starts the label at the top
        // margin with no gap.
        if (image_.isNull()) return QRect(box.center().x(), box.top() + kMargin, 0, 0);
        // In device-independent pixels: a 74 x 74 image with a pixel ratio of 2 takes 37 x 37.
        const QSize s = image_.deviceIndependentSize().toSize();
        return QRect(box.center().x() - s.width() / 2, box.top() + kMargin, s.width(), s.height());
    }
    return QRect(box.center().x() - kIndicator / 2, box.top() + kMargin, kIndicator, kIndicator);
}

// With only the spinner, the content is 70 x 37 and the margins make it 110 x 77; the minimum then
// raises the height to 110. In a 300 x 200 overlay that box starts at (95, 45). A custom view has
// no minimum height.
QRect ProgressOverlay::boxRect() const {
    int indicatorH = kIndicator;
    if (mode_ == Mode::CustomView) indicatorH = image_.isNull() ? 0 : image_.deviceIndependentSize().toSize().height();
    int w = kMinBox - 2 * kMargin, h = indicatorH;
    // isVisibleTo() also counts a label whose overlay is not shown yet; isVisible() would be false
    // then and leave no room for it.
    if (label_->isVisibleTo(this)) {
        // An overlay 320 wide allows the text 240, one 1000 wide 260; the floor of 60 keeps a very
        // narrow view from giving a zero or negative width.
        const int lw = std::min(kMaxLabelWidth, std::max(60, width() - 4 * kMargin));
        const QRect r = label_->fontMetrics().boundingRect(QRect(0, 0, lw, 10000),
                                                           Qt::AlignCenter | Qt::TextWordWrap, label_->text());
        w = std::max(w, r.width());
        h += (indicatorH > 0 ? 8 : 0) + r.height();
    }
    if (cancel_ != nullptr && cancel_->isVisibleTo(this)) {
        w = std::max(w, cancel_->sizeHint().width());
        h += 12 + cancel_->sizeHint().height();
    }
    w += 2 * kMargin;
    h += 2 * kMargin;
    w = std::max(w, kMinBox);
    h = std::max(h, mode_ == Mode::CustomView ? 0 : kMinBox);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

// The gaps of 8 and 12 repeat those in boxRect(); changed in one place only, the contents no
// longer fit the box.
void ProgressOverlay::relayout() {
    const QRect box = boxRect();
    // QRect::bottom() is top + height - 1, so one is added to reach the first row below.
    int y = indicatorRect().bottom() + 1;
    if (indicatorRect().height() > 0) y += 8;
    if (label_->isVisibleTo(this)) {
        const int lw = box.width() - 2 * kMargin;
        const int lh = label_->heightForWidth(lw);
        label_->setGeometry(box.left() + kMargin, y, lw, lh);
        y += lh;
    }
    if (cancel_ != nullptr && cancel_->isVisibleTo(this)) {
        const QSize s = cancel_->sizeHint();
        cancel_->setGeometry(box.center().x() - s.width() / 2, y + 12, s.width(), s.height());
    }
    update();
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    // False lets the view handle its own event as usual.
    return false;
}

void ProgressOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(boxRect()), 10, 10);
    p.fillPath(box, QColor(0, 0, 0, 204));
    // The inset keeps the circle's stroke inside indicatorRect(), the only part setProgress()
    // repaints.
    const QRectF r = QRectF(indicatorRect()).adjusted(2, 2, -2, -2);
    switch (mode_) {
        case Mode::Indeterminate: {
            // Twelve spokes fading round the circle (a still spinner: nothing here runs on a timer).
            const QPointF c = r.center();
            // Spokes stand 30 degrees apart, starting at the right and going clockwise, as y grows
            // downwards; their alpha rises from 60 to 236.
            for (int i = 0; i < 12; ++i) {
                QColor col(255, 255, 255, 60 + i * 16);
                p.setPen(QPen(col, 3, Qt::SolidLine, Qt::RoundCap));
                const double a = i * M_PI / 6;
                const double in = r.width() * 0.22, out = r.width() * 0.48;
                p.drawLine(QPointF(c.x() + in * std::cos(a), c.y() + in * std::sin(a)),
                           QPointF(c.x() + out * std::cos(a), c.y() + out * std::sin(a)));
            }
            break;
        }
        case Mode::Determinate: {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // The pie starts at twelve o'clock, 90 degrees in Qt's count, and its inset leaves a
            // gap to the ring.
            p.drawPie(r.adjusted(3, 3, -3, -3), 90 * 16, pieAngle(progress_));
            break;
        }
        case Mode::CustomView:
            if (!image_.isNull()) p.drawImage(indicatorRect(), image_);
            break;
    }
}

// An ignored mouse event would go on to the parent widget; accepting press and release keeps
// clicks on the overlay from reaching the covered view.
void ProgressOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ProgressOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
