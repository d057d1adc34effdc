#include "mgmt/dgram_package_receiver.h"

#include <sys/socket.h>

#include "foundation/net/socket_addr.h"

namespace Morvane {

DgramPackageReceiver::DgramPackageReceiver(const char* install_script)
    : m_install_script(install_script != nullptr ? install_script : "") {}

bool DgramPackageReceiver::ReloadFilter(const std::string& filter_address, unsigned device_id) {
    SocketAddr address;
    if (!address.Parse(string(filter_address.c_str())) || address.GetFamily() != AF_INET) {
        return false;
    }
    m_filter_address = filter_address;
    m_device_id = device_id;
    return true;
}

bool DgramPackageReceiver::Reload(const char* group, const std::string& target, unsigned device_id,
                                  unsigned credentials, bool require_signature,
                                  void* stack_manager) {
    if (!ReloadFilter(target, device_id)) return false;
    m_group = group != nullptr ? group : "";
    m_credentials = credentials;
    m_require_signature = require_signature;
    m_stack_manager = stack_manager;
    return true;
}

}  // namespace Morvane
