// The free CIDs of one compressor: a bit each, so building, refilling and
// taking the lowest cost a few instructions, not a node per CID.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rohc {

class CidPool {
  public:
    static constexpr unsigned kCapacity = 64;

    void clear() { m_free = 0; }
    // Makes CIDs 0 to count - 1 free, the rest held.
    void fill(unsigned count) {
        m_free = count >= kCapacity ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    }
    // Returning a CID twice or one outside the pool's range changes nothing.
    void insert(uint8_t cid) {
        if (cid < kCapacity) m_free |= uint64_t{1} << cid;
    }
    bool contains(uint8_t cid) const { return cid < kCapacity && (m_free >> cid & 1) != 0; }
    bool empty() const { return m_free == 0; }
    size_t size() const { return static_cast<size_t>(__builtin_popcountll(m_free)); }
    // The lowest free CID, taken out of the pool; the pool must not be empty.
    uint8_t take_lowest() {
        const uint8_t cid = static_cast<uint8_t>(__builtin_ctzll(m_free));
        m_free &= m_free - 1;
        return cid;
    }
    // The highest free CID; the pool must not be empty.
    uint8_t highest() const { return static_cast<uint8_t>(63 - __builtin_clzll(m_free)); }

  private:
    uint64_t m_free = 0;
};

}  // namespace rohc
