/*
 * Codes IGMP messages field by field over a CXDR stream bounded by the caller's length, and sets
 * or checks the checksum on the finished bytes. Each Encode and Decode first refuses a null buffer
 * or one shorter than the fixed part, then fails where the stream runs out. The coders copy the
 * checksum like any other field and neither compute nor check it, so a sender runs Encode and then
 * IgmpSetChecksum, and a receiver runs IgmpVerifyChecksum beside Decode. The decoders do not look
 * at the type byte either: the caller picks the class that fits the message.
 */
#include "net/igmp/igmp_header.h"

#include <new>

#include "foundation/net/checksum.h"
#include "messages/xdr/xdr.h"
#include "net/igmp/igmp_texts.h"

namespace {

// The fixed parts are the sums of their fields: a query has 1+1+2+4+1+1+2 = 12 bytes, a group
// record 1+1+2+4 = 8.
constexpr uint32_t kHeaderLength = 8;
constexpr uint32_t kQueryFixedLength = 12;
constexpr uint32_t kReportFixedLength = 8;
constexpr uint32_t kRecordFixedLength = 8;

// The coders' primitives: every field is raw, unpadded bytes, copied as held.
bool Put8(CXDR& xdr, uint8_t value) { return xdr.PutBytes(&value, 1); }
// The value must already be in wire order: a host number passed here would go out with its bytes
// swapped on a little-endian machine.
bool Put16(CXDR& xdr, uint16_t wire) { return xdr.PutBytes(&wire, 2); }
bool PutAddress(CXDR& xdr, const IpAddr& address) { return xdr.PutBytes(address.m_bytes, 4); }
bool Get8(CXDR& xdr, uint8_t& value) { return xdr.GetBytes(&value, 1); }
bool Get16(CXDR& xdr, uint16_t& wire) { return xdr.GetBytes(&wire, 2); }
bool GetAddress(CXDR& xdr, IpAddr& address) { return xdr.GetBytes(address.m_bytes, 4); }

// OnesComplementSum takes 16-bit lengths: longer messages are summed in even
// chunks, whose folded sums add up to the sum of the whole.
uint16_t SumMessage(const uint8_t* message, uint32_t length) {
    uint32_t sum = 0;
    while (length > 0) {
        // 0xFFFE is the largest even number a 16-bit length can hold. After an odd chunk the high
        // and low bytes of every later word would trade places in the sum. A message of 70002
        // bytes is summed as 65534 and 4468.
        const uint16_t chunk = length > 0xFFFEu ? 0xFFFEu : static_cast<uint16_t>(length);
        sum += OnesComplementSum(message, chunk);
        // One fold is enough: two 16-bit sums add up to at most 0x1FFFE, which folds to 0xFFFF, so
        // the running sum fits 16 bits again before the next chunk.
        sum = (sum & 0xFFFFu) + (sum >> 16);
        message += chunk;
        length -= chunk;
    }
    return static_cast<uint16_t>(sum);
}

// Walks the list from the front, so building a list of n addresses through AddSource costs on the
// order of n * n comparisons. The decoders do not come through here.
bool Contains(const Dlist<IgmpSourceAddress>& list, const IpAddr& address) {
    for (auto* node = list.First(); node; node = list.Next(node)) {
        if (node->m_value.m_address == address) return true;
    }
    return false;
}

// Appends a source; false when no node can be made.
bool AppendSource(Dlist<IgmpSourceAddress>& list, const IpAddr& address) {
    // With nothrow a failed allocation comes back as null instead of an exception, which lets the
    // callers turn it into an error text.
    auto* node = new (std::nothrow) Dlist<IgmpSourceAddress>::Node(IgmpSourceAddress{address});
    if (node == nullptr) return false;
    list.PushBack(node);
    return true;
}

// Writes as many addresses as the list holds, not as many as a count field says. Those written
// before one that does not fit stay in the buffer, and the stream's position tells the caller how
// far it got.
bool PutSources(CXDR& xdr, const Dlist<IgmpSourceAddress>& list) {
    for (auto* node = list.First(); node; node = list.Next(node)) {
        if (!PutAddress(xdr, node->m_value.m_address)) return false;
    }
    return true;
}

}  // namespace

