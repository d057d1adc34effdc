#include "net/dhcp/dhcp_server.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_server_texts.h"
#include "net/lan/arp_cache.h"

namespace Morvane {

namespace {

namespace T = DhcpTexts;

constexpr uint8_t kProtocolUdp = 17;
constexpr uint32_t kIpBase = kDhcpFramePrefix;

const ParamDef kParamDefs[DHCPServer::kParamCount] = {
    {"dhcp_mode", Value(int32_t{0})},
    {"dhcp_relayto", Value("Invalid IP")},
    {"dhcp_lease_seconds", Value(int32_t{43200})},
    {"dhcp_lease_range", Value("Invalid Range")},
    {"dhcp_dns_server_ip", Value("Invalid IP")},
    {"dhcp_dns_server2_ip", Value("Invalid IP")},
    {"dhcp_gateway_ip", Value("Invalid IP")},
    {"dhcp_address_of_server", Value("Invalid Ip")},
    {"dhcp_server_hostname", Value("")},
    {"dhcp_boot_filename", Value("")},
    {"dhcp_tftp_server_name", Value("")},
    {"dhcp_option_150", Value("Invalid Ip")},
};

// The header length of a frame's IPv4 header when the frame holds it and the
// UDP header behind it; 0 otherwise.
uint32_t UdpFrameHeaderLength(const MssgBuf* frame) {
    if (frame->m_length < kIpBase + 20) return 0;
    const uint8_t* ip = frame->Data() + kIpBase;
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4;
    if ((ip[0] >> 4) != 4 || ihl < 20 || ip[9] != kProtocolUdp) return 0;
    if (frame->m_length < kIpBase + ihl + 8) return 0;
    return ihl;
}

Morvane::string MacText(const uint8_t* mac) {
    return Morvane::string::Format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                                   mac[4], mac[5]);
}

// The address an option carries, when the option holds four bytes.
bool AddressOption(const uint8_t* message, int code, uint32_t length, IpAddr* out) {
    const uint8_t* data = GetOption(message, code, length);
    if (data == nullptr || data[-1] < 4) return false;
    *out = DhcpReadAddr(data);
    return true;
}

// How many addresses a set holds, in 64 bits: the whole space does not fit 32.
uint64_t AddressCount(const RangeSet<IpAddr>& set) {
    uint64_t count = 0;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
        count += uint64_t{node->m_value.m_high.ToU32()} - node->m_value.m_low.ToU32() + 1;
    return count;
}

// Reads the text into a set of at most limit addresses; on refusal the set
// is left as it was.
bool ReadBoundedSet(RangeSet<IpAddr>& set, const char* text, uint32_t limit) {
    RangeSet<IpAddr> read;
    if (!parse_rangeset(read, text, 0) || AddressCount(read) > limit) {
        RangeSetClear(read);
        return false;
    }
    RangeSetClear(set);
    while (auto* node = read.First()) {
        read.Remove(node);
        set.PushBack(node);
    }
    return true;
}

const char* Text(const ParamSet& params, int index) {
    const char* text = params.GetValue(index).AsString();
    return text != nullptr ? text : "";
}

}  // namespace

DHCPServer::DHCPServer(uint16_t vlan_id, ARP::Interface* arp, VLAN::Interface* vlans)
    : Protocol("DHCPServer"),
      Timer::Oneshot("dhcp"),
      DhcpPool(vlan_id, arp),
      m_vlans(vlans),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_lock("DHCP sema", 1),
      m_status(T::kDisabled) {
    m_params.ResetToDefaults();
}

DHCPServer::~DHCPServer() = default;

bool DHCPServer::Fail(const Morvane::string& text) {
    m_state = kFailed;
    m_status = text;
    TraceLevelPrintf(0, "%s\n", text.c_str());
    return false;
}

bool DHCPServer::Initialize(Group* group) {
    m_params.ResetToDefaults();
    m_params.Load(group);
    if (m_vlans != nullptr) {
        m_own_address = m_vlans->GetAddress(GetVlanId());
        m_netmask = m_vlans->GetNetmask(GetVlanId());
    }
    const int32_t mode = m_params.GetInt(kMode);
    if (mode == kModeRelay) return SetUpRelay();
    if (mode != kModeServer) return Fail(Morvane::string::Format(T::kUnknownMode, mode));

    StartTimer(kScanMs);

    for (int i = 1; group != nullptr && i <= kMaxExtensions; ++i) {
        const Morvane::string code_key = Morvane::string::Format("dhcp_opt_code_%d", i);
        const char* code = group->GetValue(code_key.c_str());
        if (code == nullptr) break;
        const char* type = group->GetValue(Morvane::string::Format("dhcp_opt_type_%d", i).c_str());
        const char* data = group->GetValue(Morvane::string::Format("dhcp_opt_data_%d", i).c_str());
        dhcp_extensions ext;
        ext.m_code = static_cast<int32_t>(std::strtol(code, nullptr, 10));
        ext.m_type = Morvane::string(type != nullptr ? type : "");
        ext.m_data = Morvane::string(data != nullptr ? data : "");
        if (std::strcmp(ext.m_type.c_str(), "ipv4_address") == 0) {
            DhcpTrace(1, "%s", T::kExtAddressParse);
            // Every "ipv4_address" extension carries one set: the last one's.
            (void)parse_rangeset(m_ext_address, ext.m_data.c_str(), 0);
        }
        m_extensions.PushBack(new Dlist<dhcp_extensions>::Node(std::move(ext)));
    }

    if (group != nullptr && group->FindKey("dhcp_lease_range") != nullptr) {
        const char* ranges = Text(m_params, kLeaseRange);
        if (!ReadBoundedSet(m_lease_ranges, ranges, kMaxPoolAddresses))
            return Fail(Morvane::string::Format(T::kInvalidLeaseRange, ranges));
    } else if (m_netmask == IP_ADDR_BROADCAST) {
        return Fail(Morvane::string(T::kHostNetmask));
    } else if (m_netmask == IP_ADDR_ANY) {
        // A VLAN without settings has no subnet: its range would be the whole
        // address space.
        return Fail(Morvane::string(T::kNoSubnet));
    } else if (~m_netmask.ToU32() - 1 > kMaxPoolAddresses) {
        return Fail(
            Morvane::string::Format(T::kSubnetTooLarge, static_cast<unsigned>(kMaxPoolAddresses)));
    } else {
        const uint32_t own = m_own_address.ToU32();
        const uint32_t mask = m_netmask.ToU32();
        RangeSetInsert(m_lease_ranges, IpAddr((own & mask) + 1), IpAddr((own | ~mask) - 1));
    }

    IpAddr dns1, dns2, gateway;
    if (!ParseIpv4(Text(m_params, kDnsServer), dns1) ||
        !ParseIpv4(Text(m_params, kDnsServer2), dns2) ||
        !ParseIpv4(Text(m_params, kGateway), gateway))
        return Fail(Morvane::string(T::kBadServerParams));
    m_dns1 = dns1;
    m_dns2 = dns2;
    m_gateway = gateway;
    m_option_150 = IP_ADDR_ANY;
    (void)ParseIpv4(Text(m_params, kOption150), m_option_150);
    m_next_server = IP_ADDR_ANY;
    (void)ParseIpv4(Text(m_params, kAddressOfServer), m_next_server);
    m_tftp_server_name = Morvane::string(Text(m_params, kTftpServerName));
    m_server_hostname = Morvane::string(Text(m_params, kServerHostname));
    m_boot_filename = Morvane::string(Text(m_params, kBootFilename));
    m_lease_seconds = static_cast<uint32_t>(m_params.GetInt(kLeaseSeconds));

    BuildPool();
    m_scan_in_progress = false;
    m_state = kOperating;
    m_status = Morvane::string(T::kOperatingServer);
    return true;
}

