#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QToolButton>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/MnemonicText.h"

namespace {
// A text bar button's whole title, kept while its shown text is cut to fit.
constexpr const char* kFullTitle = "fullTitle";
}  // namespace

namespace {

const QColor kDefaultBarColor(0xF8, 0xF8, 0xF8);
const QColor kDefaultTint(0x00, 0x7A, 0xFF);
constexpr int kSideMargin = 8;
constexpr int kItemSpacing = 6;

QString colorCss(const QColor& c) { return c.name(QColor::HexArgb); }

// A widget's style sheet set again only when it differs: Qt parses a sheet
// and polishes the widget anew at every set, and a bar is restyled at each of
// its looks, tints and items while a screen sets them up, mostly to the same.
void setSheet(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName("navigationTitle");
    title_->setAlignment(Qt::AlignCenter);
    QFont font = title_->font();
    font.setBold(true);
    font.setPixelSize(17);
    title_->setFont(font);
    // The ring around a focused image button is the bar's own drawing.
    FocusOutline::follow(this);
    restyle();
}

NavigationBar::~NavigationBar() { clearItems(); }

void NavigationBar::setStandardAppearance(const NavigationBarAppearance& appearance) {
    standard_ = std::make_unique<NavigationBarAppearance>(appearance);
    restyle();
}

void NavigationBar::setScrollEdgeAppearance(const NavigationBarAppearance& appearance) {
    scrollEdge_ = std::make_unique<NavigationBarAppearance>(appearance);
    restyle();
}

void NavigationBar::setBarTintColor(const QColor& color) {
    barTint_ = color;
    restyle();
}

void NavigationBar::setTintColor(const QColor& color) {
    tint_ = color;
    restyle();
}

void NavigationBar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    update();
}

QColor NavigationBar::effectiveBackgroundColor() const {
    // The content is always at its top edge here, so the scroll-edge look wins.
    const NavigationBarAppearance* a = scrollEdge_ ? scrollEdge_.get() : standard_.get();
    QColor c;
    if (a != nullptr) {
        if (!a->opaqueBackground) return QColor(Qt::transparent);
        c = a->backgroundColor.isValid() ? a->backgroundColor : barTint_;
    } else {
        c = barTint_;
    }
    if (!c.isValid()) c = kDefaultBarColor;
    if (translucent_ && (a == nullptr) && c.alpha() == 255) c.setAlpha(240);
    return c;
}

QColor NavigationBar::effectiveTitleColor() const {
    const NavigationBarAppearance* a = scrollEdge_ ? scrollEdge_.get() : standard_.get();
    if (a != nullptr && a->titleTextColor.isValid()) return a->titleTextColor;
    if (titleColor_.isValid()) return titleColor_;
    return QColor(Qt::black);
}

QColor NavigationBar::effectiveTintColor() const {
    if (tint_.isValid()) return tint_;
    // Without a tint of its own a bar with a look of its own draws its items
    // in the title's colour, so that they read on its background.
    const NavigationBarAppearance* a = scrollEdge_ ? scrollEdge_.get() : standard_.get();
    if (a != nullptr && a->titleTextColor.isValid()) return a->titleTextColor;
    if (titleColor_.isValid()) return titleColor_;
    return kDefaultTint;
}

void NavigationBar::restyle() {
    setSheet(title_, QString("color: %1; background: transparent;").arg(colorCss(effectiveTitleColor())));
    const QColor tint = effectiveTintColor();
    // A screen's own item views (a custom back button) take the tint as
    // their text colour too.
    if (titleView_) {
        QPalette p = titleView_->palette();
        p.setColor(QPalette::WindowText, effectiveTitleColor());
        titleView_->setPalette(p);
    }
    for (auto& w : adopted_) {
        if (!w || w == titleView_) continue;
        QPalette p = w->palette();
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
            p.setColor(role, tint);
        w->setPalette(p);
    }
    for (auto& list : {std::ref(left_), std::ref(right_)}) {
        for (auto& w : list.get()) {
            if (auto* button = qobject_cast<QToolButton*>(w.data())) {
                // The focused button is framed in the tint, which stands out
                // from the bar as its titles do.
                setSheet(button, QString("QToolButton { color: %1; border: 2px solid transparent;"
                                         " border-radius: 6px; background: transparent; font-size: 17px; }"
                                         " QToolButton:focus { border: 2px solid %1; }"
                                         " QToolButton:disabled { color: %2; }")
                                     .arg(colorCss(tint), colorCss(QColor(tint.red(), tint.green(), tint.blue(), 90))));
                QVariant source = button->property("templateImage");
                if (source.isValid()) {
                    QImage image = ImageLibrary::tinted(source.value<QImage>(), tint);
                    button->setIcon(QIcon(QPixmap::fromImage(image)));
                }
            }
        }
    }
    update();
}

