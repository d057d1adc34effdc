/*
 * Tests the remote stack manager by building it on a simulated board and reading back what it
 * leaves in its layers, timers, drivers, console tree and trace lines. TestRemoteStack supplies
 * the abstract parts and a real TDMA layer, and RemoteManagerTest and the fixtures derived from it
 * own the stack and add a modem controller, a second demodulator, beam switching or a reload. A
 * test sets the stack's switches first, then runs Init on parsed option text, and where Reload
 * matters applies the options as well. Much of what the stack hooks into is process-wide, so each
 * fixture destroys the stack before it takes away the nodes, modem or console tree the stack
 * refers to.
 */
#include "stack/manager/remote_stack_mgr.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "board/state/rx_only_mode.h"
#include "board/tx_mute_ctrl.h"
#include "crypto/random.h"
#include "crypto/rmt_lock.h"
#include "crypto/transec_ctrl_fake.h"
#include "crypto/zeroize.h"
#include "drivers/fastpath/multicast_fp.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/vossel/vossel_driver.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options_checker.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/features_controller_client.h"
#include "link/power/power_mgmt.h"
#include "messages/hub_control/hub_control_messages.h"
#include "mgmt/console_command.h"
#include "mgmt/event_log.h"
#include "net/host/ktun_if.h"
#include "net/os/interface_seam.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/tdma_remote.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "stack/error/startup_state.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

using Testing::ManagerTest;

// A parse failure is recorded with the text that caused it, but the function still returns the
// options as they stand. It uses EXPECT because a fatal assertion cannot leave a function that
// returns a value.
Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

// The comparison is of the whole traced text, so a caller must give the newline when the traced
// line has one. The line "network_state_report_interval : 500" is looked up without one, the line
// "bgp_event_report_interval: 60000\n" with one.
bool Traced(const Testing::TraceCapture& trace, const std::string& text) {
    for (const std::string& line : trace.texts())
        if (line == text) return true;
    return false;
}

// Joins the captured texts without separators, since they mostly carry their own newlines. It
// feeds failure messages and is streamed after an expectation, so the whole trace shows up when a
// line is absent.
std::string AllLines(const Testing::TraceCapture& trace) {
    std::string all;
    for (const std::string& line : trace.texts()) all += line;
    return all;
}

// Collects everything written to it in one string. Write reports the full length as taken, so a
// writer that checks for short writes goes on.
class StringSink : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    std::string m_text;
};

// Dumps the process-wide command tree as text, one line per command. A test compares the dump
// taken before the remote's Init with one taken after it, because the bases register commands of
// their own in the same tree.
std::string Listing() {
    StringSink sink;
    Console::GlobalCommandTree().DumpAll(&sink);
    return sink.m_text;
}

// The lines of after that before does not hold, in after's order.
std::string NewLines(const std::string& before, const std::string& after) {
    // The old lines go into a set, so a line of the second text counts as new only when no
    // identical line stood anywhere in the first. A command whose mask or help text changed would
    // therefore show up as new too.
    std::set<std::string> old;
    size_t start = 0;
    while (start < before.size()) {
        const size_t end = before.find('\n', start);
        // When the last line has no newline, find gives npos and the length becomes a huge number.
        // substr cuts that to what is left of the string, and the next statement then ends the
        // loop.
        old.insert(before.substr(start, end - start));
        start = end == std::string::npos ? before.size() : end + 1;
    }
    std::string added;
    start = 0;
    while (start < after.size()) {
        const size_t end = after.find('\n', start);
        const std::string line = after.substr(start, end - start);
        // Each added line gets a newline back, since the search stripped it. The result can be
        // compared with expected text whose lines all end in one.
        if (old.count(line) == 0) added += line + "\n";
        start = end == std::string::npos ? after.size() : end + 1;
    }
    return added;
}

// A TDMA layer whose own start fails.
class FailingTdmaRemote : public OOB::TdmaRemote {
  public:
    using OOB::TdmaRemote::TdmaRemote;
    // Makes the manager's own Init fail at the OOB layer, so that a test can check what a broken
    // start leaves registered, hooked or wired.
    bool Init() override { return false; }
};

// A TDMA layer that keeps the LAN status records it is asked to send.
class RecordingTdmaRemote : public OOB::TdmaRemote {
  public:
    using OOB::TdmaRemote::TdmaRemote;
    // The bytes are read as a whole RmtLanStatus and copied, so the record stays valid after the
    // caller's buffer is gone. Returning 1 tells the console handler that something was sent.
    uint32_t TxRmtLanStatusMsg(const uint8_t* record) override {
        m_sent.push_back(*reinterpret_cast<const RmtLanStatus*>(record));
        return 1;
    }
    std::vector<RmtLanStatus> m_sent;
};

// A core whose queue state the test sets.
class QueuedCore : public QoS::Distributor::Core {
  public:
    // Built with the virtual remote's number and no other context, because the tests only ask it
    // whether it is empty. IsEmpty answers from m_queued, so a test can turn queued traffic on and
    // off without pushing packets.
    QueuedCore(uint32_t vr) : Core(nullptr, QoS::Distributor::REMOTE_DISTRIBUTOR, vr, 0) {}
    bool IsEmpty() const override { return !m_queued; }
    bool m_queued = false;
};

// The TDMA return's code with the real TDMA layer; the rest of the subclass
// comes with the TDMA manager.
class TestRemoteStack : public RemoteTalvorStackMgr {
  public:
    // Both arguments are 1, which makes this a TDMA-upstream remote. The DMA statistics test later
    // clears m_tdma_upstream by hand to see the other page.
    TestRemoteStack() : RemoteTalvorStackMgr(1, 1) {}
    int GetModemTypeCode() const override { return 2; }
    // Only records the size. The payload tests read it back and expect two bytes less than the
    // payload size, for example 434 for a payload of 436.
    void SetPullSize(uint32_t bytes) override { m_pull_size = bytes; }
    // Counts the calls instead of opening a socket, so the tests can tell whether the mesh branch
    // got as far as its UDP path.
    void ReloadMeshSock() override { ++m_mesh_sock_reloads; }
    // Counts instead of erasing, so the zeroize test can run without touching any files, and a
    // count of 1 shows that the call came through the virtual operation.
    void EraseConfiguration() override { ++m_erasures; }
    // Recorded while a beam-switch test watches; the real ones otherwise.
    bool ChangeStack() override {
        // With no event list the real reload runs, which the reload tests depend on. With a list
        // only the name is noted and success is returned, so a beam switch can be followed to its
        // end without rebuilding the stack.
        if (m_events == nullptr) return RemoteTalvorStackMgr::ChangeStack();
        m_events->push_back("ChangeStack");
        return true;
    }
    void ServiceLevelReset() override {
        if (m_events == nullptr) return RemoteTalvorStackMgr::ServiceLevelReset();
        m_events->push_back("ServiceLevelReset");
    }
    // The order matters. The satellite base starts first, then the OOB layer is made, since the
    // remote's Init wires it into the chain, then the console listing is taken, and only then does
    // the remote's own Init run. The layer gets the address of m_oob_shared, so it must not
    // outlive this object, which owns it through m_oob.
    bool Init(const Options& options) override {
        if (!SATTalvorStackMgr::Init(options)) return false;
        if (m_fail_oob) {
            m_oob = new FailingTdmaRemote(&m_sat_vlan_config, &m_core, &m_scheduler, &m_oob_shared,
                                          nullptr);
        } else if (m_record_lan_status) {
            m_oob = new RecordingTdmaRemote(&m_sat_vlan_config, &m_core, &m_scheduler,
                                            &m_oob_shared, nullptr);
        } else {
            m_oob = new OOB::TdmaRemote(&m_sat_vlan_config, &m_core, &m_scheduler, &m_oob_shared,
                                        nullptr);
        }
        // Taken after the satellite base has registered its commands and before the remote
        // registers any. The difference to a later listing is thus the remote's own rows.
        m_before = Listing();
        // A role without these drivers, for Init only: the FPGA part still
        // deletes them.
        TxFPGADriver* tx = m_tx_driver;
        // The driver pointers are saved even when they are not hidden, so the three assignments
        // after Init can restore them without a condition. They run before the result is returned,
        // on failure as well as success, because teardown still needs the real pointers.
        RxFPGADriver* rx2 = m_rx2_driver;
        TxSOFDriver* sof = m_tx_sof_driver;
        if (m_hide_drivers) {
            m_tx_driver = nullptr;
            m_rx2_driver = nullptr;
            m_tx_sof_driver = nullptr;
        }
        const bool ok = RemoteTalvorStackMgr::Init(options);
        m_tx_driver = tx;
        m_rx2_driver = rx2;
        m_tx_sof_driver = sof;
        return ok;
    }

    // The switches m_fail_oob, m_record_lan_status and m_hide_drivers are read inside Init, so a
    // test must set them on Remote() before it calls InitRemote. When both OOB switches are set
    // the failing layer wins.
    bool m_fail_oob = false;
    bool m_record_lan_status = false;
    std::vector<std::string>* m_events = nullptr;  // what the beam switch did, in order
    bool m_hide_drivers = false;
    uint32_t m_pull_size = 0;
    int m_mesh_sock_reloads = 0;
    int m_erasures = 0;
    std::string m_before;  // the listing before this class's Init
};

// The mesh receive socket on loopback, on a port the kernel picks.
constexpr char kOobGroup[] = "[OOB]\ndata_rmt_listener = 127.0.0.1\ndata_rmt_port = 0\n";

// The text ends inside the group OPTIONS_FILE, and the tests rely on that. A key appended without
// a group header, such as "L2_mode = 1" or "is_mesh = 1", lands in that group, while further
// groups must open with their own header. Adding a group at the end here would move those keys
// elsewhere.
constexpr char kRemoteOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[OPTIONS_FILE]\nproduct_mode = dvbs\n";
// A beam's options: what a fast switch may change has a value.
constexpr char kBeamOptions[] =
    "[MODEM_PARAMETERS]\ntx_fecrate = 1\n[NET_ENC]\nid = 1\n[VLAN]\nvid = 4\n";

// Base of the manager fixtures. It gives the simulated board its FPGA nodes and keeps the
// process-wide state of the OOB classes, the beam selector and the command tree from leaking
// between tests.
class RemoteManagerTest : public ManagerTest {
  public:
    // The model decides the board family, the LAN port and whether a second demodulator can exist.
    // Derived fixtures pass 160 or 104 where they need a different board.
    explicit RemoteManagerTest(int model = 133) : ManagerTest(model) {}

  protected:
    // The nodes must be the default ones before a stack is built, since its FPGA drivers open
    // them. The OOB classes keep values per process, so these are cleared both here and at
    // teardown, and a test does not inherit a state from one that ended early.
    void SetUp() override {
        ManagerTest::SetUp();
        Testing::AddRemoteFpgaNodes(m_module);
        SetDefaultFpgaNodes(&m_nodes);
        OOB::Remote::ResetProcessValuesForTest();
        OOB::TdmaRemote::ResetTdmaProcessValuesForTest();
    }
    void TearDown() override {
        // The stack goes first, because its destructor still uses the FPGA nodes, the command tree
        // and the process-wide hooks. Resetting the pointer twice is harmless, so derived fixtures
        // may already have done it.
        m_stack.reset();
        ConsoleClearCommands();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        OOB::Remote::ResetProcessValuesForTest();
        OOB::TdmaRemote::ResetTdmaProcessValuesForTest();
        if (BeamSelector* selector = GetBeamSelector()) selector->ResetForTest();
        ManagerTest::TearDown();
    }

    // Builds the stack on first use, which lets a test set switches or install a modem controller
    // beforehand. The cast holds as long as m_stack is a TestRemoteStack or a class derived from
    // it. A reload test calls Stack2 first for that reason, since whichever of the two runs first
    // decides the type.
    TestRemoteStack& Remote() {
        if (!m_stack) m_stack = std::make_unique<TestRemoteStack>();
        return static_cast<TestRemoteStack&>(*m_stack);
    }
    // The parsed options are kept in the fixture, because tests hand the same ones to
    // WireMeshBranch or ApplyOptions afterwards. This runs Init only, so members that Reload fills
    // still hold their defaults.
    bool InitRemote(const std::string& text) {
        m_options = Parse(text);
        return Remote().Init(m_options);
    }

    Sim::FpgaModule m_module;
    // Declared after m_module, whose address it takes, so it is built later and destroyed earlier
    // than the module it points into.
    SimFpgaNodes m_nodes{&m_module};
};

// ---- Wiring ----

// One link or key of a wiring list: "upper", "lower" or "key N" of a layer.
struct LinkRow {
    // m_layer and m_target are the short names that Wiring gives the stack's layers. A name Wiring
    // does not know makes the lookup of the layer throw, while an unknown target simply never
    // matches.
    const char* m_layer;
    const char* m_link;
    const char* m_target;
};

// Satellite transmit and receive chain.
const LinkRow kListA[] = {
    {"sat.vlan", "lower", "enc"},      {"enc", "upper", "sat.vlan"},
    {"enc", "lower", "sat.dmux"},      {"sat.dmux", "upper", "enc"},
    {"sat.lstats", "lower", "sat.ll"}, {"sat.ll", "upper", "sat.lstats"},
    {"sat.ll", "lower", "dfoe"},       {"dfoe", "upper", "sat.ll"},
    {"dfoe", "lower", "encs"},         {"encs", "upper", "dfoe"},
    {"encs", "lower", "oobc"},         {"oobc", "upper", "encs"},
    {"oobc", "lower", "sat.shim"},     {"sat.shim", "upper", "oobc"},
    {"sat.shim", "lower", "pull"},     {"pull", "upper", "sat.shim"},
    {"pull", "lower", "oob"},          {"oob", "upper", "pull"},
    {"oob", "lower", "sat0-tx"},       {"sat0-tx", "upper", "oob"},
    {"sat0-rx1", "upper", "oob"},      {"sat0-rx2", "upper", "oobmesh"},
    {"oobmesh", "upper", "oob"},       {"btp-rx", "upper", "oob"},
    {"sat.dmux", "key 0", "sat.dist"}, {"sat.dist", "upper", "sat.dmux"},
    {"sat.dist", "lower", "sat.umux"}, {"sat.umux", "lower", "sat.lstats"},
};
// Multicast outbound path.
const LinkRow kListB[] = {
    {"llmc", "upper", "mcqos"},
    {"mcqos", "upper", "mcvlan"},
    {"mcvlan", "upper", "mcfilter"},
    {"mcfilter", "upper", "sat.classifier"},
};
// Layer-2 mode.
const LinkRow kListD[] = {
    {"eth.pweth", "key 2", "eth.mac"},     {"eth.pweth", "key 1", "pweth"},
    {"eth.shim", "upper", "eth.pweth"},    {"pweth", "lower", "l2switch"},
    {"l2switch", "key 1", "sat.l2oam"},    {"l2switch", "key 2", "eth.shim"},
    {"sat.dist", "upper", "sat.dmux"},     {"enc", "upper", "sat.pwsat"},
    {"sat.pwsat", "key 2", "sat.vlan"},    {"sat.pwsat", "key 1", "sat.spwp"},
    {"sat.spwp", "upper", "sat.l2spoof"},  {"sat.spwp", "lower", "enc"},
    {"sat.l2spoof", "upper", "sat.l2cls"}, {"sat.l2spoof", "lower", "sat.spwp"},
    {"sat.l2oam", "upper", "pweth"},       {"sat.l2oam", "lower", "sat.l2cls"},
    {"sat.l2cls", "upper", "pweth"},       {"sat.l2cls", "lower", "sat.l2spoof"},
};
// Mesh branch, neither flag.
const LinkRow kListEStar[] = {
    {"sat.gre", "lower", "sat.classifier"},
};
// Mesh branch, is_mesh with the group "OOB".
const LinkRow kListEMesh[] = {
    {"sat.llmesh", "upper", "sat.lstats"}, {"sat.lstats", "lower", "sat.llmesh"},
    {"satmac", "upper", "sat.llmesh"},     {"satmac", "key 0", "sat.ll"},
    {"satmac", "key 1", "sat.llmesh"},     {"satmac", "lower", "encs"},
    {"sat.llmesh", "lower", "satmac"},     {"encs", "upper", "dfoe"},
    {"dfoe", "upper", "satmac"},           {"dfoe", "lower", "encs"},
    {"sat.gre", "lower", "marker"},        {"marker", "lower", "sat.classifier"},
    {"sockshim", "upper", "deaggr"},       {"deaggr", "upper", "meship"},
    {"meship", "upper", "int0.router"},
};

