// Points the process at a fresh home before any shared instance is made, so no
// test can touch the user's own files.
#include <stdlib.h>

#include <string>

#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

namespace {

struct ProcessHome {
    ProcessHome() {
        path = scratch::makeFolder("tabulon-oldengine-process-");
        if (!path.empty()) setenv("TABULON_HOME", path.c_str(), 1);
    }
    ~ProcessHome() {
        scratch::removeFolder(path);
    }
    std::string path;
};

ProcessHome gProcessHome;

}  // namespace
