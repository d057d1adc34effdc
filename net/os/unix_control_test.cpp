#include "net/os/unix_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/options/options.h"
#include "foundation/testing/descriptors.h"
#include "foundation/testing/test_support.h"
#include "net/os/interface_seam.h"

namespace Morvane {
namespace {

using Testing::TempSysRoot;
using Testing::TraceCapture;
namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text, mode_t mode = 0640) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool Traced(const TraceCapture& trace, const std::string& text) {
    return trace.text().find(text) != std::string::npos;
}

void Load(Options& options, const char* text) { ASSERT_TRUE(options.Parse(text, false)); }

class AccountFileTest : public ::testing::Test {
  protected:
    std::string Path(const char* board_path) const { return m_root.Dir() + board_path; }
    std::string Shadow() const { return Path("/etc/shadow"); }

    TempSysRoot m_root;
};

constexpr char kShadow[] =
    "rootx:$1$other$:18000:0:99999:7:::\n"
    "root:$1$old$:18000:0:99999:7:::\n"
    "morvane:$1$m$:18000::\n";

TEST_F(AccountFileTest, QueryTakesTheExactUserAndTheLastOfSeveralLines) {
    Write(Shadow(), std::string(kShadow) + "root:$1$later$:1:\n");
    string hash, error;
    ASSERT_TRUE(QueryOSPasswd("root", hash, error)) << error.c_str();
    EXPECT_STREQ(hash.c_str(), "$1$later$");
    ASSERT_TRUE(QueryOSPasswd("morvane", hash, error));
    EXPECT_STREQ(hash.c_str(), "$1$m$");
    EXPECT_FALSE(QueryOSPasswd("roo", hash, error));
    EXPECT_STREQ(error.c_str(), "No such username \"roo\"");
}

TEST_F(AccountFileTest, QueryFallsBackToPasswdAndNamesTheFileItCannotOpen) {
    Write(Path("/etc/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
    string hash, error;
    ASSERT_TRUE(QueryOSPasswd("root", hash, error)) << error.c_str();
    EXPECT_STREQ(hash.c_str(), "x");

    fs::remove(Path("/etc/passwd"));
    EXPECT_FALSE(QueryOSPasswd("root", hash, error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to open file \"" + Path("/etc/passwd") + "\": " + strerror(ENOENT));
}

TEST_F(AccountFileTest, UpdateChangesOnlyTheUsersHashKeepsTheModeAndBacksUp) {
    Write(Shadow(), kShadow, 0640);
    string error;
    ASSERT_TRUE(UpdateOSPasswd("root", "$6$salt$new", error)) << error.c_str();
    EXPECT_EQ(Read(Shadow()),
              "rootx:$1$other$:18000:0:99999:7:::\n"
              "root:$6$salt$new:18000:0:99999:7:::\n"
              "morvane:$1$m$:18000::\n");
    EXPECT_EQ(Read(Shadow() + "-"), kShadow);
    EXPECT_FALSE(Exists(Shadow() + "+"));
    struct stat info;
    ASSERT_EQ(stat(Shadow().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(AccountFileTest, UpdateOfALineWithoutSecondColonReplacesTheRestButKeepsTheLineEnd) {
    Write(Shadow(), "root:oldhash\nnext:x:1\n");
    string hash, error;
    ASSERT_TRUE(QueryOSPasswd("root", hash, error));
    EXPECT_STREQ(hash.c_str(), "");
    ASSERT_TRUE(UpdateOSPasswd("root", "$6$n", error)) << error.c_str();
    EXPECT_EQ(Read(Shadow()), "root:$6$n\nnext:x:1\n");

    Write(Shadow(), "root");
    ASSERT_TRUE(UpdateOSPasswd("root", "$6$n", error)) << error.c_str();
    EXPECT_EQ(Read(Shadow()), "root:$6$n");
}

TEST_F(AccountFileTest, OnlyAPieceThatStartsALineCanMatch) {
    // The second 999-character piece of the long line starts with "root:".
    const std::string lead = "long:" + std::string(999 - 5, 'a');
    const std::string file = lead + "root:fake:\n" + "root:$1$real$:1:\n";
    Write(Shadow(), file);
    string hash, error;
    ASSERT_TRUE(QueryOSPasswd("root", hash, error));
    EXPECT_STREQ(hash.c_str(), "$1$real$");
    ASSERT_TRUE(UpdateOSPasswd("root", "$6$n", error));
    EXPECT_EQ(Read(Shadow()), lead + "root:fake:\n" + "root:$6$n:1:\n");
}

TEST_F(AccountFileTest, UpdateOfAMissingUserFailsWithAnUnchangedFile) {
    Write(Shadow(), kShadow);
    string error;
    EXPECT_FALSE(UpdateOSPasswd("nobody", "$6$n", error));
    EXPECT_STREQ(error.c_str(), "No such username \"nobody\"");
    EXPECT_EQ(Read(Shadow()), kShadow);
}

TEST_F(AccountFileTest, HashesThatWouldAddFieldsOrLinesAreRefused) {
    Write(Shadow(), kShadow);
    for (const char* hash : {"$6$a:b", "$6$a\nevil::0:0::/:/bin/sh", "$6$a\rb", "a\tb", "a\x7f"}) {
        string error;
        EXPECT_FALSE(UpdateOSPasswd("root", hash, error)) << hash;
        EXPECT_STREQ(error.c_str(), "Invalid password hash");
    }
    EXPECT_EQ(Read(Shadow()), kShadow);
    EXPECT_FALSE(Exists(Shadow() + "-"));
}

TEST_F(AccountFileTest, AFileLockedElsewhereFailsAtOnce) {
    Write(Shadow(), kShadow);
    // An open-file-description lock conflicts with the record locks even in this process.
    const int fd = open(Shadow().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    string hash, error;
    EXPECT_FALSE(QueryOSPasswd("root", hash, error));
    EXPECT_EQ(
        std::string(error.c_str()).rfind("Failed to lock_ctrl file \"" + Shadow() + "\": ", 0), 0u)
        << error.c_str();
    EXPECT_FALSE(UpdateOSPasswd("root", "$6$n", error));
    EXPECT_EQ(Read(Shadow()), kShadow);
    EXPECT_FALSE(Exists(Shadow() + "-"));
    close(fd);
    EXPECT_TRUE(UpdateOSPasswd("root", "$6$n", error)) << error.c_str();
}

TEST_F(AccountFileTest, CopyFileCopiesFromTheStartAndKeepsTheTimes) {
    Write(Shadow(), kShadow);
    struct utimbuf times {
        1000000000, 1200000000
    };
    FILE* source = fopen(Shadow().c_str(), "r");
    ASSERT_NE(source, nullptr);
    fseek(source, 10, SEEK_SET);  // reads, so the times are set after it
    ASSERT_EQ(utime(Shadow().c_str(), &times), 0);
    string error;
    ASSERT_TRUE(CopyFile((Shadow() + ".bak").c_str(), source, error)) << error.c_str();
    fclose(source);
    struct stat info;  // before reading it, which moves the access time
    ASSERT_EQ(stat((Shadow() + ".bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1200000000);
    EXPECT_EQ(info.st_atime, 1000000000);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(Shadow() + ".bak"), kShadow);

    source = fopen(Shadow().c_str(), "r");
    EXPECT_FALSE(CopyFile((Path("/missing") + "/x").c_str(), source, error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to open backup file \"" + Path("/missing") + "/x\": " + strerror(ENOENT));
    fclose(source);
}

class SyncPasswordTest : public AccountFileTest {};

TEST_F(SyncPasswordTest, AnEqualHashWritesNothingAndMakesNoBackup) {
    Write(Shadow(), kShadow);
    Options options;
    Load(options, "[SECURITY]\nos_password = $1$old$\n");
    TraceCapture trace;
    EXPECT_TRUE(UnixControl().SyncRootPassword(options));
    EXPECT_EQ(Read(Shadow()), kShadow);
    EXPECT_FALSE(Exists(Shadow() + "-"));
    EXPECT_TRUE(trace.empty()) << trace.tagged();
}

TEST_F(SyncPasswordTest, ANewHashIsInstalledForRootOrMorvane) {
    Write(Shadow(), kShadow);
    Options options;
    Load(options, "[SECURITY]\nos_password = $6$x$y\n");
    TraceCapture trace;
    EXPECT_TRUE(UnixControl().SyncRootPassword(options));
    EXPECT_TRUE(Traced(trace, "UnixControl::Reload, updated root password\n"));
    EXPECT_TRUE(UnixControl().SyncMorvanePassword(options));
    EXPECT_TRUE(Traced(trace, "UnixControl::Reload, updated morvane password\n"));
    EXPECT_EQ(Read(Shadow()),
              "rootx:$1$other$:18000:0:99999:7:::\n"
              "root:$6$x$y:18000:0:99999:7:::\n"
              "morvane:$6$x$y:18000::\n");
}

TEST_F(SyncPasswordTest, FailuresAreTracedWithTheErrorText) {
    Write(Shadow(), "rootx:a:1\n");
    Options options;
    TraceCapture trace;
    EXPECT_TRUE(UnixControl().SyncRootPassword(options));  // no os_password: nothing to do
    Load(options, "[SECURITY]\nos_password = $6$x\n");
    EXPECT_FALSE(UnixControl().SyncRootPassword(options));
    EXPECT_TRUE(
        Traced(trace, "UnixControl::Reload, failed to QueryOSPasswd:No such username \"root\"\n"))
        << trace.tagged();
    EXPECT_FALSE(UnixControl().SyncMorvanePassword(options));
    EXPECT_TRUE(Traced(trace,
                       "UnixControl::Reload, failed to QueryOSPasswd:No such username "
                       "\"morvane\" user morvane\n"));
    EXPECT_EQ(Read(Shadow()), "rootx:a:1\n");
    EXPECT_FALSE(Exists(Shadow() + "-"));

    Write(Shadow(), kShadow);
    Options bad;
    Load(bad, "[SECURITY]\nos_password = $6$x:0:0\n");
    EXPECT_FALSE(UnixControl().SyncRootPassword(bad));
    EXPECT_TRUE(
        Traced(trace, "UnixControl::Reload, failed to UpdateOSPasswd:Invalid password hash\n"));
}

// The partition-switch model: the copy lands in /tmp and the script is handed the account file.
class PartitionSwitchTest : public AccountFileTest {
  protected:
    void SetUp() override {
        Write(Path("/etc/morvane/talvor/bootloader/bloader_version"), "1\n");
        Write(Path("/proc/board_info/model_number"), "129\n");
        fs::create_directories(Path("/tmp"));
        Write(Path("/etc/morvane/partition_switch.sh"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                  Path("/calls.log") + "'\necho >> '" + Path("/calls.log") +
                  "'\necho stub failure\nexit $(cat '" + Path("/rc") + "' 2>/dev/null || echo 0)\n",
              0755);
        Write(Shadow(), kShadow, 0640);
    }
    std::vector<std::string> TempCopies() const {
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(Path("/tmp")))
            if (entry.path().filename().string().rfind("shadow.", 0) == 0)
                copies.push_back(entry.path().string());
        return copies;
    }
};

TEST_F(PartitionSwitchTest, TheScriptInstallsTheCopyAndNothingIsRenamed) {
    string error;
    ASSERT_TRUE(UpdateOSPasswd("root", "$6$p", error)) << error.c_str();
    EXPECT_EQ(Read(Shadow()), kShadow);
    EXPECT_FALSE(Exists(Shadow() + "-"));
    EXPECT_EQ(Read(Path("/calls.log")), "[" + Shadow() + "]\n");
    const std::vector<std::string> copies = TempCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Read(copies[0]),
              "rootx:$1$other$:18000:0:99999:7:::\n"
              "root:$6$p:18000:0:99999:7:::\n"
              "morvane:$1$m$:18000::\n");
    struct stat info;
    ASSERT_EQ(stat(copies[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(PartitionSwitchTest, AFailingScriptOrAMissingUserFails) {
    Write(Path("/rc"), "3\n");
    TraceCapture trace;
    string error;
    EXPECT_FALSE(UpdateOSPasswd("root", "$6$p", error));
    EXPECT_EQ(std::string(error.c_str())
                  .rfind("passwd shadow unable to run partition_switch script \"" + Shadow() +
                             "\": stub failure\n",
                         0),
              0u)
        << error.c_str();
    EXPECT_TRUE(Traced(trace, "passwd shadow failed to run partition_switch script\n"));

    fs::remove(Path("/calls.log"));
    EXPECT_FALSE(UpdateOSPasswd("nobody", "$6$p", error));
    EXPECT_STREQ(error.c_str(), "No such username \"nobody\"");
    EXPECT_FALSE(Exists(Path("/calls.log")));
}

// ---- The LAN port on the simulated interface ----

class SyncEth0Test : public ::testing::Test {
  protected:
    void SetUp() override {
        const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
        ASSERT_TRUE(CreateSimulatedInterface("ixp0", mac));
        fs::create_directories(m_root.Dir() + "/etc/network");
    }
    std::string Setting(const char* name) const {
        return Read(m_root.Dir() + kSimInterfaceDir + "/ixp0/" + name);
    }

    TempSysRoot m_root;
};

TEST_F(SyncEth0Test, SetsAddressNetmaskBroadcastAndUpAndWritesTheInterfacesFile) {
    Options options;
    Load(options,
         "[ETH0]\ninterface = ixp0\naddress = 192.168.1.5\nnetmask = 255.255.255.0\n"
         "[ETH0_20]\naddress = 10.9.9.9\nnetmask = 255.0.0.0\n");
    TraceCapture trace;
    ASSERT_TRUE(UnixControl().Reload(options)) << trace.tagged();
    EXPECT_EQ(Setting("address"), "192.168.1.5\n");
    EXPECT_EQ(Setting("netmask"), "255.255.255.0\n");
    EXPECT_EQ(Setting("broadcast"), "192.168.1.255\n");
    EXPECT_EQ(Setting("up"), "1\n");
    EXPECT_EQ(Read(m_root.Dir() + "/etc/network/interfaces"),
              "#/etc/network/interfaces generated by talvor:\n"
              "\n"
              "auto lo\n"
              "\tiface lo inet loopback\n"
              "\n"
              "auto ixp0\n"
              "\tiface ixp0 inet static\n"
              "\taddress 192.168.1.5\n"
              "\tnetmask 255.255.255.0\n"
              "\tbroadcast 192.168.1.255\n"
              "\tmtu 1504\n"
              "\n");
    EXPECT_TRUE(
        Traced(trace, "SyncEth0: updated system config file \"/etc/network/interfaces\"\n"));
}

TEST_F(SyncEth0Test, WithoutAnInterfaceNothingIsDone) {
    Options options;
    Load(options, "[ETH0]\naddress = 192.168.1.5\n");
    EXPECT_TRUE(UnixControl().SyncEth0(-1, options));
    EXPECT_FALSE(Exists(m_root.Dir() + "/etc/network/interfaces"));
    EXPECT_EQ(Setting("up"), "0\n");
}

TEST_F(SyncEth0Test, UnknownOrOverlongInterfacesFailBeforeAnythingIsSet) {
    const std::string sixteen = "abcdefghijklmnop";
    ASSERT_EQ(sixteen.size(), 16u);
    const uint8_t mac[6] = {};
    ASSERT_TRUE(CreateSimulatedInterface("abcdefghijklmno", mac));  // 15 characters: usable
    struct Case {
        std::string name;
        bool ok;
    };
    for (const Case& c : {Case{"ixp9", false}, Case{sixteen, false}, Case{sixteen + "q", false},
                          Case{"abcdefghijklmno", true}}) {
        Options options;
        Load(options, ("[ETH0]\ninterface = " + c.name + "\naddress = 1.2.3.4\n").c_str());
        TraceCapture trace;
        EXPECT_EQ(UnixControl().Reload(options), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_TRUE(Traced(trace, "SyncEth0 failed (-1) to get interface " + c.name +
                                          " flags: " + strerror(ENODEV) + "\n"))
                << trace.tagged();
        }
        EXPECT_EQ(Exists(m_root.Dir() + "/etc/network/interfaces"), c.ok) << c.name;
    }
}

TEST_F(SyncEth0Test, ReloadSetsThePasswordOnlyAfterTheLanPort) {
    const std::string shadow = m_root.Dir() + "/etc/shadow";
    Write(shadow, "root:$1$old$:1:\n");
    Options options;
    Load(options, "[ETH0]\ninterface = ixp9\n[SECURITY]\nos_password = $6$new\n");
    EXPECT_FALSE(UnixControl().Reload(options));
    EXPECT_EQ(Read(shadow), "root:$1$old$:1:\n");

    ASSERT_TRUE(options.SetValue("ETH0", "interface", "ixp0"));
    EXPECT_TRUE(UnixControl().Reload(options));
    EXPECT_EQ(Read(shadow), "root:$6$new:1:\n");
}

TEST_F(SyncEth0Test, AFailedWriteOfTheInterfacesFileIsTraced) {
    fs::remove_all(m_root.Dir() + "/etc/network");
    Options options;
    Load(options, "[ETH0]\ninterface = ixp0\naddress = 192.168.1.5\nnetmask = 255.255.255.0\n");
    TraceCapture trace;
    EXPECT_FALSE(UnixControl().SyncEth0(-1, options));
    EXPECT_TRUE(
        Traced(trace, "SyncEth0, failed to save \"/etc/network/interfaces\": Failed to open"))
        << trace.tagged();
    EXPECT_EQ(Setting("address"), "192.168.1.5\n");
}

// ---- Routes, through a stub that records its argument vector and standard input ----

class RouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Write(m_root.Dir() + "/sbin/route",
              "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; "
              "printf ' <%s>\\n' \"$(readlink /proc/$$/fd/0)\"; } >> '" +
                  Log() + "'\nexit $(cat '" + m_root.Dir() + "/route.rc' 2>/dev/null || echo 0)\n",
              0755);
        // Standard input is a pipe here, so the null device the tunnel commands get shows.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_saved_input = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        m_pipe_write = fds[1];
    }
    void TearDown() override {
        dup2(m_saved_input, 0);
        close(m_saved_input);
        close(m_pipe_write);
    }
    std::string Log() const { return m_root.Dir() + "/route.log"; }
    // The calls, with the pipe's name shown as "pipe".
    std::string Calls() const {
        std::string text = Read(Log());
        for (size_t at; (at = text.find("<pipe:")) != std::string::npos;)
            text.replace(at, text.find('>', at) - at + 1, "<pipe>");
        return text;
    }

    TempSysRoot m_root;
    int m_saved_input = -1;
    int m_pipe_write = -1;
};

TEST_F(RouteTest, DefaultRoutesGiveTheseArgumentVectors) {
    struct Case {
        const char* options;
        bool tunnel_only;  // SyncTunnelRoutes alone
        const char* calls;
        const char* trace;
    };
    const Case cases[] = {
        {"[ROUTE_1]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.0.0.1\nmetric = 1\n",
         false,
         "[del][-net][0.0.0.0] <pipe>\n"
         "[add][-net][0.0.0.0][netmask][0.0.0.0][gw][10.0.0.1][tun0] <pipe>\n",
         "UnixControl::Reload: route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 tun0\n"},
        // Gateway 0: the tunnel variant without SAT0_1 installs the route as it stands.
        {"[ROUTE]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "0.0.0.0\nmetric = 1\n",
         false,
         "[del][-net][0.0.0.0] <pipe>\n"
         "[add][-net][0.0.0.0][netmask][0.0.0.0][gw][0.0.0.0][eth0] <pipe>\n",
         "UnixControl::Reload: route add -net 0.0.0.0 netmask 0.0.0.0 gw 0.0.0.0 eth0\n"},
        // A satellite VLAN set-up: through tun0 to the satellite address, input from /dev/null.
        {"[ROUTE]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "0.0.0.0\nmetric = 1\n[SAT0]\naddress = 172.16.0.2\n[SAT0_1]\nx = 1\n",
         false,
         "[del][-net][0.0.0.0] </dev/null>\n"
         "[add][-net][0.0.0.0][netmask][0.0.0.0][gw][172.16.0.2][tun0] </dev/null>\n",
         "UnixControl::Reload: /sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw 172.16.0.2 tun0 < "
         "/dev/null\n"},
        // An interface name is one argument, never shell text.
        {"[ROUTE]\ninterface = e0;touch x\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.1.1.1\nmetric = 3\n",
         false,
         "[del][-net][0.0.0.0] <pipe>\n"
         "[add][-net][0.0.0.0][netmask][0.0.0.0][gw][10.1.1.1][e0;touch x] <pipe>\n",
         "UnixControl::Reload: route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.1.1.1 e0;touch x\n"},
        // Only route 1 to 0.0.0.0 counts; others are not installed.
        {"[ROUTE_2]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.0.0.1\nmetric = 1\n",
         false, "", "Warning: no routes were sync'd to the O/S\n"},
        {"", false, "", "Warning: no routes were sync'd to the O/S\n"},
        // The tunnel variant does not test the gateway.
        {"[ROUTE]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.0.0.7\nmetric = 1\n",
         true,
         "[del][-net][0.0.0.0] <pipe>\n"
         "[add][-net][0.0.0.0][netmask][0.0.0.0][gw][10.0.0.7][tun0] <pipe>\n",
         "UnixControl::Reload: route add -net 0.0.0.0 netmask 0.0.0.0 gw 10.0.0.7 tun0\n"},
    };
    for (const Case& c : cases) {
        fs::remove(Log());
        Options options;
        Load(options, c.options);
        TraceCapture trace;
        UnixControl control;
        EXPECT_TRUE(c.tunnel_only ? control.SyncTunnelRoutes(options) : control.SyncRoutes(options))
            << c.options;
        EXPECT_EQ(Exists(Log()) ? Calls() : "", c.calls) << c.options;
        EXPECT_EQ(trace.text(), c.trace) << c.options;
    }
}

TEST_F(RouteTest, AFailedAddIsTracedAndFails) {
    Write(m_root.Dir() + "/route.rc", "2\n");
    Options options;
    Load(options,
         "[ROUTE]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.0.0.1\nmetric = 1\n");
    TraceCapture trace;
    EXPECT_FALSE(UnixControl().SyncRoutes(options));
    EXPECT_EQ(trace.text(),
              "UnixControl::Reload, Failed to syncronize routes with command: route add -net "
              "0.0.0.0 netmask 0.0.0.0 gw 10.0.0.1 eth0\n");
    Options satellite;
    Load(satellite, "[SAT0]\naddress = 172.16.0.2\n[SAT0_1]\nx = 1\n");
    EXPECT_FALSE(UnixControl().SyncTunnelRoutes(satellite));
}

TEST_F(RouteTest, AMalformedRouteGroupEndsTheList) {
    // ROUTE_0 sorts first and lacks its metric: the walk stops, so route 1 is never read.
    Options options;
    Load(options,
         "[ROUTE_0]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 1.1.1.1\n"
         "[ROUTE_1]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "10.0.0.1\nmetric = 1\n");
    TraceCapture trace;
    EXPECT_TRUE(UnixControl().SyncRoutes(options));
    EXPECT_FALSE(Exists(Log()));
    EXPECT_EQ(trace.text(), "Warning: no routes were sync'd to the O/S\n");
}

// The null device the tunnel commands get is their standard input and nothing
// more: no other copy of it reaches the program.
TEST_F(RouteTest, TheNullInputLeavesNoOtherDescriptorOpen) {
    const std::string listed = m_root.Dir() + "/route.fds";
    Write(m_root.Dir() + "/sbin/route",
          "#!/bin/sh\n" + std::string(Testing::kListOwnDescriptors) + " > '" + listed + "'\n",
          0755);
    // The test's own saved input and pipe are not the code's.
    const std::set<int> before = Testing::InheritableDescriptors();
    Options options;
    Load(options,
         "[ROUTE]\ninterface = eth0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = "
         "0.0.0.0\nmetric = 1\n[SAT0]\naddress = 172.16.0.2\n[SAT0_1]\nx = 1\n");
    TraceCapture trace;
    EXPECT_TRUE(UnixControl().SyncRoutes(options));
    const std::string listing = Read(listed);
    std::set<int> inherited = Testing::ListedDescriptors(listing);
    for (int fd : before) inherited.erase(fd);
    EXPECT_EQ(inherited, (std::set<int>{0, 1, 2})) << listing;
}

}  // namespace
}  // namespace Morvane
