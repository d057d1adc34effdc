// RuleParser: the text of one predicate key of a rule group, turned into
// intervals on the rule.
//
//   <EQUAL|NOT_EQUAL> <item,item,...> [mask]
//
// Items are numbers or low-high ranges (rising, with gaps between them),
// IPv4 or IPv6 addresses, or MAC addresses, by the processor's value kind;
// "A_B" stands for the number (A << 16) | (B & 0xFFFF). Numbers are C
// notation read as unsigned 32-bit values: negative texts give their two's
// complement, anything beyond 32 bits reads 0xFFFFFFFF. Only the first 400
// characters of the value are read.
//
// States after construction: 0 EQUAL, 1 NOT_EQUAL, 3 a mask of the other
// address family (the key is ignored by this processor), 4 malformed.
#pragma once

#include <cstdint>

#include "foundation/core/uint128.h"
#include "foundation/net/socket_addr.h"

namespace Morvane {

class MssgProcessor;
class Rule;

// The 48-bit value of six colon-separated hexadecimal bytes, first byte most
// significant; 0 when the text does not have six fields.
uint64_t ParseMacAddress(const char* text);
// The 128-bit mask with that many top bits set (0..128).
UInt128 MakeIPv6Mask(uint32_t length);
// C-notation conversion into an unsigned 32-bit value; *end behind the number.
uint32_t ConvertNumber(const char* text, const char** end);

class RuleParser {
  public:
    enum State : uint32_t { kEqual = 0, kNotEqual = 1, kWrongFamily = 3, kSyntaxError = 4 };
    enum Next : int { kDone = 0, kItem = 1, kError = 3 };
    static constexpr uint32_t kTextSize = 400;

    RuleParser(const char* text, uint32_t kind, MssgProcessor* processor);
    RuleParser(const RuleParser&) = delete;
    RuleParser& operator=(const RuleParser&) = delete;

    // 0 when the list is exhausted, 1 when one item was read or skipped, 3
    // when the item is in error.
    int ParseNext(Rule* rule);
    // Inverts the predicate's intervals in state NOT_EQUAL; true.
    bool PostProcess(Rule* rule);
    // Kinds 0 and 3: the kind. Kinds 1 and 2: reads the text into the address
    // and answers 1 (IPv4), 2 (IPv6) or 4 (not an address).
    uint32_t ClassifyAddress(const char* text, SocketAddr& address);
    bool IsIPv6Prefixlength(const char* text, uint32_t* length);
    // The "A_B" form as decimal text in out (room for 12 characters).
    bool GetCombinedId(char* token, char* out);

    uint32_t GetState() const { return m_state; }

  private:
    // ClassifyAddress that also tells whether an address-looking text was a
    // whole, valid address.
    uint32_t Classify(const char* text, SocketAddr& address, bool* whole);
    bool AddNumber(Rule* rule, const char* item);
    bool AddIpv4(Rule* rule);
    bool AddIpv6(Rule* rule);
    bool AddMac(Rule* rule, const char* item);
    bool Add(Rule* rule, class IntervalIntf* interval);

    char m_text[kTextSize + 1];  // the terminator behind the 400 characters
    uint32_t m_kind;
    MssgProcessor* m_processor;
    uint32_t m_state = kEqual;
    char* m_remaining = nullptr;  // null once the list is exhausted
    uint32_t m_mask = 0;
    SocketAddr m_item_address;
    SocketAddr m_mask_address;
    uint64_t m_mac_mask = 0;
    bool m_mask_given = false;
    uint32_t m_last_upper = 0;
    bool m_item_whole = false;  // the last item classified as an address was a valid one
    bool m_mask_whole = false;
};

}  // namespace Morvane
