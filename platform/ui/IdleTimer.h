// The "keep the machine awake" hint of a long run (an import while its task
// reads a file): disabled, the idle timer should not blank the screen or
// suspend the machine until the run enables it again.
//
// This desktop build has no such service to call (the desktops' inhibitors
// sit behind a session bus this application does not link), so the hint is
// a no-op here: it is only recorded, and isIdleTimerDisabled() lets a test
// check that a run set and cleared it. Main thread only.
#pragma once

class IdleTimer {
  public:
    static void setIdleTimerDisabled(bool disabled);
    static bool isIdleTimerDisabled();
};
