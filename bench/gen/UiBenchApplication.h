// The interface benchmarks' setting: one offscreen application on the built
// resources (TABULON_APP_RESOURCES, defined for the ui_* programs), a home of
// its own made fresh under the temporary folder and removed with all it holds
// when the program ends, its user defaults and English texts, and the stored
// theme's colours. Below it, the steps of a benchmark that runs a screen over
// a stored book.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "tests/support/TempFolder.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

// Ends the program at a failure of the setting, naming it. Ends it through
// exit(), not abort(), so that the home is still removed.
[[noreturn]] inline void ui_bench_fail(const char* what) {
    std::fprintf(stderr, "ui bench: %s\n", what);
    std::exit(1);
}

// Sets the application up on the program's home and gives the home's path.
// The home is made at the first call, named "<homeName>-XXXXXX", and removed
// at exit (also after a benchmark that stopped early, or ui_bench_fail()).
// Removal comes after the store, defaults and application made later have
// gone, since they were made after it. A later call reuses the same home.
inline const std::string& ui_bench_application(const std::string& homeName) {
    static const scratch::Folder folder(homeName + "-");
    if (folder.path().empty()) ui_bench_fail("no home folder could be made under the temporary folder");
    const std::string& home = folder.path();
    setenv("TABULON_HOME", home.c_str(), 1);
    setenv("TABULON_RESOURCES", TABULON_APP_RESOURCES, 1);
    // Qt makes its runtime folder in the temporary folder when none is set,
    // and leaves it there: without one, it is made in the home, and goes too.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    OffscreenApplication::ensure();
    if (UserDefaults::resetStandard(AppHome(home)) != kPlatformOk) ui_bench_fail("the settings of the home could not be read");
    LocalizedStrings::main().reset(TABULON_APP_RESOURCES, {"en"});
    QXThemeHelper::shared().initTheme();
    QXGlobal::shared().reloadColor();
    return home;
}

// Runs the background queue and the main thread until `done` holds.
template <typename Done>
void ui_bench_run_until(Done done) {
    while (!done()) {
        GlobalQueue::shared().waitIdle();
        OffscreenApplication::processEvents();
        MainQueue::main().runDue();
    }
}

// `book` stored in the local store of a fresh home `homeName` (made and
// opened on the first call) and loaded back as its screens see it; null
// when the store refused it.
inline std::shared_ptr<QXSourceContainer> ui_bench_store_book(const std::string& homeName,
                                                              const std::shared_ptr<QXSourceContainer>& book) {
    static bool opened = false;
    if (!opened) {
        ui_bench_application(homeName);
        if (QXLocalDB::shared().open() != 0) return nullptr;
        opened = true;
    }
    if (QXContactManager::shared().addSourceContainer(book) != 0) return nullptr;
    QXBookError error;
    return QXBookService::shared().loadBookNow(book->source()->identifier(), error);
}

// A shown window whose navigation controller holds a plain root screen with
// `screen` pushed on it, settled.
struct UiBenchWindow {
    explicit UiBenchWindow(QXBaseViewController* screen) {
        window->resize(414, 736);
        nav = new NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(screen, false);
        ui_bench_run_until([] { return true; });
    }
    std::unique_ptr<AppWindow> window = std::make_unique<AppWindow>();
    QXBaseTableViewController* root = new QXBaseTableViewController();
    NavigationController* nav = nullptr;
};

// A run's end: its window closed, its book deleted from the store and let
// go off the main thread. False when the store did not delete the book.
inline bool ui_bench_drop_book(std::unique_ptr<UiBenchWindow> window, std::shared_ptr<QXSourceContainer> book) {
    window.reset();
    ui_bench_run_until([] { return true; });
    const bool deleted = QXContactManager::shared().deleteContactSource(book->source()) == 0;
    QXBookService::shared().release(std::move(book));
    GlobalQueue::shared().waitIdle();
    return deleted;
}
