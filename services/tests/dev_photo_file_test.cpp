// The photo files of a load: a new file appears whole under its name, a
// different one is replaced, an equal one is left as it is, and no temporary
// file is left behind, whichever way the file was made.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/device/QXDevContactMap.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every name in the folder, hidden ones too.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

struct stat statOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

TEST(DevPhotoFile, WritesNewReplacesChangedKeepsEqual) {
    ScopedTempDir dir;
    const std::string path = dir / "ABC-123";
    const std::string photo("\x89PNG\r\n\x1a\n\0photo bytes", 20);

    // New: the whole file under its name, readable by the owner only.
    ASSERT_TRUE(QXDevContactMap::writeFileAtomically(path, photo));
    EXPECT_EQ(readAll(path), photo);
    EXPECT_EQ(statOf(path).st_mode & 0777, 0600u);

    // Equal: the same file stays.
    ino_t first = statOf(path).st_ino;
    ASSERT_TRUE(QXDevContactMap::writeFileAtomically(path, photo));
    EXPECT_EQ(statOf(path).st_ino, first);

    // Changed (shorter, longer, empty): replaced by a whole new file.
    for (const std::string& bytes : {std::string("short"), photo + photo, std::string()}) {
        ASSERT_TRUE(QXDevContactMap::writeFileAtomically(path, bytes));
        EXPECT_EQ(readAll(path), bytes);
        EXPECT_EQ(statOf(path).st_mode & 0777, 0600u);
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ABC-123"})
        << "no temporary file is left";
}

TEST(DevPhotoFile, RefusesWhatCannotBeWritten) {
    ScopedTempDir dir;
    ASSERT_EQ(::mkdir((dir / "taken").c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {dir / "no-such-folder/ABC", "missing folder"},
        {dir / "ends-with-slash/", "no file name"},
        {std::string(), "empty path"},
        {dir / "taken", "a folder holds the name"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(QXDevContactMap::writeFileAtomically(c.path, "bytes")) << c.why;
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"taken"})
        << "no temporary file is left";
}

}  // namespace
