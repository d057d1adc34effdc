#include "oob/tdma/tdma_remote.h"

#include <gtest/gtest.h>

#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "net/lan/device_shim.h"
#include "oob/tdma/testing/tdma_fixture.h"

namespace Morvane {
namespace OOB {
namespace Testing {
namespace {

using TdmaLayerTest = TdmaTest;

TEST_F(TdmaLayerTest, ConstructionSetsTdmaReturnAndPowerDefaults) {
    ReturnMode = kReturnScpc;
    uint32_t state = 0;
    TdmaRemote other(nullptr, nullptr, nullptr, &state, nullptr);
    EXPECT_EQ(ReturnMode, kReturnTdma);
    EXPECT_EQ(other.GetTxPower(), -300);
    for (uint32_t p = 0; p < TdmaRemote::kRing; ++p) {
        EXPECT_EQ(other.GetFrame(p).m_valid, 0);
        EXPECT_EQ(other.GetFrame(p).m_slot[0].m_vrid, 0xFFFFu);
        EXPECT_EQ(other.GetBtp(p)[8], 0);
    }
}

TEST_F(TdmaLayerTest, ReloadReadsItsKeysAndWritesTheSyncWordOffset) {
    const std::string offset = Root() + "/proc/fpga/pci/btp/sync-msg-word-offset";
    EXPECT_EQ(ReadAll(offset), std::string(1, '\x09'));
    EXPECT_EQ(m_layer.GetTxPower(), -600);
    EXPECT_EQ(m_layer.GetLfoTimeout(), 6u);
    EXPECT_EQ(m_layer.GetMeshUpdateTimeout(), 30u);
    EXPECT_EQ(m_layer.GetDemandTicks(), 1u);
    EXPECT_FALSE(m_layer.IsDvbs2());

    struct Case {
        const char* timeout;
        uint32_t used;
    };
    for (const Case& c : {Case{"10", 30}, Case{"500", 180}, Case{"90", 90}}) {
        Options options;
        options.SetValue("OOB_PARAMS", "mesh_update_timeout_sec", c.timeout);
        options.SetValue("TRANSEC", "enc_flag", "1");
        options.SetValue("MODEM_PARAMETERS", "tx_power_in_dbm", "-12.34");
        options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
        options.SetValue("LOCAL_FREQ_CTRL", "tx_freq_lfo_correction_timeout", "9");
        options.SetValue("MODEM_PARAMETERS", "num_10ms_timeouts_demand_calc", "3");
        WriteFile(offset, "");
        ASSERT_TRUE(m_layer.Reload(&options)) << c.timeout;
        EXPECT_EQ(m_layer.GetMeshUpdateTimeout(), c.used) << c.timeout;
        EXPECT_EQ(ReadAll(offset), std::string(1, '\x0b'));
        EXPECT_EQ(m_layer.GetTxPower(), -123);
        EXPECT_TRUE(m_layer.IsDvbs2());
        EXPECT_EQ(m_layer.GetLfoTimeout(), 9u);
        EXPECT_EQ(m_layer.GetDemandTicks(), 3u);
    }
    EXPECT_EQ(m_tdma.m_parser, &m_si);
}

TEST_F(TdmaLayerTest, ReloadAndInitFailWithoutTheirFiles) {
    Morvane::Testing::TraceCapture trace;
    std::filesystem::remove(Root() + "/proc/fpga/pci/btp/sync-msg-word-offset");
    EXPECT_FALSE(m_layer.Reload(&m_options));
    EXPECT_NE(trace.text().find("Unable to open file TdmaRemote::Reload\n"), std::string::npos);

    std::filesystem::remove(Root() + "/dev/tx-hpq");
    EXPECT_FALSE(m_layer.Init());
    EXPECT_NE(trace.text().find("Fatal Error - Could not open device \"dev/tx-hpq \": 2 "),
              std::string::npos);
}

TEST_F(TdmaLayerTest, SweepingPullSendsAnAcquisitionResponseAsDetected) {
    m_txState = kTxSweeping;
    const uint32_t delay = TdmaRemote::GetBurstDelay();
    MssgBuf* frame = m_layer.PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(m_txState, kTxDetected);
    EXPECT_EQ(TdmaRemote::GetBurstDelay(), delay + 1);
    const uint8_t* p = frame->Data();
    const uint16_t demand = m_layer.GetDemandWord();
    EXPECT_EQ(p[0], demand >> 8);
    EXPECT_EQ(p[1], demand & 0xFF);
    // No HDLC address yet; the acquisition channel.
    EXPECT_EQ(std::vector<uint8_t>(p + 2, p + 8),
              (std::vector<uint8_t>{0x80, 0x00, 0x7F, 0xF4, 0x00, 0x00}));
    // The response's header word: version 0, type 302.
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 12), (std::vector<uint8_t>{0, 0, 0x01, 0x2E}));
    EXPECT_EQ(frame->m_length, 2u + 6u + 36u);
    EXPECT_NE(frame->m_flags & TdmaRemote::kClearText, 0u);
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(Stat(Base::kTxPackets), 1);
    EXPECT_EQ(Stat(Base::kTxAttempts), 1);
}

// The transmit shim drops what is queued for the air while the remote is
// below Acquired: the layer keeps the shim's transmit-mode word on its state,
// from the moment it is given the shim.
TEST_F(TdmaLayerTest, TheTransmitShimsModeWordFollowsTheState) {
    DeviceShim shim("sat0-tx", 128, 128);
    m_txState = kTxDetected;
    m_layer.SetLowerShim(&shim);
    EXPECT_EQ(shim.GetTxMode(), kTxDetected);
    for (uint32_t state : {kTxAcquired, kTxMesh, kTxOff, kTxSweeping, kTxAcquired}) {
        m_layer.SetTxMode(state);
        EXPECT_EQ(shim.GetTxMode(), state);
    }
    m_layer.SetLowerShim(nullptr);
    m_layer.SetTxMode(kTxOff);
    EXPECT_EQ(shim.GetTxMode(), kTxAcquired) << "a shim taken back is left alone";
}

TEST_F(TdmaLayerTest, OffPullsNothing) {
    EXPECT_EQ(m_layer.PullDown(nullptr), nullptr);
    EXPECT_EQ(m_above.m_pulls, 0);
    EXPECT_EQ(Stat(Base::kTxAttempts), 1);
}

TEST_F(TdmaLayerTest, AcquiredPullFillsTheBurstLengthButKeepsALongerFrame) {
    m_txState = kTxAcquired;
    m_layer.SetBurstLength(100);
    m_above.m_lengths = {40, 150};
    MssgBuf* frame = m_layer.PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_length, 100u);
    EXPECT_EQ(frame->Data()[2], 0x5A);
    EXPECT_EQ(frame->Data()[41], 0x5A);
    // The padding carries nothing of an earlier frame.
    EXPECT_EQ(frame->Data()[42], 0);
    EXPECT_EQ(frame->Data()[99], 0);
    MssgBuf::Release(frame, "test");
    frame = m_layer.PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_length, 152u);
    MssgBuf::Release(frame, "test");
    // Nothing above: no keep-alive while the plan gave fewer than 4 bursts.
    m_layer.Params().SetInt(Base::kTxUseKeepAlives, 1);
    EXPECT_EQ(m_layer.PullDown(nullptr), nullptr);
    EXPECT_EQ(Stat(Base::kPulldown), 3);
    EXPECT_EQ(Stat(Base::kPulldownFail), 1);
    EXPECT_EQ(Stat(Base::kTxPackets), 2);
    EXPECT_EQ(Stat(Base::kTxBytes), 252);
}