// Translates between the stack's layer objects and the short names of the lists, so a wrong link
// shows up in a failure as two readable names instead of two addresses.
class Wiring {
  public:
    // Takes the addresses of the stack's members, and m_oob as it stands now. It must therefore be
    // built after Init has made the OOB layer, and it must not be used once the stack is gone.
    explicit Wiring(TestRemoteStack& s) {
        Column::Satellite& sat = s.m_sat_column;
        Column::Ethernet& eth = s.m_eth0;
        Add("eth.shim", &eth.m_shim);
        Add("eth.pweth", &eth.m_mux_pweth);
        Add("eth.mac", &eth.m_mac);
        Add("pweth", &s.m_pweth);
        Add("l2switch", &s.m_l2switch_mux);
        Add("sat.l2oam", &sat.m_l2_oam);
        Add("sat.l2cls", &sat.m_l2_classifier);
        Add("sat.l2spoof", &sat.m_l2_spoof);
        Add("sat.spwp", &sat.m_spwp);
        Add("sat.pwsat", &sat.m_mux_pwsat);
        Add("sat.vlan", &sat.m_vlan);
        Add("enc", &s.m_enc_layer);
        Add("sat.dmux", &sat.m_mux_distributor_down);
        Add("sat.dist", &sat.m_distributor);
        Add("sat.umux", &sat.m_mux_distributor_up);
        Add("sat.lstats", &sat.m_lower_stats);
        Add("sat.ll", &sat.m_ll);
        Add("sat.llmesh", &sat.m_ll_mesh);
        Add("satmac", &s.m_satmac_mux);
        Add("dfoe", &s.m_dfoe);
        Add("encs", &s.m_enc_session);
        Add("oobc", &s.m_oobc);
        Add("sat.shim", &sat.m_shim);
        Add("pull", &s.m_pull_engine);
        Add("oob", s.m_oob);
        Add("sat0-tx", &s.m_tx_shim);
        Add("sat0-rx1", &s.m_rx1_shim);
        Add("sat0-rx2", &s.m_rx2_shim);
        Add("btp-rx", &s.m_btp_rx_shim);
        Add("oobmesh", &s.m_oob_mesh);
        Add("llmc", &s.m_ll_multicast);
        Add("mcqos", &s.m_mcast_qos);
        Add("mcvlan", &s.m_mcast_vlan);
        Add("mcfilter", &s.m_mcast_filter);
        Add("sat.classifier", &sat.m_classifier);
        Add("sat.gre", &sat.m_gre);
        Add("marker", &s.m_mesh_marker);
        Add("sockshim", &s.m_mesh_sock_shim);
        Add("deaggr", &s.m_deaggregator);
        Add("meship", &s.m_mesh_ip);
        Add("int0.router", &s.m_int0_router);
    }

    // A layer that is not in the table comes back as "other(...)" with its own name, so a link to
    // an unexpected layer is still visible in the failure. A missing link reads "null", which some
    // tests use as the expected value.
    std::string Name(const Protocol* layer) const {
        if (layer == nullptr) return "null";
        for (const auto& [name, p] : m_layers)
            if (p == layer) return name;
        return "other(" + std::string(layer->GetName().c_str()) + ")";
    }

    // What the stack holds for each (layer, link) of the rows.
    std::map<std::string, std::string> Actual(const std::vector<LinkRow>& rows) const {
        std::map<std::string, std::string> out;
        for (const LinkRow& row : rows) {
            // at throws for a name that Add never registered, so a typing error in a list fails
            // loudly instead of inserting a null layer.
            Protocol* layer = m_layers.at(row.m_layer);
            const std::string link = row.m_link;
            std::string target;
            if (link == "upper") {
                target = Name(layer->GetUpper());
            } else if (link == "lower") {
                target = Name(layer->GetLower());
            } else {
                auto* mux = dynamic_cast<MUX::Base*>(layer);
                // The number starts after the four characters of "key ", so "key 2" looks up entry
                // 2. An entry that is not registered reads as "null", because Lookup then gives a
                // null pointer to Name.
                target = mux ? Name(mux->Lookup(std::stoul(link.substr(4)))) : "not a MUX";
            }
            // The same layer and link may appear in several lists. It is read once per row, but
            // every reading gives the same final state, so the map holds one entry for it.
            out[std::string(row.m_layer) + " " + link] = target;
        }
        return out;
    }

  private:
    void Add(const char* name, Protocol* layer) { m_layers[name] = layer; }
    std::map<std::string, Protocol*> m_layers;
};

// The rows in order, a later row of the same link replacing an earlier one.
std::map<std::string, std::string> Expected(const std::vector<LinkRow>& rows) {
    // Replays the lists as the wiring code would apply them. For example, list A puts "sat.ll"
    // above "dfoe", the mesh list later puts "satmac" there, and only "satmac" is left to compare.
    // The lists must therefore be appended in the order in which the wiring steps run.
    std::map<std::string, std::string> out;
    for (const LinkRow& row : rows) out[std::string(row.m_layer) + " " + row.m_link] = row.m_target;
    return out;
}

template <size_t N>
void Append(std::vector<LinkRow>& rows, const LinkRow (&list)[N]) {
    // The array's length is deduced from the argument, so a list can grow without a count to
    // maintain.
    rows.insert(rows.end(), list, list + N);
}

// One combination of the two independent modes. The name becomes the suffix of the test, so it may
// hold only letters, digits and underscores.
struct WiringCase {
    const char* name;
    bool l2;
    bool mesh;
};

class RemoteWiringTest : public RemoteManagerTest,
                         public ::testing::WithParamInterface<WiringCase> {};

// Runs for all four combinations of layer-2 mode and mesh. Only the links named in the lists are
// compared, so a new link in the stack needs a row here to be covered.
TEST_P(RemoteWiringTest, EveryLinkAndKeyFollowsTheListsInOrder) {
    const WiringCase& c = GetParam();
    std::string text = kRemoteOptions;
    if (c.l2) text += "L2_mode = 1\n";
    if (c.mesh) text += std::string("is_mesh = 1\n") + kOobGroup;
    ASSERT_TRUE(InitRemote(text));
    TestRemoteStack& s = Remote();
    // Init alone does not bring the mesh flag into the member here, since that belongs to Reload.
    // The test sets it and calls the branch wiring directly, which checks the links without the
    // rest of a reload.
    s.m_is_mesh = c.mesh ? 1 : 0;
    s.WireMeshBranch(m_options);

    std::vector<LinkRow> rows;
    Append(rows, kListA);
    Append(rows, kListB);
    if (c.l2) Append(rows, kListD);
    if (c.mesh) {
        Append(rows, kListEMesh);
    } else {
        Append(rows, kListEStar);
    }
    EXPECT_EQ(Wiring(s).Actual(rows), Expected(rows));
    // The chain ends in the transmit driver and starts again at the receive
    // drivers.
    EXPECT_EQ(s.m_tx_shim.GetDriver(), s.m_tx_driver);
    EXPECT_EQ(s.m_rx1_shim.GetDriver(), s.m_rx1_driver);
    EXPECT_EQ(s.m_rx2_shim.GetDriver(), s.m_rx2_driver);
    EXPECT_EQ(s.m_btp_rx_shim.GetDriver(), s.m_btp_rx_driver);
    EXPECT_EQ(s.m_l2_mode, c.l2 ? 1 : 0);
    // One call of WireMeshBranch reloads the mesh socket exactly once on a mesh remote that has
    // the group OOB, and not at all on a star.
    EXPECT_EQ(s.m_mesh_sock_reloads, c.mesh ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteWiringTest,
                         ::testing::Values(WiringCase{"Routed", false, false},
                                           WiringCase{"RoutedMesh", false, true},
                                           WiringCase{"Layer2", true, false},
                                           WiringCase{"Layer2Mesh", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link-layer half of the mesh branch depends on the flag alone, while the UDP receive half
// also needs the group OOB, which names its listener. Without the group the three upper links of
// that half stay null and the socket is left alone.
TEST_F(RemoteManagerTest, MeshWithoutOobGroupGetsTheLinkPathButNoUdpPath) {
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) + "is_mesh = 1\n"));
    TestRemoteStack& s = Remote();
    s.m_is_mesh = 1;
    s.WireMeshBranch(m_options);
    std::vector<LinkRow> rows;
    Append(rows, kListEMesh);
    std::map<std::string, std::string> expected = Expected(rows);
    expected["sockshim upper"] = "null";
    expected["deaggr upper"] = "null";
    expected["meship upper"] = "null";
    EXPECT_EQ(Wiring(s).Actual(rows), expected);
    EXPECT_EQ(s.m_mesh_sock_reloads, 0);
}

// Here the group OOB is present but the remote only transmits on the mesh. The marker and the
// SATMAC MUX come in as for a full mesh remote, and the UDP path stays unwired, which shows that
// the group alone does not bring it in.
TEST_F(RemoteManagerTest, MeshTxOnlyGetsTheMeshLinksButNoUdpPath) {
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) + kOobGroup));
    TestRemoteStack& s = Remote();
    s.m_mesh_tx_only = 1;
    s.WireMeshBranch(m_options);
    Wiring wiring(s);
    EXPECT_EQ(wiring.Name(s.m_sat_column.m_gre.GetLower()), "marker");
    EXPECT_EQ(wiring.Name(s.m_dfoe.GetUpper()), "satmac");
    EXPECT_EQ(wiring.Name(s.m_mesh_sock_shim.GetUpper()), "null");
    EXPECT_EQ(s.m_mesh_sock_reloads, 0);
}

// Going back to a star is not a full undo. Only the lower link of the GRE layer returns to the
// classifier, which takes the marker out of the outbound path, while the other mesh links stay as
// the first call left them. The socket count stays at 1, so the second call did not reload it.
TEST_F(RemoteManagerTest, AStarReloadAfterAMeshOneMovesOnlyTheGreLink) {
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) + "is_mesh = 1\n" + kOobGroup));
    TestRemoteStack& s = Remote();
    s.m_is_mesh = 1;
    s.WireMeshBranch(m_options);
    std::vector<LinkRow> rows;
    Append(rows, kListEMesh);
    std::map<std::string, std::string> expected = Expected(rows);
    s.m_is_mesh = 0;
    s.WireMeshBranch(m_options);
    expected["sat.gre lower"] = "sat.classifier";
    EXPECT_EQ(Wiring(s).Actual(rows), expected);
    EXPECT_EQ(s.m_mesh_sock_reloads, 1);
}

// ---- Layer-2 SVN of untagged frames ----

TEST(RemoteUntaggedSvn, FirstAboveOneElseLastElseOne) {
    // A two-part name packs the first number above bit 16, so SVN_2_5 gives 2 x 65536 + 5 =
    // 0x20005, which is above 1 and wins. With SVN_0 and SVN_1 no number is above 1, so the last
    // in name order counts, giving 1. With SVN_1 and SVN_X the last one has no number, giving 0.
    struct Case {
        const char* groups;
        uint32_t svn;
    } cases[] = {
        {"[SVN_1]\n[SVN_7]\n", 7},
        {"[SVN_1]\n", 1},
        {"", 1},
        {"[SVN_2_5]\n[SVN_1]\n", 0x20005},
        // Store order is name order.
        {"[SVN_9]\n[SVN_3]\n", 3},
        {"[SVN_1]\n[SVN_0]\n", 1},
        // A name of neither form counts as 0.
        {"[SVN]\n", 0},
        {"[SVN_1]\n[SVN_X]\n", 0},
    };
    for (const Case& c : cases) {
        Options options = Parse(c.groups);
        EXPECT_EQ(RemoteTalvorStackMgr::UntaggedSvn(options), c.svn) << c.groups;
    }
}

// In mode "none" the LAN traffic carries no service tag, so the pseudowire layer needs a fixed
// SVN, here 7 from the group SVN_7, and the Ethernet MUX needs the LAN address and mask to sort
// frames.
TEST_F(RemoteManagerTest, Layer2ModeLogsAndSetsTheSdtAddressesOfModeNone) {
    // Created before Init, because the lines checked below are traced while Init runs.
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) +
                           "L2_mode = 1\n[SDT]\nmode = none\n[LAN]\nlan_ip = 10.1.2.3\n"
                           "lan_subnet_ip = 255.255.0.0\n[SVN_1]\n[SVN_7]\n"));
    TestRemoteStack& s = Remote();
    EXPECT_TRUE(Traced(trace, "L2 Mode of Operation [True]\n"));
    ASSERT_EQ(s.m_pweth.Sdt().m_mode, kSdtNone);
    // The dotted values are turned into host-order words: 10, 1, 2, 3 become 0x0A010203. The trace
    // prints them without padding, so the leading zero is absent from the text but not from the
    // value compared further down.
    EXPECT_TRUE(Traced(trace, "[L2] dst_ip_addr = 0xA010203 / 0xFFFF0000\n"));
    EXPECT_EQ(s.m_pweth.Sdt().m_svn, 7u);
    EXPECT_EQ(s.m_eth0.m_mux_pweth.m_lan_ip, 0x0A010203u);
    EXPECT_EQ(s.m_eth0.m_mux_pweth.m_lan_netmask, 0xFFFF0000u);
    EXPECT_EQ(s.m_eth0.m_mux_pweth.Lookup(1), &s.m_pweth);
}

// Only lan_ip is given here. Both the address and the mask are needed, so neither reaches the MUX
// and the address line is not traced. The SVN is still set, to 1, since there is no SVN group.
TEST_F(RemoteManagerTest, Layer2ModeNoneWithoutBothLanAddressesKeepsTheMuxAddresses) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) +
                           "L2_mode = 1\n[SDT]\nmode = none\n[LAN]\nlan_ip = 10.1.2.3\n"));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(s.m_eth0.m_mux_pweth.m_lan_ip, 0u);
    EXPECT_EQ(s.m_pweth.Sdt().m_svn, 1u);
    for (const std::string& line : trace.texts())
        EXPECT_EQ(line.find("[L2] dst_ip_addr"), std::string::npos) << line;
}

// The options have no OPTIONS_FILE group at all, so this also covers the default: the mode is off,
// the satellite MUX of the pseudowire path has no entry 1, and the encryption layer keeps the VLAN
// layer above it.
TEST_F(RemoteManagerTest, WithoutL2ModeTheEncryptionLayerStaysUnderTheVlanLayer) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitRemote("[ETH0]\ninterface = ixp0\n"));
    TestRemoteStack& s = Remote();
    EXPECT_TRUE(Traced(trace, "L2 Mode of Operation [False]\n"));
    EXPECT_EQ(s.m_enc_layer.GetUpper(), &s.m_sat_column.m_vlan);
    EXPECT_EQ(s.m_sat_column.m_mux_pwsat.Lookup(1), nullptr);
}

// ---- Hooks ----

TEST_F(RemoteManagerTest, OptionAndFeatureConsumersJoinTheExchangeInOrder) {
    // The order of the two lists is part of what is checked, since the consumers are told of new
    // options in list order. The manager itself comes last among the options consumers, so by the
    // time it rebuilds the demand interfaces the layers before it have been told.
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    auto* client = dynamic_cast<FeaturesControllerClient*>(s.m_dfoe.GetController());
    ASSERT_NE(client, nullptr);
    Column::Satellite& sat = s.m_sat_column;
    const std::vector<OptionsRequester*> options = {
        s.m_packet_driver, &sat.m_spoof, &sat.m_l2_spoof,
        &sat.m_ll,         &sat.m_vlan,  static_cast<OptionsRequester*>(&s)};
    EXPECT_EQ(client->OptionsRequesters(), options);
    const std::vector<FeaturesRequester*> features = {&sat.m_spoof, &sat.m_l2_spoof};
    EXPECT_EQ(client->FeaturesRequesters(), features);
}

// Before the hub assigns an address, the board's serial number stands in for it at both holders.
// OnHdlcChange later replaces it.
TEST_F(RemoteManagerTest, TheBoardSerialIsTheLinkAndMeshAddress) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    // The link header carries it with bit 15 set.
    EXPECT_EQ(s.m_sat_column.m_ll.GetStateMgr().GetHdlcAddress(), Testing::kManagerTestSerial);
    EXPECT_EQ(s.m_satmac_mux.GetOwnId(), Testing::kManagerTestSerial);
}

// No Init runs here, so the zeroize entry must already be in place once the constructor is done.
// The count comes from the overriding EraseConfiguration.
TEST_F(RemoteManagerTest, ZeroizeErasesTheConfigurationThroughTheVirtualOperation) {
    TestRemoteStack& s = Remote();
    ZeroizeAll(nullptr);
    EXPECT_EQ(s.m_erasures, 1);
}

