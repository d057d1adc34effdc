// Morvane::IPv4Protocol: the satellite column's IPv4 demultiplexer.
//
// Between the upper statistics layer and the VLAN layer it hands each packet
// to the handler that accelerates or transforms its protocol (TCP, UDP, ICMP,
// IGMP, L2TP) and passes everything else straight through. Going up it also
// recognises the version nibbles the peer's compressors and jitter buffer
// write (8 TCP, 9-11 UDP, 14 jitter). Handlers share this layer's neighbours,
// so a handler sends and receives through the same upper and lower layers.
//
// Packets are in the stack form: VLAN word, EtherType, then the IP header at
// data offset 4. A packet too short to show its version nibble counts as an
// unknown version; one too short to show its IPv4 protocol is given to no
// handler. The layer never releases a buffer: every refusal is an answer of
// false, and the caller keeps the buffer. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/options/param_set.h"

class Group;
class Options;
class Writable;

namespace Morvane {

class IPv4Protocol : public Protocol {
  public:
    enum Param : int { kIpv4DebugLevel = 0, kParamCount };
    enum Stat : int {
        kNumTxTcpPkts = 0,
        kNumRxTcpPkts,
        kNumTxUdpPkts,
        kNumRxUdpPkts,
        kNumTxIcmpPkts,
        kNumRxIgmpPkts,
        kNumTxPkts,
        kNumRxPkts,
        kNumRxTcpCompressedPkts,
        kNumRxUdpCompressedPkts,
        kNumRxBadPkts,
        kNumTxIpv6,
        kNumRxIpv6,
        kNumTxL2tpPkts,
        kNumRxL2tpPkts,
        kNumRxJitterPkts,
        kStatCount
    };

    // Named "IPV4", no neighbours or handlers, nothing dumped.
    IPv4Protocol();
    ~IPv4Protocol() override;

    bool PushUp(MssgBuf* buffer) override;
    // Sets flag bit 0 of every packet it sees (the mesh transmit MUX keys on it).
    bool PushDown(MssgBuf* buffer) override;
    // Also the same neighbour of every handler that is set.
    void SetUpper(Protocol* upper) override;
    void SetLower(Protocol* lower) override;

    // The defaults, then the group's keys. Always true.
    virtual bool ReloadGroup(Group* group);
    // The defaults, then group "IPV4" when it exists. Always true.
    virtual bool Reload(Options* options);
    // Each stores the handler (null clears it) and gives a set one this
    // layer's current upper and lower.
    virtual void SetTcpHandler(Protocol* handler);
    virtual void SetUdpHandler(Protocol* handler);
    virtual void SetIcmpHandler(Protocol* handler);
    virtual void SetIgmpHandler(Protocol* handler);
    virtual void SetL2tpHandler(Protocol* handler);
    // One line per handler with its address, 0 when unset.
    virtual void DumpHandlers(Writable* out);
    // Told of each packet from below whose version nibble no path knows
    // (null: nobody).
    void SetBadPacketCallback(const CallbackHandle<CallbackBuffer>& callback) {
        m_bad_packet_callback = callback;
    }

    // A count of -1 dumps every packet, a positive count that many, 0 none;
    // at most size bytes of each (none when negative).
    void SetDumpUp(int32_t count, int32_t size);
    void SetDumpDown(int32_t count, int32_t size);
    int32_t GetDumpUpCount() const { return m_dump_up_count; }
    int32_t GetDumpDownCount() const { return m_dump_down_count; }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    enum Handler : int { kTcp = 0, kUdp, kIcmp, kIgmp, kL2tp, kHandlerCount };

    void SetHandler(Handler which, Protocol* handler);
    void Count(Stat stat) { m_stats.IncUInt(stat); }

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    int32_t m_dump_up_count = 0;
    int32_t m_dump_up_size = 0;
    int32_t m_dump_down_count = 0;
    int32_t m_dump_down_size = 0;
    Protocol* m_handlers[kHandlerCount] = {};  // not owned
    CallbackHandle<CallbackBuffer> m_bad_packet_callback;
};

// The console's "ipv4" command (context: the layer): "stats ...", "params ...",
// "mux", "dumpb {up|down} <count> <size>"; anything else prints the usage.
// Always 0.
int Ipv4Command(void* layer, Writable* out, int argc, const char* const argv[]);

}  // namespace Morvane
