#include "net/l2/pweth_layer.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/pwe/pwe_messages.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/ipv4/mac_text.h"
#include "net/l2/pweth_texts.h"
#include "net/l2/spwp_interface.h"
#include "net/vlan/svn.h"
#include "net/vlan/vlan_tag.h"

namespace Morvane::PWETH {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"mac_aging_timeout_sec", Value(int32_t{300})},
    {"mac_store_sat_side", Value(int32_t{0})},
    {"forward_8023", Value(int32_t{0})},
    {"native_svn", Value(int32_t{1})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"frames_rx_lan", Value(uint32_t{0})},
    {"frames_rx_lan_broadcast", Value(uint32_t{0})},
    {"frames_rx_lan_multicast", Value(uint32_t{0})},
    {"frames_rx_lan_set_native", Value(uint32_t{0})},
    {"frames_tx_lan", Value(uint32_t{0})},
    {"frames_rx_sat", Value(uint32_t{0})},
    {"frames_rx_sat_broadcast", Value(uint32_t{0})},
    {"frames_rx_sat_multicast", Value(uint32_t{0})},
    {"frames_tx_sat", Value(uint32_t{0})},
    {"frames_dropped_at_port", Value(uint32_t{0})},
    {"frames_dropped_rx_lan_sdt_invalid", Value(uint32_t{0})},
    {"frames_dropped_rx_lan_sdt_undefined", Value(uint32_t{0})},
    {"frames_dropped_rx_lan_sdt_pw_unmapped", Value(uint32_t{0})},
    {"frames_dropped_lan_to_lan", Value(uint32_t{0})},
    {"num_8023_discarded", Value(uint32_t{0})},
    {"num_8023_forwarded", Value(uint32_t{0})},
    {"frames_dropped_hairpinned", Value(uint32_t{0})},
    {"frames_flapped", Value(uint32_t{0})},
    {"num_loopback_discarded", Value(uint32_t{0})},
};

constexpr uint32_t kMinFrame = 14;  // both MAC addresses and the EtherType
constexpr uint32_t kFlagsFromLan = 0x801;
constexpr uint16_t kEtherTypeLengthLimit = 0x600;
constexpr uint16_t kEtherTypeLoopback = 0x9000;
constexpr int32_t kDefaultAgingSec = 300;
constexpr uint32_t kMacTableHeadroom = 128;
constexpr uint32_t kInsertMacKey = 100;
constexpr uint32_t kInsertMacDefault = 10;
// Draws per inserted address before it is given up: a fixed test draw must
// not spin forever.
constexpr int kInsertMacDraws = 64;

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The whole text a decimal number (blanks around it allowed).
bool ReadDecimal(const char* text, long* out) {
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = value;
    return true;
}

// A device id: a decimal number of 32 bits, read alike whatever the width of
// long.
bool ReadDid(const char* text, uint32_t* out) {
    if (text == nullptr || std::strchr(text, '-') != nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (end == text || errno != 0 || value > 0xFFFFFFFFull) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

bool IsSvnGroup(const char* name) { return name != nullptr && strncasecmp(name, "SVN_", 4) == 0; }

}  // namespace

Layer::Layer(SpwpInterface* spwp)
    : Protocol(Texts::kOwner),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_spwp(spwp),
      m_allocate(&MssgBuf::Allocate) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() = default;

void Layer::SetBufferAllocator(BufferAllocator allocate) {
    m_allocate = allocate ? allocate : &MssgBuf::Allocate;
}

bool Layer::Flag(const std::map<uint32_t, bool>& flags, uint32_t svn) {
    const auto found = flags.find(svn);
    return found != flags.end() && found->second;
}

bool Layer::Reload(Options* options) {
    Group* sdt_group = options ? options->FindGroup("SDT") : nullptr;
    L2_SDT_Handler sdt;
    if (options == nullptr || !sdt.LoadFromOptionsGroup(sdt_group, 7, kSdtVlan)) {
        TracePrintf("%s", Texts::kSdtError);
        return false;
    }
    m_params.Reset();
    if (sdt_group != nullptr) m_params.Load(sdt_group);
    m_sdt = sdt;

    uint32_t id = 0;
    if (ReadDid(options->GetValue("OPTIONS_FILE", "DID"), &id)) {
        const uint8_t mac[6] = {0x02,
                                0x00,
                                static_cast<uint8_t>(id >> 24),
                                static_cast<uint8_t>(id >> 16),
                                static_cast<uint8_t>(id >> 8),
                                static_cast<uint8_t>(id)};
        std::memcpy(m_own_mac, mac, sizeof m_own_mac);
    } else {
        TracePrintf("%s", Texts::kNoDid);
        std::memset(m_own_mac, 0, sizeof m_own_mac);
    }

    m_llib.Start();
    if (m_params.GetInt(kMacAgingTimeoutSec) < 1)
        m_params.SetInt(kMacAgingTimeoutSec, kDefaultAgingSec);
    m_llib.SetTtl(m_params.GetInt(kMacAgingTimeoutSec));

    std::vector<Group*> groups;
    options->GetGroupVector(groups);
    for (Group* group : groups) {
        if (!IsSvnGroup(group->GetName())) continue;
        const uint32_t svn = SvnFromGroupName(group->GetName());
        if (svn == 0) continue;
        const char* forward = group->GetValue("forward_8023");
        long value = 0;
        if (forward == nullptr) {
            m_forward_8023[svn] = m_params.GetInt(kForward8023) == 1;
        } else {
            m_forward_8023[svn] = ReadDecimal(forward, &value) && value == 1;
        }
        const char* ce = group->GetValue("ce_tag_transparency");
        m_ce_tag[svn] = ce != nullptr && strtol(ce, nullptr, 10) != 0;
    }

    m_native_svn = static_cast<uint32_t>(m_params.GetInt(kNativeSvn));
    return true;
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    bool forward = false;
    // Below this the MAC addresses and EtherType cannot be read.
    if (buffer->m_length >= kMinFrame) {
        if (buffer->m_ingress_kind == kSideSatellite) {
            buffer->m_l2_mark = kSideLan;
            forward = SwitchFrameFromSat(buffer);
        } else if (buffer->m_ingress_kind == kSideLan) {
            buffer->m_l2_mark = kSideSatellite;
            uint32_t key = 0, priority = 0;
            uint16_t ethertype = 0;
            const int taglen = m_sdt.DecodeSDTFromFrame(buffer, &key, &ethertype, &priority);
            forward = SwitchFrameFromEth(buffer, key, ethertype, priority, taglen);
        }
    }
    if (forward) {
        PushDown(buffer);
    } else {
        MssgBuf::Release(buffer, Texts::kOwner);
        m_stats.IncUInt(kFramesDroppedAtPort);
    }
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) {
        MssgBuf::Release(buffer, Texts::kOwner);
        return false;
    }
    return true;
}

void Layer::CountDestination(const MssgBuf* buffer, int broadcast, int multicast) {
    const uint8_t* destination = buffer->Data();
    if (std::memcmp(destination, kBroadcast, 6) == 0) {
        m_stats.IncUInt(broadcast);
    } else if (destination[0] & 1) {
        m_stats.IncUInt(multicast);
    }
}

