/*
 * Covers a window with a dimmed widget and lays a card of labels, fields and buttons on it.
 * Callers add actions and fields first; show() then takes the window as parent, builds the card,
 * places it and sets the focus. Button clicks, Escape and Return in a field all end in
 * pressAction(), which takes the alert down before it runs the handler. An action's index is the
 * same in actions_ and buttons_, wherever its button lies on the card. An event filter on the
 * window keeps the cover and card in place as the window is resized.
 */
#include "platform/ui/AlertController.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/AppWindow.h"
#include "platform/ui/MnemonicText.h"

namespace {

constexpr int kAlertWidth = 270;
// The gap at the sides and bottom of a sheet, and above its separate cancel action.
constexpr int kSheetMargin = 8;

// HexArgb keeps the colour's alpha in the style sheet; the shorter #rrggbb form would drop it.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Action titles in the palette's text-button colour, destructive ones in its
// warning red, the default one (that Return presses) bold; dividers and the
// pressed ground from it too.
QString buttonCss(AlertActionStyle style, bool isDefault, const QPalette& palette) {
    const QColor color =
        palette.color(style == AlertActionStyle::Destructive ? QPalette::BrightText : QPalette::ButtonText);
    QString weight = isDefault ? "bold" : "normal";
    return QString("QPushButton { color: %1; font-weight: %2; font-size: 17px; background: transparent;"
                   " border: none; border-top: 1px solid %3; min-height: 44px; padding: 0 8px; }"
                   "QPushButton:pressed { background: %4; }"
                   // The frame alone shows the focus: no inner focus rectangle of the style.
                   "QPushButton:focus { border: 2px solid %5; border-radius: 6px; outline: none; }")
        .arg(css(color), weight, css(palette.color(QPalette::Mid)), css(palette.color(QPalette::Highlight)),
             css(palette.color(QPalette::Link)));
}

}  // namespace

// There is no parent until show(). Without a system background, the window stays visible through
// the half-transparent black that paintEvent() lays over it.
AlertController::AlertController(const QString& title, const QString& message, AlertControllerStyle style)
    : title_(title), message_(message), style_(style) {
    setObjectName("alertController");
    setAttribute(Qt::WA_NoSystemBackground);
}

// The filter is installed in show() and may already be gone after pressAction(); removing it again
// does nothing. An alert that was never shown may have no parent.
AlertController::~AlertController() {
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
}

// The position in actions_ is the index that setPreferredAction() and pressAction() take. Actions
// belong before show(), since build() makes the buttons from those present then.
void AlertController::addAction(const QString& title, AlertActionStyle style, std::function<void()> handler) {
    actions_.push_back(AlertAction{title, style, std::move(handler)});
}

// The field exists at once, so `configure` can work on the real widget. It waits hidden under the
// alert until build() moves it to the card.
void AlertController::addTextFieldWithConfigurationHandler(const std::function<void(QLineEdit*)>& configure) {
    auto* field = new QLineEdit(this);
    field->setObjectName("alertTextField");
    field->hide();
    if (configure) configure(field);
    fields_.emplace_back(field);
}

// Fields that have been deleted are left out, so positions can shift. A handler can still read the
// texts, because the alert is deleted later, on the event loop.
std::vector<QLineEdit*> AlertController::textFields() const {
    std::vector<QLineEdit*> out;
    for (const auto& f : fields_)
        if (f) out.push_back(f.data());
    return out;
}

