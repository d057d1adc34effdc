// What the program tests and benchmarks read of a child program and its
// files: a file's whole text, and a wait status as an exit code.
#pragma once

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

namespace Morvane::Testing {

// "" when the file cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit code of a wait status; -1000 less the status when it was a signal
// or no status (a negative one: the bound passed).
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status; }

}  // namespace Morvane::Testing
