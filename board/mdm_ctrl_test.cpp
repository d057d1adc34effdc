/*
 * Runs the modem controller on a board whose transmit and receive controllers answer events from a
 * table, and checks creation, roles, timing offsets, mobile remotes, the burst controller and
 * release. The fixture installs the board queries and device creators, a test builds the
 * controller through the Kelvra factory, and TearDown releases it. The controller, creators,
 * queries, factory table and transmitter request bits are shared by the whole process, so each
 * test has to put back what it changes.
 */
#include "board/mdm_ctrl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/burst_event_intf.h"
#include "board/device.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/inhibit/tx_inhibit.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mobility/mobile_remote.h"

namespace {

using Morvane::MdmCtrl;
using Morvane::Testing::TraceCapture;

// Both answering devices read this table on every event, so a test can change a reply after the
// controller is built. A code with no entry is an event that nobody answers.
std::map<uint32_t, uint32_t> g_replies;  // by event code

// Takes the place of the transmit and receive controllers. An event without a reply is refused,
// and the timing code then works with 0 for it, which is how the tests reach the cases of an
// unknown burst offset or frame duration.
class Answering : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        // Uses find rather than operator[], which would add a zero entry and turn an unanswered
        // event into an answered one.
        auto found = g_replies.find(event);
        if (found == g_replies.end() || !argument) return false;
        *static_cast<uint32_t*>(argument) = found->second;
        return true;
    }
};

Morvane::Device* MakeAnswering(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Answering(owner, id, family);
}

class MdmCtrlTest : public ::testing::Test {
  protected:
    // The queries and creators have to be in place before Make, because the factory initialises
    // the board at once. The transmit controller answers the burst offset and frame duration, the
    // first receive controller the ground delay.
    void SetUp() override {
        g_replies.clear();
        Morvane::SetBoardQueries(&m_queries);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeAnswering);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &MakeAnswering);
    }
    // The controller goes first, while the queries and creators it was built with are still
    // installed. The check for null serves tests that released it themselves or never called Make.
    // The queries are then unset because m_queries ends with the fixture.
    void TearDown() override {
        if (m_mdm) m_mdm->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    // Options that decide what is built, such as MOBILE is_mobile, must be set before this call.
    // Calling the factory again adds no reference, so the one Release in TearDown is enough.
    MdmCtrl* Make() {
        m_mdm = Morvane::CreateKelvraMdmCtrl(&m_options);
        return m_mdm;
    }

    // The first number is the board family, which the burst test sees handed to its creator.
    Morvane::Testing::FixedBoardQueries m_queries{4, 133};
    Options m_options;
    MdmCtrl* m_mdm = nullptr;
};

TEST_F(MdmCtrlTest, FactoryMakesOneControllerWithItsFacade) {
    TraceCapture trace;
    MdmCtrl* mdm = Make();
    ASSERT_NE(mdm, nullptr);
    // The second call returns the same object but still traces its line, hence the count of 2
    // below.
    EXPECT_EQ(Morvane::CreateKelvraMdmCtrl(&m_options), mdm);
    EXPECT_EQ(trace.Count(0, "Kelvra Remote CreateKelvraMdmCtrl\n"), 2);
    ASSERT_NE(mdm->Ext(), nullptr);
    EXPECT_EQ(mdm->Board()->Owner(), mdm);
    // Nothing in the options makes this remote mobile.
    EXPECT_EQ(mdm->Mobile(), nullptr);
    EXPECT_TRUE(mdm->Init());
    trace.Clear();
    EXPECT_EQ(mdm->Reload(&m_options), 1);
    EXPECT_TRUE(trace.Has(0, "modem_control reload returns with return value of: 1\n"));
}

TEST_F(MdmCtrlTest, AlcAnswerComesThroughTheFacade) {
    class Alc : public Morvane::Testing::FixedBoardQueries {
      public:
        Alc() : FixedBoardQueries(4, 133) {}
        bool IsAlcSupported() const override { return true; }
    } alc;
    MdmCtrl* mdm = Make();
    EXPECT_FALSE(mdm->IsAlcSupported());
    // The controller keeps no copy of the answer, so new queries change it at once.
    Morvane::SetBoardQueries(&alc);
    EXPECT_TRUE(mdm->IsAlcSupported());
    // The local alc ends with this test, before TearDown releases the controller, so the fixture's
    // queries have to return first.
    Morvane::SetBoardQueries(&m_queries);
}

TEST_F(MdmCtrlTest, RolesAndLimits) {
    MdmCtrl* mdm = Make();
    EXPECT_STREQ(mdm->ModemType(), "Hub_Rx_Slave");
    // These options name no modem_type, so the role stays at the default Hub_Rx_Slave.
    mdm->Reload(&m_options);
    EXPECT_TRUE(mdm->IsHub());
    EXPECT_EQ(mdm->MaxTemp(), 75.0f);
    EXPECT_EQ(mdm->MinTemp(), -30.0f);

    // The lower-case names check that case is ignored. Remote_Rx and hub_standby are a remote and
    // a hub that do not count as transmitting.
    struct {
        const char* type;
        bool remote, hub, p2p, tx;
    } cases[] = {
        {"remote", true, false, false, true},        {"Remote_Rx", true, false, false, false},
        {"Pnt_To_Pnt", false, false, true, true},    {"hub_standby", false, true, false, false},
        {"Hub_Tx_Master", false, true, false, true},
    };
    // Each round reloads the same controller with fresh options, so a role must fully replace the
    // one before. The value -10.5 is exact in a float and can be compared directly, and max_temp,
    // which is not set, stays at 75.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Options options;
        options.SetValue("OPTIONS_FILE", "modem_type", c.type);
        options.SetValue("MODEM_PARAMETERS", "min_temp", "-10.5");
        mdm->Reload(&options);
        EXPECT_EQ(mdm->IsRemote(), c.remote);
        EXPECT_EQ(mdm->IsHub(), c.hub);
        EXPECT_EQ(mdm->IsPointToPoint(), c.p2p);
        EXPECT_EQ(mdm->IsTxRole(), c.tx);
        EXPECT_EQ(mdm->MinTemp(), -10.5f);
        EXPECT_EQ(mdm->MaxTemp(), 75.0f);
    }
}

TEST_F(MdmCtrlTest, TimingOffsetsAgainstHandComputedValues) {
    MdmCtrl* mdm = Make();
    Morvane::Position fixed;
    // No acquisition burst offset known yet.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(fixed), -1);

    g_replies = {{E_Event_GetAcqBurstOffset, 1000},
                 {E_Event_GetInrouteFrameDuration, 3375000},
                 {E_Event_RxGetGndDelay, 1000000}};
    // Frame offset (0 + 3375000 - 1000) % 3375000 = 3374000; ground delay
    // 1 ms = 27000 ticks; 3375000 - (27000 + 3375000 - 3374000) = 3347000.
    EXPECT_EQ(mdm->ComputeFrameOffset(fixed, true, 27000000), 3374000u);
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(fixed), 3347000);
    // 2 ms of extra delay: 54000 ticks more on both sides.
    mdm->SetExtraDelayMs(2.0f);
    // The sum passes one frame and wraps: (54000 + 3375000 - 1000) % 3375000 = 53000.
    EXPECT_EQ(mdm->ComputeFrameOffset(fixed, true, 27000000), 53000u);
    // The extra delay is in both the delay ticks and the frame offset, so it cancels: 27000 +
    // 54000 + 3375000 - 53000 = 3403000, which leaves 28000 after one frame, and 3375000 - 28000 =
    // 3347000 as before.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(fixed), 3347000);
    mdm->SetExtraDelayMs(0);

    // A position needs the mobile remote, which this build leaves out.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(Morvane::Position{1.0f, 0, 0}), -1);

    // A frame longer than 125 ms puts the offset past one frame.
    g_replies[E_Event_GetInrouteFrameDuration] = 5000000;
    // The frame offset is (0 + 5000000 - 1000) % 5000000 = 4999000, which is more than 3375000.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(fixed), -1);

    // No frame duration answered: offset 0 rather than a division by zero.
    g_replies.erase(E_Event_GetInrouteFrameDuration);
    EXPECT_EQ(mdm->ComputeFrameOffset(fixed, true, 27000000), 0u);
    // With a frame offset of 0 the sum is 27000 + 3375000, which leaves 27000 after one frame.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(fixed), 3375000 - 27000);
}

