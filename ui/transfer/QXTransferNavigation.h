// Navigation helpers of the transfer screens. Main thread only.
#pragma once

#include "platform/ui/Screen.h"
#include "ui/main/QXScreenRoutes.h"  // QXPushScreen

// Pops the navigation stack of `from` back to `target`, which then shows
// (the screens above it go); the root when `target` is null or not on that
// stack. Nothing without a navigation controller.
void QXPopBackTo(Screen* from, Screen* target);
