#include "stack/manager/carrier_headroom.h"

#include "tx/carrier/carrier_group_intf.h"

namespace Morvane {

uint8_t CarrierHeadroom::GetPowerHeadroom() { return CarrierGroupIntf::GetPowerHeadroom(); }

}  // namespace Morvane
