// DhcpResponder: the replies of one DHCP server, DHCPOFFER, DHCPACK and
// DHCPNAK, built into frames of the stack's form and handed up.
//
// It holds what the replies carry (the VLAN and its own address, the settings
// the server parsed at its setup, the extension options); the server fills
// these fields when it is set up and sends each frame on through
// DeliverReply. A reply frame is always the 4-byte prefix, a 20-byte IPv4
// header, the UDP header and a 548-byte message (580 bytes), so its message
// lies 32 bytes behind the data start.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"

class MssgBuf;

namespace Morvane {

// One configured extension option, as the option group gives it: code (valid
// 1 to 255), type ("ipv4_address", "string" or "hex_binary") and data text.
struct dhcp_extensions {
    int32_t m_code = 0;
    Morvane::string m_type;
    Morvane::string m_data;
};

class DhcpResponder {
  public:
    explicit DhcpResponder(uint16_t vlan_id);
    DhcpResponder(const DhcpResponder&) = delete;
    DhcpResponder& operator=(const DhcpResponder&) = delete;
    virtual ~DhcpResponder();

    // A new reply frame: prefix, IPv4 header (total length 576, id 0xBABE,
    // TTL 35, UDP, source the own address, destination 0.0.0.0), UDP header
    // (67 to 68, length 556) and 548 zero bytes; null when the pool has none.
    MssgBuf* AllocResponse();
    // The message of a frame made by AllocResponse.
    static uint8_t* ResponsePayload(MssgBuf* frame);
    // Sets the IPv4 and UDP checksums and hands the frame on; a refused frame
    // is released here. True when it was taken.
    bool SendResponse(MssgBuf* frame);
    // The replies to a received request; request_length is the number of its
    // bytes that may be read (its options are walked within them). True when
    // a reply was handed on.
    bool SendOffer(const uint8_t* request, uint32_t request_length, IpAddr address);
    bool SendAck(const uint8_t* request, IpAddr address, uint32_t request_length);
    bool SendNak(const uint8_t* request);

    uint16_t GetVlanId() const { return m_vlan_id; }
    const Dlist<dhcp_extensions>& Extensions() const { return m_extensions; }
    const RangeSet<IpAddr>& ExtAddress() const { return m_ext_address; }

  protected:
    // Where a finished reply goes: the server's upper layer. False leaves the
    // frame with the caller.
    virtual bool DeliverReply(MssgBuf* frame) = 0;

    // The fixed fields and options that OFFER and ACK share.
    void FillGrant(uint8_t* reply, const uint8_t* request, uint32_t request_length, IpAddr address,
                   uint8_t type);

    uint16_t m_vlan_id;
    IpAddr m_own_address;  // the modem's address and netmask on the VLAN
    IpAddr m_netmask;
    // What OFFER and ACK carry, set by the server's setup.
    uint32_t m_lease_seconds = 43200;    // option 51
    IpAddr m_dns1, m_dns2;               // option 6
    IpAddr m_gateway;                    // option 3
    IpAddr m_next_server;                // siaddr, 0.0.0.0 when not configured
    Morvane::string m_server_hostname;   // sname
    Morvane::string m_boot_filename;     // file
    Morvane::string m_tftp_server_name;  // option 66, only when asked for
    IpAddr m_option_150;                 // option 150, only when asked for
    // Every "ipv4_address" extension carries this one set.
    RangeSet<IpAddr> m_ext_address;
    // In configuration order; those with a code outside 1-255 are not sent.
    Dlist<dhcp_extensions> m_extensions;
};

}  // namespace Morvane
