// Intervals of packet-field values and the value types that bound and print
// them.
//
// A rule condition, a decision-tree child's range and the complement of a
// NOT_EQUAL condition are all intervals. Three widths stand behind one
// interface (32-bit numbers and IPv4 addresses, 64-bit MAC addresses, 128-bit
// IPv6 addresses), so the rule and tree code never looks at the width. An
// operation given an "other" interval expects one of the same width. The
// masked variant matches a value after a bit mask; every operation but
// Clone, IsMasked, ToString and ContainsValue works on its bounds alone.
//
// Invariant of every interval a rule or tree node holds: lower <= upper, both
// within the value type's minimum and maximum. Arithmetic wraps in the width.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/core/string.h"
#include "foundation/core/uint128.h"

namespace Morvane {

class UInt32 {
  public:
    UInt32(uint32_t minimum, uint32_t maximum) : m_min(minimum), m_max(maximum) {}
    virtual ~UInt32() = default;
    virtual string ToString(uint32_t value) const;     // "%u"
    virtual string ToHexString(uint32_t value) const;  // "0X%X"
    uint32_t m_min;
    uint32_t m_max;
};

class IPv4UtilOp : public UInt32 {
  public:
    using UInt32::UInt32;
    string ToString(uint32_t value) const override;  // dotted quad
};

class BoolUtilOp : public UInt32 {
  public:
    BoolUtilOp() : UInt32(0, 1) {}
    string ToString(uint32_t value) const override;  // "true" or "false"
};

class UInt64 {
  public:
    UInt64(uint64_t minimum, uint64_t maximum) : m_min(minimum), m_max(maximum) {}
    virtual ~UInt64() = default;
    // Both give the low 48 bits as a MAC address, "%02x:..." lower case.
    virtual string ToString(uint64_t value) const;
    virtual string ToHexString(uint64_t value) const;
    uint64_t m_min;
    uint64_t m_max;
};

class MACUtilOp : public UInt64 {
  public:
    using UInt64::UInt64;
};

// The value type every 128-bit interval points to; only its address is used.
extern const UInt128 kUInt128Type;

class IntervalIntf {
  public:
    IntervalIntf() = default;
    IntervalIntf(const IntervalIntf&) = default;
    IntervalIntf& operator=(const IntervalIntf&) = default;
    virtual ~IntervalIntf() = default;

    // Bound selectors: 0 min, 1 this lower, 2 this upper, 3 max (any other
    // value min); a plain interval from the smaller to the larger.
    virtual IntervalIntf* Create(int first, int second) const = 0;
    virtual IntervalIntf* Clone() const = 0;
    // 0, 1 or 2 pieces of the complement written into the outputs' bounds.
    virtual int Complement(IntervalIntf* first, IntervalIntf* second) const = 0;
    virtual void SetAllSpace() = 0;
    virtual uint32_t ValueSize() const = 0;
    virtual bool IsSingle() const = 0;
    virtual bool IsValid() const = 0;
    // False when other is masked.
    virtual bool Contains(const IntervalIntf& other) const = 0;
    virtual bool Equals(const IntervalIntf& other) const = 0;
    virtual bool HiLess(const IntervalIntf& other) const = 0;
    virtual bool LoLess(const IntervalIntf& other) const = 0;
    virtual bool Precedes(const IntervalIntf& other) const = 0;
    // Selectors: 0 lower, anything else upper; -1, 0 or 1.
    virtual int CompareBound(const IntervalIntf& other, int mine, int theirs) const = 0;
    virtual bool IsAdjacent(const IntervalIntf& other) const = 0;
    virtual bool MergeAdjacent(const IntervalIntf& other) = 0;
    virtual bool HasAbove() const = 0;
    virtual bool HasBelow() const = 0;
    virtual void IncrementHi() = 0;
    virtual void DecrementLo() = 0;
    virtual void Assign(const IntervalIntf& other) = 0;
    virtual void SetLo(const IntervalIntf& other) = 0;
    virtual void SetHi(const IntervalIntf& other) = 0;
    virtual void SetHiBelow(const IntervalIntf& other) = 0;  // upper = other.lower - 1
    virtual void SetLoAbove(const IntervalIntf& other) = 0;  // lower = other.upper + 1
    virtual void ExtendToMax() = 0;
    virtual bool IsDisjoint(const IntervalIntf& other) const = 0;
    virtual bool IsMasked() const = 0;
    virtual string ToString() const = 0;
    // value points to a value of the interval's width.
    virtual bool ContainsValue(const void* value) const = 0;
};

// How a width reads its value type: bounds and texts.
template <typename T, typename V>
struct ValueTraits {
    static T Min(const V* type) { return type->m_min; }
    static T Max(const V* type) { return type->m_max; }
    static string Text(const V* type, T value) { return type->ToString(value); }
    static string HexText(const V* type, T value) { return type->ToHexString(value); }
};

template <>
struct ValueTraits<UInt128, UInt128> {
    static UInt128 Min(const UInt128*) { return UINT128_ZERO; }
    static UInt128 Max(const UInt128*) { return UINT128_ALL_ONES; }
    static string Text(const UInt128*, const UInt128& value) { return value.ToString(); }
    static string HexText(const UInt128*, const UInt128& value) { return value.ToString(); }
};

template <typename T, typename V>
class Interval : public IntervalIntf {
  public:
    using Traits = ValueTraits<T, V>;

