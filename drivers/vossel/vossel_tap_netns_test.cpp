// The tap bridge on a real TAP interface, in a network namespace of its own.
// The test root links the host's tun device (simulated roots hold none), holds
// a simulated eth0 for the address bytes and the stand-in routing manager at
// its board path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "drivers/vossel/vossel_driver.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "net/os/interface_seam.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_vosselmanager.h"

namespace {

namespace fs = std::filesystem;
using Morvane::VosselDriver;
using Morvane::Testing::Put;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

bool KernelMac(const char* name, uint8_t mac[6]) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    if (ok) std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    if (fd >= 0) close(fd);
    return ok;
}

bool KernelMtuAndFlags(const char* name, int* mtu, int* flags) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFMTU, &request) == 0;
    if (ok) *mtu = request.ifr_mtu;
    ok = ok && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) *flags = request.ifr_flags;
    if (fd >= 0) close(fd);
    return ok;
}

// Waits at most five seconds for a datagram on the manager link and reads it.
bool ReadLink(VosselDriver& driver) {
    pollfd wait = {driver.ManagerLink()->Fd(), POLLIN, 0};
    if (poll(&wait, 1, 5000) != 1) return false;
    driver.ManagerLink()->read();
    return true;
}

TEST(VosselTapNetns, BridgeOnARealTapInterface) {
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        MRV_SKIP_UNLESS_CI() << "no usable /dev/net/tun here";
    TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    const std::string dir = root.Dir();
    const std::string trap_up =
        std::string("\x00\x00\x04\x5F", 4) + std::string("\x00\x00\x00\x0A\x00\x00\x00\x01", 8) +
        std::string("\x00\x00\x00\x0F", 4) + "203.000.113.201" + std::string(1, '\0');

    const int status = Morvane::Testing::RunInNetworkNamespace([&]() -> int {
        TraceCapture capture;
        fs::create_directories(dir + "/dev/net");
        fs::create_symlink("/dev/net/tun", dir + "/dev/net/tun");
        fs::create_directories(dir + "/var/run/morvane");
        const uint8_t eth0[6] = {0x02, 0x00, 0x5e, 0x11, 0x22, 0x33};
        if (!Morvane::CreateSimulatedInterface("eth0", eth0)) return 1;
        std::string error;
        if (!Morvane::Sim::InstallVosselManagerStub(dir, MRV_VOSSEL_STUB_PROGRAM, &error)) return 2;
        if (!Morvane::Sim::AddStubProgram(dir, "/usr/bin/killall", &error)) return 3;
        fs::create_directories(fs::path(dir + Morvane::Sim::kStubLog).parent_path());
        Put(dir + VosselDriver::kOptionFile, "[bgp]\nasn = 65001\n");

        VosselDriver::ResetLastNetworkState();
        VosselDriver driver;
        const uint8_t own[6] = {0x02, 0x00, 0x5e, 0x44, 0x55, 0x66};
        if (!driver.Reload(nullptr, own)) {
            // Our stand-in may not run here (a foreign CPU under qemu-user).
            if (capture.Has(0, "Fail to spawn Vossel Manager process")) return 77;
            return 4;
        }
        uint8_t mac[6];
        const uint8_t composed[6] = {0x0a, 0x7b, 0xd4, 0x11, 0x22, 0x33};
        if (!KernelMac("sat0", mac) || std::memcmp(mac, composed, 6) != 0) return 5;
        if (std::memcmp(driver.TapMac(), composed, 6) != 0) return 6;
        int mtu = 0;
        int flags = 0;
        if (!KernelMtuAndFlags("sat0", &mtu, &flags) || mtu != 1540) return 7;
        if ((flags & IFF_UP) == 0 || (flags & IFF_PROMISC) == 0) return 8;
        if (!capture.Has(0, "Tap interface created with name = sat0")) return 9;
        if (!capture.Has(0, "Using conventional reads\n")) return 10;
        if (Slurp(dir + VosselDriver::kJsonFile) != "{\n\t\"bgp\": {\n\t\t\"asn\": 65001\n\t}\n}")
            return 11;
        const std::string first_pid = Slurp(dir + Morvane::Sim::kVosselStubPid);
        if (first_pid == "<missing>") return 12;

        // The manager answers the network state with the trap left for it.
        Put(dir + Morvane::Sim::kVosselStubOutbox + "/.1", trap_up);
        fs::rename(dir + Morvane::Sim::kVosselStubOutbox + "/.1",
                   dir + Morvane::Sim::kVosselStubOutbox + "/1");
        driver.SendNetworkState(true);
        if (!ReadLink(driver)) return 13;
        RecordingWritable out;
        driver.ShowBgpPeers(&out);
        if (out.Take() != "BGP Peer Up on VLAN 10: 203.000.113.201  \n") return 14;
        driver.SendNetworkState(false);
        driver.SendNetworkState(false);
        // The manager records in order; one more state, the fourth datagram, is answered,
        // and that answer closes the log.
        Put(dir + Morvane::Sim::kVosselStubOutbox + "/.4", trap_up);
        fs::rename(dir + Morvane::Sim::kVosselStubOutbox + "/.4",
                   dir + Morvane::Sim::kVosselStubOutbox + "/4");
        driver.SendNetworkState(true);
        if (!ReadLink(driver)) return 15;
        if (Slurp(dir + Morvane::Sim::kVosselStubReceived) !=
            "vossel_all network_state up\n"
            "vossel_all network_state down\n"
            "vossel_all network_state down\n"
            "vossel_all network_state up\n")
            return 16;
        if (capture.Count(4, "Network state message sent with status = 0 size = 29 \n") != 1)
            return 17;

        // Every reload starts the manager again; the unchanged MAC is said so.
        capture.Clear();
        if (!driver.Reload(nullptr, own)) return 18;
        if (Slurp(dir + Morvane::Sim::kVosselStubPid) == first_pid) return 19;
        const std::string second_pid = Slurp(dir + Morvane::Sim::kVosselStubPid);

        // A bare-word value fails the reload and leaves the last good JSON file.
        Put(dir + VosselDriver::kOptionFile, "[bgp]\nasn = sixty\n");
        capture.Clear();
        if (driver.Reload(nullptr, own)) return 20;
        if (!capture.Has(0, "Failed to convert Talvor.opt file to talvor.json")) return 21;
        if (Slurp(dir + VosselDriver::kJsonFile) != "{\n\t\"bgp\": {\n\t\t\"asn\": 65001\n\t}\n}")
            return 22;
        Put(dir + VosselDriver::kOptionFile, "[bgp]\nasn = 65002\n");

        // A hub update that changes the MAC stops the manager and starts it again.
        Options update;
        if (!update.Parse("[REMOTE_DEFINITION]\ntap_msb_mac_addr = 0a:7b:d5\n[SAT0]\nmtu = 1500\n",
                          false))
            return 23;
        capture.Clear();
        driver.OptionsUpdated(&update);
        const uint8_t updated[6] = {0x0a, 0x7b, 0xd5, 0x11, 0x22, 0x33};
        if (!KernelMac("sat0", mac) || std::memcmp(mac, updated, 6) != 0) return 24;
        if (!capture.Has(0, "Sat0 mac updated... restarting vosselmanager")) return 25;
        if (Slurp(dir + Morvane::Sim::kStubLog) != "/usr/bin/killall 'vosselmanager'\n") return 26;
        if (Slurp(dir + Morvane::Sim::kVosselStubPid) == second_pid) return 27;
        if (!KernelMtuAndFlags("sat0", &mtu, &flags) || mtu != 1500) return 28;
        // A later reload from the local group keeps the hub's prefix.
        Options local;
        if (!local.Parse("[SAT0]\nmtu = 1400\n", false)) return 32;
        if (!driver.Reload(local.FindGroup("SAT0"), own) || !KernelMac("sat0", mac) ||
            std::memcmp(mac, updated, 6) != 0)
            return 33;
        if (!KernelMtuAndFlags("sat0", &mtu, &flags) || mtu != 1400) return 34;
        // The same update again changes nothing.
        capture.Clear();
        driver.OptionsUpdated(&update);
        if (!capture.Has(0, "New sat0 mac address unchanged, no need to restart vosselmanager"))
            return 29;

        // A prefix of the wrong length fails the MAC step.
        driver.Params().SetValue("tap_msb_mac_addr", Value("0a:7b"));
        capture.Clear();
        if (driver.SetTapMac()) return 30;
        if (!capture.Has(0,
                         "Invalid msb mac length. check value of tap_msb_mac_addr in options "
                         "dfoe"))
            return 31;
        fs::remove(dir + Morvane::Sim::kVosselManagerSocket);  // ends the stand-in
        VosselDriver::ResetLastNetworkState();
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace (or the stand-in manager cannot run here)";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
