/*
 * Runs the mesh ARP table against a hand-moved clock and compares its entries, its calls to the
 * owner and its console text with fixed values. The fixture hangs the table on a private timer
 * manager, and AdvanceMs moves the clock and fires due ticks together, so minutes of aging pass
 * without waiting. RecordingOwner keeps what the table reports, in call order. The clock, the
 * process-wide table and the console command are shared by the whole process, so TearDown puts
 * them back after each test.
 */
#include "oob/mesh/mesh_arp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"

namespace Morvane {
namespace {

// A bare manager: it arms nothing when the next expiry changes, because AdvanceMs polls it after
// each step of the clock.
class Timers : public Timer::Manager {
  public:
    Timers() : Manager("mesh-arp-test", 0) {}
    bool OnNextChanged() override { return true; }
};

// Keeps repeats and order, so a test can tell one call from two and see in which sequence entries
// went.
class RecordingOwner : public RmtMeshArp::Owner {
  public:
    void OnMeshHdlcLearnt(uint16_t hdlc) override { m_learnt.push_back(hdlc); }
    void OnMeshHdlcDropped(uint16_t hdlc) override { m_dropped.push_back(hdlc); }
    std::vector<uint16_t> m_learnt;
    std::vector<uint16_t> m_dropped;
};

constexpr IpAddr kHost5{0x0A010105};  // 10.1.1.5
constexpr IpAddr kHost6{0x0A010106};  // 10.1.1.6

class RmtMeshArpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        m_table.SetManager(&m_timers);
    }
    // Runs while the fixture's members still exist, so the process lets go of m_table and m_clock
    // before they are destroyed.
    void TearDown() override {
        RmtMeshArp::SetInstance(nullptr);
        ConsoleRemoveCommand(RmtMeshArp::kCommand);
        SetClock(nullptr);
        ResetTickDefaults();
    }
    // Moves the clock on in steps of 100 ms, firing what falls due.
    void AdvanceMs(uint32_t ms) {
        // A span that is no multiple of 100 is rounded up: 250 would move the clock by 300 ms.
        // Polling at each step lets a tick run close to its due time instead of after the whole
        // span.
        for (uint32_t done = 0; done < ms; done += 100) {
            m_clock.AdvanceMs(100);
            m_timers.RunExpired();
        }
    }
    // Looks on VLAN 10 alone; -1 stands for a missing entry, which keeps it apart from a TTL that
    // has run down to 0.
    int32_t TtlOf(IpAddr address) const {
        const RmtMeshArp::RmtMeshArpEntry* entry = m_table.Find(10, address);
        return entry ? entry->m_ttl : -1;
    }
    // Goes through the global command tree, so the registration and the handler are exercised
    // together.
    std::string Rmtarp(std::vector<std::string> words) {
        Testing::RecordingWritable out;
        Console::Caller caller{&out, nullptr, Console::kLevelUser, false};
        Console::GlobalCommandTree().Execute(words, caller);
        return out.m_text;
    }

    // Members are destroyed in reverse order: the table goes first, while its owner, its timer
    // manager and the clock are still there.
    ManualClock m_clock;
    Timers m_timers;
    RecordingOwner m_owner;
    RmtMeshArp m_table{&m_owner};
};

TEST_F(RmtMeshArpTest, LearnsRefreshesAndReplacesWithoutASecondOwnerCall) {
    EXPECT_EQ(m_table.GetAgeInterval(), 30u);
    EXPECT_EQ(m_table.GetMode(), RmtMeshArp::kModeMesh);
    EXPECT_FALSE(m_table.IsActive());

    // Learning works before the first Reload, with the aging timer still stopped.
    m_table.Update(0x0102, 10, kHost5);
    ASSERT_TRUE(m_table.Reload(0, true));  // empties: the owner hears of the drop
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0102}));
    // Forgets the first learn and its drop, so the lists below start empty.
    m_owner = RecordingOwner();

    m_table.Update(0x0102, 10, kHost5);
    // Exactly one period of 30 s passes, so one tick takes the TTL from 3 to 2.
    AdvanceMs(30000);
    EXPECT_EQ(TtlOf(kHost5), 2);
    // Same key, new HDLC address: the entry is rewritten in place and its TTL goes back to 3. The
    // owner's list still ends at 0x0102.
    m_table.Update(0x0103, 10, kHost5);
    EXPECT_EQ(m_table.Count(), 1u);
    EXPECT_EQ(m_table.LookupHdlc(10, kHost5), 0x0103);
    EXPECT_EQ(TtlOf(kHost5), 3);
    EXPECT_EQ(m_owner.m_learnt, std::vector<uint16_t>({0x0102}));
    EXPECT_TRUE(m_owner.m_dropped.empty());

    // The key is the pair: the same address on another VLAN is another entry.
    EXPECT_EQ(m_table.LookupHdlc(10, kHost6), 0);
    EXPECT_EQ(m_table.LookupHdlc(11, kHost5), 0);
    EXPECT_EQ(m_table.Find(10, kHost6), nullptr);
    m_table.Update(0x0104, 11, kHost5);
    EXPECT_EQ(m_table.Count(), 2u);
    EXPECT_EQ(m_table.LookupHdlc(11, kHost5), 0x0104);
    EXPECT_EQ(m_table.LookupHdlc(10, kHost5), 0x0103);
    EXPECT_EQ(m_owner.m_learnt, std::vector<uint16_t>({0x0102, 0x0104}));

    RmtMeshArp::RmtMeshArpEntry known{0, 11, kHost5, 0};
    m_table.Resolve(known);
    EXPECT_EQ(known.m_hdlc, 0x0104);
    // The pair is not in the table, so the preset 0x0777 has to survive Resolve.
    RmtMeshArp::RmtMeshArpEntry unknown{0x0777, 10, kHost6, 0};
    m_table.Resolve(unknown);
    EXPECT_EQ(unknown.m_hdlc, 0x0777);
}

