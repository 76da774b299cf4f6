// Gives the test process a fresh home before main runs, so that no shared
// instance (user defaults, local store) ever touches the user's real home.
// A child process started by a test inherits its parent's home instead when
// QX_TEST_INHERIT_HOME is set. The process's clock is a manual clock that the
// tests advance.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "services/tests/ServicesTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

class FreshHome {
  public:
    FreshHome() {
        const char* inherit = getenv("QX_TEST_INHERIT_HOME");
        const char* current = getenv("TABULON_HOME");
        if (inherit && *inherit && current && *current) {
            path = current;
            return;
        }
        path = scratch::makeFolder("tabulon-services-home-");
        if (!path.empty()) {
            owned = true;
            setenv("TABULON_HOME", path.c_str(), 1);
        }
        // Interface texts from a resources folder of our own (none at first:
        // every key stands for itself until a test installs a table).
        setenv("TABULON_RESOURCES", (path + "/resources").c_str(), 1);
    }
    ~FreshHome() {
        if (owned) scratch::removeFolder(path);
    }
    std::string path;
    bool owned = false;
};

FreshHome& freshHome() {
    static FreshHome home;
    return home;
}

// Made during static initialisation, before main.
const FreshHome& made = freshHome();
const ManualClock& clockInstalled = servicesTestClock();

}  // namespace

ManualClock& servicesTestClock() {
    static ManualClock* clock = [] {
        auto* made = new ManualClock();  // never destroyed: polls may sleep on it at exit
        Clock::setCurrent(made);
        return made;
    }();
    return *clock;
}

const std::string& servicesTestHome() {
    return freshHome().path;
}
