#include "oldversion/ui/tests/OldUiFixture.h"

#include <gtest/gtest.h>

#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/SecretStore.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NetworkReachability.h"

void OldUiTest::SetUp() {
    UiMainTest::SetUp();
    NetworkReachability::setStatusForTesting(NetworkReachability::Status::Connected);
    // The application reads the old version's texts at its start (LoadOldVersionTexts).
    MyTranslationHelper::shared().loadTables();
}

void OldUiTest::TearDown() {
    GlobalQueue::shared().waitIdle();
    ParamsObject::waitForWrites();
    window_.reset();
    pump();
    setGlobalParams(nullptr);
    if (keyringReplaced_) SecretStore::standard().replaceKeyringForTesting(SecretKeyring::desktop());
    NetworkReachability::setStatusForTesting(std::nullopt);
    UiMainTest::TearDown();
}

ScreenDriver OldUiTest::show(Screen* screen, bool inNavigation) {
    window_ = std::make_unique<AppWindow>();
    window_->resize(414, 736);
    window_->setRootViewController(inNavigation ? new NavigationController(screen) : screen);
    window_->makeKeyAndVisible();
    ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
    driver.pump();
    return driver;
}

void OldUiTest::settle() {
    // What the main queue runs may hand more work to the background (a
    // shared-folder list lists once more as its watch begins): that work and
    // what it posts back belong to the same settling, or it lands in the
    // middle of the test's next step (and its reload closes a swiped row).
    // Bounded, so work that never ends fails the test instead of hanging it.
    for (int round = 0; round < 1000; ++round) {
        GlobalQueue::shared().waitIdle();
        pump();
        if (ScreenDriver::nothingLeftToRun()) return;
    }
    ADD_FAILURE() << "the background queue never went idle";
}

void OldUiTest::savePngs(ScreenDriver& driver, const std::string& name) {
    switchTheme("light");
    EXPECT_FALSE(driver.savePng(name + "-light").empty());
    switchTheme("night");
    EXPECT_FALSE(driver.savePng(name + "-night").empty());
    switchTheme("light");
}

std::shared_ptr<MemoryKeyring> OldUiTest::lockAwayThePassword(const std::string& password) {
    auto keyring = std::make_shared<MemoryKeyring>();
    SecretStore::standard().replaceKeyringForTesting(keyring);
    keyringReplaced_ = true;
    gGlobalParams()->setAParam("Password_Protected", "Yes");
    gGlobalParams()->setAParam(ParamsObject::kPasswordKey, password);
    ParamsObject::waitForWrites();
    EXPECT_EQ(keyring->items.size(), 1u);
    keyring->refuse = true;
    SecretStore::standard().replaceKeyringForTesting(keyring);
    installOldSettings();
    return keyring;
}

void OldUiTest::installOldSettings() {
    auto params = std::make_shared<ParamsObject>();
    params->loadFromFile(ParamsObject::kFileName);
    params->initArrays();
    setGlobalParams(params);
}
