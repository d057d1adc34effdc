#include "qos/distributor/header.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::QoS::Distributor {

namespace {

constexpr uint8_t kLastBit = 0x80;
constexpr uint8_t kLengthBit = 0x40;
constexpr uint8_t kSegmentMask = 0x3F;

}  // namespace

bool Header::Set(unsigned packet_id, unsigned key, uint8_t last, unsigned segment_id) {
    if (m_bytes == nullptr || packet_id > kMaxPacketId || segment_id > kMaxSegmentId) return false;
    m_bytes[0] = static_cast<uint8_t>(packet_id * 2 + (key & 1));
    m_bytes[1] = static_cast<uint8_t>((segment_id & kSegmentMask) | (last ? kLastBit : 0));
    return true;
}

bool Header::SetWithLength(unsigned packet_id, unsigned key, uint8_t last, unsigned segment_id,
                           uint32_t length) {
    if (!Set(packet_id, key, last, segment_id)) return false;
    m_bytes[1] |= kLengthBit;
    m_bytes[2] = static_cast<uint8_t>(length >> 8);
    m_bytes[3] = static_cast<uint8_t>(length);
    return true;
}

int Header::GetPacketId() const { return PacketIdOf(m_bytes); }

int Header::GetKey() const { return m_bytes ? (m_bytes[0] & 1) : -1; }

bool Header::IsLastSegment() const { return m_bytes && (m_bytes[1] & kLastBit) != 0; }

bool Header::HasLength() const { return m_bytes && (m_bytes[1] & kLengthBit) != 0; }

unsigned Header::GetSegmentId() const { return m_bytes ? (m_bytes[1] & kSegmentMask) : 0; }

int Header::GetLength() const { return m_bytes ? (m_bytes[2] << 8 | m_bytes[3]) : -1; }

bool Header::IsEndMarker() const { return m_bytes && m_bytes[0] == 0 && m_bytes[1] == 0; }

int Header::PacketIdOf(const uint8_t* bytes) { return bytes ? bytes[0] >> 1 : -1; }

void Header::AppendEndMarker(MssgBuf* buffer) {
    if (buffer == nullptr) return;
    if (uint64_t{buffer->m_headroom} + buffer->m_length + kShortSize > MssgBuf::kDataSize) return;
    static const uint8_t kZeros[kShortSize] = {0, 0};
    (void)buffer->Append(kShortSize, kZeros);
}

}  // namespace Morvane::QoS::Distributor
