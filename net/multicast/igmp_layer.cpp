/*
 * Turns group joins and leaves into timed IGMP packets sent up the stack, and lets queries passing
 * down restart those timers. JoinGroup and LeaveGroup only set a timer's type and start it;
 * OnTimeout builds the packets later from the type it finds then. PushDown checks a packet before
 * acting on it and offers the well-formed ones to the lower layer. The timers hang on one circular
 * list with m_timers as its sentinel, and a timer with the leave type deletes itself after firing.
 */
#include "net/multicast/igmp_layer.h"

#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/igmp/igmp_header.h"
#include "net/router/router_messages.h"

namespace Morvane::IGMP {

namespace {

constexpr const char* kOwner = "igmp";
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kStartDelayMs = 1;
// Longest gap between unprompted reports; OnTimeout subtracts a random part from it.
constexpr uint32_t kReportPeriodMs = 120000;
constexpr uint32_t kDefaultMaxResp = 100;  // tenths of a second

// Where the IGMP message of a packet lies, when the packet holds its whole
// IPv4 header and the datagram its total length announces.
bool FindMessage(const MssgBuf* buffer, const uint8_t** message, uint32_t* length) {
    // Guards the reads below: the prefix and a minimal IPv4 header take 4 + 20 = 24 bytes.
    if (buffer->m_length < kPrefix + kMinIpHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24.
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    // A total below the header length would wrap the unsigned subtraction below. With a header of
    // 24 and a total of 32, the message is 8 bytes long.
    if (header < kMinIpHeader || total < header || !MssgBuf::CheckIpLength(buffer, ip))
        return false;
    *message = ip + header;
    *length = total - header;
    return true;
}

}  // namespace

// ---- GroupTimer

GroupTimer::GroupTimer(Layer* layer, uint16_t vid, IpAddr group)
    : Router::Group(vid, group.ToU32()),
      Timer::Oneshot("group"),
      m_layer(layer),
      m_list_prev(this),
      m_list_next(this) {}

// Unlinks through the neighbours without needing the list head. For a timer that was never listed,
// both neighbours are the timer itself, so this changes nothing.
GroupTimer::~GroupTimer() {
    m_list_prev->m_list_next = m_list_next;
    m_list_next->m_list_prev = m_list_prev;
}

// Turns false as soon as LeaveGroup changes the type, although the timer stays listed until the
// leave has fired.
bool GroupTimer::IsReporting() const { return m_type == kIgmpReportV2 || m_type == kIgmpReportV3; }

void GroupTimer::OnTimeout(uint32_t /*now*/) {
    const uint16_t vid = GetVlanId();
    const IpAddr group = GetAddress();
    IpAddr source;
    if (VLAN::Interface* vlans = m_layer->m_vlans) {
        source = vlans->GetAddress(vid).ToU32() & vlans->GetNetmask(vid).ToU32();
    }

    Morvane::string error;
    MssgBuf* v2 = Router::BuildIgmpV2(vid, group, source, m_type, group, &error);
    if (v2 != nullptr) {
        m_layer->SendUp(v2);
    } else {
        ChannelLevelPrintf(&m_layer->m_trace, 4, "%s", error.c_str());
    }
    // A joined timer holds the version-2 type, which is swapped here for the version-3 form. The
    // leave type goes through unchanged.
    const uint8_t v3_type = m_type == kIgmpReportV2 ? kIgmpReportV3 : m_type;
    MssgBuf* v3 = Router::BuildIgmpV3(vid, group, source, v3_type, group, &error);
    if (v3 != nullptr) {
        m_layer->SendUp(v3);
    } else {
        ChannelLevelPrintf(&m_layer->m_trace, 4, "%s", error.c_str());
    }

    // Deletion must come after the last use of the timer's fields, and the return keeps the freed
    // object from being started again.
    if (m_type == kIgmpLeave) {
        delete this;
        return;
    }
    // The draw is 0 to 99, so the next report is due in 120000 down to 110100 ms, which spreads
    // out groups joined together.
    Start(kReportPeriodMs - 100 * RandomBelow(100));
}

// ---- Layer

Layer::Layer(VLAN::Interface* vlans)
    : Protocol("igmp"),
      // A tail-searched queue: restarted timers mostly land behind the others.
      Timer::Group("igmp", 1),
      m_vlans(vlans),
      m_timers(this, 1, IpAddr()) {}

// Each delete unlinks its timer, so the sentinel's next pointer moves on until it points back at
// the sentinel. This must happen while m_timers still exists, as the destructors write to its
// links.
Layer::~Layer() {
    while (m_timers.m_list_next != &m_timers) delete m_timers.m_list_next;
}

// Starts behind the sentinel, so the sentinel's own VLAN and address can't match. A timer waiting
// to send its leave is still found.
GroupTimer* Layer::FindTimer(uint16_t vid, IpAddr group) const {
    for (GroupTimer* t = m_timers.m_list_next; t != &m_timers; t = t->m_list_next) {
        if (t->GetVlanId() == vid && t->GetAddress() == group) return t;
    }
    return nullptr;
}

bool Layer::IsMember(uint16_t vid, IpAddr group) const {
    const GroupTimer* timer = FindTimer(vid, group);
    return timer != nullptr && timer->IsReporting();
}

bool Layer::JoinGroup(uint16_t vid, IpAddr group) {
    GroupTimer* timer = FindTimer(vid, group);
    if (timer == nullptr) {
        timer = new GroupTimer(this, vid, group);
        timer->SetManager(this);
        // Appends at the tail, just before the sentinel, so walks meet the timers in the order
        // they were first joined.
        timer->m_list_prev = m_timers.m_list_prev;
        timer->m_list_next = &m_timers;
        m_timers.m_list_prev->m_list_next = timer;
        m_timers.m_list_prev = timer;
    }
    // Set for an existing timer too: joining again before a pending leave has fired cancels that
    // leave and keeps the one timer.
    timer->m_type = kIgmpReportV2;
    return timer->Start(kStartDelayMs);
}

void Layer::LeaveGroup(uint16_t vid, IpAddr group) {
    GroupTimer* timer = FindTimer(vid, group);
    if (timer == nullptr) return;
    // The timer is not deleted here because it still has to send the leave; OnTimeout removes it
    // afterwards.
    timer->m_type = kIgmpLeave;
    timer->Start(kStartDelayMs);
}

void Layer::SendUp(MssgBuf* buffer) {
    // A refused buffer still belongs to this layer, so it is released here, as it is when there is
    // no upper layer.
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
}

void Layer::Restart(GroupTimer* timer, uint32_t max_resp) {
    // The draw stays below max_resp: 50 gives 0 to 4900 ms in steps of 100, and the new delay
    // replaces the timer's former schedule.
    timer->Start(100 * RandomBelow(max_resp));
}

// True means the buffer is no longer the caller's, whether dropped here or taken below. On false
// the caller still owns it and must release it.
bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint8_t* message = nullptr;
    uint32_t length = 0;
    if (!FindMessage(buffer, &message, &length)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    IgmpHeader header;
    Morvane::string error;
    if (!header.Decode(message, length, error)) {
        ChannelLevelPrintf(&m_trace, 3,
                           "IGMP::Layer(%p)::PushDown - Unable to Parse the packet: %s\n",
                           static_cast<void*>(this), error.c_str());
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    if (!IgmpVerifyChecksum(message, length, error)) {
        ChannelLevelPrintf(&m_trace, 3,
                           "IGMP::Layer(%p)::PushDown - Checksum verification failed: %s\n",
                           static_cast<void*>(this), error.c_str());
        MssgBuf::Release(buffer, kOwner);
        return true;
    }

    if (header.m_type == kIgmpQuery) {
        ChannelLevelPrintf(&m_trace, 4, "IGMP::Layer(%p)::PushDown - IGMP::TYPE_QUERY\n",
                           static_cast<void*>(this));
        // Zero would leave no range to draw a delay from, so it is taken as 100, giving at most
        // 9900 ms.
        const uint32_t max_resp =
            header.m_maxRespTime != 0 ? header.m_maxRespTime : kDefaultMaxResp;
        // The low 12 bits hold the VLAN number; the mask drops the upper four, so 0x2003 selects
        // VLAN 3.
        const uint16_t vid = LoadBe16(buffer->Data()) & 0x0FFFu;
        if (header.m_group == IpAddr()) {
            ChannelLevelPrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - activate all\n",
                               static_cast<void*>(this));
            for (GroupTimer* t = m_timers.m_list_next; t != &m_timers; t = t->m_list_next) {
                // Timers being left are skipped, since a restart could put off their leave by
                // seconds.
                if (t->GetVlanId() == vid && t->IsReporting()) Restart(t, max_resp);
            }
        } else {
            ChannelLevelPrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - activate only group %s\n",
                               static_cast<void*>(this),
                               FormatIpv4(header.m_group.ToU32()).c_str());
            GroupTimer* timer = FindTimer(vid, header.m_group);
            if (timer == nullptr) {
                ChannelLevelPrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - group not found\n",
                                   static_cast<void*>(this));
            } else if (timer->IsReporting()) {
                Restart(timer, max_resp);
                ChannelLevelPrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - group activated\n",
                                   static_cast<void*>(this));
            }
        }
    } else {
        ChannelLevelPrintf(&m_trace, 4, "IGMP::Layer(%p)::PushDown - Type=%u (%s)\n",
                           static_cast<void*>(this), static_cast<unsigned>(header.m_type),
                           IgmpTypeName(header.m_type).c_str());
    }
    // Reached by queries and other types alike, even when no group matched.
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

}  // namespace Morvane::IGMP
