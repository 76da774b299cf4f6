#include "transfer/cloud/CloudSignIn.h"

void CloudSignIn::setBrowserHook(BrowserHook) {}
int32_t CloudSignIn::begin(int32_t, Completion) { return kCloudErrAuth; }
bool CloudSignIn::handleOpenUrl(const std::string&, const void*) { return false; }
bool CloudSignIn::pending(int32_t) { return false; }
void CloudSignIn::cancel(int32_t) {}
