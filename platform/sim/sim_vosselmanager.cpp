#include "platform/sim/sim_vosselmanager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "foundation/core/sys_path.h"

namespace Morvane::Sim {

namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 250;
constexpr int kIdleMs = 120000;

std::string Mapped(const char* board_path) { return SysPath(board_path).c_str(); }

bool FillAddress(sockaddr_un& address, const std::string& path) {
    if (path.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Sends every finished outbox file that is due after received datagrams to
// talvor's socket, oldest name first.
void SendOutbox(int fd, unsigned long received) {
    std::error_code failure;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Mapped(kVosselStubOutbox), failure)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        char* end = nullptr;
        const unsigned long due = std::strtoul(name.c_str(), &end, 10);
        if (end != name.c_str() && due > received) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    sockaddr_un to;
    if (!FillAddress(to, Mapped(kVosselTalvorSocket))) return;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // Gone before it is sent: whoever gets the datagram finds the file taken.
        fs::remove(file, failure);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

void Record(const char* data, size_t length) {
    const int log =
        open(Mapped(kVosselStubReceived).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return;
    std::string line(data, length);
    line += '\n';
    (void)!write(log, line.data(), line.size());
    close(log);
}

[[noreturn]] void Serve(int fd, ino_t inode) {
    int idle = 0;
    unsigned long received = 0;
    char buffer[2048];
    while (idle < kIdleMs) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, kPollMs) > 0) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got >= 0) {
                Record(buffer, static_cast<size_t>(got));
                idle = 0;
                // Only as an answer, so what a test left follows what it sent.
                SendOutbox(fd, ++received);
            }
        } else {
            idle += kPollMs;
        }
        struct stat now;
        if (stat(Mapped(kVosselManagerSocket).c_str(), &now) != 0 || now.st_ino != inode) break;
    }
    close(fd);
    _exit(0);
}

}  // namespace

bool InstallVosselManagerStub(const std::string& root, const std::string& program,
                              std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (program.find('\'') != std::string::npos) return fail("the program path holds a quote");
    const fs::path at = root + kVosselManagerProgram;
    std::error_code failure;
    fs::create_directories(at.parent_path(), failure);
    std::ofstream out(at, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n"
           "# Stand-in for the routing manager.\n"
           "exec '"
        << program << "' \"$@\"\n";
    out.close();
    if (!out || chmod(at.c_str(), 0755) != 0) return fail("cannot write " + at.string());
    return true;
}

int VosselManagerStubMain() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
        close(ready[1]);
        char verdict = 'F';
        const ssize_t got = read(ready[0], &verdict, 1);
        close(ready[0]);
        return got == 1 && verdict == 'R' ? 0 : 1;
    }

    close(ready[0]);
    setsid();
    // Nothing of the starter stays open here: a caller reading our output sees its end.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1]) close(fd);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }

    std::error_code failure;
    fs::create_directories(fs::path(Mapped(kVosselManagerSocket)).parent_path(), failure);
    fs::create_directories(Mapped(kVosselStubOutbox), failure);
    const std::string path = Mapped(kVosselManagerSocket);
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct stat bound;
    unlink(path.c_str());
    if (fd < 0 || !FillAddress(address, path) ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        stat(path.c_str(), &bound) != 0) {
        (void)!write(ready[1], "F", 1);
        _exit(1);
    }
    std::ofstream(Mapped(kVosselStubPid), std::ios::trunc) << getpid() << "\n";
    (void)!write(ready[1], "R", 1);
    close(ready[1]);
    Serve(fd, bound.st_ino);
}

}  // namespace Morvane::Sim
