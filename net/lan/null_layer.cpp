#include "net/lan/null_layer.h"

namespace Morvane::Null {

Layer::Layer() : SinkLayer("Null") {}

Layer::~Layer() = default;

}  // namespace Morvane::Null
