// IpStats: the IP traffic counters of the satellite link, by protocol.
//
// One process-wide record is kept by the statistics layers and copied into
// the system-tray status; status messages also carry values of their own.
// The counters are plain public fields so the layers can add to them in
// place; they wrap at 2^32 like every counter of the system.
#pragma once

#include <cstdint>

#include "messages/xdr/xdr.h"

namespace Morvane {

class IpStats : public CEncodableItem {
  public:
    // On the wire: the seventeen counters as u32 words, in declaration order.
    static constexpr uint32_t kEncodedSize = 17 * 4;

    IpStats() = default;
    IpStats(const IpStats&) = default;
    IpStats& operator=(const IpStats&) = default;
    ~IpStats() override = default;

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    // UDP + TCP + ICMP; HTTP is part of TCP already and is not added again.
    uint32_t GetTxBytes() const;
    uint32_t GetTxPackets() const;
    uint32_t GetRxBytes() const;
    uint32_t GetRxPackets() const;

    uint32_t m_txUdpBytes = 0;
    uint32_t m_txUdpPackets = 0;
    uint32_t m_txTcpBytes = 0;
    uint32_t m_txTcpPackets = 0;
    uint32_t m_txIcmpBytes = 0;
    uint32_t m_txIcmpPackets = 0;
    uint32_t m_rxUdpBytes = 0;
    uint32_t m_rxUdpPackets = 0;
    uint32_t m_rxTcpBytes = 0;
    uint32_t m_rxTcpPackets = 0;
    uint32_t m_rxIcmpBytes = 0;
    uint32_t m_rxIcmpPackets = 0;
    uint32_t m_txHttpBytes = 0;
    uint32_t m_txHttpPackets = 0;
    uint32_t m_rxHttpBytes = 0;
    uint32_t m_rxHttpPackets = 0;
    uint32_t m_reserved = 0;  // always 0 from this side
};

// The process-wide record the statistics layers add to: zero at program
// start, never reset.
IpStats& GetGlobalIpStats();

}  // namespace Morvane
