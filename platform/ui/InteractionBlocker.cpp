#include "platform/ui/InteractionBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

class Filter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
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
    }
}

bool InteractionBlocker::isIgnoringInteractionEvents() { return gCount > 0; }

int InteractionBlocker::ignoringCount() { return gCount; }
