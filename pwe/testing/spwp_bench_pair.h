// An initiator and a responder pseudowire layer joined by two hops of the
// benchmark's own kind, on one event loop and one timer manager: the setting
// the pseudowire benchmarks time their frames in. The hops decide what the
// path does with a frame; each needs `m_far` (the layer it hands frames up
// to) and `Deliver()` (hands on what it held, answering how many).
#pragma once

#include <memory>

#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"

namespace Morvane::Testing {

template <class Hop, class Upper>
struct SpwpBenchPair {
    SpwpBenchPair(const char* remote_options, const char* hub_options) {
        remote = std::make_unique<SPWP>(true, false, &loop, 0);
        hub = std::make_unique<SPWP>(false, false, &loop, 0);
        to_hub.m_far = hub.get();
        to_remote.m_far = remote.get();
        remote->SetLower(&to_hub);
        hub->SetLower(&to_remote);
        remote->SetUpper(&remote_upper);
        hub->SetUpper(&hub_upper);
        remote->Timer::Group::SetManager(&timers);
        hub->Timer::Group::SetManager(&timers);
        Options options;
        options.Parse(remote_options, false);
        remote->Reload(&options);
        Options far_options;
        far_options.Parse(hub_options, false);
        hub->Reload(&far_options);
        remote->SetLinkState(true);
        hub->SetLinkState(true);
        RunActivities();
    }
    ~SpwpBenchPair() {
        remote.reset();
        hub.reset();
    }
    // Activities and both directions of the path until nothing moves.
    void RunActivities() {
        for (int round = 0; round < 16; ++round) {
            for (int pass = 0; pass < 16; ++pass) {
                const timeval wait = loop.NextTimeout();
                if (wait.tv_sec != 0 || wait.tv_usec != 0) break;
                loop.RunPass();
            }
            if (to_hub.Deliver() + to_remote.Deliver() == 0) return;
        }
    }
    // Both ends' first pseudowire in the same established state.
    bool Established() const {
        PseudoWire* a = remote->Pw(1);
        PseudoWire* b = hub->Pw(1);
        return a != nullptr && b != nullptr && a->State() == b->State() &&
               (a->State() == PwStateEstablished::Instance() ||
                a->State() == PwStateEstablishedROHC::Instance());
    }

    EventLoop loop;
    TestTimerManager timers;
    Hop to_hub;
    Hop to_remote;
    Upper remote_upper;
    Upper hub_upper;
    std::unique_ptr<SPWP> remote;
    std::unique_ptr<SPWP> hub;
};

}  // namespace Morvane::Testing
