/*
 * Codes four statistics messages to and from XDR, one XdrProc per message serving both directions.
 * Each runs the Message part first, then its own fields in a fixed order, stopping with false at
 * the first step that fails. The order of the calls is the wire layout, so moving one changes the
 * format. Lists come last, behind their count: encoding writes the held elements, while decoding
 * checks the count, empties the list and refills it. A failed decode can therefore leave some
 * members new and others old.
 */
#include "messages/link_stats/link_stats_messages.h"

#include "messages/xdr/xdr_helpers.h"

// Every element of the lists below takes more than a word, so CountFits
// refuses a received count above the words left before anything is allocated
// or dropped.

bool DVBS2_HLCTunnelStatsMsg::TableEntry::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_values); }

bool DVBS2_HLCTunnelStatsMsg::Record::XdrProc(CXDR* xdr) { return XdrWords(xdr, m_values); }

DVBS2_HLCTunnelStatsMsg::DVBS2_HLCTunnelStatsMsg() : Message(kType, kVersion) {}

// Written out because the records sit behind unique_ptr, which cannot be copied. A field added to
// the class must be added here too, or copies will silently hold its default.
DVBS2_HLCTunnelStatsMsg::DVBS2_HLCTunnelStatsMsg(const DVBS2_HLCTunnelStatsMsg& other)
    : Message(other),
      m_value1(other.m_value1),
      m_value2(other.m_value2),
      m_value3(other.m_value3),
      m_value4(other.m_value4),
      m_value5(other.m_value5),
      m_value6(other.m_value6),
      m_value7(other.m_value7) {
    for (uint32_t i = 0; i < kTableSize; ++i) m_table[i] = other.m_table[i];
    for (const std::unique_ptr<Record>& record : other.m_records) AddRecord(*record);
}

DVBS2_HLCTunnelStatsMsg::TableEntry* DVBS2_HLCTunnelStatsMsg::GetTableEntry(uint32_t index) {
    return index < kTableSize ? &m_table[index] : nullptr;
}

const DVBS2_HLCTunnelStatsMsg::TableEntry* DVBS2_HLCTunnelStatsMsg::GetTableEntry(
    uint32_t index) const {
    return index < kTableSize ? &m_table[index] : nullptr;
}

// The copy is made before the list grows, so a record already in this message can be passed in.
void DVBS2_HLCTunnelStatsMsg::AddRecord(const Record& record) {
    m_records.push_back(std::make_unique<Record>(record));
}

const DVBS2_HLCTunnelStatsMsg::Record* DVBS2_HLCTunnelStatsMsg::GetRecord(uint32_t index) const {
    return index < m_records.size() ? m_records[index].get() : nullptr;
}

bool DVBS2_HLCTunnelStatsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_value1) || !xdr->XdrInt(&m_value2) ||
        !xdr->XdrUInt(&m_value3) || !xdr->XdrUShort(&m_value4) || !xdr->XdrUInt(&m_value5) ||
        !xdr->XdrUInt(&m_value6) || !xdr->XdrUInt(&m_value7)) {
        return false;
    }
    for (TableEntry& entry : m_table) {
        if (!entry.XdrProc(xdr)) return false;
    }
    // When encoding, this is the count that goes out; when decoding, the received count overwrites
    // it.
    uint32_t count = GetRecordCount();
    if (!xdr->XdrUInt(&count)) return false;
    if (xdr->IsEncoding()) {
        for (const std::unique_ptr<Record>& record : m_records) {
            if (!record->XdrProc(xdr)) return false;
        }
        return true;
    }
    // Checked before the clear, so a refused count leaves the old records in place, though the
    // values and table above are already overwritten.
    if (!CountFits(xdr, count)) return false;
    m_records.clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<Record>();
        if (!record->XdrProc(xdr)) return false;
        // Added only once fully decoded: if the third of five records fails, the list holds two
        // and the partial one is freed.
        m_records.push_back(std::move(record));
    }
    return true;
}

DVBSTunnelMode_HLCTunnelStatsMsg::DVBSTunnelMode_HLCTunnelStatsMsg() : Message(kType, kVersion) {}

DVBSTunnelMode_HLCTunnelStatsMsg::DVBSTunnelMode_HLCTunnelStatsMsg(const void* data,
                                                                   uint32_t length)
    : Message(kType, kVersion) {
    // Called from the body, when the members have their defaults and virtual calls already reach
    // this class.
    DecodeReceived(data, length);
}

