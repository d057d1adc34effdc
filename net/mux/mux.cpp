#include "net/mux/mux.h"

namespace Morvane::MUX {

Base::Base(const char* name) : SinkLayer(name) {}

Base::~Base() = default;

bool Base::Register(uint32_t key, Protocol* target) {
    const auto cut = static_cast<uint16_t>(key);
    if (target) {
        m_targets[cut] = target;
    } else {
        m_targets.erase(cut);
    }
    return true;
}

Protocol* Base::Lookup(uint32_t key) const {
    auto it = m_targets.find(static_cast<uint16_t>(key));
    return it == m_targets.end() ? nullptr : it->second;
}

int Base::Console(Writable* /*out*/, int /*argc*/, const char* const /*argv*/[]) { return 0; }

IP::Down::Down() : Base("MUX-IP") {}
UDP::Down::Down() : Base("MUX-UDP") {}
TCP::Down::Down() : Base("MUX-TCP") {}
MAC::Up::Up() : Base("MUX-MAC") {}
PWETH::Up::Up() : Base("MUX-PW-ETH") {}

}  // namespace Morvane::MUX