// A mobile remote: its object takes its transmitter request in Init, is
// reloaded before the modem controller reports success, gives a position no
// delay, and goes with the controller.
TEST_F(MdmCtrlTest, AMobileRemoteIsInitialisedReloadedAndDeleted) {
    // The request bits outlive a test, and the mask and name checks below need the first bit to be
    // free.
    TxInhibitResetForTest();
    m_options.SetValue("MOBILE", "is_mobile", "1");
    m_options.SetValue("OPTIONS_FILE", "mobile_remote_type", "2");
    MdmCtrl* mdm = Make();
    ASSERT_NE(mdm->Mobile(), nullptr);
    TraceCapture trace;
    EXPECT_TRUE(mdm->Init());
    // The first request takes the top bit of the mask and the first name slot.
    EXPECT_EQ(g_tx_inhibit.m_alloc_mask, 0x80000000u);
    EXPECT_STREQ(g_tx_inhibit.m_names[0], "MobileRemote");
    EXPECT_EQ(mdm->Reload(&m_options), 1);
    EXPECT_EQ(trace.texts(0),
              (std::vector<std::string>{
                  "MobileRemote Init: no look-angle projection, so a position gives no timing "
                  "offset\n",
                  "MobileRemote Reload: mobile remote type 2\n",
                  "modem_control reload returns with return value of: 1\n"}));

    // Options that are no longer mobile: result 2, before any success.
    trace.Clear();
    Options fixed;
    fixed.SetValue("MOBILE", "is_mobile", "0");
    // The failed reload does not remove the mobile remote, so the checks below still run with one
    // in place.
    EXPECT_EQ(mdm->Reload(&fixed), 2);
    EXPECT_EQ(trace.texts(0),
              (std::vector<std::string>{"MobileRemote Reload: MOBILE is_mobile is not set\n",
                                        "Mobile Reload failed\n"}));

    // The delays cannot be computed: a position has no acquisition timing,
    // and its frame offset is a fixed terminal's.
    g_replies = {{E_Event_GetAcqBurstOffset, 1000},
                 {E_Event_GetInrouteFrameDuration, 3375000},
                 {E_Event_RxGetGndDelay, 1000000}};
    const Morvane::Position moving{45.5f, -73.25f, 120.0f};
    // The projection comes back negative, which ends the calculation before a frame offset is
    // asked for.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(moving), -1);
    // Here the negative delay is replaced by 0, giving (0 + 3375000 - 1000) % 3375000.
    EXPECT_EQ(mdm->ComputeFrameOffset(moving, false, 27000000), 3374000u);
    // An all-zero position means none is given, so the mobile remote is not asked and the result
    // is that of a fixed terminal.
    EXPECT_EQ(mdm->ComputeAcqTimingOffset(Morvane::Position{}), 3347000);

    // Released here rather than in TearDown so the mask can be checked after the destructor has
    // run. Clearing m_mdm keeps TearDown from releasing it a second time.
    m_mdm->Release();
    m_mdm = nullptr;
    EXPECT_EQ(g_tx_inhibit.m_alloc_mask, 0u);
    TxInhibitResetForTest();
}

TEST_F(MdmCtrlTest, AMobileRemoteWithoutATransmitterRequestFailsTheInit) {
    TxInhibitResetForTest();
    // Takes every request bit, so the mobile remote finds none left when Init asks for one;
    // TxInhibitAlloc answers 0 only when it fails.
    for (int i = 0; i < kTxInhibitBits; ++i) ASSERT_NE(TxInhibitAlloc("other"), 0u);
    m_options.SetValue("MOBILE", "is_mobile", "1");
    MdmCtrl* mdm = Make();
    TraceCapture trace;
    EXPECT_FALSE(mdm->Init());
    EXPECT_EQ(trace.texts(0),
              (std::vector<std::string>{"MobileRemote Init: no transmitter request bit left\n",
                                        "MobileRmt Init failed\n"}));
    // A mobile remote that never got a bit must not free one when it is deleted.
    m_mdm->Release();
    m_mdm = nullptr;
    // What others hold stays theirs.
    EXPECT_EQ(g_tx_inhibit.m_alloc_mask, 0xFFFFFFFFu);
    TxInhibitResetForTest();
}

