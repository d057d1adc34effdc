// The texts of the fpga transmit driver, its burst writer and the event
// drivers, in one place. Those marked (ours) are this system's own.
#pragma once

#include <cinttypes>

namespace Morvane::FpgaTxTexts {

// Transmit driver.
inline constexpr const char kScpcQueueDepthError[] = "FPGA_IOCTL_SCPC_QUEUE_DEPTH error\n";
inline constexpr const char kScpcWrite[] = "SCPCWrite::qd[%d] m_q[%d] b2w[%d]\n";
// The rate and what follows from it are worked in 64 bits.
inline constexpr const char kSetTxInfoRate[] =
    "TxFPGADriver::SetTxInfoRate ir[[%" PRId64 "] oh[%" PRId64 "] ota_r[%" PRId64
    "] ota_dr[%" PRId64 "] l_max[%" PRId64 "] max_q{%" PRId64 "]\n";
inline constexpr const char kTxStats[] = "TX STATS\n";
inline constexpr const char kBdCount[] = "\tBD Count:\t\t%12u\n";
inline constexpr const char kBdErrorCount[] = "\tBD Error Count:\t\t%12u\n";
inline constexpr const char kBtpStats[] = "BTP STATS\n";
inline constexpr const char kBtpMissed[] = "\tBTP Missed Count:\t%12u\n";
inline constexpr const char kBtpBufValid[] = "\tBTP Buf Valid Error:\t%12u\n";
inline constexpr const char kBtpPageSwitch[] = "\tBTP Page Switch Error:\t%12u\n";
inline constexpr const char kBtpFifoFull[] = "\tBTP FIFO Full Error:\t%12u\n";
inline constexpr const char kHdlcError[] = "\tHDLC Error Count:\t%12u\n";
inline constexpr const char kFrameSync[] = "\tFrame Sync Count:\t%12u\n";

inline constexpr const char kBdCountPath[] = "/proc/fpga/pci/tx/bd-cnt";
inline constexpr const char kBdErrorCountPath[] = "/proc/fpga/pci/tx/bd-err-cnt";
inline constexpr const char kBtpMissedPath[] = "/proc/fpga/pci/btp/missed-cnt";
inline constexpr const char kBtpBufValidPath[] = "/proc/fpga/pci/btp/buf-valid-err";
inline constexpr const char kBtpPageSwitchPath[] = "/proc/fpga/pci/btp/page_switch-err";
inline constexpr const char kBtpFifoFullPath[] = "/proc/fpga/pci/btp/fifo-full-err";
inline constexpr const char kHdlcErrorPath[] = "/proc/fpga/pci/tx/hdlc-err";
inline constexpr const char kFrameSyncPath[] = "/proc/fpga/pci/tx/frame-sync-cnt";

// Burst writer.
inline constexpr const char kTdmaInfoError[] = "FPGA_IOCTL_TX_TDMA_INFO error\n";
inline constexpr const char kRemoteWrite[] = "RemoteWrite::seq[%d]:win[%d] q[%d]\n";
inline constexpr const char kTraceOff[] = "off:%d:%d q[%d]\n";
inline constexpr const char kTraceOn[] = "on:%d:%d q[%d]\n";
inline constexpr const char kUnusedSlots[] = "Unused slots!!! Used = %d Avail = %d next = %d\n";
inline constexpr const char kStartingNewFrame[] = "Starting new frame: %u:%u after frame: %u:%u\n";
inline constexpr const char kConfigChange[] = "Config change@seq[%d] w[%d] avail[%d]\n";
inline constexpr const char kPlanNotValid[] = "RemoteWrite::seq[%d]:win[%d] timeplan not valid\n";
inline constexpr const char kFrameFilled[] = "RemoteWrite::seq[%d]:win[%d] u%d:a%d frame filled\n";
inline constexpr const char kMissedWindowRange[] =
    "M-W:seq[%d] w[%d] p[%d] w_up[%d] n_s[%d] iter[%d] total[%d] %d:%d\n";
inline constexpr const char kLastWindowsRange[] =
    "EOF:seq[%d] w[%d] p[%d] w_up[%d] n_s[%d] iter[%d] total[%d] %d:%d total[%d]\n";
inline constexpr const char kBackPressure[] = "BD DEPTH [%d] BP [%d]\n";
inline constexpr const char kSlotAssigned[] = "win:%d(%d) slot assigned %d u%d:a%d";
inline constexpr const char kSlotNotAssigned[] = "win:%d(%d) slot not assigned %d\n";
inline constexpr const char kBackPressureNoData[] = "..bp..no data %d\n";
inline constexpr const char kNoData[] = "..no data %d\n";
inline constexpr const char kDataPulled[] = "..data pulled %d\n";
inline constexpr const char kPullDownSplit[] =
    "TxFPGADriver::SetPullDownLimit slots %u frame_len %u state %u\n";
inline constexpr const char kPullDownResult[] =
    "TxFPGADriver::SetPullDownLimit pulldown %d wake up timer %d num wakeups %d\n";
// (ours) A window period below 1 ms cannot split a frame.
inline constexpr const char kPullDownKept[] =
    "TxFPGADriver::SetPullDownLimit wake_up_time_initial %d below 1, split kept\n";
// (ours) The node refused a new burst vector length.
inline constexpr const char kVectorRefused[] = "FPGA_IOCTL_TX_IOV_LENGTH %u error: %s\n";
inline constexpr const char kMissedFrame[] =
    "Current Frame seq: %u Expected Frame Seq: %u Next Frame seq: %u\n";
inline constexpr const char kMissedWindow[] =
    "Current Window Num: %u Expected Window Num: %u Next Window Num: %u\n";

// Event drivers.
inline constexpr const char kEventReadError[] = "Error reading TX_SOF status\n";
inline constexpr const char kIntReadError[] = "Error reading MCD_INT status\n";
inline constexpr const char kFecOverflow[] = "Received FEC Overflow Interrupt\n";
inline constexpr const char kMissedEop[] = "Received Missed EOP Interrupt\n";
inline constexpr const char kBufferOverrun[] = "Received Buffer Overrun Interrupt\n";

}  // namespace Morvane::FpgaTxTexts
