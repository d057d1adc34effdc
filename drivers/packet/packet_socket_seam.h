// The one way the LAN packet driver reaches its socket: the kernel's packet socket on the board,
// or under a simulated root a stand-in for the LAN port. Each call answers as libc does (-1, or
// MAP_FAILED, with errno set).
//
// The stand-in is a UNIX datagram socket, bound at the port file of the simulated interface's
// folder (/var/lib/simboard/net/<name>/port, through SysPath), that carries whole Ethernet
// frames: a test or a developer feeds the stack by sending frames to "port", and receives what
// the stack sends on a datagram socket of its own bound at "wire" beside it. With nothing bound
// at "wire" a sent frame is lost, as on a port without a cable. The mapped ring and the kernel
// filter exist only on a real interface: their options fail with ENOPROTOOPT.
#pragma once

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/core/string.h"

namespace Morvane {

class PacketSocketSeam {
  public:
    virtual ~PacketSocketSeam() = default;
    virtual int Socket(int domain, int type, int protocol) = 0;
    virtual int Close(int fd) = 0;
    virtual int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) = 0;
    virtual int GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) = 0;
    virtual int SetNonBlocking(int fd) = 0;
    // SIOCGIFINDEX, SIOCGIFHWADDR, SIOCGIFFLAGS and SIOCSIFFLAGS.
    virtual int InterfaceRequest(int fd, unsigned long request, ifreq& ifr) = 0;
    virtual int Bind(int fd, const sockaddr_ll& address) = 0;
    virtual ssize_t Recv(int fd, void* buffer, size_t length) = 0;
    virtual ssize_t SendTo(int fd, const void* frame, size_t length,
                           const sockaddr_ll& address) = 0;
    virtual void* Mmap(size_t length, int fd) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    // Raises the kernel's limit of socket receive buffers; false when it could not be written.
    virtual bool SetRmemMax(uint32_t bytes) = 0;
};

// The system calls. The receive-buffer limit is written to /proc/sys/net/core/rmem_max
// through SysPath (no shell).
class LibcPacketSockets : public PacketSocketSeam {
  public:
    int Socket(int domain, int type, int protocol) override;
    int Close(int fd) override;
    int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override;
    int GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) override;
    int SetNonBlocking(int fd) override;
    int InterfaceRequest(int fd, unsigned long request, ifreq& ifr) override;
    int Bind(int fd, const sockaddr_ll& address) override;
    ssize_t Recv(int fd, void* buffer, size_t length) override;
    ssize_t SendTo(int fd, const void* frame, size_t length, const sockaddr_ll& address) override;
    void* Mmap(size_t length, int fd) override;
    int Munmap(void* address, size_t length) override;
    bool SetRmemMax(uint32_t bytes) override;
};

// The simulated LAN port of the interface folders under the simulated root.
class SimPacketSockets : public LibcPacketSockets {
  public:
    int Socket(int domain, int type, int protocol) override;
    int Close(int fd) override;
    int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override;
    int GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) override;
    int InterfaceRequest(int fd, unsigned long request, ifreq& ifr) override;
    int Bind(int fd, const sockaddr_ll& address) override;
    ssize_t SendTo(int fd, const void* frame, size_t length, const sockaddr_ll& address) override;
    void* Mmap(size_t length, int fd) override;

  private:
    // Per socket: the folder of the interface its last SIOCGIFINDEX named, and its index.
    struct Port {
        string m_folder;
        int m_index = 0;
        bool m_bound = false;
    };
    std::map<int, Port> m_ports;
};

// The simulated port when interfaces are simulated, else the system calls.
PacketSocketSeam* DefaultPacketSockets();

// The two files of a simulated interface's LAN port under the current root: "port", where the
// driver is bound, and "wire", where what it sends goes.
string SimulatedPortPath(const char* interface);
string SimulatedWirePath(const char* interface);

}  // namespace Morvane
