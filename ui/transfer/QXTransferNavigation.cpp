/*
 * Works on the stack of the navigation controller that a given screen belongs to, either cutting
 * it back or searching it, and fills in the import confirmation page before pushing it.
 */
#include "ui/transfer/QXTransferNavigation.h"

#include <algorithm>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "ui/transfer/QXImportContainerVC.h"

void QXPopBackTo(Screen* from, Screen* target) {
    NavigationController* nav = from != nullptr ? from->navigationController() : nullptr;
    if (nav == nullptr) return;
    std::vector<Screen*> stack = nav->viewControllers();
    std::vector<Screen*> kept;
    // The copy grows from the front of the stack, so [A, B, C, D] with target B hands the
    // controller [A, B].
    for (Screen* s : stack) {
        kept.push_back(s);
        if (s == target) {
            nav->setViewControllers(kept, true);
            return;
        }
    }
    nav->popToRootViewControllerAnimated(true);
}

void QXPushImportContainer(Screen* from, const std::shared_ptr<QXSourceContainer>& container,
                           const std::shared_ptr<QXSourceContainer>& fromContainer, Screen* parent) {
    auto* page = new QXImportContainerVC();
    page->container = container;
    page->fromContainer = fromContainer;
    page->importMainParentVC = parent;
    QXPushScreen(from, page);
}

bool QXIsOnNavigationStack(Screen* screen) {
    // The screen itself is asked for its controller, so the pointer must be null or point to a
    // screen that still exists.
    NavigationController* nav = screen != nullptr ? screen->navigationController() : nullptr;
    if (nav == nullptr) return false;
    const std::vector<Screen*> stack = nav->viewControllers();
    return std::find(stack.begin(), stack.end(), screen) != stack.end();
}