bool DHCPServer::SetUpRelay() {
    const char* targets = Text(m_params, kRelayTo);
    if (!ReadBoundedSet(m_relay_ranges, targets, kMaxRelayTargets))
        return Fail(Morvane::string::Format(T::kRelayParseFailed, targets));
    for (auto* node = m_relay_ranges.First(); node != nullptr; node = m_relay_ranges.Next(node)) {
        const uint32_t high = node->m_value.m_high.ToU32();
        for (uint32_t address = node->m_value.m_low.ToU32();; ++address) {
            m_relay_addrs.PushBack(new Dlist<RelayAddrList>::Node(RelayAddrList{IpAddr(address)}));
            if (address == high) break;
        }
    }
    m_state = kOperating;
    m_status = Morvane::string(T::kOperatingRelay);
    return true;
}

void DHCPServer::Disable() {
    StopTimer();
    RangeSetClear(m_relay_ranges);
    while (auto* node = m_relay_addrs.First()) delete node;
    RangeSetClear(m_lease_ranges);
    RangeSetClear(m_ext_address);
    while (auto* node = m_extensions.First()) delete node;
    m_state = kDisabled;
    m_status = Morvane::string(T::kDisabled);
    while (auto* node = m_msg_queue.First()) delete node;
    m_queue_full_traced = false;
    ClearPool();
}

void DHCPServer::StartTimer(uint32_t ms) {
    if (IsActive()) return;
    DhcpTrace(3, T::kTimerStarted, static_cast<int>(ms));
    Start(ms);
}

void DHCPServer::StopTimer() {
    if (!IsActive()) return;
    DhcpTrace(3, "%s", T::kTimerStopped);
    Deactivate();
}

void DHCPServer::OnTimeout(uint32_t now) {
    if (m_params.GetInt(kMode) != kModeServer) return;
    DhcpTrace(3, "%s", T::kTimeout);
    m_lock.Lock(-1);
    PreenAddrs(now);
    m_lock.Unlock();
}

bool DHCPServer::PushUp(MssgBuf* frame) { return m_upper != nullptr && m_upper->PushUp(frame); }

bool DHCPServer::DeliverReply(MssgBuf* frame) { return PushUp(frame); }

bool DHCPServer::PushDown(MssgBuf* frame) {
    DhcpTrace(6, "%s", T::kPushDown);
    const uint32_t ihl = frame != nullptr ? UdpFrameHeaderLength(frame) : 0;
    if (m_state == kOperating && ihl != 0 &&
        LoadBe16(frame->Data() + kIpBase + ihl + 2) == kDhcpServerPort) {
        DhcpTrace(0, "%s", T::kGotPacket);
        m_lock.Lock(-1);
        if (!HandleMessage(frame, frame->Data() + kIpBase + ihl + 8))
            MssgBuf::Release(frame, T::kReleaseRx);
        m_lock.Unlock();
        return true;
    }
    return m_lower != nullptr && m_lower->PushDown(frame);
}

bool DHCPServer::HandleMessage(MssgBuf* frame, uint8_t* message) {
    // The length first: nothing of the message is read before it is known to
    // be there.
    if (frame->m_length < kMinFrameLength) {
        m_status = Morvane::string(T::kShortFrame);
        return false;
    }
    const uint8_t* data = frame->Data();
    if (message < data || message > data + frame->m_length) return false;
    // Measured from behind the real IPv4 header, and never past the datagram.
    uint32_t length = frame->m_length - static_cast<uint32_t>(message - data);
    if (message >= data + 8) {
        const uint32_t udp_length = LoadBe16(message - 4);
        if (udp_length >= 8 && udp_length - 8 < length) length = udp_length - 8;
    }
    if (length < kDhcpOptions || std::memcmp(message + kDhcpCookie, kDhcpMagicCookie, 4) != 0) {
        DhcpTrace(0, "%s", T::kBadCookie);
        return false;
    }
    const uint8_t* type = GetOption(message, kDhcpOptMessageType, length);
    if (type == nullptr || type[-1] < 1) {
        DhcpTrace(0, "%s", T::kNoMessageType);
        return false;
    }
    switch (m_params.GetInt(kMode)) {
        case kModeServer:
            return ServeMessage(frame, message, *type, length);
        case kModeRelay:
            return RelayMessage(frame, message, *type);
        default:
            return false;
    }
}

