/*
 * Builds a Cancel bar item whose press runs the caller's action only while the screen lives.
 */
#include "oldversion/ui/OldCancelItem.h"

#include <utility>

#include "oldversion/ui/OldText.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/Screen.h"

void setOldCancelItem(Screen& screen, std::function<void()> cancel) {
    // Captured by value, so a late press tests liveness without touching the screen.
    const MainQueueContext main(&screen);
    auto item = BarButtonItem::withTitle(OldText("Cancel"), [main, cancel = std::move(cancel)] {
        if (main.alive()) cancel();
    });
    item->setLeadsBack(true);
    screen.navigationItem().setLeftBarButtonItem(std::move(item));
}
