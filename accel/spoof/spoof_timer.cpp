#include "accel/spoof/spoof_timer.h"

#include <utility>

namespace Morvane {

namespace {

struct GroupDef {
    const char* m_name;
    int m_kind;
};

constexpr GroupDef kGroupDefs[SpoofTimerGroupSet::kGroupCount] = {
    {"Forward Ack List", 1}, {"Retx Tree", 2},     {"Chop List", 1},          {"Keepalive List", 1},
    {"Fake Ack List", 1},    {"Syn Idle List", 1}, {"Fade List", 1},          {"Reap List", 1},
    {"Zombie List", 1},      {"Rate Control", 1},  {"SpoofTimerGroupSet", 2},
};

}  // namespace

SpoofTimer::~SpoofTimer() { m_callback.Release(); }

bool SpoofTimer::Start(uint32_t kind, uint32_t now, uint32_t interval) {
    Stop();
    m_kind = kind;
    if (m_group_set != nullptr) SetManager(m_group_set->GroupFor(kind));
    return Activate(now, interval);
}

void SpoofTimer::Stop() {
    m_kind = kNone;
    Deactivate();
}

void SpoofTimer::OnTimeout(uint32_t now) {
    m_context.m_now = now;
    // The callback may destroy this timer with its session: it runs on a
    // handle of its own and this object is not touched afterwards.
    Callback callback = m_callback;
    Context* context = &m_context;
    callback.invoke(context);
}

Morvane::string SpoofTimer::KindName(uint32_t kind) {
    switch (kind) {
        case kFwdAck:
            return Morvane::string("SPOOF_TIMER_FWD_ACK");
        case kRetx:
            return Morvane::string("SPOOF_TIMER_RETX");
        case kChop:
            return Morvane::string("SPOOF_TIMER_CHOP");
        case kKeepalive:
            return Morvane::string("SPOOF_TIMER_KEEPALIVE");
        case kFakeAck:
            return Morvane::string("SPOOF_TIMER_FAKE_ACK");
        case kSynIdle:
            return Morvane::string("SPOOF_TIMER_SYN_IDLE");
        case kFade:
            return Morvane::string("SPOOF_TIMER_FADE");
        case kReap:
            return Morvane::string("SPOOF_TIMER_REAP");
        case kZombie:
            return Morvane::string("SPOOF_TIMER_ZOMBIE");
        case kRateControl:
            return Morvane::string("SPOOF_TIMER_RATECONTROL");
        default:
            return Morvane::string("UNKNOWN TIMER TYPE!!!");
    }
}

SpoofTimerGroupSet::SpoofTimerGroupSet() {
    for (int i = 0; i < kGroupCount; ++i)
        m_groups[i] = new Timer::Group(kGroupDefs[i].m_name, kGroupDefs[i].m_kind);
    for (int i = 0; i < kGroupCount - 1; ++i) m_groups[i]->SetManager(m_groups[kGroupCount - 1]);
}

SpoofTimerGroupSet::~SpoofTimerGroupSet() {
    for (int i = 0; i < kGroupCount - 1; ++i) m_groups[i]->Deactivate();
    for (int i = kGroupCount - 1; i >= 0; --i) delete m_groups[i];
}

Timer::Group* SpoofTimerGroupSet::GroupFor(uint32_t kind) {
    switch (kind) {
        case SpoofTimer::kFwdAck:
            return m_groups[0];
        case SpoofTimer::kRetx:
            return m_groups[1];
        case SpoofTimer::kChop:
            return m_groups[2];
        case SpoofTimer::kKeepalive:
            return m_groups[3];
        case SpoofTimer::kFakeAck:
            return m_groups[4];
        case SpoofTimer::kSynIdle:
            return m_groups[5];
        case SpoofTimer::kFade:
            return m_groups[6];
        case SpoofTimer::kReap:
            return m_groups[7];
        case SpoofTimer::kZombie:
            return m_groups[8];
        case SpoofTimer::kRateControl:
            return m_groups[9];
        default:
            return m_groups[kGroupCount - 1];
    }
}

}  // namespace Morvane
