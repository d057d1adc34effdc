// HubIpEnd: the hub's IP end of one remote's satellite traffic.
//
// What the link session delivers from the remote is what the remote's
// distributor chopped after its VLAN layer put its VLAN field around each IP
// packet. Up, this end walks each frame with the distributor's own assembler
// (in the hub's role: every frame reassembled, one sender), lets a VLAN layer
// loaded like the remote's turn the packet back into the stack form (VLAN
// word, EtherType), and hands each whole IPv4 packet, the prefix removed, to
// its sink with its VLAN id. Down, Send puts the stack prefix back, the VLAN
// layer writes the remote's form, and the packet goes whole to the send
// function (the hub's link end): the hub passes its outbound unchopped, as
// the remote's distributor, which reassembles only what a mesh peer sent,
// reads it.
//
// A remote that does not chop sends one whole packet a frame, which goes
// to the VLAN layer as it is.
//
// SendMulticast takes the same way down for what the hub sends every remote
// at once: the VLAN layer's form, then the multicast send function (the
// outbound's multicast channel) in place of the link end.
//
// Ownership: Receive, Send and the sink take the buffer they are given, on
// success and on refusal. Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"
#include "net/sat/vlan_layer.h"
#include "qos/distributor/assembler.h"
#include "qos/distributor/chop_stats.h"

class Group;

namespace Morvane {

// The stack prefix in front of each packet inside the satellite column: the
// VLAN word and the EtherType.
inline constexpr uint32_t kStackPrefixLength = 4;
// Puts it in front of an IPv4 packet of that VLAN; false without headroom.
bool PutStackPrefix(MssgBuf* packet, uint16_t vlan);

// Where the hub's IP end hands the remote's packets.
class HubIpSink {
  public:
    virtual ~HubIpSink() = default;
    // A whole IPv4 packet from the data start on, or one of the remote
    // spoofer's compressed forms (first byte 0x8a or 0x89) that stand for
    // one; the sink takes the buffer.
    virtual void OnPacket(MssgBuf* packet, uint16_t vlan) = 0;
};

class HubIpEnd : public QoS::Distributor::AssemblerCore {
  public:
    // Takes the buffer either way; false when it could not be sent.
    using SendFunction = std::function<bool(MssgBuf* frame)>;

    enum Stat : uint32_t {
        kFramesIn = 0,
        kPacketsUp,
        kPacketsDown,
        kDropNotIpv4,  // reassembled, but no stack prefix of an IPv4 packet or spoofed form
        kDropNoSink,
        kDropNoRoom,   // no headroom for the prefix on the way down
        kDropRefused,  // the VLAN layer or the send function refused it
        kMulticastDown,
        kStatCount
    };

    explicit HubIpEnd(SendFunction send);
    ~HubIpEnd() override;
    HubIpEnd(const HubIpEnd&) = delete;
    HubIpEnd& operator=(const HubIpEnd&) = delete;

    // The VLAN layer's group, the one the remote is loaded with (null: the
    // defaults, the stack prefix itself).
    bool Reload(Group* vlan);
    void SetSink(HubIpSink* sink) { m_top.m_sink = sink; }

    // What the remote's distributor fills of each burst (0: frames are taken
    // as they come). A TDMA burst has one length whatever its frame holds, so
    // the burst's padding follows a full frame; cut back to this size, it can
    // never read as the data of the frame's last, short-form segment.
    void SetPayloadSize(uint32_t bytes) { m_payload_size = bytes; }
    uint32_t PayloadSize() const { return m_payload_size; }
    // Whether the remote's distributor chops (a TDMA remote's does); an SCPC
    // remote's passes each packet whole, one to a frame, and so is not
    // walked as segments.
    void SetChopped(bool chopped) { m_chopped = chopped; }
    bool Chopped() const { return m_chopped; }
    // A payload the session delivered from the remote.
    void Receive(MssgBuf* frame);
    // An IPv4 packet from its data start on, for the remote on the VLAN.
    bool Send(MssgBuf* packet, uint16_t vlan);
    // Where SendMulticast's frames go (none: they are refused).
    void SetMulticastSend(SendFunction send) { m_send_multicast = std::move(send); }
    // The same for the outbound's multicast channel.
    bool SendMulticast(MssgBuf* packet, uint16_t vlan);
    // ms since the previous call: incomplete packets of a silent remote go.
    void Tick(uint32_t elapsed) { m_assembler.Tick(elapsed); }

    uint32_t Count(Stat stat) const { return m_counts[stat]; }
    QoS::Distributor::Assembler& GetAssembler() { return m_assembler; }
    VLAN::Layer& GetVlanLayer() { return m_vlan; }
    ParamSet& GetChopStats() override { return m_chop_stats; }
    Protocol* GetUpperLayer() const override { return m_upper; }

  private:
    // Above the VLAN layer: the prefix off, the packet to the sink.
    class Top : public Protocol {
      public:
        explicit Top(HubIpEnd* end) : Protocol("HubIpEnd top"), m_end(end) {}
        bool PushUp(MssgBuf* buffer) override;

        HubIpEnd* m_end;
        HubIpSink* m_sink = nullptr;
    };
    // Below it: to the send function.
    class Bottom : public Protocol {
      public:
        explicit Bottom(HubIpEnd* end) : Protocol("HubIpEnd bottom"), m_end(end) {}
        bool PushDown(MssgBuf* buffer) override;

        HubIpEnd* m_end;
    };

    bool Down(MssgBuf* packet, uint16_t vlan, bool multicast);

    SendFunction m_send;
    SendFunction m_send_multicast;
    Value m_chop_values[QoS::Distributor::kChopStatCount];
    ParamSet m_chop_stats;
    QoS::Distributor::Assembler m_assembler;
    Top m_top;
    Bottom m_bottom;
    VLAN::Layer m_vlan;
    Protocol* m_upper;           // the VLAN layer, where the assembler delivers
    bool m_bottom_sent = false;  // the send function's answer to the last packet
    bool m_multicast = false;    // the packet going down is SendMulticast's
    uint32_t m_payload_size = 0;
    bool m_chopped = true;
    uint32_t m_counts[kStatCount] = {};
};

}  // namespace Morvane
