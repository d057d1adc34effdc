// The packet-field processors of the classifier: one object per rule
// predicate that knows where its field lies in a packet, reads it, tests it
// against a rule's interval, picks a tree node's child by it, loads the
// predicate's key of a rule group, and traces all that to the console
// sessions that asked.
//
// A process-wide registry, filled before any classifier exists, holds for
// each of the 18 predicates a normal processor and, for the 32-bit fields, a
// fast variant that finds children by hash. All classifiers share them.
//
// A processor keeps the value the last Extract read: per packet and node the
// caller runs Extract, then GetChild or Evaluate, before the next Extract on
// the same processor (one event-loop thread guarantees it).
//
// Fields are read only inside the packet's data: a number field that the
// data do not reach reads 0xFFFFFFFF, an address field that they do not
// reach is no field (Extract answers false).
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/core/uint128.h"
#include "qos/classify/interval.h"
#include "qos/classify/tree_index.h"

class Group;
class MssgBuf;

namespace Morvane {

class Rule;
class RuleSetTree;

inline constexpr int kPredicateCount = 18;

// Predicate ids: the index of a rule's predicate slots and of the registry.
enum PredicateId : int {
    kSrcIpv4 = 0,
    kDestIpv4 = 1,
    kSrcIpv6 = 2,
    kDestIpv6 = 3,
    kSrcPort = 4,
    kDestPort = 5,
    kProtocol = 6,
    kDscp = 7,
    kTos = 8,
    kPrecedence = 9,
    kVlanId = 10,
    kDestMac = 11,
    kSrcMac = 12,
    kEtherType = 13,
    kEffecEtherType = 14,
    kSvnId = 15,
    kVlanPcp = 16,
    kSvnPcp = 17,
};

// Value kinds of the processors.
enum ValueKind : uint32_t { kKindNumber = 0, kKindIpv4 = 1, kKindIpv6 = 2, kKindMac = 3 };

// Flags word bit: the data hold a whole Ethernet frame.
inline constexpr uint32_t kFlagEthernetFrame = 0x800;

// The IP header inside the packet's data, or null: at data offset 4 in the
// stack's internal form (when the data reach past it); behind the tags of an
// Ethernet frame when its type field and version nibble agree on IPv4 or IPv6.
const uint8_t* GetIpHeader(const MssgBuf* packet);
// The same with the bytes from the header to the end of the data.
const uint8_t* GetIpHeader(const MssgBuf* packet, uint32_t* available);

class MssgProcessor {
  public:
    MssgProcessor(uint32_t kind, const char* name);
    MssgProcessor(const MssgProcessor&) = delete;
    MssgProcessor& operator=(const MssgProcessor&) = delete;
    virtual ~MssgProcessor();

    // Reads the field into the current value; false: the packet has no such field.
    virtual bool Extract(const MssgBuf* packet) = 0;
    // Whether the current value lies in the interval.
    virtual bool Evaluate(const MssgBuf* packet, const IntervalIntf& interval) = 0;
    virtual const char* GetKeyName() const = 0;
    virtual string GetName() const;
    // The child of the node whose range holds the current value, or null.
    virtual RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf* packet) = 0;
    virtual int GetPredicateId() const = 0;
    virtual bool IsInRange(uint32_t value) const;

    // Loads this predicate's key of the group into the rule; true when the
    // group has no such key.
    bool Reload(Rule* rule, Group* group);
    // Attaches (on) or detaches the session from the trace channel; answers on.
    bool SetDebug(Writable* session, bool on);

    uint32_t GetKind() const { return m_kind; }
    uint32_t GetLower() const { return m_lower; }
    uint32_t GetUpper() const { return m_upper; }
    MemberSet& Trace() { return m_trace; }

  protected:
    uint32_t m_kind;
    uint32_t m_lower = 0;
    uint32_t m_upper = 0xFFFFFFFFu;
    string m_name;
    MemberSet m_trace;
};

class IntProcessor : public MssgProcessor {
  public:
    IntProcessor(uint32_t kind, const char* name);
    bool Evaluate(const MssgBuf* packet, const IntervalIntf& interval) override;
    RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf* packet) override;
    bool IsInRange(uint32_t value) const override;

    uint32_t GetValue() const { return m_value; }
    const UInt32* GetValueType() const { return m_value_type; }

  protected:
    string ValueText() const { return m_value_type->ToString(m_value); }

    const UInt32* m_value_type;
    uint32_t m_value = 0;
    UInt32 m_number_type{0, 0xFFFFFFFFu};
    IPv4UtilOp m_ipv4_type{0, 0xFFFFFFFFu};
};

class LongLongProcessor : public MssgProcessor {
  public:
    explicit LongLongProcessor(const char* name);
    bool Evaluate(const MssgBuf* packet, const IntervalIntf& interval) override;
    RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf* packet) override;
    virtual bool IsInRange64(uint64_t value) const;

    uint64_t GetValue() const { return m_value; }
    const UInt64* GetValueType() const { return &m_mac_type; }

  protected:
    uint64_t m_lower64 = 0;
    uint64_t m_upper64 = ~0ull;
    uint64_t m_value = 0;
    MACUtilOp m_mac_type{0, ~0ull};
};

