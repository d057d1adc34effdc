/*
 * Rewrites frames in place between the wire form and the stack form by moving the buffer's start
 * and patching a few bytes. Both directions drop short packets, apply the mode 0 VLAN mapping,
 * count, and then pass the buffer on or release it. Reload supplies the port's MAC address, which
 * stays zero until then and is the source of all frames but VRRP ones. Those take theirs from the
 * virtual MAC callback.
 */
#include "net/lan/mac_layer.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/ms_timer.h"
#include "foundation/options/group.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane::MAC {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"mode", Value(int32_t{1})},
    {"vid", Value(int32_t{1})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"rx_norm", Value(uint32_t{0})},        {"rx_vlan", Value(uint32_t{0})},
    {"tx_norm", Value(uint32_t{0})},        {"tx_vlan", Value(uint32_t{0})},
    {"curr_timestamp", Value(uint32_t{0})},
};

constexpr const char* kOwner = "MAC-Layer";
constexpr uint16_t kTpid = 0x8100;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint8_t kProtocolVrrp = 112;
constexpr uint16_t kVidBits = 0x0FFF;
constexpr uint32_t kTypeOffset = 12;
constexpr uint32_t kUntaggedFrame = 14;  // addresses and type
constexpr uint32_t kTaggedFrame = 18;    // addresses, tag and inner type
constexpr uint32_t kTaggedHeader = 14;   // what a tagged frame loses going up
// Leaves four of the 14 bytes: the last two of the source address, reused for the VLAN word, and
// the type.
constexpr uint32_t kUntaggedHeader = 10;
constexpr uint32_t kPrefix = 4;                  // VLAN word and EtherType
constexpr uint32_t kIpProtocolAt = kPrefix + 9;  // the IPv4 header's protocol byte

// Keeps the upper four bits: word 0x6005 with vid 7 gives 0x6007.
uint16_t WithVid(uint16_t word, uint16_t vid) {
    return static_cast<uint16_t>((word & ~kVidBits) | (vid & kVidBits));
}

bool IsZero(const uint8_t mac[6]) {
    static const uint8_t kZero[6] = {0, 0, 0, 0, 0, 0};
    return std::memcmp(mac, kZero, 6) == 0;
}

}  // namespace

Layer::Layer()
    : Protocol(kOwner),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_clock(GetMsTimerCount) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() = default;

void Layer::SetClock(ClockFn clock) { m_clock = clock ? clock : GetMsTimerCount; }

bool Layer::Reload(Group* group, const uint8_t mac[6]) {
    // Resetting first means a parameter missing from the group falls back to its default instead
    // of keeping its earlier value.
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    if (mac != nullptr) std::memcpy(m_port_mac, mac, sizeof(m_port_mac));
    return true;
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // The type and, for a tagged frame, the tag and inner type must be there
    // before anything is read.
    const bool tagged =
        buffer->m_length >= kUntaggedFrame && LoadBe16(buffer->Data() + kTypeOffset) == kTpid;
    if (buffer->m_length < (tagged ? kTaggedFrame : kUntaggedFrame) ||
        !buffer->StripFront(tagged ? kTaggedHeader : kUntaggedHeader)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    uint8_t* data = buffer->Data();
    if (tagged) {
        m_stats.IncUInt(kRxVlan);
    } else {
        StoreBe16(data, 0x0001);
        m_stats.IncUInt(kRxNorm);
    }

    if (m_params.GetInt(kMode) == 0) {
        const uint16_t word = LoadBe16(data);
        // Mode 0 accepts untagged frames and those tagged with VLAN 1. With vid 20 the word 0x0001
        // goes up as 0x0014.
        if ((word & kVidBits) != 1) {
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
        StoreBe16(data, WithVid(word, static_cast<uint16_t>(m_params.GetInt(kVid))));
    }

    const uint32_t now = m_clock();
    // Stamped before the hand-over, after which the buffer may already be released.
    buffer->m_rx_time = now;
    m_stats.SetUInt(kCurrTimestamp, now);

    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // Without its VLAN word and EtherType a packet cannot be framed.
    if (buffer->m_length < kPrefix) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const bool mode0 = m_params.GetInt(kMode) == 0;
    const uint16_t vid = static_cast<uint16_t>(m_params.GetInt(kVid)) & kVidBits;
    uint16_t word = LoadBe16(buffer->Data());
    if (mode0) {
        // Mode 0 sends only its own VLAN: with vid 20, 0x2014 passes and becomes 0x2001, which
        // then leaves untagged.
        if ((word & kVidBits) != vid) {
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
        word = WithVid(word, 1);
        StoreBe16(buffer->Data(), word);
    }
    const uint16_t packet_vid = word & kVidBits;
    // Read before the header is added, since an untagged frame's source address will overwrite the
    // VLAN word.
    const uint16_t ether_type = LoadBe16(buffer->Data() + 2);
    // The protocol byte is at 4 + 9 = 13, so at least 14 bytes are needed to read it.
    const bool vrrp = ether_type == kEtherTypeIpv4 && buffer->m_length > kIpProtocolAt &&
                      buffer->Data()[kIpProtocolAt] == kProtocolVrrp;

    const bool tagged = packet_vid != 1;
    buffer->m_vlan_id = packet_vid;
    // Tagged, 14 new bytes put the VLAN word at offset 14; untagged, 10 put the EtherType at 12,
    // where it belongs.
    if (!buffer->Prepend(tagged ? kTaggedHeader : kUntaggedHeader)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    m_stats.IncUInt(tagged ? kTxVlan : kTxNorm);

    uint8_t* frame = buffer->Data();
    std::memcpy(frame, buffer->m_next_hop_mac, 6);
    if (vrrp) {
        uint8_t source[6] = {0, 0, 0, 0, 0, 0};
        // In mode 0 the word already says VLAN 1, so the lookup uses the configured vid.
        m_virtual_mac.invoke(mode0 ? vid : packet_vid, source);
        if (IsZero(source)) {
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
        std::memcpy(frame + 6, source, 6);
    } else {
        std::memcpy(frame + 6, m_port_mac, 6);
    }
    // Tagged, the VLAN word stays behind the TPID as the tag control word.
    StoreBe16(frame + kTypeOffset, tagged ? kTpid : ether_type);

    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

int Layer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    const char* command = argc > 0 ? argv[0] : "mac";
    const char* word = argc > 1 ? argv[1] : "";
    if (layer != nullptr && std::strcmp(word, "stats") == 0) {
        // A match means argc is at least 2, so the remaining count cannot go negative.
        layer->m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (layer != nullptr && std::strcmp(word, "params") == 0) {
        layer->m_params.HandleCommand(session, argc - 2, argv + 2);
    } else {
        session->Printf("USAGE: %s {stats|params}\r\n", command);
    }
    return 0;
}

}  // namespace Morvane::MAC