// Walks the two flags through their combinations. Link up alone leaves the interface down, link up
// with kTxAcquired brings it up, and either flag dropping takes it down again. kTxMesh counts as
// in the network like kTxAcquired, kTxSweeping does not, and a session that is not ready counts as
// down.
TEST_F(RemoteManagerTest, RipInterfaceIsActiveOnlyWithLinkAndOobFlagsUp) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    Router::Interface& sat0 = s.m_sat0_router;
    EXPECT_FALSE(sat0.IsActive());
    // The link layer's session and the OOB layer's transmit state own the
    // two flags.
    s.m_sat_column.m_ll.SessionUp();
    EXPECT_TRUE(s.m_link_up);
    EXPECT_FALSE(sat0.IsActive());
    s.m_oob->SetTxMode(OOB::kTxAcquired);
    EXPECT_TRUE(s.m_network_up);
    EXPECT_TRUE(sat0.IsActive());
    s.m_sat_column.m_ll.SessionDown();
    EXPECT_FALSE(sat0.IsActive());
    s.m_sat_column.m_ll.SessionUp();
    EXPECT_TRUE(sat0.IsActive());
    s.m_oob->SetTxMode(OOB::kTxSweeping);
    EXPECT_FALSE(s.m_network_up);
    EXPECT_FALSE(sat0.IsActive());
    s.m_oob->SetTxMode(OOB::kTxMesh);
    EXPECT_TRUE(sat0.IsActive());
    s.m_sat_column.m_ll.SessionNotReady();
    EXPECT_FALSE(sat0.IsActive());
}

// The driver's queue limit follows the carrier rate, so it serves as the visible sign that a rate
// arrived. With the driver pointer null both hooks must do nothing, and the limit set by 2048000
// stays as it was.
TEST_F(RemoteManagerTest, TransmitEnableAndRateReachTheDriverWhenThereIsOne) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    ASSERT_NE(s.m_tx_driver, nullptr);
    s.OnTxRate(64000);
    const uint32_t limit = s.m_tx_driver->GetQueueLimit();
    s.OnTxRate(2048000);
    EXPECT_NE(s.m_tx_driver->GetQueueLimit(), limit);
    s.OnTxEnable(true);
    s.OnTxEnable(false);

    TxFPGADriver* driver = s.m_tx_driver;
    // Taken out only for the two calls below and put back afterwards, since the stack needs the
    // pointer again to free the driver.
    s.m_tx_driver = nullptr;
    s.OnTxRate(64000);
    s.OnTxEnable(true);
    s.m_tx_driver = driver;
    EXPECT_NE(s.m_tx_driver->GetQueueLimit(), limit);
}

// Key 0 is the core that exists without a virtual remote of its own, and 5 and 7 come from the
// parsed groups. All three must take the full channel rate; it is not divided among them.
TEST_F(RemoteManagerTest, ChannelRateReachesEveryCore) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    Options vrs =
        Parse("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 7\n");
    ASSERT_TRUE(s.m_sat_column.ReloadQos(&vrs));
    s.OnChannelRate(1536000);
    for (uint32_t key : {0u, 5u, 7u}) {
        QoS::Distributor::Core* core = s.m_sat_column.FindDistributor(key);
        ASSERT_NE(core, nullptr) << key;
        EXPECT_EQ(core->GetRate(), 1536000u) << key;
    }
}

// The pull engine asks the manager about an idle virtual remote on its rate tick. The answer comes
// from the core registered under the same number, so an empty core leaves the layer idle and a
// queued one wakes it. MarkDemand is the second way in and does not look at the core.
TEST_F(RemoteManagerTest, AnIdleVrWithQueuedTrafficIsWokenAndAnEmptyOneStaysIdle) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    QueuedCore core(9);
    // The MUX keeps a plain pointer to this local core. The entry is removed at the end of the
    // test, before the core goes out of scope, because the stack lives on until teardown.
    s.m_sat_column.m_mux_distributor_down.Register(9, &core);
    QoS::PullLayer* layer = s.m_pull_engine.GetOrCreateLayer(9);
    ASSERT_NE(layer, nullptr);

    // The engine's rate tick asks about every idle VR.
    layer->SetIdle(true);
    layer->TickRates();
    EXPECT_TRUE(layer->IsIdle());

    core.m_queued = true;
    layer->TickRates();
    EXPECT_FALSE(layer->IsIdle());

    // New demand wakes an idle VR whatever its core says.
    core.m_queued = false;
    layer->SetIdle(true);
    s.MarkDemand(9);
    EXPECT_FALSE(layer->IsIdle());
    s.m_sat_column.m_mux_distributor_down.Register(9, nullptr);
}

// The segment size is the MTU less kL2MssOverhead, so 1500 gives 1442 and 59 gives 1. At 58
// nothing would be left, and at 40 the subtraction would wrap in an unsigned type, so for those
// the old size must stand.
TEST_F(RemoteManagerTest, BridgeMtuSetsTheLayer2SegmentSizeWithoutWrapping) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    SpoofMgr& l2 = s.m_sat_column.m_l2_spoof;
    struct Case {
        uint16_t mtu;
        uint16_t mss;  // 0: unchanged
    } cases[] = {{1500, 1442}, {59, 1}, {58, 0}, {40, 0}, {0, 0}, {9000, 8942}};
    for (const Case& c : cases) {
        // Read anew in each round, since the unchanged cases are judged against the round before.
        // After 59 has set the size to 1, the cases 58, 40 and 0 must all still show 1.
        const uint16_t before = l2.GetL2Mss();
        // The pseudowire layer reports the bridge's MTU at each reload.
        Options options = Parse("[SPWP]\nmtu = " + std::to_string(c.mtu) + "\n");
        s.m_sat_column.m_spwp.Reload(&options);
        // The raw MTU is stored even when it is too small to give a segment size, so m_pw_mtu and
        // the segment size can differ in what they last accepted.
        EXPECT_EQ(s.m_pw_mtu, c.mtu);
        EXPECT_EQ(l2.GetL2Mss(), c.mss ? c.mss : before) << c.mtu;
    }
}

// One change in the session controller has to fan out to three holders: the OOB layer, the
// statistics collector and the service-level reporter. The way down is checked too, so a relay
// that only ever sets the flag would fail.
TEST_F(RemoteManagerTest, TransecStateReachesTheLayerAndTheReporters) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.m_enc_session.SetTransecState(V3EncryptionSessionController::kTransecUp);
    EXPECT_TRUE(s.m_oob->m_transecUp);
    EXPECT_TRUE(s.m_stats_collector.IsTransecUp());
    EXPECT_TRUE(s.m_sl_stats.IsTransecUp());
    s.m_enc_session.SetTransecState(V3EncryptionSessionController::kTransecDown);
    EXPECT_FALSE(s.m_oob->m_transecUp);
    EXPECT_FALSE(s.m_sl_stats.IsTransecUp());
}

// The certificate-authority handler's change notices as it holds them; its
// own tests drive the messages that fire them.
struct CaNotices : CaHandler {
    // Naming the member through the derived class passes the protected access check, yet the
    // resulting pointer to member belongs to CaHandler itself. It can thus be applied to the
    // process's handler without casting that object to a type it does not have.
    static const CallbackHandle<CallbackBuffer1<HostCert*>>& Host(const CaHandler& handler) {
        return handler.*(&CaNotices::m_host_cert_callback);
    }
    static const CallbackHandle<CallbackBuffer1<const X509DiskStore<RevocationList>*>>& Crl(
        const CaHandler& handler) {
        return handler.*(&CaNotices::m_crl_callback);
    }
};

// The handler is process-wide and outlives the stack, so its callbacks must be empty again after
// the stack is gone, or the next notice would call into freed memory.
TEST_F(RemoteManagerTest, CertificateNoticesReachTheSessionControllerUntilTeardown) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.m_enc_session.Params().SetInt(V3EncryptionSessionController::kEncEnabled, 1);
    CaHandler& ca = GetCaHandler();
    ASSERT_TRUE(CaNotices::Host(ca));
    ASSERT_TRUE(CaNotices::Crl(ca));
    {
        // The notice puts the store's certificate back in the controller.
        auto host = [&] {
            StringSink out;
            s.m_enc_session.DumpCert(true, false, &out);
            return out.m_text;
        };
        // Clearing the certificate first gives a known starting state, so the dump can only change
        // through the notice that follows.
        s.m_enc_session.set_host_cert(nullptr);
        ASSERT_EQ(host(), "No cert configured\n");
        CaNotices::Host(ca).invoke(&GetHostCert());
        EXPECT_NE(host(), "No cert configured\n");
    }
    {
        Testing::TraceCapture trace;
        CaNotices::Crl(ca).invoke(&ca.CrlStore());
        EXPECT_TRUE(Traced(trace, "V3EncryptionSessionController::on_crl is called\n"));
    }
    // From here on the references s and the lambda's captures are dead. Only the handler, which
    // does not belong to the stack, is used afterwards.
    m_stack.reset();
    EXPECT_FALSE(CaNotices::Host(ca));
    EXPECT_FALSE(CaNotices::Crl(ca));
}

// The high four bits of the first IP byte are the version and the low four the header length in
// words. 0x55 thus claims version 5 and 0xF5 version 15, neither of which is IPv4 or IPv6, and
// each must raise the counter by one.
TEST_F(RemoteManagerTest, AnUnknownIpVersionFromTheLinkCountsAsAGarbagePacket) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.m_enc_session.Params().SetInt(V3EncryptionSessionController::kEncEnabled, 1);
    auto garbage = [&] {
        return s.m_enc_session.Stats().GetUInt(
            V3EncryptionSessionController::kGarbagePacketCbCount);
    };
    // VLAN word, EtherType, then the first bytes of the IP header.
    auto push = [&](uint8_t version_byte) {
        const uint8_t bytes[] = {0x00, 0x01, 0x08, 0x00, version_byte, 0, 0, 20};
        MssgBuf* buffer = MssgBuf::Allocate("test", 128);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->Append(sizeof(bytes), bytes));
        // A false result means that the layer did not take the buffer, so it still belongs to the
        // caller and has to be released here.
        if (!s.m_sat_column.m_ipv4.PushUp(buffer)) MssgBuf::Release(buffer, "test");
    };
    push(0x55);
    EXPECT_EQ(garbage(), 1u);
    push(0xF5);
    EXPECT_EQ(garbage(), 2u);
}

// Fixes the state between construction and Init, which the console and the bases may already ask
// about. GetAcm depends on m_reloaded, so the test sets that flag by hand. The second reporter
// stays null on this board even then, because no second demodulator is active.
TEST_F(RemoteManagerTest, ConstructionLeavesTheSatelliteInterfaceInactiveAndTheTrieFlagClear) {
    TestRemoteStack& s = Remote();
    EXPECT_FALSE(s.m_sat0_router.IsActive());
    EXPECT_FALSE(GetRouterFlags().m_trie_table);
    EXPECT_EQ(s.m_oob, nullptr);
    EXPECT_EQ(s.m_lan_monitor, nullptr);
    EXPECT_EQ(s.m_lan_port_ctrl, nullptr);
    EXPECT_EQ(s.GetEthernetLink(), &s.m_eth_link);
    EXPECT_EQ(s.GetAcm(false), nullptr);
    s.m_reloaded = 1;
    EXPECT_EQ(s.GetAcm(false), &s.m_acm);
    EXPECT_EQ(s.GetAcm(true), nullptr);
}

// ---- With a modem controller ----

class RemoteModemTest : public RemoteManagerTest {
  public:
    // Adds a modem controller, which the plain fixture leaves out. A test must call MakeModem
    // before InitRemote, because Init looks for the controller and hooks into it only if it is
    // there.
    explicit RemoteModemTest(int model = 133) : RemoteManagerTest(model) {}

  protected:
    void SetUp() override {
        RemoteManagerTest::SetUp();
        m_modem.Install();
    }
    void TearDown() override {
        // The stack's destructor takes its callbacks out of the modem controller, so the
        // controller must still exist at that point. The base's teardown then finds an empty
        // pointer and goes on.
        m_stack.reset();
        m_modem.Remove();
        RemoteManagerTest::TearDown();
    }
    void MakeModem(const std::string& text) { m_modem.Make(text); }
    MdmCtrl* Modem() const { return m_modem.m_mdm; }

    Testing::TestModem m_modem;
};

// The stack's own options say dvbs while the modem controller was made with dvbs2. The row still
// appears, so it is the controller's mode that decides. Only the rx1 row is expected, since this
// board has no active second demodulator.
TEST_F(RemoteModemTest, ProductModeTwoInitialisesTheReporterAndAddsItsRow) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs2\n");
    ASSERT_EQ(Modem()->Ext()->GetProductMode(), 2u);
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    const std::string added = NewLines(s.m_before, Listing());
    EXPECT_NE(added.find("dvbs2/rx1                        0x00000004 debug dvbs2 rx1 stats, "
                         "params and debug\n"),
              std::string::npos)
        << added;
    EXPECT_EQ(added.find("dvbs2/rx2"), std::string::npos);
    EXPECT_EQ(s.m_acm.GetLower(), &s.m_oobc);
}

// Without product mode 2 the reporter object exists but is not connected to the OOB channel, which
// the null lower link shows.
TEST_F(RemoteModemTest, OtherProductModesHaveNoCodingReporterRows) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(NewLines(s.m_before, Listing()).find("dvbs2"), std::string::npos);
    EXPECT_EQ(s.m_acm.GetLower(), nullptr);
}

// The event travels the real way, from the board controller through the modem controller's
// listener to the OOB layer's status value. Both directions are sent, as lock and unlock come
// through separate calls of the listener.
TEST_F(RemoteModemTest, DemodulatorLockReachesTheOobLayer) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    EventArgs::Byte value;
    value.m_value = 1;
    ASSERT_TRUE(Modem()->Board()->SendEvent(E_Event_ModemIsLocked, 0, DEV_COMMON_EXT, &value));
    EXPECT_EQ(s.m_oob->Stats().GetInt(OOB::Base::kRxLockStatus), 1);
    ASSERT_TRUE(Modem()->Board()->SendEvent(E_Event_ModemIsUnlocked, 0, DEV_COMMON_EXT, &value));
    EXPECT_EQ(s.m_oob->Stats().GetInt(OOB::Base::kRxLockStatus), 0);
}

// A higher carrier rate must give a larger queue limit, so the check is on the direction and not
// on exact limits. After the stack is destroyed the controller must hold no callback to it.
TEST_F(RemoteModemTest, ANewCarrierRateReachesTheTransmitDriver) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    ASSERT_TRUE(Modem()->HasTxRateCallback());
    Modem()->OnTxRate(64000);
    const uint32_t slow = s.m_tx_driver->GetQueueLimit();
    Modem()->OnTxRate(2048000);
    EXPECT_GT(s.m_tx_driver->GetQueueLimit(), slow);
    m_stack.reset();
    EXPECT_FALSE(Modem()->HasTxRateCallback());
}

// Both of the modem controller's rates are the channel's: the burst-event
// controller's (a TDMA nominal carrier's capacity) and a new return
// carrier's. Each reaches every core, and neither outlives the stack.
TEST_F(RemoteModemTest, TheModemControllersRatesReachEveryCore) {
    // Starts with two cores, key 0 and key 5, and reads both rates after each notification. A rate
    // that reached only one of them would show as an uneven pair.
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    Options vrs = Parse("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(s.m_sat_column.ReloadQos(&vrs));
    auto rates = [&s] {
        std::vector<uint32_t> out;
        for (uint32_t key : {0u, 5u}) {
            QoS::Distributor::Core* core = s.m_sat_column.FindDistributor(key);
            // A core that cannot be found gives the largest 32-bit value, which no expected rate
            // equals, so the comparison fails instead of dereferencing null.
            out.push_back(core ? core->GetRate() : ~0u);
        }
        return out;
    };
    Modem()->OnBurstNotification(2803200);
    EXPECT_EQ(rates(), (std::vector<uint32_t>{2803200, 2803200}));
    Modem()->OnTxRate(1333333);
    EXPECT_EQ(rates(), (std::vector<uint32_t>{1333333, 1333333}));
    // A negative rate is none.
    Modem()->OnTxRate(-1);
    EXPECT_EQ(rates(), (std::vector<uint32_t>{1333333, 1333333}));
    // The last two calls have nothing to compare. They must simply not reach the destroyed stack,
    // which a memory checker would report.
    m_stack.reset();
    Modem()->OnBurstNotification(64000);
    Modem()->OnTxRate(64000);
}

// The power-management layer mutes through the modem controller's facade:
// its reload takes a requester bit of the facade's mute set, its enable
// flag reaches the set, and the bit goes with the stack.
TEST_F(RemoteModemTest, PowerManagementTakesItsMuteRequesterFromTheFacade) {
    // The stack's Init must run before the power layer's Reload, since it is what gives the layer
    // access to the modem controller's facade. Without that there would be no mute set to take a
    // bit from.
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    PowerMgmt& power = Remote().m_sat_column.m_power_mgmt;
    Options options = Parse("[POWER_MANAGEMENT]\nenable = 1\n[ODU]\nodu_tx_10_mhz = 1\n");
    ASSERT_TRUE(power.Reload(&options));
    // Copied into a local, because the layer that answers goes away with the stack while the
    // allocation is still checked afterwards.
    const uint32_t bit = power.GetRequesterId();
    ASSERT_NE(bit, 0u);
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest() & bit, bit);
    TxMuteCtrl* mute = Modem()->Ext()->MuteRequests();
    power.SetEnable(false);
    EXPECT_FALSE(mute->PowerManagementEnabled());
    power.SetEnable(true);
    EXPECT_TRUE(mute->PowerManagementEnabled());
    m_stack.reset();
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest() & bit, 0u);
}

// A board whose second demodulator is on.
class RemoteDemod2Test : public RemoteModemTest {
  public:
    // Model 160 is a board on which the capability check can report a second demodulator, provided
    // that the options also switch it on.
    RemoteDemod2Test() : RemoteModemTest(160) {}

  protected:
    void SetUp() override {
        RemoteModemTest::SetUp();
        m_capability_options = Parse("[MODEM_PARAMETERS]\nis_demod2_active = 1\n");
        // Asked for before any stack is built, so that the manager finds the second demodulator
        // active when it decides about its second reporter. The assertion stops the test if the
        // board or the options do not give that state.
        ASSERT_TRUE(HwCapability::Instance(&m_capability_options).IsDemod2Active());
    }
    Options m_capability_options;
};

// No modem controller is present, so the product mode cannot be 2. The reporter is made because of
// the hardware alone, but nothing registers a console row for it.
TEST_F(RemoteDemod2Test, TheSecondReporterExistsButOnlyProductModeTwoReachesIt) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    ASSERT_NE(s.m_acm_rx2, nullptr);
    EXPECT_EQ(NewLines(s.m_before, Listing()).find("dvbs2"), std::string::npos);
}

// Both conditions are met here, the demodulator and the product mode, and each reporter gets its
// row.
TEST_F(RemoteDemod2Test, ProductModeTwoAddsBothReporterRows) {
    MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs2\n");
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    const std::string added = NewLines(Remote().m_before, Listing());
    EXPECT_NE(added.find("dvbs2/rx1                        0x00000004 debug dvbs2 rx1 stats, "
                         "params and debug\n"),
              std::string::npos);
    EXPECT_NE(added.find("dvbs2/rx2                        0x00000004 debug dvbs2 rx2 stats, "
                         "params and debug\n"),
              std::string::npos)
        << added;
}

// ---- Beam switching ----

// A board device that logs the events it is sent and its reloads.
std::vector<std::string>* g_device_log = nullptr;
// Replaces real board devices during a beam switch. It writes to the same list as
// TestRemoteStack's ChangeStack and ServiceLevelReset, which is what lets a test check the order
// between the board and the stack.
class LoggingDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void*) override {
        // The entry is the device number and the event number, so "47:13" is event 13 at device
        // 47. The list pointer is null outside a beam-switch test and the device then stays
        // silent.
        if (g_device_log)
            g_device_log->push_back(std::to_string(m_id) + ":" + std::to_string(event));
        return true;
    }
    bool Reload(Options*) override {
        if (g_device_log) g_device_log->push_back(std::to_string(m_id) + ":reload");
        return true;
    }
};
// Matches the signature the board controller expects of a creator function. The controller that
// asks for the device becomes its owner.
Device* MakeLoggingDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new LoggingDevice(owner, id, family);
}

// Drives a whole beam switch on a simulated clock: the announcement to the hub, the repeat timer,
// and the reload or restart at the end. What the stack and the devices did is collected in
// m_events in the order it happened.
class BeamSwitchTest : public RemoteModemTest {
  public:
    // A family 1 board; the override lets it switch fast.
    explicit BeamSwitchTest(int model = 104) : RemoteModemTest(model) {}

  protected:
    void SetUp() override {
        RemoteModemTest::SetUp();
        // The creators have to be replaced before MakeModem builds the board, because the board
        // makes its devices at that time.
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &MakeLoggingDevice);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeLoggingDevice);
        g_device_log = &m_events;
        GetStartupState().m_stack_mgr = nullptr;
        InstallEventReportSinks();
        GlobalEventLog().Clear();
    }
    // The event texts reported so far.
    static std::vector<std::string> Events() {
        std::vector<std::string> texts;
        for (const EventRecord& record : GlobalEventLog().Records())
            texts.push_back(record.m_text.c_str());
        return texts;
    }
    void TearDown() override {
        // Logging stops before anything is taken down, since devices may still be sent events
        // during teardown and the list belongs to this fixture.
        g_device_log = nullptr;
        GetStartupState().m_stack_mgr = nullptr;
        // The OOB channel gets its original lower layer back before the stack is destroyed, so the
        // chain is as Init left it and nothing is sent into the recorder during teardown.
        if (m_stack) Remote().m_oobc.SetLower(m_oobc_lower);
        RemoteModemTest::TearDown();
    }
    // A remote whose OOB channel sends into m_shim, with one beam known.
    void Start(const std::string& options) {
        // Sets by hand what a Reload would otherwise set: the timer's manager and callback, the
        // count of 5 messages, the spacing of 1000 ms and the model override. The override names
        // this board's model 104, without which every switch here would be a slow one.
        MakeModem("[OPTIONS_FILE]\nproduct_mode = dvbs\n");
        ASSERT_TRUE(InitRemote(options));
        TestRemoteStack& s = Remote();
        // Set only after Init, so from this point ChangeStack and ServiceLevelReset are recorded
        // and no longer carried out.
        s.m_events = &m_events;
        s.m_options = m_options;  // as ApplyOptions leaves them
        GetStartupState().m_stack_mgr = &s;
        m_oobc_lower = s.m_oobc.GetLower();
        s.m_oobc.SetLower(&m_shim);
        s.m_oobc.SetHdlcAddress(0x0123);
        s.m_beamswitch_timer.SetManager(&s);
        s.m_beamswitch_timer.m_callback =
            MakeCallback(&s, &RemoteTalvorStackMgr::OnBeamSwitchTimer);
        s.m_beamswitch_count = 5;
        s.m_beamswitch_delay_ms = 1000;
        s.m_beamswitch_model_override = 104;
        BeamSelector::BeamRecord beam;
        beam.m_number = 7;
        beam.m_network_id = 0x1234;
        beam.m_a = 12.345;
        beam.m_b = -1.5;
        beam.m_c = 3.999;
        beam.m_d = 1.2345;
        beam.m_e = 42;
        beam.m_polarisation1 = 'X';
        beam.m_polarisation2 = 'H';
        GetBeamSelector()->SetBeams({beam});
        // Init itself sends events to the logging devices. Both logs are emptied last, so that a
        // test sees only what its own switch causes.
        m_events.clear();
        GlobalEventLog().Clear();
    }
    // Moves the clock and fires what fell due.
    void Advance(uint32_t ms) {
        // The clock moves first and the timers are fired once afterwards. A test that expects
        // several rounds must therefore advance in several steps.
        m_clock.AdvanceMs(ms);
        GlobalEventLoop().FireTimers();
    }
    // The options of the new beam: the old ones with a change.
    Options Changed(const std::string& extra) {
        // Starts from the options in force and lets the extra text override single keys, so the
        // difference between old and new beam is exactly what the test names.
        Options changed = m_options;
        Options more = Parse(extra);
        changed.Merge(more);
        return changed;
    }
    // Counts the frames the recorder accepted. A refused frame raises m_offered but not this
    // number.
    size_t Sent() const { return m_shim.m_taken.size(); }

    std::vector<std::string> m_events;
    Testing::RecordingProtocol m_shim{"shim", Testing::RecordingProtocol::kDown};
    Protocol* m_oobc_lower = nullptr;
};

// Compares the frame byte for byte. The address 0x0123 appears as 0x8123 because the link header
// sets bit 15. Scaled values are cut and not rounded: 3.999 x 100 gives 399, 12.345 x 100 gives
// 1234 and 1.2345 x 1000 gives 1234. Polarisation 'X' is coded as -1 and 'H' as 3.
TEST_F(BeamSwitchTest, TheAnnouncementFrameHoldsTheNewBeamsRecord) {
    Start(std::string(kRemoteOptions) + kBeamOptions);
    TestRemoteStack& s = Remote();
    s.m_beamswitch_pp_delay_ms = 250;
    ASSERT_TRUE(s.SendBeamSwitchMessage(3, 7));
    ASSERT_EQ(Sent(), 1u);
    const uint32_t did = GetLocalDid();
    const Testing::Bytes expected = {
        0x81, 0x23, 0x7F, 0xE4, 0x00, 0x00,  // the HDLC address, the channel word
        0x00, 0x00, 0x05, 0xD2,              // version 0, type 1490
        // Coded from the last field to the first.
        0x7F, 0xFF,                          // constant
        0x80, 0x00,                          // no initial power
        0x01, 0x8F,                          // C x 100 (3.999)
        0x00, 0x00, 0x00, 0x03,              // 'H'
        0xFF, 0x6A,                          // B x 100 (-1.5)
        0x04, 0xD2,                          // A x 100 (12.345)
        0x80, 0x00, 0x80, 0x00, 0x00, 0x19,  // constants
        0x00, 0x00, 0x00, 0x2A,              // E
        0x00, 0x00, 0x04, 0xD2,              // D x 1000 (1.2345)
        0x01, 0x8F,                          // C x 100
        0xFF, 0xFF, 0xFF, 0xFF,              // 'X'
        0xFF, 0x6A, 0x04, 0xD2,              // B, A
        0x00, 0xFA,                          // the delay, 250
        0x00, 0x00, 0x12, 0x34,              // network id
        0x00, 0x00, 0x00, 0x07,              // to
        0x00, 0x00, 0x00, 0x03,              // from
        static_cast<uint8_t>(did >> 24), static_cast<uint8_t>(did >> 16),
        static_cast<uint8_t>(did >> 8), static_cast<uint8_t>(did)};
    EXPECT_EQ(m_shim.Only(), expected);
    const MssgBuf* frame = m_shim.m_taken[0];
    EXPECT_EQ(frame->m_length, expected.size());
    // The two-byte HDLC address comes first, so headroom plus 2 must be a multiple of four for
    // what follows it to start on a four-byte boundary.
    EXPECT_EQ((frame->m_headroom + 2) % 4, 0u);
    EXPECT_EQ(frame->m_flags & 0x20000080u, 0x20000080u);
    EXPECT_EQ(frame->m_service_level, 188u);
    // The event text gives the network id in decimal, so 0x1234 reads 4660, and the device id as a
    // signed number, hence the cast.
    EXPECT_EQ(Events(), std::vector<std::string>{"Beam Switch Message triggered did[" +
                                                 std::to_string(static_cast<int>(did)) +
                                                 "] network_id[4660] delay[250] from[3] to [7]"});

    // An initial power from the map goes out in tenths of its unit.
    BeamSelector::BeamRecord powered = *GetBeamSelector()->FindBeam(7);
    powered.m_has_init_power = true;
    powered.m_init_power = -1234;
    GetBeamSelector()->SetBeams({powered});
    ASSERT_TRUE(s.SendBeamSwitchMessage(3, 7));
    const Testing::Bytes second = m_shim.Last();
    ASSERT_GT(second.size(), 14u);
    // -1234 divided by ten and cut toward zero is -123, which is 0xFF85 in 16 bits. The value sits
    // at bytes 12 and 13, after six bytes of link header, four of message header and two constant
    // bytes.
    EXPECT_EQ(second[12], 0xFF);  // -123
    EXPECT_EQ(second[13], 0x85);

    // No record of the new beam: nothing goes; a refused frame is released
    // and still reported.
    m_shim.Clear();
    // Beam 8 is not in the map, so the message is never built. The offered count is still 2 from
    // the two messages above, as clearing the recorder does not reset it.
    EXPECT_FALSE(s.SendBeamSwitchMessage(3, 8));
    EXPECT_EQ(m_shim.m_offered, 2u);
    m_shim.m_refuse = true;
    const size_t before = Events().size();
    EXPECT_FALSE(s.SendBeamSwitchMessage(3, 7));
    EXPECT_EQ(Events().size(), before + 1);
    // The sender released what was refused.
    m_shim.m_refuse = false;
    // The recorder's list still points at a buffer that no longer exists, so it is emptied before
    // anything can follow those pointers.
    m_shim.m_refused.clear();
}

// Only tx_fecrate and the network id differ, and both may differ in a fast switch. The first
// message goes out at once and the others at 1000, 2000, 3000 and 4000 ms, so the fifth tick at
// 5000 ms finds the count used up and starts the reload.
TEST_F(BeamSwitchTest, AFastSwitchAnnouncesFiveTimesThenReloadsInPlace) {
    Start(std::string(kRemoteOptions) + kBeamOptions);
    TestRemoteStack& s = Remote();
    Options beam = Changed("[MODEM_PARAMETERS]\ntx_fecrate = 3\n[NET_ENC]\nid = 9\n");
    GetBeamSelector()->Switch(3, 7, &beam);
    EXPECT_EQ(s.m_beamswitch_slow, 0u);
    EXPECT_EQ(Sent(), 1u);
    for (int i = 2; i <= 5; ++i) {
        Advance(999);
        EXPECT_EQ(Sent(), static_cast<size_t>(i - 1));
        Advance(1);
        EXPECT_EQ(Sent(), static_cast<size_t>(i));
    }
    // Nothing may touch the board or the stack while messages are still going out, because the
    // remote needs its old carrier to reach the hub.
    EXPECT_TRUE(m_events.empty());
    Advance(1000);
    EXPECT_EQ(Sent(), 5u);
    const std::vector<std::string> expected_head = {"47:13", "31:90"};
    ASSERT_GE(m_events.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(m_events.begin(), m_events.begin() + 2), expected_head);
    // The board and the modem reload, then the stack, then the carriers come back.
    const auto change = std::find(m_events.begin(), m_events.end(), "ChangeStack");
    ASSERT_NE(change, m_events.end());
    EXPECT_NE(std::find(m_events.begin(), change, "47:reload"), change);
    EXPECT_EQ(std::vector<std::string>(change + 1, m_events.end()),
              (std::vector<std::string>{"47:12", "31:201"}));
    // When the switch is done the selector has been told once, the stored pair is released, and
    // the new beam's options have become the current ones, as the network id 9 shows.
    EXPECT_EQ(GetBeamSelector()->GetSwitchingNotices(), 1u);
    EXPECT_EQ(s.m_beamswitch_pair, nullptr);
    Options current = s.TalvorStackMgr::GetOptions(false);
    EXPECT_STREQ(current.GetValue("NET_ENC", "id"), "9");
}

// A different VLAN id is not among the parts a fast switch may change, so the remote takes the
// slow way. It cuts the count to 1, sends one message at once, and on the first tick restarts the
// service. No device event and no ChangeStack may appear in the list.
TEST_F(BeamSwitchTest, ASlowSwitchAnnouncesOnceThenRestartsTheService) {
    Start(std::string(kRemoteOptions) + kBeamOptions);
    TestRemoteStack& s = Remote();
    Options beam = Changed("[VLAN]\nvid = 5\n");
    GetBeamSelector()->Switch(3, 7, &beam);
    EXPECT_EQ(s.m_beamswitch_slow, 1u);
    EXPECT_EQ(s.m_beamswitch_count, 1u);
    Advance(999);
    EXPECT_TRUE(m_events.empty());
    Advance(1);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(m_events, (std::vector<std::string>{"ServiceLevelReset"}));
}

// Follows the count across an interruption. The first switch sends one message and two ticks send
// two more, which leaves the count at 3. The second switch sends one at once without resetting the
// count, two ticks send two more, and the third tick reloads, giving six messages in all.
TEST_F(BeamSwitchTest, ASecondSwitchWhileAnnouncingReplacesThePair) {
    Start(std::string(kRemoteOptions) + kBeamOptions);
    TestRemoteStack& s = Remote();
    BeamSelector::BeamRecord other = *GetBeamSelector()->FindBeam(7);
    other.m_number = 9;
    GetBeamSelector()->SetBeams({*GetBeamSelector()->FindBeam(7), other});
    Options beam = Changed("[MODEM_PARAMETERS]\ntx_fecrate = 3\n");
    GetBeamSelector()->Switch(3, 7, &beam);
    Advance(1000);
    Advance(1000);
    EXPECT_EQ(s.m_beamswitch_count, 3u);
    GetBeamSelector()->Switch(7, 9, &beam);
    ASSERT_NE(s.m_beamswitch_pair, nullptr);
    EXPECT_EQ(s.m_beamswitch_pair->m_to, 9);
    // The count goes on as it stood: three more, then the reload.
    for (int i = 0; i < 3; ++i) Advance(1000);
    EXPECT_EQ(Sent(), 6u);
    EXPECT_NE(std::find(m_events.begin(), m_events.end(), "ChangeStack"), m_events.end());
}

