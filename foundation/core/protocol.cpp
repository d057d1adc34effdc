#include "foundation/core/protocol.h"

#include <algorithm>
#include <vector>

#include "foundation/core/trace.h"

Protocol::Protocol(const Morvane::string& name) : m_name(name) {
    if (m_name.IsEmpty()) {
        m_name = Morvane::string::Format("unnamed protocol object allocted at %p",
                                         static_cast<const void*>(this));
    }
}

Protocol::~Protocol() = default;

bool Protocol::PushUp(MssgBuf* buffer) { return m_upper ? m_upper->PushUp(buffer) : false; }

bool Protocol::PushDown(MssgBuf* buffer) { return m_lower ? m_lower->PushDown(buffer) : false; }

MssgBuf* Protocol::PullUp(void* context) { return m_lower ? m_lower->PullUp(context) : nullptr; }

MssgBuf* Protocol::PullDown(void* context) {
    return m_upper ? m_upper->PullDown(context) : nullptr;
}

uintptr_t Protocol::SignalUp(uintptr_t first, uintptr_t second) {
    return m_upper ? m_upper->SignalUp(first, second) : 0;
}

uintptr_t Protocol::SignalDown(uintptr_t first, uintptr_t second) {
    return m_lower ? m_lower->SignalDown(first, second) : 0;
}

void Protocol::SetUpper(Protocol* upper) { m_upper = upper; }

void Protocol::SetLower(Protocol* lower) { m_lower = lower; }

int Protocol::Query() { return -1; }

bool Protocol::CanPushDown(MssgBuf* buffer) {
    return m_lower ? m_lower->CanPushDown(buffer) : false;
}

void Protocol::TraceLinks(Writable& out) const {
    std::vector<const Protocol*> seen{this};
    auto first_visit = [&seen](const Protocol* layer) {
        if (std::find(seen.begin(), seen.end(), layer) != seen.end()) return false;
        seen.push_back(layer);
        return true;
    };

    Morvane::string text =
        Morvane::string::Format("%s(0x%p)", m_name.c_str(), static_cast<const void*>(this));
    for (const Protocol* up = m_upper; up && first_visit(up); up = up->m_upper) {
        Morvane::string link =
            Morvane::string::Format("%s(0x%p)<=", up->m_name.c_str(), static_cast<const void*>(up));
        link.Append(text);
        text = link;
    }
    for (const Protocol* down = m_lower; down && first_visit(down); down = down->m_lower) {
        text.AppendFormat("=>%s(0x%p)", down->m_name.c_str(), static_cast<const void*>(down));
    }
    out.Printf("%s", text.c_str());
}
