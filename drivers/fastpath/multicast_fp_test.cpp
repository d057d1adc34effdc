/*
 * Drives MulticastFP end to end on a simulated fpga module, with fakes for the hardware facade,
 * the interface lookup and the key holder. A test writes its options as text, passes them to
 * Reload, and then reads the effects from the simulated node, the facade's call log, the console
 * output and the trace. The command registrations, FIPS mode, RX-only state and shared encryption
 * object are process-wide, so the fixture resets the first three before each test and destroys the
 * path after it.
 */
#include "drivers/fastpath/multicast_fp.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/state/rx_only_mode.h"
#include "crypto/fips/fips_mode.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_fastpath.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;
using Testing::TestTimerManager;
using Testing::TraceCapture;

// Every facade call as a line of text, and the answers the test chooses.
class FakeHardware : public MulticastFpHardware {
  public:
    bool SetMcastCtrl(bool second, uint32_t base, uint32_t bitmap, bool enable) override {
        // The line reads "ctrl", receiver, base, bitmap, enable, so "ctrl rx1 100 3 1" is receiver
        // 1 with base 100, bitmap 3, switched on. The tests compare these lines literally, so a
        // change of format breaks them.
        Log("ctrl " + Rx(second) + " " + std::to_string(base) + " " + std::to_string(bitmap) + " " +
            std::to_string(enable));
        return true;
    }
    bool SetMcastCtrlQueue(bool second, bool on) override {
        Log("queue " + Rx(second) + " " + std::to_string(on));
        return true;
    }
    // The two counter reads are not logged, so they don't disturb tests that compare the whole
    // call list.
    uint32_t GetMcastTotalCnt(bool) override { return m_total; }
    uint32_t GetMcastRmtCnt(bool) override { return m_match; }
    uint32_t ResetMcastTotalCnt(bool second) override {
        Log("reset total " + Rx(second));
        // Zeroing the fake count is what lets the console show 0 after "stats reset".
        m_total = 0;
        return 0;
    }
    uint32_t ResetMcastRmtCnt(bool second) override {
        Log("reset match " + Rx(second));
        m_match = 0;
        return 0;
    }
    void SetMcFpEncryption(bool second, bool on) override {
        Log("enc " + Rx(second) + " " + std::to_string(on));
    }
    uint32_t GetProductMode() override { return m_product_mode; }
    int GetBoardFamily() override { return m_family; }
    bool IsDemod2Active() override { return m_demod2; }

    // The calls whose line starts with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : m_calls)
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        return out;
    }

    std::vector<std::string> m_calls;
    uint32_t m_total = 0;
    uint32_t m_match = 0;
    // The defaults describe a board on which encryption can come up; tests that want it refused or
    // sized differently change them before the reload.
    uint32_t m_product_mode = MulticastFpEncryption::kDvbS2ProductMode;
    int m_family = 6;
    bool m_demod2 = false;

  private:
    static std::string Rx(bool second) { return second ? "rx2" : "rx1"; }
    void Log(const std::string& call) { m_calls.push_back(call); }
};

