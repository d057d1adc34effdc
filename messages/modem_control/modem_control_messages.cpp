#include "messages/modem_control/modem_control_messages.h"

#include <cstdlib>
#include <cstring>

#include "messages/xdr/xdr_helpers.h"

bool BoolResultMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrBool(&m_result); }

bool DownloadRspMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrInt(&m_status); }

bool ModemTxFreqMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_frequency);
}

bool ModemParamsMsg::XdrProc(CXDR* xdr) {
    // Peers expect the clock sources after everything else, whatever the
    // record's own order.
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_dataPort) && xdr->XdrBool(&m_loopback) &&
           xdr->XdrInt(&m_interfaceType) && xdr->XdrUChar(&m_slotId) &&
           xdr->XdrInt(&m_demodLockState) && xdr->XdrUInt(&m_rxFreq) &&
           xdr->XdrUInt(&m_rxAcqRange) && xdr->XdrUInt(&m_rxBitRate) && xdr->XdrInt(&m_rxMode) &&
           xdr->XdrInt(&m_rxModType) && xdr->XdrInt(&m_rxFecRate) && xdr->XdrInt(&m_rxScram) &&
           xdr->XdrInt(&m_rxDiff) && xdr->XdrInt(&m_rxSpecInv) && xdr->XdrInt(&m_rxSpare) &&
           xdr->XdrUInt(&m_txFreq) && xdr->XdrShort(&m_txPower) && xdr->XdrUInt(&m_txBitRate) &&
           xdr->XdrInt(&m_txMode) && xdr->XdrInt(&m_txModType) && xdr->XdrUChar(&m_txSpare) &&
           xdr->XdrInt(&m_txFecRate) && xdr->XdrInt(&m_txScram) && xdr->XdrInt(&m_txDiff) &&
           xdr->XdrInt(&m_txSpecInv) && xdr->XdrInt(&m_txClkSource) && xdr->XdrInt(&m_rxClkSource);
}

void ModemParamsMsg::Copy(const ModemParamsMsg& other) {
    if (&other == this) return;
    CopyHeader(other);
    m_dataPort = other.m_dataPort;
    m_loopback = other.m_loopback;
    m_interfaceType = other.m_interfaceType;
    m_slotId = other.m_slotId;
    m_demodLockState = other.m_demodLockState;
    m_rxFreq = other.m_rxFreq;
    m_rxAcqRange = other.m_rxAcqRange;
    m_rxBitRate = other.m_rxBitRate;
    m_rxMode = other.m_rxMode;
    m_rxModType = other.m_rxModType;
    m_rxFecRate = other.m_rxFecRate;
    m_rxScram = other.m_rxScram;
    m_rxDiff = other.m_rxDiff;
    m_rxSpecInv = other.m_rxSpecInv;
    m_rxSpare = other.m_rxSpare;
    m_txFreq = other.m_txFreq;
    m_txPower = other.m_txPower;
    m_txBitRate = other.m_txBitRate;
    m_txMode = other.m_txMode;
    m_txModType = other.m_txModType;
    m_txSpare = other.m_txSpare;
    m_txFecRate = other.m_txFecRate;
    m_txScram = other.m_txScram;
    m_txDiff = other.m_txDiff;
    m_txSpecInv = other.m_txSpecInv;
    m_txClkSource = other.m_txClkSource;
    m_rxClkSource = other.m_rxClkSource;
}

bool OduParamsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    for (bool& flag : m_flags) {
        if (!xdr->XdrBool(&flag)) return false;
    }
    return true;
}

bool IPConfigMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && XdrWords(xdr, m_values); }

bool BoardConfigRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrOpaque(m_block, kBlockSize);
}

NMRoutingTableMsg::~NMRoutingTableMsg() { free(m_table); }

bool NMRoutingTableMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    return XdrCText(xdr, &m_table, kMaxTableLength);
}

void NMRoutingTableMsg::SetTable(const char* text) { ReplaceCText(&m_table, text); }

VersionRspMsg::~VersionRspMsg() { free(m_text); }

bool VersionRspMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    for (char* slot : m_slots) {
        if (!xdr->XdrOpaque(slot, kSlotSize)) return false;
    }
    const bool textCoded = XdrCText(xdr, &m_text, UINT32_MAX);
    // Older peers end the message after the slots.
    return textCoded || xdr->IsDecoding();
}

void VersionRspMsg::SetSlot(uint32_t slot, const char* text) {
    if (slot >= kSlotCount) return;
    memset(m_slots[slot], 0, sizeof m_slots[slot]);
    if (text != nullptr) strncpy(m_slots[slot], text, kSlotSize);
}

const char* VersionRspMsg::GetSlot(uint32_t slot) const {
    return slot < kSlotCount ? m_slots[slot] : "";
}

void VersionRspMsg::SetText(const char* text) { ReplaceCText(&m_text, text); }

bool DownloadReqMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_word1) && xdr->XdrUInt(&m_word2) &&
           xdr->XdrInt(&m_kind) && xdr->XdrOpaque(m_name, sizeof m_name) &&
           xdr->XdrUInt(&m_word3) && xdr->XdrUInt(&m_word4) &&
           xdr->XdrOpaque(m_tag1, sizeof m_tag1) && xdr->XdrUInt(&m_word5) &&
           xdr->XdrUInt(&m_word6) && xdr->XdrOpaque(m_tag2, sizeof m_tag2);
}

