#include "drivers/fpga/tx_fpga_driver.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "board/proc_entry.h"
#include "drivers/fpga/fpga_tx_texts.h"
#include "drivers/fpga/tx_node_words.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

const ParamDef kTxParams[TxFPGADriver::kTxParamCount] = {
    {"write_limit", Value(int32_t{10})},
    {"pulldown_limit", Value(int32_t{20})},
    {"show_back_pressure_info", Value(int32_t{0})},
    {"ring_num", Value(int32_t{0})},
    {"show_missed_frame", Value(int32_t{0})},
    {"show_missed_window", Value(int32_t{0})},
    {"cycle_time", Value(int32_t{4})},
    {"trace_packets", Value(int32_t{0})},
    {"wake_up_time_initial", Value(int32_t{20})},
    {"wake_up_time_increment", Value(int32_t{2})},
    {"wake_up_time_current", Value(int32_t{20})},
    {"num_wake_up_per_frame", Value(int32_t{7})},
    {"print_slot_usage", Value(int32_t{0})},
    {"frame_pull_usage", Value(int32_t{0})},
    {"overrride_missed_window", Value(int32_t{0})},
};

const ParamDef kTxStats[TxFPGADriver::kTxStatCount] = {
    {"tx_bytes", Value(int32_t{0})},
    {"tx_packets", Value(int32_t{0})},
    {"tx_dropped", Value(int32_t{0})},
    {"tx_error", Value(int32_t{0})},
    {"incomplete_frame", Value(int32_t{0})},
    {"num_invalid_frame_seq", Value(int32_t{0})},
    {"num_invalid_slot", Value(int32_t{0})},
    {"num_invalid_sub_frame", Value(int32_t{0})},
    {"num_filled_subframe", Value(int32_t{0})},
    {"num_back_pressure", Value(int32_t{0})},
    {"num_full_queue", Value(int32_t{0})},
    {"num_new_frames", Value(int32_t{0})},
    {"num_tx_wakeup", Value(int32_t{0})},
    {"max_queue_depth", Value(int32_t{0})},
    {"num_pulld", Value(int32_t{0})},
};

// SCPC mode measures its queue limit in units of 10 ms of traffic.
constexpr int32_t kScpcWakeUpTimeCurrent = 10;

uint32_t ReadCounter(const char* path) {
    uint32_t value = 0;
    if (!ProcEntry(path).GetAbsolute(value)) value = 0;
    return value;
}

}  // namespace

TxFPGADriver::TxFPGADriver(uint32_t mode, FpgaNodeSeam* nodes)
    : FPGADriver(nodes),
      m_mode(mode),
      m_tx_params(kTxParamCount, m_tx_param_values, kTxParams, &TxFPGADriver::ResetParams, this),
      m_tx_stats(kTxStatCount, m_tx_stat_values, kTxStats) {
    m_tx_params.Reset();
    m_tx_stats.ResetToDefaults();
}

TxFPGADriver::~TxFPGADriver() {
    if (m_pending != nullptr) FreeRxBuffer(m_pending);
    m_pending = nullptr;
}

void TxFPGADriver::ResetParams(ParamSet* set, void* context) {
    set->ResetToDefaults();
    auto* driver = static_cast<TxFPGADriver*>(context);
    if (driver->m_mode == kScpc) set->SetInt(kWakeUpTimeCurrent, kScpcWakeUpTimeCurrent);
}

bool TxFPGADriver::Reload(Group* group) {
    m_tx_params.Reset();
    if (group != nullptr) m_tx_params.Load(group);
    return FPGADriver::Reload(group);
}

void TxFPGADriver::PrintStatistics(Writable* out) { PrintStatistics(out, false); }

void TxFPGADriver::StatisticsCommand(Writable* out, int, const char* const[], bool tdma_upstream) {
    PrintStatistics(out, tdma_upstream);
}

void TxFPGADriver::PrintStatistics(Writable* out, bool btp) {
    if (out == nullptr) return;
    out->Printf("%s", FpgaTxTexts::kTxStats);
    out->Printf(FpgaTxTexts::kBdCount, ReadCounter(FpgaTxTexts::kBdCountPath));
    out->Printf(FpgaTxTexts::kBdErrorCount, ReadCounter(FpgaTxTexts::kBdErrorCountPath));
    if (btp) {
        out->Printf("%s", FpgaTxTexts::kBtpStats);
        out->Printf(FpgaTxTexts::kBtpMissed, ReadCounter(FpgaTxTexts::kBtpMissedPath));
        out->Printf(FpgaTxTexts::kBtpBufValid, ReadCounter(FpgaTxTexts::kBtpBufValidPath));
        out->Printf(FpgaTxTexts::kBtpPageSwitch, ReadCounter(FpgaTxTexts::kBtpPageSwitchPath));
        out->Printf(FpgaTxTexts::kBtpFifoFull, ReadCounter(FpgaTxTexts::kBtpFifoFullPath));
        return;
    }
    out->Printf(FpgaTxTexts::kHdlcError, ReadCounter(FpgaTxTexts::kHdlcErrorPath));
    out->Printf(FpgaTxTexts::kFrameSync, ReadCounter(FpgaTxTexts::kFrameSyncPath));
}

ParamSet* TxFPGADriver::GetParams() { return &m_tx_params; }

ParamSet* TxFPGADriver::GetStats() { return &m_tx_stats; }

