/*
 * Exercises the recovery stack on a simulated board: prefix stripping, wiring, frames climbing
 * from the receive node, options, partial failures, console rows and the role maker. Most tests
 * use a fixture whose Build and BuildAndApply make the stack on demand in m_stack and keep the
 * parsed text in m_options; a derived fixture adds a modem control. The console commands, the
 * default FPGA nodes and the role factories are process-wide. Teardown and the loops over cases
 * therefore destroy the stack first and clear those tables after it, or one case would show up in
 * the next.
 */
#include "stack/recovery/recovery_stack_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/led_api.h"
#include "board/mdm_ctrl.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/dgram_package_receiver.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "stack/board/board_info.h"
#include "stack/manager/manager_test_fixture.h"
#include "stack/role/modem_role.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::ManagerTest;
using Testing::RecordingWritable;
using Testing::TraceCapture;
using Bytes = std::vector<uint8_t>;

// A parse failure is recorded against the test but does not stop it; the options are returned as
// they are.
Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

// Compares whole texts, so the expected string needs its closing newline and a mere part of a
// trace does not match.
bool Traced(const TraceCapture& trace, const std::string& text) {
    for (const std::string& line : trace.texts())
        if (line == text) return true;
    return false;
}

// Keeps what reaches it, in the tun interface's place; refuses when told to.
class RecordingLayer : public Protocol {
  public:
    RecordingLayer() : Protocol(string("recording")) {}
    bool PushUp(MssgBuf* buffer) override {
        // A refusal leaves the buffer untouched, because the layer below still owns it and
        // releases it.
        if (m_refuse) return false;
        // The bytes are copied out before the release gives the buffer back.
        m_received.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        MssgBuf::Release(buffer, "recording");
        return true;
    }
    std::vector<Bytes> m_received;
    bool m_refuse = false;
};

// The caller owns the result. Empty input skips the copy, since the data pointer of an empty
// vector may be null, and yields a buffer of length 0.
MssgBuf* BufferOf(const Bytes& bytes) {
    MssgBuf* buffer = MssgBuf::Allocate("test", 64);
    if (!bytes.empty()) std::memcpy(buffer->Data(), bytes.data(), bytes.size());
    buffer->m_length = static_cast<uint32_t>(bytes.size());
    return buffer;
}

// ---- RecoveryLayer ----