// The family is checked before the model, so an override cannot help a board of another family:
// family 4 with model 133 and override 133 stays slow. On family 1 the override adds a model to
// the two fixed ones, as 104 shows.
TEST(BeamSwitchRuleTest, OnlyFamilyOneBoardsOfTheFastModelsSwitchFast) {
    struct Case {
        uint32_t family;
        uint32_t model;
        uint32_t override_model;
        bool fast;
    };
    const Case cases[] = {
        {1, 129, 0, true},  {1, 132, 0, true},    {1, 104, 0, false}, {1, 104, 104, true},
        {4, 129, 0, false}, {4, 133, 133, false}, {6, 132, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteTalvorStackMgr::MayFastSwitch(c.family, c.model, c.override_model), c.fast)
            << c.family << " " << c.model << " " << c.override_model;
}

// The default list covers MODEM_PARAMETERS and the numbered route groups but not VLAN. The same
// checker is then loaded again with a list of its own, and a change in MODEM_PARAMETERS now counts
// as a difference, so loading replaces the earlier list and does not add to it.
TEST(BeamSwitchRuleTest, FastBeamOptionsReplaceTheDefaultList) {
    Options old_beam =
        Parse("[MODEM_PARAMETERS]\ntx_fecrate = 1\n[VLAN]\nvid = 4\n[ROUTE_1]\nnet = 1\n");
    Options new_beam =
        Parse("[MODEM_PARAMETERS]\ntx_fecrate = 2\n[VLAN]\nvid = 4\n[ROUTE_1]\nnet = 2\n");
    OptionsChecker checker;
    RemoteTalvorStackMgr::LoadFastSwitchList(&checker, new_beam);
    EXPECT_TRUE(checker.IsEqual(old_beam, new_beam));
    Options vlan_changed =
        Parse("[MODEM_PARAMETERS]\ntx_fecrate = 2\n[VLAN]\nvid = 5\n[ROUTE_1]\nnet = 2\n");
    EXPECT_FALSE(checker.IsEqual(old_beam, vlan_changed));

    // Its own list: only VLAN may differ now.
    Options listed = Parse("[FAST_BEAM_OPTIONS]\ngroup1 = VLAN\n[VLAN]\nvid = 5\n");
    RemoteTalvorStackMgr::LoadFastSwitchList(&checker, listed);
    EXPECT_TRUE(checker.IsEqual(Parse("[VLAN]\nvid = 4\n"), Parse("[VLAN]\nvid = 5\n")));
    EXPECT_FALSE(checker.IsEqual(Parse("[MODEM_PARAMETERS]\ntx_fecrate = 1\n"),
                                 Parse("[MODEM_PARAMETERS]\ntx_fecrate = 2\n")));
}

// ---- Console ----

TEST_F(RemoteManagerTest, ConsoleRowsInOrderWithMasksFlagsAndHelp) {
    // Any new, renamed or re-masked command of the remote changes this text and has to be entered
    // here. The row lan_port_monitor/status is in the listing but not in kConsoleRows, because it
    // comes with the LAN port monitor and not from the table.
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    const std::string added = NewLines(Remote().m_before, Listing());
    // The tree lists by path.
    EXPECT_EQ(added,
              "dfoe                             0x00000004 -     Dynamic Features and Options "
              "exchange\n"
              "dfoerxonly                       0x00000004 -     Rx-Only Dynamic Features and "
              "Options exchange\n"
              "dma/stats                        0x00000004 debug DMA Stats\n"
              "enc                              0x00000004 debug Remote encryption control\n"
              "encs                             0x00000004 debug Remote encryption-session "
              "control\n"
              "fake_acq                         0x00000004 debug Fake ACQ control\n"
              "fpga/rx1                         0x00000004 debug FPGA Rx1 Driver\n"
              "fpga/rx2                         0x00000004 debug FPGA Rx2 Driver\n"
              "fpga/tx                          0x00000004 debug FPGA Tx Driver\n"
              "lan_port_monitor/status          0x00000000 -     Dump lan_port_monitor_status\n"
              "mcqos                            0xEFFFFFFE -     Multicast QoS\n"
              "meshdeaggr                       0x00000004 -     Mesh IP packets Deaggronator\n"
              "meshdebug                        0x00000004 debug Mesh debug stats\n"
              "meship                           0x00000004 -     Mesh IP Layer\n"
              "oob                              0x00000004 -     OOB control\n"
              "oobc                             0x00000004 debug OOBC layer stats and params\n"
              "ota                              0x00000004 debug OTA stats\n"
              "phy                              0x10000004 debug read PHY status register\n"
              "pm                               0x00000004 debug Pad upper Mux stats\n"
              "pull_engine                      0x00000004 debug PullDown Engine Control\n"
              "remotestate                      0xEFFFFFFE -     Displays the current remote "
              "state\n"
              "rmtlanstat                       0xEFFFFFFE -     Send remote LAN status to hub\n"
              "rmtlock                          0x00000004 -     Locks the remote to work in a "
              "specific network\n"
              "rmtstat                          0x00000004 debug Toggle printing Remote Status "
              "messages\n"
              "satmac                           0x00000004 debug satmac layer stats\n"
              "testleds                         0x00000004 -     test LEDs\n"
              "transec_layer                    0xEFFFFFFE -     transec layer command\n"
              "txstate                          0xEFFFFFFE -     Displays the current Transmit "
              "state\n"
              "udpsockshim                      0x00000004 -     UdpSockShim Mesh IP packets Rx\n");
    // The table itself keeps the registration order.
    std::vector<std::string> order;
    // The dump sorts by path and so cannot show in which order rows are registered. Reading the
    // static table directly covers that.
    for (uint32_t i = 0; i < RemoteTalvorStackMgr::kConsoleRowCount; ++i)
        order.push_back(RemoteTalvorStackMgr::kConsoleRows[i].m_path);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "oob",         "fake_acq",   "remotestate",   "txstate",     "rmtlock",
                         "udpsockshim", "meshdeaggr", "meship",        "enc",         "encs",
                         "oobc",        "rmtstat",    "phy",           "satmac",      "pm",
                         "ota",         "meshdebug",  "transec_layer", "pull_engine", "mcqos",
                         "dfoe",        "dfoerxonly", "testleds",      "rmtlanstat",  "fpga/tx",
                         "fpga/rx1",    "fpga/rx2",   "dma/stats"}));
}

// The transmit and second receive drivers are hidden while Init runs. Their rows must be left out,
// since each would carry a null driver as context, while rows before and after them are still
// registered. The blank after each path keeps a search from matching a longer one.
TEST_F(RemoteManagerTest, MissingDriversLeaveOutTheirRowsAndTheRestProceeds) {
    Remote().m_hide_drivers = true;
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    const std::string added = NewLines(Remote().m_before, Listing());
    EXPECT_EQ(added.find("fpga/tx "), std::string::npos);
    EXPECT_EQ(added.find("fpga/rx2 "), std::string::npos);
    EXPECT_NE(added.find("fpga/rx1 "), std::string::npos);
    EXPECT_NE(added.find("udpsockshim "), std::string::npos);
}

// These rows exist only in layer-2 mode and are searched one by one, so the order among them is
// not checked here.
TEST_F(RemoteManagerTest, Layer2ModeAddsItsRows) {
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) + "L2_mode = 1\n"));
    const std::string added = NewLines(Remote().m_before, Listing());
    for (const char* line :
         {"l2_mux_stats                     0xEFFFFFFE -     L2 SAT MUX & ETH MUX Stats\n",
          "l2_spoof                         0xEFFFFFFE -     L2 TCP acceleration\n",
          "l2oam                            0xEFFFFFFE -     L2 OAM\n",
          "pwmac                            0xEFFFFFFE -     PseudoWire MAC control\n",
          "spwp                             0xEFFFFFFE -     Satellite PseudoWire Protocol\n"})
        EXPECT_NE(added.find(line), std::string::npos) << line;
}

// The commands and hooks must come after the step that can fail, so a failed Init leaves nothing
// behind that points into a half-built stack. Events at the link layer and the OOB layer then
// change no flag of the manager.
TEST_F(RemoteManagerTest, FailedOobInitLeavesNoCommandAndNoHook) {
    TestRemoteStack& s = Remote();
    s.m_fail_oob = true;
    EXPECT_FALSE(InitRemote(kRemoteOptions));
    EXPECT_EQ(NewLines(s.m_before, Listing()), "");
    // Nothing answers the owners' notifications.
    s.m_sat_column.m_ll.SessionUp();
    s.m_oob->SetTxMode(OOB::kTxAcquired);
    EXPECT_FALSE(s.m_link_up);
    EXPECT_FALSE(s.m_network_up);
    Options spwp = Parse("[SPWP]\nmtu = 1500\n");
    QoS::PullLayer* layer = s.m_pull_engine.GetOrCreateLayer(3);
    layer->SetIdle(true);
    layer->TickRates();
    EXPECT_TRUE(layer->IsIdle());
    EXPECT_EQ(s.m_lan_monitor, nullptr);
    EXPECT_FALSE(GetBeamSelector()->GetSwitchHook());
    // The chain was not touched either. The OOB layer has nothing above it, and the VLAN layer
    // still sits on the distributor MUX where the column put it, without the encryption layer in
    // between.
    EXPECT_EQ(s.m_oob->GetUpper(), nullptr);
    EXPECT_EQ(s.m_sat_column.m_vlan.GetLower(), &s.m_sat_column.m_mux_distributor_down);
}

// ---- The remote's own commands ----

// Runs one of the manager's handlers on its words; what it printed.
std::string RunHandler(ConsoleHandler handler, void* context, std::vector<const char*> words,
                       int* result = nullptr) {
    // The first word is the command's own name, as in argv[0], so a handler's arguments begin at
    // index 1. The return value goes out through result when the caller wants it.
    Testing::RecordingWritable session;
    const int r = handler(context, &session, static_cast<int>(words.size()), words.data());
    if (result) *result = r;
    return session.m_text;
}

// The command has no argument and flips the collector's flag, so two calls bring back the initial
// state. The printed word is the state after the flip.
TEST_F(RemoteManagerTest, RmtstatTogglesTheCollectorsPrinting) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtStatCommand, &s, {"rmtstat"}),
              "Printing Remote Status messages is ON\n");
    EXPECT_TRUE(s.m_stats_collector.GetPrintStatus());
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtStatCommand, &s, {"rmtstat"}),
              "Printing Remote Status messages is OFF\n");
    EXPECT_FALSE(s.m_stats_collector.GetPrintStatus());
}

// A register number may be decimal or hexadecimal with 0x, so 0x1A prints as 26. The whole word
// has to parse, hence "12abc" prints nothing instead of reading register 12. With no register the
// two defaults are printed, one value per line.
TEST_F(RemoteManagerTest, PhyReadsTheNamedRegisterOrRegistersOneAndFive) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    struct Case {
        std::vector<const char*> words;
        const char* printed;
    };
    // No PHY has been read yet: every register of the snapshot is 0.
    const Case cases[] = {
        {{"phy", "read", "0x1A"}, "Reg 26\tValue 0 0x0\n"},
        {{"phy", "read", "31"}, "Reg 31\tValue 0 0x0\n"},
        {{"phy", "read"}, "0\n0\n"},
        {{"phy"}, "0\n0\n"},
        {{"phy", "write", "5"}, ""},
        // A register word that does not parse reads nothing.
        {{"phy", "read", "reg"}, ""},
        {{"phy", "read", "0xZZ"}, ""},
        {{"phy", "read", "12abc"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::PhyCommand, &s, c.words), c.printed)
            << c.words.size();
}

// The two sets have counter names in common, so the test looks for one that only the Ethernet MUX
// has and checks that the satellite page does not show it.
TEST_F(RemoteManagerTest, L2MuxStatsPicksTheEthernetOrSatelliteSet) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::L2MuxStatsCommand, &s, {"l2_mux_stats"}),
              "USAGE: l2_mux_stats {eth0|sat0}\r\n");
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::L2MuxStatsCommand, &s, {"l2_mux_stats", "lan"}),
              "USAGE: l2_mux_stats {eth0|sat0}\r\n");
    const std::string eth =
        RunHandler(&RemoteTalvorStackMgr::L2MuxStatsCommand, &s, {"l2_mux_stats", "eth0"});
    EXPECT_NE(eth.find("frames_mux_dest_mac_not_match_hw_addr"), std::string::npos) << eth;
    const std::string sat =
        RunHandler(&RemoteTalvorStackMgr::L2MuxStatsCommand, &s, {"l2_mux_stats", "sat0"});
    EXPECT_NE(sat.find("frames_mux_invalid"), std::string::npos) << sat;
    EXPECT_EQ(sat.find("frames_mux_dest_mac_not_match_hw_addr"), std::string::npos) << sat;
}

// A command is checked completely before anything is sent. Every group needs all five words, the
// VLAN id must lie from 1 to 4095, the priority must fit 8 bits and the two states may be 0 to 2.
// A VLAN error has its own text, the others print the usage.
TEST_F(RemoteManagerTest, RmtlanstatSendsOnlyWhollyValidRecords) {
    // Chosen before Init, which then makes the recording layer. The static_cast further down
    // depends on this switch.
    Remote().m_record_lan_status = true;
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    auto& sent = static_cast<RecordingTdmaRemote*>(s.m_oob)->m_sent;
    const std::string usage =
        "Usage: rmtlanstat tx [<vid> <VRRPId> <VRRPPriority> <VRRPStatus> <LinkStatus>]...\r\n"
        "                  eth0 <vid> up|down\r\n\r\n"
        "<VRRPStatus> = 0|1|2 (unspecified, master, backup)\r\n"
        "<LinkStatus> = 0|1|2 (unspecified, up, down)\r\n";
    struct Case {
        std::vector<const char*> words;
        std::string printed;
        bool sends;
    };
    const Case cases[] = {
        {{"rmtlanstat"}, usage, false},
        {{"rmtlanstat", "tx"}, usage, false},
        {{"rmtlanstat", "tx", "10", "1", "100", "1"}, usage, false},
        {{"rmtlanstat", "tx", "0", "1", "100", "1", "1"}, "Invalid VLAN ID", false},
        {{"rmtlanstat", "tx", "4096", "1", "100", "1", "1"}, "Invalid VLAN ID", false},
        {{"rmtlanstat", "tx", "10", "1", "300", "1", "1"}, usage, false},
        {{"rmtlanstat", "tx", "10", "1", "100", "3", "1"}, usage, false},
        {{"rmtlanstat", "tx", "10", "1", "100", "1", "3"}, usage, false},
        {{"rmtlanstat", "tx", "10", "1", "100", "one", "1"}, usage, false},
        // A bad second group sends nothing, not even the good first one.
        {{"rmtlanstat", "tx", "10", "1", "100", "1", "1", "0", "1", "1", "1", "1"},
         "Invalid VLAN ID",
         false},
        {{"rmtlanstat", "eth0", "4096", "up"}, "Invalid VLAN ID", false},
        {{"rmtlanstat", "eth0", "5", "UP"}, usage, false},
        {{"rmtlanstat", "eth0", "5"}, usage, false},
        {{"rmtlanstat", "vlan", "5", "up"}, usage, false},
        {{"rmtlanstat", "tx", "10", "1", "100", "1", "1"}, "", true},
    };
    for (const Case& c : cases) {
        // Emptied in each round, so after the loop the list holds only what the last case sent.
        // That is the one valid command, and its record is examined field by field.
        sent.clear();
        EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLanStatCommand, &s, c.words), c.printed)
            << c.words.size() << " " << c.words.back();
        EXPECT_EQ(sent.size(), c.sends ? 1u : 0u) << c.words.back();
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_remoteDid, s.m_oob->GetDid());
    EXPECT_EQ(sent[0].m_count, 1u);
    EXPECT_EQ(sent[0].m_entries[0].m_vlanId, 10u);
    EXPECT_EQ(sent[0].m_entries[0].m_routerId, 1u);
    EXPECT_EQ(sent[0].m_entries[0].m_routerPriority, 100u);
    EXPECT_EQ(sent[0].m_entries[0].m_routerState, 1u);
    EXPECT_EQ(sent[0].m_entries[0].m_portState, 1u);

    // Nine groups send eight; VLAN 1 keeps its entry with the warning; the
    // router id keeps its low 8 bits.
    std::vector<const char*> words = {"rmtlanstat", "tx"};
    // Nine groups go in and the message has room for eight, so VLAN 9 is dropped with a notice.
    // Router id 257 becomes 257 - 256 = 1 in the 8-bit field. The two notices are printed without
    // a line break between them.
    const char* vids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char* vid : vids) {
        for (const char* w : {vid, "257", "7", "2", "2"}) words.push_back(w);
    }
    sent.clear();
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLanStatCommand, &s, words),
              "VRRP status 2 for default VLAN 1 should be ignored be receiver"
              "Max 8 VLANS per msg, ignoring extra info.\r\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_count, 8u);
    for (uint16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sent[0].m_entries[i].m_vlanId, i + 1u);
        EXPECT_EQ(sent[0].m_entries[i].m_routerId, 1u);
        EXPECT_EQ(sent[0].m_entries[i].m_routerState, 2u);
    }

    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLanStatCommand, nullptr, {"rmtlanstat", "tx"}),
              "Missing context\r\n");
}

