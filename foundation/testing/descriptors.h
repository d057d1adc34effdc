// What a child process inherits: the descriptor listing a child writes of
// itself, and this process's descriptors that would pass to a child.
//
// A child lists its descriptors by running ls on /proc/self/fd; the listing
// names the folder ls itself holds open while reading, which is left out
// here. Everything else in the listing came to the child from its parent.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace Morvane::Testing {

// Lists the descriptors of the process that runs it, one "N -> target" line each.
inline constexpr const char kListOwnDescriptors[] = "/bin/ls -ln /proc/self/fd";

// The descriptor numbers of a kListOwnDescriptors listing, without the one ls
// reads the folder through (its target is /proc/<pid>/fd).
inline std::set<int> ListedDescriptors(const std::string& listing) {
    std::set<int> numbers;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::string target = line.substr(arrow + 4);
        if (target.rfind("/proc/", 0) == 0 && target.size() > 9 &&
            target.compare(target.size() - 3, 3, "/fd") == 0 &&
            target.find_first_not_of("0123456789", 6) == target.size() - 3)
            continue;
        const size_t start = line.rfind(' ', arrow - 1);
        const std::string number = line.substr(start + 1, arrow - start - 1);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.insert(std::atoi(number.c_str()));
    }
    return numbers;
}

// This process's open descriptors from 3 up that a child would inherit (no FD_CLOEXEC).
inline std::set<int> InheritableDescriptors() {
    std::set<int> numbers;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return numbers;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd < 3 || fd == own) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) numbers.insert(fd);
    }
    closedir(dir);
    return numbers;
}

}  // namespace Morvane::Testing
