// The argument records of the numbered events, one per code, shared by the
// sender and the handler. The sender keeps the record on its stack for the
// length of the synchronous call; the handler writes its reply into it.
// Codes that carry nothing are sent with a null pointer.
#pragma once

#include <cstdint>

namespace Morvane::EventArgs {

// E_Event_ScpcSetmute (309): the active mute mask before this request.
struct ScpcSetmute {
    uint32_t m_previous_mask = 0;
};

// E_Event_Odu_SetTx10mhz (384): 1 on, 0 off.
struct OduSetTx10mhz {
    uint32_t m_on = 0;
};

// E_Event_TxMute (110), E_Event_TxUnMute (114), E_Event_TxUnRegister (113),
// E_Event_TxRegister (112, reply) and E_Event_GetMuteVal (239, reply).
struct MuteWord {
    uint32_t m_value = 0;
};

// E_Event_SetMaxPower (121) and E_Event_SetCalMaxPower (326).
struct SetMaxPower {
    double m_max_power = 0;           // dBm
    double m_pending_ucp_offset = 0;  // dB
};

}  // namespace Morvane::EventArgs
