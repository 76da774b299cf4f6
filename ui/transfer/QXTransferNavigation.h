// Navigation helpers of the transfer screens. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Screen.h"
#include "ui/main/book/QXScreenRoutes.h"  // QXPushScreen

// Pops the navigation stack of `from` back to `target`, which then shows
// (the screens above it go); the root when `target` is null or not on that
// stack. Nothing without a navigation controller.
void QXPopBackTo(Screen* from, Screen* target);

// Whether `screen` is on its navigation controller's stack (false once popped).
bool QXIsOnNavigationStack(Screen* screen);

class QXSourceContainer;

// Pushes the import confirmation page over `from`: what was read
// (`fromContainer`) going into `container`, returning to `parent` when done.
void QXPushImportContainer(Screen* from, const std::shared_ptr<QXSourceContainer>& container,
                           const std::shared_ptr<QXSourceContainer>& fromContainer, Screen* parent);
