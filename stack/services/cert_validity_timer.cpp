#include "stack/services/cert_validity_timer.h"

namespace Morvane {

bool CertValidityTimer::Reload(const Group* group) {
    ++m_reloads;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane
