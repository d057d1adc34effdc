#include "drivers/packet/vossel_driver.h"

namespace Morvane {

VosselDriver::VosselDriver() : PacketDriver("VosselDriver") {}

VosselDriver::~VosselDriver() = default;

}  // namespace Morvane