TEST_F(RmtMeshArpTest, RemovesOnlyAnEntryMatchingAllThreeFields) {
    m_table.Update(0x0102, 10, kHost5);
    m_table.Update(0x0105, 10, kHost6);
    // This key is in the table, so the comparison of the HDLC address is what keeps the entry.
    m_table.Remove(0x0103, 10, kHost5);  // another HDLC address
    m_table.Remove(0x0102, 11, kHost5);  // another VLAN
    // This key exists too, but under 0x0105.
    m_table.Remove(0x0102, 10, kHost6);  // another address
    EXPECT_EQ(m_table.Count(), 2u);
    EXPECT_TRUE(m_owner.m_dropped.empty());

    m_table.Remove(0x0102, 10, kHost5);
    EXPECT_EQ(m_table.Count(), 1u);
    EXPECT_EQ(m_table.LookupHdlc(10, kHost5), 0);
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0102}));
    m_table.Remove(0x0102, 10, kHost5);  // gone already
    EXPECT_EQ(m_owner.m_dropped.size(), 1u);

    // Learnt again, it goes to the end of the list.
    m_table.Update(0x0102, 10, kHost5);
    std::vector<uint16_t> order;
    m_table.ForEach([&order](const RmtMeshArp::RmtMeshArpEntry& e) { order.push_back(e.m_hdlc); });
    EXPECT_EQ(order, std::vector<uint16_t>({0x0105, 0x0102}));

    // Clear tells the owner of each; the mode outlives it.
    m_table.SetMode(RmtMeshArp::kModeStar);
    m_owner.m_dropped.clear();
    m_table.Clear();
    EXPECT_EQ(m_table.Count(), 0u);
    // The calls follow the list, and 0x0102 comes second because it was learnt again after 0x0105.
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0105, 0x0102}));
    EXPECT_EQ(m_table.GetMode(), RmtMeshArp::kModeStar);
}

TEST_F(RmtMeshArpTest, AgesOutAtTheFourthTickAfterTheLastRefresh) {
    ASSERT_TRUE(m_table.Reload(30, true));
    // Ticks at 30, 60, 90, 120, 150 s. One entry learnt just before the
    // first, one just after it, one refreshed before the third.
    AdvanceMs(29900);
    m_table.Update(0x0001, 10, IpAddr(0x0A000001));
    m_table.Update(0x0003, 10, IpAddr(0x0A000003));
    // Crosses the tick at 30 s, which takes 0x0001 and 0x0003 to 2. The entry learnt next misses
    // that tick and so lives one period longer than 0x0001.
    AdvanceMs(200);
    m_table.Update(0x0002, 10, IpAddr(0x0A000002));
    AdvanceMs(59800);  // 89.9 s
    m_table.Update(0x0003, 10, IpAddr(0x0A000003));
    AdvanceMs(30000);  // 119.9 s: ticks at 30, 60, 90
    EXPECT_EQ(m_table.Count(), 3u);
    EXPECT_TRUE(m_owner.m_dropped.empty());
    // For 0x0001 the ticks at 30, 60 and 90 s left 2, 1 and 0; the one at 120 s finds 0 and
    // deletes it.
    AdvanceMs(200);  // 120.1 s: about 90 s after it was learnt
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0001}));
    AdvanceMs(29800);  // 149.9 s
    EXPECT_EQ(m_owner.m_dropped.size(), 1u);
    AdvanceMs(200);  // 150.1 s: about 120 s after it was learnt
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0001, 0x0002}));
    // The refresh at 89.9 s counts again from there: gone at the tick of 180 s.
    EXPECT_EQ(m_table.Count(), 1u);
    AdvanceMs(29800);
    EXPECT_EQ(m_table.Count(), 1u);
    // Refreshed to 3 at 89.9 s, 0x0003 went to 2, 1 and 0 at 90, 120 and 150 s, and goes at 180 s.
    AdvanceMs(200);
    EXPECT_EQ(m_table.Count(), 0u);
    EXPECT_EQ(m_owner.m_dropped, std::vector<uint16_t>({0x0001, 0x0002, 0x0003}));
}

