#include "messages/remote_status/remote_status_messages.h"

#include <cmath>

#include "messages/xdr/xdr_helpers.h"

namespace {

// Wraps modulo 2^16 for any finite value, as the low 16 bits of the
// truncated integer would, without an out-of-range float conversion.
uint16_t ToHundredths(float value) {
    const double scaled = std::trunc(static_cast<double>(value) * 100.0);
    if (!std::isfinite(scaled)) return 0;
    double wrapped = std::fmod(scaled, 65536.0);
    if (wrapped < 0) wrapped += 65536.0;
    return static_cast<uint16_t>(static_cast<uint32_t>(wrapped));
}

float FromHundredths(uint16_t code) {
    return static_cast<float>(static_cast<float>(static_cast<int16_t>(code)) / 100.0);
}

bool XdrSignedPacked16(CXDR* xdr, int16_t* value) {
    uint16_t word = static_cast<uint16_t>(*value);
    if (!xdr->XdrPacked16(&word)) return false;
    *value = static_cast<int16_t>(word);
    return true;
}

// One field in hundredths on its own: on decode the member changes once its
// two bytes have arrived.
bool XdrHundredths(CXDR* xdr, float* value) {
    uint16_t code = xdr->IsDecoding() ? 0 : ToHundredths(*value);
    if (!xdr->XdrPacked16(&code)) return false;
    if (xdr->IsDecoding()) *value = FromHundredths(code);
    return true;
}

}  // namespace

NmsNRDRemoteStatusMsg::NmsNRDRemoteStatusMsg() : Message(kType, kVersion) {}

void NmsNRDRemoteStatusMsg::SetPortLink(uint32_t port, bool on) {
    if (port > kMaxFlaggedPort) return;
    SetStatusFlag(kFlagPortLink << port, on);
}

uint32_t NmsNRDRemoteStatusMsg::GetVersion2Counter(uint32_t index) const {
    return index < kVersion2CounterCount ? m_version2Counters[index] : 0;
}

void NmsNRDRemoteStatusMsg::SetVersion2Counter(uint32_t index, uint32_t value) {
    if (index < kVersion2CounterCount) m_version2Counters[index] = value;
}

