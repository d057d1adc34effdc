/*
 * Names the static RTP payload types for the context dumps; several numbers may share a name, as
 * 5, 6, 16 and 17 do with DVI4.
 */
#include "pwe/rohc/rtp_profile.h"

namespace rohc::rtp {

const char* payload_type_name(int type) {
    switch (type) {
        case 0:
            return "PCMU";
        case 3:
            return "GSM";
        case 4:
            return "G723";
        case 5:
        case 6:
        case 16:
        case 17:
            return "DVI4";
        case 7:
            return "LPC";
        case 8:
            return "PCMA";
        case 9:
            return "G722";
        case 10:
        case 11:
            return "L16";
        case 12:
            return "QCELP";
        case 13:
            return "CN";
        case 14:
            return "MPA";
        case 15:
            return "G728";
        case 18:
            return "G729";
        case 25:
            return "CelB";
        case 26:
            return "JPEG";
        case 31:
            return "H261";
        case 32:
            return "MPV";
        case 33:
            return "MP2T";
        case 34:
            return "H263";
        // Types without a case, such as 2 or the dynamic 96, give null, which a caller must test
        // for; print_rtp() then prints the number.
        default:
            return nullptr;
    }
}

}  // namespace rohc::rtp
