// The screen that waits for a cloud sign-in to come back through a redirect
// URL: such a screen sets it before it starts the sign-in and clears it
// afterwards; the application clears it at launch and, when a sign-in
// succeeds, hands the redirect to it. Reads as nullptr once the screen is gone.
// Main thread only.
#pragma once

#include <QPointer>

#include "platform/ui/Screen.h"

extern QPointer<Screen> gCloudAuthViewController;
