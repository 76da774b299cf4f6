// The old version's tab bar and its way out. The application installs the
// maker at start-up (InstallOldVersionScreens), so that the current
// interface's "Old version" item and the screen for files from other
// applications open these tabs: "Export", "Import" and "Setting", each root
// in its own navigation stack, full screen. Each tab bar begins a session of
// its own (OldVersionSession); the session ends when the tab bar goes.
// Main thread only.
#pragma once

#include <functional>

#include "platform/ui/TabBarController.h"

class Screen;

// A new tab bar of the three roots, beginning a new session, with new
// old-version settings made from those in memory (see LoadOldVersionSettings).
TabBarController* MakeOldVersionTabBar();
// Makes the current interface open MakeOldVersionTabBar() once the old
// version's texts and settings are in memory (WhenOldVersionReady).
void InstallOldVersionScreens();
// Starts reading the old version's settings on a worker (start-up), so that
// an opening finds them in memory; an opening before it ends follows it.
// Once read, the text source follows the translation switch they hold
// ("Revise_Translation"): on, the user's translation sheet is read too.
void LoadOldVersionSettings();
// Starts reading the old version's string tables on a worker (start-up), so
// that its screens find their texts in memory.
void LoadOldVersionTexts();
// Runs `then` once the string tables and the settings are in memory and the
// text source follows the settings' translation switch (the user's sheet read
// when it is on): at once when so, else on the main queue after a worker has
// done it (or waited for the start-up's reads). The main thread never waits
// for a read: the screens are made once their texts are there, so every text
// they show is the table's or the user's, and the settings they are made with
// are those in memory.
void WhenOldVersionReady(std::function<void()> then);
// The process's end: waits until the settings set have reached the disk.
void FinishOldVersionSettings();
// Leaves the old version from any screen in its tab bar: ends the session
// (workers asked to stop, servers stopped) and dismisses the tab bar, which
// is deleted with its screens and whatever they present (the import
// preview); the current interface shows again.
void CloseOldVersion(Screen* screen);
