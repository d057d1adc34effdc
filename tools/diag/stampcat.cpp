#include "tools/diag/stampcat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Morvane::Diag {

int StampcatRun(int argc, char** argv, FILE* out, FILE* err) {
    if (argc != 2) {
        fputs("usage: stampcat filename\n", err);
        return 1;
    }
    struct stat info;
    if (stat(argv[1], &info) != 0) {
        fprintf(err, "Failed to stat \"%s\": %s\n", argv[1], strerror(errno));
        return 1;
    }
    fprintf(out, "%lu\n", static_cast<unsigned long>(info.st_mtime));
    return 0;
}

}  // namespace Morvane::Diag
