// The old version's tab bar, as the settings screen opens it: the roots
// "Export", "Import" and "Setting", each in its own navigation stack, in this
// order. The old version's screens live above this library: the application
// installs their maker at start-up (QXSetOldVersionTabBarMaker); without one
// (the current interface's own tests) the roots are title-only screens.
// Main thread only; the caller owns the tab bar it gets (usually by presenting it).
#pragma once

#include <functional>

#include "platform/ui/TabBarController.h"

// A new tab bar of the three old-version roots, shown full screen when presented.
TabBarController* QXMakeOldVersionTabBarController();

// Installs what makes the old version's tab bar (empty: the title-only roots).
void QXSetOldVersionTabBarMaker(std::function<TabBarController*()> maker);

class Screen;
// Opens the old version over `over`: logs the entry, presents a new tab bar
// (the installed maker loads the old version's own settings afresh)
// with tab `selectedTab` showing and records it in QXGlobal (isInOldVersion,
// oldVersionTabBarController). Gives the tab bar.
TabBarController* QXPresentOldVersion(Screen* over, int selectedTab);
