// Morvane::StatsLayer and its two kinds: the satellite column's counters of
// the IP traffic that crosses the satellite link, by protocol.
//
// UpperStatsLayer sits just above the IPv4 demultiplexer: it classifies every
// packet into the buffer's traffic class record and adds up the received
// packets that came over the link. LowerStatsLayer sits just above the link:
// it marks every buffer that crosses it and adds up what the link pulls, and
// sends packets for mesh peers straight down instead of to the puller. The
// sums go into the process-wide IpStats record. Neither layer keeps state.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"

namespace Morvane {

class IpStats;

class StatsLayer : public Protocol {
  public:
    // The flags bit of a buffer that crossed the satellite link.
    static constexpr uint32_t kLinkMark = 0x80000000u;

    // The pairs of the buffer's traffic class record (MssgBuf::m_counters),
    // packets before bytes.
    enum Counter : uint32_t {
        kIcmpPackets = 0,
        kIcmpBytes,
        kIgmpPackets,
        kIgmpBytes,
        kUdpPackets,
        kUdpBytes,
        kTcpPackets,
        kTcpBytes,
        kHttpPackets,
        kHttpBytes,
    };

    explicit StatsLayer(const char* name) : Protocol(name) {}

    // Sets the pair of the packet's protocol (ICMP, IGMP, UDP or TCP, and HTTP
    // as well for TCP from or to port 80) to one packet of the IP packet's
    // bytes (the data less the 4-byte prefix); the other pairs keep their
    // values. A packet too short to show its protocol, or a TCP one its ports,
    // is left unclassified.
    static void Classify(MssgBuf* buffer);
};

class UpperStatsLayer : public StatsLayer {
  public:
    UpperStatsLayer() : StatsLayer("UpperStatsLayer") {}

    // Classifies, adds a packet that carries the link mark to the received
    // counts, and hands it up (false without an upper layer).
    bool PushUp(MssgBuf* buffer) override;
    // Classifies and hands the packet down (false without a lower layer).
    bool PushDown(MssgBuf* buffer) override;
};

class LowerStatsLayer : public StatsLayer {
  public:
    LowerStatsLayer() : StatsLayer("LowerStatsLayer") {}

    // Marks the buffer and hands it up (false without an upper layer).
    bool PushUp(MssgBuf* buffer) override;
    // Pulls from the upper layer, marks the buffer and adds it to the
    // transmitted counts. A buffer for a mesh peer goes straight to the lower
    // layer (released as "LowerStatsLayer" when refused) and the puller gets
    // null; any other goes to the puller.
    MssgBuf* PullDown(void* context) override;
};

}  // namespace Morvane
