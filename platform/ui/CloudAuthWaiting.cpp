/*
 * Holds the program's single definition of a global, non-owning screen pointer, null at start.
 */
#include "platform/ui/CloudAuthWaiting.h"

QPointer<Screen> gCloudAuthViewController;
