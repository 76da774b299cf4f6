#include "platform/ui/IdleTimer.h"

namespace {
bool gDisabled = false;
}

// No-op on this desktop (see the header): the flag is all there is.
void IdleTimer::setIdleTimerDisabled(bool disabled) { gDisabled = disabled; }

bool IdleTimer::isIdleTimerDisabled() { return gDisabled; }
