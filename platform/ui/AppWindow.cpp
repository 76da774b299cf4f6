#include "platform/ui/AppWindow.h"

#include <QAbstractButton>
#include <algorithm>
#include <optional>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QStringList>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ControlFrameStyle.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"

namespace {

// The last visible, enabled widget of a type in the window (later ones lie
// on top: presented screens are added last). Our widget classes carry no
// meta-object, so the type is told by dynamic_cast.
template <class T, class Pred>
T* topmost(QWidget* window, Pred pred) {
    const auto all = window->findChildren<QWidget*>();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        auto* t = dynamic_cast<T*>(*it);
        if (t != nullptr && t->isVisible() && t->isEnabled() && pred(t)) return t;
    }
    return nullptr;
}

// Return and Enter press a focused button that does not answer them itself
// (tool buttons, check boxes, push buttons outside a dialog), as Space does,
// unless a dialog's default button answers them;
// Ctrl+Return presses the form's Done of the window the keys go to.
class ReturnPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ControlModifier) {
            // Ctrl+Return: the window's form Done, unless a screen's own
            // shortcut took the keys before they came here.
            auto* widget = qobject_cast<QWidget*>(watched);
            AppWindow* window = widget != nullptr ? AppWindow::of(widget) : nullptr;
            return window != nullptr && !key->isAutoRepeat() && window->completeForm();
        }
        if (modifiers != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && (push->autoDefault() || push->isDefault()))
            return false;
        // In a dialog with a default button, Return presses that one (a check
        // box's Return would toggle it back after its Space).
        if (auto* dialog = qobject_cast<QDialog*>(button->window()); dialog != nullptr)
            for (const QPushButton* push : dialog->findChildren<QPushButton*>())
                if (push->isDefault() && push->isVisible() && push->isEnabled()) return false;
        if (key->isAutoRepeat()) return true;
        button->click();
        return true;
    }
};

std::optional<QPalette>& themePalette() {
    static std::optional<QPalette> palette;
    return palette;
}

}  // namespace

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) {
    // The default size, within the free area of the screen the window opens
    // on when that is smaller.
    QSize first(kDefaultWidth, kDefaultHeight);
    if (const QScreen* shownOn = screen(); shownOn != nullptr && !shownOn->availableGeometry().isEmpty())
        first = first.boundedTo(shownOn->availableGeometry().size());
    resize(first);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    if (themePalette()) setPalette(*themePalette());
    auto bind = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence(Qt::Key_Escape), [this] { escape(); });
    bind(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); });
    // The Back key of keyboards and mice that have one (the platform's Back
    // sequence is Alt+Left here already; binding both would make it ambiguous).
    bind(QKeySequence(Qt::Key_Back), [this] { goBack(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { focusSearch(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Q), [] { QCoreApplication::quit(); });
    for (int i = 0; i < 9; ++i)
        bind(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), [this, i] { selectTab(i); });
    static QPointer<ReturnPressesButton> returnFilter;
    if (returnFilter.isNull() && QCoreApplication::instance() != nullptr) {
        returnFilter = new ReturnPressesButton(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(returnFilter);
    }
}

bool AppWindow::selectTab(int index) {
    if (AlertController::shownIn(this) != nullptr) return false;
    // The bar of the tabs shown on top, also while a screen pushed in a tab
    // hides it (a book, its list, a card): the keys pick a tab from anywhere.
    TabBar* bar = nullptr;
    const auto all = topLayer()->findChildren<QWidget*>();
    for (auto it = all.rbegin(); it != all.rend() && bar == nullptr; ++it) {
        auto* found = dynamic_cast<TabBar*>(*it);
        if (found != nullptr && found->isEnabled() && found->parentWidget() != nullptr &&
            found->parentWidget()->isVisible())
            bar = found;
    }
    QToolButton* button = bar != nullptr ? bar->buttonAt(index) : nullptr;
    if (button == nullptr || button->isHidden() || !button->isEnabled()) return false;
    // As a tap on the tab: the bar's owner decides what the tab does.
    button->click();
    return true;
}

bool AppWindow::completeForm() {
    if (AlertController::shownIn(this) != nullptr) return false;
    auto* done = topmost<QAbstractButton>(
        topLayer(), [](QAbstractButton* b) { return b->property(kDoneButtonProperty).toBool(); });
    if (done == nullptr) return false;
    done->click();
    return true;
}

AppWindow::~AppWindow() { saveGeometry(); }

void AppWindow::rememberGeometry(const std::string& defaultsKey) {
    geometryKey_ = defaultsKey;
    const QStringList parts =
        QString::fromStdString(UserDefaults::standard().stringForKey(defaultsKey)).split(QLatin1Char(','));
    if (parts.size() != 4) return;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return;
    }
    const QRect kept(v[0], v[1], std::max(v[2], kMinimumWidth), std::max(v[3], kMinimumHeight));
    // A size kept on a screen that is gone (or smaller now) is not restored.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(kept.center())) {
            resize(kept.size().boundedTo(screen->availableGeometry().size()));
            move(kept.topLeft());
            return;
        }
    }
}

