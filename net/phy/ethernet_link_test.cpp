/*
 * Checks Link mostly against a simulated board whose registers and failures each test sets before
 * calling CheckStatus or ConfigurePhy directly, then reads the outcome through the getters. Two
 * tests run the monitor thread and use the pass hook to learn that a pass has ended. One test goes
 * to the kernel through a veth in a network namespace, and the last lets Link pick its seam by
 * default from a PHY file under a temporary root.
 */
#include "net/phy/ethernet_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "net/phy/sim_mii.h"

namespace {

using Morvane::Ethernet::Link;
using Morvane::Sim::MiiBoard;

// Turns a null message into "(none)", so that an absent message can be compared like any other
// text.
std::string MessageOf(Link& link, int port) {
    std::unique_ptr<char[]> text = link.GetMessage(port);
    return text ? std::string(text.get()) : std::string("(none)");
}

// Member order matters: mii takes the address of board and link that of mii, so they are built in
// this order and destroyed in reverse. Tests that need another Link build it on the same mii.
class PhyFixture : public ::testing::Test {
  protected:
    PhyFixture() : mii(&board), link(&mii) { link.SetInterface("eth0"); }
    // A PHY with a transceiver: status register with the given bits.
    void Phy(int address, uint16_t control, uint16_t status, uint16_t adv = 0,
             uint16_t partner = 0) {
        board.SetRegister(address, 0, control);
        board.SetRegister(address, 1, status);
        board.SetRegister(address, 4, adv);
        board.SetRegister(address, 5, partner);
    }
    MiiBoard board;
    Morvane::Ethernet::SimMii mii;
    Link link;
};

TEST_F(PhyFixture, RegisterCasesDecodeAsTheirMessagesSay) {
    struct Case {
        const char* what;
        uint16_t control, status, adv, partner;
        bool valid;
        uint32_t speed;
        bool full;
        const char* message;
    };
    // Each row gives registers 0, 1, 4 and 5 and the expected result; a null message leaves the
    // text unchecked. In the first row, status 0x002C holds 0x0004, 0x0008 and 0x0020, hence UP,
    // YES and FINISHED. In the negotiating row the partner value lacks 0x4000 while control has
    // 0x1000, so neither speed branch applies and the speed stays 0.
    const Case cases[] = {
        {"negotiated 100 full", 0x1000, 0x002C, 0x0101, 0x4101, true, 100, true,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(FULL), Auto_negotiable(YES), "
         "Auto_negotiated(FINISHED), Speed(100)\n"},
        {"negotiated 10 half", 0x1000, 0x0024, 0x0021, 0x4021, true, 10, false, nullptr},
        {"forced 10 half", 0x0000, 0x0004, 0, 0, true, 10, false,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(HALF), Auto_negotiable(NO), "
         "Auto_negotiated(NOT YET), Speed(10)\n"},
        {"forced 100 full", 0x2100, 0x0004, 0, 0, true, 100, true, nullptr},
        {"negotiating, no partner", 0x1000, 0x000C, 0x01E1, 0x0000, true, 0, false,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(HALF), Auto_negotiable(YES), "
         "Auto_negotiated(NOT YET), Speed(0)\n"},
        {"no transceiver", 0xFFFF, 0x0004, 0, 0, false, 0, false,
         "Link::CheckStatus(eth0, 3) - No MII transceiver present\n"},
        {"status 0", 0x0000, 0x0000, 0, 0, false, 0, false,
         "Link::CheckStatus(eth0, 3) - No MII transceiver present\n"},
        {"no common media", 0x1000, 0x0004, 0x0401, 0x4001, false, 0, false,
         "No common media type was autonegotiated for eth0 (phy_id = 3)!\n"
         "This is extremely unusual and typically indicates a configuration error.\n"
         "Perhaps the advertised capability set was intentionally limited.\n"},
    };
    link.SetPhyCount(1);
    board.SetReportedAddress(3);  // a count of 1 reads the reported address, not 0
    // The rows share one Link, so a failing row also has to clear what the row before it left
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Phy(3, c.control, c.status, c.adv, c.partner);
        link.CheckStatus();
        EXPECT_EQ(link.IsValid(0), c.valid);
        EXPECT_EQ(link.GetSpeed(0), c.speed);
        EXPECT_EQ(link.IsFullDuplex(0), c.full);
        if (c.message != nullptr) {
            EXPECT_EQ(MessageOf(link, 0), c.message);
        }
    }
}

