// A shell command run by a test: its exit status and what it printed
// (standard output and standard error together), and a word quoted for the
// shell. Header-only, for the test programs of every folder.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace shell {

struct Run {
    int status = -1;  // the exit status; -1 when it did not start or did not exit
    std::string output;
};

inline Run run(const std::string& command) {
    Run result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The text as one shell word, in single quotes.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace shell
