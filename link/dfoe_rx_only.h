// Morvane::DfoeRxOnly ("DFOE Rx-Only"): the remote's receiver of the hub's
// rx-only messages, which name the multicast channels a remote out of the
// network is to receive.
//
// A message addressed to this remote's device id hands each multicast
// record's base and bitmap to the fast path (MulticastFP), which programs
// the receive mask when the pair changed. Everything malformed or foreign is
// counted, logged and released. ProcessRxOnlyMessage always takes the
// buffer. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Writable;

namespace Morvane {

class MulticastFP;

inline constexpr const char kDfoeRxOnlyCommandName[] = "dfoerxonly";
inline constexpr const char kDfoeRxOnlyCommandHelp[] =
    "Rx-Only Dynamic Features and Options exchange";

class DfoeRxOnly {
  public:
    enum Counter : int { kPacketsReceived = 0, kPacketsRejected, kPacketsErrors, kCounterCount };

    DfoeRxOnly(const char* name, uint32_t did);
    DfoeRxOnly(const DfoeRxOnly&) = delete;
    DfoeRxOnly& operator=(const DfoeRxOnly&) = delete;

    void SetHandler(MulticastFP* fast_path) { m_handler = fast_path; }
    // A whole DFOE frame with its link header; always taken, always true.
    bool ProcessRxOnlyMessage(MssgBuf* buffer);
    // A frame that came while the remote is in the network; the caller keeps it.
    void RejectInNetwork();

    // The words after "dfoerxonly".
    void HandleCommand(Writable* session, int argc, const char* const argv[]);
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Counters() { return m_counters; }
    MemberSet& Trace() { return m_trace; }

  private:
    MemberSet m_trace;
    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    Morvane::string m_name;
    uint32_t m_did;
    MulticastFP* m_handler = nullptr;  // not owned
};

}  // namespace Morvane
