// Morvane::Segment: one byte buffer of a software package stream, with a
// fixed capacity and the number of bytes of it in use.
//
// The package transfer message carries one; the package download service
// keeps a list of them. Derived segments may hold memory of another owner, so
// the destructor is virtual.
#pragma once

#include <cstdint>
#include <memory>

namespace Morvane {

class Segment {
  public:
    // Allocates capacity bytes; the capacity is 0 when that fails.
    explicit Segment(uint32_t capacity);
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    virtual ~Segment() = default;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetLength() const { return m_length; }
    // Ignored when length is larger than the capacity.
    void SetLength(uint32_t length);
    // Null when offset is beyond the capacity.
    uint8_t* GetData(uint32_t offset = 0);
    const uint8_t* GetData(uint32_t offset = 0) const;

  protected:
    // Over capacity bytes of another owner, which must outlive the segment;
    // the segment frees nothing.
    Segment(uint8_t* data, uint32_t capacity);

  private:
    std::unique_ptr<uint8_t[]> m_owned;
    uint8_t* m_data = nullptr;  // m_owned, or the other owner's bytes
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;  // at most m_capacity
};

}  // namespace Morvane
