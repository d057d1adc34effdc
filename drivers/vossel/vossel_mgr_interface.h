// The datagram link to the outside routing manager.
//
// Talvor sends it the network state as text ("vossel_all network_state up");
// it answers with TrapMessages, each reporting that a BGP peer on a VLAN went
// up or down. The link keeps two tables of the peers last reported, one for
// up and one for down, of six VLAN records with four peer slots each; a peer
// moves between them as its reports change.
//
// A slot holds a whole address of up to 15 characters and its terminator and
// compares exactly, so neither a long address is cut nor a prefix taken for
// the whole.
#pragma once

#include <cstdint>

#include "foundation/net/datagram_socket.h"

class Writable;

namespace Morvane {

class VosselMgrInterface : public UnixSocket {
  public:
    static constexpr int kVlanRecords = 6;
    static constexpr int kPeerSlots = 4;
    static constexpr int kSlotSize = 16;
    static constexpr int kReceiveSize = 256;
    static constexpr int32_t kPeerUp = 1;

    // The manager's socket and our own, by board path.
    static constexpr const char kManagerPath[] = "/var/run/morvane/vosselmanager_intf";
    static constexpr const char kLocalPath[] = "/var/run/morvane/talvor_intf";

    struct VlanRecord {
        uint32_t m_vlan = 0;                       // 0: free
        char m_peers[kPeerSlots][kSlotSize] = {};  // "" : free
    };

    VosselMgrInterface();
    ~VosselMgrInterface() override;

    // Opens the socket at the mapped paths and registers it with the loop.
    bool Init();
    // One datagram from the manager.
    void read() override;
    // What read does with the bytes of one datagram.
    void HandleDatagram(const uint8_t* data, uint32_t length);

    void UpdatePeerStatus(uint32_t vlan, const char* address, int32_t state);
    void ShowPeers(Writable* out) const;
    void LogPeers() const;

    const VlanRecord* UpTable() const { return m_up; }
    const VlanRecord* DownTable() const { return m_down; }

  private:
    VlanRecord m_up[kVlanRecords];
    VlanRecord m_down[kVlanRecords];
    uint8_t m_receive[kReceiveSize];
};

}  // namespace Morvane
