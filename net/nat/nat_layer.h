// Morvane::NAT::Layer: translates the LAN hosts of a VLAN behind the VLAN's
// satellite-side address.
//
// In the satellite column it stands between the IP MUX above and the GRE
// layer below. Going down (LAN to satellite) a packet of a VLAN with NAT on
// leaves with the VLAN's public address as its source and, for TCP and UDP, a
// public port from the process-wide pool; coming up, a packet for the public
// address is translated back through its session, or forwarded to a LAN host
// by the first port-forwarding rule that matches. Sessions age out on the
// layer's one-second timer, which the column's timer group drives. NAT never
// translates fragments; a packet whose headers do not fit the bytes it holds
// passes untranslated, for the router to judge.
//
// The per-VLAN settings, the rules and the VLAN addressing are read through
// interfaces given at construction and not owned. The console command "nat"
// shows the counters, sessions, rules and pool and switches the process-wide
// trace. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/command_hook.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/nat/session_table.h"

class Options;
class Writable;

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::NAT {

class Interface;
class Rules;

inline constexpr const char kCommandName[] = "nat";
inline constexpr const char kCommandHelp[] = "NAT Control";
inline constexpr uint32_t kCommandAccess = 0xEFFFFFFEu;

class Layer : public Protocol, public Timer::Periodic {
  public:
    enum Param { kReserved, kParamCount };
    enum Stat { kSessions, kDropped, kStatCount };

    static constexpr uint32_t kPeriodMs = 1000;
    // Sessions the table holds at most: far more flows than a remote's LAN
    // keeps open, so that a flood to a forwarded range or of ICMP, which take
    // no pool port, cannot grow it without end. When full, a new session takes
    // the place of the oldest one.
    static constexpr uint32_t kMaxSessions = 16384;

    // The three interfaces are not owned. A registrar, when given, registers
    // the "nat" command with the layer as its context.
    Layer(VLAN::Interface* vlans, Interface* nat, Rules* rules,
          CommandRegistrar registrar = nullptr);
    // Deletes the table and every session; the pool is left as it is.
    ~Layer() override;

    using Protocol::GetName;

    // True when the buffer was consumed (passed on and taken, or released as
    // "nat"); for a packet of the public address itself (down) or for another
    // destination (up) the neighbour's own answer, false without one.
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // The options are not read. The first call creates the table (and so
    // frees every pool port); every call (re)starts the one-second timer.
    // False when the table cannot be made or the timer does not start.
    virtual bool Reload(const Options* options);
    // Deletes every session whose time has run out at now.
    void OnTimeout(uint32_t now) override;

    SessionTable* Table() const { return m_table.get(); }
    uint32_t SessionCount() const { return m_session_count; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    Rules* GetRules() const { return m_rules; }
    // Sessions replaced at a full table, since construction.
    uint32_t ReplacedSessions() const { return m_replaced; }

  private:
    struct Packet;

    // To the lower layer, released as "nat" when there is none or it refuses.
    void SendDown(MssgBuf* buffer);
    void SendUp(MssgBuf* buffer);
    Session* AddSession(const Session& session);
    void DeleteSession(Session* session);
    void SetSessionCount(uint32_t count);

    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    uint32_t m_session_count = 0;
    uint32_t m_replaced = 0;
    bool m_replaced_this_tick = false;  // only the first replacement of a second is traced
    VLAN::Interface* m_vlans;
    Interface* m_nat;
    Rules* m_rules;
    std::unique_ptr<SessionTable> m_table;
};

// The process-wide trace flag that "nat trace" toggles; off at start.
bool IsTracing();
void SetTracing(bool on);

// The console's "nat" command (context: the layer): "help", "trace",
// "stats ...", "params ...", "table", "rules", "ports"; no word is "help", an
// unknown word prints nothing. Always 0.
int NatCommand(void* layer, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::NAT
