/*
 * Codes the SCT, FCT and TCT tables to and from their wire form, with XdrProc as the entry point
 * in both directions. Encoding reads the table the message points to; decoding collects everything
 * aside and touches the table only once the trailer has been read, so a short message leaves it as
 * it was. The TCT forms send a table in segments: SegmentTable has to fill the list before
 * encoding, and the segment index then says which one goes out. Two functions at the end read
 * header fields straight from the raw bytes.
 */
#include "messages/dvbrcs/dvbrcs_messages.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

// The four fields every table opens with.
struct TableHeader {
    uint8_t id = 0;
    uint32_t networkId = 0;
    uint32_t inrouteGroupId = 0;
    uint8_t version = 0;
};

// Filled by position, in the order the struct declares its fields. The two 32-bit ids are
// neighbours of one type, so swapping them here would compile and exchange them on the wire.
template <class Table>
TableHeader HeaderOf(const Table& table) {
    return {table.m_id, table.m_networkId, table.m_inrouteGroupId, table.m_version};
}

template <class Table>
void ApplyHeader(const TableHeader& header, Table* table) {
    table->m_id = header.id;
    table->m_networkId = header.networkId;
    table->m_inrouteGroupId = header.inrouteGroupId;
    table->m_version = header.version;
}

// One chain serves both directions: the stream reads the fields when encoding and writes them when
// decoding. The order of the calls is the wire order, and the first failure stops the chain.
bool CodeHeader(CXDR* xdr, TableHeader* header) {
    return xdr->XdrPacked8(&header->id) && xdr->XdrUInt(&header->networkId) &&
           xdr->XdrUInt(&header->inrouteGroupId) && xdr->XdrPacked8(&header->version);
}

// Sends a zero word when encoding. When decoding, the word is read and dropped, which makes a
// message that ends before it fail.
bool CodeTrailer(CXDR* xdr) {
    uint32_t word = 0;
    return xdr->XdrUInt(&word);
}

// The byte before the frame loop of the SCT and FCT: a constant on the wire.
constexpr uint8_t kReservedByte = 0x80;
// A count byte of 0 means one item and 255 means 256, so an empty list has no wire form. That is
// why the encoders refuse tables, frames and segments without items.
constexpr uint32_t kMaxLoop = 256;  // what a count byte of n - 1 can say

// ------------------------------------------------------------ TCT entries

// The spread factor travels as its base-2 logarithm; 0 stands for no spreading.
uint32_t SpreadExponent(uint32_t spread) {
    // Counts the halvings needed to reach 1: 8 gives 3, while 0 and 1 both give 0. A value that is
    // not a power of two is rounded down, so 6 gives 2.
    uint32_t exponent = 0;
    while (spread > 1) {
        spread >>= 1;
        ++exponent;
    }
    return exponent;
}

// Items shared by both entry forms: spread and modulation, the burst format.
template <class Entry>
bool EncodeEntryTail(CXDR* xdr, const Entry& entry) {
    // The exponent takes the upper four bits and the modulation the lower four: spread 8 with
    // modulation 2 goes out as 0x32.
    uint8_t spreadModulation = static_cast<uint8_t>((SpreadExponent(entry.m_spread) & 0xFu) << 4 |
                                                    (entry.m_modulation & 0xFu));
    uint8_t preamble = entry.m_preamble_length;
    uint8_t postamble = entry.m_postamble_length;
    // The period has twelve bits; the upper four are sent as ones, so 0x0123 travels as 0xF123 and
    // the decoder masks them off again.
    uint16_t pilotPeriod = static_cast<uint16_t>((entry.m_pilot_period & 0x0FFFu) | 0xF000u);
    uint8_t pilotBlockLen = entry.m_pilot_block_len;
    uint16_t pilotSum = entry.m_pilot_sum;
    uint16_t pilotPolynomial = entry.m_pilot_polynomial;
    uint16_t pilotInit = entry.m_pilot_init;
    return xdr->XdrPacked8(&spreadModulation) && xdr->XdrPacked8(&preamble) &&
           xdr->XdrPacked8(&postamble) && xdr->XdrPacked16(&pilotPeriod) &&
           xdr->XdrPacked8(&pilotBlockLen) && xdr->XdrPacked16(&pilotSum) &&
           xdr->XdrPacked16(&pilotPolynomial) && xdr->XdrPacked16(&pilotInit);
}

template <class Entry>
bool DecodeEntryTail(CXDR* xdr, Entry* entry) {
    uint8_t spreadModulation = 0;
    uint16_t pilotPeriod = 0;
    if (!(xdr->XdrPacked8(&spreadModulation) && xdr->XdrPacked8(&entry->m_preamble_length) &&
          xdr->XdrPacked8(&entry->m_postamble_length) && xdr->XdrPacked16(&pilotPeriod) &&
          xdr->XdrPacked8(&entry->m_pilot_block_len) && xdr->XdrPacked16(&entry->m_pilot_sum) &&
          xdr->XdrPacked16(&entry->m_pilot_polynomial) && xdr->XdrPacked16(&entry->m_pilot_init))) {
        return false;
    }
    const uint32_t exponent = spreadModulation >> 4;
    // Four bits limit the exponent to 15, so the shift stays in range and the spread reaches at
    // most 32768. Exponent 0 gives 0, the mark for no spreading, so a spread of 1 comes back as 0.
    entry->m_spread = exponent == 0 ? 0 : 1u << exponent;
    entry->m_modulation = spreadModulation & 0xFu;
    entry->m_pilot_period = pilotPeriod & 0x0FFFu;
    return true;
}

// The TCT form: id and 24-bit symbol rate share the first word.
template <class Entry>
bool EncodeTctForm(CXDR* xdr, const Entry& entry) {
    // The id fills the top byte, and the mask keeps the rate from spilling into it. Id 5 with
    // symbol rate 0x012345 gives 0x05012345.
    uint32_t rateWord = uint32_t{entry.m_id} << 24 | (entry.m_symbolRate & 0xFFFFFFu);
    // Duration takes bits 8 to 31, mode 6 and 7, block size 4 and 5, FEC 0 to 3. Duration 0x100,
    // mode 2, block size 1 and FEC 3 give 0x00010093.
    uint32_t modeWord = (entry.m_timeslotDuration & 0xFFFFFFu) << 8 |
                        (entry.m_upstreamModeType & 0x3u) << 6 | (entry.m_blockSize & 0x3u) << 4 |
                        (entry.m_fec & 0xFu);
    uint32_t burstWord = (entry.m_threshold_c_n & 0xFFu) << 24 | (entry.m_burstOffset & 0xFFFFFFu);
    return xdr->XdrUInt(&rateWord) && xdr->XdrUInt(&modeWord) && xdr->XdrUInt(&burstWord) &&
           EncodeEntryTail(xdr, entry);
}

// The id sent is kept: the frame table's groups name entries by it.
template <class Entry>
bool DecodeTctForm(CXDR* xdr, Entry* entry) {
    uint32_t rateWord = 0;
    uint32_t modeWord = 0;
    uint32_t burstWord = 0;
    if (!(xdr->XdrUInt(&rateWord) && xdr->XdrUInt(&modeWord) && xdr->XdrUInt(&burstWord))) {
        return false;
    }
    entry->m_id = static_cast<uint8_t>(rateWord >> 24);
    entry->m_symbolRate = rateWord & 0xFFFFFFu;
    // Duration and threshold sit at the top of their words, so the shift alone isolates them; the
    // fields below them need a mask.
    entry->m_timeslotDuration = modeWord >> 8;
    entry->m_upstreamModeType = (modeWord >> 6) & 0x3u;
    entry->m_blockSize = (modeWord >> 4) & 0x3u;
    entry->m_fec = modeWord & 0xFu;
    entry->m_threshold_c_n = burstWord >> 24;
    entry->m_burstOffset = burstWord & 0xFFFFFFu;
    return DecodeEntryTail(xdr, entry);
}

using Tctv1Entry = Tctv1::TCT::TimeslotEntry;

// Differs from the TCT form in the front part only: the id has a byte to itself, which leaves the
// symbol rate a whole word, and block size and FEC move to a separate byte, which makes room for
// the roll-off factor. The tail is shared.
bool EncodeTctv1Form(CXDR* xdr, const Tctv1Entry& entry) {
    uint8_t id = entry.m_id;
    uint32_t symbolRate = entry.m_symbolRate;
    // Duration 0x200, roll-off 3 and mode 5 give 0x00020035. Bits 3 and 7 stay zero, as both small
    // fields have three bits.
    uint32_t modeWord = (entry.m_timeslotDuration & 0xFFFFFFu) << 8 |
                        (entry.m_rollOffFactor & 0x7u) << 4 | (entry.m_upstreamModeType & 0x7u);
    uint8_t fecByte = static_cast<uint8_t>((entry.m_blockSize & 0x3u) << 4 | (entry.m_fec & 0xFu));
    uint32_t burstWord = (entry.m_threshold_c_n & 0xFFu) << 24 | (entry.m_burstOffset & 0xFFFFFFu);
    return xdr->XdrPacked8(&id) && xdr->XdrUInt(&symbolRate) && xdr->XdrUInt(&modeWord) &&
           xdr->XdrPacked8(&fecByte) && xdr->XdrUInt(&burstWord) && EncodeEntryTail(xdr, entry);
}

bool DecodeTctv1Form(CXDR* xdr, Tctv1Entry* entry) {
    uint8_t id = 0;
    uint32_t modeWord = 0;
    uint8_t fecByte = 0;
    uint32_t burstWord = 0;
    if (!(xdr->XdrPacked8(&id) && xdr->XdrUInt(&entry->m_symbolRate) && xdr->XdrUInt(&modeWord) &&
          xdr->XdrPacked8(&fecByte) && xdr->XdrUInt(&burstWord))) {
        return false;
    }
    entry->m_timeslotDuration = modeWord >> 8;
    entry->m_rollOffFactor = (modeWord >> 4) & 0x7u;
    entry->m_upstreamModeType = modeWord & 0x7u;
    entry->m_blockSize = (fecByte >> 4) & 0x3u;
    entry->m_fec = fecByte & 0xFu;
    entry->m_threshold_c_n = burstWord >> 24;
    entry->m_burstOffset = burstWord & 0xFFFFFFu;
    return DecodeEntryTail(xdr, entry);
}

// ------------------------------------------------------------ TCT segments

std::vector<TctSegment> SplitEntries(uint32_t entries, uint32_t budget, uint32_t entryBytes) {
    // A budget below one entry still sends one a segment, or nothing would go.
    const uint32_t perSegment = std::clamp(budget / entryBytes, 1u, kMaxLoop);
    std::vector<TctSegment> segments;
    // Segments are half-open ranges that cover the entries without gaps; the last takes what is
    // left. With 256 a segment, 600 entries give 0 to 256, 256 to 512 and 512 to 600. No entries
    // give no segments, so there is nothing to encode.
    for (uint32_t first = 0; first < entries; first += perSegment) {
        const uint32_t end = std::min(entries, first + perSegment);
        segments.push_back({first, end, end - first});
    }
    return segments;
}

// Header, segment byte, count byte, the segment's entries, trailer.
template <class Table, class EncodeEntry>
bool EncodeTctSegment(CXDR* xdr, const Table& table, const std::vector<TctSegment>& segments,
                      uint8_t index, EncodeEntry encodeEntry) {
    // The list comes from SegmentTable, and while it is empty even index 0 is refused here.
    if (index >= segments.size() || index >= TctRcsMsg::kMaxSegments) return false;
    const TctSegment& segment = segments[index];
    // Segments made before the table changed may no longer fit it.
    if (segment.m_count == 0 || segment.m_count > kMaxLoop || segment.m_first > segment.m_end ||
        segment.m_end - segment.m_first != segment.m_count ||
        segment.m_end > table.m_timeslots.size()) {
        return false;
    }
    TableHeader header = HeaderOf(table);
    // The low seven bits carry the index and the top bit marks the last segment: index 2 of three
    // goes out as 0x82, index 0 of three as 0x00.
    uint8_t segmentByte =
        static_cast<uint8_t>(index | (index + 1u == segments.size() ? 0x80u : 0u));
    uint8_t countByte = static_cast<uint8_t>(segment.m_count - 1);
    if (!(CodeHeader(xdr, &header) && xdr->XdrPacked8(&segmentByte) &&
          xdr->XdrPacked8(&countByte))) {
        return false;
    }
    auto held = std::next(table.m_timeslots.begin(), segment.m_first);
    for (uint32_t i = 0; i < segment.m_count; ++i, ++held) {
        // Works on a copy because the table is const. The key the entry is held under replaces the
        // id stored in it, so the id sent is the one it is looked up by.
        auto entry = held->second;
        entry.m_id = held->first;
        if (!encodeEntry(xdr, entry)) return false;
    }
    return CodeTrailer(xdr);
}

// What one segment carries besides its entries. The two bytes stay as received: the callers take
// the index and the last flag out of segmentByte, and countByte is one less than the number of
// entries.
struct DecodedSegment {
    TableHeader header;
    uint8_t segmentByte = 0;
    uint8_t countByte = 0;
};

// Reads one whole segment into entries, each made from the record's defaults.
template <class Entry, class DecodeEntry>
bool DecodeTctSegment(CXDR* xdr, DecodedSegment* decoded, std::vector<Entry>* entries,
                      DecodeEntry decodeEntry) {
    if (!(CodeHeader(xdr, &decoded->header) && xdr->XdrPacked8(&decoded->segmentByte) &&
          xdr->XdrPacked8(&decoded->countByte))) {
        return false;
    }
    const uint32_t count = decoded->countByte + 1u;
    entries->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!decodeEntry(xdr, &entry)) return false;
        entries->push_back(entry);
    }
    return CodeTrailer(xdr);
}

// The segments of a table the message may not have; none without one.
template <class Table>
std::vector<TctSegment> SegmentsOf(const Table* table, uint32_t budget, uint32_t entryBytes) {
    if (table == nullptr) return {};
    return SplitEntries(static_cast<uint32_t>(table->m_timeslots.size()), budget, entryBytes);
}

