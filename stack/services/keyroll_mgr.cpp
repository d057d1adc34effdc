#include "stack/services/keyroll_mgr.h"

namespace Morvane {

bool TalvorKeyrollMgr::Init(const char* name, uint32_t device_id) {
    ++m_inits;
    m_name = name ? name : "";
    m_device_id = device_id;
    return !m_fail;
}

}  // namespace Morvane
