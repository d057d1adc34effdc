// The IGMP version 1/2 header, the version 3 membership query and the version
// 3 membership report as objects, their coding to and from the bytes behind an
// IPv4 header, the IGMP checksum and the version 3 Max Resp Code.
//
// Every coder runs over a raw XDR stream bounded by the length it is given, so
// nothing reads or writes past the caller's bytes: running out of room is what
// makes a coder fail. Failures answer false with a text in the caller's error
// string; objects stay as far as they were filled.
//
// Wire order in the objects: every multi-byte field holds its wire bytes, so
// coding copies fields as they are. An `IpAddr` is its four bytes already. A
// 16-bit field (checksum, reserved, counts) holds its two wire bytes in
// memory order, which is the same number on every host only on a big-endian
// one: read and set such a field through its accessor (or IgmpFromWire16 and
// IgmpToWire16), never as a host number.
//
// Counts and lists are apart: adding to a list leaves the count field alone,
// and the encoders write the list whenever its count field is not 0. The
// caller sets the counts.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"

inline constexpr uint8_t kIgmpQuery = 0x11;
inline constexpr uint8_t kIgmpReportV1 = 0x12;
inline constexpr uint8_t kIgmpReportV2 = 0x16;
inline constexpr uint8_t kIgmpLeave = 0x17;
inline constexpr uint8_t kIgmpReportV3 = 0x22;

// The number a 16-bit field in wire order stands for, and the reverse.
inline uint16_t IgmpFromWire16(uint16_t field) {
    uint8_t bytes[2];
    memcpy(bytes, &field, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}
inline uint16_t IgmpToWire16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint16_t field;
    memcpy(&field, bytes, 2);
    return field;
}

// "QUERY", "REPORT_V1", "REPORT_V2", "LEAVE", "REPORT_V3" or "UNKNOWN".
Morvane::string IgmpTypeName(uint8_t type);

// Zeroes bytes 2-3 of the message, sums length bytes and stores the
// complement there (a computed 0 as 0xFFFF). Fails on a null message or one
// shorter than 8 bytes.
bool IgmpSetChecksum(uint8_t* message, uint32_t length, Morvane::string& error);
// A checksum field of 0 passes unsummed; otherwise the length bytes must sum
// to 0xFFFF.
bool IgmpVerifyChecksum(const uint8_t* message, uint32_t length, Morvane::string& error);

// One source address of a query's or a group record's list.
struct IgmpSourceAddress {
    IpAddr m_address;
};

// The 8-byte version 1/2 message.
class IgmpHeader {
  public:
    // length: the room on entry, the bytes written on return.
    bool Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const;
    bool Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error);

    uint16_t Checksum() const { return IgmpFromWire16(m_checksum); }

    uint8_t m_type = 0;
    uint8_t m_maxRespTime = 0;  // tenths of a second; 0 in version 1
    uint16_t m_checksum = 0;    // wire order
    IpAddr m_group = IP_ADDR_ANY;
};

// The version 3 membership query: 12 bytes and the sources.
class IgmpQueryHeader {
  public:
    using SourceAddress = IgmpSourceAddress;

    IgmpQueryHeader() = default;
    IgmpQueryHeader(const IgmpQueryHeader&) = delete;
    IgmpQueryHeader& operator=(const IgmpQueryHeader&) = delete;

    // length: the room on entry, the bytes written on return, also on failure.
    bool Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const;
    // Appends the sources read to the list, duplicates included.
    bool Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error);

    // The code for a response time in tenths of a second, rounded down to a
    // time the code can stand for; 32768 and more give the largest, 0xFF.
    void SetMaxRespCode(uint16_t tenths);
    // True at once for an address already listed.
    bool AddSource(const IpAddr& address, Morvane::string& error);

    uint16_t Checksum() const { return IgmpFromWire16(m_checksum); }
    uint16_t NumSources() const { return IgmpFromWire16(m_numSources); }
    void SetNumSources(uint16_t count) { m_numSources = IgmpToWire16(count); }

    Dlist<SourceAddress> m_sources;
    uint8_t m_type = kIgmpQuery;
    uint8_t m_maxRespCode = 0;
    uint16_t m_checksum = 0;  // wire order
    IpAddr m_group = IP_ADDR_ANY;
    uint8_t m_sQrv = 0;  // 4 reserved bits, the S flag, the 3-bit QRV
    uint8_t m_qqic = 0;
    uint16_t m_numSources = 0;  // wire order
};

// The version 3 membership report: 8 bytes and the group records.
class IgmpReportHeader {
  public:
    using SourceAddress = IgmpSourceAddress;

    class GroupRecord {
      public:
        GroupRecord() = default;
        GroupRecord(const GroupRecord&) = delete;
        GroupRecord& operator=(const GroupRecord&) = delete;

        // True at once for an address already listed.
        bool AddSource(const IpAddr& address, Morvane::string& error);

        uint16_t NumSources() const { return IgmpFromWire16(m_numSources); }
        void SetNumSources(uint16_t count) { m_numSources = IgmpToWire16(count); }

        uint8_t m_recordType = 0;
        uint8_t m_auxDataLength = 0;  // in 32-bit words
        uint16_t m_numSources = 0;    // wire order
        IpAddr m_multicastAddress = IP_ADDR_ANY;
        Dlist<SourceAddress> m_sources;
    };

    IgmpReportHeader() = default;
    IgmpReportHeader(const IgmpReportHeader&) = delete;
    IgmpReportHeader& operator=(const IgmpReportHeader&) = delete;

    // length: the room on entry, the bytes written on return, also on failure.
    // A record's aux data, which no object keeps, goes out as its stated
    // number of zero words, so the records behind it stay where they belong.
    bool Encode(uint8_t* buffer, uint32_t& length, Morvane::string& error) const;
    // Appends the records read to the list; on failure the records read whole
    // stay there. Aux data is skipped.
    bool Decode(const uint8_t* buffer, uint32_t length, Morvane::string& error);

    // Appends a copy of the record with copies of its sources; null when
    // memory runs out.
    GroupRecord* AddGroupRecord(const GroupRecord& record);

    uint16_t Checksum() const { return IgmpFromWire16(m_checksum); }
    uint16_t NumGroupRecords() const { return IgmpFromWire16(m_numGroupRecords); }
    void SetNumGroupRecords(uint16_t count) { m_numGroupRecords = IgmpToWire16(count); }

    uint8_t m_type = kIgmpReportV3;
    uint8_t m_reserved1 = 0;
    uint16_t m_checksum = 0;         // wire order
    uint16_t m_reserved2 = 0;        // wire order
    uint16_t m_numGroupRecords = 0;  // wire order
    Dlist<GroupRecord> m_groupRecords;
};
