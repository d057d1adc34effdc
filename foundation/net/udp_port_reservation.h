// UdpPortReservationSocket: a UDP socket whose only job is to hold a port, so
// that no other process can take it while the program means to use it later.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class UdpPortReservationSocket {
  public:
    UdpPortReservationSocket() = default;
    UdpPortReservationSocket(const UdpPortReservationSocket&) = delete;
    UdpPortReservationSocket& operator=(const UdpPortReservationSocket&) = delete;
    // Closes the socket when open.
    ~UdpPortReservationSocket();

    // Holds the port on the any address (SO_REUSEADDR set). True at once when
    // this port is already held; otherwise any other held port is let go
    // first. On failure no socket is left open and the error text says why.
    bool ReservePort(uint32_t port);
    // Closes the socket when open.
    void Release();

    int GetFd() const { return m_fd; }
    // The port held; meaningful while GetFd() is not -1.
    uint32_t GetPort() const { return m_port; }
    // The text of the last failure.
    Morvane::string GetError() const { return m_error; }

  private:
    int m_fd = -1;            // -1 when no socket
    uint32_t m_port = 0;      // the port held
    Morvane::string m_error;  // text of the last failure
};
