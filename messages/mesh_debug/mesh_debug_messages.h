// Mesh debugging between the NMS and this remote (request, answer and the
// periodic statistics of a watched peer) and the VRRP group status report.
//
// The coding of all four messages is the same at every version. IPv4
// addresses are held as numbers (10.1.2.3 is 0x0A010203) and so travel in
// network byte order on any host.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class NmsNRDMeshDebugRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 119;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint16_t kDefaultVlan = 1;

    NmsNRDMeshDebugRequestMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsNRDMeshDebugRequestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRequestTag() const { return m_requestTag; }
    void SetRequestTag(int32_t tag) { m_requestTag = tag; }
    int32_t GetDebugId() const { return m_debugId; }
    void SetDebugId(int32_t id) { m_debugId = id; }
    uint32_t GetPeerAddress() const { return m_peerAddress; }
    void SetPeerAddress(uint32_t address) { m_peerAddress = address; }
    uint16_t GetVlan() const { return m_vlan; }
    void SetVlan(uint16_t vlan) { m_vlan = vlan; }
    bool GetEnable() const { return m_enable; }
    void SetEnable(bool enable) { m_enable = enable; }

  private:
    int32_t m_requestTag = 0;  // returned unchanged in the response
    int32_t m_debugId = 0;     // carried in every statistics report of the peer
    uint32_t m_peerAddress = 0;
    uint16_t m_vlan = kDefaultVlan;  // where the peer's address is known
    bool m_enable = false;           // true starts debugging of the peer, false stops it
};

class NmsNRDMeshDebugRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 120;
    static constexpr uint16_t kVersion = 0;

    // Result codes.
    static constexpr uint32_t kDone = 0;
    static constexpr uint32_t kNotRemoteStack = 1;  // the running stack has no mesh debugging
    static constexpr uint32_t kMeshNotEnabled = 2;  // mesh operation is off on this remote
    static constexpr uint32_t kTooManyPeers = 3;    // two peers are debugged already
    static constexpr uint32_t kPeerNotFound = 4;    // not in the mesh ARP table of the VLAN
    static constexpr uint32_t kOtherDebugId = 5;    // debugged under another debug id
    static constexpr uint32_t kNoResources = 6;     // no stack manager, table or room

    NmsNRDMeshDebugRspMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsNRDMeshDebugRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRequestTag() const { return m_requestTag; }
    void SetRequestTag(int32_t tag) { m_requestTag = tag; }
    int32_t GetDebugId() const { return m_debugId; }
    void SetDebugId(int32_t id) { m_debugId = id; }
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    uint32_t GetResult() const { return m_result; }
    void SetResult(uint32_t result) { m_result = result; }

  private:
    int32_t m_requestTag = 0;
    int32_t m_debugId = 0;
    bool m_enabled = false;
    uint32_t m_result = kDone;
};

class NmsNRDMeshDebugStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 121;
    static constexpr uint16_t kVersion = 0;

    NmsNRDMeshDebugStatsMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsNRDMeshDebugStatsMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(int32_t id) { m_deviceId = id; }
    int32_t GetDebugId() const { return m_debugId; }
    void SetDebugId(int32_t id) { m_debugId = id; }
    uint32_t GetTick() const { return m_tick; }
    void SetTick(uint32_t tick) { m_tick = tick; }
    uint32_t GetTxAttempts() const { return m_txAttempts; }
    void SetTxAttempts(uint32_t count) { m_txAttempts = count; }
    uint32_t GetTxBursts() const { return m_txBursts; }
    void SetTxBursts(uint32_t count) { m_txBursts = count; }
    uint32_t GetRxBursts() const { return m_rxBursts; }
    void SetRxBursts(uint32_t count) { m_rxBursts = count; }
    uint32_t GetRxDropped() const { return m_rxDropped; }
    void SetRxDropped(uint32_t count) { m_rxDropped = count; }
    uint16_t GetSpare() const { return m_spare; }
    void SetSpare(uint16_t spare) { m_spare = spare; }

  private:
    int32_t m_deviceId = 0;  // the remote's own, packed
    int32_t m_debugId = 0;
    uint32_t m_tick = 0;  // millisecond tick of the expiry that made the report
    uint32_t m_txAttempts = 0;
    uint32_t m_txBursts = 0;  // of the attempts, those sent
    uint32_t m_rxBursts = 0;
    uint32_t m_rxDropped = 0;  // of those received, those dropped
    uint16_t m_spare = 0;
};

// One VRRP group, coded as a packed 30-byte big-endian record (32 bytes on
// the wire with its padding). A new element is all zero.
class VRRPGroupStatus : public CEncodableItem {
  public:
    static constexpr uint32_t kRecordSize = 30;
    static constexpr uint32_t kMacSize = 6;

    // State values.
    static constexpr uint16_t kInitialize = 0;
    static constexpr uint16_t kMaster = 1;
    static constexpr uint16_t kBackup = 2;

    // Flag bits.
    static constexpr uint32_t kPreempt = 1u << 0;
    static constexpr uint32_t kAcceptMode = 1u << 1;
    static constexpr uint32_t kAddressOwner = 1u << 2;

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint16_t m_vrrpId = 0;  // the group's router id, 1-255
    uint16_t m_vlanId = 0;
    uint16_t m_state = kInitialize;
    uint16_t m_priority = 0;
    uint32_t m_advertInterval = 0;      // milliseconds
    uint32_t m_masterDownInterval = 0;  // milliseconds
    uint32_t m_flags = 0;
    uint8_t m_virtualMac[kMacSize] = {};  // 00-00-5E-00-01 and the VRRP id
    uint32_t m_virtualAddress = 0;
};

class NmsNRDVRRPStatusMsg : public Message {
  public:
    static constexpr uint16_t kType = 511;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint16_t kReportVersion = 1;  // what the VRRP layer sends

    NmsNRDVRRPStatusMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsNRDVRRPStatusMsg, Message(kType, kVersion))
    // Header, device id, value 2 and a new copy of every group.
    NmsNRDVRRPStatusMsg(const NmsNRDVRRPStatusMsg& other);
    NmsNRDVRRPStatusMsg& operator=(const NmsNRDVRRPStatusMsg&) = delete;
    ~NmsNRDVRRPStatusMsg() override;

    // A message without groups neither encodes nor decodes. Decoding replaces
    // the groups; those decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(int32_t id) { m_deviceId = id; }
    uint32_t GetValue2() const { return m_value2; }
    void SetValue2(uint32_t value) { m_value2 = value; }

    // Takes ownership; a null group is ignored.
    void AddGroup(VRRPGroupStatus* group);
    // Deletes every group.
    void ClearGroups();
    const Dlist<VRRPGroupStatus*>& GetGroups() const { return m_groups; }

  private:
    int32_t m_deviceId = 0;            // the remote's own, packed
    uint32_t m_value2 = 0;             // whatever the report's caller supplies
    Dlist<VRRPGroupStatus*> m_groups;  // owned, in list order
};
