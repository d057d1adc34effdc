// CarrierHeadroom: the ACM remote's power headroom source in the remote
// stack, which answers the process's carrier group (through its access
// point, so the group that each reload makes anew is the one asked).
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "link/acm/acm_remote.h"

namespace Morvane {

class CarrierHeadroom : public PowerHeadroomSource {
  public:
    // 255 without a carrier group or a current carrier.
    uint8_t GetPowerHeadroom() override;
};

}  // namespace Morvane
