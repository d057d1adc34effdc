#include "drivers/vossel/vossel_mgr_interface.h"

#include <sys/socket.h>

#include <cstring>
#include <string>

#include "drivers/vossel/vossel_texts.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "messages/pwe/pwe_messages.h"

namespace Morvane {

namespace T = VosselTexts;

namespace {

using VlanRecord = VosselMgrInterface::VlanRecord;

VlanRecord* FindVlan(VlanRecord* table, uint32_t vlan) {
    for (int i = 0; i < VosselMgrInterface::kVlanRecords; ++i)
        if (table[i].m_vlan == vlan) return &table[i];
    return nullptr;
}

// The peers of one record, each followed by a blank.
std::string PeerList(const VlanRecord& record) {
    std::string list;
    for (const char* peer : record.m_peers) {
        if (peer[0] == '\0') continue;
        list += peer;
        list += ' ';
    }
    return list;
}

}  // namespace

VosselMgrInterface::VosselMgrInterface() : UnixSocket("vosselmgrint") {
    std::memset(m_receive, 0, sizeof m_receive);
}

VosselMgrInterface::~VosselMgrInterface() = default;

bool VosselMgrInterface::Init() {
    const string peer = SysPath(kManagerPath);
    const string local = SysPath(kLocalPath);
    return Open(peer.c_str(), local.c_str());
}

void VosselMgrInterface::read() {
    std::memset(m_receive, 0, sizeof m_receive);
    const ssize_t got = ::recvfrom(m_fd, m_receive, sizeof m_receive, 0, nullptr, nullptr);
    if (got < 0) {
        TraceLevelPrintf(0, "%s", T::kRecvError);
        return;
    }
    HandleDatagram(m_receive, static_cast<uint32_t>(got));
}

void VosselMgrInterface::HandleDatagram(const uint8_t* data, uint32_t length) {
    if (length == 0) return;
    if (Message::PeekType(data, length) != TrapMessage::kType) {
        TraceLevelPrintf(0, "%s", T::kUnknownMessage);
        return;
    }
    TrapMessage trap(data, length);
    if (!trap.IsDecoded()) {
        TraceLevelPrintf(3, "%s", T::kDecodeFailed);
        return;
    }
    UpdatePeerStatus(static_cast<uint32_t>(trap.GetVlan()), trap.GetPeerName().c_str(),
                     trap.GetPeerState());
}

void VosselMgrInterface::UpdatePeerStatus(uint32_t vlan, const char* address, int32_t state) {
    TraceLevelPrintf(3, T::kUpdatePeer, static_cast<int>(vlan), static_cast<int>(state));
    // VLAN 0 marks a free record, so it cannot own one; an empty address marks a free slot.
    if (vlan == 0 || address == nullptr || address[0] == '\0') return;
    const size_t length = std::strlen(address);
    if (length >= static_cast<size_t>(kSlotSize)) {
        TraceLevelPrintf(3, T::kPeerTooLong, static_cast<unsigned>(length));
        return;
    }
    VlanRecord* target = state == kPeerUp ? m_up : m_down;
    VlanRecord* other = state == kPeerUp ? m_down : m_up;

    VlanRecord* record = FindVlan(target, vlan);
    if (record == nullptr) {
        record = FindVlan(target, 0);
        if (record != nullptr) record->m_vlan = vlan;
    }
    if (record != nullptr) {
        bool held = false;
        char* free_slot = nullptr;
        for (char* slot : record->m_peers) {
            if (std::strcmp(slot, address) == 0) held = true;
            if (free_slot == nullptr && slot[0] == '\0') free_slot = slot;
        }
        if (!held && free_slot != nullptr) std::memcpy(free_slot, address, length + 1);
    }

    if (VlanRecord* gone = FindVlan(other, vlan)) {
        for (char* slot : gone->m_peers)
            if (std::strcmp(slot, address) == 0) std::memset(slot, 0, kSlotSize);
    }
}

void VosselMgrInterface::ShowPeers(Writable* out) const {
    for (int i = 0; i < kVlanRecords; ++i) {
        if (m_up[i].m_vlan != 0)
            out->Printf(T::kShowUp, static_cast<int>(m_up[i].m_vlan), PeerList(m_up[i]).c_str());
        if (m_down[i].m_vlan != 0)
            out->Printf(T::kShowDown, static_cast<int>(m_down[i].m_vlan),
                        PeerList(m_down[i]).c_str());
    }
}

void VosselMgrInterface::LogPeers() const {
    for (int i = 0; i < kVlanRecords; ++i) {
        const std::string up = PeerList(m_up[i]);
        if (m_up[i].m_vlan != 0 && !up.empty())
            ReportEvent(0, 0, T::kLogUp, static_cast<int>(m_up[i].m_vlan), up.c_str());
        const std::string down = PeerList(m_down[i]);
        if (m_down[i].m_vlan != 0 && !down.empty())
            ReportEvent(2, 0, T::kLogDown, static_cast<int>(m_down[i].m_vlan), down.c_str());
    }
}

}  // namespace Morvane