const DVBSTunnelMode_HLCTunnelStatsMsg::Pair* DVBSTunnelMode_HLCTunnelStatsMsg::GetPair(
    uint32_t index) const {
    return index < m_pairs.size() ? &m_pairs[index] : nullptr;
}

bool DVBSTunnelMode_HLCTunnelStatsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_value1) || !xdr->XdrInt(&m_value2) ||
        !xdr->XdrUInt(&m_value3) || !xdr->XdrUShort(&m_value4)) {
        return false;
    }
    if (!XdrWords(xdr, {&m_value5, &m_value6, &m_value7, &m_value8, &m_value9, &m_value10,
                        &m_value11, &m_value12, &m_value13, &m_value14, &m_value15, &m_value16,
                        &m_value17, &m_value18})) {
        return false;
    }
    uint32_t count = GetPairCount();
    if (!xdr->XdrUInt(&count)) return false;
    if (xdr->IsEncoding()) {
        // Not const, because the coding calls take pointers to non-const in both directions.
        for (Pair& pair : m_pairs) {
            if (!xdr->XdrUInt(&pair.m_first) || !xdr->XdrUShort(&pair.m_second)) return false;
        }
        return true;
    }
    // A pair is coded as two items, so this bound is loose: a count can pass here and the loop
    // still run out of data.
    if (!CountFits(xdr, count)) return false;
    m_pairs.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Pair pair;
        if (!xdr->XdrUInt(&pair.m_first) || !xdr->XdrUShort(&pair.m_second)) return false;
        m_pairs.push_back(pair);
    }
    return true;
}

bool DVBS2_RemoteACMStatsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_value1) || !xdr->XdrUShort(&m_value2) ||
        !xdr->XdrUInt(&m_value3) || !xdr->XdrUInt(&m_value4) || !xdr->XdrUInt(&m_value5) ||
        !xdr->XdrUInt(&m_value6) || !xdr->XdrInt(&m_value7)) {
        return false;
    }
    // The fourteen single values go first, then the 28 counters, 42 in all; the counters are not
    // touched if the values fail.
    return XdrWords(xdr, {&m_value8, &m_value9, &m_value10, &m_value11, &m_value12, &m_value13,
                          &m_value14, &m_value15, &m_value16, &m_value17, &m_value18, &m_value19,
                          &m_value20, &m_value21}) &&
           XdrWords(xdr, m_counters);
}

DVBS2X_RemoteStatsMsg::DVBS2X_RemoteStatsMsg() : Message(kType, kVersion) {}

bool DVBS2X_RemoteStatsMsg::InsertEntry(uint8_t key, uint64_t value) {
    // Tested before the key is looked up, so a full map returns false for new and existing keys
    // alike.
    if (m_entries.size() >= kMaxEntries) return false;
    return m_entries.emplace(key, value).second;
}

bool DVBS2X_RemoteStatsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_value1) || !xdr->XdrUInt(&m_value2) ||
        !xdr->XdrUInt(&m_value3) || !xdr->XdrInt(&m_value4) || !xdr->XdrUInt(&m_value5) ||
        !xdr->XdrStringPacked(&m_text1) || !xdr->XdrStringPacked(&m_text2)) {
        return false;
    }
    if (xdr->IsEncoding()) {
        // An eight-bit count cannot announce more.
        if (m_entries.size() > kMaxEntries) return false;
        // The check above keeps this cast exact; 256 entries would otherwise be announced as 0.
        uint8_t count = static_cast<uint8_t>(m_entries.size());
        if (!xdr->XdrUChar(&count)) return false;
        for (const auto& [key, value] : m_entries) {
            // Map keys are const and the loop binds const references, so copies are passed to the
            // coding calls.
            uint8_t k = key;
            uint64_t v = value;
            if (!xdr->XdrUChar(&k) || !xdr->XdrUHyper(&v)) return false;
        }
        return true;
    }
    uint8_t count = 0;
    // An 8-bit count cannot exceed kMaxEntries, so decoding needs no check against it.
    if (!xdr->XdrUChar(&count) || !CountFits(xdr, count)) return false;
    m_entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t key = 0;
        uint64_t value = 0;
        if (!xdr->XdrUChar(&key) || !xdr->XdrUHyper(&value)) return false;
        // Keys 5, 5, 9 under a count of 3 leave two entries, and encoding the message again
        // announces 2.
        m_entries.emplace(key, value);  // a repeated key keeps its first value
    }
    return true;
}
