/*
 * Turns the text of one option key into intervals on a rule. MssgProcessor::Reload finds its key,
 * builds a RuleParser on the text, calls ParseNext until the list is exhausted and PostProcess
 * last, because inversion needs the complete list. The constructor splits operator, list and mask
 * inside its own copy of the text; ParseNext cuts one item at a time from that buffer, checks its
 * family and passes it to the Add method of its kind. Items of the other address family are
 * skipped, not refused, so an IPv4 and an IPv6 processor can read the same key.
 */
#include "qos/classify/rule_parser.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/key.h"
#include "net/ipv4/mac_text.h"
#include "qos/classify/mssg_processor.h"
#include "qos/classify/rule.h"

namespace Morvane {

namespace {

const char* const kBlanks = " \t\n";

// m - 1 sets the zero bits below the lowest one, so the union is full only if no zero lies higher.
// 0xFFFFFFF0 passes, 0xF0 gives 0xFF and fails, and 0 passes as the mask that frees the whole
// space.
bool IsPrefixMask32(uint32_t m) { return ((m - 1) | m) == 0xFFFFFFFFu; }

bool IsPrefixMask128(const UInt128& m) { return ((m - 1u) | m) == UINT128_ALL_ONES; }

}  // namespace

uint32_t ConvertNumber(const char* text, const char** end) {
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    // The sign is taken here because strtoull would accept one itself: the digit test below then
    // refuses "--5", and the negation stays in 32 bits.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p))) {
        // end at the start of the text tells the caller that no number was read, which the value 0
        // alone cannot.
        if (end) *end = text;
        return 0;
    }
    errno = 0;
    char* stop = nullptr;
    const unsigned long long magnitude = strtoull(p, &stop, 0);
    if (end) *end = stop;
    // Beyond 32 bits, whatever the sign, as a 32-bit unsigned conversion gives.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

uint64_t ParseMacAddress(const char* text) {
    uint8_t mac[6];
    // The leading :: is needed: inside the namespace the plain name finds this one-argument
    // function and hides the global one.
    if (text == nullptr || !::ParseMacAddress(mac, text)) return 0;
    uint64_t value = 0;
    for (uint8_t byte : mac) value = value << 8 | byte;
    return value;
}

UInt128 MakeIPv6Mask(uint32_t length) {
    UInt128 mask;
    if (length > 128) length = 128;
    if (length >= 64) {
        mask.m_high = ~0ull;
        // Length 64 is set apart because shifting a 64-bit value by 64 is undefined; length 0
        // skips both branches for the same reason. Length 65 shifts by 63 and leaves the top bit
        // of m_low.
        mask.m_low = length == 64 ? 0 : ~0ull << (128 - length);
    } else if (length > 0) {
        mask.m_high = ~0ull << (64 - length);
    }
    return mask;
}

RuleParser::RuleParser(const char* text, uint32_t kind, MssgProcessor* processor)
    : m_kind(kind), m_processor(processor) {
    // strtok_r writes terminators into the text, so it works on a copy. m_remaining points into
    // that copy, which is why a parser cannot be copied.
    snprintf(m_text, sizeof m_text, "%s", text ? text : "");
    char* save = nullptr;
    char* op = strtok_r(m_text, kBlanks, &save);
    if (op == nullptr) {
        m_state = kSyntaxError;
        return;
    }
    if (strcasecmp(op, "EQUAL") == 0) {
        m_state = kEqual;
    } else if (strcasecmp(op, "NOT_EQUAL") == 0) {
        m_state = kNotEqual;
    } else {
        m_state = kSyntaxError;
    }
    char* items = strtok_r(nullptr, kBlanks, &save);
    if (items == nullptr) {
        m_state = kSyntaxError;
        return;
    }
    m_remaining = items;
    char* mask = strtok_r(nullptr, kBlanks, &save);
    if (mask == nullptr) return;
    // Tells a mask of 0, which matches the whole space, from no mask.
    m_mask_given = true;
    switch (kind) {
        case kKindNumber:
            m_mask = ConvertNumber(mask, nullptr);
            break;
        case kKindIpv4:
        case kKindIpv6:
            if (Classify(mask, m_mask_address, &m_mask_whole) != kind) m_state = kWrongFamily;
            break;
        case kKindMac:
            m_mac_mask = ParseMacAddress(mask);
            break;
        default:
            break;
    }
}

bool RuleParser::IsIPv6Prefixlength(const char* text, uint32_t* length) {
    if (text == nullptr) {
        TracePrintf("RuleParser::IsIPv6Prefixlength: NULL \n");
        return false;
    }
    // strtoul would skip blanks and accept a sign, so the first character must be a digit; "+64"
    // is refused.
    if (!isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    if (*end != '\0' || value > 128) return false;
    if (length) *length = static_cast<uint32_t>(value);
    return true;
}

bool RuleParser::GetCombinedId(char* token, char* out) {
    char* underscore = strchr(token, '_');
    if (underscore == nullptr) return false;
    // A non-digit side cuts the caller's token at the underscore: "5_x" goes on as "5", and "_5"
    // becomes empty, which ParseNext reports as an error.
    if (!isdigit(static_cast<unsigned char>(token[0])) ||
        !isdigit(static_cast<unsigned char>(underscore[1]))) {
        TracePrintf("RuleParser::GetCombinedId: non-digit in token\n");
        *underscore = '\0';
        return false;
    }
    const uint32_t a = ConvertNumber(token, nullptr);
    const uint32_t b = ConvertNumber(underscore + 1, nullptr);
    // 5_100 gives 327680 + 100 = 327780. The largest result has ten digits, so it fits in 12
    // characters with its terminator.
    snprintf(out, 12, "%u", (a << 16) | (b & 0xFFFF));
    return true;
}

uint32_t RuleParser::Classify(const char* text, SocketAddr& address, bool* whole) {
    *whole = true;
    if (m_kind != kKindIpv4 && m_kind != kKindIpv6) return m_kind;
    if (address.Parse(text)) {
        if (address.GetFamily() == 10) return kKindIpv6;
        if (address.GetFamily() == 2) return kKindIpv4;
    }
    const char* cursor = text;
    uint32_t dotted = 0;
    if (ParseIpv4Cursor(&cursor, &dotted)) {
        // Characters behind the quad (a range, a port) make no address.
        *whole = *cursor == '\0' && address.Parse(string::Concat("INET;", text));
        return kKindIpv4;
    }
    uint32_t length = 0;
    if (IsIPv6Prefixlength(text, &length)) {
        address.m_ipv6_value = MakeIPv6Mask(length);
        return kKindIpv6;
    }
    if (strchr(text, ':') != nullptr) {
        *whole = address.Parse(string::Concat("INET6;", text)) && address.GetFamily() == 10;
        return kKindIpv6;
    }
    return 4;
}

uint32_t RuleParser::ClassifyAddress(const char* text, SocketAddr& address) {
    bool whole = false;
    return Classify(text, address, &whole);
}

int RuleParser::ParseNext(Rule* rule) {
    if (m_remaining == nullptr) return kDone;
    char* item = m_remaining;
    char* comma = strchr(item, ',');
    if (comma) {
        *comma = '\0';
        // A comma at the end closes the list ("EQUAL 1, 2" is item 1, mask 2).
        m_remaining = comma[1] != '\0' ? comma + 1 : nullptr;
    } else {
        m_remaining = nullptr;
    }
    if (*item == '\0') return kError;  // two commas in a row, or one in front
    char combined[12];
    if (GetCombinedId(item, combined)) item = combined;
    if (*item == '\0') return kError;
    if (Classify(item, m_item_address, &m_item_whole) != m_kind) return kItem;
    bool added = false;
    switch (m_kind) {
        case kKindNumber:
            added = AddNumber(rule, item);
            break;
        case kKindIpv4:
            added = AddIpv4(rule);
            break;
        case kKindIpv6:
            added = AddIpv6(rule);
            break;
        case kKindMac:
            added = AddMac(rule, item);
            break;
        default:
            break;
    }
    return added ? kItem : kError;
}

// AddPredicate takes the interval only on success, so a refused one is deleted here.
bool RuleParser::Add(Rule* rule, IntervalIntf* interval) {
    if (rule->AddPredicate(m_processor->GetPredicateId(), interval, m_kind)) return true;
    delete interval;
    return false;
}

bool RuleParser::AddNumber(Rule* rule, const char* item) {
    const char* rest = nullptr;
    const uint32_t low = ConvertNumber(item, &rest);
    if (rest == item || !m_processor->IsInRange(low)) return false;
    uint32_t high = low;
    // "80-" has nothing behind the dash and falls to the branch below, which refuses trailing
    // text.
    if (rest[0] == '-' && rest[1] != '\0') {
        const char* after = nullptr;
        high = ConvertNumber(rest + 1, &after);
        if (after == rest + 1 || !m_processor->IsInRange(high)) return false;
    } else if (rest[0] != '\0') {
        return false;
    }
    // After 1-5 the next item must start at 7 or higher. The sum is taken in 64 bits so that an
    // upper bound of 0xFFFFFFFF does not wrap to 0. An upper bound of 0 looks like no previous
    // item, so "0,1" passes and AddPredicate merges it.
    if (m_last_upper != 0 &&
        static_cast<uint64_t>(low) <= static_cast<uint64_t>(m_last_upper) + 1) {
        TracePrintf(
            "Incorrect option files: ranges should be asending and non-consecutive, %u, %u\n",
            m_last_upper, low);
        return false;
    }
    m_last_upper = high;
    const UInt32* type = static_cast<IntProcessor*>(m_processor)->GetValueType();
    const uint32_t lo = low < high ? low : high;
    const uint32_t hi = low < high ? high : low;
    if (!m_mask_given) return Add(rule, new Interval32(lo, hi, type));
    uint32_t m = m_mask;
    const uint32_t maximum = m_processor->GetUpper();
    // Bits above the field's width are set in the mask so that a prefix within the field is seen
    // as one: for a maximum of 255, mask 0xF0 becomes 0xFFFFFFF0 and 0x20 gives the plain interval
    // [0x20, 0x2F].
    if (maximum <= 15) {
        m |= ~0xFu;
    } else if (maximum <= 255) {
        m |= ~0xFFu;
    } else if (maximum <= 65535) {
        m |= ~0xFFFFu;
    }
    if (IsPrefixMask32(m)) {
        // 100 with mask 0xFFFFFFF0 gives 100 & m = 96 and 100 | 15 = 111, so the interval is [96,
        // 111].
        const uint32_t a = low & m;
        const uint32_t b = high | ~m;
        return Add(rule, new Interval32(a < b ? a : b, a < b ? b : a, type));
    }
    const uint32_t a = low & m;
    const uint32_t b = high & m;
    // The last argument carries NOT_EQUAL into the interval itself, as InvertIntervals leaves
    // masked lists alone.
    return Add(rule,
               new MaskedInterval32(a < b ? a : b, a < b ? b : a, type, m, m_state == kEqual));
}

bool RuleParser::AddIpv4(Rule* rule) {
    uint32_t a = 0;
    uint16_t port = 0;
    if (!m_item_whole || !m_item_address.GetInet(a, port)) return false;
    const UInt32* type = static_cast<IntProcessor*>(m_processor)->GetValueType();
    if (!m_mask_given) return Add(rule, new Interval32(a, a, type));
    uint32_t m = 0;
    if (!m_mask_whole || !m_mask_address.GetInet(m, port) || !IsPrefixMask32(m)) return false;
    return Add(rule, new Interval32(a & m, a | ~m, type));
}

bool RuleParser::AddIpv6(Rule* rule) {
    if (!m_item_whole) return false;
    const UInt128 a = m_item_address.m_ipv6_value;
    if (!m_mask_given) return Add(rule, new Interval128(a, a, &kUInt128Type));
    const UInt128 m = m_mask_address.m_ipv6_value;
    if (!m_mask_whole || !IsPrefixMask128(m)) return false;
    return Add(rule, new Interval128(a & m, a | ~m, &kUInt128Type));
}

bool RuleParser::AddMac(Rule* rule, const char* item) {
    const uint64_t v = ParseMacAddress(item);
    const UInt64* type = static_cast<LongLongProcessor*>(m_processor)->GetValueType();
    if (!m_mask_given) return Add(rule, new Interval64(v, v, type));
    const uint64_t m = m_mac_mask;
    return Add(rule, new MaskedInterval64(v & m, v & m, type, m, m_state == kEqual));
}

bool RuleParser::PostProcess(Rule* rule) {
    if (m_state == kNotEqual) rule->InvertIntervals(m_processor->GetPredicateId());
    return true;
}

bool MssgProcessor::Reload(Rule* rule, Group* group) {
    // A key that is absent puts no condition on the rule and counts as success.
    const Key* key = group ? group->FindKey(GetKeyName()) : nullptr;
    if (key == nullptr) return true;
    RuleParser parser(key->GetValue(), m_kind, this);
    const uint32_t state = parser.GetState();
    if (state == RuleParser::kWrongFamily || state == RuleParser::kSyntaxError) {
        TraceLevelPrintf(0, "Rule is not well defined\n");
        // A mask of the other family means the key belongs to the other address processor, so the
        // rule goes on loading; a malformed text fails it.
        return state == RuleParser::kWrongFamily;
    }
    for (;;) {
        const int next = parser.ParseNext(rule);
        if (next == RuleParser::kDone) break;
        if (next == RuleParser::kError) {
            TraceLevelPrintf(0, "syntax error in loop %s\n", GetKeyName());
            return false;
        }
    }
    if (!parser.PostProcess(rule)) {
        TraceLevelPrintf(0, "MssgProcessor::Reload PostProcess() failed for  %s\n", GetKeyName());
        return false;
    }
    return true;
}

}  // namespace Morvane