// Files a decoded segment's entries into a copy of the table, so that a table
// too full to take them (file answers below 0) is left alone.
template <class Table, class Entry, class File>
bool FileSegment(const DecodedSegment& decoded, const std::vector<Entry>& entries, Table* table,
                 File file) {
    Table updated = *table;
    ApplyHeader(decoded.header, &updated);
    updated.m_timeslotLoopCount = decoded.countByte;
    for (const Entry& entry : entries) {
        // Returning here drops the copy, including entries filed before the one refused.
        if (file(&updated, entry) < 0) return false;
    }
    *table = std::move(updated);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- SctRcsMsg

SctRcsMsg::SctRcsMsg(SCT* table, const void* data, uint32_t length)
    : Message(kType, kVersion), m_table(table) {
    // m_table is set before the body runs, which matters because XdrProc refuses to work without a
    // table.
    DecodeReceived(data, length);
}

// The base part is coded first, then the table in the stream's direction. A stream that is neither
// encoding nor decoding is refused.
bool SctRcsMsg::XdrProc(CXDR* xdr) {
    if (m_table == nullptr || !Message::XdrProc(xdr)) return false;
    if (xdr->IsEncoding()) return EncodeTable(xdr);
    return xdr->IsDecoding() && DecodeTable(xdr);
}

bool SctRcsMsg::EncodeTable(CXDR* xdr) {
    const SCT& table = *m_table;
    const size_t frames = table.m_inroutes.size();
    if (frames == 0 || frames > kMaxFrames) return false;
    TableHeader header = HeaderOf(table);
    uint8_t reserved = kReservedByte;
    uint16_t ncrHigh = table.m_ncrHigh;
    uint32_t ncrLow = table.m_ncrLow;
    uint16_t sequenceNumber = table.m_sequenceNumber;
    uint32_t centerFreq = table.m_superframeCenterFreq;
    uint32_t duration = table.m_inrouteDuration;
    // The low five bits hold the count minus one and the upper three are set: one frame gives
    // 0xE0, five give 0xE4.
    uint8_t loop = static_cast<uint8_t>(0xE0u | (frames - 1));
    if (!(CodeHeader(xdr, &header) && xdr->XdrPacked8(&reserved) && xdr->XdrPacked16(&ncrHigh) &&
          xdr->XdrUInt(&ncrLow) && xdr->XdrPacked16(&sequenceNumber) && xdr->XdrUInt(&centerFreq) &&
          xdr->XdrUInt(&duration) && xdr->XdrPacked8(&loop))) {
        return false;
    }
    for (uint16_t frameId : table.m_inroutes) {
        if (!xdr->XdrPacked16(&frameId)) return false;
    }
    return CodeTrailer(xdr);
}

bool SctRcsMsg::DecodeTable(CXDR* xdr) {
    TableHeader header;
    uint8_t reserved = 0;
    uint16_t ncrHigh = 0;
    uint32_t ncrLow = 0;
    uint16_t sequenceNumber = 0;
    uint32_t centerFreq = 0;
    uint32_t duration = 0;
    uint8_t loop = 0;
    if (!(CodeHeader(xdr, &header) && xdr->XdrPacked8(&reserved) && xdr->XdrPacked16(&ncrHigh) &&
          xdr->XdrUInt(&ncrLow) && xdr->XdrPacked16(&sequenceNumber) && xdr->XdrUInt(&centerFreq) &&
          xdr->XdrUInt(&duration) && xdr->XdrPacked8(&loop))) {
        return false;
    }
    // Five bits give 1 to 32 frames. frameIds is indexed with no further check, so kMaxFrames must
    // not drop below 32.
    const uint32_t frames = (loop & 0x1Fu) + 1;
    uint16_t frameIds[kMaxFrames] = {};
    for (uint32_t i = 0; i < frames; ++i) {
        if (!xdr->XdrPacked16(&frameIds[i])) return false;
    }
    if (!CodeTrailer(xdr)) return false;

    SCT* table = m_table;
    ApplyHeader(header, table);
    table->SetNcr(ncrHigh, ncrLow);
    table->m_sequenceNumber = sequenceNumber;
    table->m_superframeCenterFreq = centerFreq;
    table->m_inrouteDuration = duration;
    for (uint32_t i = 0; i < frames; ++i) table->AddFrameId(frameIds[i]);
    return true;
}

// ---------------------------------------------------------------- FctRcsMsg

FctRcsMsg::FctRcsMsg(FCT* table, const void* data, uint32_t length)
    : Message(kType, kVersion), m_table(table) {
    DecodeReceived(data, length);
}

bool FctRcsMsg::XdrProc(CXDR* xdr) {
    if (m_table == nullptr || !Message::XdrProc(xdr)) return false;
    if (xdr->IsEncoding()) return EncodeTable(xdr);
    return xdr->IsDecoding() && DecodeTable(xdr);
}

bool FctRcsMsg::EncodeTable(CXDR* xdr) {
    const FCT& table = *m_table;
    const size_t frames = table.m_inroutes.size();
    if (frames == 0 || frames > kMaxFrames) return false;
    TableHeader header = HeaderOf(table);
    uint8_t reserved = kReservedByte;
    uint8_t frameCount = static_cast<uint8_t>(frames - 1);
    if (!(CodeHeader(xdr, &header) && xdr->XdrPacked8(&reserved) && xdr->XdrPacked8(&frameCount))) {
        return false;
    }
    // The id sent is the key the frame is held under, not the one stored in the frame. A frame
    // without groups fails the whole message after earlier frames have been coded, so the output
    // is of no use after a false answer.
    for (const auto& [frameId, frame] : table.m_inroutes) {
        const size_t groups = frame->m_groups.size();
        if (groups == 0 || groups > kMaxGroups) return false;
        uint16_t id = frameId;
        uint32_t cf = frame->m_cf;
        uint32_t dur = frame->m_dur;
        uint16_t tc = frame->m_tc;
        uint8_t groupCount = static_cast<uint8_t>(groups - 1);
        if (!(xdr->XdrPacked16(&id) && xdr->XdrUInt(&cf) && xdr->XdrUInt(&dur) &&
              xdr->XdrPacked16(&tc) && xdr->XdrPacked8(&groupCount))) {
            return false;
        }
        for (FCT::TimeslotGroup group : frame->m_groups) {
            if (!(xdr->XdrPacked8(&group.m_timeslotId) && xdr->XdrPacked16(&group.m_count))) {
                return false;
            }
        }
    }
    return CodeTrailer(xdr);
}

bool FctRcsMsg::DecodeTable(CXDR* xdr) {
    TableHeader header;
    uint8_t reserved = 0;
    uint8_t frameCount = 0;
    if (!(CodeHeader(xdr, &header) && xdr->XdrPacked8(&reserved) && xdr->XdrPacked8(&frameCount))) {
        return false;
    }
    // Both counts come from a single byte, so one message asks for at most 256 frames of 256
    // groups, and a count larger than the data fails when the input runs out.
    const uint32_t frames = frameCount + 1u;
    // Frames are kept aside until the whole table has been read; a failure
    // frees them all.
    std::vector<std::unique_ptr<FCT::Frame>> decoded;
    decoded.reserve(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        auto frame = std::make_unique<FCT::Frame>();
        uint8_t groupCount = 0;
        if (!(xdr->XdrPacked16(&frame->m_id) && xdr->XdrUInt(&frame->m_cf) &&
              xdr->XdrUInt(&frame->m_dur) && xdr->XdrPacked16(&frame->m_tc) &&
              xdr->XdrPacked8(&groupCount))) {
            return false;
        }
        const uint32_t groups = groupCount + 1u;
        frame->m_groups.reserve(groups);
        for (uint32_t g = 0; g < groups; ++g) {
            FCT::TimeslotGroup group;
            if (!(xdr->XdrPacked8(&group.m_timeslotId) && xdr->XdrPacked16(&group.m_count))) {
                return false;
            }
            frame->m_groups.push_back(group);
        }
        decoded.push_back(std::move(frame));
    }
    if (!CodeTrailer(xdr)) return false;

    FCT* table = m_table;
    ApplyHeader(header, table);
    table->m_frameCount = static_cast<uint16_t>(frames);
    for (std::unique_ptr<FCT::Frame>& frame : decoded) table->AddFrame(std::move(frame));
    return true;
}

// ---------------------------------------------------------------- TctRcsMsg

TctRcsMsg::TctRcsMsg(TCT* table, const void* data, uint32_t length)
    : Message(kType, kVersion), m_table(table) {
    DecodeReceived(data, length);
}

bool TctRcsMsg::XdrProc(CXDR* xdr) {
    if (m_table == nullptr || !Message::XdrProc(xdr)) return false;
    if (xdr->IsEncoding()) return EncodeTable(xdr);
    return xdr->IsDecoding() && DecodeTable(xdr);
}

// Has to be called again after the table or the budget changes, since the list holds positions and
// not entries. The answer is how many segments the table needs; a missing or empty table gives 0.
uint32_t TctRcsMsg::SegmentTable() {
    m_segments = SegmentsOf(m_table, m_segmentBudget, kEntryBytes);
    return static_cast<uint32_t>(m_segments.size());
}

bool TctRcsMsg::EncodeTable(CXDR* xdr) {
    return EncodeTctSegment(xdr, *m_table, m_segments, m_segmentIndex,
                            EncodeTctForm<TCT::TimeslotEntry>);
}

bool TctRcsMsg::DecodeTable(CXDR* xdr) {
    DecodedSegment decoded;
    std::vector<TCT::TimeslotEntry> entries;
    auto decodeEntry = [](CXDR* stream, TCT::TimeslotEntry* entry) {
        TCT::InitTimeslotEntry(entry);
        return DecodeTctForm(stream, entry);
    };
    if (!DecodeTctSegment(xdr, &decoded, &entries, decodeEntry)) return false;

    auto file = [](TCT* table, const TCT::TimeslotEntry& entry) {
        return table->AddTimeslotEntry(entry);
    };
    if (!FileSegment(decoded, entries, m_table, file)) return false;
    // Taken over only after the entries were filed, so a failed decode leaves both members alone.
    // 0x82 gives index 2 with the last flag set. Decoding does not fill the segment list;
    // SegmentTable is needed before the message is encoded again.
    m_segmentIndex = decoded.segmentByte & 0x7Fu;
    m_lastSegment = (decoded.segmentByte & 0x80u) != 0;
    return true;
}

// ---------------------------------------------------------------- Tctv1RcsMsg

Tctv1RcsMsg::Tctv1RcsMsg(Tctv1::TCT* table, const void* data, uint32_t length)
    : Message(kType, kVersion), m_table(table) {
    DecodeReceived(data, length);
}

bool Tctv1RcsMsg::XdrProc(CXDR* xdr) {
    if (m_table == nullptr || !Message::XdrProc(xdr)) return false;
    if (xdr->IsEncoding()) return EncodeTable(xdr);
    return xdr->IsDecoding() && DecodeTable(xdr);
}

bool Tctv1RcsMsg::EncodeTable(CXDR* xdr) { return EncodeSegment(xdr, false); }

bool Tctv1RcsMsg::DecodeTable(CXDR* xdr) { return DecodeSegment(xdr, false); }

uint32_t Tctv1RcsMsg::SegmentTable() {
    m_segments = SegmentsOf(m_table, m_segmentBudget, kEntryBytes);
    return static_cast<uint32_t>(m_segments.size());
}

// Segment framing is the same in both forms; v0Form only picks the entry coder. The v0 entries use
// the TCT layout, so there the roll-off factor is not sent and the symbol rate is cut to 24 bits.
bool Tctv1RcsMsg::EncodeSegment(CXDR* xdr, bool v0Form) {
    if (m_table == nullptr) return false;
    if (v0Form) {
        return EncodeTctSegment(xdr, *m_table, m_segments, m_segmentIndex,
                                EncodeTctForm<Tctv1Entry>);
    }
    return EncodeTctSegment(xdr, *m_table, m_segments, m_segmentIndex, EncodeTctv1Form);
}

bool Tctv1RcsMsg::DecodeSegment(CXDR* xdr, bool v0Form) {
    if (m_table == nullptr) return false;
    DecodedSegment decoded;
    std::vector<Tctv1Entry> entries;
    // Both readers fill the same entry type, so the filing below does not depend on the form. A v0
    // entry keeps its default roll-off factor, which that layout lacks.
    const bool read = v0Form ? DecodeTctSegment(xdr, &decoded, &entries, DecodeTctForm<Tctv1Entry>)
                             : DecodeTctSegment(xdr, &decoded, &entries, DecodeTctv1Form);
    if (!read) return false;

    auto file = [](Tctv1::TCT* table, const Tctv1Entry& entry) {
        return table->AddTimeslot(entry);
    };
    if (!FileSegment(decoded, entries, m_table, file)) return false;
    m_segmentIndex = decoded.segmentByte & 0x7Fu;
    m_lastSegment = (decoded.segmentByte & 0x80u) != 0;
    return true;
}

// ---------------------------------------------------------------- Tctv0RcsMsg

Tctv0RcsMsg::Tctv0RcsMsg(Tctv1::TCT* table, const void* data, uint32_t length)
    : Tctv1RcsMsg(table) {
    // Decoding is started here because in the base constructor a virtual call would still reach
    // Tctv1RcsMsg::DecodeTable and read the entries in the other layout.
    DecodeReceived(data, length);
}

bool Tctv0RcsMsg::EncodeTable(CXDR* xdr) { return EncodeSegment(xdr, true); }

bool Tctv0RcsMsg::DecodeTable(CXDR* xdr) { return DecodeSegment(xdr, true); }

// ---------------------------------------------------------------- field peeks

bool RcsTableNetworkId(const void* data, uint32_t length, uint32_t* networkId) {
    // The network id follows a four-byte message header and the one-byte table id: 4 + 1 = 5, and
    // bytes 5 to 8 need a length of at least 9.
    if (data == nullptr || networkId == nullptr || length < 9) return false;
    *networkId = LoadBe32(static_cast<const uint8_t*>(data) + 5);
    return true;
}

bool RcsTableInrouteGroupId(const void* data, uint32_t length, uint32_t* inrouteGroupId) {
    // This field comes right after the network id: 5 + 4 = 9, ending at byte 12, so 13 bytes are
    // needed. The message type is not looked at, so the caller has to know that the bytes hold one
    // of these tables.
    if (data == nullptr || inrouteGroupId == nullptr || length < 13) return false;
    *inrouteGroupId = LoadBe32(static_cast<const uint8_t*>(data) + 9);
    return true;
}

}  // namespace Morvane
