/*
 * Draws a cover over a whole window with a small card in its middle, and turns what the user does
 * there into one of two outcomes. show() hangs the prompt on the window, builds the card and lets
 * place() centre it; an event filter then follows the window's size and the keys of the card's
 * controls. Enter and Return meet in enter(), which either ends in close() or shakes the card
 * round the spot place() last computed. Each way out goes through close(), whose flag lets only
 * the first one count, so the callbacks have to be set before the user can act.
 */
#include "oldversion/ui/InputPasswordAlertView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "oldversion/ui/OldText.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/MainQueueContext.h"

namespace {
constexpr int kPromptWidth = 290;
constexpr const char* kPromptName = "inputPasswordAlertView";

// A button of the prompt: the style's own look, but while it has the
// keyboard it is drawn as the alerts' buttons are, flat on the card's ground
// inside a ring in Link. The style's focus is a grey line round its gradient,
// near 1.2:1 against the same button without the focus in either theme.
class PromptButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!hasFocus()) {
            QPushButton::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the path is inset by half the ring's width: a ring 2
        // wide is inset by 1 and stays inside the button instead of being clipped.
        const qreal half = FocusOutline::kRingWidth / 2.0;
        p.setPen(QPen(palette().color(QPalette::Link), FocusOutline::kRingWidth));
        p.setBrush(palette().color(isDown() ? QPalette::Highlight : QPalette::Window));
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 6, 6);
        style()->drawItemText(&p, rect(), Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
    }
};

}  // namespace

InputPasswordAlertView::InputPasswordAlertView(const QString& title, const QString& message)
    : title_(title), message_(message) {
    setObjectName(kPromptName);
    // Qt then leaves the background unpainted, so the window's content shows through the
    // half-transparent fill of paintEvent().
    setAttribute(Qt::WA_NoSystemBackground);
}

InputPasswordAlertView::~InputPasswordAlertView() {
    // For a prompt deleted without passing through close(); removing a filter that is already gone
    // does nothing.
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
}

InputPasswordAlertView* InputPasswordAlertView::shownIn(QWidget* window) {
    if (window == nullptr) return nullptr;
    // A closed prompt stays a child until the event loop deletes it, so hidden ones are skipped.
    // The cast below is unchecked: no other direct child of a window may carry this object name.
    for (auto* prompt : window->findChildren<QWidget*>(kPromptName, Qt::FindDirectChildrenOnly))
        if (prompt->isVisible()) return static_cast<InputPasswordAlertView*>(prompt);
    return nullptr;
}

