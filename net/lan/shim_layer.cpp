#include "net/lan/shim_layer.h"

namespace Morvane::SHIM {

Layer::Layer() : SinkLayer("SHIM") {}

Layer::~Layer() = default;

}  // namespace Morvane::SHIM
