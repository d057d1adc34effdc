/*
 * Tests the stack manager from construction through Init, option reloads and level resets to
 * Shutdown, and defines the fixture members this takes. SetUp lays a simulated board root in a
 * temporary directory and puts a hand-driven clock in place; Stack() then makes the manager on
 * first use, Init wires its layers and makes the packet driver, and ApplyOptions loads settings
 * into them. Much of what the manager touches is process-wide (board info, router flags, console
 * commands, event log, CA handler, host certificate), so each test depends on SetUp and TearDown
 * putting it back. Failures are provoked by spoiling a file or a member between two of these
 * steps, then matched by return value and trace text.
 */
#include "stack/manager/talvor_stack_mgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"
#include "drivers/packet/packet_socket_seam.h"
#include "drivers/vossel/vossel_driver.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/net/cpu_perf.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "messages/info_request/info_request_messages.h"
#include "messages/xdr/message_handler.h"
#include "mgmt/console_command.h"
#include "mgmt/dgram_package_receiver.h"
#include "mgmt/event_log.h"
#include "mgmt/nms_report.h"
#include "mgmt/package_jobs.h"
#include "mgmt/telnet_console_server.h"
#include "mgmt/tls_context.h"
#include "net/os/interface_seam.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "platform/sim/sim_board.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "stack/error/startup_state.h"
#include "stack/manager/boot_stack_mgr.h"
#include "stack/manager/level_reset.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

// Packet sockets that cannot be made.
class NoPacketSockets : public LibcPacketSockets {
  public:
    // Fails as the system call would, with -1 and errno set, whatever the arguments. The "packet
    // driver" reload case builds a PacketDriver on this class to make its Reload fail after Init
    // has succeeded.
    int Socket(int, int, int) override {
        errno = EACCES;
        return -1;
    }
};

namespace fs = std::filesystem;
using Testing::Put;
using Testing::RunInNetworkNamespace;
using Testing::Slurp;
using Testing::TempSysRoot;
using Testing::TraceCapture;
using Testing::TraceLine;

using Testing::kBaseOptions;
constexpr uint32_t kSerial = Testing::kManagerTestSerial;
// SetUp gives this address to ixp0, and the reload test compares it with m_lan_mac, so it must
// differ from the addresses that other tests give ixp1 and sat0.
constexpr uint8_t kLanMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};

// Uses EXPECT and not ASSERT because an ASSERT cannot stand in a function that returns a value. A
// text that does not parse marks the test failed, yet the caller still goes on with whatever was
// read.
Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

// One text in the disk store's file form.
std::string StoreFile(const std::string& text) {
    // The line before the text holds its length in bytes, and nothing follows the text itself:
    // "ab" ends the result with "2", a newline and "ab". The count must be that of the exact text,
    // its trailing newline included.
    return "==0010==\n\n0\n1\n" + std::to_string(text.size()) + "\n" + text;
}

// The local key and a self-signed certificate over it, as PEM texts.
struct LocalCredentials {
    std::string key, cert;
};
const LocalCredentials& Credentials() {
    // A static local, so the certificate is signed once at the first call and the same pair serves
    // the later tests. Each SetUp writes both texts to its own root, so a test may delete or
    // replace its files without harming the next.
    static const LocalCredentials credentials = [] {
        LocalCredentials made;
        Testing::TestCa ca;
        Testing::CertOptions options;
        options.common_name = "DID_4242";
        Testing::X509Ptr cert = ca.SelfSigned(options);
        made.cert = Testing::ToPem(cert.get());
        // The null cipher and passphrase arguments below leave the PEM text unencrypted.
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2), nullptr,
                                 nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // This yields a pointer into the BIO's own buffer, without a terminating zero. The text
        // must therefore be copied by length, and before BIO_free releases the buffer.
        const long length = BIO_get_mem_data(bio, &data);
        made.key.assign(data, static_cast<size_t>(length));
        BIO_free(bio);
        return made;
    }();
    return credentials;
}

}  // namespace

namespace Testing {

// The model is just kept here and goes into the simulated root in SetUp. Derived fixtures pass
// another number, such as 160 in TapModeTest, since the model decides whether tap mode is
// possible.
ManagerTest::ManagerTest(int model) : m_model(model), m_root(std::make_unique<TempSysRoot>()) {}
ManagerTest::~ManagerTest() = default;

// The root has to exist before BoardInfo::Load reads the board from it, and the old board data has
// to be cleared first, as it belongs to the process and not to the test. The files and the
// interface come next, so that Init finds them.
void ManagerTest::SetUp() {
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(m_root->Dir(), m_model, kSerial, &error)) << error;
    BoardInfo::ClearForTest();
    ASSERT_TRUE(BoardInfo::Load());
    HwCapability::ResetForTest();
    SetLocalNMDID(NMDID(kSerial, 0));
    // BspVersion() returns the file's text with its newline, as InitWiresTheColumnsRouterAndDriver
    // checks. The failure cases remove this file or put a directory in its place.
    Put(Path("/pkg/sim-bsp/version"), "bsp 7.1.0\n");
    // With a key already on disk, Init has no pair to generate, which spares each test the RSA
    // work. WithoutALocalKeyTheHandlerMakesAPairThatTheTlsContextTakes deletes it to take the
    // other path.
    Put(Path("/etc/morvane/certs_sha512/x509_local_key.txt"), StoreFile(Credentials().key));
    Put(Path("/etc/morvane/certs_sha512/x509_local_cert.txt"), StoreFile(Credentials().cert));
    fs::create_directories(Path("/etc/network"));
    fs::create_directories(Path("/var/run/morvane"));
    // ixp0 is both the interface that the options here name and the device a reload falls back to
    // when ETH0 names none, so nearly every reload needs it.
    ASSERT_TRUE(CreateSimulatedInterface("ixp0", kLanMac));
    m_old_cwd = fs::current_path();
    // Files opened by a relative name now land in the test's own root. The previous directory is
    // kept because TearDown has to leave this one before the root is deleted.
    fs::current_path(Path("/var/run/morvane"));
    SetProgramName("talvor");
    // From here on time moves just when a test moves it, so expiry times can be compared to the
    // microsecond. The clock is a member of the fixture, hence the withdrawal in TearDown.
    SetClock(&m_clock);
    // The flags are global, and a reload without rip_failover_fast leaves that flag as it was.
    // Without this reset a test would inherit the value from the one before.
    GetRouterFlags() = RouterFlags();
    // The responder's own default is every interface's port 1492.
    TalvorUdpQueryResponder::SetDefaultListenForTest("INET;127.0.0.1;0");
}

// gtest calls this even when SetUp or the test body stopped at a fatal assertion, so it undoes
// each step without asking how far the test came.
void ManagerTest::TearDown() {
    // The stack goes first, while the clock, the root, the working directory and the extras that
    // its destructor may still touch are in place.
    m_stack.reset();
    TalvorUdpQueryResponder::SetDefaultListenForTest(nullptr);
    GetNmsReport().Shutdown();
    ResetResetActionsForTest();
    // Must come before the fixture dies: the global clock pointer refers to m_clock, a member of
    // it.
    SetClock(nullptr);
    ResetTickDefaults();
    SetProgramName(nullptr);
    fs::current_path(m_old_cwd);
    PublishExtras(nullptr);
    GetRouterFlags() = RouterFlags();
    BoardInfo::ClearForTest();
    HwCapability::ResetForTest();
}

// Plain concatenation with no separator, so board_path has to bring its own leading slash.
std::string ManagerTest::Path(const std::string& board_path) const {
    return m_root->Dir() + board_path;
}
// Slurp answers "<missing>" when there is no log, so a test that expects no program to have run
// compares with that text and not with an empty string.
std::string ManagerTest::StubCalls() const { return Slurp(Path(Sim::kStubLog)); }

// Has to run before Make, which fails unless the controller it creates has an Ext() device. The
// global query pointer refers to a member of this object, so Remove must be called before the
// object goes.
void TestModem::Install() {
    SetBoardQueries(&m_queries);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
}

// The ASSERTs return from this function alone. A caller that goes on after a failure may hold a
// null m_mdm.
void TestModem::Make(const std::string& text) {
    ASSERT_TRUE(m_options.Parse(text.c_str(), false)) << text;
    m_mdm = CreateKelvraMdmCtrl(&m_options);
    ASSERT_NE(m_mdm, nullptr);
    // The new controller must also be the one that the static Factory() hands out, since code that
    // asks there would otherwise work on another object.
    ASSERT_EQ(MdmCtrl::Factory(), m_mdm);
    ASSERT_NE(m_mdm->Ext(), nullptr);
}

// The pointer is cleared after the release, so a second call, such as the one Remove makes after a
// test's own, does nothing.
void TestModem::Release() {
    if (m_mdm) m_mdm->Release();
    m_mdm = nullptr;
}

// The controller is released first, while the queries and the device creator it was built with are
// still installed.
void TestModem::Remove() {
    Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    SetBoardQueries(nullptr);
}

// Making the stack on first use lets a test set the clock, or put a class of its own into m_stack,
// beforehand. After m_stack.reset() the next call makes a fresh stack, which is how a test gets a
// second Init.
TalvorStackMgr& ManagerTest::Stack() {
    if (!m_stack) m_stack = std::make_unique<BootTalvorStackMgr>();
    return *m_stack;
}
// The parsed options stay in the fixture's m_options, so they outlive the call and InitAndApply or
// a test can hand the same ones to ApplyOptions.
bool ManagerTest::Init(const std::string& text) {
    m_options = Parse(text);
    return Stack().Init(m_options);
}
// Does not call Init; the tests do that first. This lets them change the wired stack between the
// two steps, or reload it several times with different texts.
bool ManagerTest::Apply(const std::string& text) {
    m_options = Parse(text);
    return Stack().ApplyOptions(m_options, m_options);
}
bool ManagerTest::InitAndApply(const std::string& text) {
    // The && matters: a stack whose Init failed is not given options. ApplyOptions gets the
    // options that Init has just parsed into m_options.
    return Init(text) && Stack().ApplyOptions(m_options, m_options);
}

}  // namespace Testing

namespace {

using Testing::ManagerTest;

// ---- Root timer ----

size_t TimesKept(const BaseTimer* timer) {
    // Counts by address in the event loop's own list, so 0 means not armed and 2 would mean that
    // re-arming added the timer without taking out the old entry.
    size_t n = 0;
    const auto& timers = GlobalEventLoop().Timers();
    for (auto* node = timers.First(); node != nullptr; node = timers.Next(node))
        n += node->m_value == timer;
    return n;
}

TEST_F(ManagerTest, RootTimerIsArmedFarAheadWhenIdleAndHeldOnce) {
    // The clock starts 1 ms short of a full second, so that both deadlines below have to carry
    // from microseconds into seconds.
    m_clock.SetTime(1000000000, 999000);
    TalvorStackMgr& stack = Stack();
    RootTimer* root = stack.m_root_timer;
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->m_name, "RootTimer");
    EXPECT_STREQ(stack.GetName(), "root");

    stack.OnNextChanged();
    ASSERT_TRUE(root->m_scheduled);
    // 0x7FFFFFFF ms = 2147483 s 647 ms, carried into the seconds.
    EXPECT_EQ(root->m_expiry_sec, 1000000000 + 2147483 + 1);
    // 999000 + 647000 = 1646000 microseconds; one second is carried, which leaves 646000.
    EXPECT_EQ(root->m_expiry_usec, 646000);

    // A timer directly under the stack pulls the root timer in: 1000000000.999 s plus 1500 ms is
    // 1000000002.499 s.
    Timer::CallbackTimer once("once");
    once.SetManager(&stack);
    ASSERT_TRUE(once.Start(1500));
    stack.OnNextChanged();
    EXPECT_EQ(TimesKept(root), 1u);
    EXPECT_EQ(root->m_expiry_sec, 1000000002);
    EXPECT_EQ(root->m_expiry_usec, 499000);