TEST_F(TdmaLayerTest, PushDownIsRefusedOutsideTheNetwork) {
    m_txState = kTxDetected;
    MssgBuf* buffer = BufferOf(Frame(0x0005, 0x12340000, {1, 2, 3}));
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(m_layer.PushDown(buffer));
    EXPECT_TRUE(m_shim.m_frames.empty());
    MssgBuf::Release(buffer, "test");
}

TEST_F(TdmaLayerTest, DemandTickBuildsTheWordEveryNthTick) {
    Options options;
    options.SetValue("MODEM_PARAMETERS", "num_10ms_timeouts_demand_calc", "3");
    ASSERT_TRUE(m_layer.Reload(&options));
    m_hw.m_metric.clear();
    for (int i = 0; i < 7; ++i) m_layer.OnTimer10ms();
    // Ticks 1 and 2 count up; 3 builds and restarts at 1; then 6.
    EXPECT_EQ(m_hw.m_metric.size(), 2u);
}

TEST_F(TdmaLayerTest, OobInformationTakesThePositionOnlyOutsideTheNetwork) {
    Acquire();
    m_hw.Take();
    OOB_InfoMsg info;
    info.SetInrouteGroup(kGroup);
    info.SetReferenceInrouteId(5);
    LocationRecord location;
    location.m_first[0] = 1.5f;
    location.m_first[1] = -2.0f;
    location.m_first[2] = 3.0f;
    info.SetLocation(location);
    std::vector<uint8_t> bytes(512);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(info.Encode(bytes.data(), &length));
    EXPECT_FALSE(m_layer.ProcessOobInfoMsg(bytes.data(), length));
    EXPECT_EQ(m_layer.GetPositionFixed()[0], 0.0f);

    m_txState = kTxDetected;
    m_hw.m_computedFsd = 6000;
    EXPECT_TRUE(m_layer.ProcessOobInfoMsg(bytes.data(), length));
    EXPECT_EQ(m_layer.GetPosition()[1], -2.0f);
    EXPECT_EQ(m_layer.GetPositionFixed()[2], 3.0f);
    EXPECT_NE(m_hw.Take().find("SetFSD 6000"), std::string::npos);

    info.SetReferenceInrouteId(0);
    length = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(info.Encode(bytes.data(), &length));
    EXPECT_FALSE(m_layer.ProcessOobInfoMsg(bytes.data(), length));
    EXPECT_EQ(m_tdma.Take(), "ClearInrouteInfo;");
    EXPECT_TRUE(m_layer.IsNetworkLost());

    info.SetInrouteGroup(kGroup + 1);
    length = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(info.Encode(bytes.data(), &length));
    EXPECT_FALSE(m_layer.ProcessOobInfoMsg(bytes.data(), length));
    EXPECT_EQ(m_tdma.Take(), "");

    const uint8_t junk[] = {0, 0, 0, 64, 1};
    EXPECT_FALSE(m_layer.ProcessOobInfoMsg(junk, sizeof junk));
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(), "(0,11) ERROR Decoding OOB Message");
}

