/*
 * Names the chop statistics of a distributor core; the rows stand in the order of ChopStatIndex,
 * so a new counter goes to the same place in both.
 */
#include "qos/distributor/chop_stats.h"

namespace Morvane::QoS::Distributor {

const ParamDef kChopStatDefs[kChopStatCount] = {
    {"tx_efficiency", Value(0u)},
    {"tx_passthru_packet", Value(0u)},
    {"tx_payload_size_packet", Value(0u)},
    {"tx_partial_packet", Value(0u)},
    {"tx_drop_invalid_size", Value(0u)},
    {"rx_passthru_packet", Value(0u)},
    {"rx_chopped", Value(0u)},
    {"rx_no_chop", Value(0u)},
    {"rx_fail_push_up", Value(0u)},
    {"rx_no_assembler_found", Value(0u)},
};

}  // namespace Morvane::QoS::Distributor
