#include "platform/sim/sim_vosselmanager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using Morvane::Testing::Slurp;
using namespace Morvane::Sim;

// The raw wait status of the program run at its path in the root, no shell.
int RunAtPath(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

int BindAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(VosselManagerStub, DaemonRecordsDatagramsAndSendsTheOutbox) {
    Morvane::Testing::TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    std::string error;
    ASSERT_TRUE(InstallVosselManagerStub(root.Dir(), MRV_VOSSEL_STUB_PROGRAM, &error)) << error;
    fs::create_directories(root.Dir() + "/var/run/morvane");
    const int talvor = BindAt(root.Dir() + kVosselTalvorSocket);
    ASSERT_GE(talvor, 0);

    const int status = RunAtPath(root.Dir() + kVosselManagerProgram);
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 126)
        MRV_SKIP_UNLESS_CI() << "the stand-in program cannot run here (status " << status << ")";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The starter is gone; the daemon is up and bound.
    const std::string pid_text = Slurp(root.Dir() + kVosselStubPid);
    ASSERT_NE(pid_text, "<missing>");

    {
        std::ofstream(root.Dir() + kVosselStubOutbox + "/.1-trap", std::ios::binary)
            << std::string("\x00\x00\x04\x5F", 4);
        fs::rename(root.Dir() + kVosselStubOutbox + "/.1-trap",
                   root.Dir() + kVosselStubOutbox + "/1-trap");
    }
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, (root.Dir() + kVosselManagerSocket).c_str(), sizeof to.sun_path - 1);
    const char text[] = "vossel_all network_state up";
    ASSERT_EQ(
        sendto(talvor, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(std::strlen(text)));

    pollfd wait = {talvor, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    char got[16];
    ASSERT_EQ(recv(talvor, got, sizeof got, 0), 4);
    EXPECT_EQ(std::string(got, 4), std::string("\x00\x00\x04\x5F", 4));
    // The reply follows the record, so the log is complete by now.
    EXPECT_EQ(Slurp(root.Dir() + kVosselStubReceived), "vossel_all network_state up\n");
    EXPECT_FALSE(fs::exists(root.Dir() + kVosselStubOutbox + "/1-trap"));

    // Answers left for later datagrams wait for them, the earlier first.
    for (const char* name : {"3-late", "4-later"}) {
        const std::string at = root.Dir() + kVosselStubOutbox + "/";
        std::ofstream(at + "." + name, std::ios::binary) << name;
        fs::rename(at + "." + name, at + name);
    }
    for (const char* word : {"two", "three"}) {
        ASSERT_EQ(
            sendto(talvor, word, std::strlen(word), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(std::strlen(word)));
    }
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    ASSERT_EQ(recv(talvor, got, sizeof got, 0), 6);
    EXPECT_EQ(std::string(got, 6), "3-late");
    EXPECT_EQ(Slurp(root.Dir() + kVosselStubReceived), "vossel_all network_state up\ntwo\nthree\n");
    EXPECT_TRUE(fs::exists(root.Dir() + kVosselStubOutbox + "/4-later"));
    ASSERT_EQ(sendto(talvor, "four", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    ASSERT_EQ(recv(talvor, got, sizeof got, 0), 7);
    EXPECT_EQ(std::string(got, 7), "4-later");

    // A second start takes the socket over; the first ends on seeing that.
    ASSERT_EQ(RunAtPath(root.Dir() + kVosselManagerProgram), 0);
    EXPECT_NE(Slurp(root.Dir() + kVosselStubPid), pid_text);
    close(talvor);
    fs::remove(root.Dir() + kVosselManagerSocket);  // ends the second
}

}  // namespace