class FakeLookup : public LanInterfaceLookup {
  public:
    bool Find(const char* name, uint32_t* index, uint8_t mac[6]) override {
        // Noted before the name is looked up, so an empty m_asked proves that the path never
        // asked, and not merely that the lookup failed.
        m_asked.push_back(name);
        auto it = m_known.find(name);
        if (it == m_known.end()) return false;
        *index = it->second;
        const uint8_t address[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
        std::memcpy(mac, address, sizeof address);
        return true;
    }
    std::map<std::string, uint32_t> m_known = {{"ixp0", 7}};
    std::vector<std::string> m_asked;
};

// Keeps each handover in order, null pairs included: the first entry is the creation of the shared
// object, and a later null pair is its withdrawal.
struct KeyHolder : MulticastFpKeyHolder {
    void SetMulticastFpKey(MulticastFpEncryption* encryption,
                           MulticastFpToTransecCtrlTx* link) override {
        m_given.push_back({encryption, link});
    }
    struct Given {
        MulticastFpEncryption* encryption;
        MulticastFpToTransecCtrlTx* link;
    };
    std::vector<Given> m_given;
};

struct Registration {
    std::string path;
    std::string help;
    uint32_t access;
};
std::vector<Registration> g_registered;

// Stands in for the command registrar and notes path, help and access; the handler is dropped,
// since Run calls the console functions directly.
bool Register(void*, const char* path, CommandHandler, const char* help, uint32_t access, bool) {
    g_registered.push_back({path, help, access});
    return true;
}

std::unique_ptr<Options> MakeOptions(const std::string& text) {
    auto options = std::make_unique<Options>();
    // A function that returns a value cannot use ASSERT, so a parse error is reported with the
    // text and the test goes on.
    EXPECT_TRUE(options->Parse(text.c_str(), false)) << text;
    return options;
}

// VLAN id 4000 is 0x0FA0, whose two bytes differ, so a swapped byte order would show in the
// interface record.
constexpr const char kLan[] = "[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\nvid = 4000\n";

class MulticastFpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_registered.clear();
        SetFipsMode(false);
        // A listener or callback left in the process-wide state could otherwise be called in a
        // later test.
        GetRxOnlyModeState() = RxOnlyModeState();
        m_rx1 = AddNode("/dev/mcast-fp-rx");
        m_rx2 = AddNode("/dev/mcast-fp-rx2");
    }
    void TearDown() override {
        // The path goes before the module is reset, because its destructor closes the node and
        // takes its RX-only listener out of the state that is replaced below.
        m_fp.reset();
        m_module.Reset();
        SetFipsMode(false);
        GetRxOnlyModeState() = RxOnlyModeState();
    }

    Sim::FpgaFastPathNode* AddNode(const char* path) {
        // The module takes ownership; the pointer returned is for looking at what the path wrote
        // to the node.
        return static_cast<Sim::FpgaFastPathNode*>(
            m_module.AddNode(path, std::make_unique<Sim::FpgaFastPathNode>()));
    }
    MulticastFP& Make(bool second = false) {
        // The new path is built before the assignment destroys the old one, so for a moment both
        // exist. A reference from an earlier Make is dead afterwards.
        m_fp = std::make_unique<MulticastFP>(&m_holder, second, &m_hardware, &Register, &m_nodes,
                                             &m_lookup);
        m_fp->SetTimerManager(&m_timers);
        return *m_fp;
    }
    std::string Run(CommandHandler handler, std::vector<const char*> words) {
        RecordingWritable out;
        // The first word is the command's own path, as on a real console, so the arguments proper
        // start at index 1.
        handler(m_fp.get(), &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    FakeHardware m_hardware;
    FakeLookup m_lookup;
    KeyHolder m_holder;
    TestTimerManager m_timers;
    Sim::FpgaFastPathNode* m_rx1 = nullptr;
    Sim::FpgaFastPathNode* m_rx2 = nullptr;
    std::unique_ptr<MulticastFP> m_fp;
};

// Follows a first reload from options to module: interface record, send buffer size, channel
// filter and console registration, then checks that a second reload repeats the filter and nothing
// else of these.
TEST_F(MulticastFpTest, OpenTellsTheModuleTheInterfaceByteForByteAndRegistersBothConsoles) {
    TraceCapture trace;
    MulticastFP& fp = Make();
    auto options = MakeOptions(std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 3\n");
    ASSERT_TRUE(fp.Reload(options.get()));
    ASSERT_TRUE(fp.IsOpen());
    EXPECT_STREQ(fp.NodePath(), "/dev/mcast-fp-rx");

    ASSERT_EQ(m_rx1->InterfaceRecords().size(), 1u);
    // Four big-endian words and a tail: index 7 in bytes 0 to 3, VLAN mode 1 in 4 to 7, VLAN id
    // 4000 (0x0FA0) in 8 to 11, the MAC in 12 to 17 and two zero bytes.
    const uint8_t expected[20] = {0,    0,    0,    7,    0,    0,    0,    1,    0, 0,
                                  0x0f, 0xa0, 0x02, 0x00, 0x5e, 0x10, 0x00, 0x01, 0, 0};
    EXPECT_EQ(0, std::memcmp(m_rx1->InterfaceRecords()[0].data(), expected, sizeof expected));
    EXPECT_EQ(m_rx1->SendBufferSize(), 112640u);
    // Read-only has no bit of its own on Linux, so it is shown by the absence of both write modes.
    EXPECT_FALSE(m_rx1->OpenFlags() & (O_WRONLY | O_RDWR));

    // The reload programs the defaults before it loads the group; the open
    // programs the loaded values.
    EXPECT_EQ(m_hardware.Calls("ctrl"),
              (std::vector<std::string>{"ctrl rx1 65504 0 0", "ctrl rx1 100 3 1"}));
    ASSERT_EQ(g_registered.size(), 2u);
    EXPECT_EQ(g_registered[0].path, "mcastfp/rx1");
    EXPECT_EQ(g_registered[0].help, "Multicast Fastpath Control for RX1");
    EXPECT_EQ(g_registered[1].path, "mcastfp-enc/rx1");
    EXPECT_EQ(g_registered[1].help, "Multicast Fastpath Encryption Control for RX1");
    // Spelled out instead of using kCommandAccess, so that a change of the constant fails here.
    EXPECT_EQ(g_registered[0].access, 0xEFFFFFFEu);
    EXPECT_TRUE(trace.text().find("Ifname in driver: ixp0 Ifindex: 7 MAC: 02:00:5e:10:00:01\n") !=
                std::string::npos);

    // A second reload with the same values programs the filter again, no reopen.
    m_hardware.m_calls.clear();
    ASSERT_TRUE(fp.Reload(options.get()));
    EXPECT_EQ(m_module.Calls(Sim::FpgaModule::kOpen), 1u);
    EXPECT_EQ(m_rx1->InterfaceRecords().size(), 1u);
    EXPECT_EQ(m_hardware.Calls("ctrl"),
              (std::vector<std::string>{"ctrl rx1 65504 0 0", "ctrl rx1 100 3 1"}));
    EXPECT_EQ(g_registered.size(), 2u);
}

TEST_F(MulticastFpTest, TheSecondReceiverReadsItsOwnGroupNodeAndCommandNames) {
    MulticastFP& fp = Make(true);
    // Options with just the first receiver's group must not open the second one's node: it reads
    // [FASTPATH_RX2] and never falls back to [FASTPATH].
    auto only_first = MakeOptions(std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 3\n");
    fp.Reload(only_first.get());
    EXPECT_FALSE(fp.IsOpen());

    auto both = MakeOptions(std::string(kLan) +
                            "[FASTPATH]\nbase = 100\nbitmap = 3\n"
                            "[FASTPATH_RX2]\nbase = 200\nbitmap = 1\n");
    fp.Reload(both.get());
    ASSERT_TRUE(fp.IsOpen());
    EXPECT_STREQ(fp.NodePath(), "/dev/mcast-fp-rx2");
    EXPECT_TRUE(m_rx2->IsOpen());
    EXPECT_FALSE(m_rx1->IsOpen());
    // Only the last filter call counts here, since both reloads also program the defaults first.
    EXPECT_EQ(m_hardware.Calls("ctrl").back(), "ctrl rx2 200 1 1");
    ASSERT_EQ(g_registered.size(), 2u);
    EXPECT_EQ(g_registered[0].path, "mcastfp/rx2");
    EXPECT_EQ(g_registered[0].help, "Multicast Fastpath Control for RX2");
    EXPECT_EQ(g_registered[1].path, "mcastfp-enc/rx2");
    EXPECT_EQ(g_registered[1].help, "Multicast Fastpath Encryption Control for RX2");
}

TEST_F(MulticastFpTest, ReloadsThatLeaveTheNodeClosed) {
    struct Case {
        const char* what;
        std::string options;
        // Shows how far the reload got: 1 means the defaults were programmed but no open followed
        // to program the loaded values, 0 means it returned at the missing LAN keys before
        // touching the filter. Base and bitmap must both be nonzero for an open.
        size_t ctrl_calls;
    } cases[] = {
        {"bitmap 0", std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 0\n", 1},
        {"base 0", std::string(kLan) + "[FASTPATH]\nbase = 0\nbitmap = 3\n", 1},
        {"no group", std::string(kLan), 1},
        {"no ETH0 interface", "[VLAN]\nmode = 1\nvid = 2\n[FASTPATH]\nbase = 1\nbitmap = 1\n", 0},
        {"no VLAN vid", "[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\n[FASTPATH]\nbitmap = 1\n", 0},
    };
    for (const Case& c : cases) {
        m_hardware.m_calls.clear();
        MulticastFP& fp = Make();
        auto options = MakeOptions(c.options);
        EXPECT_TRUE(fp.Reload(options.get())) << c.what;
        EXPECT_FALSE(fp.IsOpen()) << c.what;
        EXPECT_EQ(m_hardware.Calls("ctrl").size(), c.ctrl_calls) << c.what;
    }
    // The module is not reset between the cases, so this one count covers them all.
    EXPECT_EQ(m_module.Calls(Sim::FpgaModule::kOpen), 0u);
    // Missing options are not an error: Reload still answers true.
    EXPECT_TRUE(Make().Reload(nullptr));
}

// Family 4 gives 100000 bytes, family 6 gives 112640 and the other two tried give 65535; a size in
// the options wins over the family's, as the 5000 for family 4 shows.
TEST_F(MulticastFpTest, SendBufferSizeByBoardFamilyUnlessTheOptionsGiveOne) {
    struct Case {
        int family;
        const char* mcfp;
        uint32_t size;
    } cases[] = {{4, "", 100000},
                 {6, "", 112640},
                 {1, "", 65535},
                 {0, "", 65535},
                 {4, "[MCFP]\nmcfp_send_buf_size = 5000\n", 5000}};
    for (const Case& c : cases) {
        m_hardware.m_family = c.family;
        MulticastFP& fp = Make();
        // There is no [FASTPATH] group, so the node stays closed: the size is worked out by the
        // reload and does not wait for an open.
        auto options = MakeOptions(std::string(kLan) + c.mcfp);
        fp.Reload(options.get());
        EXPECT_EQ(fp.SendBufferSize(), c.size) << c.family << c.mcfp;
    }
}

TEST_F(MulticastFpTest, TheInterfaceNameHoldsAtMostFifteenCharacters) {
    // The names are 15 and 16 characters long and the lookup knows both, so a refusal of the
    // longer one can come only from the length check.
    m_lookup.m_known = {{"abcdefghijklmno", 3}, {"abcdefghijklmnop", 4}};
    TraceCapture trace;
    MulticastFP& fp = Make();
    auto too_long = MakeOptions(
        "[ETH0]\ninterface = abcdefghijklmnop\n[VLAN]\nmode = 0\nvid = 0\n"
        "[FASTPATH]\nbase = 1\nbitmap = 1\n");
    fp.Reload(too_long.get());
    EXPECT_FALSE(fp.IsOpen());
    // The name is refused before the lookup is asked.
    EXPECT_TRUE(m_lookup.m_asked.empty());
    EXPECT_TRUE(trace.text().find("Interface name abcdefghijklmnop is longer than 15") !=
                std::string::npos);
    EXPECT_TRUE(trace.text().find("Failed initialization for multicast fastpath\n") !=
                std::string::npos);

    auto fits = MakeOptions(
        "[ETH0]\ninterface = abcdefghijklmno\n[VLAN]\nmode = 0\nvid = 0\n"
        "[FASTPATH]\nbase = 1\nbitmap = 1\n");
    fp.Reload(fits.get());
    ASSERT_TRUE(fp.IsOpen());
    // Byte 3 is the low byte of the big-endian index: 3 belongs to the 15-character name, while 4
    // would be the longer one's.
    EXPECT_EQ(m_rx1->InterfaceRecords().back()[3], 3);
}

TEST_F(MulticastFpTest, OpenFailuresLeaveTheNodeClosedAndALaterReloadTriesAgain) {
    TraceCapture trace;
    MulticastFP& fp = Make();
    auto options = MakeOptions(std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 3\n");

    // The lookup comes before the node is opened, so an unknown interface leaves the module's open
    // count at 0.
    m_lookup.m_known.clear();
    fp.Reload(options.get());
    EXPECT_FALSE(fp.IsOpen());
    EXPECT_EQ(m_module.Calls(Sim::FpgaModule::kOpen), 0u);

    m_lookup.m_known = {{"ixp0", 7}};
    // This failure comes after the open, so the path has to close the node again; otherwise IsOpen
    // would be true and a later reload would not retry.
    m_module.FailNext(Sim::FpgaModule::kIoctl, EINVAL, FASTPATH_IOCTL_IFINDEX_ADD);
    fp.Reload(options.get());
    EXPECT_FALSE(fp.IsOpen());
    EXPECT_FALSE(m_rx1->IsOpen());
    EXPECT_TRUE(trace.text().find("IOCTL failed on FASTPATH_IOCTL_IFINDEX_ADD\n") !=
                std::string::npos);

    // A refused send buffer size is logged and the open goes on.
    m_module.FailNext(Sim::FpgaModule::kIoctl, EINVAL, FASTPATH_IOCTL_SNDBUF);
    fp.Reload(options.get());
    EXPECT_TRUE(fp.IsOpen());
    bool logged = false;
    for (const std::string& line : trace.texts(4))
        logged = logged || line == "Unable to set buffer size from options to driver\n";
    EXPECT_TRUE(logged);

    // Reset takes the nodes away, so the next open fails with errno 2, ENOENT, which the trace
    // line must carry.
    m_module.Reset();
    MulticastFP& missing = Make();
    missing.Reload(options.get());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(trace.text().find("Fatal Error - Could not open device /dev/mcast-fp-rx: 2 ") !=
                std::string::npos);
}

TEST_F(MulticastFpTest, RxOnlyMessagesOpenTheNodeAndRepeatsChangeNothing) {
    TraceCapture trace;
    MulticastFP& fp = Make();
    // Before a first reload the path has no interface name, so the message can only be logged.
    fp.SetRxOnlyMask(10, 1);
    EXPECT_EQ(trace.texts(0),
              std::vector<std::string>{
                  "Received rx-only multicast message with an uninitialized ifname\n"});

    auto options = MakeOptions(std::string(kLan) + "[FASTPATH]\nbitmap = 0\n");
    // Bitmap 0 makes the reload learn the interface name without opening the node, so that the
    // message is what opens it.
    fp.Reload(options.get());
    ASSERT_FALSE(fp.IsOpen());
    m_hardware.m_calls.clear();
    fp.SetRxOnlyMask(300, 5);
    ASSERT_TRUE(fp.IsOpen());
    // The open programs the message's values, not the stale ones.
    EXPECT_EQ(m_hardware.Calls("ctrl"), std::vector<std::string>{"ctrl rx1 300 5 1"});

    m_hardware.m_calls.clear();
    // An unchanged pair is dropped before the hardware is reached; without that each repeated
    // message would program the filter again.
    fp.SetRxOnlyMask(300, 5);
    EXPECT_TRUE(m_hardware.m_calls.empty());
    fp.SetRxOnlyMask(300, 0);
    // Bitmap 0 programs the filter with enable 0. The node stays open, as the open count of 1
    // below confirms.
    EXPECT_EQ(m_hardware.Calls("ctrl"), std::vector<std::string>{"ctrl rx1 300 0 0"});
    EXPECT_EQ(fp.Params().GetUInt(MulticastFP::kBitmap), 0u);
    EXPECT_EQ(m_module.Calls(Sim::FpgaModule::kOpen), 1u);
}

TEST_F(MulticastFpTest, TheFastPathConsoleTranscripts) {
    MulticastFP& fp = Make();
    auto options = MakeOptions(std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 3\n");
    fp.Reload(options.get());
    ASSERT_TRUE(fp.IsOpen());

    const std::string usage = "Usage: params|stats|enable|disable\n";
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1"}), usage);
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "bogus"}), usage);
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "params"}),
              "base = 100\nbitmap = 3\nencryption = 0\nenc_err_alarm_interval = 20\n");
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "params", "show", "bitmap"}),
              "bitmap = 3\n");
    // The console's "set" prints nothing and has no effect: the bitmap stays 3.
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "params", "set", "bitmap", "9"}), "");
    EXPECT_EQ(fp.Params().GetUInt(MulticastFP::kBitmap), 3u);

    // Counters: the low 32 bits of the module's 64-bit words.
    m_rx1->SetCounter(0, 0x100000004ull);  // dropped
    m_rx1->SetCounter(1, 2);               // TTL expired
    m_rx1->SetCounter(2, 1000);            // forwarded packets
    m_rx1->SetCounter(3, 1500000);         // forwarded bytes
    // The fifth word has no place in the console's list, so 77 must not turn up. The other four
    // are printed in another order than they are stored: the module starts with the drops, the
    // console with the forwarded packets.
    m_rx1->SetCounter(4, 77);
    // The last two statistics come from the soft processor through the facade and not from the
    // node.
    m_hardware.m_total = 9000;
    m_hardware.m_match = 8000;
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "stats"}),
              "num_tx_fp_pkts = 1000\nnum_tx_fp_bytes = 1500000\nnum_drop_fp_pkts = 4\n"
              "num_drop_pkts_ttl_exceeded = 2\nfastpath_total_count_hestral = 9000\n"
              "fastpath_match_count_hestral = 8000\n");
    EXPECT_EQ(Run(&MulticastFP::Command, {"mcastfp/rx1", "stats", "reset"}),
              "num_tx_fp_pkts = 0\nnum_tx_fp_bytes = 0\nnum_drop_fp_pkts = 0\n"
              "num_drop_pkts_ttl_exceeded = 0\nfastpath_total_count_hestral = 0\n"
              "fastpath_match_count_hestral = 0\n");
    // One reset has to clear both sources: a single clear on the module, and one facade reset for
    // each soft processor counter.
    EXPECT_EQ(m_rx1->CounterClears(), 1u);
    EXPECT_EQ(m_hardware.Calls("reset"),
              (std::vector<std::string>{"reset total rx1", "reset match rx1"}));

    m_hardware.m_calls.clear();
    Run(&MulticastFP::Command, {"mcastfp/rx1", "enable"});
    Run(&MulticastFP::Command, {"mcastfp/rx1", "disable"});
    // The whole log is compared, which shows that enable and disable switch the queue and leave
    // the channel filter alone.
    EXPECT_EQ(m_hardware.m_calls, (std::vector<std::string>{"queue rx1 1", "queue rx1 0"}));

    // These options have no [ENC] group, so no shared object exists and the console must say so
    // instead of using a null pointer.
    EXPECT_EQ(Run(&MulticastFP::EncCommand, {"mcastfp-enc/rx1", "stats"}),
              "Multicast fastpath encryption control not created\n");
}