void NavigationBar::clearItems() {
    // Custom views belong to their items: hand them back instead of deleting them.
    for (auto& w : adopted_) {
        if (w) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    adopted_.clear();
    for (auto& list : {std::ref(left_), std::ref(right_)}) {
        // Later: the button being tapped may be the one that led here.
        for (auto& w : list.get())
            if (w && !w->property("adopted").toBool()) {
                w->hide();
                w->deleteLater();
            }
        list.get().clear();
    }
    titleView_.clear();
}

QWidget* NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item) {
    if (QWidget* custom = item->customView()) {
        custom->setParent(this);
        custom->setProperty("adopted", true);
        adopted_.emplace_back(custom);
        custom->show();
        return custom;
    }
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(item->isEnabled());
    if (item->leadsBack()) button->setProperty(AppWindow::kBackButtonProperty, true);
    if (item->completesForm()) button->setProperty(AppWindow::kDoneButtonProperty, true);
    if (!item->image().isNull()) {
        button->setProperty("templateImage", item->image());
        button->setIconSize(item->image().deviceIndependentSize().toSize());
        button->setAccessibleName(item->title());
    } else {
        button->setProperty(kFullTitle, item->title());
        button->setText(MnemonicText::escaped(item->title()));
    }
    std::weak_ptr<BarButtonItem> weak = item;
    QObject::connect(button, &QToolButton::clicked, button, [weak] {
        if (auto strong = weak.lock())
            if (strong->action()) strong->action()();
    });
    button->show();
    return button;
}

void NavigationBar::showItem(NavigationItem* item, const QString& backTitle, bool canGoBack) {
    clearItems();
    title_->setProperty(kFullTitle, QString());
    if (item == nullptr) {
        title_->clear();
        return;
    }
    if (item->leftBarButtonItem()) {
        left_.emplace_back(makeButton(item->leftBarButtonItem()));
    } else if (canGoBack && !item->hidesBackButton()) {
        auto* back = new QToolButton(this);
        back->setObjectName("navigationBackButton");
        const QString backWord = QString::fromStdString(LocalizedStrings::main().localizedString("Back"));
        const QString backText = QString::fromUtf8("\u2039 ") + (backTitle.isEmpty() ? backWord : backTitle);
        back->setProperty(kFullTitle, backText);
        back->setText(MnemonicText::escaped(backText));
        back->setAccessibleName(backWord);
        back->setProperty(AppWindow::kBackButtonProperty, true);
        QObject::connect(back, &QToolButton::clicked, back, [this] {
            if (backAction_) backAction_();
        });
        back->show();
        left_.emplace_back(back);
    }
    // Tab goes from left to right as the bar shows them: a widget joins the
    // focus order as it is made or adopted, so the title view comes before
    // the right items, and those are made from the leftmost (the last item)
    // on.
    if (QWidget* view = item->titleView()) {
        view->setParent(this);
        view->setProperty("adopted", true);
        adopted_.emplace_back(view);
        titleView_ = view;
        view->show();
        title_->hide();
    } else {
        title_->setProperty(kFullTitle, item->title());
        title_->setAccessibleName(item->title());
        title_->show();
    }
    const auto& rightItems = item->rightBarButtonItems();
    std::vector<QPointer<QWidget>> right(rightItems.size());
    for (size_t i = rightItems.size(); i-- > 0;)
        if (rightItems[i]) right[i] = makeButton(rightItems[i]);
    for (auto& r : right)
        if (r) right_.emplace_back(r);
    restyle();
    layoutItems();
}