// The checks run in the order star, table, peer, each with its own error code. On success the
// result is the number of peers followed, so following the same peer twice still gives 1 and
// dropping it gives 0. Both OOB layers must count exactly while that number is above zero.
TEST_F(RemoteManagerTest, MeshDebugNeedsAMeshRemoteTheTableAndAKnownPeer) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    const IpAddr peer(0x0A000105u);
    RmtMeshArp table;
    struct Case {
        const char* name;
        uint32_t mesh;
        bool with_table;
        bool known;
        bool enable;
        int result;
        uint32_t error;
        bool counting;
    };
    const Case cases[] = {
        {"star remote", 0, true, true, true, -1, 2, false},
        {"no mesh ARP table", 1, false, true, true, -1, 6, false},
        {"unknown peer", 1, true, false, true, -1, 4, false},
        {"followed", 1, true, true, true, 1, 0, true},
        {"followed again", 1, true, true, true, 1, 0, true},
        {"dropped", 1, true, true, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        s.m_is_mesh = c.mesh;
        table.Clear();
        if (c.known) table.Update(0x1A, 20, peer);
        RmtMeshArp::SetInstance(c.with_table ? &table : nullptr);
        // Starts at a value that is no error code, so a path that forgets to write the error is
        // noticed.
        uint32_t error = 99;
        EXPECT_EQ(s.SetMeshDebug(9, 20, peer.ToU32(), c.enable, &error), c.result) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(s.m_oob->IsMeshDebugOn(), c.counting) << c.name;
        EXPECT_EQ(s.m_oob_mesh.IsDebugOn(), c.counting) << c.name;
    }
    // The instance pointer refers to the local table, so it is cleared before the table goes out
    // of scope.
    RmtMeshArp::SetInstance(nullptr);
    s.m_mesh_debug_stats.DisableAll();
}

// The address may be given in hexadecimal, and 0x1A is found again as 26. Address 0 is refused
// with -1, and the counting stays on because the earlier peer is still followed. Without an
// address, "off" drops every peer, so the result is 0.
TEST_F(RemoteManagerTest, MeshdebugRunsOnlyOnAMeshRemote) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    const std::string usage = "Usage: meshdebug on hdlc\r\n       meshdebug off [hdlc]\r\n";
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug", "on", "26"}),
              "This is a non-mesh remote - meshdebug command is only supported on mesh "
              "remotes!\n");
    s.m_is_mesh = 1;
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug"}), usage);
    EXPECT_EQ(
        RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug", "on", "1", "2"}),
        usage);
    int result = 0;
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug", "on", "0x1A"},
                         &result),
              "");
    EXPECT_EQ(result, 1);
    ASSERT_NE(s.m_mesh_debug_stats.Find(26), nullptr);
    EXPECT_TRUE(s.m_oob->IsMeshDebugOn());
    EXPECT_TRUE(s.m_oob_mesh.IsDebugOn());
    // A failure leaves the counting as it was.
    EXPECT_EQ(
        RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug", "on", "0"}, &result),
        "Error: Invalid hdlc!\n" + usage);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(s.m_oob_mesh.IsDebugOn());
    EXPECT_EQ(
        RunHandler(&RemoteTalvorStackMgr::MeshDebugCommand, &s, {"meshdebug", "off"}, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(s.m_oob->IsMeshDebugOn());
    EXPECT_FALSE(s.m_oob_mesh.IsDebugOn());
}

// The console words are passed through to the lock object of the OOB layer, so the test checks
// both the printed answer and that the key really became the lock's.
TEST_F(RemoteManagerTest, RmtlockHandsItsWordsToTheLayersLock) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    ASSERT_NE(s.m_oob->GetRmtLock(), nullptr);
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLockCommand, &s, {"rmtlock"}),
              "Remote lock: unlocked\n");
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLockCommand, &s, {"rmtlock", "lock", "net-7"}),
              "Remote locked\n");
    EXPECT_TRUE(s.m_oob->GetRmtLock()->CheckNetKey("net-7"));
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::RmtLockCommand, &s, {"rmtlock", "unlock"}),
              "Remote unlocked\n");
}

// The transmit page the manager's TDMA-upstream flag picks, then the first
// receive driver's page, from the board's counters.
TEST_F(RemoteManagerTest, DmaStatsPrintsTheTransmitThenTheReceiveDriverByTheUpstream) {
    // Each counter gets a different number, so a value printed in the wrong column or row cannot
    // go unnoticed. Counters without a file print as 0.
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    const std::pair<const char*, const char*> counters[] = {
        {"/proc/fpga/pci/tx/bd-cnt", "11"},
        {"/proc/fpga/pci/tx/bd-err-cnt", "2"},
        {"/proc/fpga/pci/btp/missed-cnt", "5"},
        {"/proc/fpga/pci/btp/fifo-full-err", "77"},
        {"/proc/fpga/pci/tx/hdlc-err", "12"},
        {"/proc/fpga/pci/tx/frame-sync-cnt", "9"},
        {"/proc/fpga/pci/rx1/received-cnt", "300"},
        {"/proc/fpga/pci/btp-rx2/overrun-cnt", "4"},
        {"/proc/fpga/pci/rx2/fifo-read-err-cnt", "6"},
    };
    // The fpga module makes no driver counters: the test gives the board them.
    for (const auto& [path, value] : counters) {
        // The folders are created as needed under the fixture's simulated root, which Path puts in
        // front of the name.
        std::filesystem::create_directories(std::filesystem::path(Path(path)).parent_path());
        std::ofstream(Path(path)) << value << "\n";
    }
    const std::string rx =
        "RX STATS\n"
        "\t\t\t\t             RX1\t\t\t             RX2\n"
        "\t\t\t\t-----------------------------\t\t-----------------------------\n"
        "\t\t\t       Stats         BTP     McastFP\t       Stats         BTP     McastFP\n"
        "BD Count\t\t         300           0           0\t           0           0           0\n"
        "BD Overrun Count\t           0           0           0\t           0           4          "
        " 0\n"
        "Pkt Err Count\t\t           0\t\t                           0\n"
        "FIFO Write Err\t\t           0\t\t                           0\n"
        "FIFO Read Err\t\t           0\t\t                           6\n";
    const std::string tx =
        "TX STATS\n"
        "\tBD Count:\t\t          11\n"
        "\tBD Error Count:\t\t           2\n";
    // A TDMA remote: the burst-time-plan counters.
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::DriverDmaStatsCommand, &s, {"dma/stats"}),
              tx +
                  "BTP STATS\n"
                  "\tBTP Missed Count:\t           5\n"
                  "\tBTP Buf Valid Error:\t           0\n"
                  "\tBTP Page Switch Error:\t           0\n"
                  "\tBTP FIFO Full Error:\t          77\n" +
                  rx);
    // An SCPC remote's flag: the HDLC and frame-sync counters; the words
    // change nothing.
    s.m_tdma_upstream = 0;
    EXPECT_EQ(RunHandler(&RemoteTalvorStackMgr::DriverDmaStatsCommand, &s, {"dma/stats", "btp"}),
              tx +
                  "\tHDLC Error Count:\t          12\n"
                  "\tFrame Sync Count:\t           9\n" +
                  rx);
    s.m_tdma_upstream = 1;
}

// ---- Teardown ----

TEST_F(RemoteManagerTest, TeardownLeavesNoRowNoHookAndFreesWhatItOwns) {
    // Layer-2 mode and mesh are both on, so that as many owned objects, rows and hooks as possible
    // exist before the stack goes. Shutdown runs first and the destructor afterwards, as in normal
    // use.
    ASSERT_TRUE(InitRemote(std::string(kRemoteOptions) + "L2_mode = 1\nis_mesh = 1\n" + kOobGroup));
    TestRemoteStack& s = Remote();
    s.m_is_mesh = 1;
    s.WireMeshBranch(m_options);
    ASSERT_NE(s.m_lan_monitor, nullptr);
    ASSERT_TRUE(GetBeamSelector()->GetSwitchHook());
    m_stack->Shutdown();
    m_stack.reset();

    // What stays in the tree is what the bases registered; none of the
    // remote's rows.
    std::set<std::string> rows;
    // The rows are taken from the manager's own tables, so a command added there is covered
    // without a change here. The monitor's row is added by hand since no table lists it.
    for (uint32_t i = 0; i < RemoteTalvorStackMgr::kConsoleRowCount; ++i)
        rows.insert(RemoteTalvorStackMgr::kConsoleRows[i].m_path);
    for (const auto& row : RemoteTalvorStackMgr::kL2Rows) rows.insert(row.m_path);
    rows.insert("lan_port_monitor/status");
    const std::string listing = Listing();
    for (const std::string& row : rows)
        EXPECT_EQ(listing.find(row + " "), std::string::npos) << row;
    EXPECT_FALSE(GetBeamSelector()->GetSwitchHook());
}

// ---- Reload ----

// What the FPGA part's reload opens, and the satellite side's address.
constexpr char kReloadGroups[] =
    "[TX]\ndevice_name = tx\n[RX1]\ndevice_name = rx1\n"
    "[SAT0]\naddress = 10.1.0.2\nnetmask = 255.255.255.0\n";

// A recording transmit TRANSEC controller in place of the process's.
class ReloadRemoteStack : public TestRemoteStack {
  public:
    // Null unless a test supplies one, so InitTransec meets "no controller" by default and never
    // the process's own.
    TransecCtrlTx* TransecTxCtrl() override { return m_transec_tx; }
    TransecCtrlTx* m_transec_tx = nullptr;
};

// Adds the second half of a start: after Init the options are applied, which runs Reload through
// ChangeStack.
class RemoteReloadTest : public RemoteManagerTest {
  public:
    explicit RemoteReloadTest(int model = 133) : RemoteManagerTest(model) {}

  protected:
    // Must be called before Remote() in a test, because the first of the two to run creates the
    // stack. Afterwards Remote() returns the same object through its base type.
    ReloadRemoteStack& Stack2() {
        if (!m_stack) m_stack = std::make_unique<ReloadRemoteStack>();
        return static_cast<ReloadRemoteStack&>(*m_stack);
    }
    // Init, then the options applied: ChangeStack runs Reload.
    bool InitAndReload(const std::string& text) {
        Stack2();
        // The fixed groups go in front of the test's text and not after it, so that the text still
        // ends in its own last group and keys appended to it keep their place.
        if (!InitRemote(kReloadGroups + text)) return false;
        return m_stack->ApplyOptions(m_options, m_options);
    }
    bool ReloadAgain(const std::string& text) {
        // Applies new options to the same stack without another Init, which is how a test sees
        // what survives from one reload to the next.
        m_options = Parse(kReloadGroups + text);
        return m_stack->ApplyOptions(m_options, m_options);
    }
    // Fails at once if the OOB layer is not a TDMA layer, since the result is dereferenced without
    // a check. The layer must already exist, so it is for use after Init only.
    OOB::TdmaRemote& Tdma() { return *dynamic_cast<OOB::TdmaRemote*>(Remote().m_oob); }
};

// Without TRANSEC a 438-byte block loses two bytes, giving 436. With it the burst framing takes
// more and 414 remain. enc_flag turns the firmware framing on unless inroute_firmware_transec says
// 0, and that key counts only when enc_flag is on. The transmit shim's code follows the same
// choice.
TEST_F(RemoteReloadTest, TransecKeysChooseThePayloadSizesAndTheBurstFraming) {
    struct Case {
        const char* options;
        uint32_t fp;
        int32_t wt;
        bool framed;
    } cases[] = {
        // 438-byte blocks.
        {"[MODEM_PARAMETERS]\ntx_fecrate = 46\n", 436, 0, false},
        {"[MODEM_PARAMETERS]\ntx_fecrate = 46\n[TRANSEC]\nenc_flag = 1\n", 414, 2, true},
        {"[MODEM_PARAMETERS]\ntx_fecrate = 46\n[TRANSEC]\nenc_flag = 1\n"
         "inroute_firmware_transec = 0\n",
         436, 0, false},
        // Without enc_flag the firmware key is not read.
        {"[MODEM_PARAMETERS]\ntx_fecrate = 46\n[TRANSEC]\nenc_flag = 0\n"
         "inroute_firmware_transec = 1\n",
         436, 0, false},
        // 100-byte blocks.
        {"[MODEM_PARAMETERS]\ntx_fecrate = 23\n[TRANSEC]\nenc_flag = 1\n", 78, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Testing::TraceCapture trace;
        ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) + c.options));
        TestRemoteStack& s = Remote();
        EXPECT_EQ(s.m_payload_size, c.fp);
        EXPECT_EQ(s.m_pull_size, c.fp - 2);
        EXPECT_EQ(s.m_tx_shim.GetWt(), c.wt);
        EXPECT_EQ(Tdma().GetTransec(),
                  c.framed ? static_cast<OOB::BurstPrefix*>(&s.m_transec_layer) : nullptr);
        // The line is traced before the new sizes are worked out. A fresh stack shows three zeros
        // there, which also proves that each round starts with a new one.
        EXPECT_TRUE(Traced(trace, "In Reload:fp[0] ft[0] wt[0]\n"));
        // A round ends with the stack gone and the command tree empty, so the next one can
        // register the same paths again.
        m_stack.reset();
        ConsoleClearCommands();
    }
}

// A tun interface that needs no /dev/net/tun: "SAT0_1" asks the base for one.
class NoDeviceKtun : public KTunIf {
  public:
    // Reports success without opening anything, so a reload with the group SAT0_1 can go on in a
    // test environment.
    bool Reload(Group*) override { return true; }
};

// Each key is given a value that differs from its default, so a key that is not read would be
// noticed. The timers get their manager at every reload, even when, as here, they are not started.
TEST_F(RemoteReloadTest, NetworkIdBeamSwitchAndReportIntervalsWithTheirLines) {
    Stack2();
    // The stack owns its tun interface through this pointer. The old one is deleted before it is
    // replaced, and the stack frees the replacement. This has to happen before Init, which hands
    // the interface on.
    delete Remote().m_ktun;
    Remote().m_ktun = new NoDeviceKtun();
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) +
                              "[NET_ENC]\nid = 513\n[BEAMSWITCH]\nnum_beamswitch_messages = 7\n"
                              "beamswitch_message_send_delay_ms = 250\n"
                              "beamswitch_message_pp_delay_ms = 40\nmodel_override = 160\n"
                              "[NMS]\nbgp_event_report_interval = 60000\n"
                              "[SAT0_1]\nnetwork_state_report_interval = 500\n"))
        << AllLines(trace);
    TestRemoteStack& s = Remote();
    EXPECT_EQ(s.m_net_enc_id, 513);
    EXPECT_EQ(s.m_beamswitch_count, 7u);
    EXPECT_EQ(s.m_beamswitch_delay_ms, 250u);
    EXPECT_EQ(s.m_beamswitch_pp_delay_ms, 40u);
    EXPECT_EQ(s.m_beamswitch_model_override, 160u);
    EXPECT_EQ(s.m_bgp_event_interval_ms, 60000u);
    EXPECT_EQ(s.m_net_state_interval_ms, 500u);
    EXPECT_TRUE(Traced(trace, "bgp_event_report_interval: 60000\n"));
    EXPECT_TRUE(Traced(trace, "network_state_report_interval : 500"));
    EXPECT_EQ(s.m_bgp_event_timer.GetManager(), &s);
    EXPECT_EQ(s.m_beamswitch_timer.GetManager(), &s);
    // The plain packet driver is no tap bridge: the BGP timers stay idle.
    EXPECT_FALSE(Traced(trace, "BGP timer started \n"));
    EXPECT_FALSE(s.m_bgp_event_timer.IsActive());
    EXPECT_FALSE(s.m_bgp_netstatus_timer.IsActive());
    // The collector reports instead of the base's statistics timer.
    EXPECT_FALSE(s.m_stats_timer.IsActive());
}

// No group that carries these values is present. The defaults are five messages 1000 ms apart, a
// BGP report every 300000 ms, a network-state report every 1000 ms and a frame of 100 ms, which
// the pull engine must have been given as well.
TEST_F(RemoteReloadTest, MissingGroupsGiveTheDefaults) {
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(s.m_net_enc_id, 0);
    EXPECT_EQ(s.m_beamswitch_count, 5u);
    EXPECT_EQ(s.m_beamswitch_delay_ms, 1000u);
    EXPECT_EQ(s.m_beamswitch_pp_delay_ms, 0u);
    EXPECT_EQ(s.m_beamswitch_model_override, 0u);
    EXPECT_EQ(s.m_bgp_event_interval_ms, 300000u);
    EXPECT_EQ(s.m_net_state_interval_ms, 1000u);
    EXPECT_EQ(s.m_frame_length_ms, 100u);
    EXPECT_EQ(s.m_pull_engine.GetFrameLength(), 100u);
    EXPECT_EQ(s.m_mcast_vlan.Params().GetInt(VLAN::Layer::kVid), 1);
    ASSERT_NE(s.m_mcfp, nullptr);
    EXPECT_FALSE(s.m_mcfp->IsSecondReceiver());
    EXPECT_EQ(s.m_mcfp_rx2, nullptr);
}

