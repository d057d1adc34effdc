#include "net/lan/prec_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::PREC {

Layer::Layer() : Protocol("PRECEDENCE") {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane::PREC
