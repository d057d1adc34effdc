/*
 * Collects the counters of the listed distributors' service levels into one report and hands it
 * out in parts. Reload starts the timers, and their callbacks then restart one another, whether or
 * not reporting is enabled. BuildReport links the borrowed records into m_remote and m_remote into
 * m_message; m_pending says that this chain is filled. Pulls through CreateMessage and the loop in
 * OnGrace both draw on the same message, and coding takes records out of it, so an empty message
 * means the last part has gone.
 */
#include "qos/pull/sl_stats_reporter.h"

#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "mgmt/nms_report.h"
#include "qos/distributor/core.h"

namespace Morvane {

namespace {

constexpr const char* kName = "SL_STATS_REPORTER";

// The order follows ParamIndex, because values are read by index. The two intervals are in
// seconds, the grace period in milliseconds.
const ParamDef kParamDefs[SLStatsReporter::kParamCount] = {
    {"sl_stats_report_enabled", Value(0)},
    {"opportunistic_sending", Value(1)},
    {"fastest_sl_stats_report_interval_sec", Value(60)},
    {"slowest_sl_stats_report_interval_sec", Value(300)},
    {"slowest_grace_period_timeout", Value(1000)},
};

// The order follows StatIndex, and the unsigned zeros suit the IncUInt calls that count on them.
const ParamDef kStatDefs[SLStatsReporter::kStatCount] = {
    {"num_opportunistic", Value(0u)}, {"num_active_sending", Value(0u)},
    {"num_nms_report", Value(0u)},    {"fail_mssg_buf", Value(0u)},
    {"fail_encode", Value(0u)},       {"fail_set_length", Value(0u)},
    {"fail_proxy", Value(0u)},
};

// Passes each visited record straight on to the report, so that a distributor needs to know only
// the visitor interface.
class AddToRemote : public QoS::Distributor::ServiceLevelStatsVisitor {
  public:
    explicit AddToRemote(NMSRemoteSLStats* remote) : m_remote(remote) {}
    void Visit(NMSSLStats* stats) override { m_remote->AddStats(stats); }

