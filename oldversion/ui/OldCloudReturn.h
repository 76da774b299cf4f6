// The return of a cloud sign-in to the old version's screens: the
// application's hook that hands a successful Dropbox sign-in to the screen
// waiting for it (gCloudAuthViewController) is given the old screens that
// wait for one, each of which goes on by its handleCloudUrl(url, type). A
// waiting screen of the current interface still goes to the hook that was
// installed before.
// Main thread only; installed once at start-up, before the delegate launches.
#pragma once

#include "ui/main/tabs/AppDelegate.h"

void InstallOldVersionCloudReturn(AppDelegate::Hooks& hooks);
