// ExecBuiltProgram: replaces the calling (child) process with a program of
// this build. A cross build runs its tests under qemu-user, which the kernel
// here cannot start by itself, so there the child goes through the same
// emulator (cmake/qemu-run leaves its settings in the environment). Returns
// only when the exec failed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Morvane::Testing {

inline void ExecBuiltProgram(const std::string& path, const std::string& argv0,
                             const std::vector<std::string>& args) {
    const char* qemu = getenv("MRV_QEMU");
    const char* triple = getenv("MRV_QEMU_TRIPLE");
    const char* sysroot = getenv("MRV_QEMU_SYSROOT");
    const bool emulated = qemu && triple && sysroot;
    std::vector<std::string> words;
    if (emulated) {
        words = {qemu,
                 "-L",
                 std::string("/usr/") + triple,
                 "-E",
                 std::string("LD_LIBRARY_PATH=") + sysroot + "/usr/lib/" + triple,
                 "-0",
                 argv0,
                 path};
        unsetenv("MRV_QEMU_PROGRAM");
    } else {
        words = {argv0};
    }
    for (const std::string& a : args) words.push_back(a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (emulated) {
        execvp(qemu, argv.data());
    } else {
        execv(path.c_str(), argv.data());
    }
}

}  // namespace Morvane::Testing
