// Navigation helpers of the transfer screens. Main thread only.
#pragma once

#include "platform/ui/Screen.h"

// Pops the navigation stack of `from` back to `target`, which then shows
// (the screens above it go); the root when `target` is null or not on that
// stack. Nothing without a navigation controller.
void QXPopBackTo(Screen* from, Screen* target);

// Pushes `screen` on the navigation stack of `from`; deletes it when `from`
// has none.
void QXPushScreen(Screen* from, Screen* screen);
