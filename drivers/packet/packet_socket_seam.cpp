#include "drivers/packet/packet_socket_seam.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/core/sys_path.h"
#include "net/os/interface_seam.h"

namespace Morvane {

namespace {

constexpr const char kRmemMaxPath[] = "/proc/sys/net/core/rmem_max";

string Joined(const string& folder, const char* file) {
    string path = folder;
    path.AppendFormat("/%s", file);
    return path;
}

string PortFile(const char* interface, const char* file) {
    string path = SysPath(kSimInterfaceDir);
    path.AppendFormat("/%s/%s", interface, file);
    return path;
}

// False (ENAMETOOLONG) when the path does not fit a UNIX socket address.
bool UnixAddress(const string& path, sockaddr_un& address) {
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.Length() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.Length());
    return true;
}

}  // namespace

int LibcPacketSockets::Socket(int domain, int type, int protocol) {
    return ::socket(domain, type | SOCK_CLOEXEC, protocol);
}

int LibcPacketSockets::Close(int fd) { return ::close(fd); }

int LibcPacketSockets::SetSockOpt(int fd, int level, int name, const void* value,
                                  socklen_t length) {
    return ::setsockopt(fd, level, name, value, length);
}

int LibcPacketSockets::GetSockOpt(int fd, int level, int name, void* value, socklen_t* length) {
    return ::getsockopt(fd, level, name, value, length);
}

int LibcPacketSockets::SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int LibcPacketSockets::InterfaceRequest(int fd, unsigned long request, ifreq& ifr) {
    return Morvane::InterfaceRequest(fd, request, ifr);
}

int LibcPacketSockets::Bind(int fd, const sockaddr_ll& address) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

ssize_t LibcPacketSockets::Recv(int fd, void* buffer, size_t length) {
    return ::recv(fd, buffer, length, 0);
}

ssize_t LibcPacketSockets::SendTo(int fd, const void* frame, size_t length,
                                  const sockaddr_ll& address) {
    return ::sendto(fd, frame, length, 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof(address));
}

void* LibcPacketSockets::Mmap(size_t length, int fd) {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

int LibcPacketSockets::Munmap(void* address, size_t length) { return ::munmap(address, length); }

bool LibcPacketSockets::SetRmemMax(uint32_t bytes) {
    FILE* file = fopen(SysPath(kRmemMaxPath).c_str(), "we");
    if (file == nullptr) return false;
    const bool written = fprintf(file, "%u\n", static_cast<unsigned>(bytes)) > 0;
    return (fclose(file) == 0) && written;
}

int SimPacketSockets::Socket(int, int type, int) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | (type & SOCK_NONBLOCK), 0);
    if (fd >= 0) m_ports[fd] = Port();
    return fd;
}

int SimPacketSockets::Close(int fd) {
    auto at = m_ports.find(fd);
    if (at != m_ports.end()) {
        if (at->second.m_bound) unlink(Joined(at->second.m_folder, "port").c_str());
        m_ports.erase(at);
    }
    return ::close(fd);
}

int SimPacketSockets::SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
    // The modem's own-frame filter reads the frame from its first byte, which a
    // datagram of the port holds as a packet socket's frame does.
    if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_ATTACH_FILTER))
        return ::setsockopt(fd, level, name, value, length);
    if (level == SOL_PACKET && name == PACKET_ADD_MEMBERSHIP) return 0;
    errno = ENOPROTOOPT;
    return -1;
}

int SimPacketSockets::GetSockOpt(int, int level, int name, void* value, socklen_t* length) {
    // Nothing is ever dropped before the stand-in's queue.
    if (level == SOL_PACKET && name == PACKET_STATISTICS && value != nullptr && length != nullptr &&
        *length >= sizeof(tpacket_stats)) {
        memset(value, 0, sizeof(tpacket_stats));
        *length = sizeof(tpacket_stats);
        return 0;
    }
    errno = ENOPROTOOPT;
    return -1;
}

int SimPacketSockets::InterfaceRequest(int fd, unsigned long request, ifreq& ifr) {
    const int result = Morvane::InterfaceRequest(fd, request, ifr);
    auto at = m_ports.find(fd);
    if (result == 0 && request == SIOCGIFINDEX && at != m_ports.end()) {
        char name[IFNAMSIZ + 1] = {};
        memcpy(name, ifr.ifr_name, IFNAMSIZ);
        at->second.m_folder = SysPath(kSimInterfaceDir);
        at->second.m_folder.AppendFormat("/%s", name);
        at->second.m_index = ifr.ifr_ifindex;
    }
    return result;
}

int SimPacketSockets::Bind(int fd, const sockaddr_ll& address) {
    auto at = m_ports.find(fd);
    if (at == m_ports.end() || at->second.m_folder.IsEmpty() ||
        address.sll_ifindex != at->second.m_index) {
        errno = ENODEV;
        return -1;
    }
    const string path = Joined(at->second.m_folder, "port");
    sockaddr_un local;
    if (!UnixAddress(path, local)) return -1;
    // A port left behind by an earlier run.
    unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return -1;
    at->second.m_bound = true;
    return 0;
}

ssize_t SimPacketSockets::SendTo(int fd, const void* frame, size_t length, const sockaddr_ll&) {
    auto at = m_ports.find(fd);
    if (at == m_ports.end() || !at->second.m_bound) {
        errno = ENOTCONN;
        return -1;
    }
    sockaddr_un wire;
    if (!UnixAddress(Joined(at->second.m_folder, "wire"), wire)) return -1;
    const ssize_t sent =
        ::sendto(fd, frame, length, 0, reinterpret_cast<const sockaddr*>(&wire), sizeof(wire));
    if (sent < 0 && (errno == ENOENT || errno == ECONNREFUSED)) return static_cast<ssize_t>(length);
    return sent;
}

void* SimPacketSockets::Mmap(size_t, int) {
    errno = ENODEV;
    return MAP_FAILED;
}

PacketSocketSeam* DefaultPacketSockets() {
    static LibcPacketSockets libc;
    static SimPacketSockets sim;
    if (InterfacesAreSimulated()) return &sim;
    return &libc;
}

string SimulatedPortPath(const char* interface) { return PortFile(interface, "port"); }

string SimulatedWirePath(const char* interface) { return PortFile(interface, "wire"); }

}  // namespace Morvane
