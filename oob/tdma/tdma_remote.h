// OOB::TdmaRemote: the remote layer of a TDMA return link. It fills each burst
// the transmit driver pulls (a frame from above, an acquisition response or a
// keep-alive, behind the 2-byte demand word), turns the hub's time plans into
// this remote's frames, BTP records and burst events, acquires the network
// and applies the hub's corrections, and answers the OOB information,
// geo-location and LAN status messages. A mesh remote's layer also follows the
// SBC's silence, keeps the star and mesh seconds, reports its mesh status and
// applies the hub's ARP, tx-mode and mesh route updates.
//
// Every buffer it does not hand on is released exactly once. Event-loop
// thread only; the driver callbacks run on it too.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/transec_layer.h"
#include "oob/remote/oob_remote.h"
#include "oob/tdma/burst_frame.h"
#include "oob/tdma/tdma_hardware.h"

class IGrpTimePlanMsg_9_0;
class MeshStatusMsg;
class Message;
class TxParamsRspMsg;
class TimeplanSeqSyncMsg;

namespace Morvane {

class DeviceShim;
class FpgaNodeSeam;
class RmtMeshArp;
class SiTableParser;

namespace Config {
class VLANInterface;
}
namespace QoS {
class PullEngine;
}
namespace Router {
class Core;
class Interface;
}  // namespace Router

namespace OOB {

struct timeplan_if;

// What the layer asks of the SI tables beyond their look-up: the group they
// follow and the frame geometry of the current set.
class SiControl {
  public:
    virtual ~SiControl() = default;
    virtual void Reset() = 0;
    virtual void SetGroup(uint32_t group) = 0;
    // Recomputes the largest inroute's slot count and its slot duration.
    virtual void UpdateSlotLimit() = 0;
    virtual uint32_t GetMaxSlots() const = 0;
    virtual uint32_t GetMaxSlotsDuration() const = 0;
    virtual void SetLastSlotIndex(uint16_t index) = 0;
};

// A TRANSEC layer's prefix in front of a burst frame; false on failure.
using BurstPrefix = TransecPrefix;

class TdmaRemote : public Remote {
  public:
    static constexpr uint32_t kRing = 16;
    static constexpr uint32_t kAcqChannel = 0x7FF40000u;
    static constexpr uint32_t kKeepAliveChannel = 0x7FF80000u;
    static constexpr uint32_t kSyncChannel = 0x7FD40000u;
    static constexpr uint32_t kStatusChannel = 0x7FE40000u;
    static constexpr uint32_t kClearText = 0x80;
    static constexpr uint32_t kSyncPrefix = 10;

    struct TxParamsSlot {
        int16_t m_to = 0;
        int16_t m_po = 0;
        int32_t m_fo = 0;
        uint32_t m_seq = 0;
    };
    struct AcqResponse {
        TxParamsRspMsg* m_msg = nullptr;
        uint32_t m_seq = 0;
        bool m_pending = false;
    };

    // The VLAN table and the router core serve the mesh route updates alone;
    // either may be null.
    TdmaRemote(Config::VLANInterface* vlan, Router::Core* core, Demand::Scheduler* scheduler,
               uint32_t* tx_state, InNetworkTarget* in_network);
    ~TdmaRemote() override;

    // The virtual operations, in slot order.
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullDown(void* context) override;
    bool Reload(Options* options) override;
    bool SetHeadroom(uint32_t headroom) override;
    void OnRxLock() override;
    void OnRxUnlock() override;
    void OnTimer10ms() override;
    void OnTimer50ms() override {}
    void OnTimer250ms() override;
    void OnTimer1s() override;
    bool Init() override;
    void ResetBlockSize() override { m_block_size = 0; }
    void OnTxSOF() override;
    uint32_t PrepareTimeplanSyncMessage(uint8_t* data, uint32_t room) override;
    uint32_t PrepareAcqResponse(uint8_t* data, uint32_t room) override;
    uint32_t PrepareKeepAlive(uint8_t* data, uint32_t room) override;
    uint32_t EncodePendingMessage(uint8_t* data, uint32_t room) override;
    uint32_t TxRmtLanStatusMsg(const uint8_t* record) override;
    void SetStateListener(const UnsignedCallback& listener) override {
        m_state_listener = listener;
    }
    // Told the burst-event control's second notification: the timeslot
    // count of the carrier the hub's uplink control names nominal.
    void SetBtpListener(const UnsignedCallback& listener) override { m_btp_listener = listener; }
    bool ProcessTimePlanMsg(const uint8_t* data, uint32_t length) override;
    bool ProcessOobInfoMsg(const uint8_t* data, uint32_t length) override;
    bool ProcessGeoLocationMsg(const uint8_t* data, uint32_t length) override;
    bool SendControlMessage(MssgBuf* buffer) override;
    uint8_t GetTdmaStatus() override { return m_tdma ? m_tdma->TakeTdmaStatus() : 0; }
    void UpdateStatus() override;

