// Tests that hold our files against independent programs (python3-xlrd,
// python3-xlwt, python3-openpyxl, python3-vobject, python3-pil, LibreOffice)
// state what they need with one of the macros below at the start of the test
// (or of its fixture's SetUp). When the program is missing, the test is a
// visible skip on a developer's machine, and a failure in CI (environment
// CI=true), where every independent program must be installed.
// Header-only, for the test programs of every folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace independent {

// The Debian interpreter: a python3 found earlier on PATH may lack the
// Debian modules.
inline constexpr const char* kPython = "/usr/bin/python3";

// True when the tests run in CI.
inline bool inCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// True when /usr/bin/python3 imports every module of the comma-separated list.
inline bool pythonHas(const std::string& modules) {
    if (access(kPython, X_OK) != 0) return false;
    const std::string command =
        std::string(kPython) + " -c 'import " + modules + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// True when LibreOffice's soffice is on PATH.
inline bool sofficeFound() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// What a shell command line puts before "soffice" (or the "timeout" that
// starts it) so that LibreOffice keeps its runtime files (its settings
// client's "dconf" folder) in the test's own working folder, removed with
// it, instead of the test program's runtime folder.
inline std::string sofficeRuntimeIn(const std::string& folder) {
    return "XDG_RUNTIME_DIR='" + folder + "' ";
}

}  // namespace independent

// Skips the test (fails it in CI) when the condition does not hold; `what`
// names the missing program in the message.
#define REQUIRE_INDEPENDENT(condition, what)                              \
    do {                                                                  \
        if (!(condition)) {                                               \
            if (::independent::inCI())                                    \
                GTEST_FAIL() << (what) << " is missing (required in CI)"; \
            else                                                          \
                GTEST_SKIP() << (what) << " is missing";                  \
        }                                                                 \
    } while (0)

// /usr/bin/python3 with the comma-separated modules, e.g. "xlrd" or "openpyxl, PIL".
#define REQUIRE_PYTHON_MODULES(modules)                    \
    REQUIRE_INDEPENDENT(::independent::pythonHas(modules), \
                        std::string("/usr/bin/python3 with ") + (modules))

// LibreOffice (soffice on PATH).
#define REQUIRE_SOFFICE() \
    REQUIRE_INDEPENDENT(::independent::sofficeFound(), "LibreOffice (soffice)")
