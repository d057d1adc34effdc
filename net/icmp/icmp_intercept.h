// Morvane::IcmpV4Intercept: the ICMP handler of the satellite column's IPv4
// demultiplexer, on the way down toward the satellite.
//
// It drops whole datagrams whose ICMP checksum fails (unless told not to) and
// reports fragmentation-needed messages about TCP flows to the handler the
// column binds (the TCP spoofing manager), which may take the message over;
// everything else goes on to the lower layer. Upward ICMP does not pass here.
// Event-loop thread only; the handler runs inside PushDown.
#pragma once

#include <cstdint>

#include "foundation/core/command_hook.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/options/param_set.h"
#include "net/ipv4/addr_prt_session.h"

class Group;

// What a fragmentation-needed message says about the TCP packet it quotes.
// The key's addresses and ports are the quoted packet's, source as a and
// destination as b; its other fields keep the constructor's values.
struct ICMP_mtu_exceeded {
    AddrPrtSession m_key;    // m_vlan: the low 12 bits of the message's own VLAN word
    uint16_t m_mtu = 0;      // the next-hop MTU, ICMP bytes 6-7
    bool m_handled = false;  // set by the handler when it has taken care of the message
};

namespace Morvane {

class IcmpV4Intercept : public Protocol {
  public:
    using MtuExceededHandler = CallbackHandle<CallbackBuffer1<ICMP_mtu_exceeded*>>;

    enum ParamIndex : int { kFilterBadChecksums = 0, kParamCount };
    enum StatIndex : int { kPacketsChecksumFiltered = 0, kPacketsBadChecksumPassthru, kStatCount };

    // Named "IcmpV4Intercept", with the default parameters and zero statistics.
    IcmpV4Intercept();
    ~IcmpV4Intercept() override;

    // A packet in the stack form, IPv4 header at data offset 4. True when the
    // buffer was dropped or handed over (released as "IcmpV4Intercept::PushDown"
    // in the first case); otherwise the lower layer's answer, false without one.
    bool PushDown(MssgBuf* buffer) override;

    // The defaults, then the keys the group holds (null: the defaults alone).
    // Always true.
    bool Reload(Group* group);

    // Replaces the handler; a null handle removes it.
    void SetMtuExceededHandler(const MtuExceededHandler& handler) { m_mtu_exceeded = handler; }

    // "stats" and "params" run the set's sub-commands on the words after them;
    // anything else prints the usage. Returns 0.
    int Console(Writable* out, int argc, const char* const argv[]);
    // The "icmp" command over the intercept given as context.
    static int ConsoleCommand(void* context, Writable* out, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    // The report of a fragmentation-needed message about TCP; true when the
    // handler took the message over.
    bool ReportMtuExceeded(const uint8_t* frame, const uint8_t* icmp, uint32_t icmp_length);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MtuExceededHandler m_mtu_exceeded;
};

}  // namespace Morvane
