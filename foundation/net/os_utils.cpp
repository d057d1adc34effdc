#include "foundation/net/os_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"

using Morvane::string;
using Morvane::SysPath;

namespace {

constexpr const char kShell[] = "/bin/sh";
constexpr const char kBootloaderVersionFile[] = "/etc/morvane/talvor/bootloader/bloader_version";
constexpr int kPartitionSwitchModel = 129;
constexpr int kStatReadLimit = 254;
constexpr size_t kShellReadPiece = 120;
constexpr size_t kFileReadChunk = 500;
constexpr int kNetDevLineSize = 512;

// Reads a pipe to its end, appending each piece; NUL bytes end what their piece contributes.
void DrainPipe(int fd, string& output) {
    char piece[kShellReadPiece + 1];
    for (;;) {
        ssize_t n = read(fd, piece, kShellReadPiece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        piece[n] = '\0';
        output.Append(piece);
    }
}

// Child side after fork: the pipe becomes standard output and error.
// stdout_fd below 0: standard output shares the pipe with standard error.
void RedirectToPipe(int pipe_fds[2], int stdout_fd) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], STDERR_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : pipe_fds[1], STDOUT_FILENO);
    if (pipe_fds[1] != STDOUT_FILENO && pipe_fds[1] != STDERR_FILENO) close(pipe_fds[1]);
    // dup2 onto itself keeps close-on-exec, which would hide the pipe from the program.
    fcntl(STDOUT_FILENO, F_SETFD, 0);
    fcntl(STDERR_FILENO, F_SETFD, 0);
}

// Only async-signal-safe calls after fork in a possibly threaded process: no allocation.
[[noreturn]] void ExecFailed(const char* what) {
    int err = errno;
    char text[512];
    int n = snprintf(text, sizeof text, "Failed to exec \"%s\": %s\n", what, strerror(err));
    if (n > 0) {
        size_t len =
            static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
        ssize_t ignored = write(STDERR_FILENO, text, len);
        (void)ignored;
    }
    _exit(1);
}

// Runs exec_child in a forked child with its output captured; the shared frame of both runners.
template <typename ExecChild>
bool RunCaptured(string& output, ExecChild exec_child, int stdout_fd = -1) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        output = string::Format("Shell Failed: failed to create pipe: %s\n", strerror(errno));
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        output = string::Format("Shell Failed: failed to create fork: %s\n", strerror(errno));
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) {
        RedirectToPipe(pipe_fds, stdout_fd);
        exec_child();
    }
    close(pipe_fds[1]);
    DrainPipe(pipe_fds[0], output);
    close(pipe_fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            output.AppendFormat("Shell Failed: failed to wait: %s\n", strerror(errno));
            return false;
        }
    }
    if (WIFSIGNALED(status)) {
        output.AppendFormat("Shell Failed: killed by signal %d\n", WTERMSIG(status));
        return false;
    }
    if (WIFSTOPPED(status)) {
        output.AppendFormat("Shell Failed: stopped by signal %d\n", WSTOPSIG(status));
        return false;
    }
    if (WEXITSTATUS(status) != 0) {
        output.AppendFormat("Shell command exited with code %d\n", WEXITSTATUS(status));
        return false;
    }
    return true;
}

