#include "net/lan/shim_layer.h"

namespace Morvane::SHIM {

Layer::Layer() : Protocol("shim") {}

Layer::~Layer() = default;

}  // namespace Morvane::SHIM
