#include "foundation/net/socket_addr.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// The layouts the block follows; the sizes are the system's own, so that the
// length handed to bind and connect is the one the kernel expects.
uint32_t FamilySize(int family) {
    switch (family) {
        case AF_INET:
            return sizeof(sockaddr_in);
        case AF_INET6:
            return sizeof(sockaddr_in6);
        case AF_UNIX:
            return sizeof(sockaddr_un);
        // Size 0 marks an unsupported family; EnsureFamily relies on it to refuse the family and
        // leave the object empty.
        default:
            return 0;
    }
}

// Copying the field out makes no demand on the alignment or declared type of the block. The caller
// must provide at least sizeof(sa_family_t) readable bytes.
int RawFamily(const void* block) {
    sa_family_t family;
    std::memcpy(&family, block, sizeof(family));
    return family;
}

// The inet_ntop text of the address bytes of a family-2 or family-10 block.
string SystemAddressText(int family, const void* address) {
    // Sized for the longest IPv6 text including its NUL, which also covers IPv4.
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(family, address, text, sizeof(text))) return string();
    return string(text);
}

// The path of a UNIX block; a path that fills the whole field without a NUL
// (as a raw address may) is cut at the field's end.
string UnixPath(const sockaddr_un* un) {
    return string(un->sun_path, static_cast<uint32_t>(strnlen(un->sun_path, sizeof(un->sun_path))));
}

// The closing semicolon is part of each prefix, so "INET;" cannot match text that starts with
// "INET6;" and the order of the tests does not matter.
const char* const kInetPrefix = "INET;";
const char* const kInet6Prefix = "INET6;";
const char* const kUnixPrefix = "UNIX;";

// Only this much of an IPv6 text (port included) is looked at.
constexpr uint32_t kInet6TextLimit = 119;

}  // namespace

// The other constructors delegate here because EnsureFamily and Clear read m_sockaddr before they
// write it.
SocketAddr::SocketAddr() : m_sockaddr(nullptr), m_length(0) {}

SocketAddr::SocketAddr(int family) : SocketAddr() { EnsureFamily(family); }

// Parse can fail after it has set up a block of the right family, so the block is dropped and a
// failed construction reads as family 0.
SocketAddr::SocketAddr(const string& text) : SocketAddr() {
    if (!Parse(text)) Clear();
}

SocketAddr::SocketAddr(const sockaddr* raw, uint32_t length) : SocketAddr() {
    if (!AssignSockaddr(raw, length)) Clear();
}

// A raw UNIX address ends up empty here, because SetPortField refuses a family without a port.
SocketAddr::SocketAddr(const sockaddr* raw, uint32_t length, uint16_t port) : SocketAddr() {
    if (!AssignSockaddrPort(raw, length, port)) Clear();
}

SocketAddr::SocketAddr(const SocketAddr& other) : SocketAddr() { Assign(other); }

SocketAddr::~SocketAddr() { Clear(); }

SocketAddr& SocketAddr::operator=(const SocketAddr& other) {
    Assign(other);
    return *this;
}

void SocketAddr::Clear() {
    std::free(m_sockaddr);
    m_sockaddr = nullptr;
    m_length = 0;
}

// Makes the block fit the family. A block that already has this family is kept with its old bytes,
// so callers must overwrite whatever they do not want to inherit. A new block is zeroed apart from
// its family field. On false the object is empty.
bool SocketAddr::EnsureFamily(int family) {
    uint32_t size = FamilySize(family);
    if (m_sockaddr && size != 0 && GetFamily() == family) return true;
    Clear();
    if (size == 0) return false;
    m_sockaddr = static_cast<uint8_t*>(std::calloc(1, size));
    if (!m_sockaddr) return false;
    m_length = size;
    sa_family_t field = static_cast<sa_family_t>(family);
    std::memcpy(m_sockaddr, &field, sizeof(field));
    return true;
}

