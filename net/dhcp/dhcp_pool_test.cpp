#include "net/dhcp/dhcp_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/dhcp/dhcp_test_support.h"

namespace Morvane {
namespace {

using DhcpTesting::Bytes;
using DhcpTesting::Mac;
using DhcpTesting::MacOf;
using DhcpTesting::Request;
using DhcpTesting::StubArp;

constexpr uint16_t kVlan = 7;
const Mac kNone;

IpAddr Lan(uint8_t last) { return IpAddr(0x0A000000u | last); }  // 10.0.0.x

class TestPool : public DhcpPool {
  public:
    TestPool(StubArp* arp, const char* ranges, IpAddr own = Lan(1)) : DhcpPool(kVlan, arp) {
        m_own_address = own;
        EXPECT_TRUE(parse_rangeset(m_lease_ranges, ranges, 0)) << ranges;
        BuildPool();
        m_pool_size = CountAll();
    }
    bool DeliverReply(MssgBuf* frame) override {
        MssgBuf::Release(frame, "test");
        return true;
    }
    void ProcessDHCPMessageQueue(uint32_t) override { ++m_processed; }

    // Every pool address stands in exactly one list.
    size_t CountAll() const {
        std::set<uint32_t> seen;
        size_t total = 0;
        for (const AddrList* list : {&m_current_free, &m_current_occupied, &m_scanning, &m_recheck,
                                     &m_found_occupied, &m_still_occupied}) {
            for (auto* node = list->First(); node != nullptr; node = list->Next(node)) {
                seen.insert(node->m_value.ToU32());
                ++total;
            }
        }
        EXPECT_EQ(seen.size(), total) << "an address stands in two lists";
        return total;
    }
    void ExpectWhole() const { EXPECT_EQ(CountAll(), m_pool_size); }

    void Lease(IpAddr address, const Mac& mac, int32_t state = ALLOCATED) {
        const DhcpHwAddr hw = DhcpHwAddrOfMac(mac.data());
        ASSERT_TRUE(AllocateLease(address, hw.m_bytes, state));
    }

    size_t m_pool_size = 0;
    int m_processed = 0;
};

std::vector<uint32_t> Lasts(const Dlist<IpAddr>& list) {
    std::vector<uint32_t> lasts;
    for (auto* node = list.First(); node != nullptr; node = list.Next(node))
        lasts.push_back(node->m_value.m_bytes[3]);
    return lasts;
}

std::string RangesOf(const RangeSet<IpAddr>& set) {
    std::string text;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node)) {
        if (!text.empty()) text += ",";
        text += std::to_string(node->m_value.m_low.m_bytes[3]) + "-" +
                std::to_string(node->m_value.m_high.m_bytes[3]);
    }
    return text;
}

TEST(DhcpPool, BuildCutsTheOwnAddressOutAndFillsTheFreeListInOrder) {
    struct Case {
        const char* ranges;
        uint8_t own;
        const char* cut;
        std::vector<uint32_t> free;
    } const cases[] = {
        {"10.0.0.1-10.0.0.5", 3, "1-2,4-5", {1, 2, 4, 5}},
        {"10.0.0.1-10.0.0.5", 1, "2-5", {2, 3, 4, 5}},
        {"10.0.0.1-10.0.0.5", 5, "1-4", {1, 2, 3, 4}},
        {"10.0.0.3, 10.0.0.7-10.0.0.8", 3, "7-8", {7, 8}},
        {"10.0.0.1-10.0.0.5", 9, "1-5", {1, 2, 3, 4, 5}},
        {"10.0.0.9-10.0.0.10,10.0.0.1-10.0.0.2", 1, "2-2,9-10", {2, 9, 10}},
        {"10.0.0.1", 1, "", {}},
    };
    for (const Case& c : cases) {
        StubArp arp;
        TestPool pool(&arp, c.ranges, Lan(c.own));
        EXPECT_EQ(RangesOf(pool.LeaseRanges()), c.cut) << c.ranges << " own " << int(c.own);
        EXPECT_EQ(Lasts(pool.CurrentFree()), c.free) << c.ranges << " own " << int(c.own);
        // A second build adds nothing twice.
        pool.BuildPool();
        EXPECT_EQ(Lasts(pool.CurrentFree()), c.free) << c.ranges << " own " << int(c.own);
    }
}