// Called by show() once the parent is set, so that fonts and palette are the window's. The column
// is filled from top to bottom: title, message, fields, buttons.
void AlertController::build() {
    card_ = new QWidget(this);
    card_->setObjectName("alertCard");
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    if (!title_.isEmpty()) {
        auto* t = new QLabel(title_, card_);
        // QLabel would otherwise guess the format and could take a text such as "<b>x</b>" for
        // markup; here it shows as typed.
        t->setTextFormat(Qt::PlainText);
        t->setObjectName("alertTitle");
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        QFont f = t->font();
        f.setBold(true);
        f.setPixelSize(17);
        t->setFont(f);
        t->setContentsMargins(16, 0, 16, 2);
        column->addWidget(t);
    }
    if (!message_.isEmpty()) {
        auto* m = new QLabel(message_, card_);
        m->setTextFormat(Qt::PlainText);
        m->setObjectName("alertMessage");
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        QFont f = m->font();
        f.setPixelSize(13);
        m->setFont(f);
        m->setContentsMargins(16, 0, 16, 0);
        column->addWidget(m);
    }
    for (const auto& field : fields_) {
        if (!field) continue;
        // Changing a widget's parent hides it, so show() has to come after setParent().
        field->setParent(card_);
        field->show();
        column->addWidget(field);
    }
    const bool hasText = !title_.isEmpty() || !message_.isEmpty() || !fields_.empty();
    if (hasText)
        column->addSpacing(16);
    else
        column->setContentsMargins(0, 0, 0, 0);  // a sheet of actions alone

    // Stores the button under its action's index, not by its place on the card. The click captures
    // that index too, so moving a sheet's cancel button to the bottom does not change what it
    // presses.
    auto makeButton = [this](int index) {
        const AlertAction& a = actions_[static_cast<size_t>(index)];
        // QPushButton takes '&' in its text as the mark of a shortcut key, so the title is escaped
        // first.
        auto* b = new QPushButton(MnemonicText::escaped(a.title), card_);
        b->setObjectName("alertAction");
        b->setProperty("actionStyle", static_cast<int>(a.style));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(true);  // Return presses the focused button, as in a dialog
        QObject::connect(b, &QPushButton::clicked, this, [this, index] { pressAction(index); });
        buttons_[static_cast<size_t>(index)] = b;
        return b;
    };
    const int n = static_cast<int>(actions_.size());
    // Sized before a button is made, because makeButton writes straight to its index.
    buttons_.assign(actions_.size(), nullptr);
    // Two actions share a row when both titles fit in half the alert's
    // width (bold 17 px, 8 px padding each side); otherwise they stack.
    auto fitsHalf = [this](int index) {
        // Measured in bold for both titles, since either may be the default action. Half of 270 is
        // 135, less 16 of padding: a title up to 119 pixels wide fits.
        QFont f = font();
        f.setPixelSize(17);
        f.setBold(true);
        return QFontMetrics(f).horizontalAdvance(actions_[static_cast<size_t>(index)].title) + 16 <= kAlertWidth / 2;
    };
    if (style_ == AlertControllerStyle::Alert && n == 2 && fitsHalf(0) && fitsHalf(1)) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        row->addWidget(makeButton(0));
        row->addWidget(makeButton(1));
        column->addLayout(row);
    } else {
        // Only the first cancel action of a sheet is held back; an alert's stays where it was
        // added. With Cancel, Copy and Delete, a sheet shows Copy, Delete and then Cancel, while
        // their indexes stay 0, 1 and 2.
        int cancel = -1;
        for (int i = 0; i < n; ++i) {
            if (style_ == AlertControllerStyle::ActionSheet && cancel < 0 &&
                actions_[static_cast<size_t>(i)].style == AlertActionStyle::Cancel) {
                cancel = i;
                continue;
            }
            column->addWidget(makeButton(i));
        }
        if (cancel >= 0) {
            // The sheet's cancel action stands apart, below the others.
            column->addSpacing(kSheetMargin);
            column->addWidget(makeButton(cancel));
        }
    }
    applyLook();
}

// Colours are written into the style sheets as text, so they must be set anew when the palette
// changes. Such a change can arrive before build() has made the card, hence the null test.
void AlertController::applyLook() {
    if (card_ == nullptr) return;
    const QPalette& p = palette();
    card_->setStyleSheet(QString("#alertCard { background: %1; border-radius: 13px; }"
                                 "QLabel { color: %2; background: transparent; }"
                                 "QLineEdit { background: %3; color: %4; border: 1px solid %5;"
                                 " border-radius: 5px; padding: 4px; margin: 8px 16px 0 16px; }"
                                 "QLineEdit:focus { border: 2px solid %6; }")
                             .arg(css(p.color(QPalette::Window)), css(p.color(QPalette::WindowText)),
                                  css(p.color(QPalette::Base)), css(p.color(QPalette::Text)),
                                  css(p.color(QPalette::PlaceholderText)), css(p.color(QPalette::Link))));
    // The default action: the preferred one, else the cancel one.
    const bool hasPreferred = preferred_ >= 0 && preferred_ < static_cast<int>(actions_.size());
    // A preferred index outside the actions counts as none: 5 with two actions falls back to the
    // cancel style. Without a valid one, each action of the cancel style is bold.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        QPushButton* b = buttons_[i];
        if (b == nullptr) continue;
        const bool isDefault = hasPreferred ? static_cast<int>(i) == preferred_
                                            : actions_[i].style == AlertActionStyle::Cancel;
        b->setStyleSheet(buttonCss(actions_[i].style, isDefault, p));
    }
}

