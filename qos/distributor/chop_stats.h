// The chop statistics of a distributor core: the core counts the transmit
// side, the assemblers of its senders count rx_chopped, rx_no_chop and
// rx_fail_push_up into the same set.
#pragma once

#include "foundation/options/param_set.h"

namespace Morvane::QoS::Distributor {

enum ChopStatIndex : int {
    kTxEfficiency = 0,  // per cent
    kTxPassthruPacket,
    kTxPayloadSizePacket,
    kTxPartialPacket,
    kTxDropInvalidSize,
    kRxPassthruPacket,
    kRxChopped,
    kRxNoChop,
    kRxFailPushUp,
    kRxNoAssemblerFound,
    kChopStatCount
};

// Every counter unsigned, 0 at reset.
extern const ParamDef kChopStatDefs[kChopStatCount];

}  // namespace Morvane::QoS::Distributor
