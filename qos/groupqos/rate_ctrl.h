// RateCtrl and LoopCtrl: the two small value classes every group-QoS unit
// holds once per loop class (CIR, RT, BE).
//
// RateCtrl turns a configured rate into a credit of allocation units per
// tick. The whole units come every tick; the fraction of a unit is gathered
// and paid out as one extra unit in the tick where the gathered part passes
// 1.0, so over many ticks the credits add up to the rate. Credit left at the
// end of a tick is lost, a debt (an overdraft) is carried. A rate of -1 is
// unlimited (credit 0x7FFFFFFF); a rate of 0 grants nothing.
//
// LoopCtrl is one loop of one requester: its rate controller, its
// scheduling key (a 32-bit virtual time that wraps, kept with the fraction
// of a step not yet added), its demand for the pass and whether it stands in
// its key table.
#pragma once

#include <cstdint>

namespace Morvane::GroupQoS {

// The credit or limit that stands for "no limit".
inline constexpr int32_t kUnlimited = 0x7FFFFFFF;

class RateCtrl {
  public:
    RateCtrl() = default;
    virtual ~RateCtrl() = default;

    // Rate, whole and fraction per tick, credit and accumulator; nothing for
    // a null controller.
    virtual void CopyFrom(const RateCtrl* other);
    // The credit for a new tick.
    virtual void Tick();
    // The credit the next Tick would give, nothing changed.
    virtual int32_t PeekNext() const;
    // Starts the accumulator at a random phase (one draw of the process's
    // generator over 2147483647), so that controllers configured together do
    // not all pay their extra unit in the same tick. Nothing without a fraction.
    virtual void RandomPhase();
    // "Unlimited", or the credit as "%d" in m_text.
    virtual const char* CreditText();

    int64_t m_rate = 0;            // bit/s; -1 unlimited
    int32_t m_wholePerTick = 0;    // whole units per tick
    double m_fractionPerTick = 0;  // 0 to below 1
    int32_t m_credit = 0;          // still grantable this tick; negative after an overdraft
    double m_fractionAcc = 0;      // fractions not yet paid out
    char m_text[16] = {};

  private:
    int32_t NextCredit(bool extra) const;
};

class LoopCtrl {
  public:
    LoopCtrl() { Reset(); }
    virtual ~LoopCtrl() = default;

    // Key, fraction, demand 0 and out of its table; the rate controller keeps
    // its values.
    virtual void Reset();
    // Adds x to the key: the whole part now (wrapping), the rest kept.
    virtual void AddToKey(double x);

    RateCtrl m_rate;
    uint32_t m_key = 0;
    double m_keyFraction = 0;  // 0 to below 1
    int32_t m_loopDemand = 0;
    bool m_queued = false;
};

}  // namespace Morvane::GroupQoS