    Interval(T lower, T upper, const V* type) : m_lo(lower), m_hi(upper), m_type(type) {}

    IntervalIntf* Create(int first, int second) const override {
        T a = Select(first);
        T b = Select(second);
        if (b < a) std::swap(a, b);
        return new Interval(a, b, m_type);
    }
    IntervalIntf* Clone() const override { return new Interval(*this); }
    int Complement(IntervalIntf* first, IntervalIntf* second) const override {
        const bool at_min = m_lo == Min();
        const bool at_max = m_hi == Max();
        if (at_min && at_max) return 0;
        if (at_min) return Put(first, m_hi + 1, Max());
        if (at_max) return Put(first, Min(), m_lo - 1);
        Put(first, Min(), m_lo - 1);
        Put(second, m_hi + 1, Max());
        return 2;
    }
    void SetAllSpace() override {
        m_lo = Min();
        m_hi = Max();
    }
    uint32_t ValueSize() const override { return sizeof(T); }
    bool IsSingle() const override { return m_lo == m_hi; }
    bool IsValid() const override { return !(m_hi < m_lo && !(m_lo < Min()) && !(Max() < m_hi)); }
    bool Contains(const IntervalIntf& other) const override {
        if (other.IsMasked()) return false;
        const Interval& o = Of(other);
        return !(o.m_lo < m_lo) && !(m_hi < o.m_hi);
    }
    bool Equals(const IntervalIntf& other) const override {
        const Interval& o = Of(other);
        return m_lo == o.m_lo && m_hi == o.m_hi;
    }
    bool HiLess(const IntervalIntf& other) const override { return m_hi < Of(other).m_hi; }
    bool LoLess(const IntervalIntf& other) const override { return m_lo < Of(other).m_lo; }
    bool Precedes(const IntervalIntf& other) const override { return m_hi < Of(other).m_lo; }
    int CompareBound(const IntervalIntf& other, int mine, int theirs) const override {
        const T a = mine == 0 ? m_lo : m_hi;
        const T b = theirs == 0 ? Of(other).m_lo : Of(other).m_hi;
        return a < b ? -1 : b < a ? 1 : 0;
    }
    bool IsAdjacent(const IntervalIntf& other) const override {
        if (other.ValueSize() != ValueSize()) return false;
        const Interval& o = Of(other);
        return m_hi + 1 == o.m_lo || o.m_hi + 1 == m_lo;
    }
    bool MergeAdjacent(const IntervalIntf& other) override {
        if (!IsAdjacent(other)) return false;
        const Interval& o = Of(other);
        if (m_hi < o.m_hi) {
            m_hi = o.m_hi;
        } else {
            m_lo = o.m_lo;
        }
        return true;
    }
    bool HasAbove() const override { return m_hi < Max(); }
    bool HasBelow() const override { return Min() < m_lo; }
    void IncrementHi() override { m_hi = m_hi + 1; }
    void DecrementLo() override { m_lo = m_lo - 1; }
    void Assign(const IntervalIntf& other) override {
        m_lo = Of(other).m_lo;
        m_hi = Of(other).m_hi;
    }
    void SetLo(const IntervalIntf& other) override { m_lo = Of(other).m_lo; }
    void SetHi(const IntervalIntf& other) override { m_hi = Of(other).m_hi; }
    void SetHiBelow(const IntervalIntf& other) override { m_hi = Of(other).m_lo - 1; }
    void SetLoAbove(const IntervalIntf& other) override { m_lo = Of(other).m_hi + 1; }
    void ExtendToMax() override { m_hi = Max(); }
    bool IsDisjoint(const IntervalIntf& other) const override {
        const Interval& o = Of(other);
        return m_hi < o.m_lo || o.m_hi < m_lo;
    }
    bool IsMasked() const override { return false; }
    string ToString() const override {
        if (m_lo == m_hi) return Traits::Text(m_type, m_lo);
        const bool at_min = m_lo == Min();
        const bool at_max = m_hi == Max();
        if (at_min && at_max) return "all space";
        if (at_min) return string::Concat("< ", Traits::Text(m_type, m_hi + 1).c_str());
        if (at_max) return string::Concat("> ", Traits::Text(m_type, m_lo - 1).c_str());
        return string::Format("[%s, %s]", Traits::Text(m_type, m_lo).c_str(),
                              Traits::Text(m_type, m_hi).c_str());
    }
    bool ContainsValue(const void* value) const override {
        const T& v = *static_cast<const T*>(value);
        return !(v < m_lo) && !(m_hi < v);
    }

