// TxFPGADriver: writes the frames the stack queued for the satellite to the
// fpga module's transmit node, in one of three modes fixed at construction.
//
//   TDMA (2)    the node of the name parameters; once per transmit window the
//               burst writer pulls one frame per assigned slot of the frame's
//               time plan and hands them to the node in one writev behind a
//               burst header (tdma_burst_writer.cpp)
//   SCPC (4)    /dev/scpc-tx; one write per frame while the node's queued
//               bytes stay within the queue limit SetTxInfoRate computes
//   stream (16) the node of the name parameters; one write per frame
//
// In SCPC and stream modes write interest comes on when the shim kicks the
// driver and goes off when the shim has nothing left; a frame the node
// refused with EAGAIN is held and written first at the next writable event.
// In TDMA mode write interest stays on: every writable event is a chance to
// serve the current window.
//
// Frames are never copied: the pending frame and the burst vector point into
// the shim's buffers, and every pulled frame goes back through FreeRxBuffer.
// Event-loop thread only.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <vector>

#include "drivers/fpga/fpga_driver.h"
#include "drivers/fpga/timeplan_if.h"
#include "foundation/loop/callback.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

class TxFPGADriver : public FPGADriver, public Devices::TxControl {
  public:
    enum Mode : uint32_t { kTdma = 2, kScpc = 4, kStream = 16 };

    // Positions in the parameter set.
    enum TxParamIndex : int {
        kWriteLimit = 0,
        kPulldownLimit,
        kShowBackPressureInfo,
        kRingNum,
        kShowMissedFrame,
        kShowMissedWindow,
        kCycleTime,
        kTracePackets,
        kWakeUpTimeInitial,
        kWakeUpTimeIncrement,
        kWakeUpTimeCurrent,
        kNumWakeUpPerFrame,
        kPrintSlotUsage,
        kFramePullUsage,
        kOverrideMissedWindow,
        kTxParamCount
    };

    // Positions in the statistics set.
    enum TxStatIndex : int {
        kTxBytes = 0,
        kTxPackets,
        kTxDropped,
        kTxError,
        kIncompleteFrame,
        kNumInvalidFrameSeq,
        kNumInvalidSlot,
        kNumInvalidSubFrame,
        kNumFilledSubframe,
        kNumBackPressure,
        kNumFullQueue,
        kNumNewFrames,
        kNumTxWakeup,
        kMaxQueueDepth,
        kNumPulld,
        kTxStatCount
    };

    using TimePlanCallback = CallbackHandle<CallbackBuffer1<OOB::timeplan_if*>>;

    // The frame length the burst writer splits a new plan's slots over, in
    // milliseconds.
    static constexpr uint32_t kFrameLengthMs = 125;
    // The pull request handed to PullTxFrame for one slot.
    static constexpr uint32_t kPullRequestSize = 9;

    explicit TxFPGADriver(uint32_t mode, FpgaNodeSeam* nodes = DefaultFpgaNodes());
    // Releases the pending frame; the burst vector holds none between windows.
    ~TxFPGADriver() override;

    // Own parameters reset and loaded from the group, then the base reload.
    bool Reload(Group* group) override;
    void PrintStatistics(Writable* out) override;
    // The hardware counters; btp selects the burst-time-plan ones.
    virtual void PrintStatistics(Writable* out, bool btp);
    // The counters the TDMA-upstream flag selects.
    void StatisticsCommand(Writable* out, int argc, const char* const argv[],
                           bool tdma_upstream) override;
    ParamSet* GetParams() override;
    ParamSet* GetStats() override;
    // Opens the node write only, announces the burst vector to a fresh node
    // and completes the base set-up.
    bool Open() override;
    // SCPC: "/dev/scpc-tx", the name parameters following it; otherwise the
    // three name parameters, whatever "device_name" holds.
    const char* NodeName() override;
    // The node is writable: the mode's write routine.
    void DisableTx() override;
    // The shim has frames: read and write interest.
    void EnableTx() override;

