// The application's "ignore touches" counter. While it is above zero every
// pointer, key, touch and wheel event on the way to any widget is dropped, so a
// running task cannot be disturbed; the screens' progress overlays and short
// messages raise it and their stop lowers it.
//
// begin() raises the counter; end() lowers it by one and never below zero (an
// end without a begin changes nothing). The filter sits on the QApplication
// only while the counter is above zero.
// Main thread only.
#pragma once

class InteractionBlocker {
  public:
    static void beginIgnoringInteractionEvents();
    static void endIgnoringInteractionEvents();
    static bool isIgnoringInteractionEvents();
    // The counter (tests).
    static int ignoringCount();
};
