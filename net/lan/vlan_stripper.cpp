#include "net/lan/vlan_stripper.h"

namespace Morvane::VLAN {

Stripper::Stripper(const char* name) : SinkLayer(name) {}

Stripper::~Stripper() = default;

}  // namespace Morvane::VLAN
