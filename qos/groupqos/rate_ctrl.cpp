#include "qos/groupqos/rate_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/core/random_below.h"

namespace Morvane::GroupQoS {

void RateCtrl::CopyFrom(const RateCtrl* other) {
    if (other == nullptr) return;
    m_rate = other->m_rate;
    m_wholePerTick = other->m_wholePerTick;
    m_fractionPerTick = other->m_fractionPerTick;
    m_credit = other->m_credit;
    m_fractionAcc = other->m_fractionAcc;
}

void RateCtrl::Tick() {
    if (m_rate == -1) {
        m_credit = kUnlimited;
        return;
    }
    m_fractionAcc += m_fractionPerTick;
    // Strictly above: an accumulator that reaches exactly 1.0 waits a tick.
    const bool extra = m_fractionAcc > 1.0;
    if (extra) m_fractionAcc -= 1.0;
    m_credit = NextCredit(extra);
}

int32_t RateCtrl::PeekNext() const {
    if (m_rate == -1) return kUnlimited;
    return NextCredit(m_fractionAcc + m_fractionPerTick > 1.0);
}

int32_t RateCtrl::NextCredit(bool extra) const {
    // In 64 bits, held to the 32-bit range: a rate far above the unit's
    // cannot wrap the credit.
    const int64_t credit = int64_t{std::min(m_credit, 0)} + m_wholePerTick + (extra ? 1 : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(credit, INT32_MIN, INT32_MAX));
}

void RateCtrl::RandomPhase() {
    if (m_fractionPerTick > 0) m_fractionAcc = RandomDrawValue() / 2147483647.0;
}

const char* RateCtrl::CreditText() {
    if (m_credit == kUnlimited) return "Unlimited";
    snprintf(m_text, sizeof m_text, "%d", m_credit);
    return m_text;
}

void LoopCtrl::Reset() {
    m_key = 0;
    m_keyFraction = 0;
    m_loopDemand = 0;
    m_queued = false;
}

void LoopCtrl::AddToKey(double x) {
    m_keyFraction += x;
    if (!std::isfinite(m_keyFraction)) {
        m_keyFraction = 0;
        return;
    }
    const double whole = std::trunc(m_keyFraction);
    m_keyFraction -= whole;
    // Modulo 2^32 first: the key wraps, and the conversion stays defined for
    // any step, negative ones included.
    m_key += static_cast<uint32_t>(static_cast<int64_t>(std::fmod(whole, 4294967296.0)));
}

}  // namespace Morvane::GroupQoS
