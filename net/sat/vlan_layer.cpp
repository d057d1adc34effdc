/*
 * Converts packets in place between the prefixed form used above and the form the mode gives
 * below. PushDown and PushUp both ask GetMode which form applies and HeaderChange how many bytes
 * to strip or prepend, so the two directions mirror each other. Both read the parameters that
 * Reload fills afresh for each packet, so a new mode takes effect with the next one. A counter
 * moves only once the neighbouring layer has taken the buffer.
 */
#include "net/sat/vlan_layer.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/sat/sat_texts.h"

namespace Morvane::VLAN {

namespace {

// Entries stand in the order of Layer::Param, whose values index them, so both must change
// together.
const ParamDef kParamDefs[Layer::kParamCount] = {
    {"mode", Value(int32_t{2})},
    {"vid", Value(int32_t{1})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"rx_norm", Value(uint32_t{0})},
    {"rx_vlan", Value(uint32_t{0})},
    {"tx_norm", Value(uint32_t{0})},
    {"tx_vlan", Value(uint32_t{0})},
};

constexpr const char kOwner[] = "VLAN-Layer";
constexpr const char kGroupName[] = "VLAN";
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kVlanField = 2;
constexpr uint16_t kVidBits = 0x0FFF;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr int32_t kModeBare = 0;
constexpr int32_t kModeVlanId = 1;
constexpr int32_t kModePrefix = 2;
constexpr int32_t kModeMeta = 3;

// The bytes a mode removes going down and adds coming up.
uint32_t HeaderChange(int32_t mode) {
    // Mode 1 changes two bytes rather than four because its VLAN field stays on the link and only
    // the EtherType's share goes.
    switch (mode) {
        case kModeBare:
        case kModeMeta:
            return kPrefix;
        case kModeVlanId:
            return kVlanField;
        default:
            return 0;
    }
}

}  // namespace

Layer::Layer()
    : Protocol(kOwner),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() = default;

int32_t Layer::GetMode() const {
    const int32_t mode = m_params.GetInt(kMode);
    return mode >= kModeBare && mode <= kModeMeta ? mode : kModePrefix;
}

bool Layer::Reload(Group* group) {
    m_params.Reset();
    m_params.Load(group);
    const int32_t mode = m_params.GetInt(kMode);
    if (mode < kModeBare || mode > kModeMeta) {
        TraceLevelPrintf(0, SatTexts::kVlanModeOutOfRange, static_cast<int>(mode));
        m_params.SetInt(kMode, kModePrefix);
    }
    // Runs after the range check: a mode of 9 is already 2 here, so its "vid" no longer matters.
    if (m_params.GetInt(kMode) == kModeBare && m_params.GetInt(kVid) != 1) {
        m_params.SetInt(kMode, kModeVlanId);
    }
    return true;
}

void Layer::OptionsUpdated(Options* options) {
    Group* group = options != nullptr ? options->FindGroup(kGroupName) : nullptr;
    if (group != nullptr) Reload(group);
}

bool Layer::PushDown(MssgBuf* buffer) {
    // Every mode reads the prefix, and the refusal puts it back.
    if (buffer == nullptr || buffer->m_length < kPrefix) return false;
    const int32_t mode = GetMode();
    uint8_t saved[kPrefix];
    // All four bytes are kept, since mode 1 overwrites the EtherType as well as stripping the VLAN
    // word.
    std::memcpy(saved, buffer->Data(), kPrefix);
    const uint16_t vid = LoadBe16(saved) & kVidBits;
    const uint16_t saved_meta = buffer->m_vlan_id;

    const uint32_t removed = HeaderChange(mode);
    // Neither the bytes nor the metadata have been altered yet, so a failed strip needs no
    // restoring.
    if (!buffer->StripFront(removed)) return false;
    // Data() now points at the old EtherType: 20 07 08 00 45 goes down as 00 07 45, without the
    // priority bits.
    if (mode == kModeVlanId) StoreBe16(buffer->Data(), vid);
    buffer->m_vlan_id = vid;

    if (m_lower != nullptr && m_lower->PushDown(buffer)) {
        // Counts by the local vid, because the buffer belongs to the layer below once it is
        // accepted.
        m_stats.IncUInt(vid == 1 ? kTxNorm : kTxVlan);
        return true;
    }
    if (buffer->Prepend(removed)) std::memcpy(buffer->Data(), saved, kPrefix);
    buffer->m_vlan_id = saved_meta;
    return false;
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const int32_t mode = GetMode();
    // Modes 1 and 2 read a VLAN field the packet must hold.
    const uint32_t field = mode == kModeVlanId ? kVlanField : mode == kModePrefix ? kPrefix : 0;
    if (buffer->m_length < field) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }

    uint32_t counted = 0;
    uint16_t vid = 0;
    // The VLAN field has to be read before the prefix is written, which in mode 1 puts the
    // EtherType over it.
    switch (mode) {
        case kModeBare:
            counted = static_cast<uint32_t>(m_params.GetInt(kVid));
            vid = static_cast<uint16_t>(counted & kVidBits);
            break;
        case kModeMeta:
            counted = static_cast<uint32_t>(m_params.GetInt(kVid));
            vid = buffer->m_vlan_id & kVidBits;
            break;
        case kModeVlanId:
            counted = LoadBe16(buffer->Data());
            vid = static_cast<uint16_t>(counted & kVidBits);
            break;
        default:
            counted = LoadBe16(buffer->Data()) & kVidBits;
            break;
    }

    if (!buffer->Prepend(HeaderChange(mode))) return false;
    if (mode != kModePrefix) {
        StoreBe16(buffer->Data(), vid);
        // In mode 1, 00 07 45 gains two bytes in front and becomes 00 07 08 00 45.
        StoreBe16(buffer->Data() + 2, kEtherTypeIpv4);
    }

    if (m_upper != nullptr && m_upper->PushUp(buffer)) {
        m_stats.IncUInt(counted == 1 ? kRxNorm : kRxVlan);
    } else {
        // The packet may already be rewritten, so it is released instead of handed back; the true
        // below tells the caller it no longer owns the buffer.
        MssgBuf::Release(buffer, kOwner);
    }
    return true;
}

int Layer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    if (session == nullptr) return 0;
    const char* command = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "vlan";
    const char* word = argc > 1 && argv[1] != nullptr ? argv[1] : "help";
    if (layer != nullptr && std::strcmp(word, "stats") == 0) {
        // A match on "stats" means argc is at least 2, so argc - 2 cannot be negative.
        layer->m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (layer != nullptr && std::strcmp(word, "params") == 0) {
        layer->m_params.HandleCommand(session, argc - 2, argv + 2);
    } else {
        session->Printf("USAGE: %s {stats|params}\r\n", command);
    }
    return 0;
}

}  // namespace Morvane::VLAN
