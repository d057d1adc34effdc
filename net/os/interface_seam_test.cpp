#include "net/os/interface_seam.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::TempSysRoot;
namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void PutAddress(sockaddr& out, const uint8_t bytes[4]) {
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    std::memcpy(&inet.sin_addr, bytes, 4);
    std::memcpy(&out, &inet, sizeof(inet));
}

void TakeAddress(const sockaddr& in, uint8_t bytes[4]) {
    sockaddr_in inet;
    std::memcpy(&inet, &in, sizeof(inet));
    std::memcpy(bytes, &inet.sin_addr, 4);
}

ifreq Named(const char* name) {
    ifreq request;
    std::memset(&request, 0, sizeof(request));
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return request;
}

TEST(InterfaceSeamTest, ASimulatedInterfaceReadsAndWritesItsFiles) {
    TempSysRoot root;
    ASSERT_TRUE(InterfacesAreSimulated());
    const std::string folder = root.Dir() + "/var/lib/simboard/net/ixp0";
    // The layout written by hand, as a root's maker would.
    fs::create_directories(folder);
    std::ofstream(folder + "/mac") << "02:00:5e:10:00:0a\n";
    std::ofstream(folder + "/address") << "192.168.77.1\n";
    std::ofstream(folder + "/netmask") << "255.255.255.0\n";
    const int fd = OpenInterfaceSocket(AF_PACKET, SOCK_RAW, htons(3));
    ASSERT_GE(fd, 0);

    ifreq request = Named("ixp0");
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFHWADDR, request), 0);
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x0a};
    EXPECT_EQ(std::memcmp(request.ifr_hwaddr.sa_data, mac, 6), 0);
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFADDR, request), 0);
    uint8_t bytes[4];
    TakeAddress(request.ifr_addr, bytes);
    const uint8_t address[4] = {192, 168, 77, 1};
    EXPECT_EQ(std::memcmp(bytes, address, 4), 0);
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFNETMASK, request), 0);
    TakeAddress(request.ifr_netmask, bytes);
    const uint8_t netmask[4] = {255, 255, 255, 0};
    EXPECT_EQ(std::memcmp(bytes, netmask, 4), 0);
    EXPECT_EQ(InterfaceRequest(fd, SIOCGIFBRDADDR, request), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFFLAGS, request), 0);
    EXPECT_EQ(request.ifr_flags & IFF_UP, 0);

    const uint8_t broadcast[4] = {192, 168, 77, 255};
    PutAddress(request.ifr_broadaddr, broadcast);
    ASSERT_EQ(InterfaceRequest(fd, SIOCSIFBRDADDR, request), 0);
    EXPECT_EQ(Read(folder + "/broadcast"), "192.168.77.255\n");
    request.ifr_flags = IFF_UP | IFF_BROADCAST;
    ASSERT_EQ(InterfaceRequest(fd, SIOCSIFFLAGS, request), 0);
    EXPECT_EQ(Read(folder + "/up"), "1\n");
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFFLAGS, request), 0);
    EXPECT_NE(request.ifr_flags & IFF_UP, 0);
    close(fd);
}

// Indexes come from the "index" files: a created interface takes the one after the highest,
// keeps its own when created again, and a missing or malformed file fails the request.
TEST(InterfaceSeamTest, SimulatedInterfacesKeepTheirIndexInTheirFiles) {
    TempSysRoot root;
    const std::string net = root.Dir() + "/var/lib/simboard/net";
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
    ASSERT_TRUE(CreateSimulatedInterface("ixp0", mac));
    EXPECT_EQ(Read(net + "/ixp0/index"), "2\n");
    fs::create_directories(net + "/eth9");
    std::ofstream(net + "/eth9/index") << "7\n";
    ASSERT_TRUE(CreateSimulatedInterface("sat0", mac));
    EXPECT_EQ(Read(net + "/sat0/index"), "8\n");
    ASSERT_TRUE(CreateSimulatedInterface("ixp0", mac));
    EXPECT_EQ(Read(net + "/ixp0/index"), "2\n");

    const int fd = OpenInterfaceSocket(AF_PACKET, SOCK_RAW, 0);
    ASSERT_GE(fd, 0);
    ifreq request = Named("eth9");
    ASSERT_EQ(InterfaceRequest(fd, SIOCGIFINDEX, request), 0);
    EXPECT_EQ(request.ifr_ifindex, 7);
    for (const char* text : {"", "0", "-3", "4x"}) {
        std::ofstream(net + "/eth9/index") << text << "\n";
        request = Named("eth9");
        EXPECT_EQ(InterfaceRequest(fd, SIOCGIFINDEX, request), -1) << text;
        EXPECT_EQ(errno, ENODEV);
    }
    close(fd);
}

