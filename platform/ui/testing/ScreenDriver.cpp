#include "platform/ui/testing/ScreenDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

ScreenDriver::ScreenDriver(QWidget* window, ManualClock* clock, std::string pngFolder)
    : window_(window), clock_(clock), pngFolder_(std::move(pngFolder)) {}

void ScreenDriver::pump() {
    // A queued task may post Qt events and the other way round: go round until
    // a full turn finds nothing to do (bounded, so a task that reposts itself
    // forever fails the test instead of hanging it).
    int quietTurns = 0;
    for (int turn = 0; turn < 1000 && quietTurns < 2; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const size_t ran = MainQueue::main().runDue();
        quietTurns = ran == 0 ? quietTurns + 1 : 0;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ScreenDriver::advanceSeconds(double seconds) {
    if (clock_ != nullptr) clock_->advanceSeconds(seconds);
    pump();
}

QAbstractButton* ScreenDriver::findButton(const QString& title) const {
    if (window_ == nullptr) return nullptr;
    const auto buttons = window_->findChildren<QAbstractButton*>();
    // Later children lie on top (presented screens are added last).
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        QAbstractButton* b = *it;
        if (!b->isVisible() || !b->isEnabled()) continue;
        if (b->text() == title || b->accessibleName() == title) return b;
    }
    return nullptr;
}

bool ScreenDriver::tap(const QString& title) {
    QAbstractButton* button = findButton(title);
    if (button == nullptr) return false;
    button->click();
    pump();
    return true;
}

QStringList ScreenDriver::visibleTexts() const {
    QStringList texts;
    if (window_ == nullptr) return texts;
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (!text.isEmpty()) texts << text;
    }
    return texts;
}

bool ScreenDriver::showsText(const QString& text) const { return visibleTexts().contains(text); }

std::string ScreenDriver::savePng(const std::string& name) const {
    if (window_ == nullptr || pngFolder_.empty()) return "";
    QDir().mkpath(QString::fromStdString(pngFolder_));
    const QString path = QString::fromStdString(pngFolder_ + "/" + name + ".png");
    QPixmap shot = window_->grab();
    if (shot.isNull() || !shot.save(path, "PNG")) return "";
    return path.toStdString();
}