// GetInstance alone makes no board, facade or mobile remote, so this also runs the destructor with
// all of them null. Each count is traced before it is lowered, hence 2 and then 1. The fixture's
// m_mdm stays null, and TearDown releases nothing.
TEST_F(MdmCtrlTest, CountedRelease) {
    TraceCapture trace;
    MdmCtrl* mdm = MdmCtrl::GetInstance();
    MdmCtrl* again = MdmCtrl::GetInstance();
    EXPECT_EQ(mdm, again);
    again->Release();
    mdm->Release();
    EXPECT_EQ(trace.tagged(),
              "[0]MdmCtrl object Ref. count: 2\n[0]MdmCtrl object Ref. count: 1\n"
              "[0]Deleting MdmCtrl object\n");
}

// Only its address is compared; the test never calls it.
MdmCtrl* NoController(Options*) { return nullptr; }

TEST(MdmCtrlFactoriesTest, ReplacedEntriesAndTheFamilyFactoriesBehindNullOnes) {
    Morvane::MdmCtrlFactories table = Morvane::GetMdmCtrlFactories();
    EXPECT_EQ(table.m_yltra, &Morvane::CreateYltraMdmCtrl);
    EXPECT_EQ(table.m_kelvra, &Morvane::CreateKelvraMdmCtrl);
    EXPECT_EQ(table.m_vorna, &Morvane::CreateVornaMdmCtrl);

    // The entries left null must come back as the family factories, next to the replaced one.
    Morvane::MdmCtrlFactories replaced;
    replaced.m_kelvra = &NoController;
    Morvane::SetMdmCtrlFactories(replaced);
    table = Morvane::GetMdmCtrlFactories();
    EXPECT_EQ(table.m_yltra, &Morvane::CreateYltraMdmCtrl);
    EXPECT_EQ(table.m_kelvra, &NoController);
    EXPECT_EQ(table.m_vorna, &Morvane::CreateVornaMdmCtrl);

    // The table outlives the test, so it is emptied again for whoever asks next.
    Morvane::SetMdmCtrlFactories({});
    EXPECT_EQ(Morvane::GetMdmCtrlFactories().m_kelvra, &Morvane::CreateKelvraMdmCtrl);
}

// A burst-event controller that notes the modem controller's calls.
std::vector<std::string> g_burst_calls;
// The result that NotedBurst gives to Reload, so a test can make the reload fail.
bool g_burst_reload = true;

// Notes the calls that the controller and the facade make on it, in order. The remaining overrides
// only satisfy the interface with fixed answers.
class NotedBurst : public Morvane::BurstEventIntf {
  public:
    // The list is a global, so this entry can still be read after the object is gone.
    ~NotedBurst() override { g_burst_calls.push_back("deleted"); }
    bool RegisterEvents() override { return Note("RegisterEvents"); }
    bool SubscribeEvents() override { return Note("SubscribeEvents"); }
    // Note comes first and returns true, so the call is recorded even when the reload is set to
    // fail.
    bool Reload(Options*) override { return Note("Reload") && g_burst_reload; }
    bool ConfigureDevice() override { return Note("ConfigureDevice"); }
    // Keeps the callback so that the test can send a notification as the burst controller would.
    void SetNotifyCallback1(const Notification& callback) override {
        Note("SetNotifyCallback1");
        m_first = callback;
    }
    void AddBurst(uint32_t, bool, uint64_t, int16_t, uint16_t) override {}
    bool BuildConfigurations(uint8_t) override { return false; }
    bool ProcessFrame(uint8_t, uint16_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                      bool, uint32_t) override {
        return false;
    }
    void MarkDebugSlot(uint32_t, uint64_t) override {}
    void SetSBFreqOffset(int16_t, uint8_t, bool) override {}
    void UpdateBandCode(int16_t) override {}
    bool GetBandCode(uint8_t&, uint16_t) override { return true; }
    bool IsInroutePowerValid(uint32_t) override { return false; }
    void ClearConfigId() override {}
    void SetSkipNextFrame() override { Note("SetSkipNextFrame"); }
    void SetSiParser(Morvane::SiTableParser*) override {}
    void SetNotifyCallback2(const Notification&) override {}
    void ResetCarrierPowers() override {}
    void ResetBurstController() override {}
    int16_t GetInrouteCarrierPower(uint16_t) override { return 0; }
    uint32_t ExpectedBtpSeq() const override { return 41; }
    bool IsKeyLineActive() const override { return true; }
    void SetFrameStartDelay(uint32_t) override {}
    void SetBandSelectCutoff(uint32_t) override {}