void DHCPServer::Withdraw(const uint8_t* message) {
    const DhcpHwAddr key = DhcpClientKey(message);
    for (auto* node = m_msg_queue.First(); node != nullptr;) {
        auto* next = m_msg_queue.Next(node);
        if (node->m_value.m_chaddr == key) delete node;
        node = next;
    }
    Lease* lease = FindLease(key);
    if (lease == nullptr) return;
    const IpAddr address = lease->m_address;
    DhcpTrace(2, T::kOtherServerChosen, MacText(message + kDhcpChaddr).c_str(),
              address.ToString().c_str());
    TerminateLease(lease);
    MoveOccupiedtoFreeIP(address);
}

bool DHCPServer::ServeMessage(MssgBuf* /*frame*/, const uint8_t* message, uint8_t type,
                              uint32_t length) {
    const uint32_t now = GetTickMs();
    switch (type) {
        case kDhcpDiscover: {
            DhcpTrace(3, "%s", T::kRxDiscover);
            const IpAddr previous = PreviousAddress(message);
            if (!(previous == IP_ADDR_ANY)) {
                SendOffer(message, length, previous);
            } else {
                AddDHCPMessageIntoQueue(now, message, type, length);
            }
            break;
        }
        case kDhcpRequest: {
            DhcpTrace(3, "%s", T::kRxRequest);
            IpAddr server_id;
            if (AddressOption(message, kDhcpOptServerId, length, &server_id) &&
                !(server_id == m_own_address)) {
                DhcpTrace(0, "%s", T::kNotForMe);
                DhcpTrace(3, T::kServerRequested, server_id.ToString().c_str());
                // The client took another server's offer: stay silent, as a NAK
                // would make it drop the lease that server gives, and let go of
                // what this server held for it.
                Withdraw(message);
                break;
            }
            Lease* lease = FindClientLease(message);
            if (lease == nullptr) {
                DhcpTrace(0, "%s", T::kNoOffer);
                SendNak(message);
                break;
            }
            IpAddr requested;
            if (AddressOption(message, kDhcpOptRequestedAddress, length, &requested)) {
                DhcpTrace(0, T::kOptionFound, kDhcpOptRequestedAddress,
                          requested.ToString().c_str());
            } else {
                requested = DhcpReadAddr(message + kDhcpCiaddr);
                DhcpTrace(0, T::kOptionNotFound, kDhcpOptRequestedAddress,
                          requested.ToString().c_str());
            }
            const IpAddr leased = lease->m_address;
            if (requested == leased) {
                RenewLease(lease);
                SendAck(message, leased, length);
                break;
            }
            DhcpTrace(0, "%s", T::kOtherAddress);
            DhcpTrace(0, T::kAskedFor, requested.ToString().c_str());
            DhcpTrace(0, T::kWasOffered, leased.ToString().c_str());
            TerminateLease(lease);
            MoveOccupiedtoFreeIP(leased);
            SendNak(message);
            break;
        }
        case kDhcpRelease: {
            DhcpTrace(3, "%s", T::kRxRelease);
            IpAddr server_id;
            if (!AddressOption(message, kDhcpOptServerId, length, &server_id)) {
                DhcpTrace(0, "%s", T::kNoServerId);
                break;
            }
            DhcpTrace(3, T::kServerRequested, server_id.ToString().c_str());
            if (!(server_id == m_own_address)) {
                DhcpTrace(2, "%s", T::kNotForMe);
                break;
            }
            Lease* lease = FindClientLease(message);
            if (lease == nullptr) {
                DhcpTrace(0, "%s", T::kNoLeaseToRelease);
                break;
            }
            const IpAddr leased = lease->m_address;
            TerminateLease(lease);
            MoveOccupiedtoFreeIP(leased);
            break;
        }
        case kDhcpInform:
            DhcpTrace(2, "%s", T::kInform);
            break;
        default:
            DhcpTrace(1, T::kUnknownType, type);
            break;
    }
    return false;
}

