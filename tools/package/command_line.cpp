/*
 * Hands out command-line arguments by prefix or in order, marking each as used so that later
 * searches pass over it. The lookups share these marks, so call order matters: once the prefixed
 * options are taken, NextUnused yields what remains. Init must have succeeded before any lookup,
 * and returned pointers lead into argv's own strings.
 */
#include "tools/package/command_line.h"

#include <cstring>
#include <new>

namespace Morvane {

bool CommandLine::Init(int argc, char** argv) {
    m_count = argc > 1 && argv != nullptr ? argc - 1 : 0;
    m_args = argv != nullptr ? argv + 1 : nullptr;
    // The parentheses start every mark at false, and nothrow turns a failed allocation into a
    // false result.
    m_used.reset(new (std::nothrow) bool[size_t(m_count) + 1]());
    return m_used != nullptr;
}

int CommandLine::CountUnused() const {
    int count = 0;
    for (int i = 0; i < m_count; ++i) count += m_used[i] ? 0 : 1;
    return count;
}

// The first unused argument that starts with prefix: "-v" also matches "-verbose".
int CommandLine::Find(const char* prefix) const {
    size_t length = strlen(prefix);
    for (int i = 0; i < m_count; ++i) {
        if (!m_used[i] && strncmp(m_args[i], prefix, length) == 0) return i;
    }
    return -1;
}

const char* CommandLine::FindFlag(const char* prefix) {
    int i = Find(prefix);
    if (i < 0) return nullptr;
    m_used[i] = true;
    return m_args[i] + strlen(prefix);
}

const char* CommandLine::NextUnused() {
    for (int i = 0; i < m_count; ++i) {
        if (!m_used[i]) {
            m_used[i] = true;
            return m_args[i];
        }
    }
    return nullptr;
}

const char* CommandLine::FindValue(const char* prefix) {
    int i = Find(prefix);
    if (i < 0) return nullptr;
    m_used[i] = true;
    const char* rest = m_args[i] + strlen(prefix);
    // For the prefix "-o", "-ofile" gives "file" at once, while a bare "-o" takes the argument
    // after it.
    if (*rest != '\0') return rest;
    // The next argument is the value whether or not it was consumed already.
    if (i + 1 >= m_count) return "";
    m_used[i + 1] = true;
    return m_args[i + 1];
}

}  // namespace Morvane
