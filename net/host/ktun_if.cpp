#include "net/host/ktun_if.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane {

KTunIf::KTunIf() : Protocol("ktun") {}

KTunIf::~KTunIf() = default;

bool KTunIf::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool KTunIf::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool KTunIf::Reload(const Options* options, const Group* group) {
    ++m_reloads;
    m_options = options;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane
