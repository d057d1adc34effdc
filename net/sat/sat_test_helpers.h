// Small fixtures of the satellite-side layer tests and fuzz target: buffers
// from bytes, a layer that records what reaches it, and the stack form of an
// IPv4 packet written out byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"

namespace Morvane::SatTest {

using Bytes = std::vector<uint8_t>;

inline MssgBuf* BufferOf(const Bytes& bytes, uint32_t headroom = 128) {
    MssgBuf* buffer = MssgBuf::Allocate("test", headroom);
    if (buffer != nullptr && !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
        MssgBuf::Release(buffer, "test");
        return nullptr;
    }
    return buffer;
}

inline Bytes BytesOf(const MssgBuf* buffer) {
    return Bytes(buffer->Data(), buffer->Data() + buffer->m_length);
}

// Takes what reaches it (unless told to refuse) and releases it at the end.
class Recorder : public Protocol {
  public:
    explicit Recorder(const char* name = "recorder") : Protocol(name) {}
    ~Recorder() override { Clear(); }
    bool PushUp(MssgBuf* buffer) override { return Take(buffer, m_up); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer, m_down); }
    void Clear() {
        for (MssgBuf* buffer : m_up) MssgBuf::Release(buffer, "test");
        for (MssgBuf* buffer : m_down) MssgBuf::Release(buffer, "test");
        m_up.clear();
        m_down.clear();
    }
    size_t Taken() const { return m_up.size() + m_down.size(); }

    std::vector<MssgBuf*> m_up;
    std::vector<MssgBuf*> m_down;
    int m_offered = 0;
    bool m_refuse = false;

  private:
    bool Take(MssgBuf* buffer, std::vector<MssgBuf*>& into) {
        ++m_offered;
        if (m_refuse) return false;
        into.push_back(buffer);
        return true;
    }
};

// A layer that only passes on, standing for the ones between two layers
// under test (classifier, jitter and power management; VLAN layer).
class PassLayer : public Protocol {
  public:
    explicit PassLayer(const char* name = "pass") : Protocol(name) {}
};

inline void Put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// VLAN word, EtherType 0x0800, a 20-byte IPv4 header (no options, TTL 64,
// checksum left 0) from source to destination, then the payload.
inline Bytes Ipv4Packet(uint16_t vlan_word, uint8_t protocol, const uint8_t source[4],
                        const uint8_t destination[4], const Bytes& payload, uint8_t version = 4) {
    Bytes bytes(24, 0);
    Put16(bytes, 0, vlan_word);
    Put16(bytes, 2, 0x0800);
    bytes[4] = static_cast<uint8_t>(version << 4 | 5);
    Put16(bytes, 6, static_cast<uint16_t>(20 + payload.size()));
    bytes[12] = 64;
    bytes[13] = protocol;
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = source[i];
        bytes[20 + i] = destination[i];
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace Morvane::SatTest
