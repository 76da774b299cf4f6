#include "platform/ui/InteractionBlocker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <memory>
#include <vector>

namespace {

// The keys typed while blocked, in order, for the widget with the focus once
// the block ends (a busy desktop application takes typed keys late, not never).
std::vector<std::unique_ptr<QKeyEvent>>& heldKeys() {
    static std::vector<std::unique_ptr<QKeyEvent>> keys;
    return keys;
}

class Filter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                heldKeys().push_back(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(),
                                                                 key->text(), key->isAutoRepeat(),
                                                                 static_cast<quint16>(key->count())));
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::ShortcutOverride:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                return true;
            default:
                return false;
        }
    }
};

int gCount = 0;
Filter* gFilter = nullptr;

}  // namespace

void InteractionBlocker::beginIgnoringInteractionEvents() {
    ++gCount;
    if (gFilter == nullptr && QCoreApplication::instance() != nullptr) {
        gFilter = new Filter();
        QCoreApplication::instance()->installEventFilter(gFilter);
    }
}

void InteractionBlocker::endIgnoringInteractionEvents() {
    if (gCount > 0) --gCount;
    if (gCount == 0 && gFilter != nullptr) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(gFilter);
        delete gFilter;
        gFilter = nullptr;
        // The keys typed meanwhile, in order, to whatever has the focus now
        // (window shortcuts first, as for a key typed now). One of them may
        // start another block: the rest wait for its end.
        std::vector<std::unique_ptr<QKeyEvent>> keys = std::move(heldKeys());
        heldKeys().clear();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (gCount > 0) {
                for (size_t j = i; j < keys.size(); ++j) heldKeys().push_back(std::move(keys[j]));
                return;
            }
            QWidget* to = QApplication::focusWidget();
            if (to == nullptr) to = QApplication::activeWindow();
            if (to != nullptr) QCoreApplication::sendEvent(to, keys[i].get());
        }
    }
}

bool InteractionBlocker::isIgnoringInteractionEvents() { return gCount > 0; }

int InteractionBlocker::ignoringCount() { return gCount; }
