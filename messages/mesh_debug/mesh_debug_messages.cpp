#include "messages/mesh_debug/mesh_debug_messages.h"

#include <memory>

#include "messages/xdr/xdr_helpers.h"

// ---------------------------------------------------------------- NmsNRDMeshDebugRequestMsg

NmsNRDMeshDebugRequestMsg::NmsNRDMeshDebugRequestMsg() : Message(kType, kVersion) {}

bool NmsNRDMeshDebugRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestTag) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrUInt(&m_peerAddress) && xdr->XdrUShort(&m_vlan) && xdr->XdrBool(&m_enable);
}

// ---------------------------------------------------------------- NmsNRDMeshDebugRspMsg

NmsNRDMeshDebugRspMsg::NmsNRDMeshDebugRspMsg() : Message(kType, kVersion) {}

bool NmsNRDMeshDebugRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestTag) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrBool(&m_enabled) && xdr->XdrUInt(&m_result);
}

// ---------------------------------------------------------------- NmsNRDMeshDebugStatsMsg

NmsNRDMeshDebugStatsMsg::NmsNRDMeshDebugStatsMsg() : Message(kType, kVersion) {}

bool NmsNRDMeshDebugStatsMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_deviceId) && xdr->XdrInt(&m_debugId) &&
           xdr->XdrUInt(&m_tick) && xdr->XdrUInt(&m_txAttempts) && xdr->XdrUInt(&m_txBursts) &&
           xdr->XdrUInt(&m_rxBursts) && xdr->XdrUInt(&m_rxDropped) && xdr->XdrUShort(&m_spare);
}

// ---------------------------------------------------------------- VRRPGroupStatus

bool VRRPGroupStatus::XdrProc(CXDR* xdr) {
    uint8_t record[kRecordSize] = {};
    if (xdr->IsEncoding()) {
        StoreBe16(record + 0, m_vrrpId);
        StoreBe16(record + 2, m_vlanId);
        StoreBe16(record + 4, m_state);
        StoreBe16(record + 6, m_priority);
        StoreBe32(record + 8, m_advertInterval);
        StoreBe32(record + 12, m_masterDownInterval);
        StoreBe32(record + 16, m_flags);
        for (uint32_t i = 0; i < kMacSize; ++i) record[20 + i] = m_virtualMac[i];
        StoreBe32(record + 26, m_virtualAddress);
        return xdr->XdrOpaque(record, kRecordSize);
    }
    if (!xdr->XdrOpaque(record, kRecordSize)) return false;
    m_vrrpId = LoadBe16(record + 0);
    m_vlanId = LoadBe16(record + 2);
    m_state = LoadBe16(record + 4);
    m_priority = LoadBe16(record + 6);
    m_advertInterval = LoadBe32(record + 8);
    m_masterDownInterval = LoadBe32(record + 12);
    m_flags = LoadBe32(record + 16);
    for (uint32_t i = 0; i < kMacSize; ++i) m_virtualMac[i] = record[20 + i];
    m_virtualAddress = LoadBe32(record + 26);
    return true;
}

// ---------------------------------------------------------------- NmsNRDVRRPStatusMsg

NmsNRDVRRPStatusMsg::NmsNRDVRRPStatusMsg() : Message(kType, kVersion) {}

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

void NmsNRDVRRPStatusMsg::ClearGroups() { DeleteNodesAndValues(&m_groups); }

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
    if (!CountFits(xdr, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto group = std::make_unique<VRRPGroupStatus>();
        if (!group->XdrProc(xdr)) return false;
        AddGroup(group.release());
    }
    return true;
}