    // Gone with Shutdown: the manager no longer arms anything.
    stack.Shutdown();
    EXPECT_EQ(stack.m_root_timer, nullptr);
    // Still answers true with no root timer left, so a timer that reports a change during teardown
    // meets neither a null pointer nor an error.
    EXPECT_TRUE(stack.OnNextChanged());
}

// Cancelling the first of timers due at once leaves the loop's timer as it
// is; with the last one gone it follows the stack's next timer.
TEST_F(ManagerTest, RootTimerStaysWhileEqualTimersAreCancelledFromTheFront) {
    m_clock.SetTime(1000000000, 0);
    TalvorStackMgr& stack = Stack();
    RootTimer* root = stack.m_root_timer;
    ASSERT_NE(root, nullptr);
    stack.OnNextChanged();
    std::vector<std::unique_ptr<Timer::CallbackTimer>> timers;
    // The clock stands still in this loop, so the six timers share one expiry, 20 ms after the
    // start, and cancelling one of them changes nothing about when the next is due.
    for (int i = 0; i < 6; ++i) {
        timers.push_back(std::make_unique<Timer::CallbackTimer>("ack"));
        timers.back()->SetManager(&stack);
        ASSERT_TRUE(timers.back()->Start(20));
    }
    ASSERT_EQ(root->m_expiry_sec, 1000000000);
    ASSERT_EQ(root->m_expiry_usec, 20000);

    // A re-arming would show in the microseconds.
    for (size_t i = 0; i + 1 < timers.size(); ++i) {
        // A deadline worked out anew from this moment in whole milliseconds would end in 333
        // microseconds and not in 000, so the comparison below tells an untouched timer from one
        // armed again.
        m_clock.AdvanceUs(333);
        timers[i]->Deactivate();
        EXPECT_EQ(root->m_expiry_sec, 1000000000);
        EXPECT_EQ(root->m_expiry_usec, 20000);
        EXPECT_EQ(TimesKept(root), 1u);
    }
    m_clock.AdvanceUs(333);
    timers.back()->Deactivate();
    EXPECT_EQ(TimesKept(root), 1u);
    // The stack may still have timers of its own, so the expected deadline is taken from what it
    // reports and not fixed in the test. No timer at all stands for the longest wait, 0x7FFFFFFF
    // ms.
    const uint32_t next = stack.TimeToNext();
    const int64_t next_ms = next == Timer::kNoTimer ? 0x7FFFFFFF : next;
    // Widened to 64 bits before multiplying: a billion seconds in microseconds is far beyond 32
    // bits.
    EXPECT_EQ(static_cast<int64_t>(root->m_expiry_sec) * 1000000 + root->m_expiry_usec,
              m_clock.m_us + next_ms * 1000);
}

// ---- Construction, Shutdown, destruction ----

TEST_F(ManagerTest, ConstructionWiresTimersAndRouterAsTheBaseSays) {
    TalvorStackMgr& stack = Stack();
    // A timer's manager decides which branch of the timer tree carries it. The heartbeat,
    // statistics and certificate timers hang under "mnc", RIP and the LAN shim under the eth0
    // column, VRRP and the query responder under the stack itself.
    EXPECT_STREQ(stack.m_mnc_timers.GetName(), "mnc");
    EXPECT_EQ(stack.m_mnc_timers.GetManager(), &stack);
    EXPECT_EQ(stack.m_int0.GetManager(), &stack);
    EXPECT_EQ(stack.m_eth0.GetManager(), &stack);
    EXPECT_EQ(stack.m_heartbeat->GetManager(), &stack.m_mnc_timers);
    EXPECT_EQ(stack.m_stats_timer.GetManager(), &stack.m_mnc_timers);
    EXPECT_EQ(stack.m_cert_validity_timer.GetManager(), &stack.m_mnc_timers);
    EXPECT_EQ(stack.m_rip.TimerManager(), &stack.m_eth0);
    EXPECT_EQ(stack.m_device_shim.GetManager(), &stack.m_eth0);
    EXPECT_EQ(stack.m_vrrp.TimerManager(), &stack);
    EXPECT_EQ(stack.m_udp_query_handler.TimerManager(), &stack);
    EXPECT_EQ(stack.m_multicast.GetManager(), &stack.m_vlan_table);
    EXPECT_EQ(stack.m_vlan_table.GetManager(), &stack);
    EXPECT_EQ(stack.m_device_shim.RxHeadroom(), 64u);
    EXPECT_EQ(stack.m_device_shim.TxQueueLimit(), 512u);
    EXPECT_TRUE(stack.m_int0_router.IsActive());
    EXPECT_TRUE(stack.m_eth0_router.IsActive());
    EXPECT_EQ(stack.m_eth0_router.GetHandler(), &stack.m_core);
    ASSERT_NE(stack.m_package_receiver, nullptr);
    EXPECT_EQ(stack.m_package_receiver->GetInstallScript(), "package_install.sh");
    ASSERT_NE(stack.m_ktun, nullptr);
    // The driver is made in Init, where the options and the model decide its kind. Code that runs
    // before Init has to expect null here, as the info-request handler does.
    EXPECT_EQ(stack.m_packet_driver, nullptr);
    // The answers of a stack without a modem: -1 as its type code, -2 for a mesh debug request and
    // null for the objects it does not have. HubStack below overrides the first to take on a role.
    EXPECT_EQ(stack.GetModemTypeCode(), -1);
    EXPECT_EQ(stack.SetMeshDebug(0, 1, 1, true, nullptr), -2);
    EXPECT_EQ(stack.GetDiagnosticCenter(), nullptr);
    EXPECT_EQ(stack.GetLinkStateMgr(), nullptr);
}

// The members checked here are raw pointers, which Shutdown has to clear as well as delete. A
// pointer left set would be deleted again by the second Shutdown or by the destructor.
TEST_F(ManagerTest, ShutdownThenDestructorDeleteEachObjectOnce) {
    ASSERT_TRUE(InitAndApply());
    TalvorStackMgr& stack = Stack();
    ASSERT_NE(stack.m_packet_driver, nullptr);
    // The shim holds its own raw pointer to the driver. Shutdown therefore has to clear both,
    // which is checked again after it.
    EXPECT_EQ(stack.m_device_shim.GetDriver(), stack.m_packet_driver);
    ASSERT_NE(stack.m_ktun, nullptr);

    stack.Shutdown();
    EXPECT_EQ(stack.m_root_timer, nullptr);
    EXPECT_EQ(stack.m_heartbeat, nullptr);
    EXPECT_EQ(stack.m_packet_driver, nullptr);
    EXPECT_EQ(stack.m_device_shim.GetDriver(), nullptr);
    EXPECT_FALSE(stack.m_ktun_active);
    EXPECT_EQ(stack.m_tun_filter_down.GetUpper(), nullptr);
    EXPECT_EQ(stack.m_ktun, nullptr);
    EXPECT_EQ(stack.m_package_receiver, nullptr);
    // A second Shutdown finds nothing left; the destructor neither.
    stack.Shutdown();
    // The heartbeat timer took its file along.
    EXPECT_EQ(Slurp(Path("/var/run/morvane/talvor.heartbeat")), "<missing>");
    m_stack.reset();
}

// The LAN shim's command answers under the shim's name while the stack lives;
// the packet driver below empties its queue once its socket is writable.
TEST_F(ManagerTest, TheLanShimAnswersItsConsoleCommandWhileTheStackLives) {
    ASSERT_TRUE(InitAndApply());
    Testing::RecordingWritable out;
    Console::Caller caller;
    caller.m_out = &out;
    caller.m_level = 2;
    // Room for 64 bytes, of which 60 are used. PushDown hands the buffer over, so the test does
    // not free it.
    MssgBuf* frame = MssgBuf::Allocate("manager-test", 64);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Append(60));
    EXPECT_TRUE(Stack().m_device_shim.PushDown(frame));
    // The frame waits in the driver's queue and not in the shim, and the driver now asks the loop
    // for writable events too. No loop runs in this test, so OnWritable is called by hand.
    EXPECT_EQ(Stack().m_packet_driver->Events(), PacketDriver::kFullInterest);
    Stack().m_packet_driver->OnWritable();
    // The buffer's own mark shows that the driver gave it back after sending; one that leaked
    // would still read as in use.
    EXPECT_EQ(frame->m_free, 1);
    EXPECT_EQ(Stack().m_packet_driver->Stats().GetInt(PacketDriver::kTxPackets), 1);
    Console::GlobalCommandTree().Execute({"eth0", "queue"}, caller);
    // Take hands over the text gathered so far and starts afresh, which is why each command's
    // output can be compared on its own. The limit of 512 is the one set at construction.
    EXPECT_EQ(out.Take(), "queue limit 512 current len 0\n");
    // The packet driver's command goes with the driver.
    Console::GlobalCommandTree().Execute({"pasoc", "vrrp"}, caller);
    EXPECT_EQ(out.Take(), "ALLOWED VRRP ADDRESSES\nVRRP MAC RX Packets: 0\n");

    // Both commands work on objects inside the stack, so they have to leave the global command
    // tree with it. Afterwards just the absence of their output is checked, as the tree's reply to
    // an unknown command is not this test's matter.
    m_stack.reset();
    Console::GlobalCommandTree().Execute({"eth0", "queue"}, caller);
    EXPECT_EQ(out.Take().find("queue limit"), std::string::npos);
    Console::GlobalCommandTree().Execute({"pasoc", "vrrp"}, caller);
    EXPECT_EQ(out.Take().find("ALLOWED"), std::string::npos);
}

// The VRRP layer registers "vrrp" through the console at its first reload
// with a group, and the command goes with the stack.
TEST_F(ManagerTest, VrrpRegistersItsCommandWithTheConsoleAndTheStackTakesItBack) {
    ASSERT_TRUE(InitAndApply(std::string(kBaseOptions) +
                             "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\n"
                             "vrrp_addr = 192.168.77.254\nvrrp_priority = 120\n"));
    // The eth0 router learns of the VRRP layer during the reload, and the status line shows the
    // group's values under VLAN 1, the number in the name VRRP_1.
    EXPECT_EQ(Stack().m_eth0_router.GetVrrp(), &Stack().m_vrrp);
    Testing::RecordingWritable out;
    Console::Caller caller;
    caller.m_out = &out;
    caller.m_level = 2;
    Console::GlobalCommandTree().Execute({"vrrp", "status"}, caller);
    EXPECT_EQ(out.Take(),
              "VLAN  RtrID Address               State Running Priority\n"
              "    1     7 192.168.77.254   Initialize         120\n");

    m_stack.reset();
    Console::GlobalCommandTree().Execute({"vrrp", "status"}, caller);
    EXPECT_EQ(out.Take().find("RtrID"), std::string::npos);
}

// The CPU monitor is a global object whose timer manager is a member of the stack. The destructor
// must detach and stop it even when nobody called Shutdown, or it would keep a pointer into freed
// memory.
TEST_F(ManagerTest, DestructorAloneReleasesEverythingAndTheCpuMonitor) {
    ASSERT_TRUE(InitAndApply());
    EXPECT_EQ(GetGlobalCpuPerf().GetManager(), &Stack().m_mnc_timers);
    EXPECT_TRUE(GetGlobalCpuPerf().IsActive());
    m_stack.reset();
    EXPECT_EQ(GetGlobalCpuPerf().GetManager(), nullptr);
    EXPECT_FALSE(GetGlobalCpuPerf().IsActive());
}