TEST(DhcpPool, ScanLooksTwiceBeforeAnAddressCountsAsFree) {
    const Mac host = MacOf(0x33);
    struct Case {
        const char* name;
        std::vector<Mac> looks;  // the ARP answers for 10.0.0.2, in order
        bool free;               // in the free list after the second look
        bool lease;              // an AUTO_DETECTED lease of host
        int processed;           // queued requests served
    } const cases[] = {
        {"in use at the first look", {host, host}, false, true, 0},
        {"free at both looks", {kNone, kNone}, true, false, 1},
        {"free, then in use", {kNone, host, host}, false, true, 0},
    };
    for (const Case& c : cases) {
        StubArp arp;
        TestPool pool(&arp, "10.0.0.2");
        auto& queue = arp.m_script[Lan(2).ToU32()];
        queue.assign(c.looks.begin(), c.looks.end());
        pool.ScanIPList();
        EXPECT_TRUE(pool.CurrentFree().IsEmpty()) << c.name;
        pool.ExpectWhole();
        pool.PreenAddrs(0);
        pool.ExpectWhole();
        EXPECT_EQ(arp.m_last_vlan, kVlan);
        EXPECT_EQ(Lasts(pool.CurrentFree()),
                  c.free ? std::vector<uint32_t>{2} : std::vector<uint32_t>{})
            << c.name;
        EXPECT_EQ(Lasts(pool.CurrentOccupied()),
                  c.free ? std::vector<uint32_t>{} : std::vector<uint32_t>{2})
            << c.name;
        EXPECT_EQ(pool.m_processed, c.processed) << c.name;
        EXPECT_FALSE(pool.ScanInProgress());
        if (c.lease) {
            // Keyed by the host's MAC and ten zero bytes.
            const uint8_t key[16] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x33};
            const Lease* lease = pool.FindLease(key);
            ASSERT_NE(lease, nullptr) << c.name;
            EXPECT_EQ(lease->m_address, Lan(2));
            EXPECT_EQ(lease->m_state, AUTO_DETECTED);
            EXPECT_EQ(pool.LeaseByIp().count(Lan(2)), 1u);
            ASSERT_EQ(arp.m_sets.size(), 1u);
            EXPECT_EQ(arp.m_sets[0].m_mac, host);
            EXPECT_EQ(arp.m_sets[0].m_vlan_id, kVlan);
        } else {
            EXPECT_TRUE(pool.Leases().empty()) << c.name;
        }
        EXPECT_TRUE(arp.m_script[Lan(2).ToU32()].empty()) << c.name << ": looks left unasked";
    }
}

TEST(DhcpPool, ATakenAddressComesBackOnlyWhenFreeAtBothLooks) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.5");
    // Three clients took .2, .3 and .4 by a REQUEST; .5 stays free and silent.
    for (uint8_t last : {2, 3, 4}) {
        Request request;
        request.m_mac = MacOf(last);
        const Bytes message = request.Build();
        ASSERT_EQ(pool.ChooseAddress(message.data(), kDhcpMessageSize), Lan(last));
        pool.Lease(Lan(last), MacOf(last));
        pool.RenewLease(pool.FindLease(DhcpHwAddrOfMac(MacOf(last).data())));
    }
    arp.m_sets.clear();
    arp.Script(Lan(2), {kNone, kNone});     // gone: the lease ends
    arp.Script(Lan(3), {MacOf(3)});         // still there
    arp.Script(Lan(4), {kNone, MacOf(4)});  // back at the second look
    pool.ScanIPList();
    EXPECT_EQ(Lasts(pool.Recheck()), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(Lasts(pool.Scanning()), (std::vector<uint32_t>{5}));
    pool.PreenAddrs(0);
    pool.ExpectWhole();
    EXPECT_EQ(Lasts(pool.CurrentFree()), (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(Lasts(pool.CurrentOccupied()), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(pool.Leases().size(), 2u);
    EXPECT_EQ(pool.LeaseByIp().count(Lan(2)), 0u);
    EXPECT_NE(pool.FindLease(DhcpHwAddrOfMac(MacOf(4).data())), nullptr);
    // The ended lease's ARP entry is deleted.
    ASSERT_EQ(arp.m_sets.size(), 1u);
    EXPECT_EQ(arp.m_sets[0].m_address, Lan(2));
    EXPECT_EQ(arp.m_sets[0].m_mac, Mac(6, 0));
    EXPECT_EQ(pool.m_processed, 1);
}

TEST(DhcpPool, OneHostAnsweringForTwoAddressesKeepsItsFirstLeaseAndBothStayTaken) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.4");
    arp.Answer(Lan(2), MacOf(9));
    arp.Answer(Lan(3), MacOf(9));
    pool.ScanIPList();
    pool.ExpectWhole();
    EXPECT_EQ(Lasts(pool.CurrentOccupied()), (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(pool.Leases().size(), 1u);
    EXPECT_EQ(pool.Leases().begin()->second.m_address, Lan(2));
    pool.PreenAddrs(0);
    EXPECT_EQ(Lasts(pool.CurrentFree()), (std::vector<uint32_t>{4}));
    EXPECT_EQ(Lasts(pool.CurrentOccupied()), (std::vector<uint32_t>{2, 3}));
    pool.ExpectWhole();
}

TEST(DhcpPool, ChooseAddressInItsOrder) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.5");
    struct Case {
        const char* name;
        uint8_t client;
        Bytes options;
        uint8_t chosen;  // 0: 0.0.0.0
    } const cases[] = {
        {"requested and free, behind others", 1, {50, 4, 10, 0, 0, 4}, 4},
        {"requested but taken: the head", 2, {50, 4, 10, 0, 0, 4}, 2},
        {"requested outside the pool: the head", 3, {50, 4, 10, 0, 9, 9}, 3},
        {"an option too short to name an address", 4, {50, 3, 10, 0, 0}, 5},
        {"nothing left", 5, {}, 0},
    };
    for (const Case& c : cases) {
        Request request;
        request.m_mac = MacOf(c.client);
        request.m_options = c.options;
        const Bytes message = request.Build();
        EXPECT_EQ(pool.ChooseAddress(message.data(), kDhcpMessageSize),
                  c.chosen ? Lan(c.chosen) : IP_ADDR_ANY)
            << c.name;
        pool.ExpectWhole();
    }
    EXPECT_EQ(Lasts(pool.CurrentOccupied()), (std::vector<uint32_t>{4, 2, 3, 5}));
    // A client with a lease gets its address again, its ARP entry refreshed,
    // whatever it asks for.
    pool.Lease(Lan(3), MacOf(3));
    arp.m_sets.clear();
    Request again;
    again.m_mac = MacOf(3);
    again.m_options = {50, 4, 10, 0, 0, 5};
    const Bytes message = again.Build();
    EXPECT_EQ(pool.ChooseAddress(message.data(), kDhcpMessageSize), Lan(3));
    ASSERT_EQ(arp.m_sets.size(), 1u);
    EXPECT_EQ(arp.m_sets[0].m_address, Lan(3));
    EXPECT_EQ(arp.m_sets[0].m_mac, MacOf(3));
}

TEST(DhcpPool, AReleasedAddressIsReusedLast) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.4");
    Request request;
    const Bytes message = request.Build();
    ASSERT_EQ(pool.ChooseAddress(message.data(), kDhcpMessageSize), Lan(2));
    pool.Lease(Lan(2), request.m_mac);
    Lease* lease = pool.FindClientLease(message.data());
    ASSERT_NE(lease, nullptr);
    pool.TerminateLease(lease);
    EXPECT_TRUE(pool.MoveOccupiedtoFreeIP(Lan(2)));
    EXPECT_EQ(Lasts(pool.CurrentFree()), (std::vector<uint32_t>{3, 4, 2}));
    // Neither a free address nor one outside the pool moves.
    EXPECT_FALSE(pool.MoveOccupiedtoFreeIP(Lan(3)));
    EXPECT_FALSE(pool.MoveOccupiedtoFreeIP(Lan(99)));
    EXPECT_EQ(Lasts(pool.CurrentFree()), (std::vector<uint32_t>{3, 4, 2}));
    pool.ExpectWhole();
    for (uint8_t client : {20, 21, 22}) {
        Request other;
        other.m_mac = MacOf(client);
        const Bytes next = other.Build();
        pool.ChooseAddress(next.data(), kDhcpMessageSize);
    }
    EXPECT_EQ(Lasts(pool.CurrentOccupied()), (std::vector<uint32_t>{3, 4, 2}));
}

TEST(DhcpPool, LeasesAreFoundByTheClientsFirstSixChaddrBytes) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.4");
    // A client that fills chaddr beyond its MAC.
    Request request;
    request.m_chaddr_rest = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Bytes message = request.Build();
    const IpAddr address = pool.ChooseAddress(message.data(), kDhcpMessageSize);
    pool.Lease(address, request.m_mac);
    EXPECT_NE(pool.FindClientLease(message.data()), nullptr);
    EXPECT_EQ(pool.PreviousAddress(message.data()), address);
    EXPECT_EQ(pool.ChooseAddress(message.data(), kDhcpMessageSize), address);
    // FindLease itself compares all 16 bytes.
    EXPECT_EQ(pool.FindLease(message.data() + kDhcpChaddr), nullptr);
    pool.ExpectWhole();
}

TEST(DhcpPool, LeaseTableAndIndexKeepTheFirstClaim) {
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.4");
    const DhcpHwAddr first = DhcpHwAddrOfMac(MacOf(1).data());
    const DhcpHwAddr second = DhcpHwAddrOfMac(MacOf(2).data());
    EXPECT_TRUE(pool.AllocateLease(Lan(2), first.m_bytes, ALLOCATED));
    EXPECT_FALSE(pool.AllocateLease(Lan(3), first.m_bytes, AUTO_DETECTED));
    EXPECT_EQ(pool.FindLease(first)->m_address, Lan(2));
    EXPECT_EQ(pool.FindLease(first)->m_state, ALLOCATED);
    EXPECT_TRUE(pool.AllocateLease(Lan(2), second.m_bytes, ALLOCATED));
    EXPECT_EQ(pool.LeaseByIp().at(Lan(2)), first);
    ASSERT_EQ(arp.m_sets.size(), 2u);
    EXPECT_EQ(arp.m_sets[1].m_mac, MacOf(2));

    arp.m_sets.clear();
    pool.RenewLease(pool.FindLease(first));
    ASSERT_EQ(arp.m_sets.size(), 1u);
    EXPECT_EQ(arp.m_sets[0].m_address, Lan(2));
    EXPECT_EQ(arp.m_sets[0].m_mac, MacOf(1));

    pool.TerminateLease(pool.FindLease(first));
    EXPECT_EQ(pool.FindLease(first), nullptr);
    EXPECT_EQ(pool.LeaseByIp().count(Lan(2)), 0u);
    EXPECT_EQ(arp.m_sets.back().m_mac, Mac(6, 0));
    // The address stays where it was.
    EXPECT_EQ(Lasts(pool.CurrentFree()), (std::vector<uint32_t>{2, 3, 4}));

    pool.ClearPool();
    EXPECT_TRUE(pool.Leases().empty());
    EXPECT_TRUE(pool.LeaseByIp().empty());
    EXPECT_EQ(pool.CountAll(), 0u);
    EXPECT_FALSE(pool.MoveOccupiedtoFreeIP(Lan(2)));
}

TEST(DhcpPool, ScanTracesFollowTheDebugLevel) {
    Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    const int32_t level = DhcpDebugLevel;
    StubArp arp;
    TestPool pool(&arp, "10.0.0.2-10.0.0.3");
    arp.Answer(Lan(3), MacOf(3));
    DhcpDebugLevel = -1;
    pool.ScanIPList();
    EXPECT_EQ(console.m_text, "");
    pool.PreenAddrs(0);
    DhcpDebugLevel = 1;
    pool.ScanIPList();
    pool.PreenAddrs(0);
    DhcpDebugLevel = level;
    SetConsoleOutput(nullptr);
    EXPECT_EQ(console.m_text,
              "@ScanIPList\n"
              "Scan m_current_occupied : 10.0.0.3 status : Occupied\n"
              "Scan m_current_free : 10.0.0.2 status : Free, need to check @PreenAddrs\n"
              "@PreenAddrs\n"
              "Free IP found @10.0.0.2\n");
}

TEST(DhcpPool, LeaseStateTexts) {
    EXPECT_STREQ(LeaseStateText(ALLOCATED), "ALLOCATED");
    EXPECT_STREQ(LeaseStateText(AUTO_DETECTED), "AUTO_DETECTED");
    EXPECT_STREQ(LeaseStateText(2), "INVALID/ERROR!!!");
    EXPECT_STREQ(LeaseStateText(-1), "INVALID/ERROR!!!");
}

}  // namespace
}  // namespace Morvane