TEST_F(PhyFixture, FailuresFailEverySlotWithTheirText) {
    // The fixture's link already has a name, and a name cannot be taken back, so the unnamed case
    // needs a Link of its own.
    Link unnamed(&mii);
    unnamed.SetPhyCount(2);
    unnamed.CheckStatus();
    EXPECT_FALSE(unnamed.IsValid(1));
    EXPECT_EQ(MessageOf(unnamed, 1), "Link::CheckStatus (phy_id = 1) - No intf name\n");
    // Port 2 lies past the count of 2, so the pass stored nothing for it.
    EXPECT_EQ(MessageOf(unnamed, 2), "(none)");

    link.SetPhyCount(2);
    // Both PHYs are set up as good, so what fails below comes from the injected errors alone.
    Phy(0, 0, 0x0004);
    Phy(1, 0, 0x0004);
    // One refused socket is enough to fail both ports, because a pass opens the seam once; the
    // check looks at the last port.
    board.FailNext(MiiBoard::kSocket, 1, EMFILE);
    link.CheckStatus();
    EXPECT_EQ(MessageOf(link, 1), "Link::CheckStatus(eth0, phy_id = 1) - Fail to get a socket\n");
    board.FailNext(MiiBoard::kGetPhy, 1, ENODEV);
    link.CheckStatus();
    // The end of the message comes from errno, which shows that the seam's error code reaches the
    // text.
    EXPECT_EQ(MessageOf(link, 0),
              std::string("Link::CheckStatus(eth0, phy_id = 0) - SIOCGMIIPHY failed: ") +
                  std::strerror(ENODEV) + "\n");
    board.FailNext(MiiBoard::kReadRegister, 1, EIO);  // the first read of PHY 0 only
    link.CheckStatus();
    EXPECT_FALSE(link.IsValid(0));
    EXPECT_EQ(MessageOf(link, 0), "Link::CheckStatus(eth0, phy_id = 0) - SIOCGMIIREG Failed\n");
    // A failed read ends the work on that port only; the loop goes on and port 1 is decoded in the
    // same pass.
    EXPECT_TRUE(link.IsValid(1));
    EXPECT_TRUE(link.IsLinkUp(1));
}

TEST_F(PhyFixture, SnapshotHoldsTheFirstPhyUpAndRangeIsChecked) {
    link.SetPhyCount(2);
    // Status 0x0008 is not 0, so the PHY counts as present, but it lacks 0x0004 and reads as down.
    Phy(0, 0, 0x0008);  // down
    Phy(1, 0, 0x0004);  // up
    board.SetRegister(1, 31, 0xBEEF);
    // Differs from PHY 1's value, so a snapshot taken from the wrong PHY would show.
    board.SetRegister(0, 31, 0x1111);
    link.CheckStatus();
    EXPECT_FALSE(link.IsLinkUp(0));
    EXPECT_TRUE(link.IsLinkUp(1));
    EXPECT_EQ(link.GetRegister(1), 0x0004);
    EXPECT_EQ(link.GetRegister(31), 0xBEEF);
    // 32 is the first index outside the snapshot and answers 0 after a trace.
    EXPECT_EQ(link.GetRegister(32), 0);
    Phy(1, 0, 0x0008);  // both down: the next pass clears the snapshot
    link.CheckStatus();
    EXPECT_EQ(link.GetRegister(31), 0);
}

// Register 26 is looked up at address 5, the reported one, because ConfigurePhy goes by GetPhy and
// not by a port index.
TEST_F(PhyFixture, ConfigurePhyWritesRegister26OfTheReportedPhy) {
    board.SetReportedAddress(5);
    link.ConfigurePhy();
    EXPECT_EQ(board.Register(5, 26), 0x0800);
    // Put back to 0, so that a write made despite the failures below would be seen.
    board.SetRegister(5, 26, 0);
    // No socket: the PHY request still goes out and fails on it.
    board.FailNext(MiiBoard::kSocket, 1, EMFILE);
    link.ConfigurePhy();
    EXPECT_EQ(board.Register(5, 26), 0);
    board.FailNext(MiiBoard::kWriteRegister, 1, EIO);
    link.ConfigurePhy();
    EXPECT_EQ(board.Register(5, 26), 0);
}

