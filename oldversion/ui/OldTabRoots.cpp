/*
 * Names the import root when it is built and titles it once its view loads.
 */
#include "oldversion/ui/OldTabRoots.h"

#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionTabs.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"

namespace {
// The title of a root and of its tab.
void titleRoot(Screen* root, const char* key) {
    root->setTitle(OldText(key));
    // This is the root's own tab item; MakeOldVersionTabBar titles the enclosing navigation
    // controller's.
    root->tabBarItem().setTitle(OldText(key));
}
}  // namespace

ImportRootViewController::ImportRootViewController() { setObjectName("ImportRootViewController"); }

void ImportRootViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    titleRoot(this, "Import");
}