// Reads at most limit bytes of a file into buffer (limit + 1 bytes) and terminates them.
bool ReadSmallFile(const string& path, char* buffer, size_t limit) {
    buffer[0] = '\0';
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    while (got < limit) {
        ssize_t n = read(fd, buffer + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    buffer[got] = '\0';
    close(fd);
    return true;
}

string StatPathOf(const char* pid_text) {
    return SysPath(string::Format("/proc/%s/stat", pid_text).c_str());
}

// Whether the stat file of the process named by pid_text names that command with parent 1.
bool StatMatches(const char* pid_text, const char* name) {
    char line[kStatReadLimit + 1];
    if (!ReadSmallFile(StatPathOf(pid_text), line, kStatReadLimit)) return false;
    char command[kStatNameSize];
    int ppid = 0;
    ParseStatLine(line, command, sizeof command, ppid);
    return ppid == 1 && strcmp(command, name) == 0;
}

int ScanProcesses(const char* name, pid_t skip) {
    if (name == nullptr) return 0;
    DIR* dir = opendir(SysPath("/proc").c_str());
    if (dir == nullptr) return 0;
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        int pid = atoi(entry->d_name);
        if (pid == 0 || pid == skip) continue;
        if (StatMatches(entry->d_name, name)) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

int SplitUnit(int& ticks, int per_unit) {
    int units = ticks / per_unit;
    ticks %= per_unit;
    return units;
}

// Converts a non-negative count to the int of a wrapping 32-bit tick counter.
int WrapTicks(unsigned long long value) { return static_cast<int>(static_cast<uint32_t>(value)); }

bool StatFails(const string& path, struct stat& info, string& error) {
    if (stat(path.c_str(), &info) == 0) return false;
    error = string::Format("Failed to stat \"%s\": %s", path.c_str(), strerror(errno));
    return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;  // like rm -rf: carry on past what cannot be removed
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

}  // namespace

// ---- Commands and processes ----

bool RunSystem(const string& command) {
    if (command.IsEmpty()) return false;
    int status = system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunPartitionSwitch(const string& destination, string& output) {
    string script = SysPath(kPartitionSwitchScript);
    const char* argv[] = {script.c_str(), destination.c_str()};
    return RunProgram(script, 2, argv, output);
}

bool ControlSystemService(const string& service, const string& action, string& error) {
    char text[256];
    if (strcmp(service.c_str(), "sshd") != 0 && strcmp(service.c_str(), "inet") != 0) {
        snprintf(text, sizeof(text), "Unsupported service: %s", service.c_str());
        error = string(text);
        return false;
    }
    if (strcmp(action.c_str(), "start") != 0 && strcmp(action.c_str(), "stop") != 0) {
        snprintf(text, sizeof(text), "Unsupported action: %s", action.c_str());
        error = string(text);
        return false;
    }
    char command[64];
    snprintf(command, sizeof(command), "/sbin/service %s %s", service.c_str(), action.c_str());
    string run = SysPath("/sbin/service");
    run.AppendFormat(" %s %s", service.c_str(), action.c_str());
    if (RunSystem(run)) return true;
    snprintf(text, sizeof(text), "Failed to execute command %s", command);
    error = string(text);
    return false;
}

bool RunShellCommand(const string& command, string& output) {
    if (command.IsEmpty()) return false;
    const char* text = command.c_str();
    return RunCaptured(output, [text]() {
        execl(kShell, kShell, "-c", text, static_cast<char*>(nullptr));
        ExecFailed(text);
    });
}

bool RunProgram(const string& path, int argc, const char* const* argv, string& output) {
    return RunProgramTo(path, argc, argv, -1, output);
}

bool RunProgramTo(const string& path, int argc, const char* const* argv, int stdout_fd,
                  string& output) {
    if (path.IsEmpty()) return false;
    // Built before the fork: the child must not allocate.
    char* vector[kMaxProgramArgs + 1];
    vector[0] = const_cast<char*>(path.c_str());
    int count = 1;
    if (argv != nullptr) {
        for (int i = 1; i < argc && i < kMaxProgramArgs && argv[i] != nullptr; ++i) {
            vector[count++] = const_cast<char*>(argv[i]);
        }
    }
    vector[count] = nullptr;
    const char* file = path.c_str();
    return RunCaptured(
        output,
        [file, &vector]() {
            execv(file, vector);
            ExecFailed(file);
        },
        stdout_fd);
}

void CloseInheritedDescriptors() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}

int FindProcessByName(const char* name) { return ScanProcesses(name, 0); }

int FindOtherInstance(const char* name) { return ScanProcesses(name, getpid()); }

bool IsProcessNamed(const char* name, int pid) {
    if (pid == 0 || name == nullptr) return false;
    char pid_text[16];
    snprintf(pid_text, sizeof pid_text, "%d", pid);
    return StatMatches(pid_text, name);
}

void ParseStatLine(const char* line, char* name, uint32_t name_size, int& ppid) {
    ppid = 0;
    if (name == nullptr || name_size == 0) return;
    name[0] = '\0';
    if (line == nullptr) return;
    const char* p = line;
    while (*p >= '0' && *p <= '9') ++p;
    if (p[0] != ' ' || p[1] != '(') return;
    p += 2;
    uint32_t kept = 0;
    while (*p != '\0' && *p != ')') {
        if (kept + 1 < name_size) name[kept++] = *p;
        ++p;
    }
    name[kept] = '\0';
    if (*p != ')') return;
    ++p;
    if (p[0] != ' ' || p[1] == '\0' || p[2] != ' ') return;
    p += 3;
    if (*p < '0' || *p > '9') return;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX;  // saturate: no pid is that large
    }
    ppid = static_cast<int>(value);
}

// ---- Time ----

int GetUptimeTicks() {
    FILE* file = fopen(SysPath("/proc/uptime").c_str(), "re");
    if (file == nullptr) return 0;
    float seconds = 0.0f;
    int got = fscanf(file, "%f", &seconds);
    fclose(file);
    if (got != 1) return 0;
    float ticks = seconds * 100.0f;
    if (!(ticks >= 0.0f) || ticks >= 1.8e19f) return 0;
    return WrapTicks(static_cast<unsigned long long>(ticks));
}

int GetProcessStartTicks() {
    char pid_text[16];
    snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(getpid()));
    char line[kStatReadLimit + 1];
    if (!ReadSmallFile(StatPathOf(pid_text), line, kStatReadLimit)) return 0;
    const char* p = line;
    for (int blanks = 0; blanks < 21; ++blanks) {
        p = strchr(p, ' ');
        if (p == nullptr) return 0;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    unsigned long long value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return WrapTicks(value);
}

double TicksToSeconds(int ticks) {
    return static_cast<double>(static_cast<uint32_t>(ticks)) / 100.0;
}

int SplitDays(int& ticks) { return SplitUnit(ticks, kTicksPerDay); }
int SplitHours(int& ticks) { return SplitUnit(ticks, kTicksPerHour); }
int SplitMinutes(int& ticks) { return SplitUnit(ticks, kTicksPerMinute); }

// ---- Files and board information ----

bool ReadFile(const string& path, string& text, string& error) {
    text.Clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = string::Format("Failed to open \"%s\": %s", path.c_str(), strerror(errno));
        return false;
    }
    char chunk[kFileReadChunk + 1];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, kFileReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = string::Format("Failed to read \"%s\": %s", path.c_str(), strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        chunk[n] = '\0';
        text.Append(chunk);
    }
    close(fd);
    return ok;
}

bool WriteFile(const string& path, const string& text, string& error) {
    if (path.Length() >= PATH_MAX) {
        error = string::Format("Failed to open \"%s\": %s", path.c_str(), strerror(ENAMETOOLONG));
        return false;
    }
    FILE* file = nullptr;
    if (IsPartitionSwitchModel()) {
        string temp = SysPath(string::Format("/tmp/%s.XXXXXX", BaseName(path.c_str())).c_str());
        char* name = temp.GetBuffer(false);
        int fd = name == nullptr ? -1 : mkostemp(name, O_CLOEXEC);
        if (fd >= 0) {
            file = fdopen(fd, "w+");
            if (file == nullptr) close(fd);
        }
    } else {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file = fdopen(fd, "w");
            if (file == nullptr) close(fd);
        }
    }
    if (file == nullptr) {
        error = string::Format("Failed to open \"%s\": %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = true;
    uint32_t length = text.Length();
    // The flush is part of the write: a full disk shows only there.
    if ((length > 0 && fwrite(text.c_str(), 1, length, file) != length) || fflush(file) != 0 ||
        ferror(file)) {
        error = string::Format("Failed to write \"%s\": %s", path.c_str(), strerror(errno));
        ok = false;
    }
    fclose(file);
    string output;
    if (IsPartitionSwitchModel() && !RunPartitionSwitch(path, output)) {
        error = "Shell unable to run partition_switch script";
        return false;
    }
    return ok;
}

int GetFileSize(const string& path, string& error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = "Unable to stat";
        return -1;
    }
    if (info.st_size > INT32_MAX) {
        error = "File too large";
        return -1;
    }
    return static_cast<int>(info.st_size);
}

bool ChangeMode(const string& path, mode_t mode, string& error) {
    if (chmod(path.c_str(), mode) == 0) return true;
    error = string::Format("Failed to chmod \"%s\": %s", path.c_str(), strerror(errno));
    return false;
}

bool CheckDirectory(const string& path, string& error) {
    struct stat info;
    if (StatFails(path, info, error)) return false;
    if (S_ISDIR(info.st_mode)) return true;
    error = string::Format("\"%s\" is not a directory", path.c_str());
    return false;
}

bool CheckRegularFile(const string& path, string& error) {
    struct stat info;
    if (StatFails(path, info, error)) return false;
    if (S_ISREG(info.st_mode)) return true;
    error = string::Format("\"%s\" is not a normal file", path.c_str());
    return false;
}

void RemoveTree(const string& path) {
    if (path.IsEmpty()) return;
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool ReadBoardInfo(char* buffer, unsigned size, const char* key) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (key == nullptr) return false;
    const char* format =
        strstr(key, "opt") != nullptr ? "/etc/morvane/talvor/%s" : "/proc/board_info/%s";
    return ReadSmallFile(SysPath(string::Format(format, key).c_str()), buffer, size - 1);
}

bool IsPartitionSwitchModel() {
    if (access(SysPath(kBootloaderVersionFile).c_str(), F_OK) != 0) return false;
    char model[16];
    if (!ReadBoardInfo(model, sizeof model, "model_number")) return false;
    return strtol(model, nullptr, 10) == kPartitionSwitchModel;
}

bool PrintNetDevStats(Writable& out) {
    FILE* file = fopen(SysPath("/proc/net/dev").c_str(), "re");
    if (file == nullptr) return false;
    char line[kNetDevLineSize];
    bool ok = true;
    for (int skip = 0; skip < 2; ++skip) {
        if (fgets(line, sizeof line, file) == nullptr) break;
    }
    while (ok && fgets(line, sizeof line, file) != nullptr) {
        char* colon = strchr(line, ':');
        char name[kNetDevLineSize];
        if (colon == nullptr) {
            ok = false;
            break;
        }
        *colon = '\0';
        if (sscanf(line, "%511s", name) != 1) {
            ok = false;
            break;
        }
        unsigned c[16];
        if (sscanf(colon + 1, "%u%u%u%u%u%u%u%u%u%u%u%u%u%u%u%u", &c[0], &c[1], &c[2], &c[3], &c[4],
                   &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &c[12], &c[13], &c[14],
                   &c[15]) != 16) {
            continue;
        }
        out.Printf("%s\tRX Bytes: %u Packets: %u Errors: %u Drops: %u\n", name, c[0], c[1], c[2],
                   c[3]);
        out.Printf("\tRX FIFO: %u Frame: %u Compressed: %u Multicast: %u\n", c[4], c[5], c[6],
                   c[7]);
        out.Printf("\n");
        out.Printf("\tTX Bytes: %u Packets: %u Errors: %u Drops: %u\n", c[8], c[9], c[10], c[11]);
        out.Printf("\tTX FIFO: %u Collisions: %u Carrier: %u Compressed: %u\n", c[12], c[13], c[14],
                   c[15]);
        out.Printf("\n");
    }
    fclose(file);
    return ok;
}