    Notification m_first;

  private:
    bool Note(const char* call) {
        g_burst_calls.push_back(call);
        return true;
    }
};

// Not owned: the modem controller deletes the object, and the pointer must not be used after its
// Release.
NotedBurst* g_burst = nullptr;
uint32_t g_burst_family = 0;
// Records whether a facade was handed over, since the controller should create a burst controller
// only once it has one.
Morvane::BurstEventIntf* MakeNotedBurst(uint32_t family, Morvane::ExtIntf* facade) {
    g_burst_family = family;
    g_burst_calls.push_back(facade ? "created with the facade" : "created");
    return g_burst = new NotedBurst;
}

std::vector<uint32_t> g_notes;
void Noted(uint32_t value) { g_notes.push_back(value); }

TEST_F(MdmCtrlTest, ATdmaUpstreamMakesConfiguresReloadsAndDeletesTheBurstController) {
    g_burst_calls.clear();
    g_burst_reload = true;
    // Must come before Make, because the factory reads the creator only while it builds the
    // controller.
    Morvane::SetBurstEventCreator(&MakeNotedBurst);
    MdmCtrl* mdm = Make();
    EXPECT_EQ(g_burst_family, 4u);
    EXPECT_EQ(mdm->BurstEvents(), g_burst);
    EXPECT_EQ(mdm->Ext()->GetBurstEventCtrl(), g_burst);
    // The order matters: events are registered before they are subscribed to, and the callback is
    // set last.
    EXPECT_EQ(g_burst_calls, (std::vector<std::string>{"created with the facade", "RegisterEvents",
                                                       "SubscribeEvents", "SetNotifyCallback1"}));
    g_burst_calls.clear();
    EXPECT_TRUE(mdm->Init());
    EXPECT_EQ(mdm->Reload(&m_options), 1);
    EXPECT_EQ(g_burst_calls, (std::vector<std::string>{"ConfigureDevice", "Reload"}));

    // The burst reload is the last step that can fail, so the result is 0 and the success line is
    // not traced.
    g_burst_reload = false;
    TraceCapture trace;
    EXPECT_EQ(mdm->Reload(&m_options), 0);
    EXPECT_TRUE(trace.Has(0, "Burst Event Ctrl Reload failed\n"));
    EXPECT_FALSE(trace.Has(0, "modem_control reload returns with return value of: 1\n"));

    // Its notifications reach the stack manager's callback.
    g_notes.clear();
    mdm->SetNotificationCallback(MakeCallback(&Noted));
    // The value passes from the kept callback through OnBurstNotification to the callback
    // installed above.
    g_burst->m_first.invoke(7u);
    EXPECT_EQ(g_notes, std::vector<uint32_t>{7});
    // The facade's questions are the controller's.
    mdm->Ext()->SetSkipNextFrame();
    // The event goes to the facade's device, which asks the burst controller; 41 is the fixed
    // answer of ExpectedBtpSeq.
    Morvane::EventArgs::Word word;
    EXPECT_TRUE(
        mdm->Board()->SendEvent(E_Event_ExpectedBtpSeq, DEV_TX_TXCTRL, DEV_COMMON_EXT, &word));
    EXPECT_EQ(word.m_value, 41u);

    // Cleared so that the list compared below holds only what the release causes: one deletion and
    // no further calls.
    g_burst_calls.clear();
    m_mdm->Release();
    m_mdm = nullptr;
    EXPECT_EQ(g_burst_calls, std::vector<std::string>{"deleted"});
    // The creator is shared by the whole process, so it is taken out again for other tests.
    Morvane::SetBurstEventCreator(nullptr);
}

}  // namespace
