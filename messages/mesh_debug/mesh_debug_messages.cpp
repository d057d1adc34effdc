#include "messages/mesh_debug/mesh_debug_messages.h"

#include <memory>

namespace {

void Store16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Store32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint16_t Load16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

uint32_t Load32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

// ---------------------------------------------------------------- NmsNRDMeshDebugRequestMsg

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg() : Message(kType, kVersion) {}

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsNRDMeshDebugRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestTag) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrUInt(&m_peerAddress) && xdr->XdrUShort(&m_vlan) && xdr->XdrBool(&m_enable);
}

// ---------------------------------------------------------------- NmsNRDMeshDebugRspMsg

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg() : Message(kType, kVersion) {}

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsNRDMeshDebugRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestTag) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrBool(&m_enabled) && xdr->XdrUInt(&m_result);
}

// ---------------------------------------------------------------- NmsNRDMeshDebugStatsMsg

NmsNRDMeshDebugStatsMsg::NmsNRDMeshDebugStatsMsg() : Message(kType, kVersion) {}

NmsNRDMeshDebugStatsMsg::NmsNRDMeshDebugStatsMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsNRDMeshDebugStatsMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_deviceId) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrUInt(&m_tick) && xdr->XdrUInt(&m_txAttempts) && xdr->XdrUInt(&m_txBursts) &&
           xdr->XdrUInt(&m_rxBursts) && xdr->XdrUInt(&m_rxDropped) && xdr->XdrUShort(&m_spare);
}

// ---------------------------------------------------------------- VRRPGroupStatus

bool VRRPGroupStatus::XdrProc(CXDR* xdr) {
    uint8_t record[kRecordSize] = {};
    if (xdr->IsEncoding()) {
        Store16(record + 0, m_vrrpId);
        Store16(record + 2, m_vlanId);
        Store16(record + 4, m_state);
        Store16(record + 6, m_priority);
        Store32(record + 8, m_advertInterval);
        Store32(record + 12, m_masterDownInterval);
        Store32(record + 16, m_flags);
        for (uint32_t i = 0; i < kMacSize; ++i) record[20 + i] = m_virtualMac[i];
        Store32(record + 26, m_virtualAddress);
        return xdr->XdrOpaque(record, kRecordSize);
    }
    if (!xdr->XdrOpaque(record, kRecordSize)) return false;
    m_vrrpId = Load16(record + 0);
    m_vlanId = Load16(record + 2);
    m_state = Load16(record + 4);
    m_priority = Load16(record + 6);
    m_advertInterval = Load32(record + 8);
    m_masterDownInterval = Load32(record + 12);
    m_flags = Load32(record + 16);
    for (uint32_t i = 0; i < kMacSize; ++i) m_virtualMac[i] = record[20 + i];
    m_virtualAddress = Load32(record + 26);
    return true;
}

// ---------------------------------------------------------------- NmsNRDVRRPStatusMsg

NmsNRDVRRPStatusMsg::NmsNRDVRRPStatusMsg() : Message(kType, kVersion) {}

NmsNRDVRRPStatusMsg::NmsNRDVRRPStatusMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

NmsNRDVRRPStatusMsg::NmsNRDVRRPStatusMsg(const NmsNRDVRRPStatusMsg& other)
    : Message(other.GetType(), other.GetVersion()),
      m_deviceId(other.m_deviceId),
      m_value2(other.m_value2) {
    for (auto* node = other.m_groups.First(); node != nullptr; node = other.m_groups.Next(node)) {
        AddGroup(new VRRPGroupStatus(*node->m_value));
    }
}

NmsNRDVRRPStatusMsg::~NmsNRDVRRPStatusMsg() { ClearGroups(); }

void NmsNRDVRRPStatusMsg::AddGroup(VRRPGroupStatus* group) {
    if (group != nullptr) m_groups.PushBack(new Dlist<VRRPGroupStatus*>::Node(group));
}

void NmsNRDVRRPStatusMsg::ClearGroups() {
    while (auto* node = m_groups.First()) {
        VRRPGroupStatus* group = node->m_value;
        delete node;
        delete group;
    }
}

bool NmsNRDVRRPStatusMsg::XdrProc(CXDR* xdr) {
    uint32_t count = m_groups.Count();
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_deviceId) || !xdr->XdrUInt(&m_value2)) {
        return false;
    }
    if (xdr->IsEncoding()) {
        if (count == 0 || !xdr->XdrUInt(&count)) return false;
        for (auto* node = m_groups.First(); node != nullptr; node = m_groups.Next(node)) {
            if (!node->m_value->XdrProc(xdr)) return false;
        }
        return true;
    }
    if (!xdr->IsDecoding()) return false;
    ClearGroups();
    if (!xdr->XdrUInt(&count) || count == 0) return false;
    // A count beyond one word a group can never be met: it fails before
    // anything is made.
    if (count > xdr->GetRemaining() / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto group = std::make_unique<VRRPGroupStatus>();
        if (!group->XdrProc(xdr)) return false;
        AddGroup(group.release());
    }
    return true;
}
