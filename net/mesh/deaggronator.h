// Morvane::Deaggronator: the layer of the mesh receive path that splits an
// aggregated buffer (see aggronator_header.h) back into single IP packets and
// hands each one up, in the order they were packed.
//
// Every packet but the last travels up in a copy; the last one, padding cut
// off, in the incoming buffer itself, so a buffer of one packet costs no copy.
// A buffer whose element lengths do not add up to its data is dropped from the
// first element that does not fit; packets handed up before it stay handed
// up. Every drop is counted. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Writable;

namespace Morvane {

class Deaggronator : public Protocol {
  public:
    enum Stat : int {
        kNumNoAggronation = 0,
        kNumDeaggronated,
        kDropInvalidLen,
        kDropOutOfMemory,
        kDropFailCopy,
        kStatCount
    };

    // Named "DeAggronator", the counters at 0.
    Deaggronator();
    ~Deaggronator() override;

    // Always takes the buffer (true); false only for a null one.
    bool PushUp(MssgBuf* buffer) override;

    // The "meshdeaggr" console, argv[0] the command word: "stats" and the
    // parameter-set words after it; anything else prints the usage. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler, context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    ParamSet m_params;  // none: the layer has nothing to tune
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane
