#include "foundation/net/udp_port_reservation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A plain UDP socket (no SO_REUSEADDR) bound to the port on the any address;
// -1 when the bind fails. Port 0 lets the kernel pick.
int BindPlain(uint16_t port, uint16_t* bound = nullptr) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    if (bound) {
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *bound = ntohs(a.sin_port);
    }
    return fd;
}

// A port the kernel found free a moment ago.
uint16_t FreePort() {
    uint16_t port = 0;
    int fd = BindPlain(0, &port);
    if (fd >= 0) close(fd);
    return port;
}

uint16_t BoundPort(int fd) {
    sockaddr_in a;
    socklen_t len = sizeof(a);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

TEST(UdpPortReservationSocket, HoldsAndReleasesAPort) {
    uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    UdpPortReservationSocket holder;
    EXPECT_EQ(holder.GetFd(), -1);
    ASSERT_TRUE(holder.ReservePort(port)) << holder.GetError().c_str();
    int fd = holder.GetFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(holder.GetPort(), port);
    EXPECT_EQ(BoundPort(fd), port);

    // Nobody else gets it.
    EXPECT_EQ(BindPlain(port), -1);

    // The same port again keeps the one socket.
    EXPECT_TRUE(holder.ReservePort(port));
    EXPECT_EQ(holder.GetFd(), fd);

    holder.Release();
    EXPECT_EQ(holder.GetFd(), -1);
    int taken = BindPlain(port);
    EXPECT_GE(taken, 0);
    if (taken >= 0) close(taken);
    holder.Release();  // twice is harmless
}

TEST(UdpPortReservationSocket, FailedBindLeavesNoSocket) {
    uint16_t busy_port = 0;
    int busy = BindPlain(0, &busy_port);
    ASSERT_GE(busy, 0);
    uint16_t port = FreePort();
    ASSERT_NE(port, 0);

    UdpPortReservationSocket holder;
    ASSERT_TRUE(holder.ReservePort(port));
    EXPECT_FALSE(holder.ReservePort(busy_port));
    EXPECT_EQ(holder.GetFd(), -1);
    EXPECT_EQ(std::string(holder.GetError().c_str()),
              "UdpPortReservationSocket::ReservePort(" + std::to_string(busy_port) +
                  ") failed to bind: " + std::strerror(EADDRINUSE));
    // The port held before was let go...
    int probe = BindPlain(port);
    EXPECT_GE(probe, 0);
    if (probe >= 0) close(probe);
    // ...and asking for it again opens and binds a new socket.
    ASSERT_TRUE(holder.ReservePort(port));
    EXPECT_GE(holder.GetFd(), 0);
    EXPECT_EQ(BoundPort(holder.GetFd()), port);
    close(busy);
}

TEST(UdpPortReservationSocket, RefusesPortsBeyondSixteenBits) {
    UdpPortReservationSocket holder;
    EXPECT_FALSE(holder.ReservePort(65536));
    EXPECT_EQ(holder.GetFd(), -1);
    EXPECT_EQ(std::string(holder.GetError().c_str()),
              std::string("UdpPortReservationSocket::ReservePort(65536) failed to bind: ") +
                  std::strerror(EINVAL));
}

TEST(UdpPortReservationSocket, DestructorClosesTheSocket) {
    uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    {
        UdpPortReservationSocket holder;
        ASSERT_TRUE(holder.ReservePort(port));
        EXPECT_EQ(BindPlain(port), -1);
    }
    int fd = BindPlain(port);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

}  // namespace
