#include "net/sat/gre_layer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/string.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/ipv4/ipv4_header.h"
#include "net/sat/sat_texts.h"

namespace Morvane {

namespace {

const ParamDef kHandlerParamDefs[GREHandler::kParamCount] = {
    {"origin_vlan_id", Value(int32_t{0})},
    {"gre_vlan_id", Value(int32_t{0})},
    {"local_addr", Value("127.0.0.1")},
    {"remote_addr", Value("127.0.0.1")},
};

const ParamDef kHandlerStatDefs[GREHandler::kStatCount] = {
    {"push_down_packets", Value(uint32_t{0})},
    {"push_up_packets", Value(uint32_t{0})},
    {"fail_to_push_down", Value(uint32_t{0})},
    {"fail_to_push_up", Value(uint32_t{0})},
    {"bad_checksum", Value(uint32_t{0})},
    {"bypass_push_down_packets", Value(uint32_t{0})},
    {"bypass_push_up_packets", Value(uint32_t{0})},
};

const ParamDef kLayerStatDefs[GRELayer::kStatCount] = {
    {"push_down_packets", Value(uint32_t{0})},
    {"push_up_packets", Value(uint32_t{0})},
    {"fail_to_push_down_packets", Value(uint32_t{0})},
    {"fail_to_push_up_packets", Value(uint32_t{0})},
    {"push_down_non_gre_packets", Value(uint32_t{0})},
    {"push_up_non_gre_packets", Value(uint32_t{0})},
    {"not_accelerated_gre_packets", Value(uint32_t{0})},
    {"not_accelerated_gre_packets_multicast", Value(uint32_t{0})},
    {"not_accelerated_gre_enhanced_packets", Value(uint32_t{0})},
    {"bypass_push_down_packets", Value(uint32_t{0})},
    {"bypass_push_up_packets", Value(uint32_t{0})},
};

constexpr const char kOwner[] = "GRE";
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kGreHeader = 4;
constexpr uint32_t kGreChecksumHeader = 8;
constexpr uint16_t kVlanIdMask = 0x0FFF;
constexpr uint16_t kGreChecksumBit = 0x8000;
constexpr uint16_t kGreKeyBit = 0x2000;
constexpr uint16_t kGreSequenceBit = 0x1000;
constexpr uint16_t kProtocolIpv4 = 0x0800;
constexpr uint8_t kIpProtocolGre = 47;
constexpr uint8_t kOuterTtl = 125;
constexpr int kFailLevel = 3;
constexpr int kLookupLevel = 9;
constexpr int kDebugOnLevel = 3;

constexpr const char kUsage[] =
    "gre debug [on|off|level] | stats | list | bypass_tx | bypass_rx | vlan <gre_vlan_id> "
    "[stats|params|bypass_tx|bypass_rx]\n";

uint16_t VlanIdOf(const uint8_t* data) { return LoadBe16(data) & kVlanIdMask; }

void StoreVlanId(uint8_t* data, uint16_t vlan_id) {
    StoreBe16(data,
              static_cast<uint16_t>((LoadBe16(data) & ~kVlanIdMask) | (vlan_id & kVlanIdMask)));
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// "on" or "off" in words[at] sets the flag; anything else leaves it.
void SetFromWord(bool& flag, int argc, const char* const argv[], int at) {
    if (argc <= at || argv[at] == nullptr) return;
    if (std::strcmp(argv[at], "on") == 0) flag = true;
    if (std::strcmp(argv[at], "off") == 0) flag = false;
}

}  // namespace

GREHandler::GREHandler(MemberSet* channel)
    : m_params(kParamCount, m_param_values, kHandlerParamDefs),
      m_stats(kStatCount, m_stat_values, kHandlerStatDefs),
      m_channel(channel) {
    m_params.Reset();
    m_stats.Reset();
}

GREHandler::~GREHandler() = default;

uint16_t GREHandler::GetOriginVlanId() const {
    return static_cast<uint16_t>(m_params.GetInt(kOriginVlanId));
}

uint16_t GREHandler::GetGreVlanId() const {
    return static_cast<uint16_t>(m_params.GetInt(kGreVlanId));
}

bool GREHandler::Init(Group* group) {
    m_params.Reset();
    if (!m_params.Load(group)) {
        TracePrintf("%s Fail to load params\n", "GREHandler::Init --");
        return false;
    }
    const char* local = m_params.GetValue(kLocalAddr).AsString();
    if (local == nullptr || !ParseIpv4(local, m_local_addr)) {
        TracePrintf("%s Invalid local address %s\n", "GREHandler::Init --", local ? local : "");
        return false;
    }
    const char* remote = m_params.GetValue(kRemoteAddr).AsString();
    if (remote == nullptr || !ParseIpv4(remote, m_remote_addr)) {
        TracePrintf("%s Invalid remote address %s\n", "GREHandler::Init --", remote ? remote : "");
        return false;
    }
    return true;
}

bool GREHandler::PushDown(MssgBuf* buffer) {
    if (m_bypass_tx) {
        m_stats.IncUInt(kBypassPushDownPackets);
        return true;
    }
    static constexpr const char kWho[] = "GREHandler::PushDown --";
    const int vlan = GetOriginVlanId();
    auto fail = [&](const char* format) {
        ChannelLevelPrintf(m_channel, kFailLevel, format, kWho, vlan);
        m_stats.IncUInt(kFailToPushDown);
        return false;
    };

    uint8_t prefix[kPrefix];
    if (buffer->m_length < kPrefix) return fail("%s Vlan %d: Fail to remove VLAN header\n");
    std::memcpy(prefix, buffer->Data(), kPrefix);
    (void)buffer->StripFront(kPrefix);

    const uint32_t ihl = buffer->m_length > 0 ? (buffer->Data()[0] & 0x0Fu) * 4u : 0;
    if (ihl < kIpHeader || !buffer->StripFront(ihl)) {
        return fail("%s Vlan %d: Fail to remove IP header\n");
    }
    const uint32_t gre_length =
        buffer->m_length >= 2 && (LoadBe16(buffer->Data()) & kGreChecksumBit) != 0
            ? kGreChecksumHeader
            : kGreHeader;
    if (!buffer->StripFront(gre_length)) return fail("%s Vlan %d: Fail to remove GRE header\n");

    if (buffer->m_length > 0 && buffer->Data()[0] >> 4 == 4) {
        if (buffer->m_length < 4) return fail("%s Vlan %d: payload header is less than 20 bytes\n");
        const uint32_t total = LoadBe16(buffer->Data() + 2);
        if (total < kIpHeader) return fail("%s Vlan %d: payload header is less than 20 bytes\n");
        if (total > buffer->m_length) {
            ChannelLevelPrintf(m_channel, kFailLevel, SatTexts::kGreInnerTooLong, kWho, vlan, total,
                               buffer->m_length);
            m_stats.IncUInt(kFailToPushDown);
            return false;
        }
        if (total < buffer->m_length) {
            ChannelLevelPrintf(m_channel, kFailLevel, "%s Vlan %d: trim payload from %d to %d\n",
                               kWho, vlan, static_cast<int>(buffer->m_length),
                               static_cast<int>(total));
            (void)buffer->Shorten(total);
        }
    }

    if (!buffer->Prepend(kPrefix)) return fail("%s Vlan %d: Fail to insert VLAN header\n");
    std::memcpy(buffer->Data(), prefix, kPrefix);
    StoreVlanId(buffer->Data(), GetGreVlanId());
    m_stats.IncUInt(kPushDownPackets);
    return true;
}

bool GREHandler::PushUp(MssgBuf* buffer) {
    if (m_bypass_rx) {
        m_stats.IncUInt(kBypassPushUpPackets);
        return true;
    }
    static constexpr const char kWho[] = "GREHandler::PushUp --";
    const int vlan = GetGreVlanId();
    auto fail = [&](const char* format) {
        ChannelLevelPrintf(m_channel, kFailLevel, format, kWho, vlan);
        m_stats.IncUInt(kFailToPushUp);
        return false;
    };

    uint8_t prefix[kPrefix];
    if (buffer->m_length < kPrefix) return fail("%s GRE Vlan %d: Fail to remove VLAN header\n");
    std::memcpy(prefix, buffer->Data(), kPrefix);
    (void)buffer->StripFront(kPrefix);

    const uint32_t inner_length = buffer->m_length;
    const uint8_t tos =
        inner_length >= 2 && buffer->Data()[0] >> 4 == 4 ? buffer->Data()[1] : uint8_t{0};
    if (!buffer->Prepend(kGreHeader)) return fail("%s GRE Vlan %d: Fail to insert GRE header\n");
    uint8_t* gre = buffer->Data();
    StoreBe16(gre, 0);
    StoreBe16(gre + 2, kProtocolIpv4);

    if (!buffer->Prepend(kIpHeader)) return fail("%s GRE Vlan %d: Fail to insert IP header\n");
    uint8_t* ip = buffer->Data();
    ip[0] = 0x45;
    ip[1] = tos;
    StoreBe16(ip + 2, static_cast<uint16_t>(kIpHeader + kGreHeader + inner_length));
    StoreBe16(ip + 4, IpNextIdentification());
    StoreBe16(ip + 6, 0);
    ip[8] = kOuterTtl;
    ip[9] = kIpProtocolGre;
    std::memcpy(ip + 12, m_remote_addr.m_bytes, 4);
    std::memcpy(ip + 16, m_local_addr.m_bytes, 4);
    Ipv4SetHeaderChecksum(ip);

    if (!buffer->Prepend(kPrefix)) return fail("%s GRE Vlan %d: Fail to insert VLAN header\n");
    std::memcpy(buffer->Data(), prefix, kPrefix);
    StoreVlanId(buffer->Data(), GetOriginVlanId());
    m_stats.IncUInt(kPushUpPackets);
    return true;
}

GRELayer::GRELayer() : Protocol(kOwner), m_stats(kStatCount, m_stat_values, kLayerStatDefs) {
    m_stats.Reset();
}

GRELayer::~GRELayer() = default;

bool GRELayer::Reload(Options* options) {
    if (options == nullptr) return true;
    m_handlers.clear();
    m_bypass_tx = m_bypass_rx = true;
    for (int n = 1;; ++n) {
        const string name = string::Format("GRE_%d", n);
        Group* group = options->FindGroup(name.c_str());
        if (group == nullptr) break;
        std::unique_ptr<GREHandler> handler(new (std::nothrow) GREHandler(&m_debug));
        if (handler == nullptr) {
            ChannelLevelPrintf(&m_debug, 0, "%s out of memory\n", "GRELayer::Reload --");
            return false;
        }
        if (!handler->Init(group)) {
            ChannelLevelPrintf(&m_debug, 3, "%s Fail to init GRE tunnel handler\n",
                               "GRELayer::Reload --");
            return false;
        }
        m_bypass_tx = m_bypass_rx = false;
        m_handlers.push_back(std::move(handler));
    }
    return true;
}

bool GRELayer::IsTunnelGre(const MssgBuf* buffer) {
    const uint32_t length = buffer->m_length;
    if (length < kPrefix + kIpHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    if (ip[0] >> 4 != 4 || ihl < kIpHeader || ip[9] != kIpProtocolGre) return false;
    if (length < kPrefix + ihl + kGreHeader) return false;
    const uint8_t* gre = ip + ihl;
    const uint16_t flags = LoadBe16(gre);
    if (LoadBe16(gre + 2) != kProtocolIpv4) return false;
    if ((flags & (kGreKeyBit | kGreSequenceBit)) != 0) {
        Count(kNotAcceleratedGreEnhancedPackets);
        return false;
    }
    const uint32_t gre_length = (flags & kGreChecksumBit) != 0 ? kGreChecksumHeader : kGreHeader;
    if (length < kPrefix + ihl + gre_length + kIpHeader) return false;
    const uint8_t* inner = gre + gre_length;
    if ((inner[16] & 0xF0) == 0xE0) {
        Count(kNotAcceleratedGrePacketsMulticast);
        return false;
    }
    return true;
}

GREHandler* GRELayer::FindPushDownHandler(const MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length < kPrefix + kIpHeader) return nullptr;
    const uint8_t* data = buffer->Data();
    const uint16_t vlan_id = VlanIdOf(data);
    IpAddr source;
    IpAddr destination;
    std::memcpy(source.m_bytes, data + kPrefix + 12, 4);
    std::memcpy(destination.m_bytes, data + kPrefix + 16, 4);
    ChannelLevelPrintf(&m_debug, kLookupLevel, "%s packet vlan_id=%d src_addr=%u dest_addr=%u\n",
                       "FindPushDownHandler --", vlan_id, source.ToU32(), destination.ToU32());
    for (const auto& handler : m_handlers) {
        if (handler->GetOriginVlanId() == vlan_id && handler->GetLocalAddr() == source &&
            handler->GetRemoteAddr() == destination) {
            return handler.get();
        }
        ChannelLevelPrintf(&m_debug, kLookupLevel,
                           "gre handler origin_vlan_id=%d m_src_addr=%u m_dest_addr=%u\n\n",
                           handler->GetOriginVlanId(), handler->GetLocalAddr().ToU32(),
                           handler->GetRemoteAddr().ToU32());
    }
    return nullptr;
}

GREHandler* GRELayer::FindPushUpHandler(uint16_t vlan_id) {
    for (const auto& handler : m_handlers) {
        if (handler->GetGreVlanId() == vlan_id) return handler.get();
    }
    return nullptr;
}

bool GRELayer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags &= ~kGreMark;
    if (m_bypass_tx) {
        Count(kBypassPushDownPackets);
        return PassDown(buffer);
    }
    if (!IsTunnelGre(buffer)) {
        Count(kPushDownNonGrePackets);
        return PassDown(buffer);
    }
    GREHandler* handler = FindPushDownHandler(buffer);
    if (handler == nullptr) {
        Count(kNotAcceleratedGrePackets);
        return PassDown(buffer);
    }
    if (!handler->PushDown(buffer)) {
        Count(kFailToPushDownPackets);
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    Count(kPushDownPackets);
    buffer->m_flags |= kGreMark;
    // The packet is no longer the caller's: one the lower layer refuses ends here.
    if (!PassDown(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

bool GRELayer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags &= ~kGreMark;
    if (m_bypass_rx) {
        Count(kBypassPushUpPackets);
        return PassUp(buffer);
    }
    GREHandler* handler =
        buffer->m_length >= kPrefix ? FindPushUpHandler(VlanIdOf(buffer->Data())) : nullptr;
    if (handler == nullptr) {
        Count(kPushUpNonGrePackets);
        return PassUp(buffer);
    }
    if (!handler->PushUp(buffer)) {
        Count(kFailToPushUpPackets);
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    Count(kPushUpPackets);
    buffer->m_flags |= kGreMark;
    if (!PassUp(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

int GreCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* layer = static_cast<GRELayer*>(context);
    if (out == nullptr) return 0;
    auto word = [&](int i) -> const char* {
        return i < argc && argv != nullptr && argv[i] != nullptr ? argv[i] : "";
    };
    const char* command = layer != nullptr ? word(1) : "";

    if (std::strcmp(command, "debug") == 0 && argc > 2) {
        const char* how = word(2);
        if (std::strcmp(how, "off") == 0) {
            layer->DebugChannel().RemoveMember(out);
            out->Printf("GRE Disabling Output\n");
            return 0;
        }
        int level = kDebugOnLevel;
        if (IsDecimalWord(how)) {
            const unsigned long value = std::strtoul(how, nullptr, 10);
            level = value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value);
        } else if (std::strcmp(how, "on") != 0) {
            out->Printf(SatTexts::kGreBadWord, how);
            out->Printf("%s", kUsage);
            return 0;
        }
        layer->DebugChannel().AddMember(level, out);
        out->Printf("GRE Enabling Output (DebugLevel:%d)\n", level);
        return 0;
    }
    if (std::strcmp(command, "stats") == 0) {
        return layer->Stats().HandleCommand(out, argc - 2, argv + 2);
    }
    if (std::strcmp(command, "list") == 0) {
        for (uint32_t i = 0; i < layer->TunnelCount(); ++i) {
            out->Printf("\n");
            out->Printf("[GRE_%u]\n", i + 1);
            layer->Tunnel(i)->Params().HandleShow(out, 0, nullptr);
        }
        return 0;
    }
    if (std::strcmp(command, "bypass_tx") == 0) {
        SetFromWord(layer->m_bypass_tx, argc, argv, 2);
        out->Printf("bypass Tx packets is %s\n", OnOff(layer->m_bypass_tx));
        return 0;
    }
    if (std::strcmp(command, "bypass_rx") == 0) {
        SetFromWord(layer->m_bypass_rx, argc, argv, 2);
        out->Printf("bypass Rx packets is %s\n", OnOff(layer->m_bypass_rx));
        return 0;
    }
    if (std::strcmp(command, "vlan") == 0 && argc > 3) {
        const int vlan = std::atoi(word(2));
        GREHandler* tunnel = layer->FindPushUpHandler(static_cast<uint16_t>(vlan));
        if (tunnel == nullptr) {
            out->Printf("Can not find GRE VLAN ID %d\n", vlan);
            return 0;
        }
        const char* what = word(3);
        if (std::strcmp(what, "stats") == 0) {
            return tunnel->Stats().HandleCommand(out, argc - 4, argv + 4);
        }
        if (std::strcmp(what, "params") == 0) {
            return tunnel->Params().HandleCommand(out, argc - 4, argv + 4);
        }
        if (std::strcmp(what, "bypass_tx") == 0) {
            SetFromWord(tunnel->m_bypass_tx, argc, argv, 4);
            out->Printf("GRE VLAN ID %d bypass Tx packets is %s\n", vlan,
                        OnOff(tunnel->m_bypass_tx));
            return 0;
        }
        if (std::strcmp(what, "bypass_rx") == 0) {
            SetFromWord(tunnel->m_bypass_rx, argc, argv, 4);
            out->Printf("GRE VLAN ID %d bypass Rx packets is %s\n", vlan,
                        OnOff(tunnel->m_bypass_rx));
            return 0;
        }
    }
    out->Printf("%s", kUsage);
    return 0;
}

}  // namespace Morvane
