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

// Waits for what the old version needs before its tab bar is made, off the
// main thread: runs `open` on the main queue once that is ready, at once when
// it is already.
using QXOldVersionReadiness = std::function<void(std::function<void()> open)>;

// Installs what makes the old version's tab bar (empty: the title-only roots)
// and what it waits for (empty: nothing).
void QXSetOldVersionTabBarMaker(std::function<TabBarController*()> maker, QXOldVersionReadiness whenReady = {});

class Screen;
// Opens the old version over `over` once it is ready (see the readiness
// above; at once when it is): logs the entry, presents a new tab bar (the
// installed maker loads the old version's own settings afresh) with tab
// `selectedTab` showing, records it in QXGlobal (isInOldVersion,
// oldVersionTabBarController) and hands it to `presented`. An opening asked
// while another waits, or whose `over` has gone by then, opens nothing.
void QXPresentOldVersion(Screen* over, int selectedTab, std::function<void(TabBarController*)> presented = {});
