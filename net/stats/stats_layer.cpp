/*
 * Sorts IP packets by protocol and adds them to process-wide totals as they cross the satellite
 * link. Classify writes its result into the buffer's own counters, and the layers read it from
 * there. On the way up the lower layer sets the mark before the upper one classifies and sums; on
 * the way down the upper layer classifies first and the lower one sums when the link pulls.
 */
#include "net/stats/stats_layer.h"

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "messages/records/ip_stats.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kProtocolAt = kPrefix + 9;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIgmp = 2;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint16_t kHttpPort = 80;

constexpr const char* kReleaser = "LowerStatsLayer";

void SetPair(MssgBuf* buffer, uint32_t packets, uint32_t bytes) {
    // Assigned, not added, so a buffer classified twice still counts as one packet.
    buffer->m_counters[packets] = 1;
    buffer->m_counters[packets + 1] = bytes;
}

}  // namespace

void StatsLayer::Classify(MssgBuf* buffer) {
    // The protocol byte sits at offset 13, so 14 bytes are the least that can be classified; they
    // count as 10 IP bytes.
    if (buffer == nullptr || buffer->m_length <= kProtocolAt) return;
    const uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t bytes = buffer->m_length - kPrefix;
    switch (ip[9]) {
        case kProtocolIcmp:
            SetPair(buffer, kIcmpPackets, bytes);
            break;
        case kProtocolIgmp:
            SetPair(buffer, kIgmpPackets, bytes);
            break;
        case kProtocolUdp:
            SetPair(buffer, kUdpPackets, bytes);
            break;
        case kProtocolTcp: {
            const uint32_t header = (ip[0] & 0x0Fu) * 4u;
            // With a header of 24 bytes, 28 IP bytes are needed to read both ports. A length field
            // below 5 words is turned away before any pair is written.
            if (header < kMinIpHeader || bytes < header + 4) return;
            SetPair(buffer, kTcpPackets, bytes);
            if (LoadBe16(ip + header) == kHttpPort || LoadBe16(ip + header + 2) == kHttpPort)
                SetPair(buffer, kHttpPackets, bytes);
            break;
        }
        default:
            break;
    }
}

bool UpperStatsLayer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Classify(buffer);
    if (buffer->m_flags & kLinkMark) {
        IpStats& stats = GetGlobalIpStats();
        const uint32_t* counts = buffer->m_counters;
        stats.m_rxIcmpPackets += counts[kIcmpPackets];
        stats.m_rxIcmpBytes += counts[kIcmpBytes];
        stats.m_rxUdpPackets += counts[kUdpPackets];
        stats.m_rxUdpBytes += counts[kUdpBytes];
        stats.m_rxTcpPackets += counts[kTcpPackets];
        stats.m_rxTcpBytes += counts[kTcpBytes];
        stats.m_rxHttpPackets += counts[kHttpPackets];
        stats.m_rxHttpBytes += counts[kHttpBytes];
    }
    return m_upper != nullptr && m_upper->PushUp(buffer);
}

bool UpperStatsLayer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Classify(buffer);
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

bool LowerStatsLayer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags |= kLinkMark;
    return m_upper != nullptr && m_upper->PushUp(buffer);
}

MssgBuf* LowerStatsLayer::PullDown(void* context) {
    MssgBuf* buffer = m_upper != nullptr ? m_upper->PullDown(context) : nullptr;
    if (buffer == nullptr) return nullptr;
    buffer->m_flags |= kLinkMark;
    IpStats& stats = GetGlobalIpStats();
    const uint32_t* counts = buffer->m_counters;
    stats.m_txIcmpPackets += counts[kIcmpPackets];
    stats.m_txIcmpBytes += counts[kIcmpBytes];
    stats.m_txUdpPackets += counts[kUdpPackets];
    stats.m_txUdpBytes += counts[kUdpBytes];
    stats.m_txTcpPackets += counts[kTcpPackets];
    stats.m_txTcpBytes += counts[kTcpBytes];
    stats.m_txHttpPackets += counts[kHttpPackets];
    stats.m_txHttpBytes += counts[kHttpBytes];

    // The totals already hold the packet here, so mesh traffic counts as transmitted too. A null
    // answer can thus mean a diverted packet, not just an empty queue.
    if (buffer->m_sat_mac_id == 0) return buffer;
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) {
        TracePrintf("LowerStatsLayer::PullDown - SendDown Failed\n");
        // A refused buffer still belongs to this layer, so it must be released here; once PushDown
        // answers true it is no longer touched.
        MssgBuf::Release(buffer, kReleaser);
    }
    return nullptr;
}

}  // namespace Morvane
