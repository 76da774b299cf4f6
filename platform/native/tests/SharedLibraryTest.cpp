// Where the application's own modules are looked for: beside the executable,
// and where the build made them only for an executable of that build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "platform/native/SharedLibrary.h"

namespace {

TEST(SharedLibraryTest, TheBuildTreeIsTriedOnlyByItsOwnExecutables) {
    const char* built = "/home/dev/tabulon/build/platform/native/libtabulon_phonenumber.so";
    const std::string lib = "../lib/tabulon/libtabulon_phonenumber.so";
    const struct {
        const char* executable;
        const char* tree;
        const char* builtPath;
        std::vector<std::string> places;
    } cases[] = {
        // Built and run in the build tree: its own lib folder, then the build's file.
        {"/home/dev/tabulon/build/app/tabulon", "/home/dev/tabulon/build", built,
         {"/home/dev/tabulon/build/app/" + lib, built}},
        {"/home/dev/tabulon/build/app/tabulon", "/home/dev/tabulon/build/", built,
         {"/home/dev/tabulon/build/app/" + lib, built}},
        // Installed: its own lib folder only, whatever the build left behind.
        {"/usr/bin/tabulon", "/home/dev/tabulon/build", built, {"/usr/bin/" + lib}},
        {"/opt/tabulon/bin/tabulon", "/home/dev/tabulon/build", built, {"/opt/tabulon/bin/" + lib}},
        // A folder whose name only begins like the build tree's is not in it.
        {"/home/dev/tabulon/build2/app/tabulon", "/home/dev/tabulon/build", built,
         {"/home/dev/tabulon/build2/app/" + lib}},
        // No build tree known, or one that is the root: never the build's file.
        {"/home/dev/tabulon/build/app/tabulon", "", built, {"/home/dev/tabulon/build/app/" + lib}},
        {"/usr/bin/tabulon", "/", built, {"/usr/bin/" + lib}},
        // No built file, or the executable unknown.
        {"/home/dev/tabulon/build/app/tabulon", "/home/dev/tabulon/build", nullptr,
         {"/home/dev/tabulon/build/app/" + lib}},
        {"", "/home/dev/tabulon/build", built, {}},
        // A built module that resolves outside the build tree (a link on its
        // way leads elsewhere) is never tried.
        {"/home/dev/tabulon/build/app/tabulon", "/home/dev/tabulon/build", "/tmp/other/libtabulon_phonenumber.so",
         {"/home/dev/tabulon/build/app/" + lib}},
        {"/home/dev/tabulon/build/app/tabulon", "/home/dev/tabulon/build", "/home/dev/tabulon/build2/lib.so",
         {"/home/dev/tabulon/build/app/" + lib}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.executable) + " in " + c.tree);
        EXPECT_EQ(SharedLibrary::modulePlacesFor("libtabulon_phonenumber.so", c.builtPath, c.executable, c.tree),
                  c.places);
    }
}

// This test program lies in the build tree: it still finds the build's
// modules, by their resolved path, and none that lies outside the tree.
TEST(SharedLibraryTest, AProgramOfTheBuildTreeFindsTheBuiltModule) {
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    const std::string module =
        (self.parent_path() / ("module-link-" + std::to_string(::getpid()) + ".so")).string();
    std::filesystem::create_symlink(self, module);
    const std::vector<std::string> places = SharedLibrary::modulePlaces("libx.so", module.c_str());
    std::filesystem::remove(module);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places.back(), self.string());
    EXPECT_EQ(SharedLibrary::modulePlaces("libx.so", "/bin/sh").size(), 1u);
}

}  // namespace
