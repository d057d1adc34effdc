/*
 * Implements the owning list of segments and the segment that views part of a shared buffer. Walks
 * keep a cursor at the position last handed out, so Next on that segment needs no search; other
 * segments are found by a scan from the front. First and Next move the cursor although they are
 * const, so walking one list from several threads needs a lock.
 */
#include "mgmt/package/segment_list.h"

#include <utility>

namespace Morvane {

namespace {

uint8_t* Slice(const std::shared_ptr<uint8_t[]>& buffer, uint32_t size, uint32_t offset,
               uint32_t length) {
    // Subtracting after the offset check avoids the wrap that offset + length could have: size 4,
    // offset 2, length 3 fails as 3 > 2.
    if (buffer == nullptr || offset > size || length > size - offset) return nullptr;
    return buffer.get() + offset;
}

}  // namespace

SharedBufferSegment::SharedBufferSegment(std::shared_ptr<uint8_t[]> buffer, uint32_t size,
                                         uint32_t offset, uint32_t length)
    : Segment(Slice(buffer, size, offset, length), length), m_buffer(std::move(buffer)) {
    SetLength(length);
}

Segment* SegmentList::First() const {
    m_cursor = m_segments.begin();
    return m_segments.empty() ? nullptr : m_segments.front().get();
}

SegmentList::Items::const_iterator SegmentList::Find(const Segment* segment) const {
    if (m_cursor != m_segments.end() && m_cursor->get() == segment) return m_cursor;
    for (auto it = m_segments.begin(); it != m_segments.end(); ++it) {
        if (it->get() == segment) return it;
    }
    return m_segments.end();
}

Segment* SegmentList::Next(const Segment* segment) const {
    auto it = Find(segment);
    if (it == m_segments.end()) return nullptr;
    ++it;
    m_cursor = it;
    return it == m_segments.end() ? nullptr : it->get();
}

void SegmentList::Append(std::unique_ptr<Segment> segment) {
    if (segment != nullptr) m_segments.push_back(std::move(segment));
}

std::unique_ptr<Segment> SegmentList::Remove(const Segment* segment) {
    auto it = Find(segment);
    if (it == m_segments.end()) return nullptr;
    // The erase below ends this position, so a cursor on it is dropped first and a later Next
    // scans.
    if (m_cursor == it) m_cursor = m_segments.end();
    auto mutable_it = m_segments.erase(it, it);  // the same position, without const
    std::unique_ptr<Segment> taken = std::move(*mutable_it);
    m_segments.erase(mutable_it);
    return taken;
}

void SegmentList::DeleteAll() {
    m_segments.clear();
    m_cursor = m_segments.end();
}

uint64_t SegmentList::TotalLength() const {
    uint64_t total = 0;
    for (const auto& segment : m_segments) total += segment->GetLength();
    return total;
}

}  // namespace Morvane