// ---- encryption ----

constexpr const char kEncRx1[] =
    "[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\nvid = 4000\n"
    "[FASTPATH]\nbase = 100\nbitmap = 3\nencryption = 1\n"
    "[ENC]\nenc_enabled = 1\nenc_mode = 4\n";

TEST_F(MulticastFpTest, ATransecModeCreatesTheSharedObjectAndHandsItToTheKeyHolder) {
    TraceCapture trace;
    MulticastFP& fp = Make();
    auto options = MakeOptions(kEncRx1);
    fp.Reload(options.get());
    ASSERT_TRUE(fp.IsOpen());
    MulticastFpEncryption* enc = MulticastFP::SharedEncryption();
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(MulticastFP::SharedLink(), nullptr);
    EXPECT_EQ(MulticastFP::SharedLink()->Encryption(), enc);
    EXPECT_FALSE(enc->SecondDemod());
    // Not set in the options, so this is the default of enc_err_alarm_interval.
    EXPECT_EQ(enc->AlarmInterval(), 20u);
    // No key halves yet: the object refuses and encryption stays off.
    EXPECT_FALSE(enc->IsOn());
    ASSERT_EQ(m_holder.m_given.size(), 1u);
    EXPECT_EQ(m_holder.m_given[0].encryption, enc);
    EXPECT_EQ(m_holder.m_given[0].link, MulticastFP::SharedLink());
    char line[64];
    // The expected line is formatted here because the text of %p depends on the platform and the
    // address on the run.
    std::snprintf(line, sizeof line, "Setting TRANSEC RX1 key as %p\n", static_cast<void*>(enc));
    EXPECT_TRUE(trace.text().find(line) != std::string::npos);

    EXPECT_EQ(Run(&MulticastFP::EncCommand, {"mcastfp-enc/rx1", "stats"}),
              "num_configure = 1\nnum_configure_without_key = 1\nnum_disable = 0\n"
              "num_alarm = 0\n");
    EXPECT_EQ(Run(&MulticastFP::EncCommand, {"mcastfp-enc/rx1", "stats", "reset"}), "");
    EXPECT_EQ(enc->Stat(MulticastFpEncryption::kConfigures), 0u);
    EXPECT_EQ(Run(&MulticastFP::EncCommand, {"mcastfp-enc/rx1", "bogus"}),
              "Usage: stats [reset] | debug [on | off | level_num]\n");

    // A second reload configures the same object again.
    fp.Reload(options.get());
    EXPECT_EQ(MulticastFP::SharedEncryption(), enc);
    // The count was zeroed by "stats reset" above, so 1 is the second reload's configuration
    // alone. The key holder is not told again, as it still has the same object.
    EXPECT_EQ(enc->Stat(MulticastFpEncryption::kConfigures), 1u);
    EXPECT_EQ(m_holder.m_given.size(), 1u);
}