TEST_F(PhyFixture, ThreadPublishesPassesAndStopsWithoutWaitingOutThePause) {
    std::mutex mutex;
    std::condition_variable done;
    int passes = 0;
    // Its own monitor, ended before what its hook touches.
    Link monitor(&mii);
    monitor.SetInterface("eth0");
    monitor.SetPhyCount(1);
    Phy(0, 0, 0x0004);
    // With no pause the passes follow each other directly, which lets the reads below overlap with
    // writes.
    monitor.SetPauseForTest(std::chrono::milliseconds(0));
    monitor.SetPassHookForTest([&] {
        // The hook runs on the monitor thread, so the count shared with the test needs the mutex.
        std::lock_guard<std::mutex> hold(mutex);
        ++passes;
        done.notify_all();
    });
    monitor.Start();
    monitor.Start();  // one thread only
    // Reads go on beside the thread's writes.
    for (int i = 0; i < 1000; ++i) {
        (void)monitor.IsLinkUp(0);
        (void)monitor.GetMessage(0);
    }
    // Declared after monitor and therefore released before monitor is destroyed. Otherwise the
    // destructor would join a thread that may be waiting for this mutex in the hook.
    std::unique_lock<std::mutex> hold(mutex);
    // Three passes show that the loop repeats; the 20 seconds only bound a failing run.
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(20), [&] { return passes >= 3; }));
    // The hook may be blocked on the mutex held here, yet the getters answer, because Run calls it
    // with the table's lock released.
    EXPECT_TRUE(monitor.IsLinkUp(0));
    EXPECT_EQ(monitor.GetSpeed(0), 10u);
}

TEST(EthernetLinkTest, DestructorWakesTheTenSecondPause) {
    MiiBoard board;
    Morvane::Ethernet::SimMii mii(&board);
    std::mutex mutex;
    std::condition_variable done;
    bool passed = false;
    const auto begin = std::chrono::steady_clock::now();
    {
        Link link(&mii);
        // This Link has neither a name nor a PHY count, so its pass stores nothing, but the hook
        // is still called after it.
        link.SetPassHookForTest([&] {
            std::lock_guard<std::mutex> hold(mutex);
            passed = true;
            done.notify_all();
        });
        link.Start();
        std::unique_lock<std::mutex> hold(mutex);
        // Waits until a pass has ended, so that the destructor meets the thread at or just before
        // its pause. The predicate also covers a pass that ended before the wait began.
        ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(20), [&] { return passed; }));
    }
    // A destructor that sat out the default pause would need at least 10 seconds, so a limit of 9
    // tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(9));
}

