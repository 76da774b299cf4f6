#include "platform/ui/testing/ShotCases.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/ui/testing/ScreenDriver.h"

namespace {

bool drew = false;

class UndrawnCaseList : public ::testing::EmptyTestEventListener {
  public:
    explicit UndrawnCaseList(std::filesystem::path path) : path_(std::move(path)) {}

    void OnTestStart(const ::testing::TestInfo&) override { drew = false; }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (drew || !test.result()->Passed()) return;
        std::error_code ignored;
        std::filesystem::create_directories(path_.parent_path(), ignored);
        const std::string line = std::string(test.test_suite_name()) + "." + test.name() + "\n";
        // The cases run side by side, each in a process of its own: one
        // appending write per line keeps each line whole.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        // A short write leaves a line that names no case: the passes run that case.
        const ssize_t written = ::write(fd, line.data(), line.size());
        (void)written;
        ::close(fd);
    }

  private:
    std::filesystem::path path_;
};

// Listens in the normal test run only: the PNG passes draw at another size
// or start in the night theme, and run just the cases the list lacks.
struct Registration {
    Registration() {
        const ScreenDriver::ShotPass& pass = ScreenDriver::shotPass();
        if (!pass.active || pass.size.isValid() || pass.theme != "light") return;
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return;
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new UndrawnCaseList(std::filesystem::path(pass.root) / "undrawn" / program.filename()));
    }
} registration;

}  // namespace

void ShotCases::noteDrawing() { drew = true; }
