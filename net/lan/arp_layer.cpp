/*
 * Resolves a packet's next hop to a destination MAC on the way down, and learns from and answers
 * ARP frames on the way up. The layer and its cache call each other: a missed lookup comes back as
 * SendRequest, a learned address as FlushPending, an entry that expires or is replaced as
 * DropPending. Packets waiting in between sit in the pending queue, matched by VLAN id and next
 * hop. Start must run first, since it creates the cache and supplies the MAC that requests and
 * replies carry. The console command at the end reads and adjusts the same state.
 */
#include "net/lan/arp_layer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/number_helpers.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/ipv4/mac_text.h"

namespace Morvane::ARP {

namespace {

// Rows stand in the order of the Param enum, because values are read by index: kQuery is row 0,
// kReply row 1.
const ParamDef kParamDefs[Layer::kParamCount] = {
    {"query", Value(int32_t{1})},
    {"reply", Value(int32_t{0})},
};

// Same rule as above, with the Stat enum; the console prints the counters in this order too.
const ParamDef kStatDefs[Layer::kStatCount] = {
    {"queries", Value(uint32_t{0})}, {"replies", Value(uint32_t{0})},
    {"rx_norm", Value(uint32_t{0})}, {"rx_vlan", Value(uint32_t{0})},
    {"tx_norm", Value(uint32_t{0})}, {"tx_vlan", Value(uint32_t{0})},
};

const char kReleaser[] = "arp";

constexpr uint16_t kAdminVlan = 1;
constexpr uint16_t kVlanIdMask = 0x0FFF;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kHardwareEthernet = 1;
constexpr uint16_t kProtocolIpv4 = 0x0800;
constexpr uint8_t kHardwareLength = 6;
constexpr uint8_t kProtocolLength = 4;
// Operations; the layer's own kReply names its parameter.
constexpr uint16_t kOpRequest = 1;
constexpr uint16_t kOpReply = 2;
constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kNextHopPrefix = 4;
constexpr int kTraceLevel = 9;
constexpr int kDebugOnLevel = 3;

// The stack form: VLAN word, EtherType, then the ARP body.
constexpr uint32_t kBody = 4;
// Offsets in an Ethernet/IPv4 body, the only kind read.
constexpr uint32_t kOperation = 6;
// Each offset is the one before plus its field's size: 8 + 6 = 14, 14 + 4 = 18, 18 + 6 = 24, and
// 24 + 4 gives the 28 bytes of the body.
constexpr uint32_t kSenderMac = 8;
constexpr uint32_t kSenderIp = 14;
constexpr uint32_t kTargetMac = 18;
constexpr uint32_t kTargetIp = 24;
constexpr uint32_t kBodyLength = 28;

const uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kZeroMac[6] = {0, 0, 0, 0, 0, 0};

// Masks off the top four bits of the VLAN word, so 0xA005 reads as VLAN 5. The caller must have
// checked that two bytes are there.
uint16_t VlanOf(const MssgBuf* buffer) { return LoadBe16(buffer->Data()) & kVlanIdMask; }

bool IsMulticast(IpAddr address) { return (address.ToU32() >> 28) == 0xEu; }

}  // namespace

// The value arrays are declared before the two sets in the class, so they are already constructed
// when the sets receive them.
Layer::Layer(VLAN::Interface* vlans)
    : Protocol("arp"),
      Timer::Periodic("arp"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_vlans(vlans),
      m_pending("arp") {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() {
    Deactivate();
    while (MssgBuf* buffer = m_pending.First()) {
        m_pending.Remove(buffer);
        // The queue's name, as a constant: the pool keeps the releaser's pointer.
        MssgBuf::Release(buffer, kReleaser);
    }
}

bool Layer::Start(Group* group, const uint8_t* own_mac) {
    if (!m_cache) {
        // A repeated Start keeps the cache and the hosts learned so far; only the settings, the
        // MAC pointer and the timer are renewed.
        m_cache.reset(new (std::nothrow) Cache(this));
        if (!m_cache) return false;
    }
    m_params.Load(group);
    m_own_mac = own_mac;
    return Timer::Periodic::Start(kPeriodMs);
}

IpAddr Layer::OwnAddress(uint16_t vlan_id) const {
    return m_vlans != nullptr ? m_vlans->GetAddress(vlan_id) : IP_ADDR_ANY;
}

void Layer::SendDown(MssgBuf* buffer) {
    // A refusal leaves the buffer with this layer, so it has to be released here; callers must not
    // touch it afterwards.
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kReleaser);
}

const uint8_t* Layer::Lookup(uint16_t vlan_id, IpAddr address) {
    return m_cache ? m_cache->Lookup(vlan_id, address) : nullptr;
}

void Layer::Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) {
    if (m_cache) m_cache->Update(vlan_id, address, mac);
}

void Layer::OnTimeout(uint32_t /*now*/) {
    // Ageing counts calls, not time: Tick is given no clock, so kPeriodMs decides how long one
    // step of an entry's life lasts.
    if (m_cache) m_cache->Tick();
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_length < 2) {
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    const uint16_t vlan_id = VlanOf(buffer);
    // Counted before the next hop is resolved, so queued and dropped packets are included, and a
    // later flush does not count them again.
    m_stats.IncUInt(vlan_id == kAdminVlan ? kTxNorm : kTxVlan);

    const IpAddr next_hop = buffer->m_next_hop;
    uint8_t mac[6];
    if (next_hop == IP_ADDR_BROADCAST) {
        std::memcpy(mac, kBroadcastMac, sizeof(mac));
    } else if (IsMulticast(next_hop)) {
        mac[0] = 0x01;
        mac[1] = 0x00;
        mac[2] = 0x5E;
        mac[3] = next_hop.m_bytes[1] & 0x7F;
        mac[4] = next_hop.m_bytes[2];
        // On a miss the request goes down during this call, before the packet is queued; a packet
        // that then finds no room is lost although its host was asked for.
        mac[5] = next_hop.m_bytes[3];
    } else if (const uint8_t* found = Lookup(vlan_id, next_hop)) {
        std::memcpy(mac, found, sizeof(mac));
    } else if (m_params.GetInt(kQuery) != 0) {
        // Kept in the metadata because the prefix added next moves the VLAN word away from the
        // front, where VlanOf would look.
        buffer->m_vlan_id = vlan_id;
        if (m_pending.Count() >= kPendingLimit || !buffer->Prepend(kNextHopPrefix)) {
            MssgBuf::Release(buffer, kReleaser);
            return true;
        }
        StoreBe32(buffer->Data(), next_hop.ToU32());
        m_pending.PushBack(buffer);
        return true;
    } else {
        std::memcpy(mac, kBroadcastMac, sizeof(mac));
    }
    std::memcpy(buffer->m_next_hop_mac, mac, sizeof(mac));
    SendDown(buffer);
    return true;
}

void Layer::SendRequest(uint16_t vlan_id, IpAddr address) {
    // With "query" 0 only VLAN 1 stays silent. On VLAN 5 a miss still sends a request, while
    // PushDown sends the packet itself to the broadcast MAC.
    if (vlan_id == kAdminVlan && m_params.GetInt(kQuery) == 0) return;
    if (m_own_mac == nullptr) return;
    MssgBuf* buffer = MssgBuf::Allocate(kReleaser, kHeadroom);
    if (buffer == nullptr) return;
    // Takes 4 + 28 = 32 bytes. The stores below write every one of them, so no old buffer content
    // is sent.
    if (!buffer->Append(kBody + kBodyLength)) {
        MssgBuf::Release(buffer, kReleaser);
        return;
    }
    uint8_t* frame = buffer->Data();
    StoreBe16(frame, vlan_id & kVlanIdMask);
    StoreBe16(frame + 2, kEtherTypeArp);
    uint8_t* body = frame + kBody;
    StoreBe16(body, kHardwareEthernet);
    StoreBe16(body + 2, kProtocolIpv4);
    body[4] = kHardwareLength;
    body[5] = kProtocolLength;
    StoreBe16(body + kOperation, kOpRequest);
    std::memcpy(body + kSenderMac, m_own_mac, 6);
    // On a VLAN without an address the sender goes out as 0.0.0.0.
    StoreBe32(body + kSenderIp, OwnAddress(vlan_id).ToU32());
    std::memcpy(body + kTargetMac, kZeroMac, 6);
    StoreBe32(body + kTargetIp, address.ToU32());
    std::memcpy(buffer->m_next_hop_mac, kBroadcastMac, 6);
    m_stats.IncUInt(kQueries);
    SendDown(buffer);
}

void Layer::TakePending(uint16_t vlan_id, IpAddr address, const uint8_t* mac) {
    MssgBuf* buffer = m_pending.First();
    while (buffer != nullptr) {
        // Fetched first, since the buffer may be released or handed to the lower layer before the
        // step to the next one.
        MssgBuf* next = m_pending.Next(buffer);
        if (buffer->m_vlan_id == vlan_id && buffer->m_length >= kNextHopPrefix &&
            IpAddr(LoadBe32(buffer->Data())) == address) {
            m_pending.Remove(buffer);
            // Stripping the prefix puts the VLAN word back in front, the form the lower layer
            // expects. The walk runs from the front, so packets leave in the order they came.
            if (mac == nullptr || !buffer->StripFront(kNextHopPrefix)) {
                MssgBuf::Release(buffer, kReleaser);
            } else {
                std::memcpy(buffer->m_next_hop_mac, mac, 6);
                SendDown(buffer);
            }
        }
        buffer = next;
    }
}

void Layer::DropPending(uint16_t vlan_id, IpAddr address) {
    TakePending(vlan_id, address, nullptr);
}

void Layer::FlushPending(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) {
    // A null MAC would make TakePending drop the packets, so here it leaves them waiting instead.
    if (mac != nullptr) TakePending(vlan_id, address, mac);
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length < 2) return false;
    const uint16_t vlan_id = VlanOf(buffer);
    m_stats.IncUInt(vlan_id == kAdminVlan ? kRxNorm : kRxVlan);