TEST_F(TdmaLayerTest, GeoLocationGoesToTheGpsServiceAlways) {
    m_txState = kTxAcquired;
    LocationRecord location;
    location.m_first[0] = 7.0f;
    OOB_GeoLocationMsg geo(location);
    std::vector<uint8_t> bytes(256);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(geo.Encode(bytes.data(), &length));
    EXPECT_FALSE(m_layer.ProcessGeoLocationMsg(bytes.data(), length));
    EXPECT_EQ(GetMobilityLocation().Position()[0], 7.0f);
    EXPECT_EQ(m_layer.GetPositionFixed()[0], 0.0f);
    m_txState = kTxDetected;
    EXPECT_TRUE(m_layer.ProcessGeoLocationMsg(bytes.data(), length));
    EXPECT_EQ(m_layer.GetPositionFixed()[0], 7.0f);
}

TEST_F(TdmaLayerTest, LanStatusGoesDownOnlyForThisRemote) {
    Morvane::Testing::TraceCapture trace;
    RmtLanStatus status;
    status.m_remoteDid = m_did + 1;
    EXPECT_EQ(m_layer.TxRmtLanStatusMsg(reinterpret_cast<const uint8_t*>(&status)), 0u);
    EXPECT_NE(trace.text().find("TxRmtLanStatusMsg: Did did not match\n"), std::string::npos);
    status.m_remoteDid = m_did;
    status.m_count = 1;
    status.m_entries[0].m_vlanId = 1;
    status.m_entries[0].m_portState = RmtLanStatus::kPortUp;
    EXPECT_EQ(m_layer.TxRmtLanStatusMsg(reinterpret_cast<const uint8_t*>(&status)), 1u);
    ASSERT_EQ(m_shim.m_frames.size(), 1u);
    const std::vector<uint8_t>& f = m_shim.m_frames[0];
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 2, f.begin() + 12),
              (std::vector<uint8_t>{0x80, 0x00, 0x7F, 0xE4, 0x00, 0x00, 0x00, 0x01, 0x01, 0x7D}));
    EXPECT_NE(m_shim.m_flags[0] & TdmaRemote::kClearText, 0u);
}

