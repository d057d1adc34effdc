#include "net/host/filter_trampoline.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane {

TulmarFilterTrampoline::TulmarFilterTrampoline(const char* name) : Protocol(name) {}

TulmarFilterTrampoline::~TulmarFilterTrampoline() = default;

bool TulmarFilterTrampoline::PushUp(MssgBuf* buffer) {
    if (m_upper) return m_upper->PushUp(buffer);
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool TulmarFilterTrampoline::PushDown(MssgBuf* buffer) {
    if (m_lower) return m_lower->PushDown(buffer);
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane
