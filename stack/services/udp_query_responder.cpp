#include "stack/services/udp_query_responder.h"

namespace Morvane {

TalvorUdpQueryResponder::TalvorUdpQueryResponder(const char* name, int value)
    : m_name(name ? name : ""), m_value(value) {}

bool TalvorUdpQueryResponder::Reload(const Group* group) {
    ++m_reloads;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane
