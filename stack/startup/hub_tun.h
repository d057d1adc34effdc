// HubTun: the hub network behind the simulated hub's IP end, a tun device in
// a network namespace of its own (the hub's), with the hub's TCP spoofer
// between the two.
//
// It is the IP end's sink (HubIpSink). Up, each packet the remote sent is
// written to the tun; TCP goes through the hub's SpoofMgr (mode 0, the
// stack prefix back on) first, whose upper layer is the tun writer. Down,
// each packet the hub network's kernel routes to the tun is read on the
// event loop and goes to the remote through the send function (the IP end's
// Send, on the VLAN the remote last used); TCP through the spoofer first,
// whose lower layer is that send function, refusing while the link end's
// queue has no room, and the refused service levels resume at the next hub
// frame that finds room (OnFrame).
//
// Acceleration follows the remote, connection by connection. A segment the
// remote's spoofer handled carries its transmit CID (or a marker) in place of
// its TCP checksum, or is one of its compressed forms; a segment it let pass
// carries a checksum that holds. So, up, a TCP segment whose checksum holds
// and whose flow the hub's spoofer holds no session of is marked pass-through
// for the spoofer, and anything else is the spoofer's. Down, a segment of a
// flow the spoofer holds is marked for acceleration; any other passes the
// spoofer by: the remote's spoofer, accelerating, reads the checksum field of
// what comes from the hub as a CID, so such a segment goes with the
// keep-alive marker there, which the remote's spoofer passes up with the
// checksum worked out again (while the hub's spoofer runs pass-through, as
// the features both ends share make the remote's, it goes as it is).
//
// What the tun gives is outside input: a packet is taken only when it holds
// a whole IPv4 header whose total length matches what was read; the spoofer
// checks its TCP header itself.
//
// Open enters the namespace only around the open of /dev/net/tun and its
// TUNSETIFF (the device is looked up in the opener's namespace) and comes back
// to the caller's; it attaches to an existing device only (IFF_TUN,
// IFF_NO_PI). Ownership: OnPacket and the send function take the buffer.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "stack/startup/hub_ip_end.h"

class Group;

namespace Morvane {

// The environment of a run whose hub network is a namespace: the path of
// that namespace's file and the name of the tun device in it.
inline constexpr const char kHubNetnsVariable[] = "MORVANE_HUB_NETNS";
inline constexpr const char kHubTunVariable[] = "MORVANE_HUB_TUN";

class HubTun : public HubIpSink {
  public:
    // Takes the buffer either way; false when it could not be sent.
    using SendFunction = std::function<bool(MssgBuf* packet, uint16_t vlan)>;
    // Whether the way to the remote has room for one more packet.
    using RoomFunction = std::function<bool()>;

    enum Stat : uint32_t {
        kPacketsUp = 0,  // written to the tun
        kPacketsDown,    // read from the tun and taken by the send function or the spoofer
        kSpoofedUp,      // of those up, what the spoofer handled as accelerated
        kSpoofedDown,    // of those down, marked for acceleration
        kDropWrite,      // the tun refused a write
        kDropMalformed,  // read from the tun: no whole IPv4 header or a length that does not match
        kDropNotIpv4,    // read from the tun: another protocol
        kDropNoRoom,     // down: no buffer, or the way to the remote had no room
        kDropSpoofer,    // the spoofer refused it
        kStatCount
    };
    // Packets read at one readiness of the descriptor: the loop's other
    // handlers keep their turn under a flood.
    static constexpr uint32_t kReadBudget = 64;
    static constexpr uint32_t kMaxPacket = 65535;

    // loop: where the descriptor is watched (null: nowhere; the owner calls
    // ReadReady). vlan: the VLAN id of what goes down until the remote sent
    // something.
    HubTun(Timer::Manager* timers, SendFunction send, RoomFunction room, EventLoop* loop,
           uint16_t vlan);
    ~HubTun() override;
    HubTun(const HubTun&) = delete;
    HubTun& operator=(const HubTun&) = delete;

    // Attaches to the tun device of that name in the namespace of that file;
    // false with the reason in error, nothing held.
    bool Open(const char* netns_path, const char* device, std::string* error);
    bool IsOpen() const { return m_reader.Fd() >= 0; }
    // The spoofer's "SPOOF" group (null: its defaults).
    bool Reload(Group* spoof);

    // What becomes of length bytes read from the tun: kPacketsDown when they
    // are a whole IPv4 packet, else the drop.
    static Stat Check(const uint8_t* packet, uint32_t length);

    void OnPacket(MssgBuf* packet, uint16_t vlan) override;
    // Reads up to kReadBudget packets from the tun.
    void ReadReady();
    // What becomes of length bytes read from the tun: checked, then to the
    // remote (through the spoofer when its flow is accelerated).
    void HandleRead(const uint8_t* packet, uint32_t length);
    // The hub's frame: service levels the way down refused resume when it
    // has room again.
    void OnFrame();

    uint32_t Count(Stat stat) const { return m_counts[stat]; }
    uint32_t Dropped() const;
    SpoofMgr& GetSpoof() { return m_spoof; }
    int Fd() const { return m_reader.Fd(); }

  private:
    class Reader : public FileDescriptorHandler {
      public:
        Reader(HubTun* tun, EventLoop* loop);
        void read() override { m_tun->ReadReady(); }
        void write() override {}

        HubTun* m_tun;
    };
    // Above the spoofer: to the tun, the prefix off.
    class Writer : public Protocol {
      public:
        explicit Writer(HubTun* tun) : Protocol("HubTun writer"), m_tun(tun) {}
        bool PushUp(MssgBuf* buffer) override;

        HubTun* m_tun;
    };
    // Below it: to the remote, the prefix off; refuses while there is no room.
    class Sender : public Protocol {
      public:
        explicit Sender(HubTun* tun) : Protocol("HubTun sender"), m_tun(tun) {}
        bool PushDown(MssgBuf* buffer) override;

        HubTun* m_tun;
    };

    void Write(MssgBuf* packet);
    void Down(MssgBuf* packet);

    SendFunction m_send;
    RoomFunction m_room;
    uint16_t m_vlan;
    SpoofMgr m_spoof;
    Writer m_writer;
    Sender m_sender;
    Reader m_reader;
    uint64_t m_refused_levels = 0;  // one bit per service level the sender refused
    uint32_t m_counts[kStatCount] = {};
};

}  // namespace Morvane
