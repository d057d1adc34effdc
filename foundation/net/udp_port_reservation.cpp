#include "foundation/net/udp_port_reservation.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/net/socket_addr.h"

UdpPortReservationSocket::~UdpPortReservationSocket() { Release(); }

void UdpPortReservationSocket::Release() {
    if (m_fd == -1) return;
    close(m_fd);
    m_fd = -1;
}

bool UdpPortReservationSocket::ReservePort(uint32_t port) {
    if (m_fd != -1 && m_port == port) return true;
    Release();

    int text_port = static_cast<int>(port);
    // A port beyond 16 bits would bind a truncated one and claim the wrong
    // port as held.
    if (port > 0xFFFF) {
        m_error =
            Morvane::string::Format("UdpPortReservationSocket::ReservePort(%d) failed to bind: %s",
                                    text_port, std::strerror(EINVAL));
        return false;
    }

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = Morvane::string::Format(
            "UdpPortReservationSocket::ReservePort(%d) failed to alloc socket: %s", text_port,
            std::strerror(errno));
        return false;
    }

    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        m_error = Morvane::string::Format(
            "UdpPortReservationSocket::ReservePort(%d) failed to set SO_REUSEADDR: %s", text_port,
            std::strerror(errno));
        close(fd);
        return false;
    }

    Morvane::SocketAddr any;
    any.SetInet(INADDR_ANY, static_cast<uint16_t>(port));
    if (bind(fd, any.GetSockaddr(), any.GetLength()) != 0) {
        m_error =
            Morvane::string::Format("UdpPortReservationSocket::ReservePort(%d) failed to bind: %s",
                                    text_port, std::strerror(errno));
        close(fd);
        return false;
    }

    m_fd = fd;
    m_port = port;
    return true;
}