TEST_F(RmtMeshArpTest, ReloadKeepsOrSetsTheIntervalAndStartsAgingOnlyWithMeshOn) {
    ASSERT_TRUE(m_table.Reload(45, true));
    AdvanceMs(20000);
    m_table.Update(0x0001, 10, kHost5);
    // Restarted: the next tick is a whole period after this reload.
    ASSERT_TRUE(m_table.Reload(0, true));
    EXPECT_EQ(m_table.GetAgeInterval(), 45u);
    EXPECT_EQ(m_table.Count(), 0u);
    EXPECT_TRUE(m_table.IsActive());
    m_table.Update(0x0001, 10, kHost5);
    // This is 64.9 s after the first Reload. Had the old period run on, its tick at 45 s would
    // already have lowered the TTL.
    AdvanceMs(44900);
    EXPECT_EQ(TtlOf(kHost5), 3);
    AdvanceMs(200);
    EXPECT_EQ(TtlOf(kHost5), 2);

    ASSERT_TRUE(m_table.Reload(60, false));
    EXPECT_EQ(m_table.GetAgeInterval(), 60u);
    EXPECT_EQ(m_table.Count(), 0u);
    EXPECT_FALSE(m_table.IsActive());
    m_table.Update(0x0001, 10, kHost5);
    // Five periods of 60 s: with aging on, the entry would be gone and TtlOf would give -1.
    AdvanceMs(300000);
    EXPECT_EQ(TtlOf(kHost5), 3);
}

TEST_F(RmtMeshArpTest, RmtarpPrintsTheTableOrItsUsage) {
    ASSERT_TRUE(RmtMeshArp::RegisterCommand(this));
    // No table in the process: nothing to show.
    EXPECT_EQ(Rmtarp({"rmtarp"}), "");
    RmtMeshArp::SetInstance(&m_table);
    EXPECT_EQ(Rmtarp({"rmtarp"}),
              "\t HDLC\t VLAN\t     IP Address\tTTL\n\n"
              "\nMesh Tx Mode : MESH\n");
    m_table.Update(258, 10, kHost5);
    m_table.Update(0x7FFE, 4095, IpAddr(0xC0A8FFFE));
    m_table.SetMode(RmtMeshArp::kModeStar);
    EXPECT_EQ(Rmtarp({"rmtarp"}),
              "\t HDLC\t VLAN\t     IP Address\tTTL\n\n"
              "\t  258\t   10\t       10.1.1.5\t  3\n"
              "\t32766\t 4095\t192.168.255.254\t  3\n"
              "\nMesh Tx Mode : STAR\n");
    EXPECT_EQ(Rmtarp({"rmtarp", "show"}), "Usage: rmtarp\n");
    EXPECT_EQ(Rmtarp({"rmtarp", "a", "b"}), "Usage: rmtarp\n");
}

TEST_F(RmtMeshArpTest, TheCallbacksReachTheProcessTableAndAnswerEmptyWithoutOne) {
    // Made before any table is set, so they must look up the process-wide table at each call
    // instead of keeping the one found here.
    const auto lookup = MeshArpLookup();
    const auto resolve = MeshArpResolver();
    const auto mode = MeshArpModeReader();
    uint16_t hdlc = 0x1234;
    EXPECT_EQ(lookup(10, 0x0A010105), 0);
    EXPECT_FALSE(resolve(10, 0x0A010105, &hdlc));
    // A failed resolve leaves the caller's variable as it was.
    EXPECT_EQ(hdlc, 0x1234);
    EXPECT_EQ(mode(), RmtMeshArp::kModeMesh);

    {
        // Lives in its own scope so that its destructor runs before the checks that follow.
        RmtMeshArp table;
        RmtMeshArp::SetInstance(&table);
        table.Update(0x0042, 10, kHost5);
        table.SetMode(RmtMeshArp::kModeStar);
        EXPECT_EQ(lookup(10, 0x0A010105), 0x0042);
        EXPECT_EQ(lookup(10, 0x0A010106), 0);
        EXPECT_TRUE(resolve(10, 0x0A010105, &hdlc));
        EXPECT_EQ(hdlc, 0x0042);
        EXPECT_EQ(mode(), RmtMeshArp::kModeStar);
    }
    // The table's end leaves the process without one.
    EXPECT_EQ(RmtMeshArp::Instance(), nullptr);
    EXPECT_EQ(lookup(10, 0x0A010105), 0);
}

TEST_F(RmtMeshArpTest, TheDestructorDoesNotTellTheOwner) {
    // Declared outside the scope, so it outlives the table and could still record a late call.
    RecordingOwner owner;
    {
        RmtMeshArp table(&owner);
        table.Update(1, 10, kHost5);
        table.Update(2, 10, kHost6);
    }
    EXPECT_EQ(owner.m_learnt.size(), 2u);
    EXPECT_TRUE(owner.m_dropped.empty());
}

}  // namespace
}  // namespace Morvane