TEST(EthernetLinkTest, KernelRefusesMiiOnAVeth) {
    // The function reports through its return value: 50 when the veth could not be made, 1 for no
    // message, 2 for a wrong text, 3 for a port marked valid, 0 for success.
    const int status = Morvane::Testing::RunInNetworkNamespace([] {
        if (std::system("ip link add phy0 type veth peer name phy1 >/dev/null 2>&1") != 0)
            return 50;
        Morvane::Ethernet::KernelMii mii;
        Link link(&mii);
        link.SetInterface("phy0");
        link.SetPhyCount(2);
        link.CheckStatus();
        std::unique_ptr<char[]> text = link.GetMessage(1);
        if (!text) return 1;
        // strstr returns the start of the text only if the text begins with the prefix; the
        // system's error wording after it is left open.
        if (std::strstr(text.get(), "Link::CheckStatus(phy0, phy_id = 1) - SIOCGMIIPHY failed: ") !=
            text.get()) {
            return 2;
        }
        if (link.IsValid(0) || link.IsValid(1)) return 3;
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == 50) MRV_SKIP_UNLESS_CI() << "no veth in the namespace";
    EXPECT_EQ(status, 0);
}

TEST(EthernetLinkTest, PortsReadAsTheirLastCheckLeftThem) {
    Morvane::Sim::MiiBoard board;
    Morvane::Ethernet::SimMii mii(&board);
    Link link(&mii);
    EXPECT_EQ(link.GetPhyCount(), 0);
    link.SetPhyCount(3);
    EXPECT_EQ(link.GetPhyCount(), 3);

    Link::PortState fast;
    fast.m_speed = 100;
    fast.m_full_duplex = true;
    fast.m_auto_neg_enabled = true;
    fast.m_auto_neg_complete = true;
    fast.m_link_up = true;
    ASSERT_TRUE(link.SetPortStateForTest(0, fast));
    Link::PortState slow;
    // Valid and up are separate: port 2 is a successfully checked PHY whose link is down.
    slow.m_speed = 10;
    ASSERT_TRUE(link.SetPortStateForTest(2, slow));

    struct Case {
        int port;
        bool valid, link_up, full_duplex, auto_neg_enabled, auto_neg_complete;
        uint32_t speed;
    };
    // Port 1 is within the count of 3 but was never stored, so it reads like the two ports outside
    // the table, -1 and 8.
    const Case cases[] = {
        {0, true, true, true, true, true, 100},
        {1, false, false, false, false, false, 0},  // never checked
        {2, true, false, false, false, false, 10},
        {-1, false, false, false, false, false, 0},
        {Link::kMaxPorts, false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(link.IsValid(c.port), c.valid);
        EXPECT_EQ(link.IsLinkUp(c.port), c.link_up);
        EXPECT_EQ(link.IsFullDuplex(c.port), c.full_duplex);
        EXPECT_EQ(link.CanAutoNegotiate(c.port), c.auto_neg_enabled);
        EXPECT_EQ(link.IsAutoNegotiated(c.port), c.auto_neg_complete);
        EXPECT_EQ(link.GetSpeed(c.port), c.speed);
    }

    // A failed check clears what the port had; no slot exists past the table.
    ASSERT_TRUE(link.SetPortStateForTest(0, fast, false));
    // The values of fast were passed along, but with valid false the port gets a default PortState
    // instead.
    EXPECT_FALSE(link.IsValid(0));
    EXPECT_FALSE(link.IsLinkUp(0));
    EXPECT_EQ(link.GetSpeed(0), 0u);
    EXPECT_FALSE(link.SetPortStateForTest(Link::kMaxPorts, fast));
    EXPECT_FALSE(link.SetPortStateForTest(-1, fast));
}

}  // namespace

namespace {

// A root's PHY file, in the form simboard writes it, read once by the MII
// that a link takes by default under that root.
TEST(EthernetLinkTest, ARootsPhyFileSetsTheSimulatedPhys) {
    Morvane::Testing::TempSysRoot root("phy_file");
    const std::string file = root.Dir() + Morvane::Sim::kSimMiiFile;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    {
        MiiBoard board;
        // A line holds address, register and value, the first two decimal and the value
        // hexadecimal; the blank line is skipped. The temporary stream closes at the end of the
        // statement, so Load finds the full text.
        std::ofstream(file) << "0 1 782d\n\n3 31 FFFF\n";
        ASSERT_TRUE(board.Load(file));
        EXPECT_EQ(board.Register(0, 1), 0x782D);
        EXPECT_EQ(board.Register(3, 31), 0xFFFF);
        // A bad line refuses the whole file: nothing of it is set.
        for (const char* bad : {"0 2 1234\n32 1 1\n", "0 2 1234\n0 32 1\n", "0 2 1234\n0 1 10000\n",
                                "0 2 1234\n0 1\n", "0 2 1234\n0 1 5 extra\n", "0 2 x\n"}) {
            SCOPED_TRACE(bad);
            std::ofstream(file) << bad;
            EXPECT_FALSE(board.Load(file));
            // In all but the last text a good line for register 2 comes first, so a Load that
            // stored lines as it read them would leave 0x1234 here.
            EXPECT_EQ(board.Register(0, 2), 0);
        }
        EXPECT_FALSE(board.Load(file + ".absent"));
    }

    // The default seam uses the one shared board, so it is emptied before this case and again
    // after it.
    MiiBoard::Shared().Reset();
    // Registers 4 and 5 share 0x01E1, which meets both 0x0380 and 0x0140, so 100 and FULL; 0x782D
    // holds 0x0004, 0x0008 and 0x0020.
    std::ofstream(file) << "0 0 1000\n0 1 782d\n0 2 0141\n0 3 0cc2\n0 4 01e1\n0 5 45e1\n";
    // Built only after the file is written, because the constructor calls DefaultMii, which loads
    // it.
    Link link;
    link.SetInterface("ixp0");
    link.SetPhyCount(1);
    link.CheckStatus();
    EXPECT_EQ(MessageOf(link, 0),
              "CheckResult (ixp0 phy_id = 0): Link(UP), Duplex(FULL), Auto_negotiable(YES), "
              "Auto_negotiated(FINISHED), Speed(100)\n");
    MiiBoard::Shared().Reset();
}

}  // namespace
