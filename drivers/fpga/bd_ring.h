// BDRing: the program's view of one DMA descriptor ring of an fpga node,
// mapped from the module (descriptor area and buffer area).
//
// The descriptors are shared with the FPGA and the module, so every word is
// read as it stands in memory, big-endian, and checked before use: a
// descriptor is touched only while its status has bits 0 and 2 set, its
// buffer is used only when the buffer's offset (word 2) and size lie inside
// the mapped buffer area, and no copy passes the buffer size whatever the
// length field says. Constructing and destroying only reset the fields; the
// owning driver removes the mappings.
#pragma once

#include <cstdint>

#include "drivers/fpga/fpga_node_seam.h"

namespace Morvane {

// The ring information of a node, decoded from its four big-endian words.
struct RingInfo {
    uint16_t m_buffer_size = 0;
    uint16_t m_count = 0;
    uint16_t m_rings = 0;
    uint16_t m_unused = 0;

    static RingInfo FromBytes(const uint8_t bytes[8]);
};

class BDRing {
  public:
    explicit BDRing(FpgaNodeSeam* nodes);
    BDRing(const BDRing&) = delete;
    BDRing& operator=(const BDRing&) = delete;
    ~BDRing() = default;

    // Maps one area of ring 0 of the node: 1 the descriptors, 2 the buffers.
    bool MapRing(int fd, uint16_t ring, uint16_t direction, uint32_t area, const RingInfo& info);
    // Whether the descriptor at the read index is the program's.
    bool Ready() const;
    // Copies the frame of the descriptor at the read index behind a big-endian
    // length word into destination (room for maximum + 4 bytes), hands the
    // descriptor back and advances; the bytes written, 0 when the descriptor
    // is not ready or names a buffer outside the area (then handed back, with
    // nothing copied).
    uint32_t RingRead(uint8_t* destination, uint32_t maximum);
    // Unmaps what is mapped; false when an unmap failed (each still tried).
    bool UnmapBuffers();
    bool UnmapDescriptors();
    void Reset();

    bool DescriptorsMapped() const { return m_descriptors != nullptr; }
    bool BuffersMapped() const { return m_buffers != nullptr; }
    uint32_t ReadIndex() const { return m_read_index; }
    uint32_t Count() const { return m_count; }
    uint32_t BufferSize() const { return m_buffer_size; }

  private:
    uint8_t* Descriptor(uint32_t index) const;
    void HandBack(uint8_t* descriptor);

    FpgaNodeSeam* m_nodes;
    uint8_t* m_descriptors = nullptr;  // descriptor 0
    uint32_t m_descriptor_length = 0;
    uint32_t m_buffer_length = 0;
    uint32_t m_buffer_size = 0;
    uint8_t* m_buffers = nullptr;
    uint32_t m_count = 0;
    uint32_t m_read_index = 0;  // < m_count once mapped
    uint16_t m_direction = 0;
    uint16_t m_ring = 0;
    int32_t m_fd = -1;
};

// The ring's texts.
namespace BDRingTexts {
inline constexpr const char kMapFailed[] = "Error Mmapping ring \n";
inline constexpr const char kMmapError[] = "MMAP Error: %s\n";
inline constexpr const char kWrongRing[] = "Error : Wrong ring number \n";
}  // namespace BDRingTexts

}  // namespace Morvane
