// FragmentalItem: the second base of a message that codes itself one segment
// at a time, each segment a complete message below a size limit.
//
// The message's encoder stops adding entries before the stream's position
// reaches MaxFragment() and fails when IsAllSent() is already true; the
// sender re-encodes the same object until every entry has gone out.
#pragma once

#include <cstdint>

class FragmentalItem {
  public:
    explicit FragmentalItem(uint32_t maxFragment) : m_maxFragment(maxFragment) {}
    FragmentalItem(const FragmentalItem&) = default;
    FragmentalItem& operator=(const FragmentalItem&) = default;
    virtual ~FragmentalItem() = default;

    virtual uint16_t GetSequenceNumber() const = 0;
    virtual uint8_t GetSegmentNumber() const = 0;  // 7 bits
    virtual void SetSegmentNumber(uint8_t segment) = 0;
    virtual bool IsLastSegment() const = 0;
    virtual void SetLastSegment(bool last) = 0;
    // True when every entry went out in earlier segments.
    virtual bool IsAllSent() const = 0;

    uint32_t MaxFragment() const { return m_maxFragment; }

  protected:
    uint32_t m_maxFragment;  // encoded size one segment stays below, in bytes
};
