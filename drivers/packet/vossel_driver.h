// Placeholder until the tap driver is built: the plain packet driver under its own name.
//
// The tap driver bridges the LAN to the outside routing manager.
#pragma once

#include "drivers/packet/packet_driver.h"

namespace Morvane {

class VosselDriver : public PacketDriver {
  public:
    VosselDriver();
    ~VosselDriver() override;
};

}  // namespace Morvane