namespace {

// A bar button may take at most `room` pixels: a title that would pass it is
// cut with an ellipsis at its end (a button centres its text, so a clipped
// one would lose both its ends, the back arrow first).
QSize fitButton(QWidget* w, int room) {
    auto* button = qobject_cast<QToolButton*>(w);
    const QVariant full = button ? button->property(kFullTitle) : QVariant();
    if (full.isValid()) {
        const QString title = full.toString();
        button->setText(MnemonicText::escaped(title));
        const int frame = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(title);
        if (button->sizeHint().width() > room)
            button->setText(MnemonicText::escaped(
                button->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, room - frame))));
    }
    return w->sizeHint().boundedTo(QSize(room, NavigationBar::kHeight));
}

// The size an item takes in `room` pixels. A view a screen gave the bar that
// already has a size keeps it (a screen's image button is made at its size)
// and is not measured: a push button measures a sample text in its font even
// when it shows only an image, and the first window would load a font for
// that alone. The bar's own buttons and views without a size are fitted.
QSize itemSize(QWidget* w, int room) {
    if (w->property("adopted").toBool() && w->size().isValid() && !w->size().isEmpty())
        return w->size().boundedTo(QSize(room, NavigationBar::kHeight));
    return fitButton(w, room);
}

// A label given as the title view is cut as the bar's own title is: centred
// in less room than its text takes it would lose both ends, so it keeps its
// start and ends with an ellipsis. Its whole text is kept beside the shown
// one (a text its screen sets later is taken as the new whole) and stays its
// accessible name.
void fitTitleLabel(QLabel* label, int room) {
    static constexpr const char* kShownTitle = "shownTitle";
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return;
    if (!label->property(kFullTitle).isValid() || label->text() != label->property(kShownTitle).toString()) {
        label->setProperty(kFullTitle, label->text());
        if (label->accessibleName().isEmpty()) label->setAccessibleName(label->text());
    }
    const QString shown =
        label->fontMetrics().elidedText(label->property(kFullTitle).toString(), Qt::ElideRight, room);
    label->setProperty(kShownTitle, shown);
    if (label->text() != shown) label->setText(shown);
}

}  // namespace

void NavigationBar::layoutItems() {
    int x = kSideMargin;
    for (auto& w : left_) {
        if (!w) continue;
        const QSize s = itemSize(w, width() / 3);
        w->setGeometry(x, (kHeight - s.height()) / 2, s.width(), s.height());
        x += s.width() + kItemSpacing;
    }
    int r = width() - kSideMargin;
    for (auto& w : right_) {
        if (!w) continue;
        const QSize s = itemSize(w, width() / 3);
        r -= s.width();
        w->setGeometry(r, (kHeight - s.height()) / 2, s.width(), s.height());
        r -= kItemSpacing;
    }
    // The title is centred on the bar, kept clear of the items on both sides.
    const int side = std::max(x, width() - r);
    const int room = std::max(0, width() - 2 * side);
    if (titleView_) {
        if (auto* label = qobject_cast<QLabel*>(titleView_.data())) fitTitleLabel(label, room);
        QSize s = titleView_->sizeHint().boundedTo(QSize(room, kHeight));
        titleView_->setGeometry((width() - s.width()) / 2, (kHeight - s.height()) / 2, s.width(), s.height());
    }
    title_->setGeometry(side, 0, room, kHeight);
    // A centred label that is too long would lose both its ends: the title is
    // cut with an ellipsis at its end instead.
    title_->setText(title_->fontMetrics().elidedText(title_->property(kFullTitle).toString(), Qt::ElideRight, room));
}

void NavigationBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), effectiveBackgroundColor());
    const NavigationBarAppearance* a = scrollEdge_ ? scrollEdge_.get() : standard_.get();
    QColor shadow = a != nullptr ? a->shadowColor : QColor(0, 0, 0, 50);
    if (shadow.isValid() && shadow.alpha() > 0) p.fillRect(0, height() - 1, width(), 1, shadow);
    // A button lent by an item (an image button, flat and frameless) draws no
    // focus that can be seen: while it has the keyboard the bar rings it in
    // the tint, just around it, as its own buttons are framed.
    auto* focus = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (focus == nullptr || !focus->isVisible() ||
        std::find(adopted_.begin(), adopted_.end(), focus) == adopted_.end())
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(effectiveTintColor(), FocusOutline::kRingWidth));
    const qreal half = FocusOutline::kRingWidth / 2.0;
    p.drawRoundedRect(QRectF(FocusOutline::rectIn(this, focus)).adjusted(-half, -half, half, half), 4, 4);
}
