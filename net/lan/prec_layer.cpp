#include "net/lan/prec_layer.h"

namespace Morvane::PREC {

Layer::Layer() : SinkLayer("PRECEDENCE") {}

Layer::~Layer() = default;

}  // namespace Morvane::PREC
