// The interface benchmarks' setting: one offscreen application on the built
// resources (TABULON_APP_RESOURCES, defined for the ui_* programs), a home of
// its own under the temporary folder (emptied first when `fresh`), its user
// defaults and English texts, and the stored theme's colours. Below it, the
// steps of a benchmark that runs a screen over a stored book.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/book/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/QXBaseTableViewController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXThemeHelper.h"

inline void ui_bench_application(const std::string& homeName, bool fresh) {
    const std::string home = (std::filesystem::temp_directory_path() / homeName).string();
    if (fresh) std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("TABULON_HOME", home.c_str(), 1);
    setenv("TABULON_RESOURCES", TABULON_APP_RESOURCES, 1);
    OffscreenApplication::ensure();
    UserDefaults::resetStandard(AppHome(home));
    LocalizedStrings::main().reset(TABULON_APP_RESOURCES, {"en"});
    QXThemeHelper::shared().initTheme();
    QXGlobal::shared().reloadColor();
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
        ui_bench_application(homeName, true);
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
