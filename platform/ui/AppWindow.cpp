#include "platform/ui/AppWindow.h"

#include <QPalette>

#include "platform/ui/Screen.h"

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) {
    resize(kDefaultWidth, kDefaultHeight);
    setAutoFillBackground(true);
}

AppWindow::~AppWindow() = default;

AppWindow* AppWindow::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* window = dynamic_cast<const AppWindow*>(w)) return const_cast<AppWindow*>(window);
    }
    return nullptr;
}

void AppWindow::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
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
