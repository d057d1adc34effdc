#include "tools/diag/fips_gate.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "foundation/core/sys_path.h"

namespace Morvane::Diag {

namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// White space that does not end a line.
bool IsBlank(char c) { return c != '\n' && IsWhite(c); }

const char* LineEnd(const char* from, const char* end) {
    const char* feed =
        static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(end - from)));
    return feed ? feed : end;
}

// Where the [FIPS] line ends (at its line feed), or null when no [FIPS] stands
// alone at the start of a line but for white space.
const char* FindGroupLine(const char* text, const char* end) {
    static constexpr char kGroup[] = "[FIPS]";
    static constexpr size_t kGroupLength = sizeof kGroup - 1;
    const char* from = text;
    while (static_cast<size_t>(end - from) >= kGroupLength) {
        const char* found = static_cast<const char*>(
            memmem(from, static_cast<size_t>(end - from), kGroup, kGroupLength));
        if (found == nullptr) return nullptr;
        const char* before = found;
        while (before > text && IsBlank(before[-1])) --before;
        if (before == text || before[-1] == '\n') return LineEnd(found, end);
        from = found + kGroupLength;
    }
    return nullptr;
}

}  // namespace

const char* RemoveLeadingSpace(const char* text, const char* end) {
    while (text < end && IsWhite(*text)) ++text;
    return text;
}

const char* RemoveTrailingSpace(const char* text, const char* end) {
    while (end > text && IsWhite(end[-1])) --end;
    return end;
}

bool ParseOptions(const char* text, size_t length) {
    const char* end = text + length;
    const char* line = FindGroupLine(text, end);
    // A group line without a line feed is the last: nothing follows it.
    if (line == nullptr || line == end) return false;
    ++line;
    while (line < end) {
        const char* line_end = LineEnd(line, end);
        const char* first = line;
        while (first < line_end && IsBlank(*first)) ++first;
        if (first < line_end && *first == '[') return false;
        const char* equals =
            static_cast<const char*>(memchr(line, '=', static_cast<size_t>(line_end - line)));
        if (equals != nullptr) {
            const char* key = RemoveLeadingSpace(line, equals);
            const char* key_end = RemoveTrailingSpace(key, equals);
            if (key_end - key == 2 && key[0] == 'o' && key[1] == 'n') {
                const char* value = equals + 1;
                while (value < line_end && IsBlank(*value)) ++value;
                return value < line_end && *value == '1';
            }
        }
        line = line_end == end ? end : line_end + 1;
    }
    return false;
}

bool IsFIPS() {
    const int fd = open(SysPath(optionsFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file that exists but cannot be read whole is taken as FIPS mode: refuse rather than open
    // up.
    struct stat info;
    bool fips = true;
    if (fstat(fd, &info) == 0 && info.st_size >= 0) {
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
        if (buffer) {
            size_t got = 0;
            while (got < size) {
                const ssize_t n = read(fd, buffer.get() + got, size - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (got == size) fips = ParseOptions(buffer.get(), size);
        }
    }
    close(fd);
    return fips;
}

bool IsCSPEnabled(FILE* in, FILE* err) {
    if (!IsFIPS()) return true;
    fprintf(err, "%s\n", warning);
    fflush(err);
    // A word longer than this is cut here and cannot be a yes.
    char answer[256] = {};
    if (fscanf(in, "%255s", answer) == 1 &&
        (strcasecmp(answer, "yes") == 0 || strcasecmp(answer, "y") == 0))
        return true;
    fputs(kNotConfirmed, err);
    return false;
}

bool PassFipsGate(int& argc, char** argv, FILE* in, FILE* err) {
    if (argc > 1 && strcmp(argv[argc - 1], CSPEnable) == 0) {
        argv[--argc] = nullptr;
        return true;
    }
    return IsCSPEnabled(in, err);
}

}  // namespace Morvane::Diag
