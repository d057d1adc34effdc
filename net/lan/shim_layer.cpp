#include "net/lan/shim_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::SHIM {

Layer::Layer() : Protocol("SHIM") {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane::SHIM
