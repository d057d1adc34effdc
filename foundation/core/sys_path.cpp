#include "foundation/core/sys_path.h"

#include <cstdlib>
#include <cstring>

namespace Morvane {

string SysPath(const char* path) {
    if (!path) return string();
    const char* root = getenv(kSysRootVariable);
    if (!root || !root[0] || path[0] != '/') return string(path);

    // Drop the root's trailing slashes so "/sim/" and "/sim" map alike; a root of
    // "/" alone is the real tree.
    size_t root_len = strlen(root);
    while (root_len > 0 && root[root_len - 1] == '/') --root_len;
    string mapped(root, static_cast<uint32_t>(root_len));
    mapped.Append(path);
    return mapped;
}

}  // namespace Morvane