Morvane::string IgmpTypeName(uint8_t type) {
    switch (type) {
        case kIgmpQuery:
            return Morvane::string::Borrow("QUERY");
        case kIgmpReportV1:
            return Morvane::string::Borrow("REPORT_V1");
        case kIgmpReportV2:
            return Morvane::string::Borrow("REPORT_V2");
        case kIgmpLeave:
            return Morvane::string::Borrow("LEAVE");
        case kIgmpReportV3:
            return Morvane::string::Borrow("REPORT_V3");
        default:
            return Morvane::string::Borrow("UNKNOWN");
    }
}

bool IgmpSetChecksum(uint8_t* message, uint32_t length, Morvane::string& error) {
    if (message == nullptr || length < kHeaderLength) {
        error = Morvane::string::Format(IgmpTexts::kInvalidPacket, length);
        return false;
    }
    // The field has to be 0 while the sum runs, or its old value would be counted in. The writes
    // come after the length check, so a refused message stays as it was.
    message[2] = 0;
    message[3] = 0;
    uint16_t checksum = static_cast<uint16_t>(~SumMessage(message, length));
    // A stored 0 would tell IgmpVerifyChecksum that nothing was summed. 0xFFFF is the other zero
    // of ones' complement arithmetic, so the message still verifies: 0xFFFF + 0xFFFF = 0x1FFFE,
    // which folds to 0xFFFF.
    if (checksum == 0) checksum = 0xFFFF;
    message[2] = static_cast<uint8_t>(checksum >> 8);
    message[3] = static_cast<uint8_t>(checksum);
    return true;
}

bool IgmpVerifyChecksum(const uint8_t* message, uint32_t length, Morvane::string& error) {
    if (message == nullptr || length < kHeaderLength) {
        error = Morvane::string::Format(IgmpTexts::kInvalidPacket, length);
        return false;
    }
    if (message[2] == 0 && message[3] == 0) return true;
    // The sum takes in the stored complement, and a number plus its 16-bit complement is 0xFFFF:
    // 0x1164 + 0xEE9B = 0xFFFF.
    if (SumMessage(message, length) != 0xFFFF) {
        error = IgmpTexts::kBadChecksum;
        return false;
    }
    return true;
}

bool IgmpHeader::Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const {
    if (buffer == nullptr || length < kHeaderLength) {
        // The text reports the room as it was given, so it has to be made before length is
        // cleared.
        error = Morvane::string::Format(IgmpTexts::kHeaderNoRoom, length);
        length = 0;
        return false;
    }
    CXDR xdr(CXDR::kEncode, static_cast<void*>(buffer), length);
    // The chain is the wire layout: its operands run from left to right and stop at the first
    // failure, so moving one moves its bytes in the message.
    const bool ok = Put8(xdr, m_type) && Put8(xdr, m_maxRespTime) && Put16(xdr, m_checksum) &&
                    PutAddress(xdr, m_group);
    length = xdr.GetPosition();
    if (!ok) error = IgmpTexts::kHeaderEncode;
    return ok;
}

bool IgmpHeader::Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error) {
    if (buffer == nullptr || length < kHeaderLength) {
        error = Morvane::string::Format(IgmpTexts::kInvalidPacket, length);
        return false;
    }
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(buffer), length);
    if (!(Get8(xdr, m_type) && Get8(xdr, m_maxRespTime) && Get16(xdr, m_checksum) &&
          GetAddress(xdr, m_group))) {
        error = IgmpTexts::kHeaderDecode;
        return false;
    }
    return true;
}

bool IgmpQueryHeader::Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const {
    if (buffer == nullptr || length < kQueryFixedLength) {
        error = Morvane::string::Format(IgmpTexts::kQueryNoRoom, length);
        length = 0;
        return false;
    }
    CXDR xdr(CXDR::kEncode, static_cast<void*>(buffer), length);
    if (!(Put8(xdr, m_type) && Put8(xdr, m_maxRespCode) && Put16(xdr, m_checksum) &&
          PutAddress(xdr, m_group) && Put8(xdr, m_sQrv) && Put8(xdr, m_qqic) &&
          Put16(xdr, m_numSources))) {
        length = xdr.GetPosition();
        error = IgmpTexts::kQueryEncode;
        return false;
    }
    // Zero has the same bytes in either order, so the wire field can be compared with it directly.
    const bool ok = m_numSources == 0 || PutSources(xdr, m_sources);
    length = xdr.GetPosition();
    if (!ok) error = IgmpTexts::kQueryEncodeSources;
    return ok;
}