void AppWindow::saveGeometry() {
    if (geometryKey_.empty()) return;
    const QRect g(pos(), size());
    UserDefaults& defaults = UserDefaults::standard();
    // The size stays in memory when the file cannot take it (written with
    // the next change).
    if (defaults.setString(geometryKey_, QStringLiteral("%1,%2,%3,%4")
                                             .arg(g.x())
                                             .arg(g.y())
                                             .arg(g.width())
                                             .arg(g.height())
                                             .toStdString()) != kPlatformOk)
        util_log_native("AppWindow: the window's size could not be written");
}

void AppWindow::closeEvent(QCloseEvent* event) {
    saveGeometry();
    QWidget::closeEvent(event);
}

QWidget* AppWindow::topLayer() const {
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it)
        if (*it && (*it)->isVisible()) return it->data();
    return root_ ? static_cast<QWidget*>(root_.data()) : const_cast<AppWindow*>(this);
}

bool AppWindow::focusNextPrevChild(bool next) {
    QWidget* from = QApplication::focusWidget();
    auto inScreen = [](const QWidget* screen, const QWidget* w) {
        return screen != nullptr && (screen == w || screen->isAncestorOf(w));
    };
    bool onAScreen = from == nullptr || inScreen(root_.data(), from);
    for (const auto& s : presented_) onAScreen = onAScreen || inScreen(s.data(), from);
    // An overlay over the screens (an alert) keeps Qt's own order.
    if (from != nullptr && isAncestorOf(from) && !onAScreen) return QWidget::focusNextPrevChild(next);
    // Otherwise the focus goes round the top screen's widgets only.
    QWidget* layer = topLayer();
    if (from == nullptr || !isAncestorOf(from)) from = layer;
    QWidget* w = from;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == nullptr || w == from) break;
        if ((layer == w || layer->isAncestorOf(w)) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool AppWindow::focusTopScreen() {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && isAncestorOf(focused)) focused->clearFocus();
    return focusNextPrevChild(true);
}

bool AppWindow::goBack() {
    if (AlertController::shownIn(this) != nullptr) return false;
    auto* back = topmost<QAbstractButton>(
        topLayer(), [](QAbstractButton* b) { return b->property(kBackButtonProperty).toBool(); });
    if (back == nullptr) return false;
    back->click();
    return true;
}

bool AppWindow::escape() {
    if (AlertController* alert = AlertController::shownIn(this)) {
        const auto& actions = alert->actions();
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i].style == AlertActionStyle::Cancel) return alert->pressAction(static_cast<int>(i));
        return false;
    }
    if (auto* bar = topmost<SearchBar>(topLayer(), [](SearchBar* b) { return b->isEditing(); })) {
        bar->cancelButton()->click();
        return true;
    }
    return goBack();
}

bool AppWindow::focusSearch() {
    if (AlertController::shownIn(this) != nullptr) return false;
    auto* bar = topmost<SearchBar>(topLayer(), [](SearchBar*) { return true; });
    if (bar == nullptr) return false;
    bar->searchTextField()->setFocus(Qt::ShortcutFocusReason);
    bar->searchTextField()->selectAll();
    return true;
}

AppWindow* AppWindow::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* window = dynamic_cast<const AppWindow*>(w)) return const_cast<AppWindow*>(window);
    }
    return nullptr;
}

void AppWindow::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void AppWindow::setThemePalette(const QPalette& palette) {
    themePalette() = palette;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    // A themed application's controls draw their boundaries from the palette.
    ControlFrameStyle::install();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<AppWindow*>(w)) window->setPalette(palette);
}

void AppWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_.isValid() ? background_ : palette().color(QPalette::Window));
}

void AppWindow::setRootViewController(Screen* root) {
    if (root_ == root) return;
    if (root_) {
        if (isVisible()) {
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
        delete root_.data();
    }
    root_ = root;
    if (root == nullptr) return;
    root->setParent(this);
    root->setGeometry(rect());
    root->loadViewIfNeeded();
    if (isVisible()) {
        root->beginAppearanceTransition(true, false);
        root->show();
        root->endAppearanceTransition();
    } else {
        root->show();
    }
}

void AppWindow::makeKeyAndVisible() {
    if (root_) root_->beginAppearanceTransition(true, false);
    show();
    activateWindow();
    raise();
    if (root_) root_->endAppearanceTransition();
}

std::vector<Screen*> AppWindow::presentedScreens() const {
    std::vector<Screen*> out;
    for (const auto& s : presented_)
        if (s) out.push_back(s.data());
    return out;
}

void AppWindow::showPresented(Screen* screen) {
    screen->setParent(this);
    screen->setGeometry(rect());
    screen->raise();
    screen->show();
    presented_.emplace_back(screen);
    // The focus leaves the covered screens for the presented one's first control.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && isAncestorOf(focus) && !screen->isAncestorOf(focus)) {
        focus->clearFocus();
        focusNextPrevChild(true);
    }
}

void AppWindow::removePresented(Screen* screen) {
    std::erase_if(presented_, [screen](const QPointer<Screen>& s) { return !s || s == screen; });
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (root_) root_->setGeometry(rect());
    for (const auto& s : presented_)
        if (s) s->setGeometry(rect());
}
