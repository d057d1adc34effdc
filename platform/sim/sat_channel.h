// SatChannel: a simulated satellite hop between two link ends, for tests that
// run both ends of a reliable link on a driven clock.
//
// Each end sits on one of the channel's two ports, a Protocol that is that
// end's lower neighbour. Every Step pulls each end, as the transmit scheduler
// at the bottom of a satellite path does, and delivers the frames whose
// one-way delay has run out to the other end by PushUp. A frame an end pushes
// down enters the channel as a pulled one does. Direction d carries what end d
// sends, to end 1 - d. A pulled frame enters at the tick Step was given, a
// pushed one at GetTickMs() (the same tick when Run drives the channel).
//
// Only the bytes cross: a frame that enters is copied into a fresh buffer
// (same headroom and payload, the metadata as allocation leaves it), so the
// far end never sees the sender's per-packet words. Its m_rx_time is set to
// the tick it arrives at.
//
// Impairments are set per direction, by a seeded rule, by a script of frame
// numbers, or both (a frame is lost when either says so; a scripted extra
// delay replaces the rule's). Frame numbers count the frames that entered a
// direction, from 0, lost ones included; a duplicate shares its original's
// number and due tick and follows it.
//
// Ticks are u32 milliseconds compared through signed 32-bit differences, so
// the wrap at 2^32 is harmless; every delay is bounded by kMaxDelayMs to keep
// the differences in range. Runs on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <utility>

#include "foundation/core/protocol.h"

class MssgBuf;

namespace Morvane {
class ManualClock;
namespace Timer {
class Manager;
}
}  // namespace Morvane

namespace Morvane::Sim {

// splitmix64: small, and the same sequence on every host and byte order.
class SplitMix64 {
  public:
    explicit SplitMix64(uint64_t seed = 0) : m_state(seed) {}
    uint64_t Next();
    // Uniform in [0, 1), from the top 53 bits.
    double NextUnit();

  private:
    uint64_t m_state;
};

class SatChannel {
  public:
    static constexpr uint32_t kDefaultDelayMs = 300;
    static constexpr uint32_t kDefaultBudget = 4;
    // Bound of the one-way delay and of any extra delay, so that their sum
    // stays below half the tick range.
    static constexpr uint32_t kMaxDelayMs = uint32_t(1) << 30;

    // The seeded impairments of one direction; all off by default.
    struct Rule {
        // Long-run fraction of frames lost, 0 to 1.
        double m_loss = 0;
        // Mean length of a run of lost frames. At most 1: each frame is lost
        // on its own draw. Above 1: a two-state (Gilbert) model that loses
        // every frame while bad and leaves the bad state with probability
        // 1 / m_mean_burst per frame; it can reach a loss of at most
        // m_mean_burst / (m_mean_burst + 1).
        double m_mean_burst = 1;
        // Probability that a delivered frame comes twice.
        double m_duplicate = 0;
        // Probability that a frame is held back by an extra delay drawn
        // uniformly from 1 to m_reorder_max_ms, so later ones overtake it.
        double m_reorder = 0;
        uint32_t m_reorder_max_ms = 0;
    };

    // Impairments by frame number of one direction.
    struct Script {
        std::set<uint32_t> m_lose;
        std::set<uint32_t> m_duplicate;
        std::map<uint32_t, uint32_t> m_delay_ms;  // frame number -> extra delay
    };

    struct Counters {
        uint64_t m_taken = 0;       // frames that entered, pulled or pushed
        uint64_t m_delivered = 0;   // handed up and taken by the far end
        uint64_t m_lost = 0;        // released on entry
        uint64_t m_duplicated = 0;  // extra copies made
        uint64_t m_reordered = 0;   // frames held back by an extra delay
        uint64_t m_refused = 0;     // handed up, refused, released
    };

    // Sees every frame just before it is handed up to the far end.
    using Observer =
        std::function<void(int direction, uint32_t frame, const uint8_t* data, uint32_t length)>;

    SatChannel();
    // Releases every frame still in flight; leaves the ends alone.
    ~SatChannel();
    SatChannel(const SatChannel&) = delete;
    SatChannel& operator=(const SatChannel&) = delete;

    // The port of end 0 or 1, null for any other.
    Protocol* GetPort(int end);

    // Applies to frames that enter from now on; false (and nothing changed)
    // beyond kMaxDelayMs.
    bool SetDelayMs(uint32_t ms);
    uint32_t GetDelayMs() const { return m_delay_ms; }
    // Frames pulled from each end per Step; 0 pulls none.
    void SetBudget(uint32_t frames) { m_budget = frames; }
    uint32_t GetBudget() const { return m_budget; }

    // Replaces the direction's rule and restarts its generator from the seed
    // (and its loss model in the good state). False, nothing changed, for a
    // bad direction, a probability outside 0 to 1 (or not a number), a mean
    // burst that is not a number or below 0, a loss its mean burst cannot
    // reach, or an extra-delay bound above kMaxDelayMs (or 0 with reordering
    // on).
    bool SetRule(int direction, const Rule& rule, uint64_t seed);
    // Replaces the direction's script; false for a bad direction or an extra
    // delay above kMaxDelayMs.
    bool SetScript(int direction, Script script);
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // One scheduler tick at now: pulls end 0, then end 1, up to the budget
    // each, stopping at an end's first null; then hands up, direction 0 first,
    // every frame due at or before now, in due order (ties in order of entry).
    // Frames that enter while it hands up (an end answering at once) wait for
    // a later Step.
    void Step(uint32_t now);
    // Drives the channel for ms milliseconds: each step moves the clock on by
    // step_ms (0 counts as 1; the last step may be shorter), fires the
    // manager's due timers, then calls Step(GetTickMs()).
    void Run(ManualClock& clock, Timer::Manager& timers, uint32_t ms, uint32_t step_ms = 1);

    // Zero counters for a bad direction.
    Counters GetCounters(int direction) const;
    // Frames (duplicates included) waiting in the direction.
    uint32_t InFlight(int direction) const;

  private:
    class Port : public Protocol {
      public:
        Port(SatChannel* channel, int end, const char* name)
            : Protocol(name), m_channel(channel), m_end(end) {}
        bool PushDown(MssgBuf* buffer) override;

      private:
        SatChannel* m_channel;
        int m_end;
    };

    struct Flight {
        uint32_t m_due;
        uint32_t m_frame;
        MssgBuf* m_buffer;
    };

    struct Direction {
        Rule m_rule;
        SplitMix64 m_random;
        bool m_bad = false;  // the loss model's state
        Script m_script;
        uint32_t m_next_frame = 0;
        // Ordered by due tick, ties in order of entry.
        std::list<Flight> m_flights;
        Counters m_counters;
    };

    // Takes a frame into the direction at tick now; the buffer is the
    // channel's either way.
    void Take(int direction, MssgBuf* buffer, uint32_t now);
    void Insert(Direction& d, const Flight& flight);
    void Deliver(int direction, uint32_t now);

    Port m_ports[2];
    Direction m_directions[2];
    uint32_t m_delay_ms = kDefaultDelayMs;
    uint32_t m_budget = kDefaultBudget;
    Observer m_observer;
};

}  // namespace Morvane::Sim