TEST(RecoveryLayer, StripsThePrefixAndDropsWhatLeavesNothing) {
    // "up" is what the recorder should hold afterwards, and "too_small" tells whether the drop
    // must be traced. A refusal from above leaves "up" empty without that trace.
    struct Case {
        const char* what;
        Bytes in;
        bool refuse;
        std::vector<Bytes> up;
        bool too_small;
    };
    // The sizes sit around the limit of four: 0 and 3 fail the length test, 4 passes it but leaves
    // nothing after the strip, and 5 is the smallest that delivers a byte.
    const Case cases[] = {
        {"empty", {}, false, {}, true},
        {"three bytes", {0x00, 0x01, 0x08}, false, {}, true},
        {"the prefix alone", {0x00, 0x01, 0x08, 0x00}, false, {}, true},
        {"one byte behind the prefix", {0x00, 0x01, 0x08, 0x00, 0x45}, false, {{0x45}}, false},
        {"a packet",
         {0x00, 0x07, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14},
         false,
         {{0x45, 0x00, 0x00, 0x14}},
         false},
        // Refused above: released here, and still reported as taken.
        {"refused above", {0x00, 0x01, 0x08, 0x00, 0x45}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a trace of an earlier one cannot satisfy the check below.
        TraceCapture trace;
        SatRecoveryTalvorStackMgr::RecoveryLayer layer;
        RecordingLayer above;
        above.m_refuse = c.refuse;
        layer.SetUpper(&above);
        EXPECT_STREQ(layer.GetName().c_str(), "RecoveryLayer");
        MssgBuf* buffer = BufferOf(c.in);
        // Counted while the test buffer is already out of the pool, hence the one more expected
        // after PushUp. A leak would leave the count unchanged.
        const uint32_t free_before = MssgBuf::FreeCount();
        EXPECT_TRUE(layer.PushUp(buffer));
        EXPECT_EQ(above.m_received, c.up);
        // Whoever took it, the buffer is back in the pool.
        EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
        EXPECT_EQ(Traced(trace, "RecoveryLayer::PushUp: Dropping packet too small\n"), c.too_small);
    }
}

// ---- The stacks on a simulated board ----

constexpr char kRecoveryOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[RX1]\ndevice_name = rx1\n"
    "[SAT0_1]\naddress = 10.9.8.7\nnetmask = 255.255.255.252\n";

class RecoveryStackTest : public ManagerTest {
  protected:
    RecoveryStackTest() : ManagerTest(133) {}

    // The module is emptied before the node is added, and the node is in place before a test makes
    // a stack that opens it. m_rx1 is borrowed from m_module and must not be used after a Reset of
    // the module.
    void SetUp() override {
        ManagerTest::SetUp();
        m_module.Reset();
        m_rx1 = static_cast<Sim::FpgaRxNode*>(
            m_module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>()));
        SetDefaultFpgaNodes(&m_nodes);
        ConsoleClearCommands();
    }
    // The stack goes first: its driver works on the simulated nodes and the console rows point
    // into it. The base fixture is taken down last.
    void TearDown() override {
        m_stack.reset();
        ConsoleClearCommands();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        ManagerTest::TearDown();
    }

    // Makes a plain satellite stack when there is none. A test that wants a derived class puts it
    // into m_stack beforehand; the cast holds as long as m_stack gets nothing but this class or
    // one derived from it.
    SatRecoveryTalvorStackMgr& Recovery() {
        if (!m_stack) m_stack = std::make_unique<SatRecoveryTalvorStackMgr>();
        return static_cast<SatRecoveryTalvorStackMgr&>(*m_stack);
    }
    // Passes false, so no FPGA images are loaded. InitRecovery returns true even when the build or
    // the management side fails, so tests look for those failures in the traces.
    bool Build(const std::string& text = kRecoveryOptions) {
        m_options = Parse(text);
        return Recovery().InitRecovery(m_options, false);
    }
    // Applies the same options that were built with, as both the options and the extras. The
    // result is in effect that of ApplyOptions.
    bool BuildAndApply(const std::string& text = kRecoveryOptions) {
        return Build(text) && Recovery().ApplyOptions(m_options, m_options);
    }

    static std::string Listing() {
        RecordingWritable out;
        Console::GlobalCommandTree().DumpAll(&out);
        return out.Take();
    }
    // Executes the words as a caller of level 4 with debug on and returns what was written. A word
    // without a row gives text as well, such as "% Unknown command: oob".
    static std::string Run(const std::vector<std::string>& words) {
        RecordingWritable out;
        Console::Caller caller;
        caller.m_out = &out;
        caller.m_level = 4;
        caller.m_debug = true;
        Console::GlobalCommandTree().Execute(words, caller);
        return out.Take();
    }

    // Declared before m_nodes, which keeps its address.
    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    Sim::FpgaRxNode* m_rx1 = nullptr;
};

// A multicast frame of the outbound as the hub sends it: the UD link header
// (multicast address word 0x7FFD, control 0xC1), then the stack's prefix
// (VLAN 1, EtherType 0x0800) and the host's packet.
const Bytes kMulticastFrame = {0x7F, 0xFD, 0xC1, 0x00, 0x00, 0x00,  // link header
                               0x00, 0x01, 0x08, 0x00,              // prefix
                               0x45, 0x00, 0x00, 0x1C, 0xAB};