// The first case sets both keys and still expects m_mesh_tx_only to be 0, because a mesh remote
// does not read that key. The marker comes below the GRE layer for either flag, but the mesh
// socket is reloaded only for a full mesh remote.
TEST_F(RemoteReloadTest, MeshFlagsReachTheLayerAndMeshTxOnlyIsReadOnlyForAStar) {
    struct Case {
        const char* flags;
        uint32_t is_mesh;
        uint32_t tx_only;
    } cases[] = {
        {"is_mesh = 1\nmesh_tx_only = 1\n", 1, 0},
        {"mesh_tx_only = 1\n", 0, 1},
        {"is_mesh = 1\n", 1, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) + c.flags + kOobGroup));
        TestRemoteStack& s = Remote();
        EXPECT_EQ(s.m_is_mesh, c.is_mesh);
        EXPECT_EQ(s.m_mesh_tx_only, c.tx_only);
        EXPECT_EQ(s.m_oob->m_meshReceive, c.is_mesh != 0);
        EXPECT_EQ(s.m_oob->m_meshTxOnly, c.tx_only != 0);
        // The mesh branch follows the flags.
        EXPECT_EQ(s.m_sat_column.m_gre.GetLower() == &s.m_mesh_marker, c.is_mesh || c.tx_only);
        EXPECT_EQ(s.m_mesh_sock_reloads, c.is_mesh ? 1 : 0);
        m_stack.reset();
        ConsoleClearCommands();
    }
}

// A consequence of the same rule across two reloads. The second text says 0, but as the remote is
// now a mesh one the key is not read and the 1 from the first reload stays.
TEST_F(RemoteReloadTest, AMeshRemoteKeepsItsTxOnlyFlagFromAnEarlierReload) {
    ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) + "mesh_tx_only = 1\n"));
    ASSERT_TRUE(ReloadAgain(std::string(kRemoteOptions) + "is_mesh = 1\nmesh_tx_only = 0\n"));
    EXPECT_EQ(Remote().m_is_mesh, 1u);
    EXPECT_EQ(Remote().m_mesh_tx_only, 1u);
}

// Splits Init and the applying of options, to show that Init alone is not enough for the reporter
// to be handed out.
TEST_F(RemoteReloadTest, GetAcmAnswersOnlyOnceReloaded) {
    Stack2();
    ASSERT_TRUE(InitRemote(kReloadGroups + std::string(kRemoteOptions)));
    TestRemoteStack& s = Remote();
    EXPECT_EQ(s.GetAcm(false), nullptr);
    ASSERT_TRUE(m_stack->ApplyOptions(m_options, m_options));
    EXPECT_EQ(s.GetAcm(false), &s.m_acm);
    EXPECT_EQ(s.GetAcm(true), nullptr);
}

// The node is removed after Init and before the options are applied, so it is the reload of the
// TDMA layer that fails. Steps before that layer keep their effect and steps after it do not run,
// so a failed reload leaves a partly updated stack.
TEST_F(RemoteReloadTest, AFailingOobReloadStopsTheReloadWithItsLine) {
    Stack2();
    ASSERT_TRUE(InitRemote(kReloadGroups + std::string(kRemoteOptions)));
    // The TDMA layer's reload needs the sync-word node.
    std::filesystem::remove(Path("/proc/fpga/pci/btp/sync-msg-word-offset"));
    Testing::TraceCapture trace;
    EXPECT_FALSE(m_stack->ApplyOptions(m_options, m_options));
    EXPECT_TRUE(Traced(trace, "Unable to reload layers\n"));
    TestRemoteStack& s = Remote();
    // What came before stays done; the LAN port is not made.
    EXPECT_EQ(s.m_reloaded, 1);
    EXPECT_NE(s.m_mcfp, nullptr);
    EXPECT_EQ(s.m_lan_port_ctrl, nullptr);
}

// The control is owned by a unique_ptr, so each reload frees the earlier one when it stores the
// new. Shutdown drops it without waiting for the destructor.
TEST_F(RemoteReloadTest, TheLanPortControlIsReplacedAtEachReloadAndGoesAtShutdown) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    ASSERT_NE(s.m_lan_port_ctrl, nullptr);
    EXPECT_FALSE(s.m_lan_port_ctrl->IsSwitch());
    EXPECT_STREQ(s.m_lan_port_ctrl->GetInterfaceName(), "ixp0");
    EXPECT_TRUE(Traced(trace, "Interface: ixp0, PhyCount: 1\n"));
    // The sanitizer's leak check sees an earlier control that stays behind.
    ASSERT_TRUE(ReloadAgain(kRemoteOptions));
    ASSERT_TRUE(ReloadAgain(kRemoteOptions));
    ASSERT_NE(s.m_lan_port_ctrl, nullptr);
    s.Shutdown();
    EXPECT_EQ(s.m_lan_port_ctrl, nullptr);
}

// The size traced for the tags is 8 bytes for two tags, 4 for one and 0 without a tag. Failing to
// set the MTU is not an error for the reload, which is why InitAndReload must succeed although the
// ioctl does not.
TEST_F(RemoteReloadTest, Layer2ModeFitsTheLanMtuToTheBridgeAndItsTags) {
    struct Case {
        const char* sdt;
        const char* line;
    } cases[] = {
        {"qinq", "Calling SetIfMTU with following data: Preferred mtu: 1500 SDT_size: 8\n"},
        {"vlan", "Calling SetIfMTU with following data: Preferred mtu: 1500 SDT_size: 4\n"},
        {"none", "Calling SetIfMTU with following data: Preferred mtu: 1500 SDT_size: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdt);
        Testing::TraceCapture trace;
        ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) +
                                  "L2_mode = 1\n[SDT]\nmode = " + c.sdt + "\n[SPWP]\nmtu = 1500\n"))
            << AllLines(trace);
        EXPECT_TRUE(Traced(trace, c.line)) << AllLines(trace);
        // A simulated root's interfaces have no MTU to set: logged only.
        EXPECT_TRUE(
            Traced(trace, "RemoteTalvorStackMgr::SetIfMtu - Unable to ioctl driver ixp0\n"));
        EXPECT_TRUE(Traced(trace,
                           "RemoteTalvorStackMgr::SetIfMtu - To avoid packet loss, manually "
                           "configure mtu of Eth driver ixp0!\n"));
        m_stack.reset();
        ConsoleClearCommands();
    }
}

// The MTU belongs to the LAN's own configuration in routed mode, so neither the announcing line
// nor a failure line may appear. The shortened search word matches both spellings in the trace.
TEST_F(RemoteReloadTest, WithoutLayer2ModeTheLanMtuIsLeftAlone) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    for (const std::string& line : trace.texts())
        EXPECT_EQ(line.find("SetIfM"), std::string::npos) << line;
}

// ---- Payload sizes of a new block size ----

TEST_F(RemoteReloadTest, EveryBlockSizeGivesItsPayloadPullSizeAndBurstCode) {
    // The payload, the pull size and the burst length are tied together: a 170-byte block with
    // firmware TRANSEC carries 142 bytes, pulls 140 and has a burst length of 144. A size that is
    // not in the table, 250, falls back to 98 in both settings, without the framing's deduction.
    struct Case {
        uint32_t block;
        bool firmware;
        uint32_t fp;
        int32_t wt;
    } cases[] = {
        {100, false, 98, 0}, {170, false, 168, 0}, {438, false, 436, 0}, {250, false, 98, 0},
        {100, true, 78, 0},  {170, true, 142, 6},  {438, true, 414, 2},  {250, true, 98, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + (c.firmware ? " firmware" : ""));
        ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) +
                                  (c.firmware ? "[TRANSEC]\nenc_flag = 1\n" : "")));
        TestRemoteStack& s = Remote();
        // Cleared so that the expectation below can tell whether ResetPayloadSize sets it again by
        // itself.
        s.m_reloaded = 0;
        Testing::TraceCapture trace;
        ASSERT_TRUE(s.ResetPayloadSize(c.block));
        EXPECT_EQ(s.m_payload_size, c.fp);
        EXPECT_EQ(s.m_pull_size, c.fp - 2);
        EXPECT_EQ(s.m_tx_shim.GetWt(), c.wt);
        EXPECT_EQ(Tdma().GetBurstLength(), c.fp + 2);
        EXPECT_EQ(s.m_reloaded, 1);
        m_stack.reset();
        ConsoleClearCommands();
    }
}

// The first line shows what the reload left for 100-byte blocks, payload 78, and the second what
// the new 170-byte blocks give, payload 142 with code 6. Going from one to the other on a living
// stack shows that the change does not need a full reload.
TEST_F(RemoteReloadTest, ABlockSizeChangeLogsBothSizes) {
    ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) +
                              "[TRANSEC]\nenc_flag = 1\n[MODEM_PARAMETERS]\ntx_fecrate = 23\n"));
    Testing::TraceCapture trace;
    ASSERT_TRUE(Remote().ResetPayloadSize(170));
    EXPECT_TRUE(Traced(trace, "Reset payload size, before:fp[78] ft[0] wt[0]\n"))
        << AllLines(trace);
    EXPECT_TRUE(Traced(trace, "Reset payload size, after: fp[142] ft[156] wt[6]\n"));
}

// ---- The LAN port by board ----

struct LanPortCase {
    // One board with its ETH0 keys and what must come out of them. The name is used as the test's
    // suffix.
    const char* name;
    int model;
    const char* eth0;  // ETH0 keys besides the address
    const char* port;
    int32_t phys;
    bool is_switch;
};

class RemoteLanPortTest : public RemoteReloadTest,
                          public ::testing::WithParamInterface<LanPortCase> {
  public:
    // The board model is fixed while the fixture is constructed, so it is taken from the parameter
    // here and not in the test body.
    RemoteLanPortTest() : RemoteReloadTest(GetParam().model) {}
};

