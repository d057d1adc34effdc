#include "messages/records/ip_stats.h"

namespace Morvane {

bool IpStats::XdrProc(CXDR* xdr) {
    return xdr->XdrUInt(&m_txUdpBytes) && xdr->XdrUInt(&m_txUdpPackets) &&
           xdr->XdrUInt(&m_txTcpBytes) && xdr->XdrUInt(&m_txTcpPackets) &&
           xdr->XdrUInt(&m_txIcmpBytes) && xdr->XdrUInt(&m_txIcmpPackets) &&
           xdr->XdrUInt(&m_rxUdpBytes) && xdr->XdrUInt(&m_rxUdpPackets) &&
           xdr->XdrUInt(&m_rxTcpBytes) && xdr->XdrUInt(&m_rxTcpPackets) &&
           xdr->XdrUInt(&m_rxIcmpBytes) && xdr->XdrUInt(&m_rxIcmpPackets) &&
           xdr->XdrUInt(&m_txHttpBytes) && xdr->XdrUInt(&m_txHttpPackets) &&
           xdr->XdrUInt(&m_rxHttpBytes) && xdr->XdrUInt(&m_rxHttpPackets) &&
           xdr->XdrUInt(&m_reserved);
}

uint32_t IpStats::GetTxBytes() const { return m_txUdpBytes + m_txTcpBytes + m_txIcmpBytes; }

uint32_t IpStats::GetTxPackets() const { return m_txUdpPackets + m_txTcpPackets + m_txIcmpPackets; }

uint32_t IpStats::GetRxBytes() const { return m_rxUdpBytes + m_rxTcpBytes + m_rxIcmpBytes; }

uint32_t IpStats::GetRxPackets() const { return m_rxUdpPackets + m_rxTcpPackets + m_rxIcmpPackets; }

IpStats& GetGlobalIpStats() {
    static IpStats record;
    return record;
}

}  // namespace Morvane