    // Only the Ethernet/IPv4 form is read, so every address lies at a fixed
    // place inside the 28 bytes; lengths from the frame never steer a read.
    if (buffer->m_length < kBody + kBodyLength) return false;
    const uint8_t* body = buffer->Data() + kBody;
    if (LoadBe16(body) != kHardwareEthernet || LoadBe16(body + 2) != kProtocolIpv4 ||
        body[4] != kHardwareLength || body[5] != kProtocolLength) {
        return false;
    }

    const IpAddr own = OwnAddress(vlan_id);
    const uint16_t operation = LoadBe16(body + kOperation);
    const IpAddr sender(LoadBe32(body + kSenderIp));
    const IpAddr target(LoadBe32(body + kTargetIp));
    if (operation == kOpReply) {
        // A reply teaches only when addressed to this VLAN's own address. The second test keeps a
        // VLAN without one from accepting replies to 0.0.0.0.
        if (target == own && !(own == IP_ADDR_ANY)) Update(vlan_id, sender, body + kSenderMac);
        return false;
    }
    if (operation != kOpRequest) return false;
    // Must come before HandleRequest, where the hook or the reply may overwrite the sender fields.
    // Any well-formed request teaches its sender, whatever its target.
    Update(vlan_id, sender, body + kSenderMac);
    return HandleRequest(buffer, vlan_id, own);
}

