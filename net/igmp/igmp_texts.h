// The texts the IGMP coders write into their callers' error strings.
#pragma once

namespace IgmpTexts {

// A printf-style format: %u takes one unsigned int, so a length of 6 gives "Invalid IGMP packet
// :packet length = 6". As an inline array it is one object for the whole program, and sizeof
// counts its terminating zero.
inline constexpr const char kInvalidPacket[] = "Invalid IGMP packet :packet length = %u";
// Holds no conversion, so it can be copied as it stands or formatted without arguments.
inline constexpr const char kBadChecksum[] = "Bad Checksum, probably corrupted packet";

inline constexpr const char kHeaderNoRoom[] = "Invalid or Insufficient Buffer :packet length = %u";
inline constexpr const char kHeaderEncode[] = "Failed to encode the IGMP packet";
inline constexpr const char kHeaderDecode[] = "Unable to Decode the IGMP packet";

// Takes the length as its one unsigned argument, like kHeaderNoRoom, but names the v3 query, so
// the two failures can be told apart in the output.
inline constexpr const char kQueryNoRoom[] =
    "Invalid or Insufficient Buffer for v3 IGMP Query :packet length = %u";
inline constexpr const char kQueryEncode[] = "Failed to encode v3 IGMP Query Header";
inline constexpr const char kQueryEncodeSources[] =
    "Failed to encode the source list in v3 IGMP Query Header";
// The colon is followed by a space here and in kReportInvalid, but preceded by one in the other
// length texts; code that matches on the wording has to allow for both.
inline constexpr const char kQueryInvalid[] = "Invalid v3 IGMP Query packet: packet length = %u";
inline constexpr const char kQueryParse[] = "Failed to parse the v3 IGMP Query";
inline constexpr const char kQueryParseSources[] =
    "Failed to parse the source list in v3 IGMP Query";
inline constexpr const char kQueryAppendSource[] =
    "Failed to append the source address from v3 IGMP Query";
// Names neither query nor report, unlike kQueryAppendSource and kReportAppendSource.
inline constexpr const char kAddSource[] = "Failed to append the source address";

inline constexpr const char kReportNoRoom[] =
    "Invalid or Insufficient Buffer for v3 IGMP Report :packet length = %u";
inline constexpr const char kReportEncodeRecords[] =
    "Failed to encode the Group record list in v3 IGMP Report Header";
inline constexpr const char kReportEncodeSources[] =
    "Failed to encode the source list in Group record of v3 IGMP Report Header";
inline constexpr const char kReportInvalid[] = "Invalid v3 IGMP Report packet: packet length = %u";
inline constexpr const char kReportParse[] = "Failed to parse the v3 IGMP Report";
// Mentions a length but has no %u, so it takes no argument.
inline constexpr const char kReportTooManyRecords[] = "Too many group records for given length";
// Also (ours) when the aux data a record announces runs past the bytes.
inline constexpr const char kReportParseRecords[] =
    "Failed to parse the Group Record list in v3 IGMP Report";
inline constexpr const char kReportParseSources[] =
    "Failed to parse the Source list in Group Record of the v3 IGMP Report";
inline constexpr const char kReportAppendSource[] =
    "Failed to append the Source address from the Group record of v3 IGMP Report";
inline constexpr const char kReportAppendRecord[] =
    "Failed to append the Group Record from v3 IGMP Report";
inline constexpr const char kRecordAddSource[] =
    "Failed to append the source address to the group record";

}  // namespace IgmpTexts