TEST_F(ManagerTest, ConsoleTextsReachTheEventLogWhileTheStackLives) {
    InstallEventReportSinks();
    // The event log belongs to the process, so records of earlier tests would spoil the counts
    // below.
    GlobalEventLog().Clear();
    StartupState& state = GetStartupState();
    // The startup state holds this raw pointer until DeleteConsoleServer at the end. The server
    // lives longer than the stack on purpose, to show which of the two carries the link to the
    // event log.
    state.m_console_server = new TelnetConsoleServer();
    {
        // A stack of its own in an inner scope, not the fixture's, so that its end can be placed
        // exactly between the two LogEvent calls.
        TalvorStackMgr stack;
        state.m_console_server->LogEvent("operator logged in");
        ASSERT_EQ(GlobalEventLog().Records().size(), 1u);
        const EventRecord& record = GlobalEventLog().Records().back();
        EXPECT_EQ(record.m_first_code, 0u);
        EXPECT_EQ(record.m_second_code, 11u);
        EXPECT_STREQ(record.m_text.c_str(), "operator logged in");
    }
    // The destructor has to take its hook out of the server: this call must neither reach the dead
    // stack nor add a record.
    state.m_console_server->LogEvent("after the stack");
    EXPECT_EQ(GlobalEventLog().Records().size(), 1u);
    DeleteConsoleServer();
}

// ---- Init ----

TEST_F(ManagerTest, InitWiresTheColumnsRouterAndDriver) {
    // Started before Init, because the texts checked at the end are written while Init runs.
    TraceCapture trace;
    ASSERT_TRUE(Init()) << trace.tagged();
    TalvorStackMgr& stack = Stack();
    // The two routers are each other's peer, which is the way traffic crosses between the int0 and
    // the eth0 column. Links are checked from both ends, since a layer joined one way could send
    // but not receive.
    EXPECT_EQ(stack.m_int0_router.GetPeer(), &stack.m_eth0_router);
    EXPECT_EQ(stack.m_eth0_router.GetPeer(), &stack.m_int0_router);
    EXPECT_EQ(stack.m_int0_router.GetLower(), stack.m_int0.Top());
    EXPECT_EQ(stack.m_int0_network.GetLower(), stack.m_int0.Top());
    EXPECT_EQ(stack.m_int0.Top()->GetUpper(), &stack.m_int0_router);
    EXPECT_EQ(stack.m_eth0_router.GetLower(), stack.m_eth0.Top());
    EXPECT_EQ(stack.m_eth0.Top()->GetUpper(), &stack.m_eth0_router);
    EXPECT_EQ(stack.m_multicast.GetNetwork("int0"), &stack.m_int0_network);
    EXPECT_EQ(stack.m_multicast.GetNetwork("eth0"), &stack.m_eth0_network);
    EXPECT_EQ(stack.m_rip.GetLower(), &stack.m_eth0_router);
    EXPECT_EQ(stack.m_eth0_router.GetRip(), &stack.m_rip);
    EXPECT_EQ(stack.m_core.GetInterfaceListener(), &stack.m_rip);
    // The lower end of the LAN path: the eth0 column rests on the shim, and the shim on the packet
    // driver.
    EXPECT_EQ(stack.m_eth0.Bottom()->GetLower(), &stack.m_device_shim);
    EXPECT_EQ(stack.m_device_shim.GetUpper(), stack.m_eth0.Bottom());
    ASSERT_NE(stack.m_packet_driver, nullptr);
    // Model 133 gives no tap mode, so the driver must be the plain packet driver and not the tap
    // one.
    EXPECT_EQ(dynamic_cast<VosselDriver*>(stack.m_packet_driver), nullptr);
    EXPECT_EQ(stack.m_packet_driver->GetInterface(), &stack.m_device_shim);
    EXPECT_EQ(stack.m_packet_driver->TimerManager(), &stack.m_eth0);
    EXPECT_TRUE(stack.m_int0.m_igmp.IsMember(1, IpAddr(0xEFC00000u)));
    EXPECT_STREQ(stack.BspVersion(), "bsp 7.1.0\n");
    EXPECT_EQ(GetCaHandler().GetKeyType(), 2);
    EXPECT_TRUE(GlobalTlsContext().IsReady());
    EXPECT_EQ(stack.m_vrrp.GetArpLayer(), &stack.m_eth0.m_arp);
    EXPECT_EQ(stack.m_vrrp.GetMacLayer(), &stack.m_eth0.m_mac);
    EXPECT_TRUE(static_cast<bool>(stack.m_vrrp.GetVirtualMacHook()));
    // The address is compared, not the contents: readers of the published extras share the one
    // global object and so see what a later load puts there.
    EXPECT_EQ(GetPublishedExtras(), &GetExtrasFileOptions());
    EXPECT_TRUE(trace.Has(0, "MESH_MODE is_mesh[0]\n"));
    EXPECT_TRUE(trace.Has(0, "L2mode = 0 bgp enabled =0 Model = 133"));
    const std::string did = Testing::Format("did is %d, %u, %x\n", static_cast<int>(GetLocalDid()),
                                            GetLocalDid(), GetLocalDid());
    EXPECT_TRUE(trace.Has(5, did)) << trace.tagged();
    // A boot stack loads no FPGAs.
    EXPECT_EQ(StubCalls().find("load_fpgas_remote.sh"), std::string::npos);
}

TEST_F(ManagerTest, AMissingOrUnreadableExtrasFileLeavesTheExtrasEmpty) {
    Put(Path("/etc/morvane/talvor/talvor_extras.opt"), "[A]\nkey = 1\n");
    ASSERT_TRUE(Init());
    EXPECT_NE(GetExtrasFileOptions().FindGroup("A"), nullptr);
    // The extras object is global and outlives this stack. The second Init therefore has to empty
    // it, or group A would live on after its file is gone, and a missing file must not leave an
    // error behind.
    m_stack.reset();
    fs::remove(Path("/etc/morvane/talvor/talvor_extras.opt"));
    ASSERT_TRUE(Init());
    EXPECT_EQ(GetExtrasFileOptions().FindGroup("A"), nullptr);
    EXPECT_EQ(GetExtrasFileOptions().GetError(), nullptr);
}

TEST_F(ManagerTest, TheVirtualMacHookReachesTheDriverOnlyWhileItExists) {
    ASSERT_TRUE(Init());
    TalvorStackMgr& stack = Stack();
    // The VRRP virtual router address for IPv4: the fixed prefix 00:00:5e:00:01, then the router
    // id, here 7.
    const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
    stack.m_vrrp.GetVirtualMacHook().invoke(mac, true);
    ASSERT_EQ(stack.m_packet_driver->VrrpAddresses().size(), 1u);
    EXPECT_EQ(memcmp(stack.m_packet_driver->VrrpAddresses()[0].m_addr, mac, 6), 0);
    // The hook stays set in the VRRP layer after the driver is deleted, so it has to look up the
    // driver at each call instead of keeping a pointer.
    stack.Shutdown();
    stack.m_vrrp.GetVirtualMacHook().invoke(mac, false);  // no driver: nothing
}

class HubStack : public TalvorStackMgr {
  public:
    // The base class answers -1. This one method is all that sets the role apart for the CPU
    // monitor test.
    int GetModemTypeCode() const override { return 1; }
};

TEST_F(ManagerTest, AHubRoleRunsTheCpuMonitorOnlyWhenTheOptionAsks) {
    struct Case {
        const char* debug;
        bool runs;
    };
    // The monitor runs for a value above zero, not just for 1. An absent key, 0 and a text that is
    // no number all leave it off.
    const Case cases[] = {{"", false},
                          {"[DEBUG]\nmonitor_cpu = 0\n", false},
                          {"[DEBUG]\nmonitor_cpu = x\n", false},
                          {"[DEBUG]\nmonitor_cpu = 3\n", true}};
    for (const Case& c : cases) {
        // Placed in m_stack before Init, so that Stack() finds it and does not make the default
        // boot stack.
        m_stack = std::make_unique<HubStack>();
        ASSERT_TRUE(Init(std::string(kBaseOptions) + c.debug)) << c.debug;
        EXPECT_EQ(GetGlobalCpuPerf().IsActive(), c.runs) << c.debug;
        m_stack.reset();
    }
}

// One option text with the tap mode expected from it; each entry of texts must appear in the trace
// at level 0.
struct SvnCase {
    const char* what;
    int model;
    std::string options;
    bool tap;
    std::vector<std::string> texts;
};

// Builds the base options plus count groups named SVN, SVN_2, SVN_3 and so on; the first has no
// number. The first bgp of them enable BGP: Svns(2, 0, true) gives L2 mode with SVN and SVN_2,
// both at bgp_enabled = 0.
std::string Svns(int count, int bgp, bool l2) {
    std::string text = kBaseOptions;
    if (l2) text += "[OPTIONS_FILE]\nL2_mode = 1\n";
    for (int i = 0; i < count; ++i)
        text += Testing::Format("[SVN%s]\nbgp_enabled = %d\n",
                                i == 0 ? "" : Testing::Format("_%d", i + 1).c_str(), i < bgp);
    return text;
}

// gtest finds this by argument type and prints the case's name in failure messages in place of its
// raw bytes.
void PrintTo(const SvnCase& c, std::ostream* os) { *os << c.what; }

class SvnTest : public ManagerTest, public ::testing::WithParamInterface<SvnCase> {
  protected:
    // The parameter is already set when gtest constructs the fixture, and the base class needs the
    // model this early because SetUp writes it into the root.
    SvnTest() : ManagerTest(GetParam().model) {}
};

TEST_P(SvnTest, BgpAndTapModeFollowTheSvnGroupsAndTheModel) {
    const SvnCase& c = GetParam();
    // The device and the heartbeat file are there in every case, so a difference in the outcome
    // comes from the options and the model alone.
    ASSERT_TRUE(CreateSimulatedInterface("sat0", kLanMac));
    Put(Path("/var/run/morvane/vosselmanager.heartbeat"), "1");
    TraceCapture trace;
    ASSERT_TRUE(Init(c.options)) << trace.tagged();
    EXPECT_EQ(Stack().m_tap_mode, c.tap);
    EXPECT_EQ(dynamic_cast<VosselDriver*>(Stack().m_packet_driver) != nullptr, c.tap);
    // The tap bridge's console comes with it.
    Testing::RecordingWritable out;
    Console::Caller caller;
    caller.m_out = &out;
    caller.m_level = 2;
    Console::GlobalCommandTree().Execute({"bgpevent", "list"}, caller);
    // The usage text shows that the command exists. Without tap mode the tree answers with
    // something else, so the comparison itself must equal the expected mode.
    EXPECT_EQ(out.Take() == "Usage: show|set <vlan id> <peer ip address> <state-up|down>", c.tap);
    EXPECT_EQ(trace.Has(0, "Hookup Tap Device Layer"), c.tap);
    // The outside routing manager's heartbeat is removed only without tap mode.
    EXPECT_EQ(fs::exists(Path("/var/run/morvane/vosselmanager.heartbeat")), c.tap);
    for (const std::string& text : c.texts) EXPECT_TRUE(trace.Has(0, text)) << text;
}