// The fixed fields are overwritten but the list only grows, so decoding twice into one object
// leaves it with the sources of both messages.
bool IgmpQueryHeader::Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error) {
    if (buffer == nullptr || length < kQueryFixedLength) {
        error = Morvane::string::Format(IgmpTexts::kQueryInvalid, length);
        return false;
    }
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(buffer), length);
    if (!(Get8(xdr, m_type) && Get8(xdr, m_maxRespCode) && Get16(xdr, m_checksum) &&
          GetAddress(xdr, m_group) && Get8(xdr, m_sQrv) && Get8(xdr, m_qqic) &&
          Get16(xdr, m_numSources))) {
        error = IgmpTexts::kQueryParse;
        return false;
    }
    // The count may announce up to 65535 sources whatever the length is. Each address is read
    // before its node is made, so the number of nodes stays within the bytes present.
    for (uint32_t i = NumSources(); i > 0; --i) {
        IpAddr address;
        if (!GetAddress(xdr, address)) {
            error = IgmpTexts::kQueryParseSources;
            return false;
        }
        // AddSource would drop a repeated address and leave the list shorter than the count just
        // read.
        if (!AppendSource(m_sources, address)) {
            error = IgmpTexts::kQueryAppendSource;
            return false;
        }
    }
    return true;
}

void IgmpQueryHeader::SetMaxRespCode(uint16_t tenths) {
    if (tenths < 128) {
        m_maxRespCode = static_cast<uint8_t>(tenths);
        return;
    }
    uint32_t exp = 0;
    // Counts the bits above the low eight: 1000 >> 8 is 3, which gives exp 2, and 128 to 255 give
    // exp 0.
    for (uint32_t high = tenths >> 8; high != 0; high >>= 1) ++exp;
    // The exponent has three bits: 32768 tenths and more cannot be coded.
    if (exp > 7) {
        m_maxRespCode = 0xFF;
        return;
    }
    // The shift leaves five bits whose top one is always 1; the code implies that bit, so the mask
    // drops it. For 1000, 1000 >> 5 = 31 gives mant 15 and the code 0x80 | 0x20 | 0x0F = 0xAF,
    // which stands for (16 + 15) << 5 = 992.
    const uint32_t mant = (tenths >> (exp + 3)) & 0x0Fu;
    m_maxRespCode = static_cast<uint8_t>(0x80u | exp << 4 | mant);
}

bool IgmpQueryHeader::AddSource(const IpAddr& address, Morvane::string& error) {
    if (Contains(m_sources, address)) return true;
    if (!AppendSource(m_sources, address)) {
        error = IgmpTexts::kAddSource;
        return false;
    }
    return true;
}

bool IgmpReportHeader::GroupRecord::AddSource(const IpAddr& address, Morvane::string& error) {
    if (Contains(m_sources, address)) return true;
    if (!AppendSource(m_sources, address)) {
        error = IgmpTexts::kRecordAddSource;
        return false;
    }
    return true;
}

bool IgmpReportHeader::Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const {
    if (buffer == nullptr || length < kReportFixedLength) {
        error = Morvane::string::Format(IgmpTexts::kReportNoRoom, length);
        length = 0;
        return false;
    }
    CXDR xdr(CXDR::kEncode, static_cast<void*>(buffer), length);
    // The fixed part fits the room checked above.
    bool ok = Put8(xdr, m_type) && Put8(xdr, m_reserved1) && Put16(xdr, m_checksum) &&
              Put16(xdr, m_reserved2) && Put16(xdr, m_numGroupRecords);
    if (ok && m_numGroupRecords != 0) {
        // A record goes out as fixed fields, sources and aux words, the order in which Decode
        // reads it back.
        for (auto* node = m_groupRecords.First(); ok && node; node = m_groupRecords.Next(node)) {
            const GroupRecord& record = node->m_value;
            if (!(Put8(xdr, record.m_recordType) && Put8(xdr, record.m_auxDataLength) &&
                  Put16(xdr, record.m_numSources) && PutAddress(xdr, record.m_multicastAddress))) {
                error = IgmpTexts::kReportEncodeRecords;
                ok = false;
            } else if (record.m_numSources != 0 && !PutSources(xdr, record.m_sources)) {
                error = IgmpTexts::kReportEncodeSources;
                ok = false;
            } else if (!xdr.PutZeros(uint32_t{record.m_auxDataLength} * 4)) {
                error = IgmpTexts::kReportEncodeRecords;
                ok = false;
            }
        }
    }
    // After a failure this is the end of the last field that fit.
    length = xdr.GetPosition();
    return ok;
}