bool Layer::HandleRequest(MssgBuf* buffer, uint16_t vlan_id, IpAddr own) {
    // The defaults let the request through, so with no hook set this layer handles it itself.
    VRRPReponse_t answer;
    m_vrrp_hook.invoke(&answer, buffer);
    if (answer.m_reply_ready) {
        m_stats.IncUInt(kReplies);
        // The lower layer's answer is returned directly instead of using SendDown: on a refusal
        // the caller releases the frame, and SendDown would have released it already.
        return m_lower != nullptr && m_lower->PushDown(buffer);
    }
    if (!answer.m_pass_on) return false;

    // The hook may have rewritten the frame; it is read again, bounds first.
    if (buffer->m_length < kBody + kBodyLength) return false;
    uint8_t* body = buffer->Data() + kBody;
    const IpAddr sender(LoadBe32(body + kSenderIp));
    const IpAddr target(LoadBe32(body + kTargetIp));
    // Spares building two address strings when nobody listens.
    if (!m_debug.IsEmpty()) {
        ChannelLevelPrintf(&m_debug, kTraceLevel, "Received ARP Request from %s to %s\n",
                           sender.ToString().c_str(), target.ToString().c_str());
    }
    // A VLAN without an address of its own answers nothing, probes for
    // 0.0.0.0 included.
    if (!(target == own) || own == IP_ADDR_ANY) return false;
    ChannelLevelPrintf(&m_debug, kTraceLevel, "ARP request for my address!!!\n");
    if (vlan_id == kAdminVlan && m_params.GetInt(kReply) == 0) {
        ChannelLevelPrintf(&m_debug, kTraceLevel,
                           "Not responding since Kernel would respond for Admin VLAN!!!\n");
        return false;
    }
    if (m_own_mac == nullptr) return false;

    uint8_t requester[6];
    std::memcpy(requester, body + kSenderMac, sizeof(requester));
    std::memcpy(buffer->m_next_hop_mac, requester, sizeof(requester));
    StoreBe16(body + kOperation, kOpReply);
    std::memcpy(body + kTargetMac, requester, sizeof(requester));
    StoreBe32(body + kTargetIp, sender.ToU32());
    std::memcpy(body + kSenderMac, m_own_mac, 6);
    StoreBe32(body + kSenderIp, own.ToU32());
    m_stats.IncUInt(kReplies);
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

namespace {

struct TableWalk {
    Writable* session;
};

void PrintEntry(uint16_t vlan_id, IpAddr address, const uint8_t* mac, uint16_t counter, bool used,
                void* context) {
    // Seventeen characters, as in 00:11:22:33:44:55, and the terminator. An entry still waiting
    // for its MAC has none and prints as ff:ff:ff:ff:ff:ff.
    char mac_text[18];
    FormatMacAddress(mac_text, sizeof(mac_text), mac != nullptr ? mac : kBroadcastMac, 0);
    static_cast<TableWalk*>(context)->session->Printf(
        "%4u %-17s %-15s [%3u] (%c)\r\n", static_cast<unsigned>(vlan_id), mac_text,
        address.ToString().c_str(), static_cast<unsigned>(counter), used ? '+' : '-');
}

}  // namespace

int ArpCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    if (session == nullptr) return 0;
    const char* command = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "arp";
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "help";
    // Without a layer every word ends in the usage text, so the branches below can use the pointer
    // unchecked.
    if (layer == nullptr) word = "help";

    if (std::strcmp(word, "table") == 0) {
        session->Printf("%-4s %-17s %-15s [%-3s]\r\n", "VLAN", "MAC-Address", "IP-Address", "TTL");
        TableWalk walk{session};
        if (Table* table = layer->GetTable()) table->ForEach(&PrintEntry, &walk);
        return 0;
    }
    if (std::strcmp(word, "stats") == 0) {
        // The word can only have come from argv[1], so argc is at least 2 and the remaining count
        // is never negative.
        return layer->Stats().HandleCommand(session, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "params") == 0) {
        return layer->Params().HandleCommand(session, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "debug") == 0) {
        // A bare "debug" switches the output on, as "debug on" does.
        const char* how = argc > 2 && argv[2] != nullptr ? argv[2] : "on";
        if (std::strcmp(how, "off") == 0) {
            session->Printf("Quenching ARP Debug output\n");
            layer->DebugChannel().RemoveMember(session);
            return 0;
        }
        int level = 0;
        if (std::strcmp(how, "on") == 0) {
            level = kDebugOnLevel;
        } else if (IsDecimalWord(how)) {
            const unsigned long value = std::strtoul(how, nullptr, 10);
            // Larger numbers are capped to fit an int: 3000000000 becomes 2147483647.
            level = value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value);
        } else {
            session->Printf("USAGE: %s {help|stats|params|table}\r\n", command);
            return 0;
        }
        // A session already listening just gets the new level, as when "debug 12" follows "debug
        // on".
        layer->DebugChannel().AddMember(level, session);
        session->Printf("Enabling ARP Debug output (DebugLevel:%d)\n", level);
        return 0;
    }
    session->Printf("USAGE: %s {help|stats|params|table}\r\n", command);
    return 0;
}

}  // namespace Morvane::ARP