// Tap mode takes three things together: L2 mode, BGP and a model that allows it. Six SVNs with BGP
// are still accepted and seven switch BGP off for all; nine break both limits, hence two texts.
// The L2 and BGP pair on model 133 shows that options alone do not suffice.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvnTest,
    ::testing::Values(SvnCase{"nine SVNs all with BGP",
                              133,
                              Svns(9, 9, false),
                              false,
                              {"Cannot Allow more than 8 SVN's",
                               "Cannot Allow more than 6 SVN's with BGP enabled",
                               "L2mode = 0 bgp enabled =0 Model = 133"}},
                      SvnCase{"no SVN with BGP",
                              133,
                              Svns(2, 0, true),
                              false,
                              {"No SVN with BGP enabled", "L2mode = 1 bgp enabled =0 Model = 133"}},
                      SvnCase{"L2 and BGP on a model without tap",
                              133,
                              Svns(6, 6, true),
                              false,
                              {"L2mode = 1 bgp enabled =1 Model = 133"}},
                      SvnCase{"six BGP SVNs, L2 mode, model 160: tap",
                              160,
                              Svns(6, 6, true),
                              true,
                              {"L2mode = 1 bgp enabled =1 Model = 160"}},
                      SvnCase{"seven BGP SVNs on model 160: no BGP, no tap",
                              160,
                              Svns(7, 7, true),
                              false,
                              {"Cannot Allow more than 6 SVN's with BGP enabled"}}));

struct FatalCase {
    const char* what;
    // A plain function pointer, which a lambda without captures converts to. It gets the
    // constructed stack before Init, so a case can spoil either a file in the root or a member.
    void (*arrange)(ManagerTest& test, TalvorStackMgr& stack);
    std::string text;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.what; }

class InitFailureTest : public ManagerTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(InitFailureTest, EachFatalStepLogsItsTextAndFails) {
    const FatalCase& c = GetParam();
    c.arrange(*this, Stack());
    TraceCapture trace;
    EXPECT_FALSE(Init()) << c.what;
    // Searched as a part of the trace, because some messages go on with a path inside the
    // temporary root, which differs from run to run.
    EXPECT_TRUE(trace.text().find(c.text) != std::string::npos) << c.what << "\n" << trace.tagged();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitFailureTest,
    ::testing::Values(
        FatalCase{"no board-support version file",
                  [](ManagerTest& t, TalvorStackMgr&) { fs::remove_all(t.Path("/pkg")); },
                  "Failed to locate bsp version file"},
        FatalCase{"an unreadable version file",
                  [](ManagerTest& t, TalvorStackMgr&) {
                      fs::remove(t.Path("/pkg/sim-bsp/version"));
                      // A directory under the file's name is found but cannot be read, which
                      // separates the "load" failure from the "locate" failure above.
                      fs::create_directories(t.Path("/pkg/sim-bsp/version"));
                  },
                  "Failed to load bsp version:\n\tFailed to read \""},
        FatalCase{"the certificate-authority handler",
                  [](ManagerTest& t, TalvorStackMgr&) {
                      // A file where the certificate directory should be.
                      fs::remove_all(t.Path("/etc/morvane/certs_sha512"));
                      Put(t.Path("/etc/morvane/certs_sha512"), "not a directory\n");
                  },
                  "Failed to init CA handler\n"},
        FatalCase{"the key-roll manager",
                  [](ManagerTest&, TalvorStackMgr& s) { s.m_keyroll_mgr.m_fail = true; },
                  "Fail to initialize keyroll manager\n"}));

TEST_F(ManagerTest, WithoutALocalKeyTheHandlerMakesAPairThatTheTlsContextTakes) {
    // The certificate stays on disk without its key. A pair is useful just as a pair, so the
    // handler has to make a new certificate as well, and the new key is written to disk for the
    // next start.
    fs::remove(Path("/etc/morvane/certs_sha512/x509_local_key.txt"));
    TraceCapture trace;
    ASSERT_TRUE(Init()) << trace.tagged();
    EXPECT_TRUE(trace.Has(0, "Generating RSA Keypair. This may take minutes ... "));
    EXPECT_TRUE(trace.Has(0, "Generating Self-signed Certificate ..."));
    EXPECT_TRUE(GlobalTlsContext().IsReady());
    EXPECT_TRUE(fs::exists(Path("/etc/morvane/certs_sha512/x509_local_key.txt")));
}

TEST_F(ManagerTest, WithoutTheVersionFileInitFailsAfterTheConsoleAndExtrasAreSetUp) {
    fs::remove_all(Path("/pkg"));
    ASSERT_FALSE(Init());
    // These links are made before the version step, so they hold even though Init returned false.
    EXPECT_EQ(GetPublishedExtras(), &GetExtrasFileOptions());
    EXPECT_EQ(Stack().m_extras_ctrl.m_options, &GetExtrasFileOptions());
    // The control works on the stack's own copy of the options, not on the fixture's m_options
    // that was passed to Init.
    EXPECT_EQ(Stack().m_options_ctrl.m_options, &Stack().m_options);
}

// ---- FPGA load ----

TEST_F(ManagerTest, LoadFpgasRunsTheScriptWithItsElevenWords) {
    struct Case {
        const char* what;
        std::string options;
        std::string words;
    };
    // Order of the words: mesh, tx and rx modtype, tx and rx fecrate, rx then tx spreading,
    // product, mmap, flag, and the fixed last word. A spreading factor of 1, also the default,
    // leaves the choice to the enable key; above 1 spreads regardless, and 0 does not. So rx
    // factor 4 with enable 0 gives ss_enable, while tx factor 0 with enable 1 gives tx_ss_disable.
    const Case cases[] = {
        {"defaults", "",
         "'nomesh' '0' '0' '0' '0' 'ss_disable' 'tx_ss_disable' 'morvane_scpc' '1' 'x'"},
        {"legacy is the scpc product", "[OPTIONS_FILE]\nproduct_mode = legacy\nis_mesh = 1\n",
         "'mesh' '0' '0' '0' '0' 'ss_disable' 'tx_ss_disable' 'morvane_scpc' '1' 'x'"},
        {"other texts pass as they are", "[OPTIONS_FILE]\nproduct_mode = legacyX\n",
         "'nomesh' '0' '0' '0' '0' 'ss_disable' 'tx_ss_disable' 'legacyX' '1' 'x'"},
        {"numbers in their order",
         "[MODEM_PARAMETERS]\ntx_modtype = 3\nrx_modtype = 4\ntx_fecrate = 5\nrx_fecrate = 6\n"
         "[RX1]\nuse_mmap = 0\n",
         "'nomesh' '3' '4' '5' '6' 'ss_disable' 'tx_ss_disable' 'morvane_scpc' '0' 'x'"},
        {"spreading by the enable keys at factor 1",
         "[MODEM_PARAMETERS]\nrx_spread_enable = 1\ntx_spread_enable = 2\n",
         "'nomesh' '0' '0' '0' '0' 'ss_enable' 'tx_ss_enable' 'morvane_scpc' '1' 'x'"},
        {"spreading by a factor above 1, whatever the enable keys say",
         "[MODEM_PARAMETERS]\nrx_spreading_factor = 4\nrx_spread_enable = 0\n"
         "tx_spreading_factor = 0\ntx_spread_enable = 1\n",
         "'nomesh' '0' '0' '0' '0' 'ss_enable' 'tx_ss_disable' 'morvane_scpc' '1' 'x'"},
        {"rx_modtype 1 never spreads",
         "[MODEM_PARAMETERS]\nrx_modtype = 1\nrx_spread_enable = 1\nrx_spreading_factor = 8\n",
         "'nomesh' '0' '1' '0' '0' 'ss_disable' 'tx_ss_disable' 'morvane_scpc' '1' 'x'"},
        // Option texts are single words of the script, never shell text.
        {"texts with shell syntax stay one word",
         "[cause_problems]\nfpga_load_flag = x; touch /tmp/owned\n"
         "[OPTIONS_FILE]\nproduct_mode = $(reboot) a\n",
         "'nomesh' '0' '0' '0' '0' 'ss_disable' 'tx_ss_disable' '$(reboot) a' '1' "
         "'x; touch /tmp/owned'"},
    };
    TalvorStackMgr& stack = Stack();
    for (const Case& c : cases) {
        // The stub log grows with each program run, so it is removed to leave exactly one line for
        // the comparison below.
        fs::remove(Path(Sim::kStubLog));
        // Set directly in the stack, since LoadFpgas reads the stack's own options and needs no
        // Init.
        stack.m_options = Parse(c.options);
        EXPECT_TRUE(stack.LoadFpgas()) << c.what;
        // Each word is quoted on its own in the command, which is what keeps spaces, semicolons
        // and $( ) inside one argument. The comparison is exact, so a lost quote or a missing word
        // fails it.
        EXPECT_EQ(StubCalls(), "/usr/sbin/load_fpgas_remote.sh " + c.words + " 'morvane_tdma'\n")
            << c.what;
    }
}

TEST_F(ManagerTest, AFailingFpgaScriptLogsItsOutput) {
    // The stubbed script reads its exit code from this file, so the 3 comes back in the message
    // searched for below.
    Put(Path(Sim::StubExitCodePath("load_fpgas_remote.sh")), "3\n");
    TraceCapture trace;
    EXPECT_FALSE(Stack().LoadFpgas());
    // The script's output follows the text.
    bool found = false;
    // The beginning and the exit code are looked for separately, in the same message, so that
    // other words between them do not matter.
    for (const std::string& text : trace.texts(0))
        found |= text.rfind("Failed to load FPGA's: ", 0) == 0 &&
                 text.find("Shell command exited with code 3") != std::string::npos;
    EXPECT_TRUE(found) << trace.tagged();
}

// ---- The certificate validity check ----

// The forked child's work: it ends at once, writing nothing.
int QuietChild(CaHandler&) { return 1; }

// Reaps the handler's child, as the event loop would once its pipe closes.
void CollectChild() {
    // Eight rounds at most, so a child that is never collected ends in a failed expectation and
    // not in an endless loop.
    for (int i = 0; i < 8 && GetCaHandler().KeyGenerationRunning(); ++i)
        GetCaHandler().Collector().OnRead();
}

// Puts a harmless child in place of real key generation and lets a test choose how long the host
// certificate is still valid. The host store and the CA handler are global, so both are cleaned
// before and after.
class CertCheckTest : public ManagerTest {
  public:
    void SetUp() override {
        // The base comes first because it creates the root. The replacement for key generation is
        // in place before any test can reach the validity check.
        ManagerTest::SetUp();
        CaHandler::SetRegenerationForTest(&QuietChild);
        GetHostCert().Erase(nullptr);
        // The driven clock is set to the moment from which the certificate dates are counted, so
        // both sides agree on what "now" is.
        m_clock.SetTime(m_now, 0);
    }
    void TearDown() override {
        GetHostCert().Erase(nullptr);
        // The child must be reaped before the base deletes the stack and before the next test,
        // which would otherwise find a key generation still running.
        CollectChild();
        CaHandler::SetRegenerationForTest(nullptr);
        ManagerTest::TearDown();
    }

    // The local key, and a certificate over it valid until expires_in
    // seconds from now, loaded into the host store.
    void LoadLocal(bool with_key, int64_t expires_in) {
        const std::string dir = Path(kCaCertDirectory);
        // SetUp has already written a key, so leaving it out means deleting it. The store is
        // loaded last, once both files are in their final state.
        fs::remove(dir + "/" + kLocalKeyFile);
        if (with_key) Put(dir + "/" + kLocalKeyFile, StoreFile(Credentials().key));
        Testing::TestCa ca(m_now);
        Testing::CertOptions options;
        options.common_name = "DID_4242";
        // Counted in seconds from m_now, which the TestCa above was given as its present time.
        options.not_after = expires_in;
        Testing::X509Ptr cert = ca.SelfSigned(options);
        Put(dir + "/" + kLocalCertFile, StoreFile(Testing::ToPem(cert.get())));
        GetHostCert().LoadFromDisk(kCaCertDirectory);
    }

    // The ctime text of the look-ahead from now, as the check prints it.
    std::string AheadText(int64_t seconds) const {
        const time_t at = static_cast<time_t>(m_now + seconds);
        char text[64] = "";
        // ctime_r ends its text with a newline, and the check prints it as it is. The expected
        // message therefore has a line break before the closing bracket of CheckDates(...).
        ctime_r(&at, text);
        return text;
    }