bool IgmpReportHeader::Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error) {
    if (buffer == nullptr || length < kReportFixedLength) {
        error = Morvane::string::Format(IgmpTexts::kReportInvalid, length);
        return false;
    }
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(buffer), length);
    if (!(Get8(xdr, m_type) && Get8(xdr, m_reserved1) && Get16(xdr, m_checksum) &&
          Get16(xdr, m_reserved2) && Get16(xdr, m_numGroupRecords))) {
        error = IgmpTexts::kReportParse;
        return false;
    }
    const uint32_t count = NumGroupRecords();
    // A record takes at least 8 bytes, so a count that cannot fit is refused before any node is
    // made. The arithmetic stays within 32 bits: 65535 * 8 + 8 = 524288.
    if (count * kRecordFixedLength + kReportFixedLength > length) {
        error = IgmpTexts::kReportTooManyRecords;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = new (std::nothrow) Dlist<GroupRecord>::Node();
        if (node == nullptr) {
            error = IgmpTexts::kReportAppendRecord;
            return false;
        }
        // The node stays out of the list until its record is read whole. Failures from here on are
        // noted in failure and meet at the one delete below.
        GroupRecord& record = node->m_value;
        const char* failure = nullptr;
        if (!(Get8(xdr, record.m_recordType) && Get8(xdr, record.m_auxDataLength) &&
              Get16(xdr, record.m_numSources) && GetAddress(xdr, record.m_multicastAddress))) {
            failure = IgmpTexts::kReportParseRecords;
        }
        // When the fixed part was cut short the source count may not have been read, so no source
        // is tried.
        for (uint32_t s = failure ? 0 : record.NumSources(); s > 0; --s) {
            IpAddr address;
            if (!GetAddress(xdr, address)) {
                failure = IgmpTexts::kReportParseSources;
                break;
            }
            if (!AppendSource(record.m_sources, address)) {
                failure = IgmpTexts::kReportAppendSource;
                break;
            }
        }
        // The length counts 32-bit words, at most 255 * 4 = 1020 bytes. Skipping them puts the
        // stream at the start of the next record.
        if (failure == nullptr && !xdr.SkipBytes(uint32_t{record.m_auxDataLength} * 4)) {
            failure = IgmpTexts::kReportParseRecords;
        }
        if (failure) {
            // m_numGroupRecords keeps the announced count, so after a failure it can be higher
            // than the number of records in the list.
            delete node;
            error = failure;
            return false;
        }
        m_groupRecords.PushBack(node);
    }
    return true;
}

IgmpReportHeader::GroupRecord* IgmpReportHeader::AddGroupRecord(const GroupRecord& record) {
    // A GroupRecord cannot be copied as a whole, so an empty one is filled field by field; a field
    // added to the class has to be added here too.
    auto* node = new (std::nothrow) Dlist<GroupRecord>::Node();
    if (node == nullptr) return nullptr;
    GroupRecord& copy = node->m_value;
    copy.m_recordType = record.m_recordType;
    copy.m_auxDataLength = record.m_auxDataLength;
    copy.m_numSources = record.m_numSources;
    copy.m_multicastAddress = record.m_multicastAddress;
    for (auto* source = record.m_sources.First(); source; source = record.m_sources.Next(source)) {
        if (!AppendSource(copy.m_sources, source->m_value.m_address)) {
            // The node is not in the list yet, so the report is unchanged when a source cannot be
            // copied.
            delete node;
            return nullptr;
        }
    }
    m_groupRecords.PushBack(node);
    // The pointer leads into the node now in the list, so changes made through it change the
    // report.
    return &copy;
}