    // Frames the node holds (q/1) and the pending frame; 0 in TDMA mode.
    uint32_t GetQueueDepth() override;
    virtual void SetMismatchDiscard(bool discard);
    // Sets the mismatch discard whatever the flag says.
    virtual void EnableMismatchDiscard(bool enable);
    // The SCPC queue limit for an information rate in bit/s.
    virtual void SetTxInfoRate(int32_t rate);

    // TDMA: serves the current transmit window.
    void RemoteWrite();
    // TDMA: spreads total_slots over the windows of a frame_length ms frame.
    void SetPullDownLimit(uint32_t total_slots, uint32_t frame_length);
    // TDMA: the remote's state, as the stack manager reports it.
    void SetRemoteState(uint32_t state);
    void SetTimePlanCallback(const TimePlanCallback& callback) { m_timeplan = callback; }

    uint32_t GetMode() const { return m_mode; }
    uint32_t GetQueueLimit() const { return m_queue_limit; }
    ParamSet& TxParams() { return m_tx_params; }
    ParamSet& TxStats() { return m_tx_stats; }
    OOB::timeplan_if& TimePlanForTest() { return m_plan; }
    bool HasPendingFrameForTest() const { return m_pending != nullptr; }
    uint32_t RemoteStateForTest() const { return m_remote_state; }
    uint16_t AnnouncedLengthForTest() const { return m_announced; }
    size_t VectorLengthForTest() const { return m_vector.size(); }

  private:
    // The SCPC and stream writers; bytes_bound is what this round may add to
    // the node's queue (unbounded in stream mode).
    void WriteFrames(int64_t bytes_bound, bool bounded);
    void SCPCWrite();
    // Burst writer steps (tdma_burst_writer.cpp).
    void MissedCheck(uint16_t sequence, uint16_t window);
    bool AnnounceVector(uint32_t length);
    void PullForSlot(const uint8_t* entry, uint16_t queue, uint32_t* frames, uint32_t* empty,
                     uint64_t* bytes);
    int32_t Param(int i) const { return m_tx_params.GetInt(i); }
    void Count(int i, int32_t by = 1) { m_tx_stats.IncInt(i, by); }

    static void ResetParams(ParamSet* set, void* context);

    const uint32_t m_mode;
    Value m_tx_param_values[kTxParamCount];
    ParamSet m_tx_params;
    Value m_tx_stat_values[kTxStatCount];
    ParamSet m_tx_stats;

    // SCPC and stream: the frame the node last refused with EAGAIN.
    uint8_t* m_pending = nullptr;
    uint32_t m_pending_length = 0;
    uint32_t m_queue_limit = 0;  // SCPC: most bytes the node may hold

    TimePlanCallback m_timeplan;

    // TDMA state.
    OOB::timeplan_if m_plan;
    uint8_t m_tdma_info[FPGA_TDMA_INFO_SIZE] = {};
    uint16_t m_last_sequence = 0;
    uint16_t m_last_window = 0;
    uint32_t m_used_slots = 0;      // assigned slots of this frame served
    uint32_t m_assigned_slots = 0;  // from the plan, at each new frame
    uint32_t m_next_slot = 0;
    uint32_t m_total_slots = 0;   // of the last pull-down split, at most kMaxSlots
    uint32_t m_frame_length = 0;  // of the last pull-down split, ms
    uint32_t m_remote_state = 0;
    bool m_trace = false;  // one frame of detailed logging
    uint32_t m_sequence_word = 0;
    int32_t m_threshold_applied = 0;
    int32_t m_wake_up_sent = 0;
    int32_t m_windows_seen = 0;
    uint32_t m_back_pressure_threshold = 0;
    int16_t m_skip_credit = 0;
    uint8_t m_header[FPGA_BURST_HEADER_SIZE] = {};
    // Element 0 the header, then one per frame; as long as announced.
    std::vector<iovec> m_vector;
    // The length last told to the open node with q/5; a fresh node knows none.
    uint16_t m_announced = 0;
};

}  // namespace Morvane
