// Compiled into every test program: the program runs with a temporary folder
// (TMPDIR) and a runtime folder (XDG_RUNTIME_DIR) of its own, made before
// anything else of it runs, and fails when it leaves anything in either:
// whatever a test makes there is its own to remove. The folders go at exit
// either way, so that nothing a test made outlives its program.
//
// A process that a test program starts inherits the folders and makes none
// of its own (TABULON_TEST_TEMP names them); only the program that made them
// checks and removes them.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

class OwnTempFolders {
  public:
    OwnTempFolders() {
        if (getenv("TABULON_TEST_TEMP") != nullptr) return;
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec || base.empty()) base = "/tmp";
        std::string pattern = (base / "tabulon-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("tabulon tests: cannot make the program's temporary folder");
            _exit(1);
        }
        root_ = pattern;
        const std::string temp = root_ + "/tmp", runtime = root_ + "/runtime";
        if (mkdir(temp.c_str(), 0700) != 0 || mkdir(runtime.c_str(), 0700) != 0) {
            perror("tabulon tests: cannot make the program's temporary folders");
            std::filesystem::remove_all(root_, ec);
            _exit(1);
        }
        setenv("TMPDIR", temp.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TABULON_TEST_TEMP", root_.c_str(), 1);
    }

    // Runs after the tests and after every object made after this one (the
    // test environments' teardown, the programs' own statics).
    ~OwnTempFolders() {
        if (root_.empty() || getpid() != owner_) return;
        std::vector<std::string> left;
        for (const char* sub : {"/tmp", "/runtime"}) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + sub, ec))
                left.push_back(entry.path().string().substr(root_.size() + 1));
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        if (left.empty()) return;
        fprintf(stderr, "FAILED: the program left %zu entries in its temporary folders:\n", left.size());
        for (const std::string& path : left) fprintf(stderr, "  %s\n", path.c_str());
        fflush(stderr);
        _exit(1);
    }

    OwnTempFolders(const OwnTempFolders&) = delete;
    OwnTempFolders& operator=(const OwnTempFolders&) = delete;

  private:
    std::string root_;
    pid_t owner_ = getpid();
};

// Made before the program's other statics, so that they see the folders, and
// so destroyed after them.
__attribute__((init_priority(101))) OwnTempFolders ownTempFolders;

}  // namespace