    // Read once per test, so the certificate, the clock and the expected texts rest on the same
    // second even if the real one changes meanwhile.
    const time_t m_now = time(nullptr);
};

TEST_F(CertCheckTest, ACertificateRunningOutWithinAWeekStartsKeyGenerationOnce) {
    TalvorStackMgr& stack = Stack();
    // Three days are 259200 s, less than the look-ahead of 604800 s, so the certificate counts as
    // expired although it is valid today.
    LoadLocal(true, 3 * 86400);
    // Precondition: without both flags the check returns early, and nothing below would be tested.
    ASSERT_EQ(GetHostCert().GetFlags(), uint32_t{HostCert::kHasKey | HostCert::kHasCertificate});
    const std::string prefix = "TalvorStackMgr::OnCertificateValidityTimeout --";
    const std::string checked = prefix + " CheckDates(" + AheadText(604800) +
                                ") returns False with status: 'Certificate already expired";
    const std::string pid = std::to_string(getpid());
    {
        TraceCapture capture;
        // Through the timer, as its expiry would.
        stack.m_cert_validity_timer.OnTimeout(0);
        const auto lines = capture.lines();
        // The exact number of lines matters as well as their text: one for the date check and one
        // for the start of the child.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].text.rfind(checked, 0), 0u) << lines[0].text;
        EXPECT_EQ(lines[1].level, 0);
        EXPECT_EQ(lines[1].text, prefix +
                                     " Key-Gen process is NOT ongoing. It is now started by "
                                     "object: CertValidityTimer belongs to parent process with "
                                     "pid: " +
                                     pid + "\n");
    }
    EXPECT_TRUE(GetCaHandler().KeyGenerationRunning());
    const pid_t child = GetCaHandler().KeyGenerationPid();
    EXPECT_GT(child, 0);
    {
        TraceCapture capture;
        // The child is still uncollected, so the check must find it and start no second one. The
        // unchanged pid below confirms this.
        stack.OnCertificateValidityTimeout();
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text.rfind(checked, 0), 0u) << lines[0].text;
        EXPECT_EQ(lines[1].text, prefix +
                                     "  Key-Gen process is ONGOING by child process with pid: " +
                                     std::to_string(child) + "\n");
    }
    EXPECT_EQ(GetCaHandler().KeyGenerationPid(), child);

    // Once the child has ended, the next tick starts another.
    CollectChild();
    EXPECT_FALSE(GetCaHandler().KeyGenerationRunning());
    stack.OnCertificateValidityTimeout();
    EXPECT_TRUE(GetCaHandler().KeyGenerationRunning());
    EXPECT_NE(GetCaHandler().KeyGenerationPid(), child);
}

TEST_F(CertCheckTest, ACertificateValidBeyondTheLookAheadIsOnlyLoggedAtLevelThree) {
    TalvorStackMgr& stack = Stack();
    // 30 days are 2592000 s, well beyond the 604800 s of the look-ahead.
    LoadLocal(true, 30 * 86400);
    TraceCapture capture;
    stack.OnCertificateValidityTimeout();
    EXPECT_EQ(
        capture.lines(),
        (std::vector<TraceLine>{
            {3, "TalvorStackMgr::OnCertificateValidityTimeout -- CheckDates(" + AheadText(604800) +
                    ") returns True with status: 'Certificate is in valid date range'\n"}}));
    EXPECT_FALSE(GetCaHandler().KeyGenerationRunning());
}

TEST_F(CertCheckTest, WithoutTheKeyPairOrTheCertificateTheTickDoesNothing) {
    TalvorStackMgr& stack = Stack();
    // Two halves of the same rule: first a certificate without its key, then a key without its
    // certificate. Each round erases the store first, so nothing from the round before completes
    // the pair.
    for (bool with_key : {false, true}) {
        SCOPED_TRACE(with_key ? "no certificate" : "no key pair");
        GetHostCert().Erase(nullptr);
        if (!with_key) LoadLocal(false, 3 * 86400);
        if (with_key) {
            Put(Path(kCaCertDirectory) + "/" + kLocalKeyFile, StoreFile(Credentials().key));
            fs::remove(Path(kCaCertDirectory) + "/" + kLocalCertFile);
            GetHostCert().LoadFromDisk(kCaCertDirectory);
        }
        // Guards the test itself: if both parts were loaded after all, the silence expected below
        // would mean nothing.
        ASSERT_NE(GetHostCert().GetFlags(),
                  uint32_t{HostCert::kHasKey | HostCert::kHasCertificate});
        TraceCapture capture;
        stack.OnCertificateValidityTimeout();
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_FALSE(GetCaHandler().KeyGenerationRunning());
    }
}

// ---- The NMS info request ----

TEST_F(ManagerTest, InfoRequestsAreAnsweredFromTheDriversParameters) {
    // The list is filled by the stack and then called by message numbers, as a received request
    // would be, so the test also covers the registration.
    MncHandlerList handlers;
    TalvorStackMgr& stack = Stack();
    ASSERT_TRUE(stack.RegisterMncHandlers(&handlers));
    ASSERT_NE(handlers.FindHandler(113, 48), nullptr);

    NmsInfoRequestDataMsg request(48, 0, false);
    MNCCallbackParams params;
    params.m_received = &request;
    // No driver before Init: no answer.
    ASSERT_TRUE(handlers.Dispatch(113, 48, &params));
    EXPECT_EQ(params.m_reply, nullptr);

    ASSERT_TRUE(Init());
    int changes = 0;
    // The hook is a plain function with a context pointer, so the counter travels through the void
    // pointer and must outlive the calls made below.
    stack.m_packet_driver->SetParamsChangeHook([](void* count) { ++*static_cast<int*>(count); },
                                               &changes);
    ASSERT_TRUE(handlers.Dispatch(113, 48, &params));
    // The reply belongs to the caller, here through a unique_ptr and further down through a plain
    // delete.
    std::unique_ptr<Message> reply(params.m_reply);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->GetType(), 114);
    auto* answer = static_cast<NmsInfoRequestRspMsg*>(reply.get());
    EXPECT_EQ(answer->GetResult(), 0);
    ASSERT_NE(answer->GetEntries(), nullptr);
    // The answer must carry as many entries as the driver has parameters. Reading them without the
    // reset flag must not raise the change hook.
    EXPECT_EQ(answer->GetEntries()->Count(), stack.m_packet_driver->Params().Count());
    EXPECT_EQ(changes, 0);

    // The same request with the reset flag: the values are now changed as well as read, which
    // shows as one call of the hook.
    request.SetReset(true);
    // The old pointer still refers to the first reply, which the unique_ptr owns. Cleared, it
    // cannot be deleted twice should the handler set no new one.
    params.m_reply = nullptr;
    ASSERT_TRUE(handlers.Dispatch(113, 48, &params));
    delete params.m_reply;
    EXPECT_EQ(changes, 1);
}

// ---- Reload and ChangeStack ----

struct ReloadCase {
    const char* what;
    std::string options;
    // Runs between Init and the reload, so it can spoil a layer that Init has already wired.
    void (*arrange)(ManagerTest& test, TalvorStackMgr& stack);
    std::string text;
    // ChangeStack's closing text when Reload is what failed. The responder case gives another,
    // because that step comes after Reload, in ChangeStack itself.
    std::string change_text = "TalvorStackMgr::ChangeStack: this->Reload(options) FAILED!\n";
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.what; }

class ReloadFailureTest : public ManagerTest, public ::testing::WithParamInterface<ReloadCase> {};

// For cases in which the options alone bring about the failure.
void Nothing(ManagerTest&, TalvorStackMgr&) {}

TEST_P(ReloadFailureTest, EachFatalStepLogsItsTextAndChangeStackFails) {
    const ReloadCase& c = GetParam();
    ASSERT_TRUE(Init());
    c.arrange(*this, Stack());
    TraceCapture trace;
    EXPECT_FALSE(Apply(c.options)) << c.what;
    // The step's own text (none for the route and responder steps), then
    // ChangeStack's.
    const std::vector<std::string> texts = trace.texts(0);
    // Checked before indexing: with a text of its own for the step, two messages are needed for
    // size() - 2 to be valid.
    ASSERT_GE(texts.size(), c.text.empty() ? 1u : 2u) << c.what << "\n" << trace.tagged();
    if (!c.text.empty()) {
        EXPECT_EQ(texts[texts.size() - 2], c.text) << c.what << "\n" << trace.tagged();
    }
    EXPECT_EQ(texts.back(), c.change_text) << c.what;
}

// Names no interface, so the reload takes the default device and has to read both the MAC and the
// IP data from it.
const char kNoInterface[] = "[ETH0]\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n";

// The number in "reload layers" tells how far the reload came: 1 is the packet driver, 2 the
// multicast router, 4 RIP or the certificate timer. Each case fails one step and leaves those
// before it working, so the text also proves the order.
INSTANTIATE_TEST_SUITE_P(
    Steps, ReloadFailureTest,
    ::testing::Values(
        ReloadCase{"an interface the system lacks", "[ETH0]\ninterface = nodev0\n", &Nothing,
                   "Unable to sync to o/s\n"},
        ReloadCase{"a name of 16 characters names no device",
                   "[ETH0]\ninterface = abcdefghijklmnop\n", &Nothing,
                   "Unable to probe 'abcdefghijklmnop' for MAC data\n"},
        ReloadCase{"the default device is missing", kNoInterface,
                   [](ManagerTest& t, TalvorStackMgr&) {
                       // A simulated interface is a directory in the root. Removing it after Init
                       // makes the device vanish between Init and the reload.
                       fs::remove_all(t.Path(std::string(kSimInterfaceDir) + "/ixp0"));
                   },
                   "Unable to probe 'ixp0' for MAC data\n"},
        ReloadCase{"the default device has no address", kNoInterface, &Nothing,
                   "Unable to probe 'ixp0' for IP data\n"},
        ReloadCase{"the packet driver", kBaseOptions,
                   [](ManagerTest&, TalvorStackMgr& s) {
                       // A driver whose socket cannot be made.
                       static NoPacketSockets none;
                       // The shim lets go of the driver before it is deleted, as it would
                       // otherwise keep a dangling pointer. The new driver belongs to the stack,
                       // which deletes it in TearDown; the socket object is static so that it is
                       // still there by then.
                       s.m_device_shim.SetDriver(nullptr);
                       delete s.m_packet_driver;
                       s.m_packet_driver = new PacketDriver(&none);
                   },
                   "TalvorStackMgr::Reload Unable to reload layers 1\n"},
        ReloadCase{"no packet driver", kBaseOptions,
                   [](ManagerTest&, TalvorStackMgr& s) {
                       s.m_device_shim.SetDriver(nullptr);
                       delete s.m_packet_driver;
                       s.m_packet_driver = nullptr;
                   },
                   "TalvorStackMgr::Reload Unable to reload layers 1\n"},
        ReloadCase{"the multicast router", kBaseOptions,
                   // Without its timer manager the multicast router cannot start.
                   [](ManagerTest&, TalvorStackMgr& s) { s.m_multicast.SetManager(nullptr); },
                   "TalvorStackMgr::Reload Unable to reload layers 2\n"},
        ReloadCase{"RIP", kBaseOptions,
                   [](ManagerTest&, TalvorStackMgr& s) { s.m_rip.SetTimerManager(nullptr); },
                   "TalvorStackMgr::Reload Unable to reload layers 4\n"},
        ReloadCase{
            "the certificate-validity timer", kBaseOptions,
            [](ManagerTest&, TalvorStackMgr& s) { s.m_cert_validity_timer.SetManager(nullptr); },
            "TalvorStackMgr::Reload Unable to reload layers 4\n"},
        ReloadCase{"the tun interface",
                   std::string(kBaseOptions) + "[SAT0_1]\naddress = 10.0.0.1\n",
                   // A simulated root holds no tun device: no host interface is made.
                   &Nothing, "Unable to setup ktun\n"},
        ReloadCase{"the UDP query responder",
                   std::string(kBaseOptions) + "[UDP_MNC]\nlisten_sockaddr = INET;300.1.2.3;0\n",
                   &Nothing, "",
                   "TalvorStackMgr::ChangeStack: failed to setup m_udp_query_handler\n"}));