// Strips a known prefix from text and returns its family: "UNIX;/tmp/a" gives AF_UNIX and leaves
// "/tmp/a". Without a match it returns 0 and text stays as it was.
int SocketAddr::ParseFamily(string& text) {
    const char* prefixes[] = {kInetPrefix, kInet6Prefix, kUnixPrefix};
    const int families[] = {AF_INET, AF_INET6, AF_UNIX};
    const char* raw = text.c_str();
    for (int i = 0; i < 3; ++i) {
        size_t len = std::strlen(prefixes[i]);
        if (std::strncmp(raw, prefixes[i], len) == 0) {
            text = string(raw + len);
            return families[i];
        }
    }
    return 0;
}

// Checks the prefix alone. "UNIX;" passes here although Parse rejects it for its empty path.
bool SocketAddr::IsValidText(string text) { return ParseFamily(text) != 0; }

// Takes its text by value because ParseFamily cuts the prefix off it. When the part after a known
// prefix is bad, the result is false but the object keeps a block of that family; the text
// constructor clears it, while direct callers must go by the result.
bool SocketAddr::Parse(string text) {
    // An unknown prefix gives family 0, which empties the address.
    int family = ParseFamily(text);
    if (!EnsureFamily(family)) return false;

    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(m_sockaddr);
        // Clears the padding too, since operator== compares the whole block.
        std::memset(in, 0, sizeof(*in));
        in->sin_family = AF_INET;
        uint32_t address = 0;
        uint16_t port = 0;
        bool ok = ParseIpPort(text, address, port);
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address);
        return ok;
    }

    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(m_sockaddr);
        char buf[kInet6TextLimit + 1];
        std::strncpy(buf, text.c_str(), kInet6TextLimit);
        // strncpy writes no NUL when the text fills the limit, so the end is set by hand.
        buf[kInet6TextLimit] = '\0';
        // inet_pton accepts a bare address only, so the text is cut at the semicolon before the
        // call: "::1;80" becomes "::1" with port 80.
        if (char* sep = std::strchr(buf, ';')) {
            *sep = '\0';
            // The port is taken as it stands: only its low 16 bits are kept.
            long port = std::strtol(sep + 1, nullptr, 10);
            // A port text of 65616 is stored as 80, because 65616 - 65536 = 80.
            in6->sin6_port = htons(static_cast<uint16_t>(port));
        }
        if (inet_pton(AF_INET6, buf, &in6->sin6_addr) != 1) return false;
        m_ipv6_value.SetBytes(in6->sin6_addr.s6_addr);
        return true;
    }

    auto* un = reinterpret_cast<sockaddr_un*>(m_sockaddr);
    uint32_t len = text.Length();
    // The path must leave room for its NUL: with a 108-byte sun_path the longest accepted path is
    // 107 bytes.
    if (len == 0 || len >= sizeof(un->sun_path)) return false;
    // The whole field is written, so that a shorter path leaves no bytes of a
    // longer one behind to spoil comparisons.
    std::memset(un->sun_path, 0, sizeof(un->sun_path));
    std::memcpy(un->sun_path, text.c_str(), len + 1);
    return true;
}

bool SocketAddr::SetInet(uint32_t address, uint16_t port) {
    if (!EnsureFamily(AF_INET)) return false;
    auto* in = reinterpret_cast<sockaddr_in*>(m_sockaddr);
    std::memset(in, 0, sizeof(*in));
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(address);
    return true;
}

// An empty source is refused and the target keeps its present address; operator= goes through here
// and does not report it.
bool SocketAddr::Assign(const SocketAddr& other) {
    if (!other.m_sockaddr) return false;
    if (&other == this) return true;
    if (!EnsureFamily(other.GetFamily())) return false;
    // Both blocks now have the same family and therefore the same size, so m_length bounds the
    // source as well.
    std::memcpy(m_sockaddr, other.m_sockaddr, m_length);
    return true;
}

// For a UNIX source this returns false after the address has already been copied.
bool SocketAddr::AssignWithPort(const SocketAddr& other, uint16_t port) {
    return Assign(other) && SetPortField(port);
}

