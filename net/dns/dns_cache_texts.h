// Texts of the record parser and the cache that are this code base's own
// choice: the refusals of input the parser's bounds do not let through.
#pragma once

namespace Morvane::DnsTexts {

// (ours) a name whose text would pass 255 characters.
inline constexpr const char* kNameTooLong = "%s Name too long\n";
// (ours) a label holding a zero byte, which the text form cannot carry: cut
// there, two different names would share one cache key.
inline constexpr const char* kLabelHoldsZero = "%s Label holds a zero byte\n";
// (ours) type and class, or TTL, data length and data, behind the message's end.
inline constexpr const char* kRecordTooShort = "%s Record too short\n";
// (ours) a PTR record whose data would pass 255 characters of text.
inline constexpr const char* kPtrTooLong = "%s PTR too long(%d)\n";
// (ours) the record or message handed to the parser is not a valid range.
inline constexpr const char* kBadRange = "%s Bad record range\n";

}  // namespace Morvane::DnsTexts
