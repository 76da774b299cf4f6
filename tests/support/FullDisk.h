// A full disk for the length of a scope, for tests: no regular file of the
// process may grow past `bytes` (RLIMIT_FSIZE), so a write beyond it fails
// with EFBIG as one on a full disk fails with ENOSPC; the signal the kernel
// sends for it is ignored meanwhile. The limit is the process's, every
// thread's. Header-only, without GoogleTest.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace scratch {

class FullDisk {
  public:
    explicit FullDisk(uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &savedSignal_);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        applied_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &savedSignal_, nullptr);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Whether the limit holds (a test that cannot fill the disk must fail).
    bool applied() const { return applied_; }

  private:
    rlimit saved_ = {};
    struct sigaction savedSignal_ = {};
    bool applied_ = false;
};

}  // namespace scratch
