#include "net/os/interface_probe.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/trace.h"
#include "net/os/interface_seam.h"

namespace Morvane {

namespace {

int OpenProbeSocket() { return OpenInterfaceSocket(AF_PACKET, SOCK_RAW, htons(3)); }

bool CopyName(ifreq& request, const char* name) {
    std::memset(&request, 0, sizeof(request));
    if (!name || std::strlen(name) >= sizeof(request.ifr_name)) {
        errno = ENODEV;
        return false;
    }
    std::memcpy(request.ifr_name, name, std::strlen(name));
    return true;
}

// The four address bytes, already in network order.
IpAddr AddressOf(const sockaddr& address) {
    sockaddr_in inet;
    std::memcpy(&inet, &address, sizeof(inet));
    IpAddr out;
    std::memcpy(out.m_bytes, &inet.sin_addr, 4);
    return out;
}

}  // namespace

bool ProbeHardware(const char* name, uint8_t address[6]) {
    ifreq request;
    const int fd = OpenProbeSocket();
    const bool asked =
        fd >= 0 && CopyName(request, name) && InterfaceRequest(fd, SIOCGIFHWADDR, request) == 0;
    if (!asked) {
        const int error = errno;
        TraceLevelPrintf(0, "ProbeHardware: failed to ioctl %s\n", std::strerror(error));
    } else {
        std::memcpy(address, request.ifr_hwaddr.sa_data, 6);
    }
    if (fd >= 0) close(fd);
    return asked;
}

bool GetInterfaceAddress(const char* name, IpAddr* address, IpAddr* netmask) {
    ifreq request;
    const int fd = OpenProbeSocket();
    bool ok = fd >= 0 && CopyName(request, name) && InterfaceRequest(fd, SIOCGIFADDR, request) == 0;
    if (ok && address) *address = AddressOf(request.ifr_addr);
    ok = ok && CopyName(request, name) && InterfaceRequest(fd, SIOCGIFNETMASK, request) == 0;
    if (ok && netmask) *netmask = AddressOf(request.ifr_netmask);
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace Morvane
