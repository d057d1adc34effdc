#include "net/lan/null_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::Null {

Layer::Layer() : Protocol("Null") {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane::Null
