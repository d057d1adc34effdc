#include "link/link_frame.h"

namespace Morvane::Link {

const char* FrameName(uint8_t control) {
    switch (KindOf(control)) {
        case FrameKind::kI:
            return (control & 0x30) == 0x20 ? "ETHr" : "I";
        case FrameKind::kS:
            switch (control & 0xF0) {
                case kCtrlRR:
                    return "RR";
                case kCtrlRNR:
                    return "RNR";
                case kCtrlSREJ:
                    return "SREJ";
                default:
                    return "Unknown S-Frame";
            }
        case FrameKind::kU:
            switch (UCode(control)) {
                case kCtrlUI:
                    return "UI";
                case kCtrlUD:
                    return "UD";
                case kCtrlDISC:
                    return "DISC";
                case kCtrlPASSTHRU:
                    return "PASSTHRU";
                case kCtrlDM:
                    return "DM";
                case kCtrlUA:
                    return "UA";
                case kCtrlETHu:
                    return "ETHu";
                case kCtrlFRMR:
                    return "FRMR";
                case kCtrlSABME:
                    return "SABME";
                default:
                    return "Unknown U-Frame";
            }
        case FrameKind::kUnknown:
            break;
    }
    return "Unknown frame type";
}

}  // namespace Morvane::Link
