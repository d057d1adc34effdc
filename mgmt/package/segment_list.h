// Morvane::SegmentList: the ordered segments that hold a package entry's
// stored bytes (or a whole download), and Morvane::SharedBufferSegment, a
// segment over part of a buffer that several segments share.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "messages/modem_control/package_segment.h"

namespace Morvane {

// Keeps the shared buffer alive while the segment lives.
class SharedBufferSegment : public Segment {
  public:
    // Over length bytes of buffer from offset; capacity 0 when they do not
    // lie inside size bytes.
    SharedBufferSegment(std::shared_ptr<uint8_t[]> buffer, uint32_t size, uint32_t offset,
                        uint32_t length);

  private:
    std::shared_ptr<uint8_t[]> m_buffer;
};

// Owns its segments: deleting the list or its contents deletes them.
class SegmentList {
  public:
    SegmentList() = default;
    SegmentList(const SegmentList&) = delete;
    SegmentList& operator=(const SegmentList&) = delete;
    ~SegmentList() = default;

    // Null when the list is empty.
    Segment* First() const;
    // The segment after segment, null at the end or when segment is not here.
    Segment* Next(const Segment* segment) const;
    // Takes the segment (null is ignored).
    void Append(std::unique_ptr<Segment> segment);
    // Unlinks the segment and hands it back; null when it is not here.
    std::unique_ptr<Segment> Remove(const Segment* segment);
    void DeleteAll();

    uint32_t Count() const { return static_cast<uint32_t>(m_segments.size()); }
    bool Empty() const { return m_segments.empty(); }
    // The sum of the segments' used lengths (64 bits: a list may hold more
    // than a 32-bit count of bytes).
    uint64_t TotalLength() const;

  private:
    using Items = std::list<std::unique_ptr<Segment>>;
    Items::const_iterator Find(const Segment* segment) const;

    Items m_segments;
    // Where the last Next stopped, so that a walk from First is linear.
    mutable Items::const_iterator m_cursor = m_segments.end();
};

}  // namespace Morvane