// Looks at the pointers alone, right after the build and before options are applied; the next test
// sends frames through the same chain.
TEST_F(RecoveryStackTest, BuildWiresTheFirstReceivePathUpToTheTunnelAndNothingDown) {
    ASSERT_TRUE(Build());
    SatRecoveryTalvorStackMgr& s = Recovery();
    ASSERT_NE(s.m_rx_driver, nullptr);
    EXPECT_EQ(s.m_fpga_shim.GetDriver(), s.m_rx_driver);
    EXPECT_EQ(s.m_fpga_shim.GetRxControl(), s.m_rx_driver);
    EXPECT_EQ(s.m_rx_driver->GetRxAlignment(), 16u);
    EXPECT_EQ(s.m_rx_driver->GetRxReserve(), 6u);
    EXPECT_STREQ(s.m_fpga_shim.GetName().c_str(), "sat0-rx1");
    EXPECT_EQ(s.m_fpga_shim.RxHeadroom(), 64u);
    EXPECT_EQ(s.m_fpga_shim.TxQueueLimit(), 128u);

    // The step from the OOB layer to the multicast layer is missing here because it is made with
    // SetMulticastSink, not SetUpper.
    EXPECT_EQ(s.m_fpga_shim.GetUpper(), &s.m_recovery_oob);
    EXPECT_EQ(s.m_ll_multicast.GetUpper(), &s.m_vlan_layer);
    EXPECT_EQ(s.m_vlan_layer.GetUpper(), &s.m_recovery_layer);
    // Converted to the common base first, so that both sides are compared as addresses of the same
    // type.
    EXPECT_EQ(s.m_recovery_layer.GetUpper(), static_cast<Protocol*>(s.m_ktun));
    // The recovery stack never transmits on the satellite.
    for (Protocol* layer :
         std::vector<Protocol*>{&s.m_recovery_layer, &s.m_vlan_layer, &s.m_ll_multicast,
                                &s.m_recovery_oob, &s.m_fpga_shim})
        EXPECT_EQ(layer->GetLower(), nullptr) << layer->GetName().c_str();
    EXPECT_EQ(s.m_frame_length_ms, 100u);
}

// Of four frames, the one with address word 0x0123 is dropped by the OOB layer, giving 3 packets
// and 1 drop in its counters. The frame that ends with its prefix goes further and is dropped by
// RecoveryLayer, so two payloads arrive.
TEST_F(RecoveryStackTest, FramesFromTheFirstReceiverReachTheLayerInTheTunnelsPlace) {
    TraceCapture trace;
    ASSERT_TRUE(BuildAndApply());
    SatRecoveryTalvorStackMgr& s = Recovery();
    RecordingLayer tun;
    // Done after the build, which sets the tunnel as the upper layer and would overwrite the
    // recorder.
    s.m_recovery_layer.SetUpper(&tun);

    const Bytes not_multicast = {0x01, 0x23, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x45};
    const Bytes prefix_only = {0x7F, 0xFD, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00};
    const Bytes one_byte = {0x7F, 0xFD, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x99};
    for (const Bytes* frame : {&kMulticastFrame, &not_multicast, &prefix_only, &one_byte})
        ASSERT_TRUE(m_rx1->InjectFrame(frame->data(), frame->size()));
    // One call drains all four injected frames.
    s.m_rx_driver->OnReadable();

    EXPECT_EQ(tun.m_received, (std::vector<Bytes>{{0x45, 0x00, 0x00, 0x1C, 0xAB}, {0x99}}));
    EXPECT_TRUE(Traced(trace, "RecoveryLayer::PushUp: Dropping packet too small\n"));
    EXPECT_EQ(s.m_recovery_oob.Stats().GetInt(OOB::RecoveryOOB::kRxPackets), 3);
    EXPECT_EQ(s.m_recovery_oob.Stats().GetInt(OOB::RecoveryOOB::kRxDropped), 1);
}

