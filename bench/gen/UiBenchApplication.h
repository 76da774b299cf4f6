// The interface benchmarks' setting: one offscreen application on the built
// resources (TABULON_APP_RESOURCES, defined for the ui_* programs), a home of
// its own under the temporary folder (emptied first when `fresh`), its user
// defaults and English texts, and the stored theme's colours.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/testing/OffscreenApplication.h"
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