bool NmsNRDRemoteStatusMsg::XdrProc(CXDR* xdr) {
    const bool decoding = xdr->IsDecoding();
    // Fields 3-8 go through a scratch area: on decode the members take the
    // received values only once the fixed block up to the FLL DAC has arrived.
    float* const scaledFields[] = {&m_snr, &m_rxCompositePower, &m_txPower, &m_temperature,
                                   &m_rxSignalPower};
    uint16_t scaled[5] = {};
    uint16_t spare1 = 0;
    if (!decoding) {
        for (uint32_t i = 0; i < 5; ++i) scaled[i] = ToHundredths(*scaledFields[i]);
        spare1 = static_cast<uint16_t>(m_spare1);
    }

    if (!Message::XdrProc(xdr)) return false;
    const uint16_t version = GetVersion();
    if (!xdr->XdrInt(&m_deviceId) || !xdr->XdrUInt(&m_tick)) return false;
    for (uint16_t& code : scaled) {
        if (!xdr->XdrPacked16(&code)) return false;
    }
    if (!xdr->XdrPacked16(&spare1) || !xdr->XdrUInt(&m_ncrLostCount) ||
        !xdr->XdrUInt(&m_plLostCount) || !xdr->XdrInt(&m_localFoCorrection) ||
        !xdr->XdrUInt(&m_fastFadeCorrection) || !xdr->XdrInt(&m_fllDac)) {
        return false;
    }
    if (decoding) {
        for (uint32_t i = 0; i < 5; ++i) *scaledFields[i] = FromHundredths(scaled[i]);
        m_spare1 = spare1;
    }

    if (version > 2 && !xdr->XdrPacked16(&m_buc48VStatus)) return false;
    if (!xdr->XdrUInt(&m_statusFlags) || !xdr->XdrInt(&m_carrierOffset) ||
        !xdr->XdrPacked16(&m_spare2) || !XdrSignedPacked16(xdr, &m_clockDeltaCount) ||
        !xdr->XdrUInt(&m_crc8Errors) || !xdr->XdrUInt(&m_crc32Errors) ||
        !xdr->XdrUInt(&m_digitalAgcGain) || !xdr->XdrUInt(&m_tunerAgcGain)) {
        return false;
    }

    if (version == 2) return XdrVersion2Block(xdr);

    if (version > 2 && (!xdr->XdrUInt(&m_scpcTxBytes) || !xdr->XdrPacked16(&m_networkId))) {
        return false;
    }
    if (version > 3) {
        uint16_t rx2Snr = decoding ? 0 : ToHundredths(m_rx2Snr);
        uint16_t rx2SignalPower = decoding ? 0 : ToHundredths(m_rx2SignalPower);
        if (!xdr->XdrPacked16(&rx2Snr) || !xdr->XdrPacked16(&rx2SignalPower)) return false;
        if (decoding) {
            m_rx2Snr = FromHundredths(rx2Snr);
            m_rx2SignalPower = FromHundredths(rx2SignalPower);
        }
        if (!xdr->XdrUInt(&m_rx2PlLostCount) || !xdr->XdrUInt(&m_rx2FastFadeCorrection) ||
            !xdr->XdrInt(&m_rx2CarrierOffset) || !xdr->XdrUInt(&m_rx2Crc8Errors) ||
            !xdr->XdrUInt(&m_rx2Crc32Errors) || !xdr->XdrUInt(&m_rx2DigitalAgcGain) ||
            !xdr->XdrUInt(&m_rx2TunerAgcGain)) {
            return false;
        }
    }
    if (version > 4 && !xdr->XdrUInt(&m_cpuMemory)) return false;
    if (version > 5) {
        if (!xdr->XdrUInt(&m_meshFlags) || !xdr->XdrUInt(&m_secondTrafficRate) ||
            !xdr->XdrUInt(&m_controlTxRate) || !xdr->XdrUInt(&m_meshSyncLossInMesh) ||
            !xdr->XdrUInt(&m_meshSyncLossInStar) || !xdr->XdrUInt(&m_meshSyncLossSinceSwitch)) {
            return false;
        }
    }
    // Version-0 senders have no fan sensing; their fans count as good.
    if (decoding && version == 0) m_statusFlags |= kFlagFansGood;
    return true;
}

bool NmsNRDRemoteStatusMsg::XdrVersion2Block(CXDR* xdr) {
    if (!XdrHundredths(xdr, &m_version2Float) || !xdr->XdrPacked16(&m_version2Word) ||
        !xdr->XdrInt(&m_version2Signed)) {
        return false;
    }
    return XdrWords(xdr, m_version2Counters);
}

bool NmsRemoteStatus::XdrProc(CXDR* xdr) {
    return xdr->XdrInt(&m_deviceId) && xdr->XdrInt(&m_status);
}

NmsKeepAliveReqMsg::NmsKeepAliveReqMsg() : Message(kType, kVersion) {}

NmsKeepAliveReqMsg::NmsKeepAliveReqMsg(const NmsKeepAliveReqMsg& other)
    : Message(other), m_value(other.m_value) {
    CopyList(other);
}

NmsKeepAliveReqMsg& NmsKeepAliveReqMsg::operator=(const NmsKeepAliveReqMsg& other) {
    if (this == &other) return *this;
    Message::operator=(other);
    m_value = other.m_value;
    ClearStatus();
    CopyList(other);
    return *this;
}

void NmsKeepAliveReqMsg::CopyList(const NmsKeepAliveReqMsg& other) {
    for (auto* node = other.m_statusList.First(); node != nullptr;
         node = other.m_statusList.Next(node)) {
        AddStatus(node->m_value);
    }
}