// Length counts the readable bytes at raw. It need not match the family's size, but it must cover
// the family field, which is read first.
bool SocketAddr::AssignSockaddr(const sockaddr* raw, uint32_t length) {
    if (!raw || length < sizeof(sa_family_t)) return false;
    int family = RawFamily(raw);
    if (!EnsureFamily(family)) return false;
    // Extra input is cut and short input is padded. For AF_INET, whose block is 16 bytes, a
    // 128-byte buffer contributes 16 bytes, while an 8-byte one contributes 8 and the other 8 are
    // zeroed.
    uint32_t count = length < m_length ? length : m_length;
    std::memcpy(m_sockaddr, raw, count);
    // A reused block still holds its old address, so the part raw did not cover has to be cleared.
    std::memset(m_sockaddr + count, 0, m_length - count);
    return true;
}

bool SocketAddr::AssignSockaddrPort(const sockaddr* raw, uint32_t length, uint16_t port) {
    return AssignSockaddr(raw, length) && SetPortField(port);
}

bool SocketAddr::SetPortField(uint16_t port) {
    switch (GetFamily()) {
        case AF_INET:
            reinterpret_cast<sockaddr_in*>(m_sockaddr)->sin_port = htons(port);
            return true;
        case AF_INET6:
            reinterpret_cast<sockaddr_in6*>(m_sockaddr)->sin6_port = htons(port);
            return true;
        default:
            return false;
    }
}

// Returns 0 for a UNIX or empty address, which a caller cannot tell from a real port 0.
uint16_t SocketAddr::GetPortField() const {
    switch (GetFamily()) {
        case AF_INET:
            return ntohs(reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_port);
        case AF_INET6:
            return ntohs(reinterpret_cast<const sockaddr_in6*>(m_sockaddr)->sin6_port);
        default:
            return 0;
    }
}

// Compares raw bytes, so port, padding and, for IPv6, flow label and scope id count as well. Two
// empty addresses are equal, and that case returns before memcmp would be given null pointers.
bool SocketAddr::operator==(const SocketAddr& other) const {
    if (m_length != other.m_length) return false;
    if (m_length == 0) return true;
    return std::memcmp(m_sockaddr, other.m_sockaddr, m_length) == 0;
}

int SocketAddr::GetFamily() const { return m_sockaddr ? RawFamily(m_sockaddr) : 0; }

// The outputs are written only when the result is true.
bool SocketAddr::GetInet(uint32_t& address, uint16_t& port) const {
    if (GetFamily() != AF_INET) return false;
    auto* in = reinterpret_cast<const sockaddr_in*>(m_sockaddr);
    address = ntohl(in->sin_addr.s_addr);
    port = ntohs(in->sin_port);
    return true;
}

bool SocketAddr::IsMulticast() const {
    switch (GetFamily()) {
        case AF_INET:
            return (ntohl(reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr.s_addr) >>
                    28) == 0xE;
        case AF_INET6:
            return reinterpret_cast<const sockaddr_in6*>(m_sockaddr)->sin6_addr.s6_addr[0] == 0xff;
        default:
            return false;
    }
}

bool SocketAddr::IsLoopback() const {
    switch (GetFamily()) {
        case AF_INET:
            return ntohl(reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr.s_addr) ==
                   0x7F000001u;
        case AF_INET6: {
            const uint8_t* b = reinterpret_cast<const sockaddr_in6*>(m_sockaddr)->sin6_addr.s6_addr;
            static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            static const uint8_t kMappedLoopback[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                                        0, 0, 0xff, 0xff, 127, 0, 0, 1};
            return std::memcmp(b, kLoopback, 16) == 0 || std::memcmp(b, kMappedLoopback, 16) == 0;
        }
        default:
            return false;
    }
}

// Finds the interface whose IPv4 address equals the stored one, ignoring the port. The result is
// empty if none matches or a system call fails.
string SocketAddr::GetInterfaceName() const {
    if (GetFamily() != AF_INET) return string();
    in_addr_t own = reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr.s_addr;
    // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 1) {
        // Descriptor 0 is treated as a failure too, but it is open and must be closed.
        if (fd == 0) close(fd);
        return string();
    }
    string name;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* it = list; it->if_index != 0 && it->if_name; ++it) {
            struct ifreq request;
            std::memset(&request, 0, sizeof(request));
            // Copying one byte less than the field keeps the NUL left by the memset.
            std::strncpy(request.ifr_name, it->if_name, sizeof(request.ifr_name) - 1);
            // An interface without an IPv4 address fails this request and is passed over.
            if (ioctl(fd, SIOCGIFADDR, &request) != 0) continue;
            if (request.ifr_addr.sa_family != AF_INET) continue;
            auto* in = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
            // Both sides are in network order, so no conversion is needed.
            if (in->sin_addr.s_addr == own) {
                name = string(it->if_name);
                break;
            }
        }
        if_freenameindex(list);
    }
    close(fd);
    return name;
}

string SocketAddr::ToString() const { return ToStringWithPort(GetPortField()); }

// Writes the given port in place of the stored one, leaving the object unchanged. The port is
// ignored for a UNIX path. The IPv6 text carries no scope id, so parsing it again does not restore
// one.
string SocketAddr::ToStringWithPort(uint16_t port) const {
    switch (GetFamily()) {
        case AF_INET: {
            auto* in = reinterpret_cast<const sockaddr_in*>(m_sockaddr);
            return string::Concat(kInetPrefix,
                                  IpPortToString(ntohl(in->sin_addr.s_addr), port).c_str());
        }
        case AF_INET6: {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(m_sockaddr);
            return string::Format("INET6;%s;%u",
                                  SystemAddressText(AF_INET6, &in6->sin6_addr).c_str(), port);
        }
        case AF_UNIX:
            return string::Concat(
                kUnixPrefix, UnixPath(reinterpret_cast<const sockaddr_un*>(m_sockaddr)).c_str());
        default:
            return string();
    }
}

string SocketAddr::AddressText() const {
    switch (GetFamily()) {
        case AF_INET:
            return string::Format(
                "INET;%s",
                FormatIpv4(ntohl(reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr.s_addr))
                    .c_str());
        case AF_INET6:
            return string::Format(
                "INET6;%s",
                SystemAddressText(AF_INET6,
                                  &reinterpret_cast<const sockaddr_in6*>(m_sockaddr)->sin6_addr)
                    .c_str());
        case AF_UNIX:
            return string::Concat(
                kUnixPrefix, UnixPath(reinterpret_cast<const sockaddr_un*>(m_sockaddr)).c_str());
        default:
            return string();
    }
}

// Gives the address without prefix or port, such as "::1". A UNIX or empty address gives an empty
// string.
string SocketAddr::AddressOnlyText(const SocketAddr& address) {
    switch (address.GetFamily()) {
        case AF_INET:
            return SystemAddressText(
                AF_INET, &reinterpret_cast<const sockaddr_in*>(address.m_sockaddr)->sin_addr);
        case AF_INET6:
            return SystemAddressText(
                AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address.m_sockaddr)->sin6_addr);
        default:
            return string();
    }
}

// Parses full address text and returns just its host part: "INET6;::1;80" gives "::1", and UNIX
// text gives the path. The host argument is left alone on failure.
bool SocketAddr::HostText(string text, string& host) {
    SocketAddr address;
    if (!address.Parse(text)) return false;
    switch (address.GetFamily()) {
        case AF_INET:
            host = FormatIpv4(
                ntohl(reinterpret_cast<const sockaddr_in*>(address.m_sockaddr)->sin_addr.s_addr));
            return true;
        case AF_INET6:
            host = AddressOnlyText(address);
            return true;
        case AF_UNIX:
            host = UnixPath(reinterpret_cast<const sockaddr_un*>(address.m_sockaddr));
            return true;
        default:
            return false;
    }
}

string SocketAddr::FormatSockaddr(const sockaddr* raw) {
    if (!raw) return string();
    SocketAddr address;
    // No length is passed in, so raw must point to a complete structure for its family. An
    // unsupported family yields length 0, which AssignSockaddr refuses.
    if (!address.AssignSockaddr(raw, FamilySize(RawFamily(raw)))) return string();
    return address.ToString();
}

