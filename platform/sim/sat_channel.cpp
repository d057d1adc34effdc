/*
 * Moves frames both ways between two protocol ends and decides the loss, duplication and delay of
 * each one. Frames reach Take from Step, which pulls the ends, or from a port's PushDown; Take
 * settles the fate, copies the bytes and has Insert queue the copy by due tick, and a Step at or
 * after that tick hands it up. Each direction keeps its own rule, generator, script, queue and
 * counters, while the base delay, budget and observer are shared. The channel owns each queued
 * buffer until the far end accepts it or it is released.
 */
#include "platform/sim/sat_channel.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"

namespace Morvane::Sim {

namespace {

constexpr const char kOwner[] = "SatChannel";

bool IsProbability(double p) { return p >= 0 && p <= 1; }  // false for NaN too

// The signed difference keeps the order across the wrap: with due 5 and now 0xFFFFFFFB it is -10,
// so the frame still waits.
bool Due(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace

uint64_t SplitMix64::Next() {
    m_state += 0x9e3779b97f4a7c15u;
    uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// 53 bits fit a double exactly and the largest result is just below 1, so a probability of 1
// always hits.
double SplitMix64::NextUnit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

SatChannel::SatChannel()
    : m_ports{{this, 0, "sat channel end 0"}, {this, 1, "sat channel end 1"}} {}

// The queues hold raw pointers, so clearing them alone would leak the buffers.
SatChannel::~SatChannel() {
    for (Direction& d : m_directions) {
        for (Flight& flight : d.m_flights) MssgBuf::Release(flight.m_buffer, kOwner);
        d.m_flights.clear();
    }
}

Protocol* SatChannel::GetPort(int end) {
    if (end != 0 && end != 1) return nullptr;
    return &m_ports[end];
}

bool SatChannel::SetDelayMs(uint32_t ms) {
    if (ms > kMaxDelayMs) return false;
    m_delay_ms = ms;
    return true;
}

bool SatChannel::SetRule(int direction, const Rule& rule, uint64_t seed) {
    if (direction != 0 && direction != 1) return false;
    if (!IsProbability(rule.m_loss) || !IsProbability(rule.m_duplicate) ||
        !IsProbability(rule.m_reorder))
        return false;
    // The negated test also catches NaN. Infinity needs its own check because inf / (inf + 1) is
    // NaN, and the comparison below would let it pass.
    if (!(rule.m_mean_burst >= 0) || std::isinf(rule.m_mean_burst)) return false;
    // A bad run lasts m frames on average and a good one at least one frame,
    // so the loss can be at most m / (m + 1).
    if (rule.m_mean_burst > 1 && rule.m_loss > rule.m_mean_burst / (rule.m_mean_burst + 1))
        return false;
    if (rule.m_reorder_max_ms > kMaxDelayMs) return false;
    // Take computes a remainder by this bound, so zero must not get through with reordering on.
    if (rule.m_reorder > 0 && rule.m_reorder_max_ms == 0) return false;
    // Writing starts only after all checks have passed. The frame count is not reset, so script
    // numbers keep their meaning across a rule change.
    Direction& d = m_directions[direction];
    d.m_rule = rule;
    d.m_random = SplitMix64(seed);
    d.m_bad = false;
    return true;
}

bool SatChannel::SetScript(int direction, Script script) {
    if (direction != 0 && direction != 1) return false;
    for (const auto& [frame, extra] : script.m_delay_ms)
        if (extra > kMaxDelayMs) return false;
    // Frame numbers already used up never come round to match, so entries for them have no effect
    // until the counter wraps.
    m_directions[direction].m_script = std::move(script);
    return true;
}

// True means the channel took the buffer, even if the frame is then lost; the sender gets no sign
// of a loss.
bool SatChannel::Port::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    m_channel->Take(m_end, buffer, GetTickMs());
    return true;
}

void SatChannel::Take(int direction, MssgBuf* buffer, uint32_t now) {
    Direction& d = m_directions[direction];
    const Rule& rule = d.m_rule;
    const uint32_t frame = d.m_next_frame++;
    ++d.m_counters.m_taken;

    // The rule draws only for what it has on, always in this order, so a
    // seed gives the same fates whatever the script does.
    bool lost = false;
    if (rule.m_loss > 0) {
        double u = d.m_random.NextUnit();
        if (rule.m_mean_burst <= 1) {
            lost = u < rule.m_loss;
        } else {
            double leave_bad = 1 / rule.m_mean_burst;
            // Balances the two states so the long-run loss is m_loss: loss 0.1 and mean burst 4
            // give leave_bad 0.25 and enter_bad about 0.0278, and 0.0278 / (0.0278 + 0.25) is 0.1.
            double enter_bad = rule.m_loss * leave_bad / (1 - rule.m_loss);
            // The state moves before the fate is read, so the frame that enters the bad state is
            // itself lost.
            d.m_bad = d.m_bad ? !(u < leave_bad) : u < enter_bad;
            lost = d.m_bad;
        }
    }
    // This and the reorder draw are made for lost frames too, so a loss does not shift the later
    // draws.
    bool duplicate = rule.m_duplicate > 0 && d.m_random.NextUnit() < rule.m_duplicate;
    uint32_t extra = 0;
    if (rule.m_reorder > 0 && d.m_random.NextUnit() < rule.m_reorder)
        extra = 1 + static_cast<uint32_t>(d.m_random.Next() % rule.m_reorder_max_ms);

    const Script& script = d.m_script;
    if (script.m_lose.count(frame) != 0) lost = true;
    if (script.m_duplicate.count(frame) != 0) duplicate = true;
    // A scripted delay of 0 cancels one drawn by the rule.
    if (auto it = script.m_delay_ms.find(frame); it != script.m_delay_ms.end()) extra = it->second;

    if (lost) {
        ++d.m_counters.m_lost;
        MssgBuf::Release(buffer, kOwner);
        return;
    }
    MssgBuf* wire = MssgBuf::Allocate(kOwner, buffer->m_headroom);
    if (wire != nullptr && !wire->Append(buffer->m_length, buffer->Data())) {
        MssgBuf::Release(wire, kOwner);
        wire = nullptr;
    }
    // The original goes back only after its bytes are copied, and on both outcomes of the copy.
    MssgBuf::Release(buffer, kOwner);
    if (wire == nullptr) {  // no buffer to be had: the hop lost it
        ++d.m_counters.m_lost;
        return;
    }
    if (extra > 0) ++d.m_counters.m_reordered;
    const uint32_t due = now + m_delay_ms + extra;
    Insert(d, Flight{due, frame, wire});
    if (duplicate) {
        // If no clone can be had, the original still travels and no duplicate is counted.
        if (MssgBuf* copy = MssgBuf::Clone(wire, kOwner)) {
            ++d.m_counters.m_duplicated;
            Insert(d, Flight{due, frame, copy});
        }
    }
}

void SatChannel::Insert(Direction& d, const Flight& flight) {
    // Most frames are due last; a held-back one walks back past the later ones.
    auto it = d.m_flights.end();
    while (it != d.m_flights.begin()) {
        auto before = std::prev(it);
        // Stopping at an equal due tick keeps ties in order of entry and puts a duplicate behind
        // its original. With 100 and 300 queued, a frame due at 200 lands between them.
        if (static_cast<int32_t>(before->m_due - flight.m_due) <= 0) break;
        it = before;
    }
    d.m_flights.insert(it, flight);
}

void SatChannel::Step(uint32_t now) {
    // Pulling comes before the due frames are gathered, so with no delay a frame can cross within
    // one Step.
    for (int end = 0; end < 2; ++end) {
        for (uint32_t i = 0; i < m_budget; ++i) {
            Protocol* upper = m_ports[end].GetUpper();
            if (upper == nullptr) break;
            PullRequest request;
            request.SetByte0(1);
            request.SetReliableAllowed(true);
            MssgBuf* frame = upper->PullDown(&request);
            if (frame == nullptr) break;
            Take(end, frame, now);
        }
    }
    // Both directions' due frames are set apart before any is handed up, so
    // an answer that enters meanwhile waits for a later step.
    std::list<Flight> due[2];
    // The queue is ordered by due tick, so the due frames are a prefix, and splice moves them
    // without copying. From here InFlight no longer counts them.
    for (int direction = 0; direction < 2; ++direction) {
        std::list<Flight>& flights = m_directions[direction].m_flights;
        auto end = flights.begin();
        while (end != flights.end() && Due(end->m_due, now)) ++end;
        due[direction].splice(due[direction].end(), flights, flights.begin(), end);
    }
    for (int direction = 0; direction < 2; ++direction) {
        Counters& counters = m_directions[direction].m_counters;
        while (!due[direction].empty()) {
            Flight flight = due[direction].front();
            due[direction].pop_front();
            MssgBuf* buffer = flight.m_buffer;
            buffer->m_rx_time = now;
            if (m_observer) m_observer(direction, flight.m_frame, buffer->Data(), buffer->m_length);
            Protocol* far = m_ports[1 - direction].GetUpper();
            // Acceptance passes ownership to the far end. After a refusal, or with no far end
            // attached, the buffer is still the channel's to release.
            if (far != nullptr && far->PushUp(buffer)) {
                ++counters.m_delivered;
            } else {
                ++counters.m_refused;
                MssgBuf::Release(buffer, kOwner);
            }
        }
    }
}

void SatChannel::Run(ManualClock& clock, Timer::Manager& timers, uint32_t ms, uint32_t step_ms) {
    if (step_ms == 0) step_ms = 1;
    while (ms > 0) {
        // Running 10 ms in steps of 4 gives 4, 4 and 2, so the clock never overshoots.
        uint32_t step = ms < step_ms ? ms : step_ms;
        clock.AdvanceMs(step);
        // Timers fire before Step, so a frame an end readies in a timer can be pulled at the same
        // tick.
        timers.RunExpired();
        Step(GetTickMs());
        ms -= step;
    }
}

SatChannel::Counters SatChannel::GetCounters(int direction) const {
    if (direction != 0 && direction != 1) return Counters();
    return m_directions[direction].m_counters;
}

uint32_t SatChannel::InFlight(int direction) const {
    if (direction != 0 && direction != 1) return 0;
    return static_cast<uint32_t>(m_directions[direction].m_flights.size());
}

}  // namespace Morvane::Sim