TEST_P(RemoteLanPortTest, EmptyKeysTakeTheBoardsDefaults) {
    const LanPortCase& c = GetParam();
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
    // The simulated root starts without this interface, and some boards use it as their default
    // port, so it must exist before the reload looks for it.
    ASSERT_TRUE(CreateSimulatedInterface("ixp1", mac));
    // Without ETH0/interface the base reads the board's default device's
    // addresses from the interface itself.
    for (const char* device : {"ixp0", "ixp1"}) {
        const std::string folder = Path(std::string(kSimInterfaceDir) + "/" + device);
        std::ofstream(folder + "/address") << "192.168.77.1\n";
        std::ofstream(folder + "/netmask") << "255.255.255.0\n";
    }
    Testing::TraceCapture trace;
    ASSERT_TRUE(InitAndReload(std::string("[ETH0]\n") + c.eth0 +
                              "address = 192.168.77.1\nnetmask = 255.255.255.0\n"
                              "[OPTIONS_FILE]\nproduct_mode = dvbs\n"))
        << AllLines(trace);
    TestRemoteStack& s = Remote();
    ASSERT_NE(s.m_lan_port_ctrl, nullptr);
    EXPECT_EQ(s.m_lan_port_ctrl->IsSwitch(), c.is_switch);
    EXPECT_STREQ(s.m_lan_port_ctrl->GetInterfaceName(), c.port);
    // Only a switch control can be asked for its PHY count, so for a plain port the cast gives
    // null and the check is left to the Ethernet link, which knows the count for both kinds.
    if (auto* sw = dynamic_cast<Marvell::SwitchCtrl*>(s.m_lan_port_ctrl.get())) {
        EXPECT_EQ(sw->GetPhyCount(), c.phys);
    }
    EXPECT_EQ(s.m_eth_link.GetPhyCount(), c.phys);
    // The member has room for six characters and a terminator, so a longer port name would be cut.
    // The comparison cuts the expected name in the same way.
    EXPECT_EQ(std::string(s.m_lan_ifname), std::string(c.port).substr(0, 6));
    EXPECT_TRUE(Traced(trace, std::string("Interface: ") + c.port +
                                  ", PhyCount: " + std::to_string(c.phys) + "\n"))
        << AllLines(trace);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RemoteLanPortTest,
    ::testing::Values(LanPortCase{"FirstDevice", 133, "", "ixp0", 1, false},
                      LanPortCase{"FirstDeviceConfigured", 133, "interface = ixp0\nphy_count = 3\n",
                                  "ixp0", 3, false},
                      LanPortCase{"FourPortSwitch", 160, "", "eth2", 4, true},
                      LanPortCase{"FourPortSwitchConfigured", 160,
                                  "interface = ixp1\nphy_count = 2\n", "ixp1", 2, true},
                      LanPortCase{"EightPortSwitch", 104, "", "ixp1", 8, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The BGP timers of the tap bridge ----

// The tap bridge without its tap device, which a simulated root cannot open.
class StandInVossel : public VosselDriver {
  public:
    // Keeps the type of the tap bridge, which is what the manager goes by when it starts the BGP
    // timers, and only leaves out the opening of the device.
    bool Reload(const Group*, const uint8_t[6]) override { return true; }
};

// The event timer must show the configured 60000 ms and the network-state timer the default of
// 1000 ms, each with its full time remaining right after the reload.
TEST_F(RemoteReloadTest, OnlyTheTapBridgeStartsTheBgpTimers) {
    Stack2();
    ASSERT_TRUE(InitRemote(kReloadGroups + std::string(kRemoteOptions) +
                           "[NMS]\nbgp_event_report_interval = 60000\n"));
    TestRemoteStack& s = Remote();
    // The exchange runs in a fixed order. The old driver's console rows go first, as they hold its
    // address, then the shim lets go of it, and only then is it deleted. The new driver is stored
    // in the stack, which frees it, and is tied to the shim in both directions.
    ConsoleRemoveCommands(s.m_packet_driver);
    s.m_device_shim.SetDriver(nullptr);
    delete s.m_packet_driver;
    auto* tap = new StandInVossel();
    s.m_packet_driver = tap;
    tap->SetInterface(&s.m_device_shim);
    s.m_device_shim.SetDriver(tap);

    Testing::TraceCapture trace;
    ASSERT_TRUE(s.ApplyOptions(m_options, m_options)) << AllLines(trace);
    EXPECT_TRUE(Traced(trace, "BGP timer started \n"));
    EXPECT_TRUE(s.m_bgp_event_timer.IsActive());
    EXPECT_TRUE(s.m_bgp_netstatus_timer.IsActive());
    const uint32_t now = GetTickMs();
    EXPECT_EQ(s.m_bgp_event_timer.Remaining(now), 60000u);
    EXPECT_EQ(s.m_bgp_netstatus_timer.Remaining(now), 1000u);
}

// The OOB layer's transmit enable, each way, reaches the transmit driver,
// which switches the FPGA's mismatch discard on.
TEST_F(RemoteReloadTest, TheOobLayersTransmitEnableSwitchesTheMismatchDiscardOn) {
    // Three calls give two values. The repeated enable is no change and is not passed on, and the
    // disable writes 1 as well, since any change of the transmitter sets the discard.
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    auto* node = m_module.Find<Sim::FpgaTdmaTxNode>("/dev/fpga-tx");
    ASSERT_NE(node, nullptr);
    s.m_oob->SetTransmitterEnabled(true);
    s.m_oob->SetTransmitterEnabled(true);
    s.m_oob->SetTransmitterEnabled(false);
    EXPECT_EQ(node->MismatchValues(), (std::vector<uint32_t>{1, 1}));
}

// ---- The hub's pushed options ----

TEST_F(RemoteReloadTest, AHubPushReloadsTheQosVrrpAndWithEth0TheNetworks) {
    // The VRRP link is cut first, so that finding it again proves that the push restored it. The
    // first push has no ETH0 group and must leave the network's parameter alone, and the second
    // names one and changes it to 7. Three demand sources are the pull engine and the cores 0 and
    // 5.
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.m_eth0_router.SetVrrp(nullptr);
    const int32_t leave = s.m_int0_network.Params().GetInt(Router::Network::kLeaveIgnore);
    Testing::TraceCapture trace;

    Options without = Parse("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(s.OnOptionsUpdated(&without));
    EXPECT_TRUE(Traced(trace, "Options UPDATED!!\n"));
    EXPECT_EQ(s.m_int0_network.Params().GetInt(Router::Network::kLeaveIgnore), leave);
    // The pushed VR's core is made and joins the demand interfaces.
    ASSERT_NE(s.m_sat_column.FindDistributor(5), nullptr);
    EXPECT_EQ(s.m_scheduler.SourceCount(), 3u);
    EXPECT_EQ(s.m_eth0_router.GetVrrp(), &s.m_vrrp);
    EXPECT_EQ(s.m_vrrp.GetLower(), static_cast<Protocol*>(&s.m_eth0_router));

    Options with = Parse("[ETH0]\nigmp_leave_ignore = 7\n");
    ASSERT_TRUE(s.OnOptionsUpdated(&with));
    EXPECT_EQ(s.m_int0_network.Params().GetInt(Router::Network::kLeaveIgnore), 7);
}

// The pull engine is reloaded first and its refusal ends everything. Although the pushed text also
// holds a valid VR 6 and an ETH0 group, neither may take effect and VRRP stays detached. With no
// options at all the result is false too, but the first line is still traced.
TEST_F(RemoteReloadTest, APullEngineRefusalEndsTheHubPush) {
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.m_eth0_router.SetVrrp(nullptr);
    Testing::TraceCapture trace;
    EXPECT_FALSE(s.OnOptionsUpdated(nullptr));
    EXPECT_TRUE(Traced(trace, "Options UPDATED!!\n"));

    // A VR group without its id.
    Options pushed = Parse(
        "[UPSTREAM_VR_1]\n[UPSTREAM_VR_2]\nvirtual_remote_id = 6\n"
        "[ETH0]\nigmp_leave_ignore = 9\n");
    EXPECT_FALSE(s.OnOptionsUpdated(&pushed));
    EXPECT_TRUE(Traced(trace, "Fail to reload Pull Engine\n")) << AllLines(trace);
    EXPECT_NE(s.m_int0_network.Params().GetInt(Router::Network::kLeaveIgnore), 9);
    EXPECT_EQ(s.m_sat_column.FindDistributor(6), nullptr);
    EXPECT_EQ(s.m_eth0_router.GetVrrp(), nullptr);
}

// A push is laid over the parameters in force and is not a fresh start. Named keys change, unnamed
// ones keep the value of the local options, and the transmit state does not fall back, so the
// remote is not thrown out of the network by new options.
TEST_F(RemoteReloadTest, AHubPushRefreshesTheOobParametersItNamesAndKeepsTheState) {
    ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) + "[OOB]\nshow_sequence = 1\n"));
    TestRemoteStack& s = Remote();
    OOB::Remote& oob = *s.m_oob;
    oob.SetTxMode(OOB::kTxAcquired);
    Options pushed = Parse("[OOB]\nfll_dac_effective_sec = 4321\n");
    ASSERT_TRUE(s.OnOptionsUpdated(&pushed));
    EXPECT_EQ(oob.Params().GetInt(OOB::Base::kFllDacEffectiveSec), 4321);
    // What the push leaves out keeps the local value, and the remote stays in.
    EXPECT_EQ(oob.Params().GetInt(OOB::Base::kShowSequence), 1);
    EXPECT_EQ(oob.GetTxState(), OOB::kTxAcquired);
}

// ---- Large messages and the OOB layer's frame length ----

TEST_F(RemoteReloadTest, ReportsOnLetTheOobcSegmentLargeMessagesAcrossBlockSizeChanges) {
    // Large messages are allowed exactly when the statistics reports are on. The flag lives in the
    // channel's sending manager, whose parameters a block-size change resets, so ResetPayloadSize
    // must set it again, and the second check is there for that.
    struct Case {
        const char* nms;
        int32_t large;
    } cases[] = {{"", 0}, {"[NMS]\nsl_stats_report_enabled = 1\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nms);
        ASSERT_TRUE(InitAndReload(std::string(kRemoteOptions) + c.nms));
        TestRemoteStack& s = Remote();
        // The channel object has parameters of its own besides the manager's, so the cast to the
        // base selects the set in question.
        ParamSet& manager = static_cast<OpportunisticSending::Manager&>(s.m_oobc).GetParams();
        EXPECT_EQ(manager.GetInt(OpportunisticSending::Manager::kLargeMessageSupported), c.large);
        // Without a modem controller the frame length is the default one.
        EXPECT_EQ(s.m_oob->GetFrameLengthMs(), 100u);
        // A new block size reloads the oobc layer, which resets its manager.
        ASSERT_TRUE(s.ResetPayloadSize(170));
        EXPECT_EQ(manager.GetInt(OpportunisticSending::Manager::kLargeMessageSupported), c.large);
        m_stack.reset();
        ConsoleClearCommands();
    }
}

// ---- Demand interfaces ----

TEST_F(RemoteReloadTest, EveryConfiguredCoreJoinsTheDemandInterfacesWithTheFrameLength) {
    // Uses a frame length of 45 ms because the default is 100, so a core that was skipped would
    // stand out. Rebuilding twice must give the same counts, which shows that the old entries are
    // dropped and not added to.
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    Options vrs =
        Parse("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 200\n");
    ASSERT_TRUE(s.m_sat_column.ReloadQos(&vrs));
    s.m_frame_length_ms = 45;
    s.RebuildDemandInterfaces();
    // The pull engine, then the cores of VRs 0, 5 and 200.
    EXPECT_EQ(s.m_scheduler.SourceCount(), 4u);
    EXPECT_EQ(s.m_sl_stats.GetDistributors().Count(), 3u);
    for (uint32_t id : {0u, 5u, 200u}) {
        QoS::Distributor::Core* core = s.m_sat_column.FindDistributor(id);
        ASSERT_NE(core, nullptr) << id;
        EXPECT_EQ(core->GetFrameLength(), 45u) << id;
    }
    EXPECT_EQ(s.m_sat_column.m_distributor.GetFrameLength(), 45u);
    // A second rebuild replaces the lists.
    s.RebuildDemandInterfaces();
    EXPECT_EQ(s.m_scheduler.SourceCount(), 4u);
    EXPECT_EQ(s.m_sl_stats.GetDistributors().Count(), 3u);
}

// The query object arrives with leftovers in its byte count, so the handler must clear it before
// adding. Levels 64 and 1000 lie beyond the range it serves and must give 0 without an access past
// the end of a table.
TEST_F(RemoteReloadTest, TheDepthQueryStartsFromNothingAndIgnoresHighLevels) {
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    for (uint32_t level : {0u, 63u, 64u, 1000u}) {
        Demand::ServiceLevelDepthQuery query;
        query.m_sl_id = level;
        query.m_bytes = 12345;
        s.OnServiceLevelDepthQuery(&query);
        EXPECT_EQ(query.m_bytes, 0u) << level;
    }
}

// ---- Network state and HDLC address ----

// The LAN driver's network-state notices.
class StateRecordingDriver : public PacketDriver {
  public:
    // Replaces the packet driver to keep the state notices in order. The base class's reload is
    // bypassed, as there is no device behind it.
    bool Reload(const Group*, const uint8_t[6]) override { return true; }
    void SendNetworkState(bool up) override { m_states.push_back(up); }
    std::vector<bool> m_states;
};

// The manager passes one change on to the layer-2 OAM, the coding reporter, the beam selector,
// VRRP and the LAN driver. Each is checked both ways, so a listener that ignores the way down is
// caught.
TEST_F(RemoteReloadTest, NetworkStateReachesEveryListener) {
    ASSERT_TRUE(InitAndReload(kRemoteOptions));
    TestRemoteStack& s = Remote();
    // The old driver is unregistered and detached before it is deleted, so neither the command
    // tree nor the shim is left with its address. The stack owns the new one from then on.
    ConsoleRemoveCommands(s.m_packet_driver);
    s.m_device_shim.SetDriver(nullptr);
    delete s.m_packet_driver;
    auto* driver = new StateRecordingDriver();
    s.m_packet_driver = driver;
    BeamSelector& beams = *GetBeamSelector();

    Testing::TraceCapture trace;
    s.OnNetworkStateChange(true);
    EXPECT_TRUE(s.m_sat_column.m_l2_oam.GetLinkState());
    EXPECT_TRUE(s.m_acm.IsInNetwork());
    EXPECT_TRUE(beams.IsNetUp());
    EXPECT_TRUE(s.m_vrrp.SatInterface());
    // The trace is compared as a whole, so an extra line in this path fails the test as much as a
    // missing one.
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{
                                 "In network state change \n",
                                 "call vosseldriver's OnNetworkStateChange()\n",
                             }))
        << AllLines(trace);

    s.OnNetworkStateChange(false);
    EXPECT_FALSE(s.m_sat_column.m_l2_oam.GetLinkState());
    EXPECT_FALSE(s.m_acm.IsInNetwork());
    EXPECT_FALSE(beams.IsNetUp());
    EXPECT_FALSE(s.m_vrrp.SatInterface());
    EXPECT_EQ(driver->m_states, (std::vector<bool>{true, false}));

    // A receive-only remote stays up for the beam selector.
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    ASSERT_TRUE(s.m_oob->IsRxOnly());
    s.OnNetworkStateChange(false);
    EXPECT_TRUE(beams.IsNetUp());
    // The receive-only request is kept for the process, not for the stack, so it is withdrawn
    // before the next test.
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
}

// ---- The HDLC address from the hub ----

// Devices that record every event they are sent: "code@device=value".
std::vector<std::string>& DeviceEvents() {
    // A static inside a function is made on first use, so the devices can write to it whatever the
    // order of initialisation. It lives for the whole process, so a test must clear it.
    static std::vector<std::string> events;
    return events;
}

// Notes each event with its code, device and first 32-bit word. An event without an argument is
// noted with the value 0.
class RecordingDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        uint32_t value = 0;
        if (argument != nullptr) std::memcpy(&value, argument, sizeof(value));
        DeviceEvents().push_back(std::to_string(event) + "@" + std::to_string(m_id) + "=" +
                                 std::to_string(value));
        return true;
    }
};

Device* CreateRecordingDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new RecordingDevice(owner, id, family);
}

// Puts recorders in place of the three devices that are told the HDLC address. The creators are
// set before the tests make a modem controller, since the board builds its devices then.
class RemoteHdlcTest : public RemoteModemTest {
  protected:
    void SetUp() override {
        RemoteModemTest::SetUp();
        DeviceEvents().clear();
        for (uint32_t id : {DEV_COMMON_HDLC, DEV_TX_TXCTRL, DEV_RX1_HESTRAL})
            BoardCtrl::SetDeviceCreator(id, &CreateRecordingDevice);
    }
};

// 0x1234 appears in the events as 4660. In mode dvbs three devices are told in a fixed order, and
// in dvbs2 the first of them is left out. The holders inside the stack must all take the address
// whatever the mode is.
TEST_F(RemoteHdlcTest, ANewAddressReachesEveryHolderAndTheBoardInOrder) {
    struct Case {
        const char* mode;
        std::vector<std::string> events;
    } cases[] = {
        {"dvbs", {"405@12=4660", "42@31=4660", "232@36=4660"}},
        // DVB-S2 boards take no unicast HDLC address.
        {"dvbs2", {"42@31=4660", "232@36=4660"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        MakeModem(std::string("[OPTIONS_FILE]\nproduct_mode = ") + c.mode + "\n");
        ASSERT_TRUE(InitRemote(kRemoteOptions));
        TestRemoteStack& s = Remote();
        // Making the modem controller and running Init send events too, so the list is emptied
        // right before the call that is tested.
        DeviceEvents().clear();
        Testing::TraceCapture trace;
        s.OnHdlcChange(0x1234);
        EXPECT_EQ(DeviceEvents(), c.events);
        EXPECT_EQ(s.m_sat_column.m_ll.GetStateMgr().GetHdlcAddress(), 0x1234);
        EXPECT_EQ(s.m_sl_stats.GetHdlc(), 0x1234);
        EXPECT_EQ(s.m_stats_collector.GetHdlc(), 0x1234);
        EXPECT_EQ(s.m_oobc.GetHdlcAddress(), 0x1234);
        EXPECT_EQ(s.m_enc_session.GetHDLCAddress(), 0x1234);
        EXPECT_EQ(s.m_satmac_mux.GetOwnId(), 0x1234);
        EXPECT_EQ(s.m_oob_mesh.GetAddress(), 0x1234);
        EXPECT_EQ(s.m_dfoe.GetHDLCAddress(), 0x1234);
        m_stack.reset();
        ConsoleClearCommands();
        m_modem.Release();
    }
}

// The board part needs a modem controller and must be skipped without one, while the link layer
// and the features exchange still get the new address.
TEST_F(RemoteManagerTest, WithoutAModemControllerTheHoldersStillTakeTheAddress) {
    ASSERT_TRUE(InitRemote(kRemoteOptions));
    TestRemoteStack& s = Remote();
    s.OnHdlcChange(0x42);
    EXPECT_EQ(s.m_sat_column.m_ll.GetStateMgr().GetHdlcAddress(), 0x42);
    EXPECT_EQ(s.m_dfoe.GetHDLCAddress(), 0x42);
}

// ---- TRANSEC start ----

TEST_F(RemoteReloadTest, TransecStartSeedsTheTransmitControllerOnce) {
    // Goes through the ways the start can end: no controller, success, a controller that refuses
    // the seed, and a random source that fails. In each failing case the result is false and a
    // line of its own says why.
    ReloadRemoteStack& s = Stack2();
    ASSERT_TRUE(InitRemote(kReloadGroups + std::string(kRemoteOptions)));
    Testing::RecordingTransecTx controller;
    std::string result;
    {
        Testing::TraceCapture trace;
        EXPECT_FALSE(s.InitTransec(&result));
        EXPECT_TRUE(Traced(trace, "transec control is not ready\n"));
        // Ready whatever the checkpoint and the controller answered.
        EXPECT_TRUE(s.m_keyroll_mgr.m_transec_ready);
    }
    s.m_transec_tx = &controller;
    ASSERT_TRUE(s.InitTransec(&result));
    // Exactly one call with 16 bytes is expected, so the start writes nothing else to the
    // controller.
    EXPECT_EQ(controller.m_calls, std::vector<std::string>{"SetIVSeed 16"});
    {
        controller.m_fail = {"SetIVSeed"};
        Testing::TraceCapture trace;
        EXPECT_FALSE(s.InitTransec(&result));
        EXPECT_TRUE(Traced(trace, "failed to write IV seed\n"));
    }
    {
        controller.m_fail.clear();
        controller.m_calls.clear();
        // Makes the random source fail. The seed must then not be written at all, which the empty
        // call list confirms, because a controller seeded with unset bytes would be worse than one
        // that is not started. The source is put back at once, since it serves the whole process.
        SetRngSourceForTest([](uint8_t*, size_t) { return false; });
        Testing::TraceCapture trace;
        EXPECT_FALSE(s.InitTransec(&result));
        SetRngSourceForTest(nullptr);
        EXPECT_TRUE(Traced(trace, "failed to get rand IVSeed\n"));
        EXPECT_TRUE(controller.m_calls.empty());
    }
}

// ---- The LAN interface's MTU ----

TEST(RemoteSetIfMtu, TheTagAndTheEthernetHeaderComeOffThePreferredMtu) {
    // Expected values follow preferred - tag - 14: 1500 with two tags gives 1500 - 8 - 14 = 1478,
    // and 1400 gives 1378.
    if (Testing::UnderEmulator()) GTEST_SKIP() << "a veth pair needs a native CPU";
    // The body runs inside its own network namespace, so it can create and change interfaces
    // without touching the host's. It reports by a return code instead of assertions: 11 when the
    // veth pair cannot be made, 1 to 4 for the case that failed, 5 for the calls that should do
    // nothing, and 0 for success.
    const int status = Testing::RunInNetworkNamespace([] {
        // The board's interfaces, not a simulated root's.
        unsetenv(kSysRootVariable);
        if (std::system("ip link add mtu0 type veth peer name mtu1 >/dev/null 2>&1") != 0)
            return 11;
        auto mtu = [](const char* name) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request{};
            // The request was zeroed and at most IFNAMSIZ - 1 characters are copied, so the name
            // is always terminated. An interface that cannot be read gives -1, which no case
            // expects.
            std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
            const int got = ioctl(fd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : -1;
            close(fd);
            return got;
        };
        struct Case {
            uint32_t preferred;
            uint32_t tag;
            int mtu;
        } cases[] = {{1500, 8, 1478}, {1500, 4, 1482}, {1500, 0, 1486}, {1400, 8, 1378}};
        int step = 1;
        for (const Case& c : cases) {
            RemoteTalvorStackMgr::SetIfMtu("mtu0", c.preferred, c.tag);
            if (mtu("mtu0") != c.mtu) return step;
            ++step;
        }
        // Nothing to do: no name, no preferred MTU, an unknown interface.
        RemoteTalvorStackMgr::SetIfMtu(nullptr, 1500, 8);
        RemoteTalvorStackMgr::SetIfMtu("mtu0", 0, 8);
        RemoteTalvorStackMgr::SetIfMtu("nosuch0", 1500, 8);
        // 1378 is what the last case of the table set, so it must still be there after the three
        // calls that have nothing to do.
        if (mtu("mtu0") != 1378) return step;
        return 0;
    });
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == 11) MRV_SKIP_UNLESS_CI() << "no veth pair (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
}  // namespace Morvane