  private:
    NMSRemoteSLStats* m_remote;
};

}  // namespace

// Leaves the timers idle until Reload. The device id is read once, here, so the local id has to be
// set before construction.
SLStatsReporter::SLStatsReporter(OpportunisticSending::Manager* manager, Timer::Manager* timers)
    : NmsProxy(string(kName), manager),
      m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_remote(GetLocalDid()),
      m_fast("FAST_SL_STAT_REPORT", MakeCallback(this, &SLStatsReporter::OnFast)),
      m_slow("SLOW_SL_STAT_REPORT", MakeCallback(this, &SLStatsReporter::OnSlow)),
      m_grace("GRACE_SL_STAT_REPORT", MakeCallback(this, &SLStatsReporter::OnGrace)) {
    m_params.Reset();
    m_stats.Reset();
    for (Timer::CallbackTimer* timer : {&m_fast, &m_slow, &m_grace}) timer->SetManager(timers);
}

// Members are destroyed in reverse order, m_remote before m_message, so the links between them are
// cut while both still exist.
SLStatsReporter::~SLStatsReporter() {
    for (Timer::CallbackTimer* timer : {&m_fast, &m_slow, &m_grace}) timer->Deactivate();
    // Borrowed: the records stay with their service levels.
    m_message.ClearRemotes();
    m_remote.ClearStats();
}

// Clamps negative values to 0 and converts nothing: callers multiply the intervals by 1000, while
// the grace period is passed on as milliseconds.
uint32_t SLStatsReporter::Seconds(int i) const {
    const int32_t value = m_params.GetInt(i);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void SLStatsReporter::StartFast() { m_fast.Start(Seconds(kFastestInterval) * 1000); }

bool SLStatsReporter::Reload(Group* group) {
    m_params.Reset();
    if (group) m_params.Load(group);
    for (Timer::CallbackTimer* timer : {&m_fast, &m_slow, &m_grace}) timer->Deactivate();
    // Keeps slowest from falling below fastest: 120 and 60 become 120 and 120.
    if (m_params.GetInt(kFastestInterval) > m_params.GetInt(kSlowestInterval)) {
        m_params.SetInt(kSlowestInterval, m_params.GetInt(kFastestInterval));
    }
    StartFast();
    return true;
}

// Deleting a node also takes it off the list, which is what ends the loop. The distributors
// themselves are left alone.
void SLStatsReporter::ClearDistributors() {
    // The pending report borrows the records of these distributors' levels,
    // which a rewiring may delete.
    DropReport();
    while (auto* node = m_distributors.First()) delete node;
}

// Null and already listed distributors are ignored; a second entry would put the same records into
// a report twice.
void SLStatsReporter::AddDistributor(QoS::Distributor::Core* core) {
    if (core == nullptr) return;
    for (auto* node = m_distributors.First(); node; node = m_distributors.Next(node)) {
        if (node->m_value == core) return;
    }
    m_distributors.PushBack(new Dlist<QoS::Distributor::Core*>::Node(core));
}

// Touches neither the timers nor the sending state. With m_pending false, a pull that still
// arrives gets null from CreateMessage.
void SLStatsReporter::DropReport() {
    m_pending = false;
    m_message.ClearRemotes();
    m_remote.ClearStats();
}

void SLStatsReporter::BuildReport() {
    DropReport();
    m_message.SetTime(GetTickMs() / 1000);
    // Spreads which distributor's levels lead a report that does not fit one
    // part; with none listed yet there is nothing to reorder.
    const uint32_t count = m_distributors.Count();
    if (count > 0) {
        // With four distributors a draw of 7 gives 3: the fourth moves to the front and the others
        // keep their order, for later reports too.
        const uint32_t r = static_cast<uint32_t>(RandomDrawValue()) % count;
        if (r != 0) {
            auto* node = m_distributors.First();
            for (uint32_t i = 0; i < r; ++i) node = m_distributors.Next(node);
            m_distributors.Remove(node);
            m_distributors.PushFront(node);
        }
    }
    AddToRemote adder(&m_remote);
    for (auto* node = m_distributors.First(); node; node = m_distributors.Next(node)) {
        node->m_value->VisitServiceLevelStats(&adder);
    }
    m_message.AddRemote(&m_remote);
    m_pending = true;
}

void SLStatsReporter::OnFast(unsigned int /*now*/, void* /*user*/) {
    m_grace.Deactivate();
    if (IsEnabled()) {
        BuildReport();
        if (m_params.GetInt(kOpportunisticSending) != 0) SetOpportunistic();
    }
    const uint32_t fastest = Seconds(kFastestInterval);
    const uint32_t slowest = Seconds(kSlowestInterval);
    // Counts from now, so the default 60 and 300 give 240 seconds. Equal intervals give one
    // second.
    m_slow.Start(slowest > fastest ? (slowest - fastest) * 1000 : 1000);
}

void SLStatsReporter::OnSlow(unsigned int /*now*/, void* /*user*/) {
    m_fast.Deactivate();
    if (IsEnabled() && m_pending) SetActive();
    m_grace.Start(Seconds(kSlowestGracePeriod));
}

void SLStatsReporter::OnGrace(unsigned int /*now*/, void* /*user*/) {
    if (IsEnabled()) {
        if (m_pending) {
            // Replaces the limit left by the last pull, which may have been much smaller.
            m_message.SetMaxSize(ServiceLevelStatsMsg::kMaxSize);
            // A part that cannot be coded would come round again: stop there.
            while (!m_message.IsEmpty() && SendNrdReport(m_message)) {
                m_stats.IncUInt(kNumNmsReport);
            }
        }
        // Whatever could not be sent is discarded; the next cycle takes new counters.
        DropReport();
    }
    StartFast();
}

// Returns one part, which the caller must release, or null. The failure paths leave before the
// re-arming at the end, and records already coded are not put back.
MssgBuf* SLStatsReporter::CreateMessage(uint32_t max_length) {
    if (!m_pending) return nullptr;
    m_message.SetMaxSize(max_length > NmsProxy::kHeaderSize ? max_length - NmsProxy::kHeaderSize
                                                            : 0);
    if (m_message.IsEmpty()) return nullptr;
    MssgBuf* buffer = MssgBuf::Allocate(kName, kHeadroom);
    if (buffer == nullptr) {
        m_stats.IncUInt(kFailMssgBuf);
        return nullptr;
    }
    // Goes in as the space available and comes back as the coded length, which Append then adds to
    // the buffer.
    uint32_t length = MssgBuf::kDataSize - buffer->m_headroom;
    if (!m_message.Encode(buffer->Data(), &length)) {
        m_stats.IncUInt(kFailEncode);
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    if (!buffer->Append(length)) {
        m_stats.IncUInt(kFailSetLength);
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    if (IsTransecUp()) {
        buffer->m_flags &= ~kFlagClearText;
    } else {
        buffer->m_flags |= kFlagClearText;
    }
    if (!AddNmsHeader(buffer)) {
        m_stats.IncUInt(kFailProxy);
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    // Read before the timers are stopped below: the one still running tells which phase this pull
    // belongs to.
    const bool slow = m_slow.IsActive();
    const bool grace = m_grace.IsActive();
    if (slow) {
        m_stats.IncUInt(kNumOpportunistic);
    } else if (grace) {
        m_stats.IncUInt(kNumActiveSending);
    }
    if (!m_message.IsEmpty()) {
        if (slow) {
            SetOpportunistic();
        } else if (grace) {
            SetActive();
        }
    } else {
        DropReport();
        SetInactive();
        m_slow.Deactivate();
        m_grace.Deactivate();
        StartFast();
    }
    return buffer;
}

// Estimates the bursts needed, rounded to the nearest. For 3 records of 24 bytes and a burst of
// 52, the room is 25 and (72 + 12) / 25 gives 3. Signed 64-bit values let a burst below the fixed
// part show as negative room.
uint32_t SLStatsReporter::GetDemand(uint32_t burst_size) {
    const int64_t overhead = int64_t{m_message.HeaderSize()} + 10;
    const int64_t fixed = m_remote.HeaderSize();
    const int64_t room = int64_t{burst_size} - overhead - fixed;
    if (room <= 0) return 1;
    const int64_t records = int64_t{m_remote.EncodedSize()} - fixed;
    return static_cast<uint32_t>((records + room / 2) / room);
}

}  // namespace Morvane