bool TxFPGADriver::Open() {
    ResetHandlerName();
    if (OpenNode(O_WRONLY) < 0) return false;
    // The node is new: it knows no vector length until it is told.
    m_announced = 0;
    if (m_vector.size() != m_announced) AnnounceVector(static_cast<uint32_t>(m_vector.size()));
    m_name.Append("  ");
    m_name.Append(ParamText(kDeviceName));
    return FPGADriver::Open();
}

const char* TxFPGADriver::NodeName() {
    if (m_mode == kScpc) {
        m_params.SetValue(kDevicePath, Value("/dev"));
        m_params.SetValue(kDeviceMode, Value("scpc"));
        m_params.SetValue(kDeviceName, Value("tx"));
        SetNodePath("%s", "/dev/scpc-tx");
        return m_node_path;
    }
    SetNodePath("%s/%s-%s", ParamText(kDevicePath), ParamText(kDeviceMode), ParamText(kDeviceName));
    return m_node_path;
}

void TxFPGADriver::EnableTx() { SetEvents(kReadWriteInterest); }

void TxFPGADriver::DisableTx() {
    switch (m_mode) {
        case kTdma:
            RemoteWrite();
            return;
        case kScpc:
            SCPCWrite();
            return;
        default:
            WriteFrames(0, false);
            return;
    }
}

uint32_t TxFPGADriver::GetQueueDepth() {
    if (m_mode == kTdma) return 0;
    uint32_t frames = 0;
    if (m_fd < 0 || !TxNodeWords::Read(m_nodes, m_fd, FPGA_IOCTL_TX_QUEUED_FRAMES, &frames))
        frames = 0;
    return frames + (m_pending != nullptr ? 1 : 0);
}

void TxFPGADriver::SetMismatchDiscard(bool discard) {
    // Only the TDMA node takes the request; another refuses it, unlooked at.
    if (m_fd >= 0) TxNodeWords::Write(m_nodes, m_fd, FPGA_IOCTL_MISMATCH_DISCARD, discard ? 1 : 0);
}

void TxFPGADriver::EnableMismatchDiscard(bool) { SetMismatchDiscard(true); }

void TxFPGADriver::SetTxInfoRate(int32_t rate) {
    // 64 bits: rate x 16 leaves 32 bits above 134,217,727 bit/s.
    const int64_t ir = rate;
    const int64_t oh = ir * 16 / 1000;  // 1.6 percent overhead
    const int64_t ota_r = ir - oh;
    const int64_t ota_dr = ota_r / 8;
    const int64_t l_max = ota_dr * Param(kWakeUpTimeCurrent) / 1000;
    const int64_t max_q = int64_t{Param(kWakeUpTimeIncrement)} * l_max;
    // The limit and its statistic are 32-bit: a limit beyond them, or below
    // 0 for a negative rate, is cut to the range.
    const int64_t limit = max_q < 0 ? 0 : (max_q > INT32_MAX ? INT32_MAX : max_q);
    m_queue_limit = static_cast<uint32_t>(limit);
    m_tx_stats.SetInt(kMaxQueueDepth, static_cast<int32_t>(limit));
    TraceLevelPrintf(3, FpgaTxTexts::kSetTxInfoRate, ir, oh, ota_r, ota_dr, l_max, max_q);
}

void TxFPGADriver::SCPCWrite() {
    uint32_t word = 0;
    if (m_fd < 0 || !TxNodeWords::Read(m_nodes, m_fd, FPGA_IOCTL_SCPC_QUEUE_DEPTH, &word)) {
        TraceLevelPrintf(0, "%s", FpgaTxTexts::kScpcQueueDepthError);
        word = 0;
    }
    const int32_t qd = static_cast<int32_t>(word);
    if (qd < 0 || static_cast<int64_t>(qd) > int64_t{m_queue_limit}) {
        Count(kNumFullQueue);
        return;
    }
    const int64_t room = int64_t{m_queue_limit} - qd;
    if (Param(kFramePullUsage) == 1) {
        TraceLevelPrintf(3, FpgaTxTexts::kScpcWrite, qd, static_cast<int32_t>(m_queue_limit),
                         static_cast<int32_t>(room));
    }
    WriteFrames(room, true);
}

void TxFPGADriver::WriteFrames(int64_t bytes_bound, bool bounded) {
    const int32_t limit = Param(kWriteLimit);
    if (limit <= 0) return;
    int64_t written = 0;
    int32_t frames = 0;
    for (;;) {
        uint8_t* frame = m_pending;
        uint32_t length = m_pending_length;
        m_pending = nullptr;
        m_pending_length = 0;
        if (frame == nullptr) frame = PullTxFrame(nullptr, &length);
        if (frame == nullptr) {
            SetEvents(kReadInterest);
            return;
        }
        const ssize_t n = m_fd >= 0 ? m_nodes->Write(m_fd, frame, length) : -1;
        if (n < 0 || static_cast<size_t>(n) < length) {
            // A short count is no EAGAIN, whatever errno still holds.
            if (n < 0 && errno == EAGAIN) {
                m_pending = frame;
                m_pending_length = length;
                return;
            }
            Count(kTxDropped);
            FreeRxBuffer(frame);
            return;
        }
        Count(kTxPackets);
        Count(kTxBytes, static_cast<int32_t>(n));
        FreeRxBuffer(frame);
        written += n;
        ++frames;
        if ((bounded && written > bytes_bound) || frames >= limit) return;
    }
}

}  // namespace Morvane
