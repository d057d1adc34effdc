// Header: a view over the segment header that starts every segment of a
// distributor frame. It never owns the bytes and may view nothing (null), in
// which case every read gives its null answer.
//
//   short form, 2 bytes: packet id (7 bits) and key bit; last flag, length
//                        flag 0, segment id (6 bits); the data run to the end
//                        of the frame
//   long form, 4 bytes:  the same with the length flag set, then the data
//                        length, 16 bits big-endian
//   end marker:          two zero bytes; what follows is ignored
//
// Packet id 0 is a whole packet; ids 1..127 are the segments of a chopped one,
// segment ids counting from 0 and the last one flagged.
#pragma once

#include <cstdint>

class MssgBuf;

namespace Morvane::QoS::Distributor {

class Header {
  public:
    static constexpr int kMaxPacketId = 127;
    static constexpr unsigned kMaxSegmentId = 63;
    static constexpr uint32_t kShortSize = 2;
    static constexpr uint32_t kLongSize = 4;

    explicit Header(uint8_t* bytes) : m_bytes(bytes) {}
    // The bytes stay as they are.
    virtual ~Header() = default;

    // The short form; false, nothing written, for a packet id above 127, a
    // segment id above 63 or no bytes.
    virtual bool Set(unsigned packet_id, unsigned key, uint8_t last, unsigned segment_id);
    // The long form, with the low 16 bits of length.
    virtual bool SetWithLength(unsigned packet_id, unsigned key, uint8_t last, unsigned segment_id,
                               uint32_t length);
    virtual int GetPacketId() const;  // -1 without bytes
    virtual int GetKey() const;       // -1 without bytes
    virtual bool IsLastSegment() const;
    virtual bool HasLength() const;
    virtual unsigned GetSegmentId() const;  // 0 without bytes
    // Bytes 2-3 whatever the length flag says; -1 without bytes.
    virtual int GetLength() const;
    virtual bool IsEndMarker() const;

    // The packet id of the header at bytes; -1 for null.
    static int PacketIdOf(const uint8_t* bytes);
    // Two zero bytes behind the data, when they fit in the data area.
    static void AppendEndMarker(MssgBuf* buffer);

  private:
    uint8_t* m_bytes;
};

}  // namespace Morvane::QoS::Distributor