TEST_F(ManagerTest, ReloadAppliesTheLanSettingsAndServices) {
    ASSERT_TRUE(Init());
    // The text begins without a group header, so group1 joins the last group of the base options.
    const std::string text = std::string(kBaseOptions) +
                             "group1 = 239.1.1.1\n"
                             "[NET_TIME_SERVICE]\noption = 2\nnet_time_force_heartbeat = 0\n"
                             "[NMS]\ndownload_monitor_credentials = 77\n"
                             "[FIPS]\nrequire_options_signature = 0\n";
    TraceCapture trace;
    ASSERT_TRUE(Apply(text)) << trace.tagged();
    TalvorStackMgr& stack = Stack();
    EXPECT_STREQ(GetLanDeviceName(), "ixp0");
    // Two names for one layer: GetName() follows the system's device, while the Protocol name
    // stays that of the column.
    EXPECT_STREQ(stack.m_eth0_router.GetName(), "ixp0");
    EXPECT_STREQ(stack.m_eth0_router.Protocol::GetName().c_str(), "eth0");
    EXPECT_EQ(std::vector<uint8_t>(stack.m_lan_mac, stack.m_lan_mac + 6),
              std::vector<uint8_t>(kLanMac, kLanMac + 6));
    EXPECT_EQ(stack.m_lan_address, IpAddr(0xC0A84D01u));
    EXPECT_EQ(stack.m_lan_netmask, IpAddr(0xFFFFFF00u));
    EXPECT_EQ(stack.m_vlan_interface.GetAddress(1), IpAddr(0xC0A84D01u));
    EXPECT_TRUE(stack.m_packet_driver->IsOpen());
    EXPECT_STREQ(stack.m_packet_driver->Params().GetValue(PacketDriver::kInterface).AsString(),
                 "ixp0");
    EXPECT_EQ(stack.m_rip.GetCountdown(), 30u);
    EXPECT_TRUE(stack.m_rip.IsActive());
    EXPECT_TRUE(stack.m_device_shim.IsActive());
    EXPECT_EQ(stack.m_device_shim.m_interval, 1000u);
    EXPECT_TRUE(stack.m_eth0.m_igmp.IsMember(1, IpAddr(0xEF010101u)));
    EXPECT_EQ(stack.m_eth0_router.GetVrrp(), &stack.m_vrrp);
    EXPECT_EQ(stack.m_vrrp.GetLower(), &stack.m_eth0_router);
    // Both values come from the NET_TIME_SERVICE group. The last reload of this test drops the
    // group, and they must then return to 1 and true instead of staying.
    EXPECT_EQ(stack.m_time_service_option, 2u);
    EXPECT_FALSE(stack.m_update_heartbeat);
    // Without SAT0_1 the tun path stays as it was.
    EXPECT_FALSE(stack.m_ktun_active);
    EXPECT_EQ(stack.m_ktun->GetLower(), nullptr);

    DgramPackageReceiver* receiver = stack.m_package_receiver;
    // Built from the LAN address just loaded, so the receiver has to be set up after the LAN
    // settings.
    EXPECT_EQ(receiver->GetFilterAddress(), "INET;192.168.77.1;9000");
    EXPECT_EQ(receiver->GetGroup(), "PACKAGE_RXER");
    EXPECT_EQ(receiver->GetDeviceId(), GetLocalDid());
    EXPECT_EQ(receiver->GetCredentials(), 77u);
    EXPECT_FALSE(receiver->RequiresSignature());
    EXPECT_EQ(receiver->GetStackManager(), &stack);
    EXPECT_TRUE(static_cast<bool>(receiver->GetRebootCallback()));
    EXPECT_TRUE(static_cast<bool>(receiver->GetOptionsPackageCallback()));
    // Reopened; the loop's next pass writes the beat.
    EXPECT_NE(Slurp(Path("/var/run/morvane/talvor.heartbeat")), "<missing>");
    EXPECT_TRUE(stack.m_heartbeat->IsActive());

    // A reload with the same options is a full one; the group is left and
    // joined again, and one that went is left for good.
    const int fd = stack.m_packet_driver->Fd();
    // A value that no option asks for. That it reads 50 again afterwards shows that the reload
    // went through the driver, while the unchanged descriptor shows that the socket was not opened
    // anew.
    stack.m_packet_driver->Params().SetInt(PacketDriver::kReadLimit, 7);
    ASSERT_TRUE(Apply(text));
    EXPECT_EQ(stack.m_packet_driver->Params().GetInt(PacketDriver::kReadLimit), 50);
    EXPECT_EQ(stack.m_packet_driver->Fd(), fd);
    EXPECT_TRUE(stack.m_eth0.m_igmp.IsMember(1, IpAddr(0xEF010101u)));
    ASSERT_TRUE(Apply());
    EXPECT_FALSE(stack.m_eth0.m_igmp.IsMember(1, IpAddr(0xEF010101u)));
    EXPECT_EQ(stack.m_time_service_option, 1u);
    EXPECT_TRUE(stack.m_update_heartbeat);
}

TEST_F(ManagerTest, ReloadStartsTheMulticastRouterAndLoadsTheLanNetwork) {
    ASSERT_TRUE(Init());
    TalvorStackMgr& stack = Stack();
    EXPECT_EQ(stack.m_int0_network.GetMulticast(), &stack.m_multicast);
    EXPECT_EQ(stack.m_eth0_network.GetMulticast(), &stack.m_multicast);
    EXPECT_EQ(stack.m_int0_router.GetNetwork(), &stack.m_int0_network);
    EXPECT_EQ(stack.m_eth0_router.GetNetwork(), &stack.m_eth0_network);
    // Init wires the multicast router but does not start it; that is left to the reload.
    EXPECT_FALSE(stack.m_multicast.IsActive());
    TraceCapture trace;
    ASSERT_TRUE(Apply(std::string(kBaseOptions) +
                      "igmp_timeout = 20\nigmp_leave_ignore = 010\n"
                      "[ETH0_2]\naddress = 10.2.0.1\nnetmask = 255.255.0.0\n"
                      "exclude = 239.2.0.0-239.2.0.255\n"))
        << trace.tagged();
    EXPECT_TRUE(stack.m_multicast.IsActive());
    EXPECT_EQ(stack.m_eth0_network.Params().GetInt("igmp_timeout"), 20);
    // The text is 010 and the value is 10: the number is read as decimal, and the leading zero
    // does not make it octal 8.
    EXPECT_EQ(stack.m_eth0_network.Params().GetInt("igmp_leave_ignore"), 10);
    // Follows from igmp_timeout: 20 gives -21, one step beyond the negative timeout.
    EXPECT_EQ(stack.m_eth0_network.GetExpiryLimit(), -21);
    ASSERT_NE(stack.m_eth0_network.ExcludeList(2), nullptr);
    EXPECT_FALSE(stack.m_eth0_network.IsAuthorized(IpAddr(0xEF020010u), 2));
    // Only the LAN network reads the options.
    EXPECT_EQ(stack.m_int0_network.Params().GetInt("igmp_timeout"), 10);
    EXPECT_EQ(stack.m_int0_network.ExcludeList(2), nullptr);
}