bool Layer::SwitchFrameFromEth(MssgBuf* buffer, uint32_t key, uint16_t ethertype, uint32_t priority,
                               int taglen) {
    m_stats.IncUInt(kFramesRxLan);
    buffer->m_flags |= kFlagsFromLan;
    if (m_dump_eth) {
        TracePrintf("%s", Texts::kFromEth);
        TraceHexDump(buffer->Data(), buffer->m_length);
    }
    if (taglen < 0) {
        m_stats.IncUInt(kFramesDroppedRxLanSdtInvalid);
        return false;
    }
    m_sdt.RemoveSDT(buffer, taglen);
    buffer->m_vlan_word = key;

    bool found = false;
    const uint32_t svn = m_spwp ? m_spwp->VlanToSvn(key, &found) : key;
    if (m_sdt.m_mode == kSdtNone || found) {
        buffer->m_vlan_word = svn;
        if (m_spwp == nullptr || !m_spwp->HasPseudowire(svn)) {
            m_stats.IncUInt(kFramesDroppedRxLanSdtPwUnmapped);
            return false;
        }
    } else {
        m_stats.IncUInt(kFramesDroppedRxLanSdtUndefined);
        return false;
    }

    uint32_t learn_key = key;
    // The customer's own 802.1Q tag rides inside a two-part SVN value.
    if (CeTagTransparent(svn)) {
        const uint16_t inner = GetFrameVlanId(buffer);
        if (inner != 0) {
            m_sdt.RemoveSDT(buffer, static_cast<int>(kVlanTagSize));
            learn_key = inner | key << 16;
            buffer->m_vlan_word = learn_key;
        }
    }

    if (ethertype < kEtherTypeLengthLimit) {
        if (!Forward8023(svn)) {
            m_stats.IncUInt(kNum8023Discarded);
            return false;
        }
        m_stats.IncUInt(kNum8023Forwarded);
    }
    if (ethertype == kEtherTypeLoopback) {
        m_stats.IncUInt(kNumLoopbackDiscarded);
        return false;
    }
    buffer->m_priority = priority;

    const uint8_t* source = buffer->Data() + 6;
    if (std::memcmp(source, m_own_mac, 6) != 0 && m_llib.Learn(learn_key, source, LLIB::kPortLan) &&
        m_dump_eth) {
        char text[24];
        TracePrintf(Texts::kLearned, FormatMacAddress(text, sizeof text, source, 0));
    }

    CountDestination(buffer, kFramesRxLanBroadcast, kFramesRxLanMulticast);
    const uint32_t port = m_llib.GetPort(learn_key, buffer->Data());
    if (port != 0 && port != LLIB::kPortSatellite) {
        m_stats.IncUInt(kFramesDroppedLanToLan);
        return false;
    }
    m_stats.IncUInt(kFramesTxSat);
    return true;
}

bool Layer::SwitchFrameFromSat(MssgBuf* buffer) {
    m_stats.IncUInt(kFramesRxSat);
    if (m_dump_sat) {
        TracePrintf(Texts::kFromSat, static_cast<int>(buffer->m_vlan_word));
        TraceHexDump(buffer->Data(), buffer->m_length);
    }
    const uint32_t svn = buffer->m_vlan_word;
    const uint32_t key = (svn >> 16) != 0 ? svn >> 16 : svn;

    uint32_t v;
    if (!CeTagTransparent(key)) {
        v = m_spwp ? m_spwp->SvnToVlan(svn) : svn;
        buffer->m_vlan_word = v;
    } else {
        if (key == svn) {
            TracePrintf(Texts::kOnePartSvn, svn, static_cast<unsigned>(GetFrameVlanId(buffer)));
        } else {
            // The word's low 12 bits are the customer's VLAN id.
            const uint32_t before = buffer->m_length;
            InsertVlanTag(buffer);
            if (buffer->m_length != before + kVlanTagSize) return false;
            buffer->m_vlan_word = key;
        }
        v = svn;
    }

    if (m_native_svn == 0 || v != m_native_svn) {
        // A frame whose tag could not be put in (no headroom) would reach the
        // LAN untagged, on the native service: it is dropped instead.
        const uint32_t before = buffer->m_length;
        m_sdt.InsertSDT(buffer, buffer->m_priority, false);
        if (buffer->m_length != before + m_sdt.GetSDTLength()) return false;
    }

    CountDestination(buffer, kFramesRxSatBroadcast, kFramesRxSatMulticast);
    const bool store = m_params.GetInt(kMacStoreSatSide) != 0;
    const uint8_t* source = buffer->Data() + 6;
    LLIB::Entry* entry = m_llib.Find(v, source);
    if (entry == nullptr) {
        if (store) m_llib.AddNewEntry(v, source, LLIB::kPortSatellite);
    } else if (entry->m_port != LLIB::kPortSatellite) {
        m_stats.IncUInt(kFramesDroppedHairpinned);
        return false;
    } else if (store) {
        entry->m_remaining = entry->m_initial;
    }
    m_stats.IncUInt(kFramesTxLan);
    return true;
}

void Layer::SendMacTable(bool send) {
    if (!send) return;
    L2Response message;
    bool full = false;
    m_llib.ForEach([&](const LLIB::Entry& entry) {
        if (full || entry.m_port == LLIB::kPortSatellite) return;
        uint32_t outer = entry.m_svn, inner = 0;
        if ((entry.m_svn >> 16) != 0) {
            outer = entry.m_svn >> 16;
            inner = entry.m_svn & 0xFFF;
        }
        bool found = false;
        const uint32_t svn = m_spwp ? m_spwp->VlanToSvn(outer, &found) : outer;
        if (!found) return;
        const uint32_t value = inner != 0 ? (inner | svn << 16) : svn;
        // Past what one message sends the table would not be sent at all.
        if (message.GetEntryCount() >= L2Response::kMaxSentEntries ||
            message.AddEntry(static_cast<int32_t>(value), entry.m_mac) < 0) {
            TracePrintf("%s", Texts::kOutOfRoom);
            full = true;
        }
    });
    if (message.GetEntryCount() == 0 || m_spwp == nullptr) return;

    MssgBuf* buffer = m_allocate(Texts::kMacTableOwner, kMacTableHeadroom);
    if (buffer == nullptr) {
        TracePrintf("%s", Texts::kNoBuffer);
        return;
    }
    uint32_t length = MssgBuf::kDataSize - buffer->m_headroom;
    if (!message.Encode(buffer->Data(), &length)) {
        MssgBuf::Release(buffer, Texts::kMacTableOwner);
        return;
    }
    TracePrintf(Texts::kSending, static_cast<int>(message.GetEntryCount()),
                static_cast<int>(length));
    // Cannot fail: the message was encoded within the data area.
    static_cast<void>(buffer->Append(length));
    m_spwp->SendControlMessage(buffer);
}

void Layer::InsertMac(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t mac[6];
        bool drawn = false;
        for (int attempt = 0; attempt < kInsertMacDraws && !drawn; ++attempt) {
            for (uint8_t& byte : mac) byte = static_cast<uint8_t>(RandomBelow(256));
            mac[0] = static_cast<uint8_t>((mac[0] & ~1u) | 0x20u);
            drawn = m_llib.Find(kInsertMacKey, mac) == nullptr;
        }
        // A full table takes nothing more.
        if (!drawn || !m_llib.AddNewEntry(kInsertMacKey, mac, LLIB::kPortLan)) return;
    }
}

int Layer::Command(void* context, Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    auto* layer = static_cast<Layer*>(context);
    const char* command = argc > 0 ? argv[0] : "pwmac";
    const char* word = argc > 1 ? argv[1] : "";
    const int rest = argc - 2;
    const char* const* words = argc > 1 ? argv + 2 : argv;
    if (layer == nullptr) {
        out->Printf(Texts::kUsage, command);
    } else if (std::strcmp(word, "stats") == 0) {
        layer->m_stats.HandleCommand(out, rest, words);
    } else if (std::strcmp(word, "params") == 0) {
        layer->m_params.HandleCommand(out, rest, words);
    } else if (std::strcmp(word, "llib") == 0) {
        layer->m_llib.Print(out);
    } else if (std::strcmp(word, "dump_sat") == 0) {
        layer->m_dump_sat = !layer->m_dump_sat;
        out->Printf(Texts::kToggleSat, layer->m_dump_sat);
    } else if (std::strcmp(word, "dump_eth") == 0) {
        layer->m_dump_eth = !layer->m_dump_eth;
        out->Printf(Texts::kToggleEth, layer->m_dump_eth);
    } else if (std::strcmp(word, "dump_mac") == 0) {
        layer->m_dump_mac = !layer->m_dump_mac;
        out->Printf(Texts::kToggleMac, layer->m_dump_mac);
    } else if (std::strcmp(word, "sdt") == 0) {
        layer->m_sdt.Print(out);
    } else if (std::strcmp(word, "insertmac") == 0) {
        const uint32_t count =
            rest > 0 ? static_cast<uint32_t>(strtoul(words[0], nullptr, 10)) : kInsertMacDefault;
        layer->InsertMac(count);
    } else if (std::strcmp(word, "llsc") == 0) {
        layer->SendMacTable(true);
    } else {
        out->Printf(Texts::kUsage, command);
    }
    return 0;
}

}  // namespace Morvane::PWETH