class IPv6AddrProcessor : public MssgProcessor {
  public:
    explicit IPv6AddrProcessor(const char* name);
    bool Evaluate(const MssgBuf* packet, const IntervalIntf& interval) override;
    RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf* packet) override;

    const UInt128& GetValue() const { return m_value; }

  protected:
    UInt128 m_value;
};

#define MRV_INT_PROCESSOR(Class, Id, Key)                       \
    class Class : public IntProcessor {                         \
      public:                                                   \
        Class();                                                \
        bool Extract(const MssgBuf* packet) override;           \
        const char* GetKeyName() const override { return Key; } \
        int GetPredicateId() const override { return Id; }      \
    }

MRV_INT_PROCESSOR(IPv4SrcAddrProcessor, kSrcIpv4, "SOURCE_IP_ADDR");
MRV_INT_PROCESSOR(IPv4DestAddrProcessor, kDestIpv4, "DEST_IP_ADDR");
MRV_INT_PROCESSOR(IPSrcPortProcessor, kSrcPort, "SOURCE_PORT");
MRV_INT_PROCESSOR(IPDestPortProcessor, kDestPort, "DEST_PORT");
MRV_INT_PROCESSOR(IPProtocolProcessor, kProtocol, "PROTOCOL");
MRV_INT_PROCESSOR(IPDscpProcessor, kDscp, "DSCP");
MRV_INT_PROCESSOR(IPTosProcessor, kTos, "TOS");
MRV_INT_PROCESSOR(IPPrecedenceProcessor, kPrecedence, "PRECEDENCE");
MRV_INT_PROCESSOR(VlanIdProcessor, kVlanId, "VLAN_ID");
MRV_INT_PROCESSOR(EtherTypeProcessor, kEtherType, "ETHER_TYPE");
MRV_INT_PROCESSOR(EffecEtherTypeProcessor, kEffecEtherType, "EFFEC_ETHER_TYPE");
MRV_INT_PROCESSOR(VLANPCPProcessor, kVlanPcp, "VLAN_PCP");
MRV_INT_PROCESSOR(SVNPCPProcessor, kSvnPcp, "SVN_PCP");

#undef MRV_INT_PROCESSOR

// Matches an interval's lower bound against the whole VLAN/SVN word or its
// upper half, so a plain SVN id names every VLAN of that service VLAN.
class SVNIdProcessor : public IntProcessor {
  public:
    SVNIdProcessor();
    bool Extract(const MssgBuf* packet) override;
    bool Evaluate(const MssgBuf* packet, const IntervalIntf& interval) override;
    const char* GetKeyName() const override { return "SVN_ID"; }
    RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf* packet) override;
    int GetPredicateId() const override { return kSvnId; }
};

class DestMACAddrProcessor : public LongLongProcessor {
  public:
    DestMACAddrProcessor();
    bool Extract(const MssgBuf* packet) override;
    const char* GetKeyName() const override { return "DEST_MAC_ADDR"; }
    int GetPredicateId() const override { return kDestMac; }
};

class SrcMACAddrProcessor : public LongLongProcessor {
  public:
    SrcMACAddrProcessor();
    bool Extract(const MssgBuf* packet) override;
    const char* GetKeyName() const override { return "SOURCE_MAC_ADDR"; }
    int GetPredicateId() const override { return kSrcMac; }
};

class IPv6SrcAddrProcessor : public IPv6AddrProcessor {
  public:
    IPv6SrcAddrProcessor();
    bool Extract(const MssgBuf* packet) override;
    const char* GetKeyName() const override { return "SOURCE_IP_ADDR"; }
    int GetPredicateId() const override { return kSrcIpv6; }
};

class IPv6DestAddrProcessor : public IPv6AddrProcessor {
  public:
    IPv6DestAddrProcessor();
    bool Extract(const MssgBuf* packet) override;
    const char* GetKeyName() const override { return "DEST_IP_ADDR"; }
    int GetPredicateId() const override { return kDestIpv6; }
};

// The hashed variant of a 32-bit processor: same field, same name with
// "(Fast)", children by exact value.
template <typename Base>
class FastMssgProcessor : public Base {
  public:
    string GetName() const override { return string::Concat(this->m_name.c_str(), "(Fast)"); }
    RuleSetTree* GetChild(const TreeIndex& node, const MssgBuf*) override {
        if (!this->m_trace.IsEmpty()) {
            this->m_trace.PrintfLevel(5, "FastMssgProcessor::GetChild(%u) on %s\n", this->m_value,
                                      this->GetKeyName());
        }
        return node.m_hash.Find(this->m_value);
    }
};

// The normal (fast false) or fast processor of a predicate; null outside
// 0..17 and for the fast entries of the IPv6 and MAC predicates.
MssgProcessor* GetProcessor(int predicate, bool fast);

}  // namespace Morvane