void DHCPServer::AddDHCPMessageIntoQueue(uint32_t /*now*/, const uint8_t* message, uint8_t type,
                                         uint32_t length) {
    DhcpTrace(2, T::kAddToQueue, "AddDHCPMessageIntoQueue", MacText(message + kDhcpChaddr).c_str());
    const DhcpHwAddr key = DhcpClientKey(message);
    for (auto* node = m_msg_queue.First(); node != nullptr; node = m_msg_queue.Next(node)) {
        if (node->m_value.m_chaddr == key) {
            delete node;
            break;
        }
    }
    if (m_msg_queue.Count() >= kMaxQueuedDiscovers) {
        // The client asks again later; the scan below still runs, so that the
        // queue is served.
        ++m_dropped_discovers;
        if (!m_queue_full_traced) {
            m_queue_full_traced = true;
            TraceLevelPrintf(0, T::kQueueFull, static_cast<unsigned>(kMaxQueuedDiscovers),
                             MacText(message + kDhcpChaddr).c_str(),
                             static_cast<unsigned>(m_dropped_discovers));
        }
    } else {
        auto* node = new Dlist<DHCPServerMsg>::Node();
        DHCPServerMsg& entry = node->m_value;
        // The copy is at most one built message long; its length says so, so
        // that no walk over it runs past the copy.
        entry.m_length = length < kDhcpMessageSize ? length : kDhcpMessageSize;
        std::memcpy(entry.m_message, message, entry.m_length);
        entry.m_type = type;
        entry.m_chaddr = key;
        m_msg_queue.PushBack(node);
    }
    if (!m_scan_in_progress) {
        m_scan_in_progress = true;
        ScanIPList();
        StopTimer();
        StartTimer(kScanMs);
        DhcpTrace(2, "%s", T::kStartScan);
    } else {
        DhcpTrace(2, "%s", T::kScanRunning);
    }
}

void DHCPServer::ProcessDHCPMessageQueue(uint32_t /*now*/) {
    DhcpTrace(2, T::kAtFunction, "ProcessDHCPMessageQueue");
    if (m_current_free.IsEmpty()) return;
    while (auto* node = m_msg_queue.First()) {
        const DHCPServerMsg& entry = node->m_value;
        if (!m_current_free.IsEmpty()) {
            const IpAddr address = ChooseAddress(entry.m_message, entry.m_length);
            if (!(address == IP_ADDR_ANY))
                AllocateLease(address, entry.m_chaddr.m_bytes, ALLOCATED);
            SendOffer(entry.m_message, entry.m_length, address);
            DhcpTrace(2, T::kLeaseTo, address.ToString().c_str());
        } else {
            DhcpTrace(2, "%s", T::kNoFreeIp);
        }
        delete node;
    }
    m_queue_full_traced = false;
}

bool DHCPServer::IsRelayTarget(IpAddr address) const {
    for (auto* node = m_relay_addrs.First(); node != nullptr; node = m_relay_addrs.Next(node))
        if (node->m_value.m_address == address) return true;
    return false;
}