void NmsKeepAliveReqMsg::AddStatus(const NmsRemoteStatus& status) {
    m_statusList.PushBack(new Dlist<NmsRemoteStatus>::Node(status));
}

void NmsKeepAliveReqMsg::ClearStatus() {
    while (auto* node = m_statusList.First()) delete node;  // a node unlinks itself
}

bool NmsKeepAliveReqMsg::XdrProc(CXDR* xdr) {
    int32_t count = static_cast<int32_t>(m_statusList.Count());
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_value) || !xdr->XdrInt(&count)) return false;
    if (xdr->IsEncoding()) {
        for (auto* node = m_statusList.First(); node != nullptr; node = m_statusList.Next(node)) {
            if (!node->m_value.XdrProc(xdr)) return false;
        }
        return true;
    }
    // Every element takes more than a word, so a count above the words left
    // cannot be met.
    if (count > 0 && !CountFits(xdr, static_cast<uint32_t>(count))) return false;
    ClearStatus();
    for (int32_t i = 0; i < count; ++i) {
        NmsRemoteStatus status;
        if (!status.XdrProc(xdr)) return false;
        AddStatus(status);
    }
    return true;
}

bool SCPCInroute::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_values); }

bool SCPCInroute::operator==(const SCPCInroute& other) const {
    for (uint32_t i = 0; i < kValueCount; ++i) {
        if (m_values[i] != other.m_values[i]) return false;
    }
    return true;
}

bool TDMAInroute::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_values); }

bool TDMAInroute::operator==(const TDMAInroute& other) const {
    for (uint32_t i = 0; i < kValueCount; ++i) {
        if (m_values[i] != other.m_values[i]) return false;
    }
    return true;
}

namespace {

template <class T>
void CopyElements(const Dlist<T*>& from, Dlist<T*>* to) {
    for (auto* node = from.First(); node != nullptr; node = from.Next(node)) {
        to->PushBack(new typename Dlist<T*>::Node(new T(*node->m_value)));
    }
}

// Every element of other has an equal one in mine; the counts are compared
// by the caller.
template <class T>
bool HasEveryElementOf(const Dlist<T*>& mine, const Dlist<T*>& other) {
    for (auto* theirs = other.First(); theirs != nullptr; theirs = other.Next(theirs)) {
        bool found = false;
        for (auto* node = mine.First(); node != nullptr && !found; node = mine.Next(node)) {
            found = *node->m_value == *theirs->m_value;
        }
        if (!found) return false;
    }
    return true;
}

template <class T>
bool XdrElements(CXDR* xdr, Dlist<T*>* list) {
    uint32_t count = list->Count();
    if (!xdr->XdrUInt(&count)) return false;
    if (xdr->IsEncoding()) {
        for (auto* node = list->First(); node != nullptr; node = list->Next(node)) {
            if (!node->m_value->XdrProc(xdr)) return false;
        }
        return true;
    }
    // Every element takes more than a word, so a count above the words left
    // cannot be met.
    if (!CountFits(xdr, count)) return false;
    DeleteNodesAndValues(list);
    for (uint32_t i = 0; i < count; ++i) {
        T* element = new T();
        if (!element->XdrProc(xdr)) {
            delete element;
            return false;
        }
        list->PushBack(new typename Dlist<T*>::Node(element));
    }
    return true;
}

}  // namespace

NmsKeepAliveStatsMsg::NmsKeepAliveStatsMsg() : Message(kType, kVersion) {}

NmsKeepAliveStatsMsg::NmsKeepAliveStatsMsg(const NmsKeepAliveStatsMsg& other)
    : Message(other), m_values(other.m_values) {
    CopyLists(other);
}

NmsKeepAliveStatsMsg& NmsKeepAliveStatsMsg::operator=(const NmsKeepAliveStatsMsg& other) {
    if (this == &other) return *this;
    Message::operator=(other);
    m_values = other.m_values;
    ClearInroutes();
    CopyLists(other);
    return *this;
}