void InputPasswordAlertView::show(QWidget* over) {
    // card_ is never reset, so a prompt can be shown only once.
    if (over == nullptr || card_ != nullptr) return;
    QWidget* window = over->window();
    setParent(window);
    window->installEventFilter(this);
    card_ = new QWidget(this);
    card_->setObjectName("passwordPromptCard");
    card_->setAutoFillBackground(true);
    card_->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(16, 16, 16, 12);
    auto* titleLabel = new QLabel(title_, card_);
    // Plain text keeps a title containing "<b>" from being read as markup; the message is treated
    // alike.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    bold.setPixelSize(17);
    titleLabel->setFont(bold);
    column->addWidget(titleLabel);
    if (!message_.isEmpty()) {
        auto* messageLabel = new QLabel(message_, card_);
        messageLabel->setTextFormat(Qt::PlainText);
        messageLabel->setWordWrap(true);
        messageLabel->setAlignment(Qt::AlignCenter);
        column->addWidget(messageLabel);
    }
    field_ = new QLineEdit(card_);
    field_->setObjectName("passwordField");
    FieldFrameStyle::frame(field_);
    field_->setEchoMode(QLineEdit::Password);
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field_->setPlaceholderText(OldText("password"));
    field_->setAccessibleName(title_);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new PromptButton(OldText("Cancel"), card_);
    auto* enterButton = new PromptButton(OldText("Enter"), card_);
    enterButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(enterButton);
    column->addLayout(buttons);
    // The window's own keys (Escape and Alt+Left go back) must not reach the
    // screen under the prompt while the prompt has the keyboard.
    for (QWidget* w : std::initializer_list<QWidget*>{field_, cancel, enterButton}) w->installEventFilter(this);
    connect(cancel, &QPushButton::clicked, this, [this] { close(kIndexCancel); });
    connect(enterButton, &QPushButton::clicked, this, [this] { enter(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { enter(); });
    place();
    raise();
    // Qualified because show(QWidget*) hides the base class's show(). It is needed since
    // setParent() leaves a widget hidden.
    QWidget::show();
    field_->setFocus(Qt::OtherFocusReason);
}

void InputPasswordAlertView::place() {
    QWidget* window = parentWidget();
    if (window == nullptr || card_ == nullptr) return;
    setGeometry(window->rect());
    // At least 10 points stay free on each side: a window 400 wide gives a card of 290, one 300
    // wide a card of 280.
    const int w = std::min(kPromptWidth, window->width() - 20);
    card_->setFixedWidth(w);
    // Wrapped labels make the height depend on the width; a layout without such items reports no
    // positive height here, and the size hint serves instead.
    const int h = card_->layout()->totalHeightForWidth(w) > 0 ? card_->layout()->totalHeightForWidth(w)
                                                               : card_->sizeHint().height();
    // In a window of 400 x 600, a card of 290 x 200 rests at (55, 200).
    resting_ = QPoint((width() - w) / 2, (height() - h) / 2);
    card_->setGeometry(QRect(resting_, QSize(w, h)));
}

bool InputPasswordAlertView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }
    // Qt sends ShortcutOverride before the key press; accepting it keeps the window's shortcut
    // from firing, and the key then arrives as an ordinary KeyPress. Escape therefore closes only
    // on that second event, while Alt+Left is swallowed without effect.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool escape = key->key() == Qt::Key_Escape;
        // Left without Alt passes through, so the cursor still moves in the field.
        const bool back = key->key() == Qt::Key_Left && (key->modifiers() & Qt::AltModifier);
        if (escape || back) {
            event->accept();
            if (event->type() == QEvent::KeyPress && escape) close(kIndexCancel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InputPasswordAlertView::paintEvent(QPaintEvent*) {
    // The dimmed cover over the window.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
    // An edge round the card, which a dark theme's card needs on the dimmed window.
    if (card_ != nullptr) {
        painter.setPen(palette().color(QPalette::Mid));
        // drawRect() covers one pixel more than the rectangle's width and height. A card on
        // columns 55 to 344 gets its lines at 54 and 345, just outside it.
        painter.drawRect(card_->geometry().adjusted(-1, -1, 0, 0));
    }
}

void InputPasswordAlertView::keyPressEvent(QKeyEvent* event) {
    // Reached when the prompt itself gets the key; Escape in the card's controls is already
    // consumed by eventFilter().
    if (event->key() == Qt::Key_Escape) {
        close(kIndexCancel);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool InputPasswordAlertView::enteredTextIsCorrect() const {
    // With no onCheckPassword set, or before show(), the answer is false, so enter() treats it as
    // a refusal.
    return onCheckPassword && field_ != nullptr && onCheckPassword(field_->text());
}

void InputPasswordAlertView::enter() {
    if (closed_) return;
    if (enteredTextIsCorrect()) {
        close(kIndexCorrect);
    } else {
        animateIncorrectPassword();
    }
}

void InputPasswordAlertView::animateIncorrectPassword() {
    if (field_ == nullptr || card_ == nullptr) return;
    field_->clear();
    // Four steps on the clock, each reached at its end: left, right, left,
    // home. A new shake replaces one under way.
    const int generation = ++shakeGeneration_;
    const int offsets[] = {-kShakeOffset, kShakeOffset, -kShakeOffset, 0};
    const MainQueueContext main(this);
    for (int step = 0; step < 4; ++step) {
        const int dx = offsets[step];
        // The moves come at 0.1, 0.2, 0.3 and 0.4 s. After a second refusal at 0.25 s, the first
        // shake's last two find an older generation and do nothing.
        main.postAfterSeconds(kShakeStepSeconds * (step + 1), [this, generation, dx] {
            // Offsets count from resting_, read when the step runs, so they never add up and a
            // resize during the shake is respected.
            if (generation == shakeGeneration_ && card_ != nullptr) card_->move(resting_ + QPoint(dx, 0));
        });
    }
}

void InputPasswordAlertView::dismissWithClickedButtonIndex(int index, bool) {
    // Filtered here because close() takes any index other than kIndexCorrect as giving up.
    if (index == kIndexCorrect || index == kIndexCancel) close(index);
}

void InputPasswordAlertView::close(int index) {
    if (closed_) return;
    // Set before anything else runs, so a call arriving from the callback returns at once.
    closed_ = true;
    hide();
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    // Copies: the callback may make the next prompt, and this one goes.
    const std::function<void()> callback = index == kIndexCorrect ? onCorrectPassword : onDismissalWithoutPassword;
    // Deferred because close() can run inside a signal or event of the prompt's own children,
    // which must outlive that call.
    deleteLater();
    if (callback) callback();
}
