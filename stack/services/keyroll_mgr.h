// Placeholder until the TRANSEC key-roll manager is built: it keeps its arguments and succeeds.
#pragma once

#include <cstdint>
#include <string>

namespace Morvane {

class TalvorKeyrollMgr {
  public:
    bool Init(const char* name, uint32_t device_id);

    std::string m_name;
    uint32_t m_device_id = 0;
    bool m_fail = false;
    int m_inits = 0;
};

}  // namespace Morvane
