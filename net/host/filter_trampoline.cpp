#include "net/host/filter_trampoline.h"

#include "foundation/core/mssg_buf.h"
#include "net/host/host_texts.h"

namespace T = Morvane::HostTexts;

TulmarFilterTrampoline::TulmarFilterTrampoline() : Protocol("TulmarFilterTrampoline") {}

TulmarFilterTrampoline::~TulmarFilterTrampoline() = default;

bool TulmarFilterTrampoline::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_flags & kFilterFlag) {
        MssgBuf::Release(buffer, T::kFilteredUp);
        return true;
    }
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

bool TulmarFilterTrampoline::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_flags & kFilterFlag) {
        MssgBuf::Release(buffer, T::kFilteredDown);
        return true;
    }
    return m_upper != nullptr && m_upper->PushUp(buffer);
}