// A bare "debug" and "on" both mean level 3, a number is taken as the level, and "off" takes the
// session out of the channel, which GetLevel reports as -1. The cases share one session, so each
// starts from the level the one before left.
TEST_F(MulticastFpTest, DebugWordsJoinAndLeaveTheEncryptionChannel) {
    MulticastFP& fp = Make();
    auto options = MakeOptions(kEncRx1);
    fp.Reload(options.get());
    MulticastFpEncryption* enc = MulticastFP::SharedEncryption();
    ASSERT_NE(enc, nullptr);
    RecordingWritable session;
    struct Case {
        std::vector<const char*> words;
        const char* text;
        int level;
    } cases[] = {
        {{"mcastfp-enc/rx1", "debug"},
         "Enabling Multicast fastpath encryption debug output (DebugLevel:3)\n",
         3},
        {{"mcastfp-enc/rx1", "debug", "7"},
         "Enabling Multicast fastpath encryption debug output (DebugLevel:7)\n",
         7},
        {{"mcastfp-enc/rx1", "debug", "on"},
         "Enabling Multicast fastpath encryption debug output (DebugLevel:3)\n",
         3},
        {{"mcastfp-enc/rx1", "debug", "off"},
         "Quenching Multicast fastpath encryption debug output\n",
         -1},
    };
    for (Case& c : cases) {
        // The context may be null because this command works on the process-wide object and not on
        // one receiver's path.
        MulticastFP::EncCommand(nullptr, &session, static_cast<int>(c.words.size()),
                                c.words.data());
        EXPECT_EQ(session.Take(), c.text);
        EXPECT_EQ(enc->Channel().GetLevel(&session), c.level) << c.text;
    }
}

// Turning encryption off, or a mode such as 0 or 2, removes the shared object and hands the key
// holder a null pair. FIPS mode keeps the object, and so does a mode that belongs to the other
// receiver, even with enc_enabled at 0.
TEST_F(MulticastFpTest, DisableRules) {
    // Each case: a first reload that creates the object, then the options of
    // a second one, and whether the object survives it.
    struct Case {
        const char* what;
        bool fips;
        const char* second;
        bool survives;
    } cases[] = {
        {"enc_enabled off", false, "[ENC]\nenc_enabled = 0\nenc_mode = 4\n", false},
        {"enc_enabled off in FIPS mode", true, "[ENC]\nenc_enabled = 0\nenc_mode = 4\n", true},
        {"mode 0", false, "[ENC]\nenc_enabled = 1\nenc_mode = 0\n", false},
        {"mode 2", false, "[ENC]\nenc_enabled = 1\nenc_mode = 2\n", false},
        {"mode 6 is the other receiver's", false, "[ENC]\nenc_enabled = 0\nenc_mode = 6\n", true},
        {"mode 3 leaves things", false, "[ENC]\nenc_enabled = 1\nenc_mode = 3\n", true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that entry 0 is this case's creation and entry 1 its
        // withdrawal.
        m_holder.m_given.clear();
        MulticastFP& fp = Make();
        auto first = MakeOptions(kEncRx1);
        fp.Reload(first.get());
        ASSERT_NE(MulticastFP::SharedEncryption(), nullptr) << c.what;
        // Switched only now, so that the object is created under the same conditions in each case
        // and FIPS mode bears on the second reload alone.
        SetFipsMode(c.fips);
        auto second = MakeOptions(
            std::string(kLan) + "[FASTPATH]\nbase = 100\nbitmap = 3\nencryption = 1\n" + c.second);
        fp.Reload(second.get());
        EXPECT_EQ(MulticastFP::SharedEncryption() != nullptr, c.survives) << c.what;
        if (!c.survives) {
            ASSERT_EQ(m_holder.m_given.size(), 2u) << c.what;
            EXPECT_EQ(m_holder.m_given[1].encryption, nullptr);
            EXPECT_EQ(m_holder.m_given[1].link, nullptr);
            EXPECT_EQ(MulticastFP::SharedLink(), nullptr);
        }
        SetFipsMode(false);
        // Must also drop a shared object that survived the case: the next one counts on its first
        // reload creating a new one and telling the key holder.
        m_fp.reset();
    }
}

TEST_F(MulticastFpTest, NoObjectOutsideTheDvbS2ProductOrForTheOtherReceiversMode) {
    // With another product mode the path itself still opens; only encryption is left out.
    m_hardware.m_product_mode = 1;
    MulticastFP& fp = Make();
    auto options = MakeOptions(kEncRx1);
    fp.Reload(options.get());
    EXPECT_TRUE(fp.IsOpen());
    EXPECT_EQ(MulticastFP::SharedEncryption(), nullptr);
    EXPECT_TRUE(m_holder.m_given.empty());

    m_hardware.m_product_mode = MulticastFpEncryption::kDvbS2ProductMode;
    MulticastFP& rx2 = Make(true);
    rx2.Reload(options.get());  // mode 4 belongs to receiver 1
    EXPECT_EQ(MulticastFP::SharedEncryption(), nullptr);

    // Mode 6 needs the second demodulator as well as the second receiver's path, so it is made
    // active before the reload.
    m_hardware.m_demod2 = true;
    auto mode6 = MakeOptions(std::string(kLan) +
                             "[FASTPATH_RX2]\nbase = 1\nbitmap = 1\nencryption = 1\n"
                             "[ENC]\nenc_enabled = 1\nenc_mode = 6\n");
    rx2.Reload(mode6.get());
    ASSERT_NE(MulticastFP::SharedEncryption(), nullptr);
    EXPECT_TRUE(MulticastFP::SharedEncryption()->SecondDemod());
    // The log was not cleared in this test, so the first encryption call of the whole run is the
    // one that switches receiver 1 off; neither earlier reload touched the switch.
    EXPECT_EQ(m_hardware.Calls("enc").front(), "enc rx1 0");
}

TEST_F(MulticastFpTest, RxOnlyModeSwitchesEncryptionAsAListenerToldAfterTheLayer) {
    TraceCapture trace;
    MulticastFP& fp = Make();
    auto options = MakeOptions(kEncRx1);
    fp.Reload(options.get());
    RxOnlyModeState& state = GetRxOnlyModeState();
    // The layer keeps the one change callback; the path only listens.
    EXPECT_FALSE(state.m_change_callback);
    ASSERT_EQ(state.m_listeners.count(MulticastFP::RxOnlyListenerKey()), 1u);
    ASSERT_NE(MulticastFP::SharedEncryption(), nullptr);

    // What the layer's callback sees: the encryption still up, the mode not yet stored.
    struct Layer {
        // Each pair holds whether the shared object exists and which mode is stored at the moment
        // of the callback.
        std::vector<std::pair<bool, bool>> seen;
        void Changed(bool) {
            seen.push_back(
                {MulticastFP::SharedEncryption() != nullptr, GetRxOnlyModeState().m_rx_only});
        }
    } layer;
    // The callback points at a local of this test, so no mode change may be requested once the
    // body ends; TearDown replaces the state without asking for one.
    state.m_change_callback = new MemberCallback1<Layer, bool>(&layer, &Layer::Changed);
    state.m_registered = true;

    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    EXPECT_EQ(MulticastFP::SharedEncryption(), nullptr);
    fp.Reload(options.get());  // while RX-only, a TRANSEC mode makes nothing
    EXPECT_EQ(MulticastFP::SharedEncryption(), nullptr);

    // No reload follows: the listener alone brings the object back, from the settings the path
    // kept.
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_NE(MulticastFP::SharedEncryption(), nullptr);
    // Going RX-only, the layer sees the object still there and the old mode, {true, false}; going
    // back it sees no object and RX-only still stored, {false, true}. A listener told before the
    // layer would turn the first value of both pairs round.
    EXPECT_EQ(layer.seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    const std::string text = trace.text();
    EXPECT_TRUE(text.find("Multicast fastpath encryption disabled\n") != std::string::npos);
    EXPECT_TRUE(text.find("Multicast fastpath encryption enabled\n") != std::string::npos);

    // The listener goes with the object; the layer's callback stays.
    m_fp.reset();
    EXPECT_EQ(state.m_listeners.count(MulticastFP::RxOnlyListenerKey()), 0u);
    EXPECT_TRUE(state.m_change_callback);
}

}  // namespace
}  // namespace Morvane
