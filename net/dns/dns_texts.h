// The DNS proxy's texts of our own (ours): what the proxy says where its
// behaviour goes beyond the settled forms of the others.
#pragma once

#include <cstdint>

namespace Morvane::DnsTexts {

// A configured upstream name that is not a sequence of labels of 1 to 63
// bytes within 255 bytes: its non-recursive answer is not prepared.
inline constexpr const char kNameDoesNotEncode[] =
    "%s Name %s does not encode: no non-recursive answer\n";
// A DNS message longer than a buffer can carry behind the headers.
inline constexpr const char kFrameTooLong[] = "%s Frame too long (%u bytes)\n";
// The random generator gave no forward ID: the query is not forwarded.
inline constexpr const char kNoForwardId[] = "%s Fail to draw a forward ID\n";

// The TTL of the answers of the non-recursive answer, in seconds.
inline constexpr uint32_t kNonRecursiveTtl = 300;

}  // namespace Morvane::DnsTexts