bool DHCPServer::RelayMessage(MssgBuf* frame, uint8_t* message, uint8_t type) {
    if (type < kDhcpDiscover || type > kDhcpRelease) {
        DhcpTrace(1, "%s", T::kRelayUnknownType);
        return false;
    }
    DhcpTrace(2, T::kRelayRx, DhcpMessageTypeName(type), type);
    uint8_t* ip = frame->Data() + kIpBase;
    const uint32_t ihl = UdpFrameHeaderLength(frame);
    const uint32_t offset = static_cast<uint32_t>(message - frame->Data());
    // The checksums are computed over the whole datagram, which must be there.
    if (ihl == 0 || offset != kIpBase + ihl + 8 || !MssgBuf::CheckIpLength(frame, ip)) return false;
    uint8_t* udp = ip + ihl;
    const IpAddr giaddr = DhcpReadAddr(message + kDhcpGiaddr);

    if (LoadBe16(udp) == kDhcpClientPort) {
        if (type != kDhcpDiscover && type != kDhcpRequest) {
            if (type != kDhcpDecline) DhcpTrace(2, "%s", T::kRelayInvalidForClient);
            return false;
        }
        for (auto* node = m_relay_addrs.First(); node != nullptr; node = m_relay_addrs.Next(node)) {
            MssgBuf* copy = MssgBuf::Clone(frame, T::kCloneOwner);
            if (copy == nullptr) {
                DhcpTrace(1, "%s", T::kRelayCloneFailed);
                return false;
            }
            if (!(giaddr == IP_ADDR_ANY)) {
                DhcpTrace(2, "%s", T::kRelayGiaddrSet);
                MssgBuf::Release(copy, T::kReleaseGiaddrSet);
                return false;
            }
            uint8_t* copy_ip = copy->Data() + kIpBase;
            uint8_t* copy_message = copy->Data() + offset;
            DhcpWriteAddr(copy_message + kDhcpGiaddr, m_own_address);
            DhcpWriteAddr(copy_ip + 16, node->m_value.m_address);
            DhcpWriteAddr(copy_ip + 12, m_own_address);
            copy_message[kDhcpHops] = 1;
            Ipv4SetHeaderChecksum(copy_ip);
            UdpSetChecksum(copy_ip);
            if (!PushUp(copy)) MssgBuf::Release(copy, T::kReleaseSendFailed);
            DhcpTrace(4, "%s", T::kRelayedToServer);
        }
        MssgBuf::Release(frame, T::kReleaseRelayed);
        return true;
    }

    // From a server: only a configured target answering from the server port
    // is believed, as the reply goes out to the clients and into the ARP table.
    const IpAddr source = DhcpReadAddr(ip + 12);
    const uint16_t source_port = LoadBe16(udp);
    if (source_port != kDhcpServerPort || !IsRelayTarget(source)) {
        DhcpTrace(1, T::kRelayNotFromTarget, source.ToString().c_str(), source_port);
        return false;
    }
    if (!(giaddr == m_own_address)) {
        DhcpTrace(1, "%s", T::kRelayNotViaMe);
        return false;
    }
    const IpAddr ciaddr = DhcpReadAddr(message + kDhcpCiaddr);
    const IpAddr yiaddr = DhcpReadAddr(message + kDhcpYiaddr);
    IpAddr destination = IP_ADDR_BROADCAST;
    if (message[kDhcpFlags] & kDhcpBroadcastFlag) {
        DhcpTrace(4, "%s", T::kRelayBroadcastFlag);
    } else if (!(ciaddr == IP_ADDR_ANY)) {
        destination = ciaddr;
        DhcpTrace(4, T::kRelayClientAddress, ciaddr.ToU32());
    } else if (!(yiaddr == IP_ADDR_ANY)) {
        if (m_arp != nullptr) m_arp->Update(GetVlanId(), yiaddr, message + kDhcpChaddr);
        destination = yiaddr;
        DhcpTrace(4, T::kRelayYourAddress, yiaddr.ToU32());
    } else {
        DhcpTrace(4, "%s", T::kRelayBroadcast);
    }
    StoreBe16(udp + 2, kDhcpClientPort);
    message[kDhcpHops] = static_cast<uint8_t>(message[kDhcpHops] + 1);
    DhcpWriteAddr(ip + 16, destination);
    Ipv4SetHeaderChecksum(ip);
    UdpSetChecksum(ip);
    if (!PushUp(frame)) MssgBuf::Release(frame, T::kReleaseSendFailed);
    DhcpTrace(4, "%s", T::kRelayedLocally);
    return true;
}

}  // namespace Morvane
