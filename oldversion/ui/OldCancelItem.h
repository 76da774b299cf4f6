// The "Cancel" item on the left of the bar of the old version's presented
// screens (a field editor, a choice, a mapping, a preview, a password form).
// Main thread only.
#pragma once

#include <functional>

class Screen;

// Puts "Cancel" on the left of the screen's bar. `cancel` runs when it is
// pressed while the screen lives; the window's Escape and Back keys press it
// as they press a back button.
void setOldCancelItem(Screen& screen, std::function<void()> cancel);