    T Lower() const { return m_lo; }
    T Upper() const { return m_hi; }
    const V* Type() const { return m_type; }
    T Min() const { return Traits::Min(m_type); }
    T Max() const { return Traits::Max(m_type); }

    static const Interval& Of(const IntervalIntf& other) {
        return static_cast<const Interval&>(other);
    }

  protected:
    T Select(int selector) const {
        switch (selector) {
            case 1:
                return m_lo;
            case 2:
                return m_hi;
            case 3:
                return Max();
            default:
                return Min();
        }
    }
    static int Put(IntervalIntf* out, T lower, T upper) {
        if (out) {
            auto* interval = static_cast<Interval*>(out);
            interval->m_lo = lower;
            interval->m_hi = upper;
        }
        return 1;
    }

    T m_lo;
    T m_hi;
    const V* m_type;
};

template <typename T, typename V>
class MaskedInterval : public Interval<T, V> {
  public:
    using Base = Interval<T, V>;

    MaskedInterval(T lower, T upper, const V* type, T mask, bool match)
        : Base(lower, upper, type), m_mask(mask), m_match(match) {}

    IntervalIntf* Clone() const override { return new MaskedInterval(*this); }
    bool IsMasked() const override { return m_mask != static_cast<T>(~static_cast<T>(0)); }
    string ToString() const override {
        string text = Base::ToString();
        if (!IsMasked()) return text;
        return string::Format("%s & %s", text.c_str(),
                              Base::Traits::HexText(this->m_type, m_mask).c_str());
    }
    bool ContainsValue(const void* value) const override {
        const T v = *static_cast<const T*>(value) & m_mask;
        return (!(v < this->m_lo) && !(this->m_hi < v)) == m_match;
    }

    T Mask() const { return m_mask; }
    bool Match() const { return m_match; }

  private:
    T m_mask;
    bool m_match;  // true: the masked value must lie within; false: outside
};

using Interval32 = Interval<unsigned int, UInt32>;
using Interval64 = Interval<unsigned long long, UInt64>;
using Interval128 = Interval<UInt128, UInt128>;
using MaskedInterval32 = MaskedInterval<unsigned int, UInt32>;
using MaskedInterval64 = MaskedInterval<unsigned long long, UInt64>;

}  // namespace Morvane
