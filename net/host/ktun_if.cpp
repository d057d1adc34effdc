#include "net/host/ktun_if.h"

namespace Morvane {

KTunIf::KTunIf() : SinkLayer("ktun") {}

KTunIf::~KTunIf() = default;

bool KTunIf::Reload(const Options* options, const Group* group) {
    ++m_reloads;
    m_options = options;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane
