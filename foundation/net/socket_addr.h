// Morvane::SocketAddr: the program's one socket-address type.
//
// An address is an IPv4, IPv6 or UNIX-domain address held in the system's own
// layout (sockaddr_in, sockaddr_in6, sockaddr_un) in a heap block, so that
// GetSockaddr() and GetLength() go unchanged to bind, connect, sendto, recvfrom
// and accept. Ports and IPv4 addresses inside the block are in network order.
//
// Every socket is configured by a short text of an address:
//   "INET;10.1.2.3;5000"   IPv4 address and port (port optional when parsing;
//                          any C integer base: 5000, 0x1388, 011610)
//   "INET6;::1;8080"       IPv6 address in the system's notation, optional port
//   "UNIX;/run/x.sock"     path of 1 to 107 characters
// Parse reads these texts, ToString prints them; the prefixes are matched
// exactly, case-sensitively.
//
// Invariants: m_sockaddr is null exactly when the address is empty, and then
// m_length is 0; otherwise m_length is the full size of the family's layout
// (16, 28, sizeof(sockaddr_un)) and the block's first 16-bit field is the
// family. m_ipv6_value is written only by parsing an INET6 text (and by callers
// directly); copies of an address do not carry it.
//
// Only the multicast operations trace; everything else reports by its result.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/core/uint128.h"

namespace Morvane {

class SocketAddr {
  public:
    // Empty address.
    SocketAddr();
    // A zeroed address of family AF_UNIX (1), AF_INET (2) or AF_INET6 (10);
    // any other family gives the empty address.
    explicit SocketAddr(int family);
    // Parse of the text; empty when the text does not parse.
    explicit SocketAddr(const string& text);
    // AssignSockaddr / AssignSockaddrPort; empty on failure.
    SocketAddr(const sockaddr* raw, uint32_t length);
    SocketAddr(const sockaddr* raw, uint32_t length, uint16_t port);
    // Copies the block like Assign (m_ipv6_value starts at zero).
    SocketAddr(const SocketAddr& other);
    virtual ~SocketAddr();

    // Assign, result ignored: assigning an empty address leaves this one as
    // it was.
    SocketAddr& operator=(const SocketAddr& other);

    // Frees the block: the address becomes empty.
    void Clear();
    // True at once when the address already has this family (block and
    // contents kept); otherwise a fresh zeroed block for the family. False,
    // and empty, for a family other than 1, 2 and 10.
    bool EnsureFamily(int family);

    // Reads a text form. A text without a known prefix empties the address;
    // after any other failure the address may have switched family or hold
    // partly written fields.
    bool Parse(string text);
    // 2 for "INET;", 10 for "INET6;", 1 for "UNIX;", else 0; on success the
    // prefix is removed from the text.
    static int ParseFamily(string& text);
    // The text starts with a known prefix.
    static bool IsValidText(string text);

    // Family 2 with the address (a number, first dotted part most
    // significant) and the port.
    bool SetInet(uint32_t address, uint16_t port);

    // Takes the other's family and block bytes. False, and this address
    // unchanged, when the other is empty.
    bool Assign(const SocketAddr& other);
    // Assign, then the port; false for families other than 2 and 10.
    bool AssignWithPort(const SocketAddr& other, uint16_t port);
    // Takes the family and bytes of a raw system address. At most length
    // bytes are read (never more than the family's size); bytes the raw
    // address does not supply are zero. False for a null pointer, a length
    // too short for the family field, or an unknown family (then empty).
    bool AssignSockaddr(const sockaddr* raw, uint32_t length);
    // AssignSockaddr, then the port; false for families other than 2 and 10.
    bool AssignSockaddrPort(const sockaddr* raw, uint32_t length, uint16_t port);

    // Equal lengths and equal block bytes; two empty addresses are equal.
    bool operator==(const SocketAddr& other) const;

    // The family field, 0 when empty.
    int GetFamily() const;
    // Address (a number, first dotted part most significant) and port of a
    // family-2 address; false otherwise, outputs untouched.
    bool GetInet(uint32_t& address, uint16_t& port) const;
    // 224.0.0.0/4 for family 2, ff00::/8 for family 10.
    bool IsMulticast() const;
    // Exactly 127.0.0.1 for family 2; ::1 or ::ffff:127.0.0.1 for family 10.
    bool IsLoopback() const;
    // Family 2: the name of the interface that owns this address, else "".
    string GetInterfaceName() const;

    // The full text form; "" for an empty address.
    string ToString() const;
    // The same with the given port in place of the stored one.
    string ToStringWithPort(uint16_t port) const;
    // Prefix and address without the port: "INET;%s", "INET6;%s", "UNIX;%s".
    string AddressText() const;
    // The address alone (no prefix, no port); "" for UNIX and empty.
    static string AddressOnlyText(const SocketAddr& address);
    // The host part of a text: dotted quad, IPv6 text or UNIX path; false when
    // the text does not parse.
    static bool HostText(string text, string& host);
    // The full text form of a raw system address, with its own port or the
    // given one; "" for a null pointer or an unknown family. The raw address
    // must hold the full size of its family.
    static string FormatSockaddr(const sockaddr* raw);
    static string FormatSockaddrPort(const sockaddr* raw, uint16_t port);
    // "INET;" + dotted quad + ";" + port.
    static string InetText(uint32_t address, uint16_t port);
    // "INET6;::;<port>".
    static string Inet6AnyText(uint16_t port);
    // "INET;127.0.0.1;<port>".
    static string LoopbackText(uint16_t port);
    // "INET;<host>;<port>" or "INET6;<host>;<port>" for a numeric host; ""
    // when the host is not a numeric address.
    static string ResolveText(string host, uint16_t port);

    // Joins this IPv4 group on socket fd: on the named interface (an unknown
    // name lets the system choose) and then sends through it; with an empty
    // name on every interface of the system.
    bool JoinMulticastGroup(int fd, const string& interface) const;
    // Sends to this IPv4 group from socket fd through the named interface
    // ("" lets the system choose).
    bool SetMulticastTransmitInterface(int fd, const string& interface) const;

    // The system address for bind, connect, sendto; null when empty.
    const sockaddr* GetSockaddr() const { return reinterpret_cast<const sockaddr*>(m_sockaddr); }
    // Its length in bytes; 0 when empty.
    uint32_t GetLength() const { return m_length; }

  private:
    // The port field of a family-2 or family-10 block.
    bool SetPortField(uint16_t port);
    uint16_t GetPortField() const;

    uint8_t* m_sockaddr;  // heap block in the system layout, null when empty
    uint32_t m_length;    // size of the block, 0 when empty

  public:
    // The IPv6 address as a number (first 8 bytes in the high half); set by
    // parsing an INET6 text, read and written directly by the classifier.
    UInt128 m_ipv6_value;
};

}  // namespace Morvane
