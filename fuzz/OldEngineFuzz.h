// The set-up the old engine's harnesses share, once a process: a home of
// their own inside the scratch folder, in memory (the engine keeps its
// working files and its device store there), and a picture bound that keeps
// the runs with photos short.
#pragma once

#include <stdlib.h>

#include "fuzz/FuzzFiles.h"
#include "platform/foundation/ImageUtil.h"

inline void oldEngineFuzzInitialize() {
    FuzzFiles::inMemory();
    setenv("TABULON_HOME", (FuzzFiles::folder() + "home").c_str(), 1);
    ImageUtil::setMaxPixels(4000000);
}
