#include "drivers/vossel/vossel_mgr_interface.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::VosselMgrInterface;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& out, uint32_t word) {
    out.push_back(static_cast<uint8_t>(word >> 24));
    out.push_back(static_cast<uint8_t>(word >> 16));
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word));
}

// A TrapMessage as the manager codes it: header word 0x0000045F, the VLAN id,
// the state, then the address as a length word and bytes padded to 4.
Bytes Trap(uint32_t vlan, uint32_t state, const std::string& address) {
    Bytes out = {0x00, 0x00, 0x04, 0x5F};
    PutWord(out, vlan);
    PutWord(out, state);
    PutWord(out, static_cast<uint32_t>(address.size()));
    out.insert(out.end(), address.begin(), address.end());
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

void Feed(VosselMgrInterface& link, const Bytes& bytes) {
    link.HandleDatagram(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<std::string> Peers(const VosselMgrInterface::VlanRecord& record) {
    std::vector<std::string> peers;
    for (const char* slot : record.m_peers) peers.emplace_back(slot);
    return peers;
}

std::string Show(const VosselMgrInterface& link) {
    RecordingWritable out;
    link.ShowPeers(&out);
    return out.Take();
}

TEST(VosselMgrInterface, HandWrittenTrapMovesAPeerBetweenTables) {
    TraceCapture capture;
    VosselMgrInterface link;
    const Bytes up = {
        0x00, 0x00, 0x04, 0x5F,  // version 0, type 1119
        0x00, 0x00, 0x00, 0x0A,  // VLAN 10
        0x00, 0x00, 0x00, 0x01,  // up
        0x00, 0x00, 0x00, 0x08,  // address length
        '1',  '0',  '.',  '0',  '.', '0', '.', '1',
    };
    EXPECT_EQ(up, Trap(10, 1, "10.0.0.1"));
    Feed(link, up);
    EXPECT_EQ(link.UpTable()[0].m_vlan, 10u);
    EXPECT_EQ(Peers(link.UpTable()[0]), (std::vector<std::string>{"10.0.0.1", "", "", ""}));
    EXPECT_EQ(link.DownTable()[0].m_vlan, 0u);
    EXPECT_TRUE(capture.Has(3, "inside UpdatePeerStatus vlan = 10 state =1 \n"));

    Feed(link, Trap(10, 2, "10.0.0.1"));
    EXPECT_EQ(Peers(link.UpTable()[0]), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(link.DownTable()[0].m_vlan, 10u);
    EXPECT_EQ(Peers(link.DownTable()[0]), (std::vector<std::string>{"10.0.0.1", "", "", ""}));
    // The up record keeps its VLAN id with no peers left.
    EXPECT_EQ(Show(link),
              "BGP Peer Up on VLAN 10:  \n"
              "BGP Peer Down on VLAN 10: 10.0.0.1  \n");

    // Any state but 1 is down; a repeat changes nothing.
    Feed(link, Trap(10, 0, "10.0.0.1"));
    EXPECT_EQ(Peers(link.DownTable()[0]), (std::vector<std::string>{"10.0.0.1", "", "", ""}));
}

TEST(VosselMgrInterface, SlotsHoldWholeAddressesAndCompareExactly) {
    TraceCapture capture;
    VosselMgrInterface link;
    Feed(link, Trap(7, 1, "192.0.2.14"));
    Feed(link, Trap(7, 1, "192.0.2.1"));  // a prefix of the first, yet another peer
    Feed(link, Trap(7, 1, "255.255.255.255"));
    Feed(link, Trap(7, 1, "255.255.255.2555"));  // 16 characters: no slot holds it
    EXPECT_EQ(Peers(link.UpTable()[0]),
              (std::vector<std::string>{"192.0.2.14", "192.0.2.1", "255.255.255.255", ""}));
    EXPECT_TRUE(capture.Has(3, "BGP peer address too long (16 characters), not recorded\n"));

    // Down for the shorter one clears that one only.
    Feed(link, Trap(7, 2, "192.0.2.1"));
    EXPECT_EQ(Peers(link.UpTable()[0]),
              (std::vector<std::string>{"192.0.2.14", "", "255.255.255.255", ""}));
    EXPECT_EQ(Show(link),
              "BGP Peer Up on VLAN 7: 192.0.2.14 255.255.255.255  \n"
              "BGP Peer Down on VLAN 7: 192.0.2.1  \n");
}

TEST(VosselMgrInterface, FullRecordsAndTablesRecordNoMore) {
    TraceCapture capture;
    VosselMgrInterface link;
    for (const char* peer : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"})
        Feed(link, Trap(20, 1, peer));
    EXPECT_EQ(Peers(link.UpTable()[0]),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    // A freed slot takes the next peer, and a peer already held is not repeated.
    Feed(link, Trap(20, 2, "10.0.0.2"));
    Feed(link, Trap(20, 1, "10.0.0.5"));
    Feed(link, Trap(20, 1, "10.0.0.5"));
    EXPECT_EQ(Peers(link.UpTable()[0]),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.5", "10.0.0.3", "10.0.0.4"}));

    // Six VLANs fill the table; a seventh is not recorded, VLAN 0 never.
    for (uint32_t vlan = 21; vlan <= 26; ++vlan) Feed(link, Trap(vlan, 1, "10.1.0.1"));
    Feed(link, Trap(0, 1, "10.2.0.1"));
    for (int i = 0; i < VosselMgrInterface::kVlanRecords; ++i)
        EXPECT_EQ(link.UpTable()[i].m_vlan, static_cast<uint32_t>(i == 0 ? 20 : 20 + i)) << i;
    EXPECT_EQ(Show(link),
              "BGP Peer Up on VLAN 20: 10.0.0.1 10.0.0.5 10.0.0.3 10.0.0.4  \n"
              "BGP Peer Down on VLAN 20: 10.0.0.2  \n"
              "BGP Peer Up on VLAN 21: 10.1.0.1  \n"
              "BGP Peer Up on VLAN 22: 10.1.0.1  \n"
              "BGP Peer Up on VLAN 23: 10.1.0.1  \n"
              "BGP Peer Up on VLAN 24: 10.1.0.1  \n"
              "BGP Peer Up on VLAN 25: 10.1.0.1  \n");
}

struct Posted {
    uint32_t first;
    uint32_t second;
    std::string text;
};
std::vector<Posted> g_posted;

void RecordPost(uint32_t first, uint32_t second, uint32_t, const char* fmt, va_list args) {
    g_posted.push_back({first, second, Morvane::Testing::VFormat(fmt, args)});
}
int QuietConsole(const char*, ...) { return 0; }

TEST(VosselMgrInterface, LogPeersPostsNonEmptyListsOnly) {
    TraceCapture capture;
    g_posted.clear();
    SetEventReportSinks({&QuietConsole, &RecordPost});
    VosselMgrInterface link;
    Feed(link, Trap(5, 1, "10.0.0.1"));
    Feed(link, Trap(5, 1, "10.0.0.2"));
    Feed(link, Trap(6, 2, "10.0.0.9"));
    Feed(link, Trap(6, 1, "10.0.0.9"));  // VLAN 6's down record is left empty
    link.LogPeers();
    ResetEventReportDefaults();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].first, 0u);
    EXPECT_EQ(g_posted[0].second, 0u);
    EXPECT_EQ(g_posted[0].text, "BGP Peers Up on VLAN 5: 10.0.0.1 10.0.0.2  ");
    EXPECT_EQ(g_posted[1].first, 0u);
    EXPECT_EQ(g_posted[1].text, "BGP Peers Up on VLAN 6: 10.0.0.9  ");

    g_posted.clear();
    SetEventReportSinks({&QuietConsole, &RecordPost});
    Feed(link, Trap(5, 3, "10.0.0.2"));
    link.LogPeers();
    ResetEventReportDefaults();
    ASSERT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(g_posted[1].text, "BGP Peers Up on VLAN 6: 10.0.0.9  ");
    EXPECT_EQ(g_posted[2].first, 2u);
    EXPECT_EQ(g_posted[2].second, 0u);
    EXPECT_EQ(g_posted[2].text, "BGP Peers Down on VLAN 5: 10.0.0.2  ");
}

TEST(VosselMgrInterface, DatagramsThatAreNoTrapAreDropped) {
    TraceCapture capture;
    VosselMgrInterface link;
    Bytes other = Trap(10, 1, "10.0.0.1");
    other[3] = 0x60;  // type 1120
    Bytes cut = Trap(10, 1, "10.0.0.1");
    cut.pop_back();
    Bytes overlong = Trap(10, 1, "10.0.0.1");
    overlong[15] = 0x40;  // an address longer than the datagram
    const struct {
        const char* what;
        Bytes bytes;
        int level;
        const char* text;
    } cases[] = {
        {"another type", other, 0, "Unknown  message received \n"},
        {"three bytes", {0x00, 0x00, 0x04}, 0, "Unknown  message received \n"},
        {"header only", {0x00, 0x00, 0x04, 0x5F}, 3, "Failed to decode\n"},
        {"cut short", cut, 3, "Failed to decode\n"},
        {"address past the end", overlong, 3, "Failed to decode\n"},
    };
    for (const auto& c : cases) {
        capture.Clear();
        Feed(link, c.bytes);
        EXPECT_EQ(capture.Count(c.level, c.text), 1) << c.what;
    }
    capture.Clear();
    link.HandleDatagram(nullptr, 0);
    EXPECT_TRUE(capture.empty());
    EXPECT_EQ(Show(link), "");
}

TEST(VosselMgrInterface, SocketsAtTheMappedPaths) {
    TraceCapture capture;
    Morvane::Testing::TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    std::filesystem::create_directories(root.Dir() + "/var/run/morvane");
    const std::string manager_path = root.Dir() + VosselMgrInterface::kManagerPath;
    const std::string local_path = root.Dir() + VosselMgrInterface::kLocalPath;

    // The manager's end, bound where the manager binds.
    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, manager_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    VosselMgrInterface link;
    ASSERT_TRUE(link.Init());
    const char state[] = "vossel_all network_state up";
    EXPECT_EQ(link.write_socket_force(reinterpret_cast<const uint8_t*>(state),
                                      static_cast<int>(std::strlen(state))),
              static_cast<int>(std::strlen(state)));
    char got[64] = {};
    EXPECT_EQ(recv(manager, got, sizeof got, MSG_DONTWAIT), static_cast<ssize_t>(strlen(state)));
    EXPECT_STREQ(got, state);

    std::strncpy(address.sun_path, local_path.c_str(), sizeof address.sun_path - 1);
    const Bytes trap = Trap(12, 1, "203.0.113.200");
    ASSERT_EQ(sendto(manager, trap.data(), trap.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<ssize_t>(trap.size()));
    pollfd wait = {link.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    link.read();
    EXPECT_EQ(Show(link), "BGP Peer Up on VLAN 12: 203.0.113.200  \n");
    close(manager);
}

}  // namespace