TEST_F(TdmaLayerTest, ReceiveLockAndDriverCallbacks) {
    m_layer.OnRxLock();
    EXPECT_EQ(Stat(Base::kRxLockStatus), 1);
    m_layer.OnRxUnlock();
    EXPECT_EQ(Stat(Base::kRxLockStatus), 0);
    EXPECT_EQ(m_tdma.Take(), "ResetBurstController;");
    m_layer.OnTimer250ms();
    EXPECT_EQ(m_tdma.Take(), "CheckAcqStatus;CheckTSFifoStatus;");

    std::vector<unsigned> seen;
    struct Sink {
        std::vector<unsigned>* seen;
        void On(unsigned value) { seen->push_back(value); }
    } sink{&seen};
    m_layer.SetBtpListener(
        TdmaRemote::UnsignedCallback(new MemberCallback1<Sink, unsigned>(&sink, &Sink::On)));
    ASSERT_TRUE(m_tdma.m_notify);
    m_tdma.m_notify.invoke(42u);
    m_layer.SetStateListener(
        TdmaRemote::UnsignedCallback(new MemberCallback1<Sink, unsigned>(&sink, &Sink::On)));
    m_layer.SetTxMode(kTxDetected);
    EXPECT_EQ(seen, (std::vector<unsigned>{42u, kTxDetected}));
}

TEST_F(TdmaLayerTest, ScpcCarrierWithoutBtpSwitchesTheRemoteOff) {
    Morvane::Testing::TraceCapture trace;
    m_txState = kTxDetected;
    m_layer.Stats().SetInt(Base::kLmAllocated, 1);
    m_layer.Stats().SetInt(Base::kSiAllocated, 1);
    m_layer.Stats().SetInt(Base::kLmStaleCount, -1);
    m_layer.Stats().SetInt(Base::kSiStaleCount, -1);
    m_layer.OnTimer1s();
    EXPECT_EQ(m_txState, kTxOff);
    EXPECT_TRUE(m_layer.IsModeChange());
    EXPECT_TRUE(m_hw.IsMuted());
    EXPECT_NE(trace.text().find("Mode Change Detected: Switching From TDMA To SCPC Return\n"),
              std::string::npos);
}

TEST_F(TdmaLayerTest, FacadeSeamAnswersAsNoHardwareWithoutAFacade) {
    FacadeTdmaHardware none(nullptr);
    EXPECT_FALSE(none.GetNCRLockStatus());
    EXPECT_FALSE(none.IsInroutePowerValid(3));
    EXPECT_FALSE(none.ProcessFrame(1, 2, 3, 4, 5, 0, 0, 0, false, 0));
    EXPECT_EQ(none.GetCarrierInfo(3), 0);
    none.AddBurst(1, true, 2, 3, 4);
    none.SetLfoCorrection(5);
    none.SetTimeSyncLFO();
}

}  // namespace
}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
