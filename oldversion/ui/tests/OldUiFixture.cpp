#include "oldversion/ui/tests/OldUiFixture.h"

#include "oldversion/engine/ParamsObject.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NetworkReachability.h"

void OldUiTest::SetUp() {
    UiMainTest::SetUp();
    NetworkReachability::setStatusForTesting(NetworkReachability::Status::Connected);
}

void OldUiTest::TearDown() {
    GlobalQueue::shared().waitIdle();
    window_.reset();
    pump();
    setGlobalParams(nullptr);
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
    GlobalQueue::shared().waitIdle();
    pump();
}

void OldUiTest::savePngs(ScreenDriver& driver, const std::string& name) {
    switchTheme("light");
    EXPECT_FALSE(driver.savePng(name + "-light").empty());
    switchTheme("night");
    EXPECT_FALSE(driver.savePng(name + "-night").empty());
    switchTheme("light");
}

void OldUiTest::installOldSettings() {
    auto params = std::make_shared<ParamsObject>();
    params->loadFromFile(ParamsObject::kFileName);
    params->initArrays();
    setGlobalParams(params);
}