    // Mesh control (tdma_mesh.cpp).
    void GetFrameCounters(uint32_t& frames, uint32_t& bytes) override {
        frames = m_mesh_frames;
        bytes = m_mesh_bytes;
    }
    void SetMeshEnabled(bool on) override { m_meshReceive = on; }
    void SetMeshTxOnly(bool on) override { m_meshTxOnly = on; }
    // The mode of the process-wide mesh ARP table; null while there is none.
    const char* MeshTxModeName() override;
    uint32_t PrepareMeshStatusMessage(uint8_t* data, uint32_t room) override;
    // Each handler ignores a message under 8 bytes, which cannot name its
    // inroute group, and one of another group before decoding it.
    void ProcessArpUpdateMsg(const uint8_t* data, uint32_t length) override;
    void ProcessMeshTxmodeUpdateMsg(const uint8_t* data, uint32_t length) override;
    void ProcessMeshrpUpdateMsg(const uint8_t* data, uint32_t length) override;
    void SetFrameScale(uint32_t value) override;
    void SetFrameTiming(uint32_t a, uint32_t b) override {
        m_frame_timing[0] = a;
        m_frame_timing[1] = b;
    }
    void GetFrameTiming(uint32_t& a, uint32_t& b) override {
        a = m_frame_timing[0];
        b = m_frame_timing[1];
    }
    // Mesh seconds, star seconds, current-state seconds.
    void GetTimingRecord(uint32_t* record) override;
    void UpdateMeshStatusChange() override;
    // The stack manager's SBC link: every hello restarts the silence count.
    void SetSbcSilenceCounter(uint32_t seconds) { m_sbc_silence = seconds; }
    uint32_t GetSbcSilenceCounter() const { return m_sbc_silence; }
    static uint32_t GetSbcSilenceLimit();
    // The routing interface the mesh routes go through; none: mesh route
    // updates are dropped.
    void SetMeshRouteInterface(Router::Interface* iface) { m_interface = iface; }

    // The driver side of the frame ring; the base's argument-less slots stay.
    using Remote::GetBtpRecord;
    using Remote::GetTimePlanFrame;
    void GetTimePlanFrame(Frame& destination, const CurrentSubFrame& current);
    // Copies the BTP record of the ring position the caller's bytes 6-7 name
    // over its whole 8203-byte buffer.
    void GetBtpRecord(uint8_t* buffer);
    // The transmit driver's time-plan callback: the record of the frame it is
    // about to send, that frame taken as the one being sent.
    void OnTimePlanRequest(timeplan_if* plan);
    // The BTP request has nothing to do here.
    void OnBtpRequest() {}

    uint32_t GetFrameIndex(uint32_t seq);
    uint32_t GetBtpIndex(uint32_t seq);
    void ShowTimePlan(const IGrpTimePlanMsg_9_0& msg);

    // Acquisition and uplink control.
    void ProcessAcqInfo(IGrpTimePlanMsg_9_0& msg);
    void ApplyOffsets(int32_t to, int32_t fo, int16_t po, uint16_t nc, uint32_t seq);
    void ManageAcquisitionResMsg(uint32_t seq, uint16_t frame_id);
    void FakeAcq(const IGrpTimePlanMsg_9_0& msg);
    void TraceOffsets(const char* label, uint32_t seq);
    // The carrier group has no LFO algorithm: the hub's offset goes to it.
    void ApplyLfoCorrection(int32_t fo, uint32_t seq);
    void TxPowerOn();
    void TxPowerOff();

    // Wiring by the stack manager.
    void SetTdmaHardware(TdmaHardware* hardware) { m_tdma = hardware; }
    // The seam to the fpga module's nodes; the drivers' default when unset.
    void SetFpgaNodes(FpgaNodeSeam* nodes) { m_nodes = nodes; }
    // The layer reads its own SI parser unless a test hands it others.
    void SetSiTables(SiTableParser* tables) { m_si = tables; }
    void SetSiControl(SiControl* control) { m_si_control = control; }
    void SetLowerShim(DeviceShim* shim);
    void SetPullEngine(QoS::PullEngine* engine) { m_pull_engine = engine; }
    void SetTransec(BurstPrefix* transec) { m_transec = transec; }
    BurstPrefix* GetTransec() const { return m_transec; }
    void SetHdlcListener(const UnsignedCallback& listener) { m_hdlc_listener = listener; }
    void SetBurstLength(uint32_t length) { m_burst_len = length; }
    uint32_t GetBurstLength() const { return m_burst_len; }
    // The stack manager's payload-size user, told each new block size.
    void SetBlockSizeListener(const UnsignedCallback& listener) {
        m_block_size_listener = listener;
    }
    // Told the largest inroute's slot count of each SI set that the time
    // plans switch to, when it differs from the count before.
    void SetMaxSlotsListener(const UnsignedCallback& listener) { m_max_slots_listener = listener; }

    // The console switches of the stack manager.
    static void SetPrintAcq(bool on);
    static bool GetPrintAcq();
    static void SetPrintHoldAcqBurst(bool on);
    static bool GetPrintHoldAcqBurst();
    static void SetFakeAcqTrace(bool on);
    static bool GetFakeAcqTrace();
    // The process-wide values back at their start.
    static void ResetTdmaProcessValuesForTest();

    // Read by tests and the status displays.
    const Frame& GetFrame(uint32_t position) const { return m_frames[position & 15]; }
    const uint8_t* GetBtp(uint32_t position) const { return m_btp[position & 15]; }
    uint32_t GetCurFrame() const { return m_cur_frame; }
    uint32_t GetCurBtp() const { return m_cur_btp; }
    uint32_t GetSlots() const { return m_slots; }
    uint16_t GetHdlc() const { return m_hdlc; }
    uint16_t GetVridMin() const { return m_vrid_min; }
    uint16_t GetVridMax() const { return m_vrid_max; }
    uint16_t GetVridAny() const { return m_vrid_any; }
    uint16_t GetSuperframeId() const { return m_superframe_id; }
    uint32_t GetBlockSize() const { return m_block_size; }
    int16_t GetTxPower() const { return m_tx_power; }
    bool IsDvbs2() const { return m_dvbs2; }
    uint32_t GetLfoTimeout() const { return m_lfo_timeout; }
    uint32_t GetMeshUpdateTimeout() const { return m_mesh_update_timeout; }
    uint32_t GetDemandTicks() const { return m_demand_ticks; }
    bool IsTxPowerOn() const { return m_tx_power_on; }
    bool IsSuperburst() const { return m_superburst; }
    uint32_t GetSentSeq() const { return m_sent_seq; }
    const TxParamsSlot& GetOffsets(uint32_t i) const { return m_offsets[i & 15]; }
    uint32_t GetCurOffsets() const { return m_cur_offsets; }
    const AcqResponse& GetResponse(uint32_t i) const { return m_responses[i & 15]; }
    const float* GetPosition() const { return m_position; }
    const float* GetPositionFixed() const { return m_position_fixed; }
    bool IsModeChange() const { return m_mode_change; }
    static uint32_t GetBurstDelay();
    static int32_t GetSctVersion();

    // Set elsewhere and read here (the Acc filter, mesh).
    bool m_acc_filter = false;
    bool m_acc_seen = false;
    bool m_in_network_flag = false;
    bool m_modcod_changed = false;

  private:
    static uint32_t EncodeAcq(void* self, uint8_t* data, uint32_t room);
    static uint32_t EncodeKeepAlive(void* self, uint8_t* data, uint32_t room);
    static uint32_t EncodeSync(void* self, uint8_t* data, uint32_t room);
    static uint32_t EncodePending(void* self, uint8_t* data, uint32_t room);

    void ClearBtpRecords();
    bool PrependDemandWord(MssgBuf* buffer);
    void FitBurstLength(MssgBuf* buffer);
    uint32_t LowerQueueCount();
    void AcquisitionAnswer(IGrpTimePlanMsg_9_0& msg);
    void SendSyncBurst();
    bool SendKeepAlive(bool announce, const char* point);
    void CheckLossOfNetwork();
    void LeaveNet();
    static uint32_t EncodeMeshStatus(void* self, uint8_t* data, uint32_t room);
    // The mesh part of the one-second status.
    void UpdateMeshSeconds();
    // The process-wide mesh ARP table, made (without an owner) when missing.
    RmtMeshArp* MeshArp();
    void SetAcqSlot(IGrpTimePlanMsg_9_0& msg, uint16_t value);
    void WriteBurstWord(uint32_t entry, uint16_t frame_id, uint8_t low6);
    int32_t Stat(int i) const { return m_stats.GetInt(i); }
    // The counters are of either kind.
    void Count(int i, int32_t by = 1) {
        if (!m_stats.IncInt(i, by)) m_stats.IncUInt(i, static_cast<uint32_t>(by));
    }
    int32_t Param(int i) const { return m_params.GetInt(i); }
    void OnStateForward(unsigned state);
    void OnBtpForward(unsigned value);
    static void IncBurstDelay();
    // The response queued for the frame now being sent goes into the outgoing
    // message.
    void SendResponseAtSof();
    bool IsMine(uint16_t v) const {
        return v == m_vrid_any || (m_vrid_min <= v && v <= m_vrid_max);
    }