string SocketAddr::FormatSockaddrPort(const sockaddr* raw, uint16_t port) {
    if (!raw) return string();
    SocketAddr address;
    if (!address.AssignSockaddr(raw, FamilySize(RawFamily(raw)))) return string();
    return address.ToStringWithPort(port);
}

string SocketAddr::InetText(uint32_t address, uint16_t port) {
    return string::Concat(kInetPrefix, IpPortToString(address, port).c_str());
}

string SocketAddr::Inet6AnyText(uint16_t port) { return string::Format("INET6;::;%u", port); }

string SocketAddr::LoopbackText(uint16_t port) { return string::Format("INET;127.0.0.1;%u", port); }

string SocketAddr::ResolveText(string host, uint16_t port) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    // Restricts the call to numeric addresses, so no name lookup takes place and a host such as
    // "localhost" gives an empty string. The zeroed family hint admits both IPv4 and IPv6.
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return string();
    string text;
    if (result->ai_family == AF_INET) {
        // The host is written as the caller spelled it; the result of getaddrinfo serves only to
        // tell the family.
        text = string::Format("INET;%s;%u", host.c_str(), port);
    } else if (result->ai_family == AF_INET6) {
        text = string::Format("INET6;%s;%u", host.c_str(), port);
    }
    freeaddrinfo(result);
    return text;
}

// Joins the stored IPv4 group on fd; the stored port plays no part. With an interface name, it
// also makes that interface the outgoing one for multicast. With an empty name, it tries the
// interfaces one after another and leaves the outgoing choice alone.
bool SocketAddr::JoinMulticastGroup(int fd, const string& interface) const {
    if (GetFamily() != AF_INET) return false;
    struct ip_mreqn request;
    std::memset(&request, 0, sizeof(request));
    request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr;

    if (!interface.IsEmpty()) {
        request.imr_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        if (request.imr_ifindex == 0) {
            TracePrintf(
                "SocketAddr::JoinMulticastGroup - failed to join, no such interface: \"%s\"\n",
                interface.c_str());
        }
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
            TracePrintf(
                "SocketAddr::JoinMulticastGroup - failed to join on interface %d \"%s\": %s\n",
                request.imr_ifindex, interface.c_str(), std::strerror(errno));
            return false;
        }
        // The same request now selects the outgoing interface. A false result from here means the
        // join itself succeeded.
        return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof(request)) == 0;
    }

    struct if_nameindex* list = if_nameindex();
    if (!list) {
        TracePrintf("SocketAddr::JoinMulticastGroup - no interfaces!\n");
        return false;
    }
    bool joined = false;
    for (int i = 0; list[i].if_index != 0 && list[i].if_name; ++i) {
        request.imr_ifindex = static_cast<int>(list[i].if_index);
        // A failure is logged and the loop goes on, because one interface that accepts the group
        // is enough for success.
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
            TracePrintf(
                "SocketAddr::JoinMulticastGroup - failed to join on interface %d \"%s\": %s\n", i,
                list[i].if_name, std::strerror(errno));
        } else {
            joined = true;
        }
    }
    if_freenameindex(list);
    return joined;
}

// Selects the interface for outgoing multicast without joining a group. The object must hold an
// IPv4 address even though the choice depends on the interface alone.
bool SocketAddr::SetMulticastTransmitInterface(int fd, const string& interface) const {
    if (GetFamily() != AF_INET) return false;
    struct ip_mreqn request;
    std::memset(&request, 0, sizeof(request));
    request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(m_sockaddr)->sin_addr;
    // With an empty name the index and local address stay zero, which hands the choice back to the
    // system.
    if (!interface.IsEmpty()) {
        request.imr_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        // An unknown name must stop here, since index 0 would otherwise request the system's
        // default.
        if (request.imr_ifindex == 0) {
            TracePrintf("SocketAddr::SetMulticastTransmitInterface - no such interface %s!\n",
                        interface.c_str());
            return false;
        }
    }
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof(request)) == 0;
}

}  // namespace Morvane
