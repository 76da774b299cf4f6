// The old version's tab bar, as the settings screen opens it: the roots
// "Export", "Import" and "Setting", each in its own navigation stack, in this
// order. The roots are title-only screens until the old version's own screens
// take their place here; this is the one place that makes them.
// Main thread only; the caller owns the tab bar it gets (usually by presenting it).
#pragma once

#include "platform/ui/TabBarController.h"

// A new tab bar of the three old-version roots, shown full screen when presented.
TabBarController* QXMakeOldVersionTabBarController();