    // The burst path, the options and the messages.
    int16_t m_tx_power = -300;
    int16_t m_tx_power_copy = -300;
    bool m_dvbs2 = false;
    uint32_t m_lfo_timeout = 6;
    uint32_t m_lfo_count = 0;
    uint32_t m_mesh_update_timeout = 30;
    bool m_skew_debug = false;
    uint32_t m_demand_ticks = 1;
    uint32_t m_demand_tick = 1;
    uint32_t m_burst_len = 0;
    BurstPrefix* m_transec = nullptr;
    DeviceShim* m_lower_shim = nullptr;
    bool m_encrypt = false;
    bool m_pushed = false;
    bool m_tx_activity = false;
    const Message* m_pending_msg = nullptr;
    int m_hpq_fd = -1;
    FpgaNodeSeam* m_nodes = nullptr;
    float m_position[3] = {};
    float m_position_fixed[3] = {};
    uint32_t m_headroom_copy = 85;
    UnsignedCallback m_state_listener;
    UnsignedCallback m_btp_listener;
    UnsignedCallback m_hdlc_listener;
    bool m_mode_change = false;
    uint32_t m_mute_bit = 0;
    uint32_t m_last_mismatched = 0;
    uint32_t m_last_ms_btp = 0;
    UnsignedCallback m_block_size_listener;
    UnsignedCallback m_max_slots_listener;
    TdmaHardware* m_tdma = nullptr;
    SiTableParser* m_si = nullptr;
    SiControl* m_si_control = nullptr;
    std::unique_ptr<SiControl> m_own_si_control;
    void UseOwnSiParser();
    QoS::PullEngine* m_pull_engine = nullptr;

    // The time plans and their rings.
    Frame m_frames[kRing];
    uint8_t m_btp[kRing][Btp::kRecordSize];
    // When each record's plan was applied (ms tick) and how long after that
    // it may still be served: 15 frames. A plan comes fewer frames ahead of
    // its own than that; one still there so long after had its frame go by
    // unasked and would otherwise go out on a later frame of its position.
    uint32_t m_btp_applied_ms[kRing] = {};
    uint32_t m_btp_serve_ms[kRing] = {};
    // The plan served last: its sequence number and when.
    bool m_served_any = false;
    uint16_t m_served_seq = 0;
    uint32_t m_served_ms = 0;
    uint32_t m_cur_btp = 0;
    uint32_t m_cur_frame = 0;
    uint16_t m_superframe_id = 0;
    uint16_t m_hdlc = 0;
    uint16_t m_vrid_min = 0;
    uint16_t m_vrid_max = 0;
    uint16_t m_vrid_any = 0;
    uint16_t* m_acq_match = &m_hdlc;
    uint32_t m_slots = 0;
    uint16_t m_last_seq = 0;
    uint32_t m_block_size = 0;
    uint32_t m_symbol_rate = 0;
    bool m_tp_seen = false;
    bool m_fake_done = false;
    bool m_sync_sent = false;
    bool m_acq_pending = false;
    bool m_extra_acq = false;
    uint16_t m_extra_acq_value = 0;
    uint32_t m_sent_seq = 0;
    uint32_t m_sent_state = 0;
    // The Last interval of ShowTimePlan.
    uint32_t m_last_tick = 0;
    int32_t m_last_interval = 0;
    bool m_last_seen = false;

    // Acquisition and uplink control.
    bool m_superburst = false;
    bool m_new_ucp = false;
    int32_t m_last_fo = 0;
    int32_t m_commit_fo = 0;
    bool m_rsp_wanted = false;
    bool m_rsp_out_pending = false;
    bool m_ucp_seen = false;
    uint32_t m_ucp_count = 0;
    bool m_tx_power_on = false;
    TxParamsSlot m_offsets[kRing];
    uint32_t m_cur_offsets = 0;
    AcqResponse m_responses[kRing];
    uint32_t m_acq_rsp_seq = 0;
    TxParamsRspMsg* m_rsp_out = nullptr;
    TimeplanSeqSyncMsg* m_sync_msg = nullptr;
    int32_t m_out_of_network = -1;
    bool m_out_of_network_started = false;
    uint32_t m_no_ucp_seconds = 0;

    // Mesh control.
    Config::VLANInterface* m_vlan;
    Router::Core* m_core;
    Router::Interface* m_interface = nullptr;
    MeshStatusMsg* m_mesh_status = nullptr;
    uint32_t m_in_mesh_seconds = 0;
    uint32_t m_in_star_seconds = 0;
    uint32_t m_sbc_silence = 0;
    uint32_t m_frame_timing[2] = {};
    uint32_t m_mesh_frames = 0;
    uint32_t m_mesh_bytes = 0;
};

}  // namespace OOB
}  // namespace Morvane