TEST(InterfaceSeamTest, MissingInterfacesAndNamesThatLeaveTheFolderFail) {
    TempSysRoot root;
    const uint8_t mac[6] = {};
    ASSERT_TRUE(CreateSimulatedInterface("ixp0", mac));
    fs::create_directories(root.Dir() + "/var/lib/simboard/other");
    for (const char* name : {"ixp1", "..", ".", "../other", ""}) {
        ifreq request = Named(name);
        EXPECT_EQ(InterfaceRequest(-1, SIOCGIFFLAGS, request), -1) << name;
        EXPECT_EQ(errno, ENODEV) << name;
        if (std::strcmp(name, "ixp1") != 0) {
            EXPECT_FALSE(CreateSimulatedInterface(name, mac)) << name;
        }
    }
    // A name filling all 16 bytes has no NUL.
    ifreq request;
    std::memset(request.ifr_name, 'a', IFNAMSIZ);
    EXPECT_EQ(InterfaceRequest(-1, SIOCGIFFLAGS, request), -1);
    EXPECT_EQ(errno, ENODEV);
    request = Named("ixp0");
    EXPECT_EQ(InterfaceRequest(-1, SIOCGIFMTU, request), -1);
    EXPECT_EQ(errno, EINVAL);
}

// The real requests on one end of a veth pair inside a network namespace of a child process,
// so nothing of the host changes and nothing leaves the namespace.
TEST(InterfaceSeamTest, RealRequestsOnAVethPairInANetworkNamespace) {
    if (getenv(kSysRootVariable) != nullptr) GTEST_SKIP() << "a simulated root is set";
    const int status = Morvane::Testing::RunInNetworkNamespace([] {
        if (std::system("ip link add mrvv0 type veth peer name mrvv1 >/dev/null 2>&1") != 0)
            return 78;
        const int fd = OpenInterfaceSocket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return 10;
        ifreq request = Named("mrvv0");
        if (InterfaceRequest(fd, SIOCGIFFLAGS, request) != 0 || (request.ifr_flags & IFF_UP))
            return 11;
        const short flags = request.ifr_flags;
        const uint8_t address[4] = {10, 200, 0, 5}, netmask[4] = {255, 255, 255, 0},
                      broadcast[4] = {10, 200, 0, 255};
        PutAddress(request.ifr_addr, address);
        if (InterfaceRequest(fd, SIOCSIFADDR, request) != 0) return 12;
        PutAddress(request.ifr_netmask, netmask);
        if (InterfaceRequest(fd, SIOCSIFNETMASK, request) != 0) return 13;
        PutAddress(request.ifr_broadaddr, broadcast);
        if (InterfaceRequest(fd, SIOCSIFBRDADDR, request) != 0) return 14;
        request.ifr_flags = static_cast<short>(flags | IFF_UP);
        if (InterfaceRequest(fd, SIOCSIFFLAGS, request) != 0) return 15;
        uint8_t bytes[4];
        request = Named("mrvv0");
        if (InterfaceRequest(fd, SIOCGIFADDR, request) != 0) return 16;
        TakeAddress(request.ifr_addr, bytes);
        if (std::memcmp(bytes, address, 4) != 0) return 17;
        if (InterfaceRequest(fd, SIOCGIFBRDADDR, request) != 0) return 18;
        TakeAddress(request.ifr_broadaddr, bytes);
        if (std::memcmp(bytes, broadcast, 4) != 0) return 19;
        if (InterfaceRequest(fd, SIOCGIFFLAGS, request) != 0 || !(request.ifr_flags & IFF_UP))
            return 20;
        request = Named("mrvnone0");
        if (InterfaceRequest(fd, SIOCGIFFLAGS, request) != -1 || errno != ENODEV) return 21;
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == 78) MRV_SKIP_UNLESS_CI() << "no veth pair can be made (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed, from 10 on";
}

// With real interfaces asked for beside a simulated root, requests reach the
// kernel's interface (one end of a veth pair in the child's namespace) and no
// file of the root is read or written; any other value keeps the files.
TEST(InterfaceSeamTest, RealInterfacesBesideARootReachTheKernel) {
    const int status = Morvane::Testing::RunInNetworkNamespace([] {
        TempSysRoot root;
        if (std::system("ip link add mrvv0 type veth peer name mrvv1 >/dev/null 2>&1") != 0)
            return 78;
        for (const char* other : {"0", "", "true", "1\n"}) {
            setenv(kRealInterfacesVariable, other, 1);
            if (!InterfacesAreSimulated()) return 10;
        }
        setenv(kRealInterfacesVariable, "1", 1);
        if (InterfacesAreSimulated()) return 11;
        const int fd = OpenInterfaceSocket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return 12;
        ifreq request = Named("mrvv0");
        if (InterfaceRequest(fd, SIOCGIFFLAGS, request) != 0 || (request.ifr_flags & IFF_UP))
            return 13;
        const uint8_t address[4] = {10, 200, 0, 9};
        PutAddress(request.ifr_addr, address);
        if (InterfaceRequest(fd, SIOCSIFADDR, request) != 0) return 14;
        request = Named("mrvv0");
        if (InterfaceRequest(fd, SIOCGIFMTU, request) != 0 || request.ifr_mtu != 1500) return 15;
        close(fd);
        // What the kernel holds now, asked of it by another way than the seam.
        if (std::system("ip -4 addr show dev mrvv0 | grep -q 'inet 10.200.0.9/'") != 0) return 16;
        uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
        if (CreateSimulatedInterface("mrvv0", mac)) return 17;
        if (fs::exists(root.Dir() + "/var/lib/simboard/net")) return 18;
        unsetenv(kRealInterfacesVariable);
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == 78) MRV_SKIP_UNLESS_CI() << "no veth pair can be made (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed, from 10 on";
}

}  // namespace
}  // namespace Morvane
