// The texts of the FPGA and satellite stack managers: their log lines and the
// help texts of the console commands the satellite manager registers.
#pragma once

namespace Morvane::FpgaManagerTexts {

inline constexpr const char kBtpDriversFailed[] =
    "Unable to reload btp_req/tx_sof/btp_rx drivers\n";
inline constexpr const char kBtpRxDriverFailed[] =
    "Unable to reload btp_rx(hi-prio rx queue) driver\n";
inline constexpr const char kTxRx1Failed[] = "Unable to reload layers (tx/rx1)\n";
inline constexpr const char kRx2Failed[] = "Unable to reload layers (rx2)\n";

}  // namespace Morvane::FpgaManagerTexts
