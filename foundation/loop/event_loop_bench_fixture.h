#pragma once

// What the event loop's benchmark and its comparison with libevent both set
// up: silence for the loop's trace lines, and a descriptor limit that leaves
// room for a thousand watched descriptors and their far ends.

#include <sys/resource.h>

#include <cstdarg>

#include "foundation/core/trace.h"

namespace Morvane::Testing {

inline int QuietPlain(const char*, va_list) { return 0; }
inline int QuietLevelled(int, const char*, va_list) { return 0; }

// The loop's level-5 notes would otherwise reach stderr.
class QuietTrace {
  public:
    QuietTrace() { SetTraceHooks(QuietPlain, QuietLevelled); }
    ~QuietTrace() { Morvane::ResetTraceDefaults(); }
    QuietTrace(const QuietTrace&) = delete;
    QuietTrace& operator=(const QuietTrace&) = delete;
};

// Room for 1000 watched read ends below 1024 and their write ends above.
inline bool RaiseNoFileLimit(rlim_t want) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) return false;
    limit.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace Morvane::Testing