NmsKeepAliveStatsMsg::~NmsKeepAliveStatsMsg() { ClearInroutes(); }

void NmsKeepAliveStatsMsg::CopyLists(const NmsKeepAliveStatsMsg& other) {
    CopyElements(other.m_scpcInroutes, &m_scpcInroutes);
    CopyElements(other.m_tdmaInroutes, &m_tdmaInroutes);
}

void NmsKeepAliveStatsMsg::AddScpcInroute(const SCPCInroute& inroute) {
    m_scpcInroutes.PushBack(new Dlist<SCPCInroute*>::Node(new SCPCInroute(inroute)));
}

void NmsKeepAliveStatsMsg::AddTdmaInroute(const TDMAInroute& inroute) {
    m_tdmaInroutes.PushBack(new Dlist<TDMAInroute*>::Node(new TDMAInroute(inroute)));
}

void NmsKeepAliveStatsMsg::ClearInroutes() {
    DeleteNodesAndValues(&m_scpcInroutes);
    DeleteNodesAndValues(&m_tdmaInroutes);
}

bool NmsKeepAliveStatsMsg::operator==(const NmsKeepAliveStatsMsg& other) const {
    return m_values == other.m_values && m_scpcInroutes.Count() == other.m_scpcInroutes.Count() &&
           m_tdmaInroutes.Count() == other.m_tdmaInroutes.Count() &&
           HasEveryElementOf(m_scpcInroutes, other.m_scpcInroutes) &&
           HasEveryElementOf(m_tdmaInroutes, other.m_tdmaInroutes);
}

bool NmsKeepAliveStatsMsg::XdrProc(CXDR* xdr) {
    Values& v = m_values;
    if (!Message::XdrProc(xdr)) return false;
    const uint16_t version = GetVersion();
    if (!xdr->XdrInt(&v.m_value1)) return false;
    // Added at version 3, yet it travels second.
    if (version > 2 && !xdr->XdrUInt(&v.m_value2)) return false;
    if (!xdr->XdrInt(&v.m_value3) || !xdr->XdrInt(&v.m_value4) || !xdr->XdrInt(&v.m_value5) ||
        !xdr->XdrInt(&v.m_value6) || !xdr->XdrInt(&v.m_value7) || !xdr->XdrInt(&v.m_value8) ||
        !xdr->XdrInt(&v.m_value9) || !xdr->XdrInt(&v.m_value10) || !xdr->XdrFloat(&v.m_value11) ||
        !xdr->XdrInt(&v.m_value12) || !xdr->XdrInt(&v.m_value13)) {
        return false;
    }
    if (version != 0 && (!xdr->XdrShort(&v.m_value14) || !xdr->XdrInt(&v.m_value15))) {
        return false;
    }
    if (version > 1) {
        if (!xdr->XdrFloat(&v.m_value16) || !xdr->XdrInt(&v.m_value17) ||
            !xdr->XdrInt(&v.m_value18) || !xdr->XdrBool(&v.m_value19) ||
            !xdr->XdrUInt(&v.m_value20) || !xdr->XdrInt(&v.m_value21)) {
            return false;
        }
        if (!XdrWords(xdr, {&v.m_value22, &v.m_value23, &v.m_value24, &v.m_value25, &v.m_value26,
                            &v.m_value27, &v.m_value28, &v.m_value29, &v.m_value30, &v.m_value31,
                            &v.m_value32, &v.m_value33, &v.m_value34}) ||
            !xdr->XdrFloat(&v.m_value35) || !xdr->XdrFloat(&v.m_value36)) {
            return false;
        }
    }
    if (version > 2) {
        if (!xdr->XdrUInt(&v.m_value37) || !xdr->XdrUInt(&v.m_value38) ||
            !xdr->XdrUInt(&v.m_value39) || !xdr->XdrUShort(&v.m_value40) ||
            !XdrElements(xdr, &m_scpcInroutes) || !XdrElements(xdr, &m_tdmaInroutes)) {
            return false;
        }
    }
    return true;
}
