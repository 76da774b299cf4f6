// The application's "ignore touches" counter. While it is above zero every
// pointer, touch and wheel event on the way to any widget is dropped, so a
// running task cannot be disturbed; the screens' progress overlays and short
// messages raise it and their stop lowers it. Keys typed meanwhile are held,
// not dropped: once the counter is back at zero they go, in order, to the
// widget with the focus then, as a busy desktop application takes them late.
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
