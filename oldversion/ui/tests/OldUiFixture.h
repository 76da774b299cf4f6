// The old version's screen tests: the interface tests' fixture (fresh home,
// resources, manual clock) with a window of its own and PNGs in both themes.
// The network question answers "connected" unless a test says otherwise, so
// that mail and uploads never depend on the network of the machine.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/AppWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "tests/support/MemoryKeyring.h"
#include "ui/main/tests/UiMainTestSupport.h"

class OldUiTest : public UiMainTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the screen as the window's root (in a navigation stack when `inNavigation`).
    ScreenDriver show(Screen* screen, bool inNavigation = true);
    // Waits until no work is left on the background queue or due on the main
    // queue (each pump may start more).
    void settle();
    // Makes fresh old-version settings (loaded from this test's home, option
    // tables built) the process-wide ones; TearDown forgets them.
    void installOldSettings();
    // Saves the window light and night ("<name>-light", "<name>-night"), ending light.
    void savePngs(ScreenDriver& driver, const std::string& name);
    // The export password set with "Password_Protected" on, kept in a
    // keyring of the test's own; then fresh settings installed (the next
    // run) with that keyring locked. Clearing its `refuse` unlocks it;
    // TearDown puts the desktop's keyring back.
    std::shared_ptr<MemoryKeyring> lockAwayThePassword(const std::string& password);

    std::unique_ptr<AppWindow> window_;

  private:
    bool keyringReplaced_ = false;
};
