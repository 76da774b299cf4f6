// The upload page's form posted as a browser posts it, by curl: the file at
// `local` in the field "file" under the name `sent`, to `url`. curl runs on a
// thread of its own while the calling thread keeps turning the queue the
// page's server runs on (`turn`, with a short pause after each call), until
// curl has its answer or gives up (30 seconds). Header-only, for the test
// programs of every folder; callers check first that /usr/bin/curl is there.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/ShellCommand.h"

namespace scratch {

struct FormAnswer {
    int exitStatus = -1;  // curl's exit status (0: an answer came); -1 when it did not run
    int httpStatus = 0;   // the answer's status; 0 when none came
    std::string page;     // the answer's body
};

inline FormAnswer postFormWithCurl(const std::string& url, const std::string& local, const std::string& sent,
                                   const std::function<void()>& turn) {
    FormAnswer answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // The body, then the three digits of the status.
        const std::string command = "/usr/bin/curl -s -m 30 -o - -w '%{http_code}' -F " +
                                    shell::quoted("file=@" + local + ";filename=" + sent) + " " +
                                    shell::quoted(url);
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            const int status = ::pclose(pipe);
            answer.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (out.size() >= 3) {
            answer.httpStatus = std::atoi(out.substr(out.size() - 3).c_str());
            answer.page = out.substr(0, out.size() - 3);
        }
        done = true;
    });
    while (!done) {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    client.join();
    return answer;
}

}  // namespace scratch