bool DownloadDataMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_block)) return false;
    int32_t length = m_length;
    if (!xdr->XdrInt(&length)) return false;
    if (length < 0 || static_cast<uint32_t>(length) > kDataAreaSize) return false;
    if (!xdr->XdrOpaque(m_data, static_cast<uint32_t>(length))) return false;
    m_length = length;
    return true;
}

bool DownloadDataMsg::SetData(const void* data, uint32_t length) {
    if (length > kDataAreaSize) return false;
    if (length > 0) memcpy(m_data, data, length);
    m_length = static_cast<int32_t>(length);
    return true;
}

bool DownloadPackageMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    if (m_segment == nullptr) m_segment = std::make_unique<Morvane::Segment>(kSegmentCapacity);
    int32_t length = static_cast<int32_t>(m_segment->GetLength());
    if (!xdr->XdrInt(&length)) return false;
    // The length is signed on the wire: a negative one must not pass the
    // capacity test as a small number.
    if (length < 0 || static_cast<uint32_t>(length) > m_segment->GetCapacity()) return false;
    const uint32_t count = static_cast<uint32_t>(length);
    if (count > 0 && !xdr->XdrOpaque(m_segment->GetData(0), count)) return false;
    m_segment->SetLength(count);
    return true;
}

bool GeoLocationMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrFloat(&m_latitude) && xdr->XdrFloat(&m_longitude);
}

bool OduPowerRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_selector) && xdr->XdrBool(&m_on);
}

bool Odu10MRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_selector) && xdr->XdrBool(&m_on);
}

bool EthernetStats::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_counters); }

bool SatModemStats::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_counters); }

bool ExceptionRecord::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_values); }

bool EthernetStatsRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && m_stats.XdrProc(xdr);
}

bool ExceptionRecordRspMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_value)) return false;
    if (xdr->IsEncoding()) {
        if (m_records.size() > kMaxRecords) return false;
        int32_t count = static_cast<int32_t>(m_records.size());
        if (!xdr->XdrInt(&count)) return false;
        for (ExceptionRecord& record : m_records) {
            if (!record.XdrProc(xdr)) return false;
        }
        return true;
    }
    int32_t count = 0;
    if (!xdr->XdrInt(&count)) return false;
    if (count < 0 || static_cast<uint32_t>(count) > kMaxRecords) return false;
    m_records.clear();
    for (int32_t i = 0; i < count; ++i) {
        ExceptionRecord record;
        if (!record.XdrProc(xdr)) return false;
        m_records.push_back(record);
    }
    return true;
}

bool SystemTrayRspMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    if (!(xdr->XdrBool(&m_attention) && xdr->XdrUInt(&m_msSinceIndicatorChange) &&
          xdr->XdrUInt(&m_txBitRate) && xdr->XdrUInt(&m_rxBitRate) && xdr->XdrUInt(&m_txPackets) &&
          xdr->XdrUInt(&m_rxPackets) && xdr->XdrUInt(&m_txBytes) && xdr->XdrUInt(&m_rxBytes) &&
          xdr->XdrFloat(&m_rxSnr) && xdr->XdrUInt(&m_indicatorSummary) &&
          xdr->XdrUInt(&m_overallStatus) && xdr->XdrUInt(&m_lostTdmCount) &&
          xdr->XdrFloat(&m_rxPower) && xdr->XdrBool(&m_boardFlag) && xdr->XdrBool(&m_synthLocked) &&
          xdr->XdrBool(&m_txOduDcOn) && xdr->XdrFloat(&m_temperature) &&
          xdr->XdrUInt(&m_deviceId) &&
          xdr->XdrOpaque(m_softwareVersion, sizeof m_softwareVersion) && xdr->XdrUInt(&m_spare) &&
          xdr->XdrUInt(&m_tickMs) && xdr->XdrFloat(&m_txPowerDb) && m_satModemStats.XdrProc(xdr) &&
          m_ethernetStats.XdrProc(xdr) && m_modemParams.XdrProc(xdr) && m_ipStats.XdrProc(xdr))) {
        return false;
    }
    if (GetVersion() == 1) {
        if (!(xdr->XdrUInt(&m_indicator4State) && xdr->XdrUInt(&m_indicator2State) &&
              xdr->XdrUInt(&m_indicator0State) && xdr->XdrUInt(&m_indicator1State) &&
              xdr->XdrInt(&m_operatingMode))) {
            return false;
        }
    } else {
        m_operatingMode = 0;
    }
    return xdr->XdrUInt(&m_beamStatus) && xdr->XdrBool(&m_rxOduDcPresent) &&
           xdr->XdrFloat(&m_beamValue) && xdr->XdrUInt(&m_beamValue1) &&
           xdr->XdrUInt(&m_beamValue2) && xdr->XdrUInt(&m_multipleBeams) &&
           xdr->XdrUInt(&m_beamSource) && xdr->XdrUInt(&m_stackCounter) &&
           xdr->XdrOpaque(m_partNumber, sizeof m_partNumber) &&
           xdr->XdrOpaque(m_serialNumber, sizeof m_serialNumber);
}
