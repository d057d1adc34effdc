// What the packet driver's tests, fuzz targets and benchmarks share: the stack's side of the
// driver and frames made of two addresses.
#pragma once

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "drivers/packet/packet_socket_seam.h"
#include "net/framework/devices.h"

namespace Morvane::Testing {

using Bytes = std::vector<uint8_t>;

// A frame of length bytes of fill behind its destination and source (when it holds them).
inline Bytes Frame(const uint8_t destination[6], const uint8_t source[6], size_t length = 60,
                   uint8_t fill = 0xa5) {
    Bytes frame(length, fill);
    if (length >= 12) {
        memcpy(frame.data(), destination, 6);
        memcpy(frame.data() + 6, source, 6);
    }
    return frame;
}

// The stack's side: hands out buffers, keeps what comes up (unless told to forget it), serves
// frames to send.
class FakeShim : public Devices::Interface {
  public:
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t, uint32_t) override {
        if (m_no_buffers) return nullptr;
        if (m_buffers.size() > 64) m_buffers.pop_front();
        m_buffers.emplace_back(size + 32, 0);
        ++m_allocated;
        return m_buffers.back().data() + 2;
    }
    void FreeRxBuffer(uint8_t*) override { ++m_freed; }
    bool ReceiveFrame(uint8_t* data, uint32_t length) override {
        ++m_received_count;
        if (m_keep) m_received.emplace_back(data, data + length);
        return true;
    }
    uint8_t* PullTxFrame(void*, uint32_t* length) override {
        if (m_to_send.empty()) return nullptr;
        m_sending.push_back(m_to_send.front());
        m_to_send.pop_front();
        *length = static_cast<uint32_t>(m_sending.back().size());
        return m_sending.back().data();
    }
    bool m_no_buffers = false;
    bool m_keep = true;
    std::deque<Bytes> m_buffers;
    std::deque<Bytes> m_to_send;
    std::deque<Bytes> m_sending;
    std::vector<Bytes> m_received;
    int m_received_count = 0;
    int m_allocated = 0;
    int m_freed = 0;
};

// Sockets that exist in memory only: every call succeeds, the descriptor is one end of a
// datagram pair (so the loop takes it) and the ring is an area the test fills.
class MemorySockets : public PacketSocketSeam {
  public:
    ~MemorySockets() override {
        if (m_peer >= 0) close(m_peer);
    }
    int Socket(int, int, int) override {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        if (m_peer >= 0) close(m_peer);
        m_peer = pair[1];
        return pair[0];
    }
    int Close(int fd) override { return close(fd); }
    int SetSockOpt(int, int, int, const void*, socklen_t) override { return 0; }
    int GetSockOpt(int, int, int, void* value, socklen_t* length) override {
        memset(value, 0, *length);
        return 0;
    }
    int SetNonBlocking(int) override { return 0; }
    int InterfaceRequest(int, unsigned long request, ifreq& ifr) override {
        if (request == SIOCGIFINDEX) ifr.ifr_ifindex = 1;
        if (request == SIOCGIFHWADDR) memcpy(ifr.ifr_hwaddr.sa_data, m_mac, 6);
        return 0;
    }
    int Bind(int, const sockaddr_ll&) override { return 0; }
    ssize_t Recv(int fd, void* buffer, size_t length) override {
        return recv(fd, buffer, length, MSG_DONTWAIT);
    }
    ssize_t SendTo(int, const void*, size_t length, const sockaddr_ll&) override {
        return static_cast<ssize_t>(length);
    }
    void* Mmap(size_t length, int) override {
        m_ring.assign(length, 0);
        return m_ring.data();
    }
    int Munmap(void*, size_t) override { return 0; }
    bool SetRmemMax(uint32_t) override { return true; }

    uint8_t m_mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    int m_peer = -1;  // the test's end: what it sends, the driver's recv reads
    std::vector<uint8_t> m_ring;
};

}  // namespace Morvane::Testing