// The two extra groups carry values that differ from the defaults, 77 in place of the device id
// and 0 in place of a required signature, so a group that is not read would show.
TEST_F(RecoveryStackTest, ApplyOptionsSetsThePackageReceiverAndTheOobSizes) {
    TraceCapture trace;
    ASSERT_TRUE(BuildAndApply(std::string(kRecoveryOptions) +
                              "[NMS]\ndownload_monitor_credentials = 77\n"
                              "[FIPS]\nrequire_options_signature = 0\n"));
    SatRecoveryTalvorStackMgr& s = Recovery();
    ASSERT_NE(s.m_package_receiver, nullptr);
    EXPECT_EQ(s.m_package_receiver->GetFilterAddress(), "INET;10.9.8.7;9000");
    EXPECT_EQ(s.m_package_receiver->GetGroup(), "PACKAGE_RXER");
    EXPECT_EQ(s.m_package_receiver->GetDeviceId(), GetLocalDid());
    EXPECT_EQ(s.m_package_receiver->GetCredentials(), 77u);
    EXPECT_FALSE(s.m_package_receiver->RequiresSignature());
    EXPECT_EQ(s.m_package_receiver->GetStackManager(), &s);
    EXPECT_TRUE(static_cast<bool>(s.m_package_receiver->GetRebootCallback()));
    EXPECT_TRUE(static_cast<bool>(s.m_package_receiver->GetOptionsPackageCallback()));
    // The tunnel flag follows SAT0_1 even when the interface cannot be made.
    EXPECT_TRUE(s.m_ktun_active);
    // No hardware facade here: the default frame length.
    EXPECT_EQ(s.m_frame_length_ms, 100u);
    EXPECT_EQ(s.m_recovery_oob.GetFrameLengthMs(), 100u);
    // The options have no MODEM_PARAMETERS group, so the code rate falls back to 0, and that still
    // has to give a usable size.
    EXPECT_GT(s.m_recovery_oob.GetPayloadSize(), 0u);
}

// The first two cases stop at the package target, the third at the receive driver, which comes
// later in ApplyOptions. The trace tells which step refused.
TEST_F(RecoveryStackTest, ApplyOptionsFailsWithoutAPackageTargetOrAReceiveNode) {
    struct Case {
        const char* what;
        std::string options;
        bool remove_node;
        const char* trace;
    };
    // Has neither RX1 nor SAT0_1; each case adds the groups it needs.
    const std::string base =
        "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n";
    const Case cases[] = {
        {"no SAT0_1", base + "[RX1]\ndevice_name = rx1\n", false,
         "Fail to set multicast package receiver target to satellite address\n"},
        {"SAT0_1 without an IPv4 address",
         base + "[RX1]\ndevice_name = rx1\n[SAT0_1]\naddress = x\n", false,
         "Fail to set multicast package receiver target to satellite address\n"},
        {"no receive node", kRecoveryOptions, true, "Unable to reload layers (rx1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_stack.reset();
        ConsoleClearCommands();
        // The node is not put back, so this case has to stay the last one in the table.
        if (c.remove_node) m_module.Reset();
        TraceCapture trace;
        // Succeeds without a node too: the build makes the driver object, and the node is first
        // missed when the options are applied.
        ASSERT_TRUE(Build(c.options));
        EXPECT_FALSE(Recovery().ApplyOptions(m_options, m_options));
        EXPECT_TRUE(Traced(trace, c.trace));
    }
}

TEST_F(RecoveryStackTest, ABoardRecordMissingAtTheBuildStillStartsTheManagementSide) {
    // The count proves that the record was there to be removed, so the test cannot pass on a wrong
    // path.
    ASSERT_GT(fs::remove_all(Path("/proc/board_info")), 0u);
    // Drops a record loaded earlier, so that the build has to look for the removed one.
    BoardInfo::ClearForTest();
    TraceCapture trace;
    EXPECT_TRUE(Build());
    EXPECT_TRUE(Traced(trace, "Failed to get board-info\n"));
    // A missing record makes BuildStack return true early, so the trace of a failed build must be
    // absent although nothing was built.
    EXPECT_FALSE(Traced(trace, "SatRecoveryTalvorStackMgr::faied to InitStack()\n"));
    EXPECT_FALSE(Traced(trace, "SatRecoveryTalvorStackMgr::InitMncServer failed\n"));
    // Nothing of the receive path was made.
    EXPECT_EQ(Recovery().m_rx_driver, nullptr);
    // The "oob" row is registered with the receive path, which the early return skips.
    EXPECT_EQ(Run({"oob"}), "% Unknown command: oob\n");
}

// The receive path is finished before the management side starts, so the driver exists in spite of
// the failure.
TEST_F(RecoveryStackTest, AFailingCertificateAuthorityFailsOnlyTheManagementSide) {
    // A file where the certificate directory should be.
    fs::remove_all(Path("/etc/morvane/certs_sha512"));
    Testing::Put(Path("/etc/morvane/certs_sha512"), "not a directory\n");
    TraceCapture trace;
    EXPECT_TRUE(Build());
    EXPECT_TRUE(Traced(trace, "Failed to init CA handler\n"));
    EXPECT_TRUE(Traced(trace, "SatRecoveryTalvorStackMgr::InitMncServer failed\n"));
    EXPECT_FALSE(Traced(trace, "SatRecoveryTalvorStackMgr::faied to InitStack()\n"));
    EXPECT_NE(Recovery().m_rx_driver, nullptr);
}

// The stub script's exit code decides: with 0 the build goes on, with 3 InitFpgas is false and
// BuildStack returns before it makes the driver. InitRecovery is true in both cases.
TEST_F(RecoveryStackTest, TheRemoteRecoveryStackLoadsTheImagesBeforeTheBuild) {
    struct Case {
        const char* exit_code;
        bool built;
    };
    for (const Case& c : {Case{"0\n", true}, Case{"3\n", false}}) {
        SCOPED_TRACE(c.exit_code);
        m_stack.reset();
        ConsoleClearCommands();
        // Removes the calls of the previous case, so that the one found below belongs to this
        // stack.
        fs::remove(Path(Sim::kStubLog));
        Testing::Put(Path(Sim::StubExitCodePath("load_fpgas_remote.sh")), c.exit_code);
        // Stored directly, so that Recovery() returns this object and does not make the plain
        // satellite stack.
        m_stack = std::make_unique<RemoteRecoveryTalvorStackMgr>();
        m_options = Parse(kRecoveryOptions);
        TraceCapture trace;
        // Called here and not through Build, which would pass false and skip the load.
        EXPECT_TRUE(Recovery().InitRecovery(m_options, true));
        EXPECT_NE(StubCalls().find("/usr/sbin/load_fpgas_remote.sh "), std::string::npos);
        EXPECT_EQ(Traced(trace, "LoadFPGAImage fail, return\n"), !c.built);
        EXPECT_EQ(Traced(trace, "SatRecoveryTalvorStackMgr::faied to InitStack()\n"), !c.built);
        EXPECT_EQ(Recovery().m_rx_driver != nullptr, c.built);
    }
}

// The whole console of a recovery stack without a DVB-S2 facade.
TEST_F(RecoveryStackTest, TheConsoleListsTheRecoveryRows) {
    // The whole text is compared, so a row added, dropped or given another access mask fails here.
    // The rows come in ASCII order, capitals first, and not in the order of registration.
    ASSERT_TRUE(BuildAndApply());
    const std::string expected =
        "DID                              0xFFFFFFFE -     Show modem identification number\n"
        "dgm_pkg_rx                       0x00000004 -     Datagram Package Download Receiver "
        "control\n"
        "eloop                            0xFFFFFFFE -     Display Event loop status\n"
        "fpga                             0x00000004 debug FPGA Rx1 Driver\n"
        "ktun                             0xEFFFFFFE -     Kernel Tunnel Command\n"
        "laninfo                          0xFFFFFFFE -     View IP address/netmask\n"
        "oob                              0xEFFFFFFE -     OOB control\n"
        "remotestate                      0xEFFFFFFE -     Displays the current remote state\n"
        "sn                               0xFFFFFFFE -     Show modem serial number\n"
        "tlev                             0xFFFFFFFE -     Trace control\n";
    EXPECT_EQ(Listing(), expected);
}

TEST_F(RecoveryStackTest, KtunForwardsItsWordsAndSaysNothingWithoutAnInterface) {
    ASSERT_TRUE(BuildAndApply());
    const std::string with = Run({"ktun", "stats"});
    EXPECT_NE(with.find("tx_packets"), std::string::npos) << with;
    delete Recovery().m_ktun;
    // The command tests this pointer at each call; left as it was, it would lead to the deleted
    // interface.
    Recovery().m_ktun = nullptr;
    EXPECT_EQ(Run({"ktun", "stats"}), "");
}

// ---- With the modem control's facade ----

class RecoveryFacadeTest : public RecoveryStackTest {
  protected:
    void SetUp() override {
        RecoveryStackTest::SetUp();
        m_modem.Install();
    }
    void TearDown() override {
        // The stack has to go while the modem control still stands, since its destructor takes the
        // lock listener back from the facade. The second reset in the base teardown then finds
        // nothing to do.
        m_stack.reset();
        m_modem.Remove();
        RecoveryStackTest::TearDown();
    }
    void MakeModem(const std::string& text) { m_modem.Make(text); }
    MdmCtrl* Modem() const { return m_modem.m_mdm; }

    Testing::TestModem m_modem;
};

TEST_F(RecoveryFacadeTest, TheCodingReporterAndItsRowComeOnlyWithProductModeTwo) {
    struct Case {
        const char* product_mode;
        bool row;
    };
    // The "dvbs" case has a facade too, so it shows that the product mode decides about the row
    // and not the mere presence of a modem control.
    for (const Case& c : {Case{"dvbs2", true}, Case{"dvbs", false}}) {
        SCOPED_TRACE(c.product_mode);
        MakeModem(std::string("[OPTIONS_FILE]\nproduct_mode = ") + c.product_mode + "\n");
        ASSERT_TRUE(Build());
        const std::string listing = Listing();
        EXPECT_EQ(listing.find("dvbs2                            0x00000004 -     dvbs2 stats, "
                               "params and debug\n") != std::string::npos,
                  c.row)
            << listing;
        m_stack.reset();
        ConsoleClearCommands();
        // Released after the stack that used its facade, so that the next case can make one with
        // another mode.
        m_modem.Release();
    }
}

// ApplyOptions hooks the OOB layer's listener into the facade, so the events are sent after
// BuildAndApply; a mere build would not connect them.
TEST_F(RecoveryFacadeTest, TheFacadesLockEventsReachTheOobLayerUntilTheStackGoes) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    ASSERT_TRUE(BuildAndApply());
    OOB::RecoveryOOB& oob = Recovery().m_recovery_oob;
    EventArgs::Byte value;
    value.m_value = 1;
    ASSERT_TRUE(Modem()->Board()->SendEvent(E_Event_ModemIsUnlocked, 0, DEV_COMMON_EXT, &value));
    // The value after the unlock is kept and compared with the one after the lock, so the test
    // depends on the change and not on particular LED codes.
    const int unlocked = oob.GetRx1Led();
    ASSERT_TRUE(Modem()->Board()->SendEvent(E_Event_ModemIsLocked, 0, DEV_COMMON_EXT, &value));
    EXPECT_NE(oob.GetRx1Led(), unlocked);
    // The facade outlives the stack: it must not reach a layer that is gone.
    m_stack.reset();
    // By now the destructor has cleared the listener, and sending the event must still succeed.
    EXPECT_TRUE(Modem()->Board()->SendEvent(E_Event_ModemIsLocked, 0, DEV_COMMON_EXT, &value));
}

// The maker role selection finds for the remote in recovery.
TEST(RecoveryRole, TheInstalledMakerKeepsTheOtherMakers) {
    // The table is process-wide, so it is saved here and put back at the end for the tests that
    // follow.
    const RoleFactories before = GetRoleFactories();
    auto other = []() -> TalvorStackMgr* { return nullptr; };
    // The plus sign turns the lambda, which captures nothing, into a function pointer that can be
    // stored and compared. One maker set and one null show that both kinds are kept.
    SetRoleFactories({+other, nullptr, nullptr});
    InstallRecoveryRoleFactory();
    const RoleFactories after = GetRoleFactories();
    EXPECT_EQ(after.tdma_remote, +other);
    EXPECT_EQ(after.scpc_remote, nullptr);
    EXPECT_EQ(after.remote_recovery, &MakeRemoteRecoveryStack);
    SetRoleFactories(before);
}

}  // namespace
}  // namespace Morvane