void AlertController::changeEvent(QEvent* event) {
    // The window's palette changed (a theme switch): the card follows it.
    if (event->type() == QEvent::PaletteChange) applyLook();
    QWidget::changeEvent(event);
}

// A null `over` or a call while the alert is shown does nothing. The order matters: parent, card,
// size, place, and the old focus noted before a control of the alert takes it.
void AlertController::show(QWidget* over) {
    if (shown_ || over == nullptr) return;
    QWidget* window = over->window();
    setParent(window);  // first, so that the card is built in the window's palette
    build();
    window->installEventFilter(this);
    setGeometry(window->rect());
    // In a narrow window an alert leaves 20 pixels free: a width of 280 gives a card of 260. A
    // sheet leaves 8 on each side, so 400 gives 384.
    const int w = style_ == AlertControllerStyle::Alert ? std::min(kAlertWidth, window->width() - 20)
                                                         : window->width() - 2 * kSheetMargin;
    // The width is fixed before measuring, because the height of wrapped text depends on it.
    card_->setFixedWidth(w);
    card_->adjustSize();
    // Wrapped titles and messages need the height they take at this width,
    // which the size hint does not tell: the card would cut them.
    QSize s = card_->sizeHint().expandedTo(QSize(w, 0));
    if (card_->layout() != nullptr && card_->layout()->hasHeightForWidth())
        s.setHeight(std::max(s.height(), card_->layout()->totalHeightForWidth(w)));
    // Held to the window's height, so that a centred alert does not start above the top edge.
    s.setHeight(std::min(s.height(), window->height()));
    if (style_ == AlertControllerStyle::Alert)
        card_->setGeometry((width() - w) / 2, (height() - s.height()) / 2, w, s.height());
    else
        card_->setGeometry(kSheetMargin, height() - s.height() - kSheetMargin, w, s.height());
    // Noted before the alert takes the focus. Focus in another window is not recorded, so closing
    // this alert does not pull it from there. The QPointer turns null if the control is deleted
    // meanwhile.
    QWidget* focused = QApplication::focusWidget();
    focusBefore_ = focused != nullptr && window->isAncestorOf(focused) ? focused : nullptr;
    // Puts the alert above its siblings and last among the window's children, the order shownIn()
    // relies on.
    raise();
    // The class's own show(QWidget*) hides the inherited one, so the base class must be named.
    QWidget::show();
    shown_ = true;
    // Used last: with no field, preferred action or cancel action, the first button gets the
    // focus.
    const std::vector<QWidget*> chain = focusChain();
    const int cancel = cancelIndex();
    const bool hasPreferred = preferred_ >= 0 && preferred_ < static_cast<int>(buttons_.size()) &&
                              buttons_[static_cast<size_t>(preferred_)] != nullptr;
    if (!fields_.empty() && fields_.front())
        fields_.front()->setFocus();
    else if (hasPreferred)
        buttons_[static_cast<size_t>(preferred_)]->setFocus();
    else if (cancel >= 0 && buttons_[static_cast<size_t>(cancel)] != nullptr)
        buttons_[static_cast<size_t>(cancel)]->setFocus();
    else if (!chain.empty())
        chain.front()->setFocus();
}

// Gives the first cancel action, the same one build() sets apart in a sheet, or -1 when there is
// none.
int AlertController::cancelIndex() const {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].style == AlertActionStyle::Cancel) return static_cast<int>(i);
    return -1;
}

// Buttons follow their action indexes, not their places on the card. Deleted fields and empty
// button slots are left out.
std::vector<QWidget*> AlertController::focusChain() const {
    std::vector<QWidget*> chain;
    for (const auto& field : fields_)
        if (field) chain.push_back(field);
    for (QPushButton* b : buttons_)
        if (b != nullptr) chain.push_back(b);
    return chain;
}

// A focused child passes Tab up through its parents to this override. Returning true tells Qt that
// the move is done, so it does not look for a control outside the alert.
bool AlertController::focusNextPrevChild(bool next) {
    // Tab stays within the alert: what lies under it takes no input.
    const std::vector<QWidget*> chain = focusChain();
    if (chain.empty()) return false;
    const auto at = std::find(chain.begin(), chain.end(), focusWidget());
    const int n = static_cast<int>(chain.size());
    // The index wraps at both ends. With three controls, next from 2 gives 3 % 3 = 0, and back
    // from 0 gives (-1 % 3 + 3) % 3 = 2; n is added because % keeps the minus sign. With the focus
    // outside the chain, the start of -1 or 0 leads to the first control going forward and the
    // last going back.
    const int i = at == chain.end() ? (next ? -1 : 0) : static_cast<int>(at - chain.begin());
    chain[static_cast<size_t>(((next ? i + 1 : i - 1) % n + n) % n)]->setFocus(next ? Qt::TabFocusReason
                                                                                    : Qt::BacktabFocusReason);
    return true;
}

