// Points the process at a fresh home before any shared instance is made, so no
// test can touch the user's own files.
#include <stdlib.h>

#include <string>

#include "core/QXCUtil.h"

namespace {

struct ProcessHome {
    ProcessHome() {
        std::string pattern = "/tmp/tabulon-oldengine-process-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            setenv("TABULON_HOME", path.c_str(), 1);
        }
    }
    ~ProcessHome() {
        if (!path.empty()) util_remove_dir(path);
    }
    std::string path;
};

ProcessHome gProcessHome;

}  // namespace