// The root's device is the real one here, in a network namespace of the
// test's own, so the interface the reload makes never reaches the host.
TEST_F(ManagerTest, TheTunPathIsWiredWhenSat0OneExists) {
    // Opened just to see whether it can be. Where it cannot, for lack of the device or of rights,
    // the test has nothing real to run on.
    const int probe = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (probe < 0) MRV_SKIP_UNLESS_CI() << "/dev/net/tun cannot be opened here";
    close(probe);
    // The steps answer with numbers in place of assertions, and the number that comes back tells
    // which check failed; 0 means that all passed.
    const int status = RunInNetworkNamespace([this] {
        std::error_code error;
        fs::create_directories(Path("/dev/net"), error);
        fs::create_symlink("/dev/net/tun", Path("/dev/net/tun"), error);
        // One check is enough for both calls: if the directory could not be made, neither can the
        // link inside it.
        if (error) return 1;
        if (!Init()) return 2;
        if (!Apply(std::string(kBaseOptions) + "[SAT0_1]\naddress = 10.0.0.1\n")) return 3;
        TalvorStackMgr& stack = Stack();
        if (!stack.m_ktun_active || stack.m_ktun->Fd() < 0) return 4;
        if (stack.m_ktun->Params().GetValue("address").AsString() != std::string("10.0.0.1"))
            return 5;
        // The tun path is a loop through the int0 column. What the tun device passes down enters
        // the up filter and rises into the bottom of int0; what int0 sends down reaches the down
        // filter and rises to the tun device.
        if (stack.m_ktun->GetLower() != &stack.m_tun_filter_up) return 6;
        if (stack.m_tun_filter_up.GetUpper() != stack.m_int0.Bottom()) return 7;
        if (stack.m_int0.Bottom()->GetLower() != &stack.m_tun_filter_down) return 8;
        if (stack.m_tun_filter_down.GetUpper() != stack.m_ktun) return 9;
        // A later reload keeps the device and the wiring.
        const int fd = stack.m_ktun->Fd();
        // Another address this time, so the reload has something to change. The same descriptor
        // must stay, since a new one would mean that the interface had been dropped and made
        // again.
        if (!Apply(std::string(kBaseOptions) + "[SAT0_1]\naddress = 10.0.0.2\n")) return 10;
        if (!stack.m_ktun_active || stack.m_ktun->Fd() != fd) return 11;
        stack.Shutdown();
        // The down filter outlives the tun device, so its upper pointer has to be cleared along
        // with it.
        if (stack.m_ktun_active || stack.m_tun_filter_down.GetUpper() != nullptr) return 12;
        if (stack.m_ktun != nullptr) return 13;
        return 0;
    });
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

TEST_F(ManagerTest, WithoutAnInterfaceTheSecondLanDeviceIsIxp1) {
    // Differs from ixp0's address in the last byte, which is what m_lan_mac[5] is checked for
    // below.
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
    ASSERT_TRUE(CreateSimulatedInterface("ixp1", mac));
    const std::string dir = Path(std::string(kSimInterfaceDir) + "/ixp1/");
    Put(dir + "address", "10.1.1.1\n");
    Put(dir + "netmask", "255.255.0.0\n");
    ASSERT_TRUE(Init());
    Stack().m_second_lan_device = true;
    ASSERT_TRUE(Apply(kNoInterface));
    EXPECT_STREQ(GetLanDeviceName(), "ixp1");
    EXPECT_STREQ(Stack().m_eth0_router.GetName(), "ixp1");
    EXPECT_EQ(Stack().m_lan_mac[5], 0x02);
    EXPECT_EQ(Stack().m_lan_address, IpAddr(0x0A010101u));
}

TEST_F(ManagerTest, AFifteenCharacterDeviceIsStillADevice) {
    // Linux keeps interface names in 16 bytes including the closing zero, so 15 characters are the
    // longest name. The 16-character case stands among the reload failures.
    ASSERT_TRUE(CreateSimulatedInterface("abcdefghijklmno", kLanMac));
    ASSERT_TRUE(Init());
    TraceCapture trace;
    EXPECT_TRUE(
        Apply("[ETH0]\ninterface = abcdefghijklmno\naddress = 10.2.2.2\n"
              "netmask = 255.255.255.0\n"))
        << trace.tagged();
    EXPECT_STREQ(GetLanDeviceName(), "abcdefghijklmno");
}

TEST_F(ManagerTest, CoreFlagsFollowEachReload) {
    struct Step {
        const char* core;
        bool trie, fast, log;
    };
    // The rows run in this order on one stack and lean on each other: the second expects fast =
    // true just because the first set it. The third shows that trie is the kind used when no type
    // is given, and the fourth that "enabled" is not "enable".
    const Step steps[] = {
        {"[CORE]\ntype = trie\nrip_failover_fast = 1\nlog = enable\n", true, true, true},
        // Only the exact word makes trie tables; the fast flag stays when absent.
        {"[CORE]\ntype = triex\n", false, true, false},
        {"", true, true, false},
        {"[CORE]\nrip_failover_fast = 0\nlog = enabled\n", true, false, false},
        {"[CORE]\ntype = TRIE\nrip_failover_fast = 1\n", false, true, false},
    };
    ASSERT_TRUE(Init());
    for (const Step& step : steps) {
        ASSERT_TRUE(Apply(std::string(kBaseOptions) + step.core)) << step.core;
        const RouterFlags& flags = GetRouterFlags();
        EXPECT_EQ(flags.m_trie_table, step.trie) << step.core;
        EXPECT_EQ(flags.m_fast_rip_failover, step.fast) << step.core;
        EXPECT_EQ(flags.m_route_log, step.log) << step.core;
        // The factory's table belongs to the caller. It reads the flags when it is made, so it is
        // created anew after each reload.
        std::unique_ptr<Router::Table> table(CreateRouteTable());
        EXPECT_STREQ(table->GetTypeName(), step.trie ? "FastTable" : "SlowTable") << step.core;
        EXPECT_EQ(table->IsFastFailover(), step.fast) << step.core;
        EXPECT_EQ(table->IsLogEnabled(), step.log) << step.core;
    }
    // The tables the router makes come from the same factory.
    ASSERT_NE(Stack().m_vlan_table.GetTable(1), nullptr);
}

// ---- Routes ----

// Every route of every VLAN, sorted: the table kinds walk in orders of their own.
std::vector<std::string> Routes(TalvorStackMgr& stack) {
    std::vector<std::string> out;
    // Goes through every VLAN id and not just those configured, so a route that ended up in a
    // wrong VLAN shows too.
    for (uint32_t vid = 0; vid < Router::VLANTable::kVlanIds; ++vid) {
        stack.m_core.ForEachRoute(
            static_cast<uint16_t>(vid),
            [](Router::Route* r, void* context) {
                // One line per route: VLAN, network, gateway, interface ("-" for none), metric and
                // source. The callback is a plain function, so the vector comes in through the
                // context pointer.
                static_cast<std::vector<std::string>*>(context)->push_back(Testing::Format(
                    "%u %s/%s gw %s %s m%u %s", r->GetVlanId(), r->GetNetwork().ToString().c_str(),
                    r->GetNetmask().ToString().c_str(), r->GetGateway().ToString().c_str(),
                    r->GetInterface() ? r->GetInterface()->GetName() : "-", r->GetMetric(),
                    r->GetSource() ? r->GetSource() : ""));
            },
            &out);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Has to begin with exactly the text of kBaseOptions: TapModeTest cuts that many characters off
// the front to get the rest. The group ROUTE_1_b names an interface that does not exist, so its
// route must be missing from the table below.
const char kRoutedOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[ETH0_20]\naddress = 10.20.0.1\nnetmask = 255.255.0.0\n"
    "[ROUTE_1_a]\ninterface = ixp0\nnetwork = 172.16.0.0\nnetmask = 255.255.0.0\n"
    "gateway = 192.168.77.254\nmetric = 2\n"
    "[ROUTE_1_b]\ninterface = nosuch\nnetwork = 172.17.0.0\nnetmask = 255.255.0.0\n"
    "gateway = 192.168.77.253\nmetric = 3\n"
    "[ROUTE_20]\ninterface = int0\nnetwork = 10.99.0.0\nnetmask = 255.255.0.0\n"
    "gateway = 10.20.0.9\nmetric = 4\n";

// Each LAN VLAN gives two routes, the own address through int0 and the network through ixp0; the
// static routes follow. Tests pick rows by index (0 and 1 for VLAN 1, 2 and 3 for VLAN 20, 4 and 5
// static), so the order must stay.
const std::vector<std::string> kRoutedTable = {
    "1 192.168.77.1/255.255.255.255 gw 192.168.77.1 int0 m1 A",
    "1 192.168.77.0/255.255.255.0 gw 0.0.0.0 ixp0 m1 A",
    "20 10.20.0.1/255.255.255.255 gw 10.20.0.1 int0 m1 A",
    "20 10.20.0.0/255.255.0.0 gw 0.0.0.0 ixp0 m1 A",
    "1 172.16.0.0/255.255.0.0 gw 192.168.77.254 ixp0 m2 S",
    "20 10.99.0.0/255.255.0.0 gw 10.20.0.9 int0 m4 S",
};

TEST_F(ManagerTest, RoutesOfTheLanVlansAndTheRouteGroupsComeAndGo) {
    ASSERT_TRUE(Init());
    TraceCapture trace;
    ASSERT_TRUE(Apply(kRoutedOptions)) << trace.tagged();
    TalvorStackMgr& stack = Stack();
    EXPECT_EQ(Routes(stack), Sorted(kRoutedTable));
    // Counted before the second stack change, which goes through the route groups again.
    EXPECT_EQ(trace.Count(0, "Cannot find interface nosuch, skipping associated route\n"), 1);

    // A second stack change puts the same routes back, none twice.
    ASSERT_TRUE(stack.ChangeStack());
    EXPECT_EQ(Routes(stack), Sorted(kRoutedTable));

    // Every route goes: the route list names both router layers.
    ASSERT_TRUE(stack.TeardownRoutes());
    EXPECT_TRUE(Routes(stack).empty()) << ::testing::PrintToString(Routes(stack));

    // Without a route through the LAN layer its network routes stay.
    ASSERT_TRUE(
        Apply("[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\n"
              "netmask = 255.255.255.0\n"));
    // With no route group left, the list of layers to clear no longer names the LAN router. The
    // int0 host route goes and the network route through ixp0 stays.
    ASSERT_TRUE(stack.TeardownRoutes());
    EXPECT_EQ(Routes(stack),
              std::vector<std::string>{"1 192.168.77.0/255.255.255.0 gw 0.0.0.0 ixp0 m1 A"});
}

TEST_F(ManagerTest, VlanRoutesAndInt0HostRoutesAreAddedAndRemovedOneByOne) {
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Apply(kRoutedOptions));
    TalvorStackMgr& stack = Stack();
    // Takes away the interface routes of VLAN 20 and its static route as well, which leaves rows
    // 0, 1 and 4. Switching the VLAN back on must restore all three.
    ASSERT_TRUE(stack.UpdateVlanRoutes(20, false));
    EXPECT_EQ(Routes(stack), Sorted({kRoutedTable[0], kRoutedTable[1], kRoutedTable[4]}));
    ASSERT_TRUE(stack.UpdateVlanRoutes(20, true));
    EXPECT_EQ(Routes(stack).size(), kRoutedTable.size());

    // 0x0A140005 is 10.20.0.5. A host route has the full netmask and the host itself as its
    // gateway.
    ASSERT_TRUE(stack.AddHostRouteInt0(20, IpAddr(0x0A140005u)));
    const std::vector<std::string> routes = Routes(stack);
    EXPECT_EQ(std::count(routes.begin(), routes.end(),
                         "20 10.20.0.5/255.255.255.255 gw 10.20.0.5 int0 m1 A"),
              1);
    ASSERT_TRUE(stack.RemoveHostRouteInt0(20, IpAddr(0x0A140005u)));
    EXPECT_EQ(Routes(stack).size(), kRoutedTable.size());
}

// Model 160, on which L2 mode with BGP turns tap mode on.
class TapModeTest : public ManagerTest {
  protected:
    TapModeTest() : ManagerTest(160) {}
};

// Stands in for the tap driver, which a simulated root cannot open: it keeps the group of its
// last reload and answers !m_fail.
class StandInTapDriver : public PacketDriver {
  public:
    bool Reload(const Group* group, const uint8_t[6]) override {
        m_group = group;
        return !m_fail;
    }
    bool m_fail = false;
    // Points into the options of the stack and is not owned. The test compares it to see which
    // group the stack passed down.
    const Group* m_group = nullptr;
};

TEST_F(TapModeTest, TapModeSkipsTheVlanListAndRoutesOfOtherVlans) {
    // The fourth byte, 0x20 here and 0x10 for ixp0, tells later from which device the LAN address
    // was taken.
    const uint8_t sat_mac[6] = {0x02, 0x00, 0x5e, 0x20, 0x00, 0x01};
    // Svns already starts with the base options, so they are cut off the front of the routed
    // options; otherwise the ETH0 group would appear twice.
    const std::string options =
        Svns(6, 6, true) + (kRoutedOptions + strlen(kBaseOptions)) + "[SAT0]\nkey = 1\n";
    ASSERT_TRUE(Init(options));
    ASSERT_TRUE(Stack().m_tap_mode);

    TraceCapture trace;
    // sat0 does not exist yet. In tap mode the MAC data comes from it, although the options name
    // ixp0.
    EXPECT_FALSE(Stack().ApplyOptions(m_options, m_options));
    EXPECT_TRUE(trace.Has(0, "Unable to probe 'sat0' for MAC data\n")) << trace.tagged();

    ASSERT_TRUE(CreateSimulatedInterface("sat0", sat_mac));
    // A simulated root has no tun device, so the tap driver cannot open.
    trace.Clear();
    EXPECT_FALSE(Stack().ApplyOptions(m_options, m_options));
    EXPECT_TRUE(trace.Has(0, "Tap interface open failed \n"));
    EXPECT_TRUE(trace.Has(0, "TalvorStackMgr::Reload Unable to reload Tap layer 1\n"));

    // A stand-in driver takes its place for the layers above it.
    ConsoleRemoveCommands(Stack().m_packet_driver);
    Stack().m_device_shim.SetDriver(nullptr);
    delete Stack().m_packet_driver;
    auto* stand_in = new StandInTapDriver();
    // From here the stack owns the driver and deletes it. It still has to be joined to the shim
    // from both sides, as Init had done for the old one.
    Stack().m_packet_driver = stand_in;
    stand_in->SetInterface(&Stack().m_device_shim);
    Stack().m_device_shim.SetDriver(stand_in);
    // The same message must come from a driver that merely answers false, which shows that the
    // step looks at the result and not at the cause.
    stand_in->m_fail = true;
    trace.Clear();
    EXPECT_FALSE(Stack().ApplyOptions(m_options, m_options));
    EXPECT_TRUE(trace.Has(0, "TalvorStackMgr::Reload Unable to reload Tap layer 1\n"));

    stand_in->m_fail = false;
    trace.Clear();
    ASSERT_TRUE(Stack().ApplyOptions(m_options, m_options)) << trace.tagged();
    EXPECT_TRUE(trace.Has(0, "Vlan list parsing skiped for vlan \n"));
    EXPECT_TRUE(trace.Has(0, "Skipping m_core.Update() for vlan of vid : 20"));
    // The same address, not an equal copy: the driver gets the SAT0 group out of the stack's own
    // options, which must stay alive as long as the driver uses it.
    EXPECT_EQ(stand_in->m_group, Stack().m_options.FindGroup("SAT0"));
    EXPECT_EQ(Stack().m_lan_mac[3], 0x20);
    // No interface route, and of the static routes only VLAN 1's.
    EXPECT_EQ(Routes(Stack()), std::vector<std::string>{kRoutedTable[4]});

    trace.Clear();
    // Skipping counts as success: both calls answer true and leave the table at its one route.
    EXPECT_TRUE(Stack().AddIfRoutes(20));
    EXPECT_TRUE(Stack().AddHostRouteInt0(20, IpAddr(0x0A140005u)));
    EXPECT_EQ(Routes(Stack()).size(), 1u);
    EXPECT_TRUE(trace.Has(0, "Skipping AddIfRoutes() for vlan of vid : 20"));
    EXPECT_TRUE(trace.Has(0, "Skipping AddHostRouteInt0 () for vlan of vid : 20"));
}

// ---- Reset levels ----

class ResetTest : public ManagerTest {
  protected:
    // The event sinks and the log are global, so the log is emptied to let Events() show this
    // test's records alone.
    void SetUp() override {
        ManagerTest::SetUp();
        InstallEventReportSinks();
        GlobalEventLog().Clear();
    }
    void TearDown() override {
        // The startup state holds a raw pointer to the stack, so it is cleared before the base
        // deletes the stack.
        GetStartupState().m_stack_mgr = nullptr;
        ManagerTest::TearDown();
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> texts;
        for (const EventRecord& record : GlobalEventLog().Records())
            texts.push_back(record.m_text.c_str());
        return texts;
    }
    // Moves the clock and lets the loop fire what is due.
    void Advance(int64_t ms) {
        // With 0 the clock stays where it is, and the loop just runs what is already due.
        m_clock.AdvanceMs(ms);
        GlobalEventLoop().FireTimers();
    }
    void PutMainOptions(const std::string& text) {
        Put(Path("/etc/morvane/talvor/talvor.opt"), text);
    }
};

TEST_F(ResetTest, LevelZeroAppliesTheEditedOptionFileWithTheChosenBeam) {
    PutMainOptions(kBaseOptions);
    ASSERT_TRUE(InitAndApply());
    // PerformLevelReset takes no stack as an argument; it works on the one registered here.
    GetStartupState().m_stack_mgr = &Stack();
    // The address differs from the running one, 78 in place of 77, so it shows whether the file
    // was read again. NMS:1 and NMS:2 are the beam variants of one group, and the chosen one
    // becomes plain NMS.
    const std::string edited =
        "[ETH0]\ninterface = ixp0\naddress = 192.168.78.1\nnetmask = 255.255.255.0\n"
        "[BEAMS]\nmaxbeam = 2\nbeam_1 = a\nbeam_2 = b\n"
        "[NMS:1]\nwho = one\n[NMS:2]\nwho = two\n";
    struct Case {
        const char* what;
        const char* beam_state;  // null: no file
        const char* who;
    };
    // The expected owners alternate, two, one, two, on the same stack, so no case can pass on what
    // the case before left behind.
    const Case cases[] = {
        {"no beam state: maxbeam", nullptr, "two"},
        {"the selected beam of the state file", "[SELECTED]\nbeam = 1\n", "one"},
        {"a selected beam that BEAMS lacks: maxbeam", "[SELECTED]\nbeam = 5\n", "two"},
    };
    for (const Case& c : cases) {
        // Written again for every case, so each reset starts from the same file.
        PutMainOptions(edited);
        const std::string state = Path("/etc/morvane/talvor/beam_state.opt");
        if (c.beam_state) {
            Put(state, c.beam_state);
        } else {
            fs::remove(state);
        }
        PerformLevelReset(0);
        TalvorStackMgr& stack = Stack();
        EXPECT_STREQ(GroupGetValue(stack.m_options.FindGroup("ETH0"), "address"), "192.168.78.1")
            << c.what;
        EXPECT_STREQ(GroupGetValue(stack.m_options.FindGroup("NMS"), "who"), c.who) << c.what;
        // The full options are the file as it was loaded.
        EXPECT_NE(stack.GetOptions(true).FindGroup("NMS:2"), nullptr) << c.what;
        EXPECT_EQ(stack.m_lan_address, IpAddr(0xC0A84E01u)) << c.what;
    }
}

TEST_F(ResetTest, LevelZeroKeepsTheRunningOptionsWhenTheFileFails) {
    PutMainOptions(kBaseOptions);
    ASSERT_TRUE(InitAndApply());
    // First failure: the file cannot be read. The running options must survive untouched, as the
    // address shows.
    fs::remove(Path("/etc/morvane/talvor/talvor.opt"));
    TraceCapture trace;
    EXPECT_FALSE(Stack().ConfigLevelReset());
    EXPECT_TRUE(trace.Has(-1,
                          "Failed to load options file /etc/morvane/talvor/talvor.opt!:Unable "
                          "to open file.\n"))
        << trace.tagged();
    EXPECT_STREQ(GroupGetValue(Stack().m_options.FindGroup("ETH0"), "address"), "192.168.77.1");

    // Second failure: the file loads, but its interface does not exist. The error now comes from
    // applying the options, and with another text.
    PutMainOptions("[ETH0]\ninterface = nodev0\n");
    trace.Clear();
    EXPECT_FALSE(Stack().ConfigLevelReset());
    EXPECT_TRUE(trace.Has(-1, "failed to reload stack config!!\n")) << trace.tagged();
}

TEST_F(ResetTest, RebootRunsTheRebootProgramAfterFiveSecondsOfDrivenTime) {
    TalvorStackMgr& stack = Stack();
    GetStartupState().m_stack_mgr = &stack;
    // Level 2 is the reboot of the system. It is only scheduled here, and the event is logged at
    // once.
    PerformLevelReset(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"Scheduling O/S Reboot"});
    // One millisecond short of the delay nothing has run, so the stub log does not even exist; the
    // next millisecond makes the 5000.
    Advance(4999);
    EXPECT_EQ(StubCalls(), "<missing>");
    Advance(1);
    EXPECT_EQ(StubCalls(), "/sbin/reboot\n");
    EXPECT_EQ(Events(), (std::vector<std::string>{"Scheduling O/S Reboot", "Rebooting O/S "}));
}

// ResetActions takes plain function pointers, which cannot carry a counter of their own, so the
// counts are globals that the test sets to zero first.
int g_restarts = 0;
int g_reboots = 0;
void CountRestart() { ++g_restarts; }
void CountReboot() { ++g_reboots; }

TEST_F(ResetTest, RestartAndRebootWaitForARunningPackageJobUnlessForced) {
    g_restarts = g_reboots = 0;
    ResetActions actions;
    actions.m_restart_service = &CountRestart;
    actions.m_reboot = &CountReboot;
    // Replaces the real restart and reboot for the whole process; TearDown puts the defaults back.
    SetResetActions(actions);
    TalvorStackMgr& stack = Stack();
    GetStartupState().m_stack_mgr = &stack;

    TraceCapture trace;
    // With a package job running, both resets are held back and log no event, since nothing is
    // scheduled yet.
    BeginPackageJob();
    PerformLevelReset(1);
    stack.OSLevelReset(false);
    EXPECT_TRUE(trace.Has(-1, "ServiceLevelReset: waiting for flash operation to finish\n"));
    EXPECT_TRUE(trace.Has(-1, "OSLevelReset: waiting for flash operation to finish\n"));
    EXPECT_TRUE(Events().empty());
    // A full minute, twelve times the delay, changes nothing: the resets wait for the job to end
    // and not for time to pass.
    Advance(60000);
    EXPECT_EQ(g_restarts + g_reboots, 0);

    EndPackageJob(true);
    // The waiting resets are taken up by the loop's next pass and not inside EndPackageJob. The
    // five seconds start here, so 4999 ms more are still too few.
    Advance(0);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"Scheduling Service Restart", "Scheduling O/S Reboot"}));
    Advance(4999);
    EXPECT_EQ(g_restarts + g_reboots, 0);
    Advance(1);
    EXPECT_EQ(g_restarts, 1);
    EXPECT_EQ(g_reboots, 1);
    EXPECT_EQ(Events().back(), "Rebooting O/S ");

    // A forced reboot does not wait.
    BeginPackageJob();
    // The job begun above is still open, yet the reboot comes after the plain 5000 ms, which makes
    // it the second one counted.
    stack.OSLevelReset(true);
    Advance(5000);
    EXPECT_EQ(g_reboots, 2);
    // Ends the job so that the global job state does not hold back resets in later tests.
    EndPackageJob(false);
    Advance(0);
}