// Receives the keys that the focused field or button did not use itself. What is not handled here
// goes on to QWidget.
void AlertController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Without a cancel action, Escape presses nothing.
            if (cancelIndex() >= 0) {
                pressAction(cancelIndex());
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // From a text field: the first action that is not the cancel one.
            const auto field = std::find_if(fields_.begin(), fields_.end(),
                                            [this](const QPointer<QLineEdit>& f) { return f && f == focusWidget(); });
            // With Cancel at 0 and Save at 1, Return in a field presses Save. The preferred action
            // plays no part here, and an alert with cancel actions alone presses nothing.
            if (field != fields_.end()) {
                for (size_t i = 0; i < actions_.size(); ++i)
                    if (actions_[i].style != AlertActionStyle::Cancel) {
                        pressAction(static_cast<int>(i));
                        return;
                    }
            }
            break;
        }
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

// Returns false for an index out of range, an alert not shown or one already pressed. pressed_
// stays set, so a second tap or a call from within the handler cannot run an action again.
bool AlertController::pressAction(int index) {
    if (!shown_ || pressed_ || index < 0 || index >= static_cast<int>(actions_.size())) return false;
    pressed_ = true;
    // Cleared before the focus moves, so that shownIn() no longer finds this alert when
    // returnFocus() looks for another.
    shown_ = false;
    // Read before hide(), which can move the focus away. If the focus was elsewhere, it is left
    // there.
    const bool hadFocus = QApplication::focusWidget() != nullptr && isAncestorOf(QApplication::focusWidget());
    hide();
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    if (hadFocus) returnFocus();
    // A copy, because the handler may destroy the window and with it this alert and its actions_.
    // Deletion is queued before the call, and no member is touched after it.
    std::function<void()> handler = actions_[static_cast<size_t>(index)].handler;
    deleteLater();
    if (handler) handler();
    return true;
}

// Runs after hide() and before the handler. Focus still held by a hidden control of this alert is
// cleared first, so that keys do not go to it.
void AlertController::returnFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && isAncestorOf(focused)) focused->clearFocus();
    QWidget* before = focusBefore_.data();
    const bool usable =
        before != nullptr && before->isVisible() && before->isEnabled() && before->focusPolicy() != Qt::NoFocus;
    // Another alert still shown over the window keeps the keyboard.
    if (AlertController* other = shownIn(parentWidget()); other != nullptr && other != this) {
        // When this alert was opened over another, the noted control is inside that one and gets
        // the focus back. A control outside it is passed over; the other alert then moves to its
        // own next control, or its first if none has the focus.
        if (usable && other->isAncestorOf(before))
            before->setFocus(Qt::PopupFocusReason);
        else
            other->focusNextPrevChild(true);
        return;
    }
    if (usable) {
        before->setFocus(Qt::PopupFocusReason);
        return;
    }
    if (AppWindow* window = AppWindow::of(parentWidget())) window->focusTopScreen();
}

AlertController* AlertController::shownIn(QWidget* window) {
    if (window == nullptr) return nullptr;
    // Alerts are direct children of their window; the class has no
    // meta-object of its own, so it is told by dynamic_cast.
    const auto all = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Goes from the last child, which is the topmost, to the first. An alert not yet shown or
    // already pressed is skipped.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto* alert = dynamic_cast<AlertController*>(*it); alert != nullptr && alert->shown_) return alert;
    return nullptr;
}

// Refits the cover and moves the card, which keeps the size it got in show(). Returning false lets
// the window handle its own resize as well.
bool AlertController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && shown_) {
        setGeometry(parentWidget()->rect());
        if (card_ != nullptr) {
            const QSize s = card_->size();
            if (style_ == AlertControllerStyle::Alert)
                card_->move((width() - s.width()) / 2, (height() - s.height()) / 2);
            else
                card_->move(kSheetMargin, height() - s.height() - kSheetMargin);
        }
    }
    return false;
}

void AlertController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at alpha 102 of 255, which is 40 percent.
    p.fillRect(rect(), QColor(0, 0, 0, 102));
}

void AlertController::mousePressEvent(QMouseEvent* event) {
    // Taps beside the card go nowhere (the cover takes them).
    event->accept();
}