// EXPECT_EXIT runs its block in a child process, so the replaced fork stays there and needs no
// undoing. The exit code 255 is what -1 becomes in the eight bits of an exit status.
TEST(RestartService, AFailedForkEndsTheProcessAndSignalsNobody) {
    // Were the parent signalled, the test program itself would die here.
    EXPECT_EXIT(
        {
            ResetActions actions;
            actions.m_fork = []() -> pid_t {
                errno = EAGAIN;
                return -1;
            };
            SetResetActions(actions);
            RestartServiceNow();
        },
        ::testing::ExitedWithCode(255),
        "System reaches unstable state..hence wait for auto recovery mode");
}

TEST(RestartService, TheChildRunsTheServiceScriptThroughTheShellDetached) {
    TempSysRoot root;
    // The script reports through a named pipe, which works even though it runs detached, in a
    // process that this test cannot wait for.
    const std::string fifo = root.Dir() + "/called";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The root's shell tells what it was asked to run and whether it leads
    // its own session.
    Put(root.Dir() + "/bin/sh",
        "#!/bin/sh\nsid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "echo \"$1|$2|$([ \"$sid\" = \"$$\" ] && echo leader)\" > " +
            fifo + "\n");
    // The file has to be executable, as it is run in place of the shell.
    fs::permissions(root.Dir() + "/bin/sh", fs::perms::owner_all);
    // Opened before the fork and without blocking: a blocking open would wait here for a writer,
    // and the script's own open would hang without a reader.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // RestartServiceNow does not return in the process that calls it, so it gets a process of its
    // own that can be killed afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RestartServiceNow();
        _exit(1);  // never reached: the parent waits for good
    }
    pollfd p{reader, POLLIN, 0};
    std::string said;
    // Ends at the first full line, or after ten seconds without data. The text may arrive in
    // pieces, hence the append.
    while (said.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
        char buffer[256];
        const ssize_t n = read(reader, buffer, sizeof(buffer));
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    close(reader);
    // The parent still waits for the script to replace it.
    int status = 0;
    // With WNOHANG a result of 0 means that the child is still running.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
    // The child would wait for good, so it is killed, then reaped so that no zombie stays behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    // The three fields are the first two arguments of the shell and the word "leader", printed
    // when the session id equals the script's own pid. That is the case after setsid, which keeps
    // the restart alive when the old service goes down.
    EXPECT_EQ(said, "-c|service morvane_talvor restart|leader\n");
}

// Unlike the service restart, a reboot that cannot fork leaves the process running. The call is
// made in the test process itself, so returning is part of what is checked.
TEST(Reboot, AFailedForkIsTracedAndReturns) {
    ResetActions actions;
    actions.m_fork = []() -> pid_t {
        errno = EAGAIN;
        return -1;
    };
    SetResetActions(actions);
    TraceCapture trace;
    RebootNow();
    // No fixture here does this, and it comes before the expectation so that later tests get the
    // real fork back in any case.
    ResetResetActionsForTest();
    EXPECT_TRUE(
        trace.Has(0, std::string("CbRestartOS - Failed to fork: ") + strerror(EAGAIN) + "\n"))
        << trace.tagged();
}

}  // namespace
}  // namespace Morvane
